// The class-record queries: sizes, shadows, solidity and the class and behaviour
// flag queries, over class ids, record kinds and health.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "characters/characters.h"
#include "game/characters/services_fixture.h"

namespace services_test {
namespace {

using Fn = void (*)(uint8_t*, kalvo_context*);

// Both wrappers pass the record's address as the sole argument. v0 picks the integer result of the
// call and f0 the float result, so a test has to choose the one matching the query's return type.
class ClassQueriesTest : public ServicesTest {
protected:
    uint32_t v0(Fn f, uint32_t r) { return call(f, {r}).v0; }
    float f0(Fn f, uint32_t r) { return call(f, {r}).f0; }
    // The halfword at +0x16C is the record's health. Zero is what the queries treat as down, and
    // 30 merely stands for a value above zero.
    void set_down(uint32_t r, bool down) { kalvo::write_u16(rdram, r + 0x16C, down ? 0 : 30); }
};

// How a flag query answers: from the class flags, as a mask or (with `active`)
// as 1 for a downed fighter or a set bit.
struct FlagQuery {
    const char* name;
    Fn fn;
    bool behaviour;  // +0x3C instead of +0x14
    // A masking query returns the bit's own value, such as 0x200. An active query returns 1 when
    // the bit is set, and also 1 at health 0 whatever the bits say.
    bool active;
    uint32_t bit;
    // Class ids for which the flag word is consulted. An id outside this set is expected to answer
    // 0, apart from class 11 where class11_one is set.
    std::set<int32_t> classes;
    // Class 11 answers a constant 1 here, whatever its flag word, health or kind. No row lists 11
    // in classes, so this field alone decides that class.
    bool class11_one;
};

// One table drives both the full sweep and the test without a class record, so a new query added
// here is covered by both. The static local is built on the first call and then shared by
// reference.
const std::vector<FlagQuery>& flag_queries() {
    using namespace game;
    static const std::vector<FlagQuery> q = {
        {"class_flags_0020", class_flags_0020, false, false, 0x20, {1, 4, 12}, false},
        {"class_flags_0001", class_flags_0001, false, false, 0x1, {1, 12}, false},
        {"class_flags_0002", class_flags_0002, false, false, 0x2, {1, 12}, false},
        {"class_flags_0080", class_flags_0080, false, false, 0x80, {1, 4, 12}, true},
        {"class_flags_0100", class_flags_0100, false, false, 0x100, {1, 4, 12}, true},
        {"class_flags_0200", class_flags_0200, false, false, 0x200, {1, 12}, true},
        {"class_flags_0010", class_flags_0010, false, false, 0x10, {1, 4, 12}, false},
        {"class_bflags_0001", class_bflags_0001, true, false, 0x1, {1, 12}, true},
        {"class_active_bflags_0002", class_active_bflags_0002, true, true, 0x2, {1, 12}, true},
        {"class_active_bflags_0004", class_active_bflags_0004, true, true, 0x4, {1, 12}, false},
        {"class_bflags_0008", class_bflags_0008, true, false, 0x8, {1, 12}, false},
        {"class_active_bflags_0800", class_active_bflags_0800, true, true, 0x800, {1, 12}, false},
        {"class_bflags_1000", class_bflags_1000, true, false, 0x1000, {1, 12}, false},
        {"class_active_bflags_0010", class_active_bflags_0010, true, true, 0x10, {1, 12}, false},
        {"class_bflags_0020", class_bflags_0020, true, false, 0x20, {1, 12}, false},
        {"class_bflags_0200", class_bflags_0200, true, false, 0x200, {1, 12}, false},
        {"class_bflags_0400", class_bflags_0400, true, false, 0x400, {1, 12}, false},
    };
    return q;
}

TEST_F(ClassQueriesTest, FlagQueriesAnswerByClassKindHealthAndFlagWord) {
    for (int32_t id = 0; id <= 15; ++id) {
        for (uint8_t kind : {1, 3}) {
            for (bool down : {false, true}) {
                // Zero and all ones give the two extremes. 0xA5A mixes them: it has 0x2, 0x8,
                // 0x10, 0x200 and 0x800 set but 0x1, 0x4, 0x20, 0x80, 0x100, 0x400 and 0x1000
                // clear, so a query testing a neighbouring bit shows up.
                for (uint32_t word : {0u, 0xFFFFFFFFu, 0x00000A5Au}) {
                    uint32_t r = record(kind);
                    // Both flag fields receive the same word, which lets the expected value be
                    // worked out below without looking at q.behaviour.
                    class_of(id, r).flags(word).behaviour(word);
                    set_down(r, down);
                    for (const FlagQuery& q : flag_queries()) {
                        uint32_t want = 0;
                        // Class 11 has to be decided before the set lookup, because it is absent
                        // from every set and would otherwise be expected to answer 0.
                        if (id == 11 && q.class11_one) {
                            want = 1;
                        } else if (q.classes.count(id) != 0) {
                            // The conditional binds looser than ||, so this reads as (down or bit
                            // set) ? 1 : 0. With word 0xA5A, bit 0x800 gives 1 and bit 0x4 gives 0
                            // unless the record is down. Kind plays no part: a prop with health 0
                            // also answers 1.
                            if (q.active)
                                want = down || (word & q.bit) != 0 ? 1 : 0;
                            else
                                want = word & q.bit;
                        }
                        EXPECT_EQ(v0(q.fn, r), want) << q.name << " class " << id << " kind " << int(kind)
                                                     << " down " << down << " word " << std::hex << word;
                    }
                }
            }
        }
    }
    // The mask is the bit itself, not 1.
    uint32_t r = actor();
    class_of(12, r).flags(0x200);
    set_down(r, false);
    EXPECT_EQ(v0(game::class_flags_0200, r), 0x200u);
}

TEST_F(ClassQueriesTest, RecordWithoutClassRecordAnswersZeroSaveTheNamedExceptions) {
    uint32_t character = actor();
    // These values live on the record itself, not on a class record, so they can still produce an
    // answer when there is no class record to read.
    set_flags(character, 0x18000000);
    set_float(character + 0x74, 1.625f);
    uint32_t prop = record(3);
    for (uint32_t r : {character, prop}) {
        for (const FlagQuery& q : flag_queries()) EXPECT_EQ(v0(q.fn, r), 0u) << q.name;
        for (Fn f : {game::actor_is_solid, game::class_flags_0020, game::actor_is_active, game::class_hdr_flags_0004})
            EXPECT_EQ(v0(f, r), 0u);
        for (Fn f : {game::actor_height, game::actor_height_alt, game::actor_radius, game::actor_shadow_size,
                     game::actor_depth, game::class_extra_param, game::class_extra_param2})
            EXPECT_EQ(f0(f, r), 0.0f);
        // This query answers 1 even without a class record, so it must not be used to find out
        // whether one exists.
        EXPECT_EQ(v0(game::class_query_always, r), 1u);
    }
    EXPECT_EQ(v0(game::actor_has_shadow, character), 1u);
    EXPECT_EQ(v0(game::actor_has_shadow_alt, character), 0u);
    EXPECT_EQ(v0(game::actor_has_shadow, prop), 0u);
    // The offset comes from the float at +0x74 of the actor's own record. 1.625 is exact in
    // binary, so plain equality is fine.
    EXPECT_EQ(f0(game::actor_base_offset, character), 1.625f);
    // Left open by the game: answered 0 here.
    EXPECT_EQ(f0(game::actor_base_offset, prop), 0.0f);
    EXPECT_EQ(v0(game::actor_is_active, character), 0u);
}

TEST_F(ClassQueriesTest, SizesByClass) {
    struct Case {
        int32_t id;
        uint32_t flags;
        float height, radius, depth, shadow;
    };
    // Fields: +0x18 = 1, +0x1C = 2, +0x20 = 3, +0x24 = 4, +0x28 = 5, +0x2C = 6, +0x30 = 7, +0x34 = 8.
    const Case cases[] = {
        {0, 0, 2, 1, 0, K(0x800A8054)},   {1, 0, 6, 4, 5, K(0x800A8048)},  {3, 0, 0, 0, 0, K(0x800A8054)},
        {4, 0, 6, 4, 5, K(0x800A8054)},   {5, 0, 2, 1, 1, 1},              {6, 0, K(0x800A7F60), 0, 0, K(0x800A8054)},
        {7, 0, 3, 2, 0, K(0x800A8054)},   {8, 0, 2, 1, 0, 1},              {8, 1, K(0x800A7F5C), K(0x800A7FA4), 0, K(0x800A8050)},
        {9, 0, 0, 0, 0, K(0x800A8054)},   {10, 0, 2, 1, 0, K(0x800A8054)}, {11, 0, 7, 5, 6, K(0x800A8048)},
        {12, 0, 6, 4, 5, K(0x800A8048)},  {13, 0, 0, 0, 0, K(0x800A8054)}, {14, 0, 2, 1, 0, K(0x800A8054)},
        {15, 0, 0, 0, 0, K(0x800A8054)},  {-1, 0, 0, 0, 0, K(0x800A8054)},
    };
    for (const Case& c : cases) {
        // Kind 3 keeps health out of the result. A downed class 1 actor would take its height from
        // +0x30, giving 7 instead of 6.
        uint32_t r = record(3);
        Class k = class_of(c.id, r).flags(c.flags);
        for (uint32_t i = 0; i < 8; ++i) k.f(0x18 + 4 * i, float(i + 1));
        EXPECT_EQ(f0(game::actor_height, r), c.height) << "class " << c.id;
        EXPECT_EQ(f0(game::actor_radius, r), c.radius) << "class " << c.id;
        EXPECT_EQ(f0(game::actor_depth, r), c.depth) << "class " << c.id;
        EXPECT_EQ(f0(game::actor_shadow_size, r), c.shadow) << "class " << c.id;
    }
}

TEST_F(ClassQueriesTest, Class2RadiusAndShadowByShape) {
    // Each pass makes a different one of +0x20, +0x1C and +0x28 the largest, at 9. The radius must
    // follow the largest, scaled by a constant, while the shadow stays with +0x1C: 2, then 9, then
    // 2.
    for (int widest = 0; widest < 3; ++widest) {
        uint32_t r = actor();
        float w = widest == 0 ? 9 : 1, rad = widest == 1 ? 9 : 2, d = widest == 2 ? 9 : 3;
        class_of(2, r).u16(0x18, 2).f(0x20, w).f(0x1C, rad).f(0x28, d);
        EXPECT_EQ(f0(game::actor_radius, r), 9.0f * K(0x800A7FA8));
        EXPECT_EQ(f0(game::actor_shadow_size, r), rad);
    }
    uint32_t square = actor();
    // Shape 0 takes its radius straight from +0x1C, unscaled. The larger 8.0 at +0x20 is there to
    // show that it is ignored.
    class_of(2, square).u16(0x18, 0).f(0x1C, 2.25f).f(0x20, 8.0f);
    EXPECT_EQ(f0(game::actor_radius, square), 2.25f);
    EXPECT_EQ(f0(game::actor_shadow_size, square), K(0x800A804C));
}

TEST_F(ClassQueriesTest, HeightWhileDownAndTheType7300Rule) {
    uint32_t r = actor();
    class_of(1, r).f(0x2C, 6.0f).f(0x30, 2.0f);
    kalvo::write_u16(rdram, r + 0xD8, 7300);
    kalvo::write_u16(rdram, r + 0x16E, 100);
    struct Case {
        uint16_t health;
        float height;
    };
    // With 100 at +0x16E, type 7300 changes to the lower height below half health: 50 still gives
    // 6.0 from +0x2C, and 49 gives 2.0 from +0x30.
    for (Case c : {Case{100, 6.0f}, Case{50, 6.0f}, Case{49, 2.0f}, Case{0, 2.0f}}) {
        kalvo::write_u16(rdram, r + 0x16C, c.health);
        EXPECT_EQ(f0(game::actor_height, r), c.height) << c.health;
    }
    // Another type code keeps its height at any health above 0.
    kalvo::write_u16(rdram, r + 0xD8, 7301);
    kalvo::write_u16(rdram, r + 0x16C, 1);
    EXPECT_EQ(f0(game::actor_height, r), 6.0f);
    // The alternative query gives the +0x30 height even though this actor still has health, so the
    // two height queries are not interchangeable.
    EXPECT_EQ(f0(game::actor_height_alt, r), 2.0f);
    // A prop of class 1 with health 0 is not a downed actor.
    uint32_t p = record(3);
    class_of(1, p).f(0x2C, 6.0f).f(0x30, 2.0f);
    EXPECT_EQ(f0(game::actor_height, p), 6.0f);
}

TEST_F(ClassQueriesTest, SolidityAndActivity) {
    struct Case {
        int32_t id;
        uint8_t kind;
        uint32_t actor_flags, class_flags, word194;
        bool down;
        uint32_t solid, active;
    };
    const uint32_t A = 0x100000, S = 0x800000;
    // Solid answers keep the value of the tested bit (0x800000, 0x2 or 0x1) in some classes and
    // are a plain 1 in others, so compare them with zero. Classes 1 and 12 need flag A, a nonzero
    // word at +0x194 and health to be active. The other kind 1 rows are active without these, and
    // the kind 3 rows are inactive.
    const Case cases[] = {
        {0, 3, 0, 0x2, 0, false, 0x2, 0},         {0, 1, 0, 0x1, 0, false, 0, 1},
        {1, 1, A | S, 0, 1, false, S, 1},         {1, 1, A | S, 0, 0, false, 0, 0},
        {1, 1, A | S, 0, 1, true, 0, 0},          {12, 1, S, 0, 1, false, 0, 0},
        {12, 3, A | S, 0, 1, false, 0, 0},        {2, 1, S, 0, 0, false, S, 1},
        {2, 3, S, 0, 0, false, 0, 0},             {3, 1, A | S, 0xFF, 1, false, 0, 1},
        {4, 1, A | S, 0, 0, false, S, 1},         {5, 1, S, 0, 0, false, 0, 1},
        {7, 3, A | S, 0, 0, false, 0, 0},         {6, 3, 0, 0, 0, false, 1, 0},
        {8, 1, 0, 0, 0, false, 1, 1},             {13, 3, 0, 0, 0, false, 1, 0},
        {10, 1, A, 0x3, 0, false, 0x1, 1},        {10, 1, 0, 0x3, 0, false, 0, 1},
        {11, 1, 0, 0, 0, false, 1, 1},            {11, 3, 0, 0, 0, false, 0, 0},
        {14, 3, 0, 0x3, 0, false, 0x1, 0},        {15, 1, A | S, 0xFF, 1, false, 0, 1},
    };
    for (const Case& c : cases) {
        uint32_t r = record(c.kind);
        class_of(c.id, r).flags(c.class_flags);
        set_flags(r, c.actor_flags);
        set_word(r + 0x194, c.word194);
        set_down(r, c.down);
        EXPECT_EQ(v0(game::actor_is_solid, r), c.solid) << "class " << c.id << " kind " << int(c.kind);
        EXPECT_EQ(v0(game::actor_is_active, r), c.active) << "class " << c.id << " kind " << int(c.kind);
    }
}

TEST_F(ClassQueriesTest, ShadowsHeaderFlagAndExtraParameters) {
    for (int32_t id = 0; id <= 15; ++id) {
        uint32_t r = actor();
        class_of(id, r).u32(0x04, 0x4).f(0x34, 1.5f).f(0x40, 2.5f).f(0x20, 3.5f);
        set_float(r + 0x74, 0.75f);
        bool fighter = id == 1 || id == 12;
        EXPECT_EQ(v0(game::actor_has_shadow, r), fighter || id == 5 || id == 8 ? 1u : 0u) << id;
        EXPECT_EQ(v0(game::actor_has_shadow_alt, r), fighter || id == 5 ? 1u : 0u) << id;
        // The header flag is reduced to 1 although the stored bit is 0x4, unlike the masking class
        // flag queries.
        EXPECT_EQ(v0(game::class_hdr_flags_0004, r), 1u) << id;
        EXPECT_EQ(f0(game::class_extra_param, r), fighter ? 1.5f : 0.0f) << id;
        EXPECT_EQ(f0(game::class_extra_param2, r), fighter ? 2.5f : 0.0f) << id;
        EXPECT_EQ(f0(game::actor_base_offset, r), 0.75f) << id;
        uint32_t prop = record(3);
        // Copying the pointer at +0x14 makes the prop share the actor's class record. The same
        // data then answers by kind: the actor gives 0.75 from its own +0x74, and a class 0 prop
        // gives 3.5 from the class record's +0x20.
        level.set_u32(prop + 0x14, word(r + 0x14));
        EXPECT_EQ(f0(game::actor_base_offset, prop), id == 0 ? 3.5f : 0.0f) << id;
    }
}

}  // namespace
}  // namespace services_test
