// The view cover: started by a clinger's strike with the clinger flag, its first
// table frame by frame and the line when it ends, the health thresholds to the
// shake and the second table, the horizontal offset reset every frame, a
// character without full health kept in its state, and the drawing over the
// viewport (never for kind 2).
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "support/seams.h"
#include "voice_fixture.h"

namespace character_test {
namespace {

class ViewCoverTest : public VoiceTest {
protected:
    static constexpr uint32_t C = A, B = A + 0xA58;
    static constexpr uint32_t first_table = 0x800ADE78, second_table = 0x800ADEBC;

    void SetUp() override {
        VoiceTest::SetUp();
        fakes.fake("cue_voice_event").args({"speaker", "event", "fallback", "flat"});
        fakes.fake("rand_float_range").f12("from").f14("to").then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = shakes.empty() ? 0.0f : shakes.front();
            if (!shakes.empty()) shakes.pop_front();
        });
        // Offsets: frame x, waiting entry y, shake below, waiting y, second below, second entry y,
        // shake range, shake lift, reset x, reset y, start x, start y, scale extra.
        at(0x800A8750).f32(-1).f32(-2).f32(0.5f).f32(-3).f32(0.25f).f32(-4).f32(8).f32(100);
        at(0x800A8770).f32(11).f32(12).f32(13).f32(14).f32(0.125f);
        at(first_table).s32(3).s32(50).s32(60).s32(70);
        at(second_table).s32(2).s32(5).s32(6);
        at(frame_time_factor).f32(1.0f);
        health(100, 100);
    }
    void health(uint16_t now, uint16_t full) {
        kalvo::write_u16(rdram, C + 0x16C, now);
        kalvo::write_u16(rdram, C + 0x16E, full);
    }
    void frame() { call(game::view_cover_update, {B}); }
    // The character fixture fakes the reset for the pool's tests: this one runs it.
    static void real_reset(uint8_t* r, kalvo_context* ctx) { fh_test::call_real("game::view_cover_reset", r, ctx); }
    int32_t state() const { return static_cast<int32_t>(word(B)); }
    float x() const { return kalvo::read_f32(rdram, B + 0x10); }
    float y() const { return kalvo::read_f32(rdram, B + 0x14); }

    std::deque<float> shakes;
    uint32_t image_w = 80;
};

TEST_F(ViewCoverTest, FirstTablePlaysThenTheCharacterSpeaks) {
    call(game::view_cover_start, {B, C});
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(word(B + 4), first_table);
    EXPECT_EQ(x(), 13.0f);
    EXPECT_EQ(y(), 14.0f);
    EXPECT_EQ(word(B + 0x18), C);
    frame();
    EXPECT_EQ(y(), 60.0f) << "the first frame shows entry 1";
    EXPECT_EQ(x(), -1.0f);
    frame();
    EXPECT_EQ(y(), 70.0f);
    EXPECT_TRUE(fakes.calls_of("cue_voice_event").empty());
    frame();
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(word(B + 4), second_table);
    EXPECT_EQ(kalvo::read_f32(rdram, B + 8), 0.0f);
    EXPECT_EQ(word(B + 0xC), 0u);
    EXPECT_EQ(y(), -2.0f);
    const auto line = fakes.calls_of("cue_voice_event");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].a[0], C);
    EXPECT_EQ(line[0].a[1], 11u);
    EXPECT_EQ(line[0].a[2], 0u);
    EXPECT_EQ(line[0].a[3], 1u);
    // A factor that keeps the clock below 1 shows entry 0.
    at(frame_time_factor).f32(0.5f);
    call(game::view_cover_start, {B, C});
    frame();
    EXPECT_EQ(y(), 50.0f);
}

TEST_F(ViewCoverTest, HealthThresholdsLeadToTheShakeAndTheSecondTable) {
    call(game::view_cover_start, {B, C});
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(state(), 2);
    struct Step {
        uint16_t now, full;
        int32_t state;
        float x, y;
    } steps[] = {
        {50, 100, 2, -1, -3},       // at the first share: still waiting
        {0, 0, 2, -1, -3},          // no full health: the share is no number
        {49, 100, 3, -1, -3},
        {30, 100, 3, 2.5f, 103.5f},  // shaking: two draws, the second lifted
        {0, 0, 3, 0.75f, 100.25f},   // no number passes no threshold: it shakes on
        {24, 100, 4, -1, -4},
        {24, 100, 4, -1, 6},        // the second table from entry 1
        {24, 100, 4, -1, 0},        // run out: held at 0
        {24, 100, 4, -1, 0},
    };
    shakes = {2.5f, 3.5f, 0.75f, 0.25f};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.now << "/" << s.full << " state " << s.state);
        health(s.now, s.full);
        at(B + 0x10).f32(77.0f);
        frame();
        EXPECT_EQ(state(), s.state);
        EXPECT_EQ(x(), s.x);
        EXPECT_EQ(y(), s.y);
    }
    const auto draws = fakes.calls_of("rand_float_range");
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].f12, 8.0f);
    EXPECT_EQ(draws[0].f14, 0.0f);
}

