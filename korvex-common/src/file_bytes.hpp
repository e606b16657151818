#pragma once
// Reading a whole file for the loaders of optional data (icons, the selection file), which drop
// the reason of a failure: any error, including a vanished file, is no content.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvex::detail {

// Every byte of the regular file at `path` (symbolic links followed), read to its end at the time
// of the call. None when it cannot be opened or read, when it is not a regular file (a folder, a
// FIFO, a device: opened without blocking and never read from) and when it holds more than
// `max_bytes`, of which at most one byte more is read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                                       std::size_t max_bytes);

}  // namespace korvex::detail
