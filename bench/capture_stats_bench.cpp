// The capture statistics on full-screen images (1280 x 1024, 3.75 MiB), each beside a memcpy of
// the same bytes in the same run, which is the yardstick the fast paths are measured against.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "korvex/common/rgb_image.hpp"
#include "capture_kernels.hpp"

namespace korvex {
namespace {

// Times the pixel statistics of RgbImage, and two of the portable kernels under them, on one noisy
// and one synthetic user-interface picture. Benchmark argument 0 selects the noise and 1 the
// widget; image_for turns it into a shared image, and for comparisons into a second image of the
// same kind. Those images are built on the first call, ahead of the timed loop, and are then only
// read. After its loop each benchmark calls label, which names the picture and turns the iteration
// count into a byte rate.
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 1024;
// Three bytes per pixel with no row padding: 1280 * 1024 * 3 = 3,932,160. Widening the first
// factor makes the whole product std::size_t.
constexpr std::size_t BYTES = std::size_t{WIDTH} * HEIGHT * 3;

RgbImage blank(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage image;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.data.resize(BYTES);
    for (std::size_t i = 0; i < BYTES; i += 3) {
        image.data[i] = r;
        image.data[i + 1] = g;
        image.data[i + 2] = b;
    }
    return image;
}

// Each channel keeps the low 8 bits of its own draw, so a pixel takes three draws. The fixed seed
// gives the same picture on every run.
RgbImage noise(std::uint32_t seed) {
    RgbImage image = blank(0, 0, 0);
    std::mt19937 rng(seed);
    for (auto& v : image.data) v = static_cast<std::uint8_t>(rng());
    return image;
}

// Paints a solid rectangle, clipped at the right and bottom edges; a start beyond the image paints
// nothing. x0 + w and y0 + h are 32-bit sums and must not wrap.
void fill(RgbImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
          std::array<std::uint8_t, 3> c) {
    for (std::uint32_t y = y0; y < std::min(y0 + h, image.height); ++y) {
        for (std::uint32_t x = x0; x < std::min(x0 + w, image.width); ++x) {
            std::memcpy(&image.data[(std::size_t{y} * image.width + x) * 3], c.data(), 3);
        }
    }
}

// A widget's window as the runner sees it: a flat background, panels with borders, a gradient
// bar, buttons and rows of anti-aliased "text" strokes (a few hundred colours in all).
RgbImage widget_like(bool hovered) {
    // Later fills cover earlier ones, so the order matters. A border is a larger rectangle with a
    // smaller one laid over it, inset by one pixel.
    RgbImage image = blank(236, 236, 236);
    fill(image, 40, 40, 1200, 940, {160, 160, 160});
    fill(image, 41, 41, 1198, 938, {250, 250, 250});
    for (std::uint32_t x = 0; x < 800; ++x) {
        // The product comes before the division to keep the ramp smooth: x = 400 gives 102000 /
        // 800 = 127, and x = 799 gives 254. Green then runs from 120 to 183.
        const auto t = static_cast<std::uint8_t>(x * 255 / 800);
        fill(image, 100 + x, 120, 1, 40, {t, static_cast<std::uint8_t>(120 + t / 4), 230});
    }
    for (std::uint32_t b = 0; b < 6; ++b) {
        // Only the third button changes with hovered, so the two widget images differ in its 148 x
        // 34 interior, 5032 pixels.
        const std::uint8_t shade = hovered && b == 2 ? 200 : 225;
        fill(image, 100 + b * 180, 800, 150, 36, {120, 120, 120});
        fill(image, 101 + b * 180, 801, 148, 34, {shade, shade, shade});
    }
    // Restarting from the same seed gives both widget images the same text, which keeps the button
    // their only difference.
    std::mt19937 rng(3);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (std::uint32_t line = 0; line < 24; ++line) {
        for (std::uint32_t glyph = 0; glyph < 120; ++glyph) {
            const std::uint32_t gx = 100 + glyph * 8;
            const std::uint32_t gy = 200 + line * 22;
            for (int stroke = 0; stroke < 5; ++stroke) {
                const auto ink = static_cast<std::uint8_t>(20 + below(200));
                fill(image, gx + below(6), gy + below(12), 1 + below(2), 1 + below(3), {ink, ink, ink});
            }
        }
    }
    return image;
}

// The references stay valid until the program exits, because the images are function statics.
const RgbImage& image_for(const benchmark::State& state, bool second = false) {
    static const RgbImage noise_a = noise(1);
    static const RgbImage noise_b = noise(2);
    static const RgbImage widget = widget_like(false);
    static const RgbImage widget_hovered = widget_like(true);
    if (state.range(0) == 0) return second ? noise_b : noise_a;
    return second ? widget_hovered : widget;
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "noise" : "widget");
    // One image's bytes per iteration, also for the comparisons that read two, so the rates line
    // up with BM_memcpy. The iteration total is final only after the loop.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(BYTES));
}

void BM_memcpy(benchmark::State& state) {
    const RgbImage& src = image_for(state);
    std::vector<std::uint8_t> dst(BYTES);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data.data(), BYTES);
        // Exposing the pointer and then clobbering memory makes the compiler carry out the copy
        // although nothing reads dst.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    label(state);
}

