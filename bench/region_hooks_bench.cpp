// The region hooks through the move with collision: 1,000 moves of a mover with
// a body (both the path and the radius hook in the hook list) in the middle of
// a level of 20,000 triangles beside the same moves in a level of 2,000. The
// walks stay near the step, so the large level should take at most 1.5 times
// the small one's time.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "sections.h"
#include "world/collision/collision.h"

namespace {

constexpr uint32_t world = 0x800C2A80;
constexpr uint32_t block = 0x80600000;
constexpr uint32_t mover = 0x80500000, cls = 0x80500400;
constexpr uint32_t hook_list = 0x800B1F80;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t moves = 1000;

void put(uint8_t* rdram, uint32_t a, uint32_t v) { kalvo::write_u32(rdram, a, v); }
void put_f(uint8_t* rdram, uint32_t a, float v) { kalvo::write_f32(rdram, a, v); }

// The constants the move, the responses and the hooks read (as the tests' kit has them).
void constants(uint8_t* rdram) {
    const std::pair<uint32_t, float> values[] = {
        {0x800A9B18, 1.0f},  {0x800A9B1C, 0.5f},  {0x800A9B2C, 1.0f},   {0x800A9B30, 1.0f},  {0x800A9B38, -30000.0f},
        {0x800A9B3C, 0.25f}, {0x800A9B40, -1.0f}, {0x800A9D68, 1.0f},   {0x800A9D6C, 1.0f},  {0x800A9D70, 1.0f},
        {0x800A9D74, 0.9f},  {0x800A9D78, 0.5f},  {0x800A9D7C, 1.0f},   {0x800A9D80, 0.01f}, {0x800A9D84, 5.0f},
        {0x800A9DF8, 1.0f},  {0x800A9D88, 0.0f},  {0x800A9D8C, 0.5f},   {0x800A9D90, 0.01f}, {0x800A9D94, 0.0001f},
        {0x800A9DE0, 1.0f},  {0x800A9DF4, 2.0f},  {0x800A9E50, 1.0f},   {0x800A9E54, 2.0f},  {0x800A9E5C, 1.0f},
        {0x800A9E68, -1.0f}, {0x800A9E74, 2.0f},  {0x800A9E7C, 2.0f},   {0x800A9E88, 2.0f},  {0x800AB698, 1.0f},
        {0x800A79E4, 1.0f},
    };
    for (uint32_t a = 0x800A9DB4; a < 0x800A9DE0; a += 4) put_f(rdram, a, 1.0f);
    for (const auto& [a, v] : values) put_f(rdram, a, v);
    for (uint32_t i = 0; i < 3; ++i) put(rdram, 0x800A9A98 + 4 * i, (i + 1) % 3);
}

// A flat grid of w x d unit quads at y = 0, two triangles each, every shared
// edge linked; one surface and one floor cell.
void grid(uint8_t* rdram, uint32_t w, uint32_t d) {
    const uint32_t nv = (w + 1) * (d + 1), nt = 2 * w * d;
    const uint32_t sizes[4] = {8 + 100, 8 + 16 * nv, 8 + 32 * nt, 8 + 20};
    uint32_t offset = 4 + 4 * 5;
    put(rdram, block, 4);
    for (uint32_t i = 0; i < 4; ++i) put(rdram, block + 4 + 4 * i, offset), offset += sizes[i];
    put(rdram, block + 4 + 16, offset);
    for (uint32_t a = block + 24; a < block + offset; a += 4) put(rdram, a, 0);
    auto entry = [&](uint32_t i) { return block + kalvo::read_u32(rdram, block + 4 + 4 * i); };
    const uint32_t s = entry(0), v = entry(1), t = entry(2), c = entry(3);
    put(rdram, s, 100), put(rdram, s + 4, 1);
    put(rdram, v + 4, nv);
    put(rdram, t, 32), put(rdram, t + 4, nt);
    put(rdram, c + 4, 1);
    put_f(rdram, c + 8, 0), put_f(rdram, c + 12, 0), put_f(rdram, c + 16, float(w)), put_f(rdram, c + 20, float(d));
    put(rdram, c + 24, nt);
    auto vertex = [&](uint32_t x, uint32_t z) { return v + 8 + 16 * (z * (w + 1) + x); };
    for (uint32_t z = 0; z <= d; ++z)
        for (uint32_t x = 0; x <= w; ++x) put_f(rdram, vertex(x, z), float(x)), put_f(rdram, vertex(x, z) + 8, float(z));
    auto tri = [&](uint32_t x, uint32_t z, uint32_t k) { return t + 8 + 32 * (2 * (z * w + x) + k); };
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t x = 0; x < w; ++x) {
            // Lower (x, z), (x, z+1), (x+1, z); upper (x+1, z+1), (x+1, z), (x, z+1), wound as the level's are.
            const uint32_t lo = tri(x, z, 0), up = tri(x, z, 1);
            const uint32_t lv[3] = {vertex(x, z), vertex(x, z + 1), vertex(x + 1, z)};
            const uint32_t uv[3] = {vertex(x + 1, z + 1), vertex(x + 1, z), vertex(x, z + 1)};
            for (uint32_t k = 0; k < 3; ++k) put(rdram, lo + 4 + 4 * k, lv[k]), put(rdram, up + 4 + 4 * k, uv[k]);
            put(rdram, lo + 0x10, x > 0 ? tri(x - 1, z, 1) : 0);
            put(rdram, lo + 0x14, up);
            put(rdram, lo + 0x18, z > 0 ? tri(x, z - 1, 1) : 0);
            put(rdram, up + 0x10, x + 1 < w ? tri(x + 1, z, 0) : 0);
            put(rdram, up + 0x14, lo);
            put(rdram, up + 0x18, z + 1 < d ? tri(x, z + 1, 0) : 0);
        }
    put(rdram, world + 0x5C, block);
    for (uint32_t a = 0x800B1960; a <= 0x800B1970; a += 4) put(rdram, a, 0);
}

