#include "korvex/core/internal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace korvex {

void internal_error(std::string_view message, std::source_location where) {
    // stdio, not iostreams: this may run while the program is in any state, including static teardown.
    std::fprintf(stderr, "internal error: %.*s at %s:%u (%s)\n", static_cast<int>(message.size()),
                 message.data(), where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name());
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace korvex
