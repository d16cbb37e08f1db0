// Clingers: the attach mode by the host's type (every boundary of the mask),
// the scale from the host's radius, the records a new clinger starts with, no
// clinger and no held bit from an empty pool; the think that wears the host by
// 6 every interval and lets go once the host is gone (a character by its
// health, any other by leaving play, both by a cleared held bit); and the
// transform that follows the host, its node offset and its health; and a
// clinger's whole life over frames, from the thrown object's hit to letting go.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "behaviour_fixture.h"
#include "game/world/animation/fake_res_cache.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "support/collision_kit.h"
#include "support/data_blocks.h"
#include "support/object_kit.h"
#include "world/objects/objects.h"

namespace level_flow_test {
namespace {

using world_test::fbits;

constexpr uint32_t held_bit = 0x4;

class ClingerTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        host = level.actor(1);
        hb = host + 0x168;
        source = level.actor(2);
        clinger = level.actor(3);
        cb = clinger + 0x168;
        level.set_class(host, level.alloc(0xC0));
        level.set_class(clinger, level.alloc(0xC0));
        kalvo::write_u8(rdram, host, 1);
        set_vec(host + 4, 10.0f, 20.0f, 30.0f);
        level.set_u32(host + 0x10, 0x80460000);
        level.set_f32(host + 0x70, 0.75f);
        set_vec(host + 0x18, 1.0f, -2.0f, 3.0f);
        kalvo::write_u16(rdram, hb + 4, 20);
        kalvo::write_u16(rdram, hb + 6, 40);
        level.set_floats(0x800AA4D8, {1.5f, 2.0f, 0.25f});
        fakes.fake("world_find_id").args({"world", "id"}).returns(9);
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).returns(0x80450000);
        fakes.fake("actor_radius").args({"record"}).returns_f0(4.0f);
        fakes.fake("actor_spawn_from_pool").args({"pool", "index", "type", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t sp = static_cast<uint32_t>(ctx->r29);
            counted_word = kalvo::read_u32(r, kalvo::read_u32(r, sp + 0x3C));
            kalvo::set_result_u32(ctx, spawned);
        });
        fakes.fake("actor_deliver_message").args({"receiver", "behaviour", "message"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t m = static_cast<uint32_t>(ctx->r6);
            std::vector<uint32_t> got{static_cast<uint32_t>(ctx->r4)};
            for (uint32_t i = 0; i < 5; ++i) got.push_back(kalvo::read_u32(r, m + 4 * i));
            delivered.push_back(got);
        });
        fakes.fake("obj_spawn_from_params").args({"manager", "source", "related", "counted"});
        fakes.fake("actor_return_to_pool").args({"actor"});
    }
    uint32_t attach(uint32_t from, uint32_t to) {
        return call(game::beh_clinger_attach, {from, to, 0x1234, 0x80480000}).v0;
    }
    // A clinger riding on the host, its damage timer at `timer`.
    void riding(float timer) {
        level.set_u32(cb + 0x194, host);
        level.set_u32(cb + 0x190, source);
        level.set_f32(cb + 0x18C, timer);
        level.set_u32(host + 0x338, held_bit);
        set_vec(clinger + 4, -5.0f, -6.0f, -7.0f);
        set_vec(clinger + 0x18, 0.0f, 0.0f, 2.0f);
        level.set_floats(0x800AA548, {2.0f, 10.0f});  // timer rate, interval
    }
    void think() { call(game::beh_clinger_think, {clinger, cb}); }

    uint32_t host = 0, hb = 0, source = 0, clinger = 0, cb = 0, spawned = 0, counted_word = 0;
    std::vector<std::vector<uint32_t>> delivered;
};

TEST_F(ClingerTest, AttachModeFollowsTheHostTypeMask) {
    struct Row {
        uint16_t type;
        uint32_t mode;
    };
    // Mask 0x19FF0 over 101..120: bits clear hold by nodes (mode 0).
    const Row rows[] = {{100, 1}, {101, 0}, {103, 0}, {104, 0}, {105, 1}, {113, 1}, {114, 0}, {115, 0},
                        {116, 1}, {117, 1}, {118, 0}, {120, 0}, {121, 1}, {200, 1}};
    spawned = clinger;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        kalvo::write_u16(rdram, host + 0xD8, r.type);
        level.set_u32(cb + 0x1A0, 7);
        ASSERT_EQ(attach(source, host), 1u);
        EXPECT_EQ(word(cb + 0x1A0), r.mode);
    }
}

