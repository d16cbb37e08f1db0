// The collision core: triangle queries and normal caches, the move with
// collision and its hit records, plane and cylinder responses, quads and
// circles, triangle geometry, and walks over the triangle graph. Every routine
// takes its arguments in the context's registers and the console stack as the
// game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <bit>
#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- floor.cpp: triangle queries --------------------------------------------------------
KALVO_FUNC void floor_wall_faces(uint8_t* rdram, kalvo_context* ctx);      // 0x0026C818
KALVO_FUNC void floor_find_below(uint8_t* rdram, kalvo_context* ctx);      // 0x0026C988
KALVO_FUNC void tri_normal(uint8_t* rdram, kalvo_context* ctx);            // 0x0026D128
KALVO_FUNC void tri_unit_normal(uint8_t* rdram, kalvo_context* ctx);       // 0x0026D1F4
KALVO_FUNC void tri_upper_normal(uint8_t* rdram, kalvo_context* ctx);      // 0x0026D488
KALVO_FUNC void tri_floor_material(uint8_t* rdram, kalvo_context* ctx);    // 0x0026D5B4
KALVO_FUNC void tri_wall_material(uint8_t* rdram, kalvo_context* ctx);     // 0x0026D5E8
KALVO_FUNC void tri_level_crossing(uint8_t* rdram, kalvo_context* ctx);    // 0x0026D61C
KALVO_FUNC void vertex_scale(uint8_t* rdram, kalvo_context* ctx);          // 0x0026CFB4
KALVO_FUNC void tri_build_from_level(uint8_t* rdram, kalvo_context* ctx);  // 0x0026D000

// ---- move.cpp: the move with collision -------------------------------------------------
KALVO_FUNC void coll_move(uint8_t* rdram, kalvo_context* ctx);            // 0x00276E38
KALVO_FUNC void coll_ground_follow(uint8_t* rdram, kalvo_context* ctx);   // 0x00278D18
KALVO_FUNC void coll_hit_reset(uint8_t* rdram, kalvo_context* ctx);       // 0x00279000
KALVO_FUNC void coll_hit_copy_out(uint8_t* rdram, kalvo_context* ctx);    // 0x00279024
KALVO_FUNC void coll_stick_to_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x0027908C
KALVO_FUNC void coll_query_reset(uint8_t* rdram, kalvo_context* ctx);     // 0x0027D14C
KALVO_FUNC void coll_class_init(uint8_t* rdram, kalvo_context* ctx);      // 0x0027D178

// ---- response.cpp: plane and cylinder responses ----------------------------------------
KALVO_FUNC void func_00277AA8(uint8_t* rdram, kalvo_context* ctx);           // 0x00277AA8
KALVO_FUNC void coll_cylinder_response(uint8_t* rdram, kalvo_context* ctx);  // 0x0027831C

// ---- quads.cpp: quads, box faces and circles -------------------------------------------
KALVO_FUNC void coll_quad_compute_normal(uint8_t* rdram, kalvo_context* ctx);     // 0x002790E8
KALVO_FUNC void coll_quad_point_behind(uint8_t* rdram, kalvo_context* ctx);       // 0x00279150
KALVO_FUNC void coll_segment_crosses_plane(uint8_t* rdram, kalvo_context* ctx);   // 0x002791C0
KALVO_FUNC void coll_quad_segment_t(uint8_t* rdram, kalvo_context* ctx);          // 0x002792A0
KALVO_FUNC void coll_segment_crosses_edge(uint8_t* rdram, kalvo_context* ctx);    // 0x00279388
KALVO_FUNC void coll_point_in_quad_3d(uint8_t* rdram, kalvo_context* ctx);        // 0x002794A4
KALVO_FUNC void coll_point_in_quad_yz(uint8_t* rdram, kalvo_context* ctx);        // 0x00279588
KALVO_FUNC void coll_point_in_quad(uint8_t* rdram, kalvo_context* ctx);           // 0x00279640
KALVO_FUNC void coll_point_in_quad_xy(uint8_t* rdram, kalvo_context* ctx);        // 0x002796F8
KALVO_FUNC void coll_quad_height_at(uint8_t* rdram, kalvo_context* ctx);          // 0x002797B0
KALVO_FUNC void coll_quad_translate(uint8_t* rdram, kalvo_context* ctx);          // 0x00279870
KALVO_FUNC void coll_quad_normal(uint8_t* rdram, kalvo_context* ctx);             // 0x002798DC
KALVO_FUNC void coll_box_face_xmin(uint8_t* rdram, kalvo_context* ctx);           // 0x002799A8
KALVO_FUNC void coll_box_face_xmax(uint8_t* rdram, kalvo_context* ctx);           // 0x00279A74
KALVO_FUNC void coll_box_face_zmin(uint8_t* rdram, kalvo_context* ctx);           // 0x00279B40
KALVO_FUNC void coll_box_face_zmax(uint8_t* rdram, kalvo_context* ctx);           // 0x00279C0C
KALVO_FUNC void coll_box_face_bottom(uint8_t* rdram, kalvo_context* ctx);         // 0x00279CD8
KALVO_FUNC void coll_circle_set(uint8_t* rdram, kalvo_context* ctx);              // 0x00279DA4
KALVO_FUNC void coll_circle_contains_xz(uint8_t* rdram, kalvo_context* ctx);      // 0x00279DD0
KALVO_FUNC void coll_segment_crosses_circle(uint8_t* rdram, kalvo_context* ctx);  // 0x00279E14

