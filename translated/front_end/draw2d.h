// What the front end's 2D drawing files share: the 2D overlay record and the
// text state words, the image and frame layouts, the display-list append, and the
// steps that the text, sprite and radar routines all perform (picking a frame of
// an image, the scissored texture rectangle after a tile load).
#pragma once

#include <bit>
#include <cstdint>

#include "kalvo/runtime.h"
#include "kernel/calls.h"

namespace game::draw2d {

// ---- records and words ----------------------------------------------------------------
inline constexpr uint32_t gfx_dl_ptr = 0x800CD9B8;
inline constexpr uint32_t dl_parity = 0x800AB694;
inline constexpr uint32_t world_record = 0x800C2A80;
inline constexpr uint32_t game_state = 0x800C2760;
inline constexpr uint32_t multiplayer_flag = 0x800CD238;  // byte

// overlay2d_record (game_state +0x1C10).
inline constexpr uint32_t overlay = 0x800C4370;
namespace ov {
inline constexpr uint32_t colour = 0x00;      // three s32: red, green, blue (low bytes used)
inline constexpr uint32_t shadow_dx = 0x0C;   // s32
inline constexpr uint32_t shadow_dy = 0x10;   // s32
inline constexpr uint32_t quad_handle = 0x14;
inline constexpr uint32_t quad_data = 0x18;
inline constexpr uint32_t matrices = 0x20;    // two fixed-point matrices by dl_parity
inline constexpr uint32_t quad_count = 0xA0;  // s16
inline constexpr uint32_t fonts = 0xA2;       // five 256-byte font tables
inline constexpr uint32_t font_bytes = 256;
inline constexpr int32_t quad_limit = 512;
}  // namespace ov

// Text state.
inline constexpr uint32_t text_shadow = 0x800E6EF0;  // s32: non-zero draws the drop shadow
inline constexpr uint32_t text_align = 0x800E6F08;   // s32: 0 left edge, 1 centred, 2 right edge
inline constexpr uint32_t text_font = 0x800E6F0C;    // s32: 0..4
inline constexpr uint32_t text_scale_x = 0x800E6F10;
inline constexpr uint32_t text_scale_y = 0x800E6F14;
inline constexpr uint32_t digit_buffer = 0x800E6F18;  // one byte per digit, least significant first

// Font table entries: 128 of {glyph frame, signed advance width}.
inline constexpr uint32_t font_entries = 128;
inline constexpr uint8_t no_glyph = 0xFF;

// Image data: s16 frame count, then 8-byte frame entries from +8 {u32 offset, format byte}.
// Frame data: u16 columns, rows, total width, total height, then the tiles.
namespace frame {
inline constexpr uint32_t columns = 0, rows = 2, width = 4, height = 6, tiles = 8;
}
// Format byte 0: colour-with-mask tiles; any other: 4-bit intensity tiles.
inline constexpr uint8_t format_colour_mask = 0;
inline uint32_t tile_bytes_i4(uint32_t w, uint32_t h) { return 8 + w * h / 2; }
inline uint32_t tile_bytes_colour_mask(uint32_t w, uint32_t h) { return 8 + 2 * w * h + w * h / 2; }
inline uint32_t tile_bytes(uint8_t format, uint32_t w, uint32_t h) {
    return format == format_colour_mask ? tile_bytes_colour_mask(w, h) : tile_bytes_i4(w, h);
}

// Console vertex: s16 x, y, z, u16 flag, s16 s, t, bytes red, green, blue, alpha.
namespace vtx {
inline constexpr uint32_t bytes = 16;
inline constexpr uint32_t x = 0, y = 2, z = 4, flag = 6, s = 8, t = 10, colour = 12;
}

// ---- display-list words ---------------------------------------------------------------
inline constexpr uint32_t pipe_sync = 0xE7000000;
inline constexpr uint32_t load_sync = 0xE6000000;
inline constexpr uint32_t cycle_type_w0 = 0xE3000A01;
inline constexpr uint32_t texture_on_w0 = 0xD7000002, texture_on_w1 = 0x80008000;
inline constexpr uint32_t lut_w0 = 0xE3001001;
inline constexpr uint32_t perspective_w0 = 0xE3000C00;
inline constexpr uint32_t filter_w0 = 0xE3001201, filter_bilinear = 0x00002000;
inline constexpr uint32_t prim_colour = 0xFA000000;
inline constexpr uint32_t env_colour = 0xFB000000;
inline constexpr uint32_t load_modelview = 0xDA380003;
inline constexpr uint32_t vertices_4 = 0x01004008;  // four vertices into slots 0..3

inline void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    uint32_t slot = kalvo::read_u32(rdram, gfx_dl_ptr);
    kalvo::write_u32(rdram, gfx_dl_ptr, slot + 8);
    kalvo::write_u32(rdram, slot, w0);
    kalvo::write_u32(rdram, slot + 4, w1);
}

// ---- calls to other game routines (word arguments; the fifth and later on the stack) ----
using kernel::call;
using kernel::call_stacked;

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float from_bits(uint32_t v) { return std::bit_cast<float>(v); }
inline float arg_f32(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    return from_bits(kalvo::arg_u32(rdram, ctx, n));
}
// The console's truncating float-to-word conversion (defined for every input).
inline int32_t trunc(float v) { return TRUNC_W_S(v); }

// ---- shared steps ---------------------------------------------------------------------
// The world's image of this id with one reference taken (world_get_image_flags), or 0.
uint32_t get_image(uint8_t* rdram, kalvo_context* ctx, int32_t id, uint32_t flags);
void mark_used(uint8_t* rdram, kalvo_context* ctx, uint32_t entry);
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t entry);

// A frame of an image, as sprite_frame_select gives it: data 0 when there is none.
struct Frame {
    uint32_t data;
    uint8_t format;
};
Frame select_frame(uint8_t* rdram, kalvo_context* ctx, uint32_t entry, int32_t frame);

// Draws every tile of a frame at (x, y), row by row: each tile at the column pen,
// which moves on by the tile's width x sx; each row then moves down by its last
// tile's height x sy. Format 0 tiles are colour with mask, others intensity.
void draw_frame_tiles(uint8_t* rdram, kalvo_context* ctx, uint32_t frame, uint8_t format, float x, float y, float sx,
                      float sy);

// The step of 1024 / scale in 5.10 format (1024 for a scale of 0).
int32_t texel_step(float scale);
// The scissored texture rectangle of a tile just loaded: corners in 10.2 fixed
// point from the position, the tile's size and the scales (`factor` = the game's
// float of 4), negative corners clipped with the texture start moved inward.
void scissored_texture_rect(uint8_t* rdram, float x, float y, uint32_t w, uint32_t h, float sx, float sy,
                            float factor);

}  // namespace game::draw2d
