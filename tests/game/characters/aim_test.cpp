// A character's aiming aids: the zoom of weapon 6 and its smoothed level, the
// lock-on search of weapon 8 over the world's actors and the other characters,
// the dwell before a lock, the reticles' springs, and their sprites over a view.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "character_fixture.h"
#include "characters/hud.h"
#include "kernel/world.h"
#include "rendering/data.h"

namespace character_test {
namespace {

namespace cv = game::camera_view_field;

// Zoom constants: start, step, top, snap threshold.
constexpr uint32_t zoom_constants = 0x800A81B0;
constexpr float zoom_start = 1.0f, zoom_step = 0.5f, zoom_top = 2.25f, zoom_snap = 0.25f;

// The aim block.
constexpr uint32_t reticle_state = 0xBC0, dwell = 0xBC4, candidate = 0xBCC, sprite_a = 0xBD0, point_a = 0xBD4,
                   velocity_a = 0xBE0, locked = 0xBEC, sprite_b = 0xBF0, point_b = 0xBF4, velocity_b = 0xC00;
constexpr uint32_t zoom_mode = 0xC0C, zoom_level = 0xC10, zoom_target = 0xC14, held = 0xB0C;

constexpr float world_near = 2.0f, world_far = 50.0f, character_near = 3.0f, character_far = 40.0f;
constexpr float acquire_share = 0.5f, locked_share = 0.25f, target_height = 4.0f;
constexpr int16_t lock_a = 40, lock_b = 41;

// A sprite_draw call as the sprite routine sees it.
struct Drawn {
    uint32_t image, frame;
    int32_t x, y;  // the 16-bit registers, sign-extended
    float sx, sy;
    uint32_t centred;
};

// A collision hook that stops every move of one actor halfway, as a wall
// between it and the character would: the line of sight from it is blocked.
uint32_t g_walled = 0;
constexpr uint32_t wall_hook_at = 0x00300000;
void wall_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t request = static_cast<uint32_t>(ctx->r4);
    const uint32_t mover = kalvo::read_u32(rdram, request);
    if (mover == 0 || mover != g_walled) return;
    kalvo::write_f32(rdram, request + 0x08, 0.5f);
    kalvo::write_u32(rdram, request + 0x0C, 2);
    for (uint32_t i = 0; i < 12; i += 4)
        kalvo::write_u32(rdram, request + 0x28 + i, kalvo::read_u32(rdram, mover + game::actor::position + i));
}

class AimZoomLockTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        weapons({0, 1, 2, 3, 4, 5, 6, 7, 8});
        set_weapon(4, 20, 21, 0.5f);
        set_weapon(5, -1, 22, 0.5f);
        set_weapon(6, 30, 31, 0.5f);
        set_weapon(8, lock_a, lock_b, 0.5f);

        at(zoom_constants).f32(zoom_start).f32(zoom_step).f32(zoom_top).f32(zoom_snap);
        // Aim distance, spring gain and damping, the point ahead, the cone factor,
        // the distance limits, reticle B's spring factor, the dwell time and the
        // shares of a target's height. A gain of 1 and no damping put each
        // reticle on its goal at once.
        at(0x800A8204).f32(10.0f).f32(1.0f).f32(0.0f).f32(1.0f).f32(1.0f).f32(world_near).f32(world_far);
        at(0x800A8220).f32(character_near).f32(character_far).f32(1.0f).f32(2.0f).f32(acquire_share).f32(locked_share);
        // Drawing: B's scale, centre fraction and low limit, then A's.
        at(0x800A8238).f32(1.5f).f32(0.5f).f32(-16.0f).f32(0.75f).f32(0.25f).f32(-32.0f);
        at(frame_time_factor).f32(1.0f);
        at(0x800A79F8).f32(1.0f);          // the identity's unit
        at(0x800A7A04).f32(1.0f);          // the projection's unit
        at(0x800A96AC).f32(0.5f);          // half the viewport
        at(0x800A867C).f32(2.0f).f32(1.0f);  // a classless body's speed factor: 2

