// Hits: who can hurt whom, the reach at its edge, the splash, the hit part's
// factor and the weak spot, the doubling of a character's projectiles, the push
// along the attacker's heading or away from the impact, the shakes of a hit
// character's view, the turn toward the attacker, the receivers that are never
// pushed, the records the hit writes, and the damage word's range. The reach
// scale, damage scale and push scale are 1, the attacker's scale factor 1, the
// receiver's radius 2 and its height 4.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <optional>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "support/maths_data.h"

namespace actor_test {
namespace hits_test {

namespace ac = game::actor;
namespace bh = game::behaviour;

constexpr uint32_t k_reach = 0x800A97A8, k_damage = 0x800A97AC, k_push = 0x800A97E0, k_class12_up = 0x800A97E4;
constexpr uint32_t k_angle = 0x800A97E8, k_source_push = 0x800A97EC, k_source_up = 0x800A97F0;
constexpr uint32_t k_class12_source_up = 0x800A97F4, k_weak = 0x800A97F8, k_weak_armoured = 0x800A97FC;
constexpr uint32_t k_marker = 0x800A9800, k_turn = 0x800A9814;
constexpr uint32_t k_shake[4] = {0x800A9804, 0x800A9808, 0x800A980C, 0x800A9810};
constexpr uint32_t query = 0x800EA4C8, query_index = query + 0x14;
constexpr uint32_t level_number = 0x800C42FC;
constexpr uint32_t splash = 0x200000, blow = 0x80000;

struct Message {
    uint32_t party;
    int32_t amount;
    float reach;
    uint32_t kind, extra;
};

class ActorHitTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        fh_test::write_sdk_data(rdram);
        const std::pair<uint32_t, float> constants[] = {
            {k_reach, 1},    {k_damage, 1},      {k_push, 1},     {k_class12_up, 2},
            {k_angle, 0},    {k_source_push, 1}, {k_source_up, 0.5f}, {k_class12_source_up, 3},
            {k_weak, 0.25f}, {k_weak_armoured, 0.75f}, {k_marker, 3.5f}, {k_shake[0], 7},
            {k_shake[1], 9}, {k_shake[2], 11},   {k_shake[3], 13}, {k_turn, 0.5f},
        };
        for (const auto& [a, v] : constants) level.set_f32(a, v);
        level.set_u32(query_index, 0xFFFFFFFF);
        r = actor(1, 1000);
        set_flags(r, ac::collision_move);
        messages.clear();
        shakes.clear();
        part_factor.reset();
        if (!first_set_up()) return;
        fakes.fake("actor_scale_magnitude").returns_f0(1.0f);
        fakes.fake("actor_radius").returns_f0(2.0f);
        fakes.fake("actor_height").returns_f0(4.0f);
        fakes.fake("actor_yaw_delta_to_point").returns_f0(0.8f);
        fakes.fake("actor_nearest_node").then([this](uint8_t* rd, kalvo_context* ctx) {
            if (!part_factor) return kalvo::set_result_u32(ctx, 0);
            kalvo::write_f32(rd, kalvo::arg_u32(rd, ctx, 4) + 0x64, *part_factor);
            kalvo::set_result_u32(ctx, 1);
        });
        fakes.fake("actor_deliver_message").then([this](uint8_t* rd, kalvo_context* ctx) {
            const uint32_t m = static_cast<uint32_t>(ctx->r6);
            messages.push_back({kalvo::read_u32(rd, m), kalvo::read_s32(rd, m + 4), kalvo::read_f32(rd, m + 8),
                                kalvo::read_u32(rd, m + 12), kalvo::read_u32(rd, m + 16)});
        });
        fakes.fake("cam_shake_view").then([this](uint8_t* rd, kalvo_context* ctx) {
            std::vector<uint32_t> w;
            for (unsigned i = 0; i < 9; ++i) w.push_back(kalvo::arg_u32(rd, ctx, i));
            shakes.push_back(w);
        });
    }

    // An actor of this class id and type code at the origin.
    uint32_t actor(int32_t cls, uint16_t type) {
        const uint32_t a = level.alloc(ac::size), k = level.alloc(0x20);
        kalvo::write_u8(rdram, a, 1);
        level.set_u32(k, static_cast<uint32_t>(cls));
        level.set_u32(a + ac::class_record, k);
        kalvo::write_u16(rdram, a + ac::type_code, type);
        return a;
    }
    uint32_t object(uint16_t kind = 7, uint32_t bound = 0) {
        const uint32_t o = level.alloc(0x120);
        kalvo::write_u8(rdram, o, 2);
        kalvo::write_u16(rdram, o + 2, kind);
        level.set_u32(o + 0x108, bound);
        return o;
    }
    // R belongs to a character with a camera view.
    uint32_t make_character(uint32_t a) {
        const uint32_t c = level.alloc(5568);
        set_flags(a, flags(a) | ac::character_body);
        level.set_u32(a + 0x1CC, c);
        level.set_u32(c + 0xA54, view);
        return c;
    }
    void row_flags(uint32_t a, uint32_t f) { level.set_u32(a + ac::behaviour + bh::row_flags, f); }

