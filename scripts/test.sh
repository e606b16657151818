#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in this order:
#   1. the optimised build's tests (unit, X11 and end-to-end);
#   2. a bounded libFuzzer run of every parser (clang);
#   3. every test again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   4. the portable build (no SSE2 or AVX2 kernels) and its unit tests.
# Every build treats the project's compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export KORVEX_WERROR=ON
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

# Any fuzzer finding fails the run.
FUZZ_SECONDS=${FUZZ_SECONDS:-45} bash scripts/fuzz.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

cmake --preset portable
cmake --build --preset portable -j "$jobs"
ctest --preset portable