        c = loose(0);
        view = records + 0x20000;
        at(c + ch::view).u32(view);
        at(c + ch::state).u16(2);
        s16_at(c + ch::health, 10);
        at(c + game::actor::body_tilt + 12).f32(1.0f);
        // The view's camera at (1, 2, 3) looking along +z: the aim point is (1, 2, 13).
        matrix(view + cv::camera_to_world, 1.0f, 2.0f, 3.0f);
        matrix(view + cv::view_projection, 0.0f, 0.0f, 0.0f);
        at(view + cv::width).f32(256.0f).f32(256.0f).f32(8.0f).f32(4.0f);
        set_vec(view + cv::planes + 0x50, 0.0f, 0.0f, 1.0f);
        at(view + cv::planes + 0x5C).f32(100.0f);
        at(0x800BD6A0).u32(300).u32(200);

        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"}).then([this](uint8_t* rd, kalvo_context* ctx) {
            const auto stacked = [&](int n) { return kalvo::arg_u32(rd, ctx, n); };
            drawn.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                             static_cast<int32_t>(ctx->r6), static_cast<int32_t>(ctx->r7),
                             std::bit_cast<float>(stacked(4)), std::bit_cast<float>(stacked(5)), stacked(6)});
        });
    }

    void set_weapon(uint32_t w, int16_t a, int16_t b, float cone) {
        const uint32_t r = weapon_records + 0x40 * w;
        s16_at(r + 0x0C, a);
        s16_at(r + 0x0E, b);
        at(r + 0x18).f32(cone);
    }
    void matrix(uint32_t m, float tx, float ty, float tz) {
        for (uint32_t i = 0; i < 16; ++i) at(m + 4 * i).f32(i % 5 == 0 ? 1.0f : 0.0f);
        set_vec(m + 48, tx, ty, tz);
    }

    // ---- targets ----------------------------------------------------------------------------
    // A world actor of this class whose aim point is (x, y, z): listed in the
    // world's actor list.
    uint32_t world_actor(uint32_t cls, float x, float y, float z, uint16_t health = 5) {
        const uint32_t a = level.alloc(game::actor::size);
        dress(a, cls, x, y, z, health);
        level.add_to_list(game::world::wr::update_list, game::world::wr::update_count, a);
        return a;
    }
    // Another character of this class, last in the pool's list.
    uint32_t character(uint32_t i, uint32_t cls, float x, float y, float z, uint16_t health = 5) {
        const uint32_t o = loose(i);
        dress(o, cls, x, y, z, health);
        return o;
    }
    void dress(uint32_t a, uint32_t cls, float x, float y, float z, uint16_t health) {
        kalvo::write_u8(rdram, a, 1);
        const uint32_t r = level.class_record(cls, 0, 0x100);
        at(r + 0x2C).f32(target_height);
        at(r + 0x30).f32(target_height);
        level.set_class(a, r);
        // Half of the aim point's height is the lift.
        set_vec(a + game::actor::position, x, y / 2, z);
        at(a + game::actor::lift).f32(y / 2);
        at(a + 0x16C).u16(health);
    }
    // Only the character itself in the pool, nothing in the world's list.
    void clear_targets() {
        at(c + ch::next).u32(0);
        at(H + game::char_pool::used_count).u32(1);
        at(game::world::record + game::world::wr::update_count).u32(0);
    }

    void update() { call(game::player_update_view, {c}); }
    void zoom() { call(game::player_check_aim_zoom, {c}); }
    void draw() {
        drawn.clear();
        fakes.clear_calls();
        call(game::player_draw_reticles, {c, view});
    }
    // The target the search picked: the candidate the first tracking frame takes.
    uint32_t picked() {
        at(c + reticle_state).u32(0);
        at(c + candidate).u32(0);
        update();
        return word(c + candidate);
    }
    int32_t sw(uint32_t a) const { return static_cast<int32_t>(word(a)); }

    uint32_t c = 0, view = 0;
    std::vector<Drawn> drawn;
};

