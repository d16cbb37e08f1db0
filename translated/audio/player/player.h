// The game's sound player: the one record at 0x800E7920 through which every
// effect, voice cue, stream and piece of music is made. It holds the sound data,
// sixteen effect channels and a staging slot, the pending-start queue, the music
// and stream records and the volume factors, guarded by one counting lock.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- player.cpp: set-up, lock, per-frame update, definitions and choice ----------------------
KALVO_FUNC void snd_player_init(uint8_t* rdram, kalvo_context* ctx);            // 0x0026EAC8
KALVO_FUNC void snd_banks_init(uint8_t* rdram, kalvo_context* ctx);             // 0x0026EDC4
KALVO_FUNC void snd_frame_update(uint8_t* rdram, kalvo_context* ctx);           // 0x0026FCF0
KALVO_FUNC void snd_lock(uint8_t* rdram, kalvo_context* ctx);                   // 0x0027007C
KALVO_FUNC void snd_unlock(uint8_t* rdram, kalvo_context* ctx);                 // 0x002700E0
KALVO_FUNC void snd_ambient_tick(uint8_t* rdram, kalvo_context* ctx);           // 0x002701BC
KALVO_FUNC void snd_set_effect_volume(uint8_t* rdram, kalvo_context* ctx);      // 0x0027026C
KALVO_FUNC void snd_set_music_volume(uint8_t* rdram, kalvo_context* ctx);       // 0x00270274
KALVO_FUNC void snd_set_voice_volume(uint8_t* rdram, kalvo_context* ctx);       // 0x0027029C
KALVO_FUNC void snd_volume_env_entry(uint8_t* rdram, kalvo_context* ctx);       // 0x002702A4
KALVO_FUNC void snd_pitch_env_entry(uint8_t* rdram, kalvo_context* ctx);        // 0x002702BC
KALVO_FUNC void snd_pan_env_entry(uint8_t* rdram, kalvo_context* ctx);          // 0x002702D4
KALVO_FUNC void snd_set_flat(uint8_t* rdram, kalvo_context* ctx);               // 0x002703D0
KALVO_FUNC void snd_get_flat(uint8_t* rdram, kalvo_context* ctx);               // 0x002703D8
KALVO_FUNC void snd_set_ambient_enable(uint8_t* rdram, kalvo_context* ctx);     // 0x002703E4
KALVO_FUNC void snd_set_view(uint8_t* rdram, kalvo_context* ctx);               // 0x002703EC
KALVO_FUNC void snd_get_stereo(uint8_t* rdram, kalvo_context* ctx);             // 0x002703F4
KALVO_FUNC void snd_set_stereo(uint8_t* rdram, kalvo_context* ctx);             // 0x00270400
KALVO_FUNC void snd_sndp_of(uint8_t* rdram, kalvo_context* ctx);                // 0x00270408
KALVO_FUNC void snd_channel_count_handle(uint8_t* rdram, kalvo_context* ctx);   // 0x00270464
KALVO_FUNC void snd_reset_marks_of(uint8_t* rdram, kalvo_context* ctx);         // 0x00270554
KALVO_FUNC void snd_stop_stream_of(uint8_t* rdram, kalvo_context* ctx);         // 0x00270570
KALVO_FUNC void snd_sort_sounds(uint8_t* rdram, kalvo_context* ctx);            // 0x0027058C
KALVO_FUNC void snd_find_channel(uint8_t* rdram, kalvo_context* ctx);           // 0x00270614
KALVO_FUNC void snd_pick_variant(uint8_t* rdram, kalvo_context* ctx);           // 0x00270658
KALVO_FUNC void snd_def_entry(uint8_t* rdram, kalvo_context* ctx);              // 0x002707C0
KALVO_FUNC void snd_def_layers(uint8_t* rdram, kalvo_context* ctx);             // 0x002707F0
KALVO_FUNC void snd_pan_for_position(uint8_t* rdram, kalvo_context* ctx);       // 0x00270820
KALVO_FUNC void snd_channels_clear_words(uint8_t* rdram, kalvo_context* ctx);   // 0x0027255C
KALVO_FUNC void snd_update(uint8_t* rdram, kalvo_context* ctx);                 // 0x00273F2C
KALVO_FUNC void snd_player_lock(uint8_t* rdram, kalvo_context* ctx);            // 0x00274120
KALVO_FUNC void snd_player_unlock(uint8_t* rdram, kalvo_context* ctx);          // 0x00274144

