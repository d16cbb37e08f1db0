// The floor queries over a level built from any level data: the input gives a
// placement byte, three query points, the count words of the collision block's
// vertices, triangles and floor cells, then the vertices, the level's 20-byte
// triangles (surface, flags, vertex and neighbour indices) and the floor cells
// (plan bounds and triangle count). The collision block is assembled as the
// level load leaves it, its triangles built from the level's by the game's own
// builder, and lies against a page nothing may read, after its end or before
// its start by the input's choice. The floor searches, the height, the walls
// and the materials of what they find must neither crash, hang nor read outside
// the block, whatever the counts, bounds and indices say.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "game_kit.h"
#include "kalvo/memory.h"
#include "kalvo/runtime.h"
#include "kernel/world.h"
#include "resource_kit.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace {

constexpr uint32_t world = 0x800C2A80;
constexpr uint32_t collision_word = world + 0x5C;
constexpr uint32_t scratch = 0x80300000;  // the level triangle being built
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t max_vertices = 128, max_tris = 128, max_cells = 64;
constexpr uint32_t surfaces = 2, surface_bytes = 100, tri_bytes = 32, cell_bytes = 20, vertex_bytes = 16;

void put(uint8_t* rdram, uint32_t a, uint32_t v) { kalvo::write_u32(rdram, a, v); }
uint32_t call(uint8_t* rdram, kalvo_func f, std::initializer_list<uint32_t> args) {
    return fuzz::call_game(rdram, f, stack_top, args);
}
uint32_t at_most(uint32_t v, uint32_t limit) { return v < limit ? v : limit; }

// The game-data words the queries read, as the game's data holds them.
void constants(uint8_t* rdram) {
    for (uint32_t i = 0; i < 3; ++i) put(rdram, game::collision::next_vertex + 4 * i, (i + 1) % 3);
    kalvo::write_f32(rdram, game::collision::no_floor_height, -30000.0f);
    kalvo::write_f32(rdram, game::collision::vertical_height_factor, 0.25f);
    kalvo::write_f32(rdram, 0x800A9B18, 1.0f);  // the wall test's up and threshold
    kalvo::write_f32(rdram, 0x800A9B1C, 0.5f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static uint8_t* const rdram = fuzz::guarded_memory();
    if (rdram == nullptr) __builtin_trap();
    fuzz::Input in(bytes, size);
    constants(rdram);
    const uint8_t placement = in.byte();
    uint32_t points[3][3];
    for (auto& p : points)
        for (uint32_t& c : p) c = in.word();
    const uint32_t vertex_word = in.word(), tri_word = in.word(), cell_word = in.word();
    const uint32_t nv = at_most(vertex_word, max_vertices), nt = at_most(tri_word, max_tris);
    const uint32_t nc = at_most(cell_word, max_cells);

    // The block: a four-entry offset table, then surfaces, vertices, triangles and cells.
    const uint32_t sizes[4] = {8 + surfaces * surface_bytes, 8 + nv * vertex_bytes, 8 + nt * tri_bytes,
                               8 + nc * cell_bytes};
    const uint32_t header = 4 + 4 * 5;
    uint32_t total = header;
    for (uint32_t s : sizes) total += s;
    const uint32_t block = placement & 1 ? fuzz::k_area : fuzz::k_guard_high - total;
    for (uint32_t i = 0; i < total; ++i) kalvo::write_u8(rdram, block + i, 0);
    put(rdram, block, 4);
    uint32_t offset = header;
    for (uint32_t i = 0; i < 4; ++i) {
        put(rdram, block + 4 + 4 * i, offset);
        offset += sizes[i];
    }
    put(rdram, block + 4 + 4 * 4, offset);
    const uint32_t s = block + header, v = s + sizes[0], t = v + sizes[1], c = t + sizes[2];
    put(rdram, s, surface_bytes), put(rdram, s + 4, surfaces);
    for (uint32_t i = 0; i < surfaces * surface_bytes; ++i) kalvo::write_u8(rdram, s + 8 + i, in.byte());
    put(rdram, v, vertex_bytes), put(rdram, v + 4, vertex_word);
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t k = 0; k < 3; ++k) put(rdram, v + 8 + vertex_bytes * i + 4 * k, in.word());
    put(rdram, t, tri_bytes), put(rdram, t + 4, tri_word);
    for (uint32_t i = 0; i < nt; ++i) {
        for (uint32_t k = 0; k < 20; ++k) kalvo::write_u8(rdram, scratch + k, in.byte());
        call(rdram, game::tri_build_from_level,
             {t + 8 + tri_bytes * i, scratch, v + 8, nv, t + 8, nt});
    }
    put(rdram, c, cell_bytes), put(rdram, c + 4, cell_word);
    for (uint32_t i = 0; i < nc * cell_bytes; i += 4) put(rdram, c + 8 + i, in.word());
    put(rdram, collision_word, block);

    for (const auto& p : points) {
        const uint32_t found = call(rdram, game::world_find_floor_tri, {world, p[0], p[1], p[2]});
        const uint32_t below = call(rdram, game::floor_find_below, {0, p[0], p[1], p[2]});
        for (uint32_t tri : {found, below}) {
            if (tri == 0) continue;
            call(rdram, game::floor_height_at, {tri, p[0], p[2]});
            call(rdram, game::floor_wall_faces, {tri});
            call(rdram, game::tri_floor_material, {tri});
            call(rdram, game::tri_wall_material, {tri});
        }
    }
    return 0;
}
