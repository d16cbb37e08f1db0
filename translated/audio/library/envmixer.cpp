// The envelope mixer: every physical voice's last filter. It mixes the voice's
// resampled samples into the dry and wet buffers with a volume ramping to its
// target, an equal-power pan and an equal-power dry/wet split, and applies the
// voice's timed updates at their exact samples by splitting each pull there.
#include <cmath>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_f64;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using audlib::command;
using audlib::emit;
namespace em = audlib::envmixer;
namespace ft = audlib::filter;
namespace fid = audlib::filter_id;
namespace pm = audlib::param;
namespace op = audlib::op;
namespace fl = audlib::op_flag;
namespace dm = audlib::dmem;
namespace kc = audlib::constants;

// eqpower[i]; an index outside 0-127 (a pan or mix byte above 127) reads the
// game's data beside the table, as the console does.
int32_t eqpower(uint8_t* rdram, int32_t i) {
    return read_s16(rdram, audlib::eqpower + 2 * static_cast<uint32_t>(i));
}
// (eqpower[i] x volume) >> 15, a side's target at full ramp.
int16_t pan_scaled(uint8_t* rdram, int32_t i, int32_t volume) {
    return static_cast<int16_t>((eqpower(rdram, i) * volume) >> 15);
}
// (v x v) >> 15 on the low 32 bits of the product, as the console's multiply gives them.
int16_t squared(int32_t v) {
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v) * v)) >> 15);
}

int16_t s16_at(uint8_t* rdram, uint32_t e, uint32_t field) { return read_s16(rdram, e + field); }
void set16(uint8_t* rdram, uint32_t e, uint32_t field, int32_t v) { write_u16(rdram, e + field, static_cast<uint16_t>(v)); }

using audlib::halves;

int16_t get_rate(uint8_t* rdram, kalvo_context* ctx, double current, double target, int32_t count,
                 uint32_t fraction_word) {
    ctx->f12.d = current;
    ctx->f14.d = target;
    return static_cast<int16_t>(call(_getRate, rdram, ctx, {0, 0, static_cast<uint32_t>(count), fraction_word}));
}

float get_vol(uint8_t* rdram, kalvo_context* ctx, int16_t volume, int32_t samples, int16_t ratem, uint16_t ratel) {
    ctx->f12.fl = static_cast<float>(volume);
    call(_getVol, rdram, ctx,
         {0, static_cast<uint32_t>(samples), static_cast<uint32_t>(static_cast<int32_t>(ratem)), ratel});
    return ctx->f0.fl;
}

// One A_SETVOL: its flags, the mixer's 16-bit field as the value, and word 1.
uint32_t volume_command(uint8_t* rdram, uint32_t ptr, uint32_t e, uint32_t flags, uint32_t field, uint32_t w1) {
    return emit(rdram, ptr, command(op::setvol, flags, kalvo::read_u16(rdram, e + field)), w1);
}

uint32_t sub_frame(uint8_t* rdram, kalvo_context* ctx, uint32_t e, uint32_t in_word, uint32_t out_word, int32_t count,
                   int32_t offset, uint32_t ptr) {
    return call_stacked(_pullSubFrame, rdram, ctx,
                        {e, in_word, out_word, static_cast<uint32_t>(count), static_cast<uint32_t>(offset), ptr});
}

// Before a volume, pan or effect update: the current volumes where the ramp now
// stands, or the targets once it is over; a volume the ramp brought to 0 is kept
// as 1.
void settle_volumes(uint8_t* rdram, kalvo_context* ctx, uint32_t e) {
    const int32_t delta = read_s32(rdram, e + em::delta), seg_end = read_s32(rdram, e + em::seg_end);
    int16_t left, right;
    if (delta < seg_end) {
        left = static_cast<int16_t>(TRUNC_W_S(get_vol(rdram, ctx, s16_at(rdram, e, em::cvol_l), delta,
                                                      s16_at(rdram, e, em::lratm), kalvo::read_u16(rdram, e + em::lratl))));
        right = static_cast<int16_t>(TRUNC_W_S(get_vol(rdram, ctx, s16_at(rdram, e, em::cvol_r), delta,
                                                       s16_at(rdram, e, em::rratm), kalvo::read_u16(rdram, e + em::rratl))));
    } else {
        const int32_t pan = s16_at(rdram, e, em::pan), volume = s16_at(rdram, e, em::volume);
        left = pan_scaled(rdram, pan, volume);
        right = pan_scaled(rdram, 127 - pan, volume);
        set16(rdram, e, em::ltgt, left);
        set16(rdram, e, em::rtgt, right);
        write_u32(rdram, e + em::delta, static_cast<uint32_t>(seg_end));
    }
    set16(rdram, e, em::cvol_l, left == 0 ? 1 : left);
    set16(rdram, e, em::cvol_r, right == 0 ? 1 : right);
}

