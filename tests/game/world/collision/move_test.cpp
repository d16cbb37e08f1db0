// The move with collision: hook passes and their limits, hit counting, the
// physics step, floor following, the floor snap, and the class presets filled
// from the game's set-up table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "collision_fixture.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace collision_test {
namespace move_test {

using world_test::fbits;
using Std = fh_test::StandardLevel;

// Checks the move around its hooks by replacing them with test functions that write their result
// into the move request. A test lists hooks, fills a class record, places the mover and calls the
// move, which runs the listed hooks in each pass; then the mover, the query record and the call
// counts are read. Hook functions find the running fixture through g_hooks, set before a test and
// cleared after it. With an empty or passive list, the same set-up isolates physics, floor
// following and the snap, and the last test fills the class presets from a table.
constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8, hook_list = 0x800B1F80;

// The test hooks: what each does, and how often it ran.
struct Hooks {
    // Called with the memory and the address of the move request. An empty slot makes a hook that
    // is counted but reports nothing.
    std::function<void(uint8_t*, uint32_t)> act[3];
    int calls[3] = {};
};
// The game calls hooks as plain functions that carry no state, so they reach the fixture through
// this pointer. It must be set before a move runs a hook.
Hooks* g_hooks = nullptr;
// The template gives each slot a function of its own, so that three addresses can be told apart by
// index.
template <int I>
void hook(uint8_t* rdram, kalvo_context* ctx) {
    ++g_hooks->calls[I];
    // r4 carries the first argument, here the address of the move request.
    if (g_hooks->act[I]) g_hooks->act[I](rdram, static_cast<uint32_t>(ctx->r4));
}
// Must pair with the functions registered in the fixture's code member: address i leads to
// hook<i>, and use_hooks() picks by the same index.
constexpr uint32_t hook_at[3] = {0x00300000, 0x00300010, 0x00300020};

class MoveTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        g_hooks = &hooks;
        level.set_u32(query_pointer, default_query);
        mover = level.alloc(872);
        cls = scratch + 0x100;
    }
    // The Hooks object dies with the fixture, so the pointer must not outlive it.
    void TearDown() override { g_hooks = nullptr; }

    // The hook list: these test hooks in order.
    void use_hooks(std::initializer_list<int> which) {
        uint32_t at = hook_list;
        for (int i : which) level.set_u32(at, hook_at[i]), at += 4;
        // The zero ends the list. With no hooks given it is the first word, which makes the list
        // empty.
        level.set_u32(at, 0);
    }
    void set_class(uint32_t flags, uint8_t actors, uint8_t walls, uint8_t floor, float gravity = 0, float friction = 0,
                   float drag = 0, float drag_below = 0, float restitution = 0) {
        at(cls).u32(flags).u8(actors).u8(walls).u8(floor).u8(0);
        // Memory order differs from the parameter order: restitution lies at +0xC, between gravity
        // and friction. Swapping them here would give a class that bounces instead of one that
        // rubs.
        level.set_floats(cls + 8, {gravity, restitution, friction, drag, drag_below});
    }
    // Sets type, position and triangle alone. Velocity and the other mover words keep what the
    // last move left, so tests that depend on them write them again.
    void place(uint8_t type, float x, float y, float z, uint32_t tri = 0) {
        kalvo::write_u8(rdram, mover, type);
        set_vec(mover + 4, x, y, z);
        level.set_u32(mover + 0x10, tri);
    }
    uint32_t move(float x, float y, float z, uint32_t with = 0) {
        // Without an explicit class the record filled by set_class() is used; the preset test
        // passes a preset's address instead.
        return call(game::coll_move, {mover, fbits(x), fbits(y), fbits(z), with ? with : cls}).v0;
    }
    V3 position() const { return vec(mover + 4); }
    V3 velocity() const { return vec(mover + 0x18); }
    // A hook's hit: fraction, code, contact and slide target.
    static void hit(uint8_t* rdram, uint32_t mr, float fraction, uint32_t code, V3 contact, V3 slide) {
        // The code decides how the pass ends: 1 goes on without counting, 2 counts and stops, 3
        // counts and goes on until the class limit, 4 and above stop without moving the mover.
        kalvo::write_f32(rdram, mr + 8, fraction);
        kalvo::write_u32(rdram, mr + 0xC, code);
        kalvo::write_f32(rdram, mr + 0x28, float(contact.x));
        kalvo::write_f32(rdram, mr + 0x2C, float(contact.y));
        kalvo::write_f32(rdram, mr + 0x30, float(contact.z));
        kalvo::write_f32(rdram, mr + 0x1C, float(slide.x));
        kalvo::write_f32(rdram, mr + 0x20, float(slide.y));
        kalvo::write_f32(rdram, mr + 0x24, float(slide.z));
    }

    Hooks hooks;
    fh_test::GameSections code{{hook_at[0], hook<0>}, {hook_at[1], hook<1>}, {hook_at[2], hook<2>}};
    uint32_t mover = 0, cls = 0;
};

