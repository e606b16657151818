/*
 * Draws rendered shapes on an X11 window through the RENDER extension, keeping each uploaded shape
 * on the server so that a repeat costs one composite request. Painter::present_shape_accelerated
 * checks the mode and the shape, then present_with_accel_state takes the thread's AccelState,
 * starts it afresh when the connection changes, and tries the paths that the mode allows. The
 * RENDER path learns the picture formats once, finds or uploads the shape's picture, finds or
 * makes the window's picture, and composites one over the other. A false result tells the caller
 * that nothing was presented this way.
 */
#include "korvex/common/accel_x11.hpp"

#include <xcb/render.h>

#include "korvex/core/accel.hpp"
#include "korvex/core/byte_order.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/core/premultiply.hpp"
#include "x11_requests.hpp"

namespace korvex {
namespace {

// One per thread. Its destructor leaves a mark, so that a call made late in thread shutdown is
// reported instead of touching a destroyed state.
struct AccelSlot {
    BorrowGuard<AccelState> state;
    ~AccelSlot();
};

// Trivially destructible, so it stays readable after the slot itself is gone.
thread_local bool t_slot_destroyed = false;
thread_local AccelSlot t_slot;

AccelSlot::~AccelSlot() { t_slot_destroyed = true; }

// The layout has to match the words that upload sends: in 0x80402010 alpha is 0x80, red 0x40,
// green 0x20 and blue 0x10. A depth-32 format with its channels in another order is passed over.
bool is_argb32(const xcb_render_pictforminfo_t& f) {
    const xcb_render_directformat_t& d = f.direct;
    return f.depth == 32 && d.red_shift == 16 && d.red_mask == 0xFF && d.green_shift == 8 && d.green_mask == 0xFF &&
           d.blue_shift == 0 && d.blue_mask == 0xFF && d.alpha_shift == 24 && d.alpha_mask == 0xFF;
}

// The root visual's format in the first depth-24 entry of the default screen's list, if any.
std::uint32_t root_visual_format(const xcb_render_query_pict_formats_reply_t& reply, std::size_t screen_num,
                                 xcb_visualid_t root_visual) {
    // The reply lists screens in the order of the connection's screen numbers, so the default one
    // is reached by stepping screen_num times.
    auto screens = xcb_render_query_pict_formats_screens_iterator(&reply);
    for (std::size_t i = 0; i < screen_num && screens.rem > 0; ++i) {
        xcb_render_pictscreen_next(&screens);
    }
    // The list ended before the wanted screen. Zero stands for "no format" here and makes
    // learn_formats use its fallback.
    if (screens.rem <= 0) {
        return 0;
    }
    for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem > 0;
         xcb_render_pictdepth_next(&depths)) {
        if (depths.data->depth != 24) {
            continue;
        }
        for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_render_pictvisual_next(&visuals)) {
            if (visuals.data->visual == root_visual) {
                return visuals.data->format;
            }
        }
        return 0;  // only the first depth of 24 counts
    }
    return 0;
}

}  // namespace

BorrowGuard<AccelState>& with_accel_state() {
    if (t_slot_destroyed) {
        internal_error("accelerated presenter used while its thread is ending");
    }
    return t_slot.state;
}

// Lays the words out in the byte order the server expects for images, replacing whatever `out`
// held. With LSBFirst, 0x80402010 becomes the bytes 10 20 40 80. The shifts give that result
// whatever the byte order of this machine.
void argb_to_image_bytes(std::span<const std::uint32_t> words, ImageByteOrder order, std::vector<std::uint8_t>& out) {
    out.assign(words.size() * 4, 0);
    if (order == ImageByteOrder::msb_first) {
        copy_pixels_to_bytes(out, words, false);
        return;
    }
    std::uint8_t* dst = out.data();
    for (const std::uint32_t w : words) {
        dst[0] = static_cast<std::uint8_t>(w);
        dst[1] = static_cast<std::uint8_t>(w >> 8);
        dst[2] = static_cast<std::uint8_t>(w >> 16);
        dst[3] = static_cast<std::uint8_t>(w >> 24);
        dst += 4;
    }
}

bool Painter::present_shape_accelerated(std::int32_t x, std::int32_t y, const RenderedShape& shape,
                                        std::uint64_t key, Rgb background) const {
    // An override may hold a number beyond the named modes; the dispatcher presents nothing for it.
    const auto mode = static_cast<AccelMode>(accel_mode());
    if (mode == AccelMode::Off) {
        return false;
    }
    // Checked before the flush, so a shape refused here sends nothing.
    if (shape.width < 1 || shape.height < 1 || shape.coverage.size() != shape.pixels.size()) {
        return false;
    }
    // Drawing still waiting in the painter's batch was asked for earlier, so it has to go out
    // first or it would land on top of the shape.
    flush_batch();
    return present_with_accel_state(*this, mode, x, y, shape, key, background);
}

