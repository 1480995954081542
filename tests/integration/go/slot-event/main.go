// SPDX-License-Identifier: MIT
// Waits in C_WaitForSlotEvent with github.com/miekg/pkcs11 until another process pulls the token out
// of slot 52 through the module's control socket, then shows what the slot and the session say.
//
//	slot-event MODULE
package main

import (
	"fmt"
	"os"
	"time"

	"github.com/miekg/pkcs11"
)

func tokens(p *pkcs11.Ctx) {
	slots, err := p.GetSlotList(true)
	if err != nil {
		fmt.Printf("slots with a token: error %v\n", err)
		return
	}
	fmt.Printf("slots with a token: %v\n", slots)
}

func main() {
	p := pkcs11.New(os.Args[1])
	if p == nil {
		fmt.Println("cannot load the module")
		os.Exit(1)
	}
	if err := p.Initialize(); err != nil {
		fmt.Printf("Initialize: error %v\n", err)
		os.Exit(1)
	}
	defer p.Destroy()
	defer p.Finalize()
	session, err := p.OpenSession(52, pkcs11.CKF_SERIAL_SESSION)
	if err != nil {
		fmt.Printf("OpenSession: error %v\n", err)
		os.Exit(1)
	}
	tokens(p)

	events := p.WaitForSlotEvent(0)
	// The scenario pulls the token out once it reads this line.
	fmt.Println("waiting for a slot event")
	select {
	case event := <-events:
		fmt.Printf("slot event: slot %d\n", event.SlotID)
	case <-time.After(20 * time.Second):
		fmt.Println("no slot event within 20 seconds")
		os.Exit(1)
	}

	tokens(p)
	if _, err := p.GetTokenInfo(52); err != nil {
		fmt.Printf("GetTokenInfo(52): error %v\n", err)
	}
	if _, err := p.GetSessionInfo(session); err != nil {
		fmt.Printf("GetSessionInfo: error %v\n", err)
	}
}
