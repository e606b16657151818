// The report's text and file, the fixed-point forms, the progress line and the summary.

#include "korvex/runner/report.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <cstddef>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvex/common/posix.hpp"
#include "korvex/runner/stop_signals.hpp"
#include "held_calls.hpp"
#include "planted.hpp"

namespace korvex {
namespace {

ResultRow row(std::string name, std::string build, std::string draw, std::string exit) {
    return ResultRow{.name = std::move(name), .build = std::move(build), .draw = std::move(draw), .hover = "PASS",
                     .click = "NORESP", .key = "PASS", .exit = std::move(exit)};
}

TEST(Report, CsvQuote) {
    struct Case {
        std::string_view field;
        std::string_view written;
    };
    static constexpr Case CASES[] = {
        {"", ""},
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"\r", "\r"},
        {"a\r\nb", "\"a\r\nb\""},
        {"semi; colon", "semi; colon"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.field));
        EXPECT_EQ(csv_quote(c.field), c.written);
    }
}

TEST(Report, FixedFormsRoundTheExactValueHalfToEven) {
    struct Case {
        double value;
        int digits;
        std::string_view text;
    };
    static constexpr Case CASES[] = {
        {99.96, 1, "100.0"}, {3.04, 1, "3.0"},  {0.0, 1, "0.0"},   {100.0, 1, "100.0"},
        {0.25, 1, "0.2"},    {0.75, 1, "0.8"},  {0.35, 1, "0.3"},  // 0.35 is just below one half
        {0.45, 1, "0.5"},    // 0.45 is just above
        {0.5, 0, "0"},       {1.5, 0, "2"},     {2.5, 0, "2"},     {3.5, 0, "4"},
        {2.4999, 0, "2"},    {2.5000001, 0, "3"}, {1234.0, 0, "1234"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_fixed(c.value, c.digits), c.text);
    }
}

TEST(Report, ElapsedSecondsAreWholeSecondsPlusNanoseconds) {
    using namespace std::chrono;
    EXPECT_EQ(elapsed_seconds(seconds(2) + nanoseconds(500'000'000)), 2.5);
    EXPECT_EQ(format_fixed(elapsed_seconds(seconds(2) + milliseconds(500)), 0), "2");
    EXPECT_EQ(format_fixed(elapsed_seconds(seconds(3) + milliseconds(500)), 0), "4");
    EXPECT_EQ(format_fixed(elapsed_seconds(nanoseconds(0)), 0), "0");
}

TEST(Report, TextHasHeaderAndQuotedRowsEachEndingInALineFeed) {
    ResultRow a = row("GtkButton", "PASS", "PASS", "PASS");
    a.notes = "minimal but real click response (12 px)";
    a.modal_pct = "97.3";
    a.distinct = "14";
    a.hover_diff = "300";
    a.pressed_diff = "12";
    a.released_diff = "3";
    a.key_diff = "0";
    ResultRow b = row("W", "FAIL", "FAIL", "FAIL");
    b.notes = "note, with \"quotes\"";
    const ResultRow rows[] = {a, b};
    EXPECT_EQ(report_text(rows),
              "name,build,draw,hover,click,key,exit,notes,modal_pct,distinct,hover_diff,pressed_diff,released_diff,"
              "key_diff\n"
              "GtkButton,PASS,PASS,PASS,NORESP,PASS,PASS,minimal but real click response (12 px),97.3,14,300,12,3,0\n"
              "W,FAIL,FAIL,PASS,NORESP,PASS,FAIL,\"note, with \"\"quotes\"\"\",,,,,,\n");
}

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct stat lstat_of(const fs::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A report of `n` rows, each about 60 bytes long.
std::vector<ResultRow> rows_of(std::size_t n, const std::string& prefix = "Widget") {
    std::vector<ResultRow> rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(row(prefix + std::to_string(i), "PASS", "PASS", "PASS"));
    }
    return rows;
}

class ReportFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("report_file_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A test may lock a folder (mode 0555) and stop at a failed check before it opens it again;
    // only root could then empty it. Each folder is opened before the walk goes into it.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entry_ec;
            if (it->symlink_status(entry_ec).type() == fs::file_type::directory) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry_ec);
            }
        }
        fs::remove_all(dir_);
    }
    // The names in `folder`: a temporary file left behind shows here.
    static std::set<std::string> entries(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.insert(e.path().filename().string());
        }
        return names;
    }
    fs::path dir_;
    const std::vector<ResultRow> one_ = rows_of(1);
    const std::vector<ResultRow> two_ = rows_of(2);
};

