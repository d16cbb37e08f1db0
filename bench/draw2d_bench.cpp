// The front end's 2D drawing against the work it is given: a string of 64 glyphs
// against one of 8 (each glyph a 4-bit tile load and a texture rectangle), and
// the HUD radar's update over 128 world actors against 16 (each within range,
// plotted as a cross). Both should grow with the count and no faster: the larger
// case at most 9 times the smaller.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "front_end/front_end.h"
#include "kalvo/memory.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/maths_data.h"
#include "support/seams.h"

namespace {

// The first word holds the write position of the display list, the second is where the benchmark
// starts that list.
constexpr uint32_t k_dl_ptr = 0x800CD9B8, k_dl = 0x80400000;
constexpr uint32_t k_overlay = 0x800C4370;
constexpr uint32_t k_text = 0x80500000;
constexpr uint32_t k_font_image = 0x80600000;
constexpr uint32_t k_entry = 0x805F0000;
constexpr uint32_t k_character = 0x80520000, k_radar = k_character + 0xC60, k_view = 0x80530000;
constexpr uint32_t k_actors = 0x80540000;
constexpr uint32_t k_stack_top = 0x807FFF00;

// Both benchmarks and each of their arguments share one console memory, since the static reserves
// it on the first call only. Later calls reset the context and rewrite the data tables but clear
// nothing else, so each benchmark must set every word it relies on. Returns null when the memory
// could not be built.
uint8_t* memory(kalvo_context& ctx) {
    static bool built = kalvo::build_console_memory();
    if (!built) return nullptr;
    uint8_t* rdram = kalvo::rdram_base();
    ctx = {};
    // The casts sign-extend the address, as a 64-bit MIPS register holds a 32-bit pointer:
    // 0x807FFF00 becomes 0xFFFFFFFF807FFF00.
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(k_stack_top)));
    fh_test::write_sdk_data(rdram);
    fh_test::write_game_maths_data(rdram);
    fh_test::write_acos_table(rdram);
    return rdram;
}

void call(uint8_t* rdram, kalvo_context& ctx, kalvo_func f, std::initializer_list<uint32_t> args) {
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, &ctx, n++, a);
    f(rdram, &ctx);
}

void text_string(benchmark::State& state) {
    kalvo_context ctx{};
    uint8_t* rdram = memory(ctx);
    if (rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    fh_test::Image font;
    for (int g = 0; g < 4; ++g) font.i4_frame(1, 1, {{8, 8}});
    font.write(rdram, k_font_image);
    kalvo::write_u32(rdram, k_entry, k_font_image);
    fh_test::ScopedSeam get("game::world_get_image_flags",
                            [](uint8_t*, kalvo_context* c) { kalvo::set_result_u32(c, k_entry); });
    fh_test::ScopedSeam mark("game::res_mark_frame_use", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam release("game::res_release", [](uint8_t*, kalvo_context*) {});
    // All five font sources get the same four letters, numbered to match the four frames written
    // above.
    for (uint32_t a : {0x800B1674u, 0x800B1578u, 0x800B147Cu, 0x800B177Cu, 0x800B1878u})
        fh_test::write_font_source(rdram, a, {{'A', 9, 0}, {'B', 9, 1}, {'C', 9, 2}, {'D', 9, 3}});
    kalvo::write_f32(rdram, 0x800A9848, 1.0f);
    kalvo::write_f32(rdram, 0x800A98CC, 0.5f);
    kalvo::write_f32(rdram, 0x800A98D8, 4.0f);
    call(rdram, ctx, game::text_init, {k_overlay});
    const auto glyphs = static_cast<size_t>(state.range(0));
    std::string text;
    // The letters cycle through the four that exist, so 8 glyphs give ABCDABCD.
    for (size_t i = 0; i < glyphs; ++i) text.push_back(static_cast<char>('A' + i % 4));
    fh_test::BeWriter(rdram, k_text).text(text.c_str());
    kalvo::write_u32(rdram, k_dl_ptr, k_dl);
    call(rdram, ctx, game::text_begin, {});
    for (auto _ : state) {
        // Rewinding before each string keeps the list from growing with the iterations and makes
        // every pass write the same memory.
        kalvo::write_u32(rdram, k_dl_ptr, k_dl);
        call(rdram, ctx, game::text_draw_string, {k_text, 20, 30, 255});
    }
    state.counters["glyphs"] = static_cast<double>(glyphs);
    // The last rewind came just before the last string, so the difference covers that string
    // alone, without what text_begin wrote. A command takes 8 bytes.
    state.counters["commands"] = static_cast<double>((kalvo::read_u32(rdram, k_dl_ptr) - k_dl) / 8);
}

void radar_update(benchmark::State& state) {
    kalvo_context ctx{};
    uint8_t* rdram = memory(ctx);
    if (rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    const auto n = static_cast<uint32_t>(state.range(0));
    // Scale, offset, range and radius of the single-player markers; K of the panel.
    const float single[4] = {0.25f, 0.0f, 1.0e6f, 900.0f};
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, 0x800A99FC + 4 * i, single[i]);
    kalvo::write_f32(rdram, 0x800A99F0, 1.0f);
    kalvo::write_u8(rdram, 0x800CD238, 0);
    kalvo::write_u32(rdram, 0x800C2BF8, 0);
    kalvo::write_u32(rdram, k_character + 0xA54, k_view);
    kalvo::write_f32(rdram, k_view + 0xB0, 1.0f);
    kalvo::write_f32(rdram, k_view + 0xB4, 1.0f);
    kalvo::write_f32(rdram, k_view + 0x2AC, 240.0f);
    // The class record shared by all the actors lies beyond them: 128 records of 0x400 bytes end
    // at offset 0x20000.
    const uint32_t cls = k_actors + 0x40000;
    kalvo::write_u32(rdram, cls, 8);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = k_actors + 0x400 * i;
        // Rows of 16, 6 units apart: actor 17 stands at x -42, z -42. The farthest corner is about
        // 68 units from the origin.
        kalvo::write_f32(rdram, a + 4, static_cast<float>(i % 16) * 6.0f - 48.0f);
        kalvo::write_f32(rdram, a + 12, static_cast<float>(i / 16) * 6.0f - 48.0f);
        kalvo::write_u32(rdram, a + 0x14, cls);
        kalvo::write_u32(rdram, a + 0xF4, 0x2100000);
        kalvo::write_u32(rdram, 0x800C3708 + 4 * i, a);
    }
    // This word directly follows 128 list entries (0x800C3708 + 4 * 128), so a larger count would
    // run the list over it.
    kalvo::write_u32(rdram, 0x800C3908, n);
    for (auto _ : state) call(rdram, ctx, game::hud_radar_update, {k_radar, k_character});
    state.counters["actors"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(text_string)->Name("BM_TextString")->Arg(8)->Arg(64);
BENCHMARK(radar_update)->Name("BM_RadarUpdate")->Arg(16)->Arg(128);
