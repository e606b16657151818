// Screenshot files with the real ImageMagick convert.

#include "korvex/runner/screenshot.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvex/common/posix.hpp"
#include "korvex/runner/child_process.hpp"
#include "held_calls.hpp"
#include "planted.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RgbImage red_green() { return RgbImage{.data = {0xff, 0, 0, 0, 0xff, 0}, .width = 2, .height = 1}; }

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("shots_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Screenshot, PpmBytesAreExact) {
    EXPECT_EQ(ppm_bytes(red_green()), std::string("P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00", 17));
    const RgbImage big{.data = std::vector<std::uint8_t>(800U * 600U * 3U, 7), .width = 800, .height = 600};
    EXPECT_EQ(ppm_bytes(big).size(), 15U + 1'440'000U);
}

// The pixels of a PNG file, as convert reads them back into a PPM (from its standard input, so that
// no file name can be read as its syntax).
std::string pixels_of(const fs::path& png) {
    auto file = posix::open(png, O_RDONLY);
    if (!file) {
        return "cannot open " + png.string();
    }
    auto out = run_captured(
        SpawnOptions{.program = "convert", .args = {"png:-", "ppm:-"}, .stdin_to = Stdio::to_fd(file->get())});
    return out && out->status.success() ? out->out : "cannot read " + png.string();
}

TEST_F(Screenshot, ConvertsToPngAndRemovesThePpm) {
    const auto folder = dir_ / "a" / "b";  // missing folders, several levels deep
    save_screenshot(red_green(), folder, "W");
    EXPECT_FALSE(fs::exists(folder / "W.ppm"));
    const std::string png = read_file(folder / "W.png");
    ASSERT_GE(png.size(), 8U);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(pixels_of(folder / "W.png"), ppm_bytes(red_green()));
    EXPECT_EQ(fs::status(folder / "W.png").permissions(), fs::perms(0644));  // as convert makes one

    // Taken again: the PNG is replaced and keeps its permission bits.
    fs::permissions(folder / "W.png", fs::perms(0604));
    const RgbImage blue{.data = {0, 0, 0xff}, .width = 1, .height = 1};
    save_screenshot(blue, folder, "W");
    EXPECT_EQ(pixels_of(folder / "W.png"), ppm_bytes(blue));
    EXPECT_EQ(fs::status(folder / "W.png").permissions(), fs::perms(0604));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The names in `folder`.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST_F(Screenshot, WhatIsPlantedInASharedFolderIsNeitherWrittenNorWaitedFor) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    // The user's own files, which the plants point at: a folder for each case, so that what one
    // case writes there shows on that case alone.
    const auto own_folder = [&](const std::string& name) {
        const auto mine = dir_ / name;
        fs::create_directories(mine);
        std::ofstream(mine / "notes.txt") << "my notes";
        return mine;
    };
    enum class Plant { link, dangling_link, fifo };
    struct Case {
        const char* file;
        Plant plant;
        std::set<std::string> left;  // the shared folder's names afterwards
    };
    const Case cases[] = {
        {"W.ppm", Plant::link, {"W.ppm"}},
        {"W.ppm", Plant::dangling_link, {"W.ppm"}},
        {"W.ppm", Plant::fifo, {"W.ppm"}},
        // The PPM is written, but no PNG is made through the plant: the PPM stays.
        {"W.png", Plant::link, {"W.ppm", "W.png"}},
        {"W.png", Plant::fifo, {"W.ppm", "W.png"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " plant " + std::to_string(static_cast<int>(c.plant)));
        const auto mine = own_folder("mine" + std::to_string(n));
        const auto shared = dir_ / ("shared" + std::to_string(n++));
        testing::make_shared_folder(shared);
        switch (c.plant) {
            case Plant::link: testing::plant_link(mine / "notes.txt", shared / c.file); break;
            case Plant::dangling_link: testing::plant_link(mine / "created", shared / c.file); break;
            case Plant::fifo: testing::plant_fifo(shared / c.file); break;
        }
        ::testing::internal::CaptureStderr();
        save_screenshot(red_green(), shared, "W");  // a FIFO waited for would hang here
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(entries(shared), c.left);
        EXPECT_EQ(read_file(mine / "notes.txt"), "my notes");
        EXPECT_EQ(entries(mine), std::set<std::string>{"notes.txt"});
    }

    // A planted link to a folder, as the shots folder itself, cannot be made into one.
    const auto mine = own_folder("mine_folder_link");
    const auto shared = dir_ / "shared_folder_link";
    testing::make_shared_folder(shared);
    testing::plant_link(mine, shared / "shots");
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), shared / "shots", "W");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "runner: cannot create shots dir: Too many levels of symbolic links (os error 40)\n");
    EXPECT_EQ(entries(mine), std::set<std::string>{"notes.txt"});
}

