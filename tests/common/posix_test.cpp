#include "korvex/common/posix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "unix_listener.hpp"

namespace korvex::posix {
namespace {

constexpr std::string_view TOO_LARGE = "File too large (os error 27)";

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

class Posix : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = (std::filesystem::temp_directory_path() / "korvex-posix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        dir_ = folder;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path put_file(const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path path = dir_ / "file";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(Posix, ReadAllOfARegularFileStopsAtTheBound) {
    struct Case {
        std::size_t size;
        std::size_t max_bytes;
        bool fits;
    };
    constexpr std::size_t SIZE_MAXIMUM = std::numeric_limits<std::size_t>::max();
    constexpr std::array CASES = {
        Case{0, 0, true},
        Case{1, 0, false},
        Case{10000, 10000, true},
        Case{10000, 9999, false},
        Case{10000, SIZE_MAXIMUM, true},  // the bound plus one must not wrap to nothing
        Case{10000, SIZE_MAXIMUM - 1, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, at most " + std::to_string(c.max_bytes));
        const std::vector<std::uint8_t> bytes = pattern(c.size);
        const Fd fd = open(put_file(bytes), O_RDONLY).value();
        const Result<std::vector<std::uint8_t>> got = read_all(fd.get(), c.max_bytes);
        if (c.fits) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, bytes);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, TOO_LARGE);
        }
    }
}

TEST_F(Posix, ReadAllOfAPipeGrowsToTheBoundAndNoFurther) {
    // A pipe reports no size, so the buffer grows from its first guess; a writer in small pieces
    // makes each read short.
    constexpr std::size_t SIZE = 10000;
    const std::vector<std::uint8_t> bytes = pattern(SIZE);
    for (const std::size_t max_bytes : {SIZE, SIZE - 1, std::size_t{50}}) {
        SCOPED_TRACE(max_bytes);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << errno;
        Fd read_end(ends[0]);
        std::thread writer([&bytes, write_end = Fd(ends[1])] {
            for (std::size_t at = 0; at < bytes.size(); at += 100) {
                EXPECT_TRUE(write_all(write_end.get(), bytes.data() + at, 100).has_value());
            }
        });
        const Result<std::vector<std::uint8_t>> got = read_all(read_end.get(), max_bytes);
        if (max_bytes >= SIZE) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, bytes);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, TOO_LARGE);
        }
        // At most one byte past the bound is taken from the pipe: the rest is still there.
        std::size_t left = 0;
        std::uint8_t sink[512];
        while (const std::size_t n = read_some(read_end.get(), sink, sizeof sink).value()) left += n;
        writer.join();
        EXPECT_GE(left + std::min(max_bytes + 1, SIZE), SIZE);
    }
}

TEST_F(Posix, ReadAllOfAnEndlessDeviceIsRefused) {
    const Fd zero = open("/dev/zero", O_RDONLY).value();
    const Result<std::vector<std::uint8_t>> got = read_all(zero.get(), 1 << 20);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, TOO_LARGE);
}

TEST_F(Posix, LongLinkTargetIsReadWhole) {
    // Past the first buffer's 256 bytes: a cut target would name another file.
    const std::string target = (dir_ / std::string(200, 'a') / std::string(200, 'b')).string();
    std::filesystem::create_symlink(target, dir_ / "link");
    const Fd dir = open(dir_, O_PATH | O_DIRECTORY).value();
    EXPECT_EQ(readlinkat(dir.get(), "link").value(), target);
    EXPECT_EQ(readlinkat(dir.get(), "missing").error().message, "No such file or directory (os error 2)");
}

TEST_F(Posix, ConnectUnixTellsAListenerFromAFileNothingListensOn) {
    using korvex::testing::connect_outcome;
    const std::string socket = (dir_ / "socket").string();
    // The supervisor keeps an entry unless the refusal shows that nothing listens on it; a full
    // queue must answer at once (the socket is non-blocking), not hold the caller until it drains.
    {
        const Fd listener = korvex::testing::listen_unix(socket, 0);
        const Result<Fd> first = connect_unix(socket);
        ASSERT_TRUE(first.has_value()) << first.error().message;
        EXPECT_EQ(connect_outcome(socket), "Resource temporarily unavailable (os error 11)");
    }
    EXPECT_EQ(connect_outcome(socket), "Connection refused (os error 111)");
    std::ofstream(dir_ / "file") << "x";
    EXPECT_EQ(connect_outcome(dir_ / "file"), "Connection refused (os error 111)");
    EXPECT_EQ(connect_outcome(dir_ / "missing"), "No such file or directory (os error 2)");
    EXPECT_EQ(connect_outcome(""), "No such file or directory (os error 2)");
    // sun_path holds 108 bytes with its NUL; a longer path must not be cut to a shorter name.
    EXPECT_EQ(connect_outcome(dir_ / std::string(120, 's')), "File name too long (os error 36)");
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST_F(Posix, FdClosesWhatItHoldsOnceAndNothingAfterAMove) {
    Fd first = open("/dev/null", O_RDONLY).value();
    const int first_number = first.get();
    Fd second = open("/dev/null", O_RDONLY).value();
    const int second_number = second.get();

    // The moved-from value holds nothing: closing it must not close the number it gave away.
    Fd moved(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(first.close().has_value());
    first.reset();
    EXPECT_TRUE(is_open(first_number));

    // Assignment closes what the target held; assigning a value to itself keeps it.
    second = std::move(moved);
    EXPECT_FALSE(is_open(second_number));
    EXPECT_TRUE(is_open(first_number));
    Fd& alias = second;
    second = std::move(alias);
    EXPECT_TRUE(is_open(first_number));

    // close() closes once; the destructor then leaves alone whatever reuses the number.
    EXPECT_TRUE(second.close().has_value());
    EXPECT_FALSE(is_open(first_number));
    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, first_number);
    EXPECT_TRUE(second.close().has_value());
    second.reset();
    EXPECT_TRUE(is_open(reused));
    ::close(reused);
}

}  // namespace
}  // namespace korvex::posix
