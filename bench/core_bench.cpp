// The compositing, the rounded-rectangle rasteriser and the premultiplied conversion, each beside
// the reference it is measured against: pixman's OVER and a memcpy of the same bytes for
// compositing, cairo drawing the same rounded rectangle for the rasteriser. Throughputs are in
// pixels per second (items_per_second).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "korvex/core/composite.hpp"
#include "korvex/core/premultiply.hpp"
#include "korvex/core/rounded_rect.hpp"

namespace {

using korvex::Rgb;

// Measures blending premultiplied pixels over a background, rendering rounded rectangles and
// converting them to premultiplied words, with pixman, cairo and memcpy runs for comparison. The
// first benchmark argument indexes SIZES; the second picks a kind of source or switches the shadow
// on. Sources and destinations come from fixed seeds, so the library and its reference work on
// identical input. That setup stays outside the timed loops, and throughput is set once a loop has
// ended.
struct Size {
    int w;
    int h;
};
constexpr Size SIZES[] = {{200, 90}, {560, 420}, {1280, 1024}};

// composite_args passes these as the numbers 0 to 4 and the benchmarks cast them back, so a new
// kind needs its place here, a case in make_source and a wider loop there.
enum Source : int { Opaque, Transparent, Random, Half, Shape };
constexpr const char* SOURCE_NAMES[] = {"opaque", "transparent", "random", "half_alpha", "shape"};

constexpr Rgb BACKGROUND{236, 238, 242};

// Without a shadow the shadow fields keep the defaults of RoundedRectStyle. The colours and radius
// are repeated by hand in BM_cairo_rounded_rect, so a change here has to be made there too.
korvex::RoundedRectStyle button_style(int w, int h, bool shadow) {
    korvex::RoundedRectStyle s;
    s.width = w;
    s.height = h;
    s.radius = 8;
    s.fill_top = {92, 140, 230};
    s.fill_bottom = {40, 84, 180};
    s.border = korvex::RoundedRectBorder{{20, 40, 100}, 1};
    s.highlight = Rgb{255, 255, 255};
    s.background = BACKGROUND;
    if (shadow) {
        s.shadow_dx = 0;
        s.shadow_dy = 2;
        s.shadow_blur = 4;
        s.shadow_opacity = 0.35F;
        s.shadow_color = {0, 0, 0};
    }
    return s;
}

// Builds one word with alpha in the top byte and random colour channels below it.
std::uint32_t premultiplied(std::mt19937& rng, std::uint32_t a) {
    std::uint32_t w = a << 24;
    for (const unsigned shift : {0U, 8U, 16U}) {
        // A premultiplied channel may not exceed its alpha, hence the modulus a + 1: alpha 128
        // gives channels from 0 to 128. Breaking this could push a blended channel past 255. Alpha
        // 0 gives the word 0 and draws nothing from rng.
        w |= (a == 0 ? 0U : static_cast<std::uint32_t>(rng() % (a + 1))) << shift;
    }
    return w;
}

// A source of exactly w x h premultiplied words.
std::vector<std::uint32_t> make_source(Source kind, Size size) {
    const auto n = static_cast<std::size_t>(size.w) * static_cast<std::size_t>(size.h);
    // A fresh generator for each call, so the same kind and size give the same words to
    // composite_over and to pixman.
    std::mt19937 rng(42);
    std::vector<std::uint32_t> src(n);
    switch (kind) {
        case Opaque:
            for (auto& p : src) {
                p = premultiplied(rng, 255);
            }
            break;
        // The vector starts out as zeros, which already are fully transparent premultiplied
        // pixels.
        case Transparent:
            break;
        case Random:
            for (auto& p : src) {
                p = premultiplied(rng, static_cast<std::uint32_t>(rng() % 256));
            }
            break;
        case Half:
            for (auto& p : src) {
                p = premultiplied(rng, 128);
            }
            break;
        case Shape: {
            // Blur 4 and offset 2 give a margin of 8, so the shape is exactly w x h.
            const korvex::RenderedShape shape = korvex::render_rounded_rect(button_style(size.w - 16, size.h - 16, true));
            const auto words = korvex::to_premultiplied_argb(shape, BACKGROUND);
            // The length has to come out as w * h, because BM_pixman_over describes this buffer to
            // pixman by size alone. For 200 x 90 the figure is 184 x 74, and 8 pixels on each side
            // bring it back to full size.
            src.assign(words.begin(), words.end());
            break;
        }
    }
    return src;
}

std::vector<std::uint32_t> make_destination(std::size_t n) {
    std::mt19937 rng(7);
    std::vector<std::uint32_t> dst(n);
    for (auto& p : dst) {
        // Clears the top byte, which the x8r8g8b8 format used for pixman's destination ignores.
        p = static_cast<std::uint32_t>(rng()) & 0x00FFFFFFU;
    }
    return dst;
}

// Takes n as the pixels of one pass, four bytes each. Only one buffer is counted, although
// blending also reads the destination.
void set_pixels(benchmark::State& state, std::size_t n) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n * 4));
}

