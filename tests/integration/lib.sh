# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the golden runner and the scenario scripts: run a consumer command and show it, its
# output (standard output and error, line-buffered so they interleave as on a terminal) and its exit code.

# Shows the arguments as a shell would need them typed, quoting only where needed.
show_command() {
  local out="\$" arg
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
      out+=" $arg"
    else
      out+=" '${arg//\'/\'\\\'\'}'"
    fi
  done
  printf '%s\n' "$out"
}

# run_from INPUT COMMAND [ARGS...]: run the command with standard input from INPUT and show its output,
# marking output that does not end in a newline, then its exit code.
run_from() {
  local input=$1 output rc
  shift
  output=$(mktemp "${VANTOR_WORK:-${TMPDIR:-/tmp}}/output.XXXXXX")
  PYTHONUNBUFFERED=1 stdbuf -oL -eL "$@" <"$input" >"$output" 2>&1
  rc=$?
  cat "$output"
  if [ -s "$output" ] && [ "$(tail -c 1 "$output" | wc -l)" -eq 0 ]; then
    printf '\n(no newline at end of output)\n'
  fi
  rm -f "$output"
  printf '[exit %d]\n' "$rc"
}

# run COMMAND [ARGS...]: show the command and run it with no input.
run() {
  show_command "$@"
  run_from /dev/null "$@"
}
