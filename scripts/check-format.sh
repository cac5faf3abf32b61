#!/usr/bin/env bash
# Fails when a C++ source file of the tree is not as clang-format writes it (.clang-format), and
# names each such file. The version is pinned: another clang-format may lay out the same code
# otherwise. Fix with: clang-format-14 -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
unformatted=()
for file in "${files[@]}"; do
  clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'not formatted (clang-format-14 -i FILE): %s\n' "${unformatted[@]}" >&2
  exit 1
fi
