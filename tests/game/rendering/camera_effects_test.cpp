// What shapes a view beyond its target: the floor region's environment and its
// blend, the region's music and ambient sound, camera shakes, and the flash.
#include <cmath>
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace {

constexpr uint32_t k_surface = 0x80580000;
constexpr uint32_t k_anim_frame_counter = 0x800AB690;
constexpr uint32_t k_freeze = 0x800CD360;
constexpr uint32_t k_game_mode = 0x800CD340;

// Every triangle a test stands on resolves to the single record at k_surface, because the faked
// surface lookup returns the member `surface` whatever it is asked. Tests therefore edit that
// record between steps, and only the region number tells the camera code that the floor has
// changed.
class CameraEnvironmentTest : public CameraViewTest {
protected:
    void SetUp() override {
        CameraViewTest::SetUp();
        at(k_anim_frame_counter).u32(1);
        // Air: colour, fog start, far, field of view; water: colour and base
        // alpha, fog start, far, field of view; transition time 4; music 7, sound 9.
        at(k_surface).bytes({10, 20, 30, 0, 150, 80, 120, 150}).u32(600).u32(300);
        // put writes consecutive floats, so air far lands at 0x10, air field of view at 0x14,
        // water far at 0x18 and water field of view at 0x1C. A later put of one value at 0x10
        // changes the air far distance alone.
        put(k_surface + 0x10, {800, 70, 200, 50});
        put(k_surface + 0x24, {4});
        at(k_surface + 0x54).u16(0);
        at(k_surface + 0x5A).u8(7).u8(9);
        surface = k_surface;
        stand_on(5);
    }
    // Each call makes a new triangle and stores its address in the tri word of the view's target,
    // the same word that set_target fills.
    void stand_on(uint16_t region) { at(view + 0x44).u32(floor_tri(region)); }
    void step() { run(game::cam_region_env_step, {view}); }
    std::vector<uint32_t> fog() const {
        return {byte(view + 0x4E8), byte(view + 0x4E9), byte(view + 0x4EA), byte(view + 0x4EB)};
    }
    // Cubic ease from 0 to 1 that is flat at both ends. For example, 0.25 gives 0.15625 and 0.75
    // gives 0.84375.
    static float smooth(float t) { return -2.0f * t * t * t + 3.0f * t * t; }
};

TEST_F(CameraEnvironmentTest, ARegionChangeRestartsTheBlendFromTheCurrentValues) {
    // The view's first region starts the blend at its restart value.
    step();
    EXPECT_EQ(word(view + 0x4E0), 5u);
    // A transition time of 4 adds 1/4 per step. The first region starts from 0.5, so one step
    // reaches 0.75 and the next one completes the blend.
    EXPECT_EQ(f(view + 0x4E4), 0.75f);
    EXPECT_FLOAT_EQ(f(view + 0x4F0), default_far + (800 - default_far) * smooth(0.75f));
    EXPECT_EQ(f(view + 0x4F4), default_far) << "previous far";

    // The same region carries on to the end; the previous values stay.
    step();
    EXPECT_EQ(f(view + 0x4E4), 1.0f);
    EXPECT_EQ(f(view + 0x4F0), 800.0f);
    EXPECT_EQ(fog(), (std::vector<uint32_t>{10, 20, 30, 0}));
    EXPECT_EQ(f(view + 0x4F8), 70.0f);
    EXPECT_EQ(word(view + 0x504), 600u);

    // A new region in air restarts at 0 from the values reached.
    put(k_surface + 0x10, {400});
    stand_on(6);
    step();
    EXPECT_EQ(f(view + 0x4E4), 0.25f);
    EXPECT_EQ(f(view + 0x4F4), 800.0f);
    // The blend starts from the 800 reached before, so a quarter of the way gives 800 - 400 *
    // 0.15625 = 737.5.
    EXPECT_FLOAT_EQ(f(view + 0x4F0), 800 + (400 - 800) * smooth(0.25f));

    // A region without transition time jumps to its values.
    put(k_surface + 0x24, {0});
    put(k_surface + 0x10, {300});
    stand_on(7);
    step();
    EXPECT_EQ(f(view + 0x4E4), 1.0f);
    EXPECT_EQ(f(view + 0x4F0), 300.0f);

    // With no floor under the view nothing changes.
    at(view + 0x44).u32(0);
    // The record now differs from the view's values, so a step that ignored the missing floor
    // would show up as a far distance other than 300.
    put(k_surface + 0x10, {100});
    fakes.clear_calls();
    step();
    EXPECT_EQ(f(view + 0x4F0), 300.0f);
    EXPECT_TRUE(fakes.calls_of("snd_music_play").empty());
}

// The depth index is the depth divided by 16 with the fraction dropped: 40 gives 2 and -20 gives
// -1. It is subtracted from each colour channel and added to the base alpha, so index 2 turns 150,
// 80, 120, 150 into 148, 78, 118, 152. Channels stop at 0 and alpha at 192.
TEST_F(CameraEnvironmentTest, UnderWaterTheDepthDarkensAndThickensTheFog) {
    // Without transition time each step shows its target values at once, so the cases do not blend
    // into each other.
    put(k_surface + 0x24, {0});
    struct Case {
        const char* name;
        float depth;
        uint16_t state;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"depth index 100: capped alpha, channels not below 0", 1615.9f, 0, {50, 0, 20, 192}},
        {"depth index 2", 40.0f, 0, {148, 78, 118, 152}},
        {"above the surface", -20.0f, 0, {151, 81, 121, 149}},
        {"surfacing keeps the water's own colour", 1615.9f, 12, {150, 80, 120, 0}},
    };
    // The flag 0x40 on the character tied to this view selects the water half of the record: fog
    // start 300, far 200 and field of view 50.
    uint32_t character = add_character(view, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(character + 0xAAC).u16(c.state);
        eye_depth = c.depth;
        step();
        EXPECT_EQ(fog(), c.want);
        EXPECT_EQ(word(view + 0x504), 300u);
        EXPECT_EQ(f(view + 0x4F0), 200.0f);
        EXPECT_EQ(f(view + 0x4F8), 50.0f);
    }
}

