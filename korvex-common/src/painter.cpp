/*
 * Gathers shapes into one pending batch of equal kind, colour and stroke width, so that many draw
 * calls become few X requests. Single shapes go through add and point slices through draw_points;
 * both ask batch_room to send a batch they cannot join. Text and images send the batch first,
 * which keeps the order on screen equal to the order of calls. The last batch stays in memory
 * until flush is called. Shared state sits behind borrow guards, so each block lets go of its
 * guard before calling a method that borrows the same cell again.
 */
#include "korvex/common/painter.hpp"

#include <algorithm>
#include <string>

#include "korvex/core/internal_error.hpp"
#include "x11_requests.hpp"

namespace korvex {

std::size_t Batch::size() const noexcept {
    return std::visit([](const auto& v) { return v.size(); }, items);
}

// reset_font sends the font to the graphics context, so from the start default_gc and current_font
// name the same one.
Painter::Painter(const X11Conn& c, std::uint32_t window, std::uint32_t gc, std::uint32_t font)
    : conn(c), current_font(font), drawable(window), default_gc(gc), default_font(font), line_width(1U) {
    reset_font();
}

X11Result<Painter> Painter::on_window(const X11Conn& conn, std::uint32_t window) {
    const std::uint32_t gc = TRY(detail::new_resource_id(conn));
    // The value mask is empty, so the context starts with the X defaults; the constructor then
    // gives it its font.
    TRY_VOID(conn.sent(xcb_create_gc(conn.raw(), gc, window, 0, nullptr)));
    static const std::string FIXED[] = {"fixed"};
    const std::uint32_t font = TRY(conn.open_first_font(FIXED));
    return Painter(conn, window, gc, font);
}

std::uint32_t Painter::pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    // A colour that cannot be resolved is drawn with pixel 0 rather than dropping the shape.
    return conn.pixel_for(r, g, b).value_or(0U);
}

std::optional<std::pair<Batch::Kind, std::size_t>> Painter::pending() const {
    auto pending_batch = batch.borrow();
    if (!*pending_batch) {
        return std::nullopt;
    }
    return std::pair{(*pending_batch)->kind, (*pending_batch)->size()};
}

template <class Item>
std::vector<Item> Painter::take_spare() const {
    // The exchange leaves an empty vector in the cell, so the kept allocation has one owner at a
    // time: the cell or the batch being filled.
    auto take = [](const auto& guard) { return std::exchange(*guard.borrow_mut(), {}); };
    if constexpr (std::is_same_v<Item, xcb_rectangle_t>) {
        return take(spare_rects);
    } else if constexpr (std::is_same_v<Item, xcb_segment_t>) {
        return take(spare_segments);
    } else if constexpr (std::is_same_v<Item, xcb_arc_t>) {
        return take(spare_arcs);
    } else {
        static_assert(std::is_same_v<Item, xcb_point_t>);
        return take(spare_points);
    }
}

void Painter::give_back(Batch::Items items) const {
    std::visit(
        [this](auto& v) {
            using Item = typename std::decay_t<decltype(v)>::value_type;
            // clear drops the items but keeps the capacity, which is what makes the vector worth
            // storing. Spares are sorted by item type, not by kind: outlined and filled rectangles
            // share one.
            v.clear();
            auto put = [&v](const auto& guard) { *guard.borrow_mut() = std::move(v); };
            if constexpr (std::is_same_v<Item, xcb_rectangle_t>) {
                put(spare_rects);
            } else if constexpr (std::is_same_v<Item, xcb_segment_t>) {
                put(spare_segments);
            } else if constexpr (std::is_same_v<Item, xcb_arc_t>) {
                put(spare_arcs);
            } else {
                put(spare_points);
            }
        },
        items);
}

void Painter::batch_room(Batch::Kind kind, std::uint32_t pixel_value) const {
    bool cut = false;
    {
        auto pending_batch = batch.borrow();
        if (const auto& b = *pending_batch) {
            // The limit is tested before an item joins, so a batch filled by add is sent when the
            // next item arrives, not when it becomes full. Line width counts only for stroked
            // kinds: after a change from 2 to 3 a pending batch of lines is cut, while one of
            // filled rectangles goes on.
            cut = b->size() >= BATCH_LIMIT || b->kind != kind || b->pixel != pixel_value ||
                  (Batch::stroked(kind) && b->line_width != line_width.get());
        }
    }
    if (cut) {
        flush_batch();
    }
}

