/*
 * Checks that the tint is clamped to 0..255 per channel, can be cleared, and stays unset in a
 * newly started thread.
 */
#include "korvex/core/tint.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(Tint, StoredPackedPerThread) {
    EXPECT_EQ(tint_color(), std::nullopt);
    set_tint_color(Rgb{300, -5, 128});
    EXPECT_EQ(tint_color(), (Rgb{255, 0, 128}));
    std::thread([] { EXPECT_EQ(tint_color(), std::nullopt); }).join();
    set_tint_color(std::nullopt);
    EXPECT_EQ(tint_color(), std::nullopt);
}

}  // namespace
}  // namespace korvex
