// Quads and plan circles for the contact tests against other actors' boxes and
// cylinders. A quad is four corners (x, y, z) and the normal (V1 - V0) x (V2 - V1)
// at +0x30; its front is the side the normal points to. A circle is {centre,
// radius, radius squared}; only x and z of its centre count.
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::write_f32;
using namespace collision;

constexpr uint32_t k_no_entry_fraction = 0x800A9DFC;
constexpr uint32_t k_vertical_quad_factor = 0x800A9E04;
constexpr uint32_t quad_normal = 0x30;

Vec3 corner(uint8_t* rdram, uint32_t q, uint32_t i) { return read_vec(rdram, q + 12 * i); }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void compute_normal(uint8_t* rdram, uint32_t q) {
    const Vec3 a = corner(rdram, q, 0), b = corner(rdram, q, 1), c = corner(rdram, q, 2);
    const Vec3 d1 = minus(b, a), d2 = minus(c, b);
    write_vec(rdram, q + quad_normal, {d1.y * d2.z - d1.z * d2.y, d1.z * d2.x - d1.x * d2.z, d1.x * d2.y - d1.y * d2.x});
}

bool behind(uint8_t* rdram, uint32_t q, Vec3 p) {
    return dot(minus(p, corner(rdram, q, 0)), read_vec(rdram, q + quad_normal)) < 0.0f;
}

// The front-side entry of A->B: false when the segment runs along the plane or
// comes from its back; else the fraction, not limited to 0..1.
bool front_entry(uint8_t* rdram, uint32_t q, Vec3 a, Vec3 b, float* t) {
    const Vec3 n = read_vec(rdram, q + quad_normal);
    const float d = dot(minus(b, a), n);
    if (d >= 0.0f) return false;
    *t = -dot(minus(a, corner(rdram, q, 0)), n) / d;
    return true;
}

// A quad seen along one axis: coordinates (a, b) of each corner, the edges
// turned by the sign of the normal along the axis.
struct Projection {
    int a, b;           // component indices
    int axis;           // normal component deciding the edge order
    bool forward_if_le; // Vi -> Vj when the normal component is <= 0 (else when >= 0)
    bool border_inside;
};

float component(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

bool inside_projection(uint8_t* rdram, uint32_t q, float u, float v, const Projection& p) {
    const float axis = component(read_vec(rdram, q + quad_normal), p.axis);
    const bool forward = p.forward_if_le ? axis <= 0.0f : axis >= 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t j = (i + 1) & 3;
        const Vec3 from = corner(rdram, q, forward ? i : j), to = corner(rdram, q, forward ? j : i);
        const float fa = component(from, p.a), fb = component(from, p.b);
        const float e = (u - fa) * (component(to, p.b) - fb) + (v - fb) * (fa - component(to, p.a));
        if (p.border_inside ? e < 0.0f : !(e > 0.0f)) return false;
    }
    return true;
}

void box_face(uint8_t* rdram, kalvo_context* ctx, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const uint32_t q = reg(ctx, 0), box = reg(ctx, 1);
    const uint32_t order[4] = {c0, c1, c2, c3};
    for (uint32_t i = 0; i < 4; ++i) write_vec(rdram, q + 12 * i, read_vec(rdram, box + 12 * order[i]));
    compute_normal(rdram, q);
}

bool circle_contains(uint8_t* rdram, uint32_t circle, Vec3 p) {
    const float dx = read_f32(rdram, circle) - p.x, dz = read_f32(rdram, circle + 8) - p.z;
    return dx * dx + dz * dz <= read_f32(rdram, circle + 0x10);
}
}  // namespace

// coll_quad_compute_normal 0x002790E8  a0=quad: the normal at +0x30
void coll_quad_compute_normal(uint8_t* rdram, kalvo_context* ctx) { compute_normal(rdram, reg(ctx, 0)); }

// coll_quad_point_behind 0x00279150  a0=quad a1=point -> v0=1 when (P - V0) . N < 0
void coll_quad_point_behind(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, behind(rdram, reg(ctx, 0), read_vec(rdram, reg(ctx, 1))));
}

// coll_segment_crosses_plane 0x002791C0  a0=quad a1=A a2=B -> v0=1 when exactly one lies behind
void coll_segment_crosses_plane(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t q = reg(ctx, 0);
    kalvo::set_result_u32(ctx, behind(rdram, q, read_vec(rdram, reg(ctx, 1))) !=
                                   behind(rdram, q, read_vec(rdram, reg(ctx, 2))));
}

// coll_quad_segment_t 0x002792A0  a0=quad a1=A a2=B a3=fraction out -> v0=1 on a front-side entry
void coll_quad_segment_t(uint8_t* rdram, kalvo_context* ctx) {
    float t = 0.0f;
    const bool hit = front_entry(rdram, reg(ctx, 0), read_vec(rdram, reg(ctx, 1)), read_vec(rdram, reg(ctx, 2)), &t);
    write_f32(rdram, reg(ctx, 3), hit ? t : read_f32(rdram, k_no_entry_fraction));
    kalvo::set_result_u32(ctx, hit);
}

