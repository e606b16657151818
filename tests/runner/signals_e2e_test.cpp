// The built runner stopped by SIGTERM, SIGINT or SIGHUP at each moment of a run: it dies of that
// signal, no child of it is left, the Xvfb it started is gone with its socket and lock file (one it
// did not start is left alone), and the next run on the same display gives true verdicts; the same
// when the runner's parent left the signal blocked. Also: a runner started with its standard
// descriptors closed finishes its run.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "wait_until.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DEMO_PATH;
using testing::read_file;
using testing::ScratchDir;
using testing::deadline_in;
using testing::wait_until;
using Env = std::vector<std::pair<std::string, std::string>>;

// One process as /proc shows it; the start time tells it from a later process with the same PID.
struct Proc {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::string comm;
    unsigned long long start = 0;
    std::vector<std::string> argv;
};

std::optional<Proc> read_proc(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string stat = read_file(dir + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    Proc p{.pid = pid, .ppid = 0, .comm = stat.substr(open + 1, close - open - 1), .start = 0, .argv = {}};
    // After the name: state (field 3), ppid (4), ..., starttime (22).
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && rest >> field; ++n) {
        if (n == 4) {
            p.ppid = std::stoi(field);
        } else if (n == 22) {
            p.start = std::stoull(field);
        }
    }
    const std::string cmdline = read_file(dir + "/cmdline");
    std::string_view args = cmdline;
    while (!args.empty()) {
        const auto nul = args.find('\0');
        p.argv.emplace_back(args.substr(0, nul));
        args.remove_prefix(nul == std::string_view::npos ? args.size() : nul + 1);
    }
    return p;
}

std::vector<Proc> children_of(pid_t parent) {
    std::vector<Proc> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (auto p = read_proc(std::stoi(name)); p && p->ppid == parent) {
            found.push_back(std::move(*p));
        }
    }
    return found;
}

// The same process, still there (a zombie counts).
bool still_there(const Proc& p) {
    const auto now = read_proc(p.pid);
    return now && now->start == p.start;
}

