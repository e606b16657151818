#!/usr/bin/env bash
# Runs the unit and X11 tests once more as the ordinary user "nobody", when started as root on a
# machine that has that user: the tests must not lean on root passing every permission check, and
# must leave nothing that only root can remove. The working tree (without its builds) is copied
# into a private temporary folder of that user and built there with the given preset (default:
# "default", without the benchmarks), since the clone itself may lie where that user cannot go (a
# home folder of mode 0700) and ctest writes into its build tree. Skipped, with the reason, where
# it cannot run. The copy is removed at the end.
#   UNPRIVILEGED_BUILD_JOBS  parallel compile jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
jobs=${UNPRIVILEGED_BUILD_JOBS:-$(nproc)}
user=nobody

if [ "$(id -u)" -ne 0 ]; then
  echo "unprivileged tests: skipped: not run as root, so every other pass already runs without root"
  exit 0
fi
if ! id -u "$user" >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
  echo "unprivileged tests: skipped: this machine has no user '$user' (or no setpriv) to run them as"
  exit 0
fi
group=$(id -gn "$user")

# In /tmp, which every user can reach; root's own TMPDIR need not be.
work=$(mktemp -d /tmp/korvex-unprivileged.XXXXXX)
trap 'rm -rf "$work"' EXIT
chown "$user:$group" "$work"

# As the user, with a plain environment: its own home and temporary folder, the system's PATH.
as_user() {
  setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" TMPDIR="$work/tmp" KORVEX_WERROR="${KORVEX_WERROR:-}" \
    "$@"
}

echo "unprivileged tests: unit and X11 tests of the $preset preset as $user, in $work"
as_user mkdir "$work/src" "$work/tmp"
tar --exclude=./build --exclude=./.git -cf - . | as_user tar -xf - -C "$work/src"
as_user env -C "$work/src" cmake --preset "$preset" -DKORVEX_BUILD_BENCH=OFF
as_user env -C "$work/src" cmake --build --preset "$preset" -j "$jobs"
as_user env -C "$work/src" ctest --preset "$preset" -L '^(unit|x11)$'
# What the tests left behind must be removable by the user who ran them, not by root alone.
as_user rm -rf "$work/tmp"
