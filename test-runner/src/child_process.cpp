#include "korvex/runner/child_process.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvex {
namespace {

void close_fd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The runner's environment with the options' variables added or replaced.
std::vector<std::string> child_environment(const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : options.env) {
            if (k == key) {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [k, v] : options.env) {
        env.push_back(k + "=" + v);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> ptrs;
    ptrs.reserve(texts.size() + 1);
    for (auto& t : texts) {
        ptrs.push_back(t.data());
    }
    ptrs.push_back(nullptr);
    return ptrs;
}

// RAII for the spawn attribute objects, which posix_spawn wants destroyed on every path.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
    posix_spawnattr_t attr{};
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Pipe ends made for one spawn; whatever is not handed to the ChildProcess is closed on return.
struct PipeEnds {
    int parent = -1;
    int child = -1;
    ~PipeEnds() {
        close_fd(parent);
        close_fd(child);
    }
};

Result<void> plan_stream(FileActions& fa, const Stdio& where, int target, bool child_reads, PipeEnds& ends) {
    switch (where.kind) {
        case Stdio::Kind::inherit:
            return {};
        case Stdio::Kind::null: {
            const int rc = posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null",
                                                            child_reads ? O_RDONLY : O_WRONLY, 0);
            if (rc != 0) {
                return fail(os_error(rc));
            }
            return {};
        }
        case Stdio::Kind::pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                return fail(last_os_error());
            }
            ends.parent = child_reads ? fds[1] : fds[0];
            ends.child = child_reads ? fds[0] : fds[1];
            const int rc = posix_spawn_file_actions_adddup2(&fa.actions, ends.child, target);
            if (rc != 0) {
                return fail(os_error(rc));
            }
            return {};
        }
        case Stdio::Kind::fd: {
            const int rc = posix_spawn_file_actions_adddup2(&fa.actions, where.fd, target);
            if (rc != 0) {
                return fail(os_error(rc));
            }
            return {};
        }
    }
    return {};
}

}  // namespace

std::string ExitStatus::display_text() const {
    std::array<char, 16> buf{};
    if ((code & 0x8000'0000U) != 0) {
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), code, 16);
        return "exit code: 0x" + std::string(buf.data(), r.ptr);
    }
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), code);
    return "exit code: " + std::string(buf.data(), r.ptr);
}

std::string debug_text(const std::optional<ExitStatus>& status) {
    if (!status) {
        return "none";
    }
    return "exited(" + std::to_string(status->code) + ")";
}

