/*
 * Turns a comma-separated fault spec, taken from the environment or passed in directly, into a
 * DemoFaults value. Each item is tried first against a table of plain flags and then as a
 * key:number pair, and both write into the same struct, so items take effect from left to right.
 * The first bad item ends parsing with an error, and the faults gathered up to then are dropped.
 */
#include "fault.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>

namespace korvex::demo {
namespace {

struct Flag {
    std::string_view name;
    // A plain function pointer is enough because the lambdas in the table capture nothing, which
    // also lets the table be constexpr.
    void (*apply)(DemoFaults&);
};

// The click entries all write the one click field, so the last one named wins:
// "no-click,crash-on-click" leaves crash.
constexpr std::array<Flag, 20> FLAGS = {{
    {"no-window", [](DemoFaults& f) { f.no_window = true; }},
    {"no-map", [](DemoFaults& f) { f.no_map = true; }},
    {"blank", [](DemoFaults& f) { f.blank = true; }},
    {"no-hover", [](DemoFaults& f) { f.no_hover = true; }},
    {"unmap-on-hover", [](DemoFaults& f) { f.unmap_on_hover = true; }},
    {"no-click", [](DemoFaults& f) { f.click = ClickFault::no_response; }},
    {"click-minimal", [](DemoFaults& f) { f.click = ClickFault::minimal; }},
    {"click-release-only", [](DemoFaults& f) { f.click = ClickFault::release_only; }},
    {"unmap-on-click", [](DemoFaults& f) { f.click = ClickFault::unmap; }},
    {"crash-on-click", [](DemoFaults& f) { f.click = ClickFault::crash; }},
    {"no-key", [](DemoFaults& f) { f.no_key = true; }},
    {"crash-on-key", [](DemoFaults& f) { f.crash_on_key = true; }},
    {"ignore-close", [](DemoFaults& f) { f.ignore_close = true; }},
    {"list-fail", [](DemoFaults& f) { f.list_fail = true; }},
    {"list-crlf", [](DemoFaults& f) { f.list_crlf = true; }},
    {"list-invalid-utf8", [](DemoFaults& f) { f.list_invalid_utf8 = true; }},
    {"list-omit", [](DemoFaults& f) { f.list_omit = true; }},
    {"list-flood", [](DemoFaults& f) { f.list_flood = true; }},
    {"list-hang", [](DemoFaults& f) { f.list_hang = true; }},
    {"", [](DemoFaults&) {}},  // "a,,b" and a trailing comma are harmless
}};

// A whole decimal number in 0..max, nothing else.
std::optional<std::uint32_t> parse_number(std::string_view text, std::uint32_t max) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading space or plus sign and sets ec on overflow; the ptr check turns
    // away trailing text, so "12ms" fails although 12 was read.
    if (text.empty() || ec != std::errc{} || ptr != end || value > max) {
        return std::nullopt;
    }
    return value;
}

Result<void> apply_one(std::string_view item, DemoFaults& faults) {
    for (const auto& flag : FLAGS) {
        if (flag.name == item) {
            flag.apply(faults);
            return {};
        }
    }
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
        return fail("unknown fault '" + std::string(item) + "'");
    }
    const auto key = item.substr(0, colon);
    // Only the first colon splits, so "exit:1:2" gives the argument "1:2" and is reported as a bad
    // number.
    const auto arg = item.substr(colon + 1);
    const bool is_code = key == "exit" || key == "close-exit";
    const bool is_delay = key == "map-delay" || key == "close-delay";
    if (!is_code && !is_delay) {
        return fail("unknown fault '" + std::string(item) + "'");
    }
    const auto value = parse_number(arg, is_code ? 255U : 60000U);
    if (!value) {
        return fail("bad number in fault '" + std::string(item) + "'");
    }
    if (key == "exit") {
        // The cast loses nothing, since parse_number has already capped codes at 255.
        faults.exit_at_start = static_cast<std::uint8_t>(*value);
    } else if (key == "close-exit") {
        faults.close_exit = static_cast<std::uint8_t>(*value);
    } else if (key == "map-delay") {
        faults.map_delay = std::chrono::milliseconds(*value);
    } else {
        faults.close_delay = std::chrono::milliseconds(*value);
    }
    return {};
}

}  // namespace

Result<DemoFaults> parse_faults(std::string_view spec) {
    DemoFaults faults;
    while (true) {
        const auto comma = spec.find(',');
        // When no comma is left, substr(0, npos) yields the whole remainder, so the last item is
        // applied before the return.
        TRY_VOID(apply_one(spec.substr(0, comma), faults));
        if (comma == std::string_view::npos) {
            return faults;
        }
        spec.remove_prefix(comma + 1);
    }
}

std::optional<std::string_view> fault_widget() {
    const char* value = std::getenv("KORVEX_DEMO_FAULT_WIDGET");
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

Result<DemoFaults> faults_from_env(std::string_view widget) {
    const char* spec = std::getenv("KORVEX_DEMO_FAULT");
    // Parsing comes before the widget check, so a malformed spec is an error even in a run for a
    // widget the faults don't target.
    DemoFaults faults = TRY(parse_faults(spec == nullptr ? "" : spec));
    const auto only = fault_widget();
    if (!widget.empty() && only && *only != widget) {
        return DemoFaults{};  // another widget misbehaves, not this one
    }
    return faults;
}

}  // namespace korvex::demo
