// The model items: the actor item's set-up from the level's model entry, its
// placement in front of the camera, lowering and turn; the prop item's record;
// the draw-mode cache of both; and items whose model the level lacks.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace menu_test {
namespace menu_models_test {

using fh_test::MenuItemTemplate;
using fh_test::MenuPageTemplate;

// The view lies 0x528 bytes below its menu list: 0x800CC4B0 - 0x528 = 0x800CBF88.
constexpr uint32_t view = main_list - 0x528;
constexpr uint32_t dl = 0x80580000;
constexpr uint32_t draw_actor = 0x00401920, draw_prop = 0x00401D18, load_actor = 0x004035C4;
constexpr uint32_t actor_desc = 0x80540000, prop_desc = 0x80540100, entry = 0x80541000;
constexpr uint32_t zone_word = 0x800B1F98, frame_counter = 0x800AB68C, parity = 0x800AB694;
constexpr uint32_t entry_kind = 4, entry_id = 9, actor_kind_id = 33, prop_id = 77, prop_index = 5;
constexpr uint32_t prop_model = 0x12340000;

uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

class MenuModelTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        kalvo::write_u32(rdram, 0x800CD9B8, dl);
        kalvo::write_u32(rdram, parity, 1);
        kalvo::write_u32(rdram, zone_word, 0xABCD);
        kalvo::write_u32(rdram, frame_counter, 0x100);
        kalvo::write_u32(rdram, 0x800BD6A4, 240);  // screen height
        // Camera to world: a translation by (100, 200, 300); camera yaw 0.5.
        for (uint32_t i = 0; i < 16; ++i)
            kalvo::write_f32(rdram, view + 0x16C + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        // Byte 48 is element 12 of the matrix, the start of its last row. This has to follow the
        // loop, which would otherwise write zeros over the translation.
        fh_test::BeWriter(rdram, view + 0x16C + 48).f32(100.0f).f32(200.0f).f32(300.0f);
        kalvo::write_f32(rdram, view + 0x144, 0.5f);
        // Lowering scale, the entry copy's word +8, heading offset, turn rate, prop word.
        fh_test::BeWriter(rdram, 0x800BBD08).f32(2.0f).f32(7.0f).f32(1.0f).f32(0.25f).f32(9.0f);
        // Actor descriptor: kind id, entry id and variant, camera-space position, scale.
        fh_test::BeWriter(rdram, actor_desc)
            .u32(actor_kind_id).u32(entry_kind).u32(entry_id).f32(1.0f).f32(2.0f).f32(3.0f)
            .f32(1.0f).f32(0.5f).f32(1.5f).u32(40).u32(50);
        // Prop descriptor: id, x, y up from the bottom line, z, scale.
        fh_test::BeWriter(rdram, prop_desc).u32(prop_id).f32(10.0f).f32(40.0f).f32(-5.0f).f32(0.75f);
        // The level's model entry: word i is 0x1000 + i, its lowering factor 3.0.
        for (uint32_t i = 0; i < 47; ++i) kalvo::write_u32(rdram, entry + 4 * i, 0x1000 + i);
        // Offset 0x30 is word 12, so this replaces the 0x100C that the loop stored there and must
        // come after it.
        kalvo::write_f32(rdram, entry + 0x30, 3.0f);

        // Both the kind and the id have to match. Clearing `level_has_entry` makes each lookup
        // return 0, which is how a test takes the model out of the level.
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).then([this](uint8_t*, kalvo_context* ctx) {
            const bool found = level_has_entry && U32(ctx->r5) == entry_kind && U32(ctx->r6) == entry_id;
            kalvo::set_result_u32(ctx, found ? entry : 0);
        });
        // An id the level does not have gives -1, not 0, since 0 could be a real index.
        fakes.fake("world_find_id").args({"world", "id"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_s32(ctx, U32(ctx->r5) == prop_id ? static_cast<int32_t>(prop_index) : -1);
        });
        fakes.fake("world_block40_entry").args({"world", "index"}).returns(prop_model);
        // The set-up keeps the heading and position it was given, as the real one does.
        fakes.fake("actor_init_spawned")
            .args({"actor", "index", "type", "zone"})
            .then([](uint8_t* r, kalvo_context* ctx) {
                // The first four arguments are in registers and the rest on the caller's stack
                // from sp + 0x10. The heading is at sp + 0x1C and the position at sp + 0x20 to
                // 0x28. Without this copy the later checks of turn and lowering would have no
                // starting values in the actor record.
                const uint32_t a = U32(ctx->r4), sp = U32(ctx->r29);
                kalvo::write_u32(r, a + 0x70, kalvo::read_u32(r, sp + 0x1C));
                for (uint32_t k = 0; k < 12; k += 4) kalvo::write_u32(r, a + 4 + k, kalvo::read_u32(r, sp + 0x20 + k));
            });
        for (const char* name :
             {"actor_pose_new_frame", "actor_update", "actor_update_prop_spin_scale", "actor_draw_prop"})
            fakes.fake(name).args({"record"});
        fakes.fake("actor_draw_model").args({"actor", "view"});
        fakes.fake("gfx_reset_state_cache");
        fakes.fake("gfx_end_model_pass").args({"a", "b"});
    }

    // A page of one model item; returns the item.
    uint32_t model_item(int16_t kind, uint32_t desc, uint32_t draw) {
        // Items follow the 472-byte page header, so the single item is at page + 472. The page is
        // kept in the `page` member because `draw` passes it on; a second call therefore redirects
        // later draws to the newer page.
        MenuPageTemplate t;
        t.draw = cb_draw;
        t.items = {MenuItemTemplate{.kind = kind, .flags = 0x40000, .data = desc, .draw = draw}};
        page = open(main_list, add_template(t));
        return page + 472;
    }
    // Clearing the calls and noting the display list pointer first limits `call_names` and
    // `commands` to this one draw. Anything a test wants from an earlier draw has to be read
    // before the next one.
    void draw(uint32_t fn, uint32_t item) {
        fakes.clear_calls();
        dl_start = word(0x800CD9B8);
        caller->call(fn, {item, 0x80548000, 0x80548100, page});
    }
    std::vector<std::pair<uint32_t, uint32_t>> commands() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // A command is two words, 8 bytes. The game moves the pointer at 0x800CD9B8 as it appends,
        // so the range from `dl_start` up to it holds what the last draw wrote, and is empty if
        // the pointer did not move.
        for (uint32_t a = dl_start; a < word(0x800CD9B8); a += 8) out.emplace_back(word(a), word(a + 4));
        return out;
    }
    std::vector<std::string> call_names() const {
        std::vector<std::string> out;
        for (const fh_test::FakeCall& c : fakes.calls()) out.push_back(c.name);
        return out;
    }
    std::vector<float> position(uint32_t record) const {
        return {f(record + 4), f(record + 8), f(record + 12)};
    }

    static inline const std::vector<std::pair<uint32_t, uint32_t>> model_modes = {
        {0xE3000A01u, 0u}, {0xE3000C00u, 0x80000u}, {0xE3001201u, 0x2000u}};
    uint32_t page = 0, dl_start = dl;
    bool level_has_entry = true;
};

