#pragma once
// Small application icons from ICO files: exactly one 16 x 16 image at 24 or 32 bits per pixel,
// turned into top-down RGBA bytes. Any other file, and any file that cannot be read, is no icon;
// the reason is never reported. Both entry points are safe on arbitrary bytes: every field is read
// only after the length checks that keep it inside the input, and no partial icon is returned.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace korvex {

struct Icon {
    std::vector<std::uint8_t> rgba;  // 16 rows of 16 pixels, top row first, R G B A each
    std::uint32_t width = 16;
    std::uint32_t height = 16;

    friend bool operator==(const Icon&, const Icon&) = default;
};

// The longest file load_ico reads. A file that parse_ico accepts holds one 16 x 16 image: 22 bytes
// of directory, then the 40-byte bitmap header, the colour rows and the 64-byte mask, 894 bytes in
// all at 24 bits per pixel and 1150 at 32. Only a file padded past 64 KiB is cut: an image placed
// far behind its directory, an image size field reaching beyond 64 KiB, or trailing bytes.
inline constexpr std::size_t ICO_MAX_FILE_BYTES = 64 * 1024;

// Reads the whole file and parses it. No icon when the file cannot be read, is not a regular file
// (a FIFO or a device is opened without blocking and never read), or is longer than
// ICO_MAX_FILE_BYTES.
[[nodiscard]] std::optional<Icon> load_ico(const std::filesystem::path& path);

// The icon in `bytes`. Checks, in order: at least the 22 bytes of the directory header and its one
// entry; reserved 0, type 1 (icon, not cursor), one image; entry height not 0 (ICO's 256); entry
// 16 x 16 at 32 or 24 bits per pixel (the entry's bit count alone decides the pixel layout); image
// offset + 40 and image offset + image size within the file; a bitmap header of size 40, width
// 16 and height 32 (colour image over mask); all colour rows within the file. The alpha at 32
// bits is copied as stored and the AND mask is never read; at 24 bits alpha is 255.
[[nodiscard]] std::optional<Icon> parse_ico(std::span<const std::uint8_t> bytes);

// The 1024-byte pixel buffer that parse_ico fills, every byte 0xFF.
[[nodiscard]] std::vector<std::uint8_t> new_icon_pixels();

// The little-endian 32-bit value at `offset`. The caller has checked that the four bytes lie
// inside `bytes`; reading past the end is a broken invariant and stops the program.
[[nodiscard]] std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace korvex
