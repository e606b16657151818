// The dial and sparkline rasterisers beside cairo drawing the nearest equivalent figures, and the
// software canvas's bulk operations beside memset/memcpy of the same bytes.

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "korvex/core/canvas.hpp"
#include "korvex/core/dial.hpp"
#include "korvex/core/sparkline.hpp"

namespace {

using korvex::Rgb;

// Times the dial and sparkline renderers and the full-canvas operations of korvex::Canvas. The
// cairo figures repeat the colours and proportions as literals, so they have to be kept in step
// with these constants by hand. The cairo benchmarks create a surface and context once, and a
// helper then clears and redraws the figure in each pass. The canvas benchmarks likewise reuse one
// canvas and report bytes per second, which puts them on the same scale as the memset and memcpy
// runs.
constexpr Rgb START{60, 130, 240};
constexpr Rgb END{240, 80, 160};
constexpr Rgb TRACK{60, 64, 72};
constexpr Rgb BACKGROUND{22, 27, 34};
constexpr int CANVAS_W = 1280;
constexpr int CANVAS_H = 1024;
// Four bytes per pixel: 1280 * 1024 * 4 = 5,242,880, exactly 5 MiB.
constexpr std::size_t CANVAS_BYTES = std::size_t{CANVAS_W} * CANVAS_H * 4;

// A random walk from 0.5 with steps of at most 0.08, held within 0 to 1. The fixed seed repeats it
// on every run, so the 60-sample series is the beginning of the 512-sample one.
std::vector<double> series(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(-0.08, 0.08);
    std::vector<double> out(n);
    double v = 0.5;
    for (double& s : out) {
        v = std::clamp(v + step(rng), 0.0, 1.0);
        s = v;
    }
    return out;
}

void BM_render_dial(benchmark::State& state) {
    const auto size = static_cast<std::int32_t>(state.range(0));
    // The ring grows with the dial: 64 gives 6, 100 gives 10 and 256 gives 25. The minimum of 4
    // takes effect only below size 40, smaller than the sizes registered here.
    const std::int32_t thickness = std::max(size / 10, 4);
    for (auto _ : state) {
        korvex::RenderedShape shape = korvex::render_dial(size, 0.62F, thickness, {START, END}, TRACK, BACKGROUND);
        benchmark::DoNotOptimize(shape.pixels.data());
    }
    // Counts the pixels of the whole square, corners included, so different sizes compare per
    // pixel.
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_render_dial)->Arg(64)->Arg(100)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

// The figure cairo draws below: a 100 px dial with a 4 px ring.
void BM_render_dial_thin(benchmark::State& state) {
    for (auto _ : state) {
        korvex::RenderedShape shape = korvex::render_dial(100, 0.62F, 4, {START, END}, TRACK, BACKGROUND);
        benchmark::DoNotOptimize(shape.pixels.data());
    }
}
BENCHMARK(BM_render_dial_thin)->Unit(benchmark::kMicrosecond);

// A 100 x 100 dial as cairo would draw it: a cleared square, the track and value arcs 4 px wide
// and an anti-aliased knob disc.
void cairo_dial(cairo_t* cr, cairo_surface_t* surface) {
    const double pi = std::numbers::pi;
    // SOURCE overwrites the previous pass's picture instead of blending with it. The switch back
    // to OVER is needed for the anti-aliased edges, and the context keeps its operator from one
    // pass to the next.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 22 / 255.0, 27 / 255.0, 34 / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 4.0);
    cairo_set_source_rgb(cr, 60 / 255.0, 64 / 255.0, 72 / 255.0);
    // From 0.75 pi, at the lower left, clockwise through 270 degrees, leaving the gap at the
    // bottom. Radius 44 with a 4 px line covers 42 to 46 from the centre.
    cairo_arc(cr, 50, 50, 44, 0.75 * pi, 2.25 * pi);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 60 / 255.0, 130 / 255.0, 240 / 255.0);
    // The value arc is laid over the track and takes 0.62 of its sweep: 0.62 * 270 = 167.4
    // degrees.
    cairo_arc(cr, 50, 50, 44, 0.75 * pi, 0.75 * pi + 0.62 * 1.5 * pi);
    cairo_stroke(cr);
    const double knob = 0.75 * pi + 0.62 * 1.5 * pi;
    // The knob sits where the value arc ends, near (73.6, 12.9). Its outer edge is 48 from the
    // centre, still inside the 100 px square. cairo_stroke has emptied the path, so no line joins
    // the arc to the disc.
    cairo_arc(cr, 50 + 44 * std::cos(knob), 50 + 44 * std::sin(knob), 4, 0, 2 * pi);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
}

