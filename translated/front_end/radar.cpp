// The HUD radar of each player: a 64 x 64 picture of 4-bit colour indexes,
// redrawn every frame with markers for the actors around the player (single
// player) or the other players (multiplayer), shown on a background image and
// under a bezel, with an arrow toward the level's current target actor.
#include "actors/actor_record.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "math/math.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace draw2d;

// radar_record fields.
namespace rr {
// The record is packed: the picture's 2048 bytes end at the palette, whose 32 bytes end at the
// first mesh, and the quad's four vertices end at the panel matrix. Resizing one part moves all
// that follow.
constexpr uint32_t x = 0x000, y = 0x004, alpha = 0x008;
// The pixel at x = 5, y = 2 is the low half of byte 32 * 2 + 2 = 66.
constexpr uint32_t picture = 0x010;  // 64 rows of 32 bytes, even x in the high nibble
constexpr uint32_t palette = 0x810;  // 16 x u16 RGBA 5-5-5-1
constexpr uint32_t background = 0x830, arrow_mesh = 0x844;  // image_mesh
constexpr uint32_t quad = 0x858;                            // four vertices
constexpr uint32_t panel_matrix = 0x898, arrow_matrix = 0x8D8;
// Addresses of the fixed-point copies, taken from the matrix pool and stored again on each draw;
// the float matrices themselves stay in the record.
constexpr uint32_t panel_fixed = 0x918, arrow_fixed = 0x91C;
}  // namespace rr
// 64 x 64 pixels at two to a byte.
constexpr uint32_t k_picture_bytes = 2048;
constexpr int32_t k_size = 64;

// character_record and camera_view fields.
constexpr uint32_t k_char_position = 0x04;  // x at +0, z at +8
constexpr uint32_t k_char_heading = 0x70;
constexpr uint32_t k_char_marker = 0xA4C;  // s16
constexpr uint32_t k_char_view = 0xA54;
constexpr uint32_t k_char_next = 0x159C;
constexpr uint32_t k_flags = 0xF4;  // of actors and characters
constexpr uint32_t k_view_scale = 0xB0;  // x, y floats
constexpr uint32_t k_view_height = 0x2AC;
constexpr uint32_t k_view_position = 0x2B0;  // x, y floats

// Flag bits: an actor or character needs both to be plotted, while the arrow's target needs only
// k_shown.
constexpr uint32_t k_shown = 0x2000000, k_on_radar = 0x100000;

// Records and words.
constexpr uint32_t k_target = 0x800C2BF8;      // world record +0x178
constexpr uint32_t k_actor_list = 0x800C3708;  // world record +0xC88
constexpr uint32_t k_actor_count = 0x800C3908;
// The 128 pointers take 512 bytes and end exactly at the count word, 0x800C3908, so a larger index
// would read past the list.
constexpr uint32_t k_actor_list_size = 128;
constexpr uint32_t k_first_character = 0x800CBE68;
// The pool holds four characters; more links than this can only be a loop.
constexpr uint32_t k_character_limit = 64;
constexpr uint32_t k_frame_counter = 0x800AB690;
constexpr uint32_t k_matrix_pool = 0x800C2B5C;

// Game data.
constexpr uint32_t k_alpha = 0x800A99B8;
constexpr uint32_t k_heading_offset = 0x800A99E4;
constexpr uint32_t k_c1 = 0x800A99E8, k_c2 = 0x800A99EC, k_scale_k = 0x800A99F0, k_c3 = 0x800A99F4,
                   k_arrow_radius = 0x800A99F8;
// These are addresses of floats, not the values, and plot_near reads them on each call. The range
// is compared with a squared distance in the level and the radius with a squared distance in
// picture pixels, so both constants are squares.
struct Range {
    uint32_t scale, offset, range, radius;
};
constexpr Range k_single = {0x800A99FC, 0x800A9A00, 0x800A9A04, 0x800A9A08};
constexpr Range k_multi = {0x800A9A0C, 0x800A9A10, 0x800A9A14, 0x800A9A18};
constexpr uint32_t k_background_alpha = 0x800A9A1C, k_picture_alpha = 0x800A9A24;

