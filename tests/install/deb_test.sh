#!/usr/bin/env bash
# The Debian package from this build: its files and its dependencies, as
# dpkg sees them (installing it is left to the sysop and to `make deb`).
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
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
echo "$(basename "$deb"): Depends: $depends"
