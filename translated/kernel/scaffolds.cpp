// Kernel routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <atomic>
#include <cstdio>

#include "kernel/kernel.h"

namespace game {

namespace {

void note_scaffold_once(std::atomic<bool>& noted, const char* name, uint32_t address) {
    if (!noted.exchange(true)) std::fprintf(stderr, "[game] %s 0x%08X is not translated yet; returning\n", name, address);
}

std::atomic<bool> g_boot_game_noted{false};

}  // namespace

// boot_game 0x00209C34  (no arguments; on the console it never returns)
void boot_game(uint8_t*, kalvo_context*) { note_scaffold_once(g_boot_game_noted, "boot_game", 0x00209C34); }

}  // namespace game