void BM_diff_pixels(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    const RgbImage& b = image_for(state, true);
    for (auto _ : state) benchmark::DoNotOptimize(a.diff_pixels(b));
    label(state);
}

void BM_diff_pixels_portable(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    const RgbImage& b = image_for(state, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::diff_count_portable(a.data.data(), b.data.data(), BYTES / 3));
    }
    label(state);
}

void BM_luma_stats(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    for (auto _ : state) benchmark::DoNotOptimize(a.luma_stats());
    label(state);
}

void BM_luma_histogram_portable(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    for (auto _ : state) {
        // The table is zeroed inside the loop so that each pass starts from the same state; the
        // clearing is part of the measured time.
        std::uint64_t histogram[256] = {};
        detail::luma_histogram_portable(a.data.data(), BYTES / 3, histogram);
        benchmark::DoNotOptimize(histogram);
    }
    label(state);
}

void BM_count_non_white(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    for (auto _ : state) benchmark::DoNotOptimize(a.count_non_white());
    label(state);
}

void BM_distinct_colors(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    for (auto _ : state) benchmark::DoNotOptimize(a.distinct_colors());
    // One more count after the loop, outside the timing, reports how many colours the picture
    // gave.
    state.counters["colours"] = static_cast<double>(a.distinct_colors());
    label(state);
}

// What a hash set costs for the same count, for comparison.
void BM_distinct_colors_hash_set(benchmark::State& state) {
    const RgbImage& a = image_for(state);
    for (auto _ : state) {
        std::unordered_set<std::uint32_t> seen;
        // The count stops at a million colours. The noise has 1,310,720 pixels and should reach
        // that after roughly 1.03 million; the widget image is read to its end.
        for (std::size_t i = 0; i < BYTES && seen.size() < 1'000'000; i += 3) {
            // Packs the channels into one key, so (255, 128, 0) becomes 0xFF8000 and different
            // colours never share a key.
            seen.insert((std::uint32_t{a.data[i]} << 16) | (std::uint32_t{a.data[i + 1]} << 8) | a.data[i + 2]);
        }
        benchmark::DoNotOptimize(seen.size());
    }
    label(state);
}

BENCHMARK(BM_memcpy)->Arg(0)->Arg(1);
BENCHMARK(BM_diff_pixels)->Arg(0)->Arg(1);
BENCHMARK(BM_diff_pixels_portable)->Arg(0)->Arg(1);
BENCHMARK(BM_luma_stats)->Arg(0)->Arg(1);
BENCHMARK(BM_luma_histogram_portable)->Arg(0)->Arg(1);
BENCHMARK(BM_count_non_white)->Arg(0)->Arg(1);
BENCHMARK(BM_distinct_colors)->Arg(0)->Arg(1);
BENCHMARK(BM_distinct_colors_hash_set)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
