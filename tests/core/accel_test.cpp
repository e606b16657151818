/*
 * Checks how the acceleration settings are read from the environment, how long an answer is kept,
 * and which state belongs to a single thread. Cases that depend on a first read run in a child
 * process, which sets a variable, asks twice with a change in between, and reports through its
 * exit code. The remaining tests run in the parent and start threads to show that the mode
 * override and the counters are not shared.
 */
#include "korvex/core/accel.hpp"

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// The process-wide settings are filled once per process, so every case that depends on the
// environment at first use runs in a fresh copy of this binary (the re-executing death-test style).
class AccelEnv : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void set_or_unset(const char* name, const char* value) {
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

TEST_F(AccelEnv, ModeFromTheEnvironmentIsExactAndCaseSensitive) {
    struct Case {
        const char* value;
        int mode;
    };
    // Four spellings are recognised, and they must match exactly. Anything else, including an
    // empty or unset variable, gives 3.
    static constexpr Case CASES[] = {
        {"0", 0},    {"off", 0},    {"xrender", 1}, {"shm", 2},  {"OFF", 3},    {"Xrender", 3},
        {" off", 3}, {"00", 3},     {"shm ", 3},    {"", 3},     {nullptr, 3},  {"\xff", 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        // The exit code is the mode itself; 100 lies outside the expected values and reports that
        // the second answer differed from the first.
        EXPECT_EXIT(
            {
                set_or_unset("AMBRIT_ACCEL", c.value);
                const int first = accel_mode();
                setenv("AMBRIT_ACCEL", "shm", 1);  // read once: later changes are ignored
                std::_Exit(accel_mode() == first ? first : 100);
            },
            ::testing::ExitedWithCode(c.mode), "");
    }
}

TEST_F(AccelEnv, CachedFlagsKeepTheirFirstAnswer) {
    struct Case {
        const char* name;
        const char* first;
        const char* later;
        int first_off;
        int later_off;
    };
    // In the first four rows the second answer repeats the first, whatever the variable has
    // become. In the last two it follows the change.
    static constexpr Case CASES[] = {
        {"AMBRIT_XRENDER", "off", "on", 1, 1},
        {"AMBRIT_SIMD", "0", nullptr, 1, 1},
        {"AMBRIT_SHM", "1", "off", 0, 0},
        {"AMBRIT_XRENDER", "OFF", "0", 0, 0},
        // Any other name is read again on every call.
        {"KORVEX_TEST_FLAG", "off", "on", 1, 0},
        {"KORVEX_TEST_FLAG", "no", "0", 0, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.first);
        // Both answers are packed into one exit code, the first worth 2 and the second 1. Off then
        // on for KORVEX_TEST_FLAG gives 2, while AMBRIT_XRENDER gives 3 because it stays off.
        EXPECT_EXIT(
            {
                set_or_unset(c.name, c.first);
                const bool a = env_flag_off(c.name);
                set_or_unset(c.name, c.later);
                const bool b = env_flag_off(c.name);
                std::_Exit((a ? 2 : 0) + (b ? 1 : 0));
            },
            ::testing::ExitedWithCode(c.first_off * 2 + c.later_off), "");
    }
    // Words that merely suggest "off" do not switch the flag off, and neither does an empty value.
    for (const char* value : {"false", "no", "1", ""}) {
        SCOPED_TRACE(value);
        EXPECT_EXIT((setenv("AMBRIT_XRENDER", value, 1), std::_Exit(env_flag_off("AMBRIT_XRENDER") ? 1 : 0)),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(AccelEnv, SimdSettingFollowsTheFirstAnswer) {
    struct Case {
        const char* value;
        int allowed;
    };
    static constexpr Case CASES[] = {{"0", 0}, {"off", 0}, {"on", 1}, {nullptr, 1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        // The second setting is chosen to contradict the first: an unset variable becomes "off",
        // and a set one is removed. An answer that was read again would change for "0" and "off",
        // and also for the unset case.
        EXPECT_EXIT(
            {
                set_or_unset("AMBRIT_SIMD", c.value);
                const bool first = simd_allowed();
                set_or_unset("AMBRIT_SIMD", c.value == nullptr ? "off" : nullptr);
                std::_Exit(simd_allowed() == first ? (first ? 1 : 0) : 100);
            },
            ::testing::ExitedWithCode(c.allowed), "");
    }
}

TEST(Accel, OverrideIsPerThreadAndUnchecked) {
    // Read before any override, so it is the value that other threads should see and that clearing
    // the override should bring back.
    const int process = accel_mode();
    set_accel_mode_override(7);
    EXPECT_EQ(accel_mode(), 7);
    int other = -1;
    std::thread([&] { other = accel_mode(); }).join();
    EXPECT_EQ(other, process);
    // 0 is a real override, not a way to clear it; the negative value further down does that.
    set_accel_mode_override(0);
    EXPECT_EQ(accel_mode(), 0);
    set_accel_mode_override(-5);
    EXPECT_EQ(accel_mode(), process);
}

TEST(Accel, CountersArePerThread) {
    AccelStats mine{};
    AccelStats other{};
    // A new thread starts from zero, whatever other tests have counted on the main thread.
    std::thread([&] {
        EXPECT_EQ(accel_stats(), (AccelStats{0, 0, 0}));
        count_xrender_present();
        count_xrender_present();
        count_shm_present();
        bump_third_accel_counter();
        mine = accel_stats();
        // Runs while the outer thread already holds counts of its own, so shared counters would
        // show up in its result.
        std::thread([&] {
            count_shm_present();
            other = accel_stats();
        }).join();
    }).join();
    EXPECT_EQ(mine, (AccelStats{2, 1, 1}));
    EXPECT_EQ(other, (AccelStats{0, 1, 0}));
}

}  // namespace
}  // namespace korvex
