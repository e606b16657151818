// parse_ico on arbitrary bytes: it must never read out of bounds, and an accepted file must
// give a complete icon that honours the checks it passed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korvex/common/ico.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto icon = korvex::parse_ico(bytes);
    if (!icon) return 0;
    if (icon->width != 16 || icon->height != 16 || icon->rgba.size() != 1024) std::abort();
    // Accepted files start with the directory of one 16 x 16 icon at 24 or 32 bits per pixel.
    if (size < 22 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0 || data[4] != 1 || data[5] != 0 || data[6] != 16 || data[7] != 16) {
        std::abort();
    }
    if (data[12] == 24) {
        for (std::size_t i = 3; i < icon->rgba.size(); i += 4) {
            if (icon->rgba[i] != 0xFF) std::abort();
        }
    }
    return 0;
}
