#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test helpers' own tests, against the built module: the pytest plugin (pytest_vantor_mock) under
# Debian's pytest, the Go package (vantormock) built offline with Debian's Go, and the Node.js module
# (vantor-mock) under node's test runner. The Go and Node.js tests steer the module in another
# process, the suite's control peer (VANTOR_CONTROL_PEER).
#   helpers.sh pytest|go|node
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
bindings=$VANTOR_SOURCE_DIR/bindings
# Python writes no compiled copies into the source tree.
export VANTOR_MOCK_MODULE=$VANTOR_MODULE VANTOR_MOCK_CONSTANTS=$VANTOR_BUILD_DIR/constants.json PYTHONDONTWRITEBYTECODE=1
case $1 in
pytest)
  cd "$bindings/python" || exit 1
  run env PYTHONPATH="$bindings/python" "$VANTOR_PYTHON" -m pytest -v -p no:cacheprovider tests
  ;;
go)
  cd "$bindings/go/vantormock" || exit 1
  run env GOFLAGS=-mod=mod GOPROXY=off GOCACHE="$VANTOR_WORK/go-cache" go test -count=1 -v .
  ;;
node)
  cd "$bindings/node/vantor-mock" || exit 1
  run node --test --test-reporter=spec test/
  ;;
esac
