#!/usr/bin/env bash
# The token pulled out of a running ssh-agent: the agent (started with -P, as in ssh-add.sh) holds the
# module, with the RSA key pair of the token file objects/objects.txt, in its PKCS#11 helper, which
# serves the control socket of VANTOR_MOCK_CONTROL; between two ssh-add -l, vantor-mock-ctl sends
# "remove" from outside. The agent is stopped by its own pid.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

printf '#!/bin/sh\necho "asked: $1" >>askpass.log\necho gral\n' >askpass
chmod +x askpass
export SSH_AUTH_SOCK=agent.sock
ctl=$VANTOR_BUILD_DIR/vantor-mock-ctl

agent_command=(env "VANTOR_MOCK_OBJECTS=$VANTOR_INTEGRATION_DIR/objects/objects.txt"
  "VANTOR_MOCK_CONTROL=$VANTOR_WORK/mock.sock" ssh-agent -d -a agent.sock -P "$VANTOR_MODULE")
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
run ssh-add -l
run "$ctl" mock.sock status
run "$ctl" mock.sock remove
run "$ctl" mock.sock status
run ssh-add -l

kill "$agent"
wait "$agent"
echo "agent stopped: exit $?"
trap - EXIT
# The helper ends when the agent does, with _exit: no exit handler of the module runs, so its socket
# stays behind, a stale one that no process serves (the next module to start there replaces it).
for _ in $(seq 100); do
  "$ctl" mock.sock ping 2>/dev/null || break
  sleep 0.05
done
run "$ctl" mock.sock ping
# In debug mode the agent and its PKCS#11 helper log to standard error; their debug lines are many and
# vary between OpenSSH versions, the rest are the messages a user sees in the system log.
echo "agent.log without its debug lines:"
grep -v '^debug[0-9]: ' agent.log