// ---- geometry.cpp: triangle geometry ---------------------------------------------------
KALVO_FUNC void tri_upper_unit_normal(uint8_t* rdram, kalvo_context* ctx);  // 0x0026B2E8
KALVO_FUNC void tri_upper_height(uint8_t* rdram, kalvo_context* ctx);       // 0x0026B494
KALVO_FUNC void tri_slope_accel(uint8_t* rdram, kalvo_context* ctx);        // 0x0026B648
KALVO_FUNC void tri_climb_cos(uint8_t* rdram, kalvo_context* ctx);          // 0x0026B7D4
KALVO_FUNC void tri_slope_angle(uint8_t* rdram, kalvo_context* ctx);        // 0x0026BAC0
KALVO_FUNC void tri_segment_hit(uint8_t* rdram, kalvo_context* ctx);        // 0x0026BDF8
KALVO_FUNC void tri_upper_segment_hit(uint8_t* rdram, kalvo_context* ctx);  // 0x0026BFF0
KALVO_FUNC void tri_tilt_quat(uint8_t* rdram, kalvo_context* ctx);          // 0x0026C218
KALVO_FUNC void tri_upper_tilt_quat(uint8_t* rdram, kalvo_context* ctx);    // 0x0026C490
KALVO_FUNC void tri_edge_quat(uint8_t* rdram, kalvo_context* ctx);          // 0x0026C5EC

// ---- walks.cpp: region walks, centroids, headings, boxes -------------------------------
KALVO_FUNC void tri_centroid_distance(uint8_t* rdram, kalvo_context* ctx);      // 0x0026CD20
KALVO_FUNC void bounds3_from_points(uint8_t* rdram, kalvo_context* ctx);        // 0x0026CEB0
KALVO_FUNC void tri_edge_heading(uint8_t* rdram, kalvo_context* ctx);           // 0x0026D714
KALVO_FUNC void tri_edge_normal(uint8_t* rdram, kalvo_context* ctx);            // 0x0026D7DC
KALVO_FUNC void tri_wall_yaw(uint8_t* rdram, kalvo_context* ctx);               // 0x0026D908
KALVO_FUNC void tri_region_mark(uint8_t* rdram, kalvo_context* ctx);            // 0x0026DA30
KALVO_FUNC void tri_region_unmark(uint8_t* rdram, kalvo_context* ctx);          // 0x0026DA64
KALVO_FUNC void tri_region_set_height(uint8_t* rdram, kalvo_context* ctx);      // 0x0026DA98
KALVO_FUNC void tri_region_mark_walk(uint8_t* rdram, kalvo_context* ctx);       // 0x0026DAC0
KALVO_FUNC void tri_region_unmark_walk(uint8_t* rdram, kalvo_context* ctx);     // 0x0026DB44
KALVO_FUNC void tri_region_set_height_walk(uint8_t* rdram, kalvo_context* ctx); // 0x0026DBC8
KALVO_FUNC void floor_tri_centroid(uint8_t* rdram, kalvo_context* ctx);         // 0x0026DCB8
KALVO_FUNC void tri_flood_clear_8000(uint8_t* rdram, kalvo_context* ctx);       // 0x0026DD9C
KALVO_FUNC void tri_flood_clear_1000(uint8_t* rdram, kalvo_context* ctx);       // 0x0026DE30
KALVO_FUNC void coll_empty_a(uint8_t* rdram, kalvo_context* ctx);               // 0x0026DE98
KALVO_FUNC void bounds3_extend(uint8_t* rdram, kalvo_context* ctx);             // 0x0026DEA0
KALVO_FUNC void rect_extend_xz(uint8_t* rdram, kalvo_context* ctx);             // 0x0026DFA4
KALVO_FUNC void coll_empty_b(uint8_t* rdram, kalvo_context* ctx);               // 0x0026E034