// The type of item picks the vector inside the variant, so each kind must be passed with its
// matching xcb struct; std::get throws on a mismatch.
void Painter::add(Batch::Kind kind, auto item, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    using Item = decltype(item);
    ++conn.stats.draw_calls;
    // Resolved before any flush: an AllocColor goes out ahead of the batch it cuts.
    const std::uint32_t pixel_value = pixel(r, g, b);
    batch_room(kind, pixel_value);
    // A new batch is only noted here and stored after the block, once the guard on the cell has
    // been released.
    bool open = false;
    {
        auto pending_batch = batch.borrow_mut();
        if (auto& pb = *pending_batch) {
            // The variant alone cannot catch this: Rects and FillRects both hold xcb_rectangle_t,
            // so a wrong kind would silently draw outlines as fills.
            if (pb->kind != kind) {
                unreachable("batch_room flushed a non-matching batch");
            }
            std::get<std::vector<Item>>(pb->items).push_back(item);
        } else {
            open = true;
        }
    }
    if (open) {
        std::vector<Item> items = take_spare<Item>();
        items.push_back(item);
        *batch.borrow_mut() = Batch{.kind = kind, .pixel = pixel_value,
                                    .line_width = Batch::stroked(kind) ? line_width.get() : 0U,
                                    .items = std::move(items)};
    }
}

void Painter::draw_point(std::int16_t x, std::int16_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    add(Batch::Kind::Points, xcb_point_t{x, y}, r, g, b);
}

// The slice counts as one draw call and joins the batch unsplit, so the batch may pass
// BATCH_LIMIT. With one place left and 5 points given it ends 4 over the limit and is sent at
// once, without waiting for another call.
void Painter::draw_points(std::span<const xcb_point_t> points, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b) const {
    if (points.empty()) {
        return;
    }
    ++conn.stats.draw_calls;
    const std::uint32_t pixel_value = pixel(r, g, b);
    batch_room(Batch::Kind::Points, pixel_value);
    bool full = false;
    {
        auto pending_batch = batch.borrow_mut();
        if (auto& pb = *pending_batch) {
            if (pb->kind != Batch::Kind::Points) {
                unreachable("batch_room flushed a non-matching batch");
            }
            auto& items = std::get<std::vector<xcb_point_t>>(pb->items);
            items.insert(items.end(), points.begin(), points.end());
            full = items.size() >= BATCH_LIMIT;
        }
    }
    // True when nothing was pending or batch_room has just sent it; a slice appended above leaves
    // the batch in place and skips this.
    if (!batch.borrow()->has_value()) {
        std::vector<xcb_point_t> items = take_spare<xcb_point_t>();
        items.assign(points.begin(), points.end());
        full = items.size() >= BATCH_LIMIT;
        *batch.borrow_mut() = Batch{.kind = Batch::Kind::Points, .pixel = pixel_value, .items = std::move(items)};
    }
    if (full) {
        flush_batch();
    }
}

void Painter::draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t r,
                        std::uint8_t g, std::uint8_t b) const {
    add(Batch::Kind::Segments, xcb_segment_t{x1, y1, x2, y2}, r, g, b);
}

void Painter::stroke_rect(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint8_t r,
                          std::uint8_t g, std::uint8_t b) const {
    // With a zero side the call returns before add, so it neither counts as a draw call nor cuts
    // the pending batch.
    if (width == 0 || height == 0) {
        return;
    }
    add(Batch::Kind::Rects, xcb_rectangle_t{x, y, width, height}, r, g, b);
}

void Painter::fill_rect(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint8_t r,
                        std::uint8_t g, std::uint8_t b) const {
    if (width == 0 || height == 0) {
        return;
    }
    add(Batch::Kind::FillRects, xcb_rectangle_t{x, y, width, height}, r, g, b);
}

// Angles are in 64ths of a degree, and angle2 is the extent from angle1, not an end position: a
// full circle is 0 and 360 * 64 = 23040.
void Painter::stroke_arc(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                         std::int16_t angle1, std::int16_t angle2, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b) const {
    if (width == 0 || height == 0) {
        return;
    }
    add(Batch::Kind::Arcs, xcb_arc_t{x, y, width, height, angle1, angle2}, r, g, b);
}

void Painter::fill_arc(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                       std::int16_t angle1, std::int16_t angle2, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) const {
    if (width == 0 || height == 0) {
        return;
    }
    add(Batch::Kind::FillArcs, xcb_arc_t{x, y, width, height, angle1, angle2}, r, g, b);
}

