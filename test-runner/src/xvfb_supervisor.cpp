#include "korvex/runner/xvfb_supervisor.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/utf8.hpp"
#include "korvex/runner/console.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool entry_exists(const std::string& path) { return posix::stat(path).has_value(); }

// Stale: the entry is no socket, or a socket that refuses a connection because nothing listens on
// it. pgrep's pattern misses many a live server (one started with an option before the display, a
// desktop's own), so any other outcome of the connect (it goes through, the queue is full, access
// is denied) may be such a server that merely refuses the runner, and its socket must stay: without
// the file no new client could reach it. A connection made is closed again at once.
bool stale_socket_entry(const std::string& path) {
    const auto info = posix::stat(path);
    if (!info) {
        return false;  // nothing there to remove
    }
    if (!S_ISSOCK(info->st_mode)) {
        return true;
    }
    const auto connection = posix::connect_unix(path);
    return !connection && is_os_error(connection.error(), ECONNREFUSED);
}

bool xvfb_running_for(std::string_view display) {
    auto out = run_captured(SpawnOptions{
        .program = "pgrep",
        .args = {"-f", "Xvfb " + std::string(display)},
        .env = {},
        .stdin_to = Stdio::null_device(),
    });
    return out && out->status.success();
}

}  // namespace

bool x_server_alive(std::string_view display) {
    const char* old = std::getenv("DISPLAY");
    std::optional<std::string> remembered;
    if (old != nullptr && utf8_valid(old)) {
        remembered = old;
    }
    ::setenv("DISPLAY", std::string(display).c_str(), 1);
    const bool alive = X11Conn::connect().has_value();  // closed again as the result goes
    if (remembered) {
        ::setenv("DISPLAY", remembered->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    return alive;
}

std::string x_socket_path(std::string_view display) {
    const auto first = display.find_first_not_of(':');
    return "/tmp/.X11-unix/X" + std::string(first == std::string_view::npos ? std::string_view{} : display.substr(first));
}

bool plain_display_number(std::string_view display) noexcept {
    const auto first = display.find_first_not_of(':');
    if (first == 0 || first == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = display.substr(first);
    const auto dot = rest.find('.');
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot == std::string_view::npos) {
        return digits(rest);
    }
    return digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1));
}

X11Result<X11Conn> connect_after_probe() {
    const auto start = Clock::now();
    for (;;) {
        auto conn = X11Conn::connect();
        if (conn || Clock::now() - start >= 2s) {
            return conn;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::optional<ChildProcess> start_xvfb(std::string_view display) {
    const std::string socket = x_socket_path(display);
    // The path is built from the user's text: it is looked at and removed only when that text is a
    // plain display number, so no --display value can reach a file outside the socket folder.
    if (!xvfb_running_for(display) && plain_display_number(display) && stale_socket_entry(socket)) {
        (void)posix::unlink(socket);
    }

    auto child = ChildProcess::spawn(SpawnOptions{
        .program = "Xvfb",
        .args = {std::string(display), "-screen", "0", "1280x1024x24"},
        .env = {},
        .stdin_to = Stdio::inherited(),
        .stdout_to = Stdio::null_device(),
        .stderr_to = Stdio::null_device(),
        .on_stop_signal = OnStopSignal::terminate,
    });
    if (!child) {
        return std::nullopt;
    }
    const auto t0 = Clock::now();

    bool socket_seen = false;
    for (;;) {
        if (entry_exists(socket)) {
            socket_seen = true;
            break;
        }
        if (Clock::now() - t0 > 10s) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (socket_seen) {
        while (Clock::now() - t0 < 15s) {
            if (x_server_alive(display)) {
                return std::move(*child);
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    // Given up: the process is left running, neither killed nor waited for (a stop signal to the
    // runner still ends it: the child stays in the table of unreaped children).
    child->release();
    return std::nullopt;
}

bool ensure_x_server(const RunConfig& config, std::optional<ChildProcess>& xvfb_child, X11Conn& conn) {
    bool own_exited = false;
    if (xvfb_child) {
        auto status = xvfb_child->try_wait();
        own_exited = status && status->has_value();
    }
    if (!own_exited && x_server_alive(config.display)) {
        return false;
    }
    print_err("runner: X server on " + config.display + " died; restarting Xvfb");
    if (xvfb_child) {
        ChildProcess old = std::move(*xvfb_child);
        xvfb_child.reset();
        (void)old.stop_gracefully();
    }
    auto started = start_xvfb(config.display);
    if (!started) {
        print_err("runner: cannot restart Xvfb on " + config.display);
        return false;
    }
    xvfb_child = std::move(*started);
    auto fresh = connect_after_probe();
    if (!fresh) {
        print_err("runner: cannot reconnect to " + config.display + ": " + fresh.error().message);
        return false;
    }
    conn = std::move(*fresh);
    return true;
}

}  // namespace korvex
