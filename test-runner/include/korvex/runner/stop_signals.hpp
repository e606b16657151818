#pragma once
// The runner's answer to SIGTERM, SIGINT and SIGHUP: it ends every child it started and has not
// reaped (the demo and any helper program with SIGKILL; its own X servers with SIGTERM, up to a
// second's grace, then SIGKILL), reaps them, and then dies of the same signal, so that its parent
// sees the usual status for that death. An X server that the runner did not start is not its child
// and is never touched. Files are not touched either: a report rewrite blocks these signals, so
// the report stays as last completely written.

#include <csignal>

namespace korvex {

// SIGTERM, SIGINT and SIGHUP blocked for the value's life; the previous mask is restored after.
// The runner blocks them around every stretch that a stop signal must not cut: a child's start and
// its entry in the table, a reap and its leaving it, a report rewrite's temporary file.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() noexcept;
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

// Installs the handler for each of the three signals that is not ignored at this point (a run
// under nohup, or started in the background by a shell, keeps ignoring what it was told to), and
// puts SIGCHLD back to its default action: an inherited "ignore" would have the system reap the
// children behind the runner's back and free their PIDs while the runner still holds them.
// Then unblocks the three in the calling thread's mask, which a parent may have left blocking
// them: a blocked stop signal would never be answered, and the run would go on to its end. One
// already pending is answered on return. The mask the children start with is unchanged (empty,
// see child_process.hpp).
void install_stop_signal_handlers();

}  // namespace korvex
