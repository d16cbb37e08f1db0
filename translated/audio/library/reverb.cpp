// The reverb: a delay line in console memory written and read through audio
// commands. Each pull stores the folded wet input at the line's input position,
// runs every section over its taps in DMEM, collects their outputs in the right
// aux buffer and copies the result to the left one, so the main bus adds the
// same reverb to both channels.
#include <bit>
#include <cmath>
#include <utility>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/reverb.h"
#include "kernel/calls.h"

namespace game {

namespace {
using audlib::command;
using audlib::emit;
using audlib::halves;
using kalvo::read_f32;
using kalvo::read_f64;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace fx = audlib::fx;
namespace dl = audlib::delay;
namespace lpf = audlib::lowpass;
namespace op = audlib::op;
namespace kc = audlib::constants;
namespace rs = audlib::resampler;

constexpr uint32_t aux_left = audlib::dmem::aux_left;
constexpr uint32_t aux_right = audlib::dmem::aux_right;

// Gain, coefficients and state flag of a low-pass from its cutoff: coefficient
// 8 is half the cutoff, 9 to 15 successive powers of d1 x that, scaled by d2.
void lowpass_setup(uint8_t* rdram, uint32_t lp, double d1, double d2) {
    // The halved cutoff c is both the first coefficient and what the gain gives up, so gain plus c
    // is 0x4000. A cutoff of 0x2000 gives c = 0x1000 and a gain of 0x3000.
    const int16_t c = static_cast<int16_t>(read_s16(rdram, lp + lpf::fc) >> 1);
    kernel::write_s16(rdram, lp + lpf::fgain, static_cast<int16_t>(0x4000 - c));
    // Raises the flag that filter_buffer passes to its next pole filter command and then clears,
    // so new coefficients start from a fresh filter state.
    write_u32(rdram, lp + lpf::first, 1);
    for (uint32_t i = 0; i < 8; ++i) kernel::write_s16(rdram, lp + lpf::fccoef + 2 * i, 0);
    kernel::write_s16(rdram, lp + lpf::fccoef + 16, c);
    // The product is multiplied before it is stored, so coefficient 9 holds f squared x d2, 10
    // holds f cubed x d2, and so on. The running product stays a double and just the stored copy
    // is truncated, so rounding does not build up along the powers.
    const double f = d1 * c;
    double product = f;
    for (uint32_t i = 9; i < 16; ++i) {
        product = product * f;
        kernel::write_s16(rdram, lp + lpf::fccoef + 2 * i, static_cast<int16_t>(TRUNC_W_D(product * d2)));
    }
}

// (output - input) of a section as the unsigned number the depth scales.
float tap_span(uint8_t* rdram, uint32_t d) {
    return static_cast<float>(read_u32(rdram, d + dl::output) - read_u32(rdram, d + dl::input));
}

// The line's bounds as byte addresses, end exclusive. The length is kept in 16-bit samples, hence
// the doubling: base 0x1000 with 0x100 samples ends at 0x1200.
struct Line {
    uint32_t base, end;
};
Line line_of(uint8_t* rdram, uint32_t effect) {
    const uint32_t base = read_u32(rdram, effect + fx::base);
    return {base, base + 2 * read_u32(rdram, effect + fx::length)};
}

// A transfer of `count` samples at a line position: one part, or the part
// before the line's end at `position` and the rest from its base.
struct Parts {
    uint32_t position, first, rest;  // byte counts
};
// Folds a position before the base up by one line length, so a tap may lie at most one line behind
// the input position. A transfer that stops exactly at the end is still one part. With a line from
// 0x1000 to 0x1200, 160 samples (0x140 bytes) at 0x1180 give a first part of 0x80 bytes and a rest
// of 0xC0 bytes read or written from 0x1000.
Parts split(uint8_t* rdram, uint32_t effect, uint32_t position, int32_t count) {
    const Line l = line_of(rdram, effect);
    if (position < l.base) position += l.end - l.base;
    const uint32_t bytes = 2 * static_cast<uint32_t>(count);
    if (position + bytes <= l.end) return {position, bytes, 0};
    const uint32_t first = (l.end - position) & ~1u;
    return {position, first, bytes - first};
}

// Appends commands that copy `count` samples from the line to `buffer` in DMEM and returns the
// advanced list pointer. A load takes its DMEM address from the input field of setbuff, so
// `buffer` sits in that command's first word.
uint32_t load_buffer(uint8_t* rdram, kalvo_context* ctx, uint32_t ptr, uint32_t effect, uint32_t position,
                     uint32_t buffer, int32_t count) {
    const Parts p = split(rdram, effect, position, count);
    ptr = emit(rdram, ptr, command(op::setbuff, 0, buffer), halves(0, p.first));
    ptr = emit(rdram, ptr, command(op::loadbuff, 0, 0), audlib::physical(rdram, ctx, p.position));
    if (p.rest != 0) {
        // The second part continues in DMEM right after the first, so the samples end up
        // contiguous although the line wrapped between them.
        ptr = emit(rdram, ptr, command(op::setbuff, 0, buffer + p.first), halves(0, p.rest));
        ptr = emit(rdram, ptr, command(op::loadbuff, 0, 0), audlib::physical(rdram, ctx, line_of(rdram, effect).base));
    }
    // A split leaves the count of its last part in force. This puts back the full byte count,
    // which the mixer commands that follow depend on because they carry none of their own.
    return emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, 2 * static_cast<uint32_t>(count)));
}

