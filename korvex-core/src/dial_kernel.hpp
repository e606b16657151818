#pragma once
// What the dial's shading routines share: the per-pixel rule (dial.cpp), its four-lane form
// (dial_sse2.cpp) and its eight-lane form (dial_avx2.cpp), which give the same pixels. The AVX2
// kernel's translation unit is compiled for AVX2: it may use only the plain data declared here and
// the functions defined in dial.cpp, never an inline function that other code also instantiates
// (the linker could keep its AVX2 copy). A portable build (KORVEX_PORTABLE) has no wide form.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "korvex/core/rgb.hpp"

namespace korvex::detail {

inline constexpr float DIAL_START_ANGLE = 2.3561945F;  // 3 pi / 4, the bottom-left end of the sweep
inline constexpr float DIAL_SWEEP = 4.712389F;         // 3 pi / 2
inline constexpr float DIAL_TWO_PI = 6.2831855F;

// The approximate arctangent of the wide kernels is within DIAL_SWEEP_SLACK of the exact sweep
// position (and within DIAL_ANGLE_SLACK radians of atan2f); see dial_sse2.cpp.
inline constexpr float DIAL_SWEEP_SLACK = 4e-6F;
inline constexpr float DIAL_ANGLE_SLACK = 1e-5F;

// The wide kernels' polynomial arctangent on [0, 1], highest power first: q = q * t^2 + c for each
// coefficient in turn, then q * t.
inline constexpr float DIAL_ATAN_COEFFICIENTS[9] = {0.0028662257F,  -0.0161657367F, 0.0429096138F,
                                                    -0.0752896400F, 0.1065626393F,  -0.1420889944F,
                                                    0.1999355085F,  -0.3333314528F, 1.0F};

struct DialGeometry {
    float half;
    float tt;
    float radius;
    float cap_left_x;
    float cap_right_x;
    float cap_y;
    float knob_x;
    float knob_y;
    float value;
    Rgb start;
    Rgb end;
    Rgb track;
    Rgb background;
    std::uint32_t background_packed;
    // Per gradient channel (r, g, b): how far a gradient value may move when the position moves
    // by the slack, with the value's own roundings.
    float gradient_reach[3];
};

// The exact position along the sweep of the direction (dx, dy): 0 at the start, 1 at the end,
// above 1 in the gap.
float dial_sweep_position(float dx, float dy);

// The geometry of the dial that render_dial draws on a square of `side` (8 or more) pixels.
[[nodiscard]] DialGeometry dial_geometry(std::int32_t side, float value, std::int32_t thickness,
                                         std::pair<Rgb, Rgb> gradient, Rgb track, Rgb background) noexcept;

// The per-pixel rule for n pixels of one row, centres (u[0..n), v): the reference of the wide
// forms, and render_dial's own path where a colour fails wide_blend_safe (blend.hpp).
void dial_shade_scalar(const DialGeometry& g, const float* u, std::size_t n, float v, std::uint32_t* pixels,
                       std::uint8_t* coverage) noexcept;

#if !defined(KORVEX_PORTABLE)
// Four and eight pixels of one row, centres (u[0..3] or u[0..7], v), the same as the per-pixel
// rule when every colour of the geometry passes wide_blend_safe. The eight-lane form only on a
// processor with AVX2.
void dial_shade4_sse2(const DialGeometry& g, const float* u, float v, std::uint32_t* pixels, std::uint8_t* coverage);
void dial_shade8_avx2(const DialGeometry& g, const float* u, float v, std::uint32_t* pixels, std::uint8_t* coverage);
#endif

}  // namespace korvex::detail
