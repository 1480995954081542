// SPDX-License-Identifier: MIT
package vantormock

import (
	"bufio"
	"encoding/json"
	"fmt"
	"os"
	"reflect"
	"strings"
)

// Record is one line of the call journal, as encoding/json reads it.
type Record map[string]any

// Call is a journal line that records a call (one with "fn"); other lines are events.
type Call struct {
	Seq    int            `json:"seq"`
	PID    int            `json:"pid"`
	Thread int            `json:"thread"`
	Fn     string         `json:"fn"`
	Args   map[string]any `json:"args"`
	RV     string         `json:"rv"`
	Out    map[string]any `json:"out"`
	Fault  int            `json:"fault"`
}

// ReadJournal returns every line of the journal at path; a journal not yet written is empty.
func ReadJournal(path string) ([]Record, error) {
	file, err := os.Open(path)
	if os.IsNotExist(err) {
		return nil, nil
	}
	if err != nil {
		return nil, err
	}
	defer file.Close()
	var records []Record
	scanner := bufio.NewScanner(file)
	scanner.Buffer(make([]byte, 64*1024), 64*1024*1024)
	for number := 1; scanner.Scan(); number++ {
		if strings.TrimSpace(scanner.Text()) == "" {
			continue
		}
		var record Record
		if err := json.Unmarshal(scanner.Bytes(), &record); err != nil {
			return nil, fmt.Errorf("%s:%d: %w", path, number, err)
		}
		records = append(records, record)
	}
	return records, scanner.Err()
}

// ReadCalls returns the calls of the journal at path, passing over lines without "fn".
func ReadCalls(path string) ([]Call, error) {
	records, err := ReadJournal(path)
	if err != nil {
		return nil, err
	}
	var calls []Call
	for _, record := range records {
		if _, ok := record["fn"]; !ok {
			continue
		}
		line, _ := json.Marshal(record)
		var call Call
		if err := json.Unmarshal(line, &call); err != nil {
			return nil, err
		}
		calls = append(calls, call)
	}
	return calls, nil
}

// Names returns the function names of calls in order.
func Names(calls []Call) []string {
	names := make([]string, 0, len(calls))
	for _, call := range calls {
		names = append(names, call.Fn)
	}
	return names
}

// Find returns the calls of fn whose Args hold every item of args (compared as JSON values: numbers
// are float64).
func Find(calls []Call, fn string, args map[string]any) []Call {
	var found []Call
	for _, call := range calls {
		if call.Fn != fn {
			continue
		}
		matches := true
		for key, want := range args {
			if got, ok := call.Args[key]; !ok || !reflect.DeepEqual(got, want) {
				matches = false
				break
			}
		}
		if matches {
			found = append(found, call)
		}
	}
	return found
}

// InOrder returns an error unless the calls of fns came in this order (others may come between them).
func InOrder(calls []Call, fns ...string) error {
	names := Names(calls)
	at := 0
	for i, fn := range fns {
		next := -1
		for j := at; j < len(names); j++ {
			if names[j] == fn {
				next = j
				break
			}
		}
		if next < 0 {
			after := "the start"
			if i > 0 {
				after = strings.Join(fns[:i], " ")
			}
			return fmt.Errorf("%s does not follow %s in the calls %v", fn, after, names)
		}
		at = next + 1
	}
	return nil
}
