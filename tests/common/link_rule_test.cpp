// The link rule's own lookups: folders made as a recursive mkdir makes them, the kernel's links in
// /proc left to the kernel, the limit on a chain of links, and a link put at the name, or at a folder
// on the way, between the look at it and its opening. Who may plant a link is tested with each writer (desktop files, report,
// screenshots).

#include "korvex/common/link_rule.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "held_calls.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

class LinkRule : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("link_rule_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        base_ = std::move(*posix::open(dir_, O_PATH | O_DIRECTORY));
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    posix::Fd base_;
};

TEST_F(LinkRule, FoldersAreMadeAsARecursiveMkdirMakesThem) {
    std::ofstream(dir_ / "file") << "x";
    fs::create_directory(dir_ / "real");
    fs::create_symlink("real", dir_ / "good");
    fs::create_symlink("missing", dir_ / "dangling");
    fs::create_symlink("missing/deeper", dir_ / "dangling_deep");
    fs::create_symlink("loop", dir_ / "loop");
    struct Case {
        const char* path;
        const char* error;  // nothing: made, or there already
        const char* made;   // a folder that must exist afterwards
    };
    static constexpr Case CASES[] = {
        {"a/b/c", nullptr, "a/b/c"},
        {"real", nullptr, "real"},
        {"good/x/y", nullptr, "real/x/y"},  // through a link of ours
        {".", nullptr, "."},
        {"a/../d/", nullptr, "d"},
        {"", "Invalid argument (os error 22)", nullptr},
        {"file", "Not a directory (os error 20)", nullptr},
        {"file/sub", "Not a directory (os error 20)", nullptr},
        {"dangling", "File exists (os error 17)", nullptr},  // no folder is made where a link points
        {"dangling/x", "File exists (os error 17)", nullptr},
        {"dangling_deep/x", "File exists (os error 17)", nullptr},
        {"loop/x", "Too many levels of symbolic links (os error 40)", nullptr},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.path);
        const auto made = make_folders(base_.get(), c.path);
        if (c.error == nullptr) {
            ASSERT_TRUE(made) << made.error().message;
            EXPECT_TRUE(fs::is_directory(dir_ / c.made));
            // The descriptor is the folder itself.
            EXPECT_TRUE(posix::fstatat(made->get(), ".", 0).has_value());
        } else {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().message, c.error);
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LinkRule, LinksInProcAreTheKernels) {
    const auto out = resolve_for_writing(AT_FDCWD, "/dev/stdout");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(out->descriptor_link);
    EXPECT_EQ(out->name, "1");

    const auto null_device = resolve_for_writing(AT_FDCWD, "/dev/null");
    ASSERT_TRUE(null_device) << null_device.error().message;
    EXPECT_FALSE(null_device->descriptor_link);
    EXPECT_EQ(null_device->name, "null");
}

TEST_F(LinkRule, AChainOfMoreThanFortyLinksIsALoop) {
    // link0 -> link1 -> ... -> linkN -> target
    const auto chain = [&](int links) {
        const std::string tag = "c" + std::to_string(links) + "_";
        for (int k = 0; k < links; ++k) {
            const std::string next = k + 1 == links ? "target" : tag + std::to_string(k + 1);
            fs::create_symlink(next, dir_ / (tag + std::to_string(k)));
        }
        return tag + "0";
    };
    const auto at_limit = resolve_for_writing(base_.get(), chain(posix::MAX_LINK_HOPS));
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    EXPECT_EQ(at_limit->name, "target");
    const auto beyond = resolve_for_writing(base_.get(), chain(posix::MAX_LINK_HOPS + 1));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message, "Too many levels of symbolic links (os error 40)");
}

TEST_F(LinkRule, ALinkPutAtTheNameAfterTheLookupIsNotOpened) {
    std::ofstream(dir_ / "notes.txt") << "my notes";
    struct Case {
        const char* name;
        const char* target;
    };
    static constexpr Case CASES[] = {
        {"to_file", "notes.txt"},
        {"dangling", "created.txt"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto place = resolve_for_writing(base_.get(), c.name);  // the name is missing yet
        ASSERT_TRUE(place) << place.error().message;
        fs::create_symlink(c.target, dir_ / c.name);
        const auto opened = open_place(*place, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message, "Too many levels of symbolic links (os error 40)");
    }
    std::stringstream notes;
    notes << std::ifstream(dir_ / "notes.txt").rdbuf();
    EXPECT_EQ(notes.str(), "my notes");
    EXPECT_FALSE(fs::exists(dir_ / "created.txt"));
}

// A link put at a folder's name after the walk has looked at it and before it opens it: refused as
// every other refused link is, not as "Not a directory", also when the folder is put back before
// the walk looks at the name again. The moments are made exact by holding the folder's open (and
// the second look) in a seccomp listener while the link is planted (and taken away). Every folder
// open of the walk also asks for a folder (O_DIRECTORY): an O_PATH open without it does not mount
// an automount point that is not mounted yet, and would land in the empty folder under it (no
// automounter runs here to show that itself).
TEST_F(LinkRule, ALinkPlantedBetweenTheLookAndTheOpenIsRefusedAsALink) {
    struct Case {
        const char* tag;
        bool put_back;  // the folder, before the second look
    };
    static constexpr Case CASES[] = {{"still there", false}, {"put back", true}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tag);
        const auto here = dir_ / (c.put_back ? "put_back" : "still_there");
        fs::create_directories(here / "sub");
        fs::create_directory(here / "elsewhere");
        const posix::Fd base = posix::open(here, O_PATH | O_DIRECTORY).value();
        const auto outcome = testing::run_in_child([&](int channel) {
            bool planted = false;
            bool put_back = false;
            std::atomic<bool> folder_open_without_directory = false;
            const auto at = [&](const testing::HeldCall& call) {
                if (call.nr == __NR_newfstatat) {
                    // The first look at the name itself after the plant is the second look.
                    if (c.put_back && planted && !put_back && (call.args[3] & AT_SYMLINK_NOFOLLOW) != 0 &&
                        (call.args[3] & AT_EMPTY_PATH) == 0) {
                        put_back = true;
                        fs::remove(here / "sub");
                        fs::rename(here / "moved", here / "sub");
                    }
                    return;
                }
                if ((call.args[2] & O_PATH) != 0 && (call.args[2] & O_DIRECTORY) == 0) {
                    folder_open_without_directory = true;
                }
                // The folder's own open is the one that must not follow a link.
                if (planted || (call.args[2] & O_PATH) == 0 || (call.args[2] & O_NOFOLLOW) == 0) {
                    return;
                }
                planted = true;
                fs::rename(here / "sub", here / "moved");
                fs::create_symlink("elsewhere", here / "sub");
            };
            if (!testing::hold_calls({__NR_openat, __NR_newfstatat}, at)) {
                return 77;
            }
            const auto place = resolve_for_writing(base.get(), "sub/file");
            std::string text = place ? std::string("resolved") : place.error().message;
            if (folder_open_without_directory) {
                text += "; a folder opened without O_DIRECTORY";
            }
            if (c.put_back && !put_back) {
                text += "; the folder was not put back";
            }
            (void)posix::write_all(channel, text);
            return 0;
        });
        if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 77) {
            GTEST_SKIP() << "this kernel offers no seccomp listener";
        }
        EXPECT_EQ(outcome.text, "Too many levels of symbolic links (os error 40)");
        EXPECT_EQ(fs::is_symlink(here / "sub"), !c.put_back);  // the plant happened
    }
}

}  // namespace
}  // namespace korvex
