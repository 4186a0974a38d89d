#!/usr/bin/env bash
# Checks that every #include between the project's parts goes down the
# layers (docs/ARCHITECTURE.md draws them). A part is a directory:
# lowio/hw, lowio/video, lowio/serial, lowio/hooks, lowio/linux,
# door/core, door/terminal, door/session, door/prompts, game, scrwipe.
# Each may include itself and the parts listed for it below. Tests, fakes
# and test fixtures (beside their part or under tests/) and the benchmarks
# may include anything: an integration test crosses the layers on purpose.
#
# lowio/serial and lowio/hooks use each other: the tick work and the exit
# cleanup are the driver's interrupt-time half and work on its slots (one
# library in the build).
#
#   scripts/check-layers.sh [SOURCE_DIR]     exit 1 and a list on a violation
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [lowio/hw]=""
  [lowio/serial]="lowio/hw lowio/hooks"
  [lowio/hooks]="lowio/hw lowio/serial"
  [lowio/video]="lowio/hw lowio/serial"
  [lowio/linux]="lowio/hw"
  [door/core]="lowio/hw lowio/video lowio/serial lowio/hooks"
  [door/terminal]="door/core lowio/hw lowio/video lowio/serial lowio/hooks"
  [door/session]="door/terminal door/core lowio/hw lowio/video lowio/serial lowio/hooks"
  [door/prompts]="door/terminal door/core lowio/hw lowio/video lowio/serial lowio/hooks"
  [game]="door/prompts door/session door/terminal door/core"
  [scrwipe]="game"
)
# The program's entry points build the platform: they alone reach the
# Linux layer.
entry_points="game/main.cpp scrwipe/main.cpp"
platform="lowio/hw lowio/linux"

part_of() {
  case "$1" in
    lowio/*/*|door/*/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
  esac
}

is_test() {
  case "$1" in
    *_test.cpp|*/fake/*|*_fake.*|door/testing/*|*fixture*.h|*test_support*.h|*_test_*.h) return 0 ;;
  esac
  return 1
}

bad=0
while IFS= read -r file; do
  part=$(part_of "$file")
  [[ -v "allowed[$part]" ]] || continue
  is_test "$file" && continue
  while IFS= read -r header; do
    target=$(part_of "$(dirname "$header")/x")
    [[ "$target" == "$part" ]] && continue
    ok=" ${allowed[$part]} "
    [[ " $entry_points " == *" $file "* ]] && ok+=" $platform "
    if [[ "$ok" != *" $target "* ]]; then
      echo "$file: includes $header ($part may not use $target)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file" | grep -E '^(lowio|door|game|scrwipe)/' || true)
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||')
exit $bad