TEST_F(CameraEnvironmentTest, FogStartIsCappedAndNeverNegative) {
    put(k_surface + 0x24, {0});
    // The start is capped at 995. A word with all bits set must also end at the cap, which it
    // would not do if it were compared as a signed -1.
    const uint32_t cases[][2] = {{500, 500}, {995, 995}, {1000, 995}, {0xFFFFFFFF, 995}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        at(k_surface + 0x08).u32(c[0]);
        step();
        EXPECT_EQ(word(view + 0x504), c[1]);
    }
}

TEST_F(CameraEnvironmentTest, OnlyTheFirstPoolViewPlaysTheRegionsSound) {
    uint32_t other = add_view(0, 0, 320, 240);
    // Both views stand on the same triangle, so a difference in sound can only come from which
    // view is stepped.
    at(other + 0x44).u32(word(view + 0x44));
    struct Case {
        const char* name;
        bool first_view;
        uint32_t freeze, mode, listener_hold, music_hold;
        size_t ambient, music;
    };
    const Case cases[] = {
        {"first pool view", true, 0, 1, 0, 0, 1, 1},
        {"another view", false, 0, 1, 0, 0, 0, 0},
        {"world frozen", true, 1, 1, 0, 0, 0, 0},
        {"mode 4", true, 0, 4, 0, 0, 0, 0},
        {"mode 10", true, 0, 10, 0, 0, 0, 0},
        {"mode 14", true, 0, 14, 0, 0, 0, 0},
        {"mode 15", true, 0, 15, 0, 0, 0, 0},
        {"sound held", true, 0, 1, 1, 0, 0, 1},
        {"music held", true, 0, 1, 0, 1, 1, 0},
    };
    // The region stays the same through the cases, yet the later ones still expect play calls: the
    // sound is requested on each step that allows it, not just on entering a region. The recorded
    // calls are cleared before each run so that the counts belong to one step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(k_freeze).u32(c.freeze);
        at(k_game_mode).u32(c.mode);
        listener_hold = c.listener_hold, music_hold = c.music_hold;
        fakes.clear_calls();
        run(game::cam_region_env_step, {c.first_view ? view : other});
        auto ambient = fakes.calls_of("snd_set_ambient_sound");
        auto music = fakes.calls_of("snd_music_play");
        ASSERT_EQ(ambient.size(), c.ambient);
        ASSERT_EQ(music.size(), c.music);
        if (!ambient.empty()) {
            EXPECT_EQ(ambient[0].a[0], 9u);
        }
        if (!music.empty()) {
            EXPECT_EQ(music[0].a[0], 7u);
            EXPECT_EQ(music[0].a[1], 0u);
        }
    }
}

// The manager keeps eight shake sources of 84 bytes. Each holds its list links, a position at
// 0x08, a radius at 0x14 and, from 0x18, three 20-byte axes for x, y and z. An axis is five words:
// type, input, held, amplitude and phase.
class CameraShakeTest : public CameraTest {
protected:
    static constexpr uint32_t shakes = camera_manager + 0x1010;
    uint32_t axis(uint32_t shake, uint32_t a) const { return shake + 0x18 + 20 * a; }
    // The emulated call takes words, so floats are passed as their bit patterns; the type goes
    // through unchanged.
    void spawn(uint32_t into, kalvo_func f, float ix, float iy, float iz, float radius, uint32_t type, float px,
               float py, float pz) {
        run(f, {into, bits(ix), bits(iy), bits(iz), bits(radius), type, bits(px), bits(py), bits(pz)});
    }
    std::vector<uint32_t> active() const {
        std::vector<uint32_t> nodes;
        // Follows the next links at offset 4 from the active list's head. The limit of 16, twice
        // the pool size, ends the walk even if the links form a loop.
        for (uint32_t n = word(camera_manager + 0x12C4); n != 0 && nodes.size() < 16; n = word(n + 4)) nodes.push_back(n);
        return nodes;
    }
};

