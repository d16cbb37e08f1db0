// get_function: the one hash probe behind every indirect call of game code.
// Two sections shaped like the game's, with the 4,000 functions the table will
// reach (3,500 and 500, loaded at their vram), looked up in a scattered order as
// indirect calls would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kalvo/runtime.h"
#include "kalvo/sections.h"

namespace {

template <uint32_t N>
void body(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = N;
}
const kalvo_func g_bodies[4] = {body<0>, body<1>, body<2>, body<3>};

struct GameShapedSections {
    std::vector<kalvo::SectionFunction> functions[2];
    kalvo::CodeSection sections[2];
    std::vector<uint32_t> addresses;

    GameShapedSections() {
        struct Layout {
            uint32_t rom, vram, size, count;
        };
        const Layout layouts[2] = {{0x1000, 0x00200400, 0xC1C00, 3500}, {0xC4000, 0x00400000, 0x16F10, 500}};
        std::mt19937 rng(7);
        for (int s = 0; s < 2; ++s) {
            const Layout& l = layouts[s];
            // Word-aligned offsets spread over the section with uneven gaps.
            std::vector<uint32_t> offsets;
            uint32_t average_gap = l.size / l.count;
            uint32_t offset = 0x100;
            for (uint32_t i = 0; i < l.count; ++i) {
                offsets.push_back(offset);
                offset += 4 * (1 + rng() % (average_gap / 4));
            }
            for (uint32_t i = 0; i < l.count; ++i) {
                functions[s].push_back({g_bodies[i % 4], offsets[i], 16});
                addresses.push_back(l.vram + offsets[i]);
            }
            sections[s] = {l.rom, l.vram, l.size, functions[s].data(), functions[s].size(), nullptr, 0,
                           static_cast<uint64_t>(s), 0};
        }
        kalvo::register_code_sections({sections, 2, 2}, {nullptr, 0});
        kalvo::reset_code_sections();
        for (const Layout& l : layouts) kalvo::load_code_sections(l.rom, l.vram, l.size);
        std::shuffle(addresses.begin(), addresses.end(), rng);
    }
};

GameShapedSections& game_sections() {
    static GameShapedSections sections;
    return sections;
}

void BM_GetFunction(benchmark::State& state) {
    GameShapedSections& game = game_sections();
    size_t i = 0;
    const size_t n = game.addresses.size();
    for (auto _ : state) {
        kalvo_func f = kalvo::get_function(game.addresses[i]);
        benchmark::DoNotOptimize(f);
        if (++i == n) i = 0;
    }
    state.counters["functions"] = static_cast<double>(n);
}
BENCHMARK(BM_GetFunction);

// The same lookups with each result called, as an indirect call does.
void BM_GetFunctionAndCall(benchmark::State& state) {
    GameShapedSections& game = game_sections();
    kalvo_context ctx{};
    size_t i = 0;
    const size_t n = game.addresses.size();
    for (auto _ : state) {
        kalvo::get_function(game.addresses[i])(nullptr, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
        if (++i == n) i = 0;
    }
}
BENCHMARK(BM_GetFunctionAndCall);

}  // namespace
