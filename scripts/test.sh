#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build first, then the unit
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

# Every parser of outside input under libFuzzer for a bounded time; any finding fails the run.
FUZZ_SECONDS=${FUZZ_SECONDS:-45} bash scripts/fuzz.sh
