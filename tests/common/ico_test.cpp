/*
 * Checks that an ICO file becomes either a complete 16 by 16 RGBA icon or no icon at all. A table
 * pairs each fixture with a rule that computes the expected pixel at a row and column, or with a
 * null rule where loading must give nothing. load_ico runs over every fixture, and where it gives
 * an icon, parse_ico over the same bytes must give an equal one. Unreadable paths, special files
 * and the length bound are then tried through load_ico, and cut-off data through parse_ico. The
 * last cases check read_u32_le, for its byte order and for ending the process when a read would
 * pass the end.
 */
#include "korvex/common/ico.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

const std::filesystem::path ICO_FIXTURES = std::filesystem::path(KORVEX_FIXTURES_DIR) / "ico";

using Pixel = std::array<std::uint8_t, 4>;
using PixelRule = Pixel (*)(std::size_t row, std::size_t col);

// The expected output pixel at (row, col), row 0 at the top, for each fixture that loads.
constexpr PixelRule PATTERN_32 = [](std::size_t row, std::size_t col) {
    const auto stored = static_cast<std::uint8_t>(15 - row);  // file rows are bottom-up
    const auto c = static_cast<std::uint8_t>(col);
    // Alpha runs through all of 0 to 255, a different value for each pixel, so any mix-up of rows
    // or columns shows. Row 0, column 3 has stored = 15 and gives {0x83, 15, 3, 243}.
    return Pixel{static_cast<std::uint8_t>(0x80 | c), stored, c, static_cast<std::uint8_t>(stored * 16 + c)};
};
// The same colour everywhere, so this rule tests the channel order and the filled-in alpha, since
// 24-bit pixels carry none. It cannot show a flipped image; the next rule can.
constexpr PixelRule SWAPPED_OPAQUE = [](std::size_t, std::size_t) { return Pixel{30, 20, 10, 255}; };
constexpr PixelRule WHITE_TOP_ROW = [](std::size_t row, std::size_t) {
    return row == 0 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255};
};

struct Case {
    std::string_view file;
    PixelRule expected;  // nullptr: the file loads as no icon
};

// The length is deduced, so a new fixture needs just a line here and its file in the folder.
constexpr std::array CASES = {
    Case{"valid_32bpp.ico", PATTERN_32},
    Case{"valid_24bpp.ico", SWAPPED_OPAQUE},
    Case{"last_row_white.ico", WHITE_TOP_ROW},
    Case{"header_claims_24bpp.ico", PATTERN_32},
    Case{"exact_fit_24bpp.ico", SWAPPED_OPAQUE},
    Case{"empty.ico", nullptr},
    Case{"short_21_bytes.ico", nullptr},
    Case{"directory_only.ico", nullptr},
    Case{"two_images.ico", nullptr},
    Case{"cursor.ico", nullptr},
    Case{"reserved_not_zero.ico", nullptr},
    Case{"width_zero.ico", nullptr},
    Case{"height_zero.ico", nullptr},
    Case{"size_32x32.ico", nullptr},
    Case{"bpp_8.ico", nullptr},
    Case{"bitmap_height_16.ico", nullptr},
    Case{"bitmap_width_32.ico", nullptr},
    Case{"bitmap_header_12.ico", nullptr},
    Case{"image_size_past_end.ico", nullptr},
    Case{"header_past_end.ico", nullptr},
    Case{"offset_wraps.ico", nullptr},
    Case{"size_wraps.ico", nullptr},
    Case{"truncated_rows.ico", nullptr},
    Case{"truncated_by_one.ico", nullptr},
};

// file_size throws if the path does not exist, so the file must be there before the call.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path), 0);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST(Ico, FixturesLoadAsExpected) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = ICO_FIXTURES / c.file;
        // A missing file also loads as no icon, so without this check a misspelt name would pass
        // as one of the null cases.
        ASSERT_TRUE(std::filesystem::exists(path));
        const std::optional<Icon> icon = load_ico(path);
        if (c.expected == nullptr) {
            EXPECT_FALSE(icon.has_value());
            continue;
        }
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->width, 16u);
        EXPECT_EQ(icon->height, 16u);
        // 16 * 16 * 4 bytes. This stops the test on a mismatch, because the loops below index up
        // to the last of them.
        ASSERT_EQ(icon->rgba.size(), 1024u);
        for (std::size_t row = 0; row < 16; ++row) {
            for (std::size_t col = 0; col < 16; ++col) {
                const std::size_t at = (row * 16 + col) * 4;
                const Pixel got{icon->rgba[at], icon->rgba[at + 1], icon->rgba[at + 2], icon->rgba[at + 3]};
                ASSERT_EQ(got, c.expected(row, col)) << "row " << row << " col " << col;
            }
        }
        // The loader is the parser over the file's bytes.
        EXPECT_EQ(parse_ico(file_bytes(path)), icon);
    }
}

