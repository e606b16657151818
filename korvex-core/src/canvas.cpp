#include "korvex/core/canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <numbers>

#include "korvex/core/internal_error.hpp"
#include "korvex/core/rounding.hpp"

namespace korvex {

namespace {

constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();

std::int32_t at_least_one(std::int32_t v) { return std::max(v, std::int32_t{1}); }

// A run of pixels set to one colour. wmemset fills 32-bit units (wchar_t is 32 bits here) with
// the C library's widest stores, which a plain loop only reaches with -march flags.
void fill_pixels(std::uint32_t* at, std::size_t n, std::uint32_t colour) {
    if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
        std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(colour), n);
    } else {
        std::fill_n(at, n, colour);
    }
}

std::size_t pixel_count(std::int32_t width, std::int32_t height) {
    const std::int64_t count = std::int64_t{width} * std::int64_t{height};
    verify(count <= INT32_LIMIT, "canvas pixel count exceeds the signed 32-bit range");
    return static_cast<std::size_t>(count);
}

}  // namespace

Canvas::Canvas(std::int32_t w, std::int32_t h)
    : width(at_least_one(w)), height(at_least_one(h)) {
    pixels.assign(pixel_count(width, height), CANVAS_BACKGROUND);
}

void Canvas::resize(std::int32_t w, std::int32_t h) {
    const std::int32_t new_width = at_least_one(w);
    const std::int32_t new_height = at_least_one(h);
    const std::size_t count = pixel_count(new_width, new_height);
    width = new_width;
    height = new_height;
    // assign keeps the storage when it is large enough.
    pixels.assign(count, CANVAS_BACKGROUND);
}

void Canvas::clear(std::uint32_t colour) { fill_pixels(pixels.data(), pixels.size(), colour); }

std::uint64_t Canvas::count_color(std::uint32_t colour) const {
    return static_cast<std::uint64_t>(std::count(pixels.begin(), pixels.end(), colour));
}

std::uint64_t Canvas::count_color_in_rect(std::uint32_t colour, std::int32_t x, std::int32_t y, std::int32_t w,
                                          std::int32_t h) const {
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + w, width);
    const std::int64_t inside_columns = std::max<std::int64_t>(x1 - x0, 0);
    const std::uint64_t outside_per_row = colour == 0 ? static_cast<std::uint64_t>(w - inside_columns) : 0;
    // Rows outside the canvas are counted in one step: a rectangle may be far taller than it.
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + h, height);
    const std::int64_t inside_rows = std::max<std::int64_t>(y1 - y0, 0);
    std::uint64_t total =
        colour == 0 ? static_cast<std::uint64_t>(h - inside_rows) * static_cast<std::uint64_t>(w) : 0;
    for (std::int64_t row = y0; row < y1; ++row) {
        total += outside_per_row;
        if (inside_columns > 0) {
            const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(row * width + x0);
            total += static_cast<std::uint64_t>(std::count(begin, begin + inside_columns, colour));
        }
    }
    return total;
}

void Canvas::fill_test_gradient() {
    const double red_divisor = static_cast<double>(std::max(width - 1, 1));
    const double green_divisor = static_cast<double>(std::max(height - 1, 1));
    auto channel = [](std::int32_t i, double divisor) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<double>(i) * 255.0 / divisor, 0.0, 255.0));
    };
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t green = channel(y, green_divisor);
        std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            row[x] = channel(x, red_divisor) * 65536U + green * 256U + 100U;
        }
    }
}

void Canvas::fill_span(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::uint32_t colour) {
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, std::int64_t{width} - 1);
    y1 = std::min<std::int64_t>(y1, std::int64_t{height} - 1);
    if (x0 > x1 || y0 > y1) {
        return;
    }
    const auto run = static_cast<std::size_t>(x1 - x0 + 1);
    if (run == static_cast<std::size_t>(width)) {
        // Whole rows are one contiguous block.
        fill_pixels(pixels.data() + y0 * width, static_cast<std::size_t>(y1 - y0 + 1) * run, colour);
        return;
    }
    for (std::int64_t y = y0; y <= y1; ++y) {
        fill_pixels(pixels.data() + y * width + x0, run, colour);
    }
}

void Canvas::put_pixel(std::int64_t x, std::int64_t y, std::uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    pixels[static_cast<std::size_t>(y * width + x)] = colour;
}

void Canvas::fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    fill_span(x, std::int64_t{x} + w - 1, y, std::int64_t{y} + h - 1, colour);
}

