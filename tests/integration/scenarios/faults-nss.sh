#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NSS lists its modules while every C_GetTokenInfo of the mock fails with CKR_DEVICE_ERROR.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

mkdir db
run certutil -N -d sql:db --empty-password
run modutil -add vantor-mock -libfile "$VANTOR_MODULE" -dbdir sql:db -force
run env VANTOR_MOCK_FAULTS=C_GetTokenInfo=CKR_DEVICE_ERROR modutil -list -dbdir sql:db
run env VANTOR_MOCK_FAULTS=C_GetTokenInfo=CKR_DEVICE_ERROR modutil -list vantor-mock -dbdir sql:db
