#pragma once
// Reading a whole file for the loaders of optional data (icons, the selection file), which drop
// the reason of a failure: any error, including a directory or a vanished file, is no content.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace korvex::detail {

// Every byte of the file at `path`, read to its end at the time of the call.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace korvex::detail
