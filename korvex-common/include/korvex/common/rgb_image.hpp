#pragma once
// RgbImage: a captured image, three bytes per pixel (red, green, blue), rows top to bottom with no
// gap. Invariant: data.size() == width * height * 3. The statistics below (capture_stats.cpp) judge
// a widget's window without knowing what it should look like.

#include <array>
#include <cstdint>
#include <vector>

namespace korvex {

struct LumaStats {
    std::uint64_t non_bg = 0;  // pixels whose luma is more than 10 away from the modal luma
    std::uint64_t total = 0;   // width * height
    double modal_pct = 0.0;    // share of the modal luma, in percent
};

struct RgbImage {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The pixel at column x of row y. Reading outside `data` is a broken invariant (exit 101).
    [[nodiscard]] std::array<std::uint8_t, 3> pixel(std::uint32_t x, std::uint32_t y) const;

    // Pixels whose weighted channel difference 299|dr| + 587|dg| + 114|db| is 31000 or more;
    // -1 when the sizes differ. Symmetric in the two images.
    [[nodiscard]] std::int64_t diff_pixels(const RgbImage& other) const;

    // Luma (299r + 587g + 114b) / 1000; modal luma ties go to the higher luma.
    [[nodiscard]] LumaStats luma_stats() const;

    // Pixels with at least one channel below 250.
    [[nodiscard]] std::uint64_t count_non_white() const;

    // Number of distinct colours, capped at 1,000,000.
    [[nodiscard]] std::uint64_t distinct_colors() const;
};

}  // namespace korvex
