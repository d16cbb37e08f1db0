// Voice cues: whether a character or creature speaks a line for a game event,
// which line, and how it starts. A line is 15000 + voice set x 300 + event; it is
// spoken only when the sound player defines that id (a fallback event is taken
// unchecked), handed over as a voice with the speaker as owner. Cues that can
// fire every frame are held back by the speaker's voice-slot cooldown, and all
// but the scripted ones stay silent while the level flow's window is open.
#include "audio/audio.h"
#include "audio/player/player.h"
#include "characters/characters.h"
#include "characters/voice.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "level_flow/sequence.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace voice;

constexpr uint32_t k_voice_set_by_character = 0x800ADFCC;
constexpr int32_t k_line_base = 15000, k_lines_per_set = 300;
constexpr uint32_t none = static_cast<uint32_t>(-1);

// Cooldown constants (added to the random part) and the gauge threshold.
constexpr uint32_t k_cool_object = 0x800A88B4, k_cool_object_long = 0x800A88B8, k_cool_actor = 0x800A88BC;
constexpr uint32_t k_cool_enemy = 0x800A88C0, k_cool_sighting = 0x800A88C4, k_cool_reaction = 0x800A88C8;
constexpr uint32_t k_gauge_threshold = 0x800A88CC;
constexpr uint32_t k_screen_effect = 0x800A88D0, k_camera_manager = 0x800CBF48;

// The scripted lines: the participants' player records and the words the
// scripted sequence reads back.
constexpr uint32_t k_participant_count = 0x80104040, k_participants = 0x80104048;
constexpr uint32_t k_slot_key_table = 0x800ADA64, k_slot_key_row = 12;
constexpr uint32_t k_script_line_on = 0x800C0D58, k_script_owner = 0x800C41BC;
constexpr uint32_t k_script_started = 0x800C0D60, k_script_length = 0x800C0D64, k_script_extra = 0x800A88E0;

