#include "korvex/core/rounded_rect.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "korvex/core/fasthash.hpp"
#include "korvex/core/internal_error.hpp"
#include "korvex/core/rounding.hpp"
#include "korvex/core/scratch_pool.hpp"
#include "korvex/core/slice_hash.hpp"
#include "blend.hpp"
#include "rounded_rect_kernel.hpp"

namespace korvex {
namespace {

// Run ends are widened (figure, shadow) or narrowed (solid interior) by this hair, so that a pixel
// centre lying on an outline up to float noise is treated the same on every row.
constexpr float HAIR = 0.01F;

using detail::blend;

float clamp01(float v) noexcept { return std::clamp(v, 0.0F, 1.0F); }

std::uint8_t coverage_byte(float v) noexcept { return static_cast<std::uint8_t>(round_saturate(v)); }

// Signed distance from a point to a rounded box, from the point's offsets qx, qy beyond the box's
// straight parts and the corner radius r; negative inside.
inline float box_distance(float qx, float qy, float r) noexcept {
    if (qx <= 0.0F && qy <= 0.0F) {
        return std::max(qx, qy) - r;
    }
    // Beside a straight edge one term of the root is 0; in binary floating point sqrt(x * x) is
    // exactly |x| (the offsets are multiples of 0.5, far from underflow), so the root is skipped.
    if (qy <= 0.0F) {
        return qx - r;
    }
    if (qx <= 0.0F) {
        return qy - r;
    }
    return std::sqrt(qx * qx + qy * qy) - r;
}

// Word fill, eight words a step by the SSE2 loop where there is one.
void fill_words(std::uint32_t* p, std::size_t n, std::uint32_t value) noexcept {
    std::size_t i = 0;
#if !defined(KORVEX_PORTABLE)
    if (n >= 8) {
        i = detail::fill_words_sse2(p, n, value);
    }
#endif
    for (; i < n; ++i) {
        p[i] = value;
    }
}

// The shadow-only pixels of a shape depend on their distance to the shadow's figure alone, and
// the same distances recur along every row beside the figure, so their results are remembered.
class ShadowMemo {
public:
    struct Entry {
        bool used = false;
        std::uint32_t key = 0;  // bits of the distance
        std::uint32_t pixel = 0;
        std::uint8_t coverage = 0;
    };

    Entry& slot(std::uint32_t key) noexcept { return entries_[(key * 0x9E3779B1U) >> (32 - BITS)]; }

private:
    static constexpr unsigned BITS = 8;
    std::array<Entry, std::size_t{1} << BITS> entries_{};
};

struct Run {
    std::int32_t start = 0;
    std::int32_t end = -1;
    [[nodiscard]] bool empty() const noexcept { return start > end; }
};

// Pixels whose centres lie in [left, right] of figure coordinates, on a row of W pixels with
// margin m; `inset` is +HAIR for the solid interior and -HAIR for the grown outlines.
Run pixel_run(float left, float right, float inset, float m, std::int32_t width) noexcept {
    Run run{ceil_saturate(left + inset - 0.5F + m), floor_saturate(right - inset - 0.5F + m)};
    run.start = std::max(run.start, 0);
    run.end = std::min(run.end, width - 1);
    return run;
}

// The row's extent [left, right] of a rounded box spanning [x0, x1] x [y0, y1] with corner radius
// rr, at height v; none when the row misses it.
bool rounded_row_extent(float v, float x0, float x1, float y0, float y1, float rr, float& left,
                        float& right) noexcept {
    if (v > y1 || v < y0) {
        return false;
    }
    if (y0 + rr <= v && v <= y1 - rr) {
        left = x0;
        right = x1;
        return true;
    }
    const float cy = v < y0 + rr ? y0 + rr : y1 - rr;
    const float dy = v - cy;
    const float t = rr * rr - dy * dy;
    if (t < 0.0F) {
        return false;
    }
    const float s = std::sqrt(t);
    left = (x0 + rr) - s;
    right = (x1 - rr) + s;
    return true;
}

struct Geometry {
    std::int32_t w = 1;
    std::int32_t h = 1;
    std::int32_t m = 1;
    std::int32_t W = 3;
    std::int32_t H = 3;
    float wf = 1.0F;
    float hf = 1.0F;
    float half_w = 0.5F;
    float half_h = 0.5F;
    float r = 0.0F;
    bool has_border = false;
    float bw = 0.0F;
    float b = 0.5F;
    float ri = 0.0F;
    bool interior = false;
    bool shadow = false;
    float blur = 0.0F;
    float rs = 0.0F;
    float dx = 0.0F;
    float dy = 0.0F;
};

Geometry geometry_of(const RoundedRectStyle& s) noexcept {
    Geometry g;
    g.w = s.width < 2 ? 1 : s.width;
    g.h = s.height < 2 ? 1 : s.height;
    g.shadow = s.shadow_opacity > 0.0F && s.shadow_blur > 0;
    g.m = g.shadow ? s.shadow_blur + std::max(std::abs(s.shadow_dx), std::abs(s.shadow_dy)) + 2 : 1;
    g.W = g.w + 2 * g.m;
    g.H = g.h + 2 * g.m;
    g.wf = static_cast<float>(g.w);
    g.hf = static_cast<float>(g.h);
    g.half_w = g.wf / 2.0F;
    g.half_h = g.hf / 2.0F;
    g.r = std::max(std::min({static_cast<float>(s.radius), g.wf / 2.0F, g.hf / 2.0F}), 0.0F);
    if (s.border) {
        g.has_border = true;
        g.bw = static_cast<float>(s.border->width);
        g.b = std::max(g.bw + 0.5F, 0.5F);
    }
    g.ri = std::max(g.r - g.b, 0.0F);
    g.interior = !(g.wf - g.b < g.b || g.hf - g.b < g.b);
    g.blur = static_cast<float>(s.shadow_blur);
    g.rs = std::max(g.r + g.blur, 0.0F);
    g.dx = static_cast<float>(s.shadow_dx);
    g.dy = static_cast<float>(s.shadow_dy);
    return g;
}

// Everything one row's pixels need besides their column.
struct RowColours {
    Rgb fill;
    Rgb edge;
    std::uint32_t fill_packed = 0;
    std::uint32_t edge_packed = 0;  // the fill mixed fully towards the edge colour (factor 1)
};

class Rasteriser {
public:
    Rasteriser(const RoundedRectStyle& style, const Geometry& g) noexcept
        : s_(style), g_(g), background_packed_(style.background.to_packed()), mf_(static_cast<float>(g.m)) {}

