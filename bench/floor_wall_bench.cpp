// The wall test of collision triangles: asking about one steep-flagged triangle
// again and again (the unit-normal cache answers) beside alternating between two
// (each question computes the normal, its length and the square root afresh).
// The first should take at most 0.7 of the second's time per question.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kalvo/memory.h"
#include "world/collision/collision.h"

namespace {

constexpr uint32_t vertices = 0x80600000;
constexpr uint32_t tris = 0x80600100;

struct Prepared {
    uint8_t* rdram = nullptr;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        // Two 45-degree triangles over their own vertices, both flagged steep (0x2000).
        const float corners[2][3][4] = {{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 4, 0, 0}},
                                        {{0, 0, 0, 0}, {0, 4, 4, 0}, {4, 0, 0, 0}}};
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t tri = tris + 32 * t;
            kalvo::write_u16(rdram, tri + 2, 0x2000);
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t v = vertices + 16 * (3 * t + i);
                for (uint32_t c = 0; c < 4; ++c) kalvo::write_f32(rdram, v + 4 * c, corners[t][i][c]);
                kalvo::write_u32(rdram, tri + 4 + 4 * i, v);
            }
        }
        kalvo::write_f32(rdram, 0x800A9B18, 1.0f);  // up of the wall test
        kalvo::write_f32(rdram, 0x800A9B1C, 0.5f);  // its threshold
        kalvo::write_f32(rdram, 0x800A79E4, 1.0f);  // the normalisation's unit
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void wall_faces(benchmark::State& state, bool alternate) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    kalvo_context ctx{};
    uint32_t n = 0;
    for (auto _ : state) {
        const uint32_t tri = tris + 32 * (alternate ? (n++ & 1) : 0);
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(tri)));
        game::floor_wall_faces(p.rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
}

void BM_WallFacesOneTriangle(benchmark::State& state) { wall_faces(state, false); }
void BM_WallFacesTwoAlternating(benchmark::State& state) { wall_faces(state, true); }

}  // namespace

BENCHMARK(BM_WallFacesOneTriangle);
BENCHMARK(BM_WallFacesTwoAlternating);