constexpr int32_t k_radar_image = 501;
// Fifteen colours for the indexes 0 to 14, the highest a marker uses. Index 0 is what a cleared
// picture holds.
constexpr uint16_t k_palette[15] = {0x0000, 0xF801, 0x7801, 0x07C1, 0x03C1, 0x03FF, 0x01DF, 0xFFFF,
                                    0x7BDF, 0xFFC1, 0x7BC1, 0x423F, 0x47D1, 0xFFD1, 0xFA11};
struct Marker {
    uint8_t centre, edge;
    bool diamond;
};
// Indexed by kind: marker_kind returns 0 to 4 for actors, and multiplayer uses 5 and up for the
// players. In the last four the centre and edge colours are the same.
constexpr Marker k_markers[9] = {{9, 10, false}, {1, 2, true},    {7, 8, false},   {5, 6, false},  {3, 4, false},
                                 {11, 11, true}, {12, 12, true}, {13, 13, true}, {14, 14, true}};

// Class ids and type codes of the markers.
constexpr uint32_t k_class_actor = 1, k_class_item = 8, k_class_leader = 12;

void pixel(uint8_t* rdram, uint32_t record, int32_t x, int32_t y, uint8_t colour) {
    // The check comes first because a negative x or y would turn into a huge offset in the
    // unsigned arithmetic below. Callers can therefore draw shapes over the border without
    // clipping them.
    if (x < 0 || x >= k_size || y < 0 || y >= k_size) return;
    const uint32_t at = record + rr::picture + 32 * U32(y) + U32(x) / 2;
    const uint8_t old = read_u8(rdram, at);
    // Two pixels share a byte, so the neighbour's half is read and put back: colour 9 at an even x
    // turns 0x35 into 0x95, at an odd x into 0x39.
    write_u8(rdram, at, (x & 1) == 0 ? static_cast<uint8_t>((old & 0x0F) | (colour << 4))
                                     : static_cast<uint8_t>((old & 0xF0) | (colour & 0x0F)));
}
// Both ends are included, so x - 1 to x + 1 draws three pixels.
void row(uint8_t* rdram, uint32_t record, int32_t x0, int32_t x1, int32_t y, uint8_t colour) {
    for (int32_t x = x0; x <= x1; ++x) pixel(rdram, record, x, y, colour);
}

// Returns an index into k_markers, or -1 for an actor that gets no marker. The order of the tests
// decides between cases that overlap.
int32_t marker_kind(uint8_t* rdram, uint32_t a) {
    const uint32_t class_record = read_u32(rdram, a + actor::class_record);
    // An actor without a class record counts as class 0, which matches none of the classes and
    // ends in -1.
    const uint32_t class_id = class_record != 0 ? read_u32(rdram, class_record) : 0;
    if (class_id == k_class_item) return 2;
    if (class_id == k_class_leader) return 1;
    if (class_id != k_class_actor || read_s16(rdram, a + 0x16C) == 0) return -1;
    const uint32_t type = kalvo::read_u16(rdram, a + actor::type_code);
    // Tested before the byte below, so an actor of type 102 is kind 3 even when that byte is 10.
    if (type >= 101 && type <= 104) return 3;
    // Comes before the list of hidden types, so an actor of type 0x4B0 with this byte at 10 is
    // still shown, as kind 4.
    if (read_u8(rdram, a + 0x2DC) == 10) return 4;
    if (type == 0x4B0 || type == 0x4B1 || type == 0x4B5 || type == 0x4B6 || type == 0x1C84) return -1;
    return type == 0x3FF ? 2 : 0;
}