    void row(std::int32_t y, std::uint32_t* px, std::uint8_t* cov) noexcept {
        const auto width = static_cast<std::size_t>(g_.W);
        const float v = static_cast<float>(y) + 0.5F - mf_;

        Run span = figure_run(v);
        const bool figure_row = v >= -0.5F && v <= g_.hf + 0.5F;
        if (g_.shadow) {
            const Run shadow = shadow_run(v);
            if (span.empty()) {
                span = shadow;
            } else if (!shadow.empty()) {
                span = {std::min(span.start, shadow.start), std::max(span.end, shadow.end)};
            }
        }
        if (span.empty()) {
            fill_words(px, width, background_packed_);
            std::fill_n(cov, width, std::uint8_t{0});
            return;
        }
        const auto start = static_cast<std::size_t>(span.start);
        const auto end = static_cast<std::size_t>(span.end) + 1;
        fill_words(px, start, background_packed_);
        std::fill_n(cov, start, std::uint8_t{0});
        fill_words(px + end, width - end, background_packed_);
        std::fill_n(cov + end, width - end, std::uint8_t{0});

        const RowColours colours = row_colours(v);
        Run solid = solid_run(v);
        if (!solid.empty() && (solid.end < span.start || solid.start > span.end)) {
            solid = Run{};
        }
        if (solid.empty()) {
            edge_pixels(v, figure_row, span.start, span.end + 1, colours, px, cov);
            return;
        }
        solid.start = std::max(solid.start, span.start);
        solid.end = std::min(solid.end, span.end);
        const auto solid_start = static_cast<std::size_t>(solid.start);
        const auto solid_len = static_cast<std::size_t>(solid.end - solid.start + 1);
        edge_pixels(v, figure_row, span.start, solid.start, colours, px, cov);
        fill_words(px + solid_start, solid_len, colours.fill_packed);
        std::fill_n(cov + solid_start, solid_len, std::uint8_t{255});
        edge_pixels(v, figure_row, solid.end + 1, span.end + 1, colours, px, cov);
    }

private:
    Run figure_run(float v) const noexcept {
        float left = 0.0F;
        float right = 0.0F;
        // The figure grown by half a pixel: everything whose coverage can be above 0.
        if (!rounded_row_extent(v, -0.5F, g_.wf + 0.5F, -0.5F, g_.hf + 0.5F, g_.r + 0.5F, left, right)) {
            return {};
        }
        return pixel_run(left, right, -HAIR, mf_, g_.W);
    }