TEST(Ico, UnreadablePathsAreNoIcon) {
    EXPECT_FALSE(load_ico(ICO_FIXTURES / "no_such_file.ico").has_value());
    EXPECT_FALSE(load_ico(ICO_FIXTURES).has_value());  // a folder
}

TEST(Ico, FilesThatAreNotRegularAreNoIconWithoutBlocking) {
    std::string folder = (std::filesystem::temp_directory_path() / "korvex-ico-XXXXXX").string();
    // mkdtemp writes the unique name over the six X characters in place, so the string must be
    // writable and holds the real folder afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path fifo = std::filesystem::path(folder) / "icon.ico";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << errno;
    // A FIFO without a writer would block the open; /dev/zero never ends. The child's alarm turns
    // a hang or a read without end into a failure.
    for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // The load runs in a child process. If the alarm ends it, it dies by a signal and not with
        // exit code 0, so the expectation fails. The explicit matcher compares the whole error
        // output with the text, where a plain string would be searched for as a pattern.
        EXPECT_EXIT(
            {
                ::alarm(5);
                std::fputs(load_ico(path) ? "an icon" : "no icon", stderr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), testing::Matcher<const std::string&>("no icon"));
    }
    std::filesystem::remove_all(folder);
}

TEST(Ico, FileLongerThanTheBoundIsNoIcon) {
    std::string folder = (std::filesystem::temp_directory_path() / "korvex-ico-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::filesystem::path padded = std::filesystem::path(folder) / "padded.ico";
    std::vector<std::uint8_t> bytes = file_bytes(ICO_FIXTURES / "valid_32bpp.ico");
    const std::optional<Icon> icon = parse_ico(bytes);
    ASSERT_TRUE(icon.has_value());
    // Trailing bytes do not stop the parser, so only the bound decides.
    for (const std::size_t size : {ICO_MAX_FILE_BYTES, ICO_MAX_FILE_BYTES + 1}) {
        SCOPED_TRACE(size);
        bytes.resize(size, 0);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before load_ico reads it. Opening it again in the second round empties it first.
        std::ofstream(padded, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(parse_ico(bytes), icon);
        EXPECT_EQ(load_ico(padded), size <= ICO_MAX_FILE_BYTES ? icon : std::nullopt);
    }
    std::filesystem::remove_all(folder);
}

TEST(Ico, EveryPrefixOfAValidIconIsRejected) {
    // Each cut lands in a different field; none may read past the end or give a partial icon.
    const std::vector<std::uint8_t> bytes = file_bytes(ICO_FIXTURES / "exact_fit_24bpp.ico");
    ASSERT_TRUE(parse_ico(bytes).has_value());
    // Runs from no bytes at all up to one byte short. This fixture has no spare bytes after its
    // pixels, so even the last cut must be refused.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ASSERT_FALSE(parse_ico(std::span(bytes).first(n)).has_value()) << n << " bytes";
    }
}

TEST(Ico, ReadU32LittleEndian) {
    constexpr std::array<std::uint8_t, 6> bytes = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(read_u32_le(bytes, 1), 0x12345678u);
    // Offset 2 is the last one that fits in six bytes. It reads 56 34 12 FF, and the FF becomes
    // the top byte.
    EXPECT_EQ(read_u32_le(bytes, 2), 0xFF123456u);
}

TEST(IcoDeathTest, ReadU32PastTheEndIsAnInternalError) {
    constexpr std::array<std::uint8_t, 6> bytes{};
    // Offset 3 would need bytes 3 to 6, and the last one is 5.
    EXPECT_EXIT((void)read_u32_le(bytes, 3), testing::ExitedWithCode(101), "internal error: read_u32_le");
    // SIZE_MAX + 4 wraps round to 3, so a check that adds first and then compares with the size
    // would let this through.
    EXPECT_EXIT((void)read_u32_le(bytes, SIZE_MAX), testing::ExitedWithCode(101), "internal error: read_u32_le");
}

}  // namespace
}  // namespace korvex
