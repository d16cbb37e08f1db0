// A character drawn: the body's draw hook (shadow, tint, the lit model), the body
// with the weapon in its hand, the first-person weapon over its cleared depth, and
// the pool's posing, body and weapon passes of one view.
#include <gtest/gtest.h>

#include <algorithm>

#include "character_fixture.h"
#include "characters/player_draw.h"
#include "support/game_display_list.h"

namespace character_test {
namespace {

using namespace fh_test::dl;

// Fixture for calling one drawing routine at a time. The routines it would call in turn are fakes
// that record their arguments, while the display commands it writes itself land in scratch memory
// at `dl`. A test then compares both as one list of rows.
class PlayerDrawTest : public CharacterTest {
protected:
    // `c` is the first record of the character array, the same address as `rec_(0)` further down.
    // The other three are scratch addresses handed to the code as pointers.
    static constexpr uint32_t c = records, view = 0x80783000, dl = 0x807A0000, nodes = 0x80784000;
    // Both actors lie inside the character record at fixed offsets, so their addresses are sums
    // and not pointers read from memory.
    static constexpr uint32_t weapon = c + ch::weapon_actor, third = c + ch::third_person;
    static constexpr uint32_t char_table = 0x800ADA64, parity_word = 0x800AB694, tint_mode = 0x800AB8C8;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("actor_draw_model").args({"actor", "view"});
        fakes.fake("guMtxL2F").args({"float", "fixed"});
        fakes.fake("gfx_invalidate_mode_cache");
        fakes.fake("gfx_reset_state_cache");
        fakes.fake("gfx_end_model_pass").args({"a0", "a1"});
        // The first four arguments travel in registers. The fifth, `bottom`, is on the stack at
        // 0x10, just past the space kept for those four.
        fakes.fake("gfx_fill_rect_direct").args({"state", "left", "right", "top"}).stack(0x10, "bottom");
        // The answer is taken from `blocked` when the call happens, so a test can change the flag
        // between two calls without installing the fake again.
        fakes.fake("player_action_blocked").args({"character"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, blocked ? 1 : 0);
        });
        at(fh_test::gfx_dl_ptr).u32(dl);
    }
    // Reads the commands from `dl` up to where the code left the write pointer. Passing the
    // recorded calls as well puts both in one sequence, so a command on the wrong side of a call
    // also fails the comparison.
    std::vector<Row> list() { return trace(rdram, dl, word(fh_test::gfx_dl_ptr), fakes.calls()); }
    // Needed before each case that compares rows: without the rewind and the cleared calls, the
    // rows of the case before would still be in the list. Old commands stay in memory but lie past
    // the pointer until they are overwritten.
    void restart() {
        fakes.clear_calls();
        at(fh_test::gfx_dl_ptr).u32(dl);
    }
    // The four words of a clip ratio: the ratio twice, then its negative in 16 bits twice. A ratio
    // of 4 gives 4, 4, 0xFFFC, 0xFFFC, and a ratio of 1 gives 1, 1, 0xFFFF, 0xFFFF.
    static std::vector<Row> clip(uint32_t ratio) {
        return {raw(0xDB040004, ratio), raw(0xDB04000C, ratio), raw(0xDB040014, 0x10000 - ratio),
                raw(0xDB04001C, 0x10000 - ratio)};
    }
    // `a` is taken by value, so appending to it leaves the caller's list as it was unless the
    // caller assigns the result back.
    static std::vector<Row> join(std::vector<Row> a, const std::vector<Row>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    bool blocked = false;
};

// The third-person actor is held only when the game is multiplayer and the control kind is 1.
// Either condition alone leaves the weapon actor in the hand.
TEST_F(PlayerDrawTest, TheBodyHoldsTheWeaponActorOrTheThirdPersonActorAtItsHand) {
    s16_at(c + ch::id, 3);
    // Rows are 12 bytes and the node is the byte at +4, so character 3 reads `char_table` + 40.
    // Node 5 then means the matrix at `nodes` + 64 * 5 = `nodes` + 0x140.
    at(char_table + 12 * 3 + 4).u8(5);  // the hand node
    struct Case {
        bool multiplayer;
        int16_t kind;
        bool posed;
        uint32_t held;
    } cases[] = {{false, 1, true, weapon}, {true, 2, true, weapon}, {true, 1, true, third}, {false, 1, false, weapon},
                 {true, 1, false, third}};
    for (const Case& k : cases) {
        // The digits name the case on failure: 111 is multiplayer, kind 1, posed.
        SCOPED_TRACE(k.multiplayer * 100 + k.kind * 10 + k.posed);
        restart();
        set_multiplayer(k.multiplayer);
        s16_at(c + ch::control_kind, k.kind);
        // With a null matrix pointer there is no hand matrix to read, so the copy must be left
        // out, yet the held actor is still drawn.
        at(c + game::actor::node_matrices).u32(k.posed ? nodes : 0);
        call(game::player_draw_body, {c, view});
        std::vector<Row> want = join({pipesync(), raw(0xE3000A01, 0x00100000), raw(0xD9FFFFFF, 0x00010000)}, clip(4));
        want.push_back(called("actor_draw_model", {{"actor", c}, {"view", view}}));
        // `guMtxL2F` turns a fixed-point matrix into a float one, so the hand's matrix is the
        // source and the held actor's matrix at +0x78 the target. It must come before the held
        // actor's draw, or that actor would be drawn with its old placement.
        if (k.posed) want.push_back(called("guMtxL2F", {{"float", k.held + 0x78}, {"fixed", nodes + 64 * 5}}));
        want.push_back(called("actor_draw_model", {{"actor", k.held}, {"view", view}}));
        EXPECT_TRUE(same_rows(list(), want));
    }
}

TEST_F(PlayerDrawTest, TheViewWeaponClearsTheDepthOfItsRectangleThenDrawsAtClipRatioOne) {
    const uint32_t w = weapon_records + 0x80;
    // The table holds one 4-byte pointer per weapon, so weapon 2 is at +8. Weapon 3 gets no record
    // in this test, which the last loop relies on.
    at(weapon_table + 4 * 2).u32(w);
    s16_at(c + ch::weapon, 2);
    // The record's corners count in view widths and heights, and the view's offset is added. In
    // the third case left is 10 + 1 * 100 = 110, right 10 + 2 * 100 = 210, top 20 and bottom 20 +
    // 50 = 70. The second case shows that the sum is truncated and not its parts: 159.6 + 0.7 =
    // 160.3 gives 160, where truncating first would give 159.
    struct Case {
        uint16_t x0, y0, x1, y1;
        float width, height, x, y;
        uint32_t left, right, top, bottom;
    } cases[] = {{0, 0, 1, 1, 160, 120, 160, 120, 160, 320, 120, 240},
                 // Edges are truncated to whole pixels.
                 {0, 0, 1, 1, 159.6f, 119.9f, 0.7f, 0.5f, 0, 160, 0, 120},
                 {1, 0, 2, 1, 100, 50, 10, 20, 110, 210, 20, 70}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.left * 1000 + k.top);
        restart();
        at(w + 0x34).u16(k.x0).u16(k.y0).u16(k.x1).u16(k.y1);
        at(view + 0x2A8).f32(k.width).f32(k.height).f32(k.x).f32(k.y);
        call(game::player_draw_view_weapon, {c, view});
        // The question whether the character may act comes before the first command, so a refusal
        // leaves the list untouched. The rectangle must be filled before the model is drawn,
        // because the fill clears the depth the weapon is then tested against.
        std::vector<Row> want = {called("player_action_blocked", {{"character", c}}), raw(0xE3001201, 0x00002000),
                                 raw(0xE3000C00, 0x00080000), called("gfx_invalidate_mode_cache"),
                                 called("gfx_fill_rect_direct", {{"state", 0x800C2760u},
                                                                 {"left", k.left},
                                                                 {"right", k.right},
                                                                 {"top", k.top},
                                                                 {"bottom", k.bottom}}),
                                 raw(0xD9FFFFFF, 0x00010000)};
        want = join(want, clip(1));
        // The state cache is reset after the raw commands above and before the model, so the
        // model's draw does not rely on state remembered from before them.
        want = join(want, {called("gfx_reset_state_cache"), called("actor_draw_model", {{"actor", weapon}, {"view", view}}),
                           called("gfx_end_model_pass", {{"a0", 0}, {"a1", 1}})});
        EXPECT_TRUE(same_rows(list(), want));
    }

