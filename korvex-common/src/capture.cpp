// Capture of a drawable's rectangle into an RgbImage.

#include "korvex/common/x11_conn.hpp"
#include "korvex/common/zpixmap.hpp"

namespace korvex {

X11Result<RgbImage> X11Conn::capture(xcb_drawable_t drawable, std::int16_t x, std::int16_t y, std::uint16_t width,
                                     std::uint16_t height) const {
    TRY_VOID(check_connection());
    const auto cookie = xcb_get_image(raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, 0xFFFFFFFFU);
    const auto reply = TRY(await_reply(xcb_get_image_reply, cookie));
    const std::uint8_t depth = reply->depth;
    if (depth != 24 && depth != 32) {
        return fail("unsupported GetImage depth " + std::to_string(depth));
    }
    const std::uint8_t* bytes = xcb_get_image_data(reply.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    const std::span<const std::uint8_t> src(bytes, length);

    // Servers whose depth-24/32 images are not 32 bits per pixel would break RgbImage's size
    // invariant; they are refused rather than converted with wrong colours.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (length / 4 != pixels) {
        return fail("unsupported GetImage layout: " + std::to_string(length) + " bytes for " +
                    std::to_string(width) + "x" + std::to_string(height) + " pixels");
    }
    RgbImage image;
    image.width = width;
    image.height = height;
    image.data.resize(pixels * 3);  // one allocation of the full size before the conversion
    zpixmap_to_rgb(src.first(pixels * 4), image_byte_order(), image.data);
    return image;
}

}  // namespace korvex
