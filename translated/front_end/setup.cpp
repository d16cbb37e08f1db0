// Setting up play: single play and its controller, the multiplayer settings
// page (players, arena, time and score limits), the ready page on which every
// player confirms, the match rules the player code counts against, and the
// start of play.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "front_end/options.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using draw2d::trunc;
using namespace menu;
namespace go = options;
using options::set_value_text;

constexpr uint32_t k_game_state = 0x800C2760, k_requested_mode = 0x800CD344;
constexpr int32_t k_mode_play = 13;
constexpr uint32_t k_single_page = 0x00415B38, k_settings_page = 0x00415988;
constexpr uint32_t k_selection_template = 0x800BDAC0, k_selection_back = k_selection_template + tp::back;

// Controllers.
constexpr uint32_t k_controllers = 0x800E3EB0, k_controller_bytes = 560, k_controller_count = 4;
constexpr uint32_t k_connected_count = 0x800ADA52;

// match_rules.
constexpr uint32_t k_time_left = 0x800CD368, k_rules_cleared = 0x800CD36C, k_score_limit = 0x800CD370,
                   k_match_result = 0x800CD374, k_time_flag = 0x800CD378;
constexpr uint32_t k_rules_time_scale = 0x800BBFC0, k_rules_no_time = 0x800BBFC4;
constexpr uint32_t k_start_time_scale = 0x800BBFC8, k_start_no_time = 0x800BBFCC;

// Ready page.
constexpr uint32_t k_ready = 0x80103548, k_ready_done = 0x8010354C;
constexpr uint32_t k_ready_format = 0x800BBF50, k_ready_top = 0x800BBF58, k_ready_alpha = 0x800BBF5C,
                   k_ready_step = 0x800BBF60;
constexpr uint32_t k_choice_texts[2] = {0x800BE4BC, 0x800BE4C4};
constexpr uint32_t k_screen_w = 0x800BD6A0;

// Settings page texts.
constexpr uint32_t k_count_texts[3] = {0x800BEAB0, 0x800BEAB4, 0x800BEAB8};
constexpr uint32_t k_arena_texts[18] = {0x800BEAC4, 0x800BEACC, 0x800BEAD4, 0x800BEAE0, 0x800BEAEC, 0x800BEAF8,
                                        0x800BEB08, 0x800BEB14, 0x800BEB20, 0x800BEB2C, 0x800BEB34, 0x800BEB40,
                                        0x800BEB4C, 0x800BEB58, 0x800BEB64, 0x800BEB70, 0x800BEB7C, 0x800BEB84};
constexpr uint32_t k_off_text = 0x800BEB9C;
constexpr uint32_t k_time_text = 0x800BEBA0, k_time_format = 0x800BBF68;
constexpr uint32_t k_score_text = 0x800BEBB4, k_score_format = 0x800BBF70;
constexpr int32_t k_max_time = 30, k_max_score = 99, k_last_arena = 16, k_characters = 20;

uint32_t field(uint32_t offset) { return go::record + offset; }
uint32_t controller(uint32_t i) { return k_controllers + k_controller_bytes * i; }
bool connected(uint8_t* rdram, uint32_t i) { return read_u32(rdram, controller(i)) != 0; }

// The index of the p-th connected controller, or -1.
int32_t nth_connected(uint8_t* rdram, uint32_t p) {
    uint32_t seen = 0;
    for (uint32_t i = 0; i < k_controller_count; ++i)
        if (connected(rdram, i) && seen++ == p) return S32(i);
    return -1;
}

// The multiplayer players, never more than the four set-up records.
uint32_t players(uint8_t* rdram) {
    const uint32_t n = read_u8(rdram, field(go::player_count));
    return n < go::mp_players ? n : go::mp_players;
}

bool query(kalvo_func f, uint8_t* rdram, kalvo_context* ctx, uint32_t record) {
    return call(f, rdram, ctx, {record}) != 0;
}

int32_t step_value(uint8_t* rdram, kalvo_context* ctx, uint32_t page, int32_t v, int32_t lo, int32_t hi) {
    return S32(call_stacked(menu_step_value, rdram, ctx, {page, U32(v), 1, U32(lo), U32(hi), 1}));
}

void adjust_byte(uint8_t* rdram, kalvo_context* ctx, uint32_t offset, int32_t hi) {
    const uint32_t a = field(offset);
    write_u8(rdram, a, static_cast<uint8_t>(step_value(rdram, ctx, kernel::arg(ctx, 1), read_u8(rdram, a), 0, hi)));
    kalvo::set_result_u32(ctx, 0);
}

