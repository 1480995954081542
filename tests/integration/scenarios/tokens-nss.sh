#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NSS with two tokens of your own beside slot 52 (VANTOR_MOCK_OBJECTS=objects/tokens.txt): modutil lists
# every slot and token, and certutil finds Alice's certificate on her token by its label.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

mkdir db
printf '1234\n' >pin.txt
export VANTOR_MOCK_OBJECTS="$VANTOR_INTEGRATION_DIR/objects/tokens.txt"
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run modutil -list vantor-mock -dbdir sql:db
run certutil -L -d sql:db -h Alice -f pin.txt