TEST_F(ClingerTest, ANewClingerStartsOnItsHost) {
    spawned = clinger;
    set_flags(clinger, 0x800000 | 0x4000000);
    level.set_u32(host + 0x338, 0x1);
    EXPECT_EQ(attach(source, host), 1u);
    const auto made = fakes.calls_of("actor_spawn_from_pool");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].a[0], W + 0x171C);
    EXPECT_EQ(made[0].a[1], 9u);
    EXPECT_EQ(made[0].a[2], 1000u);
    EXPECT_EQ(made[0].a[3], 0x80450000u);
    const float s = (2.0f * 4.0f * 1.5f + 2.0f) * 0.25f;
    const uint32_t want[] = {0x80460000, fbits(10.0f), fbits(20.0f), fbits(30.0f), fbits(0.75f), fbits(1.0f),
                             fbits(-2.0f), fbits(3.0f), fbits(s),     fbits(s),     fbits(s)};
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(kalvo::read_u32(rdram, made[0].sp + 0x10 + 4 * i), want[i]) << i;
    EXPECT_EQ(counted_word, 1u) << "the spawn counts into a word holding 1";
    const auto block = fakes.calls_of("world_find_block44_entry");
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].a[1], 1u);
    EXPECT_EQ(block[0].a[2], 701u);
    EXPECT_EQ(fakes.calls_of("world_find_id")[0].a[1], 1000u);
    EXPECT_EQ(fakes.calls_of("actor_radius")[0].a[0], host);

    EXPECT_EQ(word(cb + 0x28), 0x800B2BA0u);
    EXPECT_EQ(word(cb + 0xC4), 0x0028A7C0u);
    EXPECT_EQ(word(cb + 0xC8), 0x0020E79Cu);
    EXPECT_EQ(word(cb + 0xD0), 0x0028AA34u);
    EXPECT_EQ(word(cb + 0xD8), 0x0028A560u);
    EXPECT_EQ(states, (std::vector<int32_t>{11}));
    EXPECT_EQ(word(cb + 0x194), host);
    EXPECT_EQ(word(cb + 0x190), source);
    EXPECT_EQ(word(cb + 0x198), 0x1234u);
    EXPECT_EQ(word(cb + 0x19C), 0x80480000u);
    EXPECT_EQ(word(cb + 0x17C), 5u);
    EXPECT_EQ(word(cb + 0x180), 5u);
    EXPECT_EQ(flags(clinger), 0x4000000u) << "the physics step is off";
    EXPECT_EQ(word(host + 0x338), 0x1u | held_bit);
}

TEST_F(ClingerTest, NoSourceNoHostOrAnEmptyPoolAttachesNothing) {
    spawned = clinger;
    EXPECT_EQ(attach(0, host), 0u);
    EXPECT_EQ(attach(source, 0), 0u);
    EXPECT_TRUE(fakes.calls_of("actor_spawn_from_pool").empty());
    EXPECT_EQ(word(host + 0x338), 0u);

    spawned = 0;
    EXPECT_EQ(attach(source, host), 0u);
    EXPECT_EQ(fakes.calls_of("actor_spawn_from_pool").size(), 1u);
    EXPECT_EQ(word(host + 0x338), 0u) << "an empty pool leaves the host free for a later clinger";
    EXPECT_TRUE(states.empty());
}

TEST_F(ClingerTest, TheHostIsWornBy6EveryInterval) {
    riding(5.0f);
    think();
    think();
    EXPECT_EQ(f32(cb + 0x18C), 1.0f);
    EXPECT_TRUE(delivered.empty());
    think();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (std::vector<uint32_t>{host, source, 6, 0, 0x80000, 0}));
    EXPECT_EQ(word(hb + 0x108), source);
    EXPECT_EQ(f32(cb + 0x18C), -1.0f + 10.0f);
    EXPECT_EQ(word(clinger + 0x10), 0x80460000u) << "the clinger takes the host's floor";
    EXPECT_TRUE(fakes.calls_of("obj_spawn_from_params").empty());
}

