// parse_args on arbitrary argument lists (the input split at NUL bytes), checked against a
// plain left-to-right reading of the command-line table.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "korvex/runner/run_config.hpp"

namespace {

// Feeds the same argument list to parse_args and to a simpler model, and aborts when they
// disagree. The input bytes become arguments, model_parse reads them into a Model, and the model's
// kind decides which alternative of the parser's result must be present and what is compared.
// Reading stops at the first error or help request, so later arguments cannot change the outcome.
std::vector<std::string> split_at_nul(std::string_view bytes) {
    std::vector<std::string> args;
    // Without this, empty input would give one empty argument instead of none.
    if (bytes.empty()) return args;
    for (;;) {
        const std::size_t nul = bytes.find('\0');
        args.emplace_back(bytes.substr(0, nul));
        if (nul == std::string_view::npos) return args;
        // Drops the piece and its NUL. After a trailing NUL the rest is empty and the next round
        // adds an empty argument, so "a\0" gives "a" and "".
        bytes.remove_prefix(nul + 1);
    }
}

// The limit by another road than the parser's digit loop: the standard library's unsigned
// conversion, which reports overflow itself and takes no sign, after one optional '+'.
std::optional<std::uint64_t> model_limit(std::string_view s) {
    // Only one sign goes: "+5" reads as 5, while "++5" and "-1" fail in from_chars.
    if (s.starts_with('+')) s.remove_prefix(1);
    std::uint64_t value = 0;
    const char* end = s.data() + s.size();
    const auto [stop, status] = std::from_chars(s.data(), end, value);
    // The stop test rejects trailing text such as "12x"; the status catches values above
    // 18446744073709551615.
    if (s.empty() || status != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// The defaults are part of the check: an empty argument list must yield exactly these values.
// message counts only for an error, the other fields only for a config.
struct Model {
    enum class Kind { config, usage, error } kind = Kind::config;
    std::string message;
    std::string demo, display = ":99", out = "test-results/results.csv", shots = "screenshots";
    std::optional<std::uint64_t> limit;
    std::optional<std::string> only;
    bool no_shots = false;
};

Model model_parse(const std::vector<std::string>& args) {
    Model m;
    const auto error = [&](std::string message) {
        m.kind = Model::Kind::error;
        m.message = std::move(message);
        return m;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only the presence of a next argument matters, not its look: "--demo --help" sets demo to
        // "--help". A repeated option overwrites the earlier value.
        const bool has_value = i + 1 < args.size();
        if (a == "--demo") {
            if (!has_value) return error("--demo needs PATH");
            m.demo = args[++i];
        } else if (a == "--display") {
            if (!has_value) return error("--display needs :N");
            m.display = args[++i];
        } else if (a == "--limit") {
            if (!has_value) return error("--limit needs N");
            m.limit = model_limit(args[++i]);
            // A malformed number gives the same message as a missing one.
            if (!m.limit) return error("--limit needs N");
        } else if (a == "--only") {
            if (!has_value) return error("--only needs NAME");
            m.only = args[++i];
        } else if (a == "--out") {
            if (!has_value) return error("--out needs PATH");
            m.out = args[++i];
        } else if (a == "--shots") {
            if (!has_value) return error("--shots needs DIR");
            m.shots = args[++i];
        } else if (a == "--no-shots") {
            m.no_shots = true;
        } else if (a == "-h" || a == "--help") {
            // "--help --bogus" is therefore usage, while "--bogus --help" is an error.
            m.kind = Model::Kind::usage;
            return m;
        } else {
            return error("unknown argument: " + a);
        }
    }
    return m;
}

// Aborts in every build, unlike assert, and libFuzzer saves the input when the process aborts.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    const korvex::ParseResult got = korvex::parse_args(args);
    const Model want = model_parse(args);
    switch (want.kind) {
        case Model::Kind::usage: check(std::holds_alternative<korvex::ShowUsage>(got)); break;
        case Model::Kind::error: {
            const auto* e = std::get_if<korvex::ArgError>(&got);
            check(e != nullptr && e->message == want.message);
            break;
        }
        case Model::Kind::config: {
            const auto* c = std::get_if<korvex::RunConfig>(&got);
            check(c != nullptr);
            // native() compares the path text exactly; path equality would treat "a//b" and "a/b"
            // as the same.
            check(c->demo.native() == want.demo && c->display == want.display && c->limit == want.limit &&
                  c->only == want.only && c->out.native() == want.out && c->shots.native() == want.shots &&
                  c->no_shots == want.no_shots);
            // The limit parser alone agrees with the one inside the argument loop.
            for (const std::string& a : args) check(korvex::parse_limit(a) == model_limit(a));
            break;
        }
    }
    return 0;
}
