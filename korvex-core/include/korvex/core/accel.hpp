#pragma once
// Run-time settings of accelerated presentation and the per-thread counters of presented frames.
//
// Process-wide values (the mode from AMBRIT_ACCEL, the answers for AMBRIT_XRENDER, AMBRIT_SIMD and
// AMBRIT_SHM, the SIMD setting) are computed by their first caller on any thread and never change
// afterwards. The mode override and the counters belong to the calling thread.

#include <cstdint>
#include <string_view>

namespace korvex {

enum class AccelMode : std::int32_t {
    Off = 0,      // no accelerated presentation
    Xrender = 1,  // the X Rendering Extension path only
    Shm = 2,      // the shared-memory path only
    Auto = 3,     // the X Rendering Extension path, then shared memory when that fails
};

// The thread's override when it is 0 or more (returned as it is, also above 3); otherwise the
// process mode: "0" or "off" give 0, "xrender" 1, "shm" 2, anything else or unset 3.
[[nodiscard]] std::int32_t accel_mode();

// Stores the thread's override without a range test; a negative value removes it.
void set_accel_mode_override(std::int32_t mode) noexcept;

// True when the variable is set to exactly "0" or "off" (unset or non-UTF-8 counts as unset).
// "AMBRIT_XRENDER", "AMBRIT_SIMD" and "AMBRIT_SHM" are answered once per process; any other name
// is read again on every call.
[[nodiscard]] bool env_flag_off(std::string_view name);

// Whether the core's SIMD routines may be chosen (compositing's AVX2 routine and the eight-lane
// kernels of the dial and sparkline rasterisers): not env_flag_off("AMBRIT_SIMD"), fixed at first
// call. The common library's capture statistics and ZPixmap conversion do not ask it: they choose
// their AVX2 forms by the processor alone.
[[nodiscard]] bool simd_allowed();

// Whether the processor and the operating system support AVX2 (asked once); always false in a
// portable build (KORVEX_PORTABLE), which chooses no AVX2 routine. Every choice of an AVX2 routine
// asks this; those behind the SIMD setting ask it only once the setting allows SIMD.
[[nodiscard]] bool cpu_has_avx2() noexcept;

void count_xrender_present() noexcept;
void count_shm_present() noexcept;
void bump_third_accel_counter() noexcept;

struct AccelStats {
    std::uint64_t xrender_presents = 0;
    std::uint64_t shm_presents = 0;
    std::uint64_t third_counter = 0;
    friend constexpr bool operator==(const AccelStats&, const AccelStats&) = default;
};

// The calling thread's counters.
[[nodiscard]] AccelStats accel_stats() noexcept;

}  // namespace korvex
