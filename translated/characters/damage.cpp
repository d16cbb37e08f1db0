// Hits on a player character: armour before health, the death state and its
// voice line, the flash of the character's own view, and the kill, death and
// suicide counts in the players' set-up entries when a hit kills.
#include <algorithm>
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace ch = character;

uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

// The option word: bit 0 makes every character ignore damage but the deadly 999.
constexpr uint32_t k_options = 0x800CD220;
constexpr uint32_t option_no_damage = 1;
constexpr int32_t k_deadly = 999;
constexpr uint32_t k_protection = 0xAC8;  // f32, damage ignored while it runs

// Behaviour short +4 of each of the character's actors: a copy of the health.
constexpr uint32_t k_health_copies[] = {0x16C, 0x4D4, 0x83C};

constexpr int16_t st_flash_free = 15, st_dead = 16;
constexpr uint32_t cue_low_health = 132, cue_death = 131, sound_hit_by_1000 = 306;
constexpr int32_t k_low_health_from = 26, k_low_health_to = 24;

// A message: its sender (actor, object or 0) and the damage it carries.
constexpr uint32_t k_msg_sender = 0x0, k_msg_damage = 0x4;
constexpr uint8_t type_actor = 1, type_object = 2;
constexpr uint32_t k_belongs_to_character = 0x18000000;
constexpr uint32_t k_owner = 0x1CC;         // of an actor: its character
constexpr uint32_t k_object_owner = 0x108;  // of a world object: the actor that made it
constexpr uint16_t type_code_1000 = 1000;

// The controller's rumble request: event 6 with a strength that grows with the damage.
constexpr uint32_t k_request_list = 0x14C, k_rumble_event = 6;
constexpr uint32_t k_rumble_per_damage = 0x800A81C0, k_rumble_most = 0x800A81C4, k_rumble_length = 0x800A81C8;

// The set-up entry's counters are plain wrapping bytes. A kill is the killer's
// score, the byte the score limit and the match's ranking read.
namespace se = setup_entry;

// Character table rows: word +8 points at the character's name.
constexpr uint32_t k_character_names = 0x800ADA6C, k_character_row = 12;

void bump(uint8_t* rdram, uint32_t address) { write_u8(rdram, address, static_cast<uint8_t>(read_u8(rdram, address) + 1)); }

uint32_t name_of(uint8_t* rdram, uint32_t c) {
    const int32_t id = read_s16(rdram, c + ch::id);
    return read_u32(rdram, k_character_names + k_character_row * static_cast<uint32_t>(id));
}

// The character whose actor sent the message, or 0 when none counts as its killer.
uint32_t killer_of(uint8_t* rdram, kalvo_context* ctx, uint32_t receiver, uint32_t c, uint32_t sender) {
    if (sender == 0) return c;
    const uint8_t type = read_u8(rdram, sender + actor::type);
    if (type == type_actor) {
        uint32_t killer = 0;
        if ((read_u32(rdram, sender + actor::flags) & k_belongs_to_character) != 0) killer = read_u32(rdram, sender + k_owner);
        call(cue_voice_hit_by_actor, rdram, ctx, {receiver, sender, 1});
        if (read_u16(rdram, sender + actor::type_code) == type_code_1000)
            call_stacked(snd_play, rdram, ctx,
                         {sound_hit_by_1000, read_u32(rdram, sender + 0x4), read_u32(rdram, sender + 0x8),
                          read_u32(rdram, sender + 0xC), 0, 0});
        return killer;
    }
    if (type == type_object) {
        const uint32_t owner = read_u32(rdram, sender + k_object_owner);
        uint32_t killer = 0;
        if (owner != 0 && read_u8(rdram, owner + actor::type) == type_actor &&
            (read_u32(rdram, owner + actor::flags) & k_belongs_to_character) != 0)
            killer = read_u32(rdram, owner + k_owner);
        call(cue_voice_hit_by_object, rdram, ctx, {receiver, sender, 1});
        return killer;
    }
    return 0;
}
}  // namespace

