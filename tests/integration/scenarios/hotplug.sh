#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One consumer under a plan that pulls the token out during a signature and puts it back later. The
# plans hold two rules, and the semicolon between them cannot pass through a CMake argument list.
#
#   hotplug.sh pykcs11 | go-miekg GO_BIN | node-pkcs11js
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

case $1 in
pykcs11)
  run env 'VANTOR_MOCK_FAULTS=C_Sign@1=remove;C_GetSlotList@9=insert' "$VANTOR_PYTHON" \
    "$VANTOR_INTEGRATION_DIR/pykcs11/hotplug.py" "$VANTOR_MODULE"
  ;;
go-miekg)
  run env 'VANTOR_MOCK_FAULTS=C_Sign@1=remove;C_GetSlotList@5=insert' "$2/hotplug" "$VANTOR_MODULE"
  ;;
node-pkcs11js)
  run env 'VANTOR_MOCK_FAULTS=C_Sign@1=remove;C_GetSlotList@4=insert' node \
    "$VANTOR_INTEGRATION_DIR/node/hotplug.js" "$VANTOR_MODULE"
  ;;
*)
  echo "hotplug.sh: unknown consumer $1" >&2
  exit 2
  ;;
esac
