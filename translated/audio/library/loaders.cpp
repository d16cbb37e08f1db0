// The sample loaders: each physical voice's load filter brings its wave's samples
// for one pull into DMEM. ADPCM waves load their frames and have the microcode
// decode them (the code book comes from the game's cache); raw 16-bit waves load
// their samples. Both follow a loop back to its start while it has repeats left
// and clear what lies past a wave's end.
//
// Counts, sample indices and DMEM positions wrap as the console's 32-bit and
// 16-bit arithmetic does, so wave data of any value gives defined commands.
#include <algorithm>

#include "audio/manager.h"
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
using kernel::call_stacked;
using audlib::command;
using audlib::emit;
namespace ld = audlib::load;
namespace wv = audlib::wave;
namespace wl = audlib::wave_loop;
namespace op = audlib::op;
namespace fl = audlib::op_flag;

int32_t wrap(int64_t v) { return static_cast<int32_t>(v); }
using audlib::halves;
// A load's byte count for A_SETBUFF: up to the next multiple of 8, always at least one more.
uint32_t load_bytes(int32_t n) { return static_cast<uint32_t>(wrap(int64_t{n} + 8 - (n & 7))) & 0xFFFF; }

int32_t field(uint8_t* rdram, uint32_t f, uint32_t at) { return read_s32(rdram, f + at); }
void set(uint8_t* rdram, uint32_t f, uint32_t at, int64_t v) { write_u32(rdram, f + at, static_cast<uint32_t>(wrap(v))); }

// A loop record's repeat count. A loop that ends where it starts would have the
// pulls go round it for ever without advancing (the console's audio thread
// hangs there); it plays as no loop instead.
int32_t loop_count(uint8_t* rdram, uint32_t loop) {
    if (read_u32(rdram, loop + wl::start) == read_u32(rdram, loop + wl::end)) return 0;
    return read_s32(rdram, loop + wl::count);
}

void set_loop(uint8_t* rdram, uint32_t f, uint32_t loop) {
    if (loop == 0) {
        set(rdram, f, ld::loop_start, 0);
        set(rdram, f, ld::loop_end, 0);
        set(rdram, f, ld::loop_count, 0);
        return;
    }
    write_u32(rdram, f + ld::loop_start, read_u32(rdram, loop + wl::start));
    write_u32(rdram, f + ld::loop_end, read_u32(rdram, loop + wl::end));
    set(rdram, f, ld::loop_count, loop_count(rdram, loop));
}

// One repeat of the loop done; -1 (for ever) and 0 stay.
void count_repeat(uint8_t* rdram, uint32_t f) {
    int32_t count = field(rdram, f, ld::loop_count);
    if (count != -1 && count != 0) set(rdram, f, ld::loop_count, int64_t{count} - 1);
}

// The voice's DMA callback for `bytes` from memin: the physical address holding them.
uint32_t fetch(uint8_t* rdram, kalvo_context* ctx, uint32_t f, int32_t bytes) {
    return call(kalvo::get_function(read_u32(rdram, f + ld::dma)), rdram, ctx,
                {read_u32(rdram, f + ld::memin), static_cast<uint32_t>(bytes), read_u32(rdram, f + ld::dma_state)});
}

// A_SETBUFF of the DMEM input and count, then A_LOADBUFF from the 8-byte boundary
// below `dram`.
uint32_t load(uint8_t* rdram, uint32_t ptr, uint32_t dmem, uint32_t dram, int32_t bytes) {
    ptr = emit(rdram, ptr, command(op::setbuff, 0, dmem), halves(0, load_bytes(bytes)));
    return emit(rdram, ptr, command(op::loadbuff, 0, 0), dram - (dram & 7));
}

uint32_t clear(uint8_t* rdram, uint32_t ptr, uint32_t dmem, int32_t bytes) {
    return audlib::clear_buffer(rdram, ptr, dmem, static_cast<uint32_t>(bytes));
}

