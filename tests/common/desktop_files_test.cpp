/*
 * Checks how the selection text and its number are written to and read from the file that
 * AMBRIT_SELECTION names, how paths are taken from the environment, and how a modification time
 * becomes nanoseconds. The fixture gives each test a fresh temporary folder and points the
 * variable at a file in it; tests then repoint the variable and call the reader or writer, which
 * find the path on their own. Most checks compare exact file bytes and exact error texts, so a
 * refused write must also leave its target as it was. Calls that could block or read without end
 * run in a child process through expect_promptly.
 */
#include "korvex/common/desktop_files.hpp"
#include "korvex/common/posix.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvex {
namespace {

const std::filesystem::path SELECTION_FIXTURES = std::filesystem::path(KORVEX_FIXTURES_DIR) / "selection";
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// Returns the raw bytes, line ends included, so that checks see exactly what was written. The size
// is taken first and the buffer filled in one read; a missing file makes file_size throw, which
// fails the test.
std::string file_text(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), 0);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void put_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `call` in a child process that an alarm ends after five seconds and expects it to print
// `expected`: a call that blocks on a FIFO or reads an endless file fails the test instead of
// hanging it or exhausting the machine's memory.
void expect_promptly(const std::function<std::string()>& call, const std::string& expected) {
    // The child hands its answer back on stderr, the stream EXPECT_EXIT inspects. A child killed
    // by the alarm has no exit code 0 and so fails the first condition. The explicit Matcher asks
    // for equality: a bare string would be taken as a regular expression, in which the parentheses
    // of "(os error 40)" are a group and not literal characters.
    EXPECT_EXIT(
        {
            ::alarm(5);
            std::fputs(call().c_str(), stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Matcher<const std::string&>(expected));
}

// Reduces the result to text, since the child process of expect_promptly can report nothing else
// to the parent.
std::string read_outcome() {
    const std::optional<Selection> selection = read_selection();
    return selection ? "a selection" : "none";
}

std::string write_outcome() {
    const Result<void> written = write_selection("hello", 42);
    return written ? "written" : written.error().message;
}

// Expected both when a link is refused because of the folder it lies in and when links really form
// a loop, so the message alone does not tell the two apart.
constexpr std::string_view LOOP_MESSAGE = "Too many levels of symbolic links (os error 40)";

// A private folder and AMBRIT_SELECTION pointing into it; the variables are read at every call,
// so setting them in-process is enough.
class DesktopFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        // The folder it makes has mode 0700, and the link tests depend on that: links placed
        // directly in dir_ count as lying in a private folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvex-desktop-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        point_selection_at(dir_ / "selection.txt");
    }
    void TearDown() override {
        ::unsetenv("AMBRIT_SELECTION");
        // Removes links themselves and not what they point to, so the link tests can leave theirs
        // behind.
        std::filesystem::remove_all(dir_);
    }
    // Overwrites any earlier value. An empty path sets the variable to an empty string, which is
    // not the same as unsetting it.
    static void point_selection_at(const std::filesystem::path& path) {
        ::setenv("AMBRIT_SELECTION", path.c_str(), 1);
    }

    std::filesystem::path dir_;
};

struct SelectionCase {
    std::string_view file;
    std::optional<std::string_view> text;  // none: the file reads as no selection
    // Not compared when text is none; those rows just hold 0.
    std::int64_t number;
};

constexpr std::array SELECTION_CASES = {
    SelectionCase{"spaced_number.txt", "abc", 17},
    SelectionCase{"crlf.txt", "abc", 17},
    SelectionCase{"no_line_feed.txt", "abc", -1},
    SelectionCase{"one_line.txt", "abc", -1},
    SelectionCase{"lone_line_feed.txt", "", -1},
    SelectionCase{"empty.txt", std::nullopt, 0},
    SelectionCase{"spaced_text.txt", "  abc  ", 3},
    SelectionCase{"plus_five.txt", "abc", 5},
    SelectionCase{"minus_five.txt", "abc", -5},
    SelectionCase{"lone_plus.txt", "abc", -1},
    SelectionCase{"five_letter.txt", "abc", -1},
    SelectionCase{"above_max.txt", "abc", -1},
    SelectionCase{"int64_max.txt", "abc", I64_MAX},
    SelectionCase{"int64_min.txt", "abc", I64_MIN},
    SelectionCase{"below_min.txt", "abc", -1},
    SelectionCase{"leading_zeros.txt", "abc", 7},
    SelectionCase{"two_signs.txt", "abc", -1},
    SelectionCase{"inner_space.txt", "abc", -1},
    SelectionCase{"empty_second_line.txt", "abc", -1},
    SelectionCase{"extra_lines.txt", "abc", 4},
    SelectionCase{"no_final_line_feed.txt", "abc", 12},
    SelectionCase{"trailing_cr.txt", "abc\r", -1},
    SelectionCase{"unicode_spaces.txt", "h\xC3\xA9llo", 17},
    SelectionCase{"invalid_utf8.txt", std::nullopt, 0},
    SelectionCase{"invalid_utf8_late.txt", std::nullopt, 0},
};