TEST_F(ReportFile, CreatesTheFolderAndReplacesTheWholeFile) {
    const auto out = dir_ / "a" / "b" / "results.csv";
    ASSERT_TRUE(write_report(out, two_));
    ASSERT_TRUE(write_report(out, one_));
    EXPECT_EQ(read_file(out), report_text(one_));  // nothing of the longer earlier text is left
    EXPECT_EQ(entries(out.parent_path()), std::set<std::string>{"results.csv"});
}

TEST_F(ReportFile, ANewReportHas0644LessTheUmaskAndAnOldOneKeepsItsMode) {
    struct Case {
        mode_t umask;
        mode_t created;
    };
    static constexpr Case CASES[] = {{022, 0644}, {027, 0640}, {0, 0644}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.umask);
        const auto out = dir_ / ("r" + std::to_string(c.umask) + ".csv");
        const mode_t previous = ::umask(c.umask);
        const bool created = static_cast<bool>(write_report(out, one_));
        ::umask(previous);
        ASSERT_TRUE(created);
        EXPECT_EQ(lstat_of(out).st_mode & 07777, c.created);
    }
    const auto out = dir_ / "kept.csv";
    ASSERT_TRUE(write_report(out, one_));
    ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
    const ino_t before = lstat_of(out).st_ino;
    ASSERT_TRUE(write_report(out, two_));
    const struct stat after = lstat_of(out);
    EXPECT_NE(after.st_ino, before);  // a new file took the name: the old one was never cut
    EXPECT_EQ(after.st_mode & 07777, 0604U);
    EXPECT_EQ(read_file(out), report_text(two_));
}

TEST_F(ReportFile, ALinkStaysALinkAndTheEndOfItsChainIsReplaced) {
    // out -> hop (absolute) -> sub/target.csv (relative to hop's folder).
    fs::create_directories(dir_ / "sub");
    const auto target = dir_ / "sub" / "target.csv";
    ASSERT_TRUE(write_report(target, one_));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_symlink("sub/target.csv", dir_ / "hop");
    fs::create_symlink(dir_ / "hop", dir_ / "out.csv");
    ASSERT_TRUE(write_report(dir_ / "out.csv", two_));
    EXPECT_TRUE(fs::is_symlink(dir_ / "out.csv"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
    EXPECT_EQ(read_file(target), report_text(two_));
    EXPECT_EQ(lstat_of(target).st_mode & 07777, 0600U);
    EXPECT_EQ(entries(dir_ / "sub"), std::set<std::string>{"target.csv"});
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"hop", "out.csv", "sub"}));

    // A dangling link: its target is created, and the link stays.
    fs::create_symlink("sub/new.csv", dir_ / "dangling.csv");
    ASSERT_TRUE(write_report(dir_ / "dangling.csv", one_));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.csv"));
    EXPECT_EQ(read_file(dir_ / "sub" / "new.csv"), report_text(one_));

    // A link to a folder on the way is followed too.
    fs::create_symlink("sub", dir_ / "via");
    ASSERT_TRUE(write_report(dir_ / "via" / "target.csv", one_));
    EXPECT_TRUE(fs::is_symlink(dir_ / "via"));
    EXPECT_EQ(read_file(target), report_text(one_));
}

TEST_F(ReportFile, LinksPlantedInASharedFolderAreNeverWrittenThrough) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    const auto shared = dir_ / "shared";
    testing::make_shared_folder(shared);
    const auto mine = dir_ / "mine";  // the user's own files, which the plants point at
    fs::create_directories(mine);
    std::ofstream(mine / "notes.txt") << "my notes";
    // No temporary name fits beside a name of 250 bytes: the report would be written in place.
    const std::string long_name(250, 'r');
    struct Case {
        std::string planted;
        fs::path target;
        fs::path out;  // below the shared folder
    };
    const Case cases[] = {
        {"results.csv", mine / "notes.txt", "results.csv"},
        {"dangling.csv", mine / "created.csv", "dangling.csv"},
        {long_name, mine / "notes.txt", long_name},
        {"reports", mine, "reports/results.csv"},  // a folder on the way
        {"nested", mine, "nested/new/results.csv"},  // and one below which folders would be made
    };
    std::set<std::string> planted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        testing::plant_link(c.target, shared / c.planted);
        planted.insert(c.planted);
        const auto r = write_report(shared / c.out, two_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Too many levels of symbolic links (os error 40)");
    }
    EXPECT_EQ(read_file(mine / "notes.txt"), "my notes");
    EXPECT_EQ(entries(mine), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(entries(shared), planted);  // no temporary file either
}