    // No weapon, a character that may not act, or a weapon without its record:
    // nothing at all.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        restart();
        s16_at(c + ch::weapon, k == 0 ? -1 : k == 1 ? 2 : 3);
        // Blocked only in the second round. The third round must be free to act, so that the
        // absent record is the only reason left for drawing nothing.
        blocked = k == 1;
        call(game::player_draw_view_weapon, {c, view});
        // An unmoved write pointer proves that not even a set-up command was written, which the
        // two call counts alone would not show.
        EXPECT_EQ(word(fh_test::gfx_dl_ptr), dl);
        EXPECT_EQ(fakes.calls_of("actor_draw_model").size(), 0u);
        EXPECT_EQ(fakes.calls_of("gfx_fill_rect_direct").size(), 0u);
    }
}

// Calls the body's draw hook directly with a draw record built by hand at `d`. The kind lookup,
// the shadow and both lit-model drawers are fakes, so the tests see which drawer is chosen and
// exactly what it is given.
class BodyHookTest : public PlayerDrawTest {
protected:
    static constexpr uint32_t d = 0x80785000, model = 0x80786000;

    void SetUp() override {
        PlayerDrawTest::SetUp();
        // The kind's part group: 0xFE, a signed -2 in the byte the drawer takes.
        fakes.fake("actor_kind_info").args({"actor", "variant", "group at", "override at"}).then(
            [this](uint8_t*, kalvo_context* x) {
                // Results go back through the pointers in the third and fourth arguments. The
                // group is stored as a whole word, 0xFE, and has to reach the drawer sign-extended
                // as 0xFFFFFFFE.
                kalvo::write_u32(rdram, static_cast<uint32_t>(x->r6), 0xFE);
                kalvo::write_u32(rdram, static_cast<uint32_t>(x->r7), 0);
            });
        fakes.fake("actor_draw_shadow_if_any").args({"actor", "behaviour", "record"});
        // The tint words are copied during the call because the hook clears the mode before it
        // returns. A look afterwards would find 0 whether or not the tint had been set.
        for (const char* name : {"model_draw_lit_mtx", "model_draw_lit_mtx2"})
            fakes.fake(name).args({"a0", "a1", "a2", "a3"}).then([this](uint8_t*, kalvo_context*) {
                mode_seen = word(tint_mode);
                tint_seen = {f32(0x800AB8CC), f32(0x800AB8D0), f32(0x800AB8D4), f32(0x800AB8D8)};
            });
        // The record's words in order: +0 says whether there is a model to draw, +4 whether a
        // shadow is wanted, +8 is the view, +0xC the model and +0x14 the variant, 7.
        at(d).u32(1).u32(1).u32(view).u32(model).u32(0).u32(7);
        at(c + game::actor::node_matrices).u32(nodes);
        at(c + game::actor::flags).u32(game::actor::drawn | game::actor::model_ready);
        // The top bit is set on purpose: the drawer must receive this byte sign-extended, as
        // 0xFFFFFF85.
        at(c + 0x168 + 0x0C).u8(0x85);
        at(parity_word).u32(1);
        s16_at(c + ch::id, 3);
    }
    void hook() { call(game::player_body_draw_hook, {c, c + 0x168, d}); }
    // Collects the arguments from the fifth on, which start 16 bytes above the stack pointer. The
    // words are read from memory when this is called, not when the fake ran, so use it before
    // anything else runs on that stack.
    std::vector<uint32_t> stack_of(const fh_test::FakeCall& call, uint32_t n) const {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < n; ++i) words.push_back(word(call.sp + 16 + 4 * i));
        return words;
    }

    uint32_t mode_seen = 0;
    std::vector<float> tint_seen;
};

