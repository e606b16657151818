// The runner's command line: every option, the value rules, the --limit grammar and the errors.

#include "korvex/runner/run_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// Hands the list to parse_args, which takes the arguments without a program name, so the first
// element is already an option. The result holds one of RunConfig, ShowUsage or ArgError. Tests
// assert the alternative before calling std::get, which would throw on a different one and hide
// the real mismatch.
ParseResult parse(std::vector<std::string> args) { return parse_args(args); }

// A result that is not an error gives a marker text instead of a null dereference, so an argument
// list accepted by mistake shows up as an ordinary string mismatch.
std::string error_of(const ParseResult& r) {
    const auto* e = std::get_if<ArgError>(&r);
    return e == nullptr ? std::string("<no error>") : e->message;
}

TEST(RunConfig, DefaultsFromNoArguments) {
    const auto r = parse({});
    ASSERT_TRUE(std::holds_alternative<RunConfig>(r));
    const auto& c = std::get<RunConfig>(r);
    EXPECT_TRUE(c.demo.empty());
    EXPECT_EQ(c.display, ":99");
    EXPECT_FALSE(c.limit);
    EXPECT_FALSE(c.only);
    EXPECT_EQ(c.out, "test-results/results.csv");
    EXPECT_EQ(c.shots, "screenshots");
    EXPECT_FALSE(c.no_shots);
}

TEST(RunConfig, EveryOptionSetsItsField) {
    const auto r = parse({"--demo", "d", "--display", ":5", "--limit", "3", "--only", "GtkButton", "--out", "o.csv",
                          "--shots", "s", "--no-shots"});
    ASSERT_TRUE(std::holds_alternative<RunConfig>(r));
    const auto& c = std::get<RunConfig>(r);
    EXPECT_EQ(c.demo, "d");
    EXPECT_EQ(c.display, ":5");
    // Comparing an optional with a plain value also checks presence: an empty optional is unequal
    // to 3.
    EXPECT_EQ(c.limit, 3U);
    EXPECT_EQ(c.only, "GtkButton");
    EXPECT_EQ(c.out, "o.csv");
    EXPECT_EQ(c.shots, "s");
    EXPECT_TRUE(c.no_shots);
}

TEST(RunConfig, ValuesAreTakenWhateverTheyLookLikeAndTheLastOneCounts) {
    // An option with a value takes the next argument unconditionally. Here --out swallows
    // "--limit", so no limit is parsed, and the -h after --only does not ask for help.
    const auto r = parse({"--out", "--limit", "--display", ":1", "--display", ":2", "--demo", "", "--only", "-h"});
    ASSERT_TRUE(std::holds_alternative<RunConfig>(r));
    const auto& c = std::get<RunConfig>(r);
    EXPECT_EQ(c.out, "--limit");
    EXPECT_EQ(c.display, ":2");
    EXPECT_TRUE(c.demo.empty());  // resolved later like an absent --demo
    EXPECT_EQ(c.only, "-h");
}

TEST(RunConfig, ArgumentsThatAreNotUtf8AreKeptAsBytes) {
    const auto r = parse({"--out", "r\xff.csv"});
    ASSERT_TRUE(std::holds_alternative<RunConfig>(r));
    EXPECT_EQ(std::get<RunConfig>(r).out.string(), "r\xff.csv");
    EXPECT_EQ(error_of(parse({"\xfe"})), "unknown argument: \xfe");
}

TEST(RunConfig, Errors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // --no-shots takes no value, so in the case that pairs it with --shots the second argument is
    // read as an option, and that option then lacks its own value.
    const Case cases[] = {
        {{"--out=x"}, "unknown argument: --out=x"},
        {{""}, "unknown argument: "},
        {{"-o"}, "unknown argument: -o"},
        {{"--Help"}, "unknown argument: --Help"},
        {{"--demo"}, "--demo needs PATH"},
        {{"--display"}, "--display needs :N"},
        {{"--limit"}, "--limit needs N"},
        {{"--only"}, "--only needs NAME"},
        {{"--out"}, "--out needs PATH"},
        {{"--shots"}, "--shots needs DIR"},
        {{"--no-shots", "--shots"}, "--shots needs DIR"},
        {{"bogus", "-h"}, "unknown argument: bogus"},      // the first error wins over a later -h
        {{"--limit", "x", "bogus"}, "--limit needs N"},    // parsing stops at the first error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of(parse(c.args)), c.message);
    }
}

TEST(RunConfig, HelpEndsParsingAtOnce) {
    for (const char* h : {"-h", "--help"}) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(std::holds_alternative<ShowUsage>(parse({h, "bogus"})));
        // The last --limit has no value and would be an error if parsing got that far.
        EXPECT_TRUE(std::holds_alternative<ShowUsage>(parse({"--limit", "2", h, "--limit"})));
    }
}

// The accepted form is at most one plus sign, then one or more ASCII digits, with a value that
// fits 64 bits.
TEST(RunConfig, LimitGrammar) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // The largest 64-bit value. One more, ending in 616, must be refused rather than wrap to 0.
    // Leading zeros are legal, so the length of the text cannot decide overflow:
    // 018446744073709551615 has 21 characters and still fits.
    static constexpr std::uint64_t MAX = 18446744073709551615ULL;
    const Case cases[] = {
        {"0", 0},
        {"+5", 5},
        {"007", 7},
        {"+0", 0},
        {"18446744073709551615", MAX},
        {"+18446744073709551615", MAX},
        {"018446744073709551615", MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1a", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // The same text is checked directly and through the option, where an empty optional has to
        // become the error message.
        EXPECT_EQ(parse_limit(c.text), c.value);
        const auto r = parse({"--limit", c.text});
        if (c.value) {
            ASSERT_TRUE(std::holds_alternative<RunConfig>(r));
            EXPECT_EQ(std::get<RunConfig>(r).limit, c.value);
        } else {
            EXPECT_EQ(error_of(r), "--limit needs N");
        }
    }
}

TEST(ResultRow, PassingNeedsExactlyPassInBuildDrawAndExit) {
    ResultRow row{.name = "W", .build = "PASS", .draw = "PASS", .hover = "NORESP", .click = "FAIL", .key = "FAIL",
                  .exit = "PASS"};
    EXPECT_FALSE(row.fails_build_draw_exit());
    // Each round spoils one field of a fresh copy, so a true result can come from that field
    // alone. The base row passes although hover, click and key do not.
    for (auto field : {&ResultRow::build, &ResultRow::draw, &ResultRow::exit}) {
        for (const char* other : {"pass", "PASS ", "FAIL", ""}) {
            ResultRow r = row;
            r.*field = other;
            EXPECT_TRUE(r.fails_build_draw_exit()) << other;
        }
    }
}

}  // namespace
}  // namespace korvex
