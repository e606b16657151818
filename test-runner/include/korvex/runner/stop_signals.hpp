#pragma once
// The runner's answer to SIGTERM, SIGINT and SIGHUP: it ends every child it started and has not
// reaped (the demo and any helper program with SIGKILL; its own X servers with SIGTERM, up to a
// second's grace, then SIGKILL), reaps them, and then dies of the same signal, so that its parent
// sees the usual status for that death. An X server that the runner did not start is not its child
// and is never touched. Files are not touched either: a report rewrite blocks these signals, so
// the report stays as last completely written.

namespace korvex {

// Installs the handler for each of the three signals that is not ignored at this point (a run
// under nohup, or started in the background by a shell, keeps ignoring what it was told to), and
// puts SIGCHLD back to its default action: an inherited "ignore" would have the system reap the
// children behind the runner's back and free their PIDs while the runner still holds them.
void install_stop_signal_handlers();

}  // namespace korvex
