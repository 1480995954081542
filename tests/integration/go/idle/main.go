// SPDX-License-Identifier: MIT
// Meets a network HSM's idle timeout with github.com/miekg/pkcs11 and prints every answer: a session
// used at once, then left alone for longer than the timeout of the plan the caller sets (for instance
// VANTOR_MOCK_FAULTS='*[idle=1000ms]=CKR_SESSION_HANDLE_INVALID'), then opened again.
//
//	idle MODULE MILLISECONDS
package main

import (
	"fmt"
	"os"
	"strconv"
	"time"

	"github.com/miekg/pkcs11"
)

const (
	slot       = 52
	publicData = 2
)

func report(label string, err error) bool {
	if err != nil {
		fmt.Printf("%s: error %v\n", label, err)
		return false
	}
	fmt.Printf("%s: ok\n", label)
	return true
}

// use finds the token's data objects in the session, as a consumer's first request does.
func use(p *pkcs11.Ctx, session pkcs11.SessionHandle, label string) bool {
	template := []*pkcs11.Attribute{pkcs11.NewAttribute(pkcs11.CKA_CLASS, pkcs11.CKO_DATA)}
	if !report(label+": FindObjectsInit", p.FindObjectsInit(session, template)) {
		return false
	}
	handles, _, err := p.FindObjects(session, 10)
	if err == nil {
		fmt.Printf("%s: FindObjects: %v\n", label, handles)
	} else {
		report(label+": FindObjects", err)
	}
	return report(label+": FindObjectsFinal", p.FindObjectsFinal(session))
}

func main() {
	wait, err := strconv.Atoi(os.Args[2])
	if err != nil {
		fmt.Println("usage: idle MODULE MILLISECONDS")
		os.Exit(2)
	}
	p := pkcs11.New(os.Args[1])
	if p == nil {
		fmt.Println("New: nil (the module could not be loaded)")
		os.Exit(1)
	}
	if !report("Initialize", p.Initialize()) {
		os.Exit(1)
	}
	defer p.Destroy()
	defer p.Finalize()
	session, err := p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
	if !report("OpenSession(52)", err) {
		os.Exit(1)
	}
	use(p, session, "at once")
	fmt.Printf("-- the session is left alone for %d ms\n", wait)
	time.Sleep(time.Duration(wait) * time.Millisecond)
	if !use(p, session, "after the wait") {
		report("CloseSession (the dropped one)", p.CloseSession(session))
		session, err = p.OpenSession(slot, pkcs11.CKF_SERIAL_SESSION)
		if !report("OpenSession(52) again", err) {
			os.Exit(1)
		}
		use(p, session, "in the new session")
	}
	report("CloseSession", p.CloseSession(session))
}