void Painter::clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint16_t width,
                    std::uint16_t height) const {
    // An ordinary filled rectangle that joins the batch: shapes already pending are still sent,
    // and are then painted over.
    fill_rect(0, 0, width, height, r, g, b);
}

void Painter::flush_batch() const {
    // Taken out before sending, so the cell is already empty while the requests are built and a
    // second flush finds nothing to do.
    std::optional<Batch> taken = std::exchange(*batch.borrow_mut(), std::nullopt);
    if (!taken) {
        return;
    }
    ++conn.stats.requests_sent;
    ++conn.stats.batch_flushes;
    const bool stroked = Batch::stroked(taken->kind);
    // Fills ask for width 1 whatever the current width is, so a change of line width does not make
    // them need another pooled context.
    const std::uint32_t width = stroked ? taken->line_width : 1U;
    std::uint32_t gc = default_gc;
    // A pooled context is asked for by colour, width and font, with 0 as the font since shapes use
    // none. Without one, default_gc is changed instead; a width left there by an earlier stroke
    // does not affect fills.
    if (auto pooled = conn.pooled_gc(default_gc, drawable, taken->pixel, width, 0)) {
        gc = *pooled;
    } else {
        conn.set_gc_foreground(default_gc, taken->pixel);
        if (stroked) {
            conn.set_gc_line_width(default_gc, width);
        }
    }
    xcb_connection_t* c = conn.raw();
    std::visit(
        [&](const auto& v) {
            using Item = typename std::decay_t<decltype(v)>::value_type;
            // Only a point slice can outgrow one request; it then goes out in as few whole
            // requests as the server takes, which draws the same points.
            constexpr std::size_t HEADER = 12 + detail::BIG_LENGTH_WORD;
            // Whole items that fit after the header, rounded down. If 4000 bytes remain, 1000
            // points of 4 bytes fit, and 2500 points go out as 1000, 1000 and 500.
            const std::size_t room =
                (detail::request_limit(conn, HEADER + v.size() * sizeof(Item)) - HEADER) / sizeof(Item);
            for (std::size_t at = 0; at < v.size(); at += room) {
                const auto n = static_cast<std::uint32_t>(std::min(room, v.size() - at));
                const Item* items = v.data() + at;
                if constexpr (std::is_same_v<Item, xcb_point_t>) {
                    // Origin mode makes each point absolute, so a slice may be cut anywhere; with
                    // relative coordinates a later request would lose its starting point.
                    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, drawable, gc, n, items);
                } else if constexpr (std::is_same_v<Item, xcb_segment_t>) {
                    xcb_poly_segment(c, drawable, gc, n, items);
                } else if constexpr (std::is_same_v<Item, xcb_arc_t>) {
                    if (taken->kind == Batch::Kind::FillArcs) {
                        xcb_poly_fill_arc(c, drawable, gc, n, items);
                    } else {
                        xcb_poly_arc(c, drawable, gc, n, items);
                    }
                } else {
                    if (taken->kind == Batch::Kind::FillRects) {
                        xcb_poly_fill_rectangle(c, drawable, gc, n, items);
                    } else {
                        xcb_poly_rectangle(c, drawable, gc, n, items);
                    }
                }
            }
        },
        taken->items);
    // The vector goes back to its spare cell, so the next batch of this item type can reuse the
    // allocation.
    give_back(std::move(taken->items));
}

void Painter::flush() const {
    // The batch must become requests before the connection is flushed, or its shapes would stay
    // behind in memory.
    flush_batch();
    (void)conn.flush();
}

void Painter::draw_text(std::int16_t x, std::int16_t y, std::string_view text, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b) const {
    if (text.empty()) {
        return;
    }
    ++conn.stats.draw_calls;
    // Shapes drawn earlier must reach the server first, or they would cover this text.
    flush_batch();
    const std::uint32_t pixel_value = pixel(r, g, b);
    const std::uint32_t font_id = *current_font.borrow();
    std::uint32_t gc = default_gc;
    if (auto pooled = conn.pooled_gc(default_gc, drawable, pixel_value, 1, font_id)) {
        gc = *pooled;
    } else {
        // Only the colour needs setting: set_font already keeps the font of default_gc equal to
        // current_font.
        conn.set_gc_foreground(default_gc, pixel_value);
    }
    // The buffer is borrowed by exchange and put back at the end, which saves an allocation for
    // each text; poly_text8_items clears what it held.
    std::vector<std::uint8_t> items = std::exchange(*text_buf.borrow_mut(), {});
    poly_text8_items(text, items);
    ++conn.stats.requests_sent;
    // A text too long for one request is dropped like one that cannot be sent.
    constexpr std::size_t HEADER = 16 + detail::BIG_LENGTH_WORD;
    if (HEADER + items.size() <= detail::request_limit(conn, HEADER + items.size())) {
        xcb_poly_text_8(conn.raw(), drawable, gc, x, y, static_cast<std::uint32_t>(items.size()), items.data());
    }
    *text_buf.borrow_mut() = std::move(items);
}

