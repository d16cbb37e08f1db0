// Plan containment and floor height of one collision triangle. A triangle keeps
// console pointers to its three vertices at +4, +8 and +0xC (x, y, z floats).
#include <bit>

#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace collision;

uint32_t vertex(uint8_t* rdram, uint32_t tri, uint32_t i) { return read_u32(rdram, tri + 4 + 4 * i); }
// A float argument that travels as raw bits in an integer register.
float arg_float(const kalvo_context* ctx, int n) { return std::bit_cast<float>(static_cast<uint32_t>(ctx->r[4 + n])); }
}  // namespace

// tri_contains_xz 0x0026D06C  a0=tri a1=x a2=z (float bits) -> v0=1 when (x, z) lies
// in the triangle's plan or on an edge; 1 for no triangle
// Each edge's far vertex comes from the game's next-vertex table; a patched table
// naming a fourth vertex would read a neighbour pointer as a vertex, so its
// entries count modulo 3.
void tri_contains_xz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t tri = static_cast<uint32_t>(ctx->r4);
    float x = arg_float(ctx, 1), z = arg_float(ctx, 2);
    if (tri != 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t a = vertex(rdram, tri, i), b = vertex(rdram, tri, read_u32(rdram, next_vertex + 4 * i) % 3);
            float ax = read_f32(rdram, a), az = read_f32(rdram, a + 8);
            float bx = read_f32(rdram, b), bz = read_f32(rdram, b + 8);
            float c = (x - ax) * (bz - az) + (ax - bx) * (z - az);
            if (c < 0.0f) return kalvo::set_result_u32(ctx, 0);
        }
    }
    kalvo::set_result_u32(ctx, 1);
}

// floor_height_at 0x0026D334  a0=tri a1=x a2=z (float bits) -> f0=height of the
// triangle's plane at (x, z)
// The plane's normal (V1 - V0) x (V2 - V1) is kept for the triangle last asked.
void floor_height_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t tri = static_cast<uint32_t>(ctx->r4);
    float x = arg_float(ctx, 1), z = arg_float(ctx, 2);
    if (tri == 0) return kalvo::set_result_f32(ctx, read_f32(rdram, no_floor_height));
    uint32_t v0 = vertex(rdram, tri, 0), v1 = vertex(rdram, tri, 1), v2 = vertex(rdram, tri, 2);
    if (read_u32(rdram, floor_normal_key) != tri) {
        float d1x = read_f32(rdram, v1) - read_f32(rdram, v0);
        float d1y = read_f32(rdram, v1 + 4) - read_f32(rdram, v0 + 4);
        float d1z = read_f32(rdram, v1 + 8) - read_f32(rdram, v0 + 8);
        float d2x = read_f32(rdram, v2) - read_f32(rdram, v1);
        float d2y = read_f32(rdram, v2 + 4) - read_f32(rdram, v1 + 4);
        float d2z = read_f32(rdram, v2 + 8) - read_f32(rdram, v1 + 8);
        write_f32(rdram, floor_normal, d1y * d2z - d1z * d2y);
        write_f32(rdram, floor_normal + 4, d1z * d2x - d1x * d2z);
        write_f32(rdram, floor_normal + 8, d1x * d2y - d1y * d2x);
    }
    write_u32(rdram, floor_normal_key, tri);
    float nx = read_f32(rdram, floor_normal), ny = read_f32(rdram, floor_normal + 4);
    float nz = read_f32(rdram, floor_normal + 8);
    float y0 = read_f32(rdram, v0 + 4);
    if (ny == 0.0f) {
        float sum = read_f32(rdram, v1 + 4) + y0 + read_f32(rdram, v2 + 4);
        return kalvo::set_result_f32(ctx, sum * read_f32(rdram, vertical_height_factor));
    }
    float h = (read_f32(rdram, v0 + 8) - z) * nz + (read_f32(rdram, v0) - x) * nx + y0 * ny;
    kalvo::set_result_f32(ctx, h / ny);
}

}  // namespace game
