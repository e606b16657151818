#include "file_bytes.hpp"

#include <cerrno>
#include <fcntl.h>
#include <utility>

#include "korvex/common/posix.hpp"

namespace korvex::detail {
namespace {

Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Opening a FIFO without a writer, or some devices, waits for ever unless O_NONBLOCK is given;
    // O_NOCTTY keeps a terminal from becoming the process's controlling one.
    posix::Fd fd = TRY(posix::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!S_ISREG(TRY(posix::fstat(fd.get())).st_mode)) {
        return fail(os_error(EINVAL));  // the reason is dropped by the caller
    }
    // For a regular file the flag means nothing on Linux; cleared so that no file system can
    // answer a read with EAGAIN.
    TRY_VOID(posix::set_nonblocking(fd.get(), false));
    return posix::read_all(fd.get(), max_bytes);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    Result<std::vector<std::uint8_t>> bytes = read_regular_file(path, max_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace korvex::detail
