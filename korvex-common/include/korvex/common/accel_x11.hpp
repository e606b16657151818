#pragma once
// The accelerated presenter: puts a RenderedShape on a Painter's window through the X Rendering
// Extension. A shape is uploaded once per key as a 32-bit ARGB pixmap whose alpha is its coverage
// and composited with Over onto a picture of the window; a false answer means nothing was
// presented, so the caller draws the shape another way. The state is per thread and belongs to
// one X11Conn at a time: the first presentation through another connection forgets it (without
// freeing the other connection's server resources).

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvex/common/borrow_guard.hpp"
#include "korvex/common/painter.hpp"
#include "korvex/common/x11_conn.hpp"
#include "korvex/core/accel.hpp"
#include "korvex/core/fasthash.hpp"
#include "korvex/core/rendered_shape.hpp"
#include "korvex/core/rgb.hpp"

namespace korvex {

// An uploaded shape on the server.
struct AccelImage {
    std::uint32_t picture = 0;
    std::uint32_t pixmap = 0;
};

inline constexpr std::size_t ACCEL_IMAGE_LIMIT = 256;

struct AccelState {
    std::unordered_map<std::uint32_t, std::uint32_t, FxBuildHasher> window_pictures;
    std::unordered_map<std::uint64_t, AccelImage, FxBuildHasher> images;
    std::optional<std::uint64_t> identity;  // ConnIdentity of the connection the tables belong to
    std::uint32_t argb32_format = 0;        // 0: not queried yet
    std::uint32_t window_format = 0;
    bool disabled = false;
    bool composite_probed = false;
    bool fits = false;

    // The RENDER path; false when nothing was presented.
    [[nodiscard]] bool present_xrender(const Painter& painter, std::int32_t x, std::int32_t y,
                                       const RenderedShape& shape, std::uint64_t key, Rgb background);
    // The shared-memory path: records in `fits` whether the shape lies inside the window and
    // always answers false.
    [[nodiscard]] bool probe_shm_fit(const Painter& painter, std::int32_t x, std::int32_t y,
                                     const RenderedShape& shape);

private:
    [[nodiscard]] bool learn_formats(const X11Conn& conn);
    // Uploads the shape under `key` (purging the cache when it is full) and gives its picture.
    [[nodiscard]] std::optional<std::uint32_t> upload(const X11Conn& conn, const RenderedShape& shape,
                                                      std::uint64_t key, Rgb background);
};

// The calling thread's state, made in its initial form at the thread's first use. Asking for it
// while the thread's storage is being torn down is an internal error.
[[nodiscard]] BorrowGuard<AccelState>& with_accel_state();

// The dispatcher for `mode` (accel_mode's value) on the calling thread's state; a value outside
// the named modes presents nothing.
[[nodiscard]] bool present_with_accel_state(const Painter& painter, AccelMode mode, std::int32_t x,
                                            std::int32_t y, const RenderedShape& shape, std::uint64_t key,
                                            Rgb background);

// Premultiplied ARGB words as image bytes: A, R, G, B each for MSBFirst, B, G, R, A for LSBFirst.
void argb_to_image_bytes(std::span<const std::uint32_t> words, ImageByteOrder order,
                         std::vector<std::uint8_t>& out);

}  // namespace korvex