// The outcome of write_report: the error's text, or "written".
std::string write_outcome(const fs::path& out, std::span<const ResultRow> rows) {
    const auto r = write_report(out, rows);
    return r ? std::string("written") : r.error().message;
}

// write_outcome in a child process that is the user `user` (0: root).
std::string write_as(uid_t user, const fs::path& out, std::span<const ResultRow> rows) {
    return testing::run_in_child_as(user, [&](int channel) {
               (void)posix::write_all(channel, write_outcome(out, rows));
               return 0;
           })
        .text;
}

// write_report as a user who may not write into a root-owned folder: as "nobody" when the test
// runs as root (root passes every permission check), and directly otherwise.
std::string write_unprivileged(const fs::path& out, std::span<const ResultRow> rows) {
    return ::geteuid() != 0 ? write_outcome(out, rows) : write_as(testing::OTHER_USER, out, rows);
}

TEST_F(ReportFile, WhereNoFileCanBeMadeBesideItTheReportIsWrittenInPlace) {
    // A folder we cannot write to, a report we can.
    const auto locked = dir_ / "locked";
    fs::create_directories(locked);
    const auto out = locked / "results.csv";
    ASSERT_TRUE(write_report(out, two_));
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const ino_t before = lstat_of(out).st_ino;
    EXPECT_EQ(write_unprivileged(out, one_), "written");
    EXPECT_EQ(lstat_of(out).st_ino, before);
    EXPECT_EQ(read_file(out), report_text(one_));

    // A report we may not write, in a folder we may: refused as before, not replaced.
    const auto open_dir = dir_ / "open";
    fs::create_directories(open_dir);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
    const auto read_only = open_dir / "results.csv";
    ASSERT_TRUE(write_report(read_only, two_));
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    EXPECT_EQ(write_unprivileged(read_only, one_), "Permission denied (os error 13)");
    EXPECT_EQ(read_file(read_only), report_text(two_));
    EXPECT_EQ(entries(open_dir), std::set<std::string>{"results.csv"});
}

// Whether the open flags `flags` are the in-place write's: a file made where none is, but not the
// O_EXCL of a temporary file.
bool is_in_place_open(std::uint64_t flags) { return (flags & O_CREAT) != 0 && (flags & O_EXCL) == 0; }

// The calls an in-place write can make from its open to its end.
const std::initializer_list<int> WRITE_CALLS = {__NR_openat, __NR_fcntl,     __NR_newfstatat, __NR_fstat,
                                                __NR_rt_sigprocmask, __NR_fallocate, __NR_lseek, __NR_write,
                                                __NR_pwrite64, __NR_ftruncate, __NR_close};

