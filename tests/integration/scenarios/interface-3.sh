#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One consumer on the 3.0 module or the 2.40 one, with the call journal on and a fault plan if given,
# then the journal's negotiation lines: which lookup the consumer made and what it was handed.
#
#   interface-3.sh 3.0|2.40 PLAN|- modutil|certutil|keytool|pkcs11-tool-info|pkcs11-tool-slots
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

module=$VANTOR_MODULE
[ "$1" = 3.0 ] && module=$VANTOR_MODULE_3
plan=$2
consumer=$3
journal=$VANTOR_WORK/journal.jsonl

# Runs the consumer's command with the plan and the journal.
measured() {
  if [ "$plan" = - ]; then
    VANTOR_MOCK_JOURNAL=$journal run "$@"
  else
    VANTOR_MOCK_FAULTS=$plan VANTOR_MOCK_JOURNAL=$journal run "$@"
  fi
}

case $consumer in
modutil | certutil)
  mkdir db
  printf '%s\n' "$VANTOR_PIN" >pin.txt
  certutil -N -d sql:db --empty-password >/dev/null 2>&1
  modutil -add vantor-mock -libfile "$module" -dbdir sql:db -force >/dev/null 2>&1
  if [ "$consumer" = modutil ]; then
    measured modutil -list vantor-mock -dbdir sql:db
  else
    measured certutil -L -d sql:db -h all -f pin.txt
  fi
  ;;
keytool)
  printf 'name = vantor\nlibrary = %s\nslot = 52\n' "$module" >vantor.cfg
  measured keytool -list -keystore NONE -storetype PKCS11 -addprovider SunPKCS11 -providerArg vantor.cfg \
    -storepass "$VANTOR_PIN"
  ;;
pkcs11-tool-info)
  measured pkcs11-tool --module "$module" -I
  ;;
pkcs11-tool-slots)
  measured pkcs11-tool --module "$module" -L
  ;;
esac
run grep -E '"fn":"C_(GetInterfaceList|GetInterface|GetFunctionList|GetInfo)"' "$journal"
