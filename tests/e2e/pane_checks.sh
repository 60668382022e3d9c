# The checks of the end-to-end scripts that drive a program in a tmux pane,
# sourced once $work is set: tm runs tmux on the script's own server, a
# check here runs a condition, and a failure shows what the pane shows.
# finish_checks sums them up as in checks.sh.
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

socket=$work/tmux.sock
tm() { tmux -S "$socket" "$@"; }

fail() {
  failures=$((failures + 1))
  echo "FAIL: $1"
  echo "    screen:"
  tm capture-pane -p -t e2e | sed '/^$/d; s/^/    | /'
}
check() {  # check WHAT CONDITION...
  checks=$((checks + 1))
  local what=$1
  shift
  "$@" || fail "$what"
}

# What the pane shows; whether a line of it is exactly $1.
screen() { tm capture-pane -p -t e2e; }
has_line() { screen | grep -qxF -- "$1"; }
wait_for() {  # wait_for CONDITION...: up to 10 s
  local i
  for ((i = 0; i < 500; i++)); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}
