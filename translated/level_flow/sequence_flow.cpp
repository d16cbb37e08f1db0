// The level flow: queueing, starting and ending the level sequences, their
// clock and their timed events. A queue operation only names the definition; the
// next frame's update starts it (ending a running one first) and loads its level
// when that differs from the world's. The clock then advances by the frame time
// while the world is not frozen, the events the clock passes fire their level
// triggers once, and at the sequence's end its remaining events fire with
// event_catch_up set before the requested end actions run.
//
// The sequence file of the world (world +0x28 its ROM base, +0x68 its offset
// table) holds the definition table as entry 0 and the stored sequence of
// definition i as entry i + 1.
#include <bit>

#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace level_flow::seq;
namespace wr = world::wr;

constexpr uint32_t W = world::record;
constexpr uint32_t no_def = 0xFFFFFFFF, no_level = 0xFFFFFFFF;
constexpr int32_t fired = -1;
constexpr uint32_t load_flags = 19;
constexpr uint32_t postload = 0x0028F75C;  // levelflow_seq_postload
constexpr uint32_t running_load_tag = 10;
constexpr uint32_t game_mode_word = 0x800CD340;
constexpr uint32_t mode_quiet = 9;  // the mode in which a start leaves the sounds playing
constexpr uint32_t used_characters = 0x800CBE68;  // char_pool +0x20: the used list's head
constexpr float end_fade_speed = 0.05f;

// Definition fields.
constexpr uint32_t def_level = 0x00, def_key = 0x04, def_kind = 0x08, def_flags = 0x0C;
constexpr uint32_t def_range = 0x38, def_aspect = 0x3C, def_listener = 0x40, def_music = 0x44;

// Camera view fields the end actions set.
constexpr uint32_t view_enabled = 0x510, view_fade_level = 0x514;

// Game data: the default letterbox aspects, clock rates, and the fade and
// results levels of the end actions, as the set-up, the update, the start, the
// stop and the clock step each have their own copy.
constexpr uint32_t init_aspect = 0x800AA710, update_aspect = 0x800AA6F0;
constexpr uint32_t update_rate = 0x800AA6F4, step_rate = 0x800AA718;
struct EndLevels {
    uint32_t fade, results;
};
constexpr EndLevels start_levels{0x800AA658, 0x800AA65C};
constexpr EndLevels update_levels{0x800AA6F8, 0x800AA6FC};
constexpr EndLevels stop_levels{0x800AA704, 0x800AA708};

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
float field_f(uint8_t* rdram, uint32_t lf, uint32_t offset) { return read_f32(rdram, lf + offset); }

// The number of definitions, or -1 for a world without a sequence file.
int64_t def_count(uint8_t* rdram) {
    if (read_u32(rdram, W + wr::sequence_base) == 0 || read_u32(rdram, W + wr::sequence_table) == 0) return -1;
    return int64_t{read_u32(rdram, read_u32(rdram, W + wr::sequence_table))} - 1;
}

// Entry e of the sequence file through the resource cache, waiting for it; 0
// when it cannot be had.
uint32_t file_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t e, uint32_t handler) {
    const uint32_t sp = kalvo::open_frame(ctx, 0x20);
    const uint32_t rom = call(blk_table_entry_sized, rdram, ctx,
                              {read_u32(rdram, W + wr::sequence_table), read_u32(rdram, W + wr::sequence_base), e,
                               sp + 0x18});
    const uint32_t size = read_u32(rdram, sp + 0x18);
    kalvo::close_frame(ctx, 0x20);
    return call_stacked(res_get, rdram, ctx, {0, rom, size, load_flags, 0, handler, data_tag, 1});
}

uint32_t definitions(uint8_t* rdram, kalvo_context* ctx) { return call(levelflow_load_defs, rdram, ctx, {}); }
uint32_t definition(uint8_t* rdram, uint32_t table, uint32_t i) { return read_u32(rdram, table) + 8 + def_size * i; }

