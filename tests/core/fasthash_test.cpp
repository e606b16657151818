/*
 * Pins the hash values of integers, text and multi-field keys, so a change to the hashing steps
 * shows up as a failed constant. Text is also rebuilt one step at a time through fx_step, which
 * ties the constants to a readable rule. The last test uses the hasher in a map that is searched
 * with a different key type from the one it stores.
 */
#include "korvex/core/fasthash.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

namespace korvex {
namespace {

struct Colour {
    std::uint8_t r, g, b;
};

std::uint64_t hash_colour(Colour c) {
    FxHasher h;
    h.write_u8(c.r);
    h.write_u8(c.g);
    h.write_u8(c.b);
    return h.finish();
}

TEST(FastHash, IntegerKeys) {
    EXPECT_EQ(fx_hash(std::uint32_t{1}), 0x517cc1b727220a95ULL);
    EXPECT_EQ(fx_hash(std::uint32_t{0}), 0ULL);
    EXPECT_EQ(hash_colour({1, 2, 3}), 0xfdcb2688e0760126ULL);
}

TEST(FastHash, TextKeysTakeWordsThenTailsThenTerminator) {
    struct Case {
        std::string_view text;
        std::uint64_t expected;
    };
    static constexpr Case CASES[] = {
        {"", 0x2b44f56ffae88a6bULL},
        {"abc", 0x32061e1b06958893ULL},
        {"12345678", 0x87562f1434440a6aULL},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(fx_hash(c.text), c.expected);
        // A string and a view of the same text have to hash alike, because the map test below
        // stores one and looks up with the other.
        EXPECT_EQ(fx_hash(std::string(c.text)), c.expected);
    }
}

TEST(FastHash, TailCombinationsMatchStepByStep) {
    // 7, 9 and 15 bytes: the 4-, 2- and 1-byte tails in every mix, checked against explicit steps.
    const std::string text = "abcdefghijklmno";
    // Packs n bytes with the first one lowest: "abcd" becomes 0x64636261. The cast through
    // unsigned char keeps a byte of 0x80 or more from spreading sign bits over the word.
    const auto le = [&](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + i])) << (8 * i);
        return v;
    };
    for (std::size_t n : {7U, 9U, 15U}) {
        SCOPED_TRACE(n);
        std::uint64_t state = 0;
        std::size_t at = 0;
        for (; n - at >= 8; at += 8) state = fx_step(state, le(at, 8));
        // At most one part of each size can remain once fewer than 8 bytes are left. 15 bytes go
        // in as 8, 4, 2 and 1, while 9 bytes go in as 8 and 1.
        for (std::size_t part : {4U, 2U, 1U}) {
            if (n - at >= part) {
                state = fx_step(state, le(at, part));
                at += part;
            }
        }
        state = fx_step(state, 0xFF);
        EXPECT_EQ(fx_hash(std::string_view(text).substr(0, n)), state);
    }
}

TEST(FastHash, SignedFieldsAreSignExtended) {
    FxHasher h;
    h.write_i32(-1);
    h.write_bool(true);
    EXPECT_EQ(h.finish(), 0x7f5949884e297c84ULL);

    // The same 32 bits written as unsigned enter with a zero upper half, not with all 64 bits set,
    // so the two hashes must differ.
    FxHasher zero_extended;
    zero_extended.write_u32(0xFFFFFFFFU);
    zero_extended.write_bool(true);
    EXPECT_NE(zero_extended.finish(), 0x7f5949884e297c84ULL);
}

TEST(FastHash, CompositeKeyFieldOrderMatters) {
    const auto gc_key = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        FxHasher h;
        h.write_u32(a);
        h.write_u32(b);
        h.write_u32(c);
        h.write_u32(d);
        return h.finish();
    };
    EXPECT_EQ(gc_key(1, 2, 3, 4), 0x70097c97595c0177ULL);
    EXPECT_NE(gc_key(4, 3, 2, 1), 0x70097c97595c0177ULL);
}

TEST(FastHash, WorksAsAnUnorderedMapHasher) {
    std::unordered_map<std::string, int, FxBuildHasher, std::equal_to<>> widths;
    widths.emplace("hello", 40);
    // A string_view does not convert implicitly to std::string, so this lookup compiles only while
    // both the hasher and the comparison accept mixed key types.
    EXPECT_EQ(widths.find(std::string_view("hello"))->second, 40);
    EXPECT_EQ(FxBuildHasher{}(std::uint32_t{1}), static_cast<std::size_t>(0x517cc1b727220a95ULL));
}

}  // namespace
}  // namespace korvex
