/*
 * Exercises the damage list, which joins rectangles that overlap or touch into their bounding box,
 * and opaque_spans, which turns one coverage row of a rendered shape into column runs. Table cases
 * compare whole result vectors, so the order of entries counts as well as their values. Death
 * tests cover row indices outside the shape.
 */
#include "korvex/core/damage.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

using Rects = std::vector<DamageRect>;

TEST(Damage, AddMergesOverlappingAndTouchingRectangles) {
    struct Case {
        const char* what;
        Rects adds;
        Rects expected;
    };
    // Right and bottom edges are exclusive: {0, 0, 10, 10} ends at column 9, so x = 10 touches it
    // while x = 11 leaves column 10 free. In the last case the first right edge is 2147483642 +
    // 10, past the 32-bit maximum of 2147483647.
    const Case cases[] = {
        {"touching at an edge", {{0, 0, 10, 10}, {10, 0, 5, 5}}, {{0, 0, 15, 10}}},
        {"one column apart", {{0, 0, 10, 10}, {11, 0, 5, 5}}, {{0, 0, 10, 10}, {11, 0, 5, 5}}},
        {"touching at a corner", {{0, 0, 10, 10}, {10, 10, 5, 5}}, {{0, 0, 15, 15}}},
        // The grown box reaches a rectangle the scan had already passed.
        {"merge restarts the scan", {{0, 10, 5, 5}, {10, 0, 5, 12}, {0, 0, 12, 1}}, {{0, 0, 15, 15}}},
        // A merged rectangle moves to the end.
        {"merged goes last", {{0, 0, 2, 2}, {50, 50, 2, 2}, {1, 1, 2, 2}}, {{50, 50, 2, 2}, {0, 0, 3, 3}}},
        {"empty ones are ignored", {{5, 5, 0, 3}, {5, 5, 3, -1}}, {}},
        // Right edges beyond the 32-bit range still merge without overflowing.
        {"near the end of the range", {{2147483642, 0, 10, 5}, {2147483640, 2, 4, 4}}, {{2147483640, 0, 12, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DamageList list;
        for (const DamageRect& r : c.adds) {
            list.add(r.x, r.y, r.w, r.h);
        }
        EXPECT_EQ(list.rects, c.expected);
    }
}

TEST(Damage, ResetFullAndArea) {
    DamageList list;
    list.add(100, 100, 3, 3);
    list.reset_full(640, 480);
    EXPECT_EQ(list.rects, (Rects{{0, 0, 640, 480}}));
    EXPECT_EQ(list.total_area(), 307200);
    // A zero width must leave no entry at all, not one of zero area.
    list.reset_full(0, 480);
    EXPECT_TRUE(list.rects.empty());
    EXPECT_EQ(list.total_area(), 0);
    // Products are formed in 64 bits.
    list.add(0, 0, 65536, 65536);
    EXPECT_EQ(list.total_area(), std::int64_t{1} << 32);
}

TEST(OpaqueSpans, RunsOfVisibleCoverage) {
    struct Case {
        std::vector<std::uint8_t> row;
        std::vector<Span> expected;
    };
    // Coverage 4 breaks a run and 5 belongs to one. Span ends are exclusive, so columns 2 and 3
    // give {2, 4}, and a run reaching the last column closes at the row width.
    const Case cases[] = {
        {{0, 4, 5, 255, 4, 9, 9}, {{2, 4}, {5, 7}}},
        {{4, 0, 1, 4}, {}},
        {{5, 200, 255}, {{0, 3}}},
    };
    std::vector<Span> out{{99, 100}};  // replaced, not appended to
    for (const Case& c : cases) {
        const auto w = static_cast<std::int32_t>(c.row.size());
        // The row under test sits in the middle of three.
        ScratchVec<std::uint8_t> cov(static_cast<std::size_t>(3 * w), 255);
        // Offset w is the start of row 1. Rows 0 and 2 stay at 255, so reading either by mistake
        // would give {0, 7} in the first case.
        std::copy(c.row.begin(), c.row.end(), cov.begin() + w);
        const RenderedShape shape({}, std::move(cov), w, 3, 0);
        opaque_spans(shape, 1, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(OpaqueSpansDeath, RowOutsideTheShapeIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchVec<std::uint8_t> cov(6, 255);
    const RenderedShape shape({}, std::move(cov), 3, 2, 0);
    std::vector<Span> out;
    // Valid rows are 0 and 1, so 2 is the first index past the end.
    EXPECT_EXIT(opaque_spans(shape, 2, out), ::testing::ExitedWithCode(101), "internal error");
    EXPECT_EXIT(opaque_spans(shape, -1, out), ::testing::ExitedWithCode(101), "internal error");
}

}  // namespace
}  // namespace korvex