TEST_F(MoveTest, EmptyHookListReachesTheTarget) {
    use_hooks({});
    set_class(0, 0, 0, 0);
    place(2, 1, 2, 3);
    // Stale values, so that the reset checked after the move can be seen.
    level.set_u32(default_query + 0x14, 5);
    level.set_u32(default_query + 0x98, 7);
    EXPECT_EQ(move(4, 5, 6), 0u);
    EXPECT_EQ(position().x, 4);
    EXPECT_EQ(position().y, 5);
    EXPECT_EQ(position().z, 6);
    EXPECT_EQ(kalvo::read_s32(rdram, default_query + 0x14), -1) << "the query is reset";
    EXPECT_EQ(word(default_query + 0x98), 0u);
    // A target equal to the position ends the move before any hook runs.
    use_hooks({0});
    // The first move ended at (4, 5, 6), so this one has no distance to cover.
    EXPECT_EQ(move(4, 5, 6), 0u);
    EXPECT_EQ(hooks.calls[0], 0);
}

TEST_F(MoveTest, HookThatNeverCountsEndsAfterOneHundredPasses) {
    use_hooks({0});
    set_class(0, 0, 0, 0);
    place(2, 0, 0, 0);
    // The contact is the start and the slide target is the old target, so no pass makes progress.
    // Without a cap on passes this move would never end, as code 1 does not count towards the hit
    // limit.
    hooks.act[0] = [](uint8_t* rd, uint32_t mr) { hit(rd, mr, 0.5f, 1, {0, 0, 0}, {9, 0, 0}); };
    EXPECT_EQ(move(9, 0, 0), 0u);
    EXPECT_EQ(hooks.calls[0], 100);
    EXPECT_EQ(position().x, 0) << "each pass put the mover back at the contact";
}

TEST_F(MoveTest, CountedHitsStopAtTheClassLimit) {
    use_hooks({0});
    place(2, 0, 0, 0);
    // Code 3 with a slide target still ahead asks for another pass each time, so the class limit
    // alone ends the move.
    hooks.act[0] = [](uint8_t* rd, uint32_t mr) { hit(rd, mr, 0.1f, 3, {1, 0, 0}, {9, 0, 0}); };
    struct Row {
        uint32_t flags;
        uint32_t limit;
    };
    // The limit is 2 by default, 1 with flag 0x10000000 and 3 with 0x40000. The last row sets both
    // flags and still gets 3, so 0x40000 wins.
    for (const Row& r : {Row{0x10000000, 1}, Row{0, 2}, Row{0x40000, 3}, Row{0x50000000 | 0x40000, 3}}) {
        SCOPED_TRACE(r.flags);
        hooks.calls[0] = 0;
        set_class(r.flags, 0, 0, 0);
        place(2, 0, 0, 0);
        EXPECT_EQ(move(9, 0, 0), r.limit);
        EXPECT_EQ(hooks.calls[0], static_cast<int>(r.limit));
        EXPECT_EQ(position().x, 1);
    }
    // Code 2 counts and stops at once; codes 4 and up stop without moving or counting.
    set_class(0x40000, 0, 0, 0);
    for (uint32_t c : {2u, 4u, 9u}) {
        SCOPED_TRACE(c);
        hooks.calls[0] = 0;
        place(2, 0, 0, 0);
        hooks.act[0] = [c](uint8_t* rd, uint32_t mr) { hit(rd, mr, 0.1f, c, {1, 0, 0}, {9, 0, 0}); };
        EXPECT_EQ(move(9, 0, 0), c == 2 ? 1u : 0u);
        EXPECT_EQ(hooks.calls[0], 1);
        // Code 2 leaves the mover at the contact, x = 1; the higher codes leave it at the start, x
        // = 0.
        EXPECT_EQ(position().x, c == 2 ? 1 : 0);
    }
}