// ---- zoom ---------------------------------------------------------------------------------

TEST_F(AimZoomLockTest, ZoomStartsOnThePressAndGrowsWhileHeld) {
    at(c + ch::weapon).u16(6);
    at(c + ch::pressed_actions).u32(0x800);
    at(c + held).u32(0x800);
    zoom();
    EXPECT_EQ(word(c + zoom_mode), 2u) << "the press frame also holds";
    EXPECT_EQ(f32(c + zoom_target), 1.5f) << "start plus one step";
    EXPECT_EQ(f32(c + zoom_level), 0.75f) << "half the way, at frame factor 1";

    at(c + ch::pressed_actions).u32(0);
    zoom();
    EXPECT_EQ(f32(c + zoom_target), 2.0f);
    zoom();
    EXPECT_EQ(f32(c + zoom_target), zoom_top) << "never past the top";
    EXPECT_EQ(word(c + zoom_mode), 2u);

    // Released: the target stays and the mode is 1; a press of cancel ends it.
    at(c + held).u32(0);
    zoom();
    EXPECT_EQ(word(c + zoom_mode), 1u);
    EXPECT_EQ(f32(c + zoom_target), zoom_top);
    at(c + ch::pressed_actions).u32(0x400);
    at(c + held).u32(0x400);
    zoom();
    EXPECT_EQ(word(c + zoom_mode), 0u);
    EXPECT_EQ(f32(c + zoom_target), 0.0f);

    // The start value itself when the first step would pass the top.
    at(zoom_constants + 8).f32(1.25f);
    at(c + ch::pressed_actions).u32(0x800);
    at(c + held).u32(0x800);
    zoom();
    EXPECT_EQ(f32(c + zoom_target), 1.25f);
    EXPECT_EQ(word(c + zoom_mode), 2u);
}

TEST_F(AimZoomLockTest, ZoomNeedsWeaponSixLifeAndActivity) {
    struct Case {
        const char* name;
        uint16_t weapon;
        int16_t health;
        uint32_t timer_flags;  // 0x2: timer 1 armed, the character is inactive
        uint32_t mode_after;
        float target_after, level_after;
    };
    for (Case k : {Case{"another weapon", 4, 10, 0, 0, 0.0f, 0.5f}, Case{"dead", 6, 0, 0, 1, 0.0f, 0.5f},
                   Case{"inactive", 6, 10, 0x2, 0, 0.0f, 0.0f}}) {
        SCOPED_TRACE(k.name);
        at(c + ch::weapon).u16(k.weapon);
        s16_at(c + ch::health, k.health);
        at(c + game::actor::timer_flags).u32(k.timer_flags);
        at(c + zoom_mode).u32(1);
        at(c + zoom_target).f32(2.0f);
        at(c + zoom_level).f32(1.0f);
        at(c + ch::pressed_actions).u32(0x800);
        at(c + held).u32(0x800);
        zoom();
        EXPECT_EQ(word(c + zoom_mode), k.mode_after);
        EXPECT_EQ(f32(c + zoom_target), k.target_after);
        EXPECT_EQ(f32(c + zoom_level), k.level_after);
    }
}

TEST_F(AimZoomLockTest, ZoomLevelSnapsToZeroUnderTheThreshold) {
    at(c + ch::weapon).u16(6);
    struct Case {
        float level, after;
    };
    // Halved toward 0: 0.6 -> 0.3 stays, 0.4 -> 0.2 snaps, -0.4 -> -0.2 snaps too.
    for (Case k : {Case{0.6f, 0.3f}, Case{0.4f, 0.0f}, Case{0.5f, 0.25f}, Case{-0.4f, 0.0f}}) {
        SCOPED_TRACE(k.level);
        at(c + zoom_level).f32(k.level);
        zoom();
        EXPECT_EQ(f32(c + zoom_level), k.after);
    }
    // A level on its way up is never snapped.
    at(c + ch::pressed_actions).u32(0x800);
    at(c + held).u32(0x800);
    at(c + zoom_level).f32(0.0f);
    at(0x800A81B0).f32(0.1f).f32(0.1f);
    zoom();
    EXPECT_FLOAT_EQ(f32(c + zoom_level), 0.1f);
}