// ---- starts.cpp: starting and stopping effects and voice cues ---------------------------------
KALVO_FUNC void snd_play_request(uint8_t* rdram, kalvo_context* ctx);    // 0x0026EF14
KALVO_FUNC void snd_stop_by_handle(uint8_t* rdram, kalvo_context* ctx);  // 0x0026F0F0
KALVO_FUNC void snd_start_layer(uint8_t* rdram, kalvo_context* ctx);     // 0x0026F290
KALVO_FUNC void snd_start_effect(uint8_t* rdram, kalvo_context* ctx);    // 0x0026F4B4
KALVO_FUNC void snd_start_voice(uint8_t* rdram, kalvo_context* ctx);     // 0x0026FA1C
KALVO_FUNC void snd_stop_by_id(uint8_t* rdram, kalvo_context* ctx);      // 0x0027013C
KALVO_FUNC void snd_stop_by_key(uint8_t* rdram, kalvo_context* ctx);     // 0x0027017C
KALVO_FUNC void snd_stop_everything(uint8_t* rdram, kalvo_context* ctx); // 0x002702EC
KALVO_FUNC void snd_slot_clear_ids(uint8_t* rdram, kalvo_context* ctx);  // 0x00274168
KALVO_FUNC void snd_layer_sound(uint8_t* rdram, kalvo_context* ctx);     // 0x00274D38
KALVO_FUNC void snd_layer_delay(uint8_t* rdram, kalvo_context* ctx);     // 0x00274D44
KALVO_FUNC void snd_layer_priority(uint8_t* rdram, kalvo_context* ctx);  // 0x00274D50
KALVO_FUNC void snd_layer_chance(uint8_t* rdram, kalvo_context* ctx);    // 0x00274D5C
KALVO_FUNC void snd_layer_vol_env(uint8_t* rdram, kalvo_context* ctx);   // 0x00274D68
KALVO_FUNC void snd_layer_pitch_env(uint8_t* rdram, kalvo_context* ctx); // 0x00274D74
KALVO_FUNC void snd_layer_high_flag(uint8_t* rdram, kalvo_context* ctx); // 0x00274D80
KALVO_FUNC void snd_layer_fx(uint8_t* rdram, kalvo_context* ctx);        // 0x00274D90
KALVO_FUNC void snd_layer_volume(uint8_t* rdram, kalvo_context* ctx);    // 0x00274D9C
KALVO_FUNC void snd_layer_pitch(uint8_t* rdram, kalvo_context* ctx);     // 0x00274DA8
KALVO_FUNC void snd_layer_flags(uint8_t* rdram, kalvo_context* ctx);     // 0x00274DB4
KALVO_FUNC void snd_layer_random_lo(uint8_t* rdram, kalvo_context* ctx); // 0x00274DC0
KALVO_FUNC void snd_layer_random_hi(uint8_t* rdram, kalvo_context* ctx); // 0x00274DCC
KALVO_FUNC void snd_layer_pan_env(uint8_t* rdram, kalvo_context* ctx);   // 0x00274DD8

