// Statistics of a capture. Each measure checks the size invariant once, then runs a kernel over the
// packed bytes: the AVX2 form where the processor has it, the portable form otherwise.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korvex/common/rgb_image.hpp"
#include "korvex/core/accel.hpp"
#include "korvex/core/internal_error.hpp"
#include "capture_kernels.hpp"

namespace korvex {
namespace detail {

std::uint64_t diff_count_portable(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) noexcept {
    // Written without branches: on noise their outcomes are random.
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < pixels * 3; i += 3) {
        const auto d = [&](std::size_t k) { return std::abs(int{a[i + k]} - int{b[i + k]}); };
        changed += static_cast<std::uint64_t>(299 * d(0) + 587 * d(1) + 114 * d(2) >= 31000);
    }
    return changed;
}

void luma_histogram_portable(const std::uint8_t* rgb, std::size_t pixels, std::uint64_t* histogram) noexcept {
    // Four tables, so that runs of one luma do not serialise on a single counter.
    std::uint64_t tables[4][256] = {};
    std::size_t i = 0;
    const auto luma = [rgb](std::size_t px) {
        const std::uint8_t* p = rgb + px * 3;
        return (299U * p[0] + 587U * p[1] + 114U * p[2]) / 1000U;
    };
    for (; i + 4 <= pixels; i += 4) {
        ++tables[0][luma(i)];
        ++tables[1][luma(i + 1)];
        ++tables[2][luma(i + 2)];
        ++tables[3][luma(i + 3)];
    }
    for (; i < pixels; ++i) {
        ++tables[0][luma(i)];
    }
    for (std::size_t l = 0; l < 256; ++l) {
        histogram[l] += tables[0][l] + tables[1][l] + tables[2][l] + tables[3][l];
    }
}

std::uint64_t non_white_portable(const std::uint8_t* rgb, std::size_t pixels) noexcept {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < pixels * 3; i += 3) {
        count += static_cast<std::uint64_t>((rgb[i] < 250) | (rgb[i + 1] < 250) | (rgb[i + 2] < 250));
    }
    return count;
}

}  // namespace detail

namespace {

// The AVX2 luma divides by 1000 as ((n >> 3) * 33555) >> 22 in 16-bit lanes; the shift first keeps
// the dividend below 2^15, and this proves the multiply exact for every weighted sum (at most 255000).
constexpr bool luma_division_is_exact() {
    for (std::uint32_t n = 0; n <= 255000; ++n) {
        if ((((n >> 3) * 33555U) >> 22) != n / 1000) return false;
    }
    return true;
}
static_assert(luma_division_is_exact());

constexpr std::uint64_t DISTINCT_CAP = 1'000'000;

// width * height, computed in 64 bits, after checking that `data` holds that many pixels.
std::size_t checked_pixels(const RgbImage& image) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * image.height;
    verify(pixels <= image.data.size() / 3, "RgbImage: data holds fewer than width * height * 3 bytes");
    return pixels;
}

// One bit per 24-bit colour (2 MiB), kept per thread so that a capture costs no allocation. It is
// handed back all zero: only the 512-byte blocks that the last image reached are cleared, which for
// a widget's few hundred colours is far less than the whole 2 MiB.
class ColourBitmap {
public:
    static constexpr std::size_t WORDS = (std::size_t{1} << 24) / 64;
    // On noise every lookup misses the core's cache; asking for a word this many keys early hides
    // part of that latency.
    static constexpr std::size_t PREFETCH_AHEAD = 16;
    static constexpr std::size_t CHUNK = 4096;
    // The bitmap is cleared in blocks of 512 bytes, each marked when a colour lands in it: an
    // unconditional store that, unlike a list of touched words, does not wait for the lookup.
    static constexpr std::size_t WORDS_PER_BLOCK = 64;
    static constexpr std::size_t BLOCKS = WORDS / WORDS_PER_BLOCK;

    ColourBitmap() : words_(static_cast<std::uint64_t*>(std::calloc(WORDS, sizeof(std::uint64_t)))) {
        verify(words_ != nullptr, "distinct_colors: out of memory for the colour bitmap");
    }

