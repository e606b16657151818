// split_widget_list on arbitrary demo output, checked against a plain reading of the rule: decode
// lossily, cut after every line feed, drop it and a carriage return right before it, keep a last
// piece without a line feed as it stands.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/utf8.hpp"
#include "korvex/runner/run_loop.hpp"

namespace {

std::vector<std::string> model_split(std::string_view output) {
    const std::string text = korvex::utf8_lossy(output);
    std::vector<std::string> lines;
    std::string current;
    for (const char c : text) {
        if (c != '\n') {
            current.push_back(c);
            continue;
        }
        if (!current.empty() && current.back() == '\r') current.pop_back();
        lines.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> got = korvex::split_widget_list(output);
    if (got != model_split(output)) std::abort();
    for (const std::string& name : got) {
        if (!korvex::utf8_valid(name)) std::abort();
    }
    return 0;
}