    Run shadow_run(float v) const noexcept {
        float left = 0.0F;
        float right = 0.0F;
        const float vs = v - g_.dy;
        if (!rounded_row_extent(vs, -g_.blur, g_.wf + g_.blur, -g_.blur, g_.hf + g_.blur, g_.rs, left, right)) {
            return {};
        }
        return pixel_run(left + g_.dx, right + g_.dx, -HAIR, mf_, g_.W);
    }

    Run solid_run(float v) const noexcept {
        if (!g_.interior) {
            return {};
        }
        float left = 0.0F;
        float right = 0.0F;
        if (!rounded_row_extent(v, g_.b, g_.wf - g_.b, g_.b, g_.hf - g_.b, g_.ri, left, right)) {
            return {};
        }
        return pixel_run(left, right, HAIR, mf_, g_.W);
    }

    RowColours row_colours(float v) noexcept {
        const float t = s_.height < 2 ? 0.0F : clamp01(v / (g_.hf - 1.0F));
        RowColours c;
        c.fill = blend(s_.fill_top, s_.fill_bottom, t);
        c.fill_packed = c.fill.to_packed();
        if (s_.border) {
            c.edge = s_.border->color;
            if (s_.highlight && v < g_.half_h && v < 2.0F) {
                const float k = 0.8F * clamp01(1.0F - v / 2.0F);
                c.edge = blend(s_.border->color, *s_.highlight, k);
            }
            // Neighbouring rows mostly share their colours; the full border mix is redone only when
            // they change.
            if (!(c.fill == last_fill_ && c.edge == last_edge_ && have_last_)) {
                last_fill_ = c.fill;
                last_edge_ = c.edge;
                last_edge_packed_ = blend(c.fill, c.edge, 1.0F).to_packed();
                have_last_ = true;
            }
            c.edge_packed = last_edge_packed_;
        }
        return c;
    }

    // Pixels [from, to) of the row, each from its own distances. The cases that need no blending
    // (background, plain fill, full border) take the row's packed colours, which are the very
    // results the blends give for those factors, and a fully covered pixel never needs the shadow.
    // On a row without a figure run (|V - h/2| > h/2 + 0.5) every distance to the figure exceeds
    // 0.5 exactly (all terms are multiples of 0.5), so the coverage is 0 without computing it.
    void edge_pixels(float v, bool figure_row, std::int32_t from, std::int32_t to, const RowColours& colours,
                     std::uint32_t* px, std::uint8_t* cov) noexcept {
        const float qy = std::abs(v - g_.half_h) - (g_.half_h - g_.r);
        const float vs = v - g_.dy;
        const float qys = std::abs(vs - g_.half_h) - (g_.half_h - g_.r);
        for (std::int32_t x = from; x < to; ++x) {
            const float u = static_cast<float>(x) + 0.5F - mf_;
            const auto i = static_cast<std::size_t>(x);
            float d = 0.0F;
            float c = 0.0F;
            if (figure_row) {
                d = box_distance(std::abs(u - g_.half_w) - (g_.half_w - g_.r), qy, g_.r);
                c = clamp01(0.5F - d);
            }
            if (c >= 1.0F) {
                px[i] = inside_colour(colours, d);
                cov[i] = 255;
                continue;
            }
            float ds = 0.0F;
            if (g_.shadow) {
                ds = box_distance(std::abs(u - g_.dx - g_.half_w) - (g_.half_w - g_.r), qys, g_.r);
            }
            if (c <= 0.0F) {
                if (g_.shadow) {
                    shadow_only(ds, px[i], cov[i]);
                } else {
                    px[i] = background_packed_;
                    cov[i] = 0;
                }
                continue;
            }
            const float ac = g_.shadow ? clamp01(shadow_alpha(ds)) : 0.0F;
            const Rgb under = g_.shadow ? blend(s_.background, s_.shadow_color, ac) : s_.background;
            const Rgb shape = rim_colour(colours, d);
            px[i] = blend(under, shape, c).to_packed();
            cov[i] = coverage_byte(255.0F * clamp01(c + (1.0F - c) * ac));
        }
    }

    // Full strength inside the moved figure, fading along a smoothstep over the blur width.
    float shadow_alpha(float ds) const noexcept {
        const float sv = clamp01(1.0F - std::max(ds, 0.0F) / g_.blur);
        return sv * sv * (3.0F - 2.0F * sv) * s_.shadow_opacity;
    }

