// The contact shapes through the move with collision: 2,000 moves of an actor
// along a strip level whose solid list holds 32 class-2 boxes, beside the same
// moves with 4 boxes. The actors' hook passes over boxes away from the move's
// path before any shape is built, so the 32 should take at most 10 times the
// 4's time.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "sections.h"
#include "support/collision_kit.h"
#include "support/level_builder.h"
#include "world/collision/collision.h"

namespace {

constexpr uint32_t world = 0x800C2A80;
constexpr uint32_t solid_list = 0x17C, solid_count = 0x97C;
constexpr uint32_t hook_list = 0x800B1F80;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t records = 0x80500000;
constexpr uint32_t profile = 0x80580000;
constexpr uint32_t moves = 2000;
constexpr uint32_t strip_triangles = 256;  // x 0..128

void put(uint8_t* rdram, uint32_t a, uint32_t v) { kalvo::write_u32(rdram, a, v); }
void put_f(uint8_t* rdram, uint32_t a, float v) { kalvo::write_f32(rdram, a, v); }

// The contact shapes' constants and side-face builders, as the game's data has them.
void shape_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> values[] = {
        {0x800A8130, -2.0f}, {0x800A8134, 2.0f}, {0x800A8138, 0.25f}, {0x800A813C, 0.5f},
        {0x800A8140, 0.5f},  {0x800A8144, 0.0625f}, {0x800A7FA8, 0.75f},
    };
    for (const auto& [a, v] : values) put_f(rdram, a, v);
    const uint32_t builders[] = {0x002799A8, 0x00279A74, 0x00279B40, 0x00279C0C, 0};
    for (uint32_t i = 0; i < 5; ++i) put(rdram, 0x800AD9A0 + 4 * i, builders[i]);
}

struct Prepared {
    uint8_t* rdram = nullptr;
    std::vector<kalvo::CodeSection> sections;
    uint32_t mover = 0;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        const kalvo::SectionTable game = game::code_sections();
        sections.assign(game.sections, game.sections + game.count);
        kalvo::register_code_sections({sections.data(), sections.size(), sections.size()}, {nullptr, 0});
        kalvo::reset_code_sections();
        for (const kalvo::CodeSection& s : sections)
            kalvo::load_code_sections(s.rom_offset, s.vram, static_cast<uint32_t>(s.size));
        fh_test::write_collision_data(rdram);
        shape_data(rdram);
        fh_test::LevelBuilder level(rdram);
        fh_test::build_strip(level, strip_triangles, 0.0f);
        put(rdram, 0x800EA264, 0x800EA4C8);
        put(rdram, hook_list, 0x0027AD68);  // the actors' hook alone
        put(rdram, hook_list + 4, 0);
        // Actors meet actors (response 2) and land on them; floors follow.
        put(rdram, profile, 0x20000);
        kalvo::write_u8(rdram, profile + 4, 2), kalvo::write_u8(rdram, profile + 5, 4), kalvo::write_u8(rdram, profile + 6, 1);
        // The mover: a class-1 actor of radius 0.25 and height 1.
        mover = records;
        const uint32_t c = records + 0x400;
        put(rdram, c, 1);
        put_f(rdram, c + 0x24, 0.25f), put_f(rdram, c + 0x2C, 1.0f);
        kalvo::write_u8(rdram, mover, 1);
        put(rdram, mover + 0x14, c);
        kalvo::write_u16(rdram, mover + 0x16C, 10);
    }

    // n boxes (width 1, depth 1, top 0.5) spread evenly along the strip's far edge.
    void boxes(uint32_t n) {
        const uint32_t c = records + 0x800;
        put(rdram, c, 2);
        kalvo::write_u16(rdram, c + 0x18, 2);
        put_f(rdram, c + 0x20, 1.0f), put_f(rdram, c + 0x24, 0.5f), put_f(rdram, c + 0x28, 1.0f);
        put(rdram, world + solid_count, 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = records + 0x1000 + 0x400 * i;
            for (uint32_t a = p; a < p + 0x368; a += 4) put(rdram, a, 0);
            kalvo::write_u8(rdram, p, 1);
            put(rdram, p + 0x14, c);
            put_f(rdram, p + 4, 2.0f + 124.0f * float(i) / float(n)), put_f(rdram, p + 12, 0.9f);
            put_f(rdram, p + 0x4C, 1.0f), put_f(rdram, p + 0x5C, 1.0f);
            const uint32_t k = kalvo::read_u32(rdram, world + solid_count);
            put(rdram, world + solid_list + 4 * k, p);
            put(rdram, world + solid_count, k + 1);
        }
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void shape_moves(benchmark::State& state, uint32_t boxes) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    p.boxes(boxes);
    kalvo_context ctx{};
    for (auto _ : state) {
        // Steps along the strip's near edge, past every box in turn.
        for (uint32_t i = 0; i < moves; ++i) {
            const float x = 1.0f + float(i % 250) * 0.5f;
            put_f(p.rdram, p.mover + 4, x), put_f(p.rdram, p.mover + 8, 0.0f), put_f(p.rdram, p.mover + 12, 0.25f);
            put(p.rdram, p.mover + 0x10, 0);
            put(p.rdram, p.mover + 0x30, 0);
            ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top - 0x20)));
            kalvo::set_arg_u32(p.rdram, &ctx, 0, p.mover);
            kalvo::set_arg_u32(p.rdram, &ctx, 1, std::bit_cast<uint32_t>(x + 0.5f));
            kalvo::set_arg_u32(p.rdram, &ctx, 2, 0);
            kalvo::set_arg_u32(p.rdram, &ctx, 3, std::bit_cast<uint32_t>(0.5f));
            kalvo::set_arg_u32(p.rdram, &ctx, 4, profile);
            game::coll_move(p.rdram, &ctx);
            benchmark::DoNotOptimize(ctx.r2);
        }
    }
    state.counters["boxes"] = boxes;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * moves);
}

void BM_ContactShapes4(benchmark::State& state) { shape_moves(state, 4); }
void BM_ContactShapes32(benchmark::State& state) { shape_moves(state, 32); }
BENCHMARK(BM_ContactShapes4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ContactShapes32)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
