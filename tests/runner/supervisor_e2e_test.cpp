// The X server supervisor through the built runner: it starts Xvfb on a display where nothing
// answers and stops it at the end, restarts it when it dies during a widget and retries that
// widget once, takes over from a server it did not start without killing it, and removes a stale
// socket only when no Xvfb for the display runs.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "display_reservation.hpp"
#include "korvex/runner/xvfb_supervisor.hpp"
#include "wait_until.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::children_named;
using testing::DEMO_PATH;
using testing::ScratchDir;
using testing::widget_demo;

bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Waits on `ready` for up to 20 s.
template <class F>
auto wait_for(F ready) -> decltype(ready()) {
    return testing::wait_until(std::move(ready), testing::deadline_in(20s));
}

std::optional<pid_t> only_child(pid_t parent, std::string_view comm) {
    const auto found = children_named(parent, comm);
    return found.empty() ? std::nullopt : std::optional(found.front());
}

class Supervisor : public ::testing::Test {
protected:
    // An Xvfb ended by SIGKILL leaves its socket and lock file; the number is reserved for this
    // test until after this clean-up, so they are its own. A runner Xvfb that a failed test left
    // behind is stopped by the PID the test saw.
    void TearDown() override {
        for (const pid_t pid : seen_xvfb_) {
            if (testing::read_file("/proc/" + std::to_string(pid) + "/cmdline").starts_with("Xvfb")) {
                ::kill(pid, SIGKILL);
            }
        }
        std::error_code ec;
        fs::remove(testing_socket(), ec);
        fs::remove(display_number_.x_lock_path(), ec);
    }
    [[nodiscard]] std::string testing_socket() const { return display_number_.x_socket_path(); }