// ---- channels.cpp: the channel slots and their per-frame updates ------------------------------
KALVO_FUNC void snd_channel_init_pitch(uint8_t* rdram, kalvo_context* ctx);         // 0x00270960
KALVO_FUNC void snd_channel_init_volume(uint8_t* rdram, kalvo_context* ctx);        // 0x00270C60
KALVO_FUNC void snd_channel_update_volume(uint8_t* rdram, kalvo_context* ctx);      // 0x00270FF8
KALVO_FUNC void snd_channel_update_pan(uint8_t* rdram, kalvo_context* ctx);         // 0x00271370
KALVO_FUNC void snd_channel_reset_pitch_scale(uint8_t* rdram, kalvo_context* ctx);  // 0x00271598
KALVO_FUNC void snd_channel_update_pitch(uint8_t* rdram, kalvo_context* ctx);       // 0x002715A8
KALVO_FUNC void snd_channel_update(uint8_t* rdram, kalvo_context* ctx);             // 0x00271808
KALVO_FUNC void snd_channel_pick(uint8_t* rdram, kalvo_context* ctx);               // 0x00271AE8
KALVO_FUNC void snd_channel_claim(uint8_t* rdram, kalvo_context* ctx);              // 0x00271C84
KALVO_FUNC void snd_channel_reset(uint8_t* rdram, kalvo_context* ctx);              // 0x00272030
KALVO_FUNC void snd_channels_init(uint8_t* rdram, kalvo_context* ctx);              // 0x00272088
KALVO_FUNC void snd_channel_state(uint8_t* rdram, kalvo_context* ctx);              // 0x00272180
KALVO_FUNC void snd_channel_play(uint8_t* rdram, kalvo_context* ctx);               // 0x002721E8
KALVO_FUNC void snd_channel_replace_same(uint8_t* rdram, kalvo_context* ctx);       // 0x0027224C
KALVO_FUNC void snd_group_busy(uint8_t* rdram, kalvo_context* ctx);                 // 0x00272378
KALVO_FUNC void snd_channel_stop(uint8_t* rdram, kalvo_context* ctx);               // 0x002723D4
KALVO_FUNC void snd_channels_stop_all(uint8_t* rdram, kalvo_context* ctx);          // 0x00272474
KALVO_FUNC void snd_channel_set_position(uint8_t* rdram, kalvo_context* ctx);       // 0x0027257C
KALVO_FUNC void snd_channel_set_group(uint8_t* rdram, kalvo_context* ctx);          // 0x0027259C
KALVO_FUNC void snd_channel_init_params(uint8_t* rdram, kalvo_context* ctx);        // 0x002725A4
KALVO_FUNC void snd_channels_update(uint8_t* rdram, kalvo_context* ctx);            // 0x00272714
KALVO_FUNC void snd_channel_find_tag(uint8_t* rdram, kalvo_context* ctx);           // 0x002727C0
KALVO_FUNC void snd_channels_stop_group(uint8_t* rdram, kalvo_context* ctx);        // 0x0027281C
KALVO_FUNC void snd_channels_stop_tag(uint8_t* rdram, kalvo_context* ctx);          // 0x002728F4
KALVO_FUNC void snd_distance_gain(uint8_t* rdram, kalvo_context* ctx);              // 0x002729CC
KALVO_FUNC void snd_pitch_ratio(uint8_t* rdram, kalvo_context* ctx);                // 0x00272A3C
KALVO_FUNC void snd_random_detune(uint8_t* rdram, kalvo_context* ctx);              // 0x00272ACC
KALVO_FUNC void snd_random_gain(uint8_t* rdram, kalvo_context* ctx);                // 0x00272B5C
KALVO_FUNC void snd_distance_curve(uint8_t* rdram, kalvo_context* ctx);             // 0x00272BD8
KALVO_FUNC void snd_channel_set_volume(uint8_t* rdram, kalvo_context* ctx);         // 0x00272CAC
KALVO_FUNC void snd_channel_set_pitch(uint8_t* rdram, kalvo_context* ctx);          // 0x00272D04
KALVO_FUNC void snd_channel_set_pan(uint8_t* rdram, kalvo_context* ctx);            // 0x00272D6C
KALVO_FUNC void snd_channel_get_state(uint8_t* rdram, kalvo_context* ctx);          // 0x00272DC0
KALVO_FUNC void snd_channel_start(uint8_t* rdram, kalvo_context* ctx);              // 0x00272E04
KALVO_FUNC void snd_channel_request_stop(uint8_t* rdram, kalvo_context* ctx);       // 0x00272E24
KALVO_FUNC void snd_channel_release(uint8_t* rdram, kalvo_context* ctx);            // 0x00272EA4
KALVO_FUNC void snd_channel_init_pan(uint8_t* rdram, kalvo_context* ctx);           // 0x00272F18
KALVO_FUNC void snd_channel_release_at(uint8_t* rdram, kalvo_context* ctx);         // 0x0027305C

