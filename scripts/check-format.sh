#!/usr/bin/env bash
# Checks that every C++ source is laid out as .clang-format says; names the files that are not.
# With --fix, formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || "$root/scripts/setup.sh"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests tools fuzz bench -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (scripts/check-format.sh --fix formats it)"
    differ=1
  fi
done
[ "$differ" -eq 0 ] && echo "format: ${#files[@]} files as .clang-format lays them out"
exit "$differ"
