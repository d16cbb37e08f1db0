// The game's sound frame for the audio benchmarks: the game's synthesizer configuration (33
// physical voices, 128 updates, the custom reverb of two sections), 16 sounds of the library's
// sound player playing looped ADPCM at pitches from 0.6 to 1.4, samples resident in console
// memory (the DMA callback answers with their physical address). `build_list` makes one frame's
// command list for 368 samples at 22050 Hz (1/60 s) with alAudioFrame, as the game's audio
// thread does, and `run` runs it through the RSP task runner and the native microcode.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "audio/library/library.h"
#include "audio/library/sndplayer.h"
#include "audio/sound.h"
#include "audio_bench_data.h"
#include "kalvo/memory.h"
#include "kalvo/rsp.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "sections.h"

namespace fh_bench {

inline constexpr int sound_count = 16, frame_samples = 368;
inline constexpr double output_rate = 22050.0;

class GameSoundFrame {
public:
    // Console memory, the code sections, the synthesizer and the sounds; false when console
    // memory could not be reserved.
    bool build() {
        if (!kalvo::build_console_memory()) return false;
        rdram = kalvo::rdram_base();
        ctx.f_odd = odd;
        kalvo::register_code_sections(game::code_sections(), {nullptr, 0});
        kalvo::reset_code_sections();
        for (const game::SectionLayout& layout : game::section_layouts)
            kalvo::load_code_sections(layout.rom_offset, layout.vram, layout.size);
        kalvo::add_function_lookup(dma_setup, dma_setup_routine);
        kalvo::add_function_lookup(dma_callback, dma_callback_routine);
        write_constants();
        write_data_segment(rdram);

        // The custom reverb: two sections over a line of 4000 samples, one low-passed.
        Writer fx(rdram, fx_table);
        for (int32_t v : {2, 4000, 0, 1600, 0x2000, 0x1000, 0x3000, 0, 0, 0, 800, 3200, 0x1800, -0x1000, 0x2800, 0, 0, 0x2000})
            fx.u32(static_cast<uint32_t>(v));
        Writer(rdram, config).u32(33).u32(33).u32(128).u32(0).u32(dma_setup).u32(heap).u32(22050).u32(6u << 24).u32(fx_table);
        call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
        call(game::alInit, {globals, config});
        kalvo::write_u32(rdram, 0x800E7768, heap);  // the code-book cache's heap

        Writer(rdram, player_config).u32(sound_count).u32(64).u32(heap);
        call(game::alSndpNew, {player, player_config});
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        for (int s = 0; s < sound_count; ++s) {
            const uint32_t at = sounds + 0x100 * static_cast<uint32_t>(s);
            const uint32_t snd = at, env = at + 0x10, wave = at + 0x20, loop = at + 0x40, book = at + 0x80;
            const uint32_t data = 0x2000 * static_cast<uint32_t>(s);
            Writer w(rdram, samples + data);
            for (int f = 0; f < 0x2000 / 9; ++f) {
                w.u8(static_cast<uint8_t>(((next() % 10) << 4) | (next() % 2)));
                for (int b = 0; b < 8; ++b) w.u8(static_cast<uint8_t>(next()));
            }
            Writer bk(rdram, book);
            bk.u32(2).u32(2);
            for (int16_t c : {-1500, 600, 300, 100, 50, 20, 10, 5, 2800, -1200, -500, -300, -150, -75, -30, -10,
                              -800, 400, 200, 80, 40, 20, 10, 4, 2400, -1000, -400, -200, -100, -50, -25, -10})
                bk.u16(static_cast<uint16_t>(c));
            Writer(rdram, loop).u32(160).u32(14000).u32(0xFFFFFFFF);
            Writer(rdram, wave).u32(data).u32(0x2000 / 9 * 9).u32(0).u32(loop).u32(book);
            Writer(rdram, env).u32(0).u32(0xFFFFFFFF).u32(0).u32(0x7F7F0000);
            Writer(rdram, snd).u32(env).u32(0).u32(wave).u32(0x40600000);
            const uint32_t index = call(game::alSndpAllocate, {player, snd});
            call(game::alSndpSetSound, {player, index});
            call(game::alSndpSetPitch, {player, std::bit_cast<uint32_t>(0.6f + 0.8f * s / (sound_count - 1))});
            call(game::alSndpSetFXMix, {player, 40});
            call(game::alSndpPlay, {player});
        }
        Writer t(rdram, task_record);
        t.u32(2).u32(0).u32(0).u32(0).u32(0x80001000).u32(0).u32(data_segment).u32(0xF80);
        t.u32(0).u32(0).u32(0).u32(0).u32(list).u32(0).u32(0).u32(0);
        vornic::RspHooks hooks;
        hooks.get_microcode = fh::microcode_for_task;
        kalvo::set_rsp_hooks(hooks);
        task = reinterpret_cast<const vornic::OSTask*>(kalvo::host_address(rdram, task_record));
        return true;
    }
    // alAudioFrame into the list; the list's bytes in the task. Returns the bytes.
    uint32_t build_list() {
        const uint32_t end = call(game::alAudioFrame, {list, count_word, output & 0x1FFFFFFF, frame_samples});
        kalvo::write_u32(rdram, task_record + 0x34, end - list);
        return end - list;
    }
    bool run() { return kalvo::run_rsp_task(rdram, task); }
    bool built() const { return rdram != nullptr; }

private:
    static constexpr uint32_t globals = 0x80180000, config = 0x80180100, heap = 0x80180200, player = 0x80180300;
    static constexpr uint32_t player_config = 0x80180400, count_word = 0x80180410, fx_table = 0x80180500;
    static constexpr uint32_t sounds = 0x80181000;  // per sound 0x100: ALSound, envelope, wave table, loop, book
    static constexpr uint32_t list = 0x80190000, output = 0x801A0000, task_record = 0x80040000;
    static constexpr uint32_t heap_area = 0x80200000, heap_bytes = 0x80000;
    static constexpr uint32_t samples = 0x80300000;  // 0x2000 of ADPCM frames per sound
    static constexpr uint32_t dma_setup = 0x81F00000, dma_callback = 0x81F00010;
    static constexpr uint32_t stack_top = 0x80700000;

