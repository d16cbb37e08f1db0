// What an object's contacts do: the handlers' order and rows, their release
// rules, the trail, and the hits on records (sticking, falling, stunning,
// knocking down, grabbing), the attachment to an actor and the pickup touch.
// The move with collision is the fixture's: the test sets what it hit.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "support/collision_kit.h"

namespace object_test {
namespace handlers_test {

using fh_test::ObjectDefinition;

constexpr uint16_t E_CROSS = 20, E_WALL = 21, E_RECORD = 23, E_EVERY = 25, E_FLOOR = 26, E_UPPER = 27;

class ObjectHandlerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Wall material 1, floor material 6, upper material (a wall's) 1; tier 3.
        fakes.fake("tri_wall_material").args({"tri"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, wall_material);
        });
        fakes.fake("tri_floor_material").args({"tri"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, floor_material);
        });
        fakes.fake("floor_wall_faces").args({"tri"}).returns(0);
        fakes.fake("actor_tier_of").args({"record"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, tier);
        });
        fakes.fake("obj_spawn_from_object").args({"object", "id", "mode", "flag"});
        table = outcome_table({{2, {E_CROSS}},
                               {1, {E_WALL, 0xFFFF, 0xFFFF, 1, 2}},
                               {3, {E_RECORD, 0xFFFF, 0xFFFF, 31, 32}},
                               {5, {E_EVERY, 0xFFFF, 0xFFFF, 51, 52}},
                               {6, {E_FLOOR}},
                               {0, {E_UPPER}}});
    }
    void definitions(uint32_t flags = 0, uint8_t actor_response = 0, uint8_t wall_response = 0,
                     uint8_t floor_response = 0) {
        ObjectDefinition d;
        d.outcomes = table;
        d.flags = flags;
        d.actor_response = actor_response;
        d.wall_response = wall_response;
        d.floor_response = floor_response;
        pool({{1, d}});
    }
    // An object the definition's responses are copied into, as the spawner does.
    uint32_t thing(uint16_t kind = 1) {
        uint32_t o = object(0, kind);
        uint32_t d = defs->definition(0);
        kalvo::write_u8(rdram, o + 0x190, byte(d + 9));
        kalvo::write_u8(rdram, o + 0x191, byte(d + 10));
        kalvo::write_u8(rdram, o + 0x192, byte(d + 11));
        level.set_f32(o + 0x194, 1.0f);  // weight: it moves
        return o;
    }
    void update(uint32_t o) { call(game::obj_update_one, {o, list_of(0)}); }

    uint32_t wall_material = 1, floor_material = 6, tier = 3;
    uint32_t table = 0;
};

TEST_F(ObjectHandlerTest, ContactsFireInTheGamesOrderAtTheirPositions) {
    definitions();
    uint32_t scenery = level.alloc(0x20);
    level.set_u32(scenery + 0x10, 0x80123450);
    uint32_t o = thing();
    level.set_f32(o + 0x19C, 0.5f);
    set_vec(o + 0x164, 2, 4, 6);
    contact.hits = 3;
    contact.record = scenery;
    contact.position = {1, 1, 1};
    contact.wall = 0x80111110;
    contact.wall_position = {2, 2, 2};
    contact.edge = 2;
    contact.plane = 1;
    contact.plane_tri = 0x80222220;
    contact.plane_position = {3, 3, 3};
    contact.crossing = 0x80333330;
    contact.crossing_position = {4, 4, 4};
    update(o);
    EXPECT_EQ(events(), (std::vector<uint32_t>{E_CROSS, E_WALL, E_RECORD, E_FLOOR}));
    auto sent = fakes.calls_of("actor_broadcast_event");
    ASSERT_EQ(sent.size(), 4u);
    const float at[] = {4, 2, 1, 3};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].a[1], o);
        EXPECT_EQ(shown(sent[i], "x"), fbits(at[i])) << i;
    }
    EXPECT_EQ(sent[0].a[0], o);
    EXPECT_EQ(sent[2].a[0], scenery);  // no broadcast flag: to the hit record alone
    EXPECT_EQ(shown(sent[1], "arg 1"), 1u);
    EXPECT_EQ(shown(sent[2], "arg 2"), 32u);
    // The object took the scenery's floor, crossed, touched floor and wall; spin
    // was braked by the wall and by the floor.
    EXPECT_EQ(word(o + 0x10), 0x80123450u);
    EXPECT_EQ(word(o + 0x40), 0x100u | 0x2 | 0x200 | 0x400);
    expect_near(vec(o + 0x164), {0.5, 1, 1.5}, 0);
    EXPECT_TRUE(live(o));
}

