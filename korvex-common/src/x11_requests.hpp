#pragma once
// Request plumbing shared by the library's sources, beside X11Conn's own (sent, await_reply):
// resource ids, the wait of a checked request, font opening, and the request-length limit with the PutImage
// that keeps to it (x11_requests.cpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <xcb/xcb.h>

#include "korvex/common/x11_conn.hpp"

namespace korvex::detail {

// A fresh resource id, or the X11 client's failure to give one.
[[nodiscard]] inline X11Result<std::uint32_t> new_resource_id(const X11Conn& conn) {
    const std::uint32_t id = xcb_generate_id(conn.raw());
    if (id == 0xFFFFFFFFU) {
        return fail("cannot allocate an X resource id");
    }
    return id;
}

// Waits until the server has handled a checked request. libxcb answers "no error" for a broken
// connection too, so the connection is looked at as well.
[[nodiscard]] inline X11Result<void> await_checked(const X11Conn& conn, xcb_void_cookie_t cookie) {
    if (xcb_generic_error_t* error = xcb_request_check(conn.raw(), cookie); error != nullptr) {
        return fail(conn.reply_error(error));
    }
    return conn.check_connection();
}

// OpenFont of `name` under `id`, awaited (fonts.cpp); a name too long for the request's 16-bit
// length is never sent.
[[nodiscard]] X11Result<void> open_font(const X11Conn& conn, std::uint32_t id, std::string_view name);

// The longest request, in bytes, that the server takes: the set-up's limit, or for a request of
// `request_bytes` beyond it the BIG-REQUESTS limit (libxcb asks for it once per connection).
// libxcb closes the whole connection for a longer request, so none is ever handed to it.
[[nodiscard]] std::size_t request_limit(const X11Conn& conn, std::size_t request_bytes);

// Room that every request length below leaves for its header's BIG-REQUESTS length word.
inline constexpr std::size_t BIG_LENGTH_WORD = 4;

// PutImage (ZPixmap, left-pad 0) of `data`, rows of `width` pixels of 4 bytes. libxcb shuts the
// whole connection down for a request longer than the server takes, so an image that does not fit
// in one request goes out as bands of whole rows instead (and fails unsent when its bytes are not
// exactly width x height pixels); otherwise it is one request.
[[nodiscard]] X11Result<void> put_image_rows(const X11Conn& conn, std::uint32_t drawable, std::uint32_t gc,
                                             std::int16_t x, std::int16_t y, std::uint16_t width,
                                             std::uint16_t height, std::uint8_t depth,
                                             std::span<const std::uint8_t> data);

}  // namespace korvex::detail
