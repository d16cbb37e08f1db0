// Cheat codes: matching a typed code against the game's cheat table, which
// unlocks and switches on its cheats (and may unlock characters), the
// code-entry page, and the cheats page that shows and toggles the unlocked ones.
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "front_end/options.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using namespace menu;
namespace go = options;

constexpr uint32_t k_table = 0x800BD958, k_entry_bytes = 12, k_entries = 26;
constexpr uint32_t k_typed = 0x800BD914;
constexpr uint32_t k_confirm_text = 0x80103508, k_confirm_format = 0x800BBF48, k_confirm_page = 0x00415608;
constexpr uint32_t k_main_page = 0x00415A90;
constexpr uint32_t k_on = go::record + go::cheats_on, k_unlocked = go::record + go::cheats_unlocked,
                   k_characters = go::record + go::characters;
// Unlocked bits 11-26 unlock characters 4-19; the others are switchable cheats.
constexpr uint32_t k_character_bits = 0x07FFF800, k_switchable = 0xF80007FF;
constexpr uint32_t k_character_shift = 7;
constexpr uint32_t k_single_only = 0x80, k_needs_0x100 = 0x100;
constexpr int32_t k_entry_length = 16;
// Longest text compared; no code of the game comes near it.
constexpr uint32_t k_compare_limit = 0x10000;

void set_flag(uint8_t* rdram, uint32_t it, uint32_t flag, bool on) {
    const uint32_t f = read_u32(rdram, it + item::flags);
    write_u32(rdram, it + item::flags, on ? f | flag : f & ~flag);
}

// Equal up to and including both terminators.
bool same_text(uint8_t* rdram, uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < k_compare_limit; ++i) {
        const uint8_t x = read_u8(rdram, a + i), y = read_u8(rdram, b + i);
        if (x != y) return false;
        if (x == 0) return true;
    }
    return false;
}

void refresh(uint8_t* rdram, uint32_t it, uint32_t mask, uint32_t on_text, uint32_t off_text) {
    set_flag(rdram, it, f_visible, (read_u32(rdram, k_unlocked) & mask) != 0);
    write_u32(rdram, it + item::data, (read_u32(rdram, k_on) & mask) != 0 ? on_text : off_text);
}
void toggle(uint8_t* rdram, uint32_t mask) { write_u32(rdram, k_on, read_u32(rdram, k_on) ^ mask); }

void refresh_item(uint8_t* rdram, kalvo_context* ctx, uint32_t mask, uint32_t on_text, uint32_t off_text) {
    refresh(rdram, kernel::arg(ctx, 0), mask, on_text, off_text);
    kalvo::set_result_u32(ctx, 0);
}
// The cheats entry is offered only once some switchable cheat is unlocked.
void show_cheats_entry(uint8_t* rdram, kalvo_context* ctx) {
    if ((read_u32(rdram, k_unlocked) & k_switchable) == 0) set_flag(rdram, kernel::arg(ctx, 0), f_visible, false);
    kalvo::set_result_u32(ctx, 0);
}
void toggle_item(uint8_t* rdram, kalvo_context* ctx, uint32_t mask) {
    toggle(rdram, mask);
    kalvo::set_result_u32(ctx, 0);
}
}  // namespace

// cheat_menu_entry_show_1 0x00404FE0  a0=item -> v0=0
void cheat_menu_entry_show_1(uint8_t* rdram, kalvo_context* ctx) { show_cheats_entry(rdram, ctx); }

// cheat_item_single_only 0x0040506C  a0=item -> v0=0
void cheat_item_single_only(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    if ((read_u32(rdram, k_on) & k_single_only) == 0) set_flag(rdram, it, f_visible, false);
    else set_flag(rdram, it, f_selectable, read_u8(rdram, go::record + go::multiplayer) == 0);
    kalvo::set_result_u32(ctx, 0);
}

// cheat_code_match 0x00405408  a0=page a1=list -> v0=1 when the typed text is a code
// The code's cheats are unlocked and switched on at once; a confirmation page
// already open is not opened again.
void cheat_code_match(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    for (uint32_t k = 0; k < k_entries; ++k) {
        const uint32_t entry = k_table + k_entry_bytes * k;
        const uint32_t code = read_u32(rdram, entry);
        if (code == 0 || !same_text(rdram, code, k_typed)) continue;
        const uint32_t bits = read_u32(rdram, entry + 8);
        write_u32(rdram, k_unlocked, read_u32(rdram, k_unlocked) | bits);
        write_u32(rdram, k_on, read_u32(rdram, k_on) | bits);
        if (call(menu_list_has_template, rdram, ctx, {list, k_confirm_page}) == 0)
            call(cheat_code_accept, rdram, ctx, {list, page, k});
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    kalvo::set_result_u32(ctx, 0);
}

// cheat_code_accept 0x004055C0  a0=list a1=page a2=entry index
// Unlocked character bits reach the character word only here.
void cheat_code_accept(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0), page = kernel::arg(ctx, 1), k = kernel::arg(ctx, 2);
    write_u32(rdram, k_characters,
              read_u32(rdram, k_characters) | ((read_u32(rdram, k_unlocked) & k_character_bits) >> k_character_shift));
    call(sprintf, rdram, ctx, {k_confirm_text, k_confirm_format, read_u32(rdram, k_table + k_entry_bytes * k + 4)});
    call(menu_page_open_child, rdram, ctx, {list, page, k_confirm_page});
}

