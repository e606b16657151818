#pragma once
// X11Conn: one open connection to the X server named by DISPLAY, with the three atoms the system
// needs and the drawing back end's state. Only X11Conn::connect makes one; it is moved, never
// copied, and destroying it closes the connection. One thread uses a connection.
//
// Round trips are the cost model: every request whose reply is needed is sent and its reply
// awaited before the next request goes out. Requests without a reply are sent unchecked; an X
// error they cause lands in the connection's event queue, which nothing reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "korvex/common/draw_state.hpp"
#include "korvex/common/rgb_image.hpp"
#include "korvex/common/xcb_ptr.hpp"
#include "korvex/core/error.hpp"

namespace korvex {

// Every fallible X11Conn operation fails with this: a set-up error, a request that could not be
// sent, a failed reply (also an X error), a failed id allocation, or a message of its own.
using X11Error = Error;

template <class T>
using X11Result = std::expected<T, X11Error>;

enum class ImageByteOrder : std::uint8_t { lsb_first = 0, msb_first = 1 };

// The drawing back end's counters; nothing in the system reads them but its tests and benchmarks.
struct DrawStats {
    std::uint64_t requests_sent = 0;
    std::uint64_t round_trips = 0;
    std::uint64_t change_gc_sent = 0;
    std::uint64_t alloc_color_sent = 0;
    std::uint64_t query_text_extents_sent = 0;
    std::uint64_t draw_calls = 0;
    std::uint64_t batch_flushes = 0;
};

struct WindowRect {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct CreatedWindow {
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
};

class X11Conn {
public:
    // Connects to DISPLAY with libxcb's standard set-up and authentication, then interns
    // WM_DELETE_WINDOW, WM_PROTOCOLS and _NET_ACTIVE_WINDOW one after another.
    [[nodiscard]] static X11Result<X11Conn> connect();

    X11Conn(X11Conn&&) noexcept = default;
    X11Conn& operator=(X11Conn&&) noexcept = default;
    X11Conn(const X11Conn&) = delete;
    X11Conn& operator=(const X11Conn&) = delete;
    ~X11Conn() = default;

    [[nodiscard]] xcb_connection_t* raw() const noexcept { return connection.get(); }
    [[nodiscard]] const xcb_setup_t* setup() const noexcept { return xcb_get_setup(connection.get()); }
    [[nodiscard]] const xcb_screen_t& default_screen() const noexcept { return *screen_; }
    [[nodiscard]] xcb_window_t root() const noexcept { return screen_->root; }
    // Any set-up value but 0 counts as MSBFirst.
    [[nodiscard]] ImageByteOrder image_byte_order() const noexcept;

    // --- inspection (window_search.cpp, capture.cpp) ---

    // WM_NAME of type STRING, at most 4096 bytes, decoded lossily; nothing when absent, of another
    // type, empty, or on any error.
    [[nodiscard]] std::optional<std::string> window_title(xcb_window_t window) const;
    // Depth-first pre-order search, children bottom-most first; windows deeper than 8 are not examined.
    [[nodiscard]] std::optional<xcb_window_t> search_window_tree(xcb_window_t window, std::string_view title,
                                                                 std::uint32_t depth) const;
    [[nodiscard]] std::optional<xcb_window_t> find_window_by_title(std::string_view title) const;
    // The window's inside rectangle in root coordinates; nothing on any error.
    [[nodiscard]] std::optional<WindowRect> window_rect(xcb_window_t window) const;
    // GetImage (ZPixmap) of the rectangle; depth 24 and 32 only.
    [[nodiscard]] X11Result<RgbImage> capture(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                              std::uint16_t width, std::uint16_t height) const;

    // --- window operations (window_ops.cpp) ---

    // Unchecked ClientMessage WM_PROTOCOLS [WM_DELETE_WINDOW, 0, 0, 0, 0] to the window, then a flush.
    [[nodiscard]] X11Result<void> send_wm_delete_window(xcb_window_t window) const;
    [[nodiscard]] X11Result<CreatedWindow> create_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                                                         std::uint16_t height, std::string_view title,
                                                         std::uint32_t event_mask) const;
    [[nodiscard]] X11Result<void> activate_window(xcb_window_t window) const;
    [[nodiscard]] X11Result<void> pin_width(xcb_window_t window, std::uint16_t width) const;
    [[nodiscard]] X11Result<void> set_window_title(xcb_window_t window, std::string_view title) const;
    // First keysym of the keycode; 0 when there is none or the request fails.
    [[nodiscard]] std::uint32_t keycode_to_keysym(std::uint8_t keycode) const;

    // --- request plumbing shared by every module of the library ---

    // A send error when the connection is already broken (libxcb only tells us that way).
    [[nodiscard]] X11Result<void> check_connection() const;
    // The request just handed to libxcb, by its cookie: given back when it could be sent, else
    // check_connection's send error. Called on the request itself, so that a sequence reads as
    // the requests it sends: TRY_VOID(conn.sent(xcb_map_window(conn.raw(), window)));
    template <class Cookie>
    [[nodiscard]] X11Result<Cookie> sent(Cookie cookie) const;
    // Waits for the reply of `cookie` with libxcb's matching reply function (xcb_*_reply) and
    // gives the owned reply, or the error's text.
    template <class ReplyFn, class Cookie>
    [[nodiscard]] auto await_reply(ReplyFn reply_fn, Cookie cookie) const
        -> X11Result<XcbPtr<std::remove_pointer_t<decltype(reply_fn(nullptr, cookie, nullptr))>>>;
    [[nodiscard]] X11Error reply_error(xcb_generic_error_t* error) const;
    [[nodiscard]] X11Result<void> flush() const;

