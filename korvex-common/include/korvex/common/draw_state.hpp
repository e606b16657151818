#pragma once
// The drawing back end's state kept inside X11Conn: the keys and tables of its caches and the probe
// of the root visual. Every table is keyed with FxHasher and grows for the life of the connection;
// X11Conn::release_gcs_of is the only removal.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "korvex/common/borrow_guard.hpp"
#include "korvex/core/fasthash.hpp"
#include "korvex/core/font_metrics.hpp"

namespace korvex {

struct ColorKey {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(const ColorKey&, const ColorKey&) = default;
};

struct UiFontKey {
    std::int32_t pixel_size = 0;
    bool bold = false;
    friend constexpr bool operator==(const UiFontKey&, const UiFontKey&) = default;
};

struct UiFont {
    std::uint32_t font = 0;
    FontMetrics metrics;
};

// What was last sent for one graphics context through the setters; absent = never sent.
struct GcState {
    std::optional<std::uint32_t> foreground;
    std::optional<std::uint32_t> line_width;
    std::optional<std::uint32_t> font;
};

// A pooled graphics context stands in for `base_gc` with these attributes; line_width is never 0
// and font 0 means none. The drawable is not part of the key.
struct GcKey {
    std::uint32_t base_gc = 0;
    std::uint32_t pixel = 0;
    std::uint32_t line_width = 1;
    std::uint32_t font = 0;
    friend constexpr bool operator==(const GcKey&, const GcKey&) = default;
};

template <>
struct FxKey<ColorKey> {
    static constexpr void write(FxHasher& h, const ColorKey& k) noexcept {
        h.write_u8(k.r);
        h.write_u8(k.g);
        h.write_u8(k.b);
    }
};
template <>
struct FxKey<UiFontKey> {
    static constexpr void write(FxHasher& h, const UiFontKey& k) noexcept {
        h.write_i32(k.pixel_size);
        h.write_bool(k.bold);
    }
};
template <>
struct FxKey<GcKey> {
    static constexpr void write(FxHasher& h, const GcKey& k) noexcept {
        h.write_u32(k.base_gc);
        h.write_u32(k.pixel);
        h.write_u32(k.line_width);
        h.write_u32(k.font);
    }
};

// Heterogeneous lookup by string_view, so that a hit copies no text.
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

using PixelCache = std::unordered_map<ColorKey, std::uint32_t, FxBuildHasher>;
using TextWidths = std::unordered_map<std::string, std::uint32_t, FxBuildHasher, TextEqual>;
using TextWidthCache = std::unordered_map<std::uint32_t, TextWidths, FxBuildHasher>;
using FontMetricsCache = std::unordered_map<std::uint32_t, FontMetrics, FxBuildHasher>;
using UiFontCache = std::unordered_map<UiFontKey, UiFont, FxBuildHasher>;
using GcStateCache = std::unordered_map<std::uint32_t, GcState, FxBuildHasher>;
using GcPool = std::unordered_map<GcKey, std::uint32_t, FxBuildHasher>;

inline constexpr std::size_t GC_POOL_LIMIT = 256;

// The root visual as the colour cache sees it: usable when it is TrueColor or DirectColor and each
// mask is eight adjacent set bits.
struct VisualProbe {
    enum class State : std::uint8_t { not_probed, unusable, usable };
    State state = State::not_probed;
    std::uint32_t red_mask = 0;
    std::uint32_t green_mask = 0;
    std::uint32_t blue_mask = 0;
};

// Which connection a piece of per-thread state belongs to. Each X11Conn gets a fresh number when
// it is made and keeps it when moved; unlike an address, a number is never handed to a later
// connection.
class ConnIdentity {
public:
    ConnIdentity() noexcept : value_(next()) {}
    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }

private:
    static std::uint64_t next() noexcept {
        static std::atomic<std::uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    std::uint64_t value_;
};

}  // namespace korvex