// Only bit 0 of the word at +0x338 suppresses the shadow: 1 removes it and 2 does not. A zero
// shadow word in the draw record removes it for a character that would otherwise have one.
TEST_F(BodyHookTest, TheShadowIsLeftOutForCharactersElevenAndNineteenAndWhileTimerZeroRuns) {
    struct Case {
        uint32_t shadow_word;
        int16_t id;
        uint32_t timer_flags;
        bool shadow;
    } cases[] = {{1, 3, 0, true}, {0, 3, 0, false}, {1, 11, 0, false}, {1, 19, 0, false}, {1, 3, 1, false},
                 {1, 3, 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id * 100 + k.shadow_word * 10 + k.timer_flags);
        fakes.clear_calls();
        at(d + 4).u32(k.shadow_word);
        s16_at(c + ch::id, k.id);
        at(c + 0x338).u32(k.timer_flags);
        hook();
        const auto shadows = fakes.calls_of("actor_draw_shadow_if_any");
        // Stops the test on a wrong count, so that `shadows[0]` is not read from an empty list.
        ASSERT_EQ(shadows.size(), k.shadow ? 1u : 0u);
        if (k.shadow) {
            EXPECT_EQ(shadows[0].a[0], c);
            EXPECT_EQ(shadows[0].a[1], c + 0x168);
            EXPECT_EQ(shadows[0].a[2], d);
        }
    }
    // The calls are cleared at the start of a case and not at its end, so those of the last case
    // are still here.
    const auto kinds = fakes.calls_of("actor_kind_info");
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds[0].a[1], 7u) << "the draw record's variant";
    EXPECT_EQ(kinds[0].a[2], d + 0x18);
    EXPECT_EQ(kinds[0].a[3], d + 0x1C);
    // The shift uses the low five bits of the group: 0xFE & 31 = 30, so the mask is 0x40000000.
    EXPECT_EQ(word(c + 0x168 + 8), 1u << (0xFE & 31)) << "the part-group mask";
}

