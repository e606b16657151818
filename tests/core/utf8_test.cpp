/*
 * Runs one table of byte strings through both the lossy decoder and the validity check, which must
 * agree: input is valid exactly when decoding leaves it unchanged.
 */
#include "korvex/core/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // EF BF BD encodes U+FFFD. A0 cannot follow ED, so the surrogate's three bytes fail one by
    // one. Literals are split before "b" because a hex escape would swallow it.
    static constexpr Case CASES[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                     // truncated three-byte sequence: one replacement
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong lead is never valid
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(utf8_lossy(c.input), c.expected);
        EXPECT_EQ(utf8_valid(c.input), c.input == c.expected);
    }
}

}  // namespace
}  // namespace korvex
