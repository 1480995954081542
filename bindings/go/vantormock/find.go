// SPDX-License-Identifier: MIT
// Package vantormock helps Go tests use the vantor-mock PKCS#11 module: it finds the module and its
// constants file, steers a running module through its control socket, and reads the call journal.
package vantormock

import (
	"errors"
	"fmt"
	"os"
	"os/exec"
	"strings"
)

// installedModule and installedConstants name the files installed with this package; the copy
// installed beside the module sets them (installed.go), the source tree leaves them empty.
var installedModule, installedConstants string

// ErrNotFound is wrapped by the errors of FindModule and FindConstants.
var ErrNotFound = errors.New("vantor-mock not found")

func pkgConfig(variable string) string {
	out, err := exec.Command("pkg-config", "--variable="+variable, "vantor-mock").Output()
	if err != nil {
		return ""
	}
	return strings.TrimSpace(string(out))
}

func isFile(path string) bool {
	info, err := os.Stat(path)
	return err == nil && info.Mode().IsRegular()
}

func find(what string, variables []string, installed, pcVariable string) (string, error) {
	for _, variable := range variables {
		if path := os.Getenv(variable); path != "" {
			if !isFile(path) {
				return "", fmt.Errorf("%w: %s names %s, which is not a file", ErrNotFound, variable, path)
			}
			return path, nil
		}
	}
	if installed != "" && isFile(installed) {
		return installed, nil
	}
	if path := pkgConfig(pcVariable); path != "" {
		if !isFile(path) {
			return "", fmt.Errorf("%w: pkg-config names the %s %s, which is not a file", ErrNotFound, what, path)
		}
		return path, nil
	}
	return "", fmt.Errorf("%w: no %s: set %s, or install vantor-mock where pkg-config finds it",
		ErrNotFound, what, strings.Join(variables, " or "))
}

// FindModule returns the module's path: VANTOR_MOCK_MODULE, else the module installed with this
// package, else pkg-config's. A path the variable names must exist; it is never passed over.
func FindModule() (string, error) {
	return find("module", []string{"VANTOR_MOCK_MODULE"}, installedModule, "module")
}

// FindConstants returns the path of the mock's constants file (constants.json):
// VANTOR_MOCK_CONSTANTS or MOCK_CONSTANTS, else the one installed with this package, else pkg-config's.
func FindConstants() (string, error) {
	return find("constants file", []string{"VANTOR_MOCK_CONSTANTS", "MOCK_CONSTANTS"}, installedConstants, "constants")
}
