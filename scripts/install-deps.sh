#!/usr/bin/env bash
# Installs the Debian packages that building, playing, testing and
# packaging need. Does nothing when they are all present. Only apt-get runs
# as root (through sudo when you are not root): run make as yourself, so
# that the build directories stay yours.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config make libncurses-dev libgtest-dev libgmock-dev
          libvterm-dev tmux procps man-db groff-base dpkg-dev file gzip clang-format locales
          # The several-machines test: a GlusterFS volume mounted twice
          # (tests/dfs; it starts and stops its own glusterd, never the
          # system's).
          glusterfs-server glusterfs-client)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo=sudo; else
    echo "Please install as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
