// SPDX-License-Identifier: MIT
package vantormock

import (
	"bufio"
	"errors"
	"os"
	"os/exec"
	"path/filepath"
	"reflect"
	"strings"
	"testing"
)

// peer starts the test suite's control peer (VANTOR_CONTROL_PEER) holding the module of
// VANTOR_MOCK_MODULE with its control socket and journal in a fresh directory, until the test ends.
func peer(t *testing.T) (Control, string) {
	t.Helper()
	program, module := os.Getenv("VANTOR_CONTROL_PEER"), os.Getenv("VANTOR_MOCK_MODULE")
	if program == "" || module == "" {
		t.Fatal("VANTOR_CONTROL_PEER and VANTOR_MOCK_MODULE must name the peer and the module")
	}
	dir := t.TempDir()
	journal := filepath.Join(dir, "journal.jsonl")
	cmd := exec.Command(program, module, "hold")
	cmd.Env = append(os.Environ(), "VANTOR_MOCK_CONTROL="+filepath.Join(dir, "control.sock"), "VANTOR_MOCK_JOURNAL="+journal)
	stdin, _ := cmd.StdinPipe()
	stdout, _ := cmd.StdoutPipe()
	if err := cmd.Start(); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { stdin.Close(); cmd.Wait() })
	ready, _ := bufio.NewReader(stdout).ReadString('\n')
	if ready != "ready 0x0\n" {
		t.Fatalf("the peer did not start: %q", ready)
	}
	return Control{Path: filepath.Join(dir, "control.sock")}, journal
}

func TestControlSteersARunningModule(t *testing.T) {
	control, journal := peer(t)
	if answer, err := control.Send("ping"); err != nil || answer != "ok" {
		t.Fatalf("ping: %q %v", answer, err)
	}
	status, err := control.Status()
	want := map[string]string{"initialized": "yes", "token": "present", "sessions": "0", "logged-in": "no",
		"faults": "", "objects": "", "journal": journal}
	if err != nil || !reflect.DeepEqual(status, want) {
		t.Fatalf("status %v %v, want %v", status, err, want)
	}
	steps := []struct {
		do         func() error
		key, value string
	}{
		{control.Remove, "token", "absent"},
		{control.Insert, "token", "present"},
		{func() error { return control.Faults("C_Login=CKR_PIN_LOCKED") }, "faults", "C_Login=CKR_PIN_LOCKED"},
		{func() error { return control.Faults("") }, "faults", ""},
		{func() error { return control.Journal(filepath.Join(t.TempDir(), "a b.jsonl")) }, "journal", ""},
		{control.Reset, "initialized", "no"},
	}
	for i, step := range steps {
		if err := step.do(); err != nil {
			t.Fatalf("step %d: %v", i, err)
		}
		status, err := control.Status()
		if err != nil {
			t.Fatal(err)
		}
		if step.key == "journal" {
			if !strings.HasSuffix(status["journal"], "/a b.jsonl") {
				t.Fatalf("journal %q", status["journal"])
			}
		} else if status[step.key] != step.value {
			t.Fatalf("step %d: %s=%q, want %q", i, step.key, status[step.key], step.value)
		}
	}
}

func TestControlErrors(t *testing.T) {
	control, _ := peer(t)
	var refused *ControlError
	for _, err := range []error{control.Faults("C_Login=CKR_NO_SUCH_CODE"), control.Objects("/no-such/objects.txt"),
		control.RemoveSlot(8)} {
		if !errors.As(err, &refused) || refused.Text == "" {
			t.Fatalf("want a refusal, got %v", err)
		}
	}
	if _, err := control.Send("two\nlines"); err == nil {
		t.Fatal("a command of two lines was sent")
	}
	if _, err := (Control{Path: filepath.Join(t.TempDir(), "none")}).Send("ping"); err == nil {
		t.Fatal("a missing socket answered")
	}
}

