// The per-frame world pass: its steps and their order, level transitions and
// their fade, the per-frame lists, cell streaming, the cells' objects, the
// actor updates and the scenery pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/game_display_list.h"
#include "support/maths_data.h"
#include "world_frame_fixture.h"

namespace world_test {
namespace world_pass_test {

using fh_test::dl::called;
using fh_test::dl::same_rows;

constexpr uint32_t fade_table = 0x800AB660;
// The transition writes 1 here for target 500 and 0 for target 12.
constexpr uint32_t gauge_shown = 0x800AB530;
// Non-zero stops the world clock.
constexpr uint32_t freeze_word = 0x800CD360;
// Mode 13 lets world_update_actors run the character pool; mode 12 does not.
constexpr uint32_t game_mode = 0x800CD340;

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Helpers for the world's transition words and its actor lists. Offsets are relative to the world
// record, while the fade table is a separate table of the game.
class WorldPassTest : public WorldFrameTest {
protected:
    // A row is 8 bytes: the duration as a float, three colour bytes and a zero byte. Style 2 thus
    // starts 16 bytes into the table.
    void fade_row(uint32_t style, float duration, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
        at(fade_table + 8 * style).f32(duration).u8(r).u8(g).u8(b).u8(0);
    }
    // Kind 1 fades out, 2 fades in, 3 reloads the current level and 0 is no request. The timer
    // defaults to 0, the start of a fade out.
    void request(uint32_t kind, uint32_t style, uint32_t target, float timer = 0.0f) {
        level.set_word(0x185C, kind);
        level.set_word(0x1858, style);
        level.set_word(0x1880, target);
        level.set_f32(W + 0x1860, timer);
    }
    uint32_t kind() const { return word(W + 0x185C); }
    float timer() const { return f32(W + 0x1860); }
    // Reads as many pointer words as the count word says, so both the order and the length of a
    // list are compared.
    std::vector<uint32_t> list(uint32_t entries, uint32_t count_word) const {
        std::vector<uint32_t> r;
        for (uint32_t i = 0; i < word(W + count_word); ++i) r.push_back(word(W + entries + 4 * i));
        return r;
    }
};

// One tick with no views, no actors and no request, which leaves just the fixed steps. The table
// pins their order and the addresses of the pools they get.
TEST_F(WorldPassTest, WithoutRequestEveryStepRunsInOrder) {
    fake_rest();
    // A non-zero value beforehand, so that the clearing shows.
    set_word(0x800AB540, dl_buffer);
    call(game::world_tick, {W});
    EXPECT_EQ(word(0x800AB540), 0u) << "the shared level section is forgotten";
    EXPECT_TRUE(same_rows(frame_rows(), {
                                            called("gfx_mtx_pool_reset", {{"pool", W + 0xDC}}),
                                            called("gfx_vtx_pool_reset", {{"fx", fx_system}}),
                                            called("char_pool_detach_all", {{"pool", char_pool}}),
                                            called("char_pool_register_actors", {{"pool", char_pool}, {"world", W}}),
                                            called("actor_pool_update", {{"pool", W + 0x171C}, {"world", W}}),
                                            called("gfx_draw_frame", {{"manager", 0x800CBF48u}, {"world", W}}),
                                            called("fx_collect_solid", {{"pool", W + 0x16EC}, {"world", W}}),
                                            called("obj_update_all", {{"objects", W + 0x167C}}),
                                            called("char_pool_update_attached", {{"pool", char_pool}}),
                                            called("fx_system_update", {{"fx", fx_system}}),
                                            called("snd_attached_list"),
                                            called("snd_attached_refresh", {{"list", sound_list}}),
                                            called("fx_update_timers", {{"pool", W + 0x16EC}}),
                                            called("trig_run_deferred", {{"world", W}}),
                                        }));
}

// The request is looked at twice. char_pool_update_attached needs kind 0 whatever the counter
// says; the later steps and the clock run with kind 0 or with the mode's frame counter at 0. In
// the last case the request appears between the two looks, so the characters still run and the
// later steps do not.
TEST_F(WorldPassTest, PendingRequestHoldsTheWorldAfterTheModesFirstFrame) {
    struct Case {
        const char* what;
        uint32_t kind, counter;
        bool attached_requests;  // char_pool_update_attached asks for a level change
        bool attached, steps;
    } cases[] = {
        {"no request", 0, 5, false, true, true},
        {"fading out", 1, 5, false, false, false},
        {"fading out on the mode's first frame", 1, 0, false, false, true},
        {"requested by the characters", 0, 5, true, true, false},
    };
    // Ten frames of fade against one tick per case, so no fade reaches its load here.
    fade_row(0, 10.0f);
    bool attached_requests = false;
    // Faked once with a captured switch, because a neighbour cannot be faked again for the next
    // case.
    neighbour("char_pool_update_attached").then([&](uint8_t*, kalvo_context*) {
        if (attached_requests) level.set_word(0x185C, 2);
    });
    fake_rest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also drops the calls recorded so far; otherwise the step names of an earlier case would
        // still be found.
        rewind_list();
        request(c.kind, 0, 7);
        set_word(mode_frame_counter, c.counter);
        attached_requests = c.attached_requests;
        level.set_f32(W + 0x1760, 1.0f);
        set_f32(0x800A7434, 1.0f);
        call(game::world_tick, {W});
        const std::vector<std::string> names = call_names();
        EXPECT_EQ(has(names, "char_pool_update_attached"), c.attached);
        for (const char* step : {"fx_system_update", "snd_attached_refresh", "fx_update_timers", "trig_run_deferred"})
            EXPECT_EQ(has(names, step), c.steps) << step;
        EXPECT_EQ(f32(W + 0x1760), c.steps ? 2.0f : 1.0f) << "the clock";
    }
}

// The clock grows by frame length times rate: 1.0 + 0.5 * 2.0 = 2.0, and the angle is 2.0 * 0.25 =
// 0.5. Frozen, the clock stays at 1.0 but the sine and cosine are still computed, from the angle
// 0.25.
TEST_F(WorldPassTest, ClockAndSkyTurnUnlessFrozen) {
    fake_rest();
    // The game's own sine and cosine read their constants from console memory, which is otherwise
    // clean.
    fh_test::write_sdk_data(rdram);
    set_frame_time(0.5f);
    set_f32(0x800A7434, 2.0f);
    set_f32(0x800A7438, 0.25f);
    for (bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen" : "running");
        level.set_f32(W + 0x1760, 1.0f);
        set_word(freeze_word, frozen ? 1 : 0);
        call(game::world_tick, {W});
        const double clock = frozen ? 1.0 : 2.0, theta = clock * 0.25;
        EXPECT_EQ(f32(W + 0x1760), static_cast<float>(clock));
        // The four floats from 0x1764 hold 0, sine, 0, cosine.
        EXPECT_NEAR(f32(W + 0x1764 + 4), std::sin(theta), 1e-6);
        EXPECT_NEAR(f32(W + 0x1764 + 12), std::cos(theta), 1e-6);
        EXPECT_EQ(f32(W + 0x1764), 0.0f);
        EXPECT_EQ(f32(W + 0x1764 + 8), 0.0f);
        EXPECT_EQ(f32(0x800D33C4), f32(W + 0x1768)) << "the sine is kept for the sky as well";
    }
}

// The state after each step of a transition, frame by frame at frame length 1.
struct Step {
    uint32_t kind;
    float timer;
    // True when this step must call level_load once, false when it must not call it.
    bool loads;
};

// Drives world_transition_step alone, one call per frame. pick_found decides whether
// level_pick_point finds a start point, and so whether the level comes from that point or from the
// request's target.
class TransitionTest : public WorldPassTest {
protected:
    void SetUp() override {
        WorldPassTest::SetUp();
        neighbour("level_pick_point").then([this](uint8_t*, kalvo_context* ctx) {
            // A found point is reported through the result and through the record: its level
            // number is the 16-bit value at +0x10, and 77 differs from the targets used, so the
            // source of the loaded level can be told.
            ctx->r2 = pick_found ? 1 : 0;
            if (pick_found) at(W + 0x1868 + 0x10).s16(77);
        });
        fake_rest();
    }
    // Calls are cleared before each step, so the load count belongs to that step alone, and after
    // run() only the last step's calls are left to inspect.
    void run(const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            fakes.clear_calls();
            call(game::world_transition_step, {W});
            EXPECT_EQ(kind(), steps[i].kind);
            EXPECT_EQ(timer(), steps[i].timer);
            EXPECT_EQ(fakes.calls_of("level_load").size(), steps[i].loads ? 1u : 0u);
        }
    }
    bool pick_found = false;
};