uint32_t decode_chunk(uint8_t* rdram, kalvo_context* ctx, uint32_t ptr, uint32_t f, int32_t tsam, int32_t nbytes,
                      uint32_t outp, uint32_t flags) {
    return call_stacked(_decodeChunk, rdram, ctx,
                        {ptr, f, static_cast<uint32_t>(tsam), static_cast<uint32_t>(nbytes), outp, 0, flags});
}

uint16_t position(uint8_t* rdram, uint32_t word) { return kalvo::read_u16(rdram, word); }
void set_position(uint8_t* rdram, uint32_t word, int64_t v) { kalvo::write_u16(rdram, word, static_cast<uint16_t>(v)); }
}  // namespace

// alLoadParam 0x002A1C94  a0=load filter a1=code a2=value
// 5 binds a wave table: its pull routine by type (another type keeps the old
// one), its code-book size, its loop and, for ADPCM, the loop's decoder state.
// 4 rewinds the wave and restores the loop's repeats. Other codes do nothing;
// v0 is left as it was.
void alLoadParam(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t f = arg(ctx, 0), value = arg(ctx, 2);
    const int32_t id = static_cast<int32_t>(arg(ctx, 1));
    if (id == audlib::filter_id::set_wavetable) {
        const uint32_t table = value;
        write_u32(rdram, f + ld::table, table);
        write_u32(rdram, f + ld::memin, read_u32(rdram, table + wv::base));
        set(rdram, f, ld::sample, 0);
        const uint32_t loop = read_u32(rdram, table + wv::loop);
        switch (kalvo::read_u8(rdram, table + wv::type)) {
        case wv::adpcm: {
            write_u32(rdram, f + audlib::filter::handler, audlib::routine::adpcm_pull);
            const uint32_t book = read_u32(rdram, table + wv::book);
            set(rdram, f, ld::book_size,
                int64_t{16} * read_s32(rdram, book + audlib::book::order) * read_s32(rdram, book + audlib::book::npredictors));
            set_loop(rdram, f, loop);
            if (loop != 0) call(audlib_copy, rdram, ctx, {loop + wl::state, read_u32(rdram, f + ld::lstate), ld::state_bytes});
            break;
        }
        case wv::raw16:
            write_u32(rdram, f + audlib::filter::handler, audlib::routine::raw16_pull);
            set_loop(rdram, f, loop);
            break;
        case wv::stream:
            write_u32(rdram, f + audlib::filter::handler, audlib::routine::stream_pull);
            set_loop(rdram, f, 0);
            break;
        default:
            break;
        }
    } else if (id == audlib::filter_id::reset) {
        set(rdram, f, ld::lastsam, 0);
        set(rdram, f, ld::first, 1);
        set(rdram, f, ld::sample, 0);
        const uint32_t table = read_u32(rdram, f + ld::table);
        if (table != 0) {
            write_u32(rdram, f + ld::memin, read_u32(rdram, table + wv::base));
            const uint8_t type = kalvo::read_u8(rdram, table + wv::type);
            const uint32_t loop = read_u32(rdram, table + wv::loop);
            if ((type == wv::adpcm || type == wv::raw16) && loop != 0) set(rdram, f, ld::loop_count, loop_count(rdram, loop));
        }
    }
}

