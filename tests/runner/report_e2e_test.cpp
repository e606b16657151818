// The report of the built runner under faults, on a private Xvfb: killed at random moments with a
// reader polling the file, a disk that fills up (under a report replaced by rename and under one
// written in place), and an --out that is a FIFO or standard output.
// The demo's listing is made to fail, so that every widget fails its build at once and the runner
// rewrites its report as fast as it can, hundreds of times a second.

#include <atomic>
#include <csignal>
#include <fstream>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "korvex/common/catalog.hpp"
#include "korvex/common/posix.hpp"
#include "korvex/runner/report.hpp"
#include "planted.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DEMO_PATH;
using testing::ScratchDir;

const std::string LIST_FAILED = "korvex-test-runner: demo binary " + DEMO_PATH.string() + " failed --list\n";

// The report after the first `k` widgets of a run whose listing failed.
std::string report_after(std::size_t k) {
    std::vector<ResultRow> rows;
    for (std::size_t i = 0; i < k; ++i) {
        ResultRow row;
        row.name = std::string(WIDGET_CATALOG[i].name);
        row.build = row.draw = row.hover = row.click = row.key = row.exit = std::string(FAIL);
        row.notes = "demo binary missing or widget not in --list";
        rows.push_back(std::move(row));
    }
    return report_text(rows);
}

// The most widgets whose report takes at most `bytes`.
std::size_t most_widgets_within(std::size_t bytes) {
    std::size_t k = 0;
    while (report_after(k + 1).size() <= bytes) {
        ++k;
    }
    return k;
}

// The number of widgets whose report `text` is, exactly; nothing when it is no such report (empty,
// cut, or anything else).
std::optional<std::size_t> whole_report_rows(const std::string& text) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines == 0 || report_after(lines - 1) != text) {
        return std::nullopt;
    }
    return lines - 1;
}

std::optional<std::string> read_whole(const fs::path& path) {
    auto fd = posix::open(path, O_RDONLY);
    if (!fd) {
        return std::nullopt;
    }
    auto bytes = posix::read_all(fd->get(), 1 << 20);
    return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
}

// The entries of `folder` whose names start with ".": where a temporary file would be.
std::set<std::string> hidden_entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (const auto name = e.path().filename().string(); name.starts_with(".")) {
            names.insert(name);
        }
    }
    return names;
}

class ReportE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<testing::XvfbServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    std::vector<std::string> args(const fs::path& out, std::string_view limit) const {
        std::vector<std::string> a = {"--display", server_->display(), "--demo", DEMO_PATH.string(), "--no-shots",
                                      "--out",     out.string()};
        if (!limit.empty()) {
            a.insert(a.end(), {"--limit", std::string(limit)});
        }
        return a;
    }
    testing::RunnerResult run(const fs::path& out, std::string_view limit) const {
        return testing::run_runner(dir_.path(), args(out, limit), {{"KORVEX_DEMO_FAULT", "list-fail"}});
    }

    static inline std::unique_ptr<testing::XvfbServer> server_;
    ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Reads the report over and over on a thread of its own, for as long as it lives, and counts
// the reads that found a file that is not a whole report.
class ReportPoller {
public:
    explicit ReportPoller(fs::path out) : out_(std::move(out)), thread_([this] { poll(); }) {}
    ~ReportPoller() { finish(); }
    ReportPoller(const ReportPoller&) = delete;
    ReportPoller& operator=(const ReportPoller&) = delete;

    // Stops the polling; then the counts below hold still.
    void finish() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    [[nodiscard]] std::size_t reads() const { return reads_.load(); }
    [[nodiscard]] std::size_t bad_reads() const { return bad_reads_.load(); }
    [[nodiscard]] const std::string& first_bad() const { return first_bad_; }  // after finish()

private:
    void poll() {
        while (!stop_.load()) {
            const auto text = read_whole(out_);
            if (!text) {
                continue;  // not written yet, or removed between two runs
            }
            reads_.fetch_add(1);
            if (!whole_report_rows(*text) && bad_reads_.fetch_add(1) == 0) {
                first_bad_ = *text;
            }
        }
    }

