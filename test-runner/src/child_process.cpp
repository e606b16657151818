#include "korvex/runner/child_process.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <span>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include "child_registry.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/runner/stop_signals.hpp"

extern char** environ;

namespace korvex {
namespace {

using Clock = std::chrono::steady_clock;

// Blocks, with the stop signals open, until the child has exited, and leaves it unreaped: its PID
// stays its own until the reap, which the caller makes with the stop signals blocked.
Result<void> wait_exited_unreaped(pid_t pid) {
    auto exited = posix::waitid(P_PID, static_cast<id_t>(pid), WEXITED | WNOWAIT);
    if (!exited) {
        const StopSignalsBlocked blocked;
        detail::registry_remove(pid);  // not a child of ours after all: not ours to signal
        return fail(std::move(exited).error());
    }
    return {};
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

// Without a descriptor for the child's exit, the poll wakes this often to look for it.
constexpr int EXIT_CHECK_MS = 10;

// A descriptor that polls readable once `pid` has exited; none where the system gives none
// (pidfd_open came with Linux 5.3, and a seccomp filter may refuse it).
posix::Fd open_exit_watch(pid_t pid) {
    auto watch = posix::pidfd_open(pid);
    return watch ? std::move(*watch) : posix::Fd{};
}

// Without blocking or reaping: true once the child has exited, and also when it turns out not to
// be a child of ours, which the reap then reports.
bool exited_unreaped(pid_t pid) {
    const auto changed = posix::waitid(P_PID, static_cast<id_t>(pid), WEXITED | WNOHANG | WNOWAIT);
    return !changed || changed->has_value();
}

// Appends what fits under `max_bytes`; the rest is dropped.
void keep_capped(std::string& sink, const char* data, std::size_t size, std::size_t max_bytes) {
    const std::size_t room = max_bytes - std::min(max_bytes, sink.size());
    sink.append(data, std::min(room, size));
}

// Once the child has exited, all it wrote is in the pipe, ahead of whatever a descendant holding
// the pipe open adds later. So the bytes buffered at this moment, and no more, are read: a writer
// that never stops cannot hold the caller, and the descriptor is non-blocking besides.
Result<void> drain_buffered(int fd, std::string& sink, std::size_t max_bytes, std::span<char> buf) {
    TRY_VOID(posix::set_nonblocking(fd, true));
    std::size_t left = TRY(posix::bytes_buffered(fd));
    while (left > 0) {
        const auto got = posix::read_some(fd, buf.data(), std::min(left, buf.size()));
        if (!got || *got == 0) {
            break;  // the end of the stream, or nothing more after all
        }
        keep_capped(sink, buf.data(), *got, max_bytes);
        left -= *got;
    }
    return {};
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
    posix::Fd parent;
    posix::Fd child;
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
            auto [read_end, write_end] = TRY(posix::pipe());
            ends.parent = std::move(child_reads ? write_end : read_end);
            ends.child = std::move(child_reads ? read_end : write_end);
            const int rc = posix_spawn_file_actions_adddup2(&fa.actions, ends.child.get(), target);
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
    TRY_VOID(plan_stream(fa, options.stdin_to, 0, true, in));
    TRY_VOID(plan_stream(fa, options.stdout_to, 1, false, out));
    TRY_VOID(plan_stream(fa, options.stderr_to, 2, false, err));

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

    // The child is entered in the table in the same blocked stretch as its start, so a stop signal
    // never finds it running and unlisted.
    const StopSignalsBlocked blocked;
    if (!detail::registry_make_room()) {
        return fail(os_error(EAGAIN));
    }
    pid_t pid = -1;
    const int rc = bare ? ::posix_spawnp(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data())
                        : ::posix_spawn(&pid, options.program.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
    if (rc != 0) {
        if (bare && rc == ENOENT) {
            return fail("program not found");
        }
        return fail(os_error(rc));
    }
    detail::registry_add(pid, options.on_stop_signal);

    ChildProcess child;
    child.pid_ = pid;
    child.stdin_ = std::move(in.parent);
    child.stdout_ = std::move(out.parent);
    child.stderr_ = std::move(err.parent);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        dispose();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { dispose(); }

void ChildProcess::dispose() noexcept {
    close_pipes();
    if (pid_ > 0 && !status_) {
        (void)posix::kill(pid_, SIGKILL);
        (void)reap();
    }
    pid_ = -1;
    status_.reset();
}

void ChildProcess::close_pipes() noexcept {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
}

void ChildProcess::close_stdin() noexcept { stdin_.reset(); }

void ChildProcess::release() noexcept {
    close_pipes();
    if (pid_ > 0 && !status_) {
        const StopSignalsBlocked blocked;
        detail::registry_release(pid_);
    }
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
    const StopSignalsBlocked blocked;
    auto polled = posix::waitpid(pid_, WNOHANG);
    if (!polled || *polled) {
        detail::registry_remove(pid_);  // reaped, or not a child of ours: its PID is not ours to signal
    }
    const auto exited = TRY(std::move(polled));
    if (!exited) {
        return std::optional<ExitStatus>{};
    }
    status_ = exit_status_from_wait(exited->status);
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
    return reap();
}

// The long wait runs with the stop signals open, so that a stop signal is answered at once; the
// reap itself, which frees the PID, runs with them blocked, in one stretch with leaving the table.
Result<ExitStatus> ChildProcess::reap() {
    TRY_VOID(wait_exited_unreaped(pid_));
    const StopSignalsBlocked blocked;
    auto reaped = posix::waitpid(pid_, 0);
    detail::registry_remove(pid_);
    const auto exited = TRY(std::move(reaped));
    verify(exited.has_value(), "a blocking waitpid gave no child");
    status_ = exit_status_from_wait(exited->status);
    return *status_;
}

Result<void> ChildProcess::kill() {
    // After the reap the PID may belong to someone else: never signal it then.
    if (status_ || pid_ <= 0) {
        return fail(os_error(ESRCH));
    }
    return posix::kill(pid_, SIGKILL);
}

Result<ExitStatus> ChildProcess::stop_gracefully(std::chrono::milliseconds grace) {
    if (status_) {
        return *status_;
    }
    if (pid_ <= 0) {
        return fail(os_error(ECHILD));
    }
    if (posix::kill(pid_, SIGTERM)) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            if (const auto exited = TRY(try_wait())) {
                return *exited;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    (void)kill();
    return wait();
}

Result<CapturedOutput> run_captured(SpawnOptions options, const CaptureLimits& limits) {
    options.stdout_to = Stdio::piped();
    options.stderr_to = Stdio::piped();
    ChildProcess child = TRY(ChildProcess::spawn(options));
    const auto deadline = limits.time_limit ? std::optional(Clock::now() + *limits.time_limit) : std::nullopt;
    // The child's exit wakes the same poll as its output: the end of the pipes may never come
    // while a descendant that inherited them lives on.
    const posix::Fd exit_watch = open_exit_watch(child.pid());

    CapturedOutput result;
    std::array<pollfd, 3> fds{pollfd{.fd = child.stdout_fd(), .events = POLLIN, .revents = 0},
                              pollfd{.fd = child.stderr_fd(), .events = POLLIN, .revents = 0},
                              pollfd{.fd = exit_watch.get(), .events = POLLIN, .revents = 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<char, 65536> buf{};
    while (!exited_unreaped(child.pid())) {
        int timeout_ms = exit_watch.valid() ? -1 : EXIT_CHECK_MS;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                result.timed_out = true;
                break;
            }
            const int until_deadline = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
            timeout_ms = timeout_ms < 0 ? until_deadline : std::min(timeout_ms, until_deadline);
        }
        // On an error the child is killed and reaped by its destructor.
        TRY_VOID(posix::poll(fds, timeout_ms));
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const auto got = posix::read_some(fds[i].fd, buf.data(), buf.size());
            if (got && *got > 0) {
                keep_capped(*sinks[i], buf.data(), *got, limits.max_bytes);
            } else if (got || !is_os_error(got.error(), EAGAIN)) {
                fds[i].fd = -1;  // negative entries are skipped by poll
            }
        }
    }

    if (result.timed_out) {
        (void)child.kill();
    } else {
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            if (fds[i].fd >= 0) {
                TRY_VOID(drain_buffered(fds[i].fd, *sinks[i], limits.max_bytes, buf));
            }
        }
    }
    result.status = TRY(child.wait());
    return result;
}

Result<ExitStatus> run_status(SpawnOptions options) {
    options.stdout_to = Stdio::null_device();
    options.stderr_to = Stdio::null_device();
    ChildProcess child = TRY(ChildProcess::spawn(options));
    return child.wait();
}

}  // namespace korvex