TEST_F(ObjectHandlerTest, ContactSpawnsGoThroughTheSpawnerAtTheContact) {
    table = outcome_table({{2, {0xFFFF, 77}}, {1, {0xFFFF, 78}}});
    definitions();
    uint32_t o = thing();
    level.set_u32(o + 0x18C, 0x200000);  // never grounded: the crossing's spawn takes no triangle
    contact.crossing = 0x80333330;
    contact.crossing_position = {4, 5, 6};
    contact.wall = 0x80111110;
    contact.wall_position = {7, 8, 9};
    contact.edge = 1;
    std::vector<std::array<uint32_t, 6>> requests;  // id, x, tri, mode, flags
    fakes.fake("obj_spawn_from_params").then([&](uint8_t*, kalvo_context* ctx) {
        uint32_t sp = static_cast<uint32_t>(ctx->r29);
        requests.push_back({word(sp + 0x14), word(sp + 0x34), word(sp + 0x40), word(sp + 0x44), word(sp + 0x48),
                            static_cast<uint32_t>(ctx->r5)});
        kalvo::set_result_u32(ctx, 1);
    });
    update(o);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::array<uint32_t, 6>{77, fbits(4), 0, static_cast<uint32_t>(-5), 0x3, o}));
    EXPECT_EQ(requests[1], (std::array<uint32_t, 6>{78, fbits(7), 0x80111110, 1, 0x3, o}));  // crossed by now
}

TEST_F(ObjectHandlerTest, ASecondWallHitOfAFirstWallDefinitionFiresNothingAndReleases) {
    definitions(0x800);
    uint32_t o = thing();
    contact.hits = 1;
    contact.wall = 0x80111110;
    update(o);
    EXPECT_EQ(events(), std::vector<uint32_t>{E_WALL});
    EXPECT_EQ(byte(o + 0x191), 1u);
    EXPECT_TRUE(live(o));
    update(o);
    EXPECT_EQ(events(), std::vector<uint32_t>{E_WALL});
    EXPECT_FALSE(live(o));
}