// With duration 3 the timer climbs 1, 2, 3, and the load comes one step later, after a frame at
// full fade. The timer keeps its 3 for the way back down, and the request is cleared one step
// after it reaches 0.
TEST_F(TransitionTest, FadeOutLoadsTheLevelOfTheStartPointThenFadesIn) {
    fade_row(2, 3.0f);
    request(1, 2, 500);
    pick_found = true;
    run({{1, 1, false}, {1, 2, false}, {1, 3, false}, {2, 3, true}});
    EXPECT_TRUE(same_rows(fh_test::dl::trace(rdram, dl_buffer, dl_ptr(), fakes.calls()),
                          {called("level_pick_point", {{"world", W}, {"id", 500}, {"point", W + 0x1868}}),
                           called("level_load", {{"world", W}, {"level", 77}, {"found", 1}})}));
    // The found answer is kept in the world, where a later reload reads it.
    EXPECT_EQ(word(W + 0x1864), 1u);
    // The requested target is remembered, not the level 77 that was loaded, and the gauge below
    // goes by the target too.
    EXPECT_EQ(word(W + 0x187C), 500u);
    EXPECT_EQ(word(gauge_shown), 1u) << "level 500 shows the target gauge";
    run({{2, 2, false}, {2, 1, false}, {2, 0, false}, {0, 0, false}});
}

// Style 0 fades out like the others but has no fade in: the load step sets kind 0 at once and
// leaves the timer at 3.
TEST_F(TransitionTest, StyleZeroEndsAtTheLoadAndWithoutPointLoadsTheTarget) {
    fade_row(0, 3.0f);
    // Set beforehand, so that hiding the gauge for target 12 shows.
    set_word(gauge_shown, 1);
    request(1, 0, 12);
    run({{1, 1, false}, {1, 2, false}, {1, 3, false}, {0, 3, true}});
    const auto loads = fakes.calls_of("level_load");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].a[1], 12u);
    EXPECT_EQ(loads[0].a[2], 0u);
    EXPECT_EQ(word(W + 0x187C), 12u);
    EXPECT_EQ(word(gauge_shown), 0u);
}

