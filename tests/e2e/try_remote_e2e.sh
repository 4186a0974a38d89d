#!/usr/bin/env bash
# examples/try-remote.sh as a sysop runs it, for both drop files: tmux on a
# server of its own, the caller typed into the caller's window, where the
# door runs on standard I/O, and the sysop's window attached to the door.
# The sysop's window shows the caller's screen and status line; the caller
# passes the instructions and leaves with Q; the door exits 0 and writes
# the drop file back in the scratch directory, and the examples stay
# untouched.
#
#   try_remote_e2e.sh SOURCE_DIR BAKORNA SCRWIPE
# Exit 77 (skipped) when tmux is missing.
set -u
src=${1:?usage: try_remote_e2e.sh SOURCE_DIR BAKORNA SCRWIPE}
export BAKORNA=${2:?} SCRWIPE=${3:?}
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not installed: skipped"
  exit 77
fi

export TRY_REMOTE_SOCKET="bakorna-try-test-$$" TRY_REMOTE_DETACHED=1
tm() { timeout 10 tmux -L "$TRY_REMOTE_SOCKET" "$@"; }
scratch=""
cleanup() {
  tm kill-server >/dev/null 2>&1
  [ -n "$scratch" ] && rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL [$kind]: $*"
  for w in caller sysop; do
    echo "---- $w:"
    tm capture-pane -p -t "$session:$w" 2>/dev/null | sed 's/^/| /'
  done
  failures=$((failures + 1))
}

# wait_for WINDOW TEXT: until the window shows TEXT (at most 15 s).
wait_for() {
  local i
  for i in $(seq 1 150); do
    tm capture-pane -p -t "$session:$1" 2>/dev/null | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

before=$(cd "$src/examples" && sha256sum DOOR.SYS PCBOARD.SYS bakorna.cfg)
for kind in doorsys pcboard; do
  out=$(TERM=xterm-256color bash "$src/examples/try-remote.sh" "$kind" 2>&1) || { echo "$out"; fail "script failed"; continue; }
  session=$(sed -n 's/^session //p' <<<"$out")
  scratch=$(sed -n 's/.*Scratch directory: //p' <<<"$out")
  [ -n "$session" ] && [ -d "$scratch" ] || { echo "$out"; fail "no session or scratch directory"; continue; }

  if [ "$kind" = doorsys ]; then drop=$scratch/examples/DOOR.SYS; else drop=$scratch/examples/PCBOARD.SYS; fi
  inode=$(stat -c %i "$drop")

  wait_for caller "Hit ENTER to Continue" || { fail "no instructions for the caller"; continue; }
  wait_for sysop "Hit ENTER to Continue" || { fail "the sysop's window does not show the caller's screen"; continue; }
  wait_for sysop "Timeleft" || { fail "no status line in the sysop's window"; continue; }
  tm send-keys -t "$session:caller" Enter
  wait_for caller "Command: V,P,Q:" || { fail "no menu"; continue; }
  tm send-keys -t "$session:caller" Q Enter
  wait_for caller "Hit ENTER to continue" || { fail "no high-score list"; continue; }
  tm send-keys -t "$session:caller" Enter
  wait_for caller "The door ended (exit status 0)" || fail "the door did not end with status 0"

  # Written back as a new file renamed over the old one.
  [ "$(stat -c %i "$drop")" != "$inode" ] || fail "$(basename "$drop") not written back"
  if [ "$kind" = doorsys ]; then
    [ "$(grep -c $'\r$' "$drop")" -eq 31 ] || fail "DOOR.SYS not written back as 31 CR LF lines"
    sed -n 10p "$drop" | grep -q "^Sample Caller" || fail "DOOR.SYS lost its caller"
  else
    [ "$(stat -c %s "$drop")" -eq 128 ] || fail "PCBOARD.SYS is not 128 bytes"
  fi
  [ "$(stat -c %s "$scratch/examples/scores/BAKORNA.SCR")" -eq 576 ] || fail "no score file in the scratch directory"
  tm send-keys -t "$session:caller" Enter
  rm -rf "$scratch"
  scratch=""
done
after=$(cd "$src/examples" && sha256sum DOOR.SYS PCBOARD.SYS bakorna.cfg)
[ "$before" = "$after" ] || { kind=examples; fail "the examples changed"; }

if [ $failures -eq 0 ]; then echo "try-remote: doorsys and pcboard sessions passed"; fi
[ $failures -eq 0 ]
