// One audio task shaped like the game's, run through the RSP task runner and the
// native audio microcode: 368 output frames at 22050 Hz (1/60 s) in slices of
// 160, 160 and 48 samples; per slice 16 voices, each loading its compressed data,
// decoding it, resampling it at a pitch of about 0.7, setting five volume
// parameters and mixing into the dry and effect buses with its envelope; then a
// pole filter over the effect bus, the effect bus mixed into the dry bus, the
// interleave and the save. Reports how many times faster than real time the
// task runs on one core ("x_realtime": output seconds per CPU second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/sound.h"
#include "audio_bench_data.h"
#include "kalvo/memory.h"
#include "kalvo/rsp.h"
#include "kalvo/runtime.h"

namespace {

using fh_bench::data_segment;
using fh_bench::Writer;
using fh_bench::command;
using fh_bench::halves;
using fh_bench::write_data_segment;

constexpr uint32_t task_record = 0x80040000;
constexpr uint32_t list_address = 0x80110000;
constexpr uint32_t codebook_address = 0x80120000;
constexpr uint32_t pole_rows_address = 0x80120100;
constexpr uint32_t states_address = 0x80130000;   // 0x100 per voice, plus the bus filter
constexpr uint32_t samples_address = 0x80200000;  // 0x4000 of compressed data per voice
constexpr uint32_t output_address = 0x80300000;
constexpr int voices = 16;
constexpr int output_frames = 368;
constexpr double output_rate = 22050.0;

// DMEM buffer offsets (from 0x5C0).
constexpr uint32_t b_compressed = 0x000;  // up to 0x90 bytes
constexpr uint32_t b_decoded = 0x0A0;     // state + up to 8 frames
constexpr uint32_t b_voice = 0x1C0;       // resampled voice
constexpr uint32_t b_dry_l = 0x300, b_dry_r = 0x440, b_wet_l = 0x580, b_wet_r = 0x6C0;
constexpr uint32_t b_mixed = 0x000;       // interleaved output, 4 bytes a frame, over the voice area

// Compressed data, codebook, pole rows and the command list.
uint32_t write_task_data(uint8_t* rdram) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int v = 0; v < voices; ++v) {
        Writer s(rdram, samples_address + 0x4000 * v);
        for (int f = 0; f < 0x4000 / 9; ++f) {
            s.u8(static_cast<uint8_t>(((next() % 10) << 4) | (next() % 2)));
            for (int b = 0; b < 8; ++b) s.u8(static_cast<uint8_t>(next()));
        }
    }
    Writer cb(rdram, codebook_address);
    for (int16_t c : {-1500, 600, 300, 100, 50, 20, 10, 5, 2800, -1200, -500, -300, -150, -75, -30, -10,
                      -800, 400, 200, 80, 40, 20, 10, 4, 2400, -1000, -400, -200, -100, -50, -25, -10})
        cb.u16(static_cast<uint16_t>(c));
    Writer pr(rdram, pole_rows_address);
    for (int16_t c : {1200, 800, 500, 300, 200, 120, 70, 40, -900, -600, -400, -250, -150, -90, -50, -30})
        pr.u16(static_cast<uint16_t>(c));

    // Every voice is mid-note: its envelope state holds what an earlier mix with
    // init left there (volumes, and the targets, rates and gains that the set
    // volume commands below give), a rising left side and a falling right side.
    for (int v = 0; v < voices; ++v) {
        Writer e(rdram, states_address + 0x100 * static_cast<uint32_t>(v) + 0x40);
        for (uint32_t high : {0x5000u, 0x4000u}) {
            for (int k = 0; k < 8; ++k) e.u16(high);
            for (int k = 0; k < 8; ++k) e.u16(0);
        }
        for (uint32_t p : {0x6000u, 0x0001u, 0x0100u, 0x3000u, 0x0000u, 0xFF00u, 0x7000u, 0x2000u}) e.u16(p);
    }

    Writer l(rdram, list_address);
    auto emit = [&l](uint32_t w0, uint32_t w1) { l.u32(w0).u32(w1); };
    const int slices[3] = {160, 160, 48};
    const uint32_t pitch = 0xB333;  // about 0.7
    emit(command(11, 0, 64), codebook_address);
    uint32_t out = 0;
    for (int slice : slices) {
        const uint32_t bytes = 2 * static_cast<uint32_t>(slice);
        for (uint32_t bus : {b_dry_l, b_dry_r, b_wet_l, b_wet_r}) emit(command(2, 0, bus), bytes);
        for (int v = 0; v < voices; ++v) {
            const uint32_t state = states_address + 0x100 * static_cast<uint32_t>(v);
            // About 0.7 input samples per output, in whole frames of 16.
            const uint32_t frames = (static_cast<uint32_t>(slice) * 7 / 10 + 15) / 16 + 1;
            emit(command(8, 0, b_compressed), halves(0, (9 * frames + 7) & ~7u));
            emit(command(4, 0, 0), samples_address + 0x4000 * static_cast<uint32_t>(v) + 9 * 32 * out / 160);
            emit(command(8, 0, b_compressed), halves(b_decoded, 32 * frames));
            emit(command(1, 0, 0), state);
            emit(command(8, 0, b_decoded + 32), halves(b_voice, bytes));
            emit(command(5, 0, pitch), state + 0x20);
            emit(command(9, 4 | 2, 0x5000), 0);                  // left volume
            emit(command(9, 4, 0x4000), 0);                      // right volume
            emit(command(9, 2, 0x6000), 0x00010100);             // left target and rate
            emit(command(9, 0, 0x3000), 0x0000FF00);             // right target and rate
            emit(command(9, 8, 0x7000), 0x2000);                 // dry and wet gains
            emit(command(8, 8, b_dry_r), halves(b_wet_l, b_wet_r));
            emit(command(8, 0, b_voice), halves(b_dry_l, bytes));
            emit(command(3, 8, 0), state + 0x40);
        }
        emit(command(11, 0, 32), pole_rows_address);
        emit(command(8, 0, b_wet_l), halves(b_wet_l, bytes));
        emit(command(14, 0, 0x2000), states_address + 0x1000);
        emit(command(8, 0, 0), halves(0, bytes));
        emit(command(12, 0, 0x4000), halves(b_wet_l, b_dry_l));
        emit(command(12, 0, 0x4000), halves(b_wet_r, b_dry_r));
        emit(command(8, 0, 0), halves(b_mixed, bytes));
        emit(command(13, 0, 0), halves(b_dry_l, b_dry_r));
        emit(command(8, 0, 0), halves(b_mixed, 2 * bytes));
        emit(command(6, 0, 0), output_address + 4 * out);
        emit(command(11, 0, 64), codebook_address);
        out += static_cast<uint32_t>(slice);
    }
    return l.address() - list_address;
}

void audio_task(benchmark::State& state) {
    if (!kalvo::build_console_memory()) {
        state.SkipWithError("console memory could not be reserved");
        return;
    }
    uint8_t* rdram = kalvo::rdram_base();
    write_data_segment(rdram);
    const uint32_t list_bytes = write_task_data(rdram);
    Writer t(rdram, task_record);
    t.u32(2).u32(0).u32(0).u32(0).u32(0x80001000).u32(0).u32(data_segment).u32(0xF80);
    t.u32(0).u32(0).u32(0).u32(0).u32(list_address).u32(list_bytes).u32(0).u32(0);
    vornic::RspHooks hooks;
    hooks.get_microcode = fh::microcode_for_task;
    kalvo::set_rsp_hooks(hooks);
    const auto* task = reinterpret_cast<const vornic::OSTask*>(kalvo::host_address(rdram, task_record));

    for (auto _ : state) {
        if (!kalvo::run_rsp_task(rdram, task)) {
            state.SkipWithError("the task failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * output_frames / output_rate, benchmark::Counter::kIsRate);
    state.counters["commands"] = list_bytes / 8;
}
BENCHMARK(audio_task);

}  // namespace