void Painter::put_image(std::int16_t x, std::int16_t y, std::span<const std::uint8_t> bytes, std::uint16_t width,
                        std::uint16_t height) const {
    flush_batch();
    ++conn.stats.requests_sent;
    (void)conn.put_image(drawable, default_gc, x, y, bytes, width, height);
}

std::uint32_t Painter::text_width(std::string_view text) const {
    auto font_id = current_font.borrow();
    return conn.text_width(*font_id, text);
}

// Updates the server's context and the local copy together; draw_text and text_width rely on the
// copy. A pending batch need not be sent first, since shapes do not depend on the font.
void Painter::set_font(std::uint32_t font_id) const {
    conn.set_gc_font(default_gc, font_id);
    *current_font.borrow_mut() = font_id;
}

void Painter::reset_font() const { set_font(default_font); }

// Encodes text as PolyText8 items: a length byte, a delta byte, then the characters. 600 bytes
// become pieces of 254, 254 and 92, which is 606 bytes in all; empty text gives no items.
void poly_text8_items(std::string_view text, std::vector<std::uint8_t>& out) {
    // A length byte of 255 would announce a font change, so pieces stop at 254 bytes.
    constexpr std::size_t PIECE = 254;
    out.clear();
    for (std::size_t at = 0; at < text.size(); at += PIECE) {
        const std::size_t n = std::min(PIECE, text.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        // No extra shift, so a piece starts where the one before it ended and the cuts do not
        // show.
        out.push_back(0);  // delta
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                   text.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

// Names in order of preference: the exact pixel size, then the listed sizes in table order rather
// than nearest first, then the plain alias. For 13 and bold the first is
// "-misc-fixed-bold-r-normal--13-*-75-75-c-*-iso8859-1".
std::vector<std::string> ui_font_candidates(std::int32_t pixel_size, bool bold) {
    static constexpr std::int32_t MEDIUM_SIZES[] = {20, 18, 13};
    static constexpr std::int32_t BOLD_SIZES[] = {18, 20, 15, 14, 13};
    const std::string weight = bold ? "bold" : "medium";
    std::vector<std::string> names;
    names.push_back("-misc-fixed-" + weight + "-r-normal--" + std::to_string(pixel_size) +
                    "-*-75-75-c-*-iso8859-1");
    // The two tables differ in length, so the span of dynamic extent gives both branches one
    // common type.
    for (const std::int32_t size : bold ? std::span<const std::int32_t>(BOLD_SIZES) : std::span(MEDIUM_SIZES)) {
        names.push_back("-misc-fixed-" + weight + "-r-normal--" + std::to_string(size) +
                        "-120-100-100-c-60-iso8859-1");
    }
    names.emplace_back("fixed");
    return names;
}

std::optional<FontMetrics> Painter::ui_font(std::int32_t pixel_size, bool bold) const {
    const UiFontKey key{.pixel_size = pixel_size, .bold = bold};
    // The entry is copied out so that the cache borrow ends before set_font runs.
    std::optional<UiFont> hit;
    {
        auto cache = conn.ui_font_cache.borrow();
        if (auto it = cache->find(key); it != cache->end()) {
            hit = it->second;
        }
    }
    if (hit) {
        set_font(hit->font);
        return hit->metrics;
    }
    for (const std::string& name : ui_font_candidates(pixel_size, bold)) {
        auto id = detail::new_resource_id(conn);
        if (!id) {
            // A failure at any step moves on to the next name; the current font changes only once
            // a font has both opened and given its metrics.
            continue;
        }
        ++conn.stats.requests_sent;
        ++conn.stats.round_trips;
        if (!detail::open_font(conn, *id, name)) {
            continue;
        }
        const auto metrics = conn.font_metrics(*id);
        if (!metrics) {
            continue;
        }
        set_font(*id);
        // Only success is cached. When no candidate works, the next call with the same key tries
        // them all again.
        conn.ui_font_cache.borrow_mut()->insert_or_assign(key, UiFont{.font = *id, .metrics = *metrics});
        return metrics;
    }
    return std::nullopt;
}

}  // namespace korvex
