// World routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "world/world.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_cam_build_frustum_planes_noted{false};
std::atomic<bool> g_cam_point_in_frustum_noted{false};
std::atomic<bool> g_rect_from_points_xz_noted{false};
std::atomic<bool> g_coll_init_tables_noted{false};
std::atomic<bool> g_coll_nop_noted{false};
}  // namespace

// cam_build_frustum_planes 0x0026AC08  a0=six planes out a1=eye a2, a3, sp+0x10, sp+0x14=far corners
void cam_build_frustum_planes(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cam_build_frustum_planes_noted, "cam_build_frustum_planes", 0x0026AC08);
}

// cam_point_in_frustum 0x0026B008  a0=six planes a1=point -> v0=1 inside
void cam_point_in_frustum(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_cam_point_in_frustum_noted, "cam_point_in_frustum", 0x0026B008);
    ctx->r2 = 1;
}

// rect_from_points_xz 0x0026DF68  a0=rectangle out a1=count a2=12-byte points
void rect_from_points_xz(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_rect_from_points_xz_noted, "rect_from_points_xz", 0x0026DF68);
}

// coll_init_tables 0x0027D118  (no arguments)
void coll_init_tables(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_init_tables_noted, "coll_init_tables", 0x0027D118);
}

// coll_nop (no address)  (no arguments)
void coll_nop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_nop_noted, "coll_nop");
}

}  // namespace game