// A regular file that another user left at "<widget>.ppm" in a shared sticky folder: the capture
// would go to that user, who may read and change it. Neither written nor converted; the user's own
// file and the folder owner's are. As root here, and as an ordinary user (another uid than both).
TEST_F(Screenshot, AnotherUsersPpmInASharedStickyFolderIsNeitherWrittenNorConverted) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* tag;
        uid_t runner;  // who saves the screenshot
        uid_t ppm_owner;
        bool written;
        std::set<std::string> left;
    };
    // The folder belongs to the other user, as make_shared_folder makes it. The folder owner's PPM,
    // once converted, cannot be removed by the ordinary user: it stays, holding the capture.
    const Case cases[] = {
        {"a third user's, as root", 0, testing::THIRD_USER, false, {"W.ppm"}},
        {"a third user's, as an ordinary user", testing::ORDINARY_USER, testing::THIRD_USER, false, {"W.ppm"}},
        {"the folder owner's", testing::ORDINARY_USER, testing::OTHER_USER, true, {"W.png", "W.ppm"}},
        {"the user's own", testing::ORDINARY_USER, testing::ORDINARY_USER, true, {"W.png"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto shared = dir_ / ("sticky" + std::to_string(n++));
        testing::make_shared_folder(shared);
        testing::plant_file(shared / "W.ppm", "planted", c.ppm_owner);
        const auto outcome = testing::run_in_child_as(c.runner, [&](int channel) {
            (void)posix::dup2(channel, STDERR_FILENO);  // what it prints reaches the test
            save_screenshot(red_green(), shared, "W");
            return 0;
        });
        EXPECT_EQ(outcome.text, "");
        EXPECT_EQ(entries(shared), c.left);
        if (c.written) {
            EXPECT_EQ(pixels_of(shared / "W.png"), ppm_bytes(red_green()));
        } else {
            EXPECT_EQ(read_file(shared / "W.ppm"), "planted");
        }
    }
}

// A PNG that another user left in a shared sticky folder, replaced by root: the new PNG is root's,
// with the mode convert gives a new one, not the planted file's owner and bits. The folder owner's
// PNG keeps its owner and mode, as any PNG that is taken again.
TEST_F(Screenshot, APngAnotherUserLeftInASharedStickyFolderIsReplacedByTheUsersOwn) {
    if (const auto why = testing::why_no_planting()) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* tag;
        uid_t png_owner;
        mode_t png_mode;
        uid_t owner_after;
        mode_t mode_after;
    };
    const Case cases[] = {
        {"a third user's", testing::THIRD_USER, 06666, 0, 0644},
        {"the folder owner's", testing::OTHER_USER, 0604, testing::OTHER_USER, 0604},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto shared = dir_ / ("sticky_png" + std::to_string(n++));
        testing::make_shared_folder(shared);
        testing::plant_file(shared / "W.png", "planted", c.png_owner, c.png_mode);
        const mode_t previous = ::umask(022);
        save_screenshot(red_green(), shared, "W");
        ::umask(previous);
        EXPECT_EQ(entries(shared), std::set<std::string>{"W.png"});
        EXPECT_EQ(pixels_of(shared / "W.png"), ppm_bytes(red_green()));
        struct stat after {};
        ASSERT_EQ(::lstat((shared / "W.png").c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner_after);
        EXPECT_EQ(after.st_mode & 07777, c.mode_after);
    }
}

// Without /proc, the unnamed file that convert writes into can be named only by linkat with
// AT_EMPTY_PATH, which a kernel before 6.10 refuses to an unprivileged user. Here /proc is hidden in
// a private mount namespace, and that linkat is answered as such a kernel answers it (by a seccomp
// listener: this kernel would allow it). The converted PNG is kept, with the mode a new one gets or
// the old one's, and nothing is left beside it.
TEST_F(Screenshot, WhereTheUnnamedFileCannotBeNamedThePngIsStillMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "hiding /proc in a mount namespace needs root";
    }
    struct Case {
        const char* tag;
        int answer;  // to linkat with AT_EMPTY_PATH
        bool existing;
    };
    static constexpr Case CASES[] = {
        {"EPERM, a new PNG", EPERM, false},
        {"EPERM, an existing PNG", EPERM, true},
        {"ENOENT, a new PNG", ENOENT, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tag);
        const auto folder = dir_ / ("no_proc_" + std::to_string(&c - CASES));
        fs::create_directories(folder);
        if (c.existing) {
            std::ofstream(folder / "W.png") << "old";
            fs::permissions(folder / "W.png", fs::perms(0604));
        }
        const auto outcome = testing::run_in_child([&](int channel) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0) {
                (void)posix::write_all(channel, std::string("cannot hide /proc: ") + std::strerror(errno));
                return 0;
            }
            std::atomic<int> refused = 0;
            const bool listening = testing::answer_calls({__NR_linkat}, [&](const testing::HeldCall& call) {
                if ((call.args[4] & AT_EMPTY_PATH) == 0) {
                    return 0;
                }
                ++refused;
                return c.answer;
            });
            if (!listening) {
                return 77;
            }
            save_screenshot(red_green(), folder, "W");
            (void)posix::write_all(channel, "refused " + std::to_string(refused.load()));
            return 0;
        });
        if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 77) {
            GTEST_SKIP() << "this kernel offers no seccomp listener";
        }
        EXPECT_EQ(outcome.text, "refused 1");
        EXPECT_EQ(entries(folder), std::set<std::string>{"W.png"});
        EXPECT_EQ(pixels_of(folder / "W.png"), ppm_bytes(red_green()));
        EXPECT_EQ(fs::status(folder / "W.png").permissions(), fs::perms(c.existing ? 0604 : 0644));
    }
}

