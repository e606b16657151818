// The accelerated presenter against private Xvfb servers with and without RENDER and of depth 16:
// what it sends (sequence numbers), what it keeps, and what the window shows.

#include <vector>

#include <gtest/gtest.h>

#include "backend_support.hpp"
#include "korvex/common/accel_x11.hpp"
#include "korvex/core/accel.hpp"

namespace korvex {
namespace {

using backend_test::Desk;
using backend_test::mark;
using backend_test::sent_since;

// A solid w x h shape of one colour and one coverage.
RenderedShape solid(std::int32_t w, std::int32_t h, std::uint32_t rgb, std::uint8_t coverage = 255) {
    // Both buffers get exactly n entries, so a width of 0 gives a shape with two empty buffers,
    // which the refusal test relies on.
    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    ScratchVec<std::uint32_t> pixels(n, rgb);
    ScratchVec<std::uint8_t> cover(n, coverage);
    return RenderedShape(std::move(pixels), std::move(cover), w, h, 0);
}

constexpr Rgb WHITE_BG{255, 255, 255};

// Every test starts with the process mode and leaves it so.
class PresenterTest : public ::testing::Test {
protected:
    // Mode 1 is the path counted in xrender_presents. TearDown runs even after a failed ASSERT, so
    // the override does not leak into the next test.
    void SetUp() override { set_accel_mode_override(1); }
    void TearDown() override { set_accel_mode_override(-1); }
    // The borrow is a temporary that ends with this statement, so the returned reference does not
    // block a later exclusive borrow. It shows the live state: a present between two reads changes
    // it.
    [[nodiscard]] static const AccelState& state() { return *with_accel_state().borrow(); }
};

TEST_F(PresenterTest, CachedShapeCostsOneComposite) {
    Desk desk;
    const Painter& p = *desk.painter;
    const RenderedShape red = solid(6, 4, 0xFF0000);
    // The counters may already stand above zero from other tests, so only the difference from this
    // value is compared.
    const auto presents = accel_stats().xrender_presents;
    ASSERT_TRUE(p.present_shape_accelerated(20, 30, red, 1, WHITE_BG));
    EXPECT_EQ(state().images.size(), 1U);
    EXPECT_TRUE(state().composite_probed);

    // The mark comes after the first present, which pays for the probe and the upload. From here
    // the image is cached under key 1 and one composite request is left.
    const auto before = mark(*desk.conn);
    ASSERT_TRUE(p.present_shape_accelerated(60, 30, red, 1, WHITE_BG));
    EXPECT_EQ(sent_since(*desk.conn, before), 1U);
    EXPECT_EQ(accel_stats().xrender_presents - presents, 2U);
    // The 6 x 4 shape at (20, 30) covers x 20 to 25 and y 30 to 33, so (25, 33) is its last pixel
    // and (26, 33) lies just outside. Reading pixels sends requests too, so these checks must
    // follow the count.
    EXPECT_EQ(desk.pixel_at(25, 33), backend_test::RED);
    EXPECT_EQ(desk.pixel_at(65, 33), backend_test::RED);
    EXPECT_EQ(desk.pixel_at(26, 33), backend_test::WHITE);

    // The key names the content: another shape under the same key shows the first one.
    ASSERT_TRUE(p.present_shape_accelerated(100, 30, solid(6, 4, 0x0000FF), 1, WHITE_BG));
    EXPECT_EQ(desk.pixel_at(100, 30), backend_test::RED);
}

TEST_F(PresenterTest, CoverageBlendsOverWhatIsThere) {
    Desk desk;
    // Half-covered red over white, uploaded as premultiplied ARGB and composited Over the window.
    const RenderedShape half = solid(4, 4, 0xFF8080, 128);
    ASSERT_TRUE(desk.painter->present_shape_accelerated(10, 10, half, 7, WHITE_BG));
    // The shape's colour already holds the white background. Blended once more at 128/255, 0x80
    // would give about 64 + 127 = 191; the 128 expected here needs the background's share taken
    // out before the composite.
    const auto px = desk.pixel_at(11, 11);
    EXPECT_EQ(px[0], 255);
    EXPECT_NEAR(px[1], 128, 2);
    EXPECT_NEAR(px[2], 128, 2);
}

TEST_F(PresenterTest, RefusalsSendNothing) {
    Desk desk;
    const Painter& p = *desk.painter;
    RenderedShape short_coverage = solid(4, 4, 0xFF0000);
    short_coverage.coverage.pop_back();
    // This rectangle waits unsent in the painter's batch, which makes a flush visible: a refusal
    // that flushes empties pending(), one that returns earlier leaves it filled.
    p.fill_rect(0, 0, 5, 5, 255, 0, 0);
    struct Case {
        const char* what;
        std::int32_t mode;
        const RenderedShape* shape;
        bool flushes;
    };
    const RenderedShape empty = solid(0, 4, 0);
    const RenderedShape fine = solid(4, 4, 0xFF0000);
    // The order matters: the unknown mode flushes the batch that the three cases before it expect
    // to find still pending, so it has to come last.
    const Case cases[] = {
        {"mode off", 0, &fine, false},
        {"width 0", 1, &empty, false},
        {"coverage one short", 1, &short_coverage, false},
        {"unknown mode", 5, &fine, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_accel_mode_override(c.mode);
        const auto before = mark(*desk.conn);
        EXPECT_FALSE(p.present_shape_accelerated(0, 0, *c.shape, 9, WHITE_BG));
        // A flush sends the batch and first makes its pooled context.
        EXPECT_EQ(sent_since(*desk.conn, before), c.flushes ? 2U : 0U);
        EXPECT_EQ(p.pending().has_value(), !c.flushes);
    }
}

TEST_F(PresenterTest, Depth16AnswersFalseWithoutDisabling) {
    Desk desk(backend_test::small_server(16));
    // The second round shows that the first refusal left nothing behind: the depth is refused
    // again without a request, and the path is not marked disabled as it is without RENDER.
    for (int i = 0; i < 2; ++i) {
        const auto before = mark(*desk.conn);
        EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid(4, 4, 0xFF0000), 1, WHITE_BG));
        EXPECT_EQ(sent_since(*desk.conn, before), 0U);
        EXPECT_FALSE(state().disabled);
    }
}

TEST_F(PresenterTest, NoRenderDisablesThePath) {
    Desk desk(backend_test::small_server(24, {"-extension", "RENDER"}));
    EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid(4, 4, 0xFF0000), 1, WHITE_BG));
    EXPECT_TRUE(state().disabled);
    EXPECT_TRUE(desk.conn->check_connection());  // the connection survives the missing extension
    // The first call may send requests while it finds RENDER absent, so the mark is taken after
    // it. Once disabled is set, a call under a new key costs nothing.
    const auto before = mark(*desk.conn);
    EXPECT_FALSE(desk.painter->present_shape_accelerated(0, 0, solid(4, 4, 0xFF0000), 2, WHITE_BG));
    EXPECT_EQ(sent_since(*desk.conn, before), 0U);
}

