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

# run COMMAND [ARGS...]: show the command, run it with no input, show its exit code.
run() {
  show_command "$@"
  PYTHONUNBUFFERED=1 stdbuf -oL -eL "$@" </dev/null 2>&1
  printf '[exit %d]\n' "$?"
}

# run_input FILE COMMAND [ARGS...]: the same with standard input read from FILE.
run_input() {
  local input=$1
  shift
  printf '%s < %s\n' "$(show_command "$@")" "$input"
  PYTHONUNBUFFERED=1 stdbuf -oL -eL "$@" <"$input" 2>&1
  printf '[exit %d]\n' "$?"
}