// An in-place write, with a stop signal sent while one of its system calls is held: each call from
// the open to the end in turn, by a seccomp listener (the kernel's own way to hold a call, so the
// moment is exact, not timed). Where the writer is not holding the stop signals, the runner's own
// handler takes the signal at once and ends the process; where it is, the call goes on and the
// signal waits. Either way the file must hold the old text or the whole new one: never an empty
// or a cut report.
TEST_F(ReportFile, AStopSignalAtAnyStepOfAnInPlaceWriteFindsTheOldOrTheWholeNewText) {
    // No temporary name fits beside a name of 250 bytes: the report is written in place. A longer
    // and a shorter new text: a shorter one written over the old is cut only by the last step.
    const auto out = dir_ / std::string(250, 'r');
    struct Case {
        std::size_t old_rows;
        std::size_t new_rows;
    };
    static constexpr Case CASES[] = {{2, 3}, {3, 1}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::to_string(c.old_rows) + " rows, then " + std::to_string(c.new_rows));
        const std::vector<ResultRow> old_rows = rows_of(c.old_rows);
        const std::vector<ResultRow> new_rows = rows_of(c.new_rows, "Other");  // differs from the first byte of a row
        const std::string old_text = report_text(old_rows);
        const std::string new_text = report_text(new_rows);
        std::set<std::string> found;
        for (int step = 0;; ++step) {
            ASSERT_LT(step, 200) << "the write never ended";
            ASSERT_TRUE(write_report(out, old_rows));
            const auto outcome = testing::run_in_child([&](int channel) {
                install_stop_signal_handlers();
                int count = -1;  // the in-place open is step 0
                const bool listening = testing::hold_calls(WRITE_CALLS, [&](const testing::HeldCall& call) {
                    if (count < 0 && !(call.nr == __NR_openat && is_in_place_open(call.args[2]))) {
                        return;
                    }
                    if (++count != step) {
                        return;
                    }
                    (void)posix::write_all(channel, std::to_string(call.nr));
                    ::kill(::getpid(), SIGTERM);
                    while (!testing::thread_blocks(call.tid, SIGTERM)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
                if (!listening) {
                    return 77;
                }
                (void)write_report(out, new_rows);
                return 0;
            });
            if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 77) {
                GTEST_SKIP() << "this kernel offers no seccomp listener";
            }
            const std::string now = read_file(out);
            if (outcome.text.empty()) {  // no call left to hold: the write ran to its end unstopped
                EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << outcome.status;
                EXPECT_EQ(now, new_text);
                break;
            }
            SCOPED_TRACE("step " + std::to_string(step) + ", system call " + outcome.text);
            ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
            EXPECT_EQ(WTERMSIG(outcome.status), SIGTERM);
            EXPECT_TRUE(now == old_text || now == new_text) << "a report of " << now.size() << " bytes";
            found.insert(now == old_text ? "old" : now == new_text ? "new" : "cut");
        }
        // The signal came both before the writer held it and while it did.
        EXPECT_EQ(found, (std::set<std::string>{"new", "old"}));
    }
}

TEST_F(ReportFile, AFailedRewriteLeavesThePreviousReportAndNoTemporaryFile) {
    const auto out = dir_ / "results.csv";
    ASSERT_TRUE(write_report(out, one_));
    // A file size limit below the new text stands in for a full disk: the write fails part way
    // (a real full disk is in the end-to-end tests).
    const std::vector<ResultRow> many = rows_of(200);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = write_report(out, many);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "File too large (os error 27)");
    EXPECT_EQ(read_file(out), report_text(one_));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"results.csv"});
}

TEST_F(ReportFile, FailuresGiveTheSystemsText) {
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file") << "x";
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    struct Case {
        fs::path out;
        std::string_view message;
    };
    const Case cases[] = {
        {dir_ / "folder", "Is a directory (os error 21)"},
        {dir_ / "file" / "results.csv", "Not a directory (os error 20)"},
        {dir_ / "loop-a", "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = write_report(c.out, one_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"file", "folder", "loop-a", "loop-b"}));
}

TEST_F(ReportFile, AFifoWithoutAReaderFailsAtOnceAndWithOneGetsTheWholeText) {
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto alone = write_report(fifo, one_);  // returns rather than waiting for a reader
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message, "No such device or address (os error 6)");

    // More than a pipe holds, so that the writer must wait for the reader: a write left
    // non-blocking would fail with EAGAIN. The test's own writer end keeps the reader from
    // seeing the end before write_report has opened the FIFO.
    const std::vector<ResultRow> many = rows_of(4000);
    auto reader = posix::open(fifo, O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(reader);
    auto keeper = posix::open(fifo, O_WRONLY);
    ASSERT_TRUE(keeper);
    ASSERT_TRUE(posix::set_nonblocking(reader->get(), false));
    Result<void> written = fail("not run");
    std::thread writer([&] {
        written = write_report(fifo, many);
        keeper->reset();
    });
    const auto got = posix::read_all(reader->get(), 1 << 20);
    writer.join();
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), report_text(many));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ReportFile, DescriptorLinksAndDevicesAreWrittenDirectlyNeverReplaced) {
    // /dev/fd/N is what /dev/stdout is: a link through /proc to an open descriptor.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const posix::Fd pipe_read(fds[0]);
    posix::Fd pipe_write(fds[1]);
    ASSERT_TRUE(write_report("/dev/fd/" + std::to_string(pipe_write.get()), one_));
    pipe_write.reset();
    const auto piped = posix::read_all(pipe_read.get(), 1 << 16);
    ASSERT_TRUE(piped);
    EXPECT_EQ(std::string(piped->begin(), piped->end()), report_text(one_));

    // Standard output sent to a file: the file is written over, not replaced, so that the
    // descriptor still names it.
    const auto log = dir_ / "log";
    ASSERT_TRUE(write_report(log, two_));
    auto held = posix::open(log, O_WRONLY);
    ASSERT_TRUE(held);
    const ino_t before = lstat_of(log).st_ino;
    ASSERT_TRUE(write_report("/dev/fd/" + std::to_string(held->get()), one_));
    EXPECT_EQ(lstat_of(log).st_ino, before);
    EXPECT_EQ(read_file(log), report_text(one_));

    ASSERT_TRUE(write_report("/dev/null", one_));
    EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode));
}