uint32_t s16_arg(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
int32_t line_id(uint32_t set, int32_t event) { return k_line_base + static_cast<int32_t>(set) * k_lines_per_set + event; }

bool window_open(uint8_t* rdram, kalvo_context* ctx) { return call(levelflow_in_window, rdram, ctx, {}) != 0; }
uint32_t draw(uint8_t* rdram, kalvo_context* ctx) { return call(rand_next, rdram, ctx, {}); }
uint32_t draw_1000(uint8_t* rdram, kalvo_context* ctx) { return draw(rdram, ctx) % 1000; }

uint32_t set_of_type(uint8_t* rdram, uint32_t type) { return read_u16(rdram, voice_set_table + 2 * (type - 101)); }

// The voice-set rule: the type code while no type change runs and it is a
// speaker's, else the saved type code.
uint32_t set_of(uint8_t* rdram, uint32_t actor) {
    if (actor == 0) return 0;
    const uint16_t type = read_u16(rdram, actor + actor_type);
    const bool changed = (read_u32(rdram, actor + actor_effects) & effect_type_change) != 0;
    const uint32_t code = !changed && type >= voiced_first && type <= voiced_last
                              ? type
                              : read_u16(rdram, actor + actor_saved_type);
    return set_of_type(rdram, code);
}

// The sound player's sorted id table holds the id (an empty table holds none).
bool defined(uint8_t* rdram, kalvo_context* ctx, int32_t id) {
    const uint32_t count = read_u32(rdram, sound_id_count);
    if (count == 0) return false;
    const uint32_t out = kalvo::open_frame(ctx, 0x20) + 0x18;
    const bool found = call_stacked(util_bsearch_u32_run, rdram, ctx,
                                    {read_u32(rdram, sound_id_table), count, static_cast<uint32_t>(id), out,
                                     out + 4}) != 0;
    kalvo::close_frame(ctx, 0x20);
    return found;
}

uint32_t slot_of(uint8_t* rdram, uint32_t actor) { return actor == 0 ? 0 : read_u32(rdram, actor + actor_voice_slot); }

// The definition index of the line, or -1: the event's id when defined, else the
// fallback's unchecked, the variant drawn away from the slot's last pick.
int32_t pick(uint8_t* rdram, kalvo_context* ctx, uint32_t voice_slot, uint32_t set, int32_t event, int32_t fallback) {
    int32_t id = line_id(set, event);
    if (!defined(rdram, ctx, id)) {
        if (fallback == -1) return -1;
        id = line_id(set, fallback);
    }
    const int32_t previous =
        voice_slot == 0 ? 0 : static_cast<int16_t>(read_u32(rdram, voice_slot + slot::last_definition));
    return static_cast<int32_t>(call(snd_pick_variant, rdram, ctx, {sound_player, s16_arg(id), s16_arg(previous)}));
}

// The common path: the speaker's line for the event, flat or at its position.
// No speaker speaks nothing. Returns the play's result, -1 when nothing played.
int32_t speak(uint8_t* rdram, kalvo_context* ctx, uint32_t speaker, int32_t event, int32_t fallback, bool flat,
              uint32_t owner) {
    if (speaker == 0) return -1;
    const int32_t index = pick(rdram, ctx, slot_of(rdram, speaker), set_of(rdram, speaker), event, fallback);
    if (index == -1) return -1;
    if (flat) return static_cast<int32_t>(call(snd_play_voice_flat, rdram, ctx, {static_cast<uint32_t>(index), owner}));
    const uint32_t at = speaker + actor_position;
    return static_cast<int32_t>(call_stacked(snd_play_voice, rdram, ctx,
                                             {static_cast<uint32_t>(index), read_u32(rdram, at),
                                              read_u32(rdram, at + 4), read_u32(rdram, at + 8), at, owner}));
}

// The speaker's slot when its cooldown has run out (a NaN has not), else 0.
uint32_t cooled_slot(uint8_t* rdram, uint32_t speaker) {
    const uint32_t s = slot_of(rdram, speaker);
    if (s == 0) return 0;
    return read_f32(rdram, s + slot::cooldown) <= 0.0f ? s : 0;
}

void set_cooldown(uint8_t* rdram, uint32_t s, uint32_t random, uint32_t steps, uint32_t base) {
    write_f32(rdram, s + slot::cooldown, static_cast<float>(static_cast<int32_t>(random % steps)) + k(rdram, base));
}

// Hurt lines need an owner character that is alive and not held by a clinger.
bool may_cry_out(uint8_t* rdram, uint32_t speaker) {
    const uint32_t c = read_u32(rdram, speaker + actor_owner);
    if (c == 0) return false;
    return (read_u32(rdram, c + actor_effects) & effect_clinger) == 0 && kalvo::read_s16(rdram, c + 0xA74) > 0;
}

uint32_t first_character_of(uint8_t* rdram) { return read_u32(rdram, first_character); }

// A creature's line by its type code: its own line by chance (r2 < 300), else
// the generic reaction 60.
int32_t creature_line(uint32_t type, uint32_t r1, uint32_t r2) {
    switch (type) {
    case 1003: return r2 < 300 ? 40 : 60;
    case 1012: return r2 < 300 ? 41 : 60;
    case 1017: return r2 < 300 ? 43 : 60;
    case 1018: return r2 < 300 ? 42 : 60;
    case 1019: case 1020: case 1021: case 1022: return r2 < 300 ? 45 : 60;
    case 1004: return r1 < 200 ? 52 : r2 < 700 ? 42 : 60;
    case 1009: return r1 < 200 ? 52 : r2 < 700 ? 45 : 60;
    case 2000: return r1 < 200 ? 52 : r2 < 700 ? 40 : 60;
    case 2003: return r1 < 200 ? 52 : r2 < 700 ? 41 : 60;
    case 2004: return r1 < 200 ? 52 : r2 < 700 ? 43 : 60;
    default: return -1;
    }
}

// What the speaker says about a victim it hit (or killed): -1 none. Fallback in
// *fallback (only type 1016 has one).
// A plain line X: on a kill, X by chance (r1 < 300), else 60.
int32_t plain_line(int32_t x, bool killed, uint32_t r1) { return !killed ? -1 : r1 < 300 ? x : 60; }
// A kill line X: on a kill, 60 when r1 < 200, else the kill special 134 when
// r2 is below the threshold, else X.
int32_t kill_line(int32_t x, uint32_t threshold, bool killed, uint32_t r1, uint32_t r2) {
    return !killed ? -1 : r1 < 200 ? 60 : r2 < threshold ? 134 : x;
}

int32_t enemy_line(uint32_t type, bool killed, uint32_t r1, uint32_t r2, int32_t* fallback) {
    *fallback = -1;
    switch (type) {
    case 1000: return plain_line(44, killed, r1);
    case 1001: return plain_line(42, killed, r1);
    case 1002: return plain_line(40, killed, r1);
    case 1003: return kill_line(40, 300, killed, r1, r2);
    case 1004: return kill_line(42, 700, killed, r1, r2);
    case 1005: case 1006: case 1007: case 1008: case 1010: return plain_line(45, killed, r1);
    case 1009: return kill_line(45, 700, killed, r1, r2);
    case 1011: return plain_line(41, killed, r1);
    case 1012: return kill_line(41, 300, killed, r1, r2);
    case 1013: case 1014: case 1015: return plain_line(43, killed, r1);
    case 1016:
        *fallback = 43;
        return !killed ? -1 : r1 < 500 ? 53 : 60;
    case 1017: return kill_line(43, 300, killed, r1, r2);
    case 1018: return kill_line(42, 300, killed, r1, r2);
    case 1019: case 1020: case 1021: case 1022: return kill_line(45, 300, killed, r1, r2);
    case 1100: case 1101: case 1102: case 1103: case 1104: return !killed && r1 < 500 ? 60 : -1;
    case 2000: return kill_line(40, 700, killed, r1, r2);
    case 2003: return kill_line(41, 700, killed, r1, r2);
    case 2004: return kill_line(43, 700, killed, r1, r2);
    default: return -1;
    }
}

void play_at(uint8_t* rdram, kalvo_context* ctx, uint32_t sound, uint32_t actor) {
    const uint32_t at = actor + actor_position;
    call_stacked(snd_play, rdram, ctx,
                 {sound, read_u32(rdram, at), read_u32(rdram, at + 4), read_u32(rdram, at + 8), at, 0});
}

// The voice set of a scripted participant: its record's key row's type code.
uint32_t participant_set(uint8_t* rdram, uint32_t record) {
    const int8_t row = kalvo::read_s8(rdram, record + 3);
    const uint32_t key = read_u16(rdram, k_slot_key_table + k_slot_key_row * static_cast<uint32_t>(row));
    return set_of_type(rdram, key);
}

bool group_type(uint16_t t) { return (t >= 101 && t <= 104) || (t >= 125 && t <= 128); }
bool lead_type(uint16_t t) { return t == 103 || t == 127; }
}  // namespace