    // The number of distinct colours among the first `pixels` pixels, or `cap` once that many
    // are found. Leaves the bitmap empty.
    std::uint64_t count(const std::uint8_t* rgb, std::size_t pixels, std::uint64_t cap) noexcept {
        std::uint64_t* const words = words_.get();
        std::uint8_t* const dirty = dirty_.data();
        std::uint64_t found = 0;
        std::uint32_t keys[CHUNK];
        std::uint32_t previous = 0xFFFFFFFFU;  // no key: the first pixel is always kept
        std::size_t i = 0;
        while (i < pixels && found < cap) {
            // Each pixel adds at most one colour, so a chunk cannot pass the cap unchecked.
            const std::size_t end =
                i + static_cast<std::size_t>(std::min<std::uint64_t>({pixels - i, cap - found, CHUNK}));
            // First the chunk's keys, each run of one colour reduced to its first pixel. The key is
            // the pixel's three bytes read as a little-endian number: a bijection of the colour, so
            // the count is the same, and one load where four bytes are readable.
            std::size_t n = 0;
            while (i < end) {
                // Sixteen pixels that all equal the one before them continue a run: the bulk of a
                // widget's background is passed over 48 bytes at a time.
                if (i > 0 && end - i >= 16 && std::memcmp(rgb + i * 3, rgb + (i - 1) * 3, 48) == 0) {
                    i += 16;
                    continue;
                }
                for (const std::size_t stop = std::min(end, i + 16); i < stop; ++i) {
                    std::uint32_t key = 0;
                    if (i + 1 < pixels) [[likely]] {
                        std::memcpy(&key, rgb + i * 3, 4);
                        key &= 0xFFFFFFU;
                    } else {
                        key = std::uint32_t{rgb[i * 3]} | (std::uint32_t{rgb[i * 3 + 1]} << 8) |
                              (std::uint32_t{rgb[i * 3 + 2]} << 16);
                    }
                    // Branch-free: in text the runs are short and their ends unpredictable.
                    keys[n] = key;
                    n += key != previous ? 1U : 0U;
                    previous = key;
                }
            }
            // Then the bitmap, branch-free as well: on noise the outcomes are random, and the
            // lookups, which miss the core's cache there, are asked for ahead of their use.
            for (std::size_t k = 0; k < n; ++k) {
                if (k + PREFETCH_AHEAD < n) {
                    __builtin_prefetch(words + (keys[k + PREFETCH_AHEAD] >> 6), 1);
                }
                const std::uint32_t key = keys[k];
                const std::size_t w = key >> 6;
                const std::uint64_t old = words[w];
                dirty[w / WORDS_PER_BLOCK] = 1;
                words[w] = old | (std::uint64_t{1} << (key & 63));
                found += ((old >> (key & 63)) & 1U) ^ 1U;
            }
        }
        for (std::size_t b = 0; b < BLOCKS; ++b) {
            if (dirty[b] != 0) {
                std::memset(words + b * WORDS_PER_BLOCK, 0, WORDS_PER_BLOCK * sizeof(std::uint64_t));
                dirty[b] = 0;
            }
        }
        return std::min(found, cap);
    }

private:
    struct Free {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint64_t, Free> words_;
    std::array<std::uint8_t, BLOCKS> dirty_{};
};

}  // namespace

std::int64_t RgbImage::diff_pixels(const RgbImage& other) const {
    if (width != other.width || height != other.height) {
        return -1;
    }
    const std::size_t pixels = checked_pixels(*this);
    static_cast<void>(checked_pixels(other));
    const std::uint64_t changed = cpu_has_avx2()
                                      ? detail::diff_count_avx2(data.data(), other.data.data(), pixels)
                                      : detail::diff_count_portable(data.data(), other.data.data(), pixels);
    return static_cast<std::int64_t>(changed);
}

LumaStats RgbImage::luma_stats() const {
    const std::size_t pixels = checked_pixels(*this);
    if (pixels == 0) {
        return {};
    }
    std::uint64_t histogram[256] = {};
    if (cpu_has_avx2()) {
        detail::luma_histogram_avx2(data.data(), pixels, histogram);
    } else {
        detail::luma_histogram_portable(data.data(), pixels, histogram);
    }
    std::size_t modal = 0;
    for (std::size_t l = 1; l < 256; ++l) {
        if (histogram[l] >= histogram[modal]) {  // ties go to the higher luma
            modal = l;
        }
    }
    // Counting the pixels within 10 of the modal luma from the histogram gives the same non_bg as a
    // second pass over the lumas, without storing them.
    std::uint64_t near = 0;
    for (std::size_t l = modal > 10 ? modal - 10 : 0; l <= std::min<std::size_t>(modal + 10, 255); ++l) {
        near += histogram[l];
    }
    LumaStats stats;
    stats.total = pixels;
    stats.non_bg = pixels - near;
    stats.modal_pct = static_cast<double>(histogram[modal]) * 100.0 / static_cast<double>(pixels);
    return stats;
}

std::uint64_t RgbImage::count_non_white() const {
    const std::size_t pixels = checked_pixels(*this);
    return cpu_has_avx2() ? detail::non_white_avx2(data.data(), pixels)
                                  : detail::non_white_portable(data.data(), pixels);
}

std::uint64_t RgbImage::distinct_colors() const {
    thread_local ColourBitmap bitmap;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    // The cap can be reached before a short `data` would be read past its end; otherwise the broken
    // invariant stops the program below, as a pixel read outside `data` would.
    const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(pixels, data.size() / 3));
    const std::uint64_t count = bitmap.count(data.data(), readable, DISTINCT_CAP);
    if (count < DISTINCT_CAP) {
        verify(readable == pixels, "RgbImage: data holds fewer than width * height * 3 bytes");
    }
    return count;
}

}  // namespace korvex
