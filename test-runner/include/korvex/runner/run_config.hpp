#pragma once
// The records every part of the runner shares: RunConfig, the parsed command line, and ResultRow,
// one widget's outcome and one line of the report. Also the argument parser, which never prints
// and never exits, so it can be driven by tests and fuzzers alike.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvex {

struct RunConfig {
    std::filesystem::path demo;  // empty until resolve_default_demo
    std::string display = ":99";
    std::optional<std::uint64_t> limit;
    std::optional<std::string> only;
    std::filesystem::path out = "test-results/results.csv";
    std::filesystem::path shots = "screenshots";
    bool no_shots = false;
};

struct ResultRow {
    std::string name{};
    std::string build{};
    std::string draw{};
    std::string hover{};
    std::string click{};
    std::string key{};
    std::string exit{};
    std::string notes{};
    std::string modal_pct{};
    std::string distinct{};
    std::string hover_diff{};
    std::string pressed_diff{};
    std::string released_diff{};
    std::string key_diff{};

    // True unless build, draw and exit are all exactly "PASS".
    [[nodiscard]] bool fails_build_draw_exit() const noexcept;

    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

inline constexpr std::string_view PASS = "PASS";
inline constexpr std::string_view FAIL = "FAIL";
inline constexpr std::string_view NORESP = "NORESP";

inline constexpr std::string_view USAGE =
    "usage: korvex-test-runner [--demo PATH] [--display :99] [--limit N] [--only NAME] "
    "[--out results.csv] [--shots DIR] [--no-shots]";

// What the command line asks for: a run, the usage line, or an error (message without the
// program-name prefix).
struct ShowUsage {};
struct ArgError {
    std::string message;
};
using ParseResult = std::variant<RunConfig, ShowUsage, ArgError>;

// The arguments after the program's own name. Arguments are byte strings: compared and kept
// exactly, whether or not they are valid UTF-8.
[[nodiscard]] ParseResult parse_args(std::span<const std::string> args);

// An unsigned decimal of at most 64 bits, with at most one leading "+"; nothing for anything else.
[[nodiscard]] std::optional<std::uint64_t> parse_limit(std::string_view text) noexcept;

// "korvex-demo" beside the running executable when something exists there, else the bare name.
[[nodiscard]] std::filesystem::path resolve_default_demo();

}  // namespace korvex
