// The text set-up that the results, briefing, podium and high-score screens share.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"

namespace game::menu {

// Draws the menu page first, then leaves the text state in perspective with font 3, no shadow and
// the caller's alignment for the strings that follow. The scale is set separately, its two floats
// travelling in f12 and f14.
void draw_page_with_plane_text(uint8_t* rdram, kalvo_context* ctx, uint32_t page, uint32_t list, int32_t align) {
    call(menu_page_draw, rdram, ctx, {page, list});
    call(text_begin_perspective, rdram, ctx, {});
    kalvo::write_u32(rdram, draw2d::text_font, 3);
    call(text_set_color, rdram, ctx, {30, 20, 30});
    kalvo::write_u32(rdram, draw2d::text_shadow, 0);
    kalvo::write_u32(rdram, draw2d::text_align, static_cast<uint32_t>(align));
}

void set_text_scale(uint8_t* rdram, kalvo_context* ctx, float sx, float sy) {
    ctx->f12.fl = sx;
    ctx->f14.fl = sy;
    call(text_set_scale, rdram, ctx, {});
}

}  // namespace game::menu