func TestTheJournalOfTheRunningModule(t *testing.T) {
	control, journal := peer(t)
	calls, err := ReadCalls(journal)
	if err != nil {
		t.Fatal(err)
	}
	if err := InOrder(calls, "C_GetFunctionList", "C_Initialize"); err != nil {
		t.Fatal(err)
	}
	if found := Find(calls, "C_Initialize", map[string]any{"init_args": nil}); len(found) != 1 || found[0].RV != "CKR_OK" {
		t.Fatalf("C_Initialize: %+v", found)
	}
	if err := InOrder(calls, "C_Initialize", "C_GetFunctionList"); err == nil ||
		!strings.Contains(err.Error(), "C_GetFunctionList does not follow C_Initialize") {
		t.Fatalf("out of order passed: %v", err)
	}
	// A new journal holds only what comes after it.
	next := filepath.Join(t.TempDir(), "next.jsonl")
	if err := control.Journal(next); err != nil {
		t.Fatal(err)
	}
	if records, err := ReadJournal(next); err != nil || len(records) != 0 {
		t.Fatalf("%v %v", records, err)
	}
}

func TestTheJournalReaderPassesOverEvents(t *testing.T) {
	path := filepath.Join(t.TempDir(), "journal.jsonl")
	os.WriteFile(path, []byte(`{"seq":1,"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}}
{"event":"token-removed","slot_id":52}

{"seq":2,"fn":"C_GetSlotList","args":{"token_present":true,"slot_list":null},"rv":"CKR_OK","fault":1}
`), 0o600)
	records, err := ReadJournal(path)
	if err != nil || len(records) != 3 {
		t.Fatalf("%v %v", records, err)
	}
	calls, err := ReadCalls(path)
	if err != nil || !reflect.DeepEqual(Names(calls), []string{"C_Initialize", "C_GetSlotList"}) || calls[1].Fault != 1 {
		t.Fatalf("%+v %v", calls, err)
	}
	if len(Find(calls, "C_GetSlotList", map[string]any{"token_present": false})) != 0 {
		t.Fatal("found a call with other arguments")
	}
	os.WriteFile(path, []byte("{\"fn\":\n"), 0o600)
	if _, err := ReadJournal(path); err == nil || !strings.Contains(err.Error(), "journal.jsonl:1") {
		t.Fatalf("a broken line: %v", err)
	}
	if records, err := ReadJournal(filepath.Join(t.TempDir(), "none")); err != nil || records != nil {
		t.Fatal("a missing journal is not empty")
	}
}

func TestFindModule(t *testing.T) {
	dir := t.TempDir()
	module := filepath.Join(dir, "vantor-mock.so")
	os.WriteFile(module, nil, 0o644)
	pc := "module=" + module + "\nconstants=" + filepath.Join(dir, "none.json") +
		"\nName: vantor-mock\nDescription: a test\nVersion: 0\n"
	os.WriteFile(filepath.Join(dir, "vantor-mock.pc"), []byte(pc), 0o644)
	t.Setenv("PKG_CONFIG_LIBDIR", dir)
	t.Setenv("PKG_CONFIG_PATH", "")
	cases := []struct{ variable, want, err string }{
		{os.Getenv("VANTOR_MOCK_MODULE"), os.Getenv("VANTOR_MOCK_MODULE"), ""},
		{filepath.Join(dir, "no-such.so"), "", "VANTOR_MOCK_MODULE names " + dir + "/no-such.so, which is not a file"},
		{"", module, ""},
	}
	for _, c := range cases {
		t.Setenv("VANTOR_MOCK_MODULE", c.variable)
		got, err := FindModule()
		if c.err != "" {
			if !errors.Is(err, ErrNotFound) || !strings.Contains(err.Error(), c.err) {
				t.Fatalf("%q: %v", c.variable, err)
			}
		} else if err != nil || got != c.want {
			t.Fatalf("%q: %q %v", c.variable, got, err)
		}
	}
	t.Setenv("VANTOR_MOCK_CONSTANTS", "")
	t.Setenv("MOCK_CONSTANTS", "")
	if _, err := FindConstants(); !errors.Is(err, ErrNotFound) || !strings.Contains(err.Error(), "none.json, which is not a file") {
		t.Fatalf("constants: %v", err)
	}
	t.Setenv("PKG_CONFIG_LIBDIR", t.TempDir())
	t.Setenv("VANTOR_MOCK_MODULE", "")
	if _, err := FindModule(); !errors.Is(err, ErrNotFound) || !strings.Contains(err.Error(), "no module") {
		t.Fatalf("nothing: %v", err)
	}
}