void limit_text(uint8_t* rdram, kalvo_context* ctx, uint32_t offset, uint32_t buffer, uint32_t format) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint8_t v = read_u8(rdram, field(offset));
    if (v == 0) {
        set_value_text(rdram, it, k_off_text);
    } else {
        call(sprintf, rdram, ctx, {buffer, format, v});
        set_value_text(rdram, it, buffer);
    }
    kalvo::set_result_u32(ctx, 0);
}

void open_child(uint8_t* rdram, kalvo_context* ctx, uint32_t tmpl) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    call(menu_page_open_child, rdram, ctx, {list, page, tmpl});
    kalvo::set_result_u32(ctx, 1);
}

// The character selection continues to `next` through its back template.
void open_selection(uint8_t* rdram, kalvo_context* ctx, uint32_t next) {
    write_u32(rdram, k_selection_back, next);
    open_child(rdram, ctx, k_selection_template);
}

void single_play(uint8_t* rdram) {
    write_u8(rdram, field(go::multiplayer), 0);
    write_u8(rdram, field(go::setups_in_use), 1);
}

void clear_active(uint8_t* rdram) {
    for (uint32_t p = 0; p < go::mp_players; ++p) write_u8(rdram, go::mp_record(p) + go::ps::active, 0);
}
}  // namespace

// mp_ready_step 0x00405D40  a0=page a1=list -> v0=1 when all players are ready
// Player p answers to the p-th connected controller. One without a connected
// controller (unplugged while the page is up) takes no input and is not ready.
void mp_ready_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    const uint32_t n = players(rdram);
    bool all_ready = true;
    for (uint32_t p = 0; p < n; ++p) {
        const int32_t c = nth_connected(rdram, p);
        if (c < 0) {
            all_ready = false;
            continue;
        }
        const uint32_t record = controller(U32(c)), choice = go::mp_record(p) + go::ps::control;
        if (query(cont_left_pressed, rdram, ctx, record)) {
            const int32_t v = read_u8(rdram, choice) - 1;
            write_u8(rdram, choice, static_cast<uint8_t>(v < 0 ? 1 : v));
        }
        if (query(cont_right_pressed, rdram, ctx, record)) {
            const int32_t v = read_u8(rdram, choice) + 1;
            write_u8(rdram, choice, static_cast<uint8_t>(v > 1 ? 0 : v));
        }
        if (query(cont_confirm_pressed, rdram, ctx, record))
            write_u8(rdram, k_ready + p, read_u8(rdram, k_ready + p) == 0 ? 1 : 0);
        if (read_u8(rdram, k_ready + p) == 0) all_ready = false;
    }
    if (!all_ready || read_u32(rdram, k_ready_done) != 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_u32(rdram, k_ready_done, 1);
    call(menu_page_open_back, rdram, ctx, {list, page});
    kalvo::set_result_u32(ctx, 1);
}

// mp_ready_draw 0x00405F10  a0=page a1=list
// One centred line per player: grey once ready, yellow while not.
void mp_ready_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    call(menu_page_draw, rdram, ctx, {page, list});
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, 1);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const float ys = read_f32(rdram, view + 0xB4);
    float y = ys * read_f32(rdram, k_ready_top);
    constexpr uint32_t locals = 0x50;
    const uint32_t line = kalvo::open_frame(ctx, locals) + 0x18;
    for (uint32_t p = 0; p < players(rdram); ++p) {
        if (read_u8(rdram, k_ready + p) != 0) call(text_set_color, rdram, ctx, {150, 150, 150});
        else call(text_set_color, rdram, ctx, {255, 255, 0});
        const uint8_t choice = read_u8(rdram, go::mp_record(p) + go::ps::control);
        call(sprintf, rdram, ctx, {line, k_ready_format, p + 1, k_choice_texts[choice == 1 ? 1 : 0]});
        const float alpha = read_f32(rdram, page + pg::progress) * read_f32(rdram, k_ready_alpha);
        call(text_draw_string, rdram, ctx,
             {line, U32(read_s32(rdram, k_screen_w) / 2), U32(trunc(y)), U32(trunc(alpha))});
        y += ys * read_f32(rdram, k_ready_step);
    }
    kalvo::close_frame(ctx, locals);
}

