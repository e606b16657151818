/*
 * Pins the wording of OS errors and checks that a fatal internal error ends the process with
 * status 101. The fatal calls run in a child process, so the test program itself survives them.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "korvex/core/error.hpp"
#include "korvex/core/internal_error.hpp"

namespace korvex {
namespace {

TEST(Error, OsErrorsReadAsTheSystemMessageAndTheNumber) {
    EXPECT_EQ(os_error(ENOENT).message, "No such file or directory (os error 2)");
    EXPECT_EQ(os_error(EACCES).message, "Permission denied (os error 13)");
}

TEST(InternalErrorDeathTest, StopsWithTheMessageTheLocationAndStatus101) {
    // The pattern names this test's own source file, so the reported location has to be the
    // caller's.
    EXPECT_EXIT(internal_error("broken invariant"), ::testing::ExitedWithCode(101),
                "internal error: broken invariant at .*error_test\\.cpp:[0-9]+");
    EXPECT_EXIT(verify(false, "checked"), ::testing::ExitedWithCode(101), "internal error: checked");
    EXPECT_EXIT(unreachable("batch_room flushed a non-matching batch"), ::testing::ExitedWithCode(101),
                "internal error: entered unreachable code: batch_room flushed a non-matching batch");
}

}  // namespace
}  // namespace korvex