// The start updates' shared part: unity pitch when asked, the wave table, start.
void start_voice(uint8_t* rdram, kalvo_context* ctx, uint32_t e, uint32_t update, uint32_t table) {
    if (read_s16(rdram, update + pm::unity) != 0) audlib::set_param(rdram, ctx, e, fid::set_unity_pitch, 0);
    audlib::set_param(rdram, ctx, e, fid::set_wavetable, table);
    audlib::set_param(rdram, ctx, e, fid::start, 0);
}
}  // namespace

// audlib_envmix_new 0x002977FC  a0=envelope mixer a1=heap
void audlib_envmix_new(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t e = arg(ctx, 0), heap = arg(ctx, 1);
    call(alFilterNew, rdram, ctx,
         {e, audlib::routine::envmixer_pull, audlib::routine::envmixer_param,
          static_cast<uint32_t>(audlib::filter_type::envmixer)});
    write_u32(rdram, e + em::state, audlib::heap_take(rdram, ctx, heap, 1, em::state_bytes, "an envelope state", "alEnvmixerNew"));
    write_u32(rdram, e + em::first, 1);
    write_u32(rdram, e + em::motion, 0);
    for (uint32_t field : {em::volume, em::cvol_l, em::cvol_r, em::ltgt, em::rtgt, em::lratm}) set16(rdram, e, field, 1);
    for (uint32_t field : {em::pan, em::dry, em::wet, em::lratl}) set16(rdram, e, field, 0);
    for (uint32_t field : {em::delta, em::seg_end, em::ctrl_list, em::ctrl_tail, em::spare}) write_u32(rdram, e + field, 0);
}

// audlib_envmix_param 0x002983D0  a0=envelope mixer a1=code a2=value -> v0=0
// Updates are appended in the order they come; a reset stops the voice and makes
// the next sub-frame start afresh. Reset, start and codes it does not know go on
// to the source.
void audlib_envmix_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t e = arg(ctx, 0), value = arg(ctx, 2);
    int32_t id = static_cast<int32_t>(arg(ctx, 1));
    uint32_t source = read_u32(rdram, e + ft::source);
    switch (id) {
    case fid::set_source:
        write_u32(rdram, e + ft::source, value);
        source = 0;
        break;
    case fid::add_update:
        if (read_u32(rdram, e + em::ctrl_list) == 0) {
            write_u32(rdram, e + em::ctrl_list, value);
        } else {
            write_u32(rdram, read_u32(rdram, e + em::ctrl_tail) + pm::next, value);
        }
        write_u32(rdram, e + em::ctrl_tail, value);
        source = 0;
        break;
    case fid::reset:
        write_u32(rdram, e + em::first, 1);
        write_u32(rdram, e + em::motion, 0);
        set16(rdram, e, em::volume, 1);
        break;
    case fid::start:
        write_u32(rdram, e + em::motion, 1);
        break;
    default:
        break;
    }
    if (source != 0) audlib::set_param(rdram, ctx, source, id, value);
    kalvo::set_result_u32(ctx, 0);
}

