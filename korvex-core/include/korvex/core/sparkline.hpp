#pragma once
// A small opaque line chart: a vertical background gradient, the series resampled with uniform
// Catmull-Rom splines to one point per column, a soft glow around the curve, an area fill under it
// that fades towards the bottom, and the curve itself in the series colour lightened by 8 %.

#include <cstdint>
#include <span>
#include <utility>

#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"
#include "korvex/core/scratch_pool.hpp"

namespace korvex {

// What the resampling reads of a sparkline: its column count, the series and the vertical bounds
// a sample of 0 (bottom) and of 1 (top) map to.
struct SparklineCurve {
    std::int32_t columns = 2;
    std::span<const double> samples;
    float bottom = 0.0F;
    float top = 6.0F;
};

// Appends the curve's y coordinate at each column i of [first, last) to `out`. Samples are
// clamped to [0, 1]; the ends reuse the first and last samples. With one sample the curve is flat
// at its level. Needs at least one sample (a broken invariant otherwise).
void catmull_rom_resample(const SparklineCurve& curve, std::int32_t first, std::int32_t last,
                          ScratchVec<float>& out);

// A max(width, 2) x max(height, 2) shape, margin 0, coverage 255 throughout, its buffers from the
// calling thread's scratch pools. `colours.first` is the series colour (glow, curve after
// lightening, fill at the top row), `colours.second` the fill colour at the bottom row;
// `background` gives the top and bottom rows' background. A fill opacity of 0 switches the fill
// off; the curve is `line_width` thick, measured vertically.
//
// Fewer than two samples: one sample draws a flat series at its level; no sample draws the
// background gradient alone. A NaN fill opacity counts as 0 and a NaN line width as 0; a NaN
// sample leaves the columns whose curve it reaches with the background alone. The pixel count
// must fit in a signed 32-bit integer (a broken invariant otherwise).
[[nodiscard]] RenderedShape render_sparkline(std::int32_t width, std::int32_t height, std::span<const double> samples,
                                             std::pair<Rgb, Rgb> colours, std::pair<Rgb, Rgb> background,
                                             float fill_opacity, float line_width);

}  // namespace korvex
