#pragma once
// A drawing surface in memory: packed 0x00RRGGBB pixels with the primitives of the X11 core
// protocol, following its conventions (a rectangle outline of width w covers w + 1 columns; arcs
// are given by their bounding box and two angles in 1/64 degree, counted counter-clockwise from
// three o'clock, 23040 being a full circle).
//
// Every write outside the canvas is skipped; nothing here fails. Degenerate sizes draw nothing,
// or what the rules of each operation give.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvex/core/font_metrics.hpp"

namespace korvex {

inline constexpr std::uint32_t CANVAS_BACKGROUND = 0x00202020;

struct Canvas {
    // Pixel (x, y) is entry y * width + x.
    std::vector<std::uint32_t> pixels;
    // Gives text widths; none after construction.
    std::optional<FontMetrics> font;
    std::int32_t width = 1;
    std::int32_t height = 1;
    // Colour of the outline, line and arc operations.
    std::uint32_t color = 0;
    // Width of draw_line and draw_rectangle.
    std::int32_t line_width = 1;

    // max(width, 1) x max(height, 1) pixels of CANVAS_BACKGROUND, no font, colour 0, line width 1.
    // The pixel count must fit in a signed 32-bit integer (a broken invariant otherwise).
    Canvas(std::int32_t width, std::int32_t height);

    // New size (at least 1 x 1), every pixel CANVAS_BACKGROUND; keeps font, colour, line width.
    void resize(std::int32_t width, std::int32_t height);

    void clear(std::uint32_t colour);
    [[nodiscard]] std::uint64_t count_color(std::uint32_t colour) const;
    // Positions outside the canvas read as colour 0.
    [[nodiscard]] std::uint64_t count_color_in_rect(std::uint32_t colour, std::int32_t x, std::int32_t y,
                                                    std::int32_t w, std::int32_t h) const;
    // Red grows left to right, green top to bottom, blue is 100.
    void fill_test_gradient();

    // Columns x .. x + w - 1 and rows y .. y + h - 1, clipped.
    void fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour);
    // Bresenham walk with both end points; at each point a run of line_width pixels, to the right
    // for a steep line and downwards otherwise (not centred).
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // line_width nested rings, the first with edges x, x + w, y, y + h (all included).
    void draw_rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    // One-pixel points along the ellipse of the box; a negative extent runs clockwise.
    void draw_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                  std::int32_t angle2);
    // Pixels whose centres lie in the ellipse sector [start, start + extent). An extent of 23040
    // or more fills the whole ellipse; a negative extent fills nothing.
    void fill_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                  std::int32_t angle2);
    // Copies a w x h image (row length w) to (x, y), clipped; positions whose source entry is
    // missing are left unchanged.
    void put_image(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::span<const std::uint32_t> source);

    // Characters (not bytes) times the font's advance, or times 8 without a font; wrapping.
    [[nodiscard]] std::int32_t text_width(std::string_view text) const;

private:
    // Inclusive 64-bit bounds, clipped here, so that no caller's edge arithmetic can overflow.
    void fill_span(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, std::uint32_t colour);
    void put_pixel(std::int64_t x, std::int64_t y, std::uint32_t colour);
};

}  // namespace korvex
