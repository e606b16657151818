// The runner's child processes, against real programs: start errors, exit codes and their texts,
// stable statuses after the exit, kill and the graceful stop, stream redirection, environment,
// captured output, and the stop-signal handler that ends every child.

#include "korvex/runner/child_process.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ranges>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvex/common/posix.hpp"
#include "korvex/runner/stop_signals.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

SpawnOptions sh(std::string script) { return {.program = "sh", .args = {"-c", std::move(script)}}; }

bool gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Still running: there, and not a zombie waiting for whoever reaps orphans.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(") ");
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads `fd` until `line` has come (or the stream ends), so that a script's traps are set before
// it is signalled; gives what it read.
std::string await_line(int fd, std::string_view line) {
    std::string seen;
    char c = 0;
    while (seen.find(line) == std::string::npos && ::read(fd, &c, 1) == 1) {
        seen.push_back(c);
    }
    return seen;
}

// A shell that notes SIGTERM on its standard error and, unless `obey`, lives on after it.
SpawnOptions term_noting(bool obey) {
    auto options = sh(std::string("trap 'echo term >&2") + (obey ? "; exit 0" : "") +
                      "' TERM; echo ready; while :; do sleep 0.05; done");
    options.stdout_to = Stdio::piped();
    options.stderr_to = Stdio::piped();
    return options;
}

TEST(ChildProcess, StatusTexts) {
    struct Case {
        std::uint32_t code;
        std::string_view display;
        std::string_view debug;
    };
    static constexpr Case CASES[] = {
        {0, "exit code: 0", "exited(0)"},
        {3, "exit code: 3", "exited(3)"},
        {255, "exit code: 255", "exited(255)"},
        {0x7fffffff, "exit code: 2147483647", "exited(2147483647)"},
        {0x80000000, "exit code: 0x80000000", "exited(2147483648)"},
        {0xc0000005, "exit code: 0xc0000005", "exited(3221225477)"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ExitStatus{c.code}.display_text(), c.display);
        EXPECT_EQ(debug_text(ExitStatus{c.code}), c.debug);
    }
    EXPECT_EQ(debug_text(std::nullopt), "none");
}

TEST(ChildProcess, StartErrors) {
    struct Case {
        const char* program;
        const char* message;
    };
    const Case cases[] = {
        {"korvex-no-such-program-anywhere", "program not found"},
        {"/nonexistent/dir/prog", "No such file or directory (os error 2)"},
        {"/tmp/", "program path has no file name"},
        {"bin/", "program path has no file name"},
        {"/tmp", "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        auto child = ChildProcess::spawn({.program = c.program});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().message, c.message);
    }
}

TEST(ChildProcess, ExitCodesAndSignalDeaths) {
    struct Case {
        const char* script;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -SEGV $$", 128 + SIGSEGV}, {"kill -ABRT $$", 128 + SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto status = run_status(sh(c.script));
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, c.code);
    }
}

TEST(ChildProcess, StatusIsStableOnceExitedAndKillIsRefusedAfterTheReap) {
    auto child = ChildProcess::spawn(sh("exit 7"));
    ASSERT_TRUE(child);
    auto first = child->wait();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 7U);
    for (int i = 0; i < 3; ++i) {
        auto again = child->try_wait();
        ASSERT_TRUE(again);
        ASSERT_TRUE(*again);
        EXPECT_EQ((*again)->code, 7U);
        EXPECT_EQ(child->wait()->code, 7U);
    }
    auto killed = child->kill();
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().message, "No such process (os error 3)");
}

TEST(ChildProcess, TryWaitWhileRunningThenKill) {
    auto child = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child);
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    ASSERT_TRUE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128U + SIGKILL);
    EXPECT_EQ(child->try_wait()->value().code, 128U + SIGKILL);
}

