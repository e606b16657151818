#include "korvex/runner/listed_names.hpp"

#include <bit>
#include <random>

namespace korvex {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t m) noexcept {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

std::uint64_t load_le64(const char* p) noexcept {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | static_cast<unsigned char>(p[i]);
    }
    return word;
}

}  // namespace

std::uint64_t siphash24(SipKey key, std::string_view bytes) noexcept {
    SipState s{.v0 = key.k0 ^ 0x736f6d6570736575ULL,
               .v1 = key.k1 ^ 0x646f72616e646f6dULL,
               .v2 = key.k0 ^ 0x6c7967656e657261ULL,
               .v3 = key.k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        s.absorb(load_le64(bytes.data() + i));
    }
    // The last word: the remaining bytes, with the length's low byte on top.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
    }
    s.absorb(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) {
        s.round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SipKey process_hash_key() {
    static const SipKey key = [] {
        std::random_device device;
        auto draw64 = [&] { return (std::uint64_t{device()} << 32) | device(); };
        return SipKey{.k0 = draw64(), .k1 = draw64()};
    }();
    return key;
}

}  // namespace korvex