TEST_F(ClingerTest, AGoneHostIsLetGoWithOneObjectLeftBehind) {
    const uint32_t character = level.alloc(0x1600);
    set_vec(character + 4, 70.0f, 80.0f, 90.0f);
    level.set_u32(character + 0x10, 0x80470000);
    struct Row {
        const char* name;
        uint32_t flags, behaviour_flags, timer_flags;
        uint16_t health;
        bool gone, credited;
    };
    const Row rows[] = {
        {"other host alive", 0, 0, held_bit, 20, false, false},
        {"other host left play", 0, 0x20, held_bit, 20, true, false},
        {"other host at 0 health still in play", 0, 0, held_bit, 0, false, false},
        {"other host unheld", 0, 0, 0, 20, true, false},
        {"character alive", 0x08000000, 0x20, held_bit, 20, false, false},
        {"character at 0 health", 0x08000000, 0, held_bit, 0, true, true},
        {"character unheld", 0x10000000, 0, 0, 20, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fakes.clear_calls();
        delivered.clear();
        riding(-1.0f);  // the damage timer has run out as well
        set_flags(host, r.flags);
        level.set_u32(hb, r.behaviour_flags);
        level.set_u32(host + 0x338, r.timer_flags);
        kalvo::write_u16(rdram, hb + 4, r.health);
        level.set_u32(host + 0x1CC, character);
        level.set_u32(hb + 0x108, 0);
        think();
        ASSERT_EQ(delivered.size(), 1u);
        if (!r.gone) {
            EXPECT_EQ(delivered[0][0], host);
            EXPECT_TRUE(fakes.calls_of("actor_return_to_pool").empty());
            continue;
        }
        EXPECT_EQ(delivered[0], (std::vector<uint32_t>{clinger, clinger, 10000, 0, 0x80000, 0}));
        EXPECT_EQ(word(hb + 0x108), clinger);
        EXPECT_EQ(word(host + 0x338) & held_bit, 0u);
        EXPECT_EQ(f32(cb + 0x18C), 0.0f);
        const auto left = fakes.calls_of("obj_spawn_from_params");
        ASSERT_EQ(left.size(), 1u);
        const uint32_t s = r.credited ? character : clinger;
        EXPECT_EQ(left[0].a[0], 0x800C40FCu);
        EXPECT_EQ(left[0].a[1], s);
        const uint32_t sp = left[0].sp;
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x14), 2029u);
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x20), fbits(2.0f)) << "the clinger's velocity";
        // The quaternion that turns +Z onto the velocity (+Z itself): identity.
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x30), fbits(1.0f));
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x34), fbits(r.credited ? 70.0f : -5.0f));
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x3C), fbits(r.credited ? 90.0f : -7.0f));
        EXPECT_EQ(kalvo::read_u32(rdram, sp + 0x40), r.credited ? 0x80470000u : 0x80460000u);
        ASSERT_EQ(fakes.calls_of("actor_return_to_pool").size(), 1u);
        EXPECT_EQ(fakes.calls_of("actor_return_to_pool")[0].a[0], clinger);
    }
}

TEST_F(ClingerTest, TheTransformFollowsTheHostItsNodesAndItsHealth) {
    fakes.fake("actor_height").args({"record"}).then([this](uint8_t*, kalvo_context* ctx) {
        ctx->f0.fl = static_cast<uint32_t>(ctx->r4) == host ? 8.0f : 2.0f;
    });
    fakes.fake("obj_remove_if_listed").args({"object"});
    level.set_u32(cb + 0x194, host);
    level.set_floats(0x800AA538, {0.0f, 0.5f, 0.25f, 0.5f});  // pitch, half, base and health shares
    set_vec(clinger + 0x34, 1.0f, 1.0f, 1.0f);
    level.set_floats(clinger + 0x40, {0.0f, 0.0f, 0.0f, 1.0f});
    level.set_floats(clinger + 0x50, {0.0f, 0.0f, 0.0f, 1.0f});
    level.set_f32(host + 0x70, 0.0f);
    const uint32_t nodes = level.alloc(0x200);
    auto translation = [](float x, float y, float z) {
        return std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    };
    fh_test::write_fixed_matrix(rdram, nodes + 0x180, translation(1.0f, 100.0f, 2.0f));
    fh_test::write_fixed_matrix(rdram, nodes + 0x1C0, translation(4.5f, -100.0f, 0.0f));
    level.set_u32(clinger + 0xB8, nodes);
    level.set_u32(cb + 0x19C, 0x80480000);
    const float lift = 8.0f * 0.25f + 8.0f * (20.0f / 40.0f) * 0.5f;
    struct Row {
        uint32_t mode;
        float x, z, drop;
    };
    // Mode 0 moves by node 7 - node 6 in x and z only, and drops by the host's height.
    for (const Row& r : {Row{0, 10.0f + 3.5f, 30.0f - 2.0f, 8.0f}, Row{1, 10.0f, 30.0f, 2.0f}}) {
        SCOPED_TRACE(r.mode);
        level.set_u32(cb + 0x1A0, r.mode);
        call(game::beh_clinger_transform, {clinger, cb});
        EXPECT_EQ(f32(clinger + 0x78 + 48), r.x);
        EXPECT_EQ(f32(clinger + 0x78 + 52), 20.0f + lift - r.drop * 0.5f);
        EXPECT_EQ(f32(clinger + 0x78 + 56), r.z);
        // Identity rotation with rows y and z swapped.
        EXPECT_EQ(f32(clinger + 0x78 + 16 + 8), 1.0f);
        EXPECT_EQ(f32(clinger + 0x78 + 32 + 4), 1.0f);
        EXPECT_EQ(f32(clinger + 0x78 + 16 + 4), 0.0f);
    }
    ASSERT_EQ(fakes.calls_of("obj_remove_if_listed").size(), 1u) << "the bringing object goes once";
    EXPECT_EQ(fakes.calls_of("obj_remove_if_listed")[0].a[0], 0x80480000u);
    EXPECT_EQ(word(cb + 0x19C), 0u);

    // Turned with the host: yaw copied, and a half turn of yaw points x the other way.
    level.set_f32(host + 0x70, static_cast<float>(M_PI));
    call(game::beh_clinger_transform, {clinger, cb});
    EXPECT_EQ(f32(clinger + 0x70), static_cast<float>(M_PI));
    EXPECT_NEAR(f32(clinger + 0x78), -1.0, 1e-5);
}