TEST_F(ReportFile, ASecondLinkAtANameWrittenInPlaceIsRefusedAndItsFileKept) {
    // A hard link to one of the user's files, planted at a name that is written in place (no
    // temporary name fits beside 250 bytes): writing it would write over that file.
    const auto mine = dir_ / "notes.txt";
    std::ofstream(mine) << "my notes";
    const auto out = dir_ / std::string(250, 'r');
    fs::create_hard_link(mine, out);
    const auto r = write_report(out, one_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Too many links (os error 31)");
    EXPECT_EQ(read_file(mine), "my notes");
}

// What a reader of the FIFO `fifo` gets from one write_report of `rows` (a text a pipe holds), and
// the write's outcome.
std::pair<std::string, std::string> read_through_fifo(const fs::path& fifo, std::span<const ResultRow> rows) {
    auto reader = posix::open(fifo, O_RDONLY | O_NONBLOCK);
    if (!reader) {
        return {"no reader: " + reader.error().message, ""};
    }
    const auto r = write_report(fifo, rows);
    const auto got = posix::read_all(reader->get(), 1 << 20);  // the writer is gone: no wait
    return {r ? std::string("written") : r.error().message,
            got ? std::string(got->begin(), got->end()) : got.error().message};
}

TEST_F(ReportFile, AFifoPlantedByAnotherUserGetsNothingAndTheUsersOwnGetsTheReport) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    const auto shared = dir_ / "shared";
    testing::make_shared_folder(shared);
    testing::plant_fifo(shared / "planted.csv");
    using Outcome = std::pair<std::string, std::string>;
    EXPECT_EQ(read_through_fifo(shared / "planted.csv", one_), Outcome("Permission denied (os error 13)", ""));

    // The user's own FIFO, in the shared folder or a private one, and a device in /dev.
    ASSERT_EQ(::mkfifo((shared / "mine.csv").c_str(), 0600), 0);
    EXPECT_EQ(read_through_fifo(shared / "mine.csv", one_), Outcome("written", report_text(one_)));
    ASSERT_TRUE(write_report("/dev/null", one_));
}

// A regular file that another user left at the report's name in a shared sticky folder, where the
// report is written in place: as an ordinary user, whom the sticky folder refuses the rename over
// another user's file, and as root with a name too long for a temporary name beside it. Whoever
// left it would read every report and could change it: refused as the kernel's own protection
// refuses it. The user's own file and the folder owner's are written.
TEST_F(ReportFile, AnotherUsersFileInASharedStickyFolderIsNotWrittenInto) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    const std::string long_name(250, 'r');
    struct Case {
        const char* tag;
        std::string name;
        uid_t runner;
        uid_t file_owner;
        std::string outcome;
    };
    // The folder belongs to the other user, as make_shared_folder makes it.
    const Case cases[] = {
        {"a third user's, as an ordinary user", "results.csv", testing::ORDINARY_USER, testing::THIRD_USER,
         "Permission denied (os error 13)"},
        {"a third user's, as root", long_name, 0, testing::THIRD_USER, "Permission denied (os error 13)"},
        {"the folder owner's", "results.csv", testing::ORDINARY_USER, testing::OTHER_USER, "written"},
        {"the user's own", long_name, testing::ORDINARY_USER, testing::ORDINARY_USER, "written"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto shared = dir_ / ("sticky" + std::to_string(n++));
        testing::make_shared_folder(shared);
        const auto out = shared / c.name;
        testing::plant_file(out, "their text", c.file_owner);
        const ino_t before = lstat_of(out).st_ino;
        EXPECT_EQ(write_as(c.runner, out, one_), c.outcome);
        EXPECT_EQ(read_file(out), c.outcome == "written" ? report_text(one_) : "their text");
        EXPECT_EQ(lstat_of(out).st_ino, before);  // never replaced: each of these is written in place
        EXPECT_EQ(entries(shared), std::set<std::string>{c.name});
    }
}

