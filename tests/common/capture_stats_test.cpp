// Capture statistics: reference images with known answers, then the fast kernels against a plain reference on
// random images of many shapes.

#include "korvex/common/rgb_image.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/accel.hpp"
#include "capture_kernels.hpp"

namespace korvex {
namespace {

using Px = std::array<std::uint8_t, 3>;

// The data is packed, three bytes a pixel, row after row with no padding. A side of 0 leaves it
// empty but keeps both sizes, which the tests of empty images need.
RgbImage filled(std::uint32_t width, std::uint32_t height, Px colour) {
    RgbImage image;
    image.width = width;
    image.height = height;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        image.data.insert(image.data.end(), colour.begin(), colour.end());
    }
    return image;
}

// The index counts pixels, y * width + x, not bytes, and must lie below width * height.
void put(RgbImage& image, std::size_t index, Px colour) {
    for (std::size_t k = 0; k < 3; ++k) image.data[index * 3 + k] = colour[k];
}

// The luma weights 299, 587 and 114 add up to 1000, so grey v has luma v exactly and a test can
// choose a luma by choosing a grey.
Px gray(int v) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b};
}

// --- plain reference forms, straight from the definitions ---

std::int64_t ref_diff(const RgbImage& a, const RgbImage& b) {
    // Both sides must match, not merely the number of pixels: 3 x 2 against 2 x 3 gives -1.
    if (a.width != b.width || a.height != b.height) return -1;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < std::size_t{a.width} * a.height * 3; i += 3) {
        std::uint32_t sum = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Widened to int so that the difference may go below zero before abs. Each channel's
            // distance is weighted on its own, so a fall in red cannot cancel a rise in green.
            const int d = std::abs(int{a.data[i + k]} - int{b.data[i + k]});
            sum += static_cast<std::uint32_t>(d) * std::array<std::uint32_t, 3>{299, 587, 114}[k];
        }
        // For greys the sum is 1000 times the step, so a step of 31 counts and one of 30 does not.
        n += sum >= 31000 ? 1 : 0;
    }
    return n;
}

std::vector<int> ref_lumas(const RgbImage& im) {
    std::vector<int> out;
    for (std::size_t i = 0; i < std::size_t{im.width} * im.height * 3; i += 3) {
        // Integer division rounds down, and the largest value is 255000 / 1000 = 255, so a luma is
        // a valid index into 256 bins.
        out.push_back((299 * im.data[i] + 587 * im.data[i + 1] + 114 * im.data[i + 2]) / 1000);
    }
    return out;
}

LumaStats ref_luma_stats(const RgbImage& im) {
    const auto lumas = ref_lumas(im);
    // Without this an empty image would divide by zero in modal_pct.
    if (lumas.empty()) return {};
    std::array<std::uint64_t, 256> hist{};
    for (const int l : lumas) ++hist[static_cast<std::size_t>(l)];
    int modal = 0;
    for (int l = 1; l < 256; ++l) {
        // With >= and l going up, the last luma among equal counts wins, so a tie between 10 and
        // 200 makes 200 modal.
        if (hist[static_cast<std::size_t>(l)] >= hist[static_cast<std::size_t>(modal)]) modal = l;
    }
    LumaStats s;
    for (const int l : lumas) s.non_bg += std::abs(l - modal) > 10 ? 1U : 0U;
    s.total = lumas.size();
    // expect_same compares this for exact equality, so the order of operations, times 100 and then
    // divided, is part of the expected value.
    s.modal_pct = static_cast<double>(hist[static_cast<std::size_t>(modal)]) * 100.0 / static_cast<double>(s.total);
    return s;
}

std::uint64_t ref_non_white(const RgbImage& im) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < std::size_t{im.width} * im.height * 3; i += 3) {
        n += (im.data[i] < 250 || im.data[i + 1] < 250 || im.data[i + 2] < 250) ? 1U : 0U;
    }
    return n;
}