// coll_segment_crosses_edge 0x00279388  a0=quad a1=A a2=B a3=point out -> v0=1 on a
// front-side entry, the entry point written
void coll_segment_crosses_edge(uint8_t* rdram, kalvo_context* ctx) {
    const Vec3 a = read_vec(rdram, reg(ctx, 1)), b = read_vec(rdram, reg(ctx, 2));
    float t = 0.0f;
    const bool hit = front_entry(rdram, reg(ctx, 0), a, b, &t);
    if (hit) write_vec(rdram, reg(ctx, 3), {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
    kalvo::set_result_u32(ctx, hit);
}

// coll_point_in_quad_3d 0x002794A4  a0=quad a1-a3=x, y, z (float bits) -> v0=1 when
// the point's projection lies inside a rectangular quad or on its border
void coll_point_in_quad_3d(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t q = reg(ctx, 0);
    const Vec3 p{arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2), arg_float(rdram, ctx, 3)};
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 vi = corner(rdram, q, i), vj = corner(rdram, q, (i + 1) & 3);
        if (dot(minus(vj, vi), minus(p, vi)) < 0.0f) return kalvo::set_result_u32(ctx, 0);
    }
    kalvo::set_result_u32(ctx, 1);
}

// coll_point_in_quad_yz 0x00279588  a0=quad a1=y a2=z -> v0=1 inside seen along x (border inside)
void coll_point_in_quad_yz(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, inside_projection(rdram, reg(ctx, 0), arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2),
                                                  {1, 2, 0, true, true}));
}

// coll_point_in_quad 0x00279640  a0=quad a1=x a2=z -> v0=1 inside seen from above (border outside)
void coll_point_in_quad(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, inside_projection(rdram, reg(ctx, 0), arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2),
                                                  {0, 2, 1, false, false}));
}

// coll_point_in_quad_xy 0x002796F8  a0=quad a1=x a2=y -> v0=1 inside seen along z (border inside)
void coll_point_in_quad_xy(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, inside_projection(rdram, reg(ctx, 0), arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2),
                                                  {0, 1, 2, true, true}));
}

// coll_quad_height_at 0x002797B0  a0=quad a1=x a2=z -> f0=height of the quad's plane;
// a vertical quad answers its corners' heights times the game's factor
void coll_quad_height_at(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t q = reg(ctx, 0);
    const float x = arg_float(rdram, ctx, 1), z = arg_float(rdram, ctx, 2);
    const Vec3 n = read_vec(rdram, q + quad_normal), v0 = corner(rdram, q, 0);
    if (n.y == 0.0f) {
        const float sum = v0.y + corner(rdram, q, 1).y + corner(rdram, q, 2).y + corner(rdram, q, 3).y;
        return kalvo::set_result_f32(ctx, sum * read_f32(rdram, k_vertical_quad_factor));
    }
    kalvo::set_result_f32(ctx, ((v0.z - z) * n.z + (v0.x - x) * n.x + v0.y * n.y) / n.y);
}

// coll_quad_translate 0x00279870  a0=quad a1=offset: added to the four corners
void coll_quad_translate(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t q = reg(ctx, 0);
    const Vec3 d = read_vec(rdram, reg(ctx, 1));
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3 c = corner(rdram, q, i);
        write_vec(rdram, q + 12 * i, {c.x + d.x, c.y + d.y, c.z + d.z});
    }
}

// The faces of an eight-corner box (corners 0-3 the top ring, k + 4 below k):
// a0=quad out a1=box; every normal points out of the box.
void coll_quad_normal(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 0, 1, 2, 3); }      // 0x002798DC
void coll_box_face_xmin(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 0, 3, 7, 4); }    // 0x002799A8
void coll_box_face_xmax(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 2, 1, 5, 6); }    // 0x00279A74
void coll_box_face_zmin(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 3, 2, 6, 7); }    // 0x00279B40
void coll_box_face_zmax(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 4, 5, 1, 0); }    // 0x00279C0C
void coll_box_face_bottom(uint8_t* rdram, kalvo_context* ctx) { box_face(rdram, ctx, 7, 6, 5, 4); }  // 0x00279CD8

// coll_circle_set 0x00279DA4  a0=circle out a1=centre a2=radius (float bits)
void coll_circle_set(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t circle = reg(ctx, 0);
    const float r = arg_float(rdram, ctx, 2);
    write_vec(rdram, circle, read_vec(rdram, reg(ctx, 1)));
    write_f32(rdram, circle + 0xC, r);
    write_f32(rdram, circle + 0x10, r * r);
}

// coll_circle_contains_xz 0x00279DD0  a0=circle a1=point -> v0=1 inside or on the circle in plan
void coll_circle_contains_xz(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, circle_contains(rdram, reg(ctx, 0), read_vec(rdram, reg(ctx, 1))));
}

// coll_segment_crosses_circle 0x00279E14  a0=circle a1=A a2=B -> v0=1 when exactly one is inside
void coll_segment_crosses_circle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t circle = reg(ctx, 0);
    kalvo::set_result_u32(ctx, circle_contains(rdram, circle, read_vec(rdram, reg(ctx, 1))) !=
                                   circle_contains(rdram, circle, read_vec(rdram, reg(ctx, 2))));
}

}  // namespace game
