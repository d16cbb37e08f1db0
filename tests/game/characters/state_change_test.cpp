// The character's state change over the state table (enter hooks reached by
// console address, a hook that moves the state on, rows without an animation),
// the speech a kind-110 message triggers and the drowning level.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

// Console addresses that use_code maps to the C++ hooks below. The state rows store these numbers,
// and 0 in a row means no hook.
constexpr uint32_t plain_hook_at = 0x00300000, switching_hook_at = 0x00300010, direct_hook_at = 0x00300020;

// The state words are copied at the moment the hook runs, since a later change would overwrite
// them in the record.
struct HookCall {
    uint32_t a0, a1;
    int16_t state, previous;
};
// The hooks are plain functions without a this pointer, so they reach the running test's vector
// through this global. SetUp sets it and TearDown resets it.
std::vector<HookCall>* g_calls = nullptr;

void log(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = static_cast<uint32_t>(ctx->r4);
    g_calls->push_back({c, static_cast<uint32_t>(ctx->r5), kalvo::read_s16(rdram, c + ch::state),
                        kalvo::read_s16(rdram, c + ch::previous_state)});
}
void plain_hook(uint8_t* rdram, kalvo_context* ctx) { log(rdram, ctx); }
// An enter hook that moves the character on to state 6 by the same steps.
void switching_hook(uint8_t* rdram, kalvo_context* ctx) {
    // Logged first, while the record still shows the outer state. r4 and r5 still hold the
    // caller's arguments, so replacing r6 is enough to ask for state 6.
    log(rdram, ctx);
    ctx->r6 = 6;
    game::player_set_state(rdram, ctx);
}
// One that writes state 6 straight into the record, as the movement hooks do.
void direct_hook(uint8_t* rdram, kalvo_context* ctx) {
    log(rdram, ctx);
    // The previous state, the time and the row fields are not touched, which sets this case apart
    // from a nested change.
    kalvo::write_u16(rdram, static_cast<uint32_t>(ctx->r4) + ch::state, 6);
}

class StateChangeTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        g_calls = &calls;
        use_code({{plain_hook_at, plain_hook}, {switching_hook_at, switching_hook}, {direct_hook_at, direct_hook}});
        c = records;
        // Start values that differ from the rows used in these tests, so a kept field can be told
        // from a rewritten one.
        s16_at(c + ch::state, 2);
        at(c + ch::duration).f32(1.5f);
        at(c + ch::state_time).f32(9.0f);
        at(c + ch::anim_id).s32(77);
    }
    void TearDown() override { g_calls = nullptr; }
    uint32_t set(int16_t s, uint32_t a1 = 0x1111) {
        return call(game::player_set_state, {c, a1, static_cast<uint32_t>(static_cast<int32_t>(s))}).v0;
    }

    std::vector<HookCall> calls;
    uint32_t c = 0;
};

TEST_F(StateChangeTest, KeptStateTakesItsRowAndRestartsTheTime) {
    state_row(5, plain_hook_at, 4.0f, 300);
    EXPECT_EQ(set(5, 0x2222), 1u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a0, c);
    EXPECT_EQ(calls[0].a1, 0x2222u) << "a1 reaches the hook unchanged";
    EXPECT_EQ(calls[0].state, 5) << "the state is written before the hook runs";
    EXPECT_EQ(calls[0].previous, 2);
    EXPECT_EQ(s16(c + ch::state), 5);
    EXPECT_EQ(s16(c + ch::previous_state), 2);
    EXPECT_EQ(f32(c + ch::previous_duration), 1.5f);
    EXPECT_EQ(f32(c + ch::duration), 4.0f);
    EXPECT_EQ(word(c + ch::anim_id), 300u);
    EXPECT_EQ(f32(c + ch::state_time), 0.0f);
}