std::uint64_t ref_distinct(const RgbImage& im) {
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i < std::size_t{im.width} * im.height * 3; i += 3) {
        seen.insert((std::uint32_t{im.data[i]} << 16) | (std::uint32_t{im.data[i + 1]} << 8) | im.data[i + 2]);
        // The set stops growing here, so the result is exactly a million however many colours
        // follow.
        if (seen.size() == 1'000'000) break;
    }
    return seen.size();
}

void expect_same(const LumaStats& got, const LumaStats& want) {
    EXPECT_EQ(got.non_bg, want.non_bg);
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.modal_pct, want.modal_pct);  // same operations, so bit-identical
}

// --- reference images ---

TEST(CaptureStats, DiffRejectsOtherSizesAndCountsNothingInEmptyImages) {
    // Both images hold six identical black pixels, so only the check of the sizes can give -1.
    EXPECT_EQ(filled(3, 2, gray(0)).diff_pixels(filled(2, 3, gray(0))), -1);
    EXPECT_EQ(filled(2, 3, gray(0)).diff_pixels(filled(3, 2, gray(0))), -1);
    EXPECT_EQ(filled(4, 1, gray(0)).diff_pixels(filled(4, 2, gray(0))), -1);
    EXPECT_EQ(filled(0, 5, gray(0)).diff_pixels(filled(0, 5, gray(9))), 0);
    EXPECT_EQ(filled(5, 0, gray(0)).diff_pixels(filled(5, 0, gray(9))), 0);
}

TEST(CaptureStats, DiffThresholdOfOnePixelAnywhereInTheImage) {
    struct Case {
        Px from;
        Px to;
        bool counted;
    };
    // The single-channel cases sit on both sides of 31000: red 104 x 299 = 31096 and 103 x 299 =
    // 30797, green 53 x 587 = 31111 and 52 x 587 = 30524.
    static constexpr std::array<Case, 9> CASES = {{
        {{0, 0, 0}, {0, 0, 255}, false},   // blue alone never counts: 29070
        {{30, 30, 30}, {0, 0, 0}, false},  // 30000
        {{31, 31, 31}, {0, 0, 0}, true},   // 31000
        {{0, 0, 0}, {104, 0, 0}, true},
        {{0, 0, 0}, {103, 0, 0}, false},
        {{0, 0, 0}, {0, 53, 0}, true},
        {{0, 0, 0}, {0, 52, 0}, false},
        {{255, 255, 255}, {0, 0, 0}, true},
        {{200, 100, 0}, {100, 200, 255}, true},  // differences taken in both directions
    }};
    // A 37 x 3 image puts pixels both in whole vector groups and in the scalar tail.
    for (const auto& c : CASES) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{100}, std::size_t{110}}) {
            SCOPED_TRACE(std::to_string(c.to[0]) + "," + std::to_string(c.to[1]) + "," + std::to_string(c.to[2]) +
                         " at " + std::to_string(at));
            const RgbImage a = filled(37, 3, c.from);
            RgbImage b = a;
            put(b, at, c.to);
            EXPECT_EQ(b.diff_pixels(a), c.counted ? 1 : 0);
            EXPECT_EQ(a.diff_pixels(b), c.counted ? 1 : 0);
        }
    }
}

// The luma of a pixel as the statistics see it: placed on backgrounds of every grey level (grey g
// has luma g), it counts in non_bg exactly when the background is more than 10 away.
int observed_luma(Px p) {
    // For a pixel of luma L the backgrounds that leave non_bg at 0 run from L - 10 to L + 10, cut
    // off at 0 and 255. Both bounds start outside the range of greys, so the first hit sets them.
    int lo = 256;
    int hi = -1;
    for (int bg = 0; bg < 256; ++bg) {
        // One pixel among 45 cannot become modal, so the modal luma is the background's.
        RgbImage image = filled(9, 5, gray(bg));
        put(image, 22, p);
        if (image.luma_stats().non_bg == 0) {
            lo = std::min(lo, bg);
            hi = std::max(hi, bg);
        }
    }
    // The end that was not cut off gives the luma. Luma 76 is hidden on greys 66 to 86, so lo + 10
    // = 76; luma 3 is hidden on 0 to 13, where lo is cut off at 0 and hi - 10 = 3.
    return lo == 0 ? hi - 10 : lo + 10;
}

