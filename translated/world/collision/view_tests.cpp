// What a camera view can see: its six bounding planes built from the eye and
// the far corners, and the tests the drawing code runs before it spends time on
// a box, a point or a point set. A plane is {nx, ny, nz, d}; a point p is on the
// inner side when n . p <= d, so the normals point out of the volume. A NaN in a
// comparison counts against the thing tested: outside for boxes, not inner for
// points.
#include "kernel/calls.h"
#include "math/math.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::set_result_u32;
using kalvo::write_f32;
using namespace collision;

// Game-data float: the parameter of a segment parallel to the plane.
constexpr uint32_t k_parallel_param = 0x800A9A90;
constexpr uint32_t k_plane_bytes = 16;
constexpr uint32_t k_far_plane = 2;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Writes the plane of normal n (normalised in place, a zero vector staying
// zero) whose inner side ends at the point `on`.
void write_plane(uint8_t* rdram, kalvo_context* ctx, uint32_t plane, Vec3 n, Vec3 on) {
    write_vec(rdram, plane, n);
    kernel::call(vec3_normalize, rdram, ctx, {plane});
    write_f32(rdram, plane + 12, dot(read_vec(rdram, plane), on));
}

bool point_inner(uint8_t* rdram, uint32_t plane, Vec3 p) {
    return dot(read_vec(rdram, plane), p) <= read_f32(rdram, plane + 12);
}

float smaller(float a, float b) { return a < b ? a : b; }

// The box's corner deepest inside the plane decides: when even it lies beyond
// d, every corner does.
bool box_outside(uint8_t* rdram, uint32_t plane, uint32_t box) {
    Vec3 n = read_vec(rdram, plane), lo = read_vec(rdram, box), hi = read_vec(rdram, box + 12);
    float sum = smaller(n.x * lo.x, n.x * hi.x) + smaller(n.y * lo.y, n.y * hi.y) + smaller(n.z * lo.z, n.z * hi.z);
    return !(sum <= read_f32(rdram, plane + 12));
}

// Every plane of the list has at least one of the n points on its inner side.
bool points_pass(uint8_t* rdram, uint32_t planes, int32_t n, uint32_t points, bool with_far) {
    if (n <= 0) return false;
    for (uint32_t i = 0; i < 6; ++i) {
        if (i == k_far_plane && !with_far) continue;
        bool any = false;
        for (int32_t k = 0; k < n && !any; ++k)
            any = point_inner(rdram, planes + k_plane_bytes * i, read_vec(rdram, points + 12 * static_cast<uint32_t>(k)));
        if (!any) return false;
    }
    return true;
}
}  // namespace

// cam_build_frustum_planes 0x0026AC08  a0=six planes out a1=eye a2=C1 a3=C2
// sp+0x10=C3 sp+0x14=C4 (the far corners at (+x, +y), (-x, +y), (+x, -y), (-x, -y))
void cam_build_frustum_planes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = reg(ctx, 0);
    Vec3 e = read_vec(rdram, reg(ctx, 1)), c1 = read_vec(rdram, reg(ctx, 2)), c2 = read_vec(rdram, reg(ctx, 3));
    Vec3 c3 = read_vec(rdram, kalvo::arg_u32(rdram, ctx, 4)), c4 = read_vec(rdram, kalvo::arg_u32(rdram, ctx, 5));
    write_plane(rdram, ctx, out + 0x20, cross(sub(c4, c2), sub(c2, c1)), c1);
    write_plane(rdram, ctx, out + 0x00, cross(sub(c3, c1), sub(c1, e)), e);
    write_plane(rdram, ctx, out + 0x10, cross(sub(c2, c4), sub(c4, e)), e);
    write_plane(rdram, ctx, out + 0x30, cross(sub(c4, c3), sub(c3, e)), e);
    write_plane(rdram, ctx, out + 0x40, cross(sub(c1, c2), sub(c2, e)), e);
    // The near plane faces the far one: its unit normal is the far plane's, flipped.
    Vec3 f = read_vec(rdram, out + 0x20);
    Vec3 n = {-f.x, -f.y, -f.z};
    write_vec(rdram, out + 0x50, n);
    write_f32(rdram, out + 0x5C, dot(n, e));
}

// plane_from_points 0x0026AED0  a0=plane out a1=P0 a2=P1 a3=P2
// normal (P2 - P1) x (P1 - P0), normalised; d = n . P0
void plane_from_points(uint8_t* rdram, kalvo_context* ctx) {
    Vec3 p0 = read_vec(rdram, reg(ctx, 1)), p1 = read_vec(rdram, reg(ctx, 2)), p2 = read_vec(rdram, reg(ctx, 3));
    write_plane(rdram, ctx, reg(ctx, 0), cross(sub(p2, p1), sub(p1, p0)), p0);
}

// plane_segment_param 0x0026AF88  a0=plane a1=point P a2=point Q -> f0=t with
// P + t (Q - P) on the plane; a segment parallel to the plane gives the game's constant
void plane_segment_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t plane = reg(ctx, 0);
    Vec3 n = read_vec(rdram, plane);
    float s = dot(n, read_vec(rdram, reg(ctx, 1))), e = dot(n, read_vec(rdram, reg(ctx, 2)));
    if (e == s) return kalvo::set_result_f32(ctx, read_f32(rdram, k_parallel_param));
    kalvo::set_result_f32(ctx, (read_f32(rdram, plane + 12) - s) / (e - s));
}

// cam_point_in_frustum 0x0026B008  a0=six planes a1=point -> v0=1 when inside all six
void cam_point_in_frustum(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t planes = reg(ctx, 0);
    Vec3 p = read_vec(rdram, reg(ctx, 1));
    for (uint32_t i = 0; i < 6; ++i)
        if (!point_inner(rdram, planes + k_plane_bytes * i, p)) return set_result_u32(ctx, 0);
    set_result_u32(ctx, 1);
}

// cam_points_in_frustum 0x0026B068  a0=six planes a1=count a2=points (12 bytes each)
// -> v0=1 when every plane has a point on its inner side; 0 for no points
void cam_points_in_frustum(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, points_pass(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), true) ? 1 : 0);
}

// cam_points_in_frustum_no_far 0x0026B0F4  as cam_points_in_frustum without the far plane
void cam_points_in_frustum_no_far(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, points_pass(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), false) ? 1 : 0);
}

// cam_box_in_frustum 0x0026B194  a0=six planes a1=box {min x, y, z, max x, y, z}
// -> v0=0 as soon as the box lies wholly outside one plane, else 1
void cam_box_in_frustum(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t planes = reg(ctx, 0), box = reg(ctx, 1);
    for (uint32_t i = 0; i < 6; ++i)
        if (box_outside(rdram, planes + k_plane_bytes * i, box)) return set_result_u32(ctx, 0);
    set_result_u32(ctx, 1);
}

// box_in_plane 0x0026B250  a0=plane a1=box -> v0=1 when part of the box is on the inner side
void box_in_plane(uint8_t* rdram, kalvo_context* ctx) {
    set_result_u32(ctx, box_outside(rdram, reg(ctx, 0), reg(ctx, 1)) ? 0 : 1);
}

}  // namespace game
