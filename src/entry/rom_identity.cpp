/*
 * Turns the build's configuration into the identity and hint used by the ROM check, the choice
 * being made at compile time.
 */
#include "entry/rom_identity.h"

namespace fh {

RomIdentity rom_identity() {
#if FH_ROM_IDENTITY_KNOWN
    return RomIdentity{true, FH_ROM_XXH3_VALUE, FH_ROM_SHA1_TEXT};
#else
    return RomIdentity{};
#endif
}

std::string rom_identity_hint() {
    return "This build does not know the supported image: configure it with FH_ROM_XXH3 (16 hex digits) and "
           "FH_ROM_SHA1 (40 hex digits).";
}

}  // namespace fh