// _decodeChunk 0x002A1E24  a0=command pointer a1=load filter a2=samples to decode a3=frame bytes
// sp+16=DMEM output sp+20=DMEM input sp+24=flags -> v0=command pointer
// Loads the frames (none for 0 bytes) and decodes them; the decoder state goes to
// the output first, so the decoded samples follow 32 bytes after it.
void _decodeChunk(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t ptr = arg(ctx, 0);
    const uint32_t f = arg(ctx, 1);
    const int32_t tsam = static_cast<int32_t>(arg(ctx, 2));
    int32_t nbytes = static_cast<int32_t>(arg(ctx, 3));
    const uint32_t outp = kalvo::arg_u32(rdram, ctx, 4), inp = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t flags = kalvo::arg_u32(rdram, ctx, 6);
    uint32_t align = 0;
    if (nbytes > 0) {
        const uint32_t dram = fetch(rdram, ctx, f, nbytes);
        align = dram & 7;
        nbytes = wrap(int64_t{nbytes} + align);
        ptr = load(rdram, ptr, inp, dram, nbytes);
    }
    if (flags & fl::loop)
        ptr = emit(rdram, ptr, command(op::setloop, 0, 0), audlib::physical(rdram, ctx, read_u32(rdram, f + ld::lstate)));
    ptr = emit(rdram, ptr, command(op::setbuff, 0, inp + align), halves(outp, static_cast<uint32_t>(2 * int64_t{tsam})));
    ptr = emit(rdram, ptr, command(op::adpcm, flags, 0), audlib::physical(rdram, ctx, read_u32(rdram, f + ld::state)));
    set(rdram, f, ld::first, 0);
    kalvo::set_result_u32(ctx, ptr);
}

