// Request plumbing shared by the drawing back end's sources: the request-length limit and the
// PutImage that keeps to it.

#include "x11_requests.hpp"

#include <algorithm>
#include <string>

namespace korvex::detail {

std::size_t request_limit(const X11Conn& conn, std::size_t request_bytes) {
    const std::size_t limit = static_cast<std::size_t>(conn.setup()->maximum_request_length) * 4;
    if (request_bytes <= limit) {
        return limit;
    }
    // Only a long request pays for asking: libxcb would ask the same before sending it.
    return static_cast<std::size_t>(xcb_get_maximum_request_length(conn.raw())) * 4;
}

X11Result<void> put_image_rows(const X11Conn& conn, std::uint32_t drawable, std::uint32_t gc, std::int16_t x,
                               std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                               std::span<const std::uint8_t> data) {
    constexpr std::size_t HEADER = 24 + BIG_LENGTH_WORD;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const std::size_t limit = request_limit(conn, data.size() + HEADER);
    if (data.size() + HEADER <= limit) {
        TRY_VOID(conn.sent(xcb_put_image(conn.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width, height, x, y, 0,
                                         depth, static_cast<std::uint32_t>(data.size()), data.data())));
        return {};
    }
    // The server would refuse such an image as one request, so no band of it may be drawn either;
    // and as one request libxcb would close the connection.
    if (data.size() != row_bytes * height) {
        return fail("image of " + std::to_string(data.size()) + " bytes does not fill " + std::to_string(width) +
                    " x " + std::to_string(height) + " pixels and is longer than the X server accepts");
    }
    if (row_bytes + HEADER > limit) {
        return fail("image row of " + std::to_string(row_bytes) + " bytes is longer than the X server accepts");
    }
    const std::size_t band_rows = (limit - HEADER) / row_bytes;
    for (std::size_t row = 0; row < height; row += band_rows) {
        const std::size_t rows = std::min<std::size_t>(band_rows, height - row);
        const std::size_t offset = row * row_bytes;
        const std::size_t length = rows * row_bytes;
        TRY_VOID(conn.sent(xcb_put_image(conn.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width,
                                         static_cast<std::uint16_t>(rows), x,
                                         static_cast<std::int16_t>(y + static_cast<std::int32_t>(row)), 0, depth,
                                         static_cast<std::uint32_t>(length), data.data() + offset)));
    }
    return {};
}

}  // namespace korvex::detail
