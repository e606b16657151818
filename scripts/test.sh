#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in this order:
#   1. the optimised build's tests (unit, X11 and end-to-end);
#   2. the same unit and X11 tests again as the ordinary user "nobody", in a private copy, when
#      run as root on a machine that has that user (scripts/unprivileged-tests.sh; skipped with a
#      message otherwise);
#   3. a bounded libFuzzer run of every parser (clang);
#   4. every test again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   5. the portable build (no SSE2 or AVX2 kernels) and its unit tests.
# Every build treats the project's compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export KORVEX_WERROR=ON
jobs=$(nproc)

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default

UNPRIVILEGED_BUILD_JOBS=$jobs bash scripts/unprivileged-tests.sh

# Any fuzzer finding fails the run.
FUZZ_SECONDS=${FUZZ_SECONDS:-45} bash scripts/fuzz.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

cmake --preset portable
cmake --build --preset portable -j "$jobs"
ctest --preset portable