// A zero word at +0x334 selects `model_draw_lit_mtx`. Any other value selects
// `model_draw_lit_mtx2` and is passed as its third argument, which moves the later ones along by
// one: the model goes from the third to the fourth, and the node matrices go onto the stack.
TEST_F(BodyHookTest, TheLitModelTakesTheSpeakersSlotAndTheTintHoldsForThisModelOnly) {
    at(0x800A8200).f32(0.75f);
    // The three colour bytes reach the tint words as plain floats, 200, 100 and 7, without being
    // scaled to the range 0 to 1. The fourth value, 0.75, comes from a global and not from the
    // character.
    at(c + 0xADC).u8(200).u8(100).u8(7);
    struct Case {
        uint32_t voice;
        uint32_t tint;
    } cases[] = {{0, 0}, {0, 1}, {0x80787000, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.voice + k.tint);
        fakes.clear_calls();
        // Starts from 0, so a mode of 3 seen by the drawer can only have been set by the hook in
        // this case.
        at(tint_mode).u32(0);
        at(c + 0x334).u32(k.voice);
        at(c + 0xAD8).u32(k.tint);
        hook();
        const uint32_t lights = c + 0x138 + 24;
        if (k.voice == 0) {
            const auto draws = fakes.calls_of("model_draw_lit_mtx");
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0].a[0], 0u);
            EXPECT_EQ(draws[0].a[1], 1u);
            EXPECT_EQ(draws[0].a[2], model);
            EXPECT_EQ(draws[0].a[3], nodes);
            EXPECT_EQ(stack_of(draws[0], 7),
                      (std::vector<uint32_t>{1, lights, game::actor::drawn, 0, 0xFFFFFFFE, 0xFFFFFF85, 0}));
        } else {
            const auto draws = fakes.calls_of("model_draw_lit_mtx2");
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0].a[2], k.voice);
            EXPECT_EQ(draws[0].a[3], model);
            EXPECT_EQ(stack_of(draws[0], 8),
                      (std::vector<uint32_t>{nodes, 1, lights, game::actor::drawn, 0, 0xFFFFFFFE, 0xFFFFFF85, 0}));
        }
        if (k.tint != 0) {
            EXPECT_EQ(mode_seen, 3u);
            EXPECT_EQ(tint_seen, (std::vector<float>{200, 100, 7, 0.75f}));
        } else {
            EXPECT_EQ(mode_seen, 0u);
        }
        EXPECT_EQ(word(tint_mode), 0u) << "reset after the model";
    }

    // Nothing to draw: no model, and the mode word is still reset.
    fakes.clear_calls();
    at(d).u32(0);
    // Preset to 3, so the 0 expected below must be written by the hook even on the path that draws
    // no model.
    at(tint_mode).u32(3);
    hook();
    EXPECT_EQ(fakes.calls_of("model_draw_lit_mtx").size() + fakes.calls_of("model_draw_lit_mtx2").size(), 0u);
    EXPECT_EQ(word(tint_mode), 0u);
}