// The item's word +0x20 leads to its model storage: the actor record at the start, the 188-byte
// entry copy at +0x368, the ready word right behind it at +0x424 and the lowering factor at
// +0x428.
TEST_F(MenuModelTest, ActorIsSetUpOnceFromTheModelEntryThenLoweredAndTurned) {
    const uint32_t item = model_item(4, actor_desc, draw_actor);
    const uint32_t extra = word(item + 0x20), actor = extra, copy = extra + 0x368;
    // The 55 would show up in the actor's height if the first frame lowered the model with a stale
    // factor. The load replaces it with the entry's 3.0.
    kalvo::write_f32(rdram, extra + 0x428, 55.0f);  // whatever the heap block held

    draw(draw_actor, item);
    // The first frame: the camera's projection of this parity, the mode set-up,
    // the actor set up at the camera-space point moved into the world, unlowered.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0xDA380007u, view + 0x358 + 64}};
    // The projection matrices for the two parities are 64 bytes apart. Parity is 1 here, so the
    // address is view + 0x358 + 64. The three mode commands come after it.
    expected.insert(expected.end(), model_modes.begin(), model_modes.end());
    EXPECT_EQ(commands(), expected);
    // The mode cache holds 5 after an actor item and 6 after a prop item. A draw that finds its
    // own number there leaves the mode commands out.
    EXPECT_EQ(word(0x800BD89C), 5u);
    const auto spawns = fakes.calls_of("actor_init_spawned");
    ASSERT_EQ(spawns.size(), 1u);
    const fh_test::FakeCall& s = spawns[0];
    EXPECT_EQ((std::vector<uint32_t>{s.a[0], s.a[1], s.a[2], s.a[3]}),
              (std::vector<uint32_t>{actor, 0xFFFFFFFFu, actor_kind_id, 0xABCDu}));
    std::vector<uint32_t> stack;
    for (uint32_t o = 0x10; o <= 0x44; o += 4) stack.push_back(word(s.sp + o));
    // The heading is camera yaw 0.5 plus offset 1.0, so 1.5. The position is the descriptor's (1,
    // 2, 3) moved by the camera's (100, 200, 300), which gives (101, 202, 303).
    EXPECT_EQ(stack, (std::vector<uint32_t>{copy, 0xFFFFFFFFu, 0, fbits(1.5f), fbits(101.0f), fbits(202.0f),
                                            fbits(303.0f), 0, fbits(1.0f), fbits(0.5f), fbits(1.5f), 0, 0, 0}))
        << "class record, no path, no floor, heading, position, flags, scale, no velocity";
    // The order matters as well as the set: the lookup has to come before the set-up that uses the
    // entry, and the state cache reset before the model is drawn.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"world_find_block44_entry", "actor_init_spawned",
                                                      "actor_pose_new_frame", "actor_update", "gfx_reset_state_cache",
                                                      "actor_draw_model", "gfx_end_model_pass"}));
    const auto draws = fakes.calls_of("actor_draw_model");
    EXPECT_EQ(draws[0].a[0], actor);
    EXPECT_EQ(draws[0].a[1], view);
    const auto ends = fakes.calls_of("gfx_end_model_pass");
    EXPECT_EQ(ends[0].a[0], 1u);
    EXPECT_EQ(ends[0].a[1], 1u);

    // The entry copy is the actor's class record: its first words, +0x14..+0x1C
    // cleared, +0x08 from the game data; its +0x30 the lowering factor.
    std::vector<uint32_t> head;
    for (uint32_t o = 0; o < 0x24; o += 4) head.push_back(word(copy + o));
    EXPECT_EQ(head, (std::vector<uint32_t>{0, 0, fbits(7.0f), 0x1003, 0x1004, 0, 0, 0, 0x1008}));
    // Word 46 is the last of the 47, so this shows that the copy reaches the end of the entry.
    EXPECT_EQ(word(copy + 184), 0x1000u + 46);
    EXPECT_EQ(f(extra + 0x428), 3.0f);
    EXPECT_EQ(word(extra + 0x424), 1u);
    // Bit 0x100000 of the item's flags marks the one-time set-up as done. It stays clear on an
    // item whose model was not found.
    EXPECT_NE(word(item + 8) & 0x100000, 0u);
    EXPECT_EQ(f(actor + 0x70), 1.75f) << "camera yaw + offset, then one turn";
    EXPECT_EQ(position(actor), (std::vector<float>{101.0f, 202.0f, 303.0f}));

    // Later frames: no set-up, no mode commands while the cache holds the actor
    // mode; lowered by factor 3 x height scale 0.5 x 2, turned once more.
    draw(draw_actor, item);
    EXPECT_EQ(commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{0xDA380007u, view + 0x358 + 64}}));
    EXPECT_TRUE(fakes.calls_of("actor_init_spawned").empty());
    EXPECT_TRUE(fakes.calls_of("world_find_block44_entry").empty());
    // The lowering is 3 x 0.5 x 2 = 3, so y goes from 202 to 199 while x and z stay. The heading
    // grows by the turn rate, from 1.75 to 2.0.
    EXPECT_EQ(position(actor), (std::vector<float>{101.0f, 199.0f, 303.0f}));
    EXPECT_EQ(f(actor + 0x70), 2.0f);
    EXPECT_EQ(fakes.calls_of("actor_draw_model").size(), 1u);

    // Another mode in between brings the set-up back.
    kalvo::write_u32(rdram, 0x800BD89C, 4);
    kalvo::write_u32(rdram, parity, 0);
    draw(draw_actor, item);
    // With parity 0 the first of the two matrices is used, so only the address in the first
    // expected command changes.
    expected[0].second = view + 0x358;
    EXPECT_EQ(commands(), expected);
}

