#pragma once
// What the sparkline's shading routines share: the per-pixel rule (sparkline.cpp), its four-lane
// form (sparkline_sse2.cpp) and its eight-lane form (sparkline_avx2.cpp). The AVX2 kernel's
// translation unit is compiled for AVX2: it may use only the plain data declared here and the
// functions defined in sparkline.cpp, never an inline function that other code also instantiates
// (the linker could keep its AVX2 copy). A portable build (KORVEX_PORTABLE) has no wide form.

#include <cstddef>
#include <cstdint>

#include "korvex/core/rgb.hpp"

namespace korvex::detail {

inline constexpr float SPARKLINE_GLOW_REACH = 7.0F;

// The eight-lane (1 - u)^0.7 is within SPARKLINE_POW_ERROR of powf's value for every base the fill
// can meet: 0 and the multiples of 2^-24 in (0, 1] (1 - u for a u in [0, 1]). The kernel widens
// it by SPARKLINE_POW_SLACK, which also covers the rounding of p +- slack, before it brackets the
// exact result.
inline constexpr float SPARKLINE_POW_ERROR = 0x1p-22F;
inline constexpr float SPARKLINE_POW_SLACK = 0x1p-20F;

// Everything of one sparkline that its pixels share.
struct SparklineShading {
    float height;        // H
    float fill_opacity;  // NaN already replaced by 0
    float half_line;     // line width / 2 + 0.5
    float reach;         // max(half_line, glow reach): beyond it only the fill can change a pixel
    Rgb series;
    Rgb highlight;
};

// One row's share.
struct SparklineRow {
    float v;  // the row's centre, y + 0.5
    Rgb bg;
    Rgb fill;
    std::uint32_t bg_packed;
};

// The per-pixel rule for the pixel of the row whose column's curve value is cy.
[[nodiscard]] std::uint32_t sparkline_shade(const SparklineShading& s, const SparklineRow& row, float cy) noexcept;

// The fill's strength d pixels below a curve at cy; the caller has checked d > 0.
[[nodiscard]] float sparkline_fill_alpha(const SparklineShading& s, float d, float cy) noexcept;

#if !defined(KORVEX_PORTABLE)
// The four-lane forms, for rows whose channels all lie within +-2^20 and whose fill opacity is
// finite. Each writes the first n - n % 4 pixels and returns how many it wrote. The fill run's
// pixels from their strengths alphas[0..n), none NaN (what the per-pixel rule gives far below the
// curve, where only the fill reaches):
std::size_t sparkline_fill_sse2(const SparklineShading& s, const SparklineRow& row, const float* alphas,
                                std::size_t n, std::uint32_t* out) noexcept;
// ... and any pixels by the per-pixel rule from their columns' curve values ys[0..n):
std::size_t sparkline_shade_sse2(const SparklineShading& s, const SparklineRow& row, const float* ys, std::size_t n,
                                 std::uint32_t* out) noexcept;

// The whole row of `columns` pixels by the per-pixel rule, with runs far from the curve filled in
// bulk and fill runs taking their strengths into scratch[0..columns) first. Only to be called on a
// processor with AVX2, and only when every channel involved lies within +-2^20 and the fill
// opacity is finite.
void sparkline_row_avx2(const SparklineShading& s, const SparklineRow& row, const float* ys, std::size_t columns,
                        float* scratch, std::uint32_t* out) noexcept;

// The kernel's approximate w^0.7 for eight bases w in [0, 1]. Only to be called on a processor
// with AVX2.
void sparkline_pow07_avx2(const float* w, float* out) noexcept;
#endif

}  // namespace korvex::detail
