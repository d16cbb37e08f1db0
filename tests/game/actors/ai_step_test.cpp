// The AI step's frame (the order of its steps as a call log over faked steps,
// the freeze, the snapshots, the countdown), the sensing bits over a table of
// triangles, surfaces and heights (the character services and floor queries
// faked), the damaging floor's messages frame by frame, and the relation record.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace ai_step_test {

namespace ac = game::actor;
namespace bh = game::behaviour;

constexpr uint32_t think_at = 0x00300000, handler_at = 0x00300010;
constexpr uint32_t near_floor = 0x800A88F8, damage_rate = 0x800A88FC;

// What happened, in order: the faked steps by name, the think hook as "think".
std::vector<std::string>* g_log = nullptr;
// What the think hook saw of its behaviour's snapshot, and what it does: move
// the actor by +10 in x.
struct ThinkSeen {
    float snapshot_x, wanted_x;
};
std::vector<ThinkSeen>* g_think = nullptr;
void think(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = static_cast<uint32_t>(ctx->r4), b = static_cast<uint32_t>(ctx->r5);
    g_log->push_back("think");
    g_think->push_back({kalvo::read_f32(rdram, b + bh::snapshot), kalvo::read_f32(rdram, b + bh::wanted)});
    kalvo::write_f32(rdram, a + ac::position, kalvo::read_f32(rdram, a + ac::position) + 10.0f);
    kalvo::write_f32(rdram, a + ac::heading, 0.75f);
}

// The messages the actor's handler receives: {actor, behaviour, five words}.
struct Received {
    uint32_t actor, behaviour, party;
    int32_t amount;
    uint32_t reach, kind, extra;
};
std::vector<Received>* g_received = nullptr;
bool g_rearm = false;  // the handler re-arms the floor damage once
void handler(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = static_cast<uint32_t>(ctx->r6), b = static_cast<uint32_t>(ctx->r5);
    g_received->push_back({static_cast<uint32_t>(ctx->r4), b, kalvo::read_u32(rdram, m), kalvo::read_s32(rdram, m + 4),
                           kalvo::read_u32(rdram, m + 8), kalvo::read_u32(rdram, m + 12), kalvo::read_u32(rdram, m + 16)});
    if (g_rearm) {
        kalvo::write_u32(rdram, b + bh::flags, kalvo::read_u32(rdram, b + bh::flags) | bh::floor_damage_armed);
        g_rearm = false;
    }
}

// An actor with a state table, a think hook and a message handler.
class ActorCoreTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        log.clear();
        think_seen.clear();
        received.clear();
        g_log = &log;
        g_think = &think_seen;
        g_received = &received;
        g_rearm = false;
        use_code({{think_at, think}, {handler_at, handler}});
        level.set_f32(frame_time_factor, 0.5f);
        a = level.alloc(ac::size);
        b = a + ac::behaviour;
        kalvo::write_u8(rdram, a, 1);
        level.set_floats(a + ac::position, {1, 2, 3});
        level.set_f32(a + ac::heading, 0.25f);
        level.set_u32(b + bh::state_table, level.alloc(64));
        level.set_u32(b + bh::think_hook, think_at);
        level.set_u32(b + bh::message_hook, handler_at);
        level.set_floats(b + bh::snapshot, {9, 9, 9});
    }
    void TearDown() override {
        g_log = nullptr;
        g_think = nullptr;
        g_received = nullptr;
    }

    uint32_t a = 0, b = 0;
    std::vector<std::string> log;
    std::vector<ThinkSeen> think_seen;
    std::vector<Received> received;
};

// The AI step over faked steps, each logged by name.
class AiStepTest : public ActorCoreTest {
protected:
    void SetUp() override {
        ActorCoreTest::SetUp();
        if (!first_set_up()) return;
        for (const char* name : {"actor_stop_attached_sound", "actor_sense_surroundings", "actor_physics_step"})
            fakes.fake(name).args({"actor", "behaviour"}).then([name](uint8_t*, kalvo_context*) {
                g_log->push_back(name);
            });
        // The state step runs the frame at twice the speed.
        fakes.fake("actor_state_step").args({"actor", "behaviour"}).then([](uint8_t* r, kalvo_context*) {
            g_log->push_back("actor_state_step");
            kalvo::write_f32(r, frame_time_factor, 2.0f * kalvo::read_f32(r, frame_time_factor));
        });
    }
    void step() {
        level.set_f32(frame_time_factor, 0.5f);
        call(game::actor_ai_step, {a, b});
    }
};

using Log = std::vector<std::string>;

