#!/usr/bin/env bash
# Runs every benchmark against the binaries in BUILD_DIR and prints their
# figures, then a table of the headline figures with their targets.
# Nothing here asserts: a missed target is marked MISSED in the table and
# the script still succeeds.
#
#   bench/run.sh BUILD_DIR
#
# Knobs (environment), for a quicker run:
#   BENCH_IDLE_SECONDS  sampling time of each idle-CPU figure   (30)
#   BENCH_KEYS          keystrokes for the echo latency        (1000)
#   BENCH_RUNS          fresh doors for the screen timings      (7)
#   BENCH_NODE_SECONDS  idle interval of the node figures       (60)
#   BENCH_NODES         node counts for the many-nodes figures  ("100 500")
#   BENCH_STARTS        fresh doors for the start-up figure     (30)
#   BENCH_LEAVE_RUNS    runs of the callers-leaving figures      (3)
#
# About nine minutes with the defaults (the 500-node run alone about
# three). Needs tmux (scripts/install-deps.sh installs it), no root; the
# node runs raise their own open-file limit (one pty per node). The
# callers-leaving figures on GlusterFS need root (and are left out without).
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
idle=${BENCH_IDLE_SECONDS:-30}
keys=${BENCH_KEYS:-1000}
runs=${BENCH_RUNS:-7}
node_seconds=${BENCH_NODE_SECONDS:-60}
node_counts=${BENCH_NODES:-100 500}
starts=${BENCH_STARTS:-30}
leave_runs=${BENCH_LEAVE_RUNS:-3}

# The door benchmarks exist only where the e2e support library does (tests
# on, libvterm found); a benchmark whose program is missing is reported
# as such and the rest still run.
for target in bakorna scrwipe window_bench wakeup_floor idle_nodes door_latency_bench door_output_bench attach_bench \
  socket_latency_bench telnet_filter_bench dfs_bench; do
  cmake --build "$build" -j 2 --target "$target" >/dev/null 2>&1 || echo "bench: could not build $target" >&2
done
build=$(cd "$build" && pwd)

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Busy and total jiffies of all CPUs (/proc/stat): how much else ran.
cpu_jiffies() { awk '/^cpu / {print $2+$3+$4+$7+$8+$9, $2+$3+$4+$5+$6+$7+$8+$9}' /proc/stat; }
read -r busy0 total0 < <(cpu_jiffies)

# Runs one benchmark, shows its output, keeps its "result:" lines.
step() {
  local title=$1
  shift
  echo "== $title"
  local out
  if ! out=$("$@" 2>&1); then
    echo "$out"
    echo "result: $title | failed to run | - | FAILED" >>"$results"
    return 0
  fi
  echo "$out" | grep -v '^result: ' || true
  echo "$out" | grep '^result: ' >>"$results" || true
}

# window_bench prints its own lines; the table takes them as they are.
window_rows() {
  "$build/bench/window_bench" | tee /dev/stderr | awk '{
    printf "result: windowWrite, %s text, no display | %s MB/s (%s MB/s one byte a write) | - | -\n", $2, $3, $8 }'
}

step "1. idle CPU, LOCAL mode, ncurses console" "$here/idle_cpu.sh" "$build" local "$idle"
step "2. idle CPU, STDIO caller, port open" "$here/idle_cpu.sh" "$build" stdio "$idle"
step "   floor: a bare 18.2 Hz wake-up on this machine" "$build/bench/wakeup_floor" 10
step "2a. idle door at the menu, STDIO, beside a cat; start-up" \
  "$build/bench/idle_nodes" --nodes 1 --mode stdio --seconds "$node_seconds" --startups "$starts" --keys 20
step "2b. idle door at the menu, LINE= on a pty, beside a cat; start-up" \
  "$build/bench/idle_nodes" --nodes 1 --mode line --seconds "$node_seconds" --startups "$starts" --keys 20
for n in $node_counts; do
  step "2c. $n idle doors on ptys (STDIO) beside $n cats" \
    "$build/bench/idle_nodes" --nodes "$n" --mode stdio --seconds "$node_seconds" --startups 0 --keys 2
done
step "3. keystroke-to-echo latency, STDIO caller" "$build/bench/door_latency_bench" "$keys"
step "4./5. screens to a STDIO caller" "$build/bench/door_output_bench" "$runs"
step "3b. keystroke-to-echo latency, caller on a TCP socket (telnet) beside a pty" \
  "$build/bench/socket_latency_bench" "$keys"
step "9. telnet filter" "$build/bench/telnet_filter_bench"
step "6. window_bench" window_rows
step "7./8. attached sysop console: keystroke to the sysop, idle cost" "$build/bench/attach_bench" "$keys" "$idle"
step "11. callers leaving at once: a local directory, GlusterFS mounted twice" "$build/bench/dfs_bench" "$leave_runs"

read -r busy1 total1 < <(cpu_jiffies)
echo
echo "== Summary ($(nproc) cores, $(date -u +%Y-%m-%d); the CPUs were" \
  "$(( 100 * (busy1 - busy0) / (total1 - total0) ))% busy during the run, benchmarks included)"
awk -F' [|] ' '{
  sub(/^result: /, "", $1)
  printf "%-62s %-34s %-10s %s\n", $1, $2, $3, $4
}' "$results"
