#!/usr/bin/env bash
# Tries BAKORNA with a remote caller, on this machine: tmux shows the
# caller's terminal in one window and the sysop's screen in another, and
# the caller's line is the pty of the caller's window (LINE=).
#
#   examples/try-remote.sh [doorsys|pcboard]
#
# doorsys (the default) starts the door as a BBS that writes DOOR.SYS
# would, with DROP= naming the drop file; pcboard reads PCBOARD.SYS from
# line 1 of the sample configuration. The door runs in a scratch
# directory (its score file and the drop file it writes back stay there),
# so the examples themselves are never changed.
#
# In tmux: Ctrl-b n and Ctrl-b p switch between the caller and the sysop.
# The session ends when the door has ended and ENTER is pressed in the
# sysop's window.
#
# Environment: BAKORNA and SCRWIPE name the programs (default: the build/
# beside these examples, else the installed ones); TRY_REMOTE_SOCKET runs
# tmux on a server of its own (-L), and TRY_REMOTE_DETACHED=1 leaves the
# session detached and prints its name (for scripts and tests).
set -euo pipefail

kind=${1:-doorsys}
case $kind in
  doorsys | pcboard) ;;
  -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: $0 [doorsys|pcboard]" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
program() {
  local name=$1 built=$here/../build/$1
  if [ -x "$built" ]; then echo "$built"; else command -v "$name" || true; fi
}
bakorna=${BAKORNA:-$(program bakorna)}
scrwipe=${SCRWIPE:-$(program scrwipe)}
[ -x "$bakorna" ] && [ -x "$scrwipe" ] || { echo "bakorna and scrwipe not found: run make, or install the package" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed: apt-get install tmux" >&2; exit 1; }

# The scratch directory mirrors the examples, so the sample configuration's
# relative lines (examples/PCBOARD.SYS, examples/scores/) hold there.
work=$(mktemp -d "${TMPDIR:-/tmp}/bakorna-try.XXXXXX")
mkdir -p "$work/examples/scores"
cp "$here/DOOR.SYS" "$here/PCBOARD.SYS" "$work/examples/"
(cd "$work/examples/scores" && echo | "$scrwipe" >/dev/null)

config=$here/bakorna.cfg
if [ "$kind" = doorsys ]; then
  keywords="DOORSYS DROP=examples/DOOR.SYS"
  drop=$work/examples/DOOR.SYS
else
  keywords=""
  drop=$work/examples/PCBOARD.SYS
fi

tm() { if [ -n "${TRY_REMOTE_SOCKET:-}" ]; then tmux -L "$TRY_REMOTE_SOCKET" "$@"; else tmux "$@"; fi; }
session=bakorna-try-$$
q() { printf '%q' "$1"; }

# The caller's window: its pty is the caller's line; nothing in it reads.
tm new-session -d -s "$session" -n caller -x 80 -y 25 \
  "tty > $(q "$work/caller.tty"); exec sleep 86400"
tm set-option -t "$session" status off >/dev/null
for _ in $(seq 1 50); do [ -s "$work/caller.tty" ] && break; sleep 0.1; done
line=$(cat "$work/caller.tty")

tm new-window -d -t "$session" -n sysop \
  "cd $(q "$work") && $(q "$bakorna") $(q "$config") $keywords LINE=$line; \
   echo \"The door ended (exit status \$?). Drop file written back: $(q "$drop")\"; \
   echo 'Press ENTER to close.'; read -r _; tmux kill-session -t $session 2>/dev/null || true"

echo "Caller's window: the door's screens; sysop's window: Ctrl-b n. Scratch directory: $work"
if [ "${TRY_REMOTE_DETACHED:-}" = 1 ]; then
  echo "session $session"
  exit 0
fi
if [ -n "${TMUX:-}" ] && [ -z "${TRY_REMOTE_SOCKET:-}" ]; then
  tm switch-client -t "$session"
else
  tm attach-session -t "$session"
fi
