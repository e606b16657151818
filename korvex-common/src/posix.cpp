#include "korvex/common/posix.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvex::posix {
namespace {

// Runs a call that answers 0 or -1 with errno until it is not cut short by a signal.
template <class Call>
Result<void> retry_void(Call call) {
    while (call() != 0) {
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
    return {};
}

// Sets or clears `bit` in the flags that fcntl's `get` and `set` commands read and write, leaving
// the others as they are; no write when the bit is already as wanted.
Result<void> change_flag(int fd, int get, int set, int bit, bool on) {
    const int flags = ::fcntl(fd, get);
    if (flags < 0) {
        return fail(last_os_error());
    }
    const int wanted = on ? (flags | bit) : (flags & ~bit);
    if (wanted != flags && ::fcntl(fd, set, wanted) != 0) {
        return fail(last_os_error());
    }
    return {};
}

}  // namespace

void Fd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // On Linux the descriptor is gone even when close reports EINTR: never retried.
        (void)::close(fd_);
    }
    fd_ = fd;
}

Result<void> Fd::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        return fail(last_os_error());
    }
    return {};
}

Result<Fd> open(const std::filesystem::path& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) {
            return Fd(fd);
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
}

Result<Fd> openat(int dir_fd, const std::filesystem::path& name, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) {
            return Fd(fd);
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_os_error());
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

Result<std::size_t> read_some(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
}

Result<std::vector<std::uint8_t>> read_all(int fd, std::size_t max_bytes) {
    // One byte past the bound tells a file at the bound from a longer one; at the largest bound
    // no byte can lie beyond it, and max_bytes + 1 would wrap to 0.
    const std::size_t limit = max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
    // The size is only a hint: the file may grow or shrink while it is read, and special files
    // report 0. One byte beyond it lets the usual case end without a second allocation.
    std::size_t capacity = 4096;
    if (const auto info = fstat(fd); info && S_ISREG(info->st_mode) && info->st_size >= 0) {
        capacity = static_cast<std::size_t>(info->st_size) + 1;
    }
    std::vector<std::uint8_t> bytes(std::min(capacity, limit));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > max_bytes) {
                return fail(os_error(EFBIG));
            }
            bytes.resize(used <= limit / 2 ? used * 2 : limit);
        }
        const std::size_t n = TRY(read_some(fd, bytes.data() + used, bytes.size() - used));
        if (n == 0) {
            break;
        }
        used += n;
    }
    if (used > max_bytes) {
        return fail(os_error(EFBIG));
    }
    bytes.resize(used);
    return bytes;
}

Result<void> ftruncate(int fd, off_t length) {
    return retry_void([&] { return ::ftruncate(fd, length); });
}

Result<struct stat> fstat(int fd) {
    struct stat info {};
    TRY_VOID(retry_void([&] { return ::fstat(fd, &info); }));
    return info;
}

Result<struct stat> stat(const std::filesystem::path& path) {
    struct stat info {};
    TRY_VOID(retry_void([&] { return ::stat(path.c_str(), &info); }));
    return info;
}

Result<struct stat> lstat(const std::filesystem::path& path) {
    struct stat info {};
    TRY_VOID(retry_void([&] { return ::lstat(path.c_str(), &info); }));
    return info;
}

Result<struct stat> fstatat(int dir_fd, const std::filesystem::path& name, int flags) {
    struct stat info {};
    TRY_VOID(retry_void([&] { return ::fstatat(dir_fd, name.c_str(), &info, flags); }));
    return info;
}

Result<struct statfs> fstatfs(int fd) {
    struct statfs info {};
    TRY_VOID(retry_void([&] { return ::fstatfs(fd, &info); }));
    return info;
}

Result<void> faccessat(int dir_fd, const std::filesystem::path& name, int mode, int flags) {
    return retry_void([&] { return ::faccessat(dir_fd, name.c_str(), mode, flags); });
}

Result<void> mkdirat(int dir_fd, const std::filesystem::path& name, mode_t mode) {
    return retry_void([&] { return ::mkdirat(dir_fd, name.c_str(), mode); });
}

Result<void> unlinkat(int dir_fd, const std::filesystem::path& name, int flags) {
    return retry_void([&] { return ::unlinkat(dir_fd, name.c_str(), flags); });
}

Result<void> unlink(const std::filesystem::path& path) {
    return retry_void([&] { return ::unlink(path.c_str()); });
}

