#include "korvex/core/utf8.hpp"

#include <cstdint>

namespace korvex {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or 0 when it is invalid; on 0,
// `consumed` is the length of the maximal subpart to replace (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    consumed = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;  // no overlongs
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;  // no overlongs
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has the narrowed range; the rest are plain continuation bytes.
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= s.size()) {
            return 0;
        }
        const std::uint8_t c = byte(pos + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) {
            return 0;
        }
        consumed = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_length(bytes, pos, consumed);
        if (len != 0) {
            out.append(bytes.substr(pos, len));
            pos += len;
        } else {
            out.append(REPLACEMENT);
            pos += consumed;
        }
    }
    return out;
}

bool utf8_valid(std::string_view bytes) noexcept {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_length(bytes, pos, consumed);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

}  // namespace korvex
