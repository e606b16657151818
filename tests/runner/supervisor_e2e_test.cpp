// The X server supervisor through the built runner: it starts Xvfb on a display where nothing
// answers and stops it at the end, restarts it when it dies during a widget and retries that
// widget once, takes over from a server it did not start without killing it, and removes a stale
// socket only when no Xvfb for the display runs and nothing listens on it.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "display_reservation.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/runner/xvfb_supervisor.hpp"
#include "unix_listener.hpp"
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

// The arguments of `pid`, each ended by a NUL. The exec sets the command name before it puts the
// new arguments in place, so a process found by its name alone may still show none.
std::string command_line(pid_t pid) { return testing::read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

bool runs_xvfb(pid_t pid) { return command_line(pid).starts_with("Xvfb"); }

// The child of `parent` that runs Xvfb, once its command line shows it.
std::optional<pid_t> xvfb_child(pid_t parent) {
    for (const pid_t p : children_named(parent, "Xvfb")) {
        if (runs_xvfb(p)) {
            return p;
        }
    }
    return std::nullopt;
}

// The folder that X servers make (sticky, writable by all) when the first of them starts: a test
// that puts an entry there itself makes it as they do, since no server may have run yet.
void make_socket_folder() {
    const fs::path folder = "/tmp/.X11-unix";
    if (fs::create_directory(folder)) {
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    }
}

constexpr std::string_view COOKIE_NAME = "MIT-MAGIC-COOKIE-1";

std::string random_cookie() {
    std::random_device random;
    std::string cookie(16, '\0');
    for (char& c : cookie) {
        c = static_cast<char>(random() & 0xFF);
    }
    return cookie;
}

// An authority file with one cookie for any host and display number, as a server started with
// -auth reads it: a 16-bit family (0xFFFF: any), then address, number, name and data, each a 16-bit
// length and its bytes, all big-endian.
void write_authority(const fs::path& path, std::string_view cookie) {
    std::string bytes;
    auto put_u16 = [&](std::size_t v) {
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(v & 0xFF));
    };
    auto put_field = [&](std::string_view field) {
        put_u16(field.size());
        bytes.append(field);
    };
    put_u16(0xFFFF);
    put_field("");
    put_field("");
    put_field(COOKIE_NAME);
    put_field(cookie);
    std::ofstream(path, std::ios::binary) << bytes;
}