// mp_setup_players 0x00406090: the match's players on the connected controllers in order
void mp_setup_players(uint8_t* rdram, kalvo_context*) {
    write_u8(rdram, field(go::multiplayer), 1);
    write_u8(rdram, field(go::setups_in_use), go::mp_players);
    clear_active(rdram);
    for (uint32_t p = 0; p < players(rdram); ++p) {
        const int32_t c = nth_connected(rdram, p);
        write_u8(rdram, go::mp_record(p) + go::ps::active, 1);
        write_u8(rdram, go::mp_record(p) + go::ps::controller, static_cast<uint8_t>(c < 0 ? 0 : c));
    }
}

// mp_player_count_adjust 0x0040616C  a0=item a1=page a2=list -> v0=0
// Then every player gets a character of their own. A character number outside
// 0..19 (a restored save) counts as taken, so its player gets a free one of 0..3.
void mp_player_count_adjust(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = field(go::player_count);
    const int32_t hi = read_u8(rdram, k_connected_count);
    write_u8(rdram, a, static_cast<uint8_t>(step_value(rdram, ctx, kernel::arg(ctx, 1), read_u8(rdram, a), 2, hi)));
    uint8_t used[k_characters] = {};
    for (uint32_t p = 0; p < players(rdram); ++p) {
        const uint32_t r = go::mp_record(p) + go::ps::character;
        uint8_t c = read_u8(rdram, r);
        if (c >= k_characters || used[c] != 0) {
            for (uint8_t free = 0; free < 4; ++free)
                if (used[free] == 0) {
                    c = free;
                    break;
                }
            write_u8(rdram, r, c);
        }
        if (c < k_characters) ++used[c];
    }
    kalvo::set_result_u32(ctx, 0);
}

// mp_arena_text 0x0040627C  a0=item -> v0=0 (-1 is the random arena; others leave the text)
void mp_arena_text(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t v = kalvo::read_s8(rdram, field(go::arena));
    if (v >= -1 && v <= k_last_arena) set_value_text(rdram, kernel::arg(ctx, 0), k_arena_texts[v + 1]);
    kalvo::set_result_u32(ctx, 0);
}

// mp_ready_init 0x0040641C  a0=page a1=list
void mp_ready_init(uint8_t* rdram, kalvo_context*) {
    for (uint32_t p = 0; p < go::mp_players; ++p) write_u8(rdram, k_ready + p, 0);
    write_u32(rdram, k_ready_done, 0);
}

// mp_player_count_text 0x00406454  a0=item -> v0=0
// Never more players than controllers; a count below 2 (an old save) becomes 2.
void mp_player_count_text(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = field(go::player_count);
    const uint8_t n = read_u8(rdram, k_connected_count);
    if (read_u8(rdram, a) > n) write_u8(rdram, a, n);
    const uint8_t v = read_u8(rdram, a);
    uint32_t text = k_count_texts[0];
    if (v >= 2 && v <= 4) text = k_count_texts[v - 2];
    else write_u8(rdram, a, 2);
    set_value_text(rdram, kernel::arg(ctx, 0), text);
    kalvo::set_result_u32(ctx, 0);
}

// mp_arena_adjust 0x004064F8  a0=item a1=page a2=list -> v0=0
void mp_arena_adjust(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = field(go::arena);
    const int32_t v = step_value(rdram, ctx, kernel::arg(ctx, 1), kalvo::read_s8(rdram, a), -1, k_last_arena);
    write_u8(rdram, a, static_cast<uint8_t>(v));
    kalvo::set_result_u32(ctx, 0);
}

// mp_time_limit_adjust 0x0040654C  a0=item a1=page a2=list -> v0=0
void mp_time_limit_adjust(uint8_t* rdram, kalvo_context* ctx) { adjust_byte(rdram, ctx, go::time_limit, k_max_time); }

// mp_time_limit_text 0x004065A0  a0=item -> v0=0
void mp_time_limit_text(uint8_t* rdram, kalvo_context* ctx) {
    limit_text(rdram, ctx, go::time_limit, k_time_text, k_time_format);
}

// mp_score_limit_adjust 0x00406608  a0=item a1=page a2=list -> v0=0
void mp_score_limit_adjust(uint8_t* rdram, kalvo_context* ctx) { adjust_byte(rdram, ctx, go::score_limit, k_max_score); }

// mp_score_limit_text 0x0040665C  a0=item -> v0=0
void mp_score_limit_text(uint8_t* rdram, kalvo_context* ctx) {
    limit_text(rdram, ctx, go::score_limit, k_score_text, k_score_format);
}

// mp_open_selection 0x0040671C  a0=item a1=page a2=list -> v0=1
void mp_open_selection(uint8_t* rdram, kalvo_context* ctx) { open_selection(rdram, ctx, k_settings_page); }

