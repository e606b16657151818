#include "korvex/core/composite.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "korvex/core/accel.hpp"

namespace korvex {
namespace {

constexpr std::uint32_t RGB = 0x00FFFFFF;

std::uint32_t premultiplied(std::mt19937& rng, std::uint32_t alpha) {
    std::uint32_t w = alpha << 24;
    for (const unsigned shift : {0U, 8U, 16U}) {
        w |= (alpha == 0 ? 0 : static_cast<std::uint32_t>(rng() % (alpha + 1))) << shift;
    }
    return w;
}

std::uint32_t random_alpha(std::mt19937& rng) {
    static constexpr std::uint32_t EDGE[] = {0, 1, 127, 254, 255};
    return rng() % 2 == 0 ? EDGE[rng() % 5] : rng() % 256;
}

TEST(Composite, ScalarGoldenWords) {
    struct Case {
        std::uint32_t src;
        std::uint32_t dst;
        std::uint32_t expected;
    };
    static constexpr Case CASES[] = {
        {0x80404040, 0x00FFFFFF, 0x00BFBFBF},  // 64 + floor(255 x 127 / 255)
        {0x00000000, 0xAB102030, 0x00102030},  // alpha 0 keeps the colour, clears the top byte
        {0xFF123456, 0xAB102030, 0x00123456},
        {0x01010101, 0x00FFFFFF, 0x00FFFFFF},  // 1 + floor(255 x 254 / 255) = 255
        {0x7F000000, 0x00808080, 0x00404040},  // floor(128 x 128 / 255) = 64
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.src);
        std::uint32_t d = c.dst;
        composite_over_scalar(std::span(&d, 1), std::span(&c.src, 1));
        EXPECT_EQ(d, c.expected);
    }
}

TEST(Composite, OnlyTheShorterLengthIsTouched) {
    std::vector<std::uint32_t> dst(12, 0xAA808080);
    const std::vector<std::uint32_t> src(9, 0xFF000000);
    composite_over_scalar(dst, src);
    EXPECT_EQ(dst[8], 0x00000000U);
    EXPECT_EQ(dst[9], 0xAA808080U);
    if (cpu_has_avx2()) {
        std::fill(dst.begin(), dst.end(), 0xAA808080);
        composite_over_avx2(dst, src);
        EXPECT_EQ(dst[8], 0x00000000U);
        EXPECT_EQ(dst[9], 0xAA808080U);
    }
}

class CompositeAvx2 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpu_has_avx2()) {
#if defined(KORVEX_PORTABLE)
            GTEST_SKIP() << "a portable build has no AVX2 routine";
#else
            GTEST_SKIP() << "the processor has no AVX2";
#endif
        }
    }
};

TEST_F(CompositeAvx2, AgreesWithScalarOnColourForEveryLength) {
    std::mt19937 rng(2024);
    for (std::size_t n = 0; n <= 300; ++n) {
        SCOPED_TRACE(n);
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::vector<std::uint32_t> src(n);
            std::vector<std::uint32_t> dst(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Pattern 1 and 2 make runs of uniform alphas, so that blocks and groups of every
                // class occur; pattern 0 is noise.
                const std::uint32_t alpha = pattern == 0 ? random_alpha(rng)
                                            : (i / (pattern == 1 ? 8 : 32)) % 3 == 0 ? 255
                                            : (i / (pattern == 1 ? 8 : 32)) % 3 == 1 ? 0
                                                                                       : random_alpha(rng);
                src[i] = premultiplied(rng, alpha);
                dst[i] = static_cast<std::uint32_t>(rng());
            }
            std::vector<std::uint32_t> scalar = dst;
            std::vector<std::uint32_t> simd = dst;
            composite_over_scalar(scalar, src);
            composite_over_avx2(simd, src);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(simd[i] & RGB, scalar[i] & RGB) << "pattern " << pattern << " word " << i;
                ASSERT_EQ(scalar[i] >> 24, 0U);
            }
        }
    }
}

