#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each for a bounded time over a
# copy of its seed inputs (the test fixtures where there are some). Any finding (crash, sanitizer
# report, leak, timeout, memory limit) fails the run; its input is kept under the build folder's
# artifacts/ to become a fixture (a run without findings leaves no artifacts folder behind).
#   FUZZ_SECONDS     seconds per target (default 60)
#   FUZZ_BUILD_DIR   build folder (default build/fuzz)
#   FUZZ_TARGETS     space-separated subset of the targets below (default all)
#   FUZZ_BUILD_JOBS  parallel compile jobs (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build_dir=${FUZZ_BUILD_DIR:-build/fuzz}

# target:seed folder
all_targets=(
  ico_fuzz:tests/fixtures/ico
  selection_fuzz:tests/fixtures/selection
  args_fuzz:fuzz/seeds/args
  widget_list_fuzz:fuzz/seeds/widget_list
)

selected=()
for entry in "${all_targets[@]}"; do
  name=${entry%%:*}
  if [ -z "${FUZZ_TARGETS:-}" ] || [[ " $FUZZ_TARGETS " == *" $name "* ]]; then
    selected+=("$entry")
  fi
done
if ((${#selected[@]} == 0)); then
  echo "fuzz: no target matches FUZZ_TARGETS=${FUZZ_TARGETS:-}" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-fuzz.XXXXXX")
artifacts=""
# The run's artifacts folder and artifacts/ itself go when they hold nothing (rmdir keeps findings).
cleanup() {
  rm -rf "$work"
  if [ -n "$artifacts" ]; then
    rmdir "$artifacts" "$build_dir/artifacts" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The build's output is shown only when it fails.
if ! { cmake --preset fuzz -B "$build_dir" &&
       cmake --build "$build_dir" -j "${FUZZ_BUILD_JOBS:-8}" --target "${selected[@]%%:*}"; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "fuzz: build failed" >&2
  exit 1
fi
artifacts="$build_dir/artifacts/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$artifacts"

failed=()
for entry in "${selected[@]}"; do
  name=${entry%%:*}
  seeds=${entry#*:}
  # libFuzzer adds new inputs to its first corpus folder: a scratch copy keeps the fixtures as they are.
  corpus="$work/$name"
  mkdir -p "$corpus"
  cp -- "$seeds"/* "$corpus"/
  log="$work/$name.log"
  echo "fuzz: $name for ${seconds} s over $(find "$corpus" -type f | wc -l) seeds from $seeds"
  status=0
  "$build_dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if ((status != 0)); then
    failed+=("$name")
    echo "fuzz: $name FAILED (exit $status); last lines of its log:" >&2
    tail -n 40 "$log" >&2
    ls -1 "$artifacts/$name-"* 2>/dev/null | sed 's/^/fuzz:   input kept: /' >&2 || true
  else
    echo "fuzz: $name ok: ${runs:-?} executions, ${rate:-?} per second"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