// ---- requests.cpp: the pending-start queue ----------------------------------------------------
KALVO_FUNC void snd_request_add(uint8_t* rdram, kalvo_context* ctx);            // 0x00274540
KALVO_FUNC void snd_request_update(uint8_t* rdram, kalvo_context* ctx);         // 0x00274720
KALVO_FUNC void snd_node_init(uint8_t* rdram, kalvo_context* ctx);              // 0x0027494C
KALVO_FUNC void snd_node_unlink(uint8_t* rdram, kalvo_context* ctx);            // 0x00274974
KALVO_FUNC void snd_requests_init(uint8_t* rdram, kalvo_context* ctx);          // 0x00274994
KALVO_FUNC void snd_request_from_staging(uint8_t* rdram, kalvo_context* ctx);   // 0x00274A64
KALVO_FUNC void snd_requests_drop_handle(uint8_t* rdram, kalvo_context* ctx);   // 0x00274B94
KALVO_FUNC void snd_requests_clear(uint8_t* rdram, kalvo_context* ctx);         // 0x00274BF8
KALVO_FUNC void snd_requests_drop_id(uint8_t* rdram, kalvo_context* ctx);       // 0x00274C54
KALVO_FUNC void snd_requests_drop_key(uint8_t* rdram, kalvo_context* ctx);      // 0x00274CB8
KALVO_FUNC void snd_node_insert_after(uint8_t* rdram, kalvo_context* ctx);      // 0x00274D1C

// ---- streams.cpp: the one stream record -------------------------------------------------------
KALVO_FUNC void snd_start_stream(uint8_t* rdram, kalvo_context* ctx);         // 0x0026FEBC
KALVO_FUNC void snd_stream_update(uint8_t* rdram, kalvo_context* ctx);        // 0x00274DE8
KALVO_FUNC void snd_stream_play(uint8_t* rdram, kalvo_context* ctx);          // 0x00275014
KALVO_FUNC void snd_stream_init(uint8_t* rdram, kalvo_context* ctx);          // 0x002751D4
KALVO_FUNC void snd_stream_record_stop(uint8_t* rdram, kalvo_context* ctx);   // 0x002751FC
KALVO_FUNC void snd_stream_pick_variant(uint8_t* rdram, kalvo_context* ctx);  // 0x00275274
KALVO_FUNC void snd_stream_entry(uint8_t* rdram, kalvo_context* ctx);         // 0x0027538C