    struct Hit {
        float x = 0, y = 2, z = 0;
        int16_t reach = 8, damage = 20;
        uint32_t push = 0;
        uint32_t check = 1, turn = 0, kind = blow;
    };
    void hit(uint32_t receiver, uint32_t party, const Hit& h) {
        const uint32_t w3 = (static_cast<uint32_t>(static_cast<uint16_t>(h.reach)) << 16) | static_cast<uint16_t>(h.damage);
        call(game::actor_apply_hit, {receiver, party, 5, fbits(h.x), fbits(h.y), fbits(h.z), w3, h.push, h.check,
                                     h.turn, h.kind});
    }
    V3 velocity(uint32_t a) const { return vec(a + ac::velocity); }

    static constexpr uint32_t view = 0x80500100;
    uint32_t r = 0;
    std::vector<Message> messages;
    std::vector<std::vector<uint32_t>> shakes;
    std::optional<float> part_factor;
};

TEST_F(ActorHitTest, WhoCanBeHurt) {
    struct Row {
        const char* what;
        int32_t receiver_class, attacker_class;  // attacker class 0: a world object
        uint16_t receiver_type, object_kind;
        bool moves;  // the receiver's collision flag
        bool hurt;
    };
    const Row rows[] = {
        {"same class", 1, 1, 1000, 0, true, false},
        {"class 5 receiver", 5, 1, 1000, 0, true, false},
        {"class 4 by class 1", 4, 1, 1000, 0, true, true},
        {"class 12 by class 1", 12, 1, 1000, 0, true, true},
        {"class 3 receiver", 3, 1, 1000, 0, true, false},
        {"object skips the class test", 5, 0, 1000, 7, true, true},
        {"object on the same class", 1, 0, 1000, 7, true, true},
        {"type 1004 by object 2099", 1, 0, 1004, 2099, true, false},
        {"type 1004 by object 2121", 1, 0, 1004, 2121, true, false},
        {"type 1004 by object 2100", 1, 0, 1004, 2100, true, true},
        {"not in the moves", 4, 1, 1000, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        messages.clear();
        const uint32_t rr = actor(row.receiver_class, row.receiver_type);
        set_flags(rr, row.moves ? ac::collision_move : 0);
        const uint32_t o = row.attacker_class != 0 ? actor(row.attacker_class, 1000) : object(row.object_kind);
        hit(rr, o, {.push = 0x01010000});
        EXPECT_EQ(messages.size(), row.hurt ? 1u : 0u);
        const V3 v = velocity(rr);
        const bool pushed = row.hurt && row.receiver_type != 1004;  // 1004 is never pushed
        EXPECT_EQ(v.x != 0 || v.y != 0 || v.z != 0, pushed) << "an ignored hit does not push";
    }
    messages.clear();
    hit(r, r, {});
    EXPECT_TRUE(messages.empty()) << "an actor does not hit itself";
}

// The impact point is measured against the receiver's axis between its base and
// its top; reach 8 plus radius 2 is still in reach.
TEST_F(ActorHitTest, ReachAtItsEdge) {
    const uint32_t o = object();
    struct Row {
        float x, y;
        bool hurt;
    };
    for (const Row& row : {Row{10.0f, 2.0f, true}, Row{10.01f, 2.0f, false}, Row{0.0f, 14.0f, true},
                           Row{0.0f, 14.01f, false}, Row{0.0f, -10.0f, true}, Row{0.0f, -10.01f, false}}) {
        SCOPED_TRACE(std::to_string(row.x) + " " + std::to_string(row.y));
        messages.clear();
        hit(r, o, {.x = row.x, .y = row.y});
        EXPECT_EQ(messages.size(), row.hurt ? 1u : 0u);
    }
    // Out of reach, unless the reach is not checked; the first handler does not
    // check it but serves actors (kind byte 1) alone.
    messages.clear();
    hit(r, o, {.x = 100, .check = 0});
    EXPECT_EQ(messages.size(), 1u);
    messages.clear();
    fh_test::GameCaller caller(rdram);
    const uint32_t w3 = (8u << 16) | 20u;
    caller.call(0x00263AE0, {r, o, 5, fbits(100), fbits(2), fbits(0), w3, 0});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, blow);
    kalvo::write_u8(rdram, r, 3);
    caller.call(0x00263AE0, {r, o, 5, fbits(0), fbits(2), fbits(0), w3, 0});
    EXPECT_EQ(messages.size(), 1u) << "a record of kind 3 is not hit";
}

