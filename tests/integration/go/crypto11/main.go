// SPDX-License-Identifier: MIT
// Configures github.com/ThalesIgnite/crypto11 on the module's token and prints what its key searches,
// random source and closing give, so the golden file shows what the library makes of the fixed token.
//
//	crypto11 MODULE
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"time"

	"github.com/ThalesIgnite/crypto11"
)

// The pool waits for a free session without limit by default; a bounded wait turns a hang into an error.
const poolWait = 5 * time.Second

func config(module, label, pin string) *crypto11.Config {
	return &crypto11.Config{Path: module, TokenLabel: label, Pin: pin, PoolWaitTimeout: poolWait}
}

// show prints one call with its result, or the error the library returned.
func show(label string, result interface{}, err error) {
	if err != nil {
		fmt.Printf("%s: error %v\n", label, err)
	} else {
		fmt.Printf("%s: %v\n", label, result)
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
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: crypto11 MODULE")
		os.Exit(2)
	}
	module := os.Args[1]
	pin := buildPIN()

	_, err := crypto11.Configure(config(module, "NO SUCH LABEL", pin))
	show("Configure(label \"NO SUCH LABEL\")", "configured", err)
	_, err = crypto11.Configure(config(module, "TEST LABEL", "1234"))
	show("Configure(label \"TEST LABEL\", pin \"1234\")", "configured", err)

	ctx, err := crypto11.Configure(config(module, "TEST LABEL", pin))
	show(fmt.Sprintf("Configure(label \"TEST LABEL\", pin %q)", pin), "configured", err)
	if err != nil {
		os.Exit(1)
	}

	pairs, err := ctx.FindAllKeyPairs()
	show("FindAllKeyPairs", fmt.Sprintf("%d pairs", len(pairs)), err)
	pair, err := ctx.FindKeyPair(nil, []byte("Private prefix key"))
	show("FindKeyPair(label \"Private prefix key\")", pair, err)
	pair, err = ctx.FindKeyPair([]byte{0}, nil)
	show("FindKeyPair(id 00)", pair, err)
	keys, err := ctx.FindAllKeys()
	show("FindAllKeys", fmt.Sprintf("%d secret keys", len(keys)), err)
	key, err := ctx.FindKey(nil, []byte("TEST LABEL"))
	show("FindKey(label \"TEST LABEL\")", key, err)
	cert, err := ctx.FindCertificate(nil, []byte("TEST LABEL"), nil)
	show("FindCertificate(label \"TEST LABEL\")", cert, err)

	random, err := ctx.NewRandomReader()
	show("NewRandomReader", "reader", err)
	if err == nil {
		buffer := make([]byte, 16)
		n, err := random.Read(buffer)
		show("Read(16 bytes)", fmt.Sprintf("%d bytes %q", n, buffer[:n]), err)
	}

	show("Close", "closed", ctx.Close())
	show("FindAllKeyPairs after Close", "", func() error { _, err := ctx.FindAllKeyPairs(); return err }())
}