// A complete connection set-up made through the socket file itself, with `cookie` or with no
// authorisation at all. Through a display name libxcb would try the server's abstract socket
// first, which proves nothing about the file.
bool set_up_through_file(const std::string& socket, std::optional<std::string_view> cookie) {
    auto fd = posix::connect_unix(socket);
    if (!fd) {
        return false;
    }
    std::string name(COOKIE_NAME);
    std::string data(cookie.value_or(""));
    xcb_auth_info_t auth{.namelen = static_cast<int>(name.size()),
                         .name = name.data(),
                         .datalen = static_cast<int>(data.size()),
                         .data = data.data()};
    xcb_connection_t* c = xcb_connect_to_fd(fd->release(), cookie ? &auth : nullptr);  // owns the fd
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

class Supervisor : public ::testing::Test {
protected:
    // An Xvfb ended by SIGKILL leaves its socket and lock file; the number is reserved for this
    // test until after this clean-up, so they are its own. A runner Xvfb that a failed test left
    // behind is stopped by the PID the test saw.
    void TearDown() override {
        for (const pid_t pid : seen_xvfb_) {
            if (runs_xvfb(pid)) {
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
    // The test's own Xvfb with `args`, local and never resetting.
    static Result<ChildProcess> start_own_server(std::vector<std::string> args) {
        args.insert(args.end(), {"-nolisten", "tcp", "-noreset"});
        return ChildProcess::spawn({.program = "Xvfb",
                                    .args = std::move(args),
                                    .env = {},
                                    .stdin_to = Stdio::null_device(),
                                    .stdout_to = Stdio::null_device(),
                                    .stderr_to = Stdio::null_device()});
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
            auto p = xvfb_child(runner);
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
    auto spawned = start_own_server({display_, "-screen", "0", "1280x1024x24"});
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
    make_socket_folder();
    enum class Entry : std::uint8_t { file, refusing_socket, listening_socket, full_socket };
    struct Case {
        const char* name;
        Entry entry;
        bool xvfb_running;
        bool kept;
    };
    static constexpr Case CASES[] = {
        {"plain file", Entry::file, false, false},
        {"plain file, Xvfb running", Entry::file, true, true},
        {"socket nothing listens on", Entry::refusing_socket, false, false},
        {"socket nothing listens on, Xvfb running", Entry::refusing_socket, true, true},
        // A listener that never answers stands in for a server here, since a real one (the case
        // below) cannot be made to fill its queue. A connect that waited for the queue to drain
        // would hold the start for good.
        {"listening socket", Entry::listening_socket, false, true},
        {"listening socket with a full queue", Entry::full_socket, false, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        fs::remove(testing_socket());
        std::optional<posix::Fd> listener;
        std::optional<posix::Fd> queued;
        switch (c.entry) {
            case Entry::file:
                std::ofstream(testing_socket()) << "stale";
                break;
            case Entry::refusing_socket:
                testing::listen_unix(testing_socket()).reset();  // the file stays, as SIGKILL leaves it
                ASSERT_EQ(testing::connect_outcome(testing_socket()), "Connection refused (os error 111)");
                break;
            case Entry::listening_socket:
                listener = testing::listen_unix(testing_socket());
                break;
            case Entry::full_socket:
                listener = testing::listen_unix(testing_socket(), 0);
                queued = posix::connect_unix(testing_socket()).value();
                ASSERT_EQ(testing::connect_outcome(testing_socket()),
                          "Resource temporarily unavailable (os error 11)");
                break;
        }
        std::optional<ChildProcess> lookalike;
        if (c.xvfb_running) {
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
            // pgrep reads the command line, which the exec may put in place only after the spawn
            // has returned.
            const std::string shown = "Xvfb " + display_;
            ASSERT_TRUE(wait_for([&] { return command_line(lookalike->pid()).find(shown) != std::string::npos; }));
        }
        if (listener) {
            // The runner's first probe, a plain connection set-up, would wait for good for an
            // answer from the listener, so the start is called here, with the same PATH.
            const char* old_path = std::getenv("PATH");
            const std::string path = old_path != nullptr ? old_path : "";
            // Its result is what PATH arranges (no Xvfb to start); only the socket tells.
            ::setenv("PATH", bin.c_str(), 1);
            (void)start_xvfb(display_);
            ::setenv("PATH", path.c_str(), 1);
        } else {
            const auto r = testing::run_runner(dir_.path(), {"--display", display_, "--limit", "0"},
                                               {{"PATH", bin.string()}});
            EXPECT_EQ(r.status, 1U);
            EXPECT_EQ(r.err, "korvex-test-runner: cannot start Xvfb on " + display_ + "\n");
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(testing_socket())), c.kept);
    }
}

// A server that pgrep's pattern misses (an option stands before the display) and that refuses the
// runner (it has no authorisation) is alive all the same: the start gives up, and the server keeps
// its socket file, through which an authorised client still reaches it.
TEST_F(Supervisor, LiveServerThatRefusesTheRunnerKeepsItsSocket) {
    const std::string cookie = random_cookie();
    const auto authority = dir_ / "authority";
    write_authority(authority, cookie);
    auto spawned = start_own_server({"-auth", authority.string(), display_, "-screen", "0", "640x480x24"});
    ASSERT_TRUE(spawned);
    ChildProcess server = std::move(*spawned);
    ASSERT_TRUE(wait_for([&] { return set_up_through_file(testing_socket(), cookie); }));
    ASSERT_FALSE(set_up_through_file(testing_socket(), std::nullopt));  // as the runner will find it
    const auto before = posix::stat(testing_socket());
    ASSERT_TRUE(before);

    // The runner's own Xvfb finds the server's lock file and ends at once; the probe keeps being
    // refused until the start gives up.
    const auto r = testing::run_runner(dir_.path(), {"--display", display_, "--limit", "0"},
                                       {{"XAUTHORITY", (dir_ / "missing").string()}});
    EXPECT_EQ(r.status, 1U);
    // Before it, libxcb itself writes the server's reason for each refused probe.
    const std::string message = "korvex-test-runner: cannot start Xvfb on " + display_ + "\n";
    ASSERT_TRUE(r.err.ends_with(message)) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.size() - message.size()).find("runner:"), std::string::npos) << r.err;
    const auto after = posix::stat(testing_socket());
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->st_dev, before->st_dev);
    EXPECT_EQ(after->st_ino, before->st_ino);
    EXPECT_TRUE(set_up_through_file(testing_socket(), cookie));
    const auto stopped = server.try_wait();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->has_value());  // still the same server
    ASSERT_TRUE(server.stop_gracefully());
}

}  // namespace
}  // namespace korvex
