#!/usr/bin/env bash
# Tries BAKORNA with a remote caller, on this machine: tmux shows the
# caller's terminal in one window and the sysop's screen in another. The
# door runs in the caller's window on standard I/O (STDIO), as a BBS runs
# it, and the sysop's window is `bakorna --attach`.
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
# caller's window.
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

# The caller's window runs the door as a BBS does: the window's pty is the
# door's standard input and output (STDIO), so it is the caller's line.
# The sysop's window attaches to the door's screen (bakorna --attach), as
# a sysop does on a BBS; a run directory of its own keeps other doors on
# this machine out of it.
export BAKORNA_RUNDIR=$work/run
tm new-session -d -s "$session" -n caller -x 80 -y 25 \
  "cd $(q "$work") && BAKORNA_RUNDIR=$(q "$BAKORNA_RUNDIR") $(q "$bakorna") $(q "$config") $keywords STDIO; \
   echo \"The door ended (exit status \$?). Drop file written back: $(q "$drop")\"; \
   echo 'Press ENTER to close.'; read -r _; tmux kill-session -t $session 2>/dev/null || true"
tm set-option -t "$session" status off >/dev/null

tm new-window -d -t "$session" -n sysop \
  "export BAKORNA_RUNDIR=$(q "$BAKORNA_RUNDIR"); \
   for _ in \$(seq 1 50); do ls \"\$BAKORNA_RUNDIR\"/node*.sock >/dev/null 2>&1 && break; sleep 0.1; done; \
   $(q "$bakorna") --attach; \
   echo 'The sysop screen is closed (bakorna --attach again to watch). Press ENTER to close.'; read -r _"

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
