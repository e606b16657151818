/*
 * Checks the in-memory canvas, which draws into a row-by-row array of 32-bit pixels. Drawing calls
 * take colour and line width from the canvas, apart from calls such as fill_rect that are given a
 * colour, and clip to its edges. Small cases list the expected positions or counts by hand.
 * Rectangles and filled arcs are also compared, pixel by pixel, with slow reference versions
 * written directly from the drawing rule.
 */
#include "korvex/core/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

constexpr std::uint32_t INK = 0x00ABCDEF;
using Points = std::vector<std::pair<int, int>>;

// Positions that differ from the background, row by row.
Points marked(const Canvas& canvas) {
    // Filled row by row, so lists to compare with must be ordered by y first and then x.
    Points out;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            if (canvas.pixels[static_cast<std::size_t>(y * canvas.width + x)] != CANVAS_BACKGROUND) {
                out.emplace_back(x, y);
            }
        }
    }
    return out;
}

std::uint32_t at(const Canvas& canvas, int x, int y) {
    return canvas.pixels.at(static_cast<std::size_t>(y * canvas.width + x));
}

Canvas inked(int w, int h, int line_width = 1) {
    Canvas canvas(w, h);
    canvas.color = INK;
    canvas.line_width = line_width;
    return canvas;
}

TEST(Canvas, ConstructionAndResizeClampSizesAndResetPixels) {
    // Sizes below 1 become 1, so there is always at least one pixel.
    const Canvas tiny(0, -5);
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.height, 1);
    EXPECT_EQ(tiny.pixels, std::vector<std::uint32_t>{CANVAS_BACKGROUND});
    EXPECT_EQ(tiny.color, 0U);
    EXPECT_EQ(tiny.line_width, 1);
    EXPECT_FALSE(tiny.font.has_value());

    Canvas canvas(4, 3);
    canvas.font = FontMetrics{10, 3, 7};
    canvas.color = INK;
    canvas.line_width = 5;
    // Fills the pixels with something other than the background; otherwise the check after resize
    // could not tell a reset from pixels left alone.
    canvas.clear(0x123456);
    canvas.resize(2, -1);
    EXPECT_EQ(canvas.width, 2);
    EXPECT_EQ(canvas.height, 1);
    EXPECT_EQ(canvas.pixels, (std::vector<std::uint32_t>{CANVAS_BACKGROUND, CANVAS_BACKGROUND}));
    // Resizing resets the pixels but keeps the colour, line width and font.
    EXPECT_EQ(canvas.color, INK);
    EXPECT_EQ(canvas.line_width, 5);
    EXPECT_EQ(canvas.font->advance, 7);
}

TEST(Canvas, TestGradientChannels) {
    Canvas canvas(3, 3);
    canvas.fill_test_gradient();
    // Red follows x and green follows y from 0 to 255 over the width and height, rounded down: the
    // middle of three is 127. Blue stays at 100.
    static constexpr std::uint32_t LEVELS[] = {0, 127, 255};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(at(canvas, x, y), LEVELS[x] << 16 | LEVELS[y] << 8 | 100U) << x << "," << y;
        }
    }
    // With a single row and column there is no distance to divide by. Red and green must come out
    // as 0, leaving 100, which is 0x64.
    Canvas one(1, 1);
    one.fill_test_gradient();
    EXPECT_EQ(one.pixels[0], 0x00000064U);
}

TEST(Canvas, CountColorInRectCountsOutsidePositionsAsZero) {
    struct Case {
        std::uint32_t colour;
        int x, y, w, h;
        std::uint64_t expected;
    };
    // 4 x 3 canvas of background with a 2 x 2 INK block at (1, 1).
    static constexpr Case CASES[] = {
        {0, -1, 0, 3, 1, 1},                  // one position left of the canvas
        {0, 0, 0, 4, 3, 0},                   // all inside, no zero pixels
        {0, 0, 3, 5, 2, 10},                  // two rows below the canvas
        {0, -2, -2, 8, 7, 56 - 12},           // the canvas inside a larger rectangle
        {INK, 0, 0, 4, 3, 4},
        {INK, 2, 2, 10, 10, 1},
        {CANVAS_BACKGROUND, -1, -1, 6, 5, 8},
        {0, 0, 0, 0, 5, 0},
        {0, 0, 0, 5, -1, 0},
        {0, 1, -5, 2, 2147483647, 2ULL * (2147483647 - 3)},  // all but the three rows inside
    };
    // The background is not zero, so a count for colour 0 is made up of positions outside the
    // canvas alone. The row with height 2147483647 expects 4294967288, too large for a signed
    // 32-bit result.
    Canvas canvas(4, 3);
    canvas.fill_rect(1, 1, 2, 2, INK);
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        EXPECT_EQ(canvas.count_color_in_rect(c.colour, c.x, c.y, c.w, c.h), c.expected);
    }
    EXPECT_EQ(canvas.count_color(INK), 4U);
}