// cue_voice_hit_by_object 0x0023ADA0  a0=speaker a1=the world object that hit it
void cue_voice_hit_by_object(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), object = arg(ctx, 1);
    if (window_open(rdram, ctx)) return;
    const uint32_t s = cooled_slot(rdram, speaker);
    if (s == 0 || !may_cry_out(rdram, speaker)) return;
    const uint32_t r1 = draw_1000(rdram, ctx);
    draw(rdram, ctx);
    const uint32_t r3 = draw(rdram, ctx);
    uint32_t cool_random = r3, cool_steps = 30, cool_base = k_cool_object;
    int32_t event = 0, fallback = 0;
    switch (read_u16(rdram, object + 2)) {
    case 100: event = 0; break;
    case 101: event = 16; break;
    case 102: case 103: event = 2; break;
    case 104: event = 3; break;
    case 107: event = 7; break;
    case 108: event = 8; break;
    case 109: event = 9; break;
    case 110: event = 6; break;
    case 112: event = 10; break;
    case 2074: {
        const uint32_t owner = read_u32(rdram, object + 0x108);
        const bool by_2003 = owner != 0 && read_u8(rdram, owner) == 1 && read_u16(rdram, object + 0x1E0) == 2003;
        if (r1 >= 200) {
            event = 0;
        } else if (by_2003) {
            event = 15;
            fallback = 14;
        } else {
            event = 14;
        }
        break;
    }
    case 2088: case 2089: event = 17; break;
    case 2099: case 2121:
        event = 5;
        cool_random = draw(rdram, ctx);
        cool_steps = 37;
        cool_base = k_cool_object_long;
        break;
    default: event = 0; break;
    }
    speak(rdram, ctx, speaker, event, fallback, true, speaker);
    set_cooldown(rdram, s, cool_random, cool_steps, cool_base);
}