// ---- music.cpp: the music record and the sound system's start-up ------------------------------
KALVO_FUNC void snd_music_update(uint8_t* rdram, kalvo_context* ctx);         // 0x002730F8
KALVO_FUNC void snd_music_init(uint8_t* rdram, kalvo_context* ctx);           // 0x002734D4
KALVO_FUNC void snd_music_fade_update(uint8_t* rdram, kalvo_context* ctx);    // 0x002735B4
KALVO_FUNC void snd_music_select(uint8_t* rdram, kalvo_context* ctx);         // 0x0027369C
KALVO_FUNC void snd_music_begin_fade(uint8_t* rdram, kalvo_context* ctx);     // 0x00273758
KALVO_FUNC void snd_music_duck_on(uint8_t* rdram, kalvo_context* ctx);        // 0x002737C0
KALVO_FUNC void snd_music_duck_off(uint8_t* rdram, kalvo_context* ctx);       // 0x002737D0
KALVO_FUNC void snd_music_halt(uint8_t* rdram, kalvo_context* ctx);           // 0x002737E4
KALVO_FUNC void snd_music_lookup(uint8_t* rdram, kalvo_context* ctx);         // 0x0027380C
KALVO_FUNC void snd_music_set_volume(uint8_t* rdram, kalvo_context* ctx);     // 0x002738C0
KALVO_FUNC void snd_music_apply_volume(uint8_t* rdram, kalvo_context* ctx);   // 0x00273914
KALVO_FUNC void snd_music_start_sequence(uint8_t* rdram, kalvo_context* ctx); // 0x002739D4
KALVO_FUNC void snd_init(uint8_t* rdram, kalvo_context* ctx);                 // 0x00273AA0

}  // namespace game

