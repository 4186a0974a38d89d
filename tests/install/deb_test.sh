#!/usr/bin/env bash
# The Debian packages from this build, bakorna and bakorna-door-dev: their
# files and their dependencies, as dpkg sees them (installing them is left
# to the sysop and to `make deb`).
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps file nm; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs dpkg-dev and file)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/bakorna_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; fail "no bakorna_*.deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = bakorna ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
# bakorna links ncursesw statically where the toolchain can (a static PIE);
# a dynamically linked bakorna must depend on the library.
libs="libc6 libstdc++6"
if ldd "$build/bakorna" 2>/dev/null | grep -q ncursesw; then libs="$libs libncursesw6"; fi
for lib in $libs; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/bakorna ./usr/bin/scrwipe ./usr/share/man/man1/bakorna.1.gz ./usr/share/man/man1/scrwipe.1.gz \
         ./usr/share/doc/bakorna/README.md ./usr/share/doc/bakorna/examples/node.cfg; do
  grep -qxF "$f" <<<"$contents" || fail "$deb lacks $f"
done
if dpkg-deb -c "$deb" | grep -E '\.(a|h|pc)$|cmake/'; then fail "$deb holds the kit's files"; fi

dev=$(ls "$tmp"/bakorna-door-dev_*.deb 2>/dev/null | head -n 1)
[ -n "$dev" ] || { cat "$tmp/cpack.log"; fail "no bakorna-door-dev_*.deb"; }
[ "$(dpkg-deb -f "$dev" Package)" = bakorna-door-dev ] || fail "dev package name"
dev_depends=$(dpkg-deb -f "$dev" Depends)
[[ $dev_depends == *libncurses-dev* ]] || fail "bakorna-door-dev Depends lacks libncurses-dev: $dev_depends"
dev_contents=$(dpkg-deb -c "$dev" | awk '{print $NF}')
for f in ./usr/include/bakorna-door/door/kit/run_door.h ./usr/share/doc/bakorna-door-dev/DOOR-KIT.md; do
  grep -qxF "$f" <<<"$dev_contents" || fail "$dev lacks $f"
done
for pattern in '/libbakorna-door\.a$' '/cmake/BakornaDoor/BakornaDoorConfig\.cmake$' '/pkgconfig/bakorna-door\.pc$'; do
  grep -qE "$pattern" <<<"$dev_contents" || fail "$dev lacks $pattern"
done
if grep -E '/bin/' <<<"$dev_contents"; then fail "$dev holds programs"; fi
# The archive keeps its symbols (a stripped archive links nothing).
mkdir "$tmp/dev" && dpkg-deb -x "$dev" "$tmp/dev"
nm "$(find "$tmp/dev" -name libbakorna-door.a)" >"$tmp/symbols" 2>/dev/null || fail "nm libbakorna-door.a"
grep -q 'T _ZN4door3kit7runDoor' "$tmp/symbols" || fail "libbakorna-door.a has no runDoor symbol"
echo "$(basename "$deb"): Depends: $depends"
echo "$(basename "$dev"): Depends: $dev_depends"