// ---- the search ----------------------------------------------------------------------------

TEST_F(AimZoomLockTest, TheCharacterTestIsTheWorldTestsComplement) {
    at(c + ch::weapon).u16(8);
    struct Named {
        const char* name;
        uint32_t cls, timer;
        uint16_t health;
        uint8_t state;
        bool world, character;
    };
    for (Named k : {Named{"standing class 4", 4, 0, 5, 0, false, true},
                    Named{"downed class 4", 4, 0, 0, 0, true, false},
                    Named{"class 1", 1, 0, 5, 0, false, true},
                    Named{"fallen class 1", 1, 0, 5, '/', true, false},
                    Named{"timer flag 4", 4, 0x4, 5, 0, true, false},
                    Named{"class 12", 12, 0, 5, 0, true, false},
                    Named{"class 7: no class flag", 7, 0, 0, 0, false, false}}) {
        SCOPED_TRACE(k.name);
        clear_targets();
        const uint32_t a = world_actor(k.cls, 0.0f, 2.0f, 20.0f, k.health);
        at(a + game::actor::timer_flags).u32(k.timer);
        at(a + 0x198).u8(k.state);
        EXPECT_EQ(picked(), k.world ? a : 0u) << "in the world's list";
        clear_targets();
        const uint32_t o = character(1, k.cls, 0.0f, 2.0f, 20.0f, k.health);
        at(o + game::actor::timer_flags).u32(k.timer);
        at(o + 0x198).u8(k.state);
        EXPECT_EQ(picked(), k.character ? o : 0u) << "in the pool";
    }

    // Over every combination, a record with the class flag is taken by exactly one test.
    for (uint32_t cls : {1u, 4u, 7u, 11u, 12u})
        for (uint32_t timer : {0u, 0x4u, 0x3u})
            for (uint16_t health : {0, 5})
                for (uint8_t state : {uint8_t{0}, uint8_t{'/'}}) {
                    SCOPED_TRACE(testing::Message() << cls << " " << timer << " " << health << " " << int(state));
                    clear_targets();
                    const uint32_t a = world_actor(cls, 0.0f, 2.0f, 20.0f, health);
                    at(a + game::actor::timer_flags).u32(timer);
                    at(a + 0x198).u8(state);
                    const bool in_world = picked() == a;
                    clear_targets();
                    const uint32_t o = character(1, cls, 0.0f, 2.0f, 20.0f, health);
                    at(o + game::actor::timer_flags).u32(timer);
                    at(o + 0x198).u8(state);
                    const bool in_pool = picked() == o;
                    if (cls == 7)
                        EXPECT_FALSE(in_world || in_pool);
                    else
                        EXPECT_NE(in_world, in_pool);
                }
}

