// Plane tests the effects and layers use: where a segment crosses a plane, and
// whether a box lies wholly outside one of a view's six frustum planes. A plane
// is {normal x, y, z, distance}; a point p is inside when dot(normal, p) <=
// distance.
#include "rendering/camera.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;

// Game-data float: the parameter of a segment parallel to the plane.
constexpr uint32_t k_parallel_param = 0x800A9A90;

float dot(uint8_t* rdram, uint32_t plane, float x, float y, float z) {
    return read_f32(rdram, plane) * x + read_f32(rdram, plane + 4) * y + read_f32(rdram, plane + 8) * z;
}
float dot_point(uint8_t* rdram, uint32_t plane, uint32_t p) {
    return dot(rdram, plane, read_f32(rdram, p), read_f32(rdram, p + 4), read_f32(rdram, p + 8));
}
}  // namespace

// plane_segment_param 0x0026AF88  a0=plane a1=point A a2=point B -> f0=t with
// A + t (B - A) on the plane
void plane_segment_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t plane = kalvo::arg_u32(rdram, ctx, 0);
    float na = dot_point(rdram, plane, kalvo::arg_u32(rdram, ctx, 1));
    float nb = dot_point(rdram, plane, kalvo::arg_u32(rdram, ctx, 2));
    if (na == nb) return kalvo::set_result_f32(ctx, read_f32(rdram, k_parallel_param));
    kalvo::set_result_f32(ctx, (read_f32(rdram, plane + 12) - na) / (nb - na));
}

// cam_box_in_frustum 0x0026B194  a0=six planes a1=box {min x, y, z, max x, y, z}
// -> v0=0 when the box lies wholly outside one plane, else 1
// The box corner deepest inside a plane decides: when even it is outside, all are.
void cam_box_in_frustum(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t planes = kalvo::arg_u32(rdram, ctx, 0), box = kalvo::arg_u32(rdram, ctx, 1);
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t plane = planes + 16 * i;
        float corner[3];
        for (uint32_t axis = 0; axis < 3; ++axis)
            corner[axis] = read_f32(rdram, box + 4 * axis + (read_f32(rdram, plane + 4 * axis) < 0.0f ? 12 : 0));
        if (dot(rdram, plane, corner[0], corner[1], corner[2]) > read_f32(rdram, plane + 12))
            return kalvo::set_result_u32(ctx, 0);
    }
    kalvo::set_result_u32(ctx, 1);
}

}  // namespace game
