#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NSS lists the module's slots with the token in, then with the token pulled out as the first
# C_GetSlotList enters: slot 52 then reads like the empty slot 134.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

mkdir db
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run modutil -list vantor-mock -dbdir sql:db
run env VANTOR_MOCK_FAULTS=C_GetSlotList@1=remove modutil -list vantor-mock -dbdir sql:db
