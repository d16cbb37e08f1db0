// The compressed sequence reader: up to sixteen tracks read in place, each a
// stream of deltas and events whose bytes may repeat earlier ones through
// back-references, merged into one stream of events in tick order.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace cs = audlib::cseq;
namespace mk = audlib::cseq_marker;
namespace ev = audlib::ev;

constexpr uint8_t code_byte = 0xFE;  // opens a back-reference; twice is the byte itself

uint32_t track_byte(uint8_t* rdram, kalvo_context* ctx, uint32_t seq, uint32_t track) {
    return call(cseq_read_track_byte, rdram, ctx, {seq, track});
}
uint32_t varlen(uint8_t* rdram, kalvo_context* ctx, uint32_t seq, uint32_t track) {
    return call(cseq_read_varlen, rdram, ctx, {seq, track});
}

// Track positions go straight to the data bytes (loop ends are rewritten in place).
uint32_t take_raw(uint8_t* rdram, uint32_t seq, uint32_t track) {
    const uint32_t at = seq + cs::cur_ptr + 4 * track;
    const uint32_t p = read_u32(rdram, at);
    write_u32(rdram, at, p + 1);
    return read_u8(rdram, p);
}

// The valid track whose next event comes first (the lowest number among equals),
// after taking the last event's ticks off every pending delta when they still
// hold them. -1 when no track is left.
int32_t earliest_track(uint8_t* rdram, uint32_t seq, uint32_t* smallest) {
    const uint32_t mask = read_u32(rdram, seq + cs::valid_tracks);
    const bool reduce = read_u32(rdram, seq + cs::delta_flag) == 1;
    const uint32_t last = read_u32(rdram, seq + cs::last_delta);
    uint32_t best = 0xFFFFFFFF;
    int32_t chosen = -1;
    for (uint32_t t = 0; t < audlib::cseq_data::track_count; ++t) {
        if ((mask & (1u << t)) == 0) continue;
        const uint32_t at = seq + cs::pending + 4 * t;
        uint32_t pending = read_u32(rdram, at);
        if (reduce) {
            pending -= last;
            write_u32(rdram, at, pending);
        }
        if (chosen < 0 || pending < best) {
            best = pending;
            chosen = static_cast<int32_t>(t);
        }
    }
    *smallest = best;
    return chosen;
}

// The position words and per-track arrays a marker holds, between a reader and a marker.
void copy_position(uint8_t* rdram, uint32_t seq, uint32_t marker, bool to_marker) {
    struct Span {
        uint32_t in_seq, in_marker, bytes;
    };
    static constexpr Span spans[] = {
        {cs::valid_tracks, mk::valid_tracks, 4}, {cs::ticks, mk::ticks, 4},   {cs::last_delta, mk::last_delta, 4},
        {cs::cur_ptr, mk::cur_ptr, 64},          {cs::back_ptr, mk::back_ptr, 64}, {cs::back_count, mk::back_count, 16},
        {cs::running, mk::running, 16},          {cs::pending, mk::pending, 64},
    };
    for (const Span& s : spans) {
        for (uint32_t i = 0; i < s.bytes; ++i) {
            const uint32_t from = to_marker ? seq + s.in_seq + i : marker + s.in_marker + i;
            const uint32_t to = to_marker ? marker + s.in_marker + i : seq + s.in_seq + i;
            write_u8(rdram, to, read_u8(rdram, from));
        }
    }
}

// Seconds to ticks as an unsigned word: values from 2^31 up lose 2^31 before the
// conversion and get the top bit back; anything out of range or NaN gives the
// conversion's defined result.
uint32_t float_to_ticks(float f) {
    constexpr float two31 = 2147483648.0f;
    if (f >= two31) return static_cast<uint32_t>(TRUNC_W_S(f - two31)) | 0x80000000u;
    return static_cast<uint32_t>(TRUNC_W_S(f));
}
}  // namespace