// One level up: the passes over all the characters. The body and weapon drawers are fakes here, so
// these tests check which records a pass picks and in what order, not what is drawn for them.
class PoolDrawTest : public PlayerDrawTest {
protected:
    static constexpr uint32_t other_view = 0x80788000, entry_ = 0x80789000;

    void SetUp() override {
        PlayerDrawTest::SetUp();
        fakes.fake("player_draw_body").args({"character", "view"});
        fakes.fake("player_draw_view_weapon").args({"character", "view"});
        // Stands for the resource cache: it notes the tag from the stack and returns one shared
        // entry, or null while `missing` is set.
        fakes.fake("res_get").args({"", "rom", "size", "kind"}).then([this](uint8_t*, kalvo_context* x) {
            tags.push_back(kalvo::arg_u32(rdram, x, 6));
            kalvo::set_result_u32(x, missing ? 0 : entry_);
        });
        fakes.fake("actor_run_transform_hook").args({"actor", "box"});
        fakes.fake("res_release").args({"", "entry"});
        // The second argument is a pointer, so the vector is copied during the call, while the
        // memory it points to still holds it.
        fakes.fake("actor_draw_shadow").args({"actor", "toward", "variant"}).then([this](uint8_t*, kalvo_context* x) {
            toward = vec(static_cast<uint32_t>(x->r5));
        });
        at(entry_).u32(0x8078A000);
        at(0x8078A000).u32(1).u32(0x10);  // entry 0 of the animation table at +0x10
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t r = loose(i);
            for (uint32_t a : {r, r + ch::weapon_actor, r + ch::third_person})
                at(a + game::actor::flags).u32(game::actor::model_ready);
            // The weapon actor's link back to its owner. The shadow rule reads the owner's id and
            // effect bits through it.
            at(r + ch::weapon_actor + 0x1CC).u32(r);
        }
        // Record 0 is the viewer of `view`. Record 1 has a view of its own and record 2 has none;
        // for `view` both count as other characters.
        at(rec_(0) + ch::view).u32(view);
        at(rec_(1) + ch::view).u32(other_view);
        at(rec_(2) + ch::view).u32(0);
    }
    static uint32_t rec_(uint32_t i) { return records + ch::size * i; }
    void follow(uint32_t mode) { at(view + 0x10).u32(mode); }
    // The posed actors in call order. The transform hook stands for posing, so an actor that is
    // skipped is missing from the list.
    std::vector<uint32_t> posed() const {
        std::vector<uint32_t> actors;
        for (const auto& k : fakes.calls_of("actor_run_transform_hook")) actors.push_back(k.a[0]);
        return actors;
    }
    // Besides collecting the characters, this checks that each call was given the view of the
    // pass.
    std::vector<uint32_t> drawn(const char* name) const {
        std::vector<uint32_t> who;
        for (const auto& k : fakes.calls_of(name)) {
            EXPECT_EQ(k.a[1], view);
            who.push_back(k.a[0]);
        }
        return who;
    }

    bool missing = false;
    std::vector<uint32_t> tags;
    actor_test::V3 toward{};
};

TEST_F(PoolDrawTest, FollowModeZeroDrawsTheViewersWeaponAndNotItsBodyModeOneTheReverse) {
    const uint32_t r0 = rec_(0), r1 = rec_(1), r2 = rec_(2);
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> bodies, weapons;
    } cases[] = {{0, {r1, r2}, {r0}}, {1, {r0, r1, r2}, {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        restart();
        follow(k.mode);
        call(game::char_pool_draw_bodies, {H, view});
        // A copy taken before the weapon pass runs, so the first and last call belong to the body
        // pass alone.
        const auto all = fakes.calls();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all.front().name, "gfx_reset_state_cache");
        EXPECT_EQ(all.back().name, "gfx_end_model_pass");
        EXPECT_EQ(all.back().a[0], 0u);
        EXPECT_EQ(all.back().a[1], 1u);
        EXPECT_EQ(drawn("player_draw_body"), k.bodies);
        // The calls are not cleared between the passes. That does no harm, as each check asks for
        // its own drawer by name.
        call(game::char_pool_draw_weapons, {H, view});
        EXPECT_EQ(drawn("player_draw_view_weapon"), k.weapons);
    }
}