// A marker for something at (x, z) seen from the character, when it is within range.
void plot_near(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint32_t character, float x, float z, int32_t kind,
               const Range& range) {
    const float dx = x - read_f32(rdram, character + k_char_position);
    const float dz = z - read_f32(rdram, character + k_char_position + 8);
    // Compares squares and so needs no square root. Written as a negated less-than, it also turns
    // away a distance that is not a number.
    if (!(dx * dx + dz * dz < read_f32(rdram, range.range))) return;
    const float s = read_f32(rdram, range.scale), o = read_f32(rdram, range.offset);
    // Relative to the character at (0, 0), before the picture's centre is added; the truncation is
    // toward zero on both axes.
    const int32_t px = trunc(dx * s + o), pz = trunc(dz * s + o);
    // The squares wrap as the console's 32-bit multiplies do.
    const int32_t distance = S32(U32(px) * U32(px) + U32(pz) * U32(pz));
    // A second, round limit in pixels. A thing at px = -10, pz = 5 has a squared distance of 125
    // and, if that is below the radius, is plotted at (22, 37), as 32 is the middle of the
    // picture.
    if (CVT_S_W(distance) < read_f32(rdram, range.radius))
        call(hud_radar_plot, rdram, ctx, {record, U32(kind), U32(px + 32), U32(pz + 32)});
}

// True when there is a target and its shown flag is set. The update builds the arrow's matrix
// under this test and the draw shows the arrow under the same one, so the two must keep agreeing.
bool target_shown(uint8_t* rdram, uint32_t* target) {
    *target = read_u32(rdram, k_target);
    return *target != 0 && (read_u32(rdram, *target + k_flags) & k_shown) != 0;
}
}  // namespace

// Everything that stays the same between frames is built here: meshes, quad, position, alpha and
// palette. The matrices and the markers are left to hud_radar_update, which has to run before the
// first draw.
void hud_radar_setup(uint8_t* rdram, kalvo_context* ctx, uint32_t record, int32_t x, int32_t y) {
    call(sprite_build_quads, rdram, ctx, {U32(k_radar_image), 1, record + rr::background});
    call(sprite_build_quads, rdram, ctx, {U32(k_radar_image), 2, record + rr::arrow_mesh});
    // Each row is x, y, s, t, going round the square from (0, 0). The draw relies on this order
    // when it joins the four vertices.
    constexpr int16_t corners[4][4] = {{0, 0, 0, 0}, {64, 0, 0x2000, 0}, {64, 64, 0x2000, 0x2000}, {0, 64, 0, 0x2000}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = record + rr::quad + vtx::bytes * i;
        write_u16(rdram, v + vtx::x, static_cast<uint16_t>(corners[i][0]));
        write_u16(rdram, v + vtx::y, static_cast<uint16_t>(corners[i][1]));
        write_u16(rdram, v + vtx::z, 0);
        write_u16(rdram, v + vtx::flag, 0);
        write_u16(rdram, v + vtx::s, static_cast<uint16_t>(corners[i][2]));
        write_u16(rdram, v + vtx::t, static_cast<uint16_t>(corners[i][3]));
        write_u32(rdram, v + vtx::colour, 0xFFFFFFFF);
    }
    // The position comes in as integers but is kept as floats, as the update and the draw
    // calculate with it.
    write_f32(rdram, record + rr::x, CVT_S_W(x));
    write_f32(rdram, record + rr::y, CVT_S_W(y));
    write_f32(rdram, record + rr::alpha, read_f32(rdram, k_alpha));
    call(hud_radar_clear, rdram, ctx, {record});
    for (uint32_t i = 0; i < 15; ++i) write_u16(rdram, record + rr::palette + 2 * i, k_palette[i]);
}

