// The per-frame actor update over frames on the standard collision level: the
// move toward the wanted position with its class and gravity, the region and
// touch triggers, the after-move hook, the tilts, and the world matrix and box
// rebuilt through the transform hook.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "game/world/animation/fake_res_cache.h"
#include "support/data_blocks.h"

namespace actor_test {
namespace update_test {

namespace ac = game::actor;
namespace bh = game::behaviour;
using Std = fh_test::StandardLevel;

// Addresses in the emulated memory, not host values. SetUp and the tests store words and floats
// there, and the update reads them back as its globals.
constexpr uint32_t frozen = 0x800CD360, default_class = 0x800EA678, hook_list = 0x800B1F80;
constexpr uint32_t half_heading = 0x800A7C74;
// The rates are the share of the way a tilt covers in one update. TiltsFollowTheFloor works out
// its expected angles from the 0.25, 0.5 and 0.125 that SetUp stores at floor_rate, ground_rate
// and air_rate, so those numbers have to change together.
constexpr uint32_t floor_rate = 0x800A7B74, floor_limit = 0x800A7B78, level_w = 0x800A7B7C;
constexpr uint32_t ground_rate = 0x800A7B80, air_rate = 0x800A7B84, body_limit = 0x800A7B88;
constexpr uint32_t table_rom = 0x00B00000;
// Code addresses that SetUp binds to the two host functions below, so that a hook word in emulated
// memory holding one of them runs that function.
constexpr uint32_t coll_hook_at = 0x00300000, after_move_at = 0x00300010;

// The collision hook: records the class gravity each move ran with and, when
// told, reports a counted hit of another actor.
struct HookLog {
    // One entry for each run of the collision hook; an empty vector therefore proves that no
    // colliding move took place.
    std::vector<float> gravity;
    uint32_t hit_actor = 0;
    bool set_tri = false;  // stands in for the level's region hook: the floor the move ends on
    // Zero is a meaningful value here (no triangle under the actor), which is why set_tri, and not
    // a non-zero test, decides whether it is written.
    uint32_t new_tri = 0;
    std::vector<std::array<uint32_t, 3>> after_move;
};
// The hooks are plain functions with no place for user data, so they reach the running fixture's
// log through this pointer. It is valid only between SetUp and TearDown.
HookLog* g_log = nullptr;
// Takes the move record from r4, with the mover at +0 and the class at +4. Reading the class
// gravity at this moment catches a value that the update changes for the move and restores
// afterwards.
void coll_hook(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mr = static_cast<uint32_t>(ctx->r4);
    uint32_t cls = kalvo::read_u32(rdram, mr + 4);
    g_log->gravity.push_back(kalvo::read_f32(rdram, cls + 8));
    uint32_t mover = kalvo::read_u32(rdram, mr);
    if (g_log->set_tri) kalvo::write_u32(rdram, mover + 0x10, g_log->new_tri);
    if (g_log->hit_actor == 0) return;
    kalvo::write_f32(rdram, mr + 8, 0.5f);
    kalvo::write_u32(rdram, mr + 0xC, 2);
    // i is a byte offset, so the loop copies three words as raw bits, the same ones into both
    // +0x1C and +0x28 of the move record.
    for (uint32_t i = 0; i < 12; i += 4) {
        kalvo::write_u32(rdram, mr + 0x28 + i, kalvo::read_u32(rdram, mover + 4 + i));
        kalvo::write_u32(rdram, mr + 0x1C + i, kalvo::read_u32(rdram, mover + 4 + i));
    }
    // The actor hit goes into a global word, not into the move record. The touch test expects the
    // trigger to be fired with this address.
    kalvo::write_u32(rdram, 0x800EA4C8, g_log->hit_actor);
}
void after_move(uint8_t*, kalvo_context* ctx) {
    g_log->after_move.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                                 static_cast<uint32_t>(ctx->r6)});
}