TEST_F(ObjectHandlerTest, ResponsesAndFlagsDecideTheRelease) {
    struct Case {
        const char* name;
        uint32_t def_flags;
        uint8_t actor, wall, floor;
        bool wall_hit, crossing;
        uint32_t plane;
        bool released;
        std::vector<uint32_t> fired;
    };
    const Case cases[] = {
        {"wall response", 0, 0, 1, 0, true, false, 0, true, {E_WALL}},
        {"wall outcome off", 0x10000000, 0, 1, 0, true, false, 0, false, {}},
        {"floor response", 0, 0, 0, 1, false, false, 1, true, {E_FLOOR}},
        {"upper plane", 0, 0, 0, 1, false, false, 2, true, {E_UPPER}},
        {"floor outcome off", 0x20000000, 0, 0, 1, false, false, 1, false, {}},
        {"crossing releases", 0x20000, 0, 1, 1, true, true, 1, true, {E_CROSS}},
        {"crossing keeps", 0, 0, 0, 0, false, true, 0, false, {E_CROSS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        definitions(c.def_flags, c.actor, c.wall, c.floor);
        uint32_t o = thing();
        contact = {};
        contact.wall = c.wall_hit ? 0x80111110 : 0;
        contact.crossing = c.crossing ? 0x80333330 : 0;
        contact.plane = c.plane;
        wall_material = c.plane == 2 ? 10 : 1;  // material 10 is row 0
        update(o);
        EXPECT_EQ(events(), c.fired);
        EXPECT_EQ(live(o), !c.released);
    }
}

TEST_F(ObjectHandlerTest, RowsOutsideTheTableFireNothingButTheReleaseRuleHolds) {
    table = outcome_table({{0, {E_UPPER}}, {3, {E_RECORD}}});
    definitions(0, 1, 1, 0);
    wall_material = 14;
    uint32_t o = thing();
    contact.wall = 0x80111110;
    update(o);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(live(o));
    // A part byte past the table on an actor's part.
    uint32_t a = actor(5);
    o = thing();
    contact = {};
    contact.hits = 1;
    contact.record = a;
    contact.node = 0;
    contact.part = 200;
    update(o);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(live(o));
}

TEST_F(ObjectHandlerTest, RecordEventsChooseSenderRowFiveAndRelease) {
    definitions();
    struct Case {
        const char* name;
        uint32_t record_flags, every_flags, tier;
        bool attached;
        std::vector<uint32_t> sent, senders_are_object;
        bool released;
    };
    const Case cases[] = {
        {"plain", 0, 0, 3, false, {E_RECORD}, {0}, false},
        {"broadcast", 0x2, 0, 3, false, {E_RECORD}, {1}, false},
        {"row five goes along", 0, 0x4, 3, false, {E_RECORD, E_EVERY}, {0, 0}, false},
        {"row five alone", 0, 0x4 | 0x2, 5, false, {E_EVERY}, {1}, false},
        {"event releases", 0x1, 0, 3, false, {E_RECORD}, {0}, true},
        {"never while attached", 0x1, 0, 3, true, {E_RECORD}, {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        event_flags(E_RECORD, c.record_flags);
        event_flags(E_EVERY, c.every_flags);
        tier = c.tier;
        uint32_t scenery = level.alloc(0x20);
        uint32_t o = thing();
        if (c.attached) level.set_u32(o + 0x40, 0x10100);
        level.set_u32(default_query, scenery);
        level.set_u32(default_query + 0x14, static_cast<uint32_t>(-1));
        level.set_floats(default_query + 8, {5, 6, 7});
        call(game::obj_hit_record, {o, list_of(0)});
        auto sent = fakes.calls_of("actor_broadcast_event");
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].a[2], c.sent[i]);
            EXPECT_EQ(sent[i].a[0], c.senders_are_object[i] ? o : scenery);
            EXPECT_EQ(shown(sent[i], "z"), fbits(7));
        }
        if (c.sent.size() == 2) { EXPECT_EQ(shown(sent[1], "arg 1"), 51u); }
        EXPECT_EQ(live(o), !c.released);
    }
}

TEST_F(ObjectHandlerTest, PushAndKeepModeMoveTheObjectOutOfTheRecord) {
    table = outcome_table({{3, {0xFFFF, 90, 0xFFFF}}});
    definitions(0, 0, 1, 0);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        fakes.clear_calls();
        uint32_t o = thing();
        kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(-6));
        set_vec(o + 4, 1, 1, 1);
        level.set_u32(default_query, level.alloc(0x20));
        level.set_floats(default_query + 0xE0, {0, 0, -3});
        call(keep ? game::obj_hit_record_keep_mode : game::obj_hit_record_push, {o, list_of(0)});
        expect_near(vec(o + 4), {1, 1, 1 - 1.024}, 1e-6);
        auto spawns = fakes.calls_of("obj_spawn_from_object");
        ASSERT_EQ(spawns.size(), 1u);
        EXPECT_EQ(spawns[0].a[1], 90u);
        EXPECT_EQ(spawns[0].a[2], static_cast<uint32_t>(keep ? -6 : -8));
        EXPECT_EQ(spawns[0].a[3], 1u);
        EXPECT_FALSE(live(o));
    }
}

