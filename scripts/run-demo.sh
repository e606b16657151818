#!/usr/bin/env bash
# Installs what is missing, builds, and runs korvex-test-runner on the bundled korvex-demo.
# Leaves test-results/results.csv and screenshots/ in the repository folder. Arguments are passed to
# the runner (default: the first 40 widgets of the catalogue; "--limit 563" runs all of them).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target korvex-test-runner korvex-demo

# The default display, unless something else already uses it; then the first free one.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--limit 40)
exec build/default/bin/korvex-test-runner --display ":$display" "${args[@]}"
