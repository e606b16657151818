#pragma once
// The measurements of an X11 core font as the server reports them, and the fixed-advance text
// width that the software canvas and the theme registry compute from them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

struct FontMetrics {
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t advance = 0;  // the widest character's width
};

// Number of Unicode scalar values in `text` read as UTF-8; an invalid sequence counts as the one
// U+FFFD it decodes to.
[[nodiscard]] std::uint32_t utf8_char_count(std::string_view text);

// utf8_char_count(text) times the font's advance, or times 8 without a font, in wrapping 32-bit
// arithmetic.
[[nodiscard]] std::int32_t fixed_advance_text_width(const std::optional<FontMetrics>& font,
                                                    std::string_view text);

}  // namespace korvex
