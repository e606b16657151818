// The X11 layer on a private Xvfb: connection set-up, window search and captures, with the GetImage
// round trip and the conversion to RgbImage timed apart, and a memcpy of the converted size as the
// yardstick for the conversion.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "korvex/common/x11_conn.hpp"
#include "korvex/common/zpixmap.hpp"
#include "x11_helpers.hpp"
#include "xvfb_server.hpp"

namespace korvex {
namespace {

struct Scene {
    std::unique_ptr<testing::XvfbServer> server;
    std::optional<X11Conn> conn;
    xcb_window_t widget = 0;  // 560 x 420, mapped
    std::size_t windows = 0;  // windows below the root
};

Scene& scene() {
    static Scene s;
    return s;
}

void build_scene() {
    Scene& s = scene();
    s.server = std::make_unique<testing::XvfbServer>();
    s.server->use();
    xcb_connection_t* c = s.server->keeper();
    const xcb_window_t root = testing::root_of(c);
    // About twenty windows: five top-level windows with three children each; the titled window
    // is the last top-level one, so that a search walks the whole tree before it.
    for (int top = 0; top < 5; ++top) {
        const xcb_window_t w = testing::make_window(c, root, static_cast<std::int16_t>(top * 10), 0, 100, 100);
        testing::set_title(c, w, "window " + std::to_string(top));
        ++s.windows;
        for (int child = 0; child < 3; ++child) {
            testing::make_window(c, w, 0, 0, 10, 10);
            ++s.windows;
        }
    }
    s.widget = testing::make_window(c, root, 40, 40, 560, 420);
    testing::set_title(c, s.widget, "GtkButton - Korvex demo");
    ++s.windows;
    xcb_map_window(c, s.widget);
    testing::sync(c);
    auto conn = X11Conn::connect();
    if (!conn) throw std::runtime_error("connect: " + conn.error().message);
    s.conn.emplace(std::move(*conn));
}

// (drawable, width, height) of the argument: 0 the widget window, 1 the root.
struct Target {
    xcb_drawable_t drawable;
    std::uint16_t width;
    std::uint16_t height;
};

Target target(const benchmark::State& state) {
    const Scene& s = scene();
    if (state.range(0) == 0) return {s.widget, 560, 420};
    return {s.conn->root(), 1280, 1024};
}

void label(benchmark::State& state, const Target& t) {
    state.SetLabel(state.range(0) == 0 ? "window 560x420" : "root 1280x1024");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * t.width * t.height * 3);
}

void BM_capture(benchmark::State& state) {
    const Target t = target(state);
    for (auto _ : state) {
        auto image = scene().conn->capture(t.drawable, 0, 0, t.width, t.height);
        if (!image) {
            state.SkipWithError(image.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(image->data.data());
    }
    label(state, t);
}

// The GetImage round trip alone, reply freed unread.
void BM_get_image_round_trip(benchmark::State& state) {
    const Target t = target(state);
    xcb_connection_t* c = scene().conn->raw();
    for (auto _ : state) {
        const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, t.drawable, 0, 0, t.width, t.height, ~0U);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
        if (reply == nullptr) {
            state.SkipWithError("GetImage failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    label(state, t);
}

std::vector<std::uint8_t> reply_bytes(const Target& t) {
    xcb_connection_t* c = scene().conn->raw();
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, t.drawable, 0, 0, t.width, t.height, ~0U);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    if (reply == nullptr) return {};
    const std::uint8_t* data = xcb_get_image_data(reply);
    std::vector<std::uint8_t> bytes(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
    return bytes;
}

// The conversion of a real reply's bytes into RgbImage data; arg 1: 0 fast path, 1 scalar.
void BM_zpixmap_to_rgb(benchmark::State& state) {
    const Target t = target(state);
    const std::vector<std::uint8_t> src = reply_bytes(t);
    std::vector<std::uint8_t> dst(src.size() / 4 * 3);
    const ImageByteOrder order = scene().conn->image_byte_order();
    for (auto _ : state) {
        if (state.range(1) == 0) {
            zpixmap_to_rgb(src, order, dst);
        } else {
            zpixmap_to_rgb_scalar(src, order, dst);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    label(state, t);
    state.SetLabel(std::string(state.range(0) == 0 ? "window 560x420" : "root 1280x1024") +
                   (state.range(1) == 0 ? "" : " scalar"));
}

void BM_memcpy(benchmark::State& state) {
    const Target t = target(state);
    const std::size_t bytes = std::size_t{t.width} * t.height * 3;
    std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    label(state, t);
}

// A whole set-up with its three InternAtom round trips, then the close.
void BM_connect(benchmark::State& state) {
    for (auto _ : state) {
        auto conn = X11Conn::connect();
        if (!conn) {
            state.SkipWithError(conn.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(conn->wm_delete_window);
    }
}

void BM_find_window_by_title(benchmark::State& state) {
    for (auto _ : state) {
        const auto found = scene().conn->find_window_by_title("GtkButton - Korvex demo");
        if (found != scene().widget) {
            state.SkipWithError("window not found");
            break;
        }
    }
    state.counters["windows"] = static_cast<double>(scene().windows);
}

BENCHMARK(BM_capture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_get_image_round_trip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_zpixmap_to_rgb)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_connect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_window_by_title)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        korvex::build_scene();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvex_bench_x11: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    korvex::scene().conn.reset();
    korvex::scene().server.reset();  // stops the Xvfb this program started
    return 0;
}
