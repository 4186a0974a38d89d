#!/usr/bin/env bash
# Idle CPU of a real bakorna waiting at its menu prompt ("Command: V,P,Q:").
#
#   bench/idle_cpu.sh BUILD_DIR local|stdio [SECONDS]     default 30 s
#
# local  LOCAL mode: the sysop at the keyboard, the ncurses console drawing
#        the screen; no port is open, so no driver tick.
# stdio  STDIO with a DOOR.SYS for a remote caller on COM1: the caller's
#        line is the process's own stdin/stdout (here the tmux pane's pty)
#        and the port is open (on a pty the driver asks for no tick).
#
# The door runs in a detached 80x25 tmux session on a private socket. Once
# the menu shows, the script reads the door's utime+stime from
# /proc/PID/stat (clock ticks) and its run time from /proc/PID/schedstat
# (nanoseconds) at the start and the end of the interval, and its
# voluntary context switches (wake-ups) from /proc/PID/status. Nothing
# touches the door during the interval. Prints the figures; asserts
# nothing. Last line: "result: ..." for bench/run.sh.
set -euo pipefail

build=${1:?usage: idle_cpu.sh BUILD_DIR local|stdio [SECONDS]}
mode=${2:?usage: idle_cpu.sh BUILD_DIR local|stdio [SECONDS]}
seconds=${3:-30}
build=$(cd "$build" && pwd)
case $mode in
  local) target=1.0 ;;
  stdio) target=0.5 ;;
  *) echo "idle_cpu: mode is local or stdio" >&2; exit 2 ;;
esac

work=$(mktemp -d /tmp/bakorna-idle.XXXXXX)
sock=bakorna-idle-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The configuration names the drop file (line 1) and the score directory
# (line 5); LOCAL mode reads no drop file.
printf '%s\r\nThe Bench BBS\r\nSam\r\nSysop\r\nscores/\r\n\r\n\r\n' "$work/DOOR.SYS" >"$work/door.cfg"
mkdir "$work/scores"
(cd "$work/scores" && echo | "$build/scrwipe" >/dev/null)
# A remote caller on COM1 at 19200 with ANSI graphics and hours left.
printf '%s\r\n' COM1: 19200 8 1 N 0 0 -1 -1 "BENCH CALLER" BENCHTOWN 555-0100 555-0100 PW \
  10 1 01/01/26 32760 546 GR 23 N "" 0 "" 1 X 0 0 0 0 >"$work/DOOR.SYS"

keyword=$([ "$mode" = local ] && echo LOCAL || echo STDIO)
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "exec '$build/bakorna' door.cfg $keyword"

screen_has() { tmux -L "$sock" capture-pane -p 2>/dev/null | grep -qF -- "$1"; }
wait_for() {
  for _ in $(seq 100); do
    screen_has "$1" && return 0
    sleep 0.1
  done
  echo "idle_cpu: \"$1\" never showed" >&2
  tmux -L "$sock" capture-pane -p >&2 || true
  exit 1
}

if [ "$mode" = local ]; then
  wait_for "Please enter your full complete name?"
  tmux -L "$sock" send-keys "Bench Sysop" Enter
  wait_for "Do you want ANSI graphics (Y/N)?"
  tmux -L "$sock" send-keys Y Enter
fi
wait_for "Hit ENTER to Continue"
tmux -L "$sock" send-keys Enter
wait_for "Command: V,P,Q:"

pid=$(tmux -L "$sock" display -p '#{pane_pid}')
if [ "$(cat /proc/"$pid"/comm)" != bakorna ]; then
  pid=$(pgrep -P "$pid" -x bakorna | head -1)
fi
[ -n "$pid" ] || { echo "idle_cpu: no bakorna process" >&2; exit 1; }
sleep 1  # let the last screen update and the console settle

# utime and stime are fields 14 and 15; the command name (field 2) has no
# blanks here.
cpu_ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
run_ns() { awk '{print $1}' /proc/"$pid"/schedstat 2>/dev/null || echo 0; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' /proc/"$pid"/status; }

hz=$(getconf CLK_TCK)
t0=$(date +%s.%N) c0=$(cpu_ticks) n0=$(run_ns) w0=$(wakeups)
sleep "$seconds"
t1=$(date +%s.%N) c1=$(cpu_ticks) n1=$(run_ns) w1=$(wakeups)

awk -v mode="$mode" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" \
    -v n0="$n0" -v n1="$n1" -v w0="$w0" -v w1="$w1" -v target="$target" 'BEGIN {
  wall = t1 - t0
  cpu = (c1 - c0) / hz
  run = (n1 - n0) / 1e9
  pct = 100 * cpu / wall
  runpct = 100 * run / wall
  printf "idle_cpu %-5s %.1f s at the menu: utime+stime %.2f s = %.3f%% of one core; " \
         "run time %.4f s = %.3f%%; %.1f wake-ups/s\n", mode, wall, cpu, pct, run, runpct, (w1 - w0) / wall
  # Percent from utime+stime, or from the finer run time when that is larger.
  worst = pct > runpct ? pct : runpct
  printf "result: idle CPU at the menu, %s (%.0f s) | %.3f%% of one core (%.2f s CPU) | < %s%% | %s\n",
         mode == "local" ? "LOCAL, ncurses console" : "STDIO in tmux, port open", wall, worst,
         (cpu > run ? cpu : run), target, worst < target ? "ok" : "MISSED"
}'