    ChildProcess start(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--display", display_, "--demo", DEMO_PATH.string(), "--no-shots",
                                         "--out", (dir_ / "results.csv").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return testing::start_runner(dir_.path(), std::move(args));
    }
    static std::string drain(int fd) {
        std::string text;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    // The runner's Xvfb child, once seen.
    std::optional<pid_t> runner_xvfb(pid_t runner, std::optional<pid_t> other_than = std::nullopt) {
        auto found = wait_for([&]() -> std::optional<pid_t> {
            auto p = only_child(runner, "Xvfb");
            return p && p != other_than ? p : std::nullopt;
        });
        if (found) {
            seen_xvfb_.push_back(*found);
        }
        return found;
    }

    // First, so that it goes last: the number stays this test's until its files are gone.
    testing::DisplayReservation display_number_ = testing::reserve_display();
    std::string display_ = display_number_.display();
    std::vector<pid_t> seen_xvfb_;
    ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(Supervisor, StartsXvfbWhenNothingAnswersAndStopsItAtTheEnd) {
    auto runner = start({"--only", "GtkButton"});
    const auto xvfb = runner_xvfb(runner.pid());
    ASSERT_TRUE(xvfb);
    const std::string cmdline = testing::read_file("/proc/" + std::to_string(*xvfb) + "/cmdline");
    std::string expected;
    for (const std::string& a : {std::string("Xvfb"), display_, std::string("-screen"), std::string("0"),
                                 std::string("1280x1024x24")}) {
        expected += a;
        expected.push_back('\0');
    }
    EXPECT_EQ(cmdline, expected);
    auto status = runner.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0U) << drain(runner.stderr_fd());
    EXPECT_FALSE(process_exists(*xvfb));  // killed and reaped by the runner
}

TEST_F(Supervisor, RestartsItsXvfbAfterADeathAndRetriesThatWidgetOnce) {
    auto runner = start({"--limit", "2"});
    const auto xvfb = runner_xvfb(runner.pid());
    ASSERT_TRUE(xvfb);
    // Inside the first widget's test: its demo runs (not the "--list" run before it).
    ASSERT_TRUE(wait_for([&] { return widget_demo(runner.pid(), "GtkAboutDialog"); }));
    ASSERT_EQ(::kill(*xvfb, SIGKILL), 0);  // the runner's child, found by its PID

    const auto second = runner_xvfb(runner.pid(), xvfb);
    ASSERT_TRUE(second);
    auto status = runner.wait();
    ASSERT_TRUE(status);
    const std::string err = drain(runner.stderr_fd());
    const std::string out = drain(runner.stdout_fd());
    EXPECT_EQ(err, "runner: X server died during GtkAboutDialog; restarting and retrying once\n"
                   "runner: X server on " + display_ + " died; restarting Xvfb\n");
    EXPECT_EQ(status->code, 0U) << out;
    const auto report = testing::read_report(dir_ / "results.csv");
    ASSERT_EQ(report.size(), 2U);
    EXPECT_EQ(report[0][0], "GtkAboutDialog");
    EXPECT_EQ(report[0][6], "PASS");  // the retried row replaced the broken one
    EXPECT_EQ(report[1][0], "GtkAccelLabel");
    EXPECT_FALSE(process_exists(*second));
}

TEST_F(Supervisor, TakesOverFromAServerItDidNotStartAndKillsOnlyItsOwn) {
    // The test's own server sits on the display number the fixture reserved; once it is killed,
    // its leftover socket and lock file are the fixture's to remove.
    auto spawned = ChildProcess::spawn({.program = "Xvfb",
                                        .args = {display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                                 "-noreset"},
                                        .env = {},
                                        .stdin_to = Stdio::null_device(),
                                        .stdout_to = Stdio::null_device(),
                                        .stderr_to = Stdio::null_device()});
    ASSERT_TRUE(spawned);
    ChildProcess server = std::move(*spawned);
    ASSERT_TRUE(wait_for([&] { return x_server_alive(display_); }));
    auto runner = start({"--limit", "2"});
    ASSERT_TRUE(wait_for([&] { return widget_demo(runner.pid(), "GtkAboutDialog"); }));
    EXPECT_TRUE(children_named(runner.pid(), "Xvfb").empty());  // the test's server answered
    ASSERT_TRUE(server.kill());
    ASSERT_TRUE(server.wait());

    const auto own = runner_xvfb(runner.pid());
    ASSERT_TRUE(own);
    auto status = runner.wait();
    ASSERT_TRUE(status);
    const std::string err = drain(runner.stderr_fd());
    EXPECT_EQ(err, "runner: X server died during GtkAboutDialog; restarting and retrying once\n"
                   "runner: X server on " + display_ + " died; restarting Xvfb\n");
    EXPECT_EQ(status->code, 0U);
    EXPECT_FALSE(process_exists(*own));
}

// A server without other clients resets whenever the probe's connection closes, and drops a
// connection made during that reset; the run's connection after a probe must ride that out.
TEST_F(Supervisor, ConnectionRightAfterAProbeSurvivesTheServersReset) {
    auto spawned = ChildProcess::spawn({.program = "Xvfb",
                                        .args = {display_, "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                                        .env = {},
                                        .stdin_to = Stdio::null_device(),
                                        .stdout_to = Stdio::null_device(),
                                        .stderr_to = Stdio::null_device()});
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(wait_for([&] { return x_server_alive(display_); }));
    ::setenv("DISPLAY", display_.c_str(), 1);
    int failed = 0;
    for (int i = 0; i < 150; ++i) {
        // Lets the reset that the last round's connection started finish. Nothing outside the
        // server shows when it has (a probe would start another), so this stays a pause.
        std::this_thread::sleep_for(40ms);
        ASSERT_TRUE(x_server_alive(display_));
        auto conn = connect_after_probe();
        failed += conn ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
}

TEST_F(Supervisor, ProbeLeavesDisplayAsItFoundIt) {
    struct Case {
        const char* before;  // nullptr: unset
        const char* after;
    };
    const Case cases[] = {{nullptr, nullptr}, {":12345", ":12345"}, {"bad\xff", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before == nullptr ? "unset" : c.before);
        if (c.before == nullptr) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", c.before, 1);
        }
        EXPECT_FALSE(x_server_alive(display_));  // nothing listens on the fixture's number
        const char* now = std::getenv("DISPLAY");
        EXPECT_EQ(now == nullptr ? std::string("<unset>") : std::string(now),
                  c.after == nullptr ? std::string("<unset>") : std::string(c.after));
    }
}

TEST_F(Supervisor, StaleSocketIsRemovedOnlyWhenNoXvfbRunsForTheDisplay) {
    // Without an Xvfb on PATH the start fails at once, after the socket decision has been made.
    const auto bin = dir_ / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/pgrep", bin / "pgrep");
    for (const bool xvfb_running : {false, true}) {
        SCOPED_TRACE(xvfb_running);
        std::ofstream(testing_socket()) << "stale";
        std::optional<ChildProcess> lookalike;
        if (xvfb_running) {
            // Any process whose command line holds "Xvfb :N" counts as one.
            // It waits in the shell's own `read`, so killing it leaves no grandchild behind.
            auto p = ChildProcess::spawn({.program = "sh",
                                          .args = {"-c", "read line", "Xvfb " + display_},
                                          .env = {},
                                          .stdin_to = Stdio::piped(),
                                          .stdout_to = Stdio::null_device(),
                                          .stderr_to = Stdio::null_device()});
            ASSERT_TRUE(p);
            lookalike = std::move(*p);
            ASSERT_TRUE(wait_for([&] { return fs::exists("/proc/" + std::to_string(lookalike->pid())); }));
        }
        const auto r = testing::run_runner(dir_.path(), {"--display", display_, "--limit", "0"},
                                           {{"PATH", bin.string()}});
        EXPECT_EQ(r.status, 1U);
        EXPECT_EQ(r.err, "korvex-test-runner: cannot start Xvfb on " + display_ + "\n");
        EXPECT_EQ(fs::exists(testing_socket()), xvfb_running);
    }
}

}  // namespace
}  // namespace korvex