void Canvas::draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (line_width < 1) {
        return;
    }
    // 64-bit error terms: the doubled error of a 2^30-long line would leave the 32-bit range.
    const std::int64_t dx = std::abs(std::int64_t{x2} - x1);
    const std::int64_t dy = std::abs(std::int64_t{y2} - y1);
    const std::int64_t sx = x2 > x1 ? 1 : -1;
    const std::int64_t sy = y2 > y1 ? 1 : -1;
    const bool steep = dx < dy;
    const std::int64_t run = line_width - 1;
    std::int64_t err = dx - dy;
    std::int64_t x = x1;
    std::int64_t y = y1;
    for (;;) {
        if (steep) {
            fill_span(x, x + run, y, y, color);
        } else {
            fill_span(x, x, y, y + run, color);
        }
        if (x == x2 && y == y2) {
            return;
        }
        // The walk never turns back: once it has left the canvas in its direction of travel,
        // nothing further can be drawn.
        const bool gone = (sx > 0 && x >= width) || (sx < 0 && x + (steep ? run : 0) < 0) ||
                          (sy > 0 && y >= height) || (sy < 0 && y + (steep ? 0 : run) < 0);
        if (gone) {
            return;
        }
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::draw_rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (line_width < 1 || w < 0 || h < 0) {
        return;
    }
    // Ring i holds exactly the points of the outer box at Chebyshev depth i from its edge, so the
    // rings drawn before the first failing one are the outer box minus the box at depth k.
    const std::int64_t k = std::min<std::int64_t>(line_width, std::min(w, h) / 2 + 1);
    const std::int64_t left = x;
    const std::int64_t top = y;
    const std::int64_t right = std::int64_t{x} + w;
    const std::int64_t bottom = std::int64_t{y} + h;
    if (left + k > right - k || top + k > bottom - k) {
        fill_span(left, right, top, bottom, color);
        return;
    }
    fill_span(left, right, top, top + k - 1, color);
    fill_span(left, right, bottom - k + 1, bottom, color);
    fill_span(left, left + k - 1, top + k, bottom - k, color);
    fill_span(right - k + 1, right, top + k, bottom - k, color);
}

void Canvas::draw_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                      std::int32_t angle2) {
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    const double start = angle1 / 64.0;
    const double extent = angle2 / 64.0;
    // |angle2| / 64 stays below 2^25, so the truncation cannot leave the 64-bit range.
    const auto steps = 2 * static_cast<std::int64_t>(std::max(extent, 1.0)) + 8;
    const double n = static_cast<double>(steps);
    constexpr double DEGREE = std::numbers::pi / 180.0;
    for (std::int64_t i = 0; i <= steps; ++i) {
        const double a = (start + extent * static_cast<double>(i) / n) * DEGREE;
        put_pixel(round_saturate(cx + std::cos(a) * rx), round_saturate(cy - std::sin(a) * ry), color);
    }
}

