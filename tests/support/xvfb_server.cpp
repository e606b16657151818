/*
 * Starts Xvfb as a child that picks its own display number, reads that number from a pipe, and
 * then opens a client connection to it. The pid in process_ ties the parts together: the
 * constructor sets it right after the spawn, and whichever path reaps the server first (the
 * readiness wait, kill_now() or the destructor) deals with it for the rest. DISPLAY changes only
 * through use(), and the destructor puts it back.
 */
#include "xvfb_server.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "korvex/common/posix.hpp"
#include "wait_until.hpp"

extern char** environ;

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& what) { throw std::runtime_error("XvfbServer: " + what); }

}  // namespace

XvfbServer::Process::~Process() {
    // A pid of -1 must not get past this point: kill(-1, ...) signals every process the caller is
    // permitted to signal.
    if (pid <= 0 || ::getpid() != owner) {
        return;
    }
    // SIGTERM lets the server remove its socket and lock file; one that does not end soon (stuck
    // while starting) is killed.
    ::kill(pid, SIGTERM);
    if (!wait_until([this] { return reaped_if_ended(); }, deadline_in(5s))) {
        ::kill(pid, SIGKILL);
        (void)posix::waitpid(pid, 0);
    }
}

bool XvfbServer::Process::reaped_if_ended() {
    const auto ended = posix::waitpid(pid, WNOHANG);
    // An empty optional inside a successful result means the server is still running.
    if (!ended || *ended) {
        pid = -1;  // reaped now, or not ours to wait for: never signalled again
        return true;
    }
    return false;
}

namespace {

// Reads the display number Xvfb writes (followed by a line feed) once it is ready for clients.
int read_display_number(int fd, const std::function<bool()>& ended) {
    std::string text;
    const auto deadline = deadline_in(20s);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // The short timeout lets the loop notice an ended server and the deadline even when
        // nothing is written.
        if (::poll(&p, 1, 100) > 0) {
            char buf[32];
            const auto n = posix::read_some(fd, buf, sizeof buf);
            if (!n || *n == 0) {
                die("Xvfb closed -displayfd without a display number");
            }
            text.append(buf, *n);
            // The number can arrive in pieces: "1" and then "7\n" must give 17, not 1. stoi stops
            // at the line feed.
            if (text.find('\n') != std::string::npos) {
                return std::stoi(text);
            }
        } else if (ended()) {
            die("Xvfb exited before it was ready");
        }
    }
    die("Xvfb did not become ready within 20 s");
}

}  // namespace

XvfbServer::XvfbServer(const XvfbOptions& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        die(std::strerror(errno));
    }
    const posix::Fd read_end(fds[0]);
    posix::Fd write_end(fds[1]);
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(write_end.get()), "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth),
        "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the spawn is done.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec in the child; everything else keeps its CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), write_end.get());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the pipe would never report end of file, and a server
    // that died would not show up as a closed channel.
    write_end.reset();
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) {
        die(std::string("cannot start Xvfb: ") + std::strerror(rc));
    }
    // From here on every exception leaves through the members' destructors, which close the
    // connection and stop the server.
    process_.pid = pid;
    process_.owner = ::getpid();
    number_ = read_display_number(read_end.get(), [this] { return process_.reaped_if_ended(); });
    display_ = ":" + std::to_string(number_);
    keeper_.reset(xcb_connect(display_.c_str(), nullptr));
    // xcb_connect gives a non-null connection even on failure, so the error has to be asked for; a
    // failed one still needs xcb_disconnect.
    if (xcb_connection_has_error(keeper_.get()) != 0) {
        die("cannot connect to the new Xvfb on " + display_);
    }
}

XvfbServer::~XvfbServer() {
    if (display_set_) {
        if (had_display_) {
            ::setenv("DISPLAY", old_display_.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
}

void XvfbServer::use() {
    // Only the first call saves the old value. With DISPLAY at ":0" and this server on ":5",
    // saving again on a second call would make the destructor restore ":5".
    if (!display_set_) {
        const char* old = std::getenv("DISPLAY");
        had_display_ = old != nullptr;
        old_display_ = old != nullptr ? old : "";
        display_set_ = true;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
}

void XvfbServer::kill_now() {
    if (process_.pid > 0) {
        ::kill(process_.pid, SIGKILL);
        (void)posix::waitpid(process_.pid, 0);
        // The number may be given to another process once reaped, so the destructor must not
        // signal it.
        process_.pid = -1;
    }
}

int unused_display_number() {
    static std::mutex mutex;
    // Being static, the vector keeps each reservation until the process exits, so a number handed
    // out stays reserved.
    static std::vector<DisplayReservation> held;
    // Held through the return, since another thread's push_back could change what back() refers
    // to.
    const std::lock_guard lock(mutex);
    held.push_back(reserve_display());
    return held.back().number();
}

}  // namespace korvex::testing