// Where such a file is replaced by rename instead (by root, or by the owner of the sticky folder),
// the report that takes its name is not handed to whoever left it: it is the user's own, with the
// mode of a new report, not the planted file's owner and bits (here 06666, set-id bits and all).
// A file of the folder's owner keeps its owner and mode, as any report the user may replace.
TEST_F(ReportFile, AFileAnotherUserLeftInASharedStickyFolderIsReplacedByTheUsersOwn) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* tag;
        uid_t runner;
        uid_t folder_owner;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
        uid_t owner_after;
        mode_t mode_after;
    };
    const Case cases[] = {
        {"a third user's, as root", 0, testing::OTHER_USER, 01777, testing::THIRD_USER, 06666, 0, 0644},
        {"a third user's, in the user's own folder that a group shares", testing::ORDINARY_USER,
         testing::ORDINARY_USER, 01770, testing::THIRD_USER, 0666, testing::ORDINARY_USER, 0644},
        {"the folder owner's, as root", 0, testing::OTHER_USER, 01777, testing::OTHER_USER, 0604,
         testing::OTHER_USER, 0604},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto shared = dir_ / ("sticky_replaced" + std::to_string(n++));
        fs::create_directories(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        const auto out = shared / "results.csv";
        testing::plant_file(out, "their text", c.file_owner, c.file_mode);
        const ino_t before = lstat_of(out).st_ino;
        const mode_t previous = ::umask(022);
        EXPECT_EQ(write_as(c.runner, out, one_), "written");
        ::umask(previous);
        const struct stat after = lstat_of(out);
        EXPECT_NE(after.st_ino, before);  // replaced by rename, never written into
        EXPECT_EQ(after.st_uid, c.owner_after);
        EXPECT_EQ(after.st_mode & 07777, c.mode_after);
        EXPECT_EQ(read_file(out), report_text(one_));
        EXPECT_EQ(entries(shared), std::set<std::string>{"results.csv"});
    }
}

TEST_F(ReportFile, ANameEndingInASlashMakesOnlyTheFolderThatHoldsIt) {
    const auto r = write_report(dir_.string() + "/d/r.csv/", one_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir_ / "d"));
    EXPECT_TRUE(fs::is_empty(dir_ / "d"));  // no folder at the report's own name
    ASSERT_TRUE(write_report(dir_ / "d" / "r.csv", one_));  // so a later run can write it
}

// A report written in place on a small file system that fills up between two rewrites: the second
// finds no room, and the file is still the first whole report. In a mount namespace of a child
// process of its own, so that no mount outlives the test.
TEST_F(ReportFile, AFullDiskLeavesAReportWrittenInPlaceWhole) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a file system needs root";
    }
    const auto disk = dir_ / "disk";
    fs::create_directories(disk);
    const auto outcome = testing::run_in_child([&](int channel) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            (void)posix::write_all(channel, std::string("cannot mount: ") + std::strerror(errno));
            return 0;
        }
        const auto out = disk / std::string(250, 'r');  // written in place
        const std::vector<ResultRow> first = rows_of(1);
        const auto written = write_report(out, first);
        // The rest of the file system taken, block by block, as another writer would.
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                filler.flush();
            }
        }
        const auto second = write_report(out, rows_of(100));
        const std::string now = read_file(out);
        const std::string text = (written ? "" : "first failed; ") +
                                 (second ? std::string("written") : second.error().message) + "; " +
                                 (now == report_text(first) ? "the first report" : std::to_string(now.size()) + " bytes");
        (void)posix::write_all(channel, text);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(outcome.text, "No space left on device (os error 28); the first report");
}

TEST(Report, ProgressLineAndSummary) {
    ResultRow failing = row("Bad", "PASS", "FAIL", "PASS");
    failing.hover = "NORESP";
    const ResultRow rows[] = {row("A", "PASS", "PASS", "PASS"), failing, row("C", "FAIL", "FAIL", "FAIL")};
    EXPECT_EQ(progress_line(25, 563, 41.5, rows), "[25/563] 42s elapsed; build+draw+exit PASS so far: 1");
    EXPECT_EQ(summary_text(3, 2.5, rows, "test-results/results.csv"),
              "DONE 3 in 2s\n"
              "build+draw+exit PASS: 1/3  hover PASS: 2  click PASS: 0  key PASS: 3\n"
              "failing build/draw/exit: Bad, C\n"
              "results: test-results/results.csv\n");
    EXPECT_EQ(summary_text(0, 0.4, {}, "x.csv"),
              "DONE 0 in 0s\n"
              "build+draw+exit PASS: 0/0  hover PASS: 0  click PASS: 0  key PASS: 0\n"
              "results: x.csv\n");
    EXPECT_EQ(failing_names(rows), (std::vector<std::string>{"Bad", "C"}));
}

}  // namespace
}  // namespace korvex
