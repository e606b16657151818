/*
 * Compares hash_u64_slice with fixed results, so a change to its output is caught even if it stays
 * self-consistent.
 */
#include "korvex/core/slice_hash.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(SliceHash, GoldenValues) {
    struct Case {
        std::vector<std::uint64_t> values;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{1}, 0xefa02bac8fc9662aULL},
        {{1, 2, 3}, 0x5d58b91f6bd99d30ULL},
    };
    for (const Case& c : cases) {
        // The lengths 0, 1 and 3 differ, so the length alone identifies a failing case.
        SCOPED_TRACE(c.values.size());
        EXPECT_EQ(hash_u64_slice(c.values), c.expected);
    }
    // The length seeds the hash: trailing zeros still count.
    EXPECT_NE(hash_u64_slice(std::vector<std::uint64_t>{0}), hash_u64_slice(std::vector<std::uint64_t>{0, 0}));
}

}  // namespace
}  // namespace korvex
