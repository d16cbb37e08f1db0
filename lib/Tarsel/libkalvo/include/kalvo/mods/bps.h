// ROM patches carried by mods ("patch.bps"): the BPS1 format.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kalvo::mods {

// Largest target a patch may declare; a ROM image is far smaller, and a hostile
// patch must not make us reserve gigabytes.
inline constexpr uint64_t bps_max_target_size = 256ull * 1024 * 1024;

// Applies `patch` to `source`. 0: `output` holds the target. 1: the patch is
// malformed, does not fit the source, or a checksum does not match. 2: the
// patch was made for a source of another size. `output` changes only on 0.
int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                    std::vector<uint8_t>& output);

}  // namespace kalvo::mods