// Lets go of the running sequence's block; the flow is idle afterwards.
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t lf) {
    if (read_u32(rdram, lf + lf::running) == 0) return;
    write_u32(rdram, lf + lf::posed_view, 0);
    const uint32_t e = read_u32(rdram, lf + lf::seq_entry);
    if (e != 0) call(heap_free, rdram, ctx, {0, e});
    write_u32(rdram, lf + lf::seq_entry, 0);
    write_u32(rdram, lf + lf::seq_data_ptr, 0);
    write_u32(rdram, lf + lf::running, 0);
}

// The requested end actions: the first player back at a start point with its
// view fading, and the level results. A step whose player or view is missing is
// left out; its request is cleared all the same.
void end_actions(uint8_t* rdram, kalvo_context* ctx, const EndLevels& levels) {
    const uint32_t first = read_u32(rdram, used_characters);
    const uint32_t view = first != 0 ? read_u32(rdram, first + character::view) : 0;
    const uint32_t fade = read_u32(rdram, end_fade_request);
    if (fade != 0) {
        // The request holds the trigger's value: the start point to go to.
        if (first != 0) call(player_place_at_start, rdram, ctx, {first, fade, 0});
        write_u32(rdram, end_fade_request, 0);
        if (view != 0) {
            write_u8(rdram, view + view_enabled, 0);
            write_u32(rdram, view + view_fade_level, read_u32(rdram, levels.fade));
            call(cam_fade_from_black, rdram, ctx, {view, bits(end_fade_speed)});
        }
    }
    if (read_u32(rdram, end_results_request) != 0) {
        if (first != 0) call(level_show_results, rdram, ctx, {first});
        write_u32(rdram, end_results_request, 0);
        if (view != 0) {
            write_u8(rdram, view + view_enabled, 0);
            write_u32(rdram, view + view_fade_level, read_u32(rdram, levels.results));
        }
    }
}

void fire(uint8_t* rdram, kalvo_context* ctx, float from, float to, uint32_t mode) {
    ctx->f12.fl = from;
    ctx->f14.fl = to;
    ctx->r[6] = mode;
    levelflow_fire_events(rdram, ctx);
}

// The remaining events fire in catch-up mode, the sequence goes, the end actions run.
void finish(uint8_t* rdram, kalvo_context* ctx, uint32_t lf, const EndLevels& levels) {
    fire(rdram, ctx, field_f(rdram, lf, lf::clock), field_f(rdram, lf, lf::end_time), 1);
    release(rdram, ctx, lf);
    end_actions(rdram, ctx, levels);
}

// The events between the last step's clock and this one's; when the clock went
// back, those to the end and those from the start.
void event_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t lf) {
    const float clock = field_f(rdram, lf, lf::clock), prev = field_f(rdram, lf, lf::prev_clock);
    if (prev > clock) {
        fire(rdram, ctx, prev, field_f(rdram, lf, lf::end_time), 0);
        fire(rdram, ctx, field_f(rdram, lf, lf::start_time), clock, 0);
    } else {
        fire(rdram, ctx, prev, clock, 0);
    }
}

void clock_step(uint8_t* rdram, uint32_t lf, uint32_t rate) {
    const float clock = field_f(rdram, lf, lf::clock);
    write_f32(rdram, lf + lf::prev_clock, clock);
    if (read_u32(rdram, kernel::game_state + kernel::state::freeze_word) != 0) return;
    write_f32(rdram, lf + lf::clock,
              clock + read_f32(rdram, kernel::loop::frame_time_factor) * read_f32(rdram, rate));
}

void set_up(uint8_t* rdram, uint32_t lf, uint32_t aspect) {
    if (read_u32(rdram, initialised) != 0) return;
    write_u32(rdram, initialised, 1);
    write_u32(rdram, lf + lf::posed_view, 0);
    write_f32(rdram, lf + lf::clock, 0.0f);
    write_u32(rdram, lf + lf::running, 0);
    write_u32(rdram, lf + lf::spare, 0);
    write_u32(rdram, lf + lf::pending_def, no_def);
    write_u32(rdram, lf + lf::level_word, no_level);
    write_u32(rdram, lf + lf::letterbox_aspect, read_u32(rdram, aspect));
}

