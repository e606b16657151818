#pragma once
// The X server supervisor: probes the run's display, starts an Xvfb when nothing answers, and
// restarts it (replacing the run's connection) when the display stops answering or the runner's
// own Xvfb has exited. It never stops a server that the runner did not start.

#include <optional>
#include <string>
#include <string_view>

#include "korvex/common/x11_conn.hpp"
#include "korvex/runner/child_process.hpp"
#include "korvex/runner/run_config.hpp"

namespace korvex {

// A complete connection set-up to `display` (DISPLAY set for that one attempt, then restored or
// removed as it was), closed again at once.
[[nodiscard]] bool x_server_alive(std::string_view display);

// "/tmp/.X11-unix/X" followed by the display without its leading colons.
[[nodiscard]] std::string x_socket_path(std::string_view display);

// True when what follows the display's leading colons is a display number, optionally with a dot
// and a screen number: only then may the socket path be removed.
[[nodiscard]] bool plain_display_number(std::string_view display) noexcept;

// X11Conn::connect to DISPLAY, tried again every 50 ms for up to 2 s while it fails. A probe that
// was the server's last client sets off the server's reset, and a connection made while the reset
// runs is dropped: the run's first connection after a probe must not take that for a dead server.
[[nodiscard]] X11Result<X11Conn> connect_after_probe();

// Starts `Xvfb <display> -screen 0 1280x1024x24` and gives its child once the display answers;
// nothing when it cannot be started or does not come up in time (it is then left running). A stop
// signal to the runner ends it gracefully, released or not (OnStopSignal::terminate).
// Before the start it removes a stale entry at x_socket_path(display), and only then: when pgrep
// shows no Xvfb for the display, the display is a plain display number, and the entry is either no
// socket or a socket on which nothing listens (a connection to it is refused). The socket of a
// server that runs, even one that refuses the runner, is never removed.
[[nodiscard]] std::optional<ChildProcess> start_xvfb(std::string_view display);

// Before a widget: restarts the Xvfb when the runner's own one has exited or the display does not
// answer, stopping the old one gracefully first. True only when it started a new Xvfb and replaced
// `conn`.
bool ensure_x_server(const RunConfig& config, std::optional<ChildProcess>& xvfb_child, X11Conn& conn);

}  // namespace korvex