TEST_F(ViewCoverTest, ResetLeavesTheClingerFlagAndAnOffBlockStaysStill) {
    at(C + 0x338).u32(0x1);
    call(game::view_cover_start, {B, 0});
    call(game::view_cover_start, {0, C});
    EXPECT_EQ(word(C + 0x338), 0x1u) << "a start without block or character does nothing";
    call(game::view_cover_start, {B, C});
    EXPECT_EQ(word(C + 0x338), 0x5u);
    for (uint32_t i = 0; i < 28; i += 4) at(B + i).u32(0xA5A5A5A5);
    call(real_reset, {B});
    EXPECT_EQ(word(C + 0x338), 0x5u);
    for (uint32_t off : {0u, 4u, 8u, 0xCu, 0x18u}) EXPECT_EQ(word(B + off), 0u) << off;
    EXPECT_EQ(x(), 11.0f);
    EXPECT_EQ(y(), 12.0f);
    frame();
    EXPECT_EQ(x(), 11.0f) << "an off block keeps its offsets";
    // A restart from any state plays the first table again.
    call(game::view_cover_start, {B, C});
    at(B).s32(4);
    call(game::view_cover_start, {B, C});
    EXPECT_EQ(state(), 1);
}

TEST_F(ViewCoverTest, DrawStretchesTheImageOverTheViewportButNeverForKindTwo) {
    constexpr uint32_t V = 0x80760000;
    fakes.fake("sprite_begin").args({"alpha"});
    fakes.fake("sprite_get_size").args({"image", "frame", "w", "h"}).then([this](uint8_t* m, kalvo_context* ctx) {
        kalvo::write_u32(m, static_cast<uint32_t>(ctx->r6), image_w);
        kalvo::write_u32(m, static_cast<uint32_t>(ctx->r7), 40);
    });
    fakes.fake("sprite_draw").args({"image", "frame", "x", "y"}).stack(0x10, "sx").stack(0x14, "sy").stack(0x18, "flags");
    at(V + 0xB0).f32(2.0f).f32(0.5f);
    at(V + 0x2A8).f32(160.0f).f32(120.0f).f32(10.7f).f32(20.2f);  // width, height, x, y
    call(game::view_cover_start, {B, C});
    at(B + 0x10).f32(-3.0f).f32(8.0f);
    call(game::view_cover_draw, {B, V});
    const auto drawn = fakes.calls_of("sprite_draw");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].a[0], 2000u);
    EXPECT_EQ(drawn[0].a[1], 0u);
    EXPECT_EQ(drawn[0].a[2], 4u);   // trunc(10 + -3 x 2)
    EXPECT_EQ(drawn[0].a[3], 24u);  // trunc(20 + 8 x 0.5)
    EXPECT_EQ(kalvo::read_f32(rdram, drawn[0].sp + 0x10), 160.0f / 80 + 0.125f);
    EXPECT_EQ(kalvo::read_f32(rdram, drawn[0].sp + 0x14), 120.0f / 40 + 0.125f);
    EXPECT_EQ(fakes.calls_of("sprite_begin")[0].a[0], 255u);

    // A negative shift stays a signed 16-bit coordinate.
    at(B + 0x10).f32(-20.0f);
    fakes.clear_calls();
    call(game::view_cover_draw, {B, V});
    EXPECT_EQ(fakes.calls_of("sprite_draw")[0].a[2], 0xFFFFFFE2u);

    struct Case {
        const char* what;
        int16_t kind;
        int32_t state;
        uint32_t width;
    } cases[] = {{"kind 2", 2, 1, 80}, {"off", 1, 0, 80}, {"image of no width", 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes.clear_calls();
        s16_at(C + 0xA48, c.kind);
        at(B).s32(c.state);
        image_w = c.width;
        call(game::view_cover_draw, {B, V});
        EXPECT_TRUE(fakes.calls_of("sprite_draw").empty());
    }
    // Kind 2 still runs the block.
    s16_at(C + 0xA48, 2);
    at(B).s32(1);
    frame();
    EXPECT_EQ(x(), -1.0f);
}

}  // namespace
}  // namespace character_test
