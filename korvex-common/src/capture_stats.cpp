// Statistics of a capture. Straightforward reference forms; the fast paths replace them.

#include <unordered_set>

#include "korvex/common/rgb_image.hpp"
#include "korvex/core/internal_error.hpp"

namespace korvex {

std::array<std::uint8_t, 3> RgbImage::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    verify(at + 3 <= data.size(), "RgbImage::pixel: position outside the image data");
    return {data[at], data[at + 1], data[at + 2]};
}

std::int64_t RgbImage::diff_pixels(const RgbImage& other) const {
    if (width != other.width || height != other.height) {
        return -1;
    }
    std::int64_t changed = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto a = pixel(x, y);
            const auto b = other.pixel(x, y);
            const auto d = [&](std::size_t i) { return static_cast<std::uint32_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]); };
            if (299 * d(0) + 587 * d(1) + 114 * d(2) >= 31000) {
                ++changed;
            }
        }
    }
    return changed;
}

LumaStats RgbImage::luma_stats() const {
    if (width == 0 || height == 0) {
        return {};
    }
    std::uint64_t histogram[256] = {};
    std::vector<std::uint8_t> lumas;
    lumas.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            const auto luma = static_cast<std::uint8_t>((299U * p[0] + 587U * p[1] + 114U * p[2]) / 1000U);
            ++histogram[luma];
            lumas.push_back(luma);
        }
    }
    int modal = 0;
    for (int l = 1; l < 256; ++l) {
        if (histogram[l] >= histogram[modal]) {
            modal = l;
        }
    }
    LumaStats stats;
    for (const std::uint8_t l : lumas) {
        if ((l > modal ? l - modal : modal - l) > 10) {
            ++stats.non_bg;
        }
    }
    stats.total = lumas.size();
    stats.modal_pct = static_cast<double>(histogram[modal]) * 100.0 / static_cast<double>(stats.total);
    return stats;
}

std::uint64_t RgbImage::count_non_white() const {
    std::uint64_t count = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
                ++count;
            }
        }
    }
    return count;
}

std::uint64_t RgbImage::distinct_colors() const {
    constexpr std::size_t CAP = 1'000'000;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            seen.insert((static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2]);
            if (seen.size() >= CAP) {
                return CAP;
            }
        }
    }
    return seen.size();
}

}  // namespace korvex
