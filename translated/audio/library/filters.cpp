// The filter chain above the envelope mixers: filter headers, the main and aux
// buses, the output filter, the resampler, and the load filter's creation. A
// pull appends commands and returns the new end of the list; parameters reach a
// filter through its parameter routine, and a filter passes what it does not
// handle on to its source.
#include <algorithm>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using audlib::command;
using audlib::emit;
namespace ft = audlib::filter;
namespace fid = audlib::filter_id;
namespace bs = audlib::bus;
namespace rs = audlib::resampler;
namespace op = audlib::op;
namespace dm = audlib::dmem;

void new_filter(uint8_t* rdram, kalvo_context* ctx, uint32_t f, uint32_t pull, uint32_t param, int32_t type) {
    call(alFilterNew, rdram, ctx, {f, pull, param, static_cast<uint32_t>(type)});
}

using audlib::halves;
using audlib::pull_args;
using audlib::PullArgs;

// Passes a parameter on to the filter's source, when it has one.
void to_source(uint8_t* rdram, kalvo_context* ctx, uint32_t f, int32_t id, uint32_t value) {
    uint32_t source = read_u32(rdram, f + ft::source);
    if (source != 0) audlib::set_param(rdram, ctx, source, id, value);
}

void new_bus(uint8_t* rdram, kalvo_context* ctx, uint32_t pull, uint32_t param, int32_t type) {
    uint32_t bus = arg(ctx, 0), sources = arg(ctx, 1), capacity = arg(ctx, 2);
    new_filter(rdram, ctx, bus, pull, param, type);
    write_u32(rdram, bus + bs::source_count, 0);
    write_u32(rdram, bus + bs::max_sources, capacity);
    write_u32(rdram, bus + bs::sources, sources);
}

// Code 2 appends a source (the capacity is not checked: the synthesizer sizes
// both arrays for what it adds); other codes do nothing.
void bus_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t bus = arg(ctx, 0), value = arg(ctx, 2);
    if (static_cast<int32_t>(arg(ctx, 1)) == fid::add_source) {
        uint32_t n = read_u32(rdram, bus + bs::source_count);
        write_u32(rdram, read_u32(rdram, bus + bs::sources) + 4 * n, value);
        write_u32(rdram, bus + bs::source_count, n + 1);
    }
    kalvo::set_result_u32(ctx, 0);
}

// Clears a buffer of `count` samples.
uint32_t clear(uint8_t* rdram, uint32_t ptr, uint32_t dmem, int32_t count) {
    return audlib::clear_buffer(rdram, ptr, dmem, static_cast<uint32_t>(2 * count));
}

// A bus's source i pulled for the bus's own pull.
uint32_t pull_source(uint8_t* rdram, kalvo_context* ctx, const PullArgs& a, int32_t i, uint32_t ptr) {
    const uint32_t source = read_u32(rdram, read_u32(rdram, a.filter + bs::sources) + 4 * static_cast<uint32_t>(i));
    return audlib::pull(rdram, ctx, source, a.position, a.count, a.offset, ptr);
}
}  // namespace

// alFilterNew  a0=filter a1=pull routine a2=parameter routine a3=type
void alFilterNew(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t f = arg(ctx, 0);
    write_u32(rdram, f + ft::source, 0);
    write_u32(rdram, f + ft::handler, arg(ctx, 1));
    write_u32(rdram, f + ft::set_param, arg(ctx, 2));
    kalvo::write_u16(rdram, f + ft::inp, 0);
    kalvo::write_u16(rdram, f + ft::outp, 0);
    write_u32(rdram, f + ft::type, arg(ctx, 3));
}

// audlib_aux_bus_param 0x002970FC  a0=bus a1=code a2=value -> v0=0
void audlib_aux_bus_param(uint8_t* rdram, kalvo_context* ctx) { bus_param(rdram, ctx); }

// audlib_load_new 0x002975C4  a0=load filter a1=DMA set-up routine a2=heap
// The set-up routine, given the filter's DMA state word, returns the DMA callback.
void audlib_load_new(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t f = arg(ctx, 0), dma_setup = arg(ctx, 1), heap = arg(ctx, 2);
    namespace ld = audlib::load;
    new_filter(rdram, ctx, f, audlib::routine::adpcm_pull, audlib::routine::load_param, audlib::filter_type::load);
    write_u32(rdram, f + ld::state, audlib::heap_take(rdram, ctx, heap, 1, ld::state_bytes, "a decoder state", "alLoadNew"));
    write_u32(rdram, f + ld::lstate, audlib::heap_take(rdram, ctx, heap, 1, ld::state_bytes, "a loop state", "alLoadNew"));
    write_u32(rdram, f + ld::dma, call(kalvo::get_function(dma_setup), rdram, ctx, {f + ld::dma_state}));
    write_u32(rdram, f + ld::lastsam, 0);
    write_u32(rdram, f + ld::first, 1);
    write_u32(rdram, f + ld::memin, 0);
}

