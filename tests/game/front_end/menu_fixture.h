// Fixture of the menu tests: the section-1 view for templates, test callbacks at
// console addresses that log what they were called with and answer what a test
// sets, a bump heap behind heap_alloc_tagged, and recording fakes of heap_free
// and snd_play_flat.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "support/collision_kit.h"
#include "support/console_memory.h"
#include "support/front_end_kit.h"
#include "support/neighbour_fakes.h"

namespace menu_test {

inline constexpr uint32_t main_list = 0x800CC4B0;
inline constexpr uint32_t pad = 0x80500000;
inline constexpr uint32_t tmpl_base = 0x00415000;
inline constexpr uint32_t heap_base = 0x80600000;
inline constexpr uint32_t suppress = 0x800BD898, fade_state = 0x800CD348;

// Test callbacks, at these addresses.
inline constexpr uint32_t cb_open = 0x00300000, cb_close = 0x00300010, cb_draw = 0x00300020,
                          cb_frame = 0x00300030, cb_item_frame = 0x00300040, cb_action = 0x00300050,
                          cb_item_draw = 0x00300060;

// What the callbacks saw and answer; reset for each test.
struct CallbackLog {
    std::vector<std::string> calls;
    uint32_t page_result = 0, item_result = 0, action_result = 0;
    bool action_suppresses = false;
    // The item and panel rectangles the item draw callback was given:
    // {index, width, height, left, right, top, bottom}.
    std::vector<std::array<int32_t, 7>> item_rects, panel_rects;
};
CallbackLog& log();
std::unique_ptr<fh_test::GameSections> menu_sections();

class MenuTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a template in the section-1 view; returns its address.
    uint32_t add_template(const fh_test::MenuPageTemplate& t);
    uint32_t open(uint32_t list, uint32_t tmpl);
    uint32_t input(uint32_t page, uint32_t list = main_list);
    void update(uint32_t list = main_list) { caller->call(game::menu_list_update, {list}); }
    void init_list(uint32_t list) { caller->call(game::menu_list_init, {list}); }

    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    int16_t half(uint32_t a) const { return kalvo::read_s16(rdram, a); }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    int16_t state(uint32_t page) const { return half(page + 0x2C); }
    int16_t cursor(uint32_t page) const { return half(page); }
    std::vector<uint32_t> sounds() const;
    std::vector<uint32_t> alloc_sizes;

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameSections> code;
    std::unique_ptr<fh_test::GameCaller> caller;
    uint32_t heap_next = heap_base;
    uint32_t tmpl_next = tmpl_base;
    bool heap_fails = false;
};

}  // namespace menu_test
