#!/usr/bin/env bash
# ssh-add hands the module to an ssh-agent started here (allowed with -P, since it lies outside the
# agent's default allow-list), with the PIN from an askpass program; ssh-add -L then lists what the
# agent holds, and the agent is stopped by its own pid.
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK"

cat >askpass <<'ASKPASS'
#!/bin/sh
printf 'askpass asked: %s\n' "$1" >>"$VANTOR_WORK/askpass.log"
echo gral
ASKPASS
chmod +x askpass
export SSH_AUTH_SOCK=$VANTOR_WORK/agent.sock

show_command ssh-agent -D -a "$SSH_AUTH_SOCK" -P "$VANTOR_MODULE"
ssh-agent -D -a "$SSH_AUTH_SOCK" -P "$VANTOR_MODULE" </dev/null >agent.log 2>&1 &
agent=$!
# A test stopped early must not leave the agent behind.
trap 'kill "$agent" 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -S "$SSH_AUTH_SOCK" ] && break
  sleep 0.05
done

run env SSH_ASKPASS="$VANTOR_WORK/askpass" SSH_ASKPASS_REQUIRE=force ssh-add -s "$VANTOR_MODULE"
cat askpass.log 2>/dev/null || echo "askpass was not asked"
run ssh-add -L
run ssh-add -l

kill "$agent"
wait "$agent"
echo "agent stopped: exit $?"
trap - EXIT
echo "-- agent output"
cat agent.log
