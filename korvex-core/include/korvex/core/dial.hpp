#pragma once
// Anti-aliased circular dial: a ring open at the bottom sweeping 270 degrees clockwise from the
// bottom left, the part up to the value painted with a two-colour gradient over the track colour,
// and a knob disc marking the value, all blended over a background colour.

#include <cstdint>
#include <utility>

#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

// A square of S = max(size, 8) pixels, margin 0, its buffers from the calling thread's scratch
// pools. The coverage is that of the ring alone and does not depend on the value; pixels off the
// ring are the packed background with coverage 0.
//
// `value` is nominally 0..1: the knob sits at clamp(value, 0, 1) of the sweep and the gradient
// covers the sweep up to `value` itself. A NaN value draws the track without value arc or knob.
// `thickness` is the ring's width. S * S must fit in a signed 32-bit integer (size <= 46340);
// a larger size is a broken invariant.
[[nodiscard]] RenderedShape render_dial(std::int32_t size, float value, std::int32_t thickness,
                                        std::pair<Rgb, Rgb> gradient, Rgb track, Rgb background);

}  // namespace korvex