bool present_with_accel_state(const Painter& painter, AccelMode mode, std::int32_t x, std::int32_t y,
                              const RenderedShape& shape, std::uint64_t key, Rgb background) {
    // The borrow lasts until this function returns, so nothing called from here may borrow the
    // thread's state again.
    auto state = with_accel_state().borrow_mut();
    const std::uint64_t id = painter.connection().identity.value();
    if (state->identity != id) {
        // The other connection's pictures and pixmaps are its own; they are forgotten, not freed.
        *state = AccelState{};
        // Set after the reset, which would otherwise overwrite it. A thread that alternates
        // between two connections starts over at each switch.
        state->identity = id;
    }
    if (mode == AccelMode::Xrender || mode == AccelMode::Auto) {
        if (state->present_xrender(painter, x, y, shape, key, background)) {
            count_xrender_present();
            return true;
        }
        // Auto goes on to the next path after a failure; a mode that names RENDER ends here.
        if (mode == AccelMode::Xrender) {
            return false;
        }
    }
    if (mode == AccelMode::Shm || mode == AccelMode::Auto) {
        if (state->probe_shm_fit(painter, x, y, shape)) {
            count_shm_present();
            return true;
        }
        return false;
    }
    return false;
}

// Fills in both formats or neither. present_xrender tests only argb32_format to see whether this
// has run, so a partial result must not be stored.
bool AccelState::learn_formats(const X11Conn& conn) {
    // libxcb closes the whole connection on a request to an extension the server lacks, so its
    // presence is asked (once per connection, by libxcb) before the first RENDER request.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.raw(), &xcb_render_id);
    if (ext == nullptr || ext->present == 0) {
        return false;
    }
    // RENDER expects the client to state its version before other requests. Only the arrival of
    // the reply matters here; the version in it is not compared.
    const auto version = conn.sent(xcb_render_query_version(conn.raw(), 0, 11));
    if (!version || !conn.await_reply(xcb_render_query_version_reply, *version)) {
        return false;
    }
    const auto formats_cookie = conn.sent(xcb_render_query_pict_formats(conn.raw()));
    if (!formats_cookie) {
        return false;
    }
    auto reply = conn.await_reply(xcb_render_query_pict_formats_reply, *formats_cookie);
    if (!reply) {
        return false;
    }
    std::uint32_t argb = 0;
    std::uint32_t rgb24 = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(reply->get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        if (argb == 0 && is_argb32(*it.data)) {
            argb = it.data->id;
        }
        // The fallback for the window: the first depth-24 format without alpha, used when the root
        // visual is not found in the screen's list.
        if (rgb24 == 0 && it.data->depth == 24 && it.data->direct.alpha_mask == 0) {
            rgb24 = it.data->id;
        }
    }
    if (argb == 0) {
        return false;
    }
    std::uint32_t window = root_visual_format(**reply, conn.screen_num, conn.default_screen().root_visual);
    if (window == 0) {
        window = rgb24;
    }
    if (window == 0) {
        return false;
    }
    argb32_format = argb;
    window_format = window;
    return true;
}

// Makes a depth-32 pixmap and a picture of the shape and stores both under `key`. The caller has
// already looked the key up without success, and learn_formats must have succeeded, since
// argb32_format is used here.
std::optional<std::uint32_t> AccelState::upload(const X11Conn& conn, const RenderedShape& shape, std::uint64_t key,
                                                Rgb background) {
    xcb_connection_t* c = conn.raw();
    // Done before the new entry is added, so the picture returned below is never among those
    // freed.
    if (images.size() >= ACCEL_IMAGE_LIMIT) {
        // Emptied all at once, so the cache needs no record of use.
        for (const auto& [k, image] : images) {
            xcb_render_free_picture(c, image.picture);
            xcb_free_pixmap(c, image.pixmap);
        }
        images.clear();
    }
    std::vector<std::uint8_t> bytes;
    {
        const ScratchVec<std::uint32_t> words = to_premultiplied_argb(shape, background);
        argb_to_image_bytes(std::span<const std::uint32_t>(words.data(), words.size()), conn.image_byte_order(),
                            bytes);
    }
    const auto width = static_cast<std::uint16_t>(shape.width);
    const auto height = static_cast<std::uint16_t>(shape.height);

    auto pixmap = detail::new_resource_id(conn);
    if (!pixmap) {
        return std::nullopt;
    }
    // Sent checked because an error of an unchecked request would only reach the event queue,
    // which nothing reads. A server short of memory is thus noticed here.
    const auto made = conn.sent(xcb_create_pixmap_checked(c, 32, *pixmap, conn.root(), width, height));
    if (!made || !detail::await_checked(conn, *made)) {
        return std::nullopt;
    }
    // A graphics context works only with drawables of the depth it was made for, so a window's
    // depth-24 context cannot fill this depth-32 pixmap.
    auto gc = detail::new_resource_id(conn);
    if (!gc) {
        return std::nullopt;
    }
    if (!conn.sent(xcb_create_gc(c, *gc, *pixmap, 0, nullptr))) {
        return std::nullopt;
    }
    if (!detail::put_image_rows(conn, *pixmap, *gc, 0, 0, width, height, 32, bytes)) {
        return std::nullopt;
    }
    // The server handles requests in order, so the image rows are already drawn when the context
    // goes.
    xcb_free_gc(c, *gc);
    auto picture = detail::new_resource_id(conn);
    if (!picture) {
        return std::nullopt;
    }
    const auto pictured = conn.sent(xcb_render_create_picture_checked(c, *picture, *pixmap, argb32_format, 0, nullptr));
    if (!pictured || !detail::await_checked(conn, *pictured)) {
        return std::nullopt;
    }
    // Stored only once every step has succeeded, so a cached picture is always complete. The
    // pixmap's id is kept to free it with the picture.
    images.emplace(key, AccelImage{.picture = *picture, .pixmap = *pixmap});
    return *picture;
}

