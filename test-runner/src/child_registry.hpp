#pragma once
// The runner's table of the children it has started and not reaped, read by the stop-signal
// handler to end them all. The table is a fixed array of lock-free atomics, and the main code
// changes it only while the stop signals are blocked: the handler never sees an entry half made,
// nor the PID of a child that has been reaped (which the system may already have given to another
// process). A child is entered in the same blocked stretch as its spawn and leaves it in the same
// blocked stretch as its reap.

#include <sys/types.h>

#include "korvex/runner/child_process.hpp"

namespace korvex::detail {

// The calls below are made with the stop signals blocked (StopSignalsBlocked, stop_signals.hpp).

// True when there is room for one more child. A full table first gives up the entries of released
// children that have exited, reaping them (nobody else ever will before the runner ends).
[[nodiscard]] bool registry_make_room();
// Enters a child; there is room (registry_make_room said so, in the same blocked stretch).
void registry_add(pid_t pid, OnStopSignal how) noexcept;
// A child that has been reaped, or that turned out not to be the runner's.
void registry_remove(pid_t pid) noexcept;
// A child that no ChildProcess holds any more: nothing reaps it in the normal run.
void registry_release(pid_t pid) noexcept;

// For the stop-signal handler, async-signal-safe: SIGKILL to every child marked `kill` and SIGTERM
// to every one marked `terminate`; reaps the killed ones, gives the others STOP_GRACE to end, then
// SIGKILL, and reaps them. The table is empty afterwards.
void stop_registered_children() noexcept;

}  // namespace korvex::detail