// cue_voice_hit_by_actor 0x0023B190  a0=speaker (a character's actor) a1=attacker (not read)
void cue_voice_hit_by_actor(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0);
    if (window_open(rdram, ctx)) return;
    const uint32_t s = cooled_slot(rdram, speaker);
    if (s == 0 || !may_cry_out(rdram, speaker)) return;
    speak(rdram, ctx, speaker, 0, -1, true, speaker);
    set_cooldown(rdram, s, draw(rdram, ctx), 25, k_cool_actor);
}

// cue_voice_by_actor_type 0x0023B378  a0=speaker a1=the actor spoken about
void cue_voice_by_actor_type(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), other = arg(ctx, 1);
    if (window_open(rdram, ctx)) return;
    const uint32_t r1 = draw_1000(rdram, ctx), r2 = draw_1000(rdram, ctx);
    const uint16_t t = read_u16(rdram, other + actor_type);
    switch (t) {
    case 101: case 102: case 103: case 104: {
        // Another character answers with its own hurt line, at its place.
        const uint32_t cls = read_u32(rdram, other + actor_class);
        const uint32_t set = set_of(rdram, other);
        if (cls == 0 || read_u32(rdram, cls) != 1 || !defined(rdram, ctx, line_id(set, 0))) return;
        const int32_t index = pick(rdram, ctx, slot_of(rdram, speaker), set, 0, -1);
        if (index == -1) return;
        const uint32_t at = other + actor_position;
        call_stacked(snd_play_voice, rdram, ctx,
                     {static_cast<uint32_t>(index), read_u32(rdram, at), read_u32(rdram, at + 4),
                      read_u32(rdram, at + 8), at, other});
        return;
    }
    case 1003: case 1012: case 1017: case 1018: case 1019: case 1020: case 1021: case 1022:
        call(cue_voice_creature_reaction, rdram, ctx, {speaker, other, 0});
        return;
    case 1004: case 1009: case 2000: case 2003: case 2004:
        call(cue_voice_creature_reaction, rdram, ctx, {speaker, other, 1});
        return;
    case 1023:
        if (r1 < 800) play_at(rdram, ctx, r2 < 500 ? 801 : 401, other);
        return;
    default: return;
    }
}

// cue_voice_enemy_hit 0x0023B74C  a0=speaker a1=victim actor a2=killed flag
void cue_voice_enemy_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), victim = arg(ctx, 1);
    const bool killed = arg(ctx, 2) != 0;
    if (window_open(rdram, ctx)) return;
    const uint32_t s = cooled_slot(rdram, speaker);
    if (s == 0) return;
    const uint32_t r1 = draw_1000(rdram, ctx), r2 = draw_1000(rdram, ctx);
    const uint16_t t = read_u16(rdram, victim + actor_type);
    if (t == 1023) {
        play_at(rdram, ctx, 801, victim);
    } else {
        int32_t fallback = -1;
        const int32_t event = enemy_line(t, killed, r1, r2, &fallback);
        if (event != -1) speak(rdram, ctx, speaker, event, fallback, true, speaker);
    }
    set_cooldown(rdram, s, draw(rdram, ctx), 37, k_cool_enemy);
}

