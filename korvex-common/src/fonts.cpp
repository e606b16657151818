// Fonts and text widths of the drawing back end: QueryTextExtents and QueryFont answers cached in
// the connection, font opening and listing.

#include <cstdlib>
#include <string>
#include <vector>

#include "korvex/common/x11_conn.hpp"
#include "korvex/core/utf8.hpp"
#include "x11_requests.hpp"

namespace korvex {
namespace {

FontMetrics metrics_of(const xcb_query_font_reply_t& reply) {
    return {.ascent = reply.font_ascent, .descent = reply.font_descent, .advance = reply.max_bounds.character_width};
}

// A font name or pattern travels with a 16-bit length; cut to it, a longer one would name another font.
constexpr bool fits_length_field(std::string_view name) noexcept { return name.size() <= 0xFFFF; }

Error name_too_long(std::string_view name) {
    return make_error("font name of " + std::to_string(name.size()) + " bytes is longer than a request carries");
}

}  // namespace

X11Result<void> detail::open_font(const X11Conn& conn, std::uint32_t id, std::string_view name) {
    if (!fits_length_field(name)) {
        return fail(name_too_long(name));
    }
    const auto cookie = TRY(conn.sent(
        xcb_open_font_checked(conn.raw(), id, static_cast<std::uint16_t>(name.size()), name.data())));
    return await_checked(conn, cookie);
}

std::uint32_t X11Conn::text_width(std::uint32_t font, std::string_view text) const {
    {
        auto cache = text_width_cache.borrow();
        if (auto per_font = cache->find(font); per_font != cache->end()) {
            if (auto it = per_font->second.find(text); it != per_font->second.end()) {
                return it->second;
            }
        }
    }
    ++stats.requests_sent;
    ++stats.round_trips;
    ++stats.query_text_extents_sent;

    // Every byte is one 8-bit character of the font: byte1 0, byte2 the byte.
    std::vector<xcb_char2b_t> chars(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        chars[i] = {.byte1 = 0, .byte2 = static_cast<std::uint8_t>(text[i])};
    }
    std::uint32_t width = static_cast<std::uint32_t>(text.size()) * 8U;
    // A text too long for one request is measured like one that cannot be sent.
    constexpr std::size_t HEADER = 8 + detail::BIG_LENGTH_WORD;
    const std::size_t request_bytes = HEADER + chars.size() * sizeof(xcb_char2b_t);
    if (request_bytes <= detail::request_limit(*this, request_bytes)) {
        if (const auto cookie =
                sent(xcb_query_text_extents(raw(), font, static_cast<std::uint32_t>(chars.size()), chars.data()))) {
            if (auto reply = await_reply(xcb_query_text_extents_reply, *cookie)) {
                width = static_cast<std::uint32_t>((*reply)->overall_width);
            }
        }
    }
    (*text_width_cache.borrow_mut())[font].insert_or_assign(std::string(text), width);
    return width;
}

std::optional<FontMetrics> X11Conn::font_metrics(std::uint32_t font) const {
    {
        auto cache = font_metrics_cache.borrow();
        if (auto it = cache->find(font); it != cache->end()) {
            return it->second;
        }
    }
    ++stats.requests_sent;
    ++stats.round_trips;
    const auto cookie = sent(xcb_query_font(raw(), font));
    if (!cookie) {
        return std::nullopt;
    }
    auto reply = await_reply(xcb_query_font_reply, *cookie);
    if (!reply) {
        return std::nullopt;
    }
    const FontMetrics metrics = metrics_of(**reply);
    font_metrics_cache.borrow_mut()->insert_or_assign(font, metrics);
    return metrics;
}

std::pair<std::int16_t, std::int16_t> X11Conn::font_ascent_descent(std::uint32_t font) const {
    if (auto metrics = font_metrics(font)) {
        // The protocol's own signed 16-bit values, so the cut loses nothing.
        return {static_cast<std::int16_t>(metrics->ascent), static_cast<std::int16_t>(metrics->descent)};
    }
    return {11, 3};
}

bool X11Conn::font_is_single_byte(std::string_view name) const {
    const auto id = detail::new_resource_id(*this);
    if (!id || !detail::open_font(*this, *id, name)) {
        return false;
    }
    bool single = false;
    if (const auto cookie = sent(xcb_query_font(raw(), *id))) {
        if (auto reply = await_reply(xcb_query_font_reply, *cookie)) {
            single = (*reply)->min_byte1 == 0 && (*reply)->max_byte1 == 0;
        }
    }
    xcb_close_font(raw(), *id);
    return single;
}

X11Result<std::uint32_t> X11Conn::open_first_font(std::span<const std::string> names) const {
    for (const std::string& name : names) {
        const std::uint32_t id = TRY(detail::new_resource_id(*this));
        ++stats.requests_sent;
        ++stats.round_trips;
        auto opened = detail::open_font(*this, id, name);
        if (opened) {
            return id;
        }
        if (&name == &names.back()) {
            TRY_VOID(std::move(opened));  // no name opened: the last one's error is the answer
        }
    }
    return fail("no font");
}

std::vector<std::string> X11Conn::list_fonts(std::string_view pattern, std::uint16_t max_names) const {
    std::vector<std::string> names;
    if (!fits_length_field(pattern)) {
        return names;
    }
    const auto cookie =
        sent(xcb_list_fonts(raw(), max_names, static_cast<std::uint16_t>(pattern.size()), pattern.data()));
    if (!cookie) {
        return names;
    }
    auto reply = await_reply(xcb_list_fonts_reply, *cookie);
    if (!reply) {
        return names;
    }
    names.reserve(static_cast<std::size_t>(xcb_list_fonts_names_length(reply->get())));
    for (auto it = xcb_list_fonts_names_iterator(reply->get()); it.rem > 0; xcb_str_next(&it)) {
        const auto* bytes = reinterpret_cast<const char*>(xcb_str_name(it.data));
        names.push_back(utf8_lossy(std::string_view(bytes, static_cast<std::size_t>(xcb_str_name_length(it.data)))));
    }
    return names;
}

}  // namespace korvex