TEST_F(MoveTest, SkipWordEndsThePassesHookList) {
    use_hooks({0, 1});
    set_class(0, 0, 0, 0);
    place(2, 0, 0, 0);
    // Setting this word keeps the second hook from running, but as no hit was reported the move
    // still reaches its target.
    hooks.act[0] = [](uint8_t* rd, uint32_t mr) { kalvo::write_u32(rd, mr + 0x9C, 1); };
    EXPECT_EQ(move(3, 0, 0), 0u);
    EXPECT_EQ(hooks.calls[0], 1);
    EXPECT_EQ(hooks.calls[1], 0);
    EXPECT_EQ(position().x, 3);
}

TEST_F(MoveTest, LevelWallHitWithFlag100000SkipsSnapAndVerticalSpeed) {
    Std s(level);
    fh_test::ActorServicesFake services(fakes, {});
    use_hooks({0});
    const uint32_t floor = s.tri(Std::flat_a);
    hooks.act[0] = [floor](uint8_t* rd, uint32_t mr) {
        // The contact lies at y = -1, one below the flat floor, so the snap has a visible effect:
        // it raises the mover to 0.
        hit(rd, mr, 0.5f, 2, {2.5, -1, 2}, {3, 0, 2});
        // Names the triangle that was hit, in the query, as the hook is expected to do; the level
        // flat floor plays the wall here.
        kalvo::write_u32(rd, kalvo::read_u32(rd, query_pointer) + 0x98, floor);
    };
    for (uint32_t stop : {0u, 0x100000u}) {
        SCOPED_TRACE(stop);
        set_class(stop | 0x800 | 0x1000, 0, 1, 1, -1.0f);
        place(2, 2, 0, 2, floor);
        // The round before may leave a vertical speed, which would shift the value expected below.
        set_vec(mover + 0x18, 0, 0, 0);
        EXPECT_EQ(move(3, 0, 2), 1u);
        EXPECT_EQ(position().x, 2.5);
        EXPECT_EQ(position().y, stop ? -1 : 0) << "raised onto the floor only without the flag";
        // Gravity -1 acting on a speed of 0 leaves -1. The climb replaces that with 0 unless flag
        // 0x100000 is set.
        EXPECT_EQ(velocity().y, stop ? -1 : 0) << "the climb sets the vertical speed only without the flag";
    }
}

TEST_F(MoveTest, PresetsKeepTheStandingOnWordAndActorFlags) {
    use_hooks({});
    struct Row {
        uint32_t cls;
        uint8_t type;
        bool keeps;
    };
    // The fourth row is an actor with a preset that keeps nothing; the last is a mover of type 2,
    // which loses the standing-on word but not its flags.
    const Row rows[] = {{0x800EA268, 1, true}, {0x800EA448, 1, true}, {0x800EA618, 1, true},
                        {0x800EA678, 1, false}, {0x800EA328, 2, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.cls);
        place(r.type, 0, 0, 0);
        level.set_u32(mover + 0x30, 0x1234);
        level.set_u32(mover + 0x168, 0xFFFFFFFF);
        move(1, 0, 0, r.cls);
        EXPECT_EQ(word(mover + 0x30), r.keeps ? 0x1234u : 0u);
        // 0xFFFE7FFF is all ones less 0x18000: just the two bits 0x8000 and 0x10000 are cleared,
        // and for type 1 only.
        EXPECT_EQ(word(mover + 0x168), r.keeps || r.type != 1 ? 0xFFFFFFFFu : 0xFFFE7FFFu);
    }
}

// The physics step in single precision, in the order the move takes it.
struct Step {
    float v[3], target[3];
};
// Mirrors the game's arithmetic for an exact comparison. Regrouping a sum or product, or computing
// in double, may change the last bit and fail the test.
Step reference_step(const float v0[3], const float target0[3], float gravity, float drag, float dt) {
    float d = 1.0f * drag;
    const float limit = 0.9f / dt;
    // Caps the drag so that one step removes at most 90 percent of the speed. With drag 5 and dt
    // 0.5 the cap is 1.8, and a speed of 1.25 becomes 1.25 - 2.25 * 0.5 = 0.125 instead of
    // reversing.
    if (limit < d) d = limit;
    float a[3] = {-v0[0] * d, -v0[1] * d + gravity, -v0[2] * d};
    // An infinite speed times a drag of 0 would be NaN, so the case without drag sets the
    // acceleration directly.
    if (d == 0.0f) a[0] = 0, a[1] = gravity, a[2] = 0;
    Step s{};
    for (int i = 0; i < 3; ++i) {
        // The displacement is added to the requested target, not to the position, so the physics
        // step comes on top of the caller's own move.
        s.target[i] = target0[i] + (0.5f * dt * a[i] + v0[i]) * dt;
        s.v[i] = v0[i] + a[i] * dt;
    }
    return s;
}