// single_mode_set 0x00406754 -> v0=1; not while play is about to start
void single_mode_set(uint8_t* rdram, kalvo_context* ctx) {
    if (read_s32(rdram, k_requested_mode) != k_mode_play) single_play(rdram);
    kalvo::set_result_u32(ctx, 1);
}

// single_open_setup 0x0040677C  a0=item a1=page a2=list -> v0=1
void single_open_setup(uint8_t* rdram, kalvo_context* ctx) {
    single_play(rdram);
    open_child(rdram, ctx, k_single_page);
}

// mp_item_enable 0x004067B8  a0=item -> v0=0; a match needs two controllers
void mp_item_enable(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t f = read_u32(rdram, it + item::flags);
    write_u32(rdram, it + item::flags, read_u8(rdram, k_connected_count) >= 2 ? f | f_selectable : f & ~f_selectable);
    kalvo::set_result_u32(ctx, 0);
}

// mp_open_setup 0x004067F4  a0=item a1=page a2=list -> v0=1
void mp_open_setup(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, field(go::multiplayer), 1);
    write_u8(rdram, field(go::setups_in_use), go::mp_players);
    clear_active(rdram);
    open_child(rdram, ctx, k_settings_page);
}

// single_pick_controller_open 0x00406964  a0=item a1=page a2=list -> v0=1
void single_pick_controller_open(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    call(single_pick_controller, rdram, ctx, {});
    write_u32(rdram, k_selection_back, k_single_page);
    call(menu_page_open_child, rdram, ctx, {list, page, k_selection_template});
    kalvo::set_result_u32(ctx, 1);
}

// match_rules_set 0x00406AFC  f12=time limit a1=score limit
void match_rules_set(uint8_t* rdram, kalvo_context* ctx) {
    const float t = ctx->f12.fl;
    write_u32(rdram, k_time_flag, 1);
    write_u32(rdram, k_match_result, 0);
    write_f32(rdram, k_rules_cleared, 0.0f);
    write_u32(rdram, k_score_limit, kernel::arg(ctx, 1));
    const float left = t * read_f32(rdram, k_rules_time_scale);
    write_f32(rdram, k_time_left, left);
    if (left == 0.0f) {
        write_u32(rdram, k_time_flag, 0);
        write_f32(rdram, k_time_left, read_f32(rdram, k_rules_no_time));
    }
}

// single_pick_controller 0x00406B50: the first controller pressing A or START plays
void single_pick_controller(uint8_t* rdram, kalvo_context* ctx) {
    clear_active(rdram);
    for (uint32_t i = 0; i < k_controller_count; ++i)
        if (query(cont_confirm_pressed, rdram, ctx, controller(i))) {
            write_u8(rdram, field(go::single_setup) + go::ps::active, 1);
            write_u8(rdram, field(go::single_setup) + go::ps::controller, static_cast<uint8_t>(i));
            return;
        }
}

// game_start_from_menu 0x00406BE4  a0=item a1=page a2=list -> v0=0
// Reached from the multiplayer settings, the match rules and players are set first.
void game_start_from_menu(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1);
    if (read_u32(rdram, page + pg::back) == k_settings_page) {
        write_u32(rdram, k_match_result, 0);
        const float left = CVT_S_W(read_u8(rdram, field(go::time_limit))) * read_f32(rdram, k_start_time_scale);
        write_f32(rdram, k_time_left, left);
        write_f32(rdram, k_rules_cleared, 0.0f);
        write_u32(rdram, k_score_limit, read_u8(rdram, field(go::score_limit)));
        write_u32(rdram, k_time_flag, 1);
        if (left == 0.0f) {
            write_u32(rdram, k_time_flag, 0);
            write_f32(rdram, k_time_left, read_f32(rdram, k_start_no_time));
        }
        call(mp_setup_players, rdram, ctx, {});
    }
    call(game_begin_world, rdram, ctx, {k_game_state});
    kalvo::set_result_u32(ctx, 0);
}

// mp_all_joined 0x00406C98 -> v0=number of connected controllers once each one's
// player has joined, else 0
void mp_all_joined(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < k_controller_count; ++i) {
        if (!connected(rdram, i)) continue;
        if (read_u8(rdram, go::mp_record(i) + go::ps::active) == 0) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        ++n;
    }
    kalvo::set_result_u32(ctx, n);
}

// single_start 0x00407394  a0=item a1=page a2=list -> v0=0
void single_start(uint8_t* rdram, kalvo_context* ctx) {
    call(single_pick_controller, rdram, ctx, {});
    call(game_request_mode, rdram, ctx, {k_game_state, U32(k_mode_play)});
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