TEST_F(AimZoomLockTest, DistanceLimitsAreInclusiveAndTiesKeepTheEarlier) {
    at(c + ch::weapon).u16(8);
    // The search starts at the body raised by its speed factor: (0, 2, 0).
    const float above_far = std::nextafter(world_far, 100.0f), below_near = std::nextafter(world_near, 0.0f);
    struct Case {
        const char* name;
        float world_z, character_z;  // 0: none
        int expected;                // 0 none, 1 the world actor, 2 the character
    };
    for (Case k : {Case{"world at its far limit", world_far, 0, 1}, Case{"world past it", above_far, 0, 0},
                   Case{"world at its near limit", world_near, 0, 1}, Case{"world inside it", below_near, 0, 0},
                   Case{"character at its far limit", 0, character_far, 2},
                   Case{"character past it", 0, std::nextafter(character_far, 100.0f), 0},
                   Case{"character at its near limit", 0, character_near, 2},
                   Case{"character inside it", 0, std::nextafter(character_near, 0.0f), 0},
                   Case{"a world actor beyond the characters' limit", character_far + 5.0f, 0, 1},
                   Case{"equally aligned: the world's list first", 30.0f, 10.0f, 1}}) {
        SCOPED_TRACE(k.name);
        clear_targets();
        const uint32_t a = k.world_z != 0 ? world_actor(12, 0.0f, 2.0f, k.world_z) : 0;
        const uint32_t o = k.character_z != 0 ? character(1, 4, 0.0f, 2.0f, k.character_z) : 0;
        EXPECT_EQ(picked(), k.expected == 1 ? a : k.expected == 2 ? o : 0u);
    }

    // Within one list, the lower index keeps a tie; a better-aligned later one wins.
    clear_targets();
    const uint32_t first = world_actor(12, 0.0f, 2.0f, 30.0f);
    world_actor(12, 0.0f, 2.0f, 10.0f);
    EXPECT_EQ(picked(), first);
    clear_targets();
    world_actor(12, 1.0f, 2.0f, 10.0f);
    const uint32_t on_axis = character(1, 4, 0.0f, 2.0f, 10.0f);
    EXPECT_EQ(picked(), on_axis) << "a better-aligned character replaces the world's best";
    // A target whose line from the character is blocked is passed over.
    use_code({{wall_hook_at, wall_hook}});
    at(0x800B1F80).u32(wall_hook_at).u32(0);
    clear_targets();
    const uint32_t off_line = world_actor(12, 1.0f, 2.0f, 10.0f);
    g_walled = world_actor(12, 0.0f, 2.0f, 10.0f);
    EXPECT_EQ(picked(), off_line);
    g_walled = 0;
    at(0x800B1F80).u32(0);
    // Outside the cone (half-angle 0.5): none.
    clear_targets();
    world_actor(12, 10.0f, 2.0f, 10.0f);
    EXPECT_EQ(picked(), 0u);
}

TEST_F(AimZoomLockTest, TheWorldListIsReadNoFurtherThanItsCapacity) {
    at(c + ch::weapon).u16(8);
    clear_targets();
    level.add_to_list(game::world::wr::update_list, game::world::wr::update_count, 0);  // an empty entry
    const uint32_t t = world_actor(12, 0.0f, 2.0f, 20.0f);
    // The word after the list's last entry is its count: read as an entry it
    // would be no record at all.
    at(game::world::record + game::world::wr::update_count).u32(0xFFFFFFFF);
    EXPECT_EQ(picked(), t);
}