// cue_voice_item 0x0023BCAC  a0=speaker a1=character a2=item sound id
// A line spoken for the pickup takes the place of its sound.
void cue_voice_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), c = arg(ctx, 1), item = arg(ctx, 2);
    if (window_open(rdram, ctx)) return;
    const uint32_t r = draw_1000(rdram, ctx);
    int32_t event = -1;
    switch (item) {
    case 705:
        if (r < (kalvo::read_s16(rdram, c + 0xA74) < 30 ? 300u : 500u)) event = 61;
        break;
    case 703: if (r < 500) event = 60; break;
    case 715: if (r < 500) event = 65; break;
    default: if (r < 300) event = 60; break;
    }
    if (event != -1 && speaker != 0 && defined(rdram, ctx, line_id(set_of(rdram, speaker), event))) {
        const int32_t index = pick(rdram, ctx, slot_of(rdram, speaker), set_of(rdram, speaker), event, -1);
        if (index != -1) {
            call(snd_play_voice_flat, rdram, ctx, {static_cast<uint32_t>(index), speaker});
            return;
        }
    }
    call(snd_play_flat, rdram, ctx, {s16_arg(static_cast<int32_t>(item)), 0});
}

// cue_voice_enemy_special 0x0023BEBC  a0=speaker a1=code (1023 or 1200)
void cue_voice_enemy_special(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), code = arg(ctx, 1);
    if (window_open(rdram, ctx)) return;
    if (code == 1023) speak(rdram, ctx, speaker, 50, -1, true, speaker);
    if (code == 1200) speak(rdram, ctx, speaker, 51, -1, true, speaker);
}

// cue_voice_creature_reaction 0x0023C03C  a0=speaker a1=creature a2=sighting flag
void cue_voice_creature_reaction(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0), creature = arg(ctx, 1);
    const bool sighting = arg(ctx, 2) != 0;
    if (window_open(rdram, ctx)) return;
    const uint32_t s = cooled_slot(rdram, speaker);
    if (s == 0) return;
    const uint32_t r1 = draw_1000(rdram, ctx), r2 = draw_1000(rdram, ctx);
    const int32_t event = creature_line(read_u16(rdram, creature + actor_type), r1, r2);
    if (event != -1) speak(rdram, ctx, speaker, event, -1, true, speaker);
    if (sighting)
        set_cooldown(rdram, s, draw(rdram, ctx), 30, k_cool_sighting);
    else
        set_cooldown(rdram, s, draw(rdram, ctx), 45, k_cool_reaction);
}

// cue_voice_event_141_142 0x0023C45C  f12=gauge value
void cue_voice_event_141_142(uint8_t* rdram, kalvo_context* ctx) {
    const float value = ctx->f12.fl;
    if (window_open(rdram, ctx)) return;
    const uint32_t c = first_character_of(rdram);
    speak(rdram, ctx, c, value > k(rdram, k_gauge_threshold) ? 141 : 142, 141, true, c);
}

// cue_voice_event_140 0x0023C5C8  (no arguments)
// The first character's line, then the screen effect on the main view.
void cue_voice_event_140(uint8_t* rdram, kalvo_context* ctx) {
    if (window_open(rdram, ctx)) return;
    const uint32_t c = first_character_of(rdram);
    speak(rdram, ctx, c, 140, -1, true, c);
    const uint32_t view = call(game_screen_record, rdram, ctx, {game_state});
    call(hud_msg_post, rdram, ctx, {k_camera_manager, view, k_screen_effect});
}

// cue_voice_event_100_136 0x0023C714  a0=speaker
void cue_voice_event_100_136(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0);
    if (window_open(rdram, ctx)) return;
    if (draw_1000(rdram, ctx) < 600)
        speak(rdram, ctx, speaker, 100, 136, true, speaker);
    else
        speak(rdram, ctx, speaker, 136, -1, true, speaker);
}