// alEnvmixerPull 0x002C2040  (pull arguments; the DMEM position is not used)
// Each update due within the pull first has the samples before it produced with
// the old settings, then takes effect at its sample. A start produces nothing for
// the samples before it (the voice was silent); a release of a stolen voice moves
// it to the lame list.
void alEnvmixerPull(uint8_t* rdram, kalvo_context* ctx) {
    const audlib::PullArgs a = audlib::pull_args(rdram, ctx);
    const uint32_t e = a.filter;
    int32_t n = a.count, t = a.offset;
    uint32_t ptr = a.ptr;
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t in_word = sp + 0x10, out_word = sp + 0x14;
    write_u16(rdram, in_word, 0);
    write_u16(rdram, out_word, 0);

    for (uint32_t u; (u = read_u32(rdram, e + em::ctrl_list)) != 0;) {
        const int32_t due = read_s32(rdram, u + pm::delta);
        const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(due) - static_cast<uint32_t>(t));
        if (s > n) break;
        const int32_t from = t;
        t = due;
        if (s < 0 || s > audlib::synth::slice_samples) audlib::report(rdram, ctx);
        const int32_t type = read_s16(rdram, u + pm::type);
        const uint32_t data = read_u32(rdram, u + pm::data);
        switch (type) {
        case fid::free_voice:
            write_u32(rdram, data + audlib::pvoice::offset, 0);
            call(_freePVoice, rdram, ctx, {audlib::current_synth(rdram), data});
            break;
        case fid::set_volume:
        case fid::set_pan:
        case fid::set_fxamt:
            ptr = sub_frame(rdram, ctx, e, in_word, out_word, s, from, ptr);
            settle_volumes(rdram, ctx, e);
            if (type == fid::set_pan) {
                set16(rdram, e, em::pan, static_cast<int32_t>(data));
            } else if (type == fid::set_volume) {
                set16(rdram, e, em::volume, squared(static_cast<int32_t>(data)));
                write_u32(rdram, e + em::delta, 0);
                write_u32(rdram, e + em::seg_end, read_u32(rdram, u + pm::more_data));
            } else {
                set16(rdram, e, em::dry, eqpower(rdram, static_cast<int32_t>(data)));
                set16(rdram, e, em::wet, eqpower(rdram, 127 - static_cast<int32_t>(data)));
            }
            write_u32(rdram, e + em::first, 1);
            break;
        case fid::start_voice_alt: {
            start_voice(rdram, ctx, e, u, read_u32(rdram, u + pm::start_table));
            const int32_t ramp = read_s32(rdram, u + pm::start_ramp);
            const int32_t volume = squared(read_s16(rdram, u + pm::start_volume));
            const int32_t pan = kalvo::read_u8(rdram, u + pm::start_pan);
            const int32_t mix = kalvo::read_u8(rdram, u + pm::start_fx_mix);
            write_u32(rdram, e + em::first, 1);
            write_u32(rdram, e + em::delta, 0);
            write_u32(rdram, e + em::seg_end, static_cast<uint32_t>(ramp));
            set16(rdram, e, em::volume, volume);
            set16(rdram, e, em::pan, pan);
            set16(rdram, e, em::dry, eqpower(rdram, mix));
            set16(rdram, e, em::wet, eqpower(rdram, 127 - mix));
            // With a ramp the voice fades in from 1; without one it starts at full volume.
            set16(rdram, e, em::cvol_l, ramp != 0 ? 1 : pan_scaled(rdram, pan, volume));
            set16(rdram, e, em::cvol_r, ramp != 0 ? 1 : pan_scaled(rdram, 127 - pan, volume));
            uint32_t source = read_u32(rdram, e + ft::source);
            if (source != 0) audlib::set_param(rdram, ctx, source, fid::set_pitch, read_u32(rdram, u + pm::start_pitch));
            break;
        }
        case fid::start_voice:
            start_voice(rdram, ctx, e, u, data);
            break;
        case fid::stop_voice:
            ptr = sub_frame(rdram, ctx, e, in_word, out_word, s, from, ptr);
            audlib::set_param(rdram, ctx, e, fid::reset, 0);
            break;
        default:
            ptr = sub_frame(rdram, ctx, e, in_word, out_word, s, from, ptr);
            audlib::set_param(rdram, ctx, e, type, data);
            break;
        }
        n = static_cast<int32_t>(static_cast<uint32_t>(n) - static_cast<uint32_t>(s));
        write_u16(rdram, out_word, static_cast<uint16_t>(kalvo::read_u16(rdram, out_word) + 2 * static_cast<uint32_t>(s)));
        const uint32_t next = read_u32(rdram, u + pm::next);
        write_u32(rdram, e + em::ctrl_list, next);
        if (next == 0) write_u32(rdram, e + em::ctrl_tail, 0);
        call(__freeParam, rdram, ctx, {u});
    }
    ptr = sub_frame(rdram, ctx, e, in_word, out_word, n, t, ptr);
    if (read_s32(rdram, e + em::seg_end) < read_s32(rdram, e + em::delta))
        write_u32(rdram, e + em::delta, read_u32(rdram, e + em::seg_end));
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, ptr);
}

