// The graphics-context pool switched off: AMBRIT_NO_GC_POOL is read once per process, so it is set
// here before anything can read it, to the empty string, which counts as present.

#include <cstdlib>

#include <gtest/gtest.h>

#include "backend_support.hpp"

namespace korvex {
namespace {

const bool POOL_OFF = setenv("AMBRIT_NO_GC_POOL", "", 1) == 0;

TEST(GcPoolOff, NeverGivesAContextAndSendsNothing) {
    ASSERT_TRUE(POOL_OFF);
    backend_test::Desk desk;
    const auto before = backend_test::mark(*desk.conn);
    EXPECT_EQ(desk.conn->pooled_gc(desk.painter->gc(), desk.window, 0xFF0000, 1, 0), std::nullopt);
    EXPECT_EQ(backend_test::sent_since(*desk.conn, before), 0U);

    // The painter then draws through its own context: one ChangeGC for the colour, one PolyFillRectangle.
    const auto drawing = backend_test::mark(*desk.conn);
    desk.painter->fill_rect(0, 0, 4, 4, 255, 0, 0);
    desk.painter->flush_batch();
    EXPECT_EQ(backend_test::sent_since(*desk.conn, drawing), 2U);
    EXPECT_EQ(desk.conn->stats.change_gc_sent, 1U);
    EXPECT_EQ(desk.pixel_at(1, 1), backend_test::RED);
}

}  // namespace
}  // namespace korvex
