// The rules of a widget test and of the run that need no X server: verdicts and their notes, the
// widget box, the hover sweep, the demo's list, the socket path and the standard-error files.

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvex/runner/run_loop.hpp"
#include "korvex/runner/widget_test.hpp"
#include "korvex/runner/xvfb_supervisor.hpp"
#include "planted.hpp"

namespace korvex {
namespace {

// The verdict turns between 20 and 21 non-background pixels. The 99.96 case also pins the note's
// rounding to one decimal, so a window with 20 such pixels still reads "modal 100.0%".
TEST(WidgetRules, DrawVerdict) {
    EXPECT_EQ(draw_verdict({.non_bg = 21, .total = 100, .modal_pct = 79.0}), (Verdict{PASS, ""}));
    EXPECT_EQ(draw_verdict({.non_bg = 20, .total = 100, .modal_pct = 99.96}),
              (Verdict{FAIL, "blank window: only 20 non-bg px, modal 100.0%"}));
    EXPECT_EQ(draw_verdict({.non_bg = 0, .total = 100, .modal_pct = 100.0}),
              (Verdict{FAIL, "blank window: only 0 non-bg px, modal 100.0%"}));
}

// The limit is exclusive: 50 changed pixels still count as no response, 51 pass.
TEST(WidgetRules, HoverVerdict) {
    const Verdict quiet{NORESP, "no visible hover response (on_motion no-op)"};
    EXPECT_EQ(hover_verdict(0), quiet);
    EXPECT_EQ(hover_verdict(50), quiet);
    EXPECT_EQ(hover_verdict(51), (Verdict{PASS, ""}));
}

// Rows sit on both sides of each limit, and several satisfy more than one rule, so they pin the
// order. A pressed count above 50 passes outright, and 11 to 50 passes with the pixel count in its
// note, even when released is 900. Only then does a released count above 50 decide, which rescues
// a pressed value of -1. If neither passes, pressed -1 means failed screenshots, while 0 with
// released -1 is merely no response.
TEST(WidgetRules, ClickVerdictFirstMatchingRule) {
    struct Case {
        std::int64_t pressed;
        std::int64_t released;
        std::string_view verdict;
        std::string_view note;
    };
    static constexpr std::string_view AFTER = "click response visible only after release (focus ring/state change)";
    static constexpr std::string_view NONE = "no observable click response (no pressed/focus visual, no on_click in demo)";
    static constexpr std::string_view FAILED = "click screenshots failed";
    static constexpr Case CASES[] = {
        {51, 0, PASS, ""},
        {51, -1, PASS, ""},
        {11, 0, PASS, "minimal but real click response (11 px)"},
        {50, 900, PASS, "minimal but real click response (50 px)"},
        {10, 51, PASS, AFTER},
        {-1, 60, PASS, AFTER},
        {0, 51, PASS, AFTER},
        {10, 50, NORESP, NONE},
        {0, -1, NORESP, NONE},
        {-1, 40, FAIL, FAILED},
        {-1, -1, FAIL, FAILED},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::to_string(c.pressed) + "/" + std::to_string(c.released));
        EXPECT_EQ(click_verdict(c.pressed, c.released), (Verdict{c.verdict, std::string(c.note)}));
    }
}

TEST(WidgetRules, WidgetBoxAndSweep) {
    // Both coordinates gain 40, so x = -5 gives x0 = 35 and y = 10 gives y0 = 50. The 1000 x 800
    // request is cut to 720 x 520, and the centre follows the cut size: 35 + 360 = 395. Odd sizes
    // halve downwards: 101 gives 35 + 50 = 85.
    const WindowRect rect{.x = -5, .y = 10, .width = 300, .height = 200};
    EXPECT_EQ(widget_box(rect, 1000, 800),
              (WidgetBox{.x0 = 35, .y0 = 50, .bw = 720, .bh = 520, .cx = 395, .cy = 310, .cw = 300, .ch = 200}));
    EXPECT_EQ(widget_box(rect, 101, 51),
              (WidgetBox{.x0 = 35, .y0 = 50, .bw = 101, .bh = 51, .cx = 85, .cy = 75, .cw = 300, .ch = 200}));
    // Without a rectangle: the box at (140, 140) and an 800 x 600 capture.
    EXPECT_EQ(widget_box(std::nullopt, 150, 36),
              (WidgetBox{.x0 = 140, .y0 = 140, .bw = 150, .bh = 36, .cx = 215, .cy = 158, .cw = 800, .ch = 600}));
    // The 16-bit position is widened before the offset is added.
    EXPECT_EQ(widget_box(WindowRect{.x = 32767, .y = -32768, .width = 1, .height = 1}, 2, 2).x0, 32807);
    // Both extremes are checked: 32767 + 40 = 32807 no longer fits in 16 bits, and -32768 + 40 =
    // -32728 does.
    EXPECT_EQ(widget_box(WindowRect{.x = 32767, .y = -32768, .width = 1, .height = 1}, 2, 2).y0, -32728);

    const WidgetBox box = widget_box(rect, 150, 36);
    using P = std::pair<std::int32_t, std::int32_t>;
    // The expected points lie at step / 9 of the box, truncated: 150 * 1 / 9 = 16 and 150 * 8 / 9
    // = 133, so steps 1 and 8 both stay inside the edges.
    EXPECT_EQ(sweep_point(box, 1), (P{35 + 16, 50 + 4}));
    EXPECT_EQ(sweep_point(box, 8), (P{35 + 133, 50 + 32}));
}

TEST(WidgetRules, SplitWidgetList) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view output;
        V names;
    };
    // A newline ends a name rather than separating two, so empty output gives no names while a
    // lone newline gives one empty name. Just one carriage return is dropped, and only directly
    // before a newline; spaces stay. The invalid byte 0xff becomes U+FFFD, which is EF BF BD in
    // UTF-8.
    const Case cases[] = {
        {"", V{}},
        {"A\nB\n", V{"A", "B"}},
        {"A\r\nB\n", V{"A", "B"}},
        {"A\nB\r", V{"A", "B\r"}},
        {"A\n\nB", V{"A", "", "B"}},
        {"\n", V{""}},
        {"A\r\r\n", V{"A\r"}},
        {" A \n", V{" A "}},
        {"A\xff\n", V{"A\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output));
        EXPECT_EQ(split_widget_list(c.output), c.names);
    }
}

TEST(WidgetRules, FilterOnlyMatchesBytesExactly) {
    std::vector<const WidgetRecord*> all;
    for (const auto& r : WIDGET_CATALOG) {
        all.push_back(&r);
    }
    const std::string_view name = WIDGET_CATALOG[10].name;
    auto kept = all;
    filter_only(kept, name);
    ASSERT_EQ(kept.size(), 1U);
    // Comparing addresses shows that the catalog's own record is kept, not an equal one. The size
    // check before it also requires the name to be unique in the catalog.
    EXPECT_EQ(kept[0], &WIDGET_CATALOG[10]);
    // A trailing space, a missing first letter and an empty string must each match nothing; in
    // particular, an empty name does not mean "keep everything".
    for (const std::string& other : {std::string(name) + " ", std::string(name.substr(1)), std::string()}) {
        auto none = all;
        filter_only(none, other);
        EXPECT_TRUE(none.empty()) << other;
    }
}

TEST(WidgetRules, SocketPathAndWhenItMayBeRemoved) {
    struct Case {
        std::string_view display;
        std::string_view socket;
        bool removable;
    };
    // A path is built for any text, so the second function has to decide whether it may be
    // deleted. It accepts leading colons, digits and at most one dot followed by digits. "99"
    // shows why the path alone is not enough: it yields the same path as ":99" but is refused.
    static constexpr Case CASES[] = {
        {":99", "/tmp/.X11-unix/X99", true},
        {"::5", "/tmp/.X11-unix/X5", true},
        {":99.0", "/tmp/.X11-unix/X99.0", true},
        {":99.", "/tmp/.X11-unix/X99.", false},
        {":", "/tmp/.X11-unix/X", false},
        {"99", "/tmp/.X11-unix/X99", false},
        {":../../etc/passwd", "/tmp/.X11-unix/X../../etc/passwd", false},
        {":1/../../x", "/tmp/.X11-unix/X1/../../x", false},
        {":1.2.3", "/tmp/.X11-unix/X1.2.3", false},
        {"host:0", "/tmp/.X11-unix/Xhost:0", false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.display));
        EXPECT_EQ(x_socket_path(c.display), c.socket);
        EXPECT_EQ(plain_display_number(c.display), c.removable);
    }
}