    static void dma_setup_routine(uint8_t* rdram, kalvo_context* ctx) {
        kalvo::write_u32(rdram, static_cast<uint32_t>(ctx->r4), 0);
        kalvo::set_result_u32(ctx, dma_callback);
    }
    // Samples stay resident: memin is an offset into the sample area.
    static void dma_callback_routine(uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, (samples + static_cast<uint32_t>(ctx->r4)) & 0x1FFFFFFF);
    }

    uint32_t call(kalvo_func f, std::initializer_list<uint32_t> args) {
        ctx.r29 = static_cast<gpr>(static_cast<int32_t>(stack_top));
        return game::kernel::call_stacked(f, rdram, &ctx, args);
    }
    // The library's constants as the game's data would give them.
    void write_constants() {
        Writer(rdram, 0x800AA9E8).u32(std::bit_cast<uint32_t>(1e-6f)).u32(0).u32(std::bit_cast<uint32_t>(1e-6f)).u32(0);
        Writer(rdram, 0x800AAA38).u32(std::bit_cast<uint32_t>(1.0f));
        Writer(rdram, 0x800AAB88).u32(std::bit_cast<uint32_t>(65535.0f / 32768.0f)).u32(std::bit_cast<uint32_t>(32768.0f))
            .u32(std::bit_cast<uint32_t>(1.0f / 32768.0f));
        auto f64 = [&](Writer& w, double v) { w.u32(static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32)).u32(static_cast<uint32_t>(std::bit_cast<uint64_t>(v))); };
        Writer table(rdram, 0x800AAAA8);
        for (int j = 0; j < 8; ++j) f64(table, std::log2(1.0 + j / 8.0));
        Writer(rdram, 0x800AAAE8).u32(std::bit_cast<uint32_t>(1.0f));
        Writer rate(rdram, 0x800AAAF0);
        for (double v : {1.0, 0.0, 1048576.0, 1.0, 2.0, 0.5, 1.0, 0.0, 8.0, 0.69314718055994530942, 1048576.0, 1.0, 65536.0})
            f64(rate, v);
        Writer(rdram, 0x800AAB58).u32(std::bit_cast<uint32_t>(1.0f / 65536.0f)).u32(std::bit_cast<uint32_t>(1.0f));
        Writer eq(rdram, 0x800B32D8);
        for (int i = 0; i < 128; ++i) eq.u16(static_cast<uint32_t>(static_cast<int16_t>(std::lround(32767.0 * std::cos(i * M_PI / 254.0)))));
        Writer(rdram, 0x800AA980).u32(std::bit_cast<uint32_t>(1.0f));
        Writer(rdram, 0x800AA9AC).u32(std::bit_cast<uint32_t>(0.01f));
        Writer limit(rdram, 0x800AA9C8);
        f64(limit, 2147483520.0);
        Writer lp(rdram, 0x800AAA10);
        f64(lp, 16384.0);
        Writer lp1(rdram, 0x800AAA30);
        f64(lp1, 0.00003);
    }

    uint8_t* rdram = nullptr;
    kalvo_context ctx{};
    uint32_t odd[64]{};
    const vornic::OSTask* task = nullptr;
};

// The one frame of the program, built on first use.
inline GameSoundFrame& game_sound_frame() {
    static GameSoundFrame frame;
    static const bool built = frame.build();
    (void)built;
    return frame;
}

}  // namespace fh_bench
