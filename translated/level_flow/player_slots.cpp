// The player slots: for each of the four playable characters, whether the player
// has it at hand (its active word) and the two special weapons it carries (their
// item ids, -1 for a free field). The saved game, the results screen, the level
// set-up and the HUD read and write the two arrays directly, so their places are
// fixed; the slots' key table and the weapon item table are game data.
#include "kernel/calls.h"
#include "level_flow/level_flow.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::set_result_s32;
using kalvo::set_result_u32;
using kalvo::write_u32;
using kernel::arg;

constexpr uint32_t active_words = 0x800B2FA8;  // four s32
constexpr uint32_t slot_records = 0x800EAC98;  // four {spare, first_id, second_id}
constexpr uint32_t key_table = 0x800ADA64;     // four {u16 key, ..., switch_effect at +8}
constexpr uint32_t weapon0_item_id = 0x800B1CA4;  // s16 of row 0 of the weapon item table
constexpr uint32_t slot_count = 4;
constexpr int32_t none = -1;

uint32_t active_at(uint32_t slot) { return active_words + 4 * slot; }
uint32_t first_at(uint32_t slot) { return slot_records + 12 * slot + 4; }
uint32_t second_at(uint32_t slot) { return slot_records + 12 * slot + 8; }
bool active(uint8_t* rdram, uint32_t slot) { return read_u32(rdram, active_at(slot)) != 0; }

void reset_ids(uint8_t* rdram, uint32_t slot) {
    write_u32(rdram, slot_records + 12 * slot, 0);
    write_u32(rdram, first_at(slot), static_cast<uint32_t>(none));
    write_u32(rdram, second_at(slot), static_cast<uint32_t>(none));
}

void reset_all(uint8_t* rdram) {
    for (uint32_t s = 0; s < slot_count; ++s) {
        write_u32(rdram, active_at(s), 0);
        reset_ids(rdram, s);
    }
}

// The first active slot one of whose id fields holds `id`; -1 when none.
int32_t find_holding(uint8_t* rdram, int32_t id) {
    for (uint32_t s = 0; s < slot_count; ++s)
        if (active(rdram, s) && (read_s32(rdram, first_at(s)) == id || read_s32(rdram, second_at(s)) == id))
            return static_cast<int32_t>(s);
    return none;
}
}  // namespace

// slot_reset_all 0x0028BEB8: every slot inactive and without ids.
void slot_reset_all(uint8_t* rdram, kalvo_context*) { reset_all(rdram); }

// slot_reset_ids 0x0028BF10: every slot's ids cleared; the active words stay.
void slot_reset_ids(uint8_t* rdram, kalvo_context*) {
    for (uint32_t s = 0; s < slot_count; ++s) reset_ids(rdram, s);
}

// slot_reset_and_assign 0x0028BF58  a0=slot: every slot reset, then the slot
// active with weapon 0's item id. The game's callers pass 0 to 3; any other
// number would write past the two arrays (onto the words that follow them), so
// it only resets.
void slot_reset_and_assign(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    reset_all(rdram);
    if (slot >= slot_count) return;
    write_u32(rdram, active_at(slot), 1);
    write_u32(rdram, first_at(slot), static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, weapon0_item_id))));
}

// slot_set_active 0x0028BFE4  a0=slot a1=value -> v0=1 when the word changed.
void slot_set_active(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0), value = arg(ctx, 1);
    if (slot >= slot_count) {
        set_result_u32(ctx, 0);
        return;
    }
    const uint32_t old = read_u32(rdram, active_at(slot));
    write_u32(rdram, active_at(slot), value);
    set_result_u32(ctx, old != value ? 1 : 0);
}

// slot_find_by_key 0x0028C01C  a0=key -> v0=the first row with that key, or -1.
void slot_find_by_key(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t key = arg(ctx, 0);
    for (uint32_t s = 0; s < slot_count; ++s)
        if (read_u16(rdram, key_table + 12 * s) == key) {
            set_result_u32(ctx, s);
            return;
        }
    set_result_s32(ctx, none);
}

// slot_key 0x0028C054  a0=slot -> v0=the key of an active slot, else -1.
void slot_key(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    if (slot < slot_count && active(rdram, slot)) set_result_u32(ctx, read_u16(rdram, key_table + 12 * slot));
    else set_result_s32(ctx, none);
}

// slot_key_word 0x0028C098  a0=slot -> v0=the row's switch effect, 0 outside 0..3.
void slot_key_word(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    set_result_u32(ctx, slot < slot_count ? read_u32(rdram, key_table + 12 * slot + 8) : 0);
}

// slot_assign_id 0x0028C0C8  a0=slot a1=id -> v0=1 when a free field of the
// active slot took the id (never both fields the same id).
void slot_assign_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t slot = arg(ctx, 0);
    const int32_t id = static_cast<int32_t>(arg(ctx, 1));
    set_result_u32(ctx, 0);
    if (slot >= slot_count || !active(rdram, slot)) return;
    const int32_t first = read_s32(rdram, first_at(slot)), second = read_s32(rdram, second_at(slot));
    if (first == none && second != id) {
        write_u32(rdram, first_at(slot), static_cast<uint32_t>(id));
        set_result_u32(ctx, 1);
    } else if (second == none && first != id) {
        write_u32(rdram, second_at(slot), static_cast<uint32_t>(id));
        set_result_u32(ctx, 1);
    }
}

// slot_find_by_id 0x0028C180  a0=id -> v0=the first active slot holding it, or -1.
void slot_find_by_id(uint8_t* rdram, kalvo_context* ctx) {
    set_result_s32(ctx, find_holding(rdram, static_cast<int32_t>(arg(ctx, 0))));
}

// slot_find_open 0x0028C1E4 -> v0=the first active slot with a free id field, or -1.
void slot_find_open(uint8_t* rdram, kalvo_context* ctx) { set_result_s32(ctx, find_holding(rdram, none)); }

// slot_remove_id 0x0028C24C  a0=id -> v0=1 when a field was cleared. One slot per
// call: the walk ends at the first active slot that held the id.
void slot_remove_id(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t id = static_cast<int32_t>(arg(ctx, 0));
    for (uint32_t s = 0; s < slot_count; ++s) {
        if (!active(rdram, s)) continue;
        bool cleared = false;
        for (uint32_t field : {first_at(s), second_at(s)})
            if (read_s32(rdram, field) == id) {
                write_u32(rdram, field, static_cast<uint32_t>(none));
                cleared = true;
            }
        if (cleared) {
            set_result_u32(ctx, 1);
            return;
        }
    }
    set_result_u32(ctx, 0);
}

// slot_all_active 0x0028C2D4 -> v0=1 when all four slots are active.
void slot_all_active(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t s = 0; s < slot_count; ++s)
        if (!active(rdram, s)) {
            set_result_u32(ctx, 0);
            return;
        }
    set_result_u32(ctx, 1);
}

}  // namespace game