// Gives each test a path of its own, with the process id in it so that parallel processes do not
// collide. SetUp clears leftovers but does not create the folder, so a test must make what it
// needs. remove_all deletes symbolic links themselves and leaves their targets alone.
class StderrFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("stderr_files_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(StderrFiles, FolderIsPrivateAndFilesAreEmptied) {
    const auto folder = dir_ / "deep" / "korvex-runner-shots";
    // Neither the folder nor its parents exist yet, so this call has to create the whole chain.
    create_stderr_folder(folder);
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    ::chmod(folder.c_str(), 0755);
    create_stderr_folder(folder);  // an existing folder of ours is made private again
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    std::ofstream(folder / "W.stderr") << "old text";
    const posix::Fd fd = open_stderr_file(folder, "W");
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);  // the demo's writes must not fail with EAGAIN
    EXPECT_EQ(std::filesystem::file_size(folder / "W.stderr"), 0U);
}

TEST_F(StderrFiles, PlantedLinksAndFifoAreRefusedAndTheTargetIsUntouched) {
    std::filesystem::create_directories(dir_);
    const auto target = dir_ / "victim";
    // The temporary stream closes at the end of this statement, so the 8 bytes are on disk before
    // any size is checked.
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, dir_ / "W.stderr");
    EXPECT_FALSE(open_stderr_file(dir_, "W").valid());
    EXPECT_EQ(std::filesystem::file_size(target), 8U);

    // A second hard link to the file: refused before anything is emptied.
    std::filesystem::create_hard_link(target, dir_ / "H.stderr");
    EXPECT_FALSE(open_stderr_file(dir_, "H").valid());
    EXPECT_EQ(std::filesystem::file_size(target), 8U);
    std::filesystem::remove(target);  // the file has one name again, and that name is ours
    // This success is also the control for the refusals around it: dir_ itself is acceptable, so
    // they come from the entries.
    EXPECT_TRUE(open_stderr_file(dir_, "H").valid());
    EXPECT_EQ(std::filesystem::file_size(dir_ / "H.stderr"), 0U);

    ASSERT_EQ(::mkfifo((dir_ / "F.stderr").c_str(), 0600), 0);
    EXPECT_FALSE(open_stderr_file(dir_, "F").valid());  // and it did not block waiting for a reader
    // Opening a file does not create its folder.
    EXPECT_FALSE(open_stderr_file(dir_ / "missing", "W").valid());
}