Result<void> renameat(int old_dir_fd, const std::filesystem::path& old_name, int new_dir_fd,
                      const std::filesystem::path& new_name) {
    return retry_void([&] { return ::renameat(old_dir_fd, old_name.c_str(), new_dir_fd, new_name.c_str()); });
}

Result<void> linkat(int old_dir_fd, const std::filesystem::path& old_name, int new_dir_fd,
                    const std::filesystem::path& new_name, int flags) {
    return retry_void([&] { return ::linkat(old_dir_fd, old_name.c_str(), new_dir_fd, new_name.c_str(), flags); });
}

Result<void> fchmod(int fd, mode_t mode) {
    return retry_void([&] { return ::fchmod(fd, mode); });
}

Result<void> fchown(int fd, uid_t owner, gid_t group) {
    return retry_void([&] { return ::fchown(fd, owner, group); });
}

Result<off_t> lseek(int fd, off_t offset, int whence) {
    const off_t at = ::lseek(fd, offset, whence);
    if (at < 0) {
        return fail(last_os_error());
    }
    return at;
}

Result<void> fallocate(int fd, int mode, off_t offset, off_t length) {
    return retry_void([&] { return ::fallocate(fd, mode, offset, length); });
}

Result<std::string> readlinkat(int dir_fd, const std::filesystem::path& name) {
    // readlink cuts a long target silently: a result that fills the buffer may be cut, so read
    // again into a larger one.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir_fd, name.c_str(), target.data(), target.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(last_os_error());
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

Result<Fd> connect_unix(const std::filesystem::path& path) {
    const std::string& name = path.native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty name would be the abstract namespace's, and a cut one would name another file.
    if (name.empty()) {
        return fail(os_error(ENOENT));
    }
    if (name.size() >= sizeof address.sun_path) {
        return fail(os_error(ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    for (;;) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) {
            return fail(last_os_error());
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
        // A connect cut short by a signal may have left its socket half way: a fresh one.
    }
}

Result<void> set_nonblocking(int fd, bool on) { return change_flag(fd, F_GETFL, F_SETFL, O_NONBLOCK, on); }

Result<int> fd_flags(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) {
        return fail(last_os_error());
    }
    return flags;
}

Result<void> set_cloexec(int fd, bool on) { return change_flag(fd, F_GETFD, F_SETFD, FD_CLOEXEC, on); }

Result<void> dup2(int old_fd, int new_fd) {
    for (;;) {
        if (::dup2(old_fd, new_fd) >= 0) {
            return {};
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
}

Result<Pipe> pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(last_os_error());
    }
    return Pipe{.read = Fd(ends[0]), .write = Fd(ends[1])};
}

Result<std::size_t> bytes_buffered(int fd) {
    int buffered = 0;
    if (::ioctl(fd, FIONREAD, &buffered) != 0) {
        return fail(last_os_error());
    }
    return static_cast<std::size_t>(std::max(buffered, 0));
}

Result<std::size_t> poll(std::span<pollfd> fds, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
        // Rounded up, as poll rounds its own timeout: the wait never ends before the deadline.
        if (timeout_ms > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
    }
}

Result<void> kill(pid_t pid, int sig) {
    if (::kill(pid, sig) != 0) {
        return fail(last_os_error());
    }
    return {};
}

Result<std::optional<WaitResult>> waitpid(pid_t pid, int options) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, options);
        if (r > 0) {
            return WaitResult{.pid = r, .status = status};
        }
        if (r == 0) {
            return std::optional<WaitResult>{};
        }
        if (errno != EINTR) {
            return fail(last_os_error());
        }
    }
}

Result<std::optional<siginfo_t>> waitid(idtype_t id_type, id_t id, int options) {
    siginfo_t info{};
    TRY_VOID(retry_void([&] { return ::waitid(id_type, id, &info, options); }));
    // WNOHANG without a change answers 0 and leaves si_pid 0, which the zeroed value starts as.
    if (info.si_pid == 0) {
        return std::optional<siginfo_t>{};
    }
    return info;
}

Result<Fd> pidfd_open([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    // Always close-on-exec: the kernel sets it on every pidfd.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        return fail(last_os_error());
    }
    return Fd(static_cast<int>(fd));
#else
    return fail(os_error(ENOSYS));
#endif
}

}  // namespace korvex::posix
