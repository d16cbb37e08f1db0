// The game's controller-pak code on any card image: the input is the 32 KiB
// image (a shorter input replaces the start of a blank card), served by block
// hooks over it (linker-wrapped). The file system opens and checks it, counts the
// free space, describes all 16 notes; the save note lists them and reads the
// first of the game's own; then a note is created, written and deleted. None of
// it may crash or hang, and it may touch console memory only in the records and
// buffers it was given and on its stack: everything else is poisoned, so a stray
// read or write ends the run. Every block reaching the hooks lies on the card,
// or is the bank selection.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fh_os/pak.h"
#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"

namespace {

namespace gp = game::pak;

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t stack_low = 0x807F0000;
constexpr uint32_t guarded_low = 0x80000000, guarded_high = 0x80800000;
constexpr uint32_t queue = 0x800E47B8;  // handed on, never read by the hooks here
// Buffers of the run: the listing, a load's destination, a save's source, the
// name text, the new note's name, extension, note number and free bytes.
constexpr uint32_t scratch = 0x80300000, scratch_size = 0x1000;
constexpr uint32_t list = scratch, destination = scratch + 0x200, source = scratch + 0x400;
constexpr uint32_t name_text = scratch + 0x600, name = scratch + 0x620, extension = scratch + 0x630;
constexpr uint32_t note_word = scratch + 0x640, bytes_word = scratch + 0x644;
constexpr uint32_t save_bytes = 412, chunk = 448;

std::vector<uint8_t> g_image;

void call(uint8_t* rdram, kalvo_func f, std::initializer_list<uint32_t> args) {
    fuzz::call_game(rdram, f, stack_top, args);
}
int32_t result(uint8_t* rdram, kalvo_func f, std::initializer_list<uint32_t> args) {
    return static_cast<int32_t>(fuzz::call_game(rdram, f, stack_top, args));
}

void open_region(uint8_t* rdram, uint32_t from, uint32_t size) {
    ASAN_UNPOISON_MEMORY_REGION(kalvo::host_address(rdram, from), size);
}

// The game's code for its lookups (the text output finds its printer there), the
// game data the listing reads, then every byte of the game's 8 MiB poisoned but
// what the pak code is given.
bool prepare(uint8_t* rdram) {
    fuzz::load_game_code();
    const char chars[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?-.,'&:/()+#*";
    for (uint32_t i = 0; i < 256; ++i)
        kalvo::write_u8(rdram, gp::char_table - gp::first_char_code + i, static_cast<uint8_t>(i < sizeof chars ? chars[i] : '@'));
    const char* texts[] = {"BAD NAME", "EMPTY", "-", "PAK"};
    const uint32_t at[] = {gp::text_bad_name, gp::text_no_name, gp::text_no_extension, gp::text_label};
    for (int t = 0; t < 4; ++t)
        for (uint32_t i = 0; i <= std::strlen(texts[t]); ++i) kalvo::write_u8(rdram, at[t] + i, static_cast<uint8_t>(texts[t][i]));
    const char save_name[] = "FERNHOLLOW";
    for (uint32_t i = 0; i < sizeof save_name; ++i) kalvo::write_u8(rdram, name_text + i, save_name[i]);

    ASAN_POISON_MEMORY_REGION(kalvo::host_address(rdram, guarded_low), guarded_high - guarded_low);
    open_region(rdram, gp::state::base, gp::state::bytes);
    open_region(rdram, gp::char_table - gp::first_char_code - 1, 264);
    open_region(rdram, gp::text_bad_name, gp::text_label + 8 - gp::text_bad_name);
    open_region(rdram, scratch, scratch_size);
    open_region(rdram, stack_low, guarded_high - stack_low);
    // The guard must be live: a byte outside the given records reads as poisoned.
    return __asan_address_is_poisoned(kalvo::host_address(rdram, scratch + scratch_size)) != 0;
}

bool block_ok(uint32_t block) { return block < fh::pak_blocks || block == gp::bank_select_block; }

}  // namespace

// The card's block hooks over the input's image, the console clock, and the
// controller lock (nothing else runs here).
extern "C" {
void __wrap__ZN2fh18__osContRamRead_fhEPhP13kalvo_context(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t block = static_cast<uint32_t>(ctx->r6), buffer = static_cast<uint32_t>(ctx->r7);
    if (!block_ok(block)) __builtin_trap();
    for (uint32_t i = 0; i < gp::block_bytes; ++i)
        kalvo::write_u8(rdram, buffer + i, block < fh::pak_blocks ? g_image[block * gp::block_bytes + i] : 0);
    kalvo::set_result_s32(ctx, 0);
}
void __wrap__ZN2fh19__osContRamWrite_fhEPhP13kalvo_context(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t block = static_cast<uint32_t>(ctx->r6), buffer = static_cast<uint32_t>(ctx->r7);
    if (!block_ok(block)) __builtin_trap();
    for (uint32_t i = 0; i < gp::block_bytes; ++i) {
        const uint8_t b = kalvo::read_u8(rdram, buffer + i);
        if (block < fh::pak_blocks) g_image[block * gp::block_bytes + i] = b;
    }
    kalvo::set_result_s32(ctx, 0);
}
void __wrap__ZN2fh19__osPfsGetStatus_fhEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, 0);
}
void __wrap__ZN6vornic16osGetCount_kalvoEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, 0x12345678);
}
void __wrap__ZN4game9cont_lockEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 1); }
void __wrap__ZN4game11cont_unlockEPhP13kalvo_context(uint8_t*, kalvo_context*) {}
void __wrap__ZN4game13cont_read_nowEPhP13kalvo_context(uint8_t*, kalvo_context*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = kalvo::build_console_memory() ? kalvo::rdram_base() : nullptr;
    static const bool ready = rdram != nullptr && prepare(rdram);
    if (!ready) __builtin_trap();
    g_image = fh::blank_pak_image();
    std::copy(bytes, bytes + std::min<size_t>(size, g_image.size()), g_image.begin());
    for (uint32_t i = 0; i < gp::state::bytes; i += 4) kalvo::write_u32(rdram, gp::state::base + i, 0);
    for (uint32_t i = 0; i < save_bytes; ++i) kalvo::write_u8(rdram, source + i, static_cast<uint8_t>(i * 13));

    const uint32_t record = gp::state::record;
    call(rdram, game::osPfsInitPak, {queue, record, 0});
    call(rdram, game::pfs_free_blocks, {record, bytes_word});
    for (uint32_t n = 0; n < gp::directory_notes; ++n)
        call(rdram, game::pfs_file_state, {record, n, gp::state::notes + gp::note_state::bytes * n});
    call(rdram, game::pak_note_list, {list, gp::list_bytes});
    for (uint32_t slot = 0; slot < gp::directory_notes; ++slot) {
        if (result(rdram, game::pak_note_check, {slot}) != 0) continue;
        call(rdram, game::pak_note_read, {slot, destination, save_bytes});
        break;
    }

    for (uint32_t i = 0; i < 16; ++i) kalvo::write_u8(rdram, name + i, static_cast<uint8_t>(i < 4 ? 26 + i : 0));
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, extension + i, i == 0 ? 40 : 0);
    const int32_t created = result(rdram, game::pfs_allocate_file,
                                   {record, gp::company_code, gp::game_code, name, extension, save_bytes + 2, note_word});
    if (created == 0)
        call(rdram, game::pfs_read_write_file, {record, kalvo::read_u32(rdram, note_word), 1, 0, chunk, source});
    call(rdram, game::pfs_delete_file, {record, gp::company_code, gp::game_code, name, extension});
    return 0;
}
