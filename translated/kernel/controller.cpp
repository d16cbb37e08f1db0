// The game's controller layer: one record per controller turning the raw pad into
// game input (a button-and-direction word with press, tap, double-press and
// auto-repeat events, a dead-zoned, clamped and smoothed stick), a merged record
// of all four, connection and controller-pak tracking, and the per-retrace
// service on the scheduler thread that finishes the pending serial operation,
// drives the rumble and starts the next read. A one-token queue, the SI lock,
// orders the serial operations between the service and the front end's pak screens.
#include "fh_os/fh_os.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace ct = kernel::cont;
namespace cr = kernel::cont_record;

constexpr uint32_t input_bits = 20;
constexpr uint32_t error_no_response = 8;
constexpr uint32_t snapshot_words = 6;
// Per-bit counters: press count, reads since the last press, repeat countdown, reads held.
constexpr uint32_t count_press = 0, count_since = 1, count_repeat = 2, count_held = 3;
constexpr uint8_t since_limit = 30;
constexpr int8_t repeat_first = 16;  // the 17th read after a press repeats
constexpr int8_t repeat_next = 3;    // then every 4th
constexpr uint8_t tap_limit = 16;

uint32_t record(uint32_t i) { return ct::records + cr::size * i; }
uint8_t status_error(uint8_t* rdram, uint32_t channel) { return read_u8(rdram, ct::status + ct::status_size * channel + 3); }

// A float stored into a stick byte: truncated, low eight bits; out-of-range values
// give the converter's defined result instead of undefined behaviour.
uint8_t stick_byte(float v) { return static_cast<uint8_t>(kalvo::checked_convert<int32_t>(v)); }

// The predicates over a record's latched words: 1 when any of the bits is set.
void snapshot_test(uint8_t* rdram, kalvo_context* ctx, uint32_t word, uint32_t bits) {
    kalvo::set_result_u32(ctx, (read_u32(rdram, arg(ctx, 0) + word) & bits) != 0 ? 1 : 0);
}

}  // namespace

// cont_record_init 0x0022C1C4  a0=record a1=first word: an 11-word record, the rest 0.
void cont_record_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    write_u32(rdram, r, arg(ctx, 1));
    for (uint32_t i = 1; i < 11; ++i) write_u32(rdram, r + 4 * i, 0);
}