// alAdpcmPull 0x002A12C0  a0=load filter a1=DMEM position word a2=samples a3=sample offset (not
// used) sp+16=command pointer -> v0=command pointer
// Decoding works in whole 16-sample frames; lastsam counts the samples of the
// current frame already delivered, whose frame is the decoder state, so a pull
// skips them in the decoded run. A loop with repeats left decodes up to its end,
// then from the loop state round again as often as the pull needs; an unlooped
// pull that runs past the wave's end clears the samples beyond it.
void alAdpcmPull(uint8_t* rdram, kalvo_context* ctx) {
    const audlib::PullArgs a = audlib::pull_args(rdram, ctx);
    const uint32_t f = a.filter, outp = a.position;
    int32_t out_count = a.count;
    uint32_t ptr = a.ptr;
    if (out_count == 0) {
        kalvo::set_result_u32(ctx, ptr);
        return;
    }
    const uint32_t table = read_u32(rdram, f + ld::table);
    const int32_t book_size = field(rdram, f, ld::book_size);
    const uint32_t book_copy = call(audio_book_cache_get, rdram, ctx,
                                    {read_u32(rdram, table + wv::book) + audlib::book::coefficients,
                                     static_cast<uint32_t>(book_size)});
    ptr = emit(rdram, ptr, command(op::loadadpcm, 0, 0) | (static_cast<uint32_t>(book_size) & 0xFFFFFF), book_copy);

    const uint32_t base = read_u32(rdram, table + wv::base);
    const uint32_t loop_start = read_u32(rdram, f + ld::loop_start), loop_end = read_u32(rdram, f + ld::loop_end);
    const int32_t sample = field(rdram, f, ld::sample);
    int32_t lastsam = field(rdram, f, ld::lastsam);
    const bool looped = static_cast<uint32_t>(wrap(int64_t{out_count} + sample)) > loop_end &&
                        field(rdram, f, ld::loop_count) != 0;
    int32_t nsam = looped ? wrap(int64_t{loop_end} - sample) : out_count;
    const int32_t nleft = lastsam != 0 ? 16 - lastsam : 0;
    int32_t tsam = std::max(wrap(int64_t{nsam} - nleft), 0);
    int32_t nframes = wrap((int64_t{tsam} + 15) >> 4);
    int32_t nbytes = wrap(int64_t{9} * nframes);
    // Past the frame's delivered samples: lastsam of them, or the whole state frame.
    const int32_t skip = lastsam != 0 ? 2 * lastsam : 32;

    if (looped) {
        ptr = decode_chunk(rdram, ctx, ptr, f, tsam, nbytes, position(rdram, outp), field(rdram, f, ld::first));
        set_position(rdram, outp, int64_t{position(rdram, outp)} + skip);
        lastsam = static_cast<int32_t>(loop_start & 15);
        set(rdram, f, ld::memin, int64_t{base} + 9 * (int64_t{loop_start >> 4} + 1));
        write_u32(rdram, f + ld::sample, loop_start);
        int32_t end_position = position(rdram, outp);
        const uint32_t loop_length = loop_end - loop_start;
        while (out_count > nsam) {
            out_count = wrap(int64_t{out_count} - nsam);
            const int32_t scratch = wrap((int64_t{end_position} + 32 * (int64_t{nframes} + 1)) & ~int64_t{31});
            end_position = wrap(int64_t{end_position} + 2 * int64_t{nsam});
            count_repeat(rdram, f);
            nsam = static_cast<uint32_t>(out_count) < loop_length ? out_count : static_cast<int32_t>(loop_length);
            tsam = std::max(wrap(int64_t{nsam} - 16 + lastsam), 0);
            nframes = wrap((int64_t{tsam} + 15) >> 4);
            nbytes = wrap(int64_t{9} * nframes);
            ptr = decode_chunk(rdram, ctx, ptr, f, tsam, nbytes, static_cast<uint32_t>(scratch) & 0xFFFF,
                               static_cast<uint32_t>(field(rdram, f, ld::first)) | fl::loop);
            ptr = emit(rdram, ptr, command(op::dmemmove, 0, 0) | (static_cast<uint32_t>(scratch + 2 * lastsam) & 0xFFFFFF),
                       halves(static_cast<uint32_t>(end_position), static_cast<uint32_t>(2 * int64_t{nsam})));
        }
        set(rdram, f, ld::lastsam, (int64_t{out_count} + lastsam) & 15);
        set(rdram, f, ld::sample, int64_t{field(rdram, f, ld::sample)} + out_count);
        set(rdram, f, ld::memin, int64_t{read_u32(rdram, f + ld::memin)} + 9 * int64_t{nframes});
        kalvo::set_result_u32(ctx, ptr);
        return;
    }

    const uint32_t memin = read_u32(rdram, f + ld::memin);
    const int64_t wave_end = int64_t{base} + read_s32(rdram, table + wv::len);
    int32_t overflow = std::max(wrap(int64_t{memin} + nbytes - wave_end), 0);
    int32_t nover = wrap(int64_t{overflow / 9} * 16);
    nover = std::min(nover, wrap(int64_t{nleft} + 16 * int64_t{nframes}));
    nbytes = wrap(int64_t{nbytes} - overflow);
    bool decoded = false;
    if (wrap(int64_t{nover} - (nover & 15)) < out_count) {
        decoded = true;
        ptr = decode_chunk(rdram, ctx, ptr, f, wrap(16 * int64_t{nframes} - nover), nbytes, position(rdram, outp),
                           field(rdram, f, ld::first));
        set_position(rdram, outp, int64_t{position(rdram, outp)} + skip);
        set(rdram, f, ld::lastsam, (int64_t{out_count} + lastsam) & 15);
        set(rdram, f, ld::sample, int64_t{sample} + out_count);
    } else {
        set(rdram, f, ld::lastsam, 0);
    }
    set(rdram, f, ld::memin, int64_t{memin} + 9 * int64_t{nframes});
    if (nover != 0) {
        set(rdram, f, ld::lastsam, 0);
        const int64_t start_zero = decoded ? 2 * (int64_t{nleft} + 16 * int64_t{nframes} - nover) : 0;
        ptr = clear(rdram, ptr, static_cast<uint32_t>(position(rdram, outp) + start_zero), wrap(2 * int64_t{nover}));
    }
    kalvo::set_result_u32(ctx, ptr);
}

