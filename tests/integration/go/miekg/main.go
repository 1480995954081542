// SPDX-License-Identifier: MIT
// Walks a consumer's typical session through the module with github.com/miekg/pkcs11 and prints every
// answer, so the golden file shows what the binding makes of the fixed token.
//
//	miekg MODULE
package main

import (
	"encoding/json"
	"fmt"
	"os"

	"github.com/miekg/pkcs11"
)

const (
	slot              = 52
	emptySlot         = 134
	mockCapitalize    = pkcs11.CKM_VENDOR_DEFINED + 1
	mockPrefix        = pkcs11.CKM_VENDOR_DEFINED + 2
	mockCount         = pkcs11.CKM_VENDOR_DEFINED + 6
	publicCapitalize  = 4
	privateCapitalize = 3
	privatePrefix     = 5
	publicPrefix      = 6
)

// step prints one call with its result, or the error the binding returned.
func step(label string, result interface{}, err error) bool {
	if err != nil {
		fmt.Printf("%s: error %v\n", label, err)
		return false
	}
	if result == nil {
		fmt.Printf("%s: ok\n", label)
	} else {
		fmt.Printf("%s: %v\n", label, result)
	}
	return true
}

func version(v pkcs11.Version) string { return fmt.Sprintf("%d.%d", v.Major, v.Minor) }

func quoted(b []byte) string { return fmt.Sprintf("%q", b) }

func find(p *pkcs11.Ctx, session pkcs11.SessionHandle, label string, template []*pkcs11.Attribute) []pkcs11.ObjectHandle {
	if err := p.FindObjectsInit(session, template); err != nil {
		step(label+" FindObjectsInit", nil, err)
		return nil
	}
	handles, more, err := p.FindObjects(session, 10)
	if err == nil {
		step(label, fmt.Sprintf("%v (more: %v)", handles, more), nil)
	} else {
		step(label, nil, err)
	}
	step(label+" FindObjectsFinal", nil, p.FindObjectsFinal(session))
	return handles
}

func attributes(p *pkcs11.Ctx, session pkcs11.SessionHandle, handle pkcs11.ObjectHandle) {
	for _, kind := range []struct {
		name string
		typ  uint
	}{{"CKA_CLASS", pkcs11.CKA_CLASS}, {"CKA_LABEL", pkcs11.CKA_LABEL}, {"CKA_PRIVATE", pkcs11.CKA_PRIVATE},
		{"CKA_ID", pkcs11.CKA_ID}, {"CKA_KEY_TYPE", pkcs11.CKA_KEY_TYPE}, {"CKA_TOKEN", pkcs11.CKA_TOKEN}} {
		attrs, err := p.GetAttributeValue(session, handle, []*pkcs11.Attribute{pkcs11.NewAttribute(kind.typ, nil)})
		label := fmt.Sprintf("GetAttributeValue(%d, %s)", handle, kind.name)
		if err != nil {
			step(label, nil, err)
		} else {
			step(label, quoted(attrs[0].Value), nil)
		}
	}
	// One attribute the object lacks fails the whole call: the binding then returns no values at all.
	_, err := p.GetAttributeValue(session, handle, []*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_LABEL, nil),
		pkcs11.NewAttribute(pkcs11.CKA_ID, nil)})
	step(fmt.Sprintf("GetAttributeValue(%d, CKA_LABEL, CKA_ID)", handle), nil, err)
}