TEST(Canvas, FillRectClipsToTheCanvas) {
    struct Case {
        int x, y, w, h;
        std::uint64_t expected;
    };
    // The last row starts near the largest int and adds a width of the same order, so its right
    // edge cannot be computed in an int. The one with x = 6 begins exactly one column past the
    // canvas.
    static constexpr Case CASES[] = {
        {-2, -2, 4, 4, 4}, {3, 3, 10, 10, 3 * 3}, {0, 0, 6, 6, 36}, {-10, 2, 100, 1, 6},
        {2, 2, 0, 3, 0},   {2, 2, 3, -1, 0},      {6, 0, 3, 3, 0},  {2147483600, 0, 2147483647, 1, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Canvas canvas(6, 6);
        canvas.fill_rect(c.x, c.y, c.w, c.h, INK);
        EXPECT_EQ(canvas.count_color(INK), c.expected);
    }
    Canvas corner(6, 6);
    corner.fill_rect(-2, -2, 4, 4, INK);
    EXPECT_EQ(marked(corner), (Points{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
}

TEST(Canvas, DrawLineRunsAreNotCentred) {
    struct Case {
        int x1, y1, x2, y2, line_width;
        Points expected;
    };
    // Each line point starts a run of line_width pixels that extends down, or right for steep
    // lines, and is not centred on the point. From (0, 0) to (3, 1) the row changes at x = 2, and
    // width 2 adds the pixel below each point. Swapping the ends marks the same pixels.
    const Case cases[] = {
        {0, 0, 3, 1, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 3, 1, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}}},
        {3, 1, 0, 0, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {5, 5, 5, 5, 1, {{5, 5}}},
        // Steep: the run goes right.
        {1, 0, 1, 2, 2, {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        // Diagonal counts as not steep: the run goes down.
        {0, 0, 1, 1, 2, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
        {0, 0, 3, 1, 0, {}},
        // Clipped at the edges, also with a far end a long way outside.
        {-2, 0, 1, 0, 1, {{0, 0}, {1, 0}}},
        {6, 7, 2000000000, 7, 2, {{6, 7}, {7, 7}}},
        {0, 6, -3, 9, 2, {{0, 6}, {0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2) + " w" + std::to_string(c.line_width));
        Canvas canvas = inked(8, 8, c.line_width);
        canvas.draw_line(c.x1, c.y1, c.x2, c.y2);
        Points expected = c.expected;
        // The cases are written in drawing order, while marked() reports row by row, so they are
        // brought into that order first.
        std::sort(expected.begin(), expected.end(),
                  [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        EXPECT_EQ(marked(canvas), expected);
    }
}

// The outline as a loop of rings, each drawn while it still fits.
void reference_rectangle(Canvas& canvas, int x, int y, int w, int h) {
    // Clips each pixel on its own, so the ring loop can run past the edges freely.
    auto put = [&](long px, long py) {
        if (px >= 0 && py >= 0 && px < canvas.width && py < canvas.height) {
            canvas.pixels[static_cast<std::size_t>(py * canvas.width + px)] = canvas.color;
        }
    };
    // Ring i is moved in by i on each side, which costs 2 * i of width and height. A remainder of
    // 0 still counts as fitting, since both edges belong to the outline.
    for (int i = 0; i < canvas.line_width && w - 2 * i >= 0 && h - 2 * i >= 0; ++i) {
        const long l = x + i, r = long{x} + w - i, t = y + i, b = long{y} + h - i;
        for (long px = l; px <= r; ++px) {
            put(px, t);
            put(px, b);
        }
        for (long py = t; py <= b; ++py) {
            put(l, py);
            put(r, py);
        }
    }
}

TEST(Canvas, DrawRectangleRings) {
    struct Case {
        int line_width;
        std::uint64_t expected;
    };
    // Width 3 and height 2 cover 4 x 3 pixels, whose border has 10. The second ring has width 1
    // and height 0, two more pixels. A third would have width -1, so line width 3 stays at 12.
    static constexpr Case CASES[] = {{1, 10}, {2, 12}, {3, 12}, {0, 0}, {-1, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line_width);
        Canvas canvas = inked(8, 8, c.line_width);
        canvas.draw_rectangle(1, 1, 3, 2);
        EXPECT_EQ(canvas.count_color(INK), c.expected);
        if (c.line_width == 1) {
            EXPECT_EQ(at(canvas, 2, 2), CANVAS_BACKGROUND);
        }
    }
    Canvas canvas = inked(8, 8);
    // Size 0 x 0 is a single pixel, whereas a negative width draws nothing and leaves that count
    // at 1.
    canvas.draw_rectangle(2, 2, 0, 0);
    EXPECT_EQ(marked(canvas), (Points{{2, 2}}));
    canvas.draw_rectangle(2, 2, -1, 3);
    EXPECT_EQ(canvas.count_color(INK), 1U);

    // Every width, height, line width and placement (also over the edges) against the ring loop.
    for (int lw = 1; lw <= 5; ++lw) {
        for (int w = 0; w <= 7; ++w) {
            for (int h = 0; h <= 7; ++h) {
                // One placement lies near the top left corner, one crosses the left edge and one
                // the top edge; larger sizes also reach the right and bottom edges.
                for (const auto& [x, y] : {std::pair{1, 1}, std::pair{-2, 3}, std::pair{5, -3}}) {
                    Canvas got = inked(9, 9, lw);
                    Canvas want = inked(9, 9, lw);
                    got.draw_rectangle(x, y, w, h);
                    reference_rectangle(want, x, y, w, h);
                    ASSERT_EQ(got.pixels, want.pixels) << "lw " << lw << " " << w << "x" << h << " at " << x << ","
                                                       << y;
                }
            }
        }
    }
}

// The filled sector by its pixel-centre rule, tested over the whole bounding box.
void reference_fill_arc(Canvas& canvas, int x, int y, int w, int h, int angle1, int angle2) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // Halved as doubles, so that an odd size keeps its centre in the middle of a pixel.
    const double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    // Angles come in 64ths of a degree, and the second one is an extent from the start, not an end
    // angle.
    const double start = angle1 / 64.0, end = start + angle2 / 64.0;
    for (long j = y; j < long{y} + h; ++j) {
        for (long i = x; i < long{x} + w; ++i) {
            // Takes the centre of the pixel and scales it by the radii, which turns the ellipse
            // into a unit circle.
            const double nx = (static_cast<double>(i) + 0.5 - cx) / rx;
            const double ny = (static_cast<double>(j) + 0.5 - cy) / ry;
            if (nx * nx + ny * ny > 1.0) {
                continue;
            }
            // 23040 is 360 x 64. From there on the whole ellipse is filled and the start no longer
            // matters.
            bool set = angle2 >= 23040;
            if (!set) {
                // The y value is negated because rows grow downwards while angles run
                // counterclockwise. The factor turns radians into degrees.
                double theta = std::atan2(-ny, nx) * 57.29577951308232;
                if (theta < 0.0) {
                    theta += 360.0;
                }
                // A sector that passes 360 is split in two: 300 degrees plus 120 ends at 420, so
                // theta must be at least 300 or below 60. With the start at 90 and an extent of
                // -90 the end is 0, and no angle satisfies both conditions.
                set = end <= 360.0 ? (start <= theta && theta < end) : (theta >= start || theta < end - 360.0);
            }
            if (set && i >= 0 && j >= 0 && i < canvas.width && j < canvas.height) {
                canvas.pixels[static_cast<std::size_t>(j * canvas.width + i)] = canvas.color;
            }
        }
    }
}

TEST(Canvas, FillArcSectors) {
    Canvas full = inked(4, 4);
    full.fill_arc(0, 0, 4, 4, 0, 23040);
    // The centre of a corner pixel lies at (0.75, 0.75) of the radii, and 0.5625 + 0.5625 = 1.125
    // is outside the circle. That leaves 16 - 4 = 12.
    EXPECT_EQ(full.count_color(INK), 12U);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{0, 3}, std::pair{3, 3}}) {
        EXPECT_EQ(at(full, x, y), CANVAS_BACKGROUND);
    }
    Canvas quarter = inked(4, 4);
    quarter.fill_arc(0, 0, 4, 4, 0, 5760);
    // The first 90 degrees are the upper right quarter: four pixels without the corner at (3, 0).
    EXPECT_EQ(marked(quarter), (Points{{2, 0}, {2, 1}, {3, 1}}));

    struct Box {
        int x, y, w, h;
    };
    static constexpr Box BOXES[] = {{0, 0, 4, 4},    {0, 0, 5, 5},    {1, 2, 7, 3},    {-5, -3, 20, 12},
                                    {3, 3, 1, 1},    {2, 0, 1, 9},    {-40, 4, 90, 9}, {6, 6, 30, 30},
                                    {-30, -30, 31, 31}, {0, 0, 16, 0}};
    // Includes sectors that cross 360, a sliver of one 64th of a degree, one that is a single step
    // short of a full circle, and starts beyond a full turn.
    static constexpr std::pair<int, int> ANGLES[] = {
        {0, 23040},         {0, 5760},     {-90 * 64, 180 * 64}, {400 * 64, 90 * 64}, {300 * 64, 120 * 64},
        {45 * 64, 1},       {90 * 64, -5760}, {0, 23039},         {123, 17000},        {720 * 64, 30 * 64},
    };
    // Small boxes on a small canvas, and their sixteen-fold enlargements on a larger one.
    for (const int scale : {1, 16}) {
        for (const Box& b : BOXES) {
            for (const auto& [a1, a2] : ANGLES) {
                Canvas got = inked(16 * scale, 16 * scale);
                Canvas want = inked(16 * scale, 16 * scale);
                // The extra half step is 0 at scale 1 and 8 at scale 16, so the large boxes are
                // not plain multiples of the small ones.
                const int x = b.x * scale, y = b.y * scale, w = b.w * scale + scale / 2, h = b.h * scale;
                got.fill_arc(x, y, w, h, a1, a2);
                reference_fill_arc(want, x, y, w, h, a1, a2);
                ASSERT_EQ(got.pixels, want.pixels) << x << "," << y << " " << w << "x" << h << " angles " << a1 << ","
                                                   << a2;
            }
        }
    }
}

TEST(Canvas, DrawArcPoints) {
    Canvas wide = inked(11, 11);
    wide.draw_arc(0, 0, 10, 10, 0, 0);
    // An extent of 0 still marks the starting point. At three o'clock that is x = 10, which is
    // inside a canvas of 11 columns but just outside one of 10.
    EXPECT_EQ(marked(wide), (Points{{10, 5}}));
    Canvas exact = inked(10, 10);
    exact.draw_arc(0, 0, 10, 10, 0, 0);
    EXPECT_TRUE(marked(exact).empty());

    // A negative extent runs clockwise: from three o'clock down to six o'clock.
    Canvas clockwise = inked(101, 101);
    clockwise.draw_arc(0, 0, 100, 100, 0, -5760);
    const Points points = marked(clockwise);
    // Eleven pixels cannot close a quarter circle of radius 50, so the arc appears as separate
    // points here.
    EXPECT_EQ(points.size(), 11U);
    for (const auto& [x, y] : points) {
        EXPECT_GE(x, 50);
        EXPECT_GE(y, 50);
    }
    EXPECT_EQ(at(clockwise, 100, 50), INK);
    EXPECT_EQ(at(clockwise, 50, 100), INK);
}

TEST(Canvas, PutImageClipsAndSkipsMissingEntries) {
    static constexpr std::uint32_t IMAGE[] = {1, 2, 3, 4};
    Canvas left = inked(4, 4);
    left.put_image(-1, 0, 2, 2, IMAGE);
    // The image column that falls left of the canvas is dropped. The others keep their place in
    // the source, so words 2 and 4 arrive in column 0.
    EXPECT_EQ(marked(left), (Points{{0, 0}, {0, 1}}));
    EXPECT_EQ(at(left, 0, 0), 2U);
    EXPECT_EQ(at(left, 0, 1), 4U);

    Canvas short_source = inked(4, 4);
    short_source.put_image(-1, 0, 2, 2, std::span(IMAGE, 3));
    // The word for (0, 1) would be the fourth, which the source lacks, so that pixel keeps the
    // background.
    EXPECT_EQ(marked(short_source), (Points{{0, 0}}));

    Canvas inside = inked(4, 4);
    inside.put_image(1, 2, 2, 2, IMAGE);
    EXPECT_EQ(marked(inside), (Points{{1, 2}, {2, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(at(inside, 2, 3), 4U);

    Canvas bottom_right = inked(4, 4);
    bottom_right.put_image(3, 3, 2, 2, IMAGE);
    EXPECT_EQ(marked(bottom_right), (Points{{3, 3}}));
    EXPECT_EQ(at(bottom_right, 3, 3), 1U);

    // The image is exactly as wide as the canvas, so its rows follow each other without a gap in
    // source and destination.
    Canvas whole_rows = inked(2, 2);
    whole_rows.put_image(0, 0, 2, 2, IMAGE);
    EXPECT_EQ(whole_rows.pixels, std::vector<std::uint32_t>(std::begin(IMAGE), std::end(IMAGE)));

    Canvas nothing = inked(4, 4);
    nothing.put_image(0, 0, 0, 2, IMAGE);
    nothing.put_image(0, 0, 2, -2, IMAGE);
    EXPECT_TRUE(marked(nothing).empty());
}

TEST(Canvas, TextWidthCountsCharacters) {
    Canvas canvas(1, 1);
    // The accented letter takes two bytes but counts once: five characters at the width of 8 used
    // without a font make 40. With an advance of 7 the same text gives 35.
    EXPECT_EQ(canvas.text_width("h\xC3\xA9llo"), 40);
    EXPECT_EQ(canvas.text_width(""), 0);
    EXPECT_EQ(canvas.text_width("a\xFF"), 16);  // the invalid byte reads as one U+FFFD
    canvas.font = FontMetrics{10, 2, 7};
    EXPECT_EQ(canvas.text_width("h\xC3\xA9llo"), 35);
}

}  // namespace
}  // namespace korvex