TEST_F(DesktopFiles, SelectionFixturesReadAsExpected) {
    for (const SelectionCase& c : SELECTION_CASES) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = SELECTION_FIXTURES / c.file;
        // Without this check a missing fixture would read as none, and the rows that expect none
        // would pass without testing anything.
        ASSERT_TRUE(std::filesystem::exists(path));
        point_selection_at(path);
        const std::optional<Selection> got = read_selection();
        if (!c.text) {
            EXPECT_EQ(got, std::nullopt);
        } else {
            // The extra parentheses keep the macro from splitting its arguments at the comma
            // inside the braces.
            EXPECT_EQ(got, (Selection{std::string(*c.text), c.number}));
        }
        // Parsing the same bytes directly must agree with the read through the path, for the
        // refused files too.
        EXPECT_EQ(parse_selection(file_text(path)), got);
    }
}

TEST_F(DesktopFiles, MissingOrUnreadableSelectionIsNone) {
    EXPECT_EQ(read_selection(), std::nullopt);  // not written yet
    point_selection_at(dir_);                   // a folder
    EXPECT_EQ(read_selection(), std::nullopt);
}

TEST_F(DesktopFiles, WrittenSelectionReadsBack) {
    struct Case {
        std::string_view text;
        std::uint64_t number;
        std::string_view content;
        Selection read_back;
    };
    // Line breaks in the text are written as they are, so such a text does not survive the trip:
    // "two\nlines" with 7 becomes three lines, the reader takes "two" as the text and "lines" as
    // the number, and that gives -1.
    const std::array cases = {
        Case{"hello", 42, "hello\n42\n", {"hello", 42}},
        Case{"", 0, "\n0\n", {"", 0}},
        Case{"two\nlines", 7, "two\nlines\n7\n", {"two", -1}},
        Case{"max", static_cast<std::uint64_t>(I64_MAX), "max\n9223372036854775807\n", {"max", I64_MAX}},
        // Above the signed range the number cannot be read back.
        Case{"big", std::numeric_limits<std::uint64_t>::max(), "big\n18446744073709551615\n", {"big", -1}},
    };
    // A long first write proves that each later one truncates.
    ASSERT_TRUE(write_selection(std::string(4096, 'x'), 1).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(write_selection(c.text, c.number).has_value());
        // Compares the whole file: after the 4096-character write, leftover x characters would
        // show up here if the file were not cut to its new length.
        EXPECT_EQ(file_text(dir_ / "selection.txt"), c.content);
        EXPECT_EQ(read_selection(), c.read_back);
    }
}

TEST_F(DesktopFiles, WriteFailsWithTheSystemError) {
    std::filesystem::create_directory(dir_ / "folder");
    struct Case {
        std::filesystem::path path;
        std::string_view message;
    };
    // The empty path is used as given and fails; it does not lead to the default path. The second
    // row shows that a missing parent folder is not created.
    const std::array cases = {
        Case{"", "No such file or directory (os error 2)"},
        Case{dir_ / "missing" / "selection.txt", "No such file or directory (os error 2)"},
        Case{dir_ / "folder", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        point_selection_at(c.path);
        const Result<void> written = write_selection("hello", 42);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message, c.message);
    }
}

TEST_F(DesktopFiles, FilesThatAreNotRegularAreNeitherReadNorWritten) {
    const std::filesystem::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << errno;
    // A plain write to either device would succeed, so the expected error shows that the kind of
    // file is checked. Reading /dev/zero without such a check would not end.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        SCOPED_TRACE(device);
        point_selection_at(device);
        expect_promptly(read_outcome, "none");
        expect_promptly(write_outcome, "Invalid argument (os error 22)");
    }

    // Nobody at the other end: opening it to read or write would wait for ever.
    point_selection_at(fifo);
    expect_promptly(read_outcome, "none");
    expect_promptly(write_outcome, "No such device or address (os error 6)");

    // A reader at the other end: the open succeeds, but nothing reaches the reader.
    auto reader = posix::open(fifo, O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(reader) << reader.error().message;
    expect_promptly(write_outcome, "Invalid argument (os error 22)");
    char byte = 0;
    // 0 means end of file, as the child has exited and no writer is left; 1 would mean that a byte
    // got through.
    EXPECT_LE(::read(reader->get(), &byte, 1), 0);
}

