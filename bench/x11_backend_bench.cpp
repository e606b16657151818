// Requests per frame of the drawing back end on a private Xvfb: a widget-like frame (a few hundred
// primitives in a handful of colours, some measured text, two rounded-rectangle shapes) drawn
// through Painter and the RENDER presenter, first on a fresh connection and then repeated, beside
// a plain libxcb client that sends one request per primitive. Every frame ends with one
// GetInputFocus round trip of the benchmark's own, so that the wall time includes the server's
// work; it is not counted in the figures below.
//
// Counters per frame: requests (sequence numbers used), round_trips (replies waited for by the
// code under test), and for the shape alone, shape_requests.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "korvex/common/painter.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/core/rounded_rect.hpp"
#include "x11_helpers.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

// Compares what a frame costs in X requests and waited-for replies between the painter and a
// hand-written xcb client. The fixture behind bench() holds the server, the primitive lists and
// the rendered shapes, and each benchmark calls it before connecting. Requests are counted from
// outside: a NoOperation goes out before and after the frame and the sequence numbers are
// subtracted. Round trips of the painter come from the connection's stats, cleared after set-up.
// BM_FirstFrame makes a new client for each iteration, while BM_RepeatedFrame warms one client
// with an uncounted frame and keeps it.
constexpr std::uint16_t WIDTH = 640;
constexpr std::uint16_t HEIGHT = 480;

struct Color {
    std::uint8_t r, g, b;
};
// Prim::color indexes this table: 0 and 1 fill the panels, 2 draws outlines and grid lines, 3 the
// points, 3 and 4 the arcs. The plain client creates its graphics contexts in the same order, so
// an index means the same colour on both sides.
constexpr Color PALETTE[] = {{240, 240, 240}, {60, 120, 200}, {30, 30, 30}, {200, 60, 60}, {90, 180, 90}};

// One primitive of the frame.
struct Prim {
    enum class Kind { Fill, Stroke, Line, Arc, Point } kind;
    std::int16_t x, y;
    // For a Line these are the offsets from start to end point, for an Arc the size of its
    // bounding box; a Point ignores them.
    std::uint16_t w, h;
    int color;
};

// 40 cells of a dashboard: a filled panel, its outline, two grid lines, a dial arc and a point
// each, layered as a toolkit draws a frame (all panels, then all outlines, ...): 240 primitives.
// The panels and dials come in two colours each; `grouped` draws each layer colour by colour,
// otherwise the colours alternate from cell to cell (the painter's worst case).
std::vector<Prim> frame_prims(bool grouped) {
    std::vector<int> order;
    for (int i = 0; i < 40; ++i) {
        // Grouped order lists the even cells first, then the odd ones: 0 gives 0, 19 gives 38, 20
        // gives 1 and 39 gives 39. Colours depend on i % 2, so each layer then changes colour at
        // most once.
        order.push_back(grouped ? (i < 20 ? 2 * i : 2 * (i - 20) + 1) : i);
    }
    std::vector<Prim> prims;
    for (int layer = 0; layer < 6; ++layer) {
        for (const int i : order) {
            // Eight columns by five rows: the last cell starts at (556, 370) and its 70 x 80 panel
            // ends at (626, 450), inside the window.
            const auto x = static_cast<std::int16_t>(10 + (i % 8) * 78);
            const auto y = static_cast<std::int16_t>(10 + (i / 8) * 90);
            switch (layer) {
                case 0: prims.push_back({Prim::Kind::Fill, x, y, 70, 80, i % 2}); break;
                case 1: prims.push_back({Prim::Kind::Stroke, x, y, 70, 80, 2}); break;
                case 2: prims.push_back({Prim::Kind::Line, x, static_cast<std::int16_t>(y + 40), 70, 0, 2}); break;
                case 3: prims.push_back({Prim::Kind::Line, static_cast<std::int16_t>(x + 35), y, 0, 80, 2}); break;
                case 4: prims.push_back({Prim::Kind::Arc, static_cast<std::int16_t>(x + 20), static_cast<std::int16_t>(y + 10), 30, 30, 3 + i % 2}); break;
                default: prims.push_back({Prim::Kind::Point, static_cast<std::int16_t>(x + 5), static_cast<std::int16_t>(y + 5), 0, 0, 3}); break;
            }
        }
    }
    return prims;
}

