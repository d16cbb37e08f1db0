// Puppets: set-up by the world bit and the lit draw variant of type 1000, the
// idle variation after an idle animation has played through, and the hooks that
// play, run, freeze and hand the puppet to the level flow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_kind_fixture.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace pp = game::puppet;

// Both bits together are what waking a puppet leaves in its flags. The tests compare the whole
// word, so a single missing or extra bit fails them.
constexpr uint32_t running = ac::active | ac::state_changed;
// Put in the draw hook before set-up, so a hook that was left alone can be told from one replaced
// by the lit variant.
constexpr uint32_t own_draw = 0x00219190;

class PuppetTest : public LevelKindTest {
protected:
    // Some tests call this again for each case. Everything above the first_set_up() check is then
    // written anew, while the fakes below it are registered once.
    void SetUp() override {
        LevelKindTest::SetUp();
        table(pp::state_table, {{0}});
        level.set_u32(cls + pp::first_anim, 4100);
        level.set_u32(b + bh::draw_hook, own_draw);
        flow_active = false;
        if (!first_set_up()) return;
        // 17 lies above 6, so the raw number cannot be mistaken for the reduced variant 5.
        fakes.fake("rand_next").returns(17);
        fakes.fake("actor_pick_anim_from_table").args({"actor", "behaviour", "table", "mask"}).returns(4321);
        fakes.fake("actor_play_random_anim").args({"actor", "id", "force"});
        fakes.fake("actor_animate").args({"actor"});
        fakes.fake("levelflow_queue_by_id").args({"actor", "record"});
        fakes.fake("levelflow_is_active").then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, flow_active ? 1 : 0);
        });
    }
    std::vector<std::string> names() const {
        // Collects calls to whichever fake was hit, so an empty list proves that the hook called
        // none of them.
        std::vector<std::string> r;
        for (const fh_test::FakeCall& c : fakes.calls()) r.push_back(c.name);
        return r;
    }
    // The animation `id` started from its beginning, the state entered anew.
    void expect_played(uint32_t id) {
        EXPECT_EQ(byte(b + bh::entered_state), 0xFFu);
        EXPECT_EQ(byte(b + bh::play_count), 0u);
        EXPECT_EQ(word(b + pp::anim), id);
        const std::vector<fh_test::FakeCall> played = fakes.calls_of("actor_play_random_anim");
        // Exactly one call since the record was last emptied, so callers must clear it between two
        // plays. A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].a[0], a);
        EXPECT_EQ(played[0].a[1], id);
        EXPECT_EQ(played[0].a[2], 1u);
        const std::vector<fh_test::FakeCall> animated = fakes.calls_of("actor_animate");
        ASSERT_EQ(animated.size(), 1u);
        EXPECT_EQ(animated[0].a[0], a);
    }

    bool flow_active = false;
};

TEST_F(PuppetTest, SetUpByTheWorldBitAndType) {
    struct Case {
        bool frozen;
        uint16_t type;
    };
    // 999 and 1001 sit on either side of the one lit type, and each value of the world bit is
    // tried with a lit and an unlit type.
    for (const Case& c : {Case{false, 1000}, Case{true, 1000}, Case{false, 999}, Case{true, 1001}}) {
        SCOPED_TRACE(testing::Message() << c.frozen << " " << c.type);
        SetUp();
        set_bit(a, c.frozen);
        kalvo::write_u16(rdram, a + ac::type_code, c.type);
        // Starts out running, so that the frozen case has to clear the flags rather than find them
        // at 0.
        set_flags(a, running);
        hook(game::puppet_init);
        EXPECT_EQ(word(b + bh::state_table), pp::state_table);
        EXPECT_EQ(word(b + bh::think_hook), 0x0024D3FCu);
        EXPECT_EQ(word(b + pp::anim), 4100u);
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(flags(a), c.frozen ? 0u : running);
        EXPECT_EQ(bit(a), c.frozen);
        const bool lit = c.type == 1000;
        EXPECT_EQ(word(b + bh::draw_hook), lit ? 0x0020E79Cu : own_draw);
        EXPECT_EQ(word(b + pp::variant_a), lit ? 5u : 0u) << "17 mod 6";
        // Both variants come from one draw: rand_next is counted once below, not once for each
        // field.
        EXPECT_EQ(word(b + pp::variant_b), lit ? 5u : 0u);
        EXPECT_EQ(fakes.calls_of("rand_next").size(), lit ? 1u : 0u);
    }
}