TEST_F(DesktopFiles, WriterAndReaderShareOneBound) {
    const std::filesystem::path file = dir_ / "selection.txt";
    // "\n7\n" takes three of the bound's bytes.
    const std::string longest_text(SELECTION_MAX_FILE_BYTES - 3, 'x');
    ASSERT_TRUE(write_selection(longest_text, 7).has_value());
    EXPECT_EQ(std::filesystem::file_size(file), SELECTION_MAX_FILE_BYTES);
    EXPECT_EQ(read_selection(), (Selection{longest_text, 7}));

    // One byte more is refused before the file is touched.
    const Result<void> too_long = write_selection(longest_text + "x", 7);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message, "File too large (os error 27)");
    EXPECT_EQ(std::filesystem::file_size(file), SELECTION_MAX_FILE_BYTES);

    // Made by another hand, a file one byte past the bound is not read.
    put_file(file, longest_text + "\n7\nx");
    EXPECT_EQ(read_selection(), std::nullopt);
}

TEST_F(DesktopFiles, LinkIsFollowedOnlyInAFolderOthersCannotWrite) {
    struct Case {
        const char* folder;
        mode_t mode;
        bool followed;
    };
    constexpr std::array cases = {
        Case{"private", 0700, true},
        Case{"readable", 0755, true},
        Case{"group_writable", 0775, false},
        Case{"world_writable", 0777, false},
        Case{"sticky", 01777, false},  // as /tmp is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path folder = dir_ / c.folder;
        // The target lies outside the folder under test, so the mode of the folder holding the
        // link is what differs between the cases.
        const std::filesystem::path target = dir_ / (std::string(c.folder) + ".target");
        std::filesystem::create_directory(folder);
        // Set explicitly because the umask can strip the write bits for group and others when the
        // folder is created.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0) << errno;
        put_file(target, "untouched");
        std::filesystem::create_symlink(target, folder / "link.txt");
        point_selection_at(folder / "link.txt");

        const Result<void> written = write_selection("hello", 42);
        if (c.followed) {
            EXPECT_TRUE(written.has_value());
            EXPECT_EQ(file_text(target), "hello\n42\n");
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().message, LOOP_MESSAGE);
            EXPECT_EQ(file_text(target), "untouched");
        }
        // A followed link must be written through, not replaced by a regular file of the same
        // name.
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
    }
}

TEST_F(DesktopFiles, LinkInAnotherUsersFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    const std::filesystem::path folder = dir_ / "theirs";
    std::filesystem::create_directory(folder);
    // The same mode is accepted in the "readable" case of the previous test, so the refusal here
    // comes from the owner alone.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0) << errno;
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << errno;  // nobody's, yet writable by no one else
    put_file(dir_ / "target.txt", "untouched");
    std::filesystem::create_symlink(dir_ / "target.txt", folder / "link.txt");
    point_selection_at(folder / "link.txt");
    const Result<void> written = write_selection("hello", 42);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, LOOP_MESSAGE);
    EXPECT_EQ(file_text(dir_ / "target.txt"), "untouched");
}

TEST_F(DesktopFiles, EachLinkOnTheWayIsJudgedByItsOwnFolder) {
    const std::filesystem::path shared = dir_ / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0) << errno;
    put_file(dir_ / "target.txt", "untouched");
    // Relative targets start from the folder of their link.
    std::filesystem::create_symlink("second", dir_ / "first");
    std::filesystem::create_symlink("target.txt", dir_ / "second");
    // A private link to a link planted in the shared folder.
    std::filesystem::create_symlink(dir_ / "target.txt", shared / "planted");
    std::filesystem::create_symlink(shared / "planted", dir_ / "to_shared");
    // A link to a missing file in a private folder creates the file; a link to itself never ends.
    std::filesystem::create_symlink("created.txt", dir_ / "dangling");
    std::filesystem::create_symlink("loop", dir_ / "loop");

    // Runs before the write through "first", which overwrites the same target.txt and would spoil
    // the "untouched" check. The first step, to_shared, lies in a private folder; the refusal
    // comes from the second, planted in the shared one.
    point_selection_at(dir_ / "to_shared");
    const Result<void> refused = write_selection("hello", 42);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, LOOP_MESSAGE);
    EXPECT_EQ(file_text(dir_ / "target.txt"), "untouched");

    point_selection_at(dir_ / "first");
    EXPECT_TRUE(write_selection("hello", 42).has_value());
    EXPECT_EQ(file_text(dir_ / "target.txt"), "hello\n42\n");

    point_selection_at(dir_ / "dangling");
    EXPECT_TRUE(write_selection("new", 1).has_value());
    EXPECT_EQ(file_text(dir_ / "created.txt"), "new\n1\n");

    point_selection_at(dir_ / "loop");
    expect_promptly(write_outcome, std::string(LOOP_MESSAGE));

    // Links to folders on the way are judged the same way.
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_symlink(dir_ / "sub", shared / "folder");
    // The last name is no link here; the link is the folder before it. The later write through
    // "via" reaches the same "sub" and succeeds, so the place of the link decides and not the
    // folder it leads to.
    point_selection_at(shared / "folder" / "selection.txt");
    const Result<void> through_folder = write_selection("hello", 42);
    ASSERT_FALSE(through_folder.has_value());
    EXPECT_EQ(through_folder.error().message, LOOP_MESSAGE);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "sub"));
    std::filesystem::create_symlink("sub", dir_ / "via");
    point_selection_at(dir_ / "via" / "selection.txt");
    EXPECT_TRUE(write_selection("hello", 42).has_value());
    EXPECT_EQ(file_text(dir_ / "sub" / "selection.txt"), "hello\n42\n");
}