// Fixture with one walking actor at a, whose behaviour record b lies inside the same block. Tests
// with several rows call SetUp again for each row to start from a fresh actor. The log is emptied
// by that, but grounded and floor_asks are host members that keep their last value, so a test that
// changes them has to set them for each row.
class UpdateTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        log = HookLog{};
        g_log = &log;
        use_code({{coll_hook_at, coll_hook}, {after_move_at, after_move}});
        std_level.emplace(level);
        level.set_u32(hook_list, coll_hook_at);
        // The zero in the next slot leaves coll_hook as the only hook in the list.
        level.set_u32(hook_list + 4, 0);
        // Non-zero on purpose: the gravity test has to tell a move with gravity turned off (0)
        // from one with the class value (-2).
        level.set_f32(default_class + 8, -2.0f);
        level.set_f32(half_heading, 0.5f);
        level.set_f32(floor_rate, 0.25f);
        level.set_f32(floor_limit, 1.0f);
        level.set_f32(level_w, 1.0f);
        level.set_f32(ground_rate, 0.5f);
        level.set_f32(air_rate, 0.125f);
        level.set_f32(body_limit, 1.0f);
        a = level.alloc(ac::size);
        b = a + ac::behaviour;
        kalvo::write_u8(rdram, a, 1);
        walker = level.class_record(1);
        level.set_u32(a + ac::class_record, walker);
        set_flags(a, ac::model_ready | ac::collision_move);
        level.set_floats(a + ac::scale, {1, 1, 1});
        // The rotations are stored x, y, z, w, so a 1 at +12 beside three zeros means no turn.
        level.set_f32(a + ac::extra_rotation + 12, 1.0f);
        level.set_f32(a + ac::body_tilt + 12, 1.0f);
        level.set_f32(a + ac::floor_tilt + 12, 1.0f);
        level.set_u32(b + bh::transform_hook, 0x00219E18);
        level.set_u32(b + bh::state_row, level.alloc(16));  // a state whose class is the default
        place(2, 0, 5, std_level->tri(Std::flat_a));
        // Repeated calls within one test stop here: the emulated state above is rebuilt each time,
        // while the cache and the fakes below are set up once.
        if (!first_set_up()) return;
        cache = std::make_unique<anim_test::FakeResCache>(fakes);
        fakes.fake("trig_fire_by_id").args({"key", "mask", "actor"});
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "by"});
        fakes.fake("world_actor_contacts").args({"world", "actor", "before", "after"});
        // The floor's wanted tilt is whatever floor_asks holds when the update calls, so a test
        // can change the array after SetUp and still steer the result.
        fakes.fake("actor_tilt_to_floor").then([this](uint8_t* r, kalvo_context* ctx) {
            for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(r, U32(ctx->r4) + 4 * i, floor_asks[i]);
        });
        fakes.fake("actor_on_ground").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, grounded); });
    }
    // The log is a member of this fixture, so the global pointer must not outlive it.
    void TearDown() override { g_log = nullptr; }

    // Sets the wanted position to the same point, so the actor has nowhere to go until want() is
    // called. The triangle is passed as an address in emulated memory, not as an index.
    void place(float x, float y, float z, uint32_t tri) {
        level.set_floats(a + ac::position, {x, y, z});
        level.set_floats(b + bh::wanted, {x, y, z});
        level.set_u32(a + ac::floor_tri, tri);
    }
    void want(float x, float y, float z) { level.set_floats(b + bh::wanted, {x, y, z}); }
    void update() { call(game::actor_update, {a}); }
    // The animation table the box comes from: model-space box (-1, 0, -2)..(1, 3, 2).
    void box_table() {
        // Six floats, the minimum corner first and then the maximum. Needs the cache, so it can
        // run only after SetUp, and again after each further SetUp, which gives the actor new
        // fields.
        fh_test::DataBlock box = fh_test::DataBlock::floats({-1, 0, -2, 1, 3, 2});
        fh_test::DataBlock ids = fh_test::DataBlock::words({0, 0});
        std::vector<uint8_t> image = fh_test::DataBlock::offsets({box, ids}).image();
        cache->provide(table_rom, image);
        level.set_u32(a + ac::anim_table, table_rom);
        level.set_u32(a + ac::anim_table_size, static_cast<uint32_t>(image.size()));
    }
    // Reduces each region trigger to its key and mask, in call order, so a test can compare the
    // order of leaving and entering as well as the values.
    std::vector<std::pair<uint32_t, uint32_t>> region_calls() const {
        std::vector<std::pair<uint32_t, uint32_t>> r;
        for (const fh_test::FakeCall& c : fakes.calls_of("trig_fire_by_id")) r.push_back({c.a[0], c.a[1]});
        return r;
    }

    HookLog log;
    std::optional<Std> std_level;
    std::unique_ptr<anim_test::FakeResCache> cache;
    uint32_t a = 0, b = 0, walker = 0, grounded = 1;
    // The default ask is the identity rotation, an upright floor.
    float floor_asks[4] = {0, 0, 0, 1};
};