ExitStatus exit_status_from_wait(int wait_status) noexcept {
    if (WIFEXITED(wait_status)) {
        return {static_cast<std::uint32_t>(WEXITSTATUS(wait_status))};
    }
    if (WIFSIGNALED(wait_status)) {
        return {128U + static_cast<std::uint32_t>(WTERMSIG(wait_status))};
    }
    // waitpid without WUNTRACED/WCONTINUED reports only the two above.
    return {static_cast<std::uint32_t>(wait_status)};
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    const bool bare = options.program.find('/') == std::string::npos;
    if (!bare && options.program.back() == '/') {
        return fail("program path has no file name");
    }

    FileActions fa;
    PipeEnds in;
    PipeEnds out;
    PipeEnds err;
    if (auto r = plan_stream(fa, options.stdin_to, 0, true, in); !r) {
        return fail(r.error());
    }
    if (auto r = plan_stream(fa, options.stdout_to, 1, false, out); !r) {
        return fail(r.error());
    }
    if (auto r = plan_stream(fa, options.stderr_to, 2, false, err); !r) {
        return fail(r.error());
    }

    // The runner ignores SIGPIPE for its own writes; a child gets the default back, and no mask.
    SpawnAttr sa;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setsigmask(&sa.attr, &empty);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_text;
    argv_text.reserve(options.args.size() + 1);
    argv_text.push_back(options.program);
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    auto argv = pointers(argv_text);
    auto env_text = child_environment(options);
    auto envp = pointers(env_text);

    pid_t pid = -1;
    const int rc = bare ? ::posix_spawnp(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data())
                        : ::posix_spawn(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
    if (rc != 0) {
        if (bare && rc == ENOENT) {
            return fail("program not found");
        }
        return fail(os_error(rc));
    }

    ChildProcess child;
    child.pid_ = pid;
    child.stdin_fd_ = std::exchange(in.parent, -1);
    child.stdout_fd_ = std::exchange(out.parent, -1);
    child.stderr_fd_ = std::exchange(err.parent, -1);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        dispose();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { dispose(); }

void ChildProcess::dispose() noexcept {
    close_pipes();
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int ws = 0;
        while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    status_.reset();
}

void ChildProcess::close_pipes() noexcept {
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    close_fd(stderr_fd_);
}

void ChildProcess::close_stdin() noexcept { close_fd(stdin_fd_); }

void ChildProcess::release() noexcept {
    close_pipes();
    pid_ = -1;
    status_.reset();
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (status_) {
        return status_;
    }
    if (pid_ <= 0) {
        return fail(os_error(ECHILD));
    }
    int ws = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(pid_, &ws, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return fail(last_os_error());
    }
    if (r == 0) {
        return std::optional<ExitStatus>{};
    }
    status_ = exit_status_from_wait(ws);
    return status_;
}

Result<ExitStatus> ChildProcess::wait() {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        return fail(os_error(ECHILD));
    }
    close_stdin();  // a child reading its input to the end would otherwise never finish
    int ws = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(pid_, &ws, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return fail(last_os_error());
    }
    status_ = exit_status_from_wait(ws);
    return *status_;
}

Result<void> ChildProcess::kill() {
    // After the reap the PID may belong to someone else: never signal it then.
    if (status_ || pid_ <= 0) {
        return fail(os_error(ESRCH));
    }
    if (::kill(pid_, SIGKILL) != 0) {
        return fail(last_os_error());
    }
    return {};
}

Result<CapturedOutput> run_captured(SpawnOptions options, const CaptureLimits& limits) {
    options.stdout_to = Stdio::piped();
    options.stderr_to = Stdio::piped();
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) {
        return fail(spawned.error());
    }
    ChildProcess& child = *spawned;
    using Clock = std::chrono::steady_clock;
    const auto deadline = limits.time_limit ? std::optional(Clock::now() + *limits.time_limit) : std::nullopt;

    CapturedOutput result;
    std::array<pollfd, 2> fds{pollfd{.fd = child.stdout_fd(), .events = POLLIN, .revents = 0},
                              pollfd{.fd = child.stderr_fd(), .events = POLLIN, .revents = 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<char, 65536> buf{};
    int open_count = 2;
    while (open_count > 0) {
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                result.timed_out = true;
                break;
            }
            timeout_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        }
        const int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_os_error());  // the child is killed and reaped by its destructor
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
            if (got > 0) {
                const std::size_t room = limits.max_bytes - std::min(limits.max_bytes, sinks[i]->size());
                sinks[i]->append(buf.data(), std::min(room, static_cast<std::size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;  // negative entries are skipped by poll
                --open_count;
            }
        }
    }

    // Both streams are closed, but the child may live on; with a limit, poll it to the deadline.
    while (deadline && !result.timed_out) {
        auto st = child.try_wait();
        if (!st) {
            return fail(st.error());
        }
        if (*st) {
            result.status = **st;
            return result;
        }
        if (Clock::now() >= *deadline) {
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result.timed_out) {
        (void)child.kill();
    }
    auto st = child.wait();
    if (!st) {
        return fail(st.error());
    }
    result.status = *st;
    return result;
}

Result<ExitStatus> run_status(SpawnOptions options) {
    options.stdout_to = Stdio::null_device();
    options.stderr_to = Stdio::null_device();
    auto child = ChildProcess::spawn(options);
    if (!child) {
        return fail(child.error());
    }
    return child->wait();
}

}  // namespace korvex