TEST(ChildProcess, DestroyingAnUnreapedChildKillsAndReapsIt) {
    pid_t pid = -1;
    {
        auto child = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // no zombie left either
}

TEST(ChildProcess, GracefulStopTermsThenKillsAndAlwaysReaps) {
    {
        SCOPED_TRACE("ends on SIGTERM");
        auto child = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
        ASSERT_TRUE(child);
        auto status = child->stop_gracefully(5s);
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->code, 128U + SIGTERM);
        EXPECT_TRUE(gone(child->pid()));
    }
    {
        SCOPED_TRACE("handles SIGTERM and exits");
        auto child = ChildProcess::spawn(term_noting(true));
        ASSERT_TRUE(child);
        (void)await_line(child->stdout_fd(), "ready\n");
        auto status = child->stop_gracefully(5s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0U);
        EXPECT_TRUE(gone(child->pid()));
    }
    {
        SCOPED_TRACE("lives on after SIGTERM");
        auto child = ChildProcess::spawn(term_noting(false));
        ASSERT_TRUE(child);
        (void)await_line(child->stdout_fd(), "ready\n");
        auto status = child->stop_gracefully(300ms);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 128U + SIGKILL);
        EXPECT_TRUE(gone(child->pid()));
        EXPECT_EQ(await_line(child->stderr_fd(), "term\n"), "term\n");  // SIGTERM came first
    }
    {
        SCOPED_TRACE("exited before, not reaped");
        auto child = ChildProcess::spawn(sh("exit 5"));
        ASSERT_TRUE(child);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT), 0);
        auto status = child->stop_gracefully();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 5U);
        EXPECT_TRUE(gone(child->pid()));
        EXPECT_EQ(child->stop_gracefully()->code, 5U);  // reaped: the same status, nothing signalled
    }
}

TEST(StopSignals, EveryChildIsEndedThenTheRunnerDiesOfTheSignal) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("stop_signals_" + std::to_string(::getpid()));
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The forked body stands for the runner: a child killed at once, a server that gets SIGTERM
        // first (it notes it and exits), and a server given up on and released.
        EXPECT_EXIT(
            {
                install_stop_signal_handlers();
                auto plain = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
                auto server = ChildProcess::spawn(SpawnOptions{
                    .program = "sh",
                    .args = {"-c", "trap 'echo term > " + (dir / "term").string() + "; exit 0' TERM; echo > " +
                                       (dir / "ready").string() + "; while :; do sleep 0.05; done"},
                    .on_stop_signal = OnStopSignal::terminate});
                auto released = ChildProcess::spawn(
                    {.program = "sleep", .args = {"30"}, .on_stop_signal = OnStopSignal::terminate});
                if (!plain || !server || !released) {
                    std::exit(3);
                }
                std::ofstream(dir / "pids") << plain->pid() << ' ' << server->pid() << ' ' << released->pid() << '\n';
                released->release();
                while (!std::filesystem::exists(dir / "ready")) {
                    std::this_thread::sleep_for(5ms);
                }
                ::raise(sig);
                std::exit(4);
            },
            ::testing::KilledBySignal(sig), "");
        std::istringstream pids(read_text(dir / "pids"));
        pid_t pid = 0;
        int count = 0;
        while (pids >> pid) {
            ++count;
            EXPECT_TRUE(gone(pid)) << pid;
        }
        EXPECT_EQ(count, 3);
        EXPECT_EQ(read_text(dir / "term"), "term\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, CapturesBothStreamsAndPassesAddedEnvironment) {
    ::setenv("KORVEX_CHILD_TEST_KEPT", "kept", 1);
    ::setenv("KORVEX_CHILD_TEST_REPLACED", "old", 1);
    auto options = sh("printf '%s %s' \"$KORVEX_CHILD_TEST_KEPT\" \"$KORVEX_CHILD_TEST_REPLACED\"; echo err >&2; exit 4");
    options.env = {{"KORVEX_CHILD_TEST_REPLACED", "new"}};
    auto out = run_captured(options);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->status.code, 4U);
    EXPECT_EQ(out->out, "kept new");
    EXPECT_EQ(out->err, "err\n");
    EXPECT_STREQ(std::getenv("KORVEX_CHILD_TEST_REPLACED"), "old");  // the runner's own stays
}

TEST(ChildProcess, FloodIsDrainedAndCappedAndATimeLimitKills) {
    // 8 MiB on each stream: neither may block the other.
    auto out = run_captured(sh("head -c 8388608 /dev/zero; head -c 8388608 /dev/zero >&2"),
                            CaptureLimits{.time_limit = std::nullopt, .max_bytes = 1000});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status.code, 0U);
    EXPECT_EQ(out->out.size(), 1000U);
    EXPECT_EQ(out->err.size(), 1000U);

    const auto start = std::chrono::steady_clock::now();
    auto hung = run_captured(sh("echo partial; exec sleep 30"), CaptureLimits{.time_limit = 300ms});
    ASSERT_TRUE(hung);
    EXPECT_TRUE(hung->timed_out);
    EXPECT_EQ(hung->out, "partial\n");
    EXPECT_EQ(hung->status.code, 128U + SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // A child that closes its streams but lives on is still bounded by the limit.
    auto quiet = run_captured(sh("exec sleep 30 >/dev/null 2>&1"), CaptureLimits{.time_limit = 300ms});
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->timed_out);
}

