// The single-threaded guard: shared borrows nest, any use that conflicts with a held borrow stops
// the program as a broken invariant.

#include <gtest/gtest.h>

#include "korvex/common/borrow_guard.hpp"

namespace korvex {
namespace {

TEST(BorrowGuard, SharedBorrowsNestAndReleaseForAnExclusiveOne) {
    BorrowGuard<int> guard(1);
    {
        auto a = guard.borrow();
        auto b = guard.borrow();
        EXPECT_EQ(*a + *b, 2);
    }
    *guard.borrow_mut() = 5;
    EXPECT_EQ(*guard.borrow(), 5);
}

TEST(BorrowGuardDeathTest, ConflictingNestedUseIsAnInternalError) {
    BorrowGuard<int> guard(0);
    EXPECT_EXIT(
        {
            auto held = guard.borrow();
            auto again = guard.borrow_mut();
        },
        ::testing::ExitedWithCode(101), "internal error: already borrowed");
    EXPECT_EXIT(
        {
            auto held = guard.borrow_mut();
            auto again = guard.borrow();
        },
        ::testing::ExitedWithCode(101), "internal error: already mutably borrowed");
}

}  // namespace
}  // namespace korvex