// cseq_read_track_event 0x002912E0  a0=cseq a1=track a2=event to fill -> v0=1
// Meta events other than tempo, loops and the track end do not occur in this
// format; for them only the type byte is read and the event is left unwritten.
void cseq_read_track_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), track = arg(ctx, 1) & 15, e = arg(ctx, 2);
    const uint32_t running = seq + cs::running + track;
    uint32_t status = track_byte(rdram, ctx, seq, track);
    if (status == 0xFF) {
        const uint32_t type = track_byte(rdram, ctx, seq, track);
        if (type == 0x51) {
            kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::tempo));
            write_u8(rdram, e + 8, 0xFF);
            write_u8(rdram, e + 9, 0x51);
            for (uint32_t i = 0; i < 3; ++i) write_u8(rdram, e + 11 + i, static_cast<uint8_t>(track_byte(rdram, ctx, seq, track)));
            write_u8(rdram, running, 0);
        } else if (type == 0x2E) {
            track_byte(rdram, ctx, seq, track);
            track_byte(rdram, ctx, seq, track);
            write_u8(rdram, running, 0);
            kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::loop_start));
        } else if (type == 0x2D) {
            // count, current count, then the distance back from the event's end to the loop start.
            const uint32_t at = seq + cs::cur_ptr + 4 * track;
            const uint32_t p = read_u32(rdram, at);
            const uint8_t current = read_u8(rdram, p + 1);
            if (current == 0) {
                write_u8(rdram, p + 1, read_u8(rdram, p));
                write_u32(rdram, at, p + 6);
            } else {
                if (current != 0xFF) write_u8(rdram, p + 1, static_cast<uint8_t>(current - 1));
                const uint32_t distance = (static_cast<uint32_t>(read_u8(rdram, p + 2)) << 24) |
                                          (static_cast<uint32_t>(read_u8(rdram, p + 3)) << 16) |
                                          (static_cast<uint32_t>(read_u8(rdram, p + 4)) << 8) | read_u8(rdram, p + 5);
                write_u32(rdram, at, p + 6 - distance);
            }
            write_u8(rdram, running, 0);
            kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::loop_end));
        } else if (type == 0x2F) {
            const uint32_t mask = read_u32(rdram, seq + cs::valid_tracks) ^ (1u << track);
            write_u32(rdram, seq + cs::valid_tracks, mask);
            kalvo::write_u16(rdram, e, static_cast<uint16_t>(mask != 0 ? ev::track_end : ev::seq_end));
        }
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::seq_midi));
    if (status & 0x80) {
        write_u8(rdram, e + 8, static_cast<uint8_t>(status));
        write_u8(rdram, e + 9, static_cast<uint8_t>(track_byte(rdram, ctx, seq, track)));
        write_u8(rdram, running, static_cast<uint8_t>(status));
    } else {
        write_u8(rdram, e + 8, read_u8(rdram, running));
        write_u8(rdram, e + 9, static_cast<uint8_t>(status));
    }
    const uint32_t type = read_u8(rdram, e + 8) & 0xF0;
    if (type != 0xC0 && type != 0xD0) {
        write_u8(rdram, e + 10, static_cast<uint8_t>(track_byte(rdram, ctx, seq, track)));
        if (type == 0x90) write_u32(rdram, e + 12, varlen(rdram, ctx, seq, track));
    } else {
        write_u8(rdram, e + 10, 0);
    }
    kalvo::set_result_u32(ctx, 1);
}

