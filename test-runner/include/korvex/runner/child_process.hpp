#pragma once
// Child processes of the runner: started with posix_spawn from an argument vector (never through a
// shell), polled without blocking, waited for, killed or stopped gracefully. A ChildProcess knows
// only its own PID and signals nothing else; once it has been reaped, every later query or wait
// gives the same status at once, and a kill is refused instead of signalling a PID the system may
// have reused.
//
// Every child started here is also entered in the runner's table of unreaped children until it is
// reaped (a released child stays in it), so that a stop signal can end them all (stop_signals.hpp).
// A child starts with an empty signal mask and SIGPIPE at its default action; a signal the runner
// catches is at its default action after the exec, one it ignores stays ignored.
//
// Exit codes: a normal exit gives its code (0..255); a death by signal N gives 128 + N, the code a
// POSIX shell reports for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "korvex/common/posix.hpp"
#include "korvex/core/error.hpp"

namespace korvex {

// How long a graceful stop waits after SIGTERM before it sends SIGKILL.
inline constexpr std::chrono::milliseconds STOP_GRACE{1000};

// How a stop signal to the runner ends a child that still runs: SIGKILL at once, or SIGTERM and up
// to STOP_GRACE for it to end before SIGKILL (for a server that removes its socket and lock file).
enum class OnStopSignal : std::uint8_t { kill, terminate };

// Where one standard stream of a child goes.
struct Stdio {
    enum class Kind : std::uint8_t { inherit, null, pipe, fd };
    Kind kind = Kind::inherit;
    int fd = -1;  // Kind::fd only: an open descriptor of the caller's, duplicated into the child

    [[nodiscard]] static Stdio inherited() { return {}; }
    [[nodiscard]] static Stdio null_device() { return {.kind = Kind::null, .fd = -1}; }
    [[nodiscard]] static Stdio piped() { return {.kind = Kind::pipe, .fd = -1}; }
    [[nodiscard]] static Stdio to_fd(int fd) { return {.kind = Kind::fd, .fd = fd}; }
};

struct SpawnOptions {
    // A name without "/" is looked up on PATH; anything else is used as a path.
    std::string program{};
    std::vector<std::string> args{};  // after the program's own name
    // Added to (or replacing in) the runner's own environment, for the child only.
    std::vector<std::pair<std::string, std::string>> env{};
    Stdio stdin_to = Stdio::inherited();
    Stdio stdout_to = Stdio::inherited();
    Stdio stderr_to = Stdio::inherited();
    OnStopSignal on_stop_signal = OnStopSignal::kill;
};

struct ExitStatus {
    std::uint32_t code = 0;

    [[nodiscard]] bool success() const noexcept { return code == 0; }
    // "exit code: N" in decimal, or "exit code: 0x…" in lower-case hexadecimal when the top bit is set.
    [[nodiscard]] std::string display_text() const;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The debugging text of an optional status: "exited(N)" with N in unsigned decimal, or "none".
[[nodiscard]] std::string debug_text(const std::optional<ExitStatus>& status);

// Maps a wait status (from waitpid) to the 32-bit code described above.
[[nodiscard]] ExitStatus exit_status_from_wait(int wait_status) noexcept;

class ChildProcess {
public:
    // Errors: "program not found" for a bare name PATH does not resolve, "program path has no file
    // name" for a path ending in "/", otherwise the system's message + " (os error N)" (EAGAIN when
    // the table of unreaped children is full).
    [[nodiscard]] static Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills (SIGKILL) and reaps a child that was neither reaped nor released; closes its pipes.
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    // Without blocking: the status once exited, nothing while it still runs.
    [[nodiscard]] Result<std::optional<ExitStatus>> try_wait();
    // Blocks until the child has exited.
    [[nodiscard]] Result<ExitStatus> wait();
    // SIGKILL. Refused once the child has been reaped.
    [[nodiscard]] Result<void> kill();
    // SIGTERM, then up to `grace` for the child to end, then SIGKILL; reaped in every case. The
    // status is the child's own when it had already exited.
    [[nodiscard]] Result<ExitStatus> stop_gracefully(std::chrono::milliseconds grace = STOP_GRACE);
    // Forgets the child without killing or reaping it: it is left running on its own. It stays in
    // the table of unreaped children, so a stop signal to the runner still ends it.
    void release() noexcept;

    // The parent's ends of piped streams (-1 when not piped). Ownership stays with the child value
    // unless taken.
    [[nodiscard]] int stdout_fd() const noexcept { return stdout_.get(); }
    [[nodiscard]] int stderr_fd() const noexcept { return stderr_.get(); }
    [[nodiscard]] int stdin_fd() const noexcept { return stdin_.get(); }
    void close_stdin() noexcept;

private:
    ChildProcess() = default;
    void close_pipes() noexcept;
    void dispose() noexcept;
    Result<ExitStatus> reap();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    posix::Fd stdin_;
    posix::Fd stdout_;
    posix::Fd stderr_;
};

struct CapturedOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;  // the child had not exited by the time limit and was killed
};

struct CaptureLimits {
    // Killed and reaped when it has not ended by then; nothing means no limit.
    std::optional<std::chrono::milliseconds> time_limit;
    // Bytes kept of each stream; the rest is read and dropped, so a flooding child never blocks.
    std::size_t max_bytes = std::size_t{64} << 20;
};

// Runs to completion with both output streams piped and captured (the options' stdout_to and
// stderr_to are overridden). The child's exit ends the capture, not the end of its streams: all
// the child wrote before it exited is kept, while a descendant that inherited the streams and
// holds them open never holds the call (output that comes after the exit may be missing). The
// status is the child's own; the time limit counts until the child itself has exited. Errors are
// those of spawn, or of reading the pipes.
[[nodiscard]] Result<CapturedOutput> run_captured(SpawnOptions options, const CaptureLimits& limits = {});

// Runs to completion with both output streams on the null device; only the status is kept.
[[nodiscard]] Result<ExitStatus> run_status(SpawnOptions options);

}  // namespace korvex
