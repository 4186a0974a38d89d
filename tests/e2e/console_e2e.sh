#!/usr/bin/env bash
# The sysop console in a real terminal: tmux runs console_demo in an 80x25
# pane, types keys into it and reads the screen back with capture-pane.
#
#   console_e2e.sh PATH/TO/console_demo
#
# Checks, for the terminal types tmux itself uses (screen: 8 colours,
# tmux-256color: 16) and for a mismatched one (linux, whose F-keys tmux
# does not send): text in the right cells, bright yellow on blue, CP437
# glyphs, a scrolled region, line input with backspace, the sysop keys
# F3 F8 F10 Alt-x ESC as 00 3D, 00 42, 00 44, 00 2D, 1B, and a clean
# terminal after q. Then: SIGTERM restores the terminal too, a 60x20
# terminal gets the size notice and a full redraw after it grows, and
# without a terminal the demo writes to stderr and ends.
# Exit 77 (skipped) when tmux is missing.
set -u

demo=${1:?usage: console_e2e.sh console_demo}
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not installed: skipped"
  exit 77
fi

sock="bakorna-console-$$"
work=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

tm() { timeout 10 tmux -L "$sock" -f /dev/null "$@"; }

failures=0
session=""
fail() {
  echo "FAIL [$session]: $*"
  echo "---- screen:"
  tm capture-pane -p -t "$session" 2>/dev/null | sed 's/^/| /'
  failures=$((failures + 1))
}

# wait_for TEXT: until the pane shows TEXT (at most 10 s).
wait_for() {
  local i
  for i in $(seq 1 100); do
    tm capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

expect_shown() { wait_for "$1" || fail "expected \"$1\""; }

# The text of screen row N (1-based), trailing blanks removed.
row() { tm capture-pane -p -t "$session" | sed -n "${1}p" | sed 's/ *$//'; }

expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || fail "row $1 is \"$got\", expected \"$2\""
}

# start NAME TERM COLS ROWS: runs the demo in a new session. A shell
# around it reports the exit status and keeps the pane alive, so the
# terminal state the demo left behind can be read (a dead pane always
# reads as cursor off).
start() {
  session=$1
  local env=(LANG=C.UTF-8 TERM="$2" HOME="$work" PATH=/usr/bin:/bin)
  [ -n "${ASAN_OPTIONS:-}" ] && env+=(ASAN_OPTIONS="$ASAN_OPTIONS")
  [ -n "${UBSAN_OPTIONS:-}" ] && env+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
  local run="\"\$0\"; echo \"demo exited \$?\"; exec sleep 600"
  tm new-session -d -s "$session" -x "$3" -y "$4" "exec env -i ${env[*]} /bin/sh -c '$run' '$demo'"
}

option() { tm display -p -t "$session" "#{$1}"; }

demo_pid() { pgrep -P "$(option pane_pid)"; }

expect_clean_terminal() {
  wait_for "demo exited 0" || { fail "demo did not end with 0"; return; }
  [ "$(option alternate_on)" = 0 ] || fail "alternate screen still on"
  [ "$(option cursor_flag)" = 1 ] || fail "cursor still hidden"
}

# The colours in force at the first "Hello" on the screen, as "bold fg bg"
# (capture-pane -e writes only the changes, carried from line to line).
colours_at_hello() {
  local text bold=0 fg=39 bg=49 i p ps
  text=$(tm capture-pane -p -e -t "$session")
  text=${text%%Hello*}
  while [[ $text =~ $'\e'\[([0-9\;]*)m(.*) ]]; do
    IFS=';' read -ra ps <<< "${BASH_REMATCH[1]:-0}"
    text=${BASH_REMATCH[2]}
    for ((i = 0; i < ${#ps[@]}; i++)); do
      p=${ps[$i]}
      case $p in
        0) bold=0 fg=39 bg=49 ;;
        1) bold=1 ;;
        22) bold=0 ;;
        3[0-79]|9[0-7]) fg=$p ;;
        4[0-79]|10[0-7]) bg=$p ;;
        38) fg="38;5;${ps[$((i + 2))]}"; i=$((i + 2)) ;;
        48) bg="48;5;${ps[$((i + 2))]}"; i=$((i + 2)) ;;
      esac
    done
  done
  echo "$bold $fg $bg"
}

# --- the full run, once per terminal type ----------------------------------
for term in screen tmux-256color linux; do
  start "run-$term" "$term" 80 25
  expect_shown "Your name?"
  expect_row 1 "Console demo ready."
  expect_row 3 "Hello     ╔═╗"
  expect_row 5 "Line 2"
  expect_row 8 "Line 5"
  expect_row 9 ""
  expect_row 24 "Status: console demo"
  expect_row 25 "Keys: press keys, q quits"

  # Bright yellow on blue: bold + yellow with 8 colours, bright yellow with 16.
  read -r bold fg bg <<< "$(colours_at_hello)"
  if ! { [ "$bg" = 44 ] && { [ "$fg" = 93 ] || [ "$fg" = "38;5;11" ] || [ "$bold$fg" = 133 ]; }; }; then
    fail "Hello is not bright yellow on blue: bold=$bold fg=$fg bg=$bg"
  fi

  tm send-keys -t "$session" B o b BSpace b Enter
  expect_shown "Name: [Bob]"
  expect_row 11 "Your name? Bob"

  keys=("F3:00 3D" "F8:00 42" "F10:00 44" "M-x:00 2D" "Escape:1B")
  n=0
  for k in "${keys[@]}"; do
    n=$((n + 1))
    tm send-keys -t "$session" "${k%%:*}"
    expect_shown "#$n ${k#*:}"
  done
  tm send-keys -t "$session" q
  expect_clean_terminal
  # The local console's text is printed again once the screen is back.
  expect_shown "Your name? Bob"
  tm kill-session -t "$session"
done

# --- SIGTERM gives the terminal back ---------------------------------------
start term-signal screen 80 25
expect_shown "Your name?"
pid=$(demo_pid)
[ -n "$pid" ] && kill -TERM "$pid"
expect_clean_terminal
expect_shown "Console demo ready."
tm kill-session -t "$session"

# --- a small terminal, then a big enough one -------------------------------
start small screen 60 20
expect_shown "Terminal is 60x20; the door needs 80x25"
expect_row 3 "Hello     ╔═╗"
tm resize-window -t "$session" -x 80 -y 25
expect_shown "Keys: press keys, q quits"
if tm capture-pane -p -t "$session" | grep -qF "Terminal is"; then fail "size notice still shown"; fi
tm send-keys -t "$session" Enter q
expect_clean_terminal
tm kill-session -t "$session"

# --- no terminal: plain text on stderr, no waiting for keys -----------------
session=headless
if ! timeout 10 "$demo" </dev/null >"$work/out" 2>"$work/err"; then
  echo "FAIL [headless]: demo failed or hung"
  failures=$((failures + 1))
elif [ "$(cat "$work/err")" != "Console demo ready." ]; then
  echo "FAIL [headless]: stderr was: $(cat "$work/err")"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "console e2e: all checks passed"