// buildPIN is the user PIN of the module's build, read from the constants file that MOCK_CONSTANTS names.
func buildPIN() string {
	path := os.Getenv("MOCK_CONSTANTS")
	if path == "" {
		fmt.Fprintln(os.Stderr, "set MOCK_CONSTANTS to the mock's constants.json (pkg-config --variable=constants vantor-mock)")
		os.Exit(2)
	}
	data, err := os.ReadFile(path)
	var constants struct {
		InitialPIN string `json:"MOCK_INITIAL_PIN"`
	}
	if err == nil {
		err = json.Unmarshal(data, &constants)
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "constants file:", err)
		os.Exit(2)
	}
	return constants.InitialPIN
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: miekg MODULE")
		os.Exit(2)
	}
	pin := buildPIN()
	p := pkcs11.New(os.Args[1])
	if p == nil {
		fmt.Println("New: the module could not be loaded")
		os.Exit(1)
	}
	defer p.Destroy()
	fmt.Println("New (dlopen, C_GetFunctionList): ok")
	if !step("Initialize (CKF_OS_LOCKING_OK)", nil, p.Initialize()) {
		os.Exit(1)
	}
	step("Initialize again", nil, p.Initialize())

	if info, err := p.GetInfo(); step("GetInfo", nil, err) {
		fmt.Printf("    cryptoki %s, manufacturer %q, flags %d, library %q %s\n", version(info.CryptokiVersion),
			info.ManufacturerID, info.Flags, info.LibraryDescription, version(info.LibraryVersion))
	}
	slots, err := p.GetSlotList(false)
	step("GetSlotList(all)", slots, err)
	present, err := p.GetSlotList(true)
	step("GetSlotList(token present)", present, err)
	for _, s := range []uint{slot, emptySlot} {
		if info, err := p.GetSlotInfo(s); step(fmt.Sprintf("GetSlotInfo(%d)", s), nil, err) {
			fmt.Printf("    %q by %q, flags 0x%x, hardware %s, firmware %s\n", info.SlotDescription,
				info.ManufacturerID, info.Flags, version(info.HardwareVersion), version(info.FirmwareVersion))
		}
	}
	if info, err := p.GetTokenInfo(slot); step("GetTokenInfo(52)", nil, err) {
		fmt.Printf("    label %q, manufacturer %q, model %q, serial %q, flags 0x%x\n", info.Label,
			info.ManufacturerID, info.Model, info.SerialNumber, info.Flags)
		fmt.Printf("    sessions %d/%d, rw sessions %d/%d, pin length %d-%d, memory %d/%d %d/%d, time %q\n",
			info.SessionCount, info.MaxSessionCount, info.RwSessionCount, info.MaxRwSessionCount,
			info.MinPinLen, info.MaxPinLen, info.FreePublicMemory, info.TotalPublicMemory,
			info.FreePrivateMemory, info.TotalPrivateMemory, info.UTCTime)
	}
	_, err = p.GetTokenInfo(emptySlot)
	step("GetTokenInfo(134)", nil, err)
	if mechanisms, err := p.GetMechanismList(slot); step("GetMechanismList(52)", nil, err) {
		for _, m := range mechanisms {
			info, err := p.GetMechanismInfo(slot, []*pkcs11.Mechanism{m})
			if step(fmt.Sprintf("    GetMechanismInfo(0x%x)", m.Mechanism), nil, err) {
				fmt.Printf("        key size %d-%d, flags 0x%x\n", info.MinKeySize, info.MaxKeySize, info.Flags)
			}
		}
	}

	session, err := p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
	if !step("OpenSession(52)", session, err) {
		os.Exit(1)
	}
	if info, err := p.GetSessionInfo(session); step("GetSessionInfo", nil, err) {
		fmt.Printf("    slot %d, state %d, flags 0x%x, device error %d\n", info.SlotID, info.State, info.Flags,
			info.DeviceError)
	}
	find(p, session, "FindObjects(CKO_PRIVATE_KEY) before login",
		[]*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_CLASS, pkcs11.CKO_PRIVATE_KEY)})
	step("Login(CKU_USER, \"1234\")", nil, p.Login(session, pkcs11.CKU_USER, "1234"))
	step(fmt.Sprintf("Login(CKU_USER, %q)", pin), nil, p.Login(session, pkcs11.CKU_USER, pin))
	keys := find(p, session, "FindObjects(CKO_PRIVATE_KEY)",
		[]*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_CLASS, pkcs11.CKO_PRIVATE_KEY)})
	for _, key := range keys {
		attributes(p, session, key)
	}
	find(p, session, "FindObjects(CKA_LABEL \"Public prefix key\")",
		[]*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_LABEL, "Public prefix key")})
	find(p, session, "FindObjects(CKA_TOKEN true)",
		[]*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_TOKEN, true)})

	// The binding's Encrypt, Decrypt, Sign and Digest, and their Update and Final forms, ask for the
	// output length with a null buffer before the call that fills a buffer of that length.
	message := []byte("Hello, World!")
	capitalize := []*pkcs11.Mechanism{pkcs11.NewMechanism(mockCapitalize, nil)}
	step("EncryptInit(capitalize, 4)", nil, p.EncryptInit(session, capitalize, publicCapitalize))
	out, err := p.Encrypt(session, message)
	step(fmt.Sprintf("Encrypt(%q)", message), quoted(out), err)
	step("EncryptInit(capitalize, 4)", nil, p.EncryptInit(session, capitalize, publicCapitalize))
	out, err = p.EncryptUpdate(session, message)
	step(fmt.Sprintf("EncryptUpdate(%q)", message), quoted(out), err)
	out, err = p.EncryptFinal(session)
	step("EncryptFinal", quoted(out), err)
	step("DecryptInit(capitalize, 3)", nil, p.DecryptInit(session, capitalize, privateCapitalize))
	out, err = p.Decrypt(session, []byte("HELLO, WORLD!"))
	step("Decrypt(\"HELLO, WORLD!\")", quoted(out), err)

	data := []byte("abc")
	prefix := []*pkcs11.Mechanism{pkcs11.NewMechanism(mockPrefix, nil)}
	step("SignInit(prefix, 5)", nil, p.SignInit(session, prefix, privatePrefix))
	out, err = p.Sign(session, data)
	step("Sign(\"abc\") without the context-specific login", quoted(out), err)
	step("SignInit(prefix, 5)", nil, p.SignInit(session, prefix, privatePrefix))
	step(fmt.Sprintf("Login(CKU_CONTEXT_SPECIFIC, %q)", pin), nil, p.Login(session, pkcs11.CKU_CONTEXT_SPECIFIC, pin))
	signature, err := p.Sign(session, data)
	step("Sign(\"abc\")", quoted(signature), err)
	step("VerifyInit(prefix, 6)", nil, p.VerifyInit(session, prefix, publicPrefix))
	step("Verify(\"abc\", \"inrwia-tbswxq:\\x00plank3\")", nil,
		p.Verify(session, data, []byte("inrwia-tbswxq:\x00plank3")))

	count := []*pkcs11.Mechanism{pkcs11.NewMechanism(mockCount, nil)}
	step("DigestInit(count)", nil, p.DigestInit(session, count))
	out, err = p.Digest(session, message)
	step(fmt.Sprintf("Digest(%q)", message), quoted(out), err)
	step("DigestInit(count)", nil, p.DigestInit(session, count))
	step("DigestUpdate(\"abc\")", nil, p.DigestUpdate(session, data))
	step("DigestUpdate(\"defg\")", nil, p.DigestUpdate(session, []byte("defg")))
	out, err = p.DigestFinal(session)
	step("DigestFinal", quoted(out), err)

	out, err = p.GenerateRandom(session, 10)
	step("GenerateRandom(10)", quoted(out), err)
	step("SeedRandom(\"seed\")", nil, p.SeedRandom(session, []byte("seed")))
	out, err = p.GenerateRandom(session, 10)
	step("GenerateRandom(10)", quoted(out), err)

	step("Logout", nil, p.Logout(session))
	step("CloseSession", nil, p.CloseSession(session))
	step("CloseSession again", nil, p.CloseSession(session))
	step("Finalize", nil, p.Finalize())
	step("Finalize again", nil, p.Finalize())
	fmt.Println("done")
}