TEST_F(PresenterTest, The257thKeyFreesEveryCachedImage) {
    Desk desk;
    const Painter& p = *desk.painter;
    const RenderedShape shape = solid(2, 2, 0x00FF00);
    // Key 0 also pays for the one-time setup, so the cost of an upload with its composite is
    // measured on key 1.
    ASSERT_TRUE(p.present_shape_accelerated(0, 0, shape, 0, WHITE_BG));
    auto before = mark(*desk.conn);
    ASSERT_TRUE(p.present_shape_accelerated(0, 0, shape, 1, WHITE_BG));
    const std::uint32_t upload_and_composite = sent_since(*desk.conn, before);
    for (std::uint64_t key = 2; key < ACCEL_IMAGE_LIMIT; ++key) {
        ASSERT_TRUE(p.present_shape_accelerated(0, 0, shape, key, WHITE_BG));
    }
    EXPECT_EQ(state().images.size(), ACCEL_IMAGE_LIMIT);

    before = mark(*desk.conn);
    ASSERT_TRUE(p.present_shape_accelerated(0, 0, shape, 9999, WHITE_BG));
    // Two requests for each of the ACCEL_IMAGE_LIMIT images freed, then the usual upload and
    // composite for key 9999, which is left as the only entry.
    EXPECT_EQ(sent_since(*desk.conn, before), 2 * ACCEL_IMAGE_LIMIT + upload_and_composite);
    EXPECT_EQ(state().images.size(), 1U);
    EXPECT_EQ(desk.pixel_at(1, 1), (std::array<std::uint8_t, 3>{0, 255, 0}));
}