TEST(ChildProcess, CaptureKeepsWhatIsStillInThePipeWhenTheChildExits) {
    // A pipe of the usual 64 KiB is emptied in the round that sees the exit; one of 1 MiB, filled
    // at once, still holds most of what the child wrote when it exits.
    constexpr int SIZE = 1 << 20;
    auto out = run_captured({.program = KORVEX_PIPE_FILLER_PATH, .args = {std::to_string(SIZE)}});
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->status.code, 0U) << out->err;
    EXPECT_EQ(out->out.size(), static_cast<std::size_t>(SIZE));
    EXPECT_EQ(out->out.find_first_not_of('x'), std::string::npos);
}

TEST(ChildProcess, CaptureEndsWithTheChildNotWithADescendantHoldingItsStreams) {
    // The shell leaves a helper behind that inherits both pipes (as a toolkit's session helper
    // does), says the helper's PID on standard error, writes its own lines (more than a pipe
    // holds, so that some are read while it runs and the rest after its exit) and exits 0.
    struct Case {
        const char* label;
        const char* helper;
        std::optional<std::chrono::milliseconds> time_limit;
    };
    // The writing helper ignores SIGPIPE: once the pipe is gone its loop ends and it becomes a
    // `sleep` under the same PID, so that the PID the test stops is still the helper's.
    static constexpr const char* WRITER = "( trap '' PIPE; while echo flood; do :; done 2>/dev/null; exec sleep 30 )";
    const Case cases[] = {
        {"quiet helper, no limit", "sleep 30", std::nullopt},
        {"quiet helper, time limit", "sleep 30", 20s},
        {"helper that keeps writing, time limit", WRITER, 20s},
    };
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "line" + std::to_string(i) + "\n";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto out = run_captured(sh(std::string(c.helper) + " & echo \"helper $!\" >&2; i=0; while [ $i -lt 20000 ]; "
                                   "do echo line$i; i=$((i+1)); done; echo done >&2; exit 0"),
                                CaptureLimits{.time_limit = c.time_limit});
        ASSERT_TRUE(out) << out.error().message;
        const auto err = out->err.substr(0, out->err.find('\n'));
        ASSERT_TRUE(err.starts_with("helper ")) << out->err;
        const pid_t helper = std::stoi(err.substr(7));
        EXPECT_TRUE(running(helper)) << "the capture waited for the helper to end";
        ::kill(helper, SIGKILL);
        EXPECT_FALSE(out->timed_out);
        EXPECT_EQ(out->status.code, 0U);
        EXPECT_EQ(out->err, err + "\ndone\n");
        // Each echo is one write, so the helper's lines never split the child's.
        std::string own;
        for (const auto& line : std::views::split(std::string_view(out->out), '\n')) {
            const std::string_view text(line.begin(), line.end());
            if (!text.empty() && text != "flood") {
                own.append(text).push_back('\n');
            }
        }
        EXPECT_EQ(own, lines);
    }
}

TEST(ChildProcess, StreamsToNullDeviceAndToAFile) {
    const auto path = std::filesystem::path(::testing::TempDir()) / ("child_err_" + std::to_string(::getpid()));
    auto file = posix::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(file) << file.error().message;
    // cat reading the null device ends at once.
    auto status = run_captured(SpawnOptions{.program = "cat", .args = {}, .env = {}, .stdin_to = Stdio::null_device()});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->out, "");
    auto child = ChildProcess::spawn(SpawnOptions{.program = "sh",
                                                  .args = {"-c", "echo to-file >&2"},
                                                  .env = {},
                                                  .stdin_to = Stdio::null_device(),
                                                  .stdout_to = Stdio::null_device(),
                                                  .stderr_to = Stdio::to_fd(file->get())});
    file->reset();
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "to-file\n");
    std::filesystem::remove(path);
}

TEST(ChildProcess, IgnoredSigpipeIsNotInherited) {
    auto* old = std::signal(SIGPIPE, SIG_IGN);
    auto out = run_captured({.program = "grep", .args = {"SigIgn", "/proc/self/status"}});
    std::signal(SIGPIPE, old);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->out.rfind("SigIgn:\t", 0), 0U) << out->out;
    const auto ignored = std::stoull(out->out.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U) << out->out;
}

}  // namespace
}  // namespace korvex
