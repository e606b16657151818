#pragma once
// Painter: the drawing back end on one X11 window. Consecutive primitives of one kind, pixel and
// (for the stroked kinds) line width are collected into one pending Batch and sent as a single
// Poly* request; text goes out as PolyText8, images as PutImage. Colours, graphics contexts, fonts
// and counters live in the X11Conn the painter was made for, which it never owns.
//
// Pending primitives are drawn only when the batch is sent: when it is cut (1024 items, another
// kind, pixel or line width), by draw_text, put_image, present_shape_accelerated, flush_batch and
// flush. A frame ends with flush, the only operation that also flushes the connection.
// A Painter is used from the connection's thread, through shared references; no operation reports
// a drawing error.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include <xcb/xcb.h>

#include "korvex/common/borrow_guard.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/core/font_metrics.hpp"
#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

struct Batch {
    // Numbered in this order, 0 to 5.
    enum class Kind : std::uint8_t { FillRects, Rects, Segments, FillArcs, Arcs, Points };
    using Items = std::variant<std::vector<xcb_rectangle_t>, std::vector<xcb_segment_t>, std::vector<xcb_arc_t>,
                               std::vector<xcb_point_t>>;

    Kind kind = Kind::FillRects;
    std::uint32_t pixel = 0;
    std::uint32_t line_width = 0;  // for Rects, Segments and Arcs only
    Items items;                   // never empty; the protocol's own item layout

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] static constexpr bool stroked(Kind k) noexcept {
        return k == Kind::Rects || k == Kind::Segments || k == Kind::Arcs;
    }
};

// A batch is cut before an addition once it holds this many items.
inline constexpr std::size_t BATCH_LIMIT = 1024;

class Painter {
public:
    // A painter on `drawable` with `default_gc` (made on it) and the open `default_font`, which it
    // sets on `default_gc` at once. Nothing is pending; the line width starts at 1.
    Painter(const X11Conn& conn, std::uint32_t drawable, std::uint32_t default_gc, std::uint32_t default_font);

    // Makes a graphics context on `window` and opens "fixed" as the default font.
    [[nodiscard]] static X11Result<Painter> on_window(const X11Conn& conn, std::uint32_t window);

    Painter(Painter&&) noexcept = default;
    Painter& operator=(Painter&&) = delete;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter() = default;

    void draw_point(std::int16_t x, std::int16_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    void draw_points(std::span<const xcb_point_t> points, std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b) const;
    void stroke_rect(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint8_t r,
                     std::uint8_t g, std::uint8_t b) const;
    void fill_rect(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b) const;
    // Angles in 1/64 degree.
    void stroke_arc(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::int16_t angle1,
                    std::int16_t angle2, std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    void fill_arc(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::int16_t angle1,
                  std::int16_t angle2, std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint16_t width, std::uint16_t height) const;

    // X11Conn::pixel_for, or 0 when it fails.
    [[nodiscard]] std::uint32_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

    void flush_batch() const;
    void flush() const;

    // The text's bytes in current_font, as PolyText8 items of at most 254 bytes.
    void draw_text(std::int16_t x, std::int16_t y, std::string_view text, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b) const;
    // R, G, B, ignored: four bytes a pixel, rows top to bottom.
    void put_image(std::int16_t x, std::int16_t y, std::span<const std::uint8_t> bytes, std::uint16_t width,
                   std::uint16_t height) const;

    [[nodiscard]] std::uint32_t text_width(std::string_view text) const;
    void set_font(std::uint32_t font) const;
    void reset_font() const;
    // A misc-fixed font of about `pixel_size` (bold or medium), opened once per size, boldness and
    // connection; none when no candidate opens (and then nothing changes).
    [[nodiscard]] std::optional<FontMetrics> ui_font(std::int32_t pixel_size, bool bold) const;

    // Composites `shape` at (x, y) through the X Rendering Extension, uploading it once per key on
    // this thread and connection; false when nothing was presented (accel_x11.cpp).
    [[nodiscard]] bool present_shape_accelerated(std::int32_t x, std::int32_t y, const RenderedShape& shape,
                                                 std::uint64_t key, Rgb background) const;

    // The state other modules read or set.
    [[nodiscard]] const X11Conn& connection() const noexcept { return conn; }
    [[nodiscard]] std::uint32_t window() const noexcept { return drawable; }
    [[nodiscard]] std::uint32_t gc() const noexcept { return default_gc; }
    [[nodiscard]] std::uint32_t font() const { return *current_font.borrow(); }
    [[nodiscard]] std::uint32_t base_font() const noexcept { return default_font; }
    [[nodiscard]] std::uint32_t get_line_width() const { return line_width.get(); }
    void set_line_width(std::uint32_t width) const { line_width.set(width); }
    // The kind of the pending batch and its item count; none when nothing is pending.
    [[nodiscard]] std::optional<std::pair<Batch::Kind, std::size_t>> pending() const;

private:
    void add(Batch::Kind kind, auto item, std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    void batch_room(Batch::Kind kind, std::uint32_t pixel) const;
    template <class Item>
    [[nodiscard]] std::vector<Item> take_spare() const;
    void give_back(Batch::Items items) const;

    const X11Conn& conn;
    BorrowGuard<std::uint32_t> current_font;
    BorrowGuard<std::optional<Batch>> batch;
    BorrowGuard<std::vector<xcb_rectangle_t>> spare_rects;
    BorrowGuard<std::vector<xcb_segment_t>> spare_segments;
    BorrowGuard<std::vector<xcb_arc_t>> spare_arcs;
    BorrowGuard<std::vector<xcb_point_t>> spare_points;
    BorrowGuard<std::vector<std::uint8_t>> text_buf;
    std::uint32_t drawable;
    std::uint32_t default_gc;
    std::uint32_t default_font;
    Cell<std::uint32_t> line_width;
};

// Replaces `out` by the PolyText8 items of `text`: pieces of at most 254 bytes, each led by its
// length and a delta of 0 (a length of 255 would announce a font change).
void poly_text8_items(std::string_view text, std::vector<std::uint8_t>& out);

// The names Painter::ui_font tries, in order: the requested size, the weight's fallback sizes, "fixed".
[[nodiscard]] std::vector<std::string> ui_font_candidates(std::int32_t pixel_size, bool bold);

}  // namespace korvex