// alRaw16Pull 0x002A1704  (as alAdpcmPull)
// Samples are loaded as they lie; a load from a misaligned DMA address starts at
// the 8-byte boundary below it and the samples follow the misalignment, which
// moves the caller's position (or, after a loop jump, is moved back into place).
void alRaw16Pull(uint8_t* rdram, kalvo_context* ctx) {
    const audlib::PullArgs a = audlib::pull_args(rdram, ctx);
    const uint32_t f = a.filter, outp = a.position;
    int32_t out_count = a.count;
    uint32_t ptr = a.ptr;
    if (out_count == 0) {
        kalvo::set_result_u32(ctx, ptr);
        return;
    }
    const uint32_t table = read_u32(rdram, f + ld::table);
    const uint32_t base = read_u32(rdram, table + wv::base);
    const uint32_t loop_start = read_u32(rdram, f + ld::loop_start), loop_end = read_u32(rdram, f + ld::loop_end);
    const int32_t sample = field(rdram, f, ld::sample);

    if (static_cast<uint32_t>(wrap(int64_t{out_count} + sample)) > loop_end && field(rdram, f, ld::loop_count) != 0) {
        int32_t nsam = wrap(int64_t{loop_end} - sample);
        uint32_t align = 0;
        if (nsam > 0) {
            const int32_t nbytes = wrap(2 * int64_t{nsam});
            const uint32_t dram = fetch(rdram, ctx, f, nbytes);
            align = dram & 7;
            ptr = load(rdram, ptr, position(rdram, outp), dram, wrap(int64_t{nbytes} + align));
        }
        set_position(rdram, outp, int64_t{position(rdram, outp)} + align);
        set(rdram, f, ld::memin, int64_t{base} + 2 * int64_t{loop_start});
        write_u32(rdram, f + ld::sample, loop_start);
        uint32_t op_at = position(rdram, outp);
        const uint32_t loop_length = loop_end - loop_start;
        while (out_count > nsam) {
            op_at = (op_at + 2 * static_cast<uint32_t>(nsam)) & 0xFFFF;
            out_count = wrap(int64_t{out_count} - nsam);
            count_repeat(rdram, f);
            nsam = static_cast<uint32_t>(out_count) < loop_length ? out_count : static_cast<int32_t>(loop_length);
            const int32_t nbytes = wrap(2 * int64_t{nsam});
            const uint32_t dram = fetch(rdram, ctx, f, nbytes);
            const uint32_t dram_align = dram & 7;
            const uint32_t dmem_align = (op_at & 7) != 0 ? 8 - (op_at & 7) : 0;
            ptr = load(rdram, ptr, op_at + dmem_align, dram, wrap(int64_t{nbytes} + dram_align));
            if (dram_align != 0 || dmem_align != 0)
                ptr = emit(rdram, ptr, command(op::dmemmove, 0, 0) | ((op_at + dram_align + dmem_align) & 0xFFFFFF),
                           halves(op_at, static_cast<uint32_t>(nbytes)));
        }
        set(rdram, f, ld::sample, int64_t{field(rdram, f, ld::sample)} + out_count);
        set(rdram, f, ld::memin, int64_t{read_u32(rdram, f + ld::memin)} + 2 * int64_t{out_count});
        kalvo::set_result_u32(ctx, ptr);
        return;
    }

    const uint32_t memin = read_u32(rdram, f + ld::memin);
    int32_t nbytes = wrap(2 * int64_t{out_count});
    const int64_t wave_end = int64_t{base} + read_s32(rdram, table + wv::len);
    const int32_t overflow = std::clamp(wrap(int64_t{memin} + nbytes - wave_end), 0, std::max(nbytes, 0));
    if (overflow < nbytes) {
        uint32_t align = 0;
        if (out_count > 0) {
            nbytes = wrap(int64_t{nbytes} - overflow);
            const uint32_t dram = fetch(rdram, ctx, f, nbytes);
            align = dram & 7;
            ptr = load(rdram, ptr, position(rdram, outp), dram, wrap(int64_t{nbytes} + align));
        }
        set_position(rdram, outp, int64_t{position(rdram, outp)} + align);
        set(rdram, f, ld::sample, int64_t{sample} + out_count);
    }
    set(rdram, f, ld::memin, int64_t{memin} + 2 * int64_t{out_count});
    if (overflow != 0) {
        const int32_t start_zero = std::max(wrap(2 * int64_t{out_count} - overflow), 0);
        ptr = clear(rdram, ptr, position(rdram, outp) + static_cast<uint32_t>(start_zero), overflow);
    }
    kalvo::set_result_u32(ctx, ptr);
}

}  // namespace game
