#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ssh-add hands the module to an ssh-agent started here; ssh-add -L and -l then list what the agent
# holds, and the agent is stopped by its own pid. With a fault plan as argument, the agent (and so the
# PKCS#11 helper it starts) runs with that plan in VANTOR_MOCK_FAULTS.
#
#   ssh-add.sh [PLAN]
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
. "$VANTOR_INTEGRATION_DIR/scenarios/ssh-agent.sh"
cd "$VANTOR_WORK" || exit 1

if [ $# -gt 0 ]; then
  start_agent "VANTOR_MOCK_FAULTS=$1"
else
  start_agent
fi
run ssh-add -L
run ssh-add -l
stop_agent
show_agent_log