// The trigger an event names, or 0 when its index is not below its list's count.
uint32_t event_trigger(uint8_t* rdram, uint32_t event) {
    const bool first = read_s32(rdram, event + 4) == 0;
    const uint32_t index = read_u32(rdram, event + 8);
    if (index >= read_u32(rdram, W + (first ? wr::trig_count_1 : wr::trig_count_2))) return 0;
    return read_u32(rdram, W + (first ? wr::trig_records_1 : wr::trig_records_2)) + world::trigger_size * index;
}

uint32_t result_of(uint8_t* rdram, uint32_t offset) {
    const uint32_t lf = flow_record(rdram);
    return lf != 0 ? read_u32(rdram, lf + offset) : 0;
}
}  // namespace

uint32_t level_flow::seq::flow_record(uint8_t* rdram) {
    // Console memory ends 0x4C bytes before the last record that fits.
    const uint32_t lf = read_u32(rdram, level_flow_ptr);
    return lf >= 0x80000000u && lf <= 0x9FFFFFFFu - lf::size ? lf : 0;
}

bool level_flow::seq::sequence_running(uint8_t* rdram) { return result_of(rdram, lf::running) != 0; }

// levelflow_start_pending 0x0028C310  a0=definition index -> v0=1 when the
// sequence started. A running sequence is ended first (its end actions limited to
// what its remaining events request); a sequence or definition table that cannot
// be had leaves the flow idle with 0.
void levelflow_start_pending(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t index = arg(ctx, 0), lf = flow_record(rdram);
    set_result_u32(ctx, 0);
    if (lf == 0 || def_count(rdram) <= int64_t{index}) return;
    write_u32(rdram, end_fade_request, 0);
    write_u32(rdram, end_results_request, 0);
    if (read_u32(rdram, lf + lf::running) != 0) finish(rdram, ctx, lf, start_levels);

    const uint32_t e = file_entry(rdram, ctx, index + 1, postload);
    if (e == 0) return;
    write_u32(rdram, lf + lf::seq_entry, e);
    write_u32(rdram, lf + lf::seq_data_ptr, read_u32(rdram, e));

    float window = 0.0f;
    const uint32_t shots = call(levelflow_shot_count, rdram, ctx, {});
    for (uint32_t i = 0; i < shots; ++i) {
        const uint32_t path = call(levelflow_shot_eye_keys, rdram, ctx, {i});
        const uint32_t n = read_u32(rdram, path + 4);
        if (n != 0) window = window + read_f32(rdram, path + 8 + key_size * (n - 1) + key::time);
    }
    float start = 0.0f, end = window;
    const uint32_t track = call(levelflow_overlay_track, rdram, ctx, {});
    const uint32_t keys = read_u32(rdram, track + 4);
    for (uint32_t i = 0; i < keys; ++i) {
        const float t = read_f32(rdram, track + 8 + overlay_key_size * i + 0x10);
        if (start > t) start = t;
        if (t > end) end = t;
    }
    write_f32(rdram, lf + lf::window_start, 0.0f);
    write_f32(rdram, lf + lf::window_end, window);
    write_f32(rdram, lf + lf::start_time, start);
    write_f32(rdram, lf + lf::end_time, end);

    const uint32_t table = definitions(rdram, ctx);
    if (table == 0) {
        call(heap_free, rdram, ctx, {0, e});
        write_u32(rdram, lf + lf::seq_entry, 0);
        write_u32(rdram, lf + lf::seq_data_ptr, 0);
        return;
    }
    const uint32_t def = definition(rdram, table, index);
    write_u32(rdram, lf + lf::seq_flags, read_u32(rdram, def + def_flags));
    write_u32(rdram, lf + lf::letterbox_aspect, read_u32(rdram, def + def_aspect));
    write_u32(rdram, lf + lf::view_range, read_u32(rdram, def + def_range));
    write_u32(rdram, lf + lf::listener_hold, read_u32(rdram, def + def_listener));
    write_u32(rdram, lf + lf::music_hold, read_u32(rdram, def + def_music));
    call(res_release, rdram, ctx, {0, table});

    write_u32(rdram, lf + lf::running, 1);
    write_f32(rdram, lf + lf::clock, start);
    write_f32(rdram, lf + lf::prev_clock, start);
    call(obj_purge_temporary, rdram, ctx, {W + wr::object_manager});
    if (read_u32(rdram, game_mode_word) != mode_quiet) {
        call(snd_stop_all, rdram, ctx, {});
        call(snd_attached_stop_all, rdram, ctx, {call(snd_attached_list, rdram, ctx, {})});
    }
    for (uint32_t c = read_u32(rdram, used_characters); c != 0; c = read_u32(rdram, c + character::next))
        call(player_stop_attached_sounds, rdram, ctx, {c});
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {0, 0});
    set_result_u32(ctx, 1);
}