TEST_F(ObjectHandlerTest, TrailCopiesSitEvenlyAlongTheStep) {
    ObjectDefinition d;
    pool({{9, d}});
    kalvo::write_u8(rdram, defs->behaviour(0) + 0xC, 3);
    uint32_t o = object(0, 9);
    set_vec(o + 0x140, 0, 0, 0);
    set_vec(o + 4, 8, -4, 12);
    set_vec(o + 0x18, 1, 0, 0);
    call(game::obj_emit_trail, {o});
    std::vector<uint32_t> copies;
    for (uint32_t c : category(0))
        if (c != o) copies.push_back(c);
    ASSERT_EQ(copies.size(), 3u);
    // Newest first on the list: 3/4, 2/4, 1/4.
    for (uint32_t i = 0; i < 3; ++i) {
        double k = (3.0 - i) / 4.0;
        expect_near(vec(copies[i] + 4), {8 * k, -4 * k, 12 * k}, 1e-5);
        EXPECT_EQ(word(copies[i] + 0x40) & 0x10E001, 0x10E001u);  // silent, motionless, no trail of their own
    }
}

// ---- record hits -------------------------------------------------------------------

class ObjectHitTest : public ObjectHandlerTest {
protected:
    void SetUp() override {
        ObjectHandlerTest::SetUp();
        table = outcome_table({});
        definitions();
        fakes.fake("actor_start_flinch").args({"actor", "behaviour", "matrix", "x"}).stack(0x24, "node");
        fakes.fake("class_flags_0100").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->r2 = holds ? 1 : 0;
        });
        fakes.fake("player_level_word_set").args({"character"}).returns(0);
        fakes.fake("beh_clinger_attach").args({"source", "actor", "node", "object"}).then(
            [this](uint8_t*, kalvo_context* ctx) {
                uint32_t a = static_cast<uint32_t>(ctx->r5);
                level.set_u32(a + 0x338, word(a + 0x338) | 4);
            });
        fakes.fake("view_cover_touch").args({"character", "other"});
        fakes.fake("actor_arm_random_timer0").args({"actor"});
        fakes.fake("actor_arm_random_timer1").args({"actor", "entry"});
    }
    // An actor of a class posed with two nodes: node 1 translated and turned.
    uint32_t posed(int32_t class_id) {
        uint32_t a = actor(class_id, 10, 0, 0);
        uint32_t nodes = level.alloc(128);
        fixed_matrix(nodes, translation(10, 0, 0));
        fixed_matrix(nodes + 64, node_matrix);
        level.set_u32(a + 0xB8, nodes);
        return a;
    }
    void hit(uint32_t record, int32_t node, uint8_t part = 0) {
        contact = {};
        contact.hits = 1;
        contact.record = record;
        contact.node = node;
        contact.part = part;
        contact.position = {11, 2, 0.5f};
        contact.velocity = {0, 0, 4};
        contact.flinch = 1.0f;
    }
    bool holds = true;
    const std::array<float, 16> node_matrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 2, 0, 1};
};

TEST_F(ObjectHitTest, AStuckObjectFollowsItsNodeAndGivesBackItsRepeller) {
    uint32_t a = posed(1);
    uint32_t o = thing(104);
    uint32_t repeller = level.alloc(24);
    level.set_u32(o + 0x114, repeller);
    level.set_f32(o + 0x120, 10.0f);
    hit(a, 1);
    update(o);
    EXPECT_EQ(word(o + 0x40) & 0x10000, 0x10000u);
    EXPECT_EQ(word(o + 0x110), a);
    EXPECT_EQ(byte(o + 0x1A9), 1u);
    EXPECT_EQ(s16(o + 0x124), 20);
    EXPECT_EQ(word(o + 0x114), 0u);
    ASSERT_EQ(fakes.calls_of("obj_list_unlink").size(), 1u);
    EXPECT_EQ(fakes.calls_of("obj_list_unlink")[0].a[1], repeller);
    // The local position through the node's matrix is the hit point.
    V3 local = vec(o + 0x34);
    expect_near(through(node_matrix, local), {11, 2, 0.5}, 1e-3);
    // Its velocity is the hit direction in the node's frame: world +z is local -x.
    expect_near(vec(o + 0x18), {-1, 0, 0}, 1e-4);
    auto flinch = fakes.calls_of("actor_start_flinch");
    ASSERT_EQ(flinch.size(), 1u);
    EXPECT_EQ(shown(flinch[0], "node"), 1u);
    EXPECT_EQ(shown(flinch[0], "x"), fbits(11));
    // Attached, the next update moves it no more with collision.
    uint32_t before = moves;
    update(o);
    EXPECT_EQ(moves, before);
}