// A splash on a character (no part found by the collision) grows as the impact
// nears: damage (reach + radius - d) / d. At d = 0 the divisor is one unit.
TEST_F(ActorHitTest, SplashOnACharacter) {
    const uint32_t o = object();
    make_character(r);
    struct Row {
        const char* what;
        float x;
        uint32_t kind;
        uint32_t index;
        int32_t want;
    };
    const Row rows[] = {
        {"splash at 4", 4, splash, 0xFFFFFFFF, 40},
        {"a blow at 4", 4, blow, 0xFFFFFFFF, 20},
        {"the collision found a part", 4, splash, 3, 20},
        {"splash at 0", 0, splash, 0xFFFFFFFF, 240},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        messages.clear();
        level.set_u32(query_index, row.index);
        hit(r, o, {.x = row.x, .reach = 10, .damage = 20, .kind = row.kind});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].amount, row.want);
        EXPECT_EQ(messages[0].reach, 10.0f);
        EXPECT_EQ(messages[0].kind, row.kind);
    }
    messages.clear();
    level.set_u32(query_index, 0xFFFFFFFF);
    hit(r, scratch, {.x = 4, .reach = 10, .damage = 20, .kind = splash});  // a party of kind 0
    ASSERT_EQ(messages.size(), 1u);
}

TEST_F(ActorHitTest, NoDamageStillPushesAwayFromTheImpact) {
    const uint32_t o = object();
    hit(r, o, {.x = -3, .y = 0, .z = -4, .damage = 0, .push = 0x02000000});
    EXPECT_TRUE(messages.empty());
    EXPECT_VEC_EQ(velocity(r), 0.6f * 2, 0.5f * 2, 0.8f * 2);
    EXPECT_EQ(word(r + 0x274), 0u) << "no hit marker";

    const uint32_t big = actor(12, 1000);
    set_flags(big, ac::collision_move);
    hit(big, o, {.x = -3, .y = 0, .z = -4, .damage = 0, .push = 0x02000000});
    EXPECT_VEC_EQ(velocity(big), 0.6f * 2, 0.5f * 2 * 3, 0.8f * 2);  // class 12 lifts by its own factor
}

// Type 2004 takes the damage only on its weak spot (the second factor once its
// +0x2E8 is set); other types scale it by the part's factor.
TEST_F(ActorHitTest, WeakSpotsAndPartFactors) {
    const uint32_t o = object();
    struct Row {
        uint16_t type;
        uint32_t armoured;
        float factor;
        int32_t want;  // -1: no message
    };
    for (const Row& row : {Row{2004, 0, 0.25f, 20}, Row{2004, 0, 0.75f, -1}, Row{2004, 1, 0.75f, 20},
                           Row{2004, 1, 0.25f, -1}, Row{1000, 0, 0.5f, 10}, Row{1000, 0, 0.0f, -1}}) {
        SCOPED_TRACE(std::to_string(row.type) + " factor " + std::to_string(row.factor));
        messages.clear();
        kalvo::write_u16(rdram, r + ac::type_code, row.type);
        level.set_u32(r + 0x2E8, row.armoured);
        part_factor = row.factor;
        hit(r, o, {});
        if (row.want < 0) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].amount, row.want);
        EXPECT_NE(messages[0].extra, 0u) << "the part's record goes with the message";
    }
}

// A projectile of a character whose +0xAD4 is set doubles its damage after the
// part factor; the part the collision found for an object is used as it is.
TEST_F(ActorHitTest, CharacterProjectilesDoubleAfterThePart) {
    const uint32_t shooter = actor(1, 1000);
    const uint32_t c = make_character(shooter);
    const uint32_t o = object(7, shooter);
    part_factor = 0.5f;
    hit(r, o, {});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].amount, 10);
    EXPECT_EQ(word(r + 0x270), shooter) << "the last attacker is the shooter";

    messages.clear();
    level.set_f32(c + 0xAD4, 1.0f);
    hit(r, o, {});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].amount, 20);

    messages.clear();
    level.set_u32(query, r);
    level.set_u32(query_index, 2);
    level.set_f32(query + 0x18 + 0x64, 0.25f);
    hit(r, o, {});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].extra, query + 0x18);
    EXPECT_EQ(messages[0].amount, 10);
}