// The top byte by the grouping rules: uniform groups of 8 are copied (top 0) or skipped (top
// kept); mixed groups blend all four bytes alike; the tail after the last group is scalar.
TEST_F(CompositeAvx2, TopBytesFollowTheGroupClasses) {
    std::mt19937 rng(5);
    for (const std::size_t n : {8U, 15U, 24U, 31U}) {
        SCOPED_TRACE(n);
        std::vector<std::uint32_t> src(n);
        std::vector<std::uint32_t> dst(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t g = i / 8;
            src[i] = premultiplied(rng, g == 0 ? 0 : g == 1 ? 255 : 100 + static_cast<std::uint32_t>(i));
            dst[i] = static_cast<std::uint32_t>(rng());
        }
        std::vector<std::uint32_t> out = dst;
        composite_over_avx2(out, src);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t top = out[i] >> 24;
            const std::size_t g = i / 8;
            const bool tail = i >= n / 8 * 8;
            if (tail) {
                EXPECT_EQ(top, 0U) << i;
            } else if (g == 0) {
                EXPECT_EQ(top, dst[i] >> 24) << i;
            } else if (g == 1) {
                EXPECT_EQ(top, 0U) << i;
            } else {
                const std::uint32_t a = src[i] >> 24;
                EXPECT_EQ(top, std::min(255U, a + (dst[i] >> 24) * (255 - a) / 255)) << i;
            }
        }
    }
    // Inside a blended group an alpha-0 pixel keeps its whole word and an alpha-255 pixel takes
    // the whole source word; 0x80404040 over white gives 0x80BFBFBF.
    std::vector<std::uint32_t> src(8, 0x80404040);
    src[1] = 0x00000000;
    src[2] = 0xFF123456;
    std::vector<std::uint32_t> dst(8, 0x00FFFFFF);
    dst[1] = 0xAB102030;
    composite_over_avx2(dst, src);
    EXPECT_EQ(dst[0], 0x80BFBFBFU);
    EXPECT_EQ(dst[1], 0xAB102030U);
    EXPECT_EQ(dst[2], 0xFF123456U);
}

// Classification is given up when the first three blocks of 32 are mixed with no uniform group:
// an opaque group after that is blended (top byte 255), not copied (top byte 0).
TEST_F(CompositeAvx2, NoiseInTheFirstThreeBlocksStopsClassifying) {
    struct Case {
        bool uniform_group_in_first_block;
        std::uint32_t top_of_later_opaque_groups;
    };
    static constexpr Case CASES[] = {{false, 255}, {true, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.uniform_group_in_first_block);
        std::vector<std::uint32_t> src(32 * 5, 0x80404040);
        if (c.uniform_group_in_first_block) {
            std::fill(src.begin() + 8, src.begin() + 16, 0xFF102030);
        }
        // Block 2 is mixed but holds an opaque group; block 4 is wholly opaque.
        std::fill(src.begin() + 64, src.begin() + 72, 0xFF102030);
        std::fill(src.begin() + 128, src.end(), 0xFF102030);
        std::vector<std::uint32_t> dst(src.size(), 0x11FFFFFF);
        composite_over_avx2(dst, src);
        EXPECT_EQ(dst[64] >> 24, c.top_of_later_opaque_groups);
        EXPECT_EQ(dst[140] >> 24, c.top_of_later_opaque_groups);
        EXPECT_EQ(dst[140] & RGB, 0x102030U);
    }
}

TEST(Composite, DispatchHonoursTheSimdSwitch) {
    // A transparent group shows the routine: the scalar one clears the top byte, the AVX2 one
    // leaves it. The switch is read once per process, so each case runs in a fresh copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* simd;
        bool scalar;
    };
    const Case cases[] = {{"0", true}, {"off", true}, {"on", !cpu_has_avx2()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simd);
        EXPECT_EXIT(
            {
                setenv("AMBRIT_SIMD", c.simd, 1);
                std::vector<std::uint32_t> dst(8, 0xAB102030);
                const std::vector<std::uint32_t> src(8, 0);
                composite_over(dst, src);
                std::_Exit(dst[0] == 0x00102030 ? 1 : dst[0] == 0xAB102030 ? 2 : 3);
            },
            ::testing::ExitedWithCode(c.scalar ? 1 : 2), "");
    }
}

}  // namespace
}  // namespace korvex