TEST_F(ObjectHitTest, KindsOnContactsSceneryAndActorsThatCannotHold) {
    level.set_floats(0x800A9054, {2.0f});
    level.set_floats(0x800A9060, {3.0f, 0.0f});
    level.set_f32(0x800A9064, -9.0f);
    fakes.fake("floor_height_at").returns_f0(-100.0f);
    struct Case {
        const char* name;
        uint16_t kind;
        int which;  // 0 a contact on a class-1 actor, 1 scenery, 2 a class-5 actor's part
        bool stuck, fell;
        int16_t lifetime;
    };
    const Case cases[] = {
        {"104 on a contact", 104, 0, false, false, 1000},
        {"104 on scenery", 104, 1, false, true, 8},
        {"2072 on a class that holds nothing", 2072, 2, false, true, 12},
        {"107 on a contact", 107, 0, false, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t record = c.which == 1 ? level.alloc(0x20) : posed(c.which == 0 ? 1 : 5);
        level.set_u32(record + 0x10, 0x80777770);
        uint32_t o = thing(c.kind);
        level.set_f32(o + 0x120, 4.0f);
        set_vec(o + 0x18, 1, 2, 3);
        hit(record, c.which == 0 ? -1 : 0);
        update(o);
        uint32_t flags = word(o + 0x40);
        EXPECT_EQ((flags & 0x10000) != 0, c.stuck);
        EXPECT_EQ((flags & 0x20000) != 0, c.fell);
        EXPECT_EQ(s16(o + 0x124), c.lifetime);
        if (c.fell) {
            EXPECT_EQ(word(o + 0x10), 0x80777770u);
            EXPECT_EQ(f32(o + 0x194), -9.0f);
            expect_near(vec(o + 0x18), {0, 0, 0}, 0);
            EXPECT_EQ(sbyte(o + 0x1A8), -7);
        }
    }
}

TEST_F(ObjectHitTest, KnockDownUnlessImmune) {
    struct Case {
        const char* name;
        float protection;
        uint32_t settings;
        bool down;
    };
    for (Case c : {Case{"plain", 0, 0, true}, Case{"protected", 1.0f, 0, false}, Case{"settings bit", 0, 1, false}}) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        uint32_t ch = character(10, 0, 0);
        level.set_u32(ch + 0x14, level.class_record(1));
        level.set_f32(ch + 0xAC8, c.protection);
        level.set_u32(0x800CD220, c.settings);
        uint32_t o = thing(111);
        hit(ch, 0);
        update(o);
        auto down = fakes.calls_of("player_enter_knockdown");
        ASSERT_EQ(down.size(), c.down ? 1u : 0u);
        if (c.down) { EXPECT_EQ(down[0].a[0], ch); }
    }
}

TEST_F(ObjectHitTest, StunKindsArmTheActorsTimers) {
    uint32_t a = posed(12);
    services->flags_0080 = {a};
    services->flags_0200 = {a};
    update([&] { uint32_t o = thing(108); hit(a, 1); return o; }());
    update([&] { uint32_t o = thing(109); hit(a, 1); return o; }());
    ASSERT_EQ(fakes.calls_of("actor_arm_random_timer0").size(), 1u);
    auto t1 = fakes.calls_of("actor_arm_random_timer1");
    ASSERT_EQ(t1.size(), 1u);
    EXPECT_EQ(t1[0].a[1], 0xFFFFFFFFu);
    // A class-12 actor of another type does not flinch.
    EXPECT_TRUE(fakes.calls_of("actor_start_flinch").empty());
}

