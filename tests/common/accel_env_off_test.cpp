// The presenter's switches from the environment, each read once per process, so they are set here
// before anything can read them: AMBRIT_ACCEL "off" and AMBRIT_XRENDER "off".

#include <cstdlib>

#include <gtest/gtest.h>

#include "backend_support.hpp"
#include "korvex/common/accel_x11.hpp"
#include "korvex/core/accel.hpp"

namespace korvex {
namespace {

const bool SWITCHED_OFF = setenv("AMBRIT_ACCEL", "off", 1) == 0 && setenv("AMBRIT_XRENDER", "off", 1) == 0;

RenderedShape solid4() {
    ScratchVec<std::uint32_t> pixels(16, 0xFF0000);
    ScratchVec<std::uint8_t> coverage(16, 255);
    return RenderedShape(std::move(pixels), std::move(coverage), 4, 4, 0);
}

TEST(AccelEnvOff, AccelOffAnswersFalseAndLeavesTheBatchPending) {
    ASSERT_TRUE(SWITCHED_OFF);
    backend_test::Desk desk;
    desk.painter->fill_rect(0, 0, 5, 5, 255, 0, 0);
    const auto before = backend_test::mark(*desk.conn);
    EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid4(), 1, Rgb{255, 255, 255}));
    EXPECT_EQ(backend_test::sent_since(*desk.conn, before), 0U);
    EXPECT_TRUE(desk.painter->pending());
}

TEST(AccelEnvOff, XrenderOffAnswersFalseWithoutDisabling) {
    ASSERT_TRUE(SWITCHED_OFF);
    backend_test::Desk desk;
    set_accel_mode_override(1);
    const auto before = backend_test::mark(*desk.conn);
    EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid4(), 1, Rgb{255, 255, 255}));
    EXPECT_EQ(backend_test::sent_since(*desk.conn, before), 0U);
    EXPECT_FALSE(with_accel_state().borrow()->disabled);

    // Auto goes on to the shared-memory path, which only checks the fit.
    set_accel_mode_override(3);
    EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid4(), 1, Rgb{255, 255, 255}));
    EXPECT_TRUE(with_accel_state().borrow()->fits);
    set_accel_mode_override(-1);
}

}  // namespace
}  // namespace korvex
