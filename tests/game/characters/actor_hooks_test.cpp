// The body's node bending, the hit handler, the shadow hook, the HUD marker's
// movement, images over world points and the round timer.
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace character_test {
namespace {

// Runs the hooks directly on hand-built records in emulated memory, with the engine routines they
// call replaced by recording fakes. SetUp registers the fakes and links a character to its view
// and to a one-entry animation table. Each test then writes the fields its hook reads, calls it,
// and checks either the recorded arguments or the fields written back. Fakes that must return
// something take it from fixture members when they are called, so a test can change those members
// between calls. Recorded calls pile up until clear_calls, so the loops that count calls per case
// clear them first.
class ActorHooksTest : public CharacterTest {
protected:
    // Each scratch block has 0x1000 bytes to itself, more than the largest offset used here (just
    // under view + 0x338), so writes to one never reach the next.
    static constexpr uint32_t c = records, walk = 0x80780000, params = 0x80781000, matrix = 0x80782000;
    static constexpr uint32_t view = 0x80783000, point = 0x80784000, entry_ = 0x80785000;
    static constexpr uint32_t marker = c + 0xC40;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("mtx_post_rotate_x").args({"matrix", "angle"});
        fakes.fake("player_on_message_110").args({"character", "actor", "behaviour", "object"});
        // The named arguments cover only the first four. The tag and the synchronous flag are
        // arguments 6 and 7 counting from zero, so they are fetched here, while the call's stack
        // is still in place.
        fakes.fake("res_get").args({"", "rom", "size", "flags"}).then([this](uint8_t*, kalvo_context* x) {
            get_tag = kalvo::arg_u32(rdram, x, 6);
            get_synchronous = kalvo::arg_u32(rdram, x, 7);
            kalvo::set_result_u32(x, resource_missing ? 0 : entry_);
        });
        fakes.fake("actor_run_transform_hook").args({"actor", "box"});
        // The direction arrives as an address in r5. It is copied during the call because the
        // caller's memory may be reused once the hook returns.
        fakes.fake("actor_draw_shadow").args({"actor", "toward", "variant"}).then([this](uint8_t*, kalvo_context* x) {
            shadow_toward = vec(static_cast<uint32_t>(x->r5));
        });
        fakes.fake("res_release").args({"", "entry"});
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"});
        // The results go out through the two pointers in r6 and r7, so the fake writes the test's
        // chosen screen position there.
        fakes.fake("cam_world_to_screen").args({"view", "point", "x", "y"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::write_f32(rdram, static_cast<uint32_t>(x->r6), screen_x);
            kalvo::write_f32(rdram, static_cast<uint32_t>(x->r7), screen_y);
        });
        fakes.fake("hud_draw_time_left").args({"pool", "screen"});
        // The character is its own owner: a hook that follows the link at +0x1CC from the body
        // arrives back at the same record.
        at(c + 0x1CC).u32(c);
        at(c + ch::view).u32(view);
        at(entry_).u32(0x80787000);
        at(0x80787000).u32(1).u32(0x10).u32(0x20);  // the animation table: one entry at +0x10
        at(frame_time_factor).f32(1.0f);
    }
    size_t count(const char* name) const { return fakes.calls_of(name).size(); }

    // Makes the res_get fake return 0, as for a resource that could not be had.
    bool resource_missing = false;
    uint32_t get_tag = 0, get_synchronous = 0;
    actor_test::V3 shadow_toward{};
    float screen_x = 0, screen_y = 0;
};

TEST_F(ActorHooksTest, TheBentRangeSharesTheAngleEqually) {
    at(walk).u32(c);
    at(walk + 0x14).u32(params);
    // First bent node 2, last bent node 4, and the number of nodes that share the angle, 3.
    at(params + 0x18).u8(2).u8(4).u8(3);
    at(c + ch::view_pitch).f32(0.6f);
    // An extra angle that shows up only in state 14: (1.5 - 0.6) / 3 = 0.3 per node, against -0.6
    // / 3 = -0.2 in state 2.
    at(0x800A8720).f32(1.5f);
    struct Case {
        int16_t state;
        int32_t node;
        bool bent;
        float angle;
    } cases[] = {{2, 1, false, 0}, {2, 2, true, -0.6f / 3}, {2, 3, true, -0.6f / 3}, {2, 4, true, -0.6f / 3},
                 {2, 5, false, 0}, {14, 3, true, (1.5f - 0.6f) / 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.node * 100 + k.state);
        fakes.clear_calls();
        s16_at(c + ch::state, k.state);
        at(walk + 0x7C).s32(k.node);
        call(game::player_node_bend_hook, {matrix, walk});
        const auto turns = fakes.calls_of("mtx_post_rotate_x");
        ASSERT_EQ(turns.size(), k.bent ? 1u : 0u);
        if (k.bent) {
            EXPECT_EQ(turns[0].a[0], matrix);
            // The angle is compared bit for bit, so the expected value has to be worked out in
            // float with the same rounding as the hook's.
            EXPECT_EQ(turns[0].a[1], fbits(k.angle));
        }
    }
    // Node 3 is still inside the range 2 to 4, so the count alone is what stops the turn; dividing
    // by it would otherwise give no finite angle.
    at(params + 0x1A).u8(0);
    at(walk + 0x7C).s32(3);
    fakes.clear_calls();
    call(game::player_node_bend_hook, {matrix, walk});
    EXPECT_EQ(count("mtx_post_rotate_x"), 0u) << "a count of 0 bends nothing";
}

TEST_F(ActorHooksTest, AHitTellsTheOwnerWhatHitIt) {
    // This call comes before the body's owner link is written. Only the total of two messages
    // covers it; the arguments are checked for the second call.
    call(game::player_hit_handler, {c + 0x368, c + 0x368 + 0x168, 0x80790000});
    at(c + 0x368 + 0x1CC).u32(c);
    call(game::player_hit_handler, {c + 0x368, c + 0x368 + 0x168, 0x80790000});
    const auto said = fakes.calls_of("player_on_message_110");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].a[0], c);
    EXPECT_EQ(said[1].a[1], c + 0x368);
    EXPECT_EQ(said[1].a[2], c + 0x368 + 0x168);
    EXPECT_EQ(said[1].a[3], 0x80790000u);
}

