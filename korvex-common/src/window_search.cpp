// Window title, search of the window tree by title and window rectangle. Every failure is an
// absent result: callers cannot and need not tell an error from a missing title or window.

#include <string_view>

#include "korvex/common/x11_conn.hpp"
#include "korvex/core/utf8.hpp"

namespace korvex {
namespace {

constexpr std::uint32_t MAX_SEARCH_DEPTH = 8;
constexpr std::uint32_t TITLE_LONG_LENGTH = 1024;  // four-byte units: at most 4096 bytes of title

}  // namespace

std::optional<std::string> X11Conn::window_title(xcb_window_t window) const {
    if (!check_connection()) {
        return std::nullopt;
    }
    const auto cookie = xcb_get_property(raw(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, TITLE_LONG_LENGTH);
    auto reply = await_reply(xcb_get_property_reply, cookie);
    if (!reply) {
        return std::nullopt;
    }
    // A property of another type comes back with no value bytes, so it reads as no title.
    const int length = xcb_get_property_value_length(reply->get());
    if (length <= 0) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply->get()));
    return utf8_lossy(std::string_view(bytes, static_cast<std::size_t>(length)));
}

std::optional<xcb_window_t> X11Conn::search_window_tree(xcb_window_t window, std::string_view title,
                                                        std::uint32_t depth) const {
    if (depth > MAX_SEARCH_DEPTH) {
        return std::nullopt;
    }
    if (const auto own = window_title(window); own && *own == title) {
        return window;
    }
    if (!check_connection()) {
        return std::nullopt;
    }
    const auto cookie = xcb_query_tree(raw(), window);
    auto reply = await_reply(xcb_query_tree_reply, cookie);
    if (!reply) {
        return std::nullopt;  // ends only this subtree; the caller goes on with the siblings
    }
    const xcb_window_t* children = xcb_query_tree_children(reply->get());
    const int count = xcb_query_tree_children_length(reply->get());
    for (int i = 0; i < count; ++i) {
        if (auto found = search_window_tree(children[i], title, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<xcb_window_t> X11Conn::find_window_by_title(std::string_view title) const {
    return search_window_tree(root(), title, 0);
}

std::optional<WindowRect> X11Conn::window_rect(xcb_window_t window) const {
    if (!check_connection()) {
        return std::nullopt;
    }
    const auto geometry_cookie = xcb_get_geometry(raw(), window);
    auto geometry = await_reply(xcb_get_geometry_reply, geometry_cookie);
    if (!geometry || !check_connection()) {
        return std::nullopt;
    }
    const auto translate_cookie = xcb_translate_coordinates(raw(), window, root(), 0, 0);
    auto translated = await_reply(xcb_translate_coordinates_reply, translate_cookie);
    if (!translated) {
        return std::nullopt;
    }
    return WindowRect{
        .x = (*translated)->dst_x,
        .y = (*translated)->dst_y,
        .width = (*geometry)->width,
        .height = (*geometry)->height,
    };
}

}  // namespace korvex
