#include "korvex/runner/run_config.hpp"

#include <system_error>

#include "korvex/common/posix.hpp"

namespace korvex {

bool ResultRow::fails_build_draw_exit() const noexcept { return build != PASS || draw != PASS || exit != PASS; }

std::optional<std::uint64_t> parse_limit(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

namespace {

enum class Field : std::uint8_t { demo, display, limit, only, out, shots };

struct ValueOption {
    std::string_view name;
    std::string_view missing;  // the message when no value follows, or the value is bad
    Field field;
};

constexpr ValueOption VALUE_OPTIONS[] = {
    {"--demo", "--demo needs PATH", Field::demo},     {"--display", "--display needs :N", Field::display},
    {"--limit", "--limit needs N", Field::limit},     {"--only", "--only needs NAME", Field::only},
    {"--out", "--out needs PATH", Field::out},        {"--shots", "--shots needs DIR", Field::shots},
};

}  // namespace

ParseResult parse_args(std::span<const std::string> args) {
    RunConfig config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-shots") {
            config.no_shots = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            return ShowUsage{};
        }
        const ValueOption* option = nullptr;
        for (const auto& o : VALUE_OPTIONS) {
            if (arg == o.name) {
                option = &o;
                break;
            }
        }
        if (option == nullptr) {
            return ArgError{"unknown argument: " + arg};
        }
        // The value is the next argument whatever it looks like; it is missing only at the end.
        if (i + 1 >= args.size()) {
            return ArgError{std::string(option->missing)};
        }
        const std::string& value = args[++i];
        switch (option->field) {
            case Field::demo: config.demo = value; break;
            case Field::display: config.display = value; break;
            case Field::limit:
                config.limit = parse_limit(value);
                if (!config.limit) {
                    return ArgError{std::string(option->missing)};
                }
                break;
            case Field::only: config.only = value; break;
            case Field::out: config.out = value; break;
            case Field::shots: config.shots = value; break;
        }
    }
    return config;
}

std::filesystem::path resolve_default_demo() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.has_parent_path()) {
        const auto candidate = self.parent_path() / "korvex-demo";
        if (posix::stat(candidate)) {
            return candidate;
        }
    }
    return "korvex-demo";
}

}  // namespace korvex
