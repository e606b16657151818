#include "demo_widget.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "korvex/common/xcb_ptr.hpp"

namespace korvex::demo {
namespace {

// Every pair that must tell two states apart differs by far more than the runner's per-pixel
// threshold (a weighted channel difference of 31000, about 31 grey levels).
constexpr std::array<std::uint32_t, 9> RGB = {
    0xFFFFFF,  // background (the window's own background, white)
    0x404850,  // frame
    0x1F5FBF,  // accent: frame when hovered or pressed, focus ring
    0xE0E0E0,  // fill
    0x90B8E8,  // hover_fill
    0x3A6EA8,  // pressed_fill
    0x6A8CAF,  // content
    0x2E9E44,  // click_mark
    0xD9801A,  // key_mark
};

constexpr std::int32_t MARK_SIZE = 16;
constexpr std::int32_t MARK_STEP = 20;
constexpr std::uint32_t MARK_SLOTS = 8;
constexpr std::int32_t MARK_GAP = 12;  // between the window's edge or the box and a row of marks
constexpr std::int32_t RING_GAP = 4;
constexpr std::int32_t RING_WIDTH = 2;
constexpr std::int32_t FRAME_WIDTH = 2;
constexpr std::int32_t CONTENT_INSET = 6;

std::uint16_t clamp16(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// Marks shown for `count` events: 1..8, wrapping, so a ninth click still shows one.
std::uint32_t shown_marks(std::uint32_t count) { return count == 0 ? 0 : (count - 1) % MARK_SLOTS + 1; }

}  // namespace

WindowSize window_size_for(std::uint16_t widget_width, std::uint16_t widget_height) {
    const std::int32_t margin = 2 * WIDGET_OFFSET;
    return {.width = clamp16(std::max<std::int32_t>(widget_width + margin, MIN_WINDOW_WIDTH)),
            .height = clamp16(widget_height + margin)};
}

DemoWidget::DemoWidget(const X11Conn& conn, CreatedWindow window, std::uint16_t width, std::uint16_t height,
                       const DemoFaults& faults)
    : conn_(conn), window_(window), width_(width), height_(height), faults_(faults) {
    const auto& screen = conn_.default_screen();
    std::array<xcb_alloc_color_cookie_t, colour_count> cookies{};
    for (std::size_t i = 0; i < colour_count; ++i) {
        // 8-bit channels widened to 16 bits by repeating the byte, as the protocol expects.
        const auto channel = [&](unsigned shift) {
            return static_cast<std::uint16_t>(((RGB[i] >> shift) & 0xFFU) * 0x101U);
        };
        cookies[i] = xcb_alloc_color(conn_.raw(), screen.default_colormap, channel(16), channel(8), channel(0));
    }
    for (std::size_t i = 0; i < colour_count; ++i) {
        XcbPtr<xcb_alloc_color_reply_t> reply(xcb_alloc_color_reply(conn_.raw(), cookies[i], nullptr));
        // Without an answer, the pixel layout of a 24-bit TrueColor visual is the best guess.
        pixels_[i] = reply != nullptr ? reply->pixel : RGB[i];
    }
    pixels_[background] = screen.white_pixel;
}

bool DemoWidget::inside(std::int16_t x, std::int16_t y) const {
    return x >= WIDGET_OFFSET && y >= WIDGET_OFFSET && x < WIDGET_OFFSET + width_ && y < WIDGET_OFFSET + height_;
}

void DemoWidget::fill_rect(Colour colour, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const std::uint32_t value = pixels_[colour];
    xcb_change_gc(conn_.raw(), window_.gc, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t rect = {.x = static_cast<std::int16_t>(x),
                                  .y = static_cast<std::int16_t>(y),
                                  .width = clamp16(w),
                                  .height = clamp16(h)};
    xcb_poly_fill_rectangle(conn_.raw(), window_.window, window_.gc, 1, &rect);
}

void DemoWidget::draw_box() {
    if (faults_.blank) {
        return;
    }
    const std::int32_t x = WIDGET_OFFSET;
    const std::int32_t y = WIDGET_OFFSET;
    fill_rect(hovered_ || pressed_ ? accent : frame, x, y, width_, height_);
    fill_rect(pressed_ ? pressed_fill : hovered_ ? hover_fill : fill, x + FRAME_WIDTH, y + FRAME_WIDTH,
              width_ - 2 * FRAME_WIDTH, height_ - 2 * FRAME_WIDTH);
    fill_rect(content, x + CONTENT_INSET, y + CONTENT_INSET, (width_ - 2 * CONTENT_INSET) * 2 / 3,
              height_ - 2 * CONTENT_INSET);
}

void DemoWidget::draw_ring() {
    if (faults_.blank) {
        return;
    }
    const Colour colour = focused_ ? accent : background;
    const std::int32_t x = WIDGET_OFFSET - RING_GAP;
    const std::int32_t y = WIDGET_OFFSET - RING_GAP;
    const std::int32_t w = width_ + 2 * RING_GAP;
    const std::int32_t h = height_ + 2 * RING_GAP;
    fill_rect(colour, x, y, w, RING_WIDTH);
    fill_rect(colour, x, y + h - RING_WIDTH, w, RING_WIDTH);
    fill_rect(colour, x, y, RING_WIDTH, h);
    fill_rect(colour, x + w - RING_WIDTH, y, RING_WIDTH, h);
}

void DemoWidget::draw_marks(std::int32_t y, std::uint32_t count, Colour colour) {
    if (faults_.blank) {
        return;
    }
    const std::uint32_t shown = shown_marks(count);
    for (std::uint32_t i = 0; i < MARK_SLOTS; ++i) {
        const std::int32_t x = WIDGET_OFFSET + static_cast<std::int32_t>(i) * MARK_STEP;
        fill_rect(i < shown ? colour : background, x, y, MARK_SIZE, MARK_SIZE);
    }
}

void DemoWidget::draw_minimal_mark() {
    // 6 x 5 = 30 pixels: a response the runner sees but calls minimal.
    if (!faults_.blank && minimal_mark_) {
        fill_rect(frame, WIDGET_OFFSET, MARK_GAP, 6, 5);
    }
}

void DemoWidget::redraw_all() {
    draw_box();
    draw_ring();
    if (faults_.click == ClickFault::minimal) {
        draw_minimal_mark();
    } else {
        draw_marks(MARK_GAP, clicks_, click_mark);
    }
    draw_marks(WIDGET_OFFSET + height_ + MARK_GAP, keys_, key_mark);
}

void DemoWidget::on_motion(std::int16_t x, std::int16_t y) {
    const bool now = !faults_.no_hover && inside(x, y);
    if (now != hovered_) {
        hovered_ = now;
        draw_box();
    }
}

void DemoWidget::on_leave() {
    if (hovered_) {
        hovered_ = false;
        draw_box();
    }
}

void DemoWidget::on_press() {
    button_down_ = true;
    if (faults_.click == ClickFault::none) {
        pressed_ = true;
    } else {
        // The faulty modes drop the hover look too, so that the hover left over from the sweep
        // does not pass for a click response.
        hovered_ = false;
        minimal_mark_ = minimal_mark_ || faults_.click == ClickFault::minimal;
        draw_minimal_mark();
    }
    draw_box();
}

void DemoWidget::on_release() {
    if (!button_down_) {
        return;  // a press that began before the window was there
    }
    button_down_ = false;
    pressed_ = false;
    if (faults_.click == ClickFault::none || faults_.click == ClickFault::release_only) {
        ++clicks_;
        draw_marks(MARK_GAP, clicks_, click_mark);
    }
    draw_box();
}

void DemoWidget::on_key(std::uint32_t keysym) {
    constexpr std::uint32_t KEYSYM_TAB = 0xFF09;
    if (faults_.no_key) {
        return;
    }
    if (keysym == KEYSYM_TAB) {
        focused_ = !focused_;
        draw_ring();
    } else {
        ++keys_;
        draw_marks(WIDGET_OFFSET + height_ + MARK_GAP, keys_, key_mark);
    }
}

}  // namespace korvex::demo