TEST_F(AimZoomLockTest, ReticlesAndTheLockThroughDwellLockAndLoss) {
    at(c + ch::weapon).u16(8);
    clear_targets();
    const uint32_t t = world_actor(12, 0.0f, 2.0f, 20.0f);
    // Frame 1: the reticles appear and the target becomes the candidate.
    update();
    EXPECT_EQ(word(c + reticle_state), 1u);
    EXPECT_EQ(word(c + candidate), t);
    EXPECT_EQ(f32(c + dwell), 1.0f);
    EXPECT_EQ(sw(c + sprite_b), lock_b + 100) << "the lock sprite while a target is found";
    EXPECT_EQ(sw(c + sprite_a), lock_a);
    EXPECT_EQ(vec(c + point_b).z, 20.0) << "B follows the target's aim point";
    EXPECT_EQ(vec(c + point_a).y, 2.0 + target_height * acquire_share) << "A the target raised by a share";
    EXPECT_EQ(word(c + locked), 0u);

    // Frame 2: the dwell is reached.
    update();
    EXPECT_EQ(word(c + reticle_state), 2u);
    EXPECT_EQ(f32(c + dwell), 0.0f);
    EXPECT_EQ(word(c + locked), 0u);

    // Frame 3: locked on; A shows the second sprite at the target's locked point.
    update();
    EXPECT_EQ(word(c + locked), t);
    EXPECT_EQ(sw(c + sprite_a), lock_b);
    EXPECT_FLOAT_EQ(f32(c + point_a + 4), 2.0f + target_height * locked_share);
    update();
    EXPECT_EQ(word(c + locked), t) << "the same target stays locked";

    // Another target takes over: back to tracking with it as the candidate.
    const uint32_t u = world_actor(12, 0.0f, 2.0f, 10.0f);
    at(game::world::record + game::world::wr::update_list).u32(u);
    update();
    EXPECT_EQ(word(c + reticle_state), 1u);
    EXPECT_EQ(word(c + locked), 0u);
    EXPECT_EQ(word(c + candidate), u);
    update();
    update();
    EXPECT_EQ(word(c + reticle_state), 2u);
    EXPECT_EQ(word(c + locked), 0u);
    update();
    EXPECT_EQ(word(c + locked), u);

    // The target lost: tracking again, nothing locked, B back to its own sprite
    // and both reticles on the aim point.
    at(game::world::record + game::world::wr::update_count).u32(0);
    update();
    EXPECT_EQ(word(c + reticle_state), 1u);
    EXPECT_EQ(word(c + locked), 0u);
    EXPECT_EQ(word(c + candidate), 0u);
    EXPECT_EQ(sw(c + sprite_b), lock_b);
    EXPECT_EQ(sw(c + sprite_a), lock_a);
    EXPECT_VEC_EQ(vec(c + point_a), 1.0f, 2.0f, 13.0f);
    EXPECT_VEC_EQ(vec(c + point_b), 1.0f, 2.0f, 13.0f);
}