TEST_F(StderrFiles, AFolderThatIsNotPrivatelyOursIsNotWrittenInto) {
    const auto real = dir_ / "real";
    std::filesystem::create_directories(real);
    ::chmod(real.c_str(), 0700);
    std::filesystem::create_symlink(real, dir_ / "linked");
    EXPECT_FALSE(open_stderr_file(dir_ / "linked", "W").valid());  // the folder itself is a planted link

    ::chmod(real.c_str(), 0777);
    EXPECT_FALSE(open_stderr_file(real, "W").valid());  // others could plant entries in it
    // The refusal must come before the file is created, not after.
    EXPECT_FALSE(std::filesystem::exists(real / "W.stderr"));

    ::chmod(real.c_str(), 0700);
    if (::geteuid() == 0) {
        // Only root can hand a folder to another user; elsewhere this case cannot be made.
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(open_stderr_file(real, "W").valid());
        ASSERT_EQ(::chown(real.c_str(), 0, 0), 0);
    }
    // With owner and mode restored the same folder is accepted, so each refusal above was due to
    // the one thing changed.
    EXPECT_TRUE(open_stderr_file(real, "W").valid());
}

TEST_F(StderrFiles, AFolderLinkPlantedOnTheWayIsNotFollowed) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    const auto shared = dir_ / "shared";
    testing::make_shared_folder(shared);
    const auto mine = dir_ / "mine";
    std::filesystem::create_directories(mine);
    testing::plant_link(mine, shared / "tmp");  // as a temporary folder named through a shared one
    const auto folder = shared / "tmp" / "korvex-runner-shots";
    create_stderr_folder(folder);
    EXPECT_TRUE(std::filesystem::is_empty(mine));
    // The last folder now passes on its own, with the right owner and mode 0700, so only the link
    // earlier in the path can cause the refusal.
    std::filesystem::create_directory(mine / "korvex-runner-shots");  // even a private folder of ours
    ::chmod((mine / "korvex-runner-shots").c_str(), 0700);
    EXPECT_FALSE(open_stderr_file(folder, "W").valid());
    EXPECT_TRUE(std::filesystem::is_empty(mine / "korvex-runner-shots"));
}

}  // namespace
}  // namespace korvex