// The reverse of load_buffer: DMEM to line. A save takes its DMEM address from the output field of
// setbuff, so `buffer` moves to the upper half of the second word.
uint32_t save_buffer(uint8_t* rdram, kalvo_context* ctx, uint32_t ptr, uint32_t effect, uint32_t position,
                     uint32_t buffer, int32_t count) {
    const Parts p = split(rdram, effect, position, count);
    ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(buffer, p.first));
    ptr = emit(rdram, ptr, command(op::savebuff, 0, 0), audlib::physical(rdram, ctx, p.position));
    // With a single part the count in force is already the full one, so there is nothing to
    // restore.
    if (p.rest == 0) return ptr;
    ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(buffer + p.first, p.rest));
    ptr = emit(rdram, ptr, command(op::savebuff, 0, 0), audlib::physical(rdram, ctx, line_of(rdram, effect).base));
    return emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, 2 * static_cast<uint32_t>(count)));
}

// The modulation's triangle wave, in samples of tap movement.
float mod_func(uint8_t* rdram, uint32_t d, int32_t count) {
    // Advances the phase kept in rsval by `count` samples' worth of rsinc, so the wave runs on
    // from pull to pull. The phase is a rising ramp that drops by the wrap amount once past its
    // limit; taking its absolute value folds the ramp into a triangle, and subtracting the centre
    // shifts it before rsgain sets the depth. One subtraction is made per call, so a single step
    // must stay below the wrap amount.
    float v = static_cast<float>(count) * read_f32(rdram, d + dl::rsinc) + read_f32(rdram, d + dl::rsval);
    if (v > read_f32(rdram, kc::fx_mod_wrap_at)) v = v - read_f32(rdram, kc::fx_mod_wrap_by);
    write_f32(rdram, d + dl::rsval, v);
    return (std::fabs(v) - read_f32(rdram, kc::fx_mod_centre)) * read_f32(rdram, d + dl::rsgain);
}