// cheat_str_compare 0x00405674  a0, a1=texts -> v0=-1, 0 or 1 (unsigned bytes; a missing text is less)
void cheat_str_compare(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = kernel::arg(ctx, 0), b = kernel::arg(ctx, 1);
    int32_t r = -1;
    if (a != 0 && b != 0) {
        r = 0;
        for (uint32_t i = 0; i < k_compare_limit; ++i) {
            const uint8_t x = read_u8(rdram, a + i), y = read_u8(rdram, b + i);
            if (x != y) {
                r = x < y ? -1 : 1;
                break;
            }
            if (x == 0) break;
        }
    }
    kalvo::set_result_s32(ctx, r);
}

// cheat_entry_init 0x004056F4  a0=page a1=list
void cheat_entry_init(uint8_t* rdram, kalvo_context* ctx) { call(menu_text_entry_init, rdram, ctx, {k_entry_length}); }

// cheat_entry_step 0x00405710  a0=page a1=list -> v0=1 once the entry ended
// A wrong code goes back, unless the main page is already there again.
void cheat_entry_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    if (call(menu_text_entry_input, rdram, ctx, {page}) == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    if (call(cheat_code_match, rdram, ctx, {page, list}) == 0 &&
        call(menu_list_has_template, rdram, ctx, {list, k_main_page}) == 0)
        call(menu_page_open_back, rdram, ctx, {list, page});
    kalvo::set_result_u32(ctx, 1);
}

// cheat_entry_draw 0x00405788  a0=page a1=list
void cheat_entry_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    call(menu_page_draw, rdram, ctx, {page, list});
    call(menu_text_entry_draw, rdram, ctx, {page, 1});
}

// cheat_page_init 0x004057C0  a0=page a1=list
// The cursor starts on the first unlocked cheat (items 1-11 are bits 0-10).
void cheat_page_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    const uint32_t unlocked = read_u32(rdram, k_unlocked);
    int16_t cursor = 1;
    for (int16_t i = 0; i <= 10; ++i)
        if ((unlocked & (1u << i)) != 0) {
            cursor = static_cast<int16_t>(i + 1);
            break;
        }
    kernel::write_s16(rdram, page + pg::cursor, cursor);
}

// cheat_item_refresh 0x00405808  a0=item a1=mask a2=text when on a3=text when off
void cheat_item_refresh(uint8_t* rdram, kalvo_context* ctx) {
    refresh(rdram, kernel::arg(ctx, 0), kernel::arg(ctx, 1), kernel::arg(ctx, 2), kernel::arg(ctx, 3));
}

// cheat_toggle_mask 0x0040585C  a1=mask
void cheat_toggle_mask(uint8_t* rdram, kalvo_context* ctx) { toggle(rdram, kernel::arg(ctx, 1)); }

// The cheats page's items, one pair per cheat bit: a0=item -> v0=0.
// cheat_toggle_1 0x00405878, cheat_refresh_1 0x00405894
void cheat_toggle_1(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x1); }
void cheat_refresh_1(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x1, 0x800BE688, 0x800BE69C); }
// cheat_toggle_2 0x00405900, cheat_refresh_2 0x0040591C
void cheat_toggle_2(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x2); }
void cheat_refresh_2(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x2, 0x800BE6B0, 0x800BE6C0); }
// cheat_toggle_3 0x00405988, cheat_refresh_3 0x004059A4
void cheat_toggle_3(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x4); }
void cheat_refresh_3(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x4, 0x800BE6D0, 0x800BE6E0); }
// cheat_toggle_4 0x00405A10, cheat_refresh_4 0x00405A2C
void cheat_toggle_4(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x8); }
void cheat_refresh_4(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x8, 0x800BE6F0, 0x800BE704); }
// cheat_toggle_5 0x00405A98, cheat_refresh_5 0x00405AB4
void cheat_toggle_5(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x10); }
void cheat_refresh_5(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x10, 0x800BE718, 0x800BE728); }
// cheat_toggle_6 0x00405B20, cheat_refresh_6 0x00405B3C
void cheat_toggle_6(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x20); }
void cheat_refresh_6(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x20, 0x800BE738, 0x800BE744); }
// cheat_toggle_7 0x00405BA8, cheat_refresh_7 0x00405BC4
void cheat_toggle_7(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x40); }
void cheat_refresh_7(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x40, 0x800BE750, 0x800BE760); }
// cheat_toggle_8 0x00405C30, cheat_refresh_8 0x00405C4C
void cheat_toggle_8(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x80); }
void cheat_refresh_8(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x80, 0x800BE770, 0x800BE780); }
// cheat_toggle_9 0x00405CB8, cheat_refresh_9 0x00405CD4
void cheat_toggle_9(uint8_t* rdram, kalvo_context* ctx) { toggle_item(rdram, ctx, 0x100); }
void cheat_refresh_9(uint8_t* rdram, kalvo_context* ctx) { refresh_item(rdram, ctx, 0x100, 0x800BE794, 0x800BE7A4); }

// cheat_menu_entry_show_2 0x004068DC  a0=item -> v0=0 (as cheat_menu_entry_show_1)
void cheat_menu_entry_show_2(uint8_t* rdram, kalvo_context* ctx) { show_cheats_entry(rdram, ctx); }

// cheat_item_needs_0x100 0x00406910  a0=item -> v0=0
void cheat_item_needs_0x100(uint8_t* rdram, kalvo_context* ctx) {
    if ((read_u32(rdram, k_on) & k_needs_0x100) == 0) set_flag(rdram, kernel::arg(ctx, 0), f_visible, false);
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
