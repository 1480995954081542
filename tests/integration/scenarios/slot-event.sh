#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a consumer that waits in C_WaitForSlotEvent, and once it waits pulls the token out from another
# process: vantor-mock-ctl sends "remove" to the control socket the consumer's module serves.
#
#   slot-event.sh CONSUMER [ARGS...]
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1
export VANTOR_MOCK_CONTROL=$VANTOR_WORK/mock.sock
show_command "$@"
# The log exists before the consumer starts, so the first look into it never races its creation.
: >consumer.log
"$@" >>consumer.log 2>&1 &
consumer=$!
# A test stopped early must not leave the consumer behind.
trap 'kill "$consumer" 2>/dev/null' EXIT
for _ in $(seq 200); do
  grep -q '^waiting for a slot event' consumer.log 2>/dev/null && break
  sleep 0.05
done
# By now the consumer is blocked in the call, not about to make it (a removal before the call would
# leave the event pending and show the same).
sleep 0.3
run "$VANTOR_BUILD_DIR/vantor-mock-ctl" mock.sock remove
wait "$consumer"
echo "consumer: exit $?"
trap - EXIT
cat consumer.log