// _pullSubFrame  a0=envelope mixer a1=input position word a2=output position word a3=count
// sp+16=sample offset sp+20=command pointer -> v0=command pointer
// Only a playing voice with samples to make pulls its source and mixes; the first
// sub-frame after a change works out targets and rates anew and starts the
// microcode's mixer state afresh with the five volume commands.
void _pullSubFrame(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 0), in_word = arg(ctx, 1), out_word = arg(ctx, 2);
    const int32_t count = static_cast<int32_t>(arg(ctx, 3));
    const int32_t offset = kalvo::arg_s32(rdram, ctx, 4);
    uint32_t ptr = kalvo::arg_u32(rdram, ctx, 5);
    if (read_s32(rdram, e + em::motion) == 0 || count == 0) {
        kalvo::set_result_u32(ctx, ptr);
        return;
    }
    const uint32_t source = read_u32(rdram, e + ft::source);
    if (source == 0) {
        audlib::report(rdram, ctx);
        kalvo::set_result_u32(ctx, ptr);
        return;
    }
    ptr = audlib::pull(rdram, ctx, source, in_word, count, offset, ptr);
    const uint32_t in = kalvo::read_u16(rdram, in_word), out = kalvo::read_u16(rdram, out_word);
    const uint32_t bytes = 2 * static_cast<uint32_t>(count);
    ptr = emit(rdram, ptr, command(op::setbuff, 0, in), halves(dm::main_left + out, bytes));
    ptr = emit(rdram, ptr, command(op::setbuff, fl::aux, dm::main_right + out), halves(dm::aux_left + out, dm::aux_right + out));
    uint32_t mix_flags = fl::aux;
    if (read_s32(rdram, e + em::first) != 0) {
        write_u32(rdram, e + em::first, 0);
        constexpr uint32_t frame = 0x18;
        const uint32_t sp = kalvo::open_frame(ctx, frame);
        const uint32_t fraction = sp + 0x10;
        const int32_t pan = s16_at(rdram, e, em::pan), volume = s16_at(rdram, e, em::volume);
        const int32_t seg_end = read_s32(rdram, e + em::seg_end);
        const int16_t ltgt = pan_scaled(rdram, pan, volume), rtgt = pan_scaled(rdram, 127 - pan, volume);
        set16(rdram, e, em::ltgt, ltgt);
        set16(rdram, e, em::lratm, get_rate(rdram, ctx, s16_at(rdram, e, em::cvol_l), ltgt, seg_end, fraction));
        set16(rdram, e, em::lratl, kalvo::read_u16(rdram, fraction));
        set16(rdram, e, em::rtgt, rtgt);
        set16(rdram, e, em::rratm, get_rate(rdram, ctx, s16_at(rdram, e, em::cvol_r), rtgt, seg_end, fraction));
        set16(rdram, e, em::rratl, kalvo::read_u16(rdram, fraction));
        kalvo::close_frame(ctx, frame);
        const uint32_t lrate = halves(kalvo::read_u16(rdram, e + em::lratm), kalvo::read_u16(rdram, e + em::lratl));
        const uint32_t rrate = halves(kalvo::read_u16(rdram, e + em::rratm), kalvo::read_u16(rdram, e + em::rratl));
        ptr = volume_command(rdram, ptr, e, fl::vol | fl::left, em::cvol_l, 0);
        ptr = volume_command(rdram, ptr, e, fl::vol, em::cvol_r, 0);
        ptr = volume_command(rdram, ptr, e, fl::left, em::ltgt, lrate);
        ptr = volume_command(rdram, ptr, e, 0, em::rtgt, rrate);
        ptr = volume_command(rdram, ptr, e, fl::aux, em::dry, kalvo::read_u16(rdram, e + em::wet));
        mix_flags |= fl::init;
    }
    ptr = emit(rdram, ptr, command(op::envmixer, mix_flags, 0), audlib::physical(rdram, ctx, read_u32(rdram, e + em::state)));
    write_u16(rdram, in_word, static_cast<uint16_t>(in + bytes));
    write_u32(rdram, e + em::delta, read_u32(rdram, e + em::delta) + static_cast<uint32_t>(count));
    kalvo::set_result_u32(ctx, ptr);
}