void BM_cairo_dial(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_dial(cr, surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_cairo_dial)->Unit(benchmark::kMicrosecond);

// Four arguments describe one case. Pairs that differ only in the last show the cost of the area
// fill; those that differ only in the third show the cost of more samples, up to 512 over 120
// columns, more than four to a column.
void BM_render_sparkline(benchmark::State& state) {
    const auto w = static_cast<std::int32_t>(state.range(0));
    const auto h = static_cast<std::int32_t>(state.range(1));
    const std::vector<double> samples = series(static_cast<std::size_t>(state.range(2)));
    // An opacity of zero stands for a sparkline without the filled area.
    const float fill = state.range(3) != 0 ? 0.35F : 0.0F;
    for (auto _ : state) {
        korvex::RenderedShape shape = korvex::render_sparkline(w, h, samples, {START, BACKGROUND},
                                                               {BACKGROUND, Rgb{13, 17, 23}}, fill, 1.5F);
        benchmark::DoNotOptimize(shape.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
// Arguments: width, height, samples, area fill on.
BENCHMARK(BM_render_sparkline)
    ->Args({120, 30, 60, 1})
    ->Args({120, 30, 60, 0})
    ->Args({120, 30, 512, 1})
    ->Args({200, 90, 60, 1})
    ->Args({200, 90, 512, 1})
    ->Args({560, 120, 60, 1})
    ->Args({560, 120, 512, 1})
    ->Unit(benchmark::kMicrosecond);

// A 120 x 30 sparkline as cairo would draw it: a cleared surface and a 60-point anti-aliased
// polyline 1.5 px wide.
void cairo_sparkline(cairo_t* cr, cairo_surface_t* surface, const std::vector<double>& samples) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 22 / 255.0, 27 / 255.0, 34 / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, 60 / 255.0, 130 / 255.0, 240 / 255.0);
    cairo_set_line_width(cr, 1.5);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Spreads the points over x = 0 to 119. The 59 is the number of gaps between 60 points, so
        // this fits only the series that BM_cairo_sparkline passes.
        const double x = static_cast<double>(i) * 119.0 / 59.0;
        // Turns the value upside down because y grows downwards: sample 0 lands at y = 28 and
        // sample 1 at y = 6.
        const double y = 28.0 - samples[i] * 22.0;
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    // Stroking also empties the path, so the next pass begins a new line.
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
}

void BM_cairo_sparkline(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 30);
    cairo_t* cr = cairo_create(surface);
    const std::vector<double> samples = series(60);
    for (auto _ : state) {
        cairo_sparkline(cr, surface, samples);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_cairo_sparkline)->Unit(benchmark::kMicrosecond);

void BM_canvas_fill_rect(benchmark::State& state) {
    korvex::Canvas canvas(CANVAS_W, CANVAS_H);
    std::uint32_t colour = 0x00102030;
    for (auto _ : state) {
        // A new colour in each pass, so a fill never just repeats the values already in the
        // canvas.
        canvas.fill_rect(0, 0, CANVAS_W, CANVAS_H, colour++);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_canvas_fill_rect)->Unit(benchmark::kMicrosecond);

void BM_memset(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(std::size_t{CANVAS_W} * CANVAS_H);
    int byte = 0;
    for (auto _ : state) {
        // Only the low byte matters to memset; the changing value plays the part of the changing
        // colour in the fill above.
        std::memset(pixels.data(), byte++ & 0xFF, CANVAS_BYTES);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_memset)->Unit(benchmark::kMicrosecond);

void BM_canvas_put_image(benchmark::State& state) {
    korvex::Canvas canvas(CANVAS_W, CANVAS_H);
    std::vector<std::uint32_t> image(std::size_t{CANVAS_W} * CANVAS_H, 0x00405060);
    for (auto _ : state) {
        // The image has the canvas's exact width and starts at its origin, so source and
        // destination rows are equally long and both buffers are contiguous.
        canvas.put_image(0, 0, CANVAS_W, CANVAS_H, image);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_canvas_put_image)->Unit(benchmark::kMicrosecond);

// A full-width image one column narrower than the canvas: the row-by-row copy.
void BM_canvas_put_image_rows(benchmark::State& state) {
    korvex::Canvas canvas(CANVAS_W, CANVAS_H);
    std::vector<std::uint32_t> image(std::size_t{CANVAS_W - 1} * CANVAS_H, 0x00405060);
    for (auto _ : state) {
        // Starting at column 1 with 1279 columns ends exactly at the right edge, so nothing is
        // clipped. Source rows are 1279 words long and canvas rows 1280, which rules out copying
        // the block in one piece.
        canvas.put_image(1, 0, CANVAS_W - 1, CANVAS_H, image);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_canvas_put_image_rows)->Unit(benchmark::kMicrosecond);

void BM_memcpy(benchmark::State& state) {
    // Filled with the same word as the put_image sources, and as large as the full canvas.
    std::vector<std::uint32_t> from(std::size_t{CANVAS_W} * CANVAS_H, 0x00405060);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), CANVAS_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);

// The ellipse inscribed in the whole canvas: whole (angle2 = 23040) and a 120-degree sector.
void BM_canvas_fill_arc(benchmark::State& state) {
    korvex::Canvas canvas(CANVAS_W, CANVAS_H);
    const auto extent = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        // Flips the colour bits, so successive passes alternate between two colours and always
        // change the pixels they cover.
        canvas.color ^= 0x00FFFFFF;
        // Angles are in 64ths of a degree: the start is 30 degrees, 23040 is 360 * 64 and the
        // sector is 120 * 64 = 7680.
        canvas.fill_arc(0, 0, CANVAS_W, CANVAS_H, 30 * 64, extent);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    // Both extents are credited with the whole canvas, so their rates reflect the time per call
    // and not the area filled.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CANVAS_BYTES));
}
BENCHMARK(BM_canvas_fill_arc)->Arg(23040)->Arg(120 * 64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
