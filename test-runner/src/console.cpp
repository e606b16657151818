#include "korvex/runner/console.hpp"

#include <cstdio>
#include <string>

namespace korvex {
namespace {

void put(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    (void)std::fflush(stream);
}

}  // namespace

void print_out(std::string_view line) { put(stdout, std::string(line) + "\n"); }
void print_err(std::string_view line) { put(stderr, std::string(line) + "\n"); }
void print_out_raw(std::string_view text) { put(stdout, text); }

}  // namespace korvex
