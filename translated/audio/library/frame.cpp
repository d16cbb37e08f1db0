// The audio frame: the synthesizer runs every client due within the frame, so
// that their voice changes become timed updates, then pulls its filter chain in
// slices of at most 160 samples into one command list.
#include <algorithm>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sy = audlib::synth;
namespace pl = audlib::player;
namespace kc = audlib::constants;

// trunc(us x rate x scale + bias), each step in single precision.
int32_t time_to_samples(uint8_t* rdram, uint32_t syn, int32_t us, uint32_t scale_at, uint32_t bias_at) {
    float f = static_cast<float>(us) * static_cast<float>(read_s32(rdram, syn + sy::output_rate));
    f = f * kalvo::read_f32(rdram, scale_at);
    f = f + kalvo::read_f32(rdram, bias_at);
    return TRUNC_W_S(f);
}
}  // namespace

// alAudioFrame 0x00296C6C  a0=command list a1=word for the command count a2=output buffer
// a3=samples -> v0=the address after the last command
// Clients are called in time order while one falls due before the frame's end,
// each at its time rounded down to 16 samples; then each slice is a segment
// command and the output filter's pull. A library that is not open, or one
// without clients, writes no command and counts 0.
void alAudioFrame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t list = arg(ctx, 0), count_word = arg(ctx, 1), out = arg(ctx, 2);
    int32_t samples = static_cast<int32_t>(arg(ctx, 3));
    uint32_t syn = audlib::current_synth(rdram);
    if (syn == 0 || read_u32(rdram, syn + sy::head) == 0) {
        write_u32(rdram, count_word, 0);
        kalvo::set_result_u32(ctx, list);
        return;
    }
    constexpr uint32_t frame = 0x20;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t client_word = sp + 0x10, position = sp + 0x18;
    kalvo::write_u16(rdram, position, 0);

    uint32_t param = call(__nextSampleTime, rdram, ctx, {syn, client_word});
    while (static_cast<int32_t>(param - read_u32(rdram, syn + sy::cur_samples)) < samples) {
        write_u32(rdram, syn + sy::param_samples, param & ~15u);
        uint32_t client = read_u32(rdram, client_word);
        uint32_t us = call(kalvo::get_function(read_u32(rdram, client + pl::handler)), rdram, ctx, {client});
        uint32_t later = call(_timeToSamplesNoRound, rdram, ctx, {syn, us});
        write_u32(rdram, client + pl::samples_left, read_u32(rdram, client + pl::samples_left) + later);
        param = call(__nextSampleTime, rdram, ctx, {syn, client_word});
    }
    write_u32(rdram, syn + sy::param_samples, param & ~15u);

    uint32_t ptr = list;
    const uint32_t output = read_u32(rdram, syn + sy::output_filter);
    while (samples > 0) {
        int32_t n = std::min(read_s32(rdram, syn + sy::max_out_samples), samples);
        if (n <= 0) break;  // a slice limit of 0 would never end the frame
        ptr = audlib::emit(rdram, ptr, audlib::command(audlib::op::segment, 0, 0), 0);
        audlib::set_param(rdram, ctx, output, audlib::filter_id::set_dram, out);
        int32_t cur = read_s32(rdram, syn + sy::cur_samples);
        ptr = audlib::pull(rdram, ctx, output, position, n, cur, ptr);
        out += 4 * static_cast<uint32_t>(n);
        write_u32(rdram, syn + sy::cur_samples, static_cast<uint32_t>(cur) + static_cast<uint32_t>(n));
        samples -= n;
    }
    write_u32(rdram, count_word, (ptr - list) / audlib::command_bytes);
    call(_collectPVoices, rdram, ctx, {syn});
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, ptr);
}

// __nextSampleTime  a0=synthesizer a1=word for the client -> v0=the client's next time
// The client nearest to curSamples, the first in list order among equals. With
// no client the check is reported and the time lies as far ahead as a distance
// goes, so the frame calls nothing.
void __nextSampleTime(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), client_word = arg(ctx, 1);
    const uint32_t cur = read_u32(rdram, syn + sy::cur_samples);
    int32_t nearest = INT32_MAX;
    uint32_t chosen = 0;
    for (uint32_t c = read_u32(rdram, syn + sy::head); c != 0; c = read_u32(rdram, c + pl::next)) {
        int32_t distance = static_cast<int32_t>(read_u32(rdram, c + pl::samples_left) - cur);
        if (distance < nearest) {
            nearest = distance;
            chosen = c;
        }
    }
    write_u32(rdram, client_word, chosen);
    if (chosen == 0) {
        audlib::report(rdram, ctx);
        kalvo::set_result_u32(ctx, cur + static_cast<uint32_t>(INT32_MAX));
        return;
    }
    kalvo::set_result_u32(ctx, read_u32(rdram, chosen + pl::samples_left));
}

// _timeToSamplesNoRound  a0=synthesizer a1=microseconds -> v0=samples
void _timeToSamplesNoRound(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0);
    int32_t us = static_cast<int32_t>(arg(ctx, 1));
    kalvo::set_result_s32(ctx, time_to_samples(rdram, syn, us, kc::time_scale_no_round, kc::time_bias_no_round));
}

// _timeToSamples  a0=synthesizer a1=microseconds -> v0=samples, a multiple of 16
void _timeToSamples(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0);
    int32_t us = static_cast<int32_t>(arg(ctx, 1));
    int32_t n = time_to_samples(rdram, syn, us, kc::time_scale, kc::time_bias);
    kalvo::set_result_s32(ctx, static_cast<int32_t>(static_cast<uint32_t>(n) & ~15u));
}

// __allocParam  -> v0=an update record with its next word cleared, or 0 when the pool is empty
void __allocParam(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = audlib::current_synth(rdram);
    uint32_t p = read_u32(rdram, syn + sy::param_list);
    if (p != 0) {
        write_u32(rdram, syn + sy::param_list, read_u32(rdram, p + audlib::param::next));
        write_u32(rdram, p + audlib::param::next, 0);
    }
    kalvo::set_result_u32(ctx, p);
}

// __freeParam  a0=update record: back to the front of the pool.
void __freeParam(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = arg(ctx, 0);
    uint32_t syn = audlib::current_synth(rdram);
    write_u32(rdram, p + audlib::param::next, read_u32(rdram, syn + sy::param_list));
    write_u32(rdram, syn + sy::param_list, p);
}

// _collectPVoices  a0=synthesizer: every released physical voice onto the free list.
void _collectPVoices(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0);
    for (uint32_t v; (v = read_u32(rdram, syn + sy::lame_list + audlib::link::next)) != 0;) {
        call(alUnlink, rdram, ctx, {v});
        call(alLink, rdram, ctx, {v, syn + sy::free_list});
    }
}

}  // namespace game
