#include "file_bytes.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvex::detail {
namespace {

class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

ssize_t read_some(int fd, std::uint8_t* buffer, std::size_t count) noexcept {
    ssize_t n = -1;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

int open_file(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    const Fd fd(open_file(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;

    // The size is only a hint: the file may grow or shrink while it is read, and special files
    // report 0. One byte beyond it lets the usual case end without a second allocation.
    std::size_t capacity = 4096;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    }
    std::vector<std::uint8_t> bytes(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = read_some(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace korvex::detail