// The output tap into `buffer`: a plain load, or with modulation the tap's
// samples resampled from the staging buffer at the modulated ratio.
uint32_t load_output(uint8_t* rdram, kalvo_context* ctx, uint32_t ptr, uint32_t effect, uint32_t d, uint32_t buffer,
                     int32_t count) {
    const uint32_t input = read_u32(rdram, effect + fx::input);
    const uint32_t output = read_u32(rdram, d + dl::output);
    const uint32_t r = read_u32(rdram, d + dl::rs);
    // An unmodulated section stops here, leaving the modulation fields unread.
    if (r == 0) return load_buffer(rdram, ctx, ptr, effect, input - 2 * output, buffer, count);

    const float length = static_cast<float>(static_cast<int32_t>(output - read_u32(rdram, d + dl::input)));
    const float m = mod_func(rdram, d, count);
    const float s = read_f32(rdram, kc::fx_pitch_scale);
    // The movement is taken relative to the distance between the taps, then truncated to a whole
    // number of pitch steps before it becomes a ratio.
    const int32_t q = TRUNC_W_S((m / length) * s);
    const float ratio = read_f32(rdram, kc::fx_ratio_base) - static_cast<float>(q) * read_f32(rdram, kc::fx_ratio_step);
    // Line samples to consume for `count` output samples, plus the fraction left from the last
    // pull. With 160 samples at ratio 1.01, 161.6 gives n = 161 and keeps 0.6; the next pull gets
    // 162.2, takes 162 and keeps 0.2. Dropping the fraction would make the tap drift away from the
    // resampler.
    const float fcount = static_cast<float>(count) * ratio + read_f32(rdram, r + rs::delta);
    const int32_t n = TRUNC_W_S(fcount);
    write_f32(rdram, r + rs::delta, fcount - static_cast<float>(n));

    const int32_t rsdelta = read_s32(rdram, d + dl::rsdelta);
    // rsdelta is how far, in samples, the modulated tap has moved from its nominal place. It grows
    // by n - count while the input position moves on by count, so the next read starts n samples
    // after this one, exactly where this one stopped.
    const uint32_t position = input + 2 * (static_cast<uint32_t>(rsdelta) - output);
    // Transfers from console memory work on 8-byte boundaries, so the load begins up to three
    // samples early and the resampler's input address skips them. A position ending in 0xE gives
    // align = 3: the load starts at the address ending in 8 and resampling starts 6 bytes into the
    // staging buffer.
    const uint32_t align = (position / 2) % 4;
    ptr = load_buffer(rdram, ctx, ptr, effect, position - 2 * align, audlib::fx_dmem::staging,
                      n + static_cast<int32_t>(align));
    // Also replaces the count left by the load, n + align samples, with the output count that the
    // resampler and the later mixes need.
    ptr = emit(rdram, ptr, command(op::setbuff, 0, audlib::fx_dmem::staging + 2 * align),
               halves(buffer, 2 * static_cast<uint32_t>(count)));
    const uint32_t pitch = static_cast<uint32_t>(TRUNC_W_S(ratio * s)) & 0xFFFF;
    ptr = emit(rdram, ptr, command(op::resample, read_u32(rdram, r + rs::first), pitch),
               audlib::physical(rdram, ctx, read_u32(rdram, r + rs::state)));
    // The flag has gone out with the command just emitted; from the next pull on the resampler
    // continues from its saved state, which avoids a break between pulls.
    write_u32(rdram, r + rs::first, 0);
    write_u32(rdram, d + dl::rsdelta, static_cast<uint32_t>(rsdelta + n - count));
    return ptr;
}

// Filters `buffer` in place. The 32 bytes loaded first are the record's 16 coefficients; they are
// reloaded on each call because every section's filter uses the same coefficient area.
uint32_t filter_buffer(uint8_t* rdram, kalvo_context* ctx, uint32_t ptr, uint32_t lp, uint32_t buffer, int32_t count) {
    ptr = emit(rdram, ptr, command(op::setbuff, 0, buffer), halves(buffer, 2 * static_cast<uint32_t>(count)));
    ptr = emit(rdram, ptr, command(op::loadadpcm, 0, 32), audlib::physical(rdram, ctx, lp + lpf::fccoef));
    ptr = emit(rdram, ptr, command(op::polef, read_u32(rdram, lp + lpf::first), kalvo::read_u16(rdram, lp + lpf::fgain)),
               audlib::physical(rdram, ctx, read_u32(rdram, lp + lpf::fstate)));
    write_u32(rdram, lp + lpf::first, 0);
    return ptr;
}

