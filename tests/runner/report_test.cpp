// The report's text and file, the fixed-point forms, the progress line and the summary.

#include "korvex/runner/report.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace korvex {
namespace {

ResultRow row(std::string name, std::string build, std::string draw, std::string exit) {
    return ResultRow{.name = std::move(name), .build = std::move(build), .draw = std::move(draw), .hover = "PASS",
                     .click = "NORESP", .key = "PASS", .exit = std::move(exit)};
}

TEST(Report, CsvQuote) {
    struct Case {
        std::string_view field;
        std::string_view written;
    };
    static constexpr Case CASES[] = {
        {"", ""},
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"\r", "\r"},
        {"a\r\nb", "\"a\r\nb\""},
        {"semi; colon", "semi; colon"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.field));
        EXPECT_EQ(csv_quote(c.field), c.written);
    }
}

TEST(Report, FixedFormsRoundTheExactValueHalfToEven) {
    struct Case {
        double value;
        int digits;
        std::string_view text;
    };
    static constexpr Case CASES[] = {
        {99.96, 1, "100.0"}, {3.04, 1, "3.0"},  {0.0, 1, "0.0"},   {100.0, 1, "100.0"},
        {0.25, 1, "0.2"},    {0.75, 1, "0.8"},  {0.35, 1, "0.3"},  // 0.35 is just below one half
        {0.45, 1, "0.5"},    // 0.45 is just above
        {0.5, 0, "0"},       {1.5, 0, "2"},     {2.5, 0, "2"},     {3.5, 0, "4"},
        {2.4999, 0, "2"},    {2.5000001, 0, "3"}, {1234.0, 0, "1234"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_fixed(c.value, c.digits), c.text);
    }
}

TEST(Report, ElapsedSecondsAreWholeSecondsPlusNanoseconds) {
    using namespace std::chrono;
    EXPECT_EQ(elapsed_seconds(seconds(2) + nanoseconds(500'000'000)), 2.5);
    EXPECT_EQ(format_fixed(elapsed_seconds(seconds(2) + milliseconds(500)), 0), "2");
    EXPECT_EQ(format_fixed(elapsed_seconds(seconds(3) + milliseconds(500)), 0), "4");
    EXPECT_EQ(format_fixed(elapsed_seconds(nanoseconds(0)), 0), "0");
}

TEST(Report, TextHasHeaderAndQuotedRowsEachEndingInALineFeed) {
    ResultRow a = row("GtkButton", "PASS", "PASS", "PASS");
    a.notes = "minimal but real click response (12 px)";
    a.modal_pct = "97.3";
    a.distinct = "14";
    a.hover_diff = "300";
    a.pressed_diff = "12";
    a.released_diff = "3";
    a.key_diff = "0";
    ResultRow b = row("W", "FAIL", "FAIL", "FAIL");
    b.notes = "note, with \"quotes\"";
    const ResultRow rows[] = {a, b};
    EXPECT_EQ(report_text(rows),
              "name,build,draw,hover,click,key,exit,notes,modal_pct,distinct,hover_diff,pressed_diff,released_diff,"
              "key_diff\n"
              "GtkButton,PASS,PASS,PASS,NORESP,PASS,PASS,minimal but real click response (12 px),97.3,14,300,12,3,0\n"
              "W,FAIL,FAIL,PASS,NORESP,PASS,FAIL,\"note, with \"\"quotes\"\"\",,,,,,\n");
}

TEST(Report, WriteCreatesTheFolderAndReplacesTheWholeFile) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("report_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const auto out = dir / "a" / "b" / "results.csv";
    const ResultRow two[] = {row("A", "PASS", "PASS", "PASS"), row("B", "PASS", "PASS", "PASS")};
    ASSERT_TRUE(write_report(out, two));
    const ResultRow one[] = {row("C", "PASS", "PASS", "PASS")};
    ASSERT_TRUE(write_report(out, one));
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), report_text(one));  // nothing of the longer earlier text is left
    std::filesystem::remove_all(dir);
}

TEST(Report, WriteFailureGivesTheSystemsText) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("report_dir_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const ResultRow rows[] = {row("A", "PASS", "PASS", "PASS")};
    const auto r = write_report(dir, rows);  // a folder cannot be written as a file
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Is a directory (os error 21)");
    std::filesystem::remove_all(dir);
}

TEST(Report, ProgressLineAndSummary) {
    ResultRow failing = row("Bad", "PASS", "FAIL", "PASS");
    failing.hover = "NORESP";
    const ResultRow rows[] = {row("A", "PASS", "PASS", "PASS"), failing, row("C", "FAIL", "FAIL", "FAIL")};
    EXPECT_EQ(progress_line(25, 563, 41.5, rows), "[25/563] 42s elapsed; build+draw+exit PASS so far: 1");
    EXPECT_EQ(summary_text(3, 2.5, rows, "test-results/results.csv"),
              "DONE 3 in 2s\n"
              "build+draw+exit PASS: 1/3  hover PASS: 2  click PASS: 0  key PASS: 3\n"
              "failing build/draw/exit: Bad, C\n"
              "results: test-results/results.csv\n");
    EXPECT_EQ(summary_text(0, 0.4, {}, "x.csv"),
              "DONE 0 in 0s\n"
              "build+draw+exit PASS: 0/0  hover PASS: 0  click PASS: 0  key PASS: 0\n"
              "results: x.csv\n");
    EXPECT_EQ(failing_names(rows), (std::vector<std::string>{"Bad", "C"}));
}

}  // namespace
}  // namespace korvex
