// The controller mapped into a character's input block: the binding table of
// scheme 1 with the stick driving movement and the pitch, scheme 0's stick look
// and response curve, and the plain copy of any other scheme.
#include <gtest/gtest.h>

#include "character_fixture.h"

namespace character_test {
namespace {

class ControlsTest : public CharacterTest {
protected:
    static constexpr uint32_t block = records + ch::input, controller = 0x80760000, settings = 0x80761000;
    static constexpr uint32_t bindings = 0x800AD9B8;
    // Block offsets.
    static constexpr uint32_t turn = 0x04, pitch = 0x08, side = 0x0C, forward = 0x10, recentre = 0x14, actions = 0x18;

    void SetUp() override {
        CharacterTest::SetUp();
        at(block).u32(controller);
        at(frame_time_factor).f32(1.0f);
        // Scheme 1: turn scale, pitch up rate and cap, pitch down rate and cap,
        // recentre rate and its two thresholds, the two sideways values, forward scale.
        at(0x800A815C).f32(2.0f).f32(0.5f).f32(0.8f).f32(0.25f).f32(-0.6f).f32(0.5f).f32(0.1f).f32(0.2f);
        at(0x800A817C).f32(0.75f).f32(-0.75f).f32(0.01f);
        // Scheme 0: stick scale, sideways values, forward values.
        at(0x800A8148).f32(0.5f).f32(0.5f).f32(-0.5f).f32(0.5f).f32(-0.5f);
    }
    void scheme(int8_t m) { at(settings).u8(0).u8(static_cast<uint8_t>(m)); }
    void events(std::initializer_list<uint32_t> words) {
        uint32_t a = controller + 0xC0;
        for (uint32_t w : words) at(a).u32(w), a += 4;
    }
    void stick(int8_t raw_y, float x, float y) {
        at(controller + 0x15).u8(static_cast<uint8_t>(raw_y));
        at(controller + 0x1C).f32(x).f32(y);
    }
    void map() { call(game::player_map_controls, {block, settings}); }
    uint32_t action(uint32_t i) const { return word(block + actions + 4 * i); }
    float in(uint32_t field) const { return f32(block + field); }
};

TEST_F(ControlsTest, BoundSchemeMapsEachEventWordThroughEveryMatchingRow) {
    scheme(1);
    // Old action words the mapping must clear.
    for (uint32_t i = 0; i < 5; ++i) at(block + actions + 4 * i).u32(0xFFFFFFFF);
    events({0x11, 0x01, 0x00, 0x100, 0x20});
    at(bindings).u32(0x01).u32(0x10).u32(0x11).u32(0x400).u32(0x20).u32(0x8000).u32(0).u32(0x7);
    map();
    EXPECT_EQ(action(0), 0x410u) << "button 0x1 is in two rows: both rows' bits";
    EXPECT_EQ(action(1), 0x410u);
    EXPECT_EQ(action(2), 0u);
    EXPECT_EQ(action(3), 0u) << "a button in no row maps to nothing";
    EXPECT_EQ(action(4), 0x8000u);
}

TEST_F(ControlsTest, BoundSchemeWithAnEmptyTableGivesNoActions) {
    scheme(1);
    events({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    at(bindings).u32(0).u32(0x10);
    for (uint32_t i = 0; i < 5; ++i) at(block + actions + 4 * i).u32(0x5);
    map();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(action(i), 0u) << i;
}

TEST_F(ControlsTest, BoundSchemeStickTurnsMovesAndSidesteps) {
    scheme(1);
    at(bindings).u32(0x1).u32(0x1).u32(0);
    events({0x1});
    stick(-64, 0.25f, 0.9f);
    map();
    EXPECT_EQ(in(turn), 0.5f);
    EXPECT_EQ(in(forward), -0.64f) << "the raw signed stick byte drives forward";
    EXPECT_EQ(in(side), 0.75f);
}

TEST_F(ControlsTest, HeldPitchUpRisesToItsCapAndANewPressCancelsTheRecentre) {
    scheme(1);
    at(bindings).u32(0x8).u32(0x8).u32(0x80).u32(0x4).u32(0);
    at(frame_time_factor).f32(0.5f);
    events({0x8});  // held, not pressed
    map();
    EXPECT_EQ(in(pitch), 0.25f) << "rate x factor";
    map();
    EXPECT_EQ(in(pitch), 0.5f);
    map();
    map();
    EXPECT_EQ(in(pitch), 0.8f) << "held at the cap";

    // A recentre in progress: holding alone lets it pull the pitch back ...
    at(block + recentre).u32(1);
    map();
    EXPECT_FLOAT_EQ(in(pitch), 0.8f - 0.8f * 0.5f * 0.5f);
    EXPECT_EQ(word(block + recentre), 1u);
    // ... pressing the pitch anew cancels it before it acts.
    at(block + pitch).f32(0.0f);
    events({0x8, 0x8});
    map();
    EXPECT_EQ(in(pitch), 0.25f);
    EXPECT_EQ(word(block + recentre), 0u);
}

TEST_F(ControlsTest, RecentreStartsFromTheFourthWordAndStopsNearTheMiddle) {
    scheme(1);
    at(bindings).u32(0x4).u32(0x4).u32(0);
    events({0, 0, 0, 0x4});  // the fourth word only: no held pitch
    at(block + pitch).f32(-0.4f);
    map();
    EXPECT_FLOAT_EQ(in(pitch), -0.2f);
    EXPECT_EQ(word(block + recentre), 1u) << "-0.2 is not below the negative threshold 0.1";
    events({0, 0, 0, 0});
    at(block + pitch).f32(-0.15f);
    map();
    EXPECT_FLOAT_EQ(in(pitch), -0.075f);
    EXPECT_EQ(word(block + recentre), 0u);
    // Upward the other threshold applies.
    at(block + recentre).u32(1);
    at(block + pitch).f32(0.3f);
    map();
    EXPECT_FLOAT_EQ(in(pitch), 0.15f);
    EXPECT_EQ(word(block + recentre), 0u) << "0.15 is below the positive threshold 0.2";
}

TEST_F(ControlsTest, LookSchemeCopiesButtonsAndCurvesEveryAnalogInput) {
    scheme(0);
    events({0x9, 0x8, 0x3, 0x4, 0x5});
    stick(0, -1.0f, 1.0f);
    map();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(action(i), word(controller + 0xC0 + 4 * i)) << i;
    EXPECT_EQ(in(turn), -0.25f) << "-0.5 after scaling becomes -0.25";
    EXPECT_EQ(in(pitch), 0.25f);
    EXPECT_EQ(in(side), 0.25f);
    EXPECT_EQ(in(forward), 0.25f);
    events({0x6});
    map();
    EXPECT_EQ(in(side), -0.25f);
    EXPECT_EQ(in(forward), -0.25f);
}

TEST_F(ControlsTest, OtherSchemesCopyButtonsAndLeaveTheAnalogInputs) {
    scheme(2);
    at(bindings).u32(0xFFFF).u32(0x1).u32(0);
    events({0x100, 0x200, 0x300, 0x400, 0x500});
    stick(100, 1.0f, 1.0f);
    at(block + turn).f32(1.5f).f32(2.5f).f32(3.5f).f32(4.5f);
    map();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(action(i), 0x100u * (i + 1)) << i;
    EXPECT_EQ(in(turn), 1.5f);
    EXPECT_EQ(in(pitch), 2.5f);
    EXPECT_EQ(in(side), 3.5f);
    EXPECT_EQ(in(forward), 4.5f);
}

}  // namespace
}  // namespace character_test
