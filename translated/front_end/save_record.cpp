// The save record: the settings record, the carried-over state of the first
// player character, the level selection word and the four player slots, gathered
// before a save and applied after a load; and the pak status check that finds a
// controller whose pak holds the game's note or has room for one.
//
// The record comes from the pak, which is outside input: the fields that index
// tables or bound loops are brought into range when it is applied.
#include "front_end/front_end.h"
#include "front_end/options.h"
#include "front_end/pak.h"
#include "front_end/pak_screen.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
namespace ps = pak_screen;
namespace go = options;

// Where each part of the record lies and where it comes from.
constexpr uint32_t k_settings = ps::record + 0x004;
constexpr uint32_t k_character = ps::record + 0x120;
constexpr uint32_t k_world_word = ps::record + 0x158;
constexpr uint32_t k_slots = ps::record + 0x15C;
constexpr uint32_t k_active = ps::record + 0x18C;

constexpr uint32_t k_first_character = 0x800CBE68;
constexpr uint32_t k_char_part = 0xA74, k_char_part_bytes = 56;
constexpr uint32_t k_health = 0xA74, k_counter = 0xA7C, k_hud_counter = 0x1588;
constexpr int16_t k_full_health = 100;
constexpr uint32_t k_world_selection = 0x800C2A8C;
constexpr uint32_t k_player_slots = 0x800EAC98, k_slot_bytes = 12, k_slot_count = 4;
constexpr uint32_t k_active_words = 0x800B2FA8;

// Ranges of the settings a restored record may hold.
constexpr uint8_t k_characters = 20;
constexpr uint32_t k_always_available = 0xF;
constexpr uint8_t k_min_players = 2, k_max_players = 4;
constexpr int8_t k_random_arena = -1, k_last_arena = 16;
constexpr uint8_t k_max_time = 30, k_max_score = 99;
constexpr uint16_t k_max_volume = 256;
constexpr int32_t k_no_room = -9;

void copy(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t n) { pak::copy_bytes(rdram, to, from, n); }

uint32_t field(uint32_t offset) { return go::record + offset; }

void clamp_byte(uint8_t* rdram, uint32_t offset, uint8_t lo, uint8_t hi) {
    const uint8_t v = read_u8(rdram, field(offset));
    write_u8(rdram, field(offset), v < lo ? lo : v > hi ? hi : v);
}

// Character numbers index the selection tables, the mask must leave a character to
// choose, counts and limits bound the set-up loops, volumes scale the sound.
void bring_settings_into_range(uint8_t* rdram) {
    const uint32_t setups[] = {go::single_setup, go::mp_record(0) - go::record, go::mp_record(1) - go::record,
                               go::mp_record(2) - go::record, go::mp_record(3) - go::record};
    for (uint32_t s : setups)
        if (read_u8(rdram, field(s + go::ps::character)) >= k_characters) write_u8(rdram, field(s + go::ps::character), 0);
    write_u32(rdram, field(go::characters), read_u32(rdram, field(go::characters)) | k_always_available);
    clamp_byte(rdram, go::player_count, k_min_players, k_max_players);
    const int8_t arena = read_s8(rdram, field(go::arena));
    if (arena < k_random_arena || arena > k_last_arena) write_u8(rdram, field(go::arena), static_cast<uint8_t>(k_random_arena));
    clamp_byte(rdram, go::time_limit, 0, k_max_time);
    clamp_byte(rdram, go::score_limit, 0, k_max_score);
    for (uint32_t v : {go::music_volume, go::effects_volume, go::voice_volume}) {
        const int16_t volume = read_s16(rdram, field(v));
        write_u16(rdram, field(v), static_cast<uint16_t>(volume < 0 ? 0 : volume > k_max_volume ? k_max_volume : volume));
    }
}

// Controller c made current: 0 when its pak holds the game's note or has an empty
// slot and room for the save, -9 when not, else its status.
int32_t status_for(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t needed) {
    const int8_t before = static_cast<int8_t>(call(pak_use_controller, rdram, ctx, {c}));
    if (before != 0) return before;
    call(pak_setup, rdram, ctx, {});
    if (ps::list_notes(rdram, ctx, true).own) return 0;
    const bool room = read_s16(rdram, ps::empty_slot) != -1 &&
                      static_cast<int32_t>(call(pak_free_pages, rdram, ctx, {})) >= static_cast<int32_t>(needed);
    return room ? 0 : k_no_room;
}
}  // namespace

// save_record_build 0x0040B78C: the record from the game's globals, right before a
// save. Without a character in play the character part keeps what it held.
void save_record_build(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, ps::record, ps::version);
    copy(rdram, k_settings, go::record, go::record_bytes);
    const uint32_t character = read_u32(rdram, k_first_character);
    if (character != 0) copy(rdram, k_character, character + k_char_part, k_char_part_bytes);
    write_u32(rdram, k_world_word, read_u32(rdram, k_world_selection));
    for (uint32_t s = 0; s < k_slot_count; ++s) {
        copy(rdram, k_slots + k_slot_bytes * s, k_player_slots + k_slot_bytes * s, k_slot_bytes);
        write_u32(rdram, k_active + 4 * s, read_u32(rdram, k_active_words + 4 * s));
    }
}

// save_restore 0x004095C4  -> v0=1 when the record (version 11) was applied, else 0
// and nothing changes. The character comes back at full health, and the HUD's
// copy of the counter equals the counter so that it does not count up to it.
void save_restore(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, ps::record) != ps::version) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    copy(rdram, go::record, k_settings, go::record_bytes);
    bring_settings_into_range(rdram);
    const uint32_t character = read_u32(rdram, k_first_character);
    if (character != 0) {
        copy(rdram, character + k_char_part, k_character, k_char_part_bytes);
        write_u16(rdram, character + k_health, static_cast<uint16_t>(k_full_health));
        write_u32(rdram, character + k_hud_counter, read_u32(rdram, character + k_counter));
    }
    write_u32(rdram, k_world_selection, read_u32(rdram, k_world_word));
    for (uint32_t s = 0; s < k_slot_count; ++s) {
        copy(rdram, k_player_slots + k_slot_bytes * s, k_slots + k_slot_bytes * s, k_slot_bytes);
        write_u32(rdram, k_active_words + 4 * s, read_u32(rdram, k_active + 4 * s));
    }
    kalvo::set_result_u32(ctx, 1);
}

// pak_check_status 0x0040970C  -> v0=the pak status code (0 a pak with the game's
// note or with an empty slot and room for one, -3 no pak, -9 no room, another
// code of the first failing pak); the pak state's current controller is the one
// it settled on.
void pak_check_status(uint8_t* rdram, kalvo_context* ctx) {
    call(pak_state_reset, rdram, ctx, {});
    const int8_t probe = static_cast<int8_t>(call(pak_probe_all, rdram, ctx, {}));
    if (probe != 0) {
        kalvo::set_result_s32(ctx, probe);
        return;
    }
    const uint32_t needed = call(pak_pages_for_bytes, rdram, ctx, {ps::record_bytes});
    // The first pak that failed or had no room is the answer: -3 says that no
    // controller has a pak, so a controller without one after it does not hide it.
    int32_t result = pak::status_no_pak;
    for (uint32_t c = 0; c < ps::controller_count; ++c) {
        const int32_t found = status_for(rdram, ctx, c, needed);
        if (found == 0) {
            result = 0;
            break;
        }
        if (result == pak::status_no_pak) result = found;
    }
    kalvo::set_result_s32(ctx, static_cast<int8_t>(result));
}

}  // namespace game