    // A fully covered pixel: the fill, with the border band mixed in where its factor is above 0.
    std::uint32_t inside_colour(const RowColours& colours, float d) const noexcept {
        if (!g_.has_border) {
            return colours.fill_packed;
        }
        const float f = clamp01(d + g_.bw + 0.5F);
        if (!(f > 0.0F)) {
            return colours.fill_packed;
        }
        if (f >= 1.0F) {
            return colours.edge_packed;
        }
        return blend(colours.fill, colours.edge, f).to_packed();
    }

    // The shape's colour on its anti-aliased rim, where the border mix applies whatever the factor.
    Rgb rim_colour(const RowColours& colours, float d) const noexcept {
        if (!g_.has_border) {
            return colours.fill;
        }
        return blend(colours.fill, colours.edge, clamp01(d + g_.bw + 0.5F));
    }

    // A pixel outside the figure: the background, darkened by the shadow where it reaches.
    void shadow_only(float ds, std::uint32_t& pixel, std::uint8_t& coverage) noexcept {
        const auto key = std::bit_cast<std::uint32_t>(ds);
        ShadowMemo::Entry& e = memo_.slot(key);
        if (!e.used || e.key != key) {
            e.used = true;
            e.key = key;
            const float a = shadow_alpha(ds);
            if (a <= 0.0F) {
                e.pixel = background_packed_;
                e.coverage = 0;
            } else {
                const float ac = std::min(a, 1.0F);
                e.pixel = blend(s_.background, s_.shadow_color, ac).to_packed();
                e.coverage = coverage_byte(ac * 255.0F);
            }
        }
        pixel = e.pixel;
        coverage = e.coverage;
    }

    const RoundedRectStyle& s_;
    const Geometry& g_;
    std::uint32_t background_packed_;
    float mf_;
    ShadowMemo memo_;
    bool have_last_ = false;
    Rgb last_fill_;
    Rgb last_edge_;
    std::uint32_t last_edge_packed_ = 0;
};

}  // namespace

RenderedShape render_rounded_rect(const RoundedRectStyle& style) {
    const Geometry g = geometry_of(style);
    const auto count = static_cast<std::size_t>(g.W) * static_cast<std::size_t>(g.H);
    ScratchVec<std::uint32_t> pixels = acquire_u32_buffer(count);
    ScratchVec<std::uint8_t> coverage = acquire_u8_buffer(count);
    // The pool's vectors leave new elements uninitialised; every one is written below.
    pixels.resize(count);
    coverage.resize(count);
    verify(pixels.size() == count && coverage.size() == count, "rounded rectangle buffers hold W x H entries");

    Rasteriser raster(style, g);
    const auto stride = static_cast<std::size_t>(g.W);
    for (std::int32_t y = 0; y < g.H; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride;
        raster.row(y, pixels.data() + at, coverage.data() + at);
    }
    return RenderedShape(std::move(pixels), std::move(coverage), g.W, g.H, g.m);
}

std::uint64_t RoundedRectStyle::cache_key() const noexcept {
    const auto sext = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
    constexpr std::uint64_t ABSENT = ~std::uint64_t{0};
    std::uint64_t h = (sext(width) ^ 0xa4d3d10339246dbfULL) * FX_MULTIPLIER;
    h = fx_step(h, sext(height));
    h = fx_step(h, sext(radius));
    h = fx_step(h, fill_top.to_packed());
    h = fx_step(h, fill_bottom.to_packed());
    h = fx_step(h, border ? border->color.to_packed() : ABSENT);
    h = fx_step(h, border ? sext(border->width) : 0);
    h = fx_step(h, highlight ? highlight->to_packed() : ABSENT);
    h = fx_step(h, background.to_packed());
    h = fx_step(h, sext(shadow_dx));
    h = fx_step(h, sext(shadow_dy));
    h = fx_step(h, sext(shadow_blur));
    h = fx_step(h, static_cast<std::uint64_t>(saturating_cast<std::int64_t>(shadow_opacity * 1000.0F)));
    h = fx_step(h, shadow_color.to_packed());
    return fx_final_mix(h);
}

std::int32_t scale_by_fraction(std::int32_t a, double t) noexcept {
    if (t != t) {
        return 0;
    }
    return round_saturate(static_cast<double>(a) * std::clamp(t, 0.0, 1.0));
}

}  // namespace korvex