// Adds `from` times the signed Q15 gain onto what `to` already holds, over the byte count set by
// the last setbuff.
uint32_t mix(uint8_t* rdram, uint32_t ptr, uint32_t gain, uint32_t from, uint32_t to) {
    return emit(rdram, ptr, command(op::mixer, 0, gain), halves(from, to));
}

// Console address of the parameter table: a word with the section count, a word with the line
// length in samples, then eight words per section. Type 6 supplies its own table through the
// configuration, which must have that same layout; unlisted types, 0 included, get the fallback.
uint32_t table_for(uint8_t* rdram, uint32_t config) {
    namespace tb = audlib::fx_table;
    switch (kalvo::read_u8(rdram, config + audlib::syn_config::fx_type)) {
    case 1: return tb::type1;
    case 2: return tb::type2;
    case 3: return tb::type3;
    case 4: return tb::type4;
    case 5: return tb::type5;
    case 6: return read_u32(rdram, config + audlib::syn_config::fx_params);
    default: return tb::other;
    }
}
}  // namespace

// audlib_fx_alloc 0x002996C0  a0=synthesizer a1=bus a2=syn_config a3=heap -> v0=the effect
// The effect inside aux bus `bus` pulls that bus and replaces it as the main
// bus's source.
void audlib_fx_alloc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t syn = arg(ctx, 0), bus = arg(ctx, 1), config = arg(ctx, 2), heap = arg(ctx, 3);
    const uint32_t aux = read_u32(rdram, syn + audlib::synth::aux_bus) + audlib::bus::aux_size * bus;
    const uint32_t effect = aux + audlib::bus::fx;
    // The effect must be constructed before it is wired up: its source becomes the aux bus that
    // contains it, and then the effect itself is added to the main bus.
    call(alFxNew, rdram, ctx, {effect, config, heap});
    call(alFxParam, rdram, ctx, {effect, static_cast<uint32_t>(audlib::filter_id::set_source), aux});
    audlib::set_param(rdram, ctx, read_u32(rdram, syn + audlib::synth::main_bus), audlib::filter_id::add_source, effect);
    kalvo::set_result_u32(ctx, effect);
}

