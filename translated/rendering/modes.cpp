// Combine and render modes chosen by number. The game never writes the colour
// combiner or the blender by hand: it names a mode, and each setter appends that
// mode's one command unless the same number was the last one it emitted into the
// list being built. The frame start, and code that writes these commands itself,
// forget the cached numbers so the next request always emits.
#include <iterator>

#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using namespace rendering_data;

struct CommandWords {
    uint32_t w0;
    uint32_t w1;
};

// G_SETCOMBINE words of combine modes 0 to 41.
constexpr CommandWords k_combine_modes[] = {
    {0xFC30C3FF, 0x5FFEFE38},  // 0
    {0xFC30C3FF, 0x5F16FE3F},  // 1
    {0xFC3097FF, 0x5FFEFE38},  // 2
    {0xFC30C204, 0x5FFEFFF8},  // 3
    {0xFC309604, 0x5FFEFFF8},  // 4
    {0xFC26A1FF, 0x1FFC923C},  // 5
    {0xFCFF97FF, 0xFFFCFE38},  // 6
    {0xFCFF97FF, 0xFF14FE3F},  // 7
    {0xFCFF96AC, 0xF0FCFE38},  // 8
    {0xFCFF96A4, 0xF0FCFE38},  // 9
    {0xFCFF97FF, 0xFF14FF7F},  // 10
    {0xFCFF96AC, 0xF00CFE3F},  // 11
    {0xFC26A004, 0x1FFC93FC},  // 12
    {0xFC1217FF, 0xFFFFFE38},  // 13
    {0xFC1217FF, 0xFF17FE3F},  // 14
    {0xFC1216AC, 0xF0FFFE38},  // 15
    {0xFC1217FF, 0xFF17FF7F},  // 16
    {0xFC1216AC, 0xF00FFE3F},  // 17
    {0xFCFFFFFF, 0xFFFDF638},  // 18
    {0xFC327FFF, 0xFFFFF638},  // 19
    {0xFC327FFF, 0xFF17F63F},  // 20
    {0xFC327EAC, 0xF0FFF638},  // 21
    {0xFCFFFEA4, 0xF0FDF638},  // 22
    {0xFC327FFF, 0xFF17F77F},  // 23
    {0xFCFF97FF, 0xFF2CFE7F},  // 24
    {0xFCFFFFFF, 0xFFFDF6FB},  // 25
    {0xFC511BFF, 0x3FFDFE38},  // 26
    {0xFC12ABFF, 0xFFFFFE38},  // 27
    {0xFCFFFFFF, 0xFFFE793C},  // 28
    {0xFC309661, 0x552EFF7F},  // 29
    {0xFC50C2A1, 0x44867F3F},  // 30
    {0xFC127E24, 0xFFFFF9FC},  // 31
    {0xFCFF97FF, 0xFFFFFE38},  // 32
    {0xFC26FE60, 0x15FCF778},  // 33
    {0xFC322007, 0xF5FF937B},  // 34
    {0xFC522067, 0xF0FF923B},  // 35
    {0xFCFF97FF, 0xFFFF7E38},  // 36
    {0xFCFF99FF, 0xFFFF7E38},  // 37
    {0xFC121824, 0xFF33FFFF},  // 38
    {0xFC30C261, 0x5586FF7F},  // 39
    {0xFCFFFFFF, 0xFFFCF279},  // 40
    {0xFC119623, 0xFF2FFFFF},  // 41
};

// Render modes go out as G_SETOTHERMODE_L over the 29 render-mode bits from bit 3;
// the alpha-compare and depth-source bits below stay as they are.
constexpr uint32_t k_render_mode_w0 = 0xE200001C;

// Second words of render modes 0 to 30: without and with anti-aliasing.
constexpr CommandWords k_render_modes[] = {
    {0x0C184A50, 0x0C1849D8},  // 0
    {0xC8104A50, 0xC81049D8},  // 1
    {0x0C184A50, 0x0C184A50},  // 2
    {0x0C184B50, 0x0C184B50},  // 3
    {0xC8104E50, 0xC8104DD8},  // 4
    {0xC81041F0, 0xC81041F8},  // 5
    {0xC8113078, 0xC8113078},  // 6
    {0xC8112E10, 0xC8112E10},  // 7
    {0xC8112478, 0xC8112478},  // 8
    {0xC8112438, 0xC8112438},  // 9
    {0xC8112230, 0xC8112078},  // 10
    {0xC8112038, 0xC8112038},  // 11
    {0x004045D0, 0x005045D8},  // 12
    {0x00504B50, 0x00504B50},  // 13
    {0x00504A50, 0x005049D8},  // 14
    {0x00504E50, 0x00504E50},  // 15
    {0x00504B53, 0x00504B53},  // 16: the low 3 bits go out as they stand
    {0x00553078, 0x00553078},  // 17
    {0x0F0A7008, 0x00553048},  // 18
    {0x00504340, 0x00504340},  // 19
    {0x00000000, 0x00000000},  // 20: every bit clear, for fill-mode drawing
    {0x00504240, 0x00504240},  // 21
    {0x0FA54040, 0x0FA54040},  // 22
    {0xC8104B50, 0xC8104B50},  // 23
    {0xC8104E50, 0xC8104E50},  // 24
    {0x0C184240, 0x0C184240},  // 25
    {0x0C184340, 0x0C184340},  // 26
    {0x0F0A4000, 0x0F0A4000},  // 27
    {0x00507040, 0x00507048},  // 28
    {0xC8104F50, 0xC8104F50},  // 29
    {0x00552048, 0x00552048},  // 30
};
}  // namespace

// func_0020B708 0x0020B708  a0=combine-mode number (signed)
// A number outside the table is cached but emits nothing.
void func_0020B708(uint8_t* rdram, kalvo_context* ctx) {
    int32_t mode = S32(ctx->r4);
    if (mode == read_s32(rdram, combine_mode_cache)) return;
    write_u32(rdram, combine_mode_cache, U32(mode));
    if (U32(mode) >= std::size(k_combine_modes)) return;
    dl::append(rdram, k_combine_modes[mode].w0, k_combine_modes[mode].w1);
}

// static_0_0020BC94 0x0020BC94  a0=render-mode number (signed)
// The anti-aliasing flag is read at each emission, so a change of the display
// configuration shows at the next mode that is actually emitted.
void static_0_0020BC94(uint8_t* rdram, kalvo_context* ctx) {
    int32_t mode = S32(ctx->r4);
    if (mode == read_s32(rdram, render_mode_cache)) return;
    write_u32(rdram, render_mode_cache, U32(mode));
    if (U32(mode) >= std::size(k_render_modes)) return;
    const CommandWords& words = k_render_modes[mode];
    dl::append(rdram, k_render_mode_w0, read_u32(rdram, display_aa_flag) != 0 ? words.w1 : words.w0);
}

// gfx_invalidate_mode_cache 0x0020FB08  (no arguments)
void gfx_invalidate_mode_cache(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, combine_mode_cache, 0xFFFFFFFFu);
    write_u32(rdram, render_mode_cache, 0xFFFFFFFFu);
}

}  // namespace game