TEST_F(ObjectHitTest, AGrabberGrabsItsTargetOnce) {
    uint32_t ch = character(10, 0, 0);
    level.set_u32(ch + 0x14, level.class_record(1));
    level.set_u32(ch + 0xA54, 0x80600000);  // a camera view
    uint32_t nodes = level.alloc(128);
    fixed_matrix(nodes + 64, node_matrix);
    level.set_u32(ch + 0xB8, nodes);
    uint32_t source = actor(1);
    auto grabber = [&] {
        uint32_t o = thing(112);
        level.set_u32(o + 0x108, source);
        level.set_u32(o + 0x110, ch);
        return o;
    };
    fakes.fake("actor_radius").returns_f0(0.0f);
    uint32_t first = grabber();
    hit(ch, 1, 1);
    update(first);
    auto grabs = fakes.calls_of("beh_clinger_attach");
    ASSERT_EQ(grabs.size(), 1u);
    EXPECT_EQ(grabs[0].a[0], source);
    EXPECT_EQ(grabs[0].a[1], ch);
    EXPECT_EQ(grabs[0].a[2], 1u);
    EXPECT_EQ(grabs[0].a[3], first);
    ASSERT_EQ(fakes.calls_of("view_cover_touch").size(), 1u);
    EXPECT_EQ(fakes.calls_of("view_cover_touch")[0].a[1], source);
    EXPECT_EQ(word(first + 0x40) & 0x10000, 0x10000u);
    // Stuck at the actor's own position.
    expect_near(through(node_matrix, vec(first + 0x34)), {10, 0, 0}, 1e-3);
    // A second grabber finds the actor held already.
    uint32_t second = grabber();
    hit(ch, 1, 1);
    update(second);
    EXPECT_EQ(fakes.calls_of("beh_clinger_attach").size(), 1u);
    EXPECT_EQ(word(second + 0x40) & 0x10000, 0u);
}