TEST_F(CameraShakeTest, ANinthSpawnReusesTheOldestSourceKeepingItsAmplitudes) {
    init_manager(0);
    // The x position is the spawn number, which makes it visible later that the ninth spawn has
    // overwritten the first source.
    for (uint32_t i = 0; i < 8; ++i) spawn(camera_manager, game::cam_spawn_shake, 1, 2, 3, 100, 1, float(i), 0, 0);
    std::vector<uint32_t> before = active();
    ASSERT_EQ(before.size(), 8u);
    EXPECT_EQ(before.back(), shakes) << "the first spawn is the oldest";
    EXPECT_EQ(f(axis(shakes, 2) + 4), 9.0f) << "input = 3 x intensity";
    // A recognisable amplitude, to prove that reuse rewrites type and input but leaves the running
    // amplitude alone.
    at(axis(shakes, 0) + 12).f32(0.7f);

    spawn(camera_manager, game::cam_spawn_shake, 1, 1, 1, 50, 0, 99, 0, 0);
    // The reused source keeps its place in the active list, so the order still tells when a source
    // was first taken, not when it was last reused.
    EXPECT_EQ(active(), before);
    EXPECT_EQ(word(camera_manager + 0x12B0 + 0x10), 0u);
    EXPECT_EQ(f(shakes + 0x08), 99.0f);
    EXPECT_EQ(f(shakes + 0x14), 50.0f);
    EXPECT_EQ(word(axis(shakes, 0)), 0u);
    EXPECT_EQ(f(axis(shakes, 0) + 4), 3.0f);
    EXPECT_EQ(f(axis(shakes, 0) + 12), 0.7f);
}

// Traced at frame time 1, an input of 1 lifts the amplitude from 0 to 2; the random type then
// takes off 0.5 and leaves 1.5, while type 2 keeps the 2. Sine takes off 0.25 and first adds the
// old amplitude to the phase, so 0.2 becomes 1.2. At frame time 2 the input loses 0.5 * 2 * 2 = 2,
// but the random amplitude loses only 1.
TEST_F(CameraShakeTest, AxesDecayByTheirTypeAndReportRest) {
    struct Case {
        const char* name;
        uint32_t type;
        float input, held, amplitude, phase, ft;
        float want_input, want_held, want_amplitude, want_phase;
        uint32_t rest;
    };
    const Case cases[] = {
        {"random: kicked", 0, 1, 0, 0, 9, 1, 0.5f, 0.5f, 1.5f, 0, 0},
        {"sine: phase runs with the amplitude", 1, 0, 0, 1, 0.2f, 1, 0, 0, 0.75f, 1.2f, 0},
        {"sine: comes to rest", 1, 0, 0, 0.1f, 0, 1, 0, 0, 0, 0.1f, 1},
        {"frame time counts twice on intensities", 0, 3, 3, 6, 0, 2, 1, 1, 5, 0, 0},
        {"other type: never decays", 2, 1, 0, 0, 0, 1, 0.5f, 0.5f, 2, 0, 0},
        {"other type: held amplitude", 2, 0, 0.5f, 2, 0, 1, 0, 0, 2, 0, 0},
    };
    uint32_t a = scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_frame_time(c.ft);
        at(a).u32(c.type).f32(c.input).f32(c.held).f32(c.amplitude).f32(c.phase);
        EXPECT_EQ(run(game::cam_shake_axis_step, {a}).v0, c.rest);
        EXPECT_FLOAT_EQ(f(a + 4), c.want_input);
        EXPECT_FLOAT_EQ(f(a + 8), c.want_held);
        EXPECT_FLOAT_EQ(f(a + 12), c.want_amplitude);
        EXPECT_FLOAT_EQ(f(a + 16), c.want_phase);
    }
}

