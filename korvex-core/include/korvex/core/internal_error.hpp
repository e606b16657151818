#pragma once
// Broken internal invariants. These are programming errors, never outside input: they stop the
// program at once with "internal error: ..." and the source location on standard error, exit 101.

#include <source_location>
#include <string>
#include <string_view>

namespace korvex {

[[noreturn]] void internal_error(std::string_view message,
                                 std::source_location where = std::source_location::current());

// Always on, in every build type.
inline void verify(bool condition, std::string_view message,
                   std::source_location where = std::source_location::current()) {
    if (!condition) [[unlikely]] {
        internal_error(message, where);
    }
}

[[noreturn]] inline void unreachable(std::string_view what,
                                     std::source_location where = std::source_location::current()) {
    internal_error(std::string("entered unreachable code: ").append(what), where);
}

}  // namespace korvex
