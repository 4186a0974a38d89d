#!/usr/bin/env bash
# Checks that every #include between the project's parts goes down the
# layers (docs/ARCHITECTURE.md draws them). A part is a directory:
# lowio/hw, lowio/video, lowio/serial, lowio/hooks, lowio/linux,
# door/core, door/terminal, door/session, door/prompts, door/kit, game,
# scrwipe, examples. Each may include itself and the parts listed for it below.
# Tests, fakes and test fixtures (beside their part or under tests/) and
# the benchmarks may include anything: an integration test crosses the
# layers on purpose. A source under lowio/, door/, game/ or scrwipe/ in no
# part listed here fails the check: a new part is given its place first.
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
  [door/kit]="door/prompts door/session door/terminal door/core lowio/hw lowio/video lowio/serial lowio/hooks lowio/linux"
  [game]="door/prompts door/session door/terminal door/core"
  [scrwipe]="game"
  # A door outside BAKORNA (examples/hello-door) uses only what the kit
  # installs.
  [examples]="door/kit door/prompts door/session door/terminal door/core lowio/hw"
)
# A door's entry point builds on the kit, which alone builds the platform.
# (scrwipe is no door: its main() needs no platform.)
entry_points="game/main.cpp"
entry_allowed="door/kit"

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
  is_test "$file" && continue
  if [[ ! -v "allowed[$part]" ]]; then
    case "$file" in
      lowio/*|door/*|game/*|scrwipe/*)
        echo "$file: in no part the layer check knows ($part); add it to scripts/check-layers.sh"
        bad=1 ;;
    esac
    continue
  fi
  while IFS= read -r header; do
    target=$(part_of "$(dirname "$header")/x")
    [[ "$target" == "$part" ]] && continue
    ok=" ${allowed[$part]} "
    [[ " $entry_points " == *" $file "* ]] && ok+=" $entry_allowed "
    if [[ "$ok" != *" $target "* ]]; then
      echo "$file: includes $header ($part may not use $target)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file" | grep -E '^(lowio|door|game|scrwipe)/' || true)
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||')
exit $bad