    fs::path out_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reads_{0};
    std::atomic<std::size_t> bad_reads_{0};
    std::string first_bad_;
    std::thread thread_;
};

TEST_F(ReportE2E, KilledAtRandomMomentsWithAReaderPollingItTheReportIsNeverEmptyOrCut) {
    const auto out = dir_ / "results.csv";
    ReportPoller poller(out);

    // The first run goes to its end and shows how long a whole run takes; the kills fall in it.
    const auto start = std::chrono::steady_clock::now();
    const auto full = run(out, "");
    const auto whole_run = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(full.status, 1U);
    EXPECT_EQ(full.err, LIST_FAILED);
    EXPECT_EQ(whole_report_rows(read_whole(out).value_or("")), WIDGET_CATALOG.size());
    EXPECT_EQ(hidden_entries(dir_.path()), std::set<std::string>{});

    const auto seed = std::random_device{}();
    SCOPED_TRACE("kill times seeded with " + std::to_string(seed));
    std::mt19937 random(seed);
    // Within the first second at most, to keep the test short on a loaded machine.
    const auto window = std::min<std::chrono::steady_clock::duration>(whole_run, 1s);
    std::uniform_int_distribution<std::int64_t> when(0, std::chrono::duration_cast<std::chrono::microseconds>(window).count());
    // SIGKILL and SIGTERM by turns. SIGKILL can leave a temporary file behind (nothing can take
    // it away); a stop signal is held back while one exists, so that it never does.
    std::size_t cut_short = 0;
    for (int kill = 0; kill < 14; ++kill) {
        const bool term = kill % 2 == 1;
        SCOPED_TRACE(std::string(term ? "SIGTERM" : "SIGKILL") + " number " + std::to_string(kill));
        std::error_code ec;
        fs::remove(out, ec);
        auto runner = testing::start_runner(dir_.path(), args(out, ""), {{"KORVEX_DEMO_FAULT", "list-fail"}});
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        if (term) {
            ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
        } else {
            ASSERT_TRUE(runner.kill());
        }
        ASSERT_TRUE(runner.wait());
        // Killed before its first rewrite, a run leaves no report; otherwise a whole one.
        if (const auto text = read_whole(out)) {
            const auto rows = whole_report_rows(*text);
            EXPECT_TRUE(rows) << text->size() << " bytes";
            cut_short += rows && *rows < WIDGET_CATALOG.size() ? 1U : 0U;
        }
        if (term) {
            EXPECT_EQ(hidden_entries(dir_.path()), std::set<std::string>{});
        }
        for (const auto& left : hidden_entries(dir_.path())) {
            fs::remove(dir_ / left, ec);
        }
    }
    poller.finish();
    EXPECT_EQ(poller.bad_reads(), 0U) << "of " << poller.reads() << " reads; the first:\n" << poller.first_bad();
    EXPECT_GT(poller.reads(), 100U);
    EXPECT_GT(cut_short, 0U);  // the kills did fall inside runs
}

// A tmpfs mounted for one test and unmounted in every path. Mounting needs privileges that a
// developer's machine or a container may not give.
class Tmpfs {
public:
    Tmpfs(const fs::path& at, std::size_t bytes) : at_(at) {
        fs::create_directories(at_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_not_ = os_error(errno).message;
        }
    }
    ~Tmpfs() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& why_not() const { return why_not_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string why_not_;
};

TEST_F(ReportE2E, OnAFullDiskTheRewriteFailsWithItsMessageAndThePreviousReportStays) {
    // Two pages: a report of one page can be replaced while the old one is still there, but not
    // by one of two pages. The run goes on until even a write in place could not hold the report.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const Tmpfs disk(dir_ / "disk", 2 * page);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why_not();
    }
    const std::size_t last_fitting = most_widgets_within(page);
    const std::size_t limit = most_widgets_within(2 * page) + 1;
    const auto out = dir_ / "disk" / "results.csv";
    const auto r = run(out, std::to_string(limit));
    EXPECT_EQ(r.status, 1U);
    std::string err = LIST_FAILED;
    for (std::size_t k = last_fitting + 1; k <= limit; ++k) {
        err += "runner: cannot write " + out.string() + ": No space left on device (os error 28)\n";
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(read_whole(out), report_after(last_fitting));
    EXPECT_EQ(hidden_entries(dir_ / "disk"), std::set<std::string>{});
}

TEST_F(ReportE2E, OnAFullDiskAReportWrittenInPlaceStaysTheLastWholeOne) {
    // No temporary name fits beside a name of 250 bytes: every rewrite is in place, over the old
    // report. Two pages hold a report of two pages then, but not one of three.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const Tmpfs disk(dir_ / "disk", 2 * page);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why_not();
    }
    const std::size_t last_fitting = most_widgets_within(2 * page);
    const std::size_t limit = last_fitting + 2;
    const auto out = dir_ / "disk" / std::string(250, 'r');
    const auto r = run(out, std::to_string(limit));
    EXPECT_EQ(r.status, 1U);
    const std::string failed = "runner: cannot write " + out.string() + ": No space left on device (os error 28)\n";
    EXPECT_EQ(r.err, LIST_FAILED + failed + failed);
    EXPECT_EQ(read_whole(out), report_after(last_fitting));
}

