// The one ROM image this program is built for, "Fernhollow (USA)". Its identity
// is given when the build is configured (FH_ROM_XXH3 and FH_ROM_SHA1); a build
// without it refuses every ROM.
#pragma once

#include <cstdint>
#include <string>

namespace fh {

struct RomIdentity {
    bool known = false;
    // XXH3-64 (seed 0) of the big-endian image, zero-padded to whole words: the
    // check the runtime makes on import and on every start. 0 when unknown.
    uint64_t xxh3 = 0;
    // The image's SHA-1 as 40 lower-case hex digits, named in the "Wrong ROM"
    // message so the player can check their dump; empty when unknown.
    const char* sha1 = "";
};

RomIdentity rom_identity();

// The line that tells how a build learns the supported image's identity.
std::string rom_identity_hint();

}  // namespace fh