TEST_F(PoolDrawTest, EachRecordIsPosedForTheViewAndTheViewersWeaponDropsItsShadow) {
    const uint32_t r0 = rec_(0), r1 = rec_(1), r2 = rec_(2);
    const uint32_t w0 = r0 + ch::weapon_actor;
    // Other characters have three actors posed each, in the order weapon, body, third person. The
    // viewer has only two, and the follow mode decides which goes first: the body in mode 1, the
    // weapon in mode 0.
    auto others = [&] {
        return std::vector<uint32_t>{r1 + ch::weapon_actor, r1, r1 + ch::third_person,
                                     r2 + ch::weapon_actor, r2, r2 + ch::third_person};
    };
    // The heights, 99 here and 1 for the weapon, differ on purpose. The expected direction is (7,
    // 0, -10), so a height that was not dropped would show up as 98.
    at(view + 0x134).f32(10.0f).f32(99.0f).f32(-4.0f);
    set_vec(w0 + game::actor::position, 3.0f, 1.0f, 6.0f);

    follow(1);
    call(game::char_pool_draw_views, {H, view});
    std::vector<uint32_t> want = {r0, w0};
    for (uint32_t a : others()) want.push_back(a);
    EXPECT_EQ(posed(), want);
    EXPECT_EQ(fakes.calls_of("actor_draw_shadow").size(), 0u);
    // Each entry obtained is given back once: eight actors posed, eight releases.
    EXPECT_EQ(fakes.calls_of("res_release").size(), want.size());
    EXPECT_EQ(tags.front(), 0x800A8604u);

    fakes.clear_calls();
    follow(0);
    call(game::char_pool_draw_views, {H, view});
    want = {w0, r0};
    for (uint32_t a : others()) want.push_back(a);
    EXPECT_EQ(posed(), want);
    const auto shadows = fakes.calls_of("actor_draw_shadow");
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0].a[0], w0);
    EXPECT_EQ(shadows[0].a[2], 1u);
    EXPECT_VEC_EQ(toward, 10.0f - 3.0f, 0.0f, -4.0f - 6.0f);

    // Owners 11 and 19 and a resizing owner get no shadow; an actor without an
    // owner always does.
    struct Case {
        int16_t id;
        uint32_t effects;
        uint32_t owner;
        bool shadow;
    } cases[] = {{11, 0, r0, false}, {19, 0, r0, false}, {3, 1, r0, false}, {3, 2, r0, true}, {11, 0, 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id * 10 + k.effects);
        fakes.clear_calls();
        s16_at(r0 + ch::id, k.id);
        at(r0 + 0x338).u32(k.effects);
        at(w0 + 0x1CC).u32(k.owner);
        call(game::char_pool_draw_views, {H, view});
        EXPECT_EQ(fakes.calls_of("actor_draw_shadow").size(), k.shadow ? 1u : 0u);
    }

    // Without its animation table an actor is not posed, and the weapon drops no shadow.
    fakes.clear_calls();
    // With no owner the owner rule would allow the shadow, so its absence below comes from the
    // missing table alone.
    at(w0 + 0x1CC).u32(0);
    missing = true;
    call(game::char_pool_draw_views, {H, view});
    EXPECT_TRUE(posed().empty());
    EXPECT_EQ(fakes.calls_of("actor_draw_shadow").size(), 0u);
    // A null result from the cache must not be released.
    EXPECT_EQ(fakes.calls_of("res_release").size(), 0u);

    // An actor without its model is skipped before the cache is asked.
    fakes.clear_calls();
    missing = false;
    // Clears the flag of one body only. Its weapon and third-person actors keep theirs, so seven
    // of the eight actors are still posed.
    at(r1 + game::actor::flags).u32(0);
    call(game::char_pool_draw_views, {H, view});
    const auto after = posed();
    EXPECT_EQ(std::count(after.begin(), after.end(), r1), 0);
    EXPECT_EQ(after.size(), 7u);
}

}  // namespace
}  // namespace character_test