// The triangle of the grid under (x, z).
uint32_t tri_at(uint8_t* rdram, uint32_t w, float x, float z) {
    const uint32_t t = block + kalvo::read_u32(rdram, block + 4 + 8) + 8;
    const uint32_t qx = uint32_t(x), qz = uint32_t(z);
    const bool upper = (x - float(qx)) + (z - float(qz)) > 1.0f;
    return t + 32 * (2 * (qz * w + qx) + (upper ? 1 : 0));
}

struct Prepared {
    uint8_t* rdram = nullptr;
    std::vector<kalvo::CodeSection> sections;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        const kalvo::SectionTable game = game::code_sections();
        sections.assign(game.sections, game.sections + game.count);
        kalvo::register_code_sections({sections.data(), sections.size(), sections.size()}, {nullptr, 0});
        kalvo::reset_code_sections();
        for (const kalvo::CodeSection& s : sections)
            kalvo::load_code_sections(s.rom_offset, s.vram, static_cast<uint32_t>(s.size));
        constants(rdram);
        put(rdram, 0x800EA264, 0x800EA4C8);
        put(rdram, hook_list, 0x0027C8E8);
        put(rdram, hook_list + 4, 0x0027C748);
        put(rdram, hook_list + 8, 0);
        // Grounded, with a body; walls slide (type 4), floors follow (type 1).
        put(rdram, cls, 0x1000 | 0x2 | 0x10 | 0x6000);
        kalvo::write_u8(rdram, cls + 4, 0), kalvo::write_u8(rdram, cls + 5, 4), kalvo::write_u8(rdram, cls + 6, 1);
        kalvo::write_u8(rdram, mover, 2);
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void region_moves(benchmark::State& state, uint32_t w, uint32_t d) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    grid(p.rdram, w, d);
    const float cx = float(w / 2) + 0.25f, cz = float(d / 2) + 0.25f;
    kalvo_context ctx{};
    for (auto _ : state) {
        // A walk around the level's middle: steps of a few triangles each way.
        for (uint32_t i = 0; i < moves; ++i) {
            const float x = cx + float(int(i % 7) - 3) * 0.3f, z = cz + float(int(i % 5) - 2) * 0.3f;
            put_f(p.rdram, mover + 4, x), put_f(p.rdram, mover + 8, 0), put_f(p.rdram, mover + 12, z);
            put(p.rdram, mover + 0x10, tri_at(p.rdram, w, x, z));
            ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_top - 0x20)));
            const float tx = x + float(int(i % 3) - 1) * 1.7f, tz = z + float(int(i % 4) - 1) * 1.3f;
            kalvo::set_arg_u32(p.rdram, &ctx, 0, mover);
            kalvo::set_arg_u32(p.rdram, &ctx, 1, std::bit_cast<uint32_t>(tx));
            kalvo::set_arg_u32(p.rdram, &ctx, 2, 0);
            kalvo::set_arg_u32(p.rdram, &ctx, 3, std::bit_cast<uint32_t>(tz));
            kalvo::set_arg_u32(p.rdram, &ctx, 4, cls);
            game::coll_move(p.rdram, &ctx);
            benchmark::DoNotOptimize(ctx.r2);
        }
    }
}

void BM_RegionMovesLevel2000(benchmark::State& state) { region_moves(state, 50, 20); }
void BM_RegionMovesLevel20000(benchmark::State& state) { region_moves(state, 100, 100); }

}  // namespace

// A mover's body: the depth the radius hook asks of the actor services (the link wraps it).
extern "C" void __wrap__ZN4game11actor_depthEPhP13kalvo_context(uint8_t*, kalvo_context* ctx) {
    ctx->f0.fl = 0.25f;
}

BENCHMARK(BM_RegionMovesLevel2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionMovesLevel20000)->Unit(benchmark::kMillisecond);