// alFxNew  a0=effect a1=syn_config a2=heap
// The line, the sections and their low-pass and modulation records come from the
// heap; the line starts silent.
void alFxNew(uint8_t* rdram, kalvo_context* ctx) {
    constexpr const char* caller = "alFxNew";
    const uint32_t effect = arg(ctx, 0), config = arg(ctx, 1), heap = arg(ctx, 2);
    call(alFilterNew, rdram, ctx, {effect, fx::pull, fx::param, static_cast<uint32_t>(audlib::filter_type::reverb)});
    write_u32(rdram, effect + fx::param_hdl, fx::param_hdl_routine);
    const uint32_t table = table_for(rdram, config);
    const uint32_t sections = read_u32(rdram, table) & 0xFF;
    const int32_t length = read_s32(rdram, table + 4);
    kalvo::write_u8(rdram, effect + fx::section_count, static_cast<uint8_t>(sections));
    write_u32(rdram, effect + fx::length, static_cast<uint32_t>(length));
    const uint32_t delays = audlib::heap_take(rdram, ctx, heap, sections, dl::size, "the reverb sections", caller);
    write_u32(rdram, effect + fx::delay, delays);
    const uint32_t line = audlib::heap_take(rdram, ctx, heap, static_cast<uint32_t>(length), 2, "the reverb line", caller);
    write_u32(rdram, effect + fx::base, line);
    write_u32(rdram, effect + fx::input, line);
    // The taps read behind the input position from the first pull on, before the line has been
    // filled once, so those samples must be zero.
    for (uint32_t i = 0; i < static_cast<uint32_t>(length); ++i) kalvo::write_u16(rdram, line + 2 * i, 0);

    const float rate = static_cast<float>(read_s32(rdram, config + audlib::syn_config::output_rate));
    for (uint32_t s = 0; s < sections; ++s) {
        const uint32_t d = delays + dl::size * s;
        const uint32_t p = table + 8 + 4 * audlib::fx_table::words_per_section * s;
        // The words come in the same order as the fields alFxParamHdl addresses: input tap, output
        // tap, feedback, feed-forward, gain, modulation rate, modulation depth, cutoff. Section 1
        // starts at table + 40.
        auto word = [&](uint32_t k) { return read_s32(rdram, p + 4 * k); };
        write_u32(rdram, d + dl::input, static_cast<uint32_t>(word(0)));
        write_u32(rdram, d + dl::output, static_cast<uint32_t>(word(1)));
        kernel::write_s16(rdram, d + dl::fbcoef, static_cast<int16_t>(word(2)));
        kernel::write_s16(rdram, d + dl::ffcoef, static_cast<int16_t>(word(3)));
        kernel::write_s16(rdram, d + dl::gain, static_cast<int16_t>(word(4)));
        // A zero rate means no modulation. The null rs stored in that case is what load_output and
        // alFxPull test.
        if (word(5) != 0) {
            const float k1 = read_f32(rdram, kc::fx_rate_scale);
            const float step = k1 * static_cast<float>(word(5));
            // Phase advance per output sample. Dividing by the output rate keeps the modulation's
            // speed in real time the same whatever that rate is.
            write_f32(rdram, d + dl::rsinc, (step + step) / rate);
            // Depends on both taps having been stored above, since the depth is scaled by the
            // distance between them.
            write_f32(rdram, d + dl::rsgain,
                      (read_f32(rdram, kc::fx_depth_scale) * tap_span(rdram, d)) * static_cast<float>(word(6)));
            write_f32(rdram, d + dl::rsval, read_f32(rdram, kc::fx_rsval_start));
            write_u32(rdram, d + dl::rsdelta, 0);
            const uint32_t r = audlib::heap_take(rdram, ctx, heap, 1, rs::size, "a reverb modulation", caller);
            write_u32(rdram, r + rs::state,
                      audlib::heap_take(rdram, ctx, heap, 1, rs::state_bytes, "a reverb modulation's state", caller));
            write_f32(rdram, r + rs::delta, 0.0f);
            write_u32(rdram, r + rs::first, 1);
            write_u32(rdram, d + dl::rs, r);
        } else {
            write_u32(rdram, d + dl::rs, 0);
        }
        if (word(7) != 0) {
            const uint32_t lp = audlib::heap_take(rdram, ctx, heap, 1, lpf::size, "a reverb low-pass", caller);
            write_u32(rdram, lp + lpf::fstate,
                      audlib::heap_take(rdram, ctx, heap, 1, 8, "a reverb low-pass's state", caller));
            // The cutoff has to be in the record before lowpass_setup, which reads it from there.
            kernel::write_s16(rdram, lp + lpf::fc, static_cast<int16_t>(word(7)));
            lowpass_setup(rdram, lp, read_f64(rdram, kc::fx_lp_new_d1), read_f64(rdram, kc::fx_lp_new_d2));
            write_u32(rdram, d + dl::lp, lp);
        } else {
            write_u32(rdram, d + dl::lp, 0);
        }
    }
}

// init_lpfilter  a0=ALLowPass: gain and coefficients from its cutoff.
void init_lpfilter(uint8_t* rdram, kalvo_context* ctx) {
    // Uses a different pair of constants from the one alFxNew passes for a new section. The setup
    // also raises the first flag, so a changed cutoff restarts the filter state.
    lowpass_setup(rdram, arg(ctx, 0), read_f64(rdram, kc::lp_d1), read_f64(rdram, kc::lp_d2));
}

