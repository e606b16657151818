#include "demo_widget.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvex/core/dial.hpp"
#include "korvex/core/fasthash.hpp"
#include "korvex/core/rounded_rect.hpp"
#include "korvex/core/sparkline.hpp"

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

constexpr std::uint64_t KIND_CHART = 9;
constexpr std::uint64_t KIND_INSTRUMENT = 10;

std::uint16_t clamp16(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

Rgb unpack(std::uint32_t rgb) {
    return {static_cast<std::int32_t>(rgb >> 16 & 0xFF), static_cast<std::int32_t>(rgb >> 8 & 0xFF),
            static_cast<std::int32_t>(rgb & 0xFF)};
}

std::uint32_t open_label_font(const X11Conn& conn) {
    static const std::string FIXED[] = {"fixed"};
    // Font 0 only costs the label: the server refuses the text and the rest is drawn.
    return conn.open_first_font(FIXED).value_or(0U);
}

// A series of 24 samples of its own for every widget, so that the charts differ.
std::vector<double> chart_samples(std::uint64_t index) {
    std::vector<double> samples;
    for (int i = 0; i < 24; ++i) {
        const double t = static_cast<double>(i) + static_cast<double>(index % 17);
        samples.push_back(0.5 + 0.3 * std::sin(t * 0.55) + 0.15 * std::sin(t * 1.7));
    }
    return samples;
}

// The figure is rendered over the flat colour it is presented on, so it goes out opaque:
// presenting it again over itself, as every hover and press does, then changes nothing.
void make_opaque(RenderedShape& shape) { std::fill(shape.coverage.begin(), shape.coverage.end(), 255); }

// Marks shown for `count` events: 1..8, wrapping, so a ninth click still shows one.
std::uint32_t shown_marks(std::uint32_t count) { return count == 0 ? 0 : (count - 1) % MARK_SLOTS + 1; }

}  // namespace

WindowSize window_size_for(std::uint16_t widget_width, std::uint16_t widget_height) {
    const std::int32_t margin = 2 * WIDGET_OFFSET;
    return {.width = clamp16(std::max<std::int32_t>(widget_width + margin, MIN_WINDOW_WIDTH)),
            .height = clamp16(widget_height + margin)};
}

DemoWidget::DemoWidget(const X11Conn& conn, CreatedWindow window, const WidgetRecord& record,
                       const DemoFaults& faults)
    : conn_(conn),
      window_(window),
      record_(record),
      width_(record.width),
      height_(record.height),
      faults_(faults),
      painter_(conn, window.window, window.gc, open_label_font(conn)),
      canvas_(painter_) {}

bool DemoWidget::inside(std::int16_t x, std::int16_t y) const {
    return x >= WIDGET_OFFSET && y >= WIDGET_OFFSET && x < WIDGET_OFFSET + width_ && y < WIDGET_OFFSET + height_;
}

void DemoWidget::fill_rect(Colour colour, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    canvas_.color = RGB[colour];
    canvas_.fill_rect(x, y, w, h);
}

void DemoWidget::draw_content(Colour under) {
    const std::int32_t x = WIDGET_OFFSET + CONTENT_INSET;
    const std::int32_t y = WIDGET_OFFSET + CONTENT_INSET;
    const std::int32_t w = (width_ - 2 * CONTENT_INSET) * 2 / 3;
    const std::int32_t h = height_ - 2 * CONTENT_INSET;
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb under_rgb = unpack(RGB[under]);
    const Rgb accent_rgb = unpack(RGB[accent]);
    const Rgb content_rgb = unpack(RGB[content]);
    RenderedShape shape;
    std::int32_t at_x = x;
    std::int32_t at_y = y;
    FxHasher key;
    key.write_u64(record_.kind);
    key.write_u32(RGB[under]);
    if (record_.kind == KIND_INSTRUMENT) {
        const std::int32_t side = std::min(w, h);
        const float value = static_cast<float>(record_.index % 10) / 10.0F + 0.05F;
        shape = render_dial(side, value, std::max(2, side / 8), {accent_rgb, content_rgb}, unpack(RGB[fill]).darken(0.25F),
                            under_rgb);
        at_x = x + (w - shape.width) / 2;
        key.write_i32(side);
        key.write_u64(record_.index % 10);
    } else if (record_.kind == KIND_CHART) {
        const std::vector<double> samples = chart_samples(record_.index);
        shape = render_sparkline(w, h, samples, {accent_rgb, content_rgb}, {under_rgb.lighten(0.3F), under_rgb},
                                 0.35F, 1.5F);
        key.write_i32(w);
        key.write_i32(h);
        key.write_u64(record_.index % 17);
    } else {
        // A bordered panel whose shadow stays inside the content area.
        const std::int32_t blur = std::clamp(std::min(w, h) / 10, 0, 3);
        const std::int32_t margin = blur > 0 ? blur + 1 + 2 : 1;
        RoundedRectStyle style;
        style.width = std::max(1, w - 2 * margin);
        style.height = std::max(1, h - 2 * margin);
        style.radius = std::min(style.width, style.height) / 4;
        style.fill_top = content_rgb.lighten(0.25F);
        style.fill_bottom = content_rgb;
        style.border = RoundedRectBorder{.color = unpack(RGB[frame]), .width = 1};
        style.highlight = Rgb{255, 255, 255};
        style.background = under_rgb;
        if (blur > 0) {
            style.shadow_dy = 1;
            style.shadow_blur = blur;
            style.shadow_opacity = 0.35F;
            style.shadow_color = {0, 0, 0};
        }
        shape = render_rounded_rect(style);
        key.write_u64(style.cache_key());
    }
    make_opaque(shape);
    if (!canvas_.present_shape_accelerated(at_x, at_y, shape, key.finish(), under_rgb)) {
        canvas_.put_image(at_x, at_y, shape.width, shape.height, shape.pixels);
    }

    // The widget's name in the third beside the figure, when it fits.
    const std::int32_t label_x = x + w + CONTENT_INSET;
    const auto label_width = static_cast<std::int32_t>(canvas_.text_width(record_.name));
    if (label_x + label_width <= WIDGET_OFFSET + width_ - CONTENT_INSET && h >= 13) {
        canvas_.color = RGB[frame];
        canvas_.draw_text(label_x, y + 11, record_.name);
    }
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
    draw_content(pressed_ ? pressed_fill : hovered_ ? hover_fill : fill);
    painter_.flush();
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
    painter_.flush();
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
    painter_.flush();
}

void DemoWidget::draw_minimal_mark() {
    // 6 x 5 = 30 pixels: a response the runner sees but calls minimal.
    if (!faults_.blank && minimal_mark_) {
        fill_rect(frame, WIDGET_OFFSET, MARK_GAP, 6, 5);
        painter_.flush();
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