// The failed lookup clears the ready word that the page build had set to 1. Later frames see 0
// there and do not search again, so the lookup appears on frame 0 alone.
TEST_F(MenuModelTest, ActorWhoseEntryTheLevelLacksDrawsNothingOnAnyFrame) {
    level_has_entry = false;
    const uint32_t item = model_item(4, actor_desc, draw_actor);
    const uint32_t extra = word(item + 0x20);
    kalvo::write_u32(rdram, 0x800BD89C, 3);  // text in font 3 before
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        draw(draw_actor, item);
        EXPECT_EQ(call_names(), frame == 0 ? std::vector<std::string>{"world_find_block44_entry"}
                                           : std::vector<std::string>{});
        for (const auto& c : commands()) EXPECT_EQ(c.first, 0xDA380007u) << "no mode set-up, no model";
        EXPECT_EQ(word(extra + 0x424), 0u);
        EXPECT_EQ(word(item + 8) & 0x100000, 0u);
    }
    EXPECT_EQ(word(0x800BD89C), 3u) << "the cache is left alone";
}

// Calls the loader directly instead of through a draw. On success it returns the address of the
// entry copy, and on failure 0.
TEST_F(MenuModelTest, LoadActorCopiesTheEntryOrMarksTheItemNotReady) {
    const uint32_t item = model_item(4, actor_desc, draw_actor);
    const uint32_t extra = word(item + 0x20);
    EXPECT_EQ(caller->call(load_actor, {item, entry_kind, entry_id}).v0, extra + 0x368);
    EXPECT_EQ(word(extra + 0x368 + 0x0C), 0x1003u);
    EXPECT_EQ(f(extra + 0x428), 3.0f);
    EXPECT_EQ(word(extra + 0x424), 1u);
    const auto lookups = fakes.calls_of("world_find_block44_entry");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].a[0], 0x800C2A80u);

    // Id 10 is not in the level, so this second load takes back the ready word that the first one
    // set.
    EXPECT_EQ(caller->call(load_actor, {item, entry_kind, entry_id + 1}).v0, 0u);
    EXPECT_EQ(word(extra + 0x424), 0u);
    draw(draw_actor, item);
    EXPECT_TRUE(fakes.calls().empty()) << "an item that is not ready draws nothing";

    // An item without model storage has nowhere to load into.
    const uint32_t text_item = model_item(0, 0, cb_item_draw);
    // The zero is written after opening so that the case does not depend on what the build put
    // there. The calls are cleared next because opening the page recorded a heap request.
    kalvo::write_u32(rdram, text_item + 0x20, 0);
    fakes.clear_calls();
    EXPECT_EQ(caller->call(load_actor, {text_item, entry_kind, entry_id}).v0, 0u);
    EXPECT_TRUE(fakes.calls().empty());
    draw(draw_actor, text_item);
    draw(draw_prop, text_item);
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_TRUE(commands().empty());
}

