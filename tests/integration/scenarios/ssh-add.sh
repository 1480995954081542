#!/usr/bin/env bash
# ssh-add hands the module to an ssh-agent started here (allowed with -P, since the module lies outside
# the agent's default allow-list), with the PIN from an askpass program; ssh-add -L and -l then list
# what the agent holds, and the agent is stopped by its own pid. With a fault plan as argument, the
# agent (and so the PKCS#11 helper it starts) runs with that plan in VANTOR_MOCK_FAULTS.
#
#   ssh-add.sh [PLAN]
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

printf '#!/bin/sh\necho "asked: $1" >>askpass.log\necho gral\n' >askpass
chmod +x askpass
export SSH_AUTH_SOCK=agent.sock

agent_command=(ssh-agent -d -a agent.sock -P "$VANTOR_MODULE")
[ $# -gt 0 ] && agent_command=(env "VANTOR_MOCK_FAULTS=$1" "${agent_command[@]}")
show_command "${agent_command[@]}"
"${agent_command[@]}" </dev/null >agent.log 2>&1 &
agent=$!
# A test stopped early must not leave the agent behind.
trap 'kill "$agent" 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -S agent.sock ] && break
  sleep 0.05
done

run env SSH_ASKPASS=./askpass SSH_ASKPASS_REQUIRE=force ssh-add -s "$VANTOR_MODULE"
echo "askpass.log:"
cat askpass.log 2>/dev/null
run ssh-add -L
run ssh-add -l

kill "$agent"
wait "$agent"
echo "agent stopped: exit $?"
trap - EXIT
# In debug mode the agent and its PKCS#11 helper log to standard error; their debug lines are many and
# vary between OpenSSH versions, the rest are the messages a user sees in the system log.
echo "agent.log without its debug lines:"
grep -v '^debug[0-9]: ' agent.log
