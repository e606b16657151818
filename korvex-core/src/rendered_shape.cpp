/*
 * Manages ownership of a shape's pixel and coverage buffers: moves transfer them, and destruction
 * or overwriting hands them to the scratch pools of the thread doing it.
 */
#include "korvex/core/rendered_shape.hpp"

#include <utility>

namespace korvex {

RenderedShape::RenderedShape(ScratchVec<std::uint32_t> pixels_in, ScratchVec<std::uint8_t> coverage_in,
                             std::int32_t width_in, std::int32_t height_in, std::int32_t margin_in) noexcept
    : pixels(std::move(pixels_in)),
      coverage(std::move(coverage_in)),
      width(width_in),
      height(height_in),
      margin(margin_in) {}

// The exchange leaves the source with empty vectors, so its destructor has no buffer to give back;
// its dimensions stay as they were.
RenderedShape::RenderedShape(RenderedShape&& other) noexcept
    : pixels(std::exchange(other.pixels, {})),
      coverage(std::exchange(other.coverage, {})),
      width(other.width),
      height(other.height),
      margin(other.margin) {}

RenderedShape& RenderedShape::operator=(RenderedShape&& other) noexcept {
    // Without this test, self-assignment would release the shape's own buffers before moving them.
    if (this != &other) {
        release_buffers();
        pixels = std::exchange(other.pixels, {});
        coverage = std::exchange(other.coverage, {});
        width = other.width;
        height = other.height;
        margin = other.margin;
    }
    return *this;
}

RenderedShape::~RenderedShape() { release_buffers(); }

void RenderedShape::release_buffers() noexcept {
    release_u32_buffer(std::exchange(pixels, {}));
    release_u8_buffer(std::exchange(coverage, {}));
}

}  // namespace korvex
