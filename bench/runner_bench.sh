#!/usr/bin/env bash
# Times whole runs of korvex-test-runner over the first N widgets of the bundled demo on a private
# Xvfb, and sets the wall time per widget beside the costs that are not the runner's own:
#   - the sleeps the runner must make: 300 + 8 x 30 + 250 + 250 + 250 + 150 + 200 = 1640 ms;
#   - the external programs, measured here: 12 pointer runs of xdotool (8 sweep steps, the centre,
#     the centre again, press, release), 2 key runs, and one convert of the first capture;
#   - the polling rounds of the window search and the exit wait (100 ms each), which depend on how
#     fast the demo maps its window and exits;
#   - the runner's own work (captures, statistics, probes, report rewrite), measured by
#     korvex_bench_runner (BM_OneWidgetOverhead).
#
# usage: bench/runner_bench.sh [BUILD_DIR] [N]     (defaults: build/default, 20)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
n=${2:-20}
[ -d "$build" ] || { echo "runner_bench: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
runner="$build/bin/korvex-test-runner"
demo="$build/bin/korvex-demo"
for f in "$runner" "$demo"; do
  [ -x "$f" ] || { echo "runner_bench: $f is missing; build first (cmake --build --preset default)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private Xvfb on a display it picks itself. -noreset: the runner keeps a connection open for
# its whole run, so Xvfb never resets between its short-lived xdotool clients; the measurements
# of xdotool and convert below must see the same.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  grep -q . "$work/display" 2>/dev/null && break
  sleep 0.05
done
display=":$(tr -d '\n' <"$work/display")"
export DISPLAY="$display"

now_ns() { date +%s%N; }
# Milliseconds per run of the given command, averaged over COUNT runs.
per_run_ms() {
  local count=$1; shift
  local t0 t1
  t0=$(now_ns)
  for _ in $(seq "$count"); do "$@" >/dev/null 2>&1 || true; done
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" -v c="$count" 'BEGIN { printf "%.2f", (b - a) / c / 1e6 }'
}

root=$(xwininfo -root | awk '/Window id:/ {print $4}')
mousemove_ms=$(per_run_ms 50 xdotool mousemove 100 100)
key_ms=$(per_run_ms 20 xdotool key --window "$root" a)
{ printf 'P6\n560 420\n255\n'; head -c $((560 * 420 * 3)) /dev/urandom; } >"$work/shot.ppm"
convert_ms=$(per_run_ms 10 convert "$work/shot.ppm" "$work/shot.png")

t0=$(now_ns)
( cd "$work" && "$runner" --display "$display" --demo "$demo" --limit "$n" ) >"$work/out.txt" 2>"$work/err.txt" || true
t1=$(now_ns)
per_widget_ms=$(awk -v a="$t0" -v b="$t1" -v c="$n" 'BEGIN { printf "%.1f", (b - a) / c / 1e6 }')

sleeps=1640
polls=200  # one 100 ms round each for the window search and the exit wait, as the demo is quick
external=$(awk -v m="$mousemove_ms" -v k="$key_ms" -v c="$convert_ms" 'BEGIN { printf "%.1f", 12 * m + 2 * k + c }')
rest=$(awk -v w="$per_widget_ms" -v s="$sleeps" -v p="$polls" -v e="$external" 'BEGIN { printf "%.1f", w - s - p - e }')
floor=$(awk -v s="$sleeps" -v p="$polls" -v e="$external" 'BEGIN { printf "%.1f", s + p + e }')

echo "widgets run:              $n ($(($(grep -c '' "$work/test-results/results.csv" 2>/dev/null || echo 1) - 1)) report rows)"
echo "wall time per widget:     $per_widget_ms ms"
echo "  fixed sleeps:           $sleeps ms"
echo "  polling rounds:         $polls ms (window search and exit wait, 100 ms each)"
echo "  external programs:      $external ms (12 x mousemove $mousemove_ms, 2 x key $key_ms, convert $convert_ms)"
echo "  floor of these:         $floor ms"
echo "  rest:                   $rest ms (demo start-up and the runner's own work; noise of the measures above)"
tail -3 "$work/out.txt"

overhead="$build/bench/korvex_bench_runner"
if [ -x "$overhead" ]; then
  echo "the runner's own work per widget (captures, statistics, probes, search, report of 563 rows):"
  "$overhead" --benchmark_filter=OneWidgetOverhead 2>/dev/null | grep OneWidgetOverhead
fi
