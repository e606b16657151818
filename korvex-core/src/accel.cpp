#include "korvex/core/accel.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "korvex/core/utf8.hpp"

namespace korvex {
namespace {

thread_local std::int32_t t_mode_override = -1;
thread_local AccelStats t_stats;

// The variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string_view> env_text(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::string_view text(value);
    if (!utf8_valid(text)) {
        return std::nullopt;
    }
    return text;
}

bool value_is_off(std::string_view name) {
    const auto v = env_text(name);
    return v && (*v == "0" || *v == "off");
}

std::int32_t process_mode() {
    // Function-local statics are the write-once cells: one caller computes, concurrent callers wait.
    static const AccelMode mode = [] {
        const auto v = env_text("AMBRIT_ACCEL");
        if (!v) {
            return AccelMode::Auto;
        }
        if (*v == "0" || *v == "off") {
            return AccelMode::Off;
        }
        if (*v == "xrender") {
            return AccelMode::Xrender;
        }
        if (*v == "shm") {
            return AccelMode::Shm;
        }
        return AccelMode::Auto;
    }();
    return static_cast<std::int32_t>(mode);
}

}  // namespace

std::int32_t accel_mode() {
    if (t_mode_override >= 0) {
        return t_mode_override;
    }
    return process_mode();
}

void set_accel_mode_override(std::int32_t mode) noexcept { t_mode_override = mode; }

bool env_flag_off(std::string_view name) {
    if (name == "AMBRIT_XRENDER") {
        static const bool off = value_is_off("AMBRIT_XRENDER");
        return off;
    }
    if (name == "AMBRIT_SIMD") {
        static const bool off = value_is_off("AMBRIT_SIMD");
        return off;
    }
    if (name == "AMBRIT_SHM") {
        static const bool off = value_is_off("AMBRIT_SHM");
        return off;
    }
    return value_is_off(name);
}

bool simd_allowed() {
    static const bool allowed = !env_flag_off("AMBRIT_SIMD");
    return allowed;
}

bool cpu_has_avx2() noexcept {
#if defined(KORVEX_PORTABLE)
    // A portable build has no AVX2 routine to choose.
    return false;
#elif defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_init makes the answer valid even when the first call comes from a static
    // initialiser; libgcc also checks that the OS saves the YMM state.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// The counters wrap at 2^64 by unsigned arithmetic.
void count_xrender_present() noexcept { ++t_stats.xrender_presents; }
void count_shm_present() noexcept { ++t_stats.shm_presents; }
void bump_third_accel_counter() noexcept { ++t_stats.third_counter; }

AccelStats accel_stats() noexcept { return t_stats; }

}  // namespace korvex
