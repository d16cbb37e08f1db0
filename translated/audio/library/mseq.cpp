// The MIDI-file reader: one track of a format-0 standard MIDI file read in place,
// one event at a time with the ticks since the one before.
#include <cstring>

#include "audio/library/library.h"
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
namespace ms = audlib::mseq;
namespace mm = audlib::mseq_marker;
namespace ev = audlib::ev;

constexpr uint32_t header_chunk = 0x4D546864;  // "MThd"
constexpr uint32_t track_chunk = 0x4D54726B;   // "MTrk"

uint32_t read_byte(uint8_t* rdram, kalvo_context* ctx, uint32_t seq) { return call(mseq_read_byte, rdram, ctx, {seq}); }

// The reader's position as a marker keeps it: read position, running status, ticks.
struct Position {
    uint32_t ptr, ticks;
    uint16_t running;
};
Position position_of(uint8_t* rdram, uint32_t seq) {
    return {read_u32(rdram, seq + ms::cur_ptr), read_u32(rdram, seq + ms::ticks), kalvo::read_u16(rdram, seq + ms::running)};
}
void set_position(uint8_t* rdram, uint32_t seq, const Position& p) {
    write_u32(rdram, seq + ms::cur_ptr, p.ptr);
    write_u32(rdram, seq + ms::ticks, p.ticks);
    kalvo::write_u16(rdram, seq + ms::running, p.running);
}
void set_marker(uint8_t* rdram, uint32_t marker, const Position& p) {
    write_u32(rdram, marker + mm::cur_ptr, p.ptr);
    write_u32(rdram, marker + mm::ticks, p.ticks);
    kalvo::write_u16(rdram, marker + mm::running, p.running);
}

float division_of(uint8_t* rdram, uint32_t seq) { return static_cast<float>(kalvo::read_s16(rdram, seq + ms::division)); }
}  // namespace

// mseq_next_event 0x00295110  a0=mseq a1=event to fill
// Meta events other than tempo and the track end are not decoded: only their
// type byte is read and the event is left unwritten. Nothing checks the data's
// end here (mseq_next_delta does).
void mseq_next_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), e = arg(ctx, 1);
    const uint32_t delta = call(mseq_read_varlen, rdram, ctx, {seq});
    write_u32(rdram, seq + ms::ticks, read_u32(rdram, seq + ms::ticks) + delta);
    const uint32_t status = read_byte(rdram, ctx, seq);
    if (status == 0xFF) {
        const uint32_t type = read_byte(rdram, ctx, seq);
        if (type == 0x51 || type == 0x2F) {
            kalvo::write_u16(rdram, e, static_cast<uint16_t>(type == 0x51 ? ev::tempo : ev::seq_end));
            write_u32(rdram, e + 4, delta);
            write_u8(rdram, e + 8, 0xFF);
            write_u8(rdram, e + 9, static_cast<uint8_t>(type));
            const uint32_t bytes = type == 0x51 ? 4 : 1;  // the length byte, then the tempo's three
            for (uint32_t i = 0; i < bytes; ++i) write_u8(rdram, e + 10 + i, static_cast<uint8_t>(read_byte(rdram, ctx, seq)));
        }
        kalvo::write_u16(rdram, seq + ms::running, 0);
        return;
    }
    kalvo::write_u16(rdram, e, static_cast<uint16_t>(ev::seq_midi));
    write_u32(rdram, e + 4, delta);
    if (status & 0x80) {
        write_u8(rdram, e + 8, static_cast<uint8_t>(status));
        write_u8(rdram, e + 9, static_cast<uint8_t>(read_byte(rdram, ctx, seq)));
        kalvo::write_u16(rdram, seq + ms::running, static_cast<uint16_t>(status));
    } else {
        write_u8(rdram, e + 8, static_cast<uint8_t>(kalvo::read_u16(rdram, seq + ms::running)));
        write_u8(rdram, e + 9, static_cast<uint8_t>(status));
    }
    const uint32_t type = read_u8(rdram, e + 8) & 0xF0;
    write_u8(rdram, e + 10, type != 0xC0 && type != 0xD0 ? static_cast<uint8_t>(read_byte(rdram, ctx, seq)) : 0);
}

