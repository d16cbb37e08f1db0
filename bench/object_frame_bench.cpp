// The world objects' frame with a full pool beside a light one: one update of
// 128 live objects should take at most 10 times as long as one of 16 (eight
// times the objects, so the frame should grow no worse than in proportion).
// Each object drifts slowly with thrust and sway and moves with collision
// through an empty hook list; ages are put back each frame so the pool stays
// as it was set up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kalvo/memory.h"
#include "world/objects/objects.h"

namespace {

constexpr uint32_t manager = game::objects::object_manager;
constexpr uint32_t records = 0x80600000;
constexpr uint32_t definition = 0x80610000;
constexpr uint32_t motion = definition + 0x40, sway = definition + 0x60, behaviour = definition + 0x90;
constexpr uint32_t stack_top = 0x80700000;

void call(uint8_t* rdram, kalvo_context& ctx, kalvo_func f, std::initializer_list<uint32_t> args) {
    unsigned n = 0;
    for (uint32_t a : args) kalvo::set_arg_u32(rdram, &ctx, n++, a);
    f(rdram, &ctx);
}

// Console memory with a pool of `live` objects of one plain definition.
uint8_t* prepare(kalvo_context& ctx, uint32_t live, std::vector<uint32_t>& objects) {
    static bool built = kalvo::build_console_memory();
    if (!built) return nullptr;
    uint8_t* rdram = kalvo::rdram_base();
    ctx = {};
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
    kalvo::write_f32(rdram, 0x800AB698, 1.0f);  // the frame-time factor
    kalvo::write_f32(rdram, 0x800AB6A0, 1.0f);  // the objects' time scale
    const float area[] = {-1e30f, -1e30f, 1e30f, 1e30f};
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, 0x800E6EB0 + 4 * i, area[i]);
    kalvo::write_f32(rdram, 0x800A8F98, 1.0f);                  // full sway weight
    kalvo::write_f32(rdram, 0x800A8F9C, 1.0f);                  // sway axes
    kalvo::write_f32(rdram, 0x800A8FA0, 1.0f);
    kalvo::write_u32(rdram, 0x800EA264, 0x800EA4C8);            // the current collision query
    kalvo::write_u32(rdram, definition + 0x28, sway);
    kalvo::write_u32(rdram, definition + 0x2C, motion);
    kalvo::write_u32(rdram, definition + 0x34, behaviour);
    kalvo::write_u16(rdram, motion + 0x10, 0x3C23);  // thrust 0.01 (16-bit float)
    kalvo::write_u16(rdram, motion + 0x12, 0x3F80);  // speed limit 1
    kalvo::write_u32(rdram, manager + 4, records);
    call(rdram, ctx, game::obj_init_records, {manager, 0});
    objects.clear();
    for (uint32_t i = 0; i < live; ++i) {
        call(rdram, ctx, game::obj_alloc, {manager, i % 3});
        uint32_t o = static_cast<uint32_t>(ctx.r2);
        kalvo::write_u32(rdram, o + 0xF8, definition);
        kalvo::write_u16(rdram, o + 0x02, 1);
        kalvo::write_u16(rdram, o + 0x124, 30000);
        kalvo::write_f32(rdram, o + 0x04, static_cast<float>(i));
        kalvo::write_f32(rdram, o + 0x14C, 1.0f);                    // heading +x
        kalvo::write_f32(rdram, o + 0x184, 0.5f);                    // side sway
        kalvo::write_f32(rdram, o + 0x17C, 0.1f);
        objects.push_back(o);
    }
    return rdram;
}

void update(benchmark::State& state) {
    kalvo_context ctx{};
    std::vector<uint32_t> objects;
    uint8_t* rdram = prepare(ctx, static_cast<uint32_t>(state.range(0)), objects);
    if (rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    for (auto _ : state) {
        call(rdram, ctx, game::obj_update_all, {manager});
        for (uint32_t o : objects) kalvo::write_f32(rdram, o + 0x118, 0.0f);
    }
    state.counters["objects"] = static_cast<double>(objects.size());
}

}  // namespace

BENCHMARK(update)->Name("BM_ObjectFrameUpdate")->Arg(16)->Arg(128);
