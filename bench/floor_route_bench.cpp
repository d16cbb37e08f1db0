// The floor route search on a grid of 300 linked triangles whose actor stands on
// a triangle the search cannot reach, so every search fills its 200 entries,
// beside a baseline pass over the same box's triangles that asks the edge test
// and the centre distance once per triangle. The search should take at most 3
// times the baseline's time. The counters give the search's entries and edge
// tests per search and the baseline's triangles.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>

#include "actors/actor_record.h"
#include "game/level_flow/route_mesh.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "level_flow/level_flow.h"
#include "support/collision_kit.h"
#include "support/level_builder.h"
#include "world/collision/collision.h"

namespace {

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t out = 0x80500000, mover = 0x80500100, crossing_word = 0x800A8918;
constexpr uint32_t search_pointer = 0x800EA890;

void set_sp(kalvo_context& ctx, uint32_t sp) { ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(sp))); }
void set_arg(kalvo_context& ctx, int n, uint32_t v) {
    ctx.r[4 + n] = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

struct Prepared {
    uint8_t* rdram = nullptr;
    level_flow_test::RouteMesh mesh;
    uint32_t actor = 0, goal = 0, lone = 0, grid_tris = 0, first_tri = 0;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        fh_test::write_collision_data(rdram);
        kalvo::write_f32(rdram, 0x800AA00C, 1000.0f);  // the box's half size
        kalvo::write_u32(rdram, crossing_word, 0);
        kalvo::write_u32(rdram, 0x800AE4F8, 1);  // the search's word, as its caller sets it
        fh_test::LevelBuilder level(rdram);
        mesh = level_flow_test::RouteMesh::grid(15, 10, 10.0f);
        grid_tris = static_cast<uint32_t>(mesh.tris.size());
        lone = mesh.add_lone({-50, -50, -49}, {-50, -49, -50});
        mesh.build(level);
        level.actors(1);
        actor = level.actor(0);
        level.set_floats(actor + 4, {0.0f, 0.0f, 0.0f});
        level.set_u32(actor + game::actor::floor_tri, level.tri(lone));
        goal = level.tri(mesh.b(14, 9));
        first_tri = level.tri(0);
        kalvo::write_u32(rdram, mover, actor);
        kalvo::write_u32(rdram, mover + 4, crossing_word);
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void BM_RouteSearch200Entries(benchmark::State& state) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) return state.SkipWithError("console memory could not be built");
    kalvo_context ctx{};
    uint32_t entries = 0;
    for (auto _ : state) {
        const uint32_t sp = stack_top - 32;
        set_sp(ctx, sp);
        const uint32_t args[8] = {p.actor, std::bit_cast<uint32_t>(145.0f), 0, std::bit_cast<uint32_t>(95.0f),
                                  p.goal, crossing_word, out, 0};
        for (int i = 0; i < 4; ++i) set_arg(ctx, i, args[i]);
        for (uint32_t i = 4; i < 8; ++i) kalvo::write_u32(p.rdram, sp + 4 * i, args[i]);
        game::floor_route_next_point(p.rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
        entries = kalvo::read_u32(p.rdram, kalvo::read_u32(p.rdram, search_pointer) + 0xCB4);
    }
    state.counters["entries"] = entries;
}

// The unavoidable work of a search over the same box: each grid triangle's edge
// test back across its first linked edge and its centre distance to the goal.
void BM_RouteBaselinePerTriangle(benchmark::State& state) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) return state.SkipWithError("console memory could not be built");
    kalvo_context ctx{};
    set_sp(ctx, stack_top - 32);
    for (auto _ : state) {
        for (uint32_t i = 0; i < p.grid_tris; ++i) {
            const uint32_t t = p.first_tri + 32 * i;
            uint32_t edge = 0;
            while (edge < 2 && kalvo::read_u32(p.rdram, t + 0x10 + 4 * edge) == 0) ++edge;
            set_arg(ctx, 0, t);
            set_arg(ctx, 1, out);
            game::floor_tri_centroid(p.rdram, &ctx);
            set_arg(ctx, 0, mover);
            set_arg(ctx, 1, t);
            set_arg(ctx, 2, edge);
            set_arg(ctx, 3, out);
            game::coll_edge_passable(p.rdram, &ctx);
            benchmark::DoNotOptimize(ctx.r2);
            set_arg(ctx, 0, t);
            set_arg(ctx, 1, p.goal);
            game::tri_centroid_distance(p.rdram, &ctx);
            benchmark::DoNotOptimize(ctx.f0.fl);
        }
    }
    state.counters["triangles"] = p.grid_tris;
}

}  // namespace

BENCHMARK(BM_RouteSearch200Entries);
BENCHMARK(BM_RouteBaselinePerTriangle);