// mseq_init 0x00295278  a0=mseq a1=data a2=length
// Anything but a one-track format-0 file with metrical timing stops the set-up
// silently where it fails; the track start then stays unset.
void mseq_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), data = arg(ctx, 1), length = arg(ctx, 2);
    write_u32(rdram, seq + ms::base, data);
    write_u32(rdram, seq + ms::length, length);
    kalvo::write_u16(rdram, seq + ms::running, 0);
    write_u32(rdram, seq + ms::ticks, 0);
    write_u32(rdram, seq + ms::cur_ptr, data);
    if (call(mseq_read32, rdram, ctx, {seq}) != header_chunk) return;
    call(mseq_read32, rdram, ctx, {seq});
    if (call(mseq_read16, rdram, ctx, {seq}) != 0) return;
    if (call(mseq_read16, rdram, ctx, {seq}) != 1) return;
    const uint32_t division = call(mseq_read16, rdram, ctx, {seq});
    kalvo::write_u16(rdram, seq + ms::division, static_cast<uint16_t>(division));
    if (division & 0x8000) return;
    kalvo::write_f32(rdram, seq + ms::qnpt,
                     kalvo::read_f32(rdram, audlib::seq_constants::mseq_qnpt) / division_of(rdram, seq));
    if (call(mseq_read32, rdram, ctx, {seq}) != track_chunk) return;
    call(mseq_read32, rdram, ctx, {seq});
    write_u32(rdram, seq + ms::track_start, read_u32(rdram, seq + ms::cur_ptr));
}

// mseq_get_ticks 0x00295358  a0=mseq -> v0=ticks read
void mseq_get_ticks(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, arg(ctx, 0) + ms::ticks));
}

// mseq_ticks_to_sec 0x00295364  a0=mseq a1=ticks (s32) a2=tempo (u32) -> f0=seconds
void mseq_ticks_to_sec(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    const float ticks = static_cast<float>(static_cast<int32_t>(arg(ctx, 1)));
    const float tempo = static_cast<float>(arg(ctx, 2));
    const float scale = kalvo::read_f32(rdram, audlib::seq_constants::mseq_ticks_to_sec);
    kalvo::set_result_f32(ctx, (ticks * tempo) / (division_of(rdram, seq) * scale));
}

// mseq_sec_to_ticks 0x002953B0  a0=mseq a1=seconds (f32 bits) a2=tempo (u32) -> v0=ticks (u32)
// Values from 2^31 up convert through 2^31 as the console does; out of range or
// NaN gives the conversion's defined result.
void mseq_sec_to_ticks(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), bits = arg(ctx, 1);
    float seconds;
    std::memcpy(&seconds, &bits, 4);
    const float tempo = static_cast<float>(arg(ctx, 2));
    const float scale = kalvo::read_f32(rdram, audlib::seq_constants::mseq_sec_to_ticks);
    const float f = (seconds * (division_of(rdram, seq) * scale)) / tempo;
    constexpr float two31 = 2147483648.0f;
    const uint32_t ticks = f >= two31 ? static_cast<uint32_t>(TRUNC_W_S(f - two31)) | 0x80000000u
                                      : static_cast<uint32_t>(TRUNC_W_S(f));
    kalvo::set_result_u32(ctx, ticks);
}