TEST_F(ActorHitTest, AttackersPushAlongTheirHeading) {
    const uint32_t a = actor(4, 1000);
    hit(r, a, {.push = 0x02010203});
    EXPECT_VEC_EQ(velocity(r), 2, 4, 6);

    const uint32_t big = actor(12, 1000);
    set_flags(big, ac::collision_move);
    hit(big, a, {.push = 0x02010203});
    EXPECT_VEC_EQ(velocity(big), 2, 8, 6);

    // A row flag 0x2000 lifts straight up with strength 5, whatever w4 says.
    const uint32_t lifted = actor(1, 1000);
    set_flags(lifted, ac::collision_move);
    row_flags(a, 0x2000);
    hit(lifted, a, {.push = 0x0A0B0C0D});
    EXPECT_VEC_EQ(velocity(lifted), 0, 175, 0);
}

TEST_F(ActorHitTest, HitCharactersViewsShake) {
    make_character(r);
    struct Row {
        uint32_t row_flags;
        float strength;
        uint32_t first, second;
    };
    for (const Row& row : {Row{0x4000, 100, k_shake[0], k_shake[1]}, Row{0x2000, 50, k_shake[2], k_shake[3]},
                           Row{0x6000, 100, k_shake[0], k_shake[1]}}) {
        SCOPED_TRACE(row.row_flags);
        shakes.clear();
        const uint32_t a = actor(4, 1000);
        row_flags(a, row.row_flags);
        hit(r, a, {.x = 1, .y = 3, .z = 2});
        ASSERT_EQ(shakes.size(), 1u);
        const uint32_t t0 = word(row.first), t1 = word(row.second);
        EXPECT_EQ(shakes[0], (std::vector<uint32_t>{view, t0, fbits(row.strength), t0, t1, 0, fbits(1), fbits(3),
                                                    fbits(2)}));
    }
    shakes.clear();
    const uint32_t a = actor(4, 1000);
    hit(r, a, {});
    EXPECT_TRUE(shakes.empty()) << "no shake flag";
    const uint32_t plain = actor(1, 1000);
    set_flags(plain, ac::collision_move);
    row_flags(a, 0x4000);
    hit(plain, a, {});
    EXPECT_TRUE(shakes.empty()) << "no character";
}

TEST_F(ActorHitTest, RecordsTheHitAndTurnsTowardTheAttacker) {
    const uint32_t a = actor(4, 1000);
    level.set_f32(r + ac::heading, 1.0f);
    hit(r, a, {.turn = 1});
    EXPECT_EQ(f32(r + ac::heading), 1.0f + 0.8f * 0.5f);
    EXPECT_EQ(word(r + 0x270), a);
    EXPECT_EQ(word(r + 0x274), 1u);
    EXPECT_EQ(word(r + 0x278), fbits(3.5f));
    EXPECT_EQ(word(a + ac::behaviour) & 0x800000, 0x800000u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].party, a);
    EXPECT_EQ(messages[0].amount, 20);
    EXPECT_EQ(messages[0].extra, 0u) << "no part";

    hit(r, a, {.turn = 0});
    EXPECT_EQ(f32(r + ac::heading), 1.0f + 0.8f * 0.5f) << "no turn without Y";
}

TEST_F(ActorHitTest, ReceiversThatAreNeverPushed) {
    const uint32_t a = actor(4, 1000), pusher = actor(4, 1017);
    for (uint16_t type : {7300, 2000, 1018, 1004, 1009, 2003, 1024, 2004, 1201, 2005, 1206}) {
        SCOPED_TRACE(type);
        const uint32_t rr = actor(1, type);
        set_flags(rr, ac::collision_move);
        hit(rr, a, {.damage = 0, .push = 0x01010101});
        EXPECT_VEC_EQ(velocity(rr), 0, 0, 0);
    }
    const uint32_t gate = actor(1, 1206);
    set_flags(gate, ac::collision_move);
    hit(gate, pusher, {.damage = 0, .push = 0x01010101});
    EXPECT_VEC_EQ(velocity(gate), 1, 1, 1);  // type 1206 is pushed by a 1017
    const uint32_t platform = actor(2, 1000);
    set_flags(platform, ac::collision_move);
    hit(platform, object(), {.x = 1, .damage = 0, .push = 0x01000000});
    EXPECT_VEC_EQ(velocity(platform), 0, 0, 0);  // class 2
}

// The console's conversion of a damage past the signed range gives the most
// negative word, which would heal; the message carries the largest instead.
TEST_F(ActorHitTest, DamagePastTheSignedRangeIsTheLargest) {
    level.set_f32(k_damage, 1.0e6f);
    hit(r, object(), {.damage = 30000});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].amount, INT32_MAX);
}

}  // namespace
}  // namespace actor_test
