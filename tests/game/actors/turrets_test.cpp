// Rail turrets: tracking and attack by range and cone through the real AI step
// and state machine, the swivel limit, the rail in patrol and follow modes, the
// destruction once by damage, the set-up flags, the wake, the node hook and the
// transform (body or home yaw, orientation order, the far position).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "actors/moving_kinds.h"
#include "level_kind_fixture.h"
#include "math/math.h"

namespace actor_test {
namespace turrets_test {

namespace ac = game::actor;
namespace bh = game::behaviour;
namespace tr = game::turret;
namespace gl = game::goal;

class TurretTest : public LevelKindTest {
protected:
    void SetUp() override {
        LevelKindTest::SetUp();
        // A row is a state number and two routine addresses, 0 for none. The address of state 0 is
        // that of func_0024B9D8, which the wake test also calls directly. State 67 has its routine
        // in the other column.
        table(tr::state_table, {{0, 0, 0x0024B9D8},
                                {1, 0, 0x0024B87C},
                                {65, 0, 0x0024B8A4},
                                {66, 0, 0x0024B8E8},
                                {67, 0x0024B92C, 0}});
        target = level.actor(2);
        // With the factors at 1 the class values below apply unscaled: tracking within 100 and
        // 0.5, attack within 50 and 0.25.
        level.set_f32(tr::track_factor, 1.0f);
        level.set_f32(tr::attack_factor, 1.0f);
        level.set_f32(tr::limit_factor, 1.0f);
        level.set_f32(tr::free_swivel, 10.0f);
        level.set_f32(tr::patrol_end, 1.0f);
        level.set_f32(tr::rail_limit, 1.0f);
        level.set_f32(cls + tr::track_range, 100.0f);
        level.set_f32(cls + tr::track_cone, 0.5f);
        level.set_f32(cls + tr::attack_range, 50.0f);
        level.set_f32(cls + tr::attack_cone, 0.25f);
        level.set_f32(cls + tr::turn_rate, 0.1f);
        // Above the free swivel value of 10, so the turn is not limited by default. The swivel
        // test lowers it.
        level.set_f32(cls + tr::swivel_limit, 20.0f);
        level.set_u32(cls + tr::drop_mask, 0x55);
        level.set_u32(cls + tr::barrel_node, 3);
        level.set_u32(cls + tr::swivel_node, 5);
        level.set_u32(W + 4, 1);
        // The rail tests measure their wanted positions from this point.
        level.set_floats(b + tr::home, {1.5f, -2.0f, 8.0f});
        // Reset ahead of the early return, because tests change both and then set up again.
        distance = 40.0f;
        yaw_delta = 0.0f;
        if (!first_set_up()) return;
        // Takes the place of the target measurement: the aim reads yaw offset and flat distance
        // from the goal record, so a test can choose the two freely and independently of where the
        // actors stand.
        fakes.fake("actor_drive_movement").args({"actor", "behaviour", "goal", "route"}).then(
            [this](uint8_t* r, kalvo_context* c) {
                // The goal record is the third argument, in r6.
                const uint32_t g = static_cast<uint32_t>(c->r6);
                kalvo::write_f32(r, g + gl::target + gl::yaw_delta, yaw_delta);
                kalvo::write_f32(r, g + gl::target + gl::flat_distance, distance);
            });
        // With heights of 0, a target at the turret's own y is aimed at level, which gives the
        // pitch of 0 the aim test expects.
        fakes.fake("actor_height").args({"actor"}).returns_f0(0.0f);
        fakes.fake("actor_turn_toward").args({"actor", "behaviour", "rate", "turn"});
        fakes.fake("actor_spawn_drops_once").args({"actor", "flags", "bit", "mask"});
        fakes.fake("anim_hold_last_frame").args({"anim"});
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        fakes.fake("actor_sense_surroundings").args({"actor", "behaviour"});
    }
    void init() { hook(game::turret_init); }
    void frame() {
        // Written on every call, so a frame has the same step of 0.5 whatever the test set before.
        level.set_f32(frame_time_factor, 0.5f);
        hook(game::actor_ai_step);
    }
    // Without a recorded call the result is -99, far from the turns the tests expect, so a missing
    // call fails the comparison. The turn is a float passed as raw bits, hence the cast.
    float last_turn() const {
        const auto c = fakes.calls_of("actor_turn_toward");
        return c.empty() ? -99.0f : std::bit_cast<float>(c.back().a[3]);
    }
    uint32_t target = 0;
    float distance = 0, yaw_delta = 0;
};

TEST_F(TurretTest, TracksAndAttacksByRangeAndCone) {
    // An attack needs both attack limits: 0.3 off is inside the tracking cone of 0.5 but outside
    // the attack cone of 0.25, and 80 lies between the two ranges. The pitch comes to 0.3 - 0.1 *
    // 0.5 = 0.25 in every row.
    struct Case {
        const char* name;
        bool has_target;
        float distance, delta;
        uint32_t attack;
        float turn;
        float pitch;
    };
    // Heading 0.7 against home yaw 0.5: untracked turns back by -0.2, the barrel
    // levels from 0.3 by the turn rate (per unit of frame time, here 0.5).
    const Case cases[] = {
        {"40 ahead: attack", true, 40.0f, 0.0f, 1, 0.0f, 0.25f},
        {"80 ahead: tracked only", true, 80.0f, 0.0f, 0, 0.0f, 0.25f},
        {"40, 0.3 off: tracked only", true, 40.0f, 0.3f, 0, 0.3f, 0.25f},
        {"120: not tracked", true, 120.0f, 0.0f, 0, -0.2f, 0.25f},
        {"0.6 off: not tracked", true, 40.0f, 0.6f, 0, -0.2f, 0.25f},
        {"no target", false, 40.0f, 0.0f, 0, -0.2f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        level.set_u32(b + bh::target, c.has_target ? target : 0);
        // Same y as the home position, and a z offset that agrees with the distance the fake
        // reports.
        level.set_floats(target + ac::position, {1.5f, -2.0f, 8.0f + c.distance});
        distance = c.distance;
        yaw_delta = c.delta;
        level.set_f32(a + ac::heading, 0.7f);
        level.set_f32(b + tr::home_yaw, 0.5f);
        level.set_f32(b + tr::pitch, 0.3f);
        EXPECT_EQ(call(game::turret_aim, {a, b}).v0, c.attack);
        EXPECT_NEAR(last_turn(), c.turn, 1e-6);
        EXPECT_NEAR(f32(b + tr::pitch), c.pitch, 1e-6) << "level target: pitch toward 0";
        // The rate is handed over as the class value, without the frame time applied.
        EXPECT_EQ(std::bit_cast<float>(fakes.calls_of("actor_turn_toward").back().a[2]), 0.1f);
    }
}

TEST_F(TurretTest, SwivelLimit) {
    level.set_u32(b + bh::target, target);
    level.set_floats(target + ac::position, {1.5f, -2.0f, 48.0f});
    // With home 0, heading 0.4 and a limit of 0.5, a turn of 0.3 would end at 0.7; the 0.1
    // expected below is what remains up to the limit.
    level.set_f32(b + tr::home_yaw, 0.0f);
    level.set_f32(a + ac::heading, 0.4f);
    yaw_delta = 0.3f;
    level.set_f32(cls + tr::swivel_limit, 0.5f);
    call(game::turret_aim, {a, b});
    EXPECT_NEAR(last_turn(), 0.1f, 1e-6);
    // The mirror image, to show that the limit holds on the negative side as well.
    yaw_delta = -0.3f;
    level.set_f32(a + ac::heading, -0.4f);
    call(game::turret_aim, {a, b});
    EXPECT_NEAR(last_turn(), -0.1f, 1e-6);
    // At or above the free value: turns freely.
    level.set_f32(cls + tr::swivel_limit, 10.0f);
    // 10 equals free_swivel, the lowest limit that frees the turn, so the whole -0.3 goes through.
    call(game::turret_aim, {a, b});
    EXPECT_NEAR(last_turn(), -0.3f, 1e-6);
}

TEST_F(TurretTest, StatesFollowTheAimThroughTheAiStep) {
    init();
    EXPECT_EQ(state(), 1);
    // Counts the animation as played once, after which state 1 gives way to 65.
    set_play_count(1);
    frame();
    // No target is set yet, so the aim finds nothing to attack and the turret settles in 65.
    EXPECT_EQ(state(), 65);
    level.set_u32(b + bh::target, target);
    frame();
    EXPECT_EQ(state(), 66) << "40 ahead";
    // Still inside the tracking range but past the attack range of 50, so the attack state has to
    // fall back.
    distance = 80.0f;
    frame();
    EXPECT_EQ(state(), 65);
}

TEST_F(TurretTest, PatrolBouncesAlongTheRail) {
    level.set_f32(cls + tr::rail_length, 10.0f);
    level.set_f32(cls + tr::rail_rise, 0.0f);
    // Rate 1 on a rail of length 10 moves the position by a tenth per call. The position itself is
    // a fraction, from 0 to 1.
    level.set_f32(cls + tr::rail_rate, 1.0f);
    level.set_f32(cls + tr::rail_heading, 0.0f);
    std::vector<float> path;
    // About ten calls out, ten back and a few outwards again, enough to see both turns.
    for (int i = 0; i < 24; ++i) {
        // Mode 1 is the patrol and uses no target, hence the 0.
        call(game::turret_slide, {a, b, 1, 0});
        path.push_back(f32(b + tr::rail));
    }
    EXPECT_NEAR(path[0], 0.1f, 1e-6);
    EXPECT_NEAR(path[4], 0.5f, 1e-5);
    // Out to the end, then back to 0, then out again.
    const float top = *std::max_element(path.begin(), path.end());
    // An exact comparison: the position has to stop on the end itself, although steps of 0.1 add
    // up with rounding error. The same goes for the 0 below.
    EXPECT_EQ(top, 1.0f);
    // The first five values are skipped, so the 0 has to come from the way back.
    EXPECT_EQ(*std::min_element(path.begin() + 5, path.end()), 0.0f);
    EXPECT_GT(path.back(), 0.0f);
    // The wanted position lies on the rail.
    const float t = f32(b + tr::rail);
    // A heading of 0 lays the rail along z, so x and y stay at their home values.
    EXPECT_VEC_EQ(vec(b + bh::wanted), 1.5f, -2.0f, 8.0f + 10.0f * t);
    // A rail of length and rise 0 never moves.
    SetUp();
    // A rate divided by this length would have no finite result, and the exact checks below would
    // catch that too.
    level.set_f32(cls + tr::rail_rate, 1.0f);
    for (int i = 0; i < 3; ++i) call(game::turret_slide, {a, b, 1, 0});
    EXPECT_EQ(f32(b + tr::rail), 0.0f);
    EXPECT_VEC_EQ(vec(b + bh::wanted), 1.5f, -2.0f, 8.0f);
}

TEST_F(TurretTest, FollowModeTracksTheTargetsRailPosition) {
    level.set_f32(frame_time_factor, 1.0f);  // the speed's step of 0.25 a frame
    level.set_f32(cls + tr::rail_length, 10.0f);
    level.set_f32(cls + tr::rail_rate, 10.0f);
    level.set_f32(cls + tr::rail_heading, 3.14159265f / 2);
    // The target half way along the rail (along x for this heading).
    level.set_floats(target + ac::position, {6.5f, -2.0f, 8.0f});
    // The target is 5 away from home on a rail of 10, so the wanted position is 0.5. Steps of 0.25
    // give 0.25, then 0.5, and the third call must hold there without overshooting.
    call(game::turret_slide, {a, b, 2, target});
    const float first = f32(b + tr::rail);
    call(game::turret_slide, {a, b, 2, target});
    call(game::turret_slide, {a, b, 2, target});
    EXPECT_NEAR(first, 0.25f, 1e-5);
    EXPECT_NEAR(f32(b + tr::rail), 0.5f, 1e-5);
    // Home x 1.5 plus half of the length 10.
    EXPECT_NEAR(vec(b + bh::wanted).x, 6.5f, 1e-4);
    // Without a target, or with a rail of length 0, the position stays.
    call(game::turret_slide, {a, b, 2, 0});
    EXPECT_NEAR(f32(b + tr::rail), 0.5f, 1e-5);
    SetUp();
    level.set_f32(frame_time_factor, 1.0f);
    // The length stays 0 but the rise is 4, so this rail does have an extent; follow mode still
    // must not move along it.
    level.set_f32(cls + tr::rail_rise, 4.0f);
    level.set_f32(cls + tr::rail_rate, 10.0f);
    level.set_f32(cls + tr::rail_heading, 3.14159265f / 2);
    level.set_floats(target + ac::position, {6.5f, -2.0f, 8.0f});
    call(game::turret_slide, {a, b, 2, target});
    EXPECT_EQ(f32(b + tr::rail), 0.0f);
}

TEST_F(TurretTest, DestroyedOnceByDamage) {
    // 10 is exactly the health and 25 goes beyond it. Both must end at 0, where a plain 16-bit
    // subtraction of 25 would wrap to 65521.
    for (int32_t damage : {10, 25}) {
        SCOPED_TRACE(damage);
        SetUp();
        init();
        kalvo::write_u16(rdram, b + bh::health, 10);
        const uint32_t msg = level.alloc(16);
        // The damage sits 4 bytes into the message.
        level.set_u32(msg + 4, static_cast<uint32_t>(damage));
        // Checks that init installed the hook; the direct call below would run without it.
        ASSERT_EQ(word(b + bh::message_hook), 0x0024BAD8u);
        call(game::turret_on_message, {a, b, msg});
        EXPECT_EQ(u16(b + bh::health), 0);
        EXPECT_EQ(state(), 67);
        const auto drops = fakes.calls_of("actor_spawn_drops_once");
        ASSERT_EQ(drops.size(), 1u);
        // The flags word goes by address, together with the bit for spawned drops; 0x55 is the
        // drop mask of the class.
        EXPECT_EQ(drops[0].a[1], b + bh::flags);
        EXPECT_EQ(drops[0].a[2], tr::drops_spawned);
        EXPECT_EQ(drops[0].a[3], 0x55u);
        EXPECT_EQ(word(b + bh::message_hook), 0u) << "no second destruction";
        // The same bit that keeps a dormant turret asleep in the wake test.
        EXPECT_TRUE(bit(a));
        const auto fired = fakes.calls_of("trig_fire_for_actor");
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].a[1], 1u);
    }
    // Damage below the health only takes it.
    SetUp();
    kalvo::write_u16(rdram, b + bh::health, 10);
    const uint32_t msg = level.alloc(16);
    level.set_u32(msg + 4, 3);
    // init is not run here, so a working state is set by hand to show that light damage leaves it
    // alone.
    set_state(65);
    call(game::turret_on_message, {a, b, msg});
    EXPECT_EQ(u16(b + bh::health), 7);
    EXPECT_EQ(state(), 65);
}

TEST_F(TurretTest, SetUpByItsClassFlags) {
    struct Case {
        uint32_t flags, world_word;
        int state;
        uint32_t flags_after;
        size_t holds;
    };
    const uint32_t both = ac::active | ac::state_changed;
    // Measured against the first row, a dormant turret starts in state 0, an inactive one loses
    // its active bit, and a world word of 0 has the animation held on its last frame.
    const Case cases[] = {
        {0, 1, 1, both, 0},
        {tr::dormant, 1, 0, both, 0},  // entering state 0 marks the change again
        {tr::inactive, 1, 1, ac::state_changed, 0},
        {0, 0, 1, both, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.world_word);
        SetUp();
        level.set_u32(cls + game::level_kind::class_flags, c.flags);
        level.set_u32(W + 4, c.world_word);
        level.set_f32(cls + tr::rail_start, 0.25f);
        // Active is set beforehand, so the inactive row shows the bit being taken away and not
        // merely left unset.
        set_flags(a, ac::active);
        init();
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(flags(a), c.flags_after);
        EXPECT_EQ(f32(b + tr::rail), 0.25f);
        // Checked in every row: the hooks go in even for a turret that starts dormant or inactive.
        EXPECT_EQ(word(b + bh::think_hook), 0x0024B82Cu);
        EXPECT_EQ(word(b + bh::transform_hook), 0x0024B070u);
        EXPECT_EQ(word(b + bh::node_hook), 0x0024BA50u);
        const auto holds = fakes.calls_of("anim_hold_last_frame");
        ASSERT_EQ(holds.size(), c.holds);
        if (c.holds) {
            EXPECT_EQ(holds[0].a[0], a + ac::current_anim);
        }
    }
    // The class has no animation id yet, so the default 18100 comes back; a class value takes over
    // once it is set.
    EXPECT_EQ(call(game::turret_anim_id, {a}).v0, 18100u);
    level.set_u32(cls + tr::anim, 18123);
    EXPECT_EQ(call(game::turret_anim_id, {a}).v0, 18123u);
}

TEST_F(TurretTest, DormantWakesWhileItsBitIsClear) {
    level.set_u32(cls + game::level_kind::class_flags, tr::dormant);
    init();
    set_bit(a, true);
    // Cleared, so that the flags seen at the end must come from the wake itself.
    set_flags(a, 0);
    hook(game::func_0024B9D8);
    EXPECT_EQ(state(), 0);
    set_bit(a, false);
    hook(game::func_0024B9D8);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(flags(a) & (ac::active | ac::state_changed), ac::active | ac::state_changed);
}

TEST_F(TurretTest, NodeHookTurnsBarrelAndSwivel) {
    level.set_f32(b + tr::pitch, 0.3f);
    level.set_f32(b + tr::home_yaw, 0.9f);
    level.set_f32(a + ac::heading, 0.5f);
    const uint32_t walk = level.alloc(0x80), m = level.alloc(64), want = level.alloc(64);
    // The walk record has the actor in its first word and the index of the visited node at 0x7C,
    // which is written for each case.
    level.set_u32(walk, a);
    auto identity = [&](uint32_t at) {
        // Elements 0, 5, 10 and 15 are the diagonal.
        for (int i = 0; i < 16; ++i) level.set_f32(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    };
    auto same = [&]() {
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(f32(m + 4 * i), f32(want + 4 * i)) << i;
    };
    struct Case {
        int32_t node, barrel, swivel;
        bool x, z;
    };
    // The last case names node 3 as both barrel and swivel, so both turns must land on one matrix.
    const Case cases[] = {{3, 3, 5, true, false}, {5, 3, 5, false, true}, {4, 3, 5, false, false}, {3, 3, 3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        level.set_u32(cls + tr::barrel_node, static_cast<uint32_t>(c.barrel));
        level.set_u32(cls + tr::swivel_node, static_cast<uint32_t>(c.swivel));
        level.set_u32(walk + 0x7C, static_cast<uint32_t>(c.node));
        identity(m);
        identity(want);
        // Slightly skewed so the order of the two turns shows.
        level.set_f32(m + 4, 0.5f);
        level.set_f32(want + 4, 0.5f);
        // The expected matrix is built with the game's own rotations: about x by the pitch of 0.3,
        // then about z by home yaw minus heading, 0.4.
        if (c.x) call(game::mtx_post_rotate_x, {want, fbits(0.3f)});
        if (c.z) call(game::mtx_post_rotate_z, {want, fbits(0.9f - 0.5f)});
        call(game::turret_node_hook, {m, walk});
        same();
    }
}

// The rotation rows (row-vector convention: row i is the image of axis i) of a
// quarter or any turn about one axis, and their product.
using Rows = std::array<std::array<double, 3>, 3>;
// To check the signs with a quarter turn: axis 0 sends y to z, axis 1 sends z to x and axis 2
// sends x to y.
Rows about(int axis, double t) {
    const double c = std::cos(t), s = std::sin(t);
    if (axis == 0) return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
    if (axis == 1) return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}
// With row vectors p acts first and q second, so products read from left to right.
Rows times(const Rows& p, const Rows& q) {
    Rows r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += p[i][k] * q[k][j];
    return r;
}
// The rows a quaternion {0, y, 0, w} of any length gives.
Rows of_yaw_quaternion(double y, double w) {
    // Nothing is normalised: when y and w come from different angles their squares need not sum to
    // 1, and the y axis is scaled by w * w + y * y. With y = sin(t / 2) and w = cos(t / 2) the
    // rows equal about(1, t).
    return {{{w * w - y * y, 0, -2 * w * y}, {0, w * w + y * y, 0}, {2 * w * y, 0, w * w - y * y}}};
}
// Quaternion {x, y, z, w} of a turn about one axis.
std::array<float, 4> turn_about(int axis, float t) {
    // The cosine goes into w; the axis picks which of the three zeros becomes the sine.
    std::array<float, 4> q{0, 0, 0, std::cos(t / 2)};
    q[static_cast<size_t>(axis)] = std::sin(t / 2);
    return q;
}

class TurretTransformTest : public TurretTest {
protected:
    void SetUp() override {
        TurretTest::SetUp();
        // Distinct half-angle factors so each shows where it is used.
        level.set_f32(tr::half_yaw, 0.5f);
        // A true half angle would have 0.5 for both sine and cosine; equal factors would hide a
        // mix-up of the two.
        level.set_f32(tr::half_home_sin, 0.25f);
        level.set_f32(tr::half_home_cos, 0.75f);
        // Both orientations start as no turn, so a test sees the yaw alone unless it sets them.
        level.set_floats(a + ac::extra_rotation, {0, 0, 0, 1});
        level.set_floats(a + ac::body_tilt, {0, 0, 0, 1});
        // Unequal scales show up a row that is scaled by the wrong axis.
        level.set_floats(a + ac::scale, {1.0f, 2.0f, 3.0f});
        level.set_floats(a + ac::position, {3.0f, 4.0f, 5.0f});
    }
    // The model matrix after the hook: rows 1 and 2 of the rotation swapped, each
    // of the first three scaled by the actor's scale, the position the last row.
    void expect_matrix(const Rows& rotation, const std::array<float, 3>& at) {
        const uint32_t m = a + ac::world_matrix;
        const double scale[3] = {1, 2, 3};
        // Matrix row 1 is rotation row 2 times its scale of 3, and matrix row 2 is rotation row 1
        // times 2: the scale goes with the axis, not with the place in the matrix.
        const int from[3] = {0, 2, 1};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(f32(m + 16 * r + 4 * c), rotation[from[r]][c] * scale[from[r]], 1e-5) << r << "," << c;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(f32(m + 48 + 4 * c), at[static_cast<size_t>(c)]) << "translation " << c;
    }
};

TEST_F(TurretTransformTest, WithoutASwivelNodeTheBodyTurnsByTheYaw) {
    // -1 as a node index: the class has no swivel node.
    level.set_u32(cls + tr::swivel_node, 0xFFFFFFFF);
    // Differs from the headings below, so it would show if the hook used it in their place.
    level.set_f32(b + tr::home_yaw, 1.0f);
    for (float yaw : {0.0f, 0.6f, -2.0f}) {
        SCOPED_TRACE(yaw);
        level.set_f32(a + ac::heading, yaw);
        hook(game::turret_transform);
        expect_matrix(about(1, yaw), {3.0f, 4.0f, 5.0f});
    }
}

TEST_F(TurretTransformTest, WithASwivelNodeTheBodyKeepsTheHomeYaw) {
    // The body quaternion takes its sine and its cosine with factors of their
    // own; the yaw is left to the swivel node.
    const float home = 1.2f;
    level.set_f32(b + tr::home_yaw, home);
    // Both headings must give the same matrix. The node hook adds the difference between home yaw
    // and heading, and turning the body as well would count it twice.
    for (float yaw : {0.0f, 0.9f}) {
        SCOPED_TRACE(yaw);
        level.set_f32(a + ac::heading, yaw);
        hook(game::turret_transform);
        // The angles are 0.25 * 1.2 = 0.3 for the sine and 0.75 * 1.2 = 0.9 for the cosine.
        expect_matrix(of_yaw_quaternion(std::sin(0.25f * home), std::cos(0.75f * home)), {3.0f, 4.0f, 5.0f});
    }
    // A class-less turret turns as a whole.
    level.set_class(a, 0);
    // The home yaw is still 1.2, so the expected turn of 0.9 shows that the heading is used again.
    level.set_f32(a + ac::heading, 0.9f);
    hook(game::turret_transform);
    expect_matrix(about(1, 0.9f), {3.0f, 4.0f, 5.0f});
}

TEST_F(TurretTransformTest, OrientationBeforeAndAfterTheYaw) {
    // The first orientation turns the model first, then the yaw, then the
    // second: row vectors through Rx, Ry, Rz in that order.
    level.set_u32(cls + tr::swivel_node, 0xFFFFFFFF);
    // Quarter turns about different axes do not commute, so a wrong order gives a clearly
    // different matrix.
    const float quarter = 3.14159265f / 2;
    const auto x = turn_about(0, quarter), z = turn_about(2, quarter);
    level.set_floats(a + ac::extra_rotation, {x[0], x[1], x[2], x[3]});
    level.set_floats(a + ac::body_tilt, {z[0], z[1], z[2], z[3]});
    level.set_f32(a + ac::heading, quarter);
    hook(game::turret_transform);
    expect_matrix(times(times(about(0, quarter), about(1, quarter)), about(2, quarter)), {3.0f, 4.0f, 5.0f});
}

TEST_F(TurretTransformTest, FarPositionIsPulledBackAndWrittenBack) {
    level.set_u32(cls + tr::swivel_node, 0xFFFFFFFF);
    level.set_f32(a + ac::heading, 0.0f);
    // The length is 50000. The hook brings it down to 20000, a factor of 0.4 that keeps the
    // direction: -30000 becomes -12000 and 40000 becomes 16000.
    level.set_floats(a + ac::position, {0.0f, -30000.0f, 40000.0f});
    hook(game::turret_transform);
    const V3 p = vec(a + ac::position);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_NEAR(p.y, -12000.0, 0.01);
    EXPECT_NEAR(p.z, 16000.0, 0.01);
    // The matrix has to use the shortened position, the very values written back to the actor.
    expect_matrix(about(1, 0.0), {0.0f, static_cast<float>(p.y), static_cast<float>(p.z)});
}

}  // namespace
}  // namespace actor_test
