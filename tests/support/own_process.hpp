#pragma once
// Runs a test body in a child process of its own, for state that is process-wide and write-once
// (the first caller's answer sticks for the life of the process). The child exits 1 when one of
// its expectations failed, and the parent expects it to exit 0.

#include <cstdlib>

#include <gtest/gtest.h>

namespace korvex::testing {

template <class F>
void in_own_process(F body) {
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace korvex::testing