TEST_F(MenuModelTest, PropRecordIsFilledOnTheFirstDrawAndDrawnEveryFrame) {
    const uint32_t item = model_item(5, prop_desc, draw_prop);
    const uint32_t prop = word(item + 0x20);
    // The fill makes each field the draw writes visible, zeros included. It stops at 432 = 0x1B0,
    // just short of the ready word, which the page build has already set and the draw needs.
    for (uint32_t o = 0; o < 432; o += 4) kalvo::write_u32(rdram, prop + o, 0xAAAAAAAA);
    kalvo::write_u32(rdram, 0x800BD89C, 5);  // an actor item drew before

    draw(draw_prop, item);
    // A prop draw writes no projection command, unlike an actor draw. The mode commands are there
    // because the cache held 5, not 6.
    EXPECT_EQ(commands(), model_modes);
    EXPECT_EQ(word(0x800BD89C), 6u);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"world_find_id", "world_block40_entry",
                                                      "actor_update_prop_spin_scale", "gfx_reset_state_cache",
                                                      "actor_draw_prop", "gfx_end_model_pass"}));
    EXPECT_EQ(fakes.calls_of("world_block40_entry")[0].a[1], prop_index);
    EXPECT_EQ(fakes.calls_of("actor_draw_prop")[0].a[0], prop);
    EXPECT_EQ(kalvo::read_u8(rdram, prop), 3u);
    EXPECT_EQ(kalvo::read_u16(rdram, prop + 2), prop_index);
    // Screen height 240 minus the descriptor's 40 gives y = 200; x and z are taken over as they
    // are.
    EXPECT_EQ(position(prop), (std::vector<float>{10.0f, 200.0f, -5.0f})) << "y measured up from the bottom line";
    EXPECT_EQ(word(prop + 0x10), 0u) << "no floor triangle";
    EXPECT_EQ(word(prop + 0x14), 0x800E6DB0u);
    EXPECT_EQ(word(prop + 0x34), prop_model);
    EXPECT_EQ(f(prop + 0x13C), 9.0f);
    EXPECT_EQ(f(prop + 0x144), 0.0f);
    EXPECT_EQ(f(prop + 0x164), 0.75f);
    EXPECT_EQ(kalvo::read_u16(rdram, prop + 0x16C), 0u) << "no grow-in";
    // The frame counter is 0x100, whose low byte is 0, and one less than that wraps to 0xFF in a
    // byte.
    EXPECT_EQ(kalvo::read_u8(rdram, prop + 0x1AC), 0xFFu) << "both stamps one frame behind";
    EXPECT_EQ(kalvo::read_u8(rdram, prop + 0x1AD), 0xFFu);
    EXPECT_EQ(word(prop + 0x1B0), 1u) << "the ready word is left as the page build set it";
    EXPECT_NE(word(item + 8) & 0x100000, 0u);

    // The descriptor's scale is 0.75, so a second fill would undo this 0.5. The check at the end
    // shows that the record is left alone once the item is set up.
    kalvo::write_f32(rdram, prop + 0x164, 0.5f);  // the prop code's own changes stay
    draw(draw_prop, item);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(call_names(), (std::vector<std::string>{"actor_update_prop_spin_scale", "gfx_reset_state_cache",
                                                      "actor_draw_prop", "gfx_end_model_pass"}));
    EXPECT_EQ(f(prop + 0x164), 0.5f);
}