// audlib_main_bus_new 0x00297674  a0=bus a1=source array a2=capacity
void audlib_main_bus_new(uint8_t* rdram, kalvo_context* ctx) {
    new_bus(rdram, ctx, audlib::routine::main_bus_pull, audlib::routine::main_bus_param, audlib::filter_type::main_bus);
}

// audlib_aux_bus_new 0x002976D0  a0=bus a1=source array a2=capacity
void audlib_aux_bus_new(uint8_t* rdram, kalvo_context* ctx) {
    new_bus(rdram, ctx, audlib::routine::aux_bus_pull, audlib::routine::aux_bus_param, audlib::filter_type::aux_bus);
}

// audlib_resample_new 0x0029772C  a0=resampler a1=heap
void audlib_resample_new(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), heap = arg(ctx, 1);
    new_filter(rdram, ctx, r, audlib::routine::resample_pull, audlib::routine::resample_param,
               audlib::filter_type::resample);
    write_u32(rdram, r + rs::state, audlib::heap_take(rdram, ctx, heap, 1, rs::state_bytes, "a resampler state", "alResampleNew"));
    kalvo::write_f32(rdram, r + rs::delta, 0.0f);
    write_u32(rdram, r + rs::first, 1);
    write_u32(rdram, r + rs::motion, 0);
    write_u32(rdram, r + rs::upitch, 0);
    write_u32(rdram, r + rs::spare0, 0);
    write_u32(rdram, r + rs::spare1, 0);
    kalvo::write_f32(rdram, r + rs::ratio, read_f32(rdram, audlib::constants::initial_ratio));
}

// audlib_save_new 0x002977B8  a0=output filter
void audlib_save_new(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t f = arg(ctx, 0);
    new_filter(rdram, ctx, f, audlib::routine::save_pull, audlib::routine::save_param, audlib::filter_type::save);
    write_u32(rdram, f + audlib::save::output, 0);
    write_u32(rdram, f + audlib::save::first, 1);
}

// audlib_main_bus_param 0x00298750  a0=bus a1=code a2=value -> v0=0
void audlib_main_bus_param(uint8_t* rdram, kalvo_context* ctx) { bus_param(rdram, ctx); }

// audlib_resample_param 0x00298940  a0=resampler a1=code a2=value -> v0=0
// A reset rewinds the fractional carry and the first flag, stops and drops unity
// pitch; reset and start then reach the source with 0; the resampler's own codes
// stop here and all others go on to the source.
void audlib_resample_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), value = arg(ctx, 2);
    int32_t id = static_cast<int32_t>(arg(ctx, 1));
    switch (id) {
    case fid::set_source:
        write_u32(rdram, r + ft::source, value);
        break;
    case fid::set_pitch:
        write_u32(rdram, r + rs::ratio, value);
        break;
    case fid::set_unity_pitch:
        write_u32(rdram, r + rs::upitch, 1);
        break;
    case fid::reset:
        kalvo::write_f32(rdram, r + rs::delta, 0.0f);
        write_u32(rdram, r + rs::first, 1);
        write_u32(rdram, r + rs::motion, 0);
        write_u32(rdram, r + rs::upitch, 0);
        to_source(rdram, ctx, r, id, 0);
        break;
    case fid::start:
        write_u32(rdram, r + rs::motion, 1);
        to_source(rdram, ctx, r, id, 0);
        break;
    default:
        to_source(rdram, ctx, r, id, value);
        break;
    }
    kalvo::set_result_u32(ctx, 0);
}

// audlib_save_param 0x00299688  a0=output filter a1=code a2=value -> v0=0
void audlib_save_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t f = arg(ctx, 0), value = arg(ctx, 2);
    int32_t id = static_cast<int32_t>(arg(ctx, 1));
    if (id == fid::set_source) write_u32(rdram, f + ft::source, value);
    if (id == fid::set_dram) write_u32(rdram, f + audlib::save::output, value);
    kalvo::set_result_u32(ctx, 0);
}

// alSavePull 0x002C2000  (pull arguments)
// The main bus, then its two buffers interleaved into DMEM 0 and stored at the
// output address as it was given.
void alSavePull(uint8_t* rdram, kalvo_context* ctx) {
    PullArgs a = pull_args(rdram, ctx);
    uint32_t source = read_u32(rdram, a.filter + ft::source);
    if (source == 0) {
        audlib::report(rdram, ctx);
        kalvo::set_result_u32(ctx, a.ptr);
        return;
    }
    uint32_t ptr = audlib::pull(rdram, ctx, source, a.position, a.count, a.offset, a.ptr);
    const uint32_t bytes = static_cast<uint32_t>(2 * a.count);
    ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, bytes));
    ptr = emit(rdram, ptr, command(op::interleave, 0, 0), halves(dm::main_left, dm::main_right));
    ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, 2 * bytes));
    ptr = emit(rdram, ptr, command(op::savebuff, 0, 0), read_u32(rdram, a.filter + audlib::save::output));
    kalvo::set_result_u32(ctx, ptr);
}