// Built on the first call and reused, so later frames do not pay for making the strings.
const std::vector<std::string>& labels() {
    static const std::vector<std::string> l = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 12; ++i) {
            v.push_back("Gauge " + std::to_string(i));
        }
        return v;
    }();
    return l;
}

// The two styles differ only in their gradient colours; any nonzero argument gives the second.
RoundedRectStyle button_style(int which) {
    RoundedRectStyle s;
    s.width = 120;
    s.height = 32;
    s.radius = 8;
    s.fill_top = which == 0 ? Rgb{120, 170, 240} : Rgb{240, 170, 120};
    s.fill_bottom = which == 0 ? Rgb{60, 110, 200} : Rgb{200, 110, 60};
    s.border = RoundedRectBorder{.color = {20, 40, 90}, .width = 1};
    s.highlight = Rgb{255, 255, 255};
    // The same white that draw_frame clears the window to, so that edges blended against it match
    // what lies behind the shape.
    s.background = {255, 255, 255};
    s.shadow_dy = 2;
    s.shadow_blur = 3;
    s.shadow_opacity = 0.4F;
    return s;
}

// State shared by the benchmarks. styles, shapes and keys run in parallel: index i is the same
// button in all three. The server is declared first and so destroyed last.
struct Bench {
    std::unique_ptr<testing::XvfbServer> server;
    std::vector<Prim> grouped = frame_prims(true);
    std::vector<Prim> interleaved = frame_prims(false);
    std::vector<RoundedRectStyle> styles = {button_style(0), button_style(1)};
    std::vector<RenderedShape> shapes;
    std::vector<std::uint64_t> keys;
};

Bench& bench() {
    static Bench b = [] {
        Bench made;
        made.server = std::make_unique<testing::XvfbServer>(
            testing::XvfbOptions{.width = 800, .height = 600, .depth = 24, .extra_args = {}});
        made.server->use();
        for (const auto& s : made.styles) {
            // Rendering happens here, once, so the frames measure presentation and not
            // rasterising.
            made.shapes.push_back(render_rounded_rect(s));
            made.keys.push_back(s.cache_key());
        }
        return made;
    }();
    return b;
}

// Sends a request with no effect and gives its sequence number. With a first mark at 100 and five
// requests after it, the next mark is 106, and 106 - 100 - 1 = 5. The unsigned subtraction stays
// right when the 32-bit number wraps.
std::uint32_t mark(xcb_connection_t* c) { return xcb_no_operation(c).sequence; }
using testing::sync;

// One frame through the back end; returns the requests it sent (marks excluded).
std::uint32_t draw_frame(const Painter& p, const std::vector<Prim>& prims) {
    Bench& b = bench();
    const X11Conn& conn = p.connection();
    const std::uint32_t start = mark(conn.raw());
    p.clear(255, 255, 255, WIDTH, HEIGHT);
    for (const Prim& prim : prims) {
        const Color c = PALETTE[prim.color];
        switch (prim.kind) {
            case Prim::Kind::Fill: p.fill_rect(prim.x, prim.y, prim.w, prim.h, c.r, c.g, c.b); break;
            case Prim::Kind::Stroke: p.stroke_rect(prim.x, prim.y, prim.w, prim.h, c.r, c.g, c.b); break;
            case Prim::Kind::Line:
                // A horizontal grid line from (10, 50) with w 70 and h 0 ends at (80, 50).
                p.draw_line(prim.x, prim.y, static_cast<std::int16_t>(prim.x + prim.w),
                            static_cast<std::int16_t>(prim.y + prim.h), c.r, c.g, c.b);
                break;
            // X measures arc angles in 64ths of a degree, so this is three quarters of a circle.
            case Prim::Kind::Arc: p.stroke_arc(prim.x, prim.y, prim.w, prim.h, 0, 270 * 64, c.r, c.g, c.b); break;
            case Prim::Kind::Point: p.draw_point(prim.x, prim.y, c.r, c.g, c.b); break;
        }
    }
    std::int16_t y = 440;
    std::int16_t x = 10;
    for (const std::string& label : labels()) {
        const auto w = static_cast<std::int16_t>(p.text_width(label));
        // Stops at the first label that would cross the right edge, so the number of labels drawn
        // depends on the measured widths.
        if (x + w > WIDTH) {
            break;
        }
        p.draw_text(x, y, label, 30, 30, 30);
        x = static_cast<std::int16_t>(x + w + 8);
    }
    for (std::size_t i = 0; i < b.shapes.size(); ++i) {
        const auto sx = static_cast<std::int32_t>(200 + i * 180);
        if (!p.present_shape_accelerated(sx, 400, b.shapes[i], b.keys[i], b.styles[i].background)) {
            // The fallback a caller uses when the presenter answers false.
            std::vector<std::uint8_t> rgbx;
            for (const std::uint32_t px : b.shapes[i].pixels) {
                // Red first: 0x3C6EC8 becomes 3C, 6E, C8, 0. The plain client below packs its
                // bytes the other way round because it talks to the server directly.
                rgbx.insert(rgbx.end(), {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
                                         static_cast<std::uint8_t>(px), 0});
            }
            p.put_image(static_cast<std::int16_t>(sx), 400, rgbx, static_cast<std::uint16_t>(b.shapes[i].width),
                        static_cast<std::uint16_t>(b.shapes[i].height));
        }
    }
    // Must come before the closing mark, or requests the painter still held back would be missing
    // from this frame's count.
    p.flush();
    return mark(conn.raw()) - start - 1;
}