TEST(CaptureStats, LumaRoundsDown) {
    struct Case {
        Px p;
        int luma;
    };
    // Rounding to the nearest would change three of these: (0, 1, 0) would give 1, (0, 255, 0) 150
    // and (3, 4, 5) 4.
    static constexpr std::array<Case, 8> CASES = {{
        {{255, 255, 255}, 255},
        {{1, 1, 1}, 1},
        {{0, 1, 0}, 0},
        {{0, 2, 0}, 1},      // 1174
        {{255, 0, 0}, 76},   // 76245
        {{0, 255, 0}, 149},  // 149685
        {{0, 0, 255}, 29},   // 29070
        {{3, 4, 5}, 3},      // 3815
    }};
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::to_string(c.p[0]) + "," + std::to_string(c.p[1]) + "," + std::to_string(c.p[2]));
        EXPECT_EQ(observed_luma(c.p), c.luma);
    }
}

TEST(CaptureStats, LumaStatsOfReferenceImages) {
    // Equal counts of luma 10 and 200: the higher luma is modal.
    RgbImage halves = filled(8, 5, gray(10));
    for (std::size_t i = 0; i < 20; ++i) put(halves, i * 2, gray(200));
    expect_same(halves.luma_stats(), {20, 40, 50.0});
    // Which of the two is modal shows once a pixel of luma 195 joins: near 200, far from 10.
    RgbImage tie = filled(41, 1, gray(10));
    for (std::size_t i = 0; i < 20; ++i) put(tie, i * 2, gray(200));
    // Pixel 40 was still 10, so both lumas now have 20 pixels. With 200 modal, 195 is only 5 away
    // and non_bg is 20; with 10 modal it would be 21.
    put(tie, 40, gray(195));
    expect_same(tie.luma_stats(), {20, 41, 20 * 100.0 / 41});

    expect_same(filled(33, 7, {12, 200, 34}).luma_stats(), {0, 231, 100.0});

    RgbImage one_off = filled(40, 2, gray(10));
    // Index 79 is the last of the 80 pixels. Luma 21 is 11 away from 10 and counts; luma 20, set
    // next, is exactly 10 away and does not.
    put(one_off, 79, gray(21));
    EXPECT_EQ(one_off.luma_stats().non_bg, 1U);
    put(one_off, 79, gray(20));
    EXPECT_EQ(one_off.luma_stats().non_bg, 0U);

    expect_same(filled(0, 3, gray(1)).luma_stats(), {0, 0, 0.0});
    expect_same(filled(3, 0, gray(1)).luma_stats(), {0, 0, 0.0});
}

TEST(CaptureStats, NonWhiteIsAnyChannelBelow250) {
    struct Case {
        Px p;
        std::uint64_t counted;
    };
    static constexpr std::array<Case, 5> CASES = {{
        {{250, 250, 250}, 0},
        {{249, 255, 255}, 1},
        {{255, 249, 255}, 1},
        {{255, 255, 249}, 1},
        {{0, 0, 0}, 1},
    }};
    for (const auto& c : CASES) {
        for (const std::size_t at : {std::size_t{3}, std::size_t{40}}) {
            SCOPED_TRACE(std::to_string(c.p[0]) + "," + std::to_string(c.p[1]) + "," + std::to_string(c.p[2]));
            RgbImage image = filled(21, 2, gray(255));
            put(image, at, c.p);
            EXPECT_EQ(image.count_non_white(), c.counted);
        }
    }
    EXPECT_EQ(filled(0, 4, gray(0)).count_non_white(), 0U);
}