// With timer 0 and duration 0 the fade out is already complete, so the first step loads. No
// comparison with a non-number holds, and that duration must give the same result rather than a
// fade that never ends.
TEST_F(TransitionTest, ZeroOrNonNumberDurationLoadsAtOnceAndReloadUsesTheCurrentLevel) {
    for (float duration : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(duration);
        fade_row(1, duration);
        request(1, 1, 9);
        run({{2, 0, true}, {0, 0, false}});
    }
    // The current level 31 and the kept found flag 1 both differ from what the request would give,
    // namely target 9 and no point found. Kind 3 must pass on the kept values.
    level.set_word(0x1774, 31);
    level.set_word(0x1864, 1);
    request(3, 0, 9);
    run({{0, 0, true}});
    EXPECT_EQ(fakes.calls_of("level_load")[0].a[1], 31u);
    EXPECT_EQ(fakes.calls_of("level_load")[0].a[2], 1u);
}

// Alpha is timer / duration * scale, cut to a whole number and then to its low byte. Kinds 1 and 2
// draw; a duration of 0 or a non-number draws nothing, so the division never runs with it.
TEST_F(WorldPassTest, TransitionFadeIsTheRowsColourWithTheTimersAlpha) {
    neighbour("gfx_draw_filled_rect");
    fake_rest();
    set_f32(0x800A7598, 255.0f);
    fade_row(0, 0.0f);
    fade_row(1, 4.0f, 10, 20, 30);
    fade_row(2, 1.0f, 1, 2, 3);
    fade_row(3, std::numeric_limits<float>::quiet_NaN(), 1, 2, 3);
    struct Case {
        uint32_t kind, style;
        float timer, scale;
        bool drawn;
        // Red, green, blue and alpha from the high byte down: 10, 20, 30 and 63 make 0x0A141E3F.
        uint32_t rgba;
    } cases[] = {
        {1, 1, 1.0f, 255.0f, true, 0x0A141E3F},   // 63.75
        {2, 1, 4.0f, 255.0f, true, 0x0A141EFF},
        {1, 2, 2.0f, 300.0f, true, 0x01020358},   // 600: the low byte
        {1, 2, 1e30f, 255.0f, true, 0x01020300},  // no word holds it
        {1, 0, 1.0f, 255.0f, false, 0},           // duration 0
        {1, 3, 1.0f, 255.0f, false, 0},           // duration not a number
        {3, 1, 1.0f, 255.0f, false, 0},
        {0, 1, 1.0f, 255.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgba);
        rewind_list();
        // The scale is a console word the game reads; 300 takes alpha past one byte, 2 / 1 * 300 =
        // 600 = 0x258, of which 0x58 is left.
        set_f32(0x800A7598, c.scale);
        request(c.kind, c.style, 0, c.timer);
        call(game::world_draw_transition_fade, {W});
        if (!c.drawn) {
            EXPECT_TRUE(fakes.calls().empty());
            continue;
        }
        // The rectangle covers the whole 320 by 240 screen.
        EXPECT_TRUE(same_rows(frame_rows(), {called("gfx_draw_filled_rect", {{"state", 0x800C2760u},
                                                                              {"x0", 0},
                                                                              {"y0", 0},
                                                                              {"rgba", c.rgba},
                                                                              {"x1", 320},
                                                                              {"y1", 240}})}));
    }
}

// The first actor takes the last free slot of each list and the second must be dropped from all of
// them.
TEST_F(WorldPassTest, RegisteringFillsEveryListUpToItsCapacity) {
    neighbour("actor_is_solid").returns(1);
    neighbour("actor_is_active").returns(1);
    fake_rest();
    level.actors(4);
    // A list's count word follows directly on its entries, for example 0x17C + 4 * 512 = 0x97C, so
    // one entry too many would overwrite the count.
    const struct {
        uint32_t entries, count, capacity;
    } lists[] = {{0x17C, 0x97C, 512}, {0x980, 0xB80, 128}, {0xC88, 0xE88, 128}, {0xE8C, 0xF0C, 32},
                 {0xF18, 0xF98, 32}};
    for (const auto& l : lists) level.set_word(l.count, l.capacity - 1);
    const uint32_t a = actor_in_play(0, 1, 0, 0, 1, 1), b = actor_in_play(1, 1, 0, 0, 1, 1);
    // Keeps the in-play bit 0x8000 and adds 0x2; with these flags and the two answers above, the
    // actors qualify for all five lists.
    for (uint32_t x : {a, b}) level.set_u32(x + 0xF4, 0x8002);
    call(game::world_register_actor, {W, a});
    call(game::world_register_actor, {W, b});
    for (const auto& l : lists) {
        SCOPED_TRACE(l.entries);
        EXPECT_EQ(word(W + l.count), l.capacity);
        EXPECT_EQ(word(W + l.entries + 4 * (l.capacity - 1)), a);
    }
    // This is the first entry of the class 5 list, still empty after two actors of class 1.
    EXPECT_EQ(word(W + 0xF9C), 0u) << "class 1 is not class 5";

    const uint32_t c = actor_in_play(2, 5, 0, 0, 1, 1), d = actor_in_play(3, 5, 0, 0, 1, 1);
    // This list holds two: one slot is counted as taken, so c goes into the second at 0xF9C + 4
    // and d is dropped.
    level.set_word(0xFA4, 1);
    call(game::world_register_actor, {W, c});
    call(game::world_register_actor, {W, d});
    EXPECT_EQ(word(W + 0xFA4), 2u);
    EXPECT_EQ(word(W + 0xF9C + 4), c);
    // All four actors start a new pose frame, including the two that found the lists full.
    EXPECT_EQ(fakes.calls_of("actor_pose_new_frame").size(), 4u);
}