TEST_F(MoveTest, PhysicsStepAgreesBitForBitWithSinglePrecision) {
    Std s(level);
    use_hooks({});
    const uint32_t t = s.tri(Std::flat_a);
    kalvo::write_u16(rdram, t + 2, 0x1);
    // The mover stands at y = 1, below this height of 3, so the row that gives the mover this
    // triangle uses drag_below. The rows without a triangle use drag.
    level.set_f32(level.surface(0) + 0x20, 3.0f);  // the level height above the mover
    struct Row {
        const char* what;
        float drag, drag_below, frame;
        uint32_t tri;
        // The drag expected to be chosen, before the limit: the 5.0 row relies on reference_step()
        // to cut it to 1.8.
        float used_drag;
    };
    const Row rows[] = {
        {"plain drag", 0.3f, 0.3f, 0.5f, 0, 0.3f},
        {"drag limited by the time step", 5.0f, 5.0f, 0.5f, 0, 5.0f},
        {"drag below the level height", 0.3f, 0.7f, 1.0f, t, 0.7f},
        {"no drag", 0.0f, 0.0f, 0.75f, 0, 0.0f},
    };
    const float v0[3] = {1.25f, 2.5f, -0.75f}, p0[3] = {1.0f, 1.0f, 1.0f}, target0[3] = {2.0f, 1.0f, 1.5f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        level.set_f32(0x800AB698, r.frame);
        set_class(0x800, 0, 0, 0, -1.5f, 0, r.drag, r.drag_below);
        place(2, p0[0], p0[1], p0[2], r.tri);
        set_vec(mover + 0x18, v0[0], v0[1], v0[2]);
        move(target0[0], target0[1], target0[2]);
        const Step want = reference_step(v0, target0, -1.5f, r.used_drag, r.frame);
        for (int i = 0; i < 3; ++i) {
            // Compares bit patterns, so that even a last-place difference or the sign of a zero
            // shows.
            EXPECT_EQ(std::bit_cast<uint32_t>(f32(mover + 0x18 + 4 * i)), std::bit_cast<uint32_t>(want.v[i])) << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(f32(mover + 4 + 4 * i)), std::bit_cast<uint32_t>(want.target[i])) << i;
            EXPECT_EQ(f32(default_query + 0xD4 + 4 * i), want.v[i]) << "the query keeps the new velocity";
        }
    }
    // Without drag the acceleration is (0, g, 0) exactly, even for an infinite speed.
    level.set_f32(0x800AB698, 1.0f);
    set_class(0x800, 0, 0, 0, -2.0f);
    place(2, 0, 0, 0);
    set_vec(mover + 0x18, std::numeric_limits<float>::infinity(), 1, 0);
    move(0, 0, 0);
    EXPECT_EQ(f32(default_query + 0xD4), std::numeric_limits<float>::infinity());
    // 1 + (-2) * 1 = -1: the finite components must stay clean beside the infinite one.
    EXPECT_EQ(f32(default_query + 0xD8), -1.0f);
    EXPECT_EQ(f32(default_query + 0xDC), 0.0f);
}