// levelflow_queue_by_kind 0x0028D8AC  a0=kind -> v0=the level of the last
// definition of that kind whose flags are 0, else 0. Queues the last definition
// of the kind. Nothing while queueing is disabled or the world has no sequences.
void levelflow_queue_by_kind(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t kind = arg(ctx, 0), lf = flow_record(rdram);
    set_result_u32(ctx, 0);
    if (lf == 0 || read_u32(rdram, world::sequence_switch) == 0 || def_count(rdram) < 0) return;
    write_u32(rdram, lf + lf::level_word, 0);
    const uint32_t table = definitions(rdram, ctx);
    if (table != 0) {
        const int64_t n = def_count(rdram);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t def = definition(rdram, table, i);
            if (read_u32(rdram, def + def_kind) != kind) continue;
            write_u32(rdram, lf + lf::pending_def, i);
            if (read_u32(rdram, def + def_flags) == 0) write_u32(rdram, lf + lf::level_word, read_u32(rdram, def + def_level));
        }
        call(res_release, rdram, ctx, {0, table});
    }
    set_result_u32(ctx, read_u32(rdram, lf + lf::level_word));
}

// levelflow_fire_events 0x0028D9D4  f12=from f14=to a2=mode: fires, in list
// order, each unfired event whose time lies in [from, to], or at or past the end
// once the clock has reached it, or at or before the start while the clock
// stands there. event_catch_up holds the mode meanwhile. An event whose trigger
// index is past its list fires nothing.
void levelflow_fire_events(uint8_t* rdram, kalvo_context* ctx) {
    const float from = ctx->f12.fl, to = ctx->f14.fl;
    const uint32_t mode = arg(ctx, 2), lf = flow_record(rdram);
    const uint32_t seq = loaded_sequence(rdram);
    if (seq == 0) return;
    const uint32_t events = call(blk_entry, rdram, ctx, {seq, entry_events});
    const uint32_t n = read_u32(rdram, events + 4);
    if (n == 0) return;
    write_u32(rdram, event_catch_up, mode);
    const float clock = field_f(rdram, lf, lf::clock), start = field_f(rdram, lf, lf::start_time),
                end = field_f(rdram, lf, lf::end_time);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t event = events + 8 + event_size * i;
        if (read_s32(rdram, event + 4) == fired) continue;
        const float t = read_f32(rdram, event);
        if (!((from <= t && t <= to) || (clock >= end && t >= end) || (clock == start && t <= start))) continue;
        const uint32_t trigger = event_trigger(rdram, event);
        if (trigger == 0) continue;
        call(trig_fire, rdram, ctx, {trigger});
        write_u32(rdram, event + 4, static_cast<uint32_t>(fired));
        // A trigger action that ended the sequence took its events with it.
        if (loaded_sequence(rdram) != seq) break;
    }
    write_u32(rdram, event_catch_up, 0);
}