// mseq_new_marker 0x00295438  a0=mseq a1=mseq_marker a2=tick position (u32)
// The reader runs from the track start to the event that reaches the tick; the
// marker holds the state before it (after it when it is the end). The reader's
// own position is put back. Data without an end event stops the scan at its end.
void mseq_new_marker(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), marker = arg(ctx, 1), target = arg(ctx, 2);
    if (target == 0) {
        set_marker(rdram, marker, {read_u32(rdram, seq + ms::track_start), 0, 0});
        write_u32(rdram, marker + mm::event_tick, 0);
        return;
    }
    const Position saved = position_of(rdram, seq);
    set_position(rdram, seq, {read_u32(rdram, seq + ms::track_start), 0, 0});
    const uint32_t end = read_u32(rdram, seq + ms::base) + read_u32(rdram, seq + ms::length);
    constexpr uint32_t frame = 0x20;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t e = sp + 0x10;
    for (;;) {
        const Position before = position_of(rdram, seq);
        kalvo::write_u16(rdram, e, 0);
        call(mseq_next_event, rdram, ctx, {seq, e});
        const Position after = position_of(rdram, seq);
        if (kalvo::read_s16(rdram, e) == ev::seq_end) {
            set_marker(rdram, marker, after);
            break;
        }
        if (after.ticks >= target) {
            set_marker(rdram, marker, before);
            break;
        }
        if (after.ptr >= end) {
            set_marker(rdram, marker, after);
            break;
        }
    }
    write_u32(rdram, marker + mm::event_tick, read_u32(rdram, seq + ms::ticks));
    kalvo::close_frame(ctx, frame);
    set_position(rdram, seq, saved);
}

// mseq_set_loc 0x0029554C  a0=mseq a1=mseq_marker
void mseq_set_loc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), marker = arg(ctx, 1);
    set_position(rdram, seq, {read_u32(rdram, marker + mm::cur_ptr), read_u32(rdram, marker + mm::ticks),
                              kalvo::read_u16(rdram, marker + mm::running)});
}

// mseq_get_loc 0x00295568  a0=mseq a1=mseq_marker (the event tick is left as it is)
void mseq_get_loc(uint8_t* rdram, kalvo_context* ctx) {
    set_marker(rdram, arg(ctx, 1), position_of(rdram, arg(ctx, 0)));
}

// mseq_next_delta 0x00295584  a0=mseq a1=word for the delta -> v0=1, or 0 at the data's end
// The delta is read ahead; the position stays.
void mseq_next_delta(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0), out = arg(ctx, 1);
    const uint32_t p = read_u32(rdram, seq + ms::cur_ptr);
    if (p >= read_u32(rdram, seq + ms::base) + read_u32(rdram, seq + ms::length)) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, out, call(mseq_read_varlen, rdram, ctx, {seq}));
    write_u32(rdram, seq + ms::cur_ptr, p);
    kalvo::set_result_u32(ctx, 1);
}

// mseq_read_varlen 0x002955EC  a0=mseq -> v0=the number (seven bits a byte)
void mseq_read_varlen(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    uint32_t b = read_byte(rdram, ctx, seq);
    uint32_t value = b & 0x7F;
    while (b & 0x80) {
        b = read_byte(rdram, ctx, seq);
        value = value * 128 + (b & 0x7F);
    }
    kalvo::set_result_u32(ctx, value);
}

// mseq_read_byte 0x00295640  a0=mseq -> v0=the byte at the read position
void mseq_read_byte(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    const uint32_t p = read_u32(rdram, seq + ms::cur_ptr);
    write_u32(rdram, seq + ms::cur_ptr, p + 1);
    kalvo::set_result_u32(ctx, read_u8(rdram, p));
}

// mseq_read16 0x00295654  a0=mseq -> v0=big-endian 16 bits, sign-extended
void mseq_read16(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    const uint32_t hi = read_byte(rdram, ctx, seq), lo = read_byte(rdram, ctx, seq);
    kalvo::set_result_s32(ctx, static_cast<int16_t>((hi << 8) | lo));
}

// mseq_read32 0x00295684  a0=mseq -> v0=big-endian 32 bits
void mseq_read32(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t seq = arg(ctx, 0);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | read_byte(rdram, ctx, seq);
    kalvo::set_result_u32(ctx, v);
}

}  // namespace game
