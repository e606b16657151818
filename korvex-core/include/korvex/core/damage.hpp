#pragma once
// A list of damaged screen rectangles that merges overlapping and touching rectangles as they
// arrive, and the scanner of a shape row's visibly covered runs.

#include <cstdint>
#include <utility>
#include <vector>

#include "korvex/core/rendered_shape.hpp"

namespace korvex {

struct DamageRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend constexpr bool operator==(const DamageRect&, const DamageRect&) = default;
};

// Invariant: every stored rectangle has w >= 1 and h >= 1, and no two overlap or touch (not even
// at a corner). A merged rectangle moves to the end.
struct DamageList {
    std::vector<DamageRect> rects;

    // Merges (x, y, w, h) with every stored rectangle it overlaps or touches, directly or through
    // the growing bounding box; empty rectangles are ignored.
    void add(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    // Sum of w x h: the area of the union, since stored rectangles never overlap.
    [[nodiscard]] std::int64_t total_area() const noexcept;
    // The list becomes [(0, 0, w, h)], or empty when w or h is not positive.
    void reset_full(std::int32_t w, std::int32_t h);
};

// A span of columns [first, second) of one shape row.
using Span = std::pair<std::int32_t, std::int32_t>;

// Replaces `out` with the maximal runs of columns whose coverage is 5 or more, in column order.
// `row` must lie in 0 .. height - 1 (a broken invariant otherwise).
void opaque_spans(const RenderedShape& shape, std::int32_t row, std::vector<Span>& out);

}  // namespace korvex
