#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pkcs11-spy sits between pkcs11-tool and the module and logs every call: the client must print exactly
# what it prints without the spy, and the log shows the module's answers as they passed through.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

printf 'Hello, World! 123' >short.bin
export PKCS11SPY=$VANTOR_MODULE
for args in "-I -L" "--hash -m 0x80000006 -i short.bin"; do
  read -ra argv <<<"$args"
  run pkcs11-tool --module "$VANTOR_MODULE" "${argv[@]}" >direct.txt
  PKCS11SPY_OUTPUT=$VANTOR_WORK/spy.log run pkcs11-tool --module "$VANTOR_PKCS11_SPY" "${argv[@]}" >spied.txt
  # The first line shows the command, which names a different module.
  diff -u <(tail -n +2 direct.txt) <(tail -n +2 spied.txt) && echo "the same output with and without the spy:"
  cat spied.txt
  echo "-- spy log"
  cat spy.log
  printf '\n-- end of spy log\n'
  rm spy.log
done
