#pragma once
// FxHasher: the fast, unseeded, non-cryptographic 64-bit hasher of the drawing back end's caches.
// One multiply per integer field or per 8 bytes of text, no final mixing: a key hashes the same in
// every table, run and process. FxBuildHasher adapts it to std::unordered_map.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace korvex {

inline constexpr std::uint64_t FX_MULTIPLIER = 0x517cc1b727220a95ULL;

// The single step every write is made of; also the seeded building block of other hashes.
[[nodiscard]] constexpr std::uint64_t fx_step(std::uint64_t state, std::uint64_t x) noexcept {
    return (std::rotl(state, 5) ^ x) * FX_MULTIPLIER;
}

class FxHasher {
public:
    constexpr FxHasher() noexcept = default;
    constexpr explicit FxHasher(std::uint64_t seed) noexcept : state_(seed) {}

    constexpr void add(std::uint64_t x) noexcept { state_ = fx_step(state_, x); }

    constexpr void write_u8(std::uint8_t v) noexcept { add(v); }
    constexpr void write_u16(std::uint16_t v) noexcept { add(v); }
    constexpr void write_u32(std::uint32_t v) noexcept { add(v); }
    constexpr void write_u64(std::uint64_t v) noexcept { add(v); }
    constexpr void write_i32(std::int32_t v) noexcept {
        add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));  // sign-extended
    }
    constexpr void write_i64(std::int64_t v) noexcept { add(static_cast<std::uint64_t>(v)); }
    constexpr void write_bool(bool v) noexcept { add(v ? 1U : 0U); }

    // Little-endian 8-byte words, then 4-, 2- and 1-byte tails as the remaining length requires.
    void write_bytes(std::span<const std::byte> bytes) noexcept {
        const std::byte* p = bytes.data();
        std::size_t n = bytes.size();
        while (n >= 8) {
            add(load<std::uint64_t>(p));
            p += 8;
            n -= 8;
        }
        if (n >= 4) {
            add(load<std::uint32_t>(p));
            p += 4;
            n -= 4;
        }
        if (n >= 2) {
            add(load<std::uint16_t>(p));
            p += 2;
            n -= 2;
        }
        if (n >= 1) {
            add(std::to_integer<std::uint8_t>(*p));
        }
    }

    // A text is its bytes followed by one 0xFF step, so "ab"+"c" and "a"+"bc" differ as keys.
    void write_str(std::string_view text) noexcept {
        write_bytes(std::as_bytes(std::span(text.data(), text.size())));
        add(0xFF);
    }

    [[nodiscard]] constexpr std::uint64_t finish() const noexcept { return state_; }

private:
    template <class T>
    static T load(const std::byte* p) noexcept {
        T v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (std::endian::native == std::endian::big) {
            v = std::byteswap(v);
        }
        return v;
    }

    std::uint64_t state_ = 0;
};

// How a key type is written into the hasher. Specialise FxKey<K> for composite keys; the
// integer, boolean and text keys of the system are provided here.
template <class K>
struct FxKey;

template <>
struct FxKey<std::uint8_t> {
    static constexpr void write(FxHasher& h, std::uint8_t v) noexcept { h.write_u8(v); }
};
template <>
struct FxKey<std::uint16_t> {
    static constexpr void write(FxHasher& h, std::uint16_t v) noexcept { h.write_u16(v); }
};
template <>
struct FxKey<std::uint32_t> {
    static constexpr void write(FxHasher& h, std::uint32_t v) noexcept { h.write_u32(v); }
};
template <>
struct FxKey<std::uint64_t> {
    static constexpr void write(FxHasher& h, std::uint64_t v) noexcept { h.write_u64(v); }
};
template <>
struct FxKey<std::int32_t> {
    static constexpr void write(FxHasher& h, std::int32_t v) noexcept { h.write_i32(v); }
};
template <>
struct FxKey<bool> {
    static constexpr void write(FxHasher& h, bool v) noexcept { h.write_bool(v); }
};
template <>
struct FxKey<std::string_view> {
    static void write(FxHasher& h, std::string_view v) noexcept { h.write_str(v); }
};
template <>
struct FxKey<std::string> : FxKey<std::string_view> {};

// Hash of a key: a fresh hasher, the key's writes, finish.
template <class K>
[[nodiscard]] std::uint64_t fx_hash(const K& key) noexcept {
    FxHasher h;
    FxKey<K>::write(h, key);
    return h.finish();
}

// The zero-sized, unseeded hasher object for std::unordered_map<K, V, FxBuildHasher>.
// `is_transparent` lets a std::string-keyed table be searched with a std::string_view.
struct FxBuildHasher {
    using is_transparent = void;

    template <class K>
    [[nodiscard]] std::size_t operator()(const K& key) const noexcept {
        return static_cast<std::size_t>(fx_hash(key));
    }
    [[nodiscard]] std::size_t operator()(const char* text) const noexcept {
        return static_cast<std::size_t>(fx_hash(std::string_view(text)));
    }
};

}  // namespace korvex