void BM_composite_over(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    const auto kind = static_cast<Source>(state.range(1));
    const std::vector<std::uint32_t> src = make_source(kind, size);
    std::vector<std::uint32_t> dst = make_destination(src.size());
    for (auto _ : state) {
        // The destination is not restored between passes, so later passes start from what earlier
        // ones left. Restoring it here would add a copy to the measured time.
        korvex::composite_over(dst, src);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    set_pixels(state, src.size());
}

void BM_pixman_over(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    const auto kind = static_cast<Source>(state.range(1));
    std::vector<std::uint32_t> src = make_source(kind, size);
    std::vector<std::uint32_t> dst = make_destination(src.size());
    // pixman takes the stride in bytes, so a row of 200 pixels is 800.
    const int stride = size.w * 4;
    // Both images use the vectors' memory directly and do not own it, so src and dst must outlive
    // them and must not be resized meanwhile.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, size.w, size.h, src.data(), stride);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, size.w, size.h, dst.data(), stride);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, size.w, size.h);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Frees pixman's image objects only; the pixels still belong to the vectors.
    pixman_image_unref(s);
    pixman_image_unref(d);
    set_pixels(state, src.size());
}

void BM_memcpy(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    const std::vector<std::uint32_t> src = make_source(Opaque, size);
    std::vector<std::uint32_t> dst = make_destination(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    set_pixels(state, src.size());
}

// Registers the 15 pairs of size and source, the same set for both blenders, so their results can
// be compared row by row.
void composite_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "source"});
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 5; ++k) {
            b->Args({s, k});
        }
    }
}

BENCHMARK(BM_composite_over)->Apply(composite_args);
BENCHMARK(BM_pixman_over)->Apply(composite_args);
// DenseRange includes its upper end, so this runs the sizes 0, 1 and 2.
BENCHMARK(BM_memcpy)->ArgName("size")->DenseRange(0, 2);

// size index 0: 200 x 90, 1: 560 x 420 (the figure's size; the shape adds its margin).
void BM_render_rounded_rect(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    const korvex::RoundedRectStyle style = button_style(size.w, size.h, state.range(1) != 0);
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const korvex::RenderedShape shape = korvex::render_rounded_rect(style);
        benchmark::DoNotOptimize(shape.pixels.data());
        // Counts the pixels actually produced, margin included, so runs with and without a shadow
        // compare per pixel. The sum already covers the iterations and is not multiplied by them
        // later.
        pixels += static_cast<std::int64_t>(shape.pixels.size());
    }
    state.SetItemsProcessed(pixels);
}

// The same figure: radius 8, vertical gradient, 1 px border, anti-aliased, into an image surface
// of the figure's size plus a one-pixel ring, over the same background.
void BM_cairo_rounded_rect(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    const int sw = size.w + 2;
    const int sh = size.h + 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* cr = cairo_create(surface);
    // The gradient spans the figure's own height, starting below the one-pixel ring.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 1, 0, 1 + size.h);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 92 / 255.0, 140 / 255.0, 230 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 40 / 255.0, 84 / 255.0, 180 / 255.0);
    // A 1 px stroke reaches half a pixel to each side of its path. Starting at 1.5 puts the left
    // border exactly on 1.0 to 2.0; for a width of 560 the path ends at 560.5 and the right border
    // fills 560.0 to 561.0.
    const double x = 1.5;
    const double y = 1.5;
    const double w = size.w - 1.0;
    const double h = size.h - 1.0;
    const double r = 8.0;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 236 / 255.0, 238 / 255.0, 242 / 255.0);
        // The opaque repaint wipes the previous figure, so passes do not pile up on each other.
        cairo_paint(cr);
        cairo_new_path(cr);
        // Angles grow clockwise because y points down. cairo_arc joins each corner to the previous
        // one with a straight line, which draws the sides.
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_set_source(cr, gradient);
        // Keeps the path for the border stroke that follows; a plain cairo_fill would discard it.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 20 / 255.0, 40 / 255.0, 100 / 255.0);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        // Pending drawing has to be finished before the surface's memory is looked at.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sw * sh);
}

BENCHMARK(BM_render_rounded_rect)->ArgNames({"size", "shadow"})->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0});
BENCHMARK(BM_cairo_rounded_rect)->ArgName("size")->Arg(0)->Arg(1);

void BM_to_premultiplied_argb(benchmark::State& state) {
    const Size size = SIZES[state.range(0)];
    // Rendered once before the loop, so only the conversion is timed.
    const korvex::RenderedShape shape = korvex::render_rounded_rect(button_style(size.w, size.h, true));
    for (auto _ : state) {
        const auto words = korvex::to_premultiplied_argb(shape, BACKGROUND);
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(shape.pixels.size()));
}

BENCHMARK(BM_to_premultiplied_argb)->ArgName("size")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