// cseq_new_marker 0x00291540  a0=cseq a1=cseq_marker a2=tick position (u32)
// A second reader on the same data runs up to the event that reaches the tick
// (or the sequence end); the marker holds the state just before that event.
// The caller's reader is not touched, but loop counts in the data are, as any
// reading does. A sequence that loops for ever without ticks passing cannot
// reach the position: the scan gives up after a bounded number of events.
void cseq_new_marker(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), marker = arg(ctx, 1), position = arg(ctx, 2);
    constexpr uint32_t frame = 0x10 + cs::size + audlib::event::size;
    const uint32_t sp = kalvo::open_frame(ctx, (frame + 7) & ~7u);
    const uint32_t scan = sp + 0x10, e = scan + cs::size;
    call(cseq_init, rdram, ctx, {scan, read_u32(rdram, seq + cs::base)});
    constexpr uint32_t most_events = 1u << 24;
    for (uint32_t n = 0; n < most_events; ++n) {
        call(cseq_get_loc, rdram, ctx, {scan, marker});
        if (read_u32(rdram, scan + cs::valid_tracks) == 0) break;
        write_u32(rdram, e, 0);
        call(cseq_next_event, rdram, ctx, {scan, e});
        if (kalvo::read_s16(rdram, e) == ev::seq_end) break;
        if (read_u32(rdram, scan + cs::ticks) >= position) break;
    }
    kalvo::close_frame(ctx, (frame + 7) & ~7u);
}

// cseq_read_track_byte 0x002917B0  a0=cseq a1=track -> v0=the next byte of the track
// 0xFE hi lo len repeats len bytes (0 means 256) from hi x 256 + lo bytes before
// the code; bytes so repeated are not expanded again. 0xFE 0xFE is one 0xFE.
void cseq_read_track_byte(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), track = arg(ctx, 1) & 15;
    const uint32_t count_at = seq + cs::back_count + track, back_at = seq + cs::back_ptr + 4 * track;
    if (read_u8(rdram, count_at) == 0) {
        const uint32_t code_at = read_u32(rdram, seq + cs::cur_ptr + 4 * track);
        const uint32_t b = take_raw(rdram, seq, track);
        if (b != code_byte) {
            kalvo::set_result_u32(ctx, b);
            return;
        }
        const uint32_t hi = take_raw(rdram, seq, track);
        if (hi == code_byte) {
            kalvo::set_result_u32(ctx, code_byte);
            return;
        }
        const uint32_t lo = take_raw(rdram, seq, track);
        const uint32_t len = take_raw(rdram, seq, track);
        write_u32(rdram, back_at, code_at - (hi * 256 + lo));
        write_u8(rdram, count_at, static_cast<uint8_t>(len));
    }
    const uint32_t p = read_u32(rdram, back_at);
    write_u32(rdram, back_at, p + 1);
    write_u8(rdram, count_at, static_cast<uint8_t>(read_u8(rdram, count_at) - 1));
    kalvo::set_result_u32(ctx, read_u8(rdram, p));
}

// cseq_init 0x00291868  a0=cseq a1=sequence data
void cseq_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), data = arg(ctx, 1);
    write_u32(rdram, seq + cs::base, data);
    write_u32(rdram, seq + cs::valid_tracks, 0);
    write_u32(rdram, seq + cs::ticks, 0);
    write_u32(rdram, seq + cs::last_delta, 0);
    write_u32(rdram, seq + cs::delta_flag, 1);
    for (uint32_t t = 0; t < audlib::cseq_data::track_count; ++t) {
        write_u8(rdram, seq + cs::running + t, 0);
        write_u32(rdram, seq + cs::back_ptr + 4 * t, 0);
        write_u8(rdram, seq + cs::back_count + t, 0);
        const uint32_t offset = read_u32(rdram, data + audlib::cseq_data::tracks + 4 * t);
        if (offset != 0) {
            write_u32(rdram, seq + cs::valid_tracks, read_u32(rdram, seq + cs::valid_tracks) | (1u << t));
            write_u32(rdram, seq + cs::cur_ptr + 4 * t, data + offset);
            write_u32(rdram, seq + cs::pending + 4 * t, varlen(rdram, ctx, seq, t));
        } else {
            write_u32(rdram, seq + cs::cur_ptr + 4 * t, 0);
        }
    }
    const float division = static_cast<float>(read_u32(rdram, data + audlib::cseq_data::division));
    kalvo::write_f32(rdram, seq + cs::qnpt, kalvo::read_f32(rdram, audlib::seq_constants::cseq_qnpt) / division);
}