TEST_F(PuppetTest, IdleVariationOnlyAfterAnIdleAnimationHasPlayedThrough) {
    struct Case {
        uint16_t id;
        uint8_t plays;
        bool varies;
    };
    // 4000 and 5024 are the inclusive ends of the idle range, and 3999 and 5025 fall just outside
    // it. The last case is in range but has not played through yet.
    const Case cases[] = {{4000, 1, true}, {5024, 2, true}, {3999, 1, false}, {5025, 1, false}, {4000, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " plays " << int(c.plays));
        SetUp();
        kalvo::write_u16(rdram, b + bh::row_anim, c.id);
        // Anything but 0xFF will do here, since expect_played looks for 0xFF as proof that the
        // hook reset it.
        kalvo::write_u8(rdram, b + bh::entered_state, 0);
        set_play_count(c.plays);
        hook(game::func_0024D480);
        if (!c.varies) {
            EXPECT_TRUE(names().empty());
            EXPECT_EQ(byte(b + bh::play_count), c.plays);
            continue;
        }
        const std::vector<fh_test::FakeCall> picked = fakes.calls_of("actor_pick_anim_from_table");
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(picked[0].a[2], pp::idle_table);
        EXPECT_EQ(picked[0].a[3], 0xFFFFFFFFu) << "every candidate";
        // 4321 is the faked picker's answer, so this shows that the picked id is the one played.
        expect_played(4321);
    }
}

// The steps share one puppet and build on each other: each starts from the flags, world bit and
// animation the previous one left, unless it sets them itself.
TEST_F(PuppetTest, HooksPlayRunFreezeAndHandOver) {
    hook(game::puppet_init);
    fakes.clear_calls();
    call(game::puppet_play_anim, {a, b, 4200});
    expect_played(4200);
    // Reads back the animation stored by the play just above, so it has to stay behind that call.
    EXPECT_EQ(call(game::func_0024D474, {a, b}).v0, 4200u);

    fakes.clear_calls();
    // Frozen to begin with: the hook must both play 4300 from its parameters and wake the puppet.
    set_bit(a, true);
    set_flags(a, 0);
    call(game::func_0024D500, {a, b, parameters(0, 0, 4300)});
    expect_played(4300);
    EXPECT_EQ(flags(a), running);
    EXPECT_FALSE(bit(a));

    hook(game::func_0024D550);
    EXPECT_EQ(flags(a), 0u);
    EXPECT_TRUE(bit(a)) << "frozen as long as the world's bits say so";

    // Running for the level flow: marked as taken over only while a sequence runs.
    for (bool active : {false, true}) {
        flow_active = active;
        // Written anew in each pass so that the 0x1000 mark cannot carry over. The 0x1 already
        // there must survive: 0x1 | 0x1000 = 0x1001.
        level.set_u32(b + bh::flags, 0x1);
        set_flags(a, 0);
        set_bit(a, true);
        hook(game::func_0024D5C8);
        EXPECT_EQ(word(b + bh::flags), active ? 0x1001u : 0x1u);
        EXPECT_EQ(flags(a), running);
        EXPECT_FALSE(bit(a));
    }

    fakes.clear_calls();
    const uint32_t p = parameters(0, 0);
    set_flags(a, 0);
    set_bit(a, true);
    call(game::func_0024D664, {a, b, p});
    // This hook receives the record alone, so it queues with actor 0, where the one above passes
    // the puppet on.
    call(game::func_0024D6B4, {p});
    const std::vector<fh_test::FakeCall> queued = fakes.calls_of("levelflow_queue_by_id");
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].a[0], a);
    EXPECT_EQ(queued[0].a[1], p);
    EXPECT_EQ(queued[1].a[0], 0u);
    EXPECT_EQ(queued[1].a[1], p);
    EXPECT_EQ(flags(a), running);
    EXPECT_FALSE(bit(a));

    // The second parameter picks actor 4, not the puppet. The first hook sets that actor's bit and
    // the second clears it, so swapping them would leave the last check with nothing to prove.
    call(game::func_0024D598, {parameters(0, 4)});
    EXPECT_TRUE(bit(level.actor(4)));
    call(game::func_0024D634, {parameters(0, 4)});
    EXPECT_FALSE(bit(level.actor(4)));
}

}  // namespace
}  // namespace actor_test