// cont_read 0x0022C1F8: finishes the pending serial operation.
void cont_read(uint8_t* rdram, kalvo_context* ctx) {
    switch (read_u8(rdram, ct::si_state)) {
        case ct::si_query: {
            call(vornic::osRecvMesg_kalvo, rdram, ctx, {ct::si_queue, 0, kernel::os_mesg_block});
            call(vornic::osContGetQuery_kalvo, rdram, ctx, {ct::status});
            uint8_t mask = 0, count = 0;
            for (uint32_t i = 0; i < ct::controllers; ++i) {
                call(cont_update_connection, rdram, ctx, {record(i), i});
                if (status_error(rdram, i) == 0) {
                    mask |= static_cast<uint8_t>(1u << i);
                    ++count;
                }
            }
            write_u8(rdram, ct::mask, mask);
            write_u8(rdram, ct::count, count);
            break;
        }
        case ct::si_read: {
            call(vornic::osRecvMesg_kalvo, rdram, ctx, {ct::si_queue, 0, kernel::os_mesg_block});
            call(vornic::osContGetReadData_kalvo, rdram, ctx, {ct::pads});
            const uint32_t m = ct::merged;
            write_u32(rdram, m + cr::connected, 0);
            write_u8(rdram, m + cr::channel, 0xFF);
            write_u8(rdram, m + cr::stick_x, 0);
            write_u8(rdram, m + cr::stick_y, 0);
            write_u32(rdram, m + cr::smoothing, read_u32(rdram, ct::merged_factor));
            write_f32(rdram, m + cr::smooth_x, 0.0f);
            write_f32(rdram, m + cr::smooth_y, 0.0f);
            for (uint32_t k = 0; k < snapshot_words; ++k) write_u32(rdram, m + cr::snapshot + 4 * k, 0);
            for (uint32_t i = 0; i < ct::controllers; ++i) {
                const uint32_t r = record(i), pad = ct::pads + ct::pad_size * i;
                call(cont_update_pad, rdram, ctx,
                     {r, static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, pad + 2))),
                      static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, pad + 3))), kalvo::read_u16(rdram, pad)});
                write_u32(rdram, m + cr::connected, read_u32(rdram, m + cr::connected) | read_u32(rdram, r + cr::connected));
                write_u8(rdram, m + cr::stick_x, static_cast<uint8_t>(read_u8(rdram, m + cr::stick_x) + read_u8(rdram, r + cr::stick_x)));
                write_u8(rdram, m + cr::stick_y, static_cast<uint8_t>(read_u8(rdram, m + cr::stick_y) + read_u8(rdram, r + cr::stick_y)));
                write_f32(rdram, m + cr::smooth_x, read_f32(rdram, m + cr::smooth_x) + read_f32(rdram, r + cr::smooth_x));
                write_f32(rdram, m + cr::smooth_y, read_f32(rdram, m + cr::smooth_y) + read_f32(rdram, r + cr::smooth_y));
                for (uint32_t k = 0; k < snapshot_words; ++k) {
                    const uint32_t w = cr::snapshot + 4 * k;
                    write_u32(rdram, m + w, read_u32(rdram, m + w) | read_u32(rdram, r + w));
                }
            }
            const float scale = read_f32(rdram, ct::merged_scale);
            write_u8(rdram, m + cr::stick_x, stick_byte(static_cast<float>(read_s8(rdram, m + cr::stick_x)) * scale));
            write_u8(rdram, m + cr::stick_y, stick_byte(static_cast<float>(read_s8(rdram, m + cr::stick_y)) * scale));
            write_f32(rdram, m + cr::smooth_x, read_f32(rdram, m + cr::smooth_x) * scale);
            write_f32(rdram, m + cr::smooth_y, read_f32(rdram, m + cr::smooth_y) * scale);
            break;
        }
        case ct::si_reset:
            call(vornic::osContReset_kalvo, rdram, ctx, {ct::si_queue, ct::status});
            break;
        default: break;
    }
}

// cont_init 0x0022C554  -> v0=the first controller found (s16), -1 for none
void cont_init(uint8_t* rdram, kalvo_context* ctx) {
    call(reqpool_init, rdram, ctx, {ct::global_pool, ct::global_requests, ct::global_request_count});
    write_u8(rdram, ct::si_state, ct::si_idle);
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {ct::si_queue, ct::si_ring, 1});
    call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {ct::si_lock, ct::si_lock_ring, 1});
    call(fh::osSetEventMesg_fh, rdram, ctx, {ct::si_event, ct::si_queue, ct::si_message});
    call(vornic::osContInit_kalvo, rdram, ctx, {ct::si_queue, ct::mask, ct::status});
    call(vornic::osSendMesg_kalvo, rdram, ctx, {ct::si_lock, 0, kernel::os_mesg_noblock});
    int32_t first = -1;
    uint8_t count = 0;
    for (int32_t i = 3; i >= 0; --i) {
        const uint32_t c = static_cast<uint32_t>(i);
        write_u32(rdram, ct::pak_seen + 4 * c, 0);
        write_u32(rdram, ct::pak_reinserted + 4 * c, 0);
        write_u32(rdram, ct::pak_removed + 4 * c, 0);
        if (call(cont_record_reset, rdram, ctx, {record(c), c, ct::smoothing_start}) != 0) {
            first = i;
            ++count;
        }
    }
    kalvo::write_u16(rdram, ct::first_found, static_cast<uint16_t>(first));
    write_u8(rdram, ct::count, count);
    write_u8(rdram, ct::ready, 1);
    kalvo::set_result_s32(ctx, first);
}