// The byte at +0x21E receives the number of turns given out so far. a gets 0 and raises it to 1; b
// gets 1 but, being a target, does not raise it; c therefore gets 1 as well, and the total is 2.
TEST_F(WorldPassTest, PlayerClassActorsTakeTurnsExceptTargets) {
    fake_rest();
    level.actors(4);
    const uint32_t a = actor_in_play(0, 1, 0, 0, 1, 1), b = actor_in_play(1, 12, 0, 0, 1, 1),
                   c = actor_in_play(2, 1, 0, 0, 1, 1), d = actor_in_play(3, 3, 0, 0, 1, 1);
    // The type number that makes b a target.
    kalvo::write_u16(rdram, b + 0xD8, 7300);
    for (uint32_t x : {a, b, c, d}) {
        // A marker value, so that d of class 3, which must not be written, can be told from an
        // actor given turn 0.
        kalvo::write_u8(rdram, x + 0x21E, 0xEE);
        call(game::world_register_actor, {W, x});
    }
    EXPECT_EQ(list(0xE8C, 0xF0C), (std::vector<uint32_t>{a, b, c}));
    EXPECT_EQ(word(W + 0xF10), 2u) << "the target type takes no turn";
    EXPECT_EQ(kalvo::read_u8(rdram, a + 0x21E), 0);
    EXPECT_EQ(kalvo::read_u8(rdram, b + 0x21E), 1);
    EXPECT_EQ(kalvo::read_u8(rdram, c + 0x21E), 1);
    EXPECT_EQ(kalvo::read_u8(rdram, d + 0x21E), 0xEE);
}

// Actors must overlap the area by more than an edge, with two exceptions: class 6 and class 12 are
// collected outside it too. For class 12 the word at +0x304 tells the area state: 2 on entering, 1
// while staying, 0 outside.
TEST_F(WorldPassTest, CollectingActorsByAreaClassAndLevelFlow) {
    bool window = false;
    neighbour("levelflow_in_window").then([&](uint8_t*, kalvo_context* ctx) { ctx->r2 = window ? 1 : 0; });
    // Checked inside the fake, at the moment the characters join. The first call starts from clean
    // memory; it is the later calls, with four actors left over, that give the check its force.
    neighbour("char_pool_register_actors").then([this](uint8_t*, kalvo_context*) {
        EXPECT_EQ(word(W + 0xE88), 0u) << "the counts are cleared before the characters join";
    });
    fake_rest();
    // The first index handed over is 1, so the actor at index 0 must be passed over although it
    // lies inside the area.
    level.actors(10, 1);
    set_rect(area, 0, 0, 10, 10);
    const uint32_t before = actor_in_play(0, 3, 2, 2, 4, 4);   // before the first index
    const uint32_t inside = actor_in_play(1, 3, 2, 2, 4, 4);
    const uint32_t edge = actor_in_play(2, 3, 10, 2, 12, 4);   // touches the area's edge only
    const uint32_t off_play = actor_in_play(3, 3, 2, 2, 4, 4);
    const uint32_t class6 = actor_in_play(4, 6, 20, 20, 30, 30);
    const uint32_t class12_out = actor_in_play(5, 12, -5, 2, 0, 4);
    const uint32_t class12_in = actor_in_play(6, 12, 9.5f, 9.5f, 10.5f, 10.5f);
    const uint32_t window_only = actor_in_play(7, 3, 2, 2, 4, 4);
    // A class record of its own, because its flags are to differ from those of the other class 3
    // actors: 0x1000 in place of 0x800, active only inside a level-flow window.
    level.set_u32(level.actor(7) + 0x14, level.class_record(3, 0, 0));
    level.set_u32(kalvo::read_u32(rdram, window_only + 0x14) + 4, 0x1000);
    // In play (0x8000) and carrying the posed mark (0x10000).
    for (uint32_t a : {before, inside, edge, class6, class12_out, class12_in, window_only})
        level.set_u32(a + 0xF4, 0x18000);
    level.set_u32(off_play + 0xF4, 0x10000);
    // A stale 1, so that clearing it outside the area shows.
    level.set_u32(class12_out + 0x304, 1);

    call(game::world_collect_actors, {W});
    // The order is that of the actor indices.
    EXPECT_EQ(list(0xC88, 0xE88), (std::vector<uint32_t>{inside, class6, class12_out, class12_in}));
    EXPECT_EQ(word(edge + 0xF4), 0x8000u) << "inactive actors lose their posed mark";
    EXPECT_EQ(word(window_only + 0xF4), 0x8000u);
    EXPECT_EQ(word(off_play + 0xF4), 0x10000u) << "actors out of play are not looked at";
    EXPECT_EQ(word(class12_out + 0x304), 0u);
    EXPECT_EQ(word(class12_in + 0x304), 2u);
    EXPECT_EQ(fakes.calls_of("actor_pool_update").size(), 1u);

    call(game::world_collect_actors, {W});
    EXPECT_EQ(word(class12_in + 0x304), 1u);
    call(game::world_collect_actors, {W});
    EXPECT_EQ(word(class12_in + 0x304), 1u);
    // Moves the actor right out of the area, which has to bring its state back to 0.
    set_box(class12_in + 0xDC, 20, 20, 21, 21);
    call(game::world_collect_actors, {W});
    EXPECT_EQ(word(class12_in + 0x304), 0u);

    // Inside a window the choice turns round: records with 0x800 drop out, class 6 and class 12
    // included, and only the 0x1000 record is left.
    window = true;
    call(game::world_collect_actors, {W});
    EXPECT_EQ(list(0xC88, 0xE88), (std::vector<uint32_t>{window_only}));
}

