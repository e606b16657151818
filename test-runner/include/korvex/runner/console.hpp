#pragma once
// The runner's console lines. A line that cannot be written is dropped: the run goes on either
// way (SIGPIPE is ignored by main, so a closed pipe gives a write error rather than a death).

#include <string_view>

namespace korvex {

// `line` and a line feed on standard output, flushed at once so progress shows through a pipe.
void print_out(std::string_view line);
// `line` and a line feed on standard error.
void print_err(std::string_view line);
// `text` as it is on standard output, flushed.
void print_out_raw(std::string_view text);

}  // namespace korvex