// cont_service 0x0022C6A4: once per retrace on the scheduler thread. Skips the
// serial work for a retrace while the front end holds the SI lock.
void cont_service(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u8(rdram, ct::ready) == 0) return;
    call(reqpool_release_matching, rdram, ctx, {ct::global_pool});
    if (call(vornic::osRecvMesg_kalvo, rdram, ctx, {ct::si_lock, 0, kernel::os_mesg_noblock}) == 0) {
        call(cont_read, rdram, ctx, {});
        for (uint32_t i = 0; i < ct::controllers; ++i) call(cont_rumble_update, rdram, ctx, {record(i)});
        const uint8_t state = read_u8(rdram, ct::si_state);
        if (state != ct::si_read) {
            if (state < 4) {
                write_u8(rdram, ct::si_state, ct::si_read);
                call(vornic::osContStartReadData_kalvo, rdram, ctx, {ct::si_queue});
            }
        } else if (read_u8(rdram, ct::pak_tracking) != 0) {
            write_u8(rdram, ct::si_state, ct::si_query);
            call(vornic::osContStartQuery_kalvo, rdram, ctx, {ct::si_queue});
        } else {
            call(vornic::osContStartReadData_kalvo, rdram, ctx, {ct::si_queue});
        }
        call(vornic::osSendMesg_kalvo, rdram, ctx, {ct::si_lock, 0, kernel::os_mesg_noblock});
    }
    // Every 60 retraces in modes 10 and 1 one pad read is finished as a status
    // query instead, to notice controllers plugged in or out.
    const uint32_t mode = read_u32(rdram, kernel::game_state + ct::game_mode);
    if (read_u8(rdram, ct::pak_tracking) == 0 && (mode == 10 || mode == 1)) {
        const int32_t countdown = static_cast<int32_t>(read_u32(rdram, ct::query_countdown) - 1);
        write_u32(rdram, ct::query_countdown, static_cast<uint32_t>(countdown));
        if (countdown <= 0 && (mode == 10 || read_u8(rdram, ct::mask) != 0)) {
            write_u32(rdram, ct::query_countdown, ct::query_period);
            write_u8(rdram, ct::si_state, ct::si_query);
        }
    }
}

// cont_track_paks 0x0022C818: per frame; notes paks taken out and put back.
void cont_track_paks(uint8_t* rdram, kalvo_context*) {
    const bool tracking = read_u8(rdram, ct::pak_tracking) != 0;
    for (uint32_t i = 0; i < ct::controllers; ++i) {
        const uint32_t seen = ct::pak_seen + 4 * i, removed = ct::pak_removed + 4 * i, back = ct::pak_reinserted + 4 * i;
        if (!tracking) {
            write_u32(rdram, seen, 0);
            write_u32(rdram, removed, 0);
            write_u32(rdram, back, 0);
        } else if ((read_u8(rdram, ct::status + ct::status_size * i + 2) & 1) != 0) {
            write_u32(rdram, seen, 1);
            if (read_u32(rdram, removed) != 0) {
                write_u32(rdram, back, 1);
                write_u32(rdram, removed, 0);
            }
        } else if (read_u32(rdram, seen) != 0) {
            write_u32(rdram, removed, 1);
        }
    }
}

// cont_start_pressed 0x0022CE34 (and the six below)  a0=record -> v0=1 when the
// latched pressed word (or, for directions, press-or-repeat word) has the input.
void cont_start_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 8, 0x1000); }
void cont_confirm_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 8, 0x9000); }
void cont_back_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 8, 0x4000); }
void cont_left_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 20, 0x20202); }
void cont_right_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 20, 0x40101); }
void cont_up_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 20, 0x10808); }
void cont_down_pressed(uint8_t* rdram, kalvo_context* ctx) { snapshot_test(rdram, ctx, cr::snapshot + 20, 0x80404); }

// cont_latch_all 0x0022CEF0: once per game frame, the four records then the merged one.
void cont_latch_all(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t i = 0; i < ct::controllers; ++i) call(cont_latch, rdram, ctx, {record(i)});
    call(cont_latch, rdram, ctx, {ct::merged});
}