TEST_F(UpdateTest, RegionTriggersOnAChangeOfSurface) {
    struct Row {
        const char* what;
        float to_x, to_z;
        uint32_t lands_on;  // the triangle after the move, -1 none
        bool triggers;
    } rows[] = {
        {"onto the slope: leave, then enter", 12, 5, Std::slope_a, true},
        {"to the quad's other triangle", 8, 8, Std::flat_b, false},
        {"off every triangle", -5, 5, 0xFFFFFFFF, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        place(4, 0, 2, std_level->tri(Std::flat_a));
        // Read before the update, which overwrites this field during the move.
        uint32_t before = word(a + ac::floor_tri);
        log.set_tri = true;
        log.new_tri = r.lands_on == 0xFFFFFFFF ? 0 : std_level->tri(r.lands_on);
        want(r.to_x, 0, r.to_z);
        update();
        uint32_t after = word(a + ac::floor_tri);
        EXPECT_EQ(after, log.new_tri);
        if (r.triggers) {
            // The old triangle is left with mask 0x80 before the new one is entered with 0x40. The
            // flat_b row shows that a new triangle address alone is not enough, since both halves
            // of a quad count as one surface.
            EXPECT_EQ(region_calls(), (std::vector<std::pair<uint32_t, uint32_t>>{{before, 0x80}, {after, 0x40}}));
            EXPECT_EQ(fakes.calls_of("trig_fire_by_id")[0].a[2], a);
        } else {
            EXPECT_TRUE(region_calls().empty());
        }
        // The contact check runs once for a colliding move whether or not the surface changed.
        EXPECT_EQ(fakes.calls_of("world_actor_contacts").size(), 1u);
    }
}

TEST_F(UpdateTest, ActionCodesTurnGravityOffForTheMove) {
    struct Row {
        int16_t code;
        float gravity;
    } rows[] = {{11019, -2}, {11020, 0}, {11027, 0}, {11028, -2}, {-1, -2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        SetUp();
        kalvo::write_u16(rdram, b + bh::row_anim, static_cast<uint16_t>(r.code));
        want(4, 0, 5);
        update();
        ASSERT_FALSE(log.gravity.empty());
        EXPECT_EQ(log.gravity[0], r.gravity);
        // The class record is shared, so a zero left behind would also take the gravity from later
        // moves that use it.
        EXPECT_EQ(f32(default_class + 8), -2.0f) << "put back after the move";
    }
    // A state row naming its own class moves with that one.
    SetUp();
    uint32_t own = scratch + 0x300;
    level.set_f32(own + 8, -7.0f);
    // The word at +0xC of the state row names the class to move with; the rows above left it alone
    // and got default_class.
    level.set_u32(word(b + bh::state_row) + 0xC, own);
    want(4, 0, 5);
    update();
    ASSERT_FALSE(log.gravity.empty());
    EXPECT_EQ(log.gravity[0], -7.0f);
}

TEST_F(UpdateTest, WithoutCollisionMovementTheActorJumps) {
    level.set_u32(b + bh::after_move_hook, after_move_at);
    set_flags(a, ac::model_ready);
    want(12, 3, 5);
    update();
    // Without the collision flag the wanted point is taken over as it stands, height included, and
    // the floor triangle, the region triggers and the hook are all left out.
    EXPECT_VEC_EQ(vec(a + ac::position), 12, 3, 5);
    EXPECT_EQ(word(a + ac::floor_tri), std_level->tri(Std::flat_a)) << "no collision move";
    EXPECT_TRUE(log.gravity.empty());
    EXPECT_TRUE(region_calls().empty());
    EXPECT_TRUE(log.after_move.empty());

    // The same with no current state.
    SetUp();
    // The collision flag is still set here, so the missing state row alone is enough to make the
    // actor jump.
    level.set_u32(b + bh::state_row, 0);
    want(12, 3, 5);
    update();
    EXPECT_VEC_EQ(vec(a + ac::position), 12, 3, 5);
    EXPECT_TRUE(log.gravity.empty());

    // With both, the move collides and the after-move hook follows.
    SetUp();
    level.set_u32(b + bh::after_move_hook, after_move_at);
    want(4, 0, 5);
    update();
    EXPECT_VEC_EQ(vec(a + ac::position), 4, 0, 5);
    ASSERT_EQ(log.after_move.size(), 1u);
    EXPECT_EQ(log.after_move[0], (std::array<uint32_t, 3>{a, b, default_class}));
}

TEST_F(UpdateTest, TouchTriggerOnTheActorHit) {
    uint32_t other = level.alloc(ac::size);
    kalvo::write_u8(rdram, other, 1);
    log.hit_actor = other;
    want(4, 0, 5);
    update();
    auto touched = fakes.calls_of("trig_fire_for_actor");
    ASSERT_EQ(touched.size(), 1u);
    // The trigger belongs to the actor that was hit; the moving actor is passed last, as the one
    // that caused it.
    EXPECT_EQ(touched[0].a[0], other);
    EXPECT_EQ(touched[0].a[1], 0x20u);
    EXPECT_EQ(touched[0].a[2], a);

    // A hit record that is not an actor, a character's actor, or a class that
    // is no walker raises none.
    struct Row {
        const char* what;
        uint8_t other_type;
        uint32_t flags, class_id;
    } rows[] = {{"world object", 2, 0, 1}, {"character", 1, ac::character_body, 1}, {"class 4", 1, 0, 4}};
    // Each row spoils one condition and keeps the reported hit, so the silence can only come from
    // that condition.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        kalvo::write_u8(rdram, other, r.other_type);
        log.hit_actor = other;
        set_flags(a, ac::model_ready | ac::collision_move | r.flags);
        level.set_u32(a + ac::class_record, level.class_record(r.class_id));
        want(4, 0, 5);
        update();
        EXPECT_TRUE(fakes.calls_of("trig_fire_for_actor").empty());
    }
}

TEST_F(UpdateTest, FrozenOrUnreadyActorsAreUntouched) {
    box_table();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "frozen world" : "not ready");
        SetUp();
        box_table();
        if (which == 0) level.set_u32(frozen, 1);
        else set_flags(a, ac::collision_move);
        // A marker no rebuild would give: with the box table in place, the box would start at x =
        // 1 for the actor at 2, or at 3 had it moved to 4.
        for (uint32_t i = 0; i < 6; ++i) level.set_f32(a + ac::world_box + 4 * i, 99.0f);
        want(4, 0, 5);
        update();
        EXPECT_VEC_EQ(vec(a + ac::position), 2, 0, 5);
        EXPECT_EQ(f32(a + ac::world_box), 99.0f);
        // Not even the animation table is asked for, so the update gives up before it touches the
        // cache.
        EXPECT_TRUE(fakes.calls_of("res_get").empty());
        EXPECT_TRUE(log.gravity.empty());
    }
}