TEST(CaptureStats, DistinctColorsCapAndReuse) {
    // 1100 x 1000 pixels, each a different colour: capped at exactly a million.
    RgbImage many;
    many.width = 1100;
    many.height = 1000;
    many.data.resize(std::size_t{1100} * 1000 * 3);
    for (std::uint32_t i = 0; i < 1'100'000; ++i) {
        // The product wraps at 32 bits, which leaves its low 24 bits right. The counter stays
        // below 2^24 = 16777216, so no two pixels get the same colour.
        const std::uint32_t c = i * 2654435761U & 0xFFFFFFU;  // odd multiplier: a bijection on 24 bits
        many.data[std::size_t{i} * 3] = static_cast<std::uint8_t>(c >> 16);
        many.data[std::size_t{i} * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
        many.data[std::size_t{i} * 3 + 2] = static_cast<std::uint8_t>(c);
    }
    EXPECT_EQ(many.distinct_colors(), 1'000'000U);
    many.height = 909;  // 999,900 colours: just under the cap
    many.data.resize(std::size_t{1100} * 909 * 3);
    EXPECT_EQ(many.distinct_colors(), 999'900U);

    // The per-thread set is empty again for every image, after a large one as after a small one.
    RgbImage few = filled(50, 20, gray(7));
    // This pixel differs from grey 7 by one step of blue. The next line writes the colour that is
    // already there, so the image holds two colours.
    put(few, 500, {7, 7, 8});
    put(few, 999, gray(7));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(few.distinct_colors(), 2U);
    }
    // Black packs to 0 and white to 0xFFFFFF, the two ends of the range of packed colours; each
    // has to count even when it is alone.
    EXPECT_EQ(filled(1, 1, {0, 0, 0}).distinct_colors(), 1U);
    EXPECT_EQ(filled(1, 1, {255, 255, 255}).distinct_colors(), 1U);
    EXPECT_EQ(filled(0, 9, gray(1)).distinct_colors(), 0U);
}

// --- the fast paths against the reference ---

enum class Pattern { noise, few_colours, runs, near_threshold };

RgbImage random_image(std::mt19937& rng, std::uint32_t w, std::uint32_t h, Pattern pattern) {
    RgbImage im = filled(w, h, gray(0));
    std::uniform_int_distribution<int> byte(0, 255);
    // The palette sits on the limits: 250 is the lowest white, 249 in one channel falls below it,
    // and lumas 10 and 21 are 11 apart, just enough for non_bg.
    const std::array<Px, 4> palette = {Px{250, 250, 250}, Px{10, 10, 10}, Px{21, 21, 21}, Px{249, 255, 255}};
    Px run = palette[0];
    for (std::size_t i = 0; i < im.data.size(); i += 3) {
        Px p{};
        if (pattern == Pattern::runs) {
            // Long stretches of one colour with rare changes, like a widget's flat background.
            if (byte(rng) < 6) run = palette[static_cast<std::size_t>(byte(rng)) % palette.size()];
            p = run;
        } else if (pattern == Pattern::noise) {
            p = {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                 static_cast<std::uint8_t>(byte(rng))};
        } else if (pattern == Pattern::few_colours) {
            p = palette[static_cast<std::size_t>(byte(rng)) % palette.size()];
        } else {
            // Greys 40 to 59 leave room for the caller to take off up to 34 without wrapping below
            // 0.
            p = gray(40 + byte(rng) % 20);
        }
        for (std::size_t k = 0; k < 3; ++k) im.data[i + k] = p[k];
    }
    return im;
}

TEST(CaptureStats, FastPathsMatchTheReferenceOnRandomImages) {
    // The fixed seed gives the same images in each run, so a failure named by its size and pattern
    // can be repeated.
    std::mt19937 rng(20270101);
    for (const Pattern pattern : {Pattern::noise, Pattern::few_colours, Pattern::runs, Pattern::near_threshold}) {
        for (std::uint32_t w = 0; w <= 70; ++w) {
            for (const std::uint32_t h : {0U, 1U, 2U, 3U, 7U, 33U}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " pattern " +
                             std::to_string(static_cast<int>(pattern)));
                const RgbImage a = random_image(rng, w, h, pattern);
                RgbImage b = random_image(rng, w, h, pattern);
                if (pattern == Pattern::near_threshold) {
                    // Every channel lowered by 28 to 34: weighted sums on both sides of 31000.
                    b = a;
                    for (auto& v : b.data) v = static_cast<std::uint8_t>(v - 28 - rng() % 7);
                }
                ASSERT_EQ(a.diff_pixels(b), ref_diff(a, b));
                expect_same(a.luma_stats(), ref_luma_stats(a));
                ASSERT_EQ(a.count_non_white(), ref_non_white(a));
                ASSERT_EQ(a.distinct_colors(), ref_distinct(a));
            }
        }
    }
}

