# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The ssh-agent of the OpenSSH scenarios, sourced after lib.sh in the scratch directory.

# start_agent [VAR=VALUE]...: starts ssh-agent in debug mode on agent.sock, with the module allowed by
# -P (it lies outside the agent's default allow-list) and the variables given in its environment (and
# so in the PKCS#11 helper's), then hands it the module with ssh-add -s, the PIN coming from an askpass
# program. The agent's pid is left in $agent.
start_agent() {
  # shellcheck disable=SC2016 # $1 and $VANTOR_PIN are the askpass program's own, the PIN from the build
  printf '#!/bin/sh\necho "asked: $1" >>askpass.log\nprintf "%%s\\n" "$VANTOR_PIN"\n' >askpass
  chmod +x askpass
  export SSH_AUTH_SOCK=agent.sock
  local command=(ssh-agent -d -a agent.sock -P "$VANTOR_MODULE")
  [ $# -gt 0 ] && command=(env "$@" "${command[@]}")
  show_command "${command[@]}"
  "${command[@]}" </dev/null >agent.log 2>&1 &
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
}

# stop_agent: stops the agent by its own pid and shows how it ended.
stop_agent() {
  kill "$agent"
  wait "$agent"
  echo "agent stopped: exit $?"
  trap - EXIT
}

# show_agent_log: in debug mode the agent and its PKCS#11 helper log to standard error; their debug lines
# are many and vary between OpenSSH versions, the rest are the messages a user sees in the system log.
show_agent_log() {
  echo "agent.log without its debug lines:"
  grep -v '^debug[0-9]: ' agent.log
}
