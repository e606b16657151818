#include "korvex/common/x11_canvas.hpp"

#include <algorithm>
#include <string>

namespace korvex {
namespace {

// The protocol's fields: positions and angles keep their low 16 bits as signed values, sizes as
// unsigned ones, so a size that is a multiple of 65536 arrives as 0 and draws nothing.
constexpr std::int16_t pos16(std::int32_t v) noexcept { return static_cast<std::int16_t>(v); }
constexpr std::uint16_t size16(std::int32_t v) noexcept { return static_cast<std::uint16_t>(v); }
constexpr std::uint8_t red(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t green(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t blue(std::uint32_t c) noexcept { return static_cast<std::uint8_t>(c); }

}  // namespace

X11Canvas::X11Canvas(const Painter& p) : painter(p) {}

void X11Canvas::pass_line_width() const { painter.set_line_width(line_width == 0 ? 1U : line_width); }

void X11Canvas::use_font(std::uint32_t font_id) const {
    // set_font puts the font on the painter's context first, which keeps the painter's invariant.
    painter.set_font(font_id);
}

void X11Canvas::fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    if (w <= 0 || h <= 0) {
        return;
    }
    painter.fill_rect(pos16(x), pos16(y), size16(w), size16(h), red(color), green(color), blue(color));
}

void X11Canvas::draw_rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    if (w < 0 || h < 0) {
        return;
    }
    pass_line_width();
    painter.stroke_rect(pos16(x), pos16(y), size16(w), size16(h), red(color), green(color), blue(color));
}

void X11Canvas::draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const {
    pass_line_width();
    painter.draw_line(pos16(x1), pos16(y1), pos16(x2), pos16(y2), red(color), green(color), blue(color));
}

void X11Canvas::draw_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                         std::int32_t angle2) const {
    if (w <= 0 || h <= 0) {
        return;
    }
    pass_line_width();
    painter.stroke_arc(pos16(x), pos16(y), size16(w), size16(h), pos16(angle1), pos16(angle2), red(color),
                       green(color), blue(color));
}

void X11Canvas::fill_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                         std::int32_t angle2) const {
    if (w <= 0 || h <= 0) {
        return;
    }
    painter.fill_arc(pos16(x), pos16(y), size16(w), size16(h), pos16(angle1), pos16(angle2), red(color),
                     green(color), blue(color));
}

void X11Canvas::draw_text(std::int32_t x, std::int32_t y, std::string_view text) const {
    if (text.empty()) {
        return;
    }
    painter.draw_text(pos16(x), pos16(y), text, red(color), green(color), blue(color));
}

void X11Canvas::put_image(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::span<const std::uint32_t> pixels) {
    if (w <= 0 || h <= 0) {
        return;
    }
    std::vector<std::uint8_t> bytes = std::exchange(rgba_scratch, {});
    bytes.clear();
    const std::size_t count =
        std::min(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), pixels.size());
    bytes.reserve(count * 4);
    for (const std::uint32_t word : pixels.first(count)) {
        bytes.push_back(red(word));
        bytes.push_back(green(word));
        bytes.push_back(blue(word));
        bytes.push_back(255);
    }
    painter.put_image(pos16(x), pos16(y), bytes, size16(w), size16(h));
    rgba_scratch = std::move(bytes);
}

bool X11Canvas::present_shape_accelerated(std::int32_t x, std::int32_t y, const RenderedShape& shape,
                                          std::uint64_t key, Rgb background) const {
    return painter.present_shape_accelerated(x, y, shape, key, background);
}

std::uint32_t X11Canvas::text_width(std::string_view text) const { return painter.text_width(text); }

std::uint32_t X11Canvas::text_width_in_font(std::string_view text) const {
    if (label_font_id) {
        return painter.connection().text_width(*label_font_id, text);
    }
    return text_width(text);
}

bool X11Canvas::set_font(std::int32_t pixel_size, bool bold) {
    auto metrics = painter.ui_font(pixel_size, bold);
    if (!metrics) {
        return false;
    }
    font = metrics;
    return true;
}

std::optional<FontMetrics> X11Canvas::set_named_font(std::string_view name) {
    const X11Conn& conn = painter.connection();
    const std::string names[] = {std::string(name)};
    auto opened = conn.open_first_font(names);
    if (!opened) {
        return std::nullopt;
    }
    auto metrics = conn.font_metrics(*opened);
    if (!metrics) {
        return std::nullopt;
    }
    use_font(*opened);
    font = metrics;
    return metrics;
}

void X11Canvas::set_metrics(FontMetrics metrics) {
    font = metrics;
    use_font(painter.base_font());
}

void X11Canvas::restore_default_font() {
    if (!label_font_id) {
        return;
    }
    label_font_id.reset();
    use_font(painter.base_font());
    if (!default_font_metrics) {
        default_font_metrics = painter.connection().font_metrics(painter.base_font());
    }
    font = default_font_metrics;
}

std::vector<std::string> label_font_candidates(std::int32_t pixel_size, bool proportional) {
    const std::string px = std::to_string(pixel_size);
    if (proportional) {
        return {"-adobe-helvetica-bold-r-normal--" + px + "-0-75-75-p-0-iso8859-1",
                "-urw-nimbus sans l-bold-r-normal--" + px + "-0-0-0-p-0-iso8859-1"};
    }
    return {"-misc-fixed-bold-r-normal--" + px + "-0-75-75-c-0-iso8859-1"};
}

std::optional<FontMetrics> X11Canvas::label_font(std::int32_t pixel_size, bool proportional) {
    const LabelFontKey key{.pixel_size = std::max(pixel_size, 4), .proportional = proportional};
    if (auto it = label_font_cache.find(key); it != label_font_cache.end()) {
        const UiFont hit = it->second;
        use_font(hit.font);
        font = hit.metrics;
        label_font_id = hit.font;
        return hit.metrics;
    }
    const X11Conn& conn = painter.connection();
    for (const std::string& name : label_font_candidates(key.pixel_size, proportional)) {
        auto opened = conn.open_first_font(std::span(&name, 1));
        if (!opened) {
            continue;
        }
        auto metrics = conn.font_metrics(*opened);
        if (!metrics) {
            continue;
        }
        use_font(*opened);
        label_font_cache.insert_or_assign(key, UiFont{.font = *opened, .metrics = *metrics});
        font = metrics;
        label_font_id = *opened;
        return metrics;
    }
    return std::nullopt;
}

}  // namespace korvex
