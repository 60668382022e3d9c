#!/usr/bin/env bash
# The manual page and the shell completions against what nuvtool's --help
# says, for every subcommand that `nuvtool --help` lists: each option that
# --help lists is in the subcommand's section of the manual page and in the
# bash, zsh and fish completions, and each option they give is one that
# --help lists. A section or completion of a subcommand that nuvtool does not
# have is only noted.
# Usage: docs_match_help.sh NUVTOOL DOC_DIR COMPLETIONS_DIR
set -uo pipefail

nuvtool=$1
page=$2/nuvtool.1.scd
completions=$3
failures=0
checks=0

same() {  # same WHAT EXPECTED ACTUAL (newline-separated sets)
  checks=$((checks + 1))
  if [[ "$2" != "$3" ]]; then
    failures=$((failures + 1))
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^</    only in --help:/p; s/^>/    only here:/p'
  fi
}
words() { tr ' ' '\n' | sed '/^$/d' | sort -u; }

# The options in the Options: part of a --help text, short and long names.
help_options() {
  "$nuvtool" "$@" --help | sed -n '/^Options:/,/^$/p' |
    grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | tr ',' '\n' | sed 's/^ *//' | sort -u
}
subcommands=$("$nuvtool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $subcommands ]] || { echo "FAIL: nuvtool --help lists no subcommands"; exit 1; }

# The option terms (lines that start with an option) of a manual page
# section: "## NAME" up to the next heading, or "# OPTIONS" for the global ones.
page_options() {  # page_options HEADING
  awk -v heading="$1" '
    $0 == heading { inside = 1; next }
    inside && /^#/ { inside = 0 }
    inside && /^\*-/ { print }' "$page" |
    grep -oE '\*--?[a-zA-Z0-9][a-zA-Z0-9-]*\*' | tr -d '*' | sort -u
}
bash_options() {  # bash_options SUBCOMMAND
  bash --norc --noprofile -c 'source "$1"; COMP_WORDS=(nuvtool "$2" -); COMP_CWORD=2; _nuvtool
    printf "%s\n" "${COMPREPLY[@]}"' - "$completions/nuvtool.bash" "$1" | sort -u
}
# The block of a subcommand in the zsh completion: its case label to ";;".
zsh_options() {  # zsh_options SUBCOMMAND
  awk -v sub_="$1" '
    /^ *[a-z| -]+\)$/ { n = split($0, labels, /[ |)]+/); inside = 0
      for (i = 1; i <= n; i++) if (labels[i] == sub_) inside = 1 }
    inside && /;;/ { inside = 0 }
    inside { print }' "$completions/_nuvtool" |
    { grep -oE -- "--[a-z0-9-]+|\{-[a-zA-Z],|\\\$help" || true; } |
    sed 's/^{\(-.\),$/\1/; s/^\$help$/-h\n--help/' | sort -u
}
fish_options() {  # fish_options SUBCOMMAND
  fish --no-config -c 'source $argv[1]; complete -C "nuvtool $argv[2] -"' "$completions/nuvtool.fish" "$1" |
    cut -f1 | sort -u
}

global=$(help_options)
same "the manual page's OPTIONS" "$global" "$(page_options '# OPTIONS')"
for sub in $subcommands; do
  expected=$(help_options "$sub")
  # -h and --help are described once, under OPTIONS.
  same "manual page, $sub" "$(grep -vx -- '-h\|--help' <<<"$expected")" "$(page_options "## $sub")"
  same "bash completion, $sub" "$expected" "$(bash_options "$sub")"
  same "zsh completion, $sub" "$expected" "$(zsh_options "$sub")"
  same "fish completion, $sub" "$expected" "$(fish_options "$sub")"
done

# Every subcommand, in each completion's list of them; one that nuvtool does
# not have (yet) is noted.
listed=$(words <<<"$subcommands")
bash_subcommands=$(bash --norc --noprofile -c 'source "$1"; COMP_WORDS=(nuvtool ""); COMP_CWORD=1; _nuvtool
  printf "%s\n" "${COMPREPLY[@]}"' - "$completions/nuvtool.bash" | grep -v '^-' | sort -u)
fish_subcommands=$(fish --no-config -c 'source $argv[1]; complete -C "nuvtool "' "$completions/nuvtool.fish" | cut -f1 | sort -u)
zsh_subcommands=$(sed -n "s/^  '\([a-z-]*\):.*/\1/p" "$completions/_nuvtool" | sort -u)
page_subcommands=$(sed -n 's/^## \([a-z-]*\)$/\1/p' "$page" | sort -u)
for where in page bash zsh fish; do
  var=${where}_subcommands
  same "$where: every subcommand" "$listed" "$(comm -12 <(printf '%s\n' "$listed") <(printf '%s\n' "${!var}"))"
  extra=$(comm -13 <(printf '%s\n' "$listed") <(printf '%s\n' "${!var}"))
  [[ -n $extra ]] && echo "note: $where describes $(echo $extra), which nuvtool --help does not list"
done

echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