// ---- passability.cpp: whether a mover may cross a triangle's edge ----------------------
KALVO_FUNC void coll_edge_passable(uint8_t* rdram, kalvo_context* ctx);  // 0x002785F4

// ---- scenery.cpp: the scenery hook and the segment-box fractions ----------------------
KALVO_FUNC void coll_segment_box_t(uint8_t* rdram, kalvo_context* ctx);    // 0x002775D0
KALVO_FUNC void coll_segment_rect_t(uint8_t* rdram, kalvo_context* ctx);   // 0x002778F8
KALVO_FUNC void coll_hook_scenery(uint8_t* rdram, kalvo_context* ctx);     // 0x00279E88
KALVO_FUNC void coll_scenery_triangle(uint8_t* rdram, kalvo_context* ctx);  // 0x0027A2F4
KALVO_FUNC void coll_scenery_dl_walk(uint8_t* rdram, kalvo_context* ctx);  // 0x0027A5D0
KALVO_FUNC void coll_sort_swap_a(uint8_t* rdram, kalvo_context* ctx);      // 0x0027A950
KALVO_FUNC void coll_sort_cmp_a(uint8_t* rdram, kalvo_context* ctx);       // 0x0027A98C
KALVO_FUNC void coll_scenery_model(uint8_t* rdram, kalvo_context* ctx);    // 0x0027A9B0
KALVO_FUNC void mtx_look_at(uint8_t* rdram, kalvo_context* ctx);           // 0x0027AAB0

// ---- actor_hooks.cpp: the hooks against actors' cylinders and model boxes ------------
KALVO_FUNC void coll_hook_actors(uint8_t* rdram, kalvo_context* ctx);         // 0x0027AD68
KALVO_FUNC void coll_box_faces_hit(uint8_t* rdram, kalvo_context* ctx);       // 0x0027B450
KALVO_FUNC void coll_actor_model(uint8_t* rdram, kalvo_context* ctx);         // 0x0027B88C
KALVO_FUNC void coll_hook_actor_models(uint8_t* rdram, kalvo_context* ctx);   // 0x0027BC94
KALVO_FUNC void box_corners_from_bounds(uint8_t* rdram, kalvo_context* ctx);  // 0x0027BF94
KALVO_FUNC void coll_sort_swap_b(uint8_t* rdram, kalvo_context* ctx);         // 0x0027C058
KALVO_FUNC void coll_sort_cmp_b(uint8_t* rdram, kalvo_context* ctx);          // 0x0027C094

// ---- region_walks.cpp: the hooks over the triangle graph -------------------------------
KALVO_FUNC void coll_region_walk(uint8_t* rdram, kalvo_context* ctx);         // 0x0027C0B8
KALVO_FUNC void coll_hook_region_radius(uint8_t* rdram, kalvo_context* ctx);  // 0x0027C748
KALVO_FUNC void coll_hook_region_path(uint8_t* rdram, kalvo_context* ctx);    // 0x0027C8E8

