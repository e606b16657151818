// End-to-end runs of the built runner against the bundled demo on a private Xvfb: the rows each
// outcome gives, the report, the console lines, the arguments and the files that cannot be written.

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "korvex/runner/run_config.hpp"
#include "wait_until.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DEMO_PATH;
using testing::lines_of;
using testing::read_file;
using testing::read_report;
using testing::run_runner;
using testing::ScratchDir;
using Env = std::vector<std::pair<std::string, std::string>>;

// Report columns.
enum Col { NAME, BUILD, DRAW, HOVER, CLICK, KEY, EXIT, NOTES, MODAL, DISTINCT, HOVER_D, PRESSED_D, RELEASED_D, KEY_D };

// Runs the built runner as a separate process against a display that the suite owns, then checks
// its exit status, its console output and the files it leaves. The Xvfb is shared by the tests of
// a suite, while each test gets a fixture object and scratch folder of its own. A test usually
// calls run() and then rows(), which reads the report that run() directed into that folder.
class RunnerE2E : public ::testing::Test {
protected:
    // Called once for each suite. RunnerFaults inherits it and is a suite of its own, so it gets a
    // fresh server after the one before was torn down.
    static void SetUpTestSuite() { server_ = std::make_unique<testing::XvfbServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    // A fatal failure here keeps the test body from running, so the bodies can use server_ without
    // a null check.
    void SetUp() override { ASSERT_TRUE(server_) << "the suite's Xvfb did not start"; }

    // A run on the private server with absolute report and screenshot paths in the scratch folder.
    testing::RunnerResult run(std::vector<std::string> args, Env env = {}) {
        // The caller's arguments go after these. As the last value of an option counts, a test can
        // override a default by passing the option again.
        std::vector<std::string> full = {"--display", server_->display(), "--out", (dir_ / "results.csv").string(),
                                         "--shots", (dir_ / "shots").string()};
        full.insert(full.end(), args.begin(), args.end());
        return run_runner(dir_.path(), std::move(full), std::move(env));
    }
    std::vector<std::vector<std::string>> rows() { return read_report(dir_ / "results.csv"); }

    static inline std::unique_ptr<testing::XvfbServer> server_;
    // GoogleTest builds a new fixture for each test, with the current test already set, so the
    // folder can be named after it.
    ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(RunnerE2E, PassingRowWithMetricsConsoleLinesAndFiles) {
    // No --demo: the demo beside the runner is found; the default --out and --shots are relative.
    const auto r = run_runner(dir_.path(), {"--display", server_->display(), "--only", "GtkButton"});
    EXPECT_EQ(r.status, 0U) << r.err;
    EXPECT_EQ(r.err, "");
    const auto out = lines_of(r.out);
    ASSERT_EQ(out.size(), 5U) << r.out;
    // The count covers the whole listing, although --only picks a single widget to test.
    EXPECT_EQ(out[0], "components: 563");
    EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(\[1/1\] \d+s elapsed; build\+draw\+exit PASS so far: 1)")))
        << out[1];
    EXPECT_TRUE(std::regex_match(out[2], std::regex(R"(DONE 1 in \d+s)"))) << out[2];
    EXPECT_EQ(out[3], "build+draw+exit PASS: 1/1  hover PASS: 1  click PASS: 1  key PASS: 1");
    EXPECT_EQ(out[4], "results: test-results/results.csv");

    const auto report = read_report(dir_ / "test-results" / "results.csv");
    ASSERT_EQ(report.size(), 1U);
    const auto& row = report[0];
    // The range stops before MODAL and so holds eight columns: the name, six verdicts and the
    // notes, which are empty when nothing is worth noting.
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + MODAL),
              (std::vector<std::string>{"GtkButton", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS", ""}));
    EXPECT_TRUE(std::regex_match(row[MODAL], std::regex(R"(\d+\.\d)"))) << row[MODAL];
    for (int c : {DISTINCT, HOVER_D, PRESSED_D, RELEASED_D, KEY_D}) {
        EXPECT_TRUE(std::regex_match(row[static_cast<std::size_t>(c)], std::regex(R"(\d+)"))) << c;
    }
    EXPECT_GT(std::stoll(row[HOVER_D]), 50);

    EXPECT_EQ(read_file(dir_ / "screenshots" / "GtkButton.png").substr(0, 4), "\x89PNG");
    EXPECT_FALSE(fs::exists(dir_ / "screenshots" / "GtkButton.ppm"));
    const auto stderr_folder = dir_ / "tmp" / "korvex-runner-shots";
    EXPECT_TRUE(fs::is_regular_file(stderr_folder / "GtkButton.stderr"));
    struct stat st{};
    ASSERT_EQ(::stat(stderr_folder.c_str(), &st), 0);
    // The mask drops the file type bits. What is left must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    // The server the test started is still there.
    EXPECT_EQ(::kill(server_->pid(), 0), 0);
}

// One fault and the row it must give. The fault reaches the demo through the environment, which
// the runner passes on. The notes and err patterns must match the whole text, so an empty pattern
// demands empty text.
struct FaultCase {
    const char* label;
    const char* fault;
    std::vector<std::string> verdicts;  // build, draw, hover, click, key, exit
    const char* notes;                  // a regular expression for the whole field
    bool metrics;                       // modal_pct and distinct present
    // 1 when build, draw or exit fails, otherwise 0: a hover, click or key that fails does not
    // change it.
    std::uint32_t status;
    const char* err = "";               // a regular expression for the runner's standard error
    // When null, KORVEX_DEMO_FAULT_WIDGET is not set at all.
    const char* fault_widget = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class RunnerFaults : public RunnerE2E, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RunnerFaults, Row) {
    const FaultCase& c = GetParam();
    Env env = {{"KORVEX_DEMO_FAULT", c.fault}};
    if (c.fault_widget != nullptr) {
        env.emplace_back("KORVEX_DEMO_FAULT_WIDGET", c.fault_widget);
    }
    const auto r = run({"--demo", DEMO_PATH.string(), "--only", "GtkButton"}, env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    const auto report = rows();
    ASSERT_EQ(report.size(), 1U);
    const auto& row = report[0];
    // Fatal, because the checks below index the columns up to DISTINCT.
    ASSERT_EQ(row.size(), 14U);
    EXPECT_EQ(row[NAME], "GtkButton");
    // The half-open range from BUILD to NOTES covers columns 1 to 6, in the order of the verdicts
    // list.
    EXPECT_EQ(std::vector<std::string>(row.begin() + BUILD, row.begin() + NOTES), c.verdicts);
    EXPECT_TRUE(std::regex_match(row[NOTES], std::regex(c.notes))) << row[NOTES];
    EXPECT_EQ(!row[MODAL].empty() && !row[DISTINCT].empty(), c.metrics);
}

const std::vector<std::string> ALL_FAIL = {"FAIL", "FAIL", "FAIL", "FAIL", "FAIL", "FAIL"};
// Build counts as passed once the widget is in the demo's listing, so a demo that never shows a
// window still keeps that one PASS.
const std::vector<std::string> STARTED_ONLY = {"PASS", "FAIL", "FAIL", "FAIL", "FAIL", "FAIL"};
const std::vector<std::string> ALL_PASS = {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS"};
// FaultCase stores only the pointer from c_str(), so this string has to stay alive and unchanged
// while the tests run. Being a constant at namespace scope, it does.
const std::string LIST_FAILED = "korvex-test-runner: demo binary " + DEMO_PATH.string() + " failed --list\n";

// Notes from several steps are joined with "; " in the order of the steps, so a demo that dies on
// the click explains the key and exit failures as well. The click_minimal pattern accepts 11 to 50
// pixels: 1[1-9] gives 11 to 19, [2-4]\d gives 20 to 49, and 50 stands alone. Labels become part
// of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunnerFaults,
    ::testing::Values(
        // Build, start, window and draw.
        FaultCase{"list_omit", "list-omit", ALL_FAIL, "demo binary missing or widget not in --list", false, 1, "",
                  "GtkButton"},
        FaultCase{"list_fail", "list-fail", ALL_FAIL, "demo binary missing or widget not in --list", false, 1,
                  LIST_FAILED.c_str()},
        FaultCase{"list_hang", "list-hang", ALL_FAIL, "demo binary missing or widget not in --list", false, 1,
                  LIST_FAILED.c_str()},
        FaultCase{"list_crlf", "list-crlf", ALL_PASS, "", true, 0},
        FaultCase{"list_invalid_utf8", "list-invalid-utf8", ALL_PASS, "", true, 0},
        FaultCase{"list_flood", "list-flood", ALL_PASS, "", true, 0},
        FaultCase{"exit_at_start", "exit:3", STARTED_ONLY, "no window; exited rc=exit code: 3 at startup", false, 1},
        FaultCase{"no_window", "no-window", STARTED_ONLY, "no window within 10s; process alive, killed", false, 1},
        FaultCase{"late_window", "map-delay:2000", ALL_PASS, "", true, 0},
        FaultCase{"blank", "blank", {"PASS", "FAIL", "NORESP", "NORESP", "PASS", "PASS"},
                  R"(blank window: only \d+ non-bg px, modal 100\.0%; no visible hover response \(on_motion no-op\); )"
                  R"(no observable click response \(no pressed/focus visual, no on_click in demo\))",
                  true, 1},
        FaultCase{"no_map", "no-map", {"PASS", "FAIL", "FAIL", "FAIL", "PASS", "PASS"}, "default screenshot failed",
                  false, 1},
        // Hover, click, key and exit.
        FaultCase{"no_hover", "no-hover", {"PASS", "PASS", "NORESP", "PASS", "PASS", "PASS"},
                  R"(no visible hover response \(on_motion no-op\))", true, 0},
        FaultCase{"no_click", "no-click", {"PASS", "PASS", "PASS", "NORESP", "PASS", "PASS"},
                  R"(no observable click response \(no pressed/focus visual, no on_click in demo\))", true, 0},
        FaultCase{"click_minimal", "click-minimal", ALL_PASS, R"(minimal but real click response \((1[1-9]|[2-4]\d|50) px\))",
                  true, 0},
        FaultCase{"click_release_only", "click-release-only", ALL_PASS,
                  R"(click response visible only after release \(focus ring/state change\))", true, 0},
        FaultCase{"unmap_on_hover", "unmap-on-hover", {"PASS", "PASS", "FAIL", "FAIL", "PASS", "PASS"},
                  "hover screenshot failed; click screenshots failed", true, 0},
        FaultCase{"crash_on_click", "crash-on-click", {"PASS", "PASS", "PASS", "FAIL", "FAIL", "FAIL"},
                  R"(click screenshots failed; process died before key test rc=exited\(134\); )"
                  R"(already dead before close rc=exited\(134\))",
                  true, 1},
        FaultCase{"crash_on_key", "crash-on-key", {"PASS", "PASS", "PASS", "PASS", "FAIL", "FAIL"},
                  R"(crashed on keypress rc=exit code: 134; already dead before close rc=exited\(134\))", true, 1},
        FaultCase{"ignore_close", "ignore-close", {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
                  "hang on WM_DELETE_WINDOW; killed", true, 1},
        FaultCase{"close_exit", "close-exit:2", {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
                  "exit rc=exit code: 2", true, 1},
        FaultCase{"slow_close", "close-delay:3000", ALL_PASS, "", true, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.label); });

TEST_F(RunnerE2E, ReportFormatAndQuotingAcrossRows) {
    // Two widgets, the second blank: its note holds a comma, so the field is quoted.
    const auto r = run({"--demo", DEMO_PATH.string(), "--limit", "2", "--no-shots"},
                       {{"KORVEX_DEMO_FAULT", "blank"}, {"KORVEX_DEMO_FAULT_WIDGET", "GtkAccelLabel"}});
    EXPECT_EQ(r.status, 1U);
    const std::string text = read_file(dir_ / "results.csv");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const auto lines = lines_of(text);
    // The header and two rows. Fatal, because the checks below index the lines.
    ASSERT_EQ(lines.size(), 3U) << text;
    EXPECT_EQ(lines[0],
              "name,build,draw,hover,click,key,exit,notes,modal_pct,distinct,hover_diff,pressed_diff,released_diff,key_diff");
    // The two commas at the end enclose the empty notes field, which is written without quotes.
    EXPECT_TRUE(lines[1].starts_with("GtkAboutDialog,PASS,PASS,PASS,PASS,PASS,PASS,,")) << lines[1];
    // [^"]* keeps the match inside the quoted notes. The five numbers after them are the metrics:
    // one colour fills the window, so modal is 100.0, distinct is 1 and the four differences are
    // 0.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(GtkAccelLabel,PASS,FAIL,NORESP,NORESP,PASS,PASS,)"
                                                      R"("blank window: only \d+ non-bg px, modal 100\.0%; [^"]*",)"
                                                      R"(100\.0,1,0,0,0,0)")))
        << lines[2];
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(fs::exists(dir_ / "shots"));  // --no-shots
    // The name directly follows the colon and ends the line, so the widget that passed is not
    // listed.
    EXPECT_TRUE(r.out.find("failing build/draw/exit: GtkAccelLabel\n") != std::string::npos) << r.out;
}

TEST_F(RunnerE2E, LimitZeroTestsNothingAndWritesNoReport) {
    // Zero is a real limit, not a way to ask for no limit.
    const auto r = run({"--demo", DEMO_PATH.string(), "--limit", "0"});
    EXPECT_EQ(r.status, 0U);
    // The results line names the report path even though no report is written.
    EXPECT_EQ(r.out, "components: 563\nDONE 0 in 0s\n"
                     "build+draw+exit PASS: 0/0  hover PASS: 0  click PASS: 0  key PASS: 0\n"
                     "results: " + (dir_ / "results.csv").string() + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "results.csv"));
}

TEST_F(RunnerE2E, UnknownOnlyNameEndsWithStatusTwoBeforeAnyComponentsLine) {
    // Widget names are case-sensitive: the listing has GtkButton. The name can be checked only
    // after the demo has been listed, yet it ends with the same status as a bad argument.
    const auto r = run({"--demo", DEMO_PATH.string(), "--only", "gtkbutton"});
    EXPECT_EQ(r.status, 2U);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvex-test-runner: unknown widget 'gtkbutton'\n");
}

TEST_F(RunnerE2E, UnwritableReportAndShotsPathThatIsAFileLeaveTheRunGoing) {
    fs::create_directories(dir_ / "report-is-a-folder");
    std::ofstream(dir_ / "shots-file") << "x";
    const auto out = dir_ / "report-is-a-folder";
    const auto r = run_runner(dir_.path(), {"--display", server_->display(), "--demo", DEMO_PATH.string(), "--limit",
                                            "2", "--out", out.string(), "--shots", (dir_ / "shots-file").string()});
    // Both widgets pass, and files that cannot be written do not count against the status.
    EXPECT_EQ(r.status, 0U) << r.err;
    const std::string shots = "runner: cannot create shots dir: Not a directory (os error 20)\n";
    const std::string report = "runner: cannot write " + out.string() + ": Is a directory (os error 21)\n";
    // Two messages for each of the two widgets, the screenshot's before the report's. The report
    // is therefore attempted after each widget, not once at the end, and a first failure does not
    // stop later attempts.
    EXPECT_EQ(r.err, shots + report + shots + report);
    EXPECT_TRUE(r.out.find("DONE 2 in ") != std::string::npos);
}

TEST_F(RunnerE2E, LaunchFailureOfAWidgetIsItsRowOnly) {
    // The listing works; before the second widget starts, the demo's path becomes a folder.
    const auto demo = dir_ / "demo-copy";
    // A copy, because the test deletes the file and the other tests need the real demo.
    fs::copy_file(DEMO_PATH, demo);
    // Returns while the runner is still working, unlike run_runner, so that the demo can be
    // swapped in the middle of the run.
    auto runner = testing::start_runner(dir_.path(), {"--display", server_->display(), "--demo", demo.string(),
                                                      "--limit", "2", "--no-shots", "--out",
                                                      (dir_ / "results.csv").string()});
    // The first widget's demo, not its "--list" run.
    ASSERT_TRUE(testing::wait_until([&] { return testing::widget_demo(runner.pid(), "GtkAboutDialog", "demo-copy"); },
                                    testing::deadline_in(20s)));
    // The running demo is not disturbed: Linux keeps an executable's file until the last process
    // using it ends. Executing a folder then fails with EACCES, which is error 13, even for root.
    fs::remove(demo);
    fs::create_directory(demo);
    auto status = runner.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1U);
    const auto report = rows();
    ASSERT_EQ(report.size(), 2U);
    // The first widget finishes normally although its file is gone.
    EXPECT_EQ(report[0][EXIT], "PASS") << report[0][NOTES];
    EXPECT_EQ(std::vector<std::string>(report[1].begin() + BUILD, report[1].begin() + NOTES), STARTED_ONLY);
    EXPECT_EQ(report[1][NOTES], "launch failed: Permission denied (os error 13)");
}

TEST_F(RunnerE2E, DemoThatLeavesAHelperHoldingItsOutputIsListedAndTested) {
    // As a toolkit that starts a session helper does: every start of the demo leaves a process
    // behind that inherits its streams and outlives it. The wrapper notes the helper's PID, then
    // becomes the real demo (the PID the runner started stays the demo's).
    const auto helpers = dir_ / "helpers";
    const auto demo = dir_ / "demo-with-helper";
    // $! is the PID of the background sleep, and exec replaces the shell without changing its PID.
    // The temporary stream closes at the end of the statement; a script still open for writing
    // could not be executed.
    std::ofstream(demo) << "#!/bin/sh\nsleep 30 &\necho $! >> '" << helpers.string() << "'\nexec '"
                        << DEMO_PATH.string() << "' \"$@\"\n";
    fs::permissions(demo, fs::perms::owner_all);

    // The helper keeps the inherited streams open for 30 seconds, so waiting for end of file on
    // them would outlast the demo by far. The listing must succeed all the same.
    const auto r = run({"--demo", demo.string(), "--only", "GtkButton"});
    // Each helper is stopped by the PID it noted, while it is still the helper (not a zombie).
    std::vector<pid_t> pids;
    std::istringstream noted(read_file(helpers));
    for (pid_t pid = 0; noted >> pid;) {
        pids.push_back(pid);
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses and may itself contain ") ", hence the search
        // from the end. In "123 (sleep) S 1" the match is at index 10, and the state letter is two
        // further on, at 12.
        if (const auto close = stat.rfind(") "); close != std::string::npos && stat.substr(close + 2, 1) != "Z") {
            ::kill(pid, SIGKILL);
        }
    }
    EXPECT_EQ(pids.size(), 2U) << "the listing and the widget's run each leave a helper";
    EXPECT_EQ(r.status, 0U);
    EXPECT_EQ(r.err, "");  // no "failed --list"
    const auto report = rows();
    ASSERT_EQ(report.size(), 1U);
    EXPECT_EQ(std::vector<std::string>(report[0].begin() + BUILD, report[0].begin() + NOTES), ALL_PASS)
        << report[0][NOTES];
}

// A plain TEST without the Xvfb fixture: help and bad arguments end the run before a display is
// needed.
TEST(RunnerArgs, MessagesAndStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::uint32_t status;
        std::string out;
        std::string err;
    };
    const std::string usage = std::string(USAGE) + "\n";
    // Help goes to standard output with status 0, errors to standard error with status 2. In the
    // last case the byte 0xff is not valid UTF-8, so it is printed as U+FFFD, whose three bytes
    // are ef bf bd, although the parser's own message keeps the raw byte.
    const Case cases[] = {
        {{"-h"}, 0, usage, ""},
        {{"--help", "--bogus"}, 0, usage, ""},
        {{"--bogus", "-h"}, 2, "", "korvex-test-runner: unknown argument: --bogus\n"},
        {{"--out=x"}, 2, "", "korvex-test-runner: unknown argument: --out=x\n"},
        {{""}, 2, "", "korvex-test-runner: unknown argument: \n"},
        {{"--limit", "-1"}, 2, "", "korvex-test-runner: --limit needs N\n"},
        {{"--out"}, 2, "", "korvex-test-runner: --out needs PATH\n"},
        {{"\xff"}, 2, "", "korvex-test-runner: unknown argument: \xef\xbf\xbd\n"},
    };
    ScratchDir dir("args");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto r = run_runner(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // A default-constructed iterator is the end, so equality means that the folder is empty.
    EXPECT_EQ(fs::directory_iterator(dir.path() / "tmp"), fs::directory_iterator());  // nothing was made
}

}  // namespace
}  // namespace korvex
