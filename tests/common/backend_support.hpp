#pragma once
// Shared pieces of the drawing back end's tests: a private Xvfb with the code's own connection and
// a mapped window, request counting through the connection's sequence numbers, and pixel reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/common/painter.hpp"
#include "korvex/common/x11_conn.hpp"
#include "x11_helpers.hpp"
#include "xvfb_server.hpp"

namespace korvex::backend_test {

// The sequence number of a NoOperation sent now; two marks tell how many requests went out
// between them without a proxy and without waiting for anything.
inline std::uint32_t mark(const X11Conn& conn) { return xcb_no_operation(conn.raw()).sequence; }

// Requests sent since `since` (a mark), not counting the marks themselves.
inline std::uint32_t sent_since(const X11Conn& conn, std::uint32_t since) { return mark(conn) - since - 1; }

// Sequence numbers one checked request takes: the request and libxcb's GetInputFocus, whose
// reply tells that the server has handled it.
inline constexpr std::uint32_t CHECKED = 2;

// A small screen of the given depth, with extra server arguments.
inline testing::XvfbOptions small_server(int depth, std::vector<std::string> extra = {}) {
    return {.width = 320, .height = 240, .depth = depth, .extra_args = std::move(extra)};
}

// One server, one connection of the code's own and one 200 x 100 white window with a painter.
struct Desk {
    explicit Desk(const testing::XvfbOptions& options = {}) : server(options) {
        server.use();
        auto c = X11Conn::connect();
        if (!c) {
            ADD_FAILURE() << c.error().message;
            return;
        }
        conn = std::make_unique<X11Conn>(std::move(*c));
        auto made = conn->create_window(0, 0, 200, 100, "backend", 0);
        if (!made) {
            ADD_FAILURE() << made.error().message;
            return;
        }
        window = made->window;
        auto p = Painter::on_window(*conn, window);
        if (!p) {
            ADD_FAILURE() << p.error().message;
            return;
        }
        painter = std::make_unique<Painter>(std::move(*p));
        conn->stats = {};
    }

    // Flushes the painter and reads one pixel of the window back.
    [[nodiscard]] std::array<std::uint8_t, 3> pixel_at(std::int16_t x, std::int16_t y) const {
        painter->flush();
        auto image = conn->capture(window, x, y, 1, 1);
        if (!image) {
            ADD_FAILURE() << image.error().message;
            return {};
        }
        return image->pixel(0, 0);
    }

    testing::XvfbServer server;
    std::unique_ptr<X11Conn> conn;
    xcb_window_t window = 0;
    std::unique_ptr<Painter> painter;
};

// A suite over one Desk, made before its first test and dropped after its last, so that the
// caches and counters a test sees are those its suite's earlier tests left.
class DeskSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk_ = std::make_unique<Desk>(); }
    static void TearDownTestSuite() { desk_.reset(); }
    void SetUp() override {
        desk_->server.use();
        conn_ = desk_->conn.get();
    }

    static inline std::unique_ptr<Desk> desk_;
    const X11Conn* conn_ = nullptr;
};

inline constexpr std::array<std::uint8_t, 3> WHITE = {255, 255, 255};
inline constexpr std::array<std::uint8_t, 3> RED = {255, 0, 0};
inline constexpr std::array<std::uint8_t, 3> BLUE = {0, 0, 255};

}  // namespace korvex::backend_test