// A clinger's life over frames. A kind-112 object thrown by an actor goes
// through the objects' own update, hits a class-1 actor of health 20 and the
// real attach puts a clinger on it; then the world's actor pass runs the
// clinger's think (through its hook word) and its transform (through the
// update's transform step) each frame. The host's messages go through the real
// delivery to beh_take_damage_msg, and its state 40 row's on-enter handler
// despawns it. The pool, the spawn of the object left behind and the
// collision move of the thrown object are the neighbours', recorded.
class ClingerSceneTest : public actor_test::ActorTest {
protected:
    static constexpr uint32_t M = 0x800C40FC, factor = 0x800AB698, hook_at = 0x00300000;
    static constexpr uint32_t table_rom = 0x00A00000;

    // State 40's on-enter handler: the fallen host leaves play.
    static void despawn_on_enter(uint8_t* r, kalvo_context* ctx) {
        ctx->r6 = 0;
        game::actor_despawn(r, ctx);
    }

    void SetUp() override {
        ActorTest::SetUp();
        use_code({{hook_at, despawn_on_enter}});
        fh_test::write_sdk_data(rdram);
        fh_test::write_game_maths_data(rdram);
        services = std::make_unique<fh_test::ObjectServices>(rdram, fakes);
        services->height = 4.0f;
        level.actors(3);
        host = level.actor(0);
        clinger = level.actor(1);
        thrower = level.actor(2);
        hb = host + game::actor::behaviour;
        cb = clinger + game::actor::behaviour;
        level.set_f32(factor, 0.5f);
        level.set_f32(0x800AB6A0, 1.0f);                         // time scale
        level.set_floats(0x800E6EB0, {-1000, -1000, 1000, 1000});  // the objects' area
        level.set_floats(0x800AA538, {0.0f, 0.5f, 0.25f, 0.5f});   // pitch, half, base and health shares
        level.set_floats(0x800AA548, {4.0f, 10.0f});               // timer rate, interval

        // The host: class 1, health 20, its messages to the damage handler, its
        // state 40 row leaving play.
        level.set_class(host, level.class_record(1));
        kalvo::write_u8(rdram, host, 1);
        kalvo::write_u16(rdram, host + game::actor::type_code, 1);
        level.set_floats(host + game::actor::position, {10.0f, 0.0f, 30.0f});
        std_level.emplace(level);
        level.set_u32(host + game::actor::floor_tri, std_level->tri(fh_test::StandardLevel::flat_a));
        kalvo::write_u16(rdram, hb + game::behaviour::health, 20);
        kalvo::write_u16(rdram, hb + game::behaviour::start_health, 20);
        level.set_u32(hb + game::behaviour::message_hook, 0x0028A1F0);
        const uint32_t table = level.alloc(0x20 + 2 * game::state_row::size);
        const uint32_t row = table + game::state_block::rows;
        level.set_u32(row + game::state_row::code, 40);
        level.set_u32(row + game::state_row::enter_hook, hook_at);
        level.set_u32(row + game::state_row::size + game::state_row::code,
                      static_cast<uint32_t>(game::state_row::end));
        level.set_u32(hb + game::behaviour::state_table, table);

        // The pooled record the clinger is made in, ready to be drawn, its
        // animation table a box only; on the world's update list.
        kalvo::write_u8(rdram, clinger, 1);
        level.set_class(clinger, level.class_record(13));  // a class that keeps its place
        set_flags(clinger, game::actor::model_ready | game::actor::active | game::actor::collision_move);
        level.set_floats(clinger + game::actor::scale, {1, 1, 1});
        for (uint32_t q : {game::actor::extra_rotation, game::actor::body_tilt, game::actor::floor_tilt})
            level.set_f32(clinger + q + 12, 1.0f);
        level.set_floats(clinger + game::actor::position, {-5.0f, -6.0f, -7.0f});
        level.set_u32(clinger + game::actor::node_matrices, level.alloc(0x200));  // posed: it can let the object go
        cache = std::make_unique<anim_test::FakeResCache>(fakes);
        const fh_test::DataBlock box = fh_test::DataBlock::offsets(
            {fh_test::DataBlock::floats({-1, -1, -1, 1, 1, 1}), fh_test::DataBlock::words({0, 0})});
        cache->provide(table_rom, box.image());
        level.set_u32(clinger + game::actor::anim_table, table_rom);
        level.set_u32(clinger + game::actor::anim_table_size, box.size());
        level.add_to_list(game::world::wr::update_list, game::world::wr::update_count, clinger);

        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t entry = level.alloc(16 + static_cast<uint32_t>(ctx->r5));
            level.set_u32(entry, entry + 16);
            kalvo::set_result_u32(ctx, entry);
        });
        fakes.fake("world_find_id").args({"world", "id"}).returns(9);
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).returns(0x80450000);
        fakes.fake("actor_spawn_from_pool").args({"pool", "index", "type", "entry"}).returns(clinger);
        fakes.fake("actor_return_to_pool").args({"actor"});
        // The stack is reused by the rest of the pass: what the spawn was asked
        // for is read as it is called (source, kind, position).
        fakes.fake("obj_spawn_from_params").then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t sp = static_cast<uint32_t>(ctx->r29);
            left_behind.push_back({static_cast<uint32_t>(ctx->r5), kalvo::read_u32(r, sp + 0x14),
                                   kalvo::read_u32(r, sp + 0x34), kalvo::read_u32(r, sp + 0x38),
                                   kalvo::read_u32(r, sp + 0x3C)});
        });
        fakes.fake("obj_remove_if_listed").args({"object"});
        fakes.fake("class_flags_0100").args({"actor"}).returns(1);
        fakes.fake("actor_radius").args({"actor"}).returns_f0(2.0f);
        fakes.fake("trig_fire_for_actor").args({"actor", "mask", "instigator"});
        // The thrown object's move finds the host's body (part 0) and stops.
        fakes.fake("coll_move").args({"mover", "x", "y", "z"}).then([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t q = word(0x800EA264);
            for (uint32_t i = 0; i < 0xF0; i += 4) level.set_u32(q + i, 0);
            level.set_u32(q, moved ? 0 : host);
            level.set_floats(q + 0x08, {10.0f, 1.0f, 30.0f});
            level.set_u32(q + 0x14, 0);
            level.set_floats(q + 0xE0, {0, 1, 0});
            kalvo::set_result_u32(ctx, moved ? 0 : 1);
            moved = true;
        });
    }
    void TearDown() override { services.reset(); }

    // The thrown object, live on the first category list, aimed at the host.
    uint32_t thrown() {
        const uint32_t outcomes = level.alloc(0xC4);
        for (uint32_t i = 0x70; i < 0xC4; i += 2) kalvo::write_u16(rdram, outcomes + i, 0xFFFF);
        fh_test::ObjectDefinition d;
        d.outcomes = outcomes;
        defs = std::make_unique<fh_test::DefinitionBlock>(level, std::vector{std::pair{112u, d}});
        call(game::obj_alloc_object_array, {M});
        call(game::obj_init_records, {M, defs->block()});
        const uint32_t o = call(game::obj_alloc, {M, 0}).v0;
        level.set_u32(o + 0xF8, defs->definition(0));
        kalvo::write_u16(rdram, o + 2, 112);
        kalvo::write_u16(rdram, o + 0x124, 1000);
        level.set_f32(o + 0x194, 1.0f);
        level.set_floats(o + 4, {10.0f, 1.0f, 20.0f});
        level.set_floats(o + 0x18, {0.0f, 0.0f, 4.0f});
        level.set_u32(o + 0x108, thrower);
        level.set_u32(o + 0x110, host);
        return o;
    }
    void frame() { call(game::world_update_actors, {fh_test::LevelBuilder::world}); }
    uint16_t health() const { return kalvo::read_u16(rdram, hb + game::behaviour::health); }

    std::optional<fh_test::StandardLevel> std_level;
    std::unique_ptr<fh_test::ObjectServices> services;
    std::unique_ptr<fh_test::DefinitionBlock> defs;
    std::unique_ptr<anim_test::FakeResCache> cache;
    uint32_t host = 0, clinger = 0, thrower = 0, hb = 0, cb = 0;
    bool moved = false;
    std::vector<std::array<uint32_t, 5>> left_behind;
};

