#include "korvex/common/x11_conn.hpp"

#include <cstdlib>
#include <string>

#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

std::string display_name_for_messages() {
    const char* d = std::getenv("DISPLAY");
    return d == nullptr ? std::string("(DISPLAY not set)") : std::string(d);
}

std::string connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "connection failed (no server, refused authentication or a broken socket)";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "an extension the client needs is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request longer than the server accepts";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "bad display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "the server has no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED:
            return "file descriptor passing failed";
        default:
            return "connection error " + std::to_string(code);
    }
}

// Names of the core requests the system sends, for readable X errors.
const char* request_name(std::uint8_t major) {
    switch (major) {
        case XCB_CREATE_WINDOW: return "CreateWindow";
        case XCB_MAP_WINDOW: return "MapWindow";
        case XCB_CONFIGURE_WINDOW: return "ConfigureWindow";
        case XCB_GET_GEOMETRY: return "GetGeometry";
        case XCB_QUERY_TREE: return "QueryTree";
        case XCB_INTERN_ATOM: return "InternAtom";
        case XCB_CHANGE_PROPERTY: return "ChangeProperty";
        case XCB_GET_PROPERTY: return "GetProperty";
        case XCB_SEND_EVENT: return "SendEvent";
        case XCB_TRANSLATE_COORDINATES: return "TranslateCoordinates";
        case XCB_SET_INPUT_FOCUS: return "SetInputFocus";
        case XCB_OPEN_FONT: return "OpenFont";
        case XCB_CLOSE_FONT: return "CloseFont";
        case XCB_QUERY_FONT: return "QueryFont";
        case XCB_QUERY_TEXT_EXTENTS: return "QueryTextExtents";
        case XCB_LIST_FONTS: return "ListFonts";
        case XCB_CREATE_PIXMAP: return "CreatePixmap";
        case XCB_FREE_PIXMAP: return "FreePixmap";
        case XCB_CREATE_GC: return "CreateGC";
        case XCB_CHANGE_GC: return "ChangeGC";
        case XCB_FREE_GC: return "FreeGC";
        case XCB_PUT_IMAGE: return "PutImage";
        case XCB_GET_IMAGE: return "GetImage";
        case XCB_ALLOC_COLOR: return "AllocColor";
        case XCB_GET_KEYBOARD_MAPPING: return "GetKeyboardMapping";
        default: return nullptr;
    }
}

const char* error_name(std::uint8_t code) {
    static constexpr const char* NAMES[] = {
        nullptr,     "BadRequest", "BadValue",  "BadWindow",   "BadPixmap",         "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",  "BadDrawable", "BadAccess",         "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",   "BadLength",         "BadImplementation",
    };
    return code < std::size(NAMES) ? NAMES[code] : nullptr;
}

}  // namespace

X11Conn::X11Conn(XcbConnectionPtr c, std::size_t screen, const xcb_screen_t* s)
    : connection(std::move(c)), screen_num(screen), screen_(s) {}

ImageByteOrder X11Conn::image_byte_order() const noexcept {
    return setup()->image_byte_order == 0 ? ImageByteOrder::lsb_first : ImageByteOrder::msb_first;
}

X11Result<void> X11Conn::check_connection() const {
    const int code = xcb_connection_has_error(connection.get());
    if (code != 0) {
        return fail("cannot send to the X server: " + connection_error_text(code));
    }
    return {};
}

X11Error X11Conn::reply_error(xcb_generic_error_t* error) const {
    if (error == nullptr) {
        // libxcb returns neither reply nor error only when the connection is gone.
        const int code = xcb_connection_has_error(connection.get());
        return make_error("no reply from the X server: " +
                          (code != 0 ? connection_error_text(code) : std::string("connection lost")));
    }
    XcbPtr<xcb_generic_error_t> owned(error);
    std::string text = "X error ";
    const char* name = error_name(error->error_code);
    text += name != nullptr ? std::string(name) + " (" + std::to_string(error->error_code) + ")"
                            : std::to_string(error->error_code);
    text += " in request ";
    const char* request = request_name(error->major_code);
    text += request != nullptr ? std::string(request) + " (" + std::to_string(error->major_code) + ")"
                               : std::to_string(error->major_code) + "." + std::to_string(error->minor_code);
    text += ", resource " + std::to_string(error->resource_id);
    return make_error(std::move(text));
}

X11Result<void> X11Conn::flush() const {
    if (xcb_flush(connection.get()) <= 0) {
        return fail("cannot flush the X connection: " +
                    connection_error_text(xcb_connection_has_error(connection.get())));
    }
    return {};
}

X11Result<X11Conn> X11Conn::connect() {
    int screen = 0;
    XcbConnectionPtr c(xcb_connect(nullptr, &screen));
    if (const int code = xcb_connection_has_error(c.get()); code != 0) {
        return fail("cannot connect to X display " + display_name_for_messages() + ": " +
                    connection_error_text(code));
    }
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    // libxcb already refuses a screen the server lacks; this keeps the guarantee whatever its version.
    if (screen < 0 || screen >= xcb_setup_roots_length(setup)) {
        return fail("cannot connect to X display " + display_name_for_messages() + ": " +
                    connection_error_text(XCB_CONN_CLOSED_INVALID_SCREEN));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; ++i) {
        xcb_screen_next(&it);
    }
    X11Conn conn(std::move(c), static_cast<std::size_t>(screen), it.data);

    // One after another, never in parallel: each atom is asked for only when the one before arrived.
    static constexpr std::string_view NAMES[] = {"WM_DELETE_WINDOW", "WM_PROTOCOLS", "_NET_ACTIVE_WINDOW"};
    xcb_atom_t atoms[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        TRY_VOID(conn.check_connection());
        const auto cookie =
            xcb_intern_atom(conn.raw(), 0, static_cast<std::uint16_t>(NAMES[i].size()), NAMES[i].data());
        const auto reply = TRY(conn.await_reply(xcb_intern_atom_reply, cookie));
        atoms[i] = reply->atom;
    }
    conn.wm_delete_window = atoms[0];
    conn.wm_protocols = atoms[1];
    conn.net_active_window = atoms[2];
    return conn;
}

}  // namespace korvex
