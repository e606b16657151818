#pragma once
// Reading a whole file for the loaders of optional data (icons, the selection file), which drop
// the reason of a failure: any error, including a directory or a vanished file, is no content;
// and the one wrapper of open(2) for the desktop files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace korvex::detail {

// open(2) with EINTR retried; the descriptor, or -1 with errno set.
[[nodiscard]] int open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

// Every byte of the file at `path`, read to its end at the time of the call.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace korvex::detail