// hud_radar_setup_entry 0x0026978C  a0=radar_record a1=x a2=y (integers)
// Entered with v0 = 0 it is the whole set-up; otherwise it only writes the
// floats 0, 0, x, y, x, y from a0 + 4.
void hud_radar_setup_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    const int32_t x = S32(ctx->r5), y = S32(ctx->r6);
    // The v0 register is tested before anything is called, since a call would overwrite it.
    if (U32(ctx->r2) == 0) {
        hud_radar_setup(rdram, ctx, record, x, y);
        return;
    }
    const float values[6] = {0.0f, 0.0f, CVT_S_W(x), CVT_S_W(y), CVT_S_W(x), CVT_S_W(y)};
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, record + 4 + 4 * i, values[i]);
}

// hud_radar_plot 0x0026997C  a0=radar_record a1=kind 0..8 a2=x a3=y
// Points outside 1..62 plot nothing; shape pixels beyond the picture are dropped.
void hud_radar_plot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    const int32_t kind = S32(ctx->r5), x = S32(ctx->r6), y = S32(ctx->r7);
    // The kind is limited to the nine rows of k_markers. With x and y in 1..62 the inner 3 x 3
    // pixels of a marker fit in the picture; only a diamond's points, two pixels out, can fall
    // outside.
    if (x < 1 || x > 62 || y < 1 || y > 62 || kind < 0 || kind > 8) return;
    const Marker& m = k_markers[kind];
    uint8_t centre = m.centre, edge = m.edge;
    // The test holds for 4 frames out of 16: counters 0 to 3 draw the marker in index 0, 4 to 15
    // in its colours. Index 0 is really written, so the blank phase also wipes an earlier marker
    // underneath.
    if (kind == 1 && (read_u32(rdram, k_frame_counter) & 0x0C) == 0) centre = edge = 0;  // blinking
    if (!m.diamond) {
        // A plus of five centre pixels with four edge pixels in the corners, 3 x 3 in all.
        row(rdram, record, x - 1, x + 1, y, centre);
        pixel(rdram, record, x, y - 1, centre);
        pixel(rdram, record, x, y + 1, centre);
        for (int32_t dy : {-1, 1}) {
            pixel(rdram, record, x - 1, y + dy, edge);
            pixel(rdram, record, x + 1, y + dy, edge);
        }
    } else if ((x & 1) == 0) {
        // The shape differs between even and odd x, where a pixel lies in the high or the low half
        // of its byte. Here the middle row reaches from x - 2 to x + 2, with the edge colour only
        // at the top and the left end.
        pixel(rdram, record, x, y - 2, edge);
        row(rdram, record, x - 1, x + 1, y - 1, centre);
        pixel(rdram, record, x - 2, y, edge);
        row(rdram, record, x - 1, x + 2, y, centre);
        row(rdram, record, x - 1, x + 1, y + 1, centre);
        pixel(rdram, record, x, y + 2, centre);
    } else {
        // For an odd x the edge colour is at both ends of the middle row, the top point takes the
        // centre colour, and no pixel is drawn at y + 2.
        pixel(rdram, record, x, y - 2, centre);
        row(rdram, record, x - 1, x + 1, y - 1, centre);
        pixel(rdram, record, x - 2, y, edge);
        pixel(rdram, record, x + 2, y, edge);
        row(rdram, record, x - 1, x + 1, y, centre);
        row(rdram, record, x - 1, x + 1, y + 1, centre);
    }
}

