#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a consumer with the call journal on (VANTOR_MOCK_JOURNAL), then shows the journal it left and
# checks that every line parses as JSON.
#   journal.sh [--without FUNCTION,...] COMMAND [ARGS...]
# --without leaves the lines of those functions out of what is shown: calls a consumer makes on a
# timer (SunPKCS11 checks the slot and its session when 50 ms have passed) differ from run to run.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1

without=
if [ "${1:-}" = --without ]; then
  without=$2
  shift 2
fi
export VANTOR_MOCK_JOURNAL=$VANTOR_WORK/journal.jsonl
run "$@"
unset VANTOR_MOCK_JOURNAL
if [ -n "$without" ]; then
  run grep -v -E "\"fn\":\"(${without//,/|})\"" journal.jsonl
else
  run cat journal.jsonl
fi
run "${VANTOR_PYTHON:-/usr/bin/python3}" -c '
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
print("every line a JSON object:", all(isinstance(line, dict) for line in lines))
' journal.jsonl
