#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The token pulled out of a running ssh-agent: the agent holds the module, with the RSA key pair of the
# token file objects/objects.txt, in its PKCS#11 helper, which serves the control socket of
# VANTOR_MOCK_CONTROL; between two ssh-add -l, vantor-mock-ctl sends "remove" from outside. The agent
# is stopped by its own pid.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
. "$VANTOR_INTEGRATION_DIR/scenarios/ssh-agent.sh"
cd "$VANTOR_WORK" || exit 1
ctl=$VANTOR_BUILD_DIR/vantor-mock-ctl

start_agent "VANTOR_MOCK_OBJECTS=$VANTOR_INTEGRATION_DIR/objects/objects.txt" \
  "VANTOR_MOCK_CONTROL=$VANTOR_WORK/mock.sock"
run ssh-add -l
run "$ctl" mock.sock status
run "$ctl" mock.sock remove
run "$ctl" mock.sock status
run ssh-add -l
stop_agent
# The helper ends when the agent does, with _exit: no exit handler of the module runs, so its socket
# stays behind, a stale one that no process serves (the next module to start there replaces it).
for _ in $(seq 100); do
  "$ctl" mock.sock ping 2>/dev/null || break
  sleep 0.05
done
run "$ctl" mock.sock ping
show_agent_log
