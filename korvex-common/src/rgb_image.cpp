// RgbImage's pixel access; its statistics are in capture_stats.cpp.

#include "korvex/common/rgb_image.hpp"

#include <cstddef>

#include "korvex/core/internal_error.hpp"

namespace korvex {

std::array<std::uint8_t, 3> RgbImage::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    verify(at + 3 <= data.size(), "RgbImage::pixel: position outside the image data");
    return {data[at], data[at + 1], data[at + 2]};
}

}  // namespace korvex