// cue_voice_event_138_139 0x0023C900  a0=speaker a1=flag
// Now and then the line replaces the sound effect.
void cue_voice_event_138_139(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0);
    const bool flag = arg(ctx, 1) != 0;
    if (window_open(rdram, ctx)) return;
    const int32_t event = flag ? 139 : 138;
    const uint32_t r = draw_1000(rdram, ctx);
    if (r < 200 && speaker != 0 && defined(rdram, ctx, line_id(set_of(rdram, speaker), event))) {
        speak(rdram, ctx, speaker, event, -1, true, speaker);
        return;
    }
    call(snd_play_flat, rdram, ctx, {flag ? 9004u : 9010u, 0});
}

// cue_voice_scripted 0x0023CAF0  a0=script id (24000 or 24001)
// The participants' lines of a scripted moment; the sequence that asked reads
// the start word and the line's length back. No participant, no line.
void cue_voice_scripted(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t script = arg(ctx, 0);
    const int32_t count = read_s32(rdram, k_participant_count);
    if (count <= 0) return;
    if (script == 24000) {
        if (read_u32(rdram, k_script_line_on) == 0) return;
        const uint32_t record = read_u32(rdram, k_participants);
        if (record == 0) return;
        call(snd_play_flat, rdram, ctx,
             {s16_arg(line_id(participant_set(rdram, record), 102)), read_u32(rdram, k_script_owner)});
    } else if (script == 24001) {
        const uint32_t record = read_u32(rdram, k_participants + 4 * static_cast<uint32_t>(count - 1));
        if (record == 0) return;
        write_u32(rdram, k_script_started, 1);
        const uint32_t index =
            call(snd_pick_variant, rdram, ctx, {sound_player, s16_arg(line_id(participant_set(rdram, record), 103)), 0});
        float length = 0.0f;
        if (index != none) {
            const uint32_t def = call(snd_def_entry, rdram, ctx, {sound_player, index});
            length = static_cast<float>(read_u16(rdram, def + def_word) & 0xFFF);
        }
        write_f32(rdram, k_script_length, length + k(rdram, k_script_extra));
        call(snd_play_voice_flat, rdram, ctx, {index, 0});
    }
}

// cue_voice_first_player 0x0023CC88  a0=event (-1 none) a1=fallback
void cue_voice_first_player(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t event = static_cast<int32_t>(arg(ctx, 0)), fallback = static_cast<int32_t>(arg(ctx, 1));
    if (event == -1) return;
    const uint32_t c = first_character_of(rdram);
    speak(rdram, ctx, c, event, fallback, true, c);
}

// cue_voice_group 0x0023CDE4  a0=reference actor (may be 0) a1=sound id
// One line for the speaking characters of the level: every member moves its
// mouth, the leader alone gets the caption. The lead types 103 and 127 take part
// only when the reference is one of them.
void cue_voice_group(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t reference = arg(ctx, 0), sound = arg(ctx, 1);
    const uint32_t index = call(snd_pick_variant, rdram, ctx, {sound_player, s16_arg(static_cast<int32_t>(sound)), 0});
    if (index != none) {
        const bool all = reference != 0 && lead_type(read_u16(rdram, reference + actor_type));
        const uint32_t array = read_u32(rdram, world::record + world::wr::actors);
        const int32_t count = array == 0 ? 0 : read_s32(rdram, world::record + world::wr::actor_count);
        bool led = false;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t a = array + 872 * static_cast<uint32_t>(i);
            const uint16_t t = read_u16(rdram, a + actor_type);
            const uint32_t s = read_u32(rdram, a + actor_voice_slot);
            if (!group_type(t) || s == 0) continue;
            if (!all && lead_type(t)) continue;
            const bool leader = !led && (!all || lead_type(t));
            led = led || leader;
            call(cue_caption_start, rdram, ctx, {s, index, 1, leader ? 1u : 0u});
        }
    }
    if (static_cast<int32_t>(sound) < 30000)
        call(snd_play_voice_flat, rdram, ctx, {index, 0});
    else
        call(snd_start_stream, rdram, ctx, {sound_player, sound, 0});
}