TEST_F(AimZoomLockTest, OnlyTheLockWeaponLocksAndOnlyWeaponsWithASpriteShowReticles) {
    clear_targets();
    world_actor(12, 0.0f, 2.0f, 20.0f);
    at(c + ch::weapon).u16(4);
    for (int i = 0; i < 6; ++i) update();
    EXPECT_EQ(word(c + reticle_state), 1u);
    EXPECT_EQ(sw(c + sprite_b), -1);
    EXPECT_EQ(sw(c + sprite_a), 20);
    EXPECT_EQ(word(c + locked), 0u);
    EXPECT_EQ(word(c + candidate), 0u);
    EXPECT_VEC_EQ(vec(c + point_b), 1.0f, 2.0f, 13.0f);

    // A weapon without a reticle sprite, and numbers outside 0..8, hide them.
    for (uint16_t w : {uint16_t{5}, uint16_t{9}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(w);
        at(c + reticle_state).u32(2);
        at(c + ch::weapon).u16(w);
        update();
        EXPECT_EQ(word(c + reticle_state), 0u);
        EXPECT_EQ(sw(c + sprite_a), -1);
        EXPECT_EQ(sw(c + sprite_b), -1);
    }

    // A character without a view is left as it is.
    at(c + ch::weapon).u16(8);
    at(c + ch::view).u32(0);
    at(c + sprite_a).u32(7);
    update();
    EXPECT_EQ(word(c + reticle_state), 0u);
    EXPECT_EQ(sw(c + sprite_a), 7);
}

TEST_F(AimZoomLockTest, SpringsStepByHand) {
    // Gain 0.25, damping 0.5, B's factor 2: B's gain 0.5 and damping 1.
    at(0x800A8208).f32(0.25f).f32(0.5f);
    at(0x800A8228).f32(2.0f);
    at(c + ch::weapon).u16(4);
    at(c + reticle_state).u32(1);
    // Both reticles at (1, 2, 3) at rest; the aim point is 10 ahead along z.
    set_vec(c + point_a, 1.0f, 2.0f, 3.0f);
    set_vec(c + point_b, 1.0f, 2.0f, 3.0f);
    update();
    // A: v = 10 x 0.25 = 2.5, p = 5.5, v x 0.5 = 1.25.   B: v = 5, p = 8, v = 5.
    EXPECT_VEC_EQ(vec(c + point_a), 1.0f, 2.0f, 5.5f);
    EXPECT_VEC_EQ(vec(c + velocity_a), 0.0f, 0.0f, 1.25f);
    EXPECT_VEC_EQ(vec(c + point_b), 1.0f, 2.0f, 8.0f);
    EXPECT_VEC_EQ(vec(c + velocity_b), 0.0f, 0.0f, 5.0f);
    update();
    // A: v = 1.25 + 7.5 x 0.25 = 3.125, p = 8.625, v = 1.5625.   B: v = 5 + 2.5, p = 15.5.
    EXPECT_VEC_EQ(vec(c + point_a), 1.0f, 2.0f, 8.625f);
    EXPECT_VEC_EQ(vec(c + velocity_a), 0.0f, 0.0f, 1.5625f);
    EXPECT_VEC_EQ(vec(c + point_b), 1.0f, 2.0f, 15.5f);
    EXPECT_VEC_EQ(vec(c + velocity_b), 0.0f, 0.0f, 7.5f);

    // A new reticle starts at rest on the aim point.
    at(c + reticle_state).u32(0);
    update();
    EXPECT_VEC_EQ(vec(c + point_a), 1.0f, 2.0f, 13.0f);
    EXPECT_VEC_EQ(vec(c + velocity_a), 0.0f, 0.0f, 0.0f);
    EXPECT_VEC_EQ(vec(c + point_b), 1.0f, 2.0f, 13.0f);
    EXPECT_VEC_EQ(vec(c + velocity_b), 0.0f, 0.0f, 0.0f);
}

// ---- drawing ---------------------------------------------------------------------------------

TEST_F(AimZoomLockTest, TheCentreSpriteNeedsTheOptionAndSitsInTheViewport) {
    at(c + reticle_state).u32(1);
    at(c + sprite_b).u32(730);
    at(c + sprite_a).u32(730);
    set_vec(c + point_b, 0.0f, 0.0f, 500.0f);  // behind the view: the centre sprite ignores it
    at(0x800CD234).u8(0);
    draw();
    EXPECT_TRUE(drawn.empty());
    ASSERT_EQ(fakes.calls_of("sprite_begin").size(), 1u);
    EXPECT_EQ(fakes.calls_of("sprite_begin")[0].a[0], 255u);

    at(0x800CD234).u8(1);
    draw();
    ASSERT_EQ(drawn.size(), 2u);
    // B at half the viewport: 256 x 0.5 + 8, 0.5 x 256 + 4; A at a quarter.
    EXPECT_EQ(drawn[0].image, 730u);
    EXPECT_EQ(drawn[0].frame, 0u);
    EXPECT_EQ(drawn[0].x, 136);
    EXPECT_EQ(drawn[0].y, 132);
    EXPECT_EQ(drawn[0].sx, 1.5f);
    EXPECT_EQ(drawn[0].sy, 1.5f);
    EXPECT_EQ(drawn[0].centred, 1u);
    EXPECT_EQ(drawn[1].x, 72);
    EXPECT_EQ(drawn[1].y, 68);
    EXPECT_EQ(drawn[1].sx, 0.75f);
}

TEST_F(AimZoomLockTest, ProjectedSpritesOnlyInsideTheScreenBounds) {
    at(c + reticle_state).u32(1);
    at(c + sprite_a).u32(0xFFFFFFFF);
    at(c + sprite_b).u32(55);
    // Projection: x = 8 + 128 + 128 px, y = 4 + 128 - 128 py. B's low limit is
    // -16, the high ones the screen's 300 + 64 and 200 + 64.
    struct Case {
        const char* name;
        float px, py, pz;
        bool drawn;
        int32_t x, y;
    };
    for (Case k : {Case{"centre", 0.0f, 0.0f, 10.0f, true, 136, 132},
                   Case{"at the low x limit", -1.1875f, 0.0f, 10.0f, true, -16, 132},
                   Case{"past it", -1.203125f, 0.0f, 10.0f, false, 0, 0},
                   Case{"at the high x limit", 1.78125f, 0.0f, 10.0f, true, 364, 132},
                   Case{"past it", 1.796875f, 0.0f, 10.0f, false, 0, 0},
                   Case{"at the high y limit", 0.0f, -1.03125f, 10.0f, true, 136, 264},
                   Case{"past it", 0.0f, -1.046875f, 10.0f, false, 0, 0},
                   Case{"at the low y limit", 0.0f, 1.15625f, 10.0f, true, 136, -16},
                   Case{"past it", 0.0f, 1.171875f, 10.0f, false, 0, 0},
                   Case{"on the facing plane", 0.0f, 0.0f, 100.0f, true, 136, 132},
                   Case{"behind it", 0.0f, 0.0f, 100.5f, false, 0, 0},
                   Case{"a truncated fraction", -0.03515625f, 0.0f, 10.0f, true, 131, 132}}) {
        SCOPED_TRACE(k.name);
        set_vec(c + point_b, k.px, k.py, k.pz);
        draw();
        ASSERT_EQ(drawn.size(), k.drawn ? 1u : 0u);
        if (!k.drawn) continue;
        EXPECT_EQ(drawn[0].image, 55u);
        EXPECT_EQ(drawn[0].x, k.x);
        EXPECT_EQ(drawn[0].y, k.y);
    }
}

TEST_F(AimZoomLockTest, ReticlesDrawBThenAAndNothingWhenHiddenOrInactive) {
    at(c + sprite_b).u32(55);
    at(c + sprite_a).u32(56);
    set_vec(c + point_b, 0.0f, 0.0f, 10.0f);
    set_vec(c + point_a, 0.5f, 0.0f, 10.0f);
    at(c + reticle_state).u32(0);
    draw();
    EXPECT_TRUE(fakes.calls_of("sprite_begin").empty());

    at(c + reticle_state).u32(2);
    at(c + game::actor::timer_flags).u32(0x2);
    draw();
    EXPECT_TRUE(fakes.calls_of("sprite_begin").empty()) << "an inactive character";

    at(c + game::actor::timer_flags).u32(0);
    draw();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].image, 55u);
    EXPECT_EQ(drawn[1].image, 56u);
    EXPECT_EQ(drawn[1].x, 200);
    // A's own low limit: -32 lets x = -24 through where B's -16 would not.
    set_vec(c + point_a, -1.25f, 0.0f, 10.0f);
    set_vec(c + point_b, -1.25f, 0.0f, 10.0f);
    draw();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].image, 56u);
    EXPECT_EQ(drawn[0].x, -24);
}

TEST_F(AimZoomLockTest, ScreenCoordinatesBecomeSixteenBitsThroughTheCheckedConversion) {
    at(c + reticle_state).u32(1);
    at(c + sprite_b).u32(730);
    at(c + sprite_a).u32(0xFFFFFFFF);
    at(0x800CD234).u8(1);
    struct Case {
        const char* name;
        float width, x;
        int32_t expected;
    };
    for (Case k : {Case{"truncated toward zero", -7.5f, 0.0f, -3},
                   Case{"wrapped to its low 16 bits", 80000.0f, 1.0f, -25535},
                   Case{"beyond 32 bits", 1e12f, 0.0f, 0},
                   Case{"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
                   Case{"infinite", -std::numeric_limits<float>::infinity(), 0.0f, 0}}) {
        SCOPED_TRACE(k.name);
        at(view + cv::width).f32(k.width);
        at(view + cv::x).f32(k.x);
        draw();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].x, k.expected);
        EXPECT_EQ(drawn[0].y, 132);
    }
}

}  // namespace
}  // namespace character_test