TEST(CaptureStats, PortableAndAvx2KernelsAgreeOnExactBuffers) {
    // Buffers of exactly 3 * n bytes, so that an over-read shows under the address sanitizer.
    std::mt19937 rng(5);
    for (std::size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(std::to_string(n) + " pixels");
        std::vector<std::uint8_t> a(n * 3), b(n * 3);
        // About half of the bytes fall in 245 to 255, on both sides of the limit of 250; evenly
        // random bytes would rarely make a white pixel.
        for (auto& v : a) v = static_cast<std::uint8_t>(rng() % 2 == 0 ? 245 + rng() % 11 : rng());
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(a[i] + rng() % 140);
        const std::uint64_t diff = detail::diff_count_portable(a.data(), b.data(), n);
        const std::uint64_t non_white = detail::non_white_portable(a.data(), n);
        std::array<std::uint64_t, 256> hist{};
        detail::luma_histogram_portable(a.data(), n, hist.data());
        // As one row of n pixels, the reference functions read the same bytes as the kernels.
        RgbImage im{a, static_cast<std::uint32_t>(n), 1};
        RgbImage other{b, static_cast<std::uint32_t>(n), 1};
        ASSERT_EQ(diff, static_cast<std::uint64_t>(ref_diff(im, other)));
        ASSERT_EQ(non_white, ref_non_white(im));
        std::array<std::uint64_t, 256> want{};
        for (const int l : ref_lumas(im)) ++want[static_cast<std::size_t>(l)];
        ASSERT_EQ(hist, want);
        // On a CPU without AVX2 these kernels would stop on an illegal instruction, so there only
        // the portable ones are checked.
        if (cpu_has_avx2()) {
            std::array<std::uint64_t, 256> fast{};
            detail::luma_histogram_avx2(a.data(), n, fast.data());
            ASSERT_EQ(detail::diff_count_avx2(a.data(), b.data(), n), diff);
            ASSERT_EQ(detail::non_white_avx2(a.data(), n), non_white);
            ASSERT_EQ(fast, want);
        }
    }
}

// --- broken invariants ---

using CaptureStatsDeathTest = ::testing::Test;

TEST_F(CaptureStatsDeathTest, ReadingOutsideTheDataStopsTheProgram) {
    // In this style each death check runs in a freshly started copy of the test program, not in a
    // bare fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RgbImage image = filled(4, 4, gray(1));
    // Both checks name pixel 4 * y + x = 16, the first one past the 16 pixels of data.
    EXPECT_EXIT(static_cast<void>(image.pixel(0, 4)), ::testing::ExitedWithCode(101), "internal error:");
    EXPECT_EXIT(static_cast<void>(image.pixel(4, 3)), ::testing::ExitedWithCode(101), "internal error:");

    RgbImage short_data = filled(4, 4, gray(1));
    // This leaves 47 of the 48 bytes that 4 x 4 pixels need. diff_pixels is tried with the short
    // image on either side, since both buffers have to be checked.
    short_data.data.pop_back();
    const RgbImage full = filled(4, 4, gray(1));
    EXPECT_EXIT(static_cast<void>(short_data.diff_pixels(full)), ::testing::ExitedWithCode(101), "internal error:");
    EXPECT_EXIT(static_cast<void>(full.diff_pixels(short_data)), ::testing::ExitedWithCode(101), "internal error:");
    EXPECT_EXIT(static_cast<void>(short_data.luma_stats()), ::testing::ExitedWithCode(101), "internal error:");
    EXPECT_EXIT(static_cast<void>(short_data.count_non_white()), ::testing::ExitedWithCode(101), "internal error:");
    EXPECT_EXIT(static_cast<void>(short_data.distinct_colors()), ::testing::ExitedWithCode(101), "internal error:");
}

}  // namespace
}  // namespace korvex
