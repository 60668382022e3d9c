# The checks of the end-to-end scripts, sourced by each: a check names what
# it looks at, a failure shows how the value differs, and finish_checks
# sums them up and gives the script's status.
failures=0
checks=0

check() {  # check WHAT EXPECTED ACTUAL
  checks=$((checks + 1))
  if [[ "$2" != "$3" ]]; then
    failures=$((failures + 1))
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}

finish_checks() {
  echo "$((checks - failures)) passed, $failures failed"
  ((failures == 0))
}
