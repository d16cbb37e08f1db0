// The one ROM image this program is built for, "Fernhollow (USA)".
#pragma once

#include <cstdint>

namespace fh {

// XXH3-64 (seed 0) of the big-endian image, zero-padded to whole words: the check
// the runtime makes on import and on every start.
// The identity of the supported image is not recorded in this source tree yet:
// these stand-ins match no image, so every ROM is refused until the values of the
// supported image take their place.
inline constexpr uint64_t expected_rom_hash = 0x0000000000000000ull;
// The image's SHA-1 as 40 hex digits, named in the "Wrong ROM" message so the
// player can check their dump.
inline constexpr const char* expected_rom_sha1 = "0000000000000000000000000000000000000000";

}  // namespace fh