TEST_F(PresenterTest, AnotherConnectionStartsAfresh) {
    Desk desk;
    auto second = X11Conn::connect();
    ASSERT_TRUE(second);
    auto made = second->create_window(0, 0, 50, 50, "second", 0);
    ASSERT_TRUE(made);
    auto other = Painter::on_window(*second, made->window);
    ASSERT_TRUE(other);
    const RenderedShape shape = solid(3, 3, 0xFF0000);

    ASSERT_TRUE(desk.painter->present_shape_accelerated(0, 0, shape, 1, WHITE_BG));
    // The state belongs to one connection at a time. Key 1 is cached for the first connection, yet
    // the second has to set up anew, and going back to the first costs the full setup again.
    for (const auto& [conn, painter] : {std::pair{&*second, &*other}, std::pair{desk.conn.get(), desk.painter.get()}}) {
        const auto before = mark(*conn);
        ASSERT_TRUE(painter->present_shape_accelerated(0, 0, shape, 1, WHITE_BG));
        EXPECT_GT(sent_since(*conn, before), 5U);  // formats, upload, window picture, probe
        EXPECT_EQ(state().identity, conn->identity.value());
        EXPECT_EQ(state().images.size(), 1U);
    }
}

TEST_F(PresenterTest, AReopenedConnectionIsAnotherOne) {
    // A new connection may sit where a closed one was, and the server usually hands it the same
    // resource ids, so even the window id repeats: its state must not be taken for the old one's.
    Desk desk;
    const RenderedShape shape = solid(3, 3, 0xFF0000);
    ASSERT_TRUE(desk.painter->present_shape_accelerated(0, 0, shape, 1, WHITE_BG));
    desk.painter.reset();
    desk.conn.reset();
    auto reopened = X11Conn::connect();
    ASSERT_TRUE(reopened);
    desk.conn = std::make_unique<X11Conn>(std::move(*reopened));
    auto made = desk.conn->create_window(0, 0, 50, 50, "again", 0);
    ASSERT_TRUE(made);
    desk.window = made->window;
    // The painter is made only after the connection has moved to its final place. The window id is
    // replaced as well, because pixel_at captures through it.
    desk.painter = std::make_unique<Painter>(std::move(*Painter::on_window(*desk.conn, made->window)));
    ASSERT_TRUE(desk.painter->present_shape_accelerated(5, 5, shape, 1, WHITE_BG));
    EXPECT_EQ(desk.pixel_at(6, 6), backend_test::RED);
}

TEST_F(PresenterTest, PositionsTravelAsSixteenBits) {
    Desk desk;
    // 65556 arrives as 20; 40000 as -25536, off the window.
    ASSERT_TRUE(desk.painter->present_shape_accelerated(65556, 10, solid(2, 2, 0xFF0000), 3, WHITE_BG));
    // The call still succeeds although nothing of it can be seen.
    ASSERT_TRUE(desk.painter->present_shape_accelerated(40000, 40, solid(2, 2, 0xFF0000), 3, WHITE_BG));
    EXPECT_EQ(desk.pixel_at(20, 10), backend_test::RED);
    EXPECT_EQ(desk.pixel_at(19, 10), backend_test::WHITE);
}

TEST(PresenterBytes, EachByteOrder) {
    // The buffer is used twice, so the second call must replace the four bytes of the first, not
    // append to them.
    std::vector<std::uint8_t> out;
    const std::uint32_t word[] = {0x80102030};
    argb_to_image_bytes(word, ImageByteOrder::msb_first, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x80, 0x10, 0x20, 0x30}));
    argb_to_image_bytes(word, ImageByteOrder::lsb_first, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x80}));
}

TEST_F(PresenterTest, SharedMemoryPathOnlyChecksTheFit) {
    Desk desk;
    set_accel_mode_override(2);
    const auto shm = accel_stats().shm_presents;
    // In the 200 x 100 window 190 + 20 and 90 + 20 pass both edges, while the same shape at (10,
    // 10) ends at 30. Only fits tells the two calls apart: both answer false, present nothing and
    // cache nothing.
    EXPECT_FALSE(desk.painter->present_shape_accelerated(190, 90, solid(20, 20, 0), 1, WHITE_BG));
    EXPECT_FALSE(state().fits);
    EXPECT_FALSE(desk.painter->present_shape_accelerated(10, 10, solid(20, 20, 0), 1, WHITE_BG));
    EXPECT_TRUE(state().fits);
    EXPECT_EQ(accel_stats().shm_presents, shm);
    EXPECT_TRUE(state().images.empty());
}

}  // namespace
}  // namespace korvex