TEST_F(Screenshot, OwnLinksInAPrivateFolderAreFollowed) {
    fs::create_directories(dir_ / "real");
    fs::create_symlink("real", dir_ / "shots");
    std::ofstream(dir_ / "real" / "kept.png") << "old";
    fs::create_symlink("kept.png", dir_ / "real" / "W.png");
    save_screenshot(red_green(), dir_ / "shots", "W");
    EXPECT_TRUE(fs::is_symlink(dir_ / "real" / "W.png"));
    EXPECT_EQ(pixels_of(dir_ / "real" / "kept.png"), ppm_bytes(red_green()));
    EXPECT_EQ(entries(dir_ / "real"), (std::set<std::string>{"W.png", "kept.png"}));

    // A link of ours that dangles is refused, as convert itself refuses it: the PPM stays.
    fs::create_symlink("missing.png", dir_ / "real" / "D.png");
    save_screenshot(red_green(), dir_ / "shots", "D");
    EXPECT_EQ(read_file(dir_ / "real" / "D.ppm"), ppm_bytes(red_green()));
    EXPECT_FALSE(fs::exists(dir_ / "real" / "missing.png"));
}

TEST_F(Screenshot, FolderNamesAreNeverReadAsConvertSyntax) {
    fs::create_directories(dir_);
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    struct Case {
        const char* folder;
        const char* decoy;  // where a name read as convert's syntax would lead; made beforehand
    };
    static constexpr Case CASES[] = {
        {"s%d", "s0"},           // a frame number
        {"png:out", "out"},      // a format
        {"-shots", "-shots"},    // an option: no decoy
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.folder);
        fs::create_directories(c.decoy);
        save_screenshot(red_green(), c.folder, "W");
        EXPECT_EQ(pixels_of(fs::path(c.folder) / "W.png"), ppm_bytes(red_green()));
        EXPECT_FALSE(fs::exists(fs::path(c.folder) / "W.ppm"));
        if (std::string_view(c.decoy) != c.folder) {
            EXPECT_TRUE(fs::is_empty(c.decoy));
        }
    }
    fs::current_path(previous);
}

TEST_F(Screenshot, ASecondLinkAtThePpmIsNeitherWrittenNorConverted) {
    // A hard link to one of the user's files at "<widget>.ppm": that file under another name.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "notes.txt") << "my notes";
    fs::create_hard_link(dir_ / "notes.txt", dir_ / "W.ppm");
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), dir_, "W");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(dir_ / "notes.txt"), "my notes");
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"W.ppm", "notes.txt"}));  // no PNG
}

TEST_F(Screenshot, WithoutConvertThePpmStaysAndNothingIsPrinted) {
    const std::string old_path = std::getenv("PATH");
    fs::create_directories(dir_ / "empty-bin");
    ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), dir_, "W");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file(dir_ / "W.ppm"), ppm_bytes(red_green()));
    EXPECT_FALSE(fs::exists(dir_ / "W.png"));
}

TEST_F(Screenshot, FolderThatIsAFileGivesOneMessagePerCall) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    ::testing::internal::CaptureStderr();
    save_screenshot(red_green(), dir_ / "file", "W");
    save_screenshot(red_green(), dir_ / "file" / "sub", "W");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "runner: cannot create shots dir: Not a directory (os error 20)\n"
              "runner: cannot create shots dir: Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace korvex