// hud_radar_update 0x00269CC8  a0=radar_record a1=its character_record
// Rebuilds the picture, the panel matrix and (with a shown target) the arrow's.
void hud_radar_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4), character = U32(ctx->r5);
    // The picture starts empty on each update, so markers of actors that moved or vanished do not
    // linger.
    call(util_fill_bytes, rdram, ctx, {record + rr::picture, 0, k_picture_bytes});
    const uint32_t view = read_u32(rdram, character + k_char_view);
    const float sx = read_f32(rdram, view + k_view_scale), sy = read_f32(rdram, view + k_view_scale + 4);
    const float k = read_f32(rdram, k_scale_k), c1 = read_f32(rdram, k_c1), c2 = read_f32(rdram, k_c2),
                c3 = read_f32(rdram, k_c3), r0 = read_f32(rdram, k_arrow_radius);
    const float h = read_f32(rdram, character + k_char_heading) + read_f32(rdram, k_heading_offset);
    // Dividing by the view's scale cancels the scaling done last on the matrix: with sx = 2 and x
    // = 40 this gives k * 20, and the scaling brings it back to k * 40. The radar's place thus
    // does not depend on the scale, though its size does.
    const float panel_x = (k / sx) * read_f32(rdram, record + rr::x);
    // The record's y counts down from the top of the view while the matrix's counts up, hence the
    // height minus y.
    const float panel_y = (k / sy) * (read_f32(rdram, view + k_view_height) - read_f32(rdram, record + rr::y));

    const uint32_t panel = record + rr::panel_matrix;
    // The order matters: the picture is turned by the heading, shifted in its own axes so that it
    // turns about its middle, then moved to its place on the screen and scaled last.
    call(mtx_rotate_z, rdram, ctx, {panel, bits(h)});
    call(mtx_translate_local, rdram, ctx, {panel, bits(-31.0f), bits(c1), bits(0.0f)});
    call(mtx_add_translation, rdram, ctx, {panel, bits(c2), bits(32.0f), bits(0.0f)});
    call(mtx_add_translation, rdram, ctx, {panel, bits(panel_x), bits(panel_y - c3), bits(0.0f)});
    call(mtx_scale_columns, rdram, ctx, {panel, bits(sx), bits(sy), bits(k)});

    uint32_t target = 0;
    if (target_shown(rdram, &target)) {
        constexpr uint32_t locals = 0x20;
        const uint32_t d = kalvo::open_frame(ctx, locals) + 0x10;
        // The vector points from the target to the character, not the other way; the sign of the
        // angle and the arrow's offset below depend on that.
        for (uint32_t i = 0; i < 3; ++i)
            write_f32(rdram, d + 4 * i,
                      read_f32(rdram, character + k_char_position + 4 * i) -
                          read_f32(rdram, target + actor::position + 4 * i));
        // Height is dropped before normalizing, so that the x and z parts alone form the unit
        // vector the arc cosine needs.
        write_f32(rdram, d + 4, 0.0f);
        call(vec3_normalize, rdram, ctx, {d});
        const float dx = read_f32(rdram, d), dz = read_f32(rdram, d + 8);
        // The vector lies in this frame, so dx and dz are read out before it is closed.
        kalvo::close_frame(ctx, locals);
        ctx->f12.fl = h;
        sinf(rdram, ctx);
        const float sin_h = ctx->f0.fl;
        ctx->f12.fl = h;
        cosf(rdram, ctx);
        const float cos_h = ctx->f0.fl;
        // Both compare the vector with the heading's direction (sin h, cos h): dot is the cosine
        // of the angle between them, and cross tells on which side it lies.
        const float dot = sin_h * dx + cos_h * dz, cross = cos_h * dx - sin_h * dz;
        ctx->f12.fl = dot;
        math_acosf(rdram, ctx);
        float angle = ctx->f0.fl;
        // The arc cosine gives only 0 to pi, so the side has to come from cross. With h = 0 and a
        // vector of (1, 0), dot is 0 and cross is 1, which makes the angle -pi/2.
        if (cross > 0.0f) angle = -angle;
        ctx->f12.fl = angle;
        sinf(rdram, ctx);
        const float sin_a = ctx->f0.fl;
        ctx->f12.fl = angle;
        cosf(rdram, ctx);
        const float cos_a = ctx->f0.fl;
        const uint32_t arrow = record + rr::arrow_matrix;
        call(mtx_rotate_z, rdram, ctx, {arrow, bits(angle)});
        call(mtx_translate_local, rdram, ctx, {arrow, bits(-7.0f), bits(-16.0f), bits(0.0f)});
        call(mtx_add_translation, rdram, ctx, {arrow, bits(panel_x), bits(panel_y), bits(0.0f)});
        // Puts the arrow on a circle of radius r0 around (c2, c1): angle 0 gives (c2, c1 - r0) and
        // -pi/2 gives (c2 - r0, c1). The panel's rotation plays no part, because the heading is
        // already in the angle.
        call(mtx_add_translation, rdram, ctx, {arrow, bits(sin_a * r0 + c2), bits(c1 - cos_a * r0), bits(0.0f)});
        call(mtx_scale_columns, rdram, ctx, {arrow, bits(sx), bits(sy), bits(k)});
    }

    if (read_u8(rdram, multiplayer_flag) == 0) {
        int32_t count = kalvo::read_s32(rdram, k_actor_count);
        // Keeps the loop inside the 128 pointers if the count word is higher; a negative count
        // runs no pass.
        if (count > S32(k_actor_list_size)) count = S32(k_actor_list_size);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t a = read_u32(rdram, k_actor_list + 4 * U32(i));
            if (a == 0) continue;
            const uint32_t flags = read_u32(rdram, a + k_flags);
            if ((flags & k_shown) == 0 || (flags & k_on_radar) == 0) continue;
            const int32_t kind = marker_kind(rdram, a);
            // Needed before plotting, as plot_near passes the kind on as an unsigned word.
            if (kind < 0) continue;
            plot_near(rdram, ctx, record, character, read_f32(rdram, a + actor::position),
                      read_f32(rdram, a + actor::position + 8), kind, k_single);
        }
    } else {
        // Marker numbers 0 to 3 give kinds 5 to 8; a higher number gives a kind that
        // hud_radar_plot ignores.
        const int32_t kind = 5 + read_s16(rdram, character + k_char_marker);
        uint32_t other = read_u32(rdram, k_first_character);
        // The step to the next character is in the loop's header, so it also happens after a
        // continue. The counter ends the walk if the links form a loop.
        for (uint32_t n = 0; other != 0 && n < k_character_limit; ++n, other = read_u32(rdram, other + k_char_next)) {
            if (other == character) continue;
            const uint32_t flags = read_u32(rdram, other + k_flags);
            if ((flags & k_shown) == 0 || (flags & k_on_radar) == 0) continue;
            plot_near(rdram, ctx, record, character, read_f32(rdram, other + k_char_position),
                      read_f32(rdram, other + k_char_position + 8), kind, k_multi);
        }
    }
}