// alMainBusPull 0x002C2010  (pull arguments)
// Clears the dry buffers; each source's pull adds the voices' dry signal, and the
// wet buffers are then mixed on top at full gain.
void alMainBusPull(uint8_t* rdram, kalvo_context* ctx) {
    PullArgs a = pull_args(rdram, ctx);
    uint32_t ptr = clear(rdram, a.ptr, dm::main_left, a.count);
    ptr = clear(rdram, ptr, dm::main_right, a.count);
    const int32_t n = read_s32(rdram, a.filter + bs::source_count);
    for (int32_t i = 0; i < n; ++i) {
        ptr = pull_source(rdram, ctx, a, i, ptr);
        ptr = emit(rdram, ptr, command(op::setbuff, 0, 0), halves(0, static_cast<uint32_t>(2 * a.count)));
        ptr = emit(rdram, ptr, command(op::mixer, 0, audlib::unity_gain), halves(dm::aux_left, dm::main_left));
        ptr = emit(rdram, ptr, command(op::mixer, 0, audlib::unity_gain), halves(dm::aux_right, dm::main_right));
    }
    kalvo::set_result_u32(ctx, ptr);
}

// alAuxBusPull 0x002C2020  (pull arguments): clears the wet buffers, then every source.
void alAuxBusPull(uint8_t* rdram, kalvo_context* ctx) {
    PullArgs a = pull_args(rdram, ctx);
    uint32_t ptr = clear(rdram, a.ptr, dm::aux_left, a.count);
    ptr = clear(rdram, ptr, dm::aux_right, a.count);
    const int32_t n = read_s32(rdram, a.filter + bs::source_count);
    for (int32_t i = 0; i < n; ++i) ptr = pull_source(rdram, ctx, a, i, ptr);
    kalvo::set_result_u32(ctx, ptr);
}

// alResamplePull 0x002C2030  (pull arguments)
// The source writes from DMEM 0x140 (it may move that position). At unity pitch
// its samples are moved to the caller's position; otherwise the ratio, clamped
// and quantised to the command's pitch steps (and stored so), asks the source for
// count x ratio samples plus the carried fraction, and one resample command
// turns them into count samples.
void alResamplePull(uint8_t* rdram, kalvo_context* ctx) {
    PullArgs a = pull_args(rdram, ctx);
    const uint32_t r = a.filter;
    if (a.count == 0) {
        kalvo::set_result_u32(ctx, a.ptr);
        return;
    }
    uint32_t source = read_u32(rdram, r + ft::source);
    if (source == 0) {
        audlib::report(rdram, ctx);
        kalvo::set_result_u32(ctx, a.ptr);
        return;
    }
    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t input = sp + 0x10;
    kalvo::write_u16(rdram, input, static_cast<uint16_t>(audlib::dmem::loader_out));
    const uint32_t out = kalvo::read_u16(rdram, a.position);
    const uint32_t bytes = static_cast<uint32_t>(2 * a.count);
    uint32_t ptr;
    if (read_s32(rdram, r + rs::upitch) != 0) {
        ptr = audlib::pull(rdram, ctx, source, input, a.count, a.offset, a.ptr);
        ptr = emit(rdram, ptr, command(op::dmemmove, 0, 0) | kalvo::read_u16(rdram, input), halves(out, bytes));
    } else {
        namespace kc = audlib::constants;
        const float largest = read_f32(rdram, kc::largest_ratio), scale = read_f32(rdram, kc::pitch_scale);
        float ratio = read_f32(rdram, r + rs::ratio);
        if (ratio > largest) ratio = largest;
        ratio = static_cast<float>(TRUNC_W_S(ratio * scale)) * read_f32(rdram, kc::pitch_scale_inverse);
        kalvo::write_f32(rdram, r + rs::ratio, ratio);
        const float wanted = static_cast<float>(a.count) * ratio + read_f32(rdram, r + rs::delta);
        const int32_t needed = TRUNC_W_S(wanted);
        kalvo::write_f32(rdram, r + rs::delta, wanted - static_cast<float>(needed));
        ptr = audlib::pull(rdram, ctx, source, input, needed, a.offset, a.ptr);
        const uint32_t pitch = static_cast<uint32_t>(TRUNC_W_S(ratio * scale));
        ptr = emit(rdram, ptr, command(op::setbuff, 0, kalvo::read_u16(rdram, input)), halves(out, bytes));
        ptr = emit(rdram, ptr, command(op::resample, read_u32(rdram, r + rs::first), pitch),
                   audlib::physical(rdram, ctx, read_u32(rdram, r + rs::state)));
        write_u32(rdram, r + rs::first, 0);
    }
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, ptr);
}

}  // namespace game
