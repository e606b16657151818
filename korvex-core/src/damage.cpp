/*
 * Keeps a list of rectangles pairwise apart by merging each newcomer with whatever it meets, and
 * finds the visible runs in one row of a shape's coverage. DamageList::add upholds the separation
 * and reset_full goes through it too. total_area depends on it: plain products count no pixel
 * twice only while no rectangles overlap. opaque_spans does not use the list and reads a
 * RenderedShape instead.
 */
#include "korvex/core/damage.hpp"

#include <algorithm>
#include <cstddef>

#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

// Strict comparisons: rectangles sharing an edge or a corner are not apart and get merged.
bool apart(const DamageRect& s, const DamageRect& c) noexcept {
    // A rectangle at x 0 with width 10 has its right edge at 10: one starting at x 10 merges with
    // it, one starting at 11 is apart.
    const auto right = [](const DamageRect& r) { return std::int64_t{r.x} + r.w; };
    const auto bottom = [](const DamageRect& r) { return std::int64_t{r.y} + r.h; };
    return right(s) < c.x || right(c) < s.x || bottom(s) < c.y || bottom(c) < s.y;
}

// Edges are formed in 64 bits so that rectangles near the ends of the 32-bit range cannot overflow.
DamageRect bounding_box(const DamageRect& a, const DamageRect& b) noexcept {
    const auto edge = [](std::int32_t origin, std::int32_t extent) { return std::int64_t{origin} + extent; };
    const std::int32_t left = std::min(a.x, b.x);
    const std::int32_t top = std::min(a.y, b.y);
    const std::int64_t right = std::max(edge(a.x, a.w), edge(b.x, b.w));
    const std::int64_t bottom = std::max(edge(a.y, a.h), edge(b.y, b.h));
    return {left, top, static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

constexpr std::uint8_t VISIBLE = 5;

}  // namespace

void DamageList::add(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    DamageRect candidate{x, y, w, h};
    // The grown candidate may reach rectangles already passed, so every merge restarts the scan.
    std::size_t i = 0;
    // Each merge removes one entry and only enlarges the candidate, so the restarts are bounded by
    // the list's length and the scan ends.
    while (i < rects.size()) {
        if (apart(rects[i], candidate)) {
            ++i;
            continue;
        }
        candidate = bounding_box(rects[i], candidate);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
    }
    rects.push_back(candidate);
}

std::int64_t DamageList::total_area() const noexcept {
    std::int64_t area = 0;
    for (const DamageRect& r : rects) {
        area += static_cast<std::int64_t>(r.w) * static_cast<std::int64_t>(r.h);
    }
    return area;
}

// An empty size leaves the list empty, because add ignores it.
void DamageList::reset_full(std::int32_t w, std::int32_t h) {
    rects.clear();
    add(0, 0, w, h);
}

void opaque_spans(const RenderedShape& shape, std::int32_t row, std::vector<Span>& out) {
    out.clear();
    const std::int32_t width = shape.width;
    if (width <= 0) {
        return;
    }
    verify(row >= 0 && row < shape.height, "opaque_spans row outside the shape");
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    verify(base + static_cast<std::size_t>(width) <= shape.coverage.size(), "opaque_spans row outside the coverage");
    const std::uint8_t* cov = shape.coverage.data() + base;
    std::int32_t j = 0;
    while (j < width) {
        if (cov[j] < VISIBLE) {
            ++j;
            continue;
        }
        const std::int32_t start = j;
        while (j < width && cov[j] >= VISIBLE) {
            ++j;
        }
        // Spans are half-open: coverage 0, 5, 9, 4, 7 gives (1, 3) and (4, 5), since 4 is below
        // VISIBLE.
        out.emplace_back(start, j);
    }
}

}  // namespace korvex
