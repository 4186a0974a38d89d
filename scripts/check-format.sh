#!/usr/bin/env bash
# Checks that every C++ source is as clang-format (.clang-format) lays it
# out; lists the files that are not. `scripts/check-format.sh --fix`
# reformats them instead. Hand-laid tables are fenced with
# "// clang-format off" / "// clang-format on".
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi

bad=0
for f in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "check-format: run scripts/check-format.sh --fix (clang-format $("$format" --version | grep -o '[0-9][0-9.]*' | head -1))" >&2
fi
exit $bad