// hud_radar_draw 0x0026A310  a0=radar_record a1=the view's camera_view
// An exhausted matrix pool leaves the radar out of this frame.
void hud_radar_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4), view = U32(ctx->r5);
    const float alpha = read_f32(rdram, record + rr::alpha);
    const bool single = read_u8(rdram, multiplayer_flag) == 0;
    call(cam_emit_ortho, rdram, ctx, {view});
    call(gfx_invalidate_mode_cache, rdram, ctx, {});
    call(tex_invalidate_cache, rdram, ctx, {});
    call(sprite_begin, rdram, ctx, {U32(trunc(alpha))});
    append(rdram, 0xDB040004, 0x00000004);
    append(rdram, 0xDB04000C, 0x00000004);
    append(rdram, 0xDB040014, 0x0000FFFC);
    append(rdram, 0xDB04001C, 0x0000FFFC);

    const uint32_t panel = call(gfx_mtx_alloc, rdram, ctx, {k_matrix_pool, 1});
    // Nothing of the radar has been drawn at this point, so returning leaves no half-finished
    // picture.
    if (panel == 0) return;
    write_u32(rdram, record + rr::panel_fixed, panel);
    call(mtx_f2l, rdram, ctx, {record + rr::panel_matrix, panel});
    uint32_t arrow = 0;
    // The arrow's matrix is taken in single player even when no target is shown, and before any
    // drawing, so a pool with room for only one matrix leaves out the whole radar.
    if (single) {
        arrow = call(gfx_mtx_alloc, rdram, ctx, {k_matrix_pool, 1});
        if (arrow == 0) return;
        write_u32(rdram, record + rr::arrow_fixed, arrow);
        call(mtx_f2l, rdram, ctx, {record + rr::arrow_matrix, arrow});
    }

    // The mask keeps the alpha inside the low byte, so it cannot spill into the colour: 255 times
    // 0.5 truncates to 127 and gives 0x6464647F.
    append(rdram, env_colour, 0x64646400 | (U32(trunc(alpha * read_f32(rdram, k_background_alpha))) & 0xFF));
    // This matrix stays loaded for the picture's quad further down, so background and picture turn
    // together.
    append(rdram, load_modelview, panel);
    call(sprite_draw_on_quads, rdram, ctx, {U32(k_radar_image), 1, record + rr::background});

    // The hardware must finish the background before its drawing modes change.
    append(rdram, pipe_sync, 0);
    append(rdram, cycle_type_w0, 0);
    call(func_0020B708, rdram, ctx, {24});
    call(static_0_0020BC94, rdram, ctx, {21});
    append(rdram, prim_colour, 0xFFFFFF00 | (U32(trunc(alpha * read_f32(rdram, k_picture_alpha))) & 0xFF));

    // The picture: its 16-colour palette at texture word 0x100, its 4-bit indexes
    // loaded as 16-bit words, drawn on the picture quad.
    append(rdram, lut_w0, 0x00008000);
    // The list holds only the addresses of the palette and, below, the picture. The hardware reads
    // the data when the list runs, so the record must stay in place until then.
    append(rdram, 0xFD100000, record + rr::palette);
    append(rdram, 0xE8000000, 0);
    append(rdram, 0xF5000100, 0x07000000);
    append(rdram, load_sync, 0);
    append(rdram, 0xF0000000, 0x0703C000);
    append(rdram, pipe_sync, 0);
    append(rdram, 0xFD500000, record + rr::picture);
    append(rdram, 0xF5500000, 0x07000000);
    append(rdram, load_sync, 0);
    append(rdram, 0xF3000000, 0x073FF200);
    append(rdram, pipe_sync, 0);
    append(rdram, 0xF5400800, 0);
    append(rdram, 0xF2000000, 0x000FC0FC);
    append(rdram, vertices_4, record + rr::quad);
    append(rdram, 0x06000204, 0x00040600);

    // In multiplayer the radar ends here, without bezel or arrow; no arrow matrix was taken for it
    // either.
    if (!single) return;
    call(sprite_begin, rdram, ctx, {U32(trunc(alpha))});
    // The bezel is placed straight on the screen, from the record's position plus the view's
    // origin. It uses no matrix from the record and so stays upright while the panel turns.
    const int32_t x = trunc(read_f32(rdram, record + rr::x) + read_f32(rdram, view + k_view_position));
    const int32_t y = trunc(read_f32(rdram, record + rr::y) + read_f32(rdram, view + k_view_position + 4));
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_radar_image), 0, U32(x), U32(y), kalvo::read_u32(rdram, view + k_view_scale),
                  kalvo::read_u32(rdram, view + k_view_scale + 4), 0});
    uint32_t target = 0;
    if (target_shown(rdram, &target)) {
        // Replaces the panel's matrix, and comes after the bezel so that the arrow lies on top of
        // it.
        append(rdram, load_modelview, arrow);
        call(sprite_draw_on_quads, rdram, ctx, {U32(k_radar_image), 2, record + rr::arrow_mesh});
    }
}

// hud_radar_clear 0x0026A854  a0=radar_record
void hud_radar_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = U32(ctx->r4);
    // Clears four bytes, eight pixels, at a time, 512 writes in all; the palette right behind the
    // picture is not touched.
    for (uint32_t i = 0; i < k_picture_bytes; i += 4) write_u32(rdram, record + rr::picture + i, 0);
}

}  // namespace game
