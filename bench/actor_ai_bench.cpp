// The actors' AI step against their number: N class-1 actors, each with a state
// table and its row entered, stand on a damaging floor whose surface has a
// level, and take one AI step each (the sensing with its floor damage, the
// physics step, the state step with its play-through count, speed and variant
// request, the snapshots and the countdown), as the world pass runs them. The
// frame's cost should grow with the number of actors and no faster: 128 actors at
// most 10 times the time of 16.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "actors/actors.h"
#include "kalvo/memory.h"

namespace {

constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_actors = 0x80600000;
constexpr uint32_t k_class = 0x80640000;
constexpr uint32_t k_table = 0x80640100;
constexpr uint32_t k_collision = 0x80640200;  // offset block: entry 0 the surfaces
constexpr uint32_t k_tri = 0x80640400;
constexpr uint32_t k_stack_top = 0x80700000;
constexpr uint32_t k_actor = 872, k_behaviour = 0x168;

void call(uint8_t* rdram, kalvo_context& ctx, kalvo_func f, std::initializer_list<uint32_t> args) {
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, &ctx, n++, a);
    f(rdram, &ctx);
}

// Console memory with the floor, its surface, the class and the state table,
// and `n` actors in their first state, its row entered.
uint8_t* prepare(kalvo_context& ctx, uint32_t n, std::vector<uint32_t>& actors) {
    static bool built = kalvo::build_console_memory();
    if (!built) return nullptr;
    uint8_t* rdram = kalvo::rdram_base();
    ctx = {};
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(k_stack_top)));
    kalvo::write_f32(rdram, k_frame_time, 1.0f);
    kalvo::write_f32(rdram, 0x800A8908, 5.0f);   // the state countdown's start
    kalvo::write_f32(rdram, 0x800A88F8, -0.5f);  // the near-floor height
    kalvo::write_f32(rdram, 0x800A88FC, 1.0f);   // the floor damage's rate

    // The collision block: one surface, a damaging floor whose level lies at 0.5.
    kalvo::write_u32(rdram, k_world + 0x5C, k_collision);
    kalvo::write_u32(rdram, k_collision, 1);
    kalvo::write_u32(rdram, k_collision + 4, 12);
    kalvo::write_u32(rdram, k_collision + 8, 12 + 8 + 100);
    const uint32_t surface = k_collision + 12 + 8;
    kalvo::write_u32(rdram, surface + 0x44, 0x80000);
    kalvo::write_f32(rdram, surface + 0x28, 3.0f);
    kalvo::write_u16(rdram, surface + 0x50, 5);
    // A flat floor triangle of surface 0, with a surface level and the near-floor marks.
    kalvo::write_u16(rdram, k_tri + 2, 0x181);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = k_tri + 0x40 + 16 * i;
        const float corners[3][3] = {{-1000, 0, -1000}, {0, 0, 1000}, {1000, 0, -1000}};
        for (uint32_t c = 0; c < 3; ++c) kalvo::write_f32(rdram, v + 4 * c, corners[i][c]);
        kalvo::write_u32(rdram, k_tri + 4 + 4 * i, v);
    }
    kalvo::write_u32(rdram, k_class, 1);
    // One row: state 0, animation id 40 at its own speed 1, counted 2 frames before its end.
    kalvo::write_u32(rdram, k_table, 0);
    const uint32_t row = k_table + 0x20;
    kalvo::write_u32(rdram, row, 0);
    kalvo::write_u32(rdram, row + 0x10, 40);
    kalvo::write_f32(rdram, row + 0x14, 1.0f);
    kalvo::write_u32(rdram, row + 0x18, 2);
    kalvo::write_u32(rdram, row + 0x1C, 0x10);
    kalvo::write_u32(rdram, row + 0x20, 0xFFFFFFFF);

    actors.clear();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = k_actors + k_actor * i, b = a + k_behaviour;
        for (uint32_t w = 0; w < k_actor; w += 4) kalvo::write_u32(rdram, a + w, 0);
        kalvo::write_u8(rdram, a, 1);
        kalvo::write_f32(rdram, a + 4, static_cast<float>(i % 16) * 4.0f);
        kalvo::write_f32(rdram, a + 12, static_cast<float>(i / 16) * 4.0f);
        kalvo::write_u32(rdram, a + 0x10, k_tri);
        kalvo::write_u32(rdram, a + 0x14, k_class);
        kalvo::write_u32(rdram, a + 0xF4, 0x800000);  // the physics step runs
        kalvo::write_u32(rdram, b + 0x28, k_table);
        kalvo::write_u8(rdram, b + 0x30, 0xFF);
        kalvo::write_u8(rdram, b + 0x31, 0xFF);
        call(rdram, ctx, game::actor_set_state, {a, b, 0});
        call(rdram, ctx, game::actor_state_step, {a, b});
        // Variant 0 of a 10-frame animation plays.
        kalvo::write_u8(rdram, b + 0xB2, 0);
        kalvo::write_u16(rdram, a + 0xFC, 0);
        kalvo::write_u16(rdram, a + 0x100, 10);
        kalvo::write_f32(rdram, a + 0xF8, static_cast<float>(i % 10));
        actors.push_back(a);
    }
    return rdram;
}

void ai_step(benchmark::State& state) {
    kalvo_context ctx{};
    std::vector<uint32_t> actors;
    uint8_t* rdram = prepare(ctx, static_cast<uint32_t>(state.range(0)), actors);
    if (rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    for (auto _ : state) {
        for (uint32_t a : actors) {
            kalvo::write_f32(rdram, k_frame_time, 1.0f);  // as the world pass puts it back
            call(rdram, ctx, game::actor_ai_step, {a, a + k_behaviour});
        }
    }
    state.counters["actors"] = static_cast<double>(actors.size());
}

}  // namespace

BENCHMARK(ai_step)->Name("BM_ActorAiStep")->Arg(16)->Arg(128);