// cseq_next_event 0x0029196C  a0=cseq a1=event to fill
// The next event of the track due first, with the ticks since the event before.
// Asked when no track is left, it hands out the sequence end after 0 ticks.
void cseq_next_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), e = arg(ctx, 1);
    uint32_t delta = 0;
    const int32_t track = earliest_track(rdram, seq, &delta);
    if (track < 0) {
        kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::seq_end));
        write_u32(rdram, e + 4, 0);
        return;
    }
    const uint32_t t = static_cast<uint32_t>(track);
    call(cseq_read_track_event, rdram, ctx, {seq, t, e});
    write_u32(rdram, e + 4, delta);
    write_u32(rdram, seq + cs::ticks, read_u32(rdram, seq + cs::ticks) + delta);
    write_u32(rdram, seq + cs::last_delta, delta);
    if (kalvo::read_s16(rdram, e) != ev::track_end) {
        const uint32_t at = seq + cs::pending + 4 * t;
        write_u32(rdram, at, read_u32(rdram, at) + varlen(rdram, ctx, seq, t));
    }
    write_u32(rdram, seq + cs::delta_flag, 1);
}

// cseq_get_ticks 0x00291A60  a0=cseq -> v0=ticks read
void cseq_get_ticks(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + cs::ticks));
}

// cseq_ticks_to_sec 0x00291A6C  a0=cseq a1=ticks (s32) a2=tempo (u32) -> f0=seconds
void cseq_ticks_to_sec(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    const float ticks = static_cast<float>(static_cast<int32_t>(arg(ctx, 1)));
    const float tempo = static_cast<float>(arg(ctx, 2));
    const float division = static_cast<float>(read_u32(rdram, read_u32(rdram, seq + cs::base) + audlib::cseq_data::division));
    const float scale = kalvo::read_f32(rdram, audlib::seq_constants::cseq_ticks_to_sec);
    kalvo::set_result_f32(ctx, (ticks * tempo) / (division * scale));
}

// cseq_sec_to_ticks 0x00291AD4  a0=cseq a1=seconds (f32 bits) a2=tempo (u32) -> v0=ticks (u32)
void cseq_sec_to_ticks(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), bits = arg(ctx, 1);
    float seconds;
    std::memcpy(&seconds, &bits, 4);
    const float tempo = static_cast<float>(arg(ctx, 2));
    const float division = static_cast<float>(read_u32(rdram, read_u32(rdram, seq + cs::base) + audlib::cseq_data::division));
    const float scale = kalvo::read_f32(rdram, audlib::seq_constants::cseq_sec_to_ticks);
    kalvo::set_result_u32(ctx, float_to_ticks((seconds * (division * scale)) / tempo));
}

// cseq_set_loc 0x00291B78  a0=cseq a1=cseq_marker: back to the marker's position.
void cseq_set_loc(uint8_t* rdram, kalvo_context* ctx) { copy_position(rdram, arg(ctx, 0), arg(ctx, 1), false); }

// cseq_get_loc 0x00291BEC  a0=cseq a1=cseq_marker: the reader's position into the marker.
void cseq_get_loc(uint8_t* rdram, kalvo_context* ctx) { copy_position(rdram, arg(ctx, 0), arg(ctx, 1), true); }

// cseq_next_delta 0x00291C60  a0=cseq a1=word for the delta -> v0=1, or 0 when no track is left
void cseq_next_delta(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), out = arg(ctx, 1);
    uint32_t smallest = 0;
    if (earliest_track(rdram, seq, &smallest) < 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, seq + cs::delta_flag, 0);
    write_u32(rdram, out, smallest);
    kalvo::set_result_u32(ctx, 1);
}

// cseq_read_varlen 0x00291CDC  a0=cseq a1=track -> v0=the number
// Seven bits a byte, most significant first, in 32-bit arithmetic.
void cseq_read_varlen(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), track = arg(ctx, 1);
    uint32_t b = track_byte(rdram, ctx, seq, track);
    uint32_t value = b & 0x7F;
    while (b & 0x80) {
        b = track_byte(rdram, ctx, seq, track);
        value = value * 128 + (b & 0x7F);
    }
    kalvo::set_result_u32(ctx, value);
}

}  // namespace game
