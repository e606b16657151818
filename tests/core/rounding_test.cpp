/*
 * Pins the float-to-integer conversions with literal inputs and expected integers. Out-of-range
 * values must stop at the limits of the target type and NaN must become 0, because a plain C++
 * cast is undefined for both. The tests share only the limit constants.
 */
#include "korvex/core/rounding.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace korvex {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

TEST(Rounding, NearestHalvesAwayFromZeroSaturatingToInt32) {
    struct Case {
        float x;
        std::int32_t expected;
    };
    // 0.49999997F is the largest float below 0.5: adding 0.5 in float gives exactly 1, so flooring
    // that sum would return 1 instead of 0. 2147483520.0F is the largest float below 2^31 and must
    // pass unclamped.
    static constexpr Case CASES[] = {
        {0.5F, 1},       {-0.5F, -1},         {1.5F, 2},           {2.5F, 3},          {-2.5F, -3},
        {127.5F, 128},   {191.5F, 192},       {0.49999997F, 0},    {-0.49999997F, 0},  {8388607.5F, 8388608},
        {-0.0F, 0},      {NaN, 0},            {INF, I32_MAX},      {-INF, I32_MIN},    {3e9F, I32_MAX},
        {-3e9F, I32_MIN}, {2147483520.0F, 2147483520}, {-2147483648.0F, I32_MIN},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(round_saturate(c.x), c.expected);
    }
}

TEST(Rounding, SaturatesAtEveryTargetType) {
    EXPECT_EQ(round_saturate<std::uint8_t>(254.5F), 255);
    EXPECT_EQ(round_saturate<std::uint8_t>(300.0F), 255);
    EXPECT_EQ(round_saturate<std::uint8_t>(-0.6F), 0);
    EXPECT_EQ(round_saturate<std::uint8_t>(-7.0F), 0);
    // These literals are doubles; a float could not hold the .6 this close to the limit. Rounding
    // gives 2147483648, one past the maximum, so the clamp must apply to the rounded value.
    EXPECT_EQ(round_saturate<std::int32_t>(2147483647.6), I32_MAX);
    EXPECT_EQ(round_saturate<std::int32_t>(-2147483648.6), I32_MIN);
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30F), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(-1e30F), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::int64_t>(NaN), 0);
    // The cast truncates toward zero, where rounding would give -3.
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.9F), -2);
}

TEST(Rounding, FloorAndCeilMatchTheMathLibraryInRange) {
    static constexpr float XS[] = {-2.5F, -2.0F, -0.25F, -0.0F, 0.0F, 0.25F, 1.0F, 1.75F, 8388607.5F, -8388607.5F};
    for (const float x : XS) {
        SCOPED_TRACE(x);
        EXPECT_EQ(floor_saturate(x), static_cast<std::int32_t>(std::floor(x)));
        EXPECT_EQ(ceil_saturate(x), static_cast<std::int32_t>(std::ceil(x)));
    }
    EXPECT_EQ(floor_saturate(NaN), 0);
    EXPECT_EQ(ceil_saturate(INF), I32_MAX);
    EXPECT_EQ(floor_saturate(-INF), I32_MIN);
}

}  // namespace
}  // namespace korvex
