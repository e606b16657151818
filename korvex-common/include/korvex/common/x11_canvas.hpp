#pragma once
// X11Canvas: the software canvas's drawing operations on an X11 window, through a Painter. Its
// signed 32-bit geometry is cut to the protocol's 16-bit fields, its packed 0x00RRGGBB colour is
// split into channels, its images are turned into the bytes Painter::put_image takes, and it keeps
// the text font: the painter's current font, a bold label font by pixel size, and the metrics of
// the font in use. No operation reports an error; a font that cannot be had leaves everything as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvex/common/draw_state.hpp"
#include "korvex/common/painter.hpp"
#include "korvex/core/font_metrics.hpp"
#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

struct LabelFontKey {
    std::int32_t pixel_size = 0;
    bool proportional = false;
    friend constexpr bool operator==(const LabelFontKey&, const LabelFontKey&) = default;
};

template <>
struct FxKey<LabelFontKey> {
    static constexpr void write(FxHasher& h, const LabelFontKey& k) noexcept {
        h.write_i32(k.pixel_size);
        h.write_bool(k.proportional);
    }
};

class X11Canvas {
public:
    // No font, no label font, empty caches; colour 0 and line width 1.
    explicit X11Canvas(const Painter& painter);

    void fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    void draw_rectangle(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;
    void draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const;
    void draw_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                  std::int32_t angle2) const;
    void fill_arc(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t angle1,
                  std::int32_t angle2) const;
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text) const;
    // 0x00RRGGBB words, rows top to bottom; at most w x h of them are used.
    void put_image(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::span<const std::uint32_t> pixels);
    [[nodiscard]] bool present_shape_accelerated(std::int32_t x, std::int32_t y, const RenderedShape& shape,
                                                 std::uint64_t key, Rgb background) const;

    [[nodiscard]] std::uint32_t text_width(std::string_view text) const;
    // In the label font while one is chosen, else in the painter's current font.
    [[nodiscard]] std::uint32_t text_width_in_font(std::string_view text) const;
    bool set_font(std::int32_t pixel_size, bool bold);
    std::optional<FontMetrics> set_named_font(std::string_view name);
    // A bold label font of at least 4 pixels, fixed or proportional, cached per canvas.
    std::optional<FontMetrics> label_font(std::int32_t pixel_size, bool proportional);
    void restore_default_font();
    void set_metrics(FontMetrics metrics);

    std::vector<std::uint8_t> rgba_scratch;
    std::optional<FontMetrics> font;
    std::optional<std::uint32_t> label_font_id;
    std::optional<FontMetrics> default_font_metrics;
    const Painter& painter;
    std::unordered_map<LabelFontKey, UiFont, FxBuildHasher> label_font_cache;
    std::uint32_t color = 0;  // 0x00RRGGBB; the top byte is ignored
    std::uint32_t line_width = 1;

private:
    void use_font(std::uint32_t font_id) const;
    void pass_line_width() const;
};

// The candidate names X11Canvas::label_font tries for an already floored size.
[[nodiscard]] std::vector<std::string> label_font_candidates(std::int32_t pixel_size, bool proportional);

}  // namespace korvex