// The turn word steps up once per collection and wraps at the number of turn takers: with two it
// goes 0 to 1, then back to 0.
TEST_F(WorldPassTest, PlayerTurnGoesRoundTheTurnTakers) {
    fake_rest();
    level.actors(2);
    set_rect(area, 0, 0, 10, 10);
    actor_in_play(0, 1, 1, 1, 2, 2);
    actor_in_play(1, 1, 1, 1, 2, 2);
    std::vector<uint32_t> turns;
    for (int i = 0; i < 4; ++i) {
        call(game::world_collect_actors, {W});
        turns.push_back(word(W + 0xF14));
    }
    EXPECT_EQ(turns, (std::vector<uint32_t>{1, 0, 1, 0}));
    // An old turn of 5 and no turn takers: the wrap has no number to divide by, so the turn must
    // be set to 0.
    set_word(W + 0xF14, 5);
    level.set_u32(level.actor(0) + 0xF4, 0);
    level.set_u32(level.actor(1) + 0xF4, 0);
    call(game::world_collect_actors, {W});
    EXPECT_EQ(word(W + 0xF14), 0u) << "no turn takers";
}

// The fake leaves the solid count at 510, as if characters had filled that many slots. Actors go
// on from there: the first two take slots 510 and 511 and the third is dropped, with the count
// held at 512.
TEST_F(WorldPassTest, CharactersAndActorsShareTheSolidList) {
    neighbour("char_pool_register_actors").then([this](uint8_t*, kalvo_context*) { level.set_word(0x97C, 510); });
    neighbour("actor_is_solid").returns(1);
    fake_rest();
    level.actors(3);
    set_rect(area, 0, 0, 10, 10);
    for (uint32_t i = 0; i < 3; ++i) actor_in_play(i, 3, 1, 1, 2, 2);
    call(game::world_collect_actors, {W});
    EXPECT_EQ(word(W + 0x97C), 512u);
    EXPECT_EQ(word(W + 0x17C + 4 * 510), level.actor(0));
    EXPECT_EQ(word(W + 0x17C + 4 * 511), level.actor(1));
}

// ---- cell streaming ---------------------------------------------------------------------

class StreamingTest : public WorldPassTest {
protected:
    // Cell i has its data at rom_base + 0x100 * i, so a ROM address in a call can be turned back
    // into a cell index.
    static constexpr uint32_t rom_base = 0x00A00000;

    // A grid of nx by nz cells of 10 x 10 from the origin, each with its ROM range
    // (0x100 bytes) and a resource entry whose data starts with a non-zero word.
    void grid(uint32_t nx, uint32_t nz, uint32_t stated_nx = 0, uint32_t rom_entries = ~0u) {
        // Each table starts with two words before its entries. The second word of min_x holds the
        // column count, which stated_nx can falsify, and that of min_z the row count.
        std::vector<uint32_t> min_x{0, stated_nx ? stated_nx : nx}, max_x{0, 0}, min_z{0, nz}, max_z{0, 0}, cells{0, 0};
        for (uint32_t c = 0; c < nx; ++c) {
            min_x.push_back(fbits(10.0f * c));
            max_x.push_back(fbits(10.0f * c + 10.0f));
        }
        for (uint32_t r = 0; r < nz; ++r) {
            min_z.push_back(fbits(10.0f * r));
            max_z.push_back(fbits(10.0f * r + 10.0f));
        }
        // Cells are laid out row by row, five words each: min x, min z, max x, max z and a skip
        // word of 0. With four columns, row 1 column 2 is cell 6, from (20, 10) to (30, 20).
        for (uint32_t r = 0; r < nz; ++r)
            for (uint32_t c = 0; c < nx; ++c)
                for (float f : {10.0f * c, 10.0f * r, 10.0f * c + 10.0f, 10.0f * r + 10.0f, 0.0f})
                    cells.push_back(fbits(f));
        const uint32_t block = level.block(0x58, {min_x, max_x, min_z, max_z, cells});
        // The fifth table holds the cells; 8 bytes step over its two leading words.
        m_cells = level.entry(block, 4) + 8;
        const uint32_t count = std::min(nx * nz, rom_entries);
        level.separate_table(0x54, 0x24, rom_base, std::vector<uint32_t>(count, 0x100));
        // A test may build a second grid, and its entries must not be appended to those of the
        // first.
        m_entries.clear();
        for (uint32_t i = 0; i < nx * nz; ++i) {
            const uint32_t entry = level.alloc(40), data = level.alloc(16);
            // The entry's first word points to the data, and the data's first word must not be 0
            // for the cell to be kept.
            level.set_u32(entry, data);
            level.set_u32(data, 1);
            m_entries.push_back(entry);
        }
    }
    uint32_t cell(uint32_t i) const { return m_cells + 20 * i; }
    uint32_t entry(uint32_t i) const { return m_entries[i]; }