bool AccelState::present_xrender(const Painter& painter, std::int32_t x, std::int32_t y, const RenderedShape& shape,
                                 std::uint64_t key, Rgb background) {
    const X11Conn& conn = painter.connection();
    // These refusals leave `disabled` as it is, unlike the failures below.
    if (conn.default_screen().root_depth != 24 || disabled || env_flag_off("AMBRIT_XRENDER")) {
        return false;
    }
    // Every failure from here on but the final Composite's switches the path off.
    auto give_up = [this] {
        disabled = true;
        return false;
    };
    if (argb32_format == 0 && !learn_formats(conn)) {
        return give_up();
    }
    xcb_connection_t* c = conn.raw();
    std::uint32_t source = 0;
    // The key alone decides. A hit compares neither the shape nor the background, so the caller's
    // key has to differ whenever the pixels or the background blended into them differ.
    if (auto it = images.find(key); it != images.end()) {
        source = it->second.picture;
    } else if (auto uploaded = upload(conn, shape, key, background)) {
        source = *uploaded;
    } else {
        return give_up();
    }

    std::uint32_t target = 0;
    // One picture per window, made at the first shape and reused for later ones, which saves a
    // round trip each time.
    if (auto it = window_pictures.find(painter.window()); it != window_pictures.end()) {
        target = it->second;
    } else {
        auto picture = detail::new_resource_id(conn);
        if (!picture) {
            return give_up();
        }
        const auto made =
            conn.sent(xcb_render_create_picture_checked(c, *picture, painter.window(), window_format, 0, nullptr));
        if (!made || !detail::await_checked(conn, *made)) {
            return give_up();
        }
        window_pictures.emplace(painter.window(), *picture);
        target = *picture;
    }

    // Positions and sizes travel as the protocol's 16-bit fields.
    const auto dst_x = static_cast<std::int16_t>(x);
    const auto dst_y = static_cast<std::int16_t>(y);
    if (!composite_probed) {
        // One checked pixel proves that this server composites these formats at all.
        const auto probe = conn.sent(xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_OVER, source,
                                                                  XCB_RENDER_PICTURE_NONE, target, 0, 0, 0, 0, dst_x,
                                                                  dst_y, 1, 1));
        if (!probe || !detail::await_checked(conn, *probe)) {
            return give_up();
        }
        // From now on composites go unchecked, without waiting for the server.
        composite_probed = true;
    }
    const auto composited =
        conn.sent(xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, source, XCB_RENDER_PICTURE_NONE, target, 0, 0, 0,
                                       0, dst_x, dst_y, static_cast<std::uint16_t>(shape.width),
                                       static_cast<std::uint16_t>(shape.height)));
    // True means that the request could be sent, not that the server has carried it out.
    return composited.has_value();
}

bool AccelState::probe_shm_fit(const Painter& painter, std::int32_t x, std::int32_t y, const RenderedShape& shape) {
    const X11Conn& conn = painter.connection();
    if (conn.default_screen().root_depth != 24 || x < 0 || y < 0 ||
        conn.image_byte_order() != ImageByteOrder::lsb_first) {
        return false;
    }
    // Asked on each call, at the cost of a round trip, because the window may have been resized
    // since the last one.
    const auto cookie = conn.sent(xcb_get_geometry(conn.raw(), painter.window()));
    if (!cookie) {
        return false;
    }
    auto geometry = conn.await_reply(xcb_get_geometry_reply, *cookie);
    if (!geometry) {
        return false;
    }
    // Signed 32-bit sums, wrapping as the protocol-width arithmetic does.
    const auto right = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(shape.width));
    const auto bottom =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(shape.height));
    // The right and bottom edges are exclusive. In a window 100 wide, a shape 20 wide fits at x =
    // 80 (80 + 20 = 100) but not at x = 81.
    if (right <= (*geometry)->width && bottom <= (*geometry)->height) {
        fits = true;
    }
    return false;
}

}  // namespace korvex
