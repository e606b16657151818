/*
 * Counts the scalar values in UTF-8 text and turns that count into a width for a font whose
 * characters all advance equally.
 */
#include "korvex/core/font_metrics.hpp"

#include <string>

#include "korvex/core/utf8.hpp"

namespace korvex {

namespace {

std::uint32_t count_lead_bytes(std::string_view text) {
    std::uint32_t count = 0;
    for (const char c : text) {
        // Every scalar value of well-formed UTF-8 has exactly one byte outside 0x80..0xBF.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::uint32_t utf8_char_count(std::string_view text) {
    if (utf8_valid(text)) {
        return count_lead_bytes(text);
    }
    // Ill-formed text is converted before counting, since a stray continuation byte would
    // otherwise add nothing.
    const std::string decoded = utf8_lossy(text);
    return count_lead_bytes(decoded);
}

std::int32_t fixed_advance_text_width(const std::optional<FontMetrics>& font, std::string_view text) {
    // Without a font each character is 8 wide, so "abc" gives 24.
    const std::uint32_t advance = font ? static_cast<std::uint32_t>(font->advance) : 8U;
    return static_cast<std::int32_t>(utf8_char_count(text) * advance);
}

}  // namespace korvex