std::string real_program(std::string_view name) {
    std::istringstream path(std::getenv("PATH"));
    std::string dir;
    while (std::getline(path, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::string(name);
}

// A stand-in put first on the runner's PATH: it notes each call in a log and, for the calls that
// match `hold`, waits 30 s before it runs the real program. A real helper call ends too soon to
// be caught, and the test must know when the runner is inside one. The wait is bash's own `read`
// on a FIFO that nobody writes, so the stand-in starts no process of its own: a `sleep` would be
// a grandchild of the runner, outside what the runner answers for.
void write_stand_in(const fs::path& bin, std::string_view name, const fs::path& log, const char* hold,
                    const fs::path& fifo) {
    fs::create_directories(bin);
    const fs::path script = bin / name;
    std::ofstream out(script);
    out << "#!/bin/bash\n"
        << "printf '%s\\n' \"$*\" >> '" << log.string() << "'\n";
    if (hold != nullptr) {
        out << "case \"$*\" in " << hold << ") read -r -t 30 -u 3 3<> '" << fifo.string() << "' ;; esac\n";
    }
    out << "exec '" << real_program(name) << "' \"$@\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
}

// Where the signal meets the run.
struct Moment {
    const char* label;
    const char* fault;        // KORVEX_DEMO_FAULT, or none
    const char* helper;       // the program a stand-in takes the place of, or none
    const char* hold;         // the stand-in's calls that wait (a bash case pattern), or none
    const char* ready_log;    // the moment has come when a logged call starts with this...
    const char* ready_demo;   // ...or when the demo runs with this argument
    int settle_ms;            // then this much later
    std::vector<std::string> present;  // children the runner must have at the signal
    bool shots;
};

const std::vector<std::string> SERVER_AND_DEMO = {"Xvfb", "korvex-demo"};

const Moment MOMENTS[] = {
    {"listing", "list-hang", nullptr, nullptr, nullptr, "--list", 300, SERVER_AND_DEMO, false},
    {"window_search", "no-window", nullptr, nullptr, nullptr, "GtkButton", 300, SERVER_AND_DEMO, false},
    {"hover_phase", nullptr, "xdotool", nullptr, "mousemove", nullptr, 0, SERVER_AND_DEMO, false},
    // The key phase's last call, 200 ms, a capture, then up to 5 s of waiting for the demo to close.
    {"close_wait", "close-delay:30000", "xdotool", nullptr, "key --window", nullptr, 1200, SERVER_AND_DEMO, false},
    {"xdotool", nullptr, "xdotool", "mousedown*", "mousedown", nullptr, 0, {"Xvfb", "korvex-demo", "xdotool"}, false},
    {"convert", nullptr, "convert", "*", "", nullptr, 0, {"Xvfb", "korvex-demo", "convert"}, true},
    {"pgrep", nullptr, "pgrep", "*", "", nullptr, 0, {"pgrep"}, false},
};

struct SignalCase {
    const Moment* moment;
    int signal;
    bool foreign_server;  // the display is served by the test's own Xvfb
    bool inherited_blocked = false;  // the runner starts with the signal blocked by its parent
};

std::string signal_label(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP"; }

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << signal_label(c.signal) << " at " << c.moment->label << (c.foreign_server ? " (foreign server)" : "")
        << (c.inherited_blocked ? " (inherited blocked)" : "");
}

std::vector<SignalCase> all_cases() {
    std::vector<SignalCase> cases;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (const Moment& m : MOMENTS) {
            cases.push_back({&m, sig, false});
        }
        cases.push_back({&MOMENTS[2], sig, true});
        cases.push_back({&MOMENTS[2], sig, false, true});
    }
    return cases;
}

class StopSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        if (GetParam().foreign_server) {
            foreign_ = std::make_unique<testing::XvfbServer>();
            number_ = foreign_->number();
        } else {
            number_ = testing::unused_display_number();
        }
        display_ = ":" + std::to_string(number_);
    }
    // After a failure: whatever the runner left behind is stopped by the PID seen, and a socket
    // and lock file of the runner's Xvfb are removed.
    void TearDown() override {
        for (const Proc& p : seen_) {
            if (still_there(p)) {
                ::kill(p.pid, SIGKILL);
            }
        }
        if (!foreign_) {
            std::error_code ec;
            fs::remove(socket(), ec);
            fs::remove(lock(), ec);
        }
    }

    [[nodiscard]] fs::path socket() const { return "/tmp/.X11-unix/X" + std::to_string(number_); }
    [[nodiscard]] fs::path lock() const { return "/tmp/.X" + std::to_string(number_) + "-lock"; }

    std::vector<std::string> args(const fs::path& out, bool shots) const {
        std::vector<std::string> a = {"--display", display_, "--demo", DEMO_PATH.string(), "--only", "GtkButton",
                                      "--out", out.string()};
        if (shots) {
            a.insert(a.end(), {"--shots", (dir_ / "shots").string()});
        } else {
            a.emplace_back("--no-shots");
        }
        return a;
    }

    std::unique_ptr<testing::XvfbServer> foreign_;
    int number_ = -1;
    std::string display_;
    std::vector<Proc> seen_;
    ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_P(StopSignals, NoChildOutlivesTheRunnerAndTheNextRunIsTrue) {
    const SignalCase& c = GetParam();
    const Moment& m = *c.moment;
    const fs::path log = dir_ / "calls.log";
    Env env;
    if (m.fault != nullptr) {
        env.emplace_back("KORVEX_DEMO_FAULT", m.fault);
    }
    if (m.helper != nullptr) {
        const fs::path fifo = dir_ / "never-written";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        write_stand_in(dir_ / "bin", m.helper, log, m.hold, fifo);
        env.emplace_back("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    }

    auto runner = testing::start_runner(dir_.path(), args(dir_ / "first.csv", m.shots), env,
                                        c.inherited_blocked ? std::vector{c.signal} : std::vector<int>{});
    const pid_t pid = runner.pid();
    const bool reached = wait_until(
        [&] {
            if (m.ready_log != nullptr) {
                for (const auto& line : testing::lines_of(read_file(log))) {
                    if (line.starts_with(m.ready_log)) {
                        return true;
                    }
                }
                return false;
            }
            for (const Proc& p : children_of(pid)) {
                if (p.comm == "korvex-demo" && p.argv.size() == 2 && p.argv[1] == m.ready_demo) {
                    return true;
                }
            }
            return false;
        },
        deadline_in(30s));
    ASSERT_TRUE(reached) << "the run never reached the moment";
    std::this_thread::sleep_for(std::chrono::milliseconds(m.settle_ms));

    seen_ = children_of(pid);
    std::vector<std::string> comms;
    for (const Proc& p : seen_) {
        comms.push_back(p.comm);
    }
    std::vector<std::string> present = m.present;
    if (c.foreign_server) {
        std::erase(present, "Xvfb");
    }
    for (const auto& name : present) {
        EXPECT_NE(std::find(comms.begin(), comms.end(), name), comms.end()) << name << " is not running";
    }
    if (c.foreign_server) {
        EXPECT_EQ(std::find(comms.begin(), comms.end(), "Xvfb"), comms.end());
    }
    ASSERT_EQ(::kill(pid, c.signal), 0);

    // Death by the signal itself: waitid tells it from an exit with the code 128 + N.
    siginfo_t info{};
    const bool ended = wait_until(
        [&] {
            info = {};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        },
        deadline_in(10s));
    ASSERT_TRUE(ended) << "the runner did not end";
    EXPECT_EQ(info.si_code, CLD_KILLED);
    EXPECT_EQ(info.si_status, c.signal);
    for (const Proc& p : seen_) {
        EXPECT_FALSE(still_there(p)) << p.comm << " " << p.pid << " outlived the runner";
    }
    (void)runner.wait();
    if (m.shots) {
        // convert was stopped while it wrote: nothing of it has a name yet, only the PPM stays.
        std::vector<std::string> shots;
        for (const auto& e : fs::directory_iterator(dir_ / "shots")) {
            shots.push_back(e.path().filename().string());
        }
        EXPECT_EQ(shots, std::vector<std::string>{"GtkButton.ppm"});
    }
    if (c.foreign_server) {
        EXPECT_EQ(::kill(foreign_->pid(), 0), 0) << "the server the runner did not start was stopped";
        EXPECT_TRUE(fs::exists(socket()));
    } else {
        EXPECT_FALSE(fs::exists(socket()));
        EXPECT_FALSE(fs::exists(lock()));
    }

    // The next run finds nothing of the first: a server it starts itself, a widget that passes.
    const auto second = testing::run_runner(dir_.path(), args(dir_ / "second.csv", false));
    EXPECT_EQ(second.status, 0U) << second.err;
    const auto rows = testing::read_report(dir_ / "second.csv");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 7),
              (std::vector<std::string>{"GtkButton", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"}));
    if (!c.foreign_server) {
        EXPECT_FALSE(fs::exists(socket()));  // stopped with SIGTERM at the end of a normal run, too
        EXPECT_FALSE(fs::exists(lock()));
    }
}

INSTANTIATE_TEST_SUITE_P(EachSignalAtEachMoment, StopSignals, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<SignalCase>& param_info) {
                             return signal_label(param_info.param.signal) + "_" + param_info.param.moment->label +
                                    (param_info.param.foreign_server ? "_foreign_server" : "") +
                                    (param_info.param.inherited_blocked ? "_inherited_blocked" : "");
                         });

TEST(ClosedStandardDescriptors, RunnerFinishesItsRunAndWritesItsReport) {
    // A shell closes the descriptors before it becomes the runner: the child-process layer has no
    // "closed" stream, since nothing else of the project wants one.
    static constexpr const char* CLOSINGS[] = {">&-", "2>&-", "<&- >&- 2>&-"};
    for (const char* closing : CLOSINGS) {
        SCOPED_TRACE(closing);
        ScratchDir dir("closed_std");
        const int number = testing::unused_display_number();
        const fs::path out = dir / "results.csv";
        fs::create_directories(dir / "tmp");
        auto run = run_captured(
            SpawnOptions{.program = "sh",
                         .args = {"-c", std::string("exec \"$0\" \"$@\" ") + closing, testing::RUNNER_PATH.string(),
                                  "--display", ":" + std::to_string(number), "--demo", DEMO_PATH.string(), "--limit",
                                  "1", "--no-shots", "--out", out.string()},
                         .env = {{"TMPDIR", (dir / "tmp").string()}}},
            CaptureLimits{.time_limit = 60s});
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_FALSE(run->timed_out) << "the runner hung";
        EXPECT_EQ(run->status.code, 0U) << run->err;
        const auto rows = testing::read_report(out);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0][1], "PASS");
        EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + std::to_string(number)));
    }
}

}  // namespace
}  // namespace korvex