// levelflow_update 0x0028DC90: once per new frame counter value, the clock step
// and event pass of a running sequence, the start of a queued one, the load of
// its level, and the end of a sequence whose clock has reached its end.
void levelflow_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    const uint32_t frame = read_u32(rdram, kernel::frame_counter);
    if (lf == 0 || frame == read_u32(rdram, last_frame)) return;
    write_u32(rdram, last_frame, frame);
    set_up(rdram, lf, update_aspect);
    if (read_u32(rdram, lf + lf::running) != 0) {
        clock_step(rdram, lf, update_rate);
        event_pass(rdram, ctx, lf);
    }
    const uint32_t pending = read_u32(rdram, lf + lf::pending_def);
    if (pending != no_def) {
        call(levelflow_start_pending, rdram, ctx, {pending});
        write_u32(rdram, lf + lf::pending_def, no_def);
    }
    const uint32_t level = read_u32(rdram, lf + lf::level_word);
    if (level != no_level) {
        if (level != read_u32(rdram, W + wr::current_level)) call(level_load, rdram, ctx, {W, level, 0});
        write_u32(rdram, lf + lf::level_word, no_level);
    }
    if (read_u32(rdram, lf + lf::running) == 0) return;
    event_pass(rdram, ctx, lf);
    if (field_f(rdram, lf, lf::clock) >= field_f(rdram, lf, lf::end_time)) finish(rdram, ctx, lf, update_levels);
    if (read_u32(rdram, lf + lf::running) != 0) call(res_set_load_tag, rdram, ctx, {running_load_tag});
}

// levelflow_rearm_triggers 0x0028E15C: the triggers of the loaded sequence's
// unfired events lose their fired flag and their world bit.
void levelflow_rearm_triggers(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = loaded_sequence(rdram);
    if (seq == 0) return;
    const uint32_t events = call(blk_entry, rdram, ctx, {seq, entry_events});
    const uint32_t n = read_u32(rdram, events + 4);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t event = events + 8 + event_size * i;
        if (read_s32(rdram, event + 4) == fired) continue;
        const uint32_t trigger = event_trigger(rdram, event);
        if (trigger == 0) continue;
        write_u8(rdram, trigger + world::trig::flags,
                 static_cast<uint8_t>(read_u8(rdram, trigger + world::trig::flags) & ~world::trig::flag_fired));
        call(world_bit_set_by_slot, rdram, ctx, {W, trigger, 0});
    }
}

// levelflow_stop 0x0028E24C: ends the running sequence at once, its remaining
// events in catch-up mode; the requested end actions run even with nothing running.
void levelflow_stop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    if (lf != 0) finish(rdram, ctx, lf, stop_levels);
}

// levelflow_is_pending 0x0028E364  -> v0=1 while a definition is queued
void levelflow_is_pending(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    set_result_u32(ctx, lf != 0 && read_u32(rdram, lf + lf::pending_def) != no_def ? 1 : 0);
}

// levelflow_def_count 0x0028E37C  -> v0=the number of definitions (0 without a sequence file)
void levelflow_def_count(uint8_t* rdram, kalvo_context* ctx) {
    const int64_t n = def_count(rdram);
    kalvo::set_result_s32(ctx, n < 0 ? 0 : static_cast<int32_t>(n));
}

// levelflow_is_active 0x0028E390  -> v0=running
void levelflow_is_active(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, result_of(rdram, lf::running)); }

// levelflow_in_window 0x0028E3A4  -> v0=1 while a sequence runs with its clock in the camera window
void levelflow_in_window(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    const float clock = lf != 0 ? field_f(rdram, lf, lf::clock) : 0.0f;
    set_result_u32(ctx, lf != 0 && read_u32(rdram, lf + lf::running) != 0 &&
                                field_f(rdram, lf, lf::window_start) <= clock &&
                                clock <= field_f(rdram, lf, lf::window_end)
                            ? 1
                            : 0);
}

// levelflow_camera_free 0x0028E3EC  -> v0=1 when no sequence runs or its clock is past the window
void levelflow_camera_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    set_result_u32(ctx, lf == 0 || read_u32(rdram, lf + lf::running) == 0 ||
                                field_f(rdram, lf, lf::clock) > field_f(rdram, lf, lf::window_end)
                            ? 1
                            : 0);
}

// levelflow_is_idle 0x0028E420  -> v0=1 when nothing runs and nothing is queued
void levelflow_is_idle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    set_result_u32(ctx, lf == 0 || (read_u32(rdram, lf + lf::running) == 0 &&
                                    read_u32(rdram, lf + lf::pending_def) == no_def)
                            ? 1
                            : 0);
}

