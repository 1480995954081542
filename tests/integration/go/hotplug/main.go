// SPDX-License-Identifier: MIT
// The token pulled out during a signature and put back, with github.com/miekg/pkcs11 (VANTOR_MOCK_FAULTS
// set by the caller: C_Sign@1=remove;C_GetSlotList@5=insert). A goroutine waits in WaitForSlotEvent
// while the main one signs; the binding drops C_WaitForSlotEvent's return code, so a wait that ends
// without an event (CKR_NO_EVENT, or C_Finalize) shows as an event on slot 0.
//
//	hotplug MODULE
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"time"

	"github.com/miekg/pkcs11"
)

const (
	slot          = 52
	mockPrefix    = pkcs11.CKM_VENDOR_DEFINED + 2
	privatePrefix = 5
)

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

// waiting prints the event the wait ended with, or that it is still under way after the time given:
// short where the wait must go on, long where it must end.
func waiting(label string, events chan pkcs11.SlotEvent, patience time.Duration) {
	select {
	case event := <-events:
		fmt.Printf("%s: event on slot %d\n", label, event.SlotID)
	case <-time.After(patience):
		fmt.Printf("%s: still waiting\n", label)
	}
}

const (
	goesOn = 200 * time.Millisecond
	ends   = 10 * time.Second
)

func slots(p *pkcs11.Ctx) {
	list, err := p.GetSlotList(true)
	step("GetSlotList(true)", list, err)
	info, err := p.GetSlotInfo(slot)
	if step("GetSlotInfo(52)", nil, err) {
		fmt.Printf("    flags 0x%x\n", info.Flags)
	}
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
	pin := buildPIN()
	p := pkcs11.New(os.Args[1])
	if p == nil {
		fmt.Println("cannot load the module")
		os.Exit(1)
	}
	defer p.Destroy()
	if !step("Initialize", nil, p.Initialize()) {
		os.Exit(1)
	}
	slots(p)
	session, err := p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
	if !step("OpenSession(52)", session, err) {
		os.Exit(1)
	}
	step("Login(CKU_USER)", nil, p.Login(session, pkcs11.CKU_USER, pin))

	fmt.Println("-- a goroutine waits for a slot event")
	events := p.WaitForSlotEvent(0)
	waiting("WaitForSlotEvent(0)", events, goesOn)

	fmt.Println("-- C_Sign call 1 pulls the token out as it enters")
	prefix := []*pkcs11.Mechanism{pkcs11.NewMechanism(mockPrefix, nil)}
	step("SignInit(prefix, 5)", nil, p.SignInit(session, prefix, privatePrefix))
	step("Login(CKU_CONTEXT_SPECIFIC)", nil, p.Login(session, pkcs11.CKU_CONTEXT_SPECIFIC, pin))
	signature, err := p.Sign(session, []byte("abc"))
	step("Sign(\"abc\")", fmt.Sprintf("%q", signature), err)
	waiting("WaitForSlotEvent(0)", events, ends)
	_, err = p.GetSessionInfo(session)
	step("GetSessionInfo of the lost session", nil, err)
	step("CloseSession of the lost session", nil, p.CloseSession(session))
	slots(p)
	_, err = p.GetTokenInfo(slot)
	step("GetTokenInfo(52)", nil, err)
	_, err = p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
	step("OpenSession(52)", nil, err)
	waiting("WaitForSlotEvent(CKF_DONT_BLOCK)", p.WaitForSlotEvent(pkcs11.CKF_DONT_BLOCK), ends)

	fmt.Println("-- a goroutine waits; C_GetSlotList call 5 (GetSlotList makes two) puts the token back")
	events = p.WaitForSlotEvent(0)
	waiting("WaitForSlotEvent(0)", events, goesOn)
	slots(p)
	waiting("WaitForSlotEvent(0)", events, ends)
	session, err = p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
	step("OpenSession(52)", session, err)
	info, err := p.GetSessionInfo(session)
	if step("GetSessionInfo", nil, err) {
		fmt.Printf("    state %d (nobody logged in)\n", info.State)
	}

	fmt.Println("-- a goroutine waits; Finalize ends the wait")
	events = p.WaitForSlotEvent(0)
	waiting("WaitForSlotEvent(0)", events, goesOn)
	step("Finalize", nil, p.Finalize())
	waiting("WaitForSlotEvent(0)", events, ends)
}
