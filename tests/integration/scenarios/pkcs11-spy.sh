#!/usr/bin/env bash
# pkcs11-spy sits between pkcs11-tool and the module and logs every call: the client must print exactly
# what it prints without the spy, and the log shows the module's answers as they passed through.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

args=(-I -O --login --pin gral)
run pkcs11-tool --module "$VANTOR_MODULE" "${args[@]}" >direct.txt
export PKCS11SPY=$VANTOR_MODULE PKCS11SPY_OUTPUT=$VANTOR_WORK/spy.log
run pkcs11-tool --module "$VANTOR_PKCS11_SPY" "${args[@]}" >spied.txt
# The first line shows the command, which names a different module.
diff -u <(tail -n +2 direct.txt) <(tail -n +2 spied.txt) && echo "the same output with and without the spy:"
cat direct.txt
echo "-- spy log"
cat spy.log
echo
