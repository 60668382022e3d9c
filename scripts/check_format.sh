#!/usr/bin/env bash
# Fails, naming the files, when a C or C++ source of the project is not as
# clang-format (with the committed .clang-format) would write it.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then bad+=("$file"); fi
done < <(git ls-files '*.cpp' '*.h' '*.c')
if ((${#bad[@]} > 0)); then
  echo "check_format: not formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check_format: all sources formatted"