TEST_F(UpdateTest, ClassesZeroAndThirteenAndCharactersKeepTheirPlace) {
    struct Row {
        const char* what;
        uint32_t class_id, flags;
    } rows[] = {{"class 0", 0, 0}, {"class 13", 13, 0}, {"character", 1, ac::character_plain}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        level.set_u32(a + ac::class_record, level.class_record(r.class_id));
        set_flags(a, ac::model_ready | ac::collision_move | r.flags);
        want(4, 0, 5);
        update();
        // The wanted point is (4, 0, 5) and the collision flag is set, yet the actor stays where
        // place() put it.
        EXPECT_VEC_EQ(vec(a + ac::position), 2, 0, 5);
        EXPECT_TRUE(log.gravity.empty());
        EXPECT_TRUE(fakes.calls_of("world_actor_contacts").empty());
    }
}

TEST_F(UpdateTest, TiltsFollowTheFloor) {
    // Half-angle sine and cosine: as a quaternion (s, 0, 0, c) they make a turn of 0.2 about x.
    const float s = std::sin(0.1f), c = std::cos(0.1f);
    struct Row {
        const char* what;
        uint32_t class_flags;
        uint16_t type;
        int8_t state;
        uint32_t grounded, flags;
        uint16_t tri_flags;
        double body_t;       // the body tilt's step toward the floor's ask; -1 upright at once
        bool body_unchanged;
    } rows[] = {
        {"no smoothing flag: the body keeps its tilt", 0, 0, 0, 1, 0, 0, 0, true},
        {"on the ground", 4, 0, 0, 1, 0, 0, 0.5, false},
        {"in the air", 4, 0, 0, 0, 0, 0, 0.125, false},
        {"airborne flag", 4, 0, 0, 1, ac::tilt_in_air, 0, 0.125, false},
        {"type 1000 in state 2: upright", 4, 1000, 2, 1, 0, 0, -1, false},
        {"fixed: no tilt at all", 4, 0, 0, 1, ac::fixed, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        grounded = r.grounded;
        floor_asks[0] = s, floor_asks[3] = c;
        level.set_u32(a + ac::class_record, level.class_record(1, 0, 0));
        // Overwrites the class flags at +4 of the fresh record; bit 4 is the one that lets the
        // body tilt follow the floor.
        level.set_u32(word(a + ac::class_record) + 4, r.class_flags);
        kalvo::write_u16(rdram, a + ac::type_code, r.type);
        kalvo::write_u8(rdram, b + bh::state, static_cast<uint8_t>(r.state));
        // A tilted body that should come upright, a floor tilt at rest.
        level.set_floats(a + ac::body_tilt, {0, 0, 0, 1});
        set_flags(a, ac::model_ready | ac::collision_move | r.flags);
        update();
        // V3 serves as a holder for three of the four components: x is the quaternion's x, y its
        // z, and z its w.
        V3 floor{f32(a + ac::floor_tilt), f32(a + ac::floor_tilt + 8), f32(a + ac::floor_tilt + 12)};
        if ((r.flags & ac::fixed) != 0) {
            EXPECT_EQ(floor.x, 0.0);
            EXPECT_EQ(floor.z, 1.0);
        } else {
            // 0.25 of the way from upright toward the ask (a 0.1-radian half-angle).
            EXPECT_NEAR(floor.x, std::sin(0.025), 1e-4);
            EXPECT_NEAR(floor.z, std::cos(0.025), 1e-4);
        }
        double bx = f32(a + ac::body_tilt), bw = f32(a + ac::body_tilt + 12);
        if (r.body_unchanged) {
            EXPECT_EQ(bx, 0.0);
            EXPECT_EQ(bw, 1.0);
        } else if (r.body_t < 0) {
            EXPECT_EQ(bx, 0.0);
            EXPECT_EQ(bw, 1.0);
            EXPECT_EQ(f32(a + ac::body_tilt + 4), 0.0f);
        } else {
            // The step scales the 0.1 half-angle: 0.05 on the ground at rate 0.5, 0.0125 in the
            // air at rate 0.125.
            EXPECT_NEAR(bx, std::sin(0.1 * r.body_t), 1e-4);
            EXPECT_NEAR(bw, std::cos(0.1 * r.body_t), 1e-4);
        }
    }
    // A triangle with a level asks the body to stand upright.
    SetUp();
    floor_asks[0] = s, floor_asks[3] = c;
    level.set_u32(word(a + ac::class_record) + 4, 4);
    kalvo::write_u16(rdram, word(a + ac::floor_tri) + 2, 1);
    // The floor still asks for 0.1, but the halfword at +2 of the triangle turns the target
    // upright. From 0.1 the body goes half the way toward 0, which gives 0.05.
    level.set_floats(a + ac::body_tilt, {s, 0, 0, c});
    update();
    EXPECT_NEAR(f32(a + ac::body_tilt), std::sin(0.05), 1e-4);
}

TEST_F(UpdateTest, DefaultTransformBuildsTheWorldMatrixAndBox) {
    box_table();
    // Extra rotation, heading and body tilt all about y: their angles add up.
    const double ex = 0.1, tilt = 0.05, heading = 0.4;
    level.set_floats(a + ac::extra_rotation, {0, float(std::sin(ex)), 0, float(std::cos(ex))});
    level.set_floats(a + ac::body_tilt, {0, float(std::sin(tilt)), 0, float(std::cos(tilt))});
    level.set_f32(a + ac::heading, float(heading));
    level.set_floats(a + ac::scale, {2, 3, 4});
    // The fixed flag keeps the update from changing the body tilt set above, so the expected angle
    // stays exact.
    set_flags(a, ac::model_ready | ac::fixed);
    update();
    // The two quaternions hold half-angles and count double, while the heading is a full angle:
    // 0.2 + 0.4 + 0.1 = 0.7.
    const double t = 2 * ex + heading + 2 * tilt, c = std::cos(t), s = std::sin(t);
    // Four rows of four. The model's second axis becomes world depth and takes the z scale 4, its
    // third becomes height and takes the y scale 3, and the last row is the actor's position.
    const double want[16] = {2 * c, 0, -2 * s, 0, 4 * s, 0, 4 * c, 0, 0, 3, 0, 0, 2, 0, 5, 1};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(f32(a + ac::world_matrix + 4 * i), want[i], 1e-5) << i;
    // The world box: the model box's corners through that matrix.
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    // All eight corners are needed: after a turn, the extremes may come from any of them and not
    // just from the model's own minimum and maximum.
    for (double x : {-1.0, 1.0})
        for (double y : {0.0, 3.0})
            for (double z : {-2.0, 2.0}) {
                double wx = x * want[0] + y * want[4] + z * want[8] + want[12];
                double wy = x * want[1] + y * want[5] + z * want[9] + want[13];
                min_x = std::min(min_x, wx), max_x = std::max(max_x, wx);
                min_y = std::min(min_y, wy), max_y = std::max(max_y, wy);
            }
    EXPECT_NEAR(f32(a + ac::world_box), min_x, 1e-4);
    EXPECT_NEAR(f32(a + ac::world_box + 4), min_y, 1e-4);
    EXPECT_NEAR(f32(a + ac::world_box + 12), max_x, 1e-4);
    EXPECT_NEAR(f32(a + ac::world_box + 16), max_y, 1e-4);
    // Each table taken from the cache during the update must have been given back by its end.
    EXPECT_EQ(cache->outstanding(), 0);

    // Without the table in the cache the matrix and box keep last frame's values.
    SetUp();
    for (uint32_t i = 0; i < 16; ++i) level.set_f32(a + ac::world_matrix + 4 * i, 7.0f);
    set_flags(a, ac::model_ready | ac::fixed);
    update();
    EXPECT_EQ(f32(a + ac::world_matrix), 7.0f);
}

}  // namespace
}  // namespace actor_test
