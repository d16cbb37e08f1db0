// The last step of the memory start-up, whose own translation comes with the
// resource loader: it says once that it ran and returns without doing anything.
// Listed in this folder's README; it goes when its routine is translated.
#include <atomic>
#include <cstdio>

#include "kernel/kernel.h"

namespace game {

namespace {
std::atomic<bool> g_res_loader_create_noted{false};

void note_once(std::atomic<bool>& noted, const char* what) {
    if (!noted.exchange(true)) std::fprintf(stderr, "[game] %s is not translated yet; returning\n", what);
}
}  // namespace

// res_loader_create  a0=0 a1=thread id
void res_loader_create(uint8_t*, kalvo_context*) { note_once(g_res_loader_create_noted, "res_loader_create"); }

}  // namespace game