// levelflow_init 0x0028E5E0: the record's one-time set-up (the boot defaults).
void levelflow_init(uint8_t* rdram, kalvo_context*) {
    const uint32_t lf = flow_record(rdram);
    if (lf != 0) set_up(rdram, lf, init_aspect);
}

// levelflow_enable 0x0028E630  -> v0=1
void levelflow_enable(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, world::sequence_switch, 1);
    set_result_u32(ctx, 1);
}

// levelflow_disable 0x0028E644
void levelflow_disable(uint8_t* rdram, kalvo_context*) { write_u32(rdram, world::sequence_switch, 0); }

// levelflow_is_enabled 0x0028E654  -> v0=the enable word
void levelflow_is_enabled(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, read_u32(rdram, world::sequence_switch));
}

// levelflow_player_relative_in_window 0x0028E664  -> v0=1 in the window of a
// sequence posed relative to the player
void levelflow_player_relative_in_window(uint8_t* rdram, kalvo_context* ctx) {
    levelflow_in_window(rdram, ctx);
    if ((result_of(rdram, lf::seq_flags) & flag_player_relative) == 0) set_result_u32(ctx, 0);
}

// levelflow_music_hold 0x0028E6CC  -> v0=the sequence's music word while one runs, else 0
void levelflow_music_hold(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, sequence_running(rdram) ? result_of(rdram, lf::music_hold) : 0);
}

// levelflow_listener_hold 0x0028E6F4  -> v0=the sequence's listener word while one runs, else 0
void levelflow_listener_hold(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, sequence_running(rdram) ? result_of(rdram, lf::listener_hold) : 0);
}

// levelflow_is_running 0x0028E8C0  -> v0=running
void levelflow_is_running(uint8_t* rdram, kalvo_context* ctx) { set_result_u32(ctx, result_of(rdram, lf::running)); }

// levelflow_discard 0x0028E8D4: lets the running sequence go without events or end actions.
void levelflow_discard(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    if (lf != 0) release(rdram, ctx, lf);
}

// levelflow_advance_clock 0x0028E938: the update's clock step alone.
void levelflow_advance_clock(uint8_t* rdram, kalvo_context*) {
    const uint32_t lf = flow_record(rdram);
    if (lf != 0 && read_u32(rdram, lf + lf::running) != 0) clock_step(rdram, lf, step_rate);
}

// levelflow_load_defs 0x0028E998  -> v0=the definition table's resource entry
// (with a reference), 0 without a sequence file or when it cannot be had
void levelflow_load_defs(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, def_count(rdram) < 0 ? 0 : file_entry(rdram, ctx, 0, 0));
}

// levelflow_queue_by_id 0x0028EDF8  a0=anchor actor or 0 a1=key record: queues
// the last definition of the record's key (u16 +4) and level (u16 +0xA).
void levelflow_queue_by_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t anchor = arg(ctx, 0), record = arg(ctx, 1), lf = flow_record(rdram);
    if (lf == 0 || read_u32(rdram, world::sequence_switch) == 0) return;
    call(caption_reset_all, rdram, ctx, {});
    const uint32_t key = read_u16(rdram, record + 4), level = read_u16(rdram, record + 0xA);
    const uint32_t table = definitions(rdram, ctx);
    if (table == 0) return;
    const int64_t n = def_count(rdram);
    int64_t match = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t def = definition(rdram, table, i);
        if (read_u32(rdram, def + def_key) == key && read_u32(rdram, def + def_level) == level) match = i;
    }
    if (match >= 0) {
        write_u32(rdram, lf + lf::anchor, anchor);
        write_u32(rdram, lf + lf::level_word, level);
        write_u32(rdram, lf + lf::pending_def, static_cast<uint32_t>(match));
    }
    call(res_release, rdram, ctx, {0, table});
}

// levelflow_fire_passed 0x0028EF38: the update's event pass alone.
void levelflow_fire_passed(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t lf = flow_record(rdram);
    if (lf != 0 && read_u32(rdram, lf + lf::running) != 0) event_pass(rdram, ctx, lf);
}

}  // namespace game