    // --- colours, graphics contexts and images of the drawing back end (gc_cache.cpp) ---

    // Three shifts with a usable TrueColor/DirectColor root visual; otherwise AllocColor on the
    // default colormap, once per colour (a failure caches nothing).
    [[nodiscard]] X11Result<std::uint32_t> pixel_for(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    // Each sends one ChangeGC only when the value differs from what was last sent for the context
    // (a line width of 0 is sent as 1); true when it sent one.
    bool set_gc_foreground(std::uint32_t gc, std::uint32_t pixel) const;
    bool set_gc_line_width(std::uint32_t gc, std::uint32_t width) const;
    bool set_gc_font(std::uint32_t gc, std::uint32_t font) const;
    // A graphics context with exactly this foreground, line width and font (0 = none), made once
    // per key; none when AMBRIT_NO_GC_POOL is set, the pool holds 256, or it cannot be made.
    [[nodiscard]] std::optional<std::uint32_t> pooled_gc(std::uint32_t base, std::uint32_t drawable,
                                                         std::uint32_t pixel, std::uint32_t line_width,
                                                         std::uint32_t font) const;
    // Frees every pooled context of `base` and forgets what was sent for them and for `base`.
    void release_gcs_of(std::uint32_t base) const;
    // R, G, B, ignored: four bytes a pixel, sent as one ZPixmap image at the root depth.
    [[nodiscard]] X11Result<void> put_image(std::uint32_t drawable, std::uint32_t gc, std::int16_t x,
                                            std::int16_t y, std::span<const std::uint8_t> bytes,
                                            std::uint16_t width, std::uint16_t height) const;

    // --- fonts and text widths (fonts.cpp) ---

    // QueryTextExtents of the text as 8-bit characters, cached per font and text; 8 per byte when
    // the request fails (and that is cached too). Never fails.
    [[nodiscard]] std::uint32_t text_width(std::uint32_t font, std::string_view text) const;
    // QueryFont's ascent, descent and widest character, cached per font; none (not cached) on failure.
    [[nodiscard]] std::optional<FontMetrics> font_metrics(std::uint32_t font) const;
    // The metrics' ascent and descent, or (11, 3) without metrics.
    [[nodiscard]] std::pair<std::int16_t, std::int16_t> font_ascent_descent(std::uint32_t font) const;
    // Opens the font, asks whether all its characters are single-byte, closes it; false on any failure.
    [[nodiscard]] bool font_is_single_byte(std::string_view name) const;
    // The first of the names that opens; "no font" for an empty list, else the last name's error.
    // A name or pattern longer than its request's 16-bit length field is never sent: here it is a
    // failed name, font_is_single_byte answers false and list_fonts an empty list.
    [[nodiscard]] X11Result<std::uint32_t> open_first_font(std::span<const std::string> names) const;
    // ListFonts, decoded lossily; empty on any failure.
    [[nodiscard]] std::vector<std::string> list_fonts(std::string_view pattern, std::uint16_t max_names) const;

    XcbConnectionPtr connection;
    std::size_t screen_num = 0;
    xcb_atom_t wm_delete_window = 0;
    xcb_atom_t wm_protocols = 0;
    xcb_atom_t net_active_window = 0;

    // Drawing back end state: changed through shared references, hence mutable.
    mutable DrawStats stats;
    BorrowGuard<PixelCache> pixel_cache;
    BorrowGuard<TextWidthCache> text_width_cache;
    BorrowGuard<FontMetricsCache> font_metrics_cache;
    BorrowGuard<UiFontCache> ui_font_cache;
    BorrowGuard<GcStateCache> gc_state_cache;
    BorrowGuard<GcPool> gc_pool;
    Cell<VisualProbe> visual_probe;
    // Tells this connection apart from every other one, also after a move.
    ConnIdentity identity;

private:
    X11Conn(XcbConnectionPtr c, std::size_t screen_num, const xcb_screen_t* screen);

    const xcb_screen_t* screen_ = nullptr;
};

template <class ReplyFn, class Cookie>
auto X11Conn::await_reply(ReplyFn reply_fn, Cookie cookie) const
    -> X11Result<XcbPtr<std::remove_pointer_t<decltype(reply_fn(nullptr, cookie, nullptr))>>> {
    using Reply = std::remove_pointer_t<decltype(reply_fn(nullptr, cookie, nullptr))>;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<Reply> reply(reply_fn(raw(), cookie, &error));
    if (error != nullptr || reply == nullptr) {
        return fail(reply_error(error));
    }
    return reply;
}

template <class Cookie>
X11Result<Cookie> X11Conn::sent(Cookie cookie) const {
    TRY_VOID(check_connection());
    return cookie;
}

}  // namespace korvex