TEST_F(ClingerSceneTest, AThrownClingerRidesAndWearsItsHostDownThenLetsGo) {
    const uint32_t o = thrown();
    call(game::obj_update_one, {o, M + 0x30});
    ASSERT_EQ(fakes.calls_of("actor_spawn_from_pool").size(), 1u) << "the hit brought a clinger";
    EXPECT_EQ(word(cb + 0x194), host);
    EXPECT_EQ(word(cb + 0x190), thrower);
    EXPECT_EQ(word(cb + 0x19C), o);
    EXPECT_EQ(word(host + game::actor::timer_flags) & held_bit, held_bit);

    // Each frame the damage timer runs down by factor x rate; at 0 or below
    // the host takes 6 and the interval is added.
    const float step = 0.5f * 4.0f, interval = 10.0f;
    float timer = 0.0f;
    int expected = 20, fell_at = -1;
    std::vector<int> hurt_at;
    for (int f = 0; fell_at < 0 && f < 40; ++f) {
        SCOPED_TRACE(f);
        // The host moves on; the clinger's matrix follows it.
        const float x = 10.0f + static_cast<float>(f);
        level.set_f32(host + game::actor::position, x);
        frame();
        timer -= step;
        if (timer <= 0.0f) {
            expected = std::max(expected - 6, 0);
            timer += interval;
            hurt_at.push_back(f);
            if (expected == 0) fell_at = f;
        }
        EXPECT_EQ(health(), expected);
        EXPECT_EQ(f32(cb + 0x18C), timer);
        EXPECT_EQ(f32(clinger + game::actor::world_matrix + 48), x);
        EXPECT_EQ(f32(clinger + game::actor::world_matrix + 56), 30.0f);
        EXPECT_TRUE(left_behind.empty());
    }
    EXPECT_EQ(hurt_at, (std::vector<int>{0, 4, 9, 14})) << "20, 14, 8, 2, 0";
    EXPECT_EQ(kalvo::read_s8(rdram, hb + game::behaviour::state), 40);
    EXPECT_NE(word(hb + game::behaviour::flags) & 0x20, 0u) << "the state 40 row despawned the host";
    ASSERT_EQ(fakes.calls_of("obj_remove_if_listed").size(), 1u) << "the bringing object went on the first transform";
    EXPECT_EQ(fakes.calls_of("obj_remove_if_listed")[0].a[0], o);
    EXPECT_TRUE(fakes.calls_of("actor_return_to_pool").empty());

    // The next think lets go: one kind-2029 object at the clinger's own place.
    const std::array<uint32_t, 3> at{word(clinger + 4), word(clinger + 8), word(clinger + 12)};
    frame();
    ASSERT_EQ(left_behind.size(), 1u);
    EXPECT_EQ(left_behind[0], (std::array<uint32_t, 5>{clinger, 2029, at[0], at[1], at[2]}));
    EXPECT_EQ(word(host + game::actor::timer_flags) & held_bit, 0u);
    ASSERT_EQ(fakes.calls_of("actor_return_to_pool").size(), 1u);
    EXPECT_EQ(fakes.calls_of("actor_return_to_pool")[0].a[0], clinger);
    EXPECT_EQ(health(), 0);
}

}  // namespace
}  // namespace level_flow_test