namespace game::snd {

inline constexpr uint32_t player = 0x800E7920;  // sound_player
inline constexpr uint32_t ready = 0x800B1990;   // s32, 1 once the set-up has run

// sound_player fields.
namespace sp {
inline constexpr uint32_t sndp_config = 0x24;     // {max sounds, max events, heap}
inline constexpr uint32_t first_bank = 0x7C;
inline constexpr uint32_t bank_file = 0x80;
inline constexpr uint32_t sndp = 0x84;            // the library's sound player
inline constexpr uint32_t cleared_d8 = 0xD8;
inline constexpr uint32_t sound_ids = 0xDC;       // 16 x s16, -1 none
inline constexpr uint32_t allocations = 0xFC;     // u16
inline constexpr uint32_t reserved = 0x102;       // s16, -1 none
inline constexpr uint32_t updates = 0x104;
inline constexpr uint32_t requests = 0x108;       // next request id
inline constexpr uint32_t handles = 0x10C;        // last start handle
inline constexpr uint32_t lock = 0x110;           // queue; message word +0x128, holders +0x12C
inline constexpr uint32_t lock_message = 0x128;
inline constexpr uint32_t lock_count = 0x12C;
inline constexpr uint32_t last_pick = 0x130;      // s32; its low half +0x132 is the previous pick
inline constexpr uint32_t previous_pick = 0x132;  // s16
inline constexpr uint32_t ambient_id = 0x134;
inline constexpr uint32_t queue = 0x138;          // pending-start queue
inline constexpr uint32_t music = 0x1ABC;         // music record
inline constexpr uint32_t heap = 0x1B00;          // audio_heap
inline constexpr uint32_t channels = 0x1B10;      // channel array: owner, then 17 slots
inline constexpr uint32_t slots = 0x1B14;
inline constexpr uint32_t def_region = 0x274C;
inline constexpr uint32_t def_block = 0x2750;
inline constexpr uint32_t piece_block = 0x2754;   // music and stream data
inline constexpr uint32_t def_count = 0x2758;
inline constexpr uint32_t def_ids = 0x275C;
inline constexpr uint32_t def_weights = 0x2760;
inline constexpr uint32_t piece_ids = 0x2764;
inline constexpr uint32_t piece_count = 0x2768;
inline constexpr uint32_t vol_envs = 0x2774;
inline constexpr uint32_t pitch_envs = 0x2778;
inline constexpr uint32_t pan_envs = 0x277C;
inline constexpr uint32_t vol_env_count = 0x2780;
inline constexpr uint32_t pitch_env_count = 0x2784;
inline constexpr uint32_t pan_env_count = 0x2788;
inline constexpr uint32_t start_header = 0x278C;
inline constexpr uint32_t start_group = 0x2790;   // s16 (written as a word: -1 outside a start)
inline constexpr uint32_t start_tag = 0x2794;
inline constexpr uint32_t default_pan = 0x2798;   // s8
inline constexpr uint32_t view = 0x279C;
inline constexpr uint32_t effect_factor = 0x27A0;
inline constexpr uint32_t music_factor = 0x27A4;
inline constexpr uint32_t voice_factor = 0x27A8;
inline constexpr uint32_t flat = 0x27AC;
inline constexpr uint32_t stereo = 0x27B0;
inline constexpr uint32_t ambient_enable = 0x27B4;
inline constexpr uint32_t stream = 0x27B8;
}  // namespace sp

inline constexpr int32_t effect_channels = 16;
inline constexpr int32_t slot_count = 17;
inline constexpr int32_t staging = 16;
inline constexpr int32_t voice_group = 256;
inline constexpr int32_t staging_sound = 99;

// snd_channel (0xB8 bytes), also the slot copy inside a queue node.
namespace ch {
inline constexpr uint32_t index = 0x00;
inline constexpr uint32_t handle = 0x04;
inline constexpr uint32_t sound = 0x08;       // SDK sound id, -1 free
inline constexpr uint32_t request = 0x0C;     // serial, -1 free
inline constexpr uint32_t claimed_at = 0x10;  // update count at the claim
inline constexpr uint32_t delay_left = 0x14;  // queue nodes: delay still to run
inline constexpr uint32_t volume = 0x18;
inline constexpr uint32_t base_volume = 0x1C;
inline constexpr uint32_t fx = 0x20;          // s16
inline constexpr uint32_t pitch = 0x24;       // f32 ratio
inline constexpr uint32_t pan = 0x28;         // s16
inline constexpr uint32_t gain = 0x2C;        // f32 distance gain
inline constexpr uint32_t pitch_scale = 0x30;
inline constexpr uint32_t priority = 0x34;    // s16
inline constexpr uint32_t bank_index = 0x36;  // s16
inline constexpr uint32_t key = 0x38;         // s16
inline constexpr uint32_t start_request = 0x3C;
inline constexpr uint32_t position = 0x40;    // 3 x f32
inline constexpr uint32_t follow = 0x4C;
inline constexpr uint32_t curve = 0x50;       // u8
inline constexpr uint32_t cleared_54 = 0x54;
inline constexpr uint32_t cleared_58 = 0x58;
inline constexpr uint32_t pitch_env = 0x5C;   // 12-byte envelope copies
inline constexpr uint32_t pitch_cur = 0x68;
inline constexpr uint32_t pitch_step = 0x6C;
inline constexpr uint32_t vol_env = 0x70;
inline constexpr uint32_t vol_cur = 0x7C;
inline constexpr uint32_t vol_step = 0x80;
inline constexpr uint32_t pan_env_on = 0x84;
inline constexpr uint32_t pan_env = 0x88;
inline constexpr uint32_t pan_cur = 0x94;
inline constexpr uint32_t pan_step = 0x98;
inline constexpr uint32_t delay = 0x9C;
inline constexpr uint32_t flags = 0xA0;
inline constexpr uint32_t group = 0xA4;
inline constexpr uint32_t stop = 0xA8;
inline constexpr uint32_t flat = 0xAC;
inline constexpr uint32_t owner = 0xB0;
inline constexpr uint32_t tag = 0xB4;
inline constexpr uint32_t size = 0xB8;
}  // namespace ch

// Channel and layer flags.
namespace flag {
inline constexpr uint32_t single = 0x0001, pitch_ramp = 0x0002, vol_ramp = 0x0004, started = 0x0008,
                          pending = 0x0010, replace = 0x0040, voice = 0x0200, positional = 0x0400,
                          fixed = 0x0800, per_tag = 0x1000;
}

// Envelope record (12 bytes): short floats base, start, target; s16 length and hold.
namespace env {
inline constexpr uint32_t base = 0x0, start = 0x2, target = 0x4, length = 0x6, hold = 0x8, size = 12;
}

// sound_def, one layer of a definition.
namespace layer {
inline constexpr uint32_t sound = 0x00, delay = 0x02, priority = 0x04, chance = 0x05, flags = 0x06, vol_env = 0x08,
                          pitch_env = 0x0A, pan_env = 0x0C, fx = 0x0E, volume = 0x0F, pitch = 0x10,
                          random_lo = 0x12, random_hi = 0x14;
}

// Pending-start queue (sound player +0x138) and its nodes.
namespace rq {
inline constexpr uint32_t owner = 0x00;
inline constexpr uint32_t waiting = 0x04;  // head node
inline constexpr uint32_t free = 0xC4;     // head node
inline constexpr uint32_t nodes = 0x184;
inline constexpr uint32_t prev = 0x0, next = 0x4, slot = 0x8, node_size = 0xC0;
inline constexpr int32_t node_count = 32;
inline constexpr int32_t max_wait = 16;
}  // namespace rq

// Stream record (sound player +0x27B8).
namespace st {
inline constexpr uint32_t owner = 0x00, starts = 0x04, state = 0x08, requested = 0x0C, entry = 0x10, volume = 0x14,
                          pan = 0x18, sound = 0x1C, gain = 0x20;
inline constexpr int32_t idle = 0, requested_state = 1, stopping = 2, playing = 3, starting = 4;
inline constexpr uint32_t sound_record = 0x800B1C90;  // the stream's ALSound pointer word
inline constexpr uint32_t codec_data = 0x800EA100;
inline constexpr uint32_t codec_state = 0x800EA104;
}  // namespace st

// Music record (sound player +0x1ABC, 0x800E93DC).
namespace mu {
inline constexpr uint32_t owner = 0x00, started = 0x04, bank_file = 0x08, data = 0x0C, cseq = 0x10, seqp = 0x14,
                          state = 0x18, flags = 0x1C, fade_volume = 0x20, base_volume = 0x24, requested = 0x28,
                          sent = 0x2C, fade_time = 0x30, fade_step = 0x34, duck = 0x38, duck_level = 0x3C,
                          duck_target = 0x40;
inline constexpr int32_t idle = 16, fading = 32, lookup = 64, start = 128, missing = 256;
inline constexpr uint32_t fade_running = 0x02, fade_done = 0x04;
inline constexpr uint32_t playing_id = 0x800B1C60;
inline constexpr uint32_t missing_wait = 0x800B1C64;
}  // namespace mu

// Globals of the channel code.
namespace cg {
inline constexpr uint32_t curve = 0x800E7868;         // 91 x s16
inline constexpr uint32_t range_sq = 0x800B1C48;      // f32
inline constexpr uint32_t last_ramp_pan = 0x800B1C4C;
inline constexpr uint32_t updated = 0x800B1C58;
inline constexpr uint32_t updated_max = 0x800B1C5C;
inline constexpr uint32_t sdk_priority = 0x800E791E;  // u8
inline constexpr uint32_t pitch_table = 0x800B1A64;   // f32 game data
}  // namespace cg

// The game's options and state that the player reads.
namespace opts {
inline constexpr uint32_t music_volume = 0x800CD22C;   // u16
inline constexpr uint32_t effect_volume = 0x800CD22E;  // u16
inline constexpr uint32_t voice_volume = 0x800CD230;   // u16
inline constexpr uint32_t stereo = 0x800CD232;         // byte
inline constexpr uint32_t range_mode = 0x800CD238;     // byte
inline constexpr uint32_t game_mode = 0x800CD340;
inline constexpr int32_t ambient_mode = 13;
inline constexpr uint32_t camera_manager = 0x800CBF48;
inline constexpr uint32_t world = 0x800C2A80;
inline constexpr uint32_t heap_base = 0x80103E00;
inline constexpr uint32_t heap_length = 0x80103E34;
inline constexpr uint32_t thread_priority = 0x800B1FC8;
inline constexpr uint32_t fx_params = 0x800B1994;
}  // namespace opts

// Sound data in the cartridge.
inline constexpr uint32_t bank_rom = 0x100000, bank_bytes = 0x36DCC;
inline constexpr uint32_t def_rom = 0x8BC1B4, def_bytes = 0x10CD48;
inline constexpr uint32_t sample_rom = 0x136DCC;

// camera_view fields read here.
namespace view {
inline constexpr uint32_t surface = 0x44, listener = 0x134, matrix = 0x16C, range = 0x4F0;
}

// Float constants of the game's data, by console address.
namespace k {
inline constexpr uint32_t option_scale = 0x800A9B70, pan_scale = 0x800A9B74, option_scale2 = 0x800A9B78,
                          stream_volume_cap = 0x800A9B7C, pan_near = 0x800A9B88, pan_axis = 0x800A9B8C,
                          pan_half = 0x800A9B90;
inline constexpr uint32_t mode40 = 0x800A9B94, mode80 = 0x800A9B98, pitch_max = 0x800A9B9C, pitch_a0 = 0x800A9BA0,
                          pitch_b0 = 0x800A9BA4, gain_byte = 0x800A9BA8, gain_same = 0x800A9BAC,
                          curve0_k0 = 0x800A9BB0, curve0_k1 = 0x800A9BB4, curve0_k2 = 0x800A9BB8,
                          fixed_gain = 0x800A9BBC, curve1_k0 = 0x800A9BC0, curve1_k1 = 0x800A9BC4,
                          curve1_k2 = 0x800A9BC8, pitch_scale_reset = 0x800A9BCC, pitch_a1 = 0x800A9BD0,
                          pitch_b1 = 0x800A9BD4, range_min_surface = 0x800A9BD8, range_min_view = 0x800A9BDC,
                          stop_gain = 0x800A9BE0, priority_scale = 0x800A9BE4, u32_threshold = 0x800A9BE8,
                          pitch_scale_claim = 0x800A9BEC, reset_gain = 0x800A9BF0, curve_c1 = 0x800A9BF4,
                          curve_c2 = 0x800A9BF8, init_gain = 0x800A9BFC, linear_k = 0x800A9C00,
                          pitch_a2 = 0x800A9C04, pitch_b2 = 0x800A9C08, gain2_byte = 0x800A9C0C,
                          gain2_same = 0x800A9C10, curve2_k0 = 0x800A9C14, curve2_k1 = 0x800A9C18,
                          curve2_k2 = 0x800A9C1C;
inline constexpr uint32_t music_fade_default = 0x800A9C20, music_start = 0x800A9C24, music_play = 0x800A9C28,
                          music_duck = 0x800A9C2C, music_plain = 0x800A9C30, music_send = 0x800A9C34,
                          fade_from = 0x800A9C38, fade_min = 0x800A9C3C, fade_rate = 0x800A9C40,
                          music_init = 0x800A9C44, music_init_step = 0x800A9C48, duck_down = 0x800A9C4C,
                          duck_up = 0x800A9C50, select_default = 0x800A9C54, req_fade_from = 0x800A9C58,
                          req_fade_min = 0x800A9C5C, req_fade_rate = 0x800A9C60, duck_off_target = 0x800A9C64,
                          lookup_default = 0x800A9C68, set_volume = 0x800A9C6C, apply_a = 0x800A9C70,
                          apply_b = 0x800A9C74, apply_c = 0x800A9C78, start_a = 0x800A9C7C, start_b = 0x800A9C80;
inline constexpr uint32_t stream_gain = 0x800A9CA8, stream_pitch = 0x800A9CAC, stream_volume = 0x800A9CB0,
                          stream_gain2 = 0x800A9CC0;
}  // namespace k

}  // namespace game::snd
