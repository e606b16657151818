#pragma once
// The rasterisers' output: packed pixels already blended over a known background, one coverage
// byte a pixel (0 = nothing of the shape or its shadow, 255 = fully covered), and the size with
// the margin included on both sides. Both vectors come from the calling thread's scratch pools and
// return to the pools of whichever thread destroys the shape.

#include <cstdint>

#include "korvex/core/scratch_pool.hpp"

namespace korvex {

struct RenderedShape {
    ScratchVec<std::uint32_t> pixels;   // 0x00RRGGBB, rows top to bottom, stride = width
    ScratchVec<std::uint8_t> coverage;  // same order as pixels
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t margin = 0;

    RenderedShape() noexcept = default;
    RenderedShape(ScratchVec<std::uint32_t> pixels_in, ScratchVec<std::uint8_t> coverage_in,
                  std::int32_t width_in, std::int32_t height_in, std::int32_t margin_in) noexcept;
    RenderedShape(RenderedShape&& other) noexcept;
    RenderedShape& operator=(RenderedShape&& other) noexcept;
    RenderedShape(const RenderedShape&) = delete;
    RenderedShape& operator=(const RenderedShape&) = delete;
    ~RenderedShape();

    // Hands pixels to the pixel pool and coverage to the byte pool, leaving both empty; width,
    // height and margin stay as they were.
    void release_buffers() noexcept;
};

}  // namespace korvex
