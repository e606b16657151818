#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build's tests (unit, X11 and
# end-to-end), a bounded libFuzzer run of every parser, then the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

# Any fuzzer finding fails the run.
FUZZ_SECONDS=${FUZZ_SECONDS:-45} bash scripts/fuzz.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan
