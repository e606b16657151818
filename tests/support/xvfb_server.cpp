#include "xvfb_server.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvex::testing {
namespace {

[[noreturn]] void die(const std::string& what) { throw std::runtime_error("XvfbServer: " + what); }

// Reads the display number Xvfb writes (followed by a line feed) once it is ready for clients.
int read_display_number(int fd, pid_t pid) {
    std::string text;
    for (int waited_ms = 0; waited_ms < 20000;) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0) {
            char buf[32];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                die("Xvfb closed -displayfd without a display number");
            }
            text.append(buf, static_cast<std::size_t>(n));
            if (text.find('\n') != std::string::npos) {
                return std::stoi(text);
            }
        } else {
            waited_ms += 100;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                die("Xvfb exited before it was ready");
            }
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
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth),
        "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec in the child; everything else keeps its CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        die(std::string("cannot start Xvfb: ") + std::strerror(rc));
    }
    try {
        number_ = read_display_number(fds[0], pid_);
    } catch (...) {
        ::close(fds[0]);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
    ::close(fds[0]);
    display_ = ":" + std::to_string(number_);
    keeper_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(keeper_) != 0) {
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
    if (keeper_ != nullptr) {
        xcb_disconnect(keeper_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void XvfbServer::use() {
    if (!display_set_) {
        const char* old = std::getenv("DISPLAY");
        had_display_ = old != nullptr;
        old_display_ = old != nullptr ? old : "";
        display_set_ = true;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
}

void XvfbServer::kill_now() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int unused_display_number() {
    // High numbers keep clear of real displays; a number is free when neither its socket nor its
    // lock file exists.
    for (int n = 400 + static_cast<int>(::getpid() % 400); n < 2000; ++n) {
        struct stat st{};
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (::stat(socket.c_str(), &st) != 0 && ::stat(lock.c_str(), &st) != 0) {
            return n;
        }
    }
    die("no unused display number");
}

}  // namespace korvex::testing