namespace collision {

// ---- the normal caches: each keeps the triangle whose vector it holds ----------------
inline constexpr uint32_t upper_normal_key = 0x800B1960;
inline constexpr uint32_t upper_unit_key = 0x800B1964;
inline constexpr uint32_t unit_normal_key = 0x800B196C;
inline constexpr uint32_t surface_key = 0x800B1970;
inline constexpr uint32_t surface_cached = 0x800B1974;
inline constexpr uint32_t upper_normal = 0x800E6F28;
inline constexpr uint32_t upper_unit = 0x800E6F38;
inline constexpr uint32_t unit_normal = 0x800E6F58;
// The first and last of the five cache keys, cleared when triangles are rebuilt.
inline constexpr uint32_t first_cache_key = 0x800B1960;
inline constexpr uint32_t cache_keys = 5;

// tri_record fields and flags.
namespace tri {
inline constexpr uint32_t surface = 0x00;
inline constexpr uint32_t flags = 0x02;
inline constexpr uint32_t vertices = 0x04;
inline constexpr uint32_t neighbours = 0x10;
inline constexpr uint32_t parameter = 0x1C;
inline constexpr uint16_t has_level = 0x0001;
inline constexpr uint16_t region_start = 0x0002;
inline constexpr uint16_t region_marker = 0x0004;
inline constexpr uint16_t wall = 0x0008;
inline constexpr uint16_t facing_wall = 0x0010;
inline constexpr uint16_t steep_wall = 0x2000;
}  // namespace tri

// surface_record fields.
namespace surface {
inline constexpr uint32_t level_height = 0x20;
inline constexpr uint32_t flags = 0x44;
inline constexpr uint32_t floor_material = 0x58;
inline constexpr uint32_t wall_material = 0x59;
inline constexpr uint32_t flag_4000 = 0x4000;
inline constexpr uint32_t flag_800000 = 0x800000;
}  // namespace surface

// The current collision query and its default record.
inline constexpr uint32_t current_query = 0x800EA264;
inline constexpr uint32_t default_query = 0x800EA4C8;
// The zero-terminated list of collision hooks.
inline constexpr uint32_t hook_list = 0x800B1F80;

// ---- small vector helpers on console memory ------------------------------------------
struct Vec3 {
    float x, y, z;
};

inline Vec3 read_vec(uint8_t* rdram, uint32_t a) {
    return {kalvo::read_f32(rdram, a), kalvo::read_f32(rdram, a + 4), kalvo::read_f32(rdram, a + 8)};
}
inline void write_vec(uint8_t* rdram, uint32_t a, Vec3 v) {
    kalvo::write_f32(rdram, a, v.x);
    kalvo::write_f32(rdram, a + 4, v.y);
    kalvo::write_f32(rdram, a + 8, v.z);
}
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) kalvo::write_u32(rdram, to + 4 * i, kalvo::read_u32(rdram, from + 4 * i));
}
// A float argument that travels as raw bits in an integer register (a0-a3) or
// in the caller's stack words (n >= 4).
inline float arg_float(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    return std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, n));
}
inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }
// Word argument n (0-3) as the routine received it in a0-a3.
inline uint32_t reg(const kalvo_context* ctx, int n) { return static_cast<uint32_t>(ctx->r[4 + n]); }
// Calls a game routine of one float argument (f12) and a float result (f0).
inline float call_float(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, float x) {
    ctx->f12.fl = x;
    f(rdram, ctx);
    return ctx->f0.fl;
}

// The hooks' sort callbacks over 8-byte entries {word, f32 t}: the exchange, and
// the order by ascending t (-1 when b's t is greater, else 1, equal keys too).
inline void swap_sort_entries(uint8_t* rdram, uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < 8; i += 4) {
        const uint32_t w = kalvo::read_u32(rdram, a + i);
        kalvo::write_u32(rdram, a + i, kalvo::read_u32(rdram, b + i));
        kalvo::write_u32(rdram, b + i, w);
    }
}
inline int32_t compare_sort_entries(uint8_t* rdram, uint32_t a, uint32_t b) {
    return kalvo::read_f32(rdram, b + 4) > kalvo::read_f32(rdram, a + 4) ? -1 : 1;
}

// Vertex i (0-2) of a triangle, a console pointer to its collision_vertex.
inline uint32_t tri_vertex(uint8_t* rdram, uint32_t t, uint32_t i) {
    return kalvo::read_u32(rdram, t + tri::vertices + 4 * i);
}
inline uint16_t tri_flags(uint8_t* rdram, uint32_t t) { return kalvo::read_u16(rdram, t + tri::flags); }

// The floor-plane normal (V1 - V0) x (V2 - V1) of a triangle, through its cache:
// computed when the cache holds another triangle, the key set either way.
Vec3 floor_normal_of(uint8_t* rdram, uint32_t t);
// The upper-plane normal on the points (x, w, z): (C - B) x (B - A), cached alike.
Vec3 upper_normal_of(uint8_t* rdram, uint32_t t);
// The floor plane's unit normal through the unit cache (the floor cache filled on
// the way); a null triangle puts (0, k, 0) there under key 0, k read at `null_y`.
Vec3 unit_normal_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t null_y);
// The upper plane's unit normal through its unit cache, alike.
Vec3 upper_unit_normal_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t null_y);
// Plan heading of edge i % 3 (Vi to Vi+1): acos of its x over its length,
// negated unless its z falls; 0 for an edge of no plan length.
float edge_heading(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t edge);
// The surface record of a triangle (0 for none).
uint32_t surface_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t);

}  // namespace collision

}  // namespace game