TEST_F(AiStepTest, TheFrameOfThinkingInOrderWithTheSnapshotsByClass) {
    struct Case {
        int32_t class_id;  // -1: no class record
        uint32_t actor_flags;
        Log steps;
        float seen_snapshot_x;  // by the think hook
    } cases[] = {
        {1, ac::collision_move, {"actor_sense_surroundings", "actor_physics_step", "think", "actor_state_step"}, 9},
        {1, 0, {"actor_sense_surroundings", "think", "actor_state_step"}, 9},
        {-1, 0, {"actor_sense_surroundings", "think", "actor_state_step"}, 9},
        {2, ac::collision_move, {"actor_sense_surroundings", "actor_physics_step", "think", "actor_state_step"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_id);
        SetUp();
        fakes.clear_calls();
        if (c.class_id >= 0) level.set_u32(a + ac::class_record, level.class_record(static_cast<uint32_t>(c.class_id)));
        set_flags(a, c.actor_flags);
        level.set_f32(b + bh::state_time, 1.0f);
        step();
        EXPECT_EQ(log, c.steps);
        ASSERT_EQ(think_seen.size(), 1u);
        EXPECT_EQ(think_seen[0].snapshot_x, c.seen_snapshot_x);
        EXPECT_EQ(think_seen[0].wanted_x, 1.0f) << "the wanted position starts where the actor is";
        EXPECT_VEC_EQ(vec(b + bh::wanted), 1, 2, 3);
        // A platform shows where it was; every other class where the think hook moved it.
        const float shown_x = c.class_id == 2 ? 1.0f : 11.0f;
        EXPECT_VEC_EQ(vec(b + bh::snapshot), shown_x, 2, 3);
        EXPECT_EQ(f32(b + bh::snapshot_yaw), c.class_id == 2 ? 0.25f : 0.75f);
        EXPECT_EQ(f32(b + bh::state_time), 1.5f);
        for (const fh_test::FakeCall& call : fakes.calls()) {
            EXPECT_EQ(call.a[0], a) << call.name;
            EXPECT_EQ(call.a[1], b) << call.name;
        }
    }
}

TEST_F(AiStepTest, FreezeAndNoTableStopTheThinkingButNotTheSoundCheck) {
    // The attached entry's channel has stopped (its sound word is -1).
    const uint32_t entry = level.alloc(36);
    level.set_u32(entry + 0xC, 0xFFFFFFFF);
    level.set_u32(b + bh::attached_sound, entry);
    kalvo::write_u8(rdram, b + bh::freeze, 3);
    level.set_f32(b + bh::state_time, 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        log.clear();
        step();
        EXPECT_EQ(log, Log{"actor_stop_attached_sound"});
        EXPECT_EQ(byte(b + bh::freeze), 2 - frame);
        EXPECT_EQ(f32(frame_time_factor), 0.0f);
        EXPECT_EQ(f32(b + bh::state_time), 1.0f);
    }
    log.clear();
    level.set_u32(entry + 0xC, 12);  // playing: kept
    step();
    EXPECT_EQ(log, (Log{"actor_sense_surroundings", "think", "actor_state_step"}));
    EXPECT_EQ(f32(b + bh::state_time), 1.5f);

    log.clear();
    level.set_u32(entry + 0xC, 0xFFFFFFFF);
    level.set_u32(b + bh::state_table, 0);
    step();
    EXPECT_EQ(log, Log{"actor_stop_attached_sound"});
    EXPECT_EQ(f32(frame_time_factor), 0.5f);
    EXPECT_VEC_EQ(vec(b + bh::snapshot), 11, 2, 3);  // as the last step that thought left it
    EXPECT_EQ(f32(b + bh::state_time), 1.5f);
}

TEST_F(AiStepTest, TheCountdownRunsAtTheStatesSpeedAndStopsAtZero) {
    // The state step doubles the frame time: 0.5 becomes 1.0 for the countdown.
    struct Case {
        float from, to;
    } cases[] = {{1.0f, 0.0f}, {0.75f, 0.0f}, {2.5f, 1.5f}, {0.0f, 0.0f}, {-1.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SetUp();
        level.set_f32(b + bh::state_countdown, c.from);
        step();
        EXPECT_EQ(f32(b + bh::state_countdown), c.to);
    }
}

// The sensing over faked floor queries and character services.
class SensingTest : public ActorCoreTest {
protected:
    void SetUp() override {
        ActorCoreTest::SetUp();
        tri = level.alloc(32);
        surface = level.alloc(100);
        view = level.alloc(0x300);
        level.set_u32(a + ac::floor_tri, tri);
        level.set_f32(near_floor, -0.5f);
        level.set_f32(damage_rate, 1.0f);
        level.set_f32(a + ac::heading, 0.0f);
        wall_faces = 0;
        normal_z = 1.0f;
        height = 3.0f;
        surface_level = 0.0f;
        floor = 2.0f;
        on_ground = 1;
        if (first_set_up()) {
            fakes.fake("world_surface_record").args({"world", "tri"}).then([this](uint8_t*, kalvo_context* ctx) {
                kalvo::set_result_u32(ctx, surface);
            });
            fakes.fake("floor_wall_faces").then([this](uint8_t*, kalvo_context* ctx) {
                kalvo::set_result_u32(ctx, wall_faces);
            });
            fakes.fake("tri_unit_normal").then([this](uint8_t* r, kalvo_context* ctx) {
                const uint32_t n = static_cast<uint32_t>(ctx->r4);
                kalvo::write_f32(r, n, 0.0f);
                kalvo::write_f32(r, n + 4, 0.0f);
                kalvo::write_f32(r, n + 8, normal_z);
            });
            fakes.fake("actor_height").then([this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = height; });
            fakes.fake("actor_surface_param").then([this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = surface_level; });
            fakes.fake("floor_height_at").then([this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = floor; });
            fakes.fake("actor_on_ground").then([this](uint8_t*, kalvo_context* ctx) {
                kalvo::set_result_u32(ctx, on_ground);
            });
        }
    }
    void sense() {
        level.set_f32(frame_time_factor, 0.5f);
        call(game::actor_sense_surroundings, {a, b});
    }

    uint32_t tri = 0, surface = 0, view = 0;
    uint32_t wall_faces = 0, on_ground = 1;
    float normal_z = 1, height = 3, surface_level = 0, floor = 2;
};

TEST_F(SensingTest, TheBitsOfTheGroundAroundTheActor) {
    // The actor's feet at y = 2, its top at 2 + 3 = 5 (a character's top from
    // its view: 7.5); facing (0, 0, -1) at yaw 0.
    struct Case {
        const char* what;
        uint16_t tri_flags;
        uint32_t surface_flags;
        float level;
        bool character;
        uint32_t walls = 0;
        float normal_z = 1, floor = 2;
        uint32_t bits = 0;
    } cases[] = {
        {"no surface level on the triangle", 0x0, 0, 9, false},
        {"the level over the top", 0x1, 0, 5, false, 0, 1, 2, bh::level_over_top},
        {"the level in the body", 0x1, 0, 4.9f, false, 0, 1, 2, bh::level_at_body},
        {"the level at the feet", 0x1, 0, 2, false, 0, 1, 2, bh::level_at_body},
        {"the level below the feet", 0x1, 0, 1.9f, false, 0, 1, 2, bh::level_below_feet},
        {"a character's top from its view", 0x1, 0, 5, true, 0, 1, 2, bh::level_at_body},
        {"and over it", 0x1, 0, 7.5f, true, 0, 1, 2, bh::level_over_top},
        {"surface 0x20000000", 0x1, 0x20000000, 9, false, 0, 1, 2, bh::level_surface_20000000},
        {"surface 0x1000000", 0x1, 0x1000000, 9, false, 0, 1, 2, bh::level_surface_1000000},
        {"0x20000000 before 0x1000000", 0x1, 0x21000000, 9, false, 0, 1, 2, bh::level_surface_20000000},
        {"surface flags without a level", 0x0, 0x21000000, 9, false},
        {"facing into a wall", 0x10, 0, 9, false, 1, 1, 2, bh::faces_wall},
        {"facing away from it", 0x10, 0, 9, false, 1, -1, 2, 0},
        {"a wall not marked 0x10", 0x0, 0, 9, false, 1, 1, 2, 0},
        {"a marked triangle that is no wall", 0x10, 0, 9, false, 0, 1, 2, 0},
        {"a near floor of 0x100", 0x100, 0, 9, false, 0, 1, 1.25f, bh::near_floor_100},
        {"a near floor of 0x80", 0x80, 0, 9, false, 0, 1, 1.25f, bh::near_floor_80},
        {"both", 0x180, 0, 9, false, 0, 1, 1.25f, bh::near_floor_100 | bh::near_floor_80},
        {"a floor just at the limit", 0x180, 0, 9, false, 0, 1, 1.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        kalvo::write_u16(rdram, tri + 2, c.tri_flags);
        level.set_u32(surface + 0x44, c.surface_flags);
        surface_level = c.level;
        wall_faces = c.walls;
        normal_z = c.normal_z;
        floor = c.floor;
        if (c.character) {
            set_flags(a, ac::character_body);
            level.set_u32(a + 0xA54, view);
            level.set_f32(view + 0x270, 7.5f);
        }
        level.set_u32(b + bh::flags, 0xFFFFFFFF);
        sense();
        // Every bit but the sensing ones kept; the floor's arming set off a damaging floor.
        EXPECT_EQ(word(b + bh::flags), 0x7FFFC07Fu | c.bits);
    }
    // Without a triangle or a surface record only the bits are cleared, the
    // arming kept as it was.
    for (uint32_t armed : {0u, bh::floor_damage_armed}) {
        SetUp();
        level.set_u32(b + bh::flags, 0xFFFFBFFF | armed);
        surface = 0;
        sense();
        EXPECT_EQ(word(b + bh::flags), 0x7FFF807Fu | armed);
        level.set_u32(a + ac::floor_tri, 0);
        level.set_u32(b + bh::flags, 0xFFFFBFFF | armed);
        sense();
        EXPECT_EQ(word(b + bh::flags), 0x7FFF807Fu | armed);
    }
}

TEST_F(SensingTest, TheDamagingFloorSendsItsDamageAtItsInterval) {
    // Interval 2.0, rate 1.0, frame time 0.5: the accumulator gains 0.5 a frame.
    struct Case {
        const char* what;
        bool arriving;                 // armed: the actor has just stepped on
        std::vector<int> airborne;     // frames (from 1) in the air
        std::vector<int> off_ground;   // frames the character services say it is not on the ground
        bool rearm;                    // the handler re-arms at the first message
        std::vector<int> messages;
    } cases[] = {
        {"arriving", true, {}, {}, false, {2, 5, 9, 13}},
        {"starting there", false, {}, {}, false, {4, 8, 12, 16}},
        {"a two-frame jump", true, {3, 4}, {}, false, {2, 7, 11, 15}},
        {"two frames off the ground", true, {}, {3, 4}, false, {2, 7, 11, 15}},
        {"a handler that re-arms", false, {}, {}, true, {4, 5, 8, 12, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        level.set_u32(surface + 0x44, 0x80000);
        level.set_f32(surface + 0x28, 2.0f);
        kalvo::write_u16(rdram, surface + 0x50, 25);
        level.set_u32(b + bh::flags, c.arriving ? bh::floor_damage_armed : 0);
        g_rearm = c.rearm;
        std::vector<int> got;
        for (int frame = 1; frame <= 16; ++frame) {
            auto in = [frame](const std::vector<int>& frames) {
                return std::find(frames.begin(), frames.end(), frame) != frames.end();
            };
            const uint32_t f = word(b + bh::flags) & ~bh::airborne;
            level.set_u32(b + bh::flags, in(c.airborne) ? f | bh::on_platform : f);
            on_ground = in(c.off_ground) ? 0 : 1;
            const size_t before = received.size();
            sense();
            if (received.size() != before) got.push_back(frame);
            if (in(c.airborne) || in(c.off_ground)) {
                EXPECT_EQ(word(b + bh::flags) & bh::floor_damage_armed, 0u);
            }
        }
        EXPECT_EQ(got, c.messages);
        ASSERT_FALSE(received.empty());
        const Received& m = received[0];
        EXPECT_EQ(m.actor, a);
        EXPECT_EQ(m.behaviour, b);
        EXPECT_EQ(m.party, 0u);
        EXPECT_EQ(m.amount, 25);
        EXPECT_EQ(m.reach, 0x41CCCCCCu);
        EXPECT_EQ(m.kind, 0x80000u);
        EXPECT_EQ(m.extra, 0u);
    }
}

TEST_F(ActorCoreTest, TheRelationToAnotherActorsSnapshot) {
    const uint32_t other = level.alloc(ac::size) + ac::behaviour, r = level.alloc(60);
    level.set_floats(other + bh::snapshot, {0, 0, 0});
    level.set_f32(other + bh::snapshot_yaw, -3.0f);
    level.set_floats(a + ac::position, {3, 4, 0});
    level.set_f32(a + ac::heading, 3.0f);
    call(game::actor_relation_compute, {a, other, r});
    EXPECT_VEC_EQ(vec(r), 3, 4, 0);
    EXPECT_VEC_EQ(vec(r + 0x0C), 0.6f, 0.8f, 0);
    EXPECT_EQ(f32(r + 0x18), 5.0f);
    EXPECT_VEC_EQ(vec(r + 0x1C), 3, 0, 0);
    EXPECT_VEC_EQ(vec(r + 0x28), 1, 0, 0);
    EXPECT_EQ(f32(r + 0x34), 3.0f);
    EXPECT_EQ(f32(r + 0x38), 6.0f) << "unwrapped";
    // The same point: zero vectors and lengths.
    level.set_floats(other + bh::snapshot, {3, 4, 0});
    level.set_f32(other + bh::snapshot_yaw, 3.0f);
    call(game::actor_relation_compute, {a, other, r});
    for (uint32_t i = 0; i < 60; i += 4) EXPECT_EQ(word(r + i), 0u) << "word " << i;
}

}  // namespace
}  // namespace actor_test
