// Replaces the core library's internal_error in the fuzz targets. The library's version ends the
// process with _Exit(101), which libFuzzer cannot see as a crash; aborting instead makes it save
// the input that broke the invariant. Linking this object keeps the library's one out of the link.

#include <cstdio>
#include <cstdlib>

#include "korvex/core/internal_error.hpp"

namespace korvex {

void internal_error(std::string_view message, std::source_location where) {
    std::fprintf(stderr, "internal error: %.*s at %s:%u (%s)\n", static_cast<int>(message.size()), message.data(),
                 where.file_name(), static_cast<unsigned>(where.line()), where.function_name());
    std::fflush(stderr);
    std::abort();
}

}  // namespace korvex
