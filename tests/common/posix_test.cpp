#include "korvex/common/posix.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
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
        auto [read_end, write_end_] = pipe().value();
        std::thread writer([&bytes, write_end = std::move(write_end_)] {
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

bool is_open(int fd) { return fd_flags(fd).has_value(); }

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

TEST_F(Posix, PollWaitsOnThroughSignals) {
    // A handled signal cuts a poll short with EINTR, SA_RESTART or not.
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
    struct Case {
        const char* what;
        int timeout_ms;
        bool byte_comes;
        std::size_t ready;
    };
    constexpr std::array CASES = {
        Case{"without a limit, until a byte comes", -1, true, 1},
        // A retry that started the whole timeout again would never end while signals come faster.
        Case{"to the end of its timeout", 30, false, 0},
    };
    // Far more signals than the timeout has milliseconds: the poll must be over before they are.
    constexpr int MAX_SIGNALS = 10'000;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        Pipe ends = pipe().value();
        std::atomic<bool> done = false;
        std::atomic<int> sent = 0;
        std::thread interrupter([&, waiter = ::pthread_self()] {
            for (; !done && sent < MAX_SIGNALS; ++sent) {
                if (c.byte_comes && sent == 20) {
                    EXPECT_TRUE(write_all(ends.write.get(), "x").has_value());
                }
                ::pthread_kill(waiter, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::array fds{pollfd{.fd = ends.read.get(), .events = POLLIN, .revents = 0}};
        const Result<std::size_t> ready = poll(fds, c.timeout_ms);
        done = true;
        interrupter.join();
        ASSERT_TRUE(ready.has_value()) << ready.error().message;
        EXPECT_EQ(*ready, c.ready);
        EXPECT_EQ(fds[0].revents, c.ready != 0 ? POLLIN : 0);
        EXPECT_LT(sent, MAX_SIGNALS);
    }
    ASSERT_EQ(::sigaction(SIGUSR1, &old, nullptr), 0);
}

TEST_F(Posix, WaitidAndPidfdOpenFollowAChildFromRunningToReaped) {
    if (const Result<Fd> self = pidfd_open(::getpid()); !self && is_os_error(self.error(), ENOSYS)) {
        GTEST_SKIP() << "no pidfd_open on this system";
    }
    // The child runs until the pipe's write end closes, then exits 7.
    Pipe hold = pipe().value();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << errno;
    if (pid == 0) {
        hold.write.reset();
        char byte = 0;
        (void)!::read(hold.read.get(), &byte, 1);
        ::_exit(7);
    }
    hold.read.reset();

    struct Stage {
        const char* what;
        bool exit_seen;               // waitid without blocking or reaping reports the exit
        std::size_t watch_ready;      // the pidfd polls readable
        std::string_view wait_error;  // or what each gives instead
        std::string_view watch_error;
    };
    const auto expect_stage = [pid](const Stage& stage) {
        SCOPED_TRACE(stage.what);
        const auto changed = waitid(P_PID, static_cast<id_t>(pid), WEXITED | WNOHANG | WNOWAIT);
        if (stage.wait_error.empty()) {
            ASSERT_TRUE(changed.has_value()) << changed.error().message;
            ASSERT_EQ(changed->has_value(), stage.exit_seen);
            if (stage.exit_seen) {
                EXPECT_EQ((*changed)->si_pid, pid);
                EXPECT_EQ((*changed)->si_code, CLD_EXITED);
                EXPECT_EQ((*changed)->si_status, 7);
            }
        } else {
            ASSERT_FALSE(changed.has_value());
            EXPECT_EQ(changed.error().message, stage.wait_error);
        }
        const Result<Fd> watch = pidfd_open(pid);
        if (stage.watch_error.empty()) {
            ASSERT_TRUE(watch.has_value()) << watch.error().message;
            std::array fds{pollfd{.fd = watch->get(), .events = POLLIN, .revents = 0}};
            EXPECT_EQ(poll(fds, 0).value(), stage.watch_ready);
        } else {
            ASSERT_FALSE(watch.has_value());
            EXPECT_EQ(watch.error().message, stage.watch_error);
        }
    };

    expect_stage({.what = "running", .exit_seen = false, .watch_ready = 0, .wait_error = {}, .watch_error = {}});
    hold.write.reset();
    // Blocks until the exit, and leaves the child to be reaped.
    ASSERT_TRUE(waitid(P_PID, static_cast<id_t>(pid), WEXITED | WNOWAIT).value().has_value());
    expect_stage({.what = "exited", .exit_seen = true, .watch_ready = 1, .wait_error = {}, .watch_error = {}});
    const std::optional<WaitResult> reaped = waitpid(pid, 0).value();
    ASSERT_TRUE(reaped.has_value());
    EXPECT_EQ(WEXITSTATUS(reaped->status), 7);
    expect_stage({.what = "reaped",
                  .exit_seen = false,
                  .watch_ready = 0,
                  .wait_error = "No child processes (os error 10)",
                  .watch_error = "No such process (os error 3)"});
}

}  // namespace
}  // namespace korvex::posix