// cont_take_status 0x0022CF48  a0=controller -> v0=pak re-inserted word, then cleared
void cont_take_status(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t word = ct::pak_reinserted + 4 * arg(ctx, 0);
    uint32_t v = 0;
    if (read_u8(rdram, ct::pak_tracking) != 0) {
        v = read_u32(rdram, word);
        write_u32(rdram, word, 0);
    }
    kalvo::set_result_u32(ctx, v);
}

// cont_peek_status 0x0022CF80  a0=controller -> v0=pak re-inserted word
void cont_peek_status(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t word = ct::pak_reinserted + 4 * arg(ctx, 0);
    kalvo::set_result_u32(ctx, read_u8(rdram, ct::pak_tracking) != 0 ? read_u32(rdram, word) : 0);
}

// cont_lock 0x0022CFAC  a0=block flag -> v0=1 when the SI lock was taken
void cont_lock(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t got = static_cast<int32_t>(call(vornic::osRecvMesg_kalvo, rdram, ctx, {ct::si_lock, 0, arg(ctx, 0)}));
    kalvo::set_result_u32(ctx, got == 0 ? 1 : 0);
}

// cont_unlock 0x0022CFD8  a1=block flag
void cont_unlock(uint8_t* rdram, kalvo_context* ctx) {
    call(vornic::osSendMesg_kalvo, rdram, ctx, {ct::si_lock, 0, arg(ctx, 1)});
}

// cont_read_now 0x0022D000: finishes the pending operation under the caller's SI
// lock; the next service starts a fresh read.
void cont_read_now(uint8_t* rdram, kalvo_context* ctx) {
    call(cont_read, rdram, ctx, {});
    write_u8(rdram, ct::si_state, ct::si_idle);
}

// cont_pak_present 0x0022D028  a0=controller -> v0=1 when its last status shows a pak
void cont_pak_present(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u8(rdram, ct::status + ct::status_size * arg(ctx, 0) + 2) & 1);
}

// cont_record_reset  a0=record a1=channel a2=address of the smoothing factor
// -> v0=1 when the channel answered its last status query
void cont_record_reset(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), channel = arg(ctx, 1), factor = arg(ctx, 2);
    write_u8(rdram, r + cr::channel, static_cast<uint8_t>(channel));
    for (uint32_t w : {cr::connected, cr::rumble_pak, cr::rumble_setting, cr::reset_word, cr::listener,
                       cr::listener + 4, cr::listener + 8})
        write_u32(rdram, r + w, 0);
    write_u8(rdram, r + cr::stick_x, 0);
    write_u8(rdram, r + cr::stick_y, 0);
    for (uint32_t w = cr::smooth_x; w <= cr::press_or_repeat; w += 4) write_u32(rdram, r + w, 0);
    write_u32(rdram, r + cr::smoothing, read_u32(rdram, factor));
    for (uint32_t b = 0; b < 32; ++b) {
        const uint32_t c = r + cr::counters + 4 * b;
        write_u8(rdram, c + count_press, 0);
        write_u8(rdram, c + count_since, 0);
        write_u8(rdram, c + count_repeat, static_cast<uint8_t>(repeat_first));
        write_u8(rdram, c + count_held, 0);
    }
    write_f32(rdram, r + cr::intensity, 0.0f);
    write_f32(rdram, r + cr::accumulator, 0.0f);
    const uint32_t connected = (status_error(rdram, channel & 3) & error_no_response) == 0 ? 1 : 0;
    write_u32(rdram, r + cr::connected, connected);
    call(reqpool_init, rdram, ctx, {r + cr::pool, r + cr::requests, cr::request_count});
    kalvo::set_result_u32(ctx, connected);
}

// cont_update_connection  a0=record a1=channel: a controller that stopped answering
// is disconnected; one that answers again starts from a clean record.
void cont_update_connection(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), channel = arg(ctx, 1);
    if ((status_error(rdram, channel & 3) & error_no_response) != 0) write_u32(rdram, r + cr::connected, 0);
    else if (read_u32(rdram, r + cr::connected) != 0) write_u32(rdram, r + cr::connected, 1);
    else call(cont_record_reset, rdram, ctx, {r, channel, ct::smoothing_reconnect});
}

