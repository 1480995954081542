#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NSS registers the module in a fresh database and lists its slots, certificates and keys.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

mkdir db
printf '%s\n' "$VANTOR_PIN" >pin.txt
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run modutil -list -dbdir sql:db
run modutil -list vantor-mock -dbdir sql:db
run certutil -L -d sql:db -h all -f pin.txt
run certutil -L -d sql:db -h 'TEST LABEL' -f pin.txt
run certutil -K -d sql:db -h 'TEST LABEL' -f pin.txt
run certutil -K -d sql:db -h all -f pin.txt
# The database survives: the module is still registered and NSS's own token still works.
run modutil -list vantor-mock -dbdir sql:db
run certutil -K -d sql:db -f pin.txt
ls db