TEST_F(ActorHooksTest, TheMarkerEasesTowardItsTargetAndRunsOut) {
    at(0x800A8690).f32(0.8f).f32(0.2f).f32(0.6f).f32(0.5f);  // x active, x idle, y, share
    struct Case {
        uint32_t state;
        float target_x;
    } cases[] = {{0, 0.2f}, {1, 0.8f}, {2, 0.8f}, {3, 0.8f}, {4, 0.2f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        // From +0x00: state, time left, a value not checked here, then the current x and y. The
        // update writes the target to +0x14 and +0x18.
        at(marker).u32(k.state).f32(5.0f).f32(1.0f).f32(0.0f).f32(1.0f);
        call(game::hud_marker_update, {c, marker});
        EXPECT_EQ(f32(marker + 0x14), k.target_x);
        EXPECT_EQ(f32(marker + 0x18), 0.6f);
        // Each update covers the share 0.5 of the remaining way: x goes from 0 to 0.4 for the
        // target 0.8, and y from 1.0 to 0.8 for 0.6.
        EXPECT_EQ(f32(marker + 0x0C), k.target_x * 0.5f);
        EXPECT_EQ(f32(marker + 0x10), 1.0f + (0.6f - 1.0f) * 0.5f);
        EXPECT_EQ(f32(marker + 0x04), 4.0f);
        EXPECT_EQ(word(marker), k.state);
    }

    at(game::match::freeze).u32(1);
    // Half a time unit is less than one frame's step of 1, so an update that counted time would
    // end the marker at once.
    at(marker).u32(1).f32(0.5f).f32(1.0f).f32(0.0f).f32(0.0f);
    call(game::hud_marker_update, {c, marker});
    EXPECT_EQ(f32(marker + 0x04), 0.5f) << "frozen: the time stays";
    EXPECT_EQ(word(marker), 1u);
    EXPECT_EQ(f32(marker + 0x0C), 0.4f) << "the position still eases";

    at(game::match::freeze).u32(0);
    // Continues from the frozen marker: 0.5 - 1 is held at 0 rather than left at -0.5, and the
    // state drops to 0 in the same update.
    call(game::hud_marker_update, {c, marker});
    EXPECT_EQ(f32(marker + 0x04), 0.0f);
    EXPECT_EQ(word(marker), 0u) << "ended when its time runs out";
}

TEST_F(ActorHooksTest, WorldMarkersDrawOnlyWhatTheViewShows) {
    at(view + 0x2A8).f32(320.0f).f32(240.0f).f32(10.0f).f32(20.0f);  // width, height, x, y
    at(view + 0x328).f32(0.0f).f32(0.0f).f32(1.0f).f32(50.0f);        // forward axis, depth limit
    at(0x800A8734).f32(0.5f).f32(-8.0f);                              // fixed point, lowest screen value
    // The screen size. The upper bounds lie 64 beyond it, at 384 and 304, and a point exactly on a
    // bound is still drawn.
    at(0x800BD6A0).s32(320).s32(240);
    set_vec(point, 0.0f, 0.0f, 40.0f);
    auto marker_at = [&](uint32_t image, float frame) {
        fakes.clear_calls();
        world_test::WorldTest::call(game::hud_draw_world_marker,
                                    {view, point, image, fbits(frame), fbits(4.0f), fbits(2.0f)});
        return fakes.calls_of("sprite_draw");
    };
    EXPECT_TRUE(marker_at(730, 0.0f).empty()) << "option byte 0";
    at(0x800CD234).u8(1);
    auto drawn = marker_at(730, 2.9f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(count("cam_world_to_screen"), 0u) << "image 730 sits at the viewport's fixed point";
    EXPECT_EQ(drawn[0].a[1], 2u) << "the frame truncated";
    // 320 x 0.5 + 10 = 170 across and 240 x 0.5 + 20 = 140 down; the 8 taken off equals the two
    // last arguments multiplied, 4 x 2.
    EXPECT_EQ(drawn[0].a[2], static_cast<uint32_t>(170 - 8));
    EXPECT_EQ(drawn[0].a[3], static_cast<uint32_t>(140 - 8));
    // The fifth to seventh arguments lie on the stack from sp + 16: the scale in x, the scale in y
    // and a flag.
    EXPECT_EQ(word(drawn[0].sp + 16), fbits(2.0f));
    EXPECT_EQ(word(drawn[0].sp + 20), fbits(2.0f));
    EXPECT_EQ(word(drawn[0].sp + 24), 1u);

    struct Case {
        const char* name;
        float z, x, y;
        bool drawn;
    } cases[] = {
        {"inside", 40.0f, 100.0f, 50.0f, true},
        {"at the depth limit", 50.0f, 100.0f, 50.0f, true},
        {"beyond the depth limit", 50.5f, 100.0f, 50.0f, false},
        {"left of the lowest value", 40.0f, -8.5f, 50.0f, false},
        {"at the lowest value", 40.0f, -8.0f, -8.0f, true},
        {"past the right margin", 40.0f, 384.5f, 50.0f, false},
        {"at the bottom margin", 40.0f, 100.0f, 304.0f, true},
        {"past the bottom margin", 40.0f, 100.0f, 304.5f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // With the forward axis along +z, the depth compared with the limit of 50 is simply the
        // point's z.
        set_vec(point, 0.0f, 0.0f, k.z);
        screen_x = k.x;
        screen_y = k.y;
        drawn = marker_at(12, 0.0f);
        ASSERT_EQ(drawn.size(), k.drawn ? 1u : 0u);
        if (k.drawn) {
            EXPECT_EQ(drawn[0].a[0], 12u);
            // The bounds apply before the 8 is taken off, so x = -8 is drawn at -16. The cast goes
            // through int32_t because converting a negative float straight to unsigned is
            // undefined.
            EXPECT_EQ(drawn[0].a[2], static_cast<uint32_t>(static_cast<int32_t>(k.x - 8.0f)));
        }
    }
}

TEST_F(ActorHooksTest, TheRoundTimerDrawsOnlyInPlay) {
    // The modes on either side of 13 show that the test is for equality and not for a range.
    for (uint32_t mode : {12u, 13u, 14u}) {
        SCOPED_TRACE(mode);
        fakes.clear_calls();
        at(0x800CD340).u32(mode);
        call(game::hud_draw_round_timer, {H, view});
        const auto drawn = fakes.calls_of("hud_draw_time_left");
        ASSERT_EQ(drawn.size(), mode == 13 ? 1u : 0u);
        if (mode == 13) {
            EXPECT_EQ(drawn[0].a[1], view);
        }
    }
}

TEST_F(ActorHooksTest, TheShadowHookPosesAndCastsTowardTheOwnersView) {
    const uint32_t a = c + 0x6D0;
    at(a + 0x1CC).u32(c);
    set_vec(a + 4, 1.0f, 2.0f, 3.0f);
    at(a + 0xC4).u32(0x00123400);
    at(a + 0xD0).u32(0x200);
    // The direction is this point minus the actor's position with the height dropped: (11 - 1, 0,
    // -7 - 3) = (10, 0, -10). The 99 would show at once if the height were used.
    at(view + 0x134).f32(11.0f).f32(99.0f).f32(-7.0f);
    struct Case {
        const char* name;
        uint32_t flags, owner, view;
        int16_t id;
        uint32_t effects, variant;
        // Each case after the first changes one field of it, so a failure points to a single
        // condition. Posing needs only the animation flag and the resource; the other conditions
        // hold back the shadow while the actor is still posed.
        bool missing, posed, shadow;
    } cases[] = {
        {"an animated actor", 0x02000000, c, view, 4, 0, 2, false, true, true},
        {"not animated", 0, c, view, 4, 0, 2, false, false, false},
        {"no resource", 0x02000000, c, view, 4, 0, 2, true, false, false},
        {"variant 0", 0x02000000, c, view, 4, 0, 0, false, true, false},
        {"character 19", 0x02000000, c, view, 19, 0, 2, false, true, false},
        {"character 11", 0x02000000, c, view, 11, 0, 2, false, true, false},
        {"changing size", 0x02000000, c, view, 4, 1, 2, false, true, false},
        {"no owner", 0x02000000, 0, view, 4, 0, 2, false, true, false},
        {"an owner without a view", 0x02000000, c, 0, 4, 0, 2, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        at(a + game::actor::flags).u32(k.flags);
        at(a + 0x1CC).u32(k.owner);
        at(c + ch::view).u32(k.view);
        s16_at(c + ch::id, k.id);
        at(c + 0x338).u32(k.effects);
        resource_missing = k.missing;
        call(game::player_draw_shadow_hook, {a, k.variant});
        EXPECT_EQ(count("actor_run_transform_hook"), k.posed ? 1u : 0u);
        // An entry that was obtained is released exactly once, even when no shadow follows, and
        // nothing is released when res_get returned 0.
        EXPECT_EQ(count("res_release"), k.posed ? 1u : 0u);
        const auto shadows = fakes.calls_of("actor_draw_shadow");
        ASSERT_EQ(shadows.size(), k.shadow ? 1u : 0u);
        if (k.posed) {
            const auto gets = fakes.calls_of("res_get");
            ASSERT_EQ(gets.size(), 1u);
            EXPECT_EQ(gets[0].a[1], 0x00123400u);
            EXPECT_EQ(gets[0].a[2], 0x200u);
            EXPECT_EQ(gets[0].a[3], 8u);
            EXPECT_EQ(get_tag, 0x800A8604u);
            EXPECT_EQ(get_synchronous, 1u);
            // The table's address 0x80787000 plus its first offset, 0x10.
            EXPECT_EQ(fakes.calls_of("actor_run_transform_hook")[0].a[1], 0x80787010u) << "the table's first entry";
            EXPECT_EQ(fakes.calls_of("res_release")[0].a[1], entry_);
        }
        if (k.shadow) {
            EXPECT_EQ(shadows[0].a[0], a);
            EXPECT_EQ(shadows[0].a[2], k.variant);
            EXPECT_VEC_EQ(shadow_toward, 10.0f, 0.0f, -10.0f);
        }
    }
}

}  // namespace
}  // namespace character_test
