#!/usr/bin/env bash
# The door kit as a door author gets it: `cmake --install --component dev`
# into a temporary prefix, then, with nothing of the source tree in sight
# but the example's own files:
#   - every installed header compiles on its own;
#   - the door in DOOR-KIT.md (as installed) builds with pkg-config;
#   - examples/hello-door configures with find_package(BakornaDoor) from
#     that prefix alone and builds, and builds again with pkg-config;
#   - the door built from the prefix answers --version and --help and runs
#     its end-to-end tests (a STDIO door on a pty, a DOOR32.SYS socket
#     door, an attached console), given as the rest of the arguments.
#   kit_test.sh SOURCE_DIR BUILD_DIR [E2E_TEST_PROGRAM ARGS...]
set -euo pipefail
src=$1
build=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cxx=${CXX:-c++}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" --component dev >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
incdir=$prefix/include/bakorna-door
[ -f "$incdir/door/kit/run_door.h" ] || fail "no door/kit/run_door.h under $incdir"
lib=$(find "$prefix" -name libbakorna-door.a)
[ -n "$lib" ] || fail "no libbakorna-door.a"
pcdir=$(dirname "$(find "$prefix" -name bakorna-door.pc)")
[ -d "$pcdir" ] || fail "no bakorna-door.pc"
# Only the kit: no program, no test or internal header.
if find "$prefix" -type f | grep -E '/bin/|_test|fixture|_fake|/fake/|/testing/|lowio/linux/|drop_formats'; then
  fail "the dev component installs files that are not the kit's"
fi

# Each public header stands alone: it includes only installed headers.
cd "$tmp"
headers=$(cd "$incdir" && find . -name '*.h' | sed 's|^\./||' | sort)
for h in $headers; do
  printf '#include "%s"\n' "$h" | "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$incdir" -x c++ - \
    || fail "$h does not compile on its own from the prefix"
done
echo "$(wc -w <<<"$headers") public headers compile on their own"

# The example, copied away from the source tree, found through the prefix.
cp -r "$src/examples/hello-door" "$tmp/hello-src"
cmake -S "$tmp/hello-src" -B "$tmp/hello-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >"$tmp/configure.log" 2>&1 \
  || { cat "$tmp/configure.log"; fail "configure hello-door from the prefix"; }
grep -q "$prefix" "$tmp/hello-build/CMakeCache.txt" || fail "BakornaDoor was not found in the prefix"
if grep -q "$src" "$tmp/hello-build/CMakeCache.txt" "$tmp/hello-build/build.ninja"; then
  fail "the example's build refers to the source tree"
fi
cmake --build "$tmp/hello-build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build hello-door"; }
door=$tmp/hello-build/hello-door
[ -x "$door" ] || fail "no hello-door program"
"$door" --version | grep -q "hello-door" || fail "hello-door --version"
"$door" --help | grep -qi "usage" || fail "hello-door --help"

# The same source with pkg-config and a plain compiler line.
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs bakorna-door) || fail "pkg-config bakorna-door"
"$cxx" -std=c++20 -o "$tmp/hello-pc" "$tmp/hello-src/hello_door.cpp" $flags 2>"$tmp/pc.log" \
  || { cat "$tmp/pc.log"; fail "build hello-door with pkg-config: $flags"; }
"$tmp/hello-pc" --version | grep -q "hello-door" || fail "pkg-config build: --version"
echo "hello-door built from $prefix with find_package and with pkg-config ($flags)"

# The guide's door in fifty lines, as the package installs the guide.
guide=$prefix/share/doc/bakorna-door-dev/DOOR-KIT.md
[ -f "$guide" ] || fail "no DOOR-KIT.md in the package"
awk '/^```cpp/{f=1;next} /^```/{if(f){exit}} f' "$guide" >"$tmp/greet.cpp"
"$cxx" -std=c++20 -Wall -Wextra -Werror -o "$tmp/greet" "$tmp/greet.cpp" $flags 2>"$tmp/greet.log" \
  || { cat "$tmp/greet.log"; fail "the door in DOOR-KIT.md does not build"; }
[ "$("$tmp/greet" --version)" = "greet 1.0" ] || fail "the guide's door: --version"
echo "the guide's door ($(wc -l <"$tmp/greet.cpp") lines) builds and runs"

# The door built from the prefix, end to end.
if [ $# -gt 0 ]; then
  HELLO_DOOR_BIN=$door "$@"
fi