// player_take_damage 0x0022E83C  a0=character a1=the actor the damage arrives through a2=damage
void player_take_damage(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), through = arg(ctx, 1);
    const int32_t amount = static_cast<int32_t>(arg(ctx, 2));
    const bool open = read_f32(rdram, c + k_protection) == 0.0f && (read_u32(rdram, k_options) & option_no_damage) == 0;
    if (!open && amount != k_deadly) return;
    const int32_t d = static_cast<int32_t>(
        call(beh_companion_absorb_damage, rdram, ctx, {c, through, static_cast<uint32_t>(amount)}));
    if (d <= 0) return;

    const int32_t old = read_s16(rdram, c + ch::health);
    const bool was_dead = old == 0;
    int32_t to_health = d;
    if (read_s16(rdram, c + ch::armour) != 0) {
        const int16_t left = static_cast<int16_t>(read_s16(rdram, c + ch::armour) - d);
        to_health = left < 0 ? -left : 0;
        write_u16(rdram, c + ch::armour, static_cast<uint16_t>(left < 0 ? 0 : left));
    }
    const int32_t health = std::max(old - to_health, 0);
    write_u16(rdram, c + ch::health, static_cast<uint16_t>(health));
    if (health > 0 && old >= k_low_health_from && health <= k_low_health_to)
        call(cue_voice_event, rdram, ctx, {c, cue_low_health, static_cast<uint32_t>(-1), 1});
    for (uint32_t copy : k_health_copies) write_u16(rdram, c + copy, static_cast<uint16_t>(health));

    uint32_t alpha = 255, divisor = 12;
    if (health != 0) {
        alpha = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(static_cast<int64_t>(d) * 255 / 20), 128, 255));
        divisor = 30;
    } else if (!was_dead) {
        call(player_set_state, rdram, ctx, {c, through, static_cast<uint32_t>(st_dead)});
        call(cue_voice_event, rdram, ctx, {through, cue_death, static_cast<uint32_t>(-1), 1});
        call(trig_fire_for_actor, rdram, ctx, {through, 1, through});
    }
    // A character without a view of its own has no screen to flash.
    const uint32_t view = read_u32(rdram, c + ch::view);
    if (read_s16(rdram, c + ch::state) == st_flash_free || view == 0) return;
    const uint32_t tint = read_s16(rdram, c + ch::armour) != 0 ? 255 : 0;
    call_stacked(cam_screen_flash, rdram, ctx, {view, alpha, 255, tint, tint, 0, 0, (alpha & 0xFF) / divisor});
}

// player_body_on_message 0x0022D5B4  a0=receiving actor a1=its behaviour record a2=actor message
void player_body_on_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t receiver = arg(ctx, 0), message = arg(ctx, 2);
    const uint32_t c = read_u32(rdram, receiver + k_owner);
    if (call(char_round_over, rdram, ctx, {char_pool::header}) != 0) return;
    call(actor_boost_while_timer0, rdram, ctx, {receiver, message});
    const uint32_t killer = killer_of(rdram, ctx, receiver, c, read_u32(rdram, message + k_msg_sender));

    const int32_t damage = read_s32(rdram, message + k_msg_damage);
    const float strength = std::min(static_cast<float>(damage) * read_f32(rdram, k_rumble_per_damage),
                                    read_f32(rdram, k_rumble_most));
    call_stacked(world_post_events_by_id, rdram, ctx,
                 {world::record, read_u32(rdram, c + ch::input) + k_request_list, k_rumble_event, 0, 0, 0,
                  read_u32(rdram, k_rumble_length), fbits(strength)});
    call(player_take_damage, rdram, ctx, {c, receiver, static_cast<uint32_t>(damage)});

    const uint32_t victim_entry = read_u32(rdram, c + ch::setup_entry);
    if (killer == 0 || read_s16(rdram, c + ch::health) != 0 || read_u8(rdram, victim_entry + se::death_counted) != 0)
        return;
    write_u8(rdram, victim_entry + se::death_counted, 1);
    const uint32_t k = call(char_pool_index_of, rdram, ctx, {char_pool::header, killer});
    const uint32_t v = call(char_pool_index_of, rdram, ctx, {char_pool::header, c});
    const uint32_t killer_entry = read_u32(rdram, killer + ch::setup_entry);
    bump(rdram, victim_entry + se::kills_suffered + k);
    bump(rdram, killer_entry + se::kills_made + v);
    if (k == v) {
        bump(rdram, victim_entry + se::self_kills);
        const uint32_t name = name_of(rdram, c);
        call(hud_post_kill_message, rdram, ctx, {char_pool::header, name, name});
        return;
    }
    bump(rdram, killer_entry + se::score);
    bump(rdram, victim_entry + se::deaths);
    call(hud_post_kill_message, rdram, ctx, {char_pool::header, name_of(rdram, killer), name_of(rdram, c)});
}

}  // namespace game
