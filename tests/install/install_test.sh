#!/usr/bin/env bash
# `cmake --install` into a temporary prefix and under DESTDIR: every file
# where GNUInstallDirs puts it, and the installed programs run from there.
# The game's component is exactly the programs, man pages and examples;
# the whole install adds the door kit (tests/install/kit_test.sh tries it).
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

expected=(
  bin/bakorna bin/scrwipe
  share/man/man1/bakorna.1.gz share/man/man1/scrwipe.1.gz
  share/doc/bakorna/README.md
  share/doc/bakorna/examples/bakorna.cfg share/doc/bakorna/examples/node.cfg
  share/doc/bakorna/examples/DOOR.SYS share/doc/bakorna/examples/PCBOARD.SYS
  share/doc/bakorna/examples/try-remote.sh
)

cmake --install "$build" --prefix "$tmp/game" --component game >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install game"; }
# The game alone: no test programs, libraries or headers.
count=$(find "$tmp/game" -type f | wc -l)
[ "$count" -eq ${#expected[@]} ] || { find "$tmp/game" -type f; fail "$count files installed, expected ${#expected[@]}"; }
rm -rf "$tmp/game"

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
for f in "${expected[@]}" include/bakorna-door/door/kit/run_door.h lib/cmake/BakornaDoor/BakornaDoorConfig.cmake \
         lib/pkgconfig/bakorna-door.pc lib/libbakorna-door.a; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/bakorna" ] && [ -x "$prefix/bin/scrwipe" ] || fail "programs not executable"

# The installed door answers from anywhere, and --version touches nothing.
cd "$tmp"
version=$("$prefix/bin/bakorna" --version) || fail "bakorna --version exited $?"
[[ $version == "bakorna 1."* ]] || fail "bakorna --version printed: $version"
[ -z "$(ls -A "$tmp" | grep -v '^prefix$' | grep -v '^install.log$')" ] || fail "--version left files behind"
"$prefix/bin/bakorna" --help | grep -q "DROP=FILE" || fail "bakorna --help has no DROP="
if command -v man >/dev/null 2>&1; then
  MANPATH=$prefix/share/man LC_ALL=C.UTF-8 man bakorna 2>/dev/null | grep -q "^SYNOPSIS" || fail "man bakorna"
  MANPATH=$prefix/share/man LC_ALL=C.UTF-8 man scrwipe 2>/dev/null | grep -q "^SYNOPSIS" || fail "man scrwipe"
fi

# DESTDIR: the files land below it, at the prefix's place.
DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/bakorna >/dev/null
for f in "${expected[@]}"; do
  [ -f "$tmp/stage/opt/bakorna/$f" ] || fail "DESTDIR: missing /opt/bakorna/$f"
done
echo "installed ${#expected[@]} files; $version"