// The hook of state 5 runs a full change to 6 inside the outer call. Afterwards the outer change
// finds 6 where it wrote 5, returns 0 and must not put row 5's 4.0 and 300 into the record.
TEST_F(StateChangeTest, AHookThatSwitchesStateGivesZeroAndTheFinalRowsDurationAndAnimation) {
    state_row(5, switching_hook_at, 4.0f, 300);
    state_row(6, plain_hook_at, 8.0f, 600);
    EXPECT_EQ(set(5), 0u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].state, 6);
    EXPECT_EQ(calls[1].previous, 5);
    EXPECT_EQ(s16(c + ch::state), 6);
    EXPECT_EQ(s16(c + ch::previous_state), 5);
    EXPECT_EQ(f32(c + ch::duration), 8.0f);
    EXPECT_EQ(word(c + ch::anim_id), 600u);
    EXPECT_EQ(f32(c + ch::state_time), 0.0f) << "the inner change to 6 kept its state";
}

// No nested change runs here, so nothing restarts the time and 9.0 stays. The duration still
// follows the state found after the hook.
TEST_F(StateChangeTest, AHookThatRewritesTheStateKeepsTheTime) {
    state_row(5, direct_hook_at, 4.0f, 300);
    state_row(6, 0, 8.0f, 0);
    EXPECT_EQ(set(5), 0u);
    EXPECT_EQ(s16(c + ch::state), 6);
    EXPECT_EQ(f32(c + ch::state_time), 9.0f);
    EXPECT_EQ(f32(c + ch::duration), 8.0f) << "the row of the state in force";
    EXPECT_EQ(word(c + ch::anim_id), 77u) << "row 6 has no animation";
}

TEST_F(StateChangeTest, AnimationIdZeroKeepsTheAnimationAndNoHookIsCalled) {
    state_row(3, 0, 2.0f, 0);
    EXPECT_EQ(set(3), 1u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(word(c + ch::anim_id), 77u);
    EXPECT_EQ(f32(c + ch::duration), 2.0f);
}

TEST_F(StateChangeTest, MessageOfKind110AloneMakesTheSpeakerTalk) {
    fakes.fake("cue_voice_enemy_special").args({"speaker", "type"});
    const uint32_t m = records + 0x2000;
    at(m + 0x108).u32(0x80456780);
    // The neighbours and the negated value check that the kind is compared exactly, sign included.
    for (int16_t kind : {109, 110, 111, -110}) {
        SCOPED_TRACE(kind);
        fakes.clear_calls();
        s16_at(m + 2, kind);
        call(game::player_on_message_110, {c, c, 0, m});
        std::vector<fh_test::FakeCall> said = fakes.calls_of("cue_voice_enemy_special");
        if (kind != 110) {
            EXPECT_TRUE(said.empty());
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].a[0], 0x80456780u);
        EXPECT_EQ(said[0].a[1], 1023u);
    }
}

TEST_F(StateChangeTest, DrowningLevelHasThreeBranches) {
    // K0 base, K1 scale, K2 limit, K3 floor, K4 full.
    at(0x800A8660).f32(10.0f).f32(0.5f).f32(20.0f).f32(30.0f).f32(100.0f);
    struct Case {
        const char* name;
        uint32_t flag;
        float meter, want;
    };
    // v is (meter - 10) * 0.5, and the level is 100 - v while v is at most 20: meter 40 gives v 15
    // and level 85. Past the limit, or with the flag set, the level is 100 - 30 = 70.
    const Case cases[] = {
        {"drowning", 1, 0.0f, 70.0f},
        {"under the limit", 0, 40.0f, 85.0f},  // v = 15
        {"at the limit", 0, 50.0f, 80.0f},     // v = 20, not above it
        {"past the limit", 0, 52.0f, 70.0f},   // v = 21
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        at(c + 0xC38).u32(k.flag);
        at(c + 0xC30).f32(k.meter);
        EXPECT_EQ(call(game::player_drowning_level, {c}).f0, k.want);
    }
}

}  // namespace
}  // namespace character_test