    void SetUp() override {
        WorldPassTest::SetUp();
        // Turns the ROM address, the second argument, back into a cell index and answers with that
        // cell's entry, or with 0 if the index is in failing. at() throws for an index outside the
        // grid.
        neighbour("res_get").then([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t i = (static_cast<uint32_t>(ctx->r5) - rom_base) / 0x100;
            ctx->r2 = std::find(failing.begin(), failing.end(), i) != failing.end() ? 0 : m_entries.at(i);
        });
        fake_rest();
    }
    // The cells fetched, by index, from the list the pass left.
    std::vector<uint32_t> fetched() const {
        std::vector<uint32_t> r;
        // The list at 0x127C has 8 bytes per cell: the resource entry, then the cell's address.
        // The expectation checks that the two belong to the same cell.
        for (uint32_t k = 0; k < word(W + 0x1278); ++k) {
            const uint32_t i = (word(W + 0x127C + 8 * k + 4) - m_cells) / 20;
            EXPECT_EQ(word(W + 0x127C + 8 * k), m_entries.at(i));
            r.push_back(i);
        }
        return r;
    }
    // Unlike fetched(), this counts requests whether or not the cell was kept.
    std::vector<uint32_t> requested() const {
        std::vector<uint32_t> r;
        for (const auto& c : fakes.calls_of("res_get")) r.push_back((c.a[1] - rom_base) / 0x100);
        return r;
    }
    // Cell indices for which res_get answers 0.
    std::vector<uint32_t> failing;

private:
    uint32_t m_cells = 0;
    std::vector<uint32_t> m_entries;
};

// The area spans x 12 to 28, columns 1 and 2, and z 5 to 15, rows 0 and 1. With four columns per
// row that gives cells 1, 2, 5 and 6. The view covers the whole grid, so only the area limits the
// result.
TEST_F(StreamingTest, FetchesTheAreasBandWhereAViewLooks) {
    grid(4, 3);
    world_view(0, 0, 40, 30);
    set_rect(area, 12, 5, 28, 15);
    call(game::world_stream_cells, {W});
    EXPECT_EQ(fetched(), (std::vector<uint32_t>{1, 2, 5, 6}));
    const auto calls = fakes.calls_of("res_get");
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(same_rows({called(calls[0])}, {called("res_get", {{"rom", rom_base + 0x100},
                                                                   {"size", 0x100},
                                                                   {"flags", 4},
                                                                   {"world", W},
                                                                   {"handler", 0x00413A84u},
                                                                   {"tag", 0x800A7530u},
                                                                   {"sync", 0}})}));
    EXPECT_EQ(calls[0].a[0], 0u);
}