void Canvas::fill_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                      std::int32_t angle2) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    const bool full = angle2 >= 23040;
    const double start = angle1 / 64.0;
    const double end = start + angle2 / 64.0;

    const std::int64_t col_lo = std::max<std::int64_t>(x, 0);
    const std::int64_t col_hi = std::min<std::int64_t>(std::int64_t{x} + w, width) - 1;
    const std::int64_t row_lo = std::max<std::int64_t>(y, 0);
    const std::int64_t row_hi = std::min<std::int64_t>(std::int64_t{y} + h, height) - 1;
    if (col_lo > col_hi) {
        return;
    }
    auto nx_of = [&](std::int64_t i) { return (static_cast<double>(i) + 0.5 - cx) / rx; };

    for (std::int64_t j = row_lo; j <= row_hi; ++j) {
        const double ny = (static_cast<double>(j) + 0.5 - cy) / ry;
        const double ny2 = ny * ny;
        auto inside = [&](std::int64_t i) {
            const double nx = nx_of(i);
            return nx * nx + ny2 <= 1.0;
        };
        // nx * nx + ny2 is computed with monotone roundings, so along a row the inside test is
        // true on one interval around the column nearest the centre. Find that column, then the
        // interval's ends by bisection; the per-pixel test decides every boundary exactly.
        std::int64_t best = static_cast<std::int64_t>(std::floor(cx - 0.5));
        if (std::abs(nx_of(best + 1)) < std::abs(nx_of(best))) {
            ++best;
        }
        best = std::clamp(best, col_lo, col_hi);
        if (!inside(best)) {
            continue;
        }
        std::int64_t lo = col_lo;  // first inside column lies in [lo, best]
        std::int64_t hi = best;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (inside(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        const std::int64_t first = lo;
        lo = best;  // last inside column lies in [best, col_hi]
        hi = col_hi;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (inside(mid)) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const std::int64_t last = lo;
        std::uint32_t* row = pixels.data() + j * width;
        if (full) {
            fill_pixels(row + first, static_cast<std::size_t>(last - first + 1), color);
            continue;
        }
        auto theta = [&](std::int64_t i) {
            const double t = std::atan2(-ny, nx_of(i)) * 57.29577951308232;
            return t < 0.0 ? t + 360.0 : t;
        };
        auto in_sector = [&](std::int64_t i) {
            const double t = theta(i);
            return end <= 360.0 ? (start <= t && t < end) : (t >= start || t < end - 360.0);
        };
        auto set_exactly = [&](std::int64_t from, std::int64_t to) {  // inclusive, pixel by pixel
            for (std::int64_t i = from; i <= to; ++i) {
                if (in_sector(i)) {
                    row[i] = color;
                }
            }
        };
        // Along a row the angle is monotone (decreasing above the centre, increasing below), so the
        // sector test can only change where the angle crosses start, end or end - 360. Each
        // crossing is found by bisection; the two pixels at either end of every stretch between
        // crossings are tested one by one, which also absorbs any last-bit unevenness of atan2,
        // and the rest of the stretch is filled or skipped as a whole by the test of its middle.
        const bool increasing = ny > 0.0;
        auto past = [&](std::int64_t i, double tau) { return increasing ? theta(i) >= tau : theta(i) < tau; };
        std::array<std::int64_t, 5> cuts{};
        std::size_t n_cuts = 0;
        cuts[n_cuts++] = first;
        cuts[n_cuts++] = last + 1;
        for (const double tau : {start, end, end - 360.0}) {
            if (past(first, tau) || !past(last, tau)) {
                continue;  // no crossing inside the row
            }
            std::int64_t below = first + 1;  // the first index past tau lies in [below, above]
            std::int64_t above = last;
            while (below < above) {
                const std::int64_t mid = below + (above - below) / 2;
                if (past(mid, tau)) {
                    above = mid;
                } else {
                    below = mid + 1;
                }
            }
            cuts[n_cuts++] = below;
        }
        for (std::size_t k = 1; k < n_cuts; ++k) {  // insertion sort of at most five cuts
            for (std::size_t m = k; m > 0 && cuts[m - 1] > cuts[m]; --m) {
                std::swap(cuts[m - 1], cuts[m]);
            }
        }
        for (std::size_t k = 0; k + 1 < n_cuts; ++k) {
            const std::int64_t a = cuts[k];
            const std::int64_t b = cuts[k + 1] - 1;
            if (a > b) {
                continue;
            }
            if (b - a < 5) {
                set_exactly(a, b);
                continue;
            }
            set_exactly(a, a + 1);
            set_exactly(b - 1, b);
            if (in_sector(a + (b - a) / 2)) {
                fill_pixels(row + a + 2, static_cast<std::size_t>(b - a - 3), color);
            }
        }
    }
}

void Canvas::put_image(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                       std::span<const std::uint32_t> source) {
    if (w < 1 || h < 1) {
        return;
    }
    const std::int64_t needed = std::int64_t{w} * h;
    const auto available = static_cast<std::int64_t>(source.size());
    const bool inside = x >= 0 && y >= 0 && std::int64_t{x} + w <= width && std::int64_t{y} + h <= height;
    if (inside && available >= needed) {
        if (x == 0 && w == width) {
            std::memcpy(pixels.data() + std::int64_t{y} * width, source.data(),
                        static_cast<std::size_t>(needed) * sizeof(std::uint32_t));
            return;
        }
        for (std::int64_t r = 0; r < h; ++r) {
            std::memcpy(pixels.data() + (y + r) * width + x, source.data() + r * w,
                        static_cast<std::size_t>(w) * sizeof(std::uint32_t));
        }
        return;
    }
    const std::int64_t c_lo = std::max<std::int64_t>(0, -std::int64_t{x});
    const std::int64_t c_hi = std::min<std::int64_t>(w, std::int64_t{width} - x);  // exclusive
    for (std::int64_t r = 0; r < h; ++r) {
        const std::int64_t row_start = r * w;
        if (row_start >= available) {
            return;  // every later row is missing too
        }
        const std::int64_t dy = y + r;
        if (dy < 0 || dy >= height) {
            continue;
        }
        const std::int64_t end = std::min(c_hi, available - row_start);
        if (c_lo >= end) {
            continue;
        }
        std::memcpy(pixels.data() + dy * width + x + c_lo, source.data() + row_start + c_lo,
                    static_cast<std::size_t>(end - c_lo) * sizeof(std::uint32_t));
    }
}

std::int32_t Canvas::text_width(std::string_view text) const { return fixed_advance_text_width(font, text); }

}  // namespace korvex