// cue_voice_event 0x0023CF9C  a0=speaker a1=event a2=fallback (-1 none) a3=flat flag
// -> v0=the play's result, -1 when nothing played
void cue_voice_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t speaker = arg(ctx, 0);
    const int32_t event = static_cast<int32_t>(arg(ctx, 1)), fallback = static_cast<int32_t>(arg(ctx, 2));
    const bool flat = arg(ctx, 3) != 0;
    int32_t result = -1;
    if (!window_open(rdram, ctx)) result = speak(rdram, ctx, speaker, event, fallback, flat, speaker);
    kalvo::set_result_s32(ctx, result);
}

// cue_voice_nop 0x0023D16C  (no arguments)
void cue_voice_nop(uint8_t*, kalvo_context*) {}

// cue_voice_event_66_137 0x0023D4F8  a0=type code a1=flag
// The line of a type code's voice set, with no owner and no previous pick.
void cue_voice_event_66_137(uint8_t* rdram, kalvo_context* ctx) {
    const uint16_t type = static_cast<uint16_t>(arg(ctx, 0));
    const int32_t event = arg(ctx, 1) != 0 ? 66 : 137;
    if (window_open(rdram, ctx)) return;
    const int32_t index = pick(rdram, ctx, 0, set_of_type(rdram, type), event, -1);
    if (index != -1) call(snd_play_voice_flat, rdram, ctx, {static_cast<uint32_t>(index), 0});
}

// cue_voice_trigger_144 0x0023D5DC  a0=trigger value a1=play flag -> v0=1 when the value is taken
// Trigger values 160 to 164 are the first character's in single play while some
// player slot is still free.
void cue_voice_trigger_144(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t value = arg(ctx, 0), play = arg(ctx, 1);
    const bool taken = !window_open(rdram, ctx) && read_u8(rdram, multiplayer) == 0 &&
                       call(slot_all_active, rdram, ctx, {}) == 0 && value >= 160 && value <= 164;
    if (taken && play != 0) call(cue_voice_event, rdram, ctx, {first_character_of(rdram), 144, none, 1});
    kalvo::set_result_u32(ctx, taken ? 1 : 0);
}

// cue_voice_play_direct 0x0023D66C  a0=character index a1=event
void cue_voice_play_direct(uint8_t* rdram, kalvo_context* ctx) {
    const uint16_t character = static_cast<uint16_t>(arg(ctx, 0));
    const int32_t event = static_cast<int32_t>(arg(ctx, 1));
    const uint32_t set = read_u16(rdram, k_voice_set_by_character + 2u * character);
    const int32_t index = pick(rdram, ctx, 0, set, event, -1);
    if (index != -1) call(snd_play_voice_flat, rdram, ctx, {static_cast<uint32_t>(index), 0});
}

// cue_voice_allowed 0x0023D9A4  -> v0=1 while the level flow's window is shut
void cue_voice_allowed(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, window_open(rdram, ctx) ? 0 : 1);
}

// cue_sound_defined 0x0023D9C4  a0=sound id -> v0=1 when the sound player defines it
void cue_sound_defined(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, defined(rdram, ctx, static_cast<int32_t>(arg(ctx, 0))) ? 1 : 0);
}

// cue_voice_set_of 0x0023DA10  a0=actor -> v0=its voice set
void cue_voice_set_of(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, set_of(rdram, arg(ctx, 0))); }

// cue_voice_pick 0x0023DA74  a0=voice slot (may be 0) a1=voice set a2=event a3=fallback (-1 none)
// -> v0=definition index or -1
void cue_voice_pick(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, pick(rdram, ctx, arg(ctx, 0), arg(ctx, 1), static_cast<int32_t>(arg(ctx, 2)),
                                    static_cast<int32_t>(arg(ctx, 3))));
}

}  // namespace game