// alFxPull 0x002C2050  (pull arguments)
void alFxPull(uint8_t* rdram, kalvo_context* ctx) {
    const audlib::PullArgs a = audlib::pull_args(rdram, ctx);
    const uint32_t effect = a.filter;
    const int32_t count = a.count;
    const uint32_t bytes = 2 * static_cast<uint32_t>(count);
    // The source's commands go into the list first and leave the wet signal in the two aux
    // buffers, which the commands below work on.
    uint32_t ptr = audlib::pull(rdram, ctx, read_u32(rdram, effect + audlib::filter::source), a.position, count, a.offset,
                                a.ptr);
    // Both wet channels folded into one: left x -0.29 (0xDA83) plus right x 0.71.
    ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, bytes));
    // The mixer accumulates, so mixing left onto itself at -0.29 scales it to 0.71. Left and right
    // samples of 1000 become 1000 - 293 + 707 = 1414.
    ptr = mix(rdram, ptr, 0xDA83, aux_left, aux_left);
    ptr = mix(rdram, ptr, 0x5A82, aux_right, aux_left);
    const uint32_t input = read_u32(rdram, effect + fx::input);
    // Stored before any tap is read, so a tap closer than `count` samples already sees this pull's
    // input. The right buffer has been folded in by now and can be cleared to collect the section
    // outputs.
    ptr = save_buffer(rdram, ctx, ptr, effect, input, aux_left, count);
    ptr = audlib::clear_buffer(rdram, ptr, aux_right, bytes);

    uint32_t out_tap = audlib::fx_dmem::output_tap, in_tap = audlib::fx_dmem::input_tap, marker = 0;
    const uint32_t sections = kalvo::read_u8(rdram, effect + fx::section_count);
    const uint32_t delays = read_u32(rdram, effect + fx::delay);
    for (uint32_t s = 0; s < sections; ++s) {
        const uint32_t d = delays + dl::size * s;
        const uint32_t in_ptr = input - 2 * read_u32(rdram, d + dl::input);
        const uint32_t out_ptr = input - 2 * read_u32(rdram, d + dl::output);
        const bool modulated = read_u32(rdram, d + dl::rs) != 0;
        const uint32_t lp = read_u32(rdram, d + dl::lp);
        // The previous section left this tap in its output buffer already.
        if (in_ptr == marker) std::swap(out_tap, in_tap);
        else ptr = load_buffer(rdram, ctx, ptr, effect, in_ptr, in_tap, count);
        ptr = load_output(rdram, ctx, ptr, effect, d, out_tap, count);
        // Read unsigned so that a negative gain does not spread its sign bits into the rest of the
        // command word.
        const uint32_t ff = kalvo::read_u16(rdram, d + dl::ffcoef), fb = kalvo::read_u16(rdram, d + dl::fbcoef);
        if (ff != 0) {
            // Feed-forward comes before feedback, so the output tap mixed back into the input tap
            // below already includes the feed-forward part.
            ptr = mix(rdram, ptr, ff, in_tap, out_tap);
            if (!modulated && lp == 0) ptr = save_buffer(rdram, ctx, ptr, effect, out_ptr, out_tap, count);
        }
        if (fb != 0) {
            ptr = mix(rdram, ptr, fb, out_tap, in_tap);
            ptr = save_buffer(rdram, ctx, ptr, effect, in_ptr, in_tap, count);
        }
        // Filtering follows the feedback mix, so the feedback just written carries the unfiltered
        // output, while the output gain and the write at the output tap use the filtered one.
        if (lp != 0) ptr = filter_buffer(rdram, ctx, ptr, lp, out_tap, count);
        // A modulated tap is not written back: its buffer holds resampled samples, which no longer
        // match the line's samples at out_ptr one for one.
        if (!modulated) ptr = save_buffer(rdram, ctx, ptr, effect, out_ptr, out_tap, count);
        const uint32_t gain = kalvo::read_u16(rdram, d + dl::gain);
        // A section with zero gain adds nothing to the wet result but still changes the line for
        // others to read.
        if (gain != 0) ptr = mix(rdram, ptr, gain, out_tap, aux_right);
        marker = input + 2 * read_u32(rdram, d + dl::output);
    }

    const Line l = line_of(rdram, effect);
    // Moved on after the sections, which all measure their taps from the old position. In the line
    // from 0x1000 to 0x1200, input 0x1180 plus 0x140 bytes gives 0x12C0, which wraps to 0x10C0,
    // just past the part that split placed at the base.
    uint32_t next = input + bytes;
    if (next > l.end) next -= l.end - l.base;
    write_u32(rdram, effect + fx::input, next);
    ptr = emit(rdram, ptr, command(op::dmemmove, 0, 0) | aux_right, halves(aux_left, bytes));
    kalvo::set_result_u32(ctx, ptr);
}

