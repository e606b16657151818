#include "korvex/common/gc_cache.hpp"

#include <algorithm>
#include <cstdlib>

#include "x11_requests.hpp"

namespace korvex {

VisualProbe probe_visual(std::uint8_t visual_class, std::uint32_t red_mask, std::uint32_t green_mask,
                         std::uint32_t blue_mask) noexcept {
    const bool direct = visual_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
    if (direct && mask_is_eight_bits(red_mask) && mask_is_eight_bits(green_mask) && mask_is_eight_bits(blue_mask)) {
        return {.state = VisualProbe::State::usable, .red_mask = red_mask, .green_mask = green_mask,
                .blue_mask = blue_mask};
    }
    return {.state = VisualProbe::State::unusable};
}

VisualProbe probe_root_visual(const xcb_screen_t& screen) noexcept {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& v = *visuals.data;
            if (v.visual_id == screen.root_visual &&
                (v._class == XCB_VISUAL_CLASS_TRUE_COLOR || v._class == XCB_VISUAL_CLASS_DIRECT_COLOR)) {
                return probe_visual(v._class, v.red_mask, v.green_mask, v.blue_mask);
            }
        }
    }
    return {.state = VisualProbe::State::unusable};
}

void rgbx_to_image_bytes(std::span<const std::uint8_t> rgbx, ImageByteOrder order, std::vector<std::uint8_t>& out) {
    const std::size_t pixels = rgbx.size() / 4;
    out.resize(pixels * 4);
    const std::uint8_t* src = rgbx.data();
    std::uint8_t* dst = out.data();
    if (order == ImageByteOrder::msb_first) {
        for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
            dst[0] = 0;
            dst[1] = src[0];
            dst[2] = src[1];
            dst[3] = src[2];
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = 0;
        }
    }
}

bool gc_pool_switched_off() {
    // A function-local static is the process-wide write-once cell: concurrent first callers wait.
    static const bool off = std::getenv("AMBRIT_NO_GC_POOL") != nullptr;
    return off;
}

X11Result<std::uint32_t> X11Conn::pixel_for(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    VisualProbe probe = visual_probe.get();
    if (probe.state == VisualProbe::State::not_probed) {
        probe = probe_root_visual(default_screen());
        visual_probe.set(probe);
    }
    if (probe.state == VisualProbe::State::usable) {
        return pixel_from_masks(probe, r, g, b);
    }
    const ColorKey key{r, g, b};
    {
        auto cache = pixel_cache.borrow();
        if (auto it = cache->find(key); it != cache->end()) {
            return it->second;
        }
    }
    ++stats.requests_sent;
    ++stats.round_trips;
    ++stats.alloc_color_sent;
    const auto cookie = TRY(sent(xcb_alloc_color(raw(), default_screen().default_colormap,
                                                 static_cast<std::uint16_t>(r * 257U),
                                                 static_cast<std::uint16_t>(g * 257U),
                                                 static_cast<std::uint16_t>(b * 257U))));
    const auto reply = TRY(await_reply(xcb_alloc_color_reply, cookie));
    const std::uint32_t pixel = reply->pixel;
    pixel_cache.borrow_mut()->insert_or_assign(key, pixel);
    return pixel;
}

namespace {

// The shared body of the three setters: records the value, then sends ChangeGC when it changed.
bool set_gc_attribute(const X11Conn& conn, std::uint32_t gc, std::optional<std::uint32_t> GcState::*field,
                      std::uint32_t mask, std::uint32_t value) {
    {
        auto cache = conn.gc_state_cache.borrow_mut();
        std::optional<std::uint32_t>& recorded = (*cache)[gc].*field;
        if (recorded == value) {
            return false;
        }
        recorded = value;
    }
    ++conn.stats.requests_sent;
    ++conn.stats.change_gc_sent;
    xcb_change_gc(conn.raw(), gc, mask, &value);
    return true;
}

}  // namespace

bool X11Conn::set_gc_foreground(std::uint32_t gc, std::uint32_t pixel) const {
    return set_gc_attribute(*this, gc, &GcState::foreground, XCB_GC_FOREGROUND, pixel);
}

bool X11Conn::set_gc_line_width(std::uint32_t gc, std::uint32_t width) const {
    return set_gc_attribute(*this, gc, &GcState::line_width, XCB_GC_LINE_WIDTH, std::max(width, 1U));
}

bool X11Conn::set_gc_font(std::uint32_t gc, std::uint32_t font) const {
    return set_gc_attribute(*this, gc, &GcState::font, XCB_GC_FONT, font);
}

std::optional<std::uint32_t> X11Conn::pooled_gc(std::uint32_t base, std::uint32_t drawable, std::uint32_t pixel,
                                                std::uint32_t line_width, std::uint32_t font) const {
    if (gc_pool_switched_off()) {
        return std::nullopt;
    }
    const GcKey key{.base_gc = base, .pixel = pixel, .line_width = std::max(line_width, 1U), .font = font};
    {
        auto pool = gc_pool.borrow();
        if (auto it = pool->find(key); it != pool->end()) {
            return it->second;
        }
        if (pool->size() >= GC_POOL_LIMIT) {
            return std::nullopt;
        }
    }
    auto id = detail::new_resource_id(*this);
    if (!id) {
        return std::nullopt;
    }
    ++stats.requests_sent;
    // Value-list order follows the mask bits: foreground, line width, font.
    std::uint32_t values[3] = {pixel, key.line_width, font};
    std::uint32_t mask = XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH;
    if (font != 0) {
        mask |= XCB_GC_FONT;
    }
    if (!sent(xcb_create_gc(raw(), *id, drawable, mask, values))) {
        return std::nullopt;
    }
    gc_pool.borrow_mut()->emplace(key, *id);
    return *id;
}

void X11Conn::release_gcs_of(std::uint32_t base) const {
    gc_state_cache.borrow_mut()->erase(base);
    std::vector<std::uint32_t> released;
    {
        auto pool = gc_pool.borrow_mut();
        for (auto it = pool->begin(); it != pool->end();) {
            if (it->first.base_gc == base) {
                released.push_back(it->second);
                it = pool->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::uint32_t gc : released) {
        gc_state_cache.borrow_mut()->erase(gc);
        ++stats.requests_sent;
        xcb_free_gc(raw(), gc);
    }
}

X11Result<void> X11Conn::put_image(std::uint32_t drawable, std::uint32_t gc, std::int16_t x, std::int16_t y,
                                   std::span<const std::uint8_t> bytes, std::uint16_t width,
                                   std::uint16_t height) const {
    std::vector<std::uint8_t> data;
    data.reserve(std::max(static_cast<std::size_t>(width) * height * 4, bytes.size()));
    rgbx_to_image_bytes(bytes, image_byte_order(), data);
    return detail::put_image_rows(*this, drawable, gc, x, y, width, height, default_screen().root_depth, data);
}

}  // namespace korvex