TEST_F(DesktopFiles, ASecondLinkAtTheSelectionFileIsRefusedAndItsFileKept) {
    // A hard link to one of the user's files, at the selection file's name: that file, under
    // another name, which writing in place would overwrite.
    put_file(dir_ / "notes.txt", "my notes");
    std::filesystem::create_hard_link(dir_ / "notes.txt", dir_ / "selection.txt");
    point_selection_at(dir_ / "selection.txt");
    const Result<void> written = write_selection("hello", 42);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Too many links (os error 31)");
    // Read through the other name, which shares its content with selection.txt, so any write in
    // place would be seen here.
    EXPECT_EQ(file_text(dir_ / "notes.txt"), "my notes");
}

TEST_F(DesktopFiles, PathsComeFromTheEnvironmentAtEveryCall) {
    using PathFn = std::filesystem::path (*)();
    struct Case {
        PathFn fn;
        const char* variable;
        std::string_view fallback;
    };
    constexpr std::array cases = {
        Case{selection_path, "AMBRIT_SELECTION", "/tmp/ambrit-selection.txt"},
        Case{layout_state_path, "AMBRIT_LAYOUT_STATE", "/tmp/ambrit-layout-state.txt"},
        Case{icons_dir, "AMBRIT_ICONS", "/opt/ambrit/widgets/icons"},
    };
    // The checks are EXPECT, not ASSERT, so a failure still reaches the last unsetenv; TearDown
    // clears AMBRIT_SELECTION but not the other two variables.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        ::unsetenv(c.variable);
        EXPECT_EQ(c.fn(), c.fallback);
        ::setenv(c.variable, " rel/p\xC3\xA9th ", 1);
        // The value is taken as it stands: spaces at both ends stay and a relative path is not
        // made absolute.
        EXPECT_EQ(c.fn(), " rel/p\xC3\xA9th ");
        ::setenv(c.variable, "", 1);
        // Set but empty yields an empty path; the fallback serves an unset variable or one that is
        // not UTF-8.
        EXPECT_EQ(c.fn(), "");
        ::setenv(c.variable, "/tmp/bad\xFF", 1);  // not UTF-8
        EXPECT_EQ(c.fn(), c.fallback);
        ::unsetenv(c.variable);
    }
}

TEST_F(DesktopFiles, ModificationTimeInNanoseconds) {
    struct Case {
        std::time_t seconds;
        long nanos;
        std::optional<std::uint64_t> expected;
    };
    // The expected value is seconds times 1,000,000,000 plus nanos, so 1 and 5 give 1,000,000,005.
    // Nanos count forward even before 1970: -1 and 500,000,000 make -0.5 seconds, which is
    // negative and so has no value.
    constexpr std::array cases = {
        Case{0, 0, 0},
        Case{1, 0, 1'000'000'000},
        Case{1, 5, 1'000'000'005},
        Case{4'102'444'800, 999'999'999, 4'102'444'800'999'999'999},  // 2100-01-01
        Case{-1, 0, std::nullopt},
        Case{-1, 500'000'000, std::nullopt},  // half a second before 1970
    };
    const std::filesystem::path file = dir_ / "stamped";
    put_file(file, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + "." + std::to_string(c.nanos));
        // utimensat takes the access time first and the modification time second; both get the
        // same stamp.
        const std::array<timespec, 2> times = {timespec{c.seconds, c.nanos}, timespec{c.seconds, c.nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0) << errno;
        const std::optional<u128> got = file_mtime_nanos(file);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(static_cast<std::uint64_t>(*got), *c.expected);
            // The cast above keeps just the low 64 bits, so the high half is checked separately.
            EXPECT_EQ(static_cast<std::uint64_t>(*got >> 64), 0u);
        }
    }
    EXPECT_FALSE(file_mtime_nanos(dir_ / "missing").has_value());
}

}  // namespace
}  // namespace korvex