// cont_update_pad  a0=record a1=stick x a2=stick y a3=buttons: one pad read.
void cont_update_pad(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    if (read_u32(rdram, r + cr::connected) == 0) return;
    int32_t x = static_cast<int8_t>(arg(ctx, 1)), y = static_cast<int8_t>(arg(ctx, 2));
    uint32_t word = arg(ctx, 3) & 0xFFFF;
    if (x < -20) word |= 0x20000;
    if (x > 20) word |= 0x40000;
    if (y < -20) word |= 0x80000;
    if (y > 20) word |= 0x10000;

    if (x >= -4 && x <= 4) x = 0;
    if (y >= -4 && y <= 4) y = 0;
    const float low = read_f32(rdram, ct::stick_low), high = read_f32(rdram, ct::stick_high);
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (fx < low) fx = low;
    if (fx > high) fx = high;
    if (fy < low) fy = low;
    if (fy > high) fy = high;
    write_u8(rdram, r + cr::stick_x, stick_byte(fx));
    write_u8(rdram, r + cr::stick_y, stick_byte(fy));
    const float factor = read_f32(rdram, r + cr::smoothing);
    const float sx = read_f32(rdram, r + cr::smooth_x), sy = read_f32(rdram, r + cr::smooth_y);
    write_f32(rdram, r + cr::smooth_x, sx + (fx - sx) * factor);
    write_f32(rdram, r + cr::smooth_y, sy + (fy - sy) * factor);

    const uint32_t old = read_u32(rdram, r + cr::current);
    write_u32(rdram, r + cr::previous, old);
    write_u32(rdram, r + cr::current, word);
    const uint32_t fresh = (old ^ word) & word;
    uint32_t pressed = read_u32(rdram, r + cr::pressed) | fresh;
    uint32_t tapped = read_u32(rdram, r + cr::tapped);
    uint32_t doubled = read_u32(rdram, r + cr::double_pressed);
    uint32_t repeat = read_u32(rdram, r + cr::press_or_repeat) | fresh;
    for (uint32_t b = 0; b < input_bits; ++b) {
        const uint32_t bit = 1u << b, c = r + cr::counters + 4 * b;
        uint8_t presses = read_u8(rdram, c + count_press), since = read_u8(rdram, c + count_since);
        int8_t countdown = read_s8(rdram, c + count_repeat);
        uint8_t held = read_u8(rdram, c + count_held);
        if ((fresh & bit) != 0) {
            if (since >= since_limit) {
                presses = 1;
                since = 0;
            } else {
                since = 0;
                if (++presses == 2) {
                    doubled |= bit;
                    presses = 0;
                }
            }
        }
        since = since >= since_limit ? since_limit : static_cast<uint8_t>(since + 1);
        if ((word & bit) != 0) {
            if (held != 0xFF) ++held;
            countdown = static_cast<int8_t>(countdown - 1);
            if (countdown < 0) {
                countdown = repeat_next;
                repeat |= bit;
            }
        } else {
            if ((old & bit) != 0 && held <= tap_limit) tapped |= bit;
            held = 0;
            repeat &= ~bit;
            countdown = repeat_first;
        }
        write_u8(rdram, c + count_press, presses);
        write_u8(rdram, c + count_since, since);
        write_u8(rdram, c + count_repeat, static_cast<uint8_t>(countdown));
        write_u8(rdram, c + count_held, held);
    }
    write_u32(rdram, r + cr::pressed, pressed);
    write_u32(rdram, r + cr::tapped, tapped);
    write_u32(rdram, r + cr::double_pressed, doubled);
    write_u32(rdram, r + cr::press_or_repeat, repeat);
}

// cont_latch  a0=record: the live words become the frame's snapshot; the event
// words start again from 0.
void cont_latch(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    for (uint32_t k = 0; k < snapshot_words; ++k)
        write_u32(rdram, r + cr::snapshot + 4 * k, read_u32(rdram, r + cr::previous + 4 * k));
    for (uint32_t w = cr::pressed; w <= cr::press_or_repeat; w += 4) write_u32(rdram, r + w, 0);
}

}  // namespace game
