#pragma once
// The project's one layer over the POSIX calls it uses on files, pipes, local sockets and
// processes. Every wrapper retries EINTR itself, opens descriptors close-on-exec (all but dup2's
// copy, which is made for a child to inherit), and reports a failure as the system's message +
// " (os error N)". The libraries, the runner and the demo go through it for every such call; only
// the stop-signal handler's table of children keeps the raw async-signal-safe calls it needs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <sys/wait.h>

#include "korvex/core/error.hpp"

namespace korvex::posix {

// An owned file descriptor: closed when the value goes, moved but never copied.
class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor (its error dropped) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now and reports the error: a failed close can be the first report of a lost write.
    [[nodiscard]] Result<void> close();

private:
    int fd_ = -1;
};

// The most symbolic links one lookup follows, as the kernel's own limit: a chain longer than this
// is a loop (ELOOP).
inline constexpr int MAX_LINK_HOPS = 40;

// open(2) and openat(2) with O_CLOEXEC added.
[[nodiscard]] Result<Fd> open(const std::filesystem::path& path, int flags, mode_t mode = 0);
[[nodiscard]] Result<Fd> openat(int dir_fd, const std::filesystem::path& name, int flags, mode_t mode = 0);

// Writes every byte, going on after short writes.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);
[[nodiscard]] Result<void> write_all(int fd, const void* data, std::size_t size);

// One read(2): the number of bytes read, 0 at the end.
[[nodiscard]] Result<std::size_t> read_some(int fd, void* buffer, std::size_t size);

// Reads to the end. More than `max_bytes` is refused with EFBIG ("File too large"), having read at
// most one byte past the bound, so an endless source cannot exhaust memory.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_all(int fd, std::size_t max_bytes);

// ftruncate(2).
[[nodiscard]] Result<void> ftruncate(int fd, off_t length);

[[nodiscard]] Result<struct stat> fstat(int fd);
[[nodiscard]] Result<struct stat> stat(const std::filesystem::path& path);
[[nodiscard]] Result<struct stat> lstat(const std::filesystem::path& path);
// fstatat(2); `flags` as there (AT_SYMLINK_NOFOLLOW to see a link itself).
[[nodiscard]] Result<struct stat> fstatat(int dir_fd, const std::filesystem::path& name, int flags);

// fstatfs(2): what the file system that holds `fd` is.
[[nodiscard]] Result<struct statfs> fstatfs(int fd);

// faccessat(2): nothing when the access `mode` (W_OK, ...) is granted, else why not (EACCES, EROFS).
[[nodiscard]] Result<void> faccessat(int dir_fd, const std::filesystem::path& name, int mode, int flags);

// mkdirat(2), unlinkat(2), unlink(2), renameat(2) within one folder's descriptor or across two,
// linkat(2).
[[nodiscard]] Result<void> mkdirat(int dir_fd, const std::filesystem::path& name, mode_t mode);
[[nodiscard]] Result<void> unlinkat(int dir_fd, const std::filesystem::path& name, int flags);
[[nodiscard]] Result<void> unlink(const std::filesystem::path& path);
[[nodiscard]] Result<void> renameat(int old_dir_fd, const std::filesystem::path& old_name, int new_dir_fd,
                                    const std::filesystem::path& new_name);
[[nodiscard]] Result<void> linkat(int old_dir_fd, const std::filesystem::path& old_name, int new_dir_fd,
                                  const std::filesystem::path& new_name, int flags);

// fchmod(2) and fchown(2).
[[nodiscard]] Result<void> fchmod(int fd, mode_t mode);
[[nodiscard]] Result<void> fchown(int fd, uid_t owner, gid_t group);

// lseek(2): the new offset.
[[nodiscard]] Result<off_t> lseek(int fd, off_t offset, int whence);

// fallocate(2); `mode` as there (FALLOC_FL_KEEP_SIZE to reserve blocks without growing the file).
// A file system that cannot reserve space gives EOPNOTSUPP.
[[nodiscard]] Result<void> fallocate(int fd, int mode, off_t offset, off_t length);

// The target of the symbolic link `name` in `dir_fd`, whole however long it is.
[[nodiscard]] Result<std::string> readlinkat(int dir_fd, const std::filesystem::path& name);

// A stream socket connected to the local (AF_UNIX) socket file at `path`, made close-on-exec and
// non-blocking, so that a listener whose queue of pending connections is full gives EAGAIN at once
// instead of a wait. A socket file on which nothing listens, and an entry that is no socket, give
// ECONNREFUSED; an empty path ENOENT; a path longer than a socket address holds ENAMETOOLONG.
[[nodiscard]] Result<Fd> connect_unix(const std::filesystem::path& path);

// Turns O_NONBLOCK on or off for an open descriptor.
[[nodiscard]] Result<void> set_nonblocking(int fd, bool on);

// The descriptor flags (FD_CLOEXEC) of `fd`; EBADF when it is not open.
[[nodiscard]] Result<int> fd_flags(int fd);

// Turns FD_CLOEXEC on or off for an open descriptor.
[[nodiscard]] Result<void> set_cloexec(int fd, bool on);

// dup2(2): `new_fd` becomes a copy of `old_fd`, without close-on-exec, since putting a descriptor
// at a number a child inherits (a standard stream) is what it is for.
[[nodiscard]] Result<void> dup2(int old_fd, int new_fd);

struct Pipe {
    Fd read;
    Fd write;
};

// pipe2(2) with O_CLOEXEC.
[[nodiscard]] Result<Pipe> pipe();

// The number of bytes that a read of `fd` (a pipe or socket) would find waiting now (FIONREAD).
[[nodiscard]] Result<std::size_t> bytes_buffered(int fd);

// poll(2): the number of entries with events, 0 when `timeout_ms` passed first (-1 waits without
// limit). A signal does not end the wait early: it goes on for what is left of the timeout.
[[nodiscard]] Result<std::size_t> poll(std::span<pollfd> fds, int timeout_ms);

// kill(2).
[[nodiscard]] Result<void> kill(pid_t pid, int sig);

struct WaitResult {
    pid_t pid = 0;
    int status = 0;  // the wait status, as waitpid(2) gives it
};

// waitpid(2). With WNOHANG, nothing while the child still runs.
[[nodiscard]] Result<std::optional<WaitResult>> waitpid(pid_t pid, int options);

// waitid(2). With WNOHANG, nothing while no child it asks about has changed state. With WNOWAIT
// the child is left to be waited for again.
[[nodiscard]] Result<std::optional<siginfo_t>> waitid(idtype_t id_type, id_t id, int options);

// pidfd_open(2): a descriptor (close-on-exec) that polls readable once the process `pid` has
// exited; at once for a child that has exited and is not reaped yet. ESRCH when no process has
// that PID, a reaped child's included; ENOSYS where the system has no such call (before Linux
// 5.3); a seccomp filter that refuses it gives its own error.
[[nodiscard]] Result<Fd> pidfd_open(pid_t pid);

}  // namespace korvex::posix