TEST_F(ObjectHitTest, MarksTakeTheirTargetOnlyFromARealHit) {
    table = outcome_table({{0, {0xFFFF, 2050}}, {3, {0xFFFF, 2056}}, {4, {0xFFFF, 2064}}, {6, {0xFFFF, 2068}}});
    definitions();
    level.set_floats(0x800A9120, {2.0f, 1.0f});  // height band, cone factor
    fakes.fake("actor_speed_factor").args({"character"}).returns_f0(1.0f);
    uint32_t view = level.alloc(0x200);
    level.set_floats(view + 0x140, {0, 0, 3});
    uint32_t other = actor(1, 0, 0, 0), flagged = actor(1, 0, 0, 0);
    services->flags_0080 = {flagged};
    struct Case {
        const char* name;
        bool character;
        int32_t node;
        uint8_t part;
        uint32_t tier;
        float width;
        bool target, spawned;
    };
    const Case cases[] = {
        {"a part", false, 1, 0, 0, 0, true, true},
        {"a body contact", false, -1, 0, 3, 0, false, false},
        {"a character who sees it", true, -1, 0, 3, 1.0f, true, true},
        {"a character looking away", true, -1, 0, 3, 0.5f, false, false},
        {"2064 on a flagged class", false, -1, 0, 4, 0, true, true},
        {"2068 on a class without the flag", false, -1, 0, 6, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear_calls();
        tier = c.tier;
        uint32_t record = c.tier == 4 ? flagged : other;
        if (c.character) {
            record = character(0, 0, 0);
            level.set_u32(record + 0xA54, view);
            level.set_f32(view + 0x58, c.width);
        }
        uint32_t o = thing(5);
        set_vec(o + 4, 0, 1, 5);
        level.set_u32(o + 0x110, 0x80999990);
        level.set_u32(default_query, record);
        level.set_u32(default_query + 0x14, static_cast<uint32_t>(c.node));
        kalvo::write_u8(rdram, default_query + 0x7A, c.part);
        call(game::obj_hit_record, {o, list_of(0)});
        uint32_t kept = c.tier >= 4 ? 0x80999990u : 0u;
        EXPECT_EQ(word(o + 0x110), c.target ? record : kept);
        EXPECT_EQ(fakes.calls_of("obj_spawn_from_object").size(), c.spawned ? 1u : 0u);
    }
}

// ---- attachment and pickups -------------------------------------------------------------

TEST_F(ObjectHitTest, AttachedMarksExpireOrDropWhenTheirActorDies) {
    level.set_floats(0x800A9024, {2.5f, 5.0f});  // lifetime factor after dropping off, its gravity
    fakes.fake("floor_height_at").returns_f0(-100.0f);
    struct Case {
        uint16_t kind;
        bool expires;
    };
    for (Case c : {Case{2050, true}, Case{104, false}}) {
        SCOPED_TRACE(c.kind);
        uint32_t ch = character(0, 0, 0);
        level.set_u32(ch + 0x10, 0x80888880);
        uint32_t o = thing(c.kind);
        level.set_u32(o + 0x40, 0x10100);
        level.set_u32(o + 0x110, ch);
        level.set_f32(o + 0x120, 4.0f);
        level.set_f32(o + 0x118, 1.0f);
        update(o);
        EXPECT_EQ(word(o + 0x40) & 0x30000, 0x10000u);  // alive actor: still attached
        kalvo::write_u16(rdram, ch + 0x16C, 0);
        update(o);
        EXPECT_EQ(word(o + 0x40) & 0x30000, 0x20000u);
        EXPECT_EQ(word(o + 0x10), 0x80888880u);
        EXPECT_EQ(f32(o + 0x194), 5.0f);
        EXPECT_EQ(s16(o + 0x124), c.expires ? 1 : 10);
        call(game::obj_update_all, {M});
        EXPECT_EQ(live(o), !c.expires);
    }
}

TEST_F(ObjectHitTest, APickupGoesToTheFirstLivingCharacterInReachWhoseHandlerAccepts) {
    static std::vector<uint32_t> asked;
    static uint32_t accepts;
    asked.clear();
    struct Handler {
        static void take(uint8_t*, kalvo_context* ctx) {
            asked.push_back(static_cast<uint32_t>(ctx->r4));
            ctx->r2 = static_cast<uint32_t>(ctx->r4) == accepts ? 1 : 0;
        }
        static void never(uint8_t*, kalvo_context* ctx) {
            asked.push_back(0);
            ctx->r2 = 0;
        }
    };
    fh_test::GameSections code({{0x00300000, Handler::take}, {0x00300100, Handler::never}});
    // Rows: another kind, then this kind's handler.
    kalvo::write_u16(rdram, 0x800B0CF0 + 4, 55);
    level.set_u32(0x800B0CF0 + 0xC, 0x00300100);
    kalvo::write_u16(rdram, 0x800B0D00 + 4, 61);
    level.set_u32(0x800B0D00 + 0xC, 0x00300000);
    level.set_f32(0x800A902C, 2.0f);
    fakes.fake("actor_radius").returns_f0(1.0f);
    uint32_t dead = character(0.5f, 0, 0, 0);
    uint32_t refuses = character(1.0f, 0, 0, 10, dead);
    uint32_t far = character(3.5f, 0, 0, 10, refuses);
    uint32_t takes = character(2.9f, 0, 0, 10, far);
    accepts = takes;
    uint32_t o = thing(61);
    level.set_u32(o + 0x40, 0x20100);
    update(o);
    EXPECT_EQ(asked, (std::vector<uint32_t>{refuses, takes}));
    EXPECT_EQ(word(o + 0x40) & 0x1000, 0x1000u);
    call(game::obj_update_all, {M});
    EXPECT_FALSE(live(o));
}

}  // namespace
}  // namespace object_test
