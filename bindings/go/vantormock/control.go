// SPDX-License-Identifier: MIT
package vantormock

import (
	"bufio"
	"fmt"
	"net"
	"strings"
)

// Control is a client of a module's control socket (the path of its VANTOR_MOCK_CONTROL). Each
// command opens a connection of its own, so another client is never kept waiting.
type Control struct {
	Path string
}

// ControlError is an "error TEXT" answer; Error returns TEXT.
type ControlError struct {
	Command, Text string
}

func (e *ControlError) Error() string { return e.Command + ": " + e.Text }

// Send sends one command line and returns the answer line as it came ("ok ..." or "error ...").
func (c Control) Send(line string) (string, error) {
	if strings.ContainsAny(line, "\n") {
		return "", fmt.Errorf("a command is one line: %q", line)
	}
	conn, err := net.Dial("unix", c.Path)
	if err != nil {
		return "", err
	}
	defer conn.Close()
	if _, err := conn.Write([]byte(line + "\n")); err != nil {
		return "", err
	}
	answer, err := bufio.NewReader(conn).ReadString('\n')
	if err != nil {
		return "", fmt.Errorf("no answer to %q: %w", line, err)
	}
	return strings.TrimSuffix(answer, "\n"), nil
}

func (c Control) command(words ...string) (string, error) {
	line := strings.Join(words, " ")
	answer, err := c.Send(line)
	switch {
	case err != nil:
		return "", err
	case answer == "ok":
		return "", nil
	case strings.HasPrefix(answer, "ok "):
		return answer[3:], nil
	default:
		return "", &ControlError{Command: line, Text: strings.TrimPrefix(answer, "error ")}
	}
}

func optional(command, argument string) []string {
	if argument == "" {
		return []string{command}
	}
	return []string{command, argument}
}

// Faults installs a fault plan, numbering calls from 1; "" removes the plan.
func (c Control) Faults(plan string) error {
	_, err := c.command(optional("faults", plan)...)
	return err
}

// Remove pulls the token out.
func (c Control) Remove() error { _, err := c.command("remove"); return err }

// RemoveSlot pulls the token out of one slot.
func (c Control) RemoveSlot(slot uint) error {
	_, err := c.command("remove", fmt.Sprint(slot))
	return err
}

// Insert puts the token back.
func (c Control) Insert() error { _, err := c.command("insert"); return err }

// InsertSlot puts the token back into one slot.
func (c Control) InsertSlot(slot uint) error {
	_, err := c.command("insert", fmt.Sprint(slot))
	return err
}

// Reset closes every session and makes the token as new; the module waits for its next C_Initialize.
func (c Control) Reset() error { _, err := c.command("reset"); return err }

// Objects loads a token file's objects after the catalogue; "" takes them away.
func (c Control) Objects(path string) error {
	_, err := c.command(optional("objects", path)...)
	return err
}

// Journal writes the call journal into path from now on; "" stops it.
func (c Control) Journal(path string) error {
	_, err := c.command(optional("journal", path)...)
	return err
}

// Status returns the module's state: initialized, token, sessions, logged-in, faults, objects and journal.
func (c Control) Status() (map[string]string, error) {
	text, err := c.command("status")
	if err != nil {
		return nil, err
	}
	// journal= comes last and may hold blanks; the fault plan holds none.
	head, journal, _ := strings.Cut(text, " journal=")
	fields := map[string]string{"journal": journal}
	for _, word := range strings.Fields(head) {
		key, value, _ := strings.Cut(word, "=")
		fields[key] = value
	}
	return fields, nil
}
