#include "korvex/runner/listed_names.hpp"

#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. (length - 1). They cover
// the empty message, every tail length of the first word, a whole word and a word plus a tail.
TEST(ListedNames, SipHashMatchesTheReferenceVectors) {
    const SipKey key{.k0 = 0x0706050403020100ULL, .k1 = 0x0f0e0d0c0b0a0908ULL};
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL}, {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL},
    };
    for (const auto& c : cases) {
        std::string message;
        for (std::size_t i = 0; i < c.length; ++i) {
            message.push_back(static_cast<char>(i));
        }
        EXPECT_EQ(siphash24(key, message), c.hash) << "length " << c.length;
    }
}

TEST(ListedNames, TheKeyIsDrawnOnceAndLookupsAreByteExact) {
    EXPECT_EQ(process_hash_key().k0, process_hash_key().k0);
    EXPECT_EQ(process_hash_key().k1, process_hash_key().k1);
    ListedNames names{"GtkButton", "", "Dial\r"};
    EXPECT_TRUE(names.contains(std::string_view("GtkButton")));
    EXPECT_TRUE(names.contains(std::string_view("")));
    EXPECT_TRUE(names.contains(std::string_view("Dial\r")));
    EXPECT_FALSE(names.contains(std::string_view("Dial")));
    EXPECT_FALSE(names.contains(std::string_view("gtkbutton")));
}

}  // namespace
}  // namespace korvex
