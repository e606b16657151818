#pragma once
// Text from outside (window titles, a child's output) is read as UTF-8 with every invalid
// sequence replaced by U+FFFD, then compared byte for byte.

#include <string>
#include <string_view>

namespace korvex {

// `bytes` decoded as UTF-8, each maximal invalid subpart replaced by U+FFFD (the Unicode
// recommendation: a truncated but otherwise valid prefix counts as one invalid sequence).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool utf8_valid(std::string_view bytes) noexcept;

}  // namespace korvex
