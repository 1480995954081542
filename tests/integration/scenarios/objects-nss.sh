#!/usr/bin/env bash
# NSS on a fresh database lists the certificate and the key of the token file (VANTOR_MOCK_OBJECTS).
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

mkdir db
printf 'gral\n' >pin.txt
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run certutil -L -d sql:db -h 'TEST LABEL' -f pin.txt
run certutil -K -d sql:db -h 'TEST LABEL' -f pin.txt