// _getRate  f12=current volume f14=target (doubles) a2=count a3=word for the fraction (u16)
// -> v0=the integer part (s16)
// The 16.16 factor that the microcode applies every 8 samples to bring the
// volume from current to target over count samples: (target/current)^(8/count),
// from a short mantissa table and repeated squaring over the game's constants.
// The mantissa loops stop after 2048 steps, more than a double's exponent range
// needs, so constants that never end them cannot hang the audio thread.
void _getRate(uint8_t* rdram, kalvo_context* ctx) {
    double current = ctx->f12.d, target = ctx->f14.d;
    const int32_t count = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t fraction_word = arg(ctx, 3);
    if (count == 0) {
        const bool rising = target >= current;
        write_u16(rdram, fraction_word, rising ? 0xFFFF : 0);
        kalvo::set_result_s32(ctx, rising ? 0x7FFF : 0);
        return;
    }
    const float inverse = kalvo::read_f32(rdram, kc::rate_one) / static_cast<float>(count);
    if (read_f64(rdram, kc::rate_floor) > target) target = read_f64(rdram, kc::rate_floor);
    if (read_f64(rdram, kc::rate_zero) >= current) current = read_f64(rdram, kc::rate_floor);
    int32_t steps = TRUNC_W_D(read_f64(rdram, kc::rate_steps) * static_cast<double>(inverse));

    const double ratio = target / current;
    double mantissa;
    int32_t exponent = 0;
    if (ratio == read_f64(rdram, kc::rate_exact)) {
        mantissa = ratio;
    } else {
        double a = std::fabs(ratio);
        for (int i = 0; i < 2048 && a >= read_f64(rdram, kc::rate_halving_limit); ++i) {
            a *= read_f64(rdram, kc::rate_halve);
            ++exponent;
        }
        for (int i = 0; i < 2048 && a < read_f64(rdram, kc::rate_doubling_limit); ++i) {
            a += a;
            --exponent;
        }
        mantissa = ratio > read_f64(rdram, kc::rate_sign_limit) ? a : -a;
    }
    const int32_t index = TRUNC_W_D(read_f64(rdram, kc::rate_table_scale) * mantissa);
    const double log2 = exponent + read_f64(rdram, kc::rate_log_table + 8 * (static_cast<uint32_t>(index) - 8));
    double base = read_f64(rdram, kc::rate_log_scale) * log2 / read_f64(rdram, kc::rate_log_divisor) +
                  read_f64(rdram, kc::rate_base);
    double acc = read_f64(rdram, kc::rate_base);
    while (steps != 0) {
        if (steps & 1) acc *= base;
        steps /= 2;
        base *= base;
    }
    acc *= acc;
    acc *= acc;
    acc *= acc;
    const int16_t whole = static_cast<int16_t>(TRUNC_W_D(acc));
    write_u16(rdram, fraction_word,
              static_cast<uint16_t>(TRUNC_W_D(read_f64(rdram, kc::rate_fraction_scale) * (acc - whole))));
    kalvo::set_result_s32(ctx, whole);
}

// _getVol  f12=volume (single) a1=samples a2=rate integer part a3=rate fraction -> f0
// The volume after samples/8 steps of the rate, in single precision.
void _getVol(uint8_t* rdram, kalvo_context* ctx) {
    const float volume = ctx->f12.fl;
    int32_t n = static_cast<int32_t>(arg(ctx, 1)) >> 3;
    const int32_t ratem = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t ratel = arg(ctx, 3) & 0xFFFF;
    if (n == 0) {
        kalvo::set_result_f32(ctx, volume);
        return;
    }
    float rate = kalvo::read_f32(rdram, kc::volume_rate_scale) *
                 static_cast<float>(static_cast<int32_t>((static_cast<uint32_t>(ratem) << 16) + ratel));
    float acc = kalvo::read_f32(rdram, kc::volume_start);
    for (int squarings = 0; squarings < 32; ++squarings) {
        if (n & 1) acc *= rate;
        n >>= 1;
        if (n == 0) break;
        rate *= rate;
    }
    kalvo::set_result_f32(ctx, acc * volume);
}

}  // namespace game
