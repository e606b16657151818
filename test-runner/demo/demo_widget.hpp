#pragma once
// The stand-in widget that korvex-demo shows: a framed box at (40, 40) of the window at the
// catalogue size, with a content bar, that answers every kind of input the runner sends with a
// change large enough for the runner to see:
//   - pointer motion over the box: hover look (box fill and frame colour);
//   - button held: pressed look; button released: one more click mark above the box;
//   - Tab: focus ring around the box; any other key: one more key mark below the box.
// The marks wrap after 8, so at least one stays visible once there has been a click or a key.
// Every change is drawn region by region in its final colours, never by clearing first, so a
// capture taken halfway through a redraw never shows an empty window.
//
// It draws with the toolkit's own back end: plain regions through X11Canvas and its Painter, and
// the figure inside the box with the core's rasterisers (a dial for instruments, a sparkline for
// chart indicators, a bordered rounded panel with highlight and shadow for everything else),
// presented through the RENDER presenter or, where that answers false, as an image.

#include <array>
#include <cstdint>

#include <xcb/xcb.h>

#include "fault.hpp"
#include "korvex/common/catalog.hpp"
#include "korvex/common/painter.hpp"
#include "korvex/common/x11_canvas.hpp"
#include "korvex/common/x11_conn.hpp"

namespace korvex::demo {

inline constexpr std::int16_t WIDGET_OFFSET = 40;
// Room for the eight marks above and below the box.
inline constexpr std::uint16_t MIN_WINDOW_WIDTH = 240;

struct WindowSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The window that holds a widget of this size with a margin of 40 on every side.
[[nodiscard]] WindowSize window_size_for(std::uint16_t widget_width, std::uint16_t widget_height);

class DemoWidget {
public:
    // Opens the "fixed" font for its label (one round trip).
    DemoWidget(const X11Conn& conn, CreatedWindow window, const WidgetRecord& record, const DemoFaults& faults);
    DemoWidget(const DemoWidget&) = delete;
    DemoWidget& operator=(const DemoWidget&) = delete;

    [[nodiscard]] bool inside(std::int16_t x, std::int16_t y) const;

    void redraw_all();
    // Window coordinates of the pointer.
    void on_motion(std::int16_t x, std::int16_t y);
    void on_leave();
    void on_press();
    void on_release();
    void on_key(std::uint32_t keysym);

private:
    enum Colour : std::uint8_t {
        background,
        frame,
        accent,
        fill,
        hover_fill,
        pressed_fill,
        content,
        click_mark,
        key_mark,
        colour_count
    };

    void fill_rect(Colour colour, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    void draw_box();
    void draw_ring();
    void draw_marks(std::int32_t y, std::uint32_t count, Colour colour);
    void draw_minimal_mark();
    // The figure and the label inside the box, over the box's current fill colour.
    void draw_content(Colour under);

    const X11Conn& conn_;
    CreatedWindow window_;
    const WidgetRecord& record_;
    std::int32_t width_;
    std::int32_t height_;
    DemoFaults faults_;
    Painter painter_;
    X11Canvas canvas_;

    bool hovered_ = false;
    bool pressed_ = false;
    bool button_down_ = false;
    bool focused_ = false;
    bool minimal_mark_ = false;
    std::uint32_t clicks_ = 0;
    std::uint32_t keys_ = 0;
};

}  // namespace korvex::demo
