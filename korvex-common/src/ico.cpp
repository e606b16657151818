#include "korvex/common/ico.hpp"

#include <utility>

#include "file_bytes.hpp"
#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

constexpr std::size_t DIRECTORY_SIZE = 22;  // 6-byte header + one 16-byte entry
constexpr std::uint64_t BITMAP_HEADER_SIZE = 40;
constexpr std::size_t SIDE = 16;
constexpr std::size_t ICON_BYTES = SIDE * SIDE * 4;

std::uint16_t read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    verify(offset <= bytes.size() && bytes.size() - offset >= 2, "read_u16_le: offset past the end of the bytes");
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

std::vector<std::uint8_t> new_icon_pixels() { return std::vector<std::uint8_t>(ICON_BYTES, 0xFF); }

std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    verify(offset <= bytes.size() && bytes.size() - offset >= 4, "read_u32_le: offset past the end of the bytes");
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

std::optional<Icon> parse_ico(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < DIRECTORY_SIZE) return std::nullopt;
    if (bytes[0] != 0 || bytes[1] != 0 || read_u16_le(bytes, 2) != 1 || read_u16_le(bytes, 4) != 1) {
        return std::nullopt;
    }
    const std::uint8_t entry_width = bytes[6];
    const std::uint8_t entry_height = bytes[7];
    if (entry_height == 0) return std::nullopt;
    const std::uint16_t bits_per_pixel = read_u16_le(bytes, 12);
    if (entry_height != SIDE || entry_width != SIDE || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
        return std::nullopt;
    }

    // Two 32-bit values summed in 64 bits cannot wrap, so a huge offset or size cannot pass.
    const std::uint64_t length = bytes.size();
    const std::uint64_t image_size = read_u32_le(bytes, 14);
    const std::uint64_t image_offset = read_u32_le(bytes, 18);
    if (image_offset + BITMAP_HEADER_SIZE > length || image_offset + image_size > length) return std::nullopt;

    const auto header = static_cast<std::size_t>(image_offset);
    if (read_u32_le(bytes, header) != BITMAP_HEADER_SIZE || read_u32_le(bytes, header + 4) != SIDE ||
        read_u32_le(bytes, header + 8) != 2 * SIDE) {
        return std::nullopt;
    }

    const std::size_t pixel_bytes = bits_per_pixel / 8u;
    const std::size_t row_bytes = SIDE * pixel_bytes;
    const std::uint64_t pixels_start = image_offset + BITMAP_HEADER_SIZE;
    if (pixels_start + SIDE * row_bytes > length) return std::nullopt;

    std::vector<std::uint8_t> rgba = new_icon_pixels();
    std::uint8_t* out = rgba.data();
    for (std::size_t row = 0; row < SIDE; ++row) {
        // Bitmaps store the bottom row first.
        const std::uint8_t* src = bytes.data() + static_cast<std::size_t>(pixels_start) + (SIDE - 1 - row) * row_bytes;
        for (std::size_t col = 0; col < SIDE; ++col, src += pixel_bytes, out += 4) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
            out[3] = pixel_bytes == 4 ? src[3] : 0xFF;
        }
    }
    return Icon{.rgba = std::move(rgba), .width = 16, .height = 16};
}

std::optional<Icon> load_ico(const std::filesystem::path& path) {
    const auto bytes = detail::read_file_bytes(path, ICO_MAX_FILE_BYTES);
    if (!bytes) return std::nullopt;
    return parse_ico(*bytes);
}

}  // namespace korvex
