/*
 * Reports a scaffold's first call on stderr, with the caller's flag as the only memory of it.
 */
#include "scaffold.h"

#include <cstdio>

namespace game {

void note_scaffold_once(std::atomic<bool>& noted, const char* name, uint32_t address) {
    // The atomic exchange lets just one of several racing threads print.
    if (!noted.exchange(true))
        std::fprintf(stderr, "[game] %s 0x%08X is not translated yet; returning\n", name, address);
}

void note_scaffold_once(std::atomic<bool>& noted, const char* name) {
    if (!noted.exchange(true)) std::fprintf(stderr, "[game] %s is not translated yet; returning\n", name);
}

}  // namespace game