// A cell must overlap some view by more than an edge; a view from 0 to 20 leaves out column 2. A
// failed fetch has nothing to give back, but an entry whose data starts with 0 was obtained and
// must be released at once.
TEST_F(StreamingTest, CellsNeedAViewTheirSkipWordClearAndData) {
    struct Case {
        const char* what;
        float area[4];
        std::vector<std::array<float, 4>> views;
        // All of these are cell indices.
        std::vector<uint32_t> skipped, failing, empty, want, released;
    } cases[] = {
        {"a view on the left half, touching column 2 only at its edge", {0, 0, 40, 30}, {{0, 0, 20, 10}}, {}, {}, {},
         {0, 1}, {}},
        {"two views", {0, 0, 40, 30}, {{0, 0, 10, 10}, {30, 20, 40, 30}}, {}, {}, {}, {0, 11}, {}},
        {"skip word", {0, 0, 40, 30}, {{0, 0, 40, 10}}, {1}, {}, {}, {0, 2, 3}, {}},
        {"failed fetch and data starting with 0", {0, 0, 40, 30}, {{0, 0, 40, 10}}, {}, {1}, {2}, {0, 3}, {2}},
        {"no view", {0, 0, 40, 30}, {}, {}, {}, {}, {}, {}},
        {"area right of the grid", {50, 0, 60, 30}, {{0, 0, 100, 100}}, {}, {}, {}, {}, {}},
        {"area below the grid", {0, -20, 40, -1}, {{-100, -100, 100, 100}}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come first: it wipes the memory that the grid, the views and the area are then
        // written to.
        fresh_frame();
        grid(4, 3);
        for (const auto& v : c.views) world_view(v[0], v[1], v[2], v[3]);
        set_rect(area, c.area[0], c.area[1], c.area[2], c.area[3]);
        for (uint32_t i : c.skipped) level.set_u32(cell(i) + 0x10, 1);
        for (uint32_t i : c.empty) level.set_u32(kalvo::read_u32(rdram, entry(i)), 0);
        failing = c.failing;
        fakes.clear_calls();
        // A stale count, which has to be replaced even when no cell is fetched, as in the cases
        // without a view or with the area off the grid.
        level.set_word(0x1278, 9);
        call(game::world_stream_cells, {W});
        EXPECT_EQ(fetched(), c.want);
        std::vector<uint32_t> released;
        for (const auto& r : fakes.calls_of("res_release")) released.push_back(r.a[1]);
        std::vector<uint32_t> want_released;
        for (uint32_t i : c.released) want_released.push_back(entry(i));
        EXPECT_EQ(released, want_released);
    }
}

// The grid has 144 cells and the list room for 128, so the last one kept is cell 127, row 10
// column 7. The requests stop there too, so no fetched entry is left without a slot.
TEST_F(StreamingTest, AtMost128CellsInRowMajorOrder) {
    grid(12, 12);
    world_view(0, 0, 120, 120);
    set_rect(area, 0, 0, 120, 120);
    call(game::world_stream_cells, {W});
    std::vector<uint32_t> want(128);
    for (uint32_t i = 0; i < 128; ++i) want[i] = i;
    EXPECT_EQ(fetched(), want);
    EXPECT_EQ(requested(), want);
}

// A cell's index is row * stated columns + column. With 1000 stated, row 1 points past the cells
// and only row 0 is left.
TEST_F(StreamingTest, OversizedCountsFetchOnlyCellsThatExist) {
    // Column count 1000 in the data, floats for 4; ROM ranges for 6 cells only.
    grid(4, 3, 1000, 6);
    world_view(0, 0, 40, 30);
    set_rect(area, 0, 0, 40, 30);
    call(game::world_stream_cells, {W});
    EXPECT_EQ(fetched(), (std::vector<uint32_t>{0, 1, 2, 3}))
        << "row 1 starts at cell 1000, past the cells; columns stop at the floats there are";
    // Now the column count is right but only six ROM ranges exist, so row 1 stops after its second
    // column.
    grid(4, 3, 0, 6);
    fakes.clear_calls();
    call(game::world_stream_cells, {W});
    EXPECT_EQ(fetched(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

// The cells must be held from before the drawing until after it, then given back and the count
// cleared, so that the next pass does not release them again.
TEST_F(StreamingTest, FetchedCellsAreReleasedAtTheEndOfThePass) {
    grid(4, 3);
    world_view(0, 0, 40, 30);
    set_rect(area, 0, 0, 20, 10);
    call(game::world_tick, {W});
    std::vector<uint32_t> released;
    for (const auto& r : fakes.calls_of("res_release")) released.push_back(r.a[1]);
    // The band takes columns and rows whose bounds only reach the area's edge.
    EXPECT_EQ(released, (std::vector<uint32_t>{entry(0), entry(1), entry(2), entry(4), entry(5), entry(6)}));
    EXPECT_EQ(word(W + 0x1278), 0u);
    const std::vector<std::string> names = call_names();
    const auto draw = std::find(names.begin(), names.end(), "gfx_draw_frame");
    const auto release = std::find(names.begin(), names.end(), "res_release");
    // The first fetch comes before the drawing. If there were none, find would give the end and
    // the comparison would fail.
    EXPECT_LT(std::find(names.begin(), names.end(), "res_get"), draw);
    // This is the first release, so all of them come after the drawing.
    EXPECT_GT(release, draw);
}

// ---- the cells' objects, updates, scenery ----------------------------------------------

TEST_F(WorldPassTest, CellObjectsInTheAreaJoinTheLists) {
    // Reads the answer from the record itself, so solid and non-solid scenery can be mixed in one
    // call.
    neighbour("actor_is_solid").then([this](uint8_t*, kalvo_context* ctx) {
        ctx->r2 = word(static_cast<uint32_t>(ctx->r4) + 0x40);  // the test marks solid records here
    });
    fake_rest();
    set_rect(area, 0, 0, 10, 10);
    const uint32_t data = level.fetched_cell(0, 0, 10, 10, {}, 3, 3);
    // The first table holds scenery records of 144 bytes, the second props of 432; both start
    // after two leading words.
    const uint32_t s = level.entry(data, 0) + 8, p = level.entry(data, 1) + 8;
    auto scenery = [&](uint32_t k) { return s + 144 * k; };
    auto prop = [&](uint32_t k) { return p + 432 * k; };
    set_box(scenery(0) + 0x68, 1, 1, 2, 2);
    level.set_u32(scenery(0) + 0x1C, 0x1111);
    level.set_u32(scenery(0) + 0x80, 0x2222);
    level.set_u32(scenery(0) + 0x40, 1);
    kalvo::write_u16(rdram, scenery(0) + 0x88, 0x8);
    set_box(scenery(1) + 0x68, 10, 1, 12, 2);  // touches the edge only
    kalvo::write_u16(rdram, scenery(1) + 0x88, 0x8);
    set_box(scenery(2) + 0x68, 5, 5, 6, 6);
    // The handle at +0x1C is 0, so the one at +0x80 is not touched either, yet the record still
    // joins the scenery list.
    level.set_u32(scenery(2) + 0x80, 0x3333);  // no handle: nothing touched
    kalvo::write_u16(rdram, scenery(2) + 0x88, 0x8);
    // All three props lie in the area; the flags 0x40 and 0x1 set below are what keep the second
    // and third out.
    for (uint32_t k = 0; k < 3; ++k) set_box(prop(k) + 0x14C, 1, 1, 2, 2);
    kalvo::write_u16(rdram, prop(1) + 0x16C, 0x40);
    kalvo::write_u16(rdram, prop(2) + 0x16C, 0x1);
    call(game::world_collect_cell_objects, {W});

    EXPECT_TRUE(same_rows(frame_rows(), {
                                            called("res_touch", {{"id", 0x1111}}),
                                            called("res_touch", {{"id", 0x2222}}),
                                            called("actor_is_solid", {{"record", scenery(0)}}),
                                            called("actor_is_solid", {{"record", scenery(2)}}),
                                            called("actor_update_prop_spin_scale", {{"prop", prop(0)}}),
                                            called("fx_collect_solid", {{"pool", W + 0x16EC}, {"world", W}}),
                                        }));
    // The prop is listed as solid without a question to actor_is_solid, which the calls above show
    // for scenery alone.
    EXPECT_EQ(list(0x17C, 0x97C), (std::vector<uint32_t>{scenery(0), prop(0)}));
    EXPECT_EQ(list(0xB84, 0xC84), (std::vector<uint32_t>{scenery(0), scenery(2)}));

    level.set_word(0x97C, 512);
    call(game::world_collect_cell_objects, {W});
    EXPECT_EQ(word(W + 0x97C), 512u) << "a full solid list drops the props";
}

// The list is a, b, c, d. The class 2 actors at its head run before the characters; d is class 2
// as well but stands behind c, and runs after them in list order.
TEST_F(WorldPassTest, UpdatesRunClassTwoFirstThenCharactersInPlayAndRestoreTheFrameLength) {
    // Spoils the frame length on purpose. The next actor's AI must see 0.5 again, and so must the
    // code after the last actor.
    neighbour("actor_update").then([this](uint8_t*, kalvo_context*) { set_frame_time(9.0f); });
    neighbour("actor_run_ai").then([this](uint8_t*, kalvo_context*) {
        EXPECT_EQ(f32(0x800AB698), 0.5f) << "each actor starts with the frame's length";
    });
    fake_rest();
    set_frame_time(0.5f);
    level.actors(4);
    const uint32_t a = actor_in_play(0, 2, 0, 0, 1, 1), b = actor_in_play(1, 2, 0, 0, 1, 1),
                   c = actor_in_play(2, 3, 0, 0, 1, 1), d = actor_in_play(3, 2, 0, 0, 1, 1);
    // Bit 0x100000 is what brings on actor_update: b and d have it, while a and c run their AI
    // only.
    level.set_u32(b + 0xF4, 0x100000);
    level.set_u32(d + 0xF4, 0x100000);
    for (uint32_t x : {a, b, c, d}) level.add_to_list(0xC88, 0xE88, x);
    for (uint32_t mode : {13u, 12u}) {
        SCOPED_TRACE(mode);
        rewind_list();
        set_word(game_mode, mode);
        call(game::world_update_actors, {W});
        std::vector<fh_test::dl::Row> want = {
            called("actor_run_ai", {{"actor", a}}), called("actor_run_ai", {{"actor", b}}),
            called("actor_update", {{"actor", b}}),
        };
        if (mode == 13) want.push_back(called("char_pool_update", {{"pool", char_pool}}));
        for (const auto& row : {called("actor_run_ai", {{"actor", c}}), called("actor_run_ai", {{"actor", d}}),
                                called("actor_update", {{"actor", d}}), called("snd_attached_list"),
                                called("snd_attached_refresh", {{"list", sound_list}})})
            want.push_back(row);
        EXPECT_TRUE(same_rows(frame_rows(), want));
        EXPECT_EQ(f32(0x800AB698), 0.5f);
    }
}

// Two frames of 0.5 make one unit, so the flag comes up on the first and third frames, and after
// four the accumulator is back at 0.
TEST_F(WorldPassTest, SceneryFullPassEverySecondFrameAtHalfLength) {
    fake_rest();
    set_frame_time(0.5f);
    const uint32_t s1 = 0x80501100, s2 = 0x80501200;
    level.add_to_list(0xB84, 0xC84, s1);
    level.add_to_list(0xB84, 0xC84, s2);
    std::vector<uint32_t> full;
    for (int frame = 0; frame < 4; ++frame) {
        fakes.clear_calls();
        call(game::world_scenery_tick, {W});
        const auto calls = fakes.calls_of("scenery_broadcast_points");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].a[0], s1);
        EXPECT_EQ(calls[1].a[0], s2);
        // The flag is decided once per frame, so all scenery of a frame gets the same one.
        EXPECT_EQ(calls[1].a[1], calls[0].a[1]);
        full.push_back(calls[0].a[1]);
    }
    EXPECT_EQ(full, (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(f32(W + 0x1788), 0.0f);

    // An accumulator no word holds converts through the runtime's checked conversion.
    level.set_f32(W + 0x1788, 3e9f);
    call(game::world_scenery_tick, {W});
    level.set_f32(W + 0x1788, std::numeric_limits<float>::quiet_NaN());
    fakes.clear_calls();
    call(game::world_scenery_tick, {W});
    // A non-number in the accumulator leads to a partial pass.
    EXPECT_EQ(fakes.calls_of("scenery_broadcast_points")[0].a[1], 0u);
}

// The turn at 0xF14 must survive, because the counts are cleared for each collection and the turn
// could otherwise never move on to the second turn taker.
TEST_F(WorldPassTest, ListsResetClearsEveryCount) {
    const uint32_t counts[] = {0x97C, 0xB80, 0xC84, 0xE88, 0xF0C, 0xF10, 0xF98, 0xFA4, 0xFB0, 0xFB4, 0x1278};
    for (uint32_t c : counts) level.set_word(c, 7);
    level.set_word(0xF14, 3);
    call(game::world_lists_reset, {W});
    for (uint32_t c : counts) EXPECT_EQ(word(W + c), 0u) << std::hex << c;
    EXPECT_EQ(word(W + 0xF14), 3u) << "the turn is kept";
}

}  // namespace
}  // namespace world_test