TEST_F(ReportE2E, AFifoWithoutAReaderIsAWriteFailureAndTheRunGoesOn) {
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = run(fifo, "2");
    EXPECT_EQ(r.status, 1U);
    const std::string failed = "runner: cannot write " + fifo.string() + ": No such device or address (os error 6)\n";
    EXPECT_EQ(r.err, LIST_FAILED + failed + failed);
    EXPECT_NE(r.out.find("DONE 2 in "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ReportE2E, AFifoWithAReaderGetsEveryRewriteWhole) {
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reader = posix::open(fifo, O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(reader);
    // The test's own writer end keeps the reader from seeing the end between two rewrites; the
    // three reports fit in the FIFO, so the reading can wait for the run's end.
    auto keeper = posix::open(fifo, O_WRONLY);
    ASSERT_TRUE(keeper);
    const auto r = run(fifo, "3");
    EXPECT_EQ(r.status, 1U);
    EXPECT_EQ(r.err, LIST_FAILED);
    keeper->reset();
    ASSERT_TRUE(posix::set_nonblocking(reader->get(), false));
    const auto got = posix::read_all(reader->get(), 1 << 20);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), report_after(1) + report_after(2) + report_after(3));
}

TEST_F(ReportE2E, AReportPlantedInASharedFolderIsAWriteFailureAndTheRunGoesOn) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    const auto shared = dir_ / "shared";
    testing::make_shared_folder(shared);
    const auto notes = dir_ / "notes.txt";
    std::ofstream(notes) << "my notes";
    testing::plant_link(notes, shared / "results.csv");
    testing::plant_link(dir_ / "created.csv", shared / "dangling.csv");
    for (const auto& out : {shared / "results.csv", shared / "dangling.csv"}) {
        SCOPED_TRACE(out);
        const auto r = run(out, "2");
        EXPECT_EQ(r.status, 1U);
        const std::string failed =
            "runner: cannot write " + out.string() + ": Too many levels of symbolic links (os error 40)\n";
        EXPECT_EQ(r.err, LIST_FAILED + failed + failed);
        EXPECT_NE(r.out.find("DONE 2 in "), std::string::npos) << r.out;
    }
    EXPECT_EQ(testing::read_file(notes), "my notes");
    EXPECT_FALSE(fs::exists(dir_ / "created.csv"));
    EXPECT_EQ(hidden_entries(shared), std::set<std::string>{});
}

TEST_F(ReportE2E, StandardOutputGetsEveryRewriteBetweenTheConsoleLines) {
    const auto r = run("/dev/stdout", "2");
    EXPECT_EQ(r.status, 1U);
    EXPECT_EQ(r.err, LIST_FAILED);
    const std::string before = "components: 563\n" + report_after(1) + report_after(2) + "[2/2] ";
    EXPECT_TRUE(r.out.starts_with(before)) << r.out;
    EXPECT_TRUE(r.out.ends_with("results: /dev/stdout\n")) << r.out;
}

}  // namespace
}  // namespace korvex
