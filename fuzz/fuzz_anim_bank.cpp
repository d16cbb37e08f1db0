// The animation load's decode on any loaded animation: the input gives a
// placement byte and the bytes of the animation as the bank holds it (the entry
// table, the frame and motion records, the channel table with its stream header
// and the packed translation and rotation streams). The animation lies against
// a page nothing may read, after its end (less the one word the bit reader loads
// past a field's word) or before its start by the input's choice, and the
// decoded block comes from a small arena. The load must neither crash, hang nor
// read outside the animation, whatever the offsets, counts, modes and widths.
#include <cstddef>
#include <cstdint>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kit.h"
#include "resource_kit.h"
#include "world/animation/animation.h"

namespace {
constexpr uint32_t stack_top = 0x807FFF00;
// The bit reader loads the word after each field's word: a stream that ends
// with the animation reads that far past it.
constexpr uint32_t reader_slack = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = fuzz::guarded_memory();
    if (rdram == nullptr) __builtin_trap();
    static fuzz::QuietStderr quiet;
    fuzz::Input in(bytes, size);
    const uint8_t placement = in.byte();
    const uint32_t limit = fuzz::k_area_bytes - reader_slack;
    // Whole words, so the animation's end is a word's and the reader's extra word is the slack.
    const uint32_t n = static_cast<uint32_t>(in.left() < limit ? in.left() : limit) & ~3u;
    const uint32_t slot = fuzz::place_resource(rdram, in.rest(), n, (placement & 1) != 0, reader_slack);
    fuzz::call_game(rdram, game::anim_on_loaded, stack_top, {0, slot});
    return 0;
}
