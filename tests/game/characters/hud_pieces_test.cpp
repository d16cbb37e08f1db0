// The pool's HUD pieces: the time left (nothing at 0, minutes and padded seconds,
// the separator on 7 of every 15 units), the enemy health marker by its state,
// the kill message (the self-kill text for one name, the buffers in turn, the cut
// at 48 characters, a line in every view) and the pool's HUD pass over the
// characters of one view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character_fixture.h"
#include "characters/hud.h"
#include "support/game_display_list.h"

namespace character_test {
namespace {

using namespace fh_test::dl;

// Draws the pool's HUD pieces into a display list in test memory and compares what comes out, row
// by row. Sprite and text routines are faked, and rows() puts the list's commands and the logged
// calls into one sequence so that their order can be checked too. The view record S has a scale of
// 2 across and 3 down, which lets a swapped axis show up. Two fixtures build on this one: the
// first adds the clock's constants, the second adds names, two real views and three characters.
class HudPiecesTest : public CharacterTest {
protected:
    static constexpr uint32_t S = 0x80783000, dl_buffer = 0x80790000;
    static constexpr uint32_t separator = 0x800A861C;

    void SetUp() override {
        CharacterTest::SetUp();
        fakes.fake("sprite_begin").args({"alpha"});
        // The first four arguments travel in registers, so those on the stack begin at 0x10, after
        // the space that the MIPS calling convention reserves for them.
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"}).stack(0x10, "sx").stack(0x14, "sy").stack(0x18, "centre");
        fakes.fake("sprite_draw_scaled").args({"image", "frame", "x", "y"}).stack(0x10, "fraction").stack(0x14, "flag");
        fakes.fake("sprite_draw_number")
            .args({"value", "x", "y", "sx"})
            .stack(0x10, "sy")
            .stack(0x14, "right")
            .stack(0x18, "shadow")
            .stack(0x1C, "digits");
        fakes.fake("text_begin");
        fakes.fake("text_draw_string").args({"text", "x", "y", "alpha"});
        fakes.fake("hud_radar_update").args({"panel", "character"});
        fakes.fake("hud_radar_draw").args({"panel", "view"});
        at(S + 0xB0).f32(2).f32(3);
        at(0x800BD6A0).s32(320).s32(240);
        at(fh_test::gfx_dl_ptr).u32(dl_buffer);
    }
    // The list is read from the start of the buffer up to the current write pointer, so rows() has
    // to be called before the list is restarted.
    std::vector<Row> rows() const { return trace(rdram, dl_buffer, word(fh_test::gfx_dl_ptr), fakes.calls()); }
    // The calls and the list are reset together, because a leftover from either would appear as an
    // extra row.
    void restart_list() {
        fakes.clear_calls();
        at(fh_test::gfx_dl_ptr).u32(dl_buffer);
    }
    // The limit of 64 is longer than a message buffer, so text that lost its ending zero shows up
    // as too long and the loop still stops.
    std::string text_at(uint32_t a) const {
        std::string s;
        for (uint32_t i = 0; i < 64 && byte(a + i) != 0; ++i) s += static_cast<char>(byte(a + i));
        return s;
    }
};

// ---- the time left ------------------------------------------------------------------------

class TimeLeftTest : public HudPiecesTest {
protected:
    void SetUp() override {
        HudPiecesTest::SetUp();
        // Time scale 1, minutes 1/64, place 0.5, seconds 64 a minute, rise 10, minutes 20 left.
        at(0x800A8620).f32(1).f32(0.015625f).f32(0.5f).f32(64).f32(10).f32(20);
    }
    void draw(float left) {
        restart_list();
        at(game::match::time_left).f32(left);
        call(game::hud_draw_time_left, {H, S});
    }
};

TEST_F(TimeLeftTest, MinutesThenPaddedSecondsAndTheSeparator) {
    // With 64 seconds to the minute the sums are exact: 130.5 / 64 gives 2 whole minutes, which
    // leaves 2.5 and so 2 seconds, padded to two digits.
    draw(130.5f);
    // At (320 x 0.5, 240 x 0.5 - 10 x 3) = (160, 90): minutes 20 x 2 left, seconds 2 x 2 right.
    EXPECT_TRUE(same_rows(
        rows(), {called("text_begin"),
                 called("sprite_draw_number", {{"value", 2}, {"x", fbits(120)}, {"y", fbits(90)}, {"sx", fbits(2)},
                                               {"sy", fbits(3)}, {"right", 1}, {"shadow", 1}, {"digits", 0}}),
                 called("sprite_draw_number", {{"value", 2}, {"x", fbits(164)}, {"y", fbits(90)}, {"sx", fbits(2)},
                                               {"sy", fbits(3)}, {"right", 0}, {"shadow", 1}, {"digits", 2}}),
                 called("text_draw_string", {{"text", separator}, {"x", 158}, {"y", 90}, {"alpha", 255}})}));
    for (float left : {0.0f, -3.0f}) {
        SCOPED_TRACE(left);
        draw(left);
        // Not even text_begin may be called when the time is 0 or negative.
        EXPECT_TRUE(fakes.calls().empty()) << "no time left shows nothing";
    }
}

TEST_F(TimeLeftTest, SeparatorShowsOnSevenOfEveryFifteenUnits) {
    std::vector<int> shown;
    // The range 15 to 29 covers one full period. Remainders 0 to 7 hide the separator and 8 to 14
    // show it, so it first appears at 23.
    for (int unit = 15; unit < 30; ++unit) {
        // The fraction of 0.75 tells cutting from rounding: 22.75 must still count as 22 and stay
        // hidden.
        draw(static_cast<float>(unit) + 0.75f);
        if (!fakes.calls_of("text_draw_string").empty()) shown.push_back(unit);
        // Only the separator blinks; both numbers are drawn in every unit.
        EXPECT_EQ(fakes.calls_of("sprite_draw_number").size(), 2u) << unit;
    }
    EXPECT_EQ(shown, (std::vector<int>{23, 24, 25, 26, 27, 28, 29}));
}

// ---- the marker ------------------------------------------------------------------------------

TEST_F(HudPiecesTest, MarkerImagesByItsState) {
    const uint32_t c = records;
    at(0x800A8638).f32(5).f32(6).f32(-5).f32(-6);
    // These are the gauge's fraction and the marker's place. The scaled place is cut to whole
    // pixels: 10.5 x 2 = 21, and 20.25 x 3 = 60.75 becomes 60.
    at(c + 0xC48).f32(0.75f).f32(10.5f).f32(20.25f);
    auto sprite = [](uint32_t image, uint32_t frame, int x, int y) {
        return called("sprite_draw", {{"image", image}, {"frame", frame}, {"x", x}, {"y", y}, {"sx", fbits(2)},
                                      {"sy", fbits(3)}, {"centre", 0}});
    };
    const Row gauge = called("sprite_draw_scaled", {{"image", 950}, {"frame", 1}, {"x", 21}, {"y", 60},
                                                    {"fraction", fbits(0.75f)}, {"flag", 0}});
    // States 1 and 2 add a second image, moved by the first or the second pair of offsets. States
    // 0 and 3 add nothing.
    struct Case {
        uint32_t state;
        std::vector<Row> second;
    } cases[] = {
        {0, {}},
        {1, {sprite(951, 0, 31, 78)}},  // ((10.5 + 5) x 2, (20.25 + 6) x 3)
        {2, {sprite(951, 1, 11, 42)}},  // ((10.5 - 5) x 2, (20.25 - 6) x 3)
        {3, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        restart_list();
        at(c + 0xC40).u32(k.state);
        call(game::hud_draw_marker, {c, S});
        // The order matters because later sprites cover earlier ones: the colour is set to white,
        // then come the base image, the second image if there is one, and the gauge last.
        std::vector<Row> want = {setenvcolor(0xFFFFFFFF), sprite(950, 0, 21, 60)};
        want.insert(want.end(), k.second.begin(), k.second.end());
        want.push_back(gauge);
        EXPECT_TRUE(same_rows(rows(), want));
    }
}

// ---- kill messages ------------------------------------------------------------------------

class KillMessageTest : public HudPiecesTest {
protected:
    static constexpr uint32_t ann = 0x80500000, bob = 0x80500040, long_name = 0x80500080;
    static constexpr uint32_t messages = 0xDD0, enabled = 0x510;  // camera_view fields

    void SetUp() override {
        HudPiecesTest::SetUp();
        at(ann).text("Ann");
        at(bob).text("Bob");
        // At 53 characters this name alone is longer than a message buffer can hold.
        at(long_name).text("Abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // These are only the middle words; the names and the spaces are added when the message is
        // put together.
        at(0x800BEA78).text("fell");
        at(0x800BEA90).text("got");
        cameras(2);
        for (uint32_t& v : views) {
            // The views come from the real camera pool, so a posted message goes through the real
            // line list of each view.
            v = call(game::cam_pool_take, {camera_pool}).v0;
            at(v + enabled).u8(1);
        }
        // Three characters; the middle one has no view.
        at(loose(0) + ch::view).u32(views[0]);
        // This character keeps a view of 0, so posting has to pass over it and still reach the one
        // after it.
        loose(1);
        at(loose(2) + ch::view).u32(views[1]);
    }
    // A buffer holds 48 characters and a zero, 49 bytes, and the buffers follow each other without
    // a gap: the second starts at 0x38 + 49 = 0x69.
    static uint32_t buffer(uint32_t n) { return H + 0x38 + 49 * n; }
    uint32_t post(uint32_t a, uint32_t b) { return call(game::hud_post_kill_message, {H, a, b}).v0; }
    // The text of a view's newest line and the view's line count.
    uint32_t newest_text(uint32_t v) const { return word(word(v + messages + 4) + 0x20); }
    uint32_t lines(uint32_t v) const { return word(v + messages + 0x10); }

    uint32_t views[2] = {};
};

TEST_F(KillMessageTest, EveryViewShowsTheMessageAndTheBuffersTakeTurns) {
    post(ann, bob);
    EXPECT_EQ(text_at(buffer(0)), "Ann got Bob");
    for (uint32_t v : views) {
        EXPECT_EQ(lines(v), 1u);
        EXPECT_EQ(newest_text(v), buffer(0));
    }
    // This word is the number of the buffer to use next. It goes from 3 back to 0, as the checks
    // after the fourth and fifth messages show.
    EXPECT_EQ(word(H + 0x34), 1u);
    post(bob, bob);
    EXPECT_EQ(text_at(buffer(1)), "Bob fell") << "one name killed itself";
    post(ann, ann);
    post(bob, ann);
    EXPECT_EQ(text_at(buffer(3)), "Bob got Ann");
    EXPECT_EQ(word(H + 0x34), 0u);
    post(ann, bob);
    EXPECT_EQ(newest_text(views[1]), buffer(0)) << "the fifth message reuses the first buffer";
    EXPECT_EQ(text_at(buffer(1)), "Bob fell") << "the others stay";
    EXPECT_EQ(word(H + 0x34), 1u);
    // Same text at two addresses is two names.
    at(0x80500100).text("Ann");
    // A self-kill is recognised by equal addresses and not by equal letters, so two players with
    // the same name still get the normal message.
    post(ann, 0x80500100);
    EXPECT_EQ(text_at(buffer(1)), "Ann got Ann");
}

TEST_F(KillMessageTest, LongNamesAreCutAtFortyEightCharacters) {
    // This byte lies directly behind the first buffer's ending zero, so writing one character too
    // many would change it.
    at(buffer(1)).u8(0x5A);
    // The name already fills all 48 places, so nothing of the self-kill word is left in the
    // result.
    post(long_name, long_name);
    const std::string first = "Abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTU";
    ASSERT_EQ(first.size(), 48u);
    EXPECT_EQ(text_at(buffer(0)), first);
    EXPECT_EQ(byte(buffer(0) + 48), 0u) << "the zero ends the buffer";
    EXPECT_EQ(byte(buffer(1)), 0x5Au) << "nothing spills into the next buffer";
    // The second name is cut where the buffer ends.
    post(bob, long_name);
    // "Bob got " takes 8 characters, which leaves 40 of the 48 for the second name.
    EXPECT_EQ(text_at(buffer(1)), "Bob got " + first.substr(0, 40));
    EXPECT_EQ(byte(buffer(1) + 48), 0u);
}

// ---- the pool's HUD pass -------------------------------------------------------------------

TEST_F(HudPiecesTest, HudPassDrawsThePlayersOfTheViewAfterItsProjection) {
    const uint32_t V = S, W = 0x80784000;
    // This halfword has to come back in the second command of the list, right after the one that
    // points to the view's matrix at 0x420.
    at(V + 0x418).u16(0x1234);
    at(0x800E6F00).u32(1);  // the HUD shown
    weapons({0});
    const uint32_t a = loose(0), b = loose(1), d = loose(2);
    at(a + ch::view).u32(V);
    // The middle character belongs to another view and must be skipped without ending the walk
    // through the pool.
    at(b + ch::view).u32(W);
    at(d + ch::view).u32(V);
    call(game::char_pool_draw_hud, {H, V});
    const std::vector<Row> all = rows();
    ASSERT_GE(all.size(), 2u);
    EXPECT_TRUE(same_rows({all[0], all[1]}, {raw(0xDA380007, V + 0x420), raw(0xDB0E0000, 0x1234)}));
    // The radar update receives the character as its second argument, so its calls tell which
    // characters were drawn and in what order.
    std::vector<uint32_t> drawn;
    for (const auto& update : fakes.calls_of("hud_radar_update")) drawn.push_back(update.a[1]);
    EXPECT_EQ(drawn, (std::vector<uint32_t>{a, d})) << "the characters of this view, in the pool's order";
    for (const auto& radar : fakes.calls_of("hud_radar_draw")) EXPECT_EQ(radar.a[1], V);
}

}  // namespace
}  // namespace character_test