// Id 78 makes the lookup return -1. Unlike the actor item, the prop item repeats its search on
// each frame, so both frames show one lookup and nothing after it.
TEST_F(MenuModelTest, PropWhoseIdTheLevelLacksDrawsNothing) {
    kalvo::write_u32(rdram, prop_desc, prop_id + 1);
    const uint32_t item = model_item(5, prop_desc, draw_prop);
    for (int frame = 0; frame < 2; ++frame) {
        draw(draw_prop, item);
        EXPECT_EQ(call_names(), std::vector<std::string>{"world_find_id"});
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(word(item + 8) & 0x100000, 0u);
    }
}

// Both items use the logging callback in place of a model draw function, so the layout can be read
// from the rectangles without drawing any model.
TEST_F(MenuModelTest, PageDrawLaysModelItemsOutByTheirDescriptorSizes) {
    MenuPageTemplate t;
    t.draw = cb_draw;
    t.items = {MenuItemTemplate{.kind = 4, .flags = 0x40008, .data = actor_desc, .draw = cb_item_draw},
               MenuItemTemplate{.kind = 5, .flags = 0x40808, .data = prop_desc + 0x100, .draw = cb_item_draw}};
    // A prop descriptor has its width and height at +0x1C and +0x20. In the actor descriptor they
    // follow the scale, at +0x24 and +0x28, so the layout has to choose by item kind.
    fh_test::BeWriter(rdram, prop_desc + 0x100 + 0x1C).u32(30).u32(20);
    kalvo::write_f32(rdram, view + 0xB0, 1.0f);
    kalvo::write_f32(rdram, view + 0xB4, 1.0f);
    page = open(main_list, add_template(t));
    caller->call(game::menu_page_draw, {page, main_list});
    ASSERT_EQ(log().item_rects.size(), 2u);
    EXPECT_EQ(log().item_rects[0][1], 40);
    EXPECT_EQ(log().item_rects[0][2], 50);
    EXPECT_EQ(log().item_rects[1][1], 30);
    EXPECT_EQ(log().item_rects[1][2], 20);
    // Index 5 is the top edge. The gap of 50 equals the actor's height, so the prop starts where
    // the actor ends.
    EXPECT_EQ(log().item_rects[1][5] - log().item_rects[0][5], 50) << "the prop below the actor";
}

}  // namespace
}  // namespace menu_test
