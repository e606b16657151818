#pragma once
// The inner loops behind the capture statistics and the ZPixmap conversion, each in a portable form
// and an AVX2 form (capture_stats_avx2.cpp, zpixmap_avx2.cpp, built with -mavx2). The public
// operations choose once per process; these entry points exist so that tests and benchmarks can
// hold the two forms against each other. Both forms give identical results for every input.
//
// `rgb` arguments point at `pixels` packed pixels, three bytes each (red, green, blue). The AVX2
// forms may only be called when cpu_has_avx2() (korvex/core/accel.hpp) is true.

#include <cstddef>
#include <cstdint>

namespace korvex::detail {

// Pixels whose weighted difference 299|dr| + 587|dg| + 114|db| is 31000 or more.
[[nodiscard]] std::uint64_t diff_count_portable(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) noexcept;
[[nodiscard]] std::uint64_t diff_count_avx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) noexcept;

// Adds each pixel's luma (299r + 587g + 114b) / 1000 to `histogram`.
void luma_histogram_portable(const std::uint8_t* rgb, std::size_t pixels, std::uint64_t* histogram) noexcept;
void luma_histogram_avx2(const std::uint8_t* rgb, std::size_t pixels, std::uint64_t* histogram) noexcept;

// Pixels with at least one channel below 250.
[[nodiscard]] std::uint64_t non_white_portable(const std::uint8_t* rgb, std::size_t pixels) noexcept;
[[nodiscard]] std::uint64_t non_white_avx2(const std::uint8_t* rgb, std::size_t pixels) noexcept;

// ZPixmap groups of 4 bytes into 3 bytes each; `msb_first` picks bytes 1, 2, 3 instead of 2, 1, 0.
void zpixmap_portable(const std::uint8_t* src, std::size_t pixels, bool msb_first, std::uint8_t* dst) noexcept;
void zpixmap_avx2(const std::uint8_t* src, std::size_t pixels, bool msb_first, std::uint8_t* dst) noexcept;

}  // namespace korvex::detail