// The source sits at the origin with radius 10, so the x coordinate passed in is the distance
// itself. At 5 the x offset becomes 1 + sin(0.5) * 2 * 0.5, about 1.48.
TEST_F(CameraShakeTest, ApplicationEasesWithDistanceInsideTheRadius) {
    uint32_t s = scratch, offset = scratch + 0x100;
    at(s + 8).f32(0).f32(0).f32(0).f32(10);
    struct Case {
        const char* name;
        float distance;
        uint32_t type;
        float weight;
    };
    const Case cases[] = {
        {"at the source: full weight", 0, 1, 1.0f},
        {"half way: eased", 5, 1, 0.5f},
        {"at the radius: nothing", 10, 1, 0.0f},
        {"beyond: nothing", 12, 1, 0.0f},
        {"other type: nothing", 0, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t a = 0; a < 3; ++a) at(axis(s, a)).u32(c.type).f32(0).f32(0).f32(2).f32(0.5f);
        // Starting the offsets at 1 shows that the shake is added to what is there and does not
        // replace it.
        put(offset, {1, 1, 1});
        run(game::cam_shake_apply, {s, bits(c.distance), 0, 0, offset});
        for (uint32_t a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            // Phase factors 1, 2, 3 for x, y, z.
            float want = 1 + std::sin(0.5f * float(a + 1)) * 2 * c.weight;
            EXPECT_NEAR(f(offset + 4 * a), want, 2e-5);
        }
    }
}

TEST_F(CameraShakeTest, TheDefaultViewGetsOnlyItsOwnShake) {
    init_manager(0);
    uint32_t view = add_view(0, 0, 320, 240);
    run(game::cam_view_init, {view});
    spawn(camera_manager, game::cam_spawn_shake, 0, 0, 0, 100, 1, 0, 0, 0);
    at(axis(shakes, 0) + 12).f32(1.0f).f32(1.0f);  // amplitude 1, phase 1
    // Both targets are at the origin, exactly on the source, so distance cannot explain why the
    // default view stays still.
    for (uint32_t v : {view, static_cast<uint32_t>(default_view)}) {
        Target t;
        set_target(v, t);
    }
    run(game::cam_update, {view});
    run(game::cam_update, {default_view});
    EXPECT_NEAR(f(view + 0x26C), std::sin(1.0f), 2e-5);
    EXPECT_EQ(f(default_view + 0x26C), 0.0f);
    EXPECT_EQ(f(axis(shakes, 0) + 12), 1.0f) << "the update does not step the manager's sources";

    // The view's own shake moves the default view too.
    at(default_view + 0xD8 + 0x14).f32(1.0f);
    // Only the y axis is given an amplitude. Its phase factor is 2, which makes the expected
    // offset sin(2 * 1).
    at(axis(default_view + 0xD8, 1)).u32(1).f32(0).f32(0).f32(1.0f).f32(1.0f);
    run(game::cam_update, {default_view});
    EXPECT_NEAR(f(default_view + 0x270), std::sin(2.0f), 2e-5);
}

// Updating all views steps the manager's sources and moves those at rest from the active list to
// the free list. The older source was spawned with zero intensity, so it rests at the first
// update.
TEST_F(CameraShakeTest, RecyclingFreesSourcesWhoseThreeAxesRest) {
    init_manager(0);
    spawn(camera_manager, game::cam_spawn_shake, 0, 0, 0, 100, 1, 0, 0, 0);
    spawn(camera_manager, game::cam_spawn_shake, 0, 0, 0, 100, 1, 0, 0, 0);
    uint32_t older = shakes, newer = shakes + 84;
    at(axis(newer, 2) + 12).f32(5.0f);  // one axis still shaking keeps it active
    run(game::cam_update_all, {camera_manager});
    EXPECT_EQ(active(), (std::vector<uint32_t>{newer}));
    EXPECT_EQ(word(camera_manager + 0x12B0), older) << "back at the head of the free list";
}

// A ramp of n steps divides the peak by n + 1: with 3 steps and a peak of 200 it shows 0, 50 and
// 100. Two steps hold 200, then the fade shows 200, 150 and 100. The step after that sets the
// state to 0 and leaves the alpha byte as it was.
TEST_F(CameraTest, FlashRampsHoldsAndFades) {
    uint32_t view = scratch;
    struct Case {
        const char* name;
        uint32_t up, hold, down;
        std::vector<uint32_t> alpha, state;
    };
    const Case cases[] = {
        {"no durations: never shown", 0, 0, 0, {0}, {0}},
        {"ramp of 3 shows quarters", 3, 2, 3, {0, 50, 100, 200, 200, 200, 150, 100, 100}, {1, 1, 1, 2, 2, 3, 3, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(game::cam_screen_flash, {view, 200, 50, 60, 70, c.up, c.hold, c.down});
        // Red 50, green 60 and blue 70 fill the upper three bytes; alpha is the lowest byte and
        // stays 0 until the first step.
        EXPECT_EQ(word(view + 0x520), 0x323C4600u);
        std::vector<uint32_t> alpha, state;
        for (size_t i = 0; i < c.alpha.size(); ++i) {
            run(game::cam_flash_step, {view});
            alpha.push_back(byte(view + 0x523));
            state.push_back(word(view + 0x50C));
        }
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(state, c.state);
    }
}

}  // namespace
}  // namespace camera_test
