// parse_selection on arbitrary bytes, and the writer's format read back by the parser.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "korvex/common/desktop_files.hpp"
#include "korvex/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto selection = korvex::parse_selection(bytes);
    if (selection.has_value() != (!bytes.empty() && korvex::utf8_valid(bytes))) std::abort();
    if (!selection) return 0;

    // The text is the first line, taken from the start of the file without its line end.
    const std::string_view text = selection->text;
    if (!bytes.starts_with(text) || text.find('\n') != std::string_view::npos) std::abort();

    // What the writer makes of a single-line text and a number in the signed range reads back
    // unchanged. A text ending in a carriage return loses it to the line end, by design.
    if (text.ends_with('\r') || selection->number < 0) return 0;
    const auto number = static_cast<std::uint64_t>(selection->number);
    const auto again = korvex::parse_selection(korvex::format_selection(text, number));
    if (!again || again->text != text || again->number != selection->number) std::abort();
    return 0;
}