// An empty painter is the one sign of a failed set-up that the benchmarks test; open_client
// returns early with whatever it had made. The painter is declared last and so destroyed before
// its connection.
struct Client {
    std::optional<X11Conn> conn;
    std::optional<Painter> painter;
};

Client open_client() {
    Client c;
    auto conn = X11Conn::connect();
    if (!conn) {
        return c;
    }
    c.conn.emplace(std::move(*conn));
    auto made = c.conn->create_window(0, 0, WIDTH, HEIGHT, "bench", 0);
    if (!made) {
        return c;
    }
    auto p = Painter::on_window(*c.conn, made->window);
    if (p) {
        c.painter.emplace(std::move(*p));
    }
    return c;
}

void BM_FirstFrame(benchmark::State& state) {
    bench();
    std::uint64_t requests = 0;
    std::uint64_t trips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Client c = open_client();
        if (!c.painter) {
            state.SkipWithError("no painter");
            return;
        }
        // Drops the round trips of connecting and creating the window, leaving those of the frame.
        c.conn->stats = {};
        state.ResumeTiming();
        requests += draw_frame(*c.painter, state.range(0) != 0 ? bench().grouped : bench().interleaved);
        // Read before the sync, which belongs to the benchmark and not to the code being measured.
        trips += c.conn->stats.round_trips;
        sync(c.conn->raw());
        state.PauseTiming();
        c.painter.reset();
        c.conn.reset();
        // The timer has to run again before the body ends, since the next iteration begins by
        // pausing it.
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(requests) / n;
    state.counters["round_trips"] = static_cast<double>(trips) / n;
}
// Set-up is untimed, so an iteration count chosen from the timed part alone could open a great
// many connections; 20 is a fixed bound.
BENCHMARK(BM_FirstFrame)->ArgName("grouped")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_RepeatedFrame(benchmark::State& state) {
    bench();
    Client c = open_client();
    if (!c.painter) {
        state.SkipWithError("no painter");
        return;
    }
    const std::vector<Prim>& prims = state.range(0) != 0 ? bench().grouped : bench().interleaved;
    // Warm-up frame: whatever the painter and the presenter set up on first use is paid here, and
    // the sync and the cleared stats below keep it out of the figures.
    draw_frame(*c.painter, prims);
    sync(c.conn->raw());
    c.conn->stats = {};
    std::uint64_t requests = 0;
    for (auto _ : state) {
        requests += draw_frame(*c.painter, prims);
        sync(c.conn->raw());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["requests"] = static_cast<double>(requests) / n;
    state.counters["round_trips"] = static_cast<double>(c.conn->stats.round_trips) / n;

    // A cached shape on its own.
    const std::uint32_t before = mark(c.conn->raw());
    (void)c.painter->present_shape_accelerated(200, 400, bench().shapes[0], bench().keys[0],
                                               bench().styles[0].background);
    // The frames before it already presented shape 0 under this key, and draw_frame ended with a
    // flush, so the difference holds only what this one call sent.
    state.counters["shape_requests"] = mark(c.conn->raw()) - before - 1;
}
BENCHMARK(BM_RepeatedFrame)->ArgName("grouped")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The plain client: one graphics context per colour made up front, then one request per primitive,
// per label and per shape (PutImage of the blended pixels).
void BM_OneRequestPerPrimitive(benchmark::State& state) {
    Bench& b = bench();
    // A null name makes xcb take the display from the environment, so the fixture has to exist by
    // now.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = testing::make_window(c, screen->root, 0, 0, WIDTH, HEIGHT);
    xcb_map_window(c, w);
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    std::vector<xcb_gcontext_t> gcs;
    for (const Color& col : PALETTE) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        // Packs red into the high byte: {60, 120, 200} becomes 0x3C78C8. The values must follow
        // the order of the mask bits, foreground before font.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(col.r) << 16 | static_cast<std::uint32_t>(col.g) << 8 | col.b,
                                        font};
        xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND | XCB_GC_FONT, values);
        gcs.push_back(gc);
    }
    std::vector<std::vector<std::uint8_t>> images;
    for (const auto& shape : b.shapes) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint32_t px : shape.pixels) {
            // Blue first, the layout of a 32-bit pixel for a server with least significant byte
            // first. Done before the loop, so the conversion is not timed.
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 8),
                                       static_cast<std::uint8_t>(px >> 16), 0});
        }
        images.push_back(std::move(bytes));
    }
    sync(c);
    std::uint64_t requests = 0;
    for (auto _ : state) {
        const std::uint32_t start = mark(c);
        const xcb_rectangle_t all{0, 0, WIDTH, HEIGHT};
        xcb_poly_fill_rectangle(c, w, gcs[0], 1, &all);
        // Only the grouped list is needed, because with one request per primitive the order cannot
        // change the count.
        for (const Prim& prim : b.grouped) {
            const xcb_gcontext_t gc = gcs[static_cast<std::size_t>(prim.color)];
            const xcb_rectangle_t r{prim.x, prim.y, prim.w, prim.h};
            switch (prim.kind) {
                case Prim::Kind::Fill: xcb_poly_fill_rectangle(c, w, gc, 1, &r); break;
                case Prim::Kind::Stroke: xcb_poly_rectangle(c, w, gc, 1, &r); break;
                case Prim::Kind::Line: {
                    const xcb_segment_t s{prim.x, prim.y, static_cast<std::int16_t>(prim.x + prim.w),
                                          static_cast<std::int16_t>(prim.y + prim.h)};
                    xcb_poly_segment(c, w, gc, 1, &s);
                    break;
                }
                case Prim::Kind::Arc: {
                    const xcb_arc_t a{prim.x, prim.y, prim.w, prim.h, 0, 270 * 64};
                    xcb_poly_arc(c, w, gc, 1, &a);
                    break;
                }
                case Prim::Kind::Point: {
                    const xcb_point_t pt{prim.x, prim.y};
                    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, w, gc, 1, &pt);
                    break;
                }
            }
        }
        std::int16_t x = 10;
        for (const std::string& label : labels()) {
            // Assumes 6 pixels a character instead of asking the server for text extents, which
            // would cost a reply. All twelve labels fit: the last starts at 566 and ends at 614.
            if (x + 6 * static_cast<int>(label.size()) > WIDTH) {
                break;
            }
            xcb_image_text_8(c, static_cast<std::uint8_t>(label.size()), w, gcs[2], x, 440, label.c_str());
            x = static_cast<std::int16_t>(x + 6 * static_cast<int>(label.size()) + 8);
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gcs[0], static_cast<std::uint16_t>(b.shapes[i].width),
                          static_cast<std::uint16_t>(b.shapes[i].height), static_cast<std::int16_t>(200 + i * 180),
                          400, 0, screen->root_depth, static_cast<std::uint32_t>(images[i].size()), images[i].data());
        }
        xcb_flush(c);
        // One clear, 240 primitives, 12 labels and 2 images make 255 requests.
        requests += mark(c) - start - 1;
        sync(c);
    }
    state.counters["requests"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
    // Nothing in the frame waits for a reply; the loop's sync is the benchmark's own.
    state.counters["round_trips"] = 0;
    xcb_disconnect(c);
}
BENCHMARK(BM_OneRequestPerPrimitive)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