// alFxParam 0x002C2060  a0=effect a1=id a2=value -> v0=0: only the source is set.
void alFxParam(uint8_t* rdram, kalvo_context* ctx) {
    if (static_cast<int32_t>(arg(ctx, 1)) == audlib::filter_id::set_source)
        write_u32(rdram, arg(ctx, 0) + audlib::filter::source, arg(ctx, 2));
    kalvo::set_result_u32(ctx, 0);
}

// alFxParamHdl 0x002C2070  a0=effect a1=id a2=address of the value -> v0=0
// id 2 + 8 x section + k changes field k of the section: the taps (to whole
// groups of 8 bytes), feedback, feed-forward, output gain, modulation rate and
// depth, and the low-pass cutoff of a section that has one.
void alFxParamHdl(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t effect = arg(ctx, 0);
    const int32_t id = static_cast<int32_t>(arg(ctx, 1));
    // Read before the id is checked, so the address must be readable even for an id that is then
    // ignored.
    const int32_t value = read_s32(rdram, arg(ctx, 2));
    kalvo::set_result_u32(ctx, 0);
    if (id < 2) return;
    // Id 13 gives 11, so section 1 and field 3, its feed-forward gain. The section number is used
    // directly as an index and must be below the effect's section count.
    const uint32_t s = static_cast<uint32_t>(id - 2) / 8, k = static_cast<uint32_t>(id - 2) % 8;
    const uint32_t d = read_u32(rdram, effect + fx::delay) + dl::size * s;
    switch (k) {
    // Taps are counted in samples, so clearing three bits rounds down to a multiple of 8 samples:
    // 100 becomes 96. Moving either tap leaves rsgain as it was; the depth has to be set again to
    // follow the new distance.
    case 0: write_u32(rdram, d + dl::input, static_cast<uint32_t>(value) & ~7u); break;
    case 1: write_u32(rdram, d + dl::output, static_cast<uint32_t>(value) & ~7u); break;
    case 2: kernel::write_s16(rdram, d + dl::fbcoef, static_cast<int16_t>(value)); break;
    case 3: kernel::write_s16(rdram, d + dl::ffcoef, static_cast<int16_t>(value)); break;
    case 4: kernel::write_s16(rdram, d + dl::gain, static_cast<int16_t>(value)); break;
    case 5: {
        // The configuration used at creation is not at hand here, so the rate comes from the
        // current synthesizer. A section created without modulation has no resampler record, and a
        // rate set here does not give it one.
        const float rate = static_cast<float>(read_s32(rdram, audlib::current_synth(rdram) + audlib::synth::output_rate));
        write_f32(rdram, d + dl::rsinc,
                  ((static_cast<float>(value) * read_f32(rdram, kc::fx_hdl_rate_scale)) * 2.0f) / rate);
        break;
    }
    case 6:
        write_f32(rdram, d + dl::rsgain,
                  (tap_span(rdram, d) * read_f32(rdram, kc::fx_hdl_depth_scale)) * static_cast<float>(value));
        break;
    case 7: {
        const uint32_t lp = read_u32(rdram, d + dl::lp);
        // Low-pass records are allocated in alFxNew, so a section created with a zero cutoff
        // ignores this field.
        if (lp != 0) {
            kernel::write_s16(rdram, lp + lpf::fc, static_cast<int16_t>(value));
            call(init_lpfilter, rdram, ctx, {lp});
        }
        break;
    }
    default: break;
    }
}

}  // namespace game
