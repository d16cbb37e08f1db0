// The host's own passes over a game's display list before the renderer sees it:
// backdrop widening and the rectangle and load dumps. The first input byte picks
// the window's width (as a factor of 4:3), the rest lies in console memory at
// the list's address, so the list's matrix, call and vertex addresses can point
// back into it. Every pass must end and stay inside console memory, and the
// widening may write only the list's call words and the backdrop area.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kalvo/memory.h"
#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "kit.h"
#include "renderer/backdrop.h"
#include "renderer/vesmer_context.h"

namespace {

constexpr uint32_t list = 0x80100000;
constexpr size_t max_input = 0x8000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > max_input + 1) return 0;
    if (!kalvo::build_console_memory()) return 0;
    uint8_t* rdram = kalvo::rdram_base();
    const uint32_t bytes = static_cast<uint32_t>(size - 1);
    for (uint32_t i = 0; i < max_input; ++i) kalvo::write_u8(rdram, list + i, i < bytes ? data[1 + i] : 0);
    std::vector<uint8_t> before(max_input);
    for (uint32_t i = 0; i < max_input; ++i) before[i] = kalvo::read_u8(rdram, list + i);

    // Widening: only words at call positions (second words of commands) may change.
    fh::renderer::BackdropWidener widener(kalvo::memory_map::backdrop_lists_begin);
    widener.widen(rdram, list, 1.0f + static_cast<float>(data[0]) / 16.0f);
    for (uint32_t i = 0; i < max_input; ++i) {
        if (kalvo::read_u8(rdram, list + i) != before[i] && (i & 4) == 0) __builtin_trap();
    }
    if (widener.next_list() < kalvo::memory_map::backdrop_lists_begin ||
        widener.next_list() > kalvo::memory_map::backdrop_lists_end) {
        __builtin_trap();
    }

    fuzz::QuietStderr quiet;
    fh::renderer::dump_display_list_rects(rdram, list, true);
    fh::renderer::trace_display_list_loads(rdram, list);
    return 0;
}