TEST_F(MoveTest, GroundedWalkUpTheSlopeKeepsItsLengthOnThePlane) {
    Std s(level);
    fh_test::ActorServicesFake services(fakes, {});
    use_hooks({});
    set_class(0x1000, 0, 0, 1);
    // Flat ground: the plan step of 1 stays 1.
    place(2, 2, 0, 2, s.tri(Std::flat_a));
    move(3, 0, 2);
    EXPECT_EQ(position().x, 3);
    // Up the 45-degree slope: the step runs along the plane with length 1.
    place(2, 12, 2, 5, s.tri(Std::slope_a));
    // The slope is the plane y = x - 10, so at x = 13 it stands at 3 and the target's y = 2 lies
    // under it. Following the floor turns the plan step of 1 into about 0.707 in both x and y.
    move(13, 2, 5);
    const V3 p = position();
    EXPECT_NEAR(length(sub(p, {12, 2, 5})), 1.0, 1e-6);
    EXPECT_NEAR(p.x, 12 + std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(p.y, p.x - 10, 1e-6) << "on the plane";
    EXPECT_EQ(p.z, 5);
    EXPECT_GE(services.count("actor_floor_height"), 1u);
    // A target above the plane leaves the mover ungrounded, the target as it was.
    place(2, 12, 2, 5, s.tri(Std::slope_a));
    // At x = 13 the plane is at 3, and the target's 4 is above it.
    move(13, 4, 5);
    EXPECT_EQ(position().x, 13);
    EXPECT_EQ(position().y, 4);
}

TEST_F(MoveTest, WallsGroundOnlyWithTheClassFlagOrTheClassAnswer) {
    Std s(level);
    // The fake answers 1 for class 7 and 0 for class 8, the ids given to the two records below.
    fh_test::ActorServicesFake services(fakes, {{7, 1}, {8, 0}});
    use_hooks({});
    const uint32_t yes = level.class_record(7), no = level.class_record(8);
    struct Row {
        const char* what;
        uint32_t flags, class_record;
        bool grounded;
    };
    const Row rows[] = {
        {"class flag 0x2000", 0x2000, no, true},
        {"the class answers yes", 0, yes, true},
        {"the class answers no", 0, no, false},
        {"no class record", 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        set_class(0x1000 | r.flags, 0, 0, 1);
        place(1, 12.5f, 5, 2.5f, s.tri(Std::wall));
        level.set_u32(mover + 0x14, r.class_record);
        move(13, 4, 2.5f);
        // A grounded mover keeps its y of 5 on the wall's triangle; otherwise it drops to the
        // target's 4.
        EXPECT_EQ(position().y, r.grounded ? 5 : 4);
    }
    // Three of the four rows lack the flag. The row without a class record is among them, so the
    // question is asked even then.
    EXPECT_EQ(services.count("class_bflags_0001"), 3u) << "asked only without the class flag";
}

TEST_F(MoveTest, HitsAreLeftInTheQueryAndChooseTheFloorSnap) {
    Std s(level);
    fh_test::ActorServicesFake services(fakes, {});
    use_hooks({0});
    const uint32_t floor = s.tri(Std::flat_a);
    struct Row {
        const char* what;
        // 0x08 is where an actor contact is kept and 0x9C where a wall contact is, so this choice
        // tells the move which kind of hit it was.
        uint32_t out;  // where the hook points the position out-pointer (query offset, 0 none)
        uint8_t actors, walls;
        float y;  // after the snap: the target's height kept (0) or the mover's own (1.5)
    };
    const Row rows[] = {
        {"an actor hit of a class that does not stand on actors keeps the target", 0x08, 2, 1, 0},
        {"an actor hit of a class that stands on actors keeps its height", 0x08, 1, 1, 1.5f},
        {"a wall hit of a class that does not climb walls keeps the target", 0x9C, 1, 2, 0},
        {"a wall hit of a class that climbs walls keeps its height", 0x9C, 2, 1, 1.5f},
        {"no recorded hit keeps its height", 0, 2, 2, 1.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        hooks.act[0] = [&r](uint8_t* rd, uint32_t mr) {
            const uint32_t q = kalvo::read_u32(rd, query_pointer);
            hit(rd, mr, 0.5f, 2, {2.5, 1.5, 2}, {3, 0, 2});
            // The request holds pointers saying where to store the position (+0x34), the triangle
            // (+0x38) and a word (+0x3C), and the word itself at +0x40. The move stores through
            // them, so a 0 position pointer means no contact is recorded.
            kalvo::write_u32(rd, mr + 0x34, r.out ? q + r.out : 0);
            kalvo::write_u32(rd, mr + 0x38, q + 0x04);
            kalvo::write_u32(rd, mr + 0x3C, q);
            kalvo::write_u32(rd, mr + 0x40, 0xAC7);
        };
        set_class(0x1000, r.actors, r.walls, 1);
        place(2, 2, 0, 2, floor);
        level.set_u32(default_query + 0x0C, 0);
        EXPECT_EQ(move(3, 0, 2), 1u);
        EXPECT_EQ(position().y, r.y);
        EXPECT_EQ(word(default_query), 0xAC7u) << "the word the hook gave";
        EXPECT_EQ(word(default_query + 0x04), floor) << "the mover's triangle at the hit";
        if (r.out != 0) {
            EXPECT_EQ(f32(default_query + r.out), 2.5f) << "the mover's position at the hit";
            EXPECT_EQ(f32(default_query + r.out + 4), 1.5f);
        }
    }
}

TEST_F(MoveTest, GroundFrictionAndTheObjectSweep) {
    Std s(level);
    fh_test::ActorServicesFake services(fakes, {});
    use_hooks({0});
    V3 step{};
    // Reports no hit; it copies the step out of the request while the move runs, since the move's
    // result would not show where the sweep began.
    hooks.act[0] = [&](uint8_t* rd, uint32_t mr) {
        step = {kalvo::read_f32(rd, mr + 0x58), kalvo::read_f32(rd, mr + 0x5C), kalvo::read_f32(rd, mr + 0x60)};
    };
    // A grounded physics move scales the velocity by the base less the friction (never below 0).
    for (float friction : {0.25f, 2.0f}) {
        SCOPED_TRACE(friction);
        set_class(0x800 | 0x1000, 0, 0, 1, 0, friction);
        place(2, 2, 0, 2, s.tri(Std::flat_a));
        set_vec(mover + 0x18, 2, 0, 0);
        move(2, 0, 2);
        // The factor is 1 - friction: 2 * 0.75 = 1.5. With friction 2 it would be -1, and the
        // floor at 0 keeps the mover from being driven backwards.
        EXPECT_EQ(velocity().x, friction < 1 ? 1.5 : 0);
        EXPECT_EQ(position().x, 4) << "the step was taken before the friction";
    }
    // An object of kind 0x70 with a target sweeps from the start of its update to
    // where it is, without physics.
    set_class(0x800, 0, 0, 0, -1.0f);
    place(2, 5, 0, 0);
    kalvo::write_u16(rdram, mover + 2, 0x70);
    level.set_u32(mover + 0x110, 1);
    // The position at the start of the update. From x = 1 to the present 5 the sweep is a step of
    // 4, and the requested (9, 9, 9) is ignored.
    set_vec(mover + 0x140, 1, 0, 0);
    set_vec(mover + 0x18, 0, 0, 0);
    move(9, 9, 9);
    EXPECT_EQ(step.x, 4);
    EXPECT_EQ(step.y, 0);
    EXPECT_EQ(position().x, 5);
    EXPECT_EQ(velocity().y, 0) << "no gravity";
    // Without a target it is an ordinary move.
    level.set_u32(mover + 0x110, 0);
    place(2, 5, 0, 0);
    move(9, 9, 9);
    // Only x is checked: physics is on again here, so gravity also shifts y.
    EXPECT_EQ(position().x, 9);
}

TEST_F(MoveTest, InitTablesFillThePresetsFromTheSection1View) {
    fh_test::map_section1_view();
    // Points the query elsewhere first, so the check below proves that the call sets the pointer
    // itself.
    level.set_u32(query_pointer, scratch);
    // An entry is ten words: the preset's address, its flags, three responses and five floats. An
    // address of 0 ends the table.
    at(0x00414C28)
        .u32(0x800EA268).u32(0x1800).u32(0x102).u32(3).u32(0xFF)
        .f32(-9.5f).f32(0.5f).f32(0.25f).f32(0.125f).f32(2.0f)
        .u32(0x800EA678).u32(0x200000).u32(1).u32(0).u32(1)
        .f32(-1).f32(0).f32(0).f32(0).f32(0)
        .u32(0);
    level.set_u32(default_query + 0x14, 3);
    call(game::coll_init_tables);
    EXPECT_EQ(word(query_pointer), default_query);
    EXPECT_EQ(kalvo::read_s32(rdram, default_query + 0x14), -1) << "each entry resets the query";
    EXPECT_EQ(word(0x800EA268), 0x1800u);
    // The table gives a full word but the preset keeps one byte, so 0x102 becomes 2. In the same
    // way 0xFF in the floor response reads as -1, being signed.
    EXPECT_EQ(kalvo::read_u8(rdram, 0x800EA26C), 2u) << "the low byte";
    EXPECT_EQ(kalvo::read_u8(rdram, 0x800EA26D), 3u);
    EXPECT_EQ(kalvo::read_s8(rdram, 0x800EA26E), -1);
    EXPECT_EQ(f32(0x800EA270), -9.5f);
    EXPECT_EQ(f32(0x800EA274), 0.5f);
    EXPECT_EQ(f32(0x800EA278), 0.25f);
    EXPECT_EQ(f32(0x800EA27C), 0.125f);
    EXPECT_EQ(f32(0x800EA280), 2.0f);
    EXPECT_EQ(word(0x800EA678), 0x200000u);
    EXPECT_EQ(f32(0x800EA680), -1.0f);
    // The next preset slot, 0x20 after the first. No entry names it, so it must stay as it was.
    EXPECT_EQ(word(0x800EA288), 0u) << "the table ended before it";
}

}  // namespace
}  // namespace collision_test
