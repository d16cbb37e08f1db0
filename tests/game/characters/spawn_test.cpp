// A character's actors from a spawn record, the per-life reset, the placement at a
// start point or a free point of a match, and the respawn.
#include <gtest/gtest.h>

#include <deque>

#include "character_fixture.h"

namespace character_test {
namespace {

// Runs the real life routines against faked actor, world, level and random calls. A test fills
// console memory, sets the steering fields at the end of the class, calls one routine, then reads
// back the record and the recorded calls. The body actor lies at the record's own address, so c is
// both character and body. The weapon actor follows at 0x368 and its copy at 0x6D0.
class SpawnTest : public CharacterTest {
protected:
    static constexpr uint32_t c = records, other = records + ch::size;
    static constexpr uint32_t spawn = 0x80790000, tris = 0x80791000, setup = 0x80792000;
    static constexpr uint32_t points = 0x80793000;
    static constexpr uint32_t W = 0x800C2A80;

    // Set in the constructor because gtest builds the fixture before it calls SetUp, so
    // CharacterTest::SetUp already sees the flag.
    SpawnTest() { fake_life_routines = false; }

    void SetUp() override {
        CharacterTest::SetUp();
        // The spawn writes the actor's first bytes and clears its owner word, as
        // the real one does; each actor gets its own class record.
        fakes.fake("actor_spawn_from_record").args({"actor", "spawn", "tris", "d"}).then([this](uint8_t*, kalvo_context* x) {
            const uint32_t a = static_cast<uint32_t>(x->r4);
            at(a).u8(1);
            // The offset from c goes into the class word, so a check can tell whose class it sees:
            // 0x80123000 for the body, 0x80123368 for the weapon actor.
            at(a + game::actor::class_record).u32(0x80123000 + (a - c));
            at(a + game::actor::flags).u32(0x00800000 | 0x4);
            // An owner stored before the spawn would be lost here; the hook table in the first
            // test expects c in this word afterwards.
            at(a + 0x1CC).u32(0);
            at(a + 0x300).u32(0xC0FFEE00 + (a - c));
        });
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"}).then([this](uint8_t*, kalvo_context* x) {
            state_byte_seen = kalvo::read_u8(rdram, static_cast<uint32_t>(x->r4) + game::actor::behaviour + 0x30);
            kalvo::write_u8(rdram, static_cast<uint32_t>(x->r4) + game::actor::behaviour + 0x30, 0);
        });
        fakes.fake("player_camera_setup").args({"character", "body"});
        fakes.fake("world_find_block44_entry").args({"world", "kind", "id"}).then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, static_cast<int32_t>(x->r6) == model_id ? 0x80124000u : 0u);
        });
        fakes.fake("player_set_state").args({"character", "actor", "state"}).then([this](uint8_t*, kalvo_context* x) {
            s16_at(static_cast<uint32_t>(x->r4) + ch::state, static_cast<int16_t>(x->r6));
        });
        fakes.fake("actor_speed_factor").args({"actor"}).returns_f0(1.75f);
        fakes.fake("world_tri_at").args({"world", "index"}).then([](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, 0x80200000u + 32u * static_cast<uint32_t>(x->r5));
        });
        fakes.fake("beh_companion_dismiss").args({"character"});
        fakes.fake("level_request_transition").args({"world", "id", "row"});
        fakes.fake("level_pick_point").args({"world", "id", "out"}).then([this](uint8_t* r, kalvo_context* x) {
            if (picked == 0) return kalvo::set_result_u32(x, 0);
            // Five words make one 20-byte point: four floats and two 16-bit fields that share the
            // last word.
            for (uint32_t i = 0; i < 20; i += 4)
                kalvo::write_u32(r, static_cast<uint32_t>(x->r6) + i, kalvo::read_u32(r, picked + i));
            kalvo::set_result_u32(x, 1);
        });
        fakes.fake("level_find_points").args({"world", "id"}).then([this](uint8_t* r, kalvo_context* x) {
            // The third and fourth arguments are out pointers for the first and last index. They
            // are written even without points, so the null result is what tells the caller there
            // are none.
            kalvo::write_u32(r, static_cast<uint32_t>(x->r6), first_point);
            kalvo::write_u32(r, static_cast<uint32_t>(x->r7), last_point);
            kalvo::set_result_u32(x, point_count == 0 ? 0 : points);
        });
        fakes.fake("rand_next").then([this](uint8_t*, kalvo_context* x) {
            kalvo::set_result_u32(x, draws.empty() ? 0 : draws.front());
            if (!draws.empty()) draws.pop_front();
        });
        fakes.fake("player_mark_attached_actors").args({"character"});
        fakes.fake("actor_reset_timer_flags").args({"actor"});
        at(0x800A81CC).f32(1.25f);                    // spawn scale
        at(0x800A81D0).f32(0.5f);                     // speed reset
        at(0x800A81E0).f32(10.0f);                    // the nearest another player may stand
        at(0x800A81E4).f32(31.0f).f32(32.0f);         // marker start at a free point
        at(0x800A81EC).f32(90.0f);                    // single-player countdown
        at(0x800A81F0).f32(41.0f).f32(42.0f);         // marker start at a start point
        at(0x800A81FC).f32(45.0f);                    // protection after a match respawn
        at(c + ch::setup_entry).u32(setup);
        // The current level is 5, the same as the default level id of a point made below.
        at(W + 0x1774).u32(5);
    }

    // A level point: position, yaw, level id, floor triangle index.
    void point(uint32_t at_, float x, float z, int16_t level_id = 5, int16_t tri = 3) {
        // Four floats and two 16-bit values add up to 20 bytes, the stride in points_at and the
        // size the level_pick_point fake copies.
        at(at_).f32(x).f32(1.0f).f32(z).f32(0.25f).s16(level_id).s16(tri);
    }
    void points_at(std::initializer_list<float> xs) {
        uint32_t i = 0;
        for (float x : xs) point(points + 20 * i++, x, 0.0f);
        // The index range is inclusive: three points give 0 to 2. An empty list would wrap
        // last_point to 0xFFFFFFFF, so the check without points sets point_count to 0 itself.
        point_count = i;
        first_point = 0;
        last_point = i - 1;
    }
    float body_x() const { return f32(c + game::actor::position); }

    uint8_t state_byte_seen = 0;
    int32_t model_id = -1;
    uint32_t picked = 0, point_count = 0, first_point = 0, last_point = 0;
    std::deque<uint32_t> draws;
};

TEST_F(SpawnTest, BuildsTheBodyAndWeaponActorsAndCopiesTheWeaponActor) {
    s16_at(c + ch::id, 4);
    s16_at(c + ch::weapon, 6);
    call(game::player_spawn_from_record, {c, spawn, tris, 9});

    const auto spawns = fakes.calls_of("actor_spawn_from_record");
    // Two spawns for three actors: the one at 0x6D0 is copied from the weapon actor.
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ(spawns[0].a[0], c);
    EXPECT_EQ(spawns[1].a[0], c + 0x368);
    for (const auto& s : spawns) {
        EXPECT_EQ(s.a[1], spawn);
        EXPECT_EQ(s.a[2], tris);
        EXPECT_EQ(s.a[3], 0u);
    }
    // Offsets count from the character record. The last three belong to the weapon actor: 0x59C is
    // 0x368 + 0x234 and 0x5A4 is 0x368 + 0x23C, with the same values as on the body, and 0x5A8 is
    // 0x368 + 0x240.
    struct Hook {
        uint32_t offset, want;
    } hooks[] = {{0x230, 0x0022EA7C}, {0x240, 0x00219E18}, {0x244, 0x0023894C}, {0x234, 0x0022D5B4},
                 {0x23C, 0x002389CC}, {0x1CC, c},          {0x5A8, 0x00222F80}, {0x59C, 0x0022D5B4},
                 {0x5A4, 0x002389CC}};
    for (const Hook& h : hooks) {
        SCOPED_TRACE(h.offset);
        EXPECT_EQ(word(c + h.offset), h.want);
    }
    EXPECT_EQ(flags(c), 0x08800004u);
    EXPECT_EQ(flags(c + 0x368), 0x10000004u) << "0x00800000 cleared on the weapon actor";
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f32(c + 0x34 + 4 * i), 1.25f);
        EXPECT_EQ(f32(c + 0xA38 + 4 * i), 1.25f);
    }
    EXPECT_EQ(s16(c + ch::weapon), 0);
    // The fake saved this byte on entry. 255 differs from the requested state 0, so a setter that
    // skips a change to the same state would still act.
    EXPECT_EQ(state_byte_seen, 255) << "the state set always takes effect";
    const auto states = fakes.calls_of("actor_set_state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].a[0], c + 0x368);
    EXPECT_EQ(states[0].a[1], c + 0x368 + 0x168);
    EXPECT_EQ(states[0].a[2], 0u);
    ASSERT_EQ(fakes.calls_of("player_camera_setup").size(), 1u);
    uint32_t differing = 0;
    // 872 is 0x368, one whole actor, with the differences summed into one result. The state fake
    // zeroes a byte of the weapon actor, so a copy taken before that call would still hold 255
    // there and differ.
    for (uint32_t i = 0; i < 872; i += 4) differing += word(c + 0x368 + i) != word(c + 0x6D0 + i);
    EXPECT_EQ(differing, 0u) << "an exact copy";
    EXPECT_EQ(word(c + 0x6D0 + 0x300), 0xC0FFEE00 + 0x368);
    EXPECT_EQ(word(c + 0x6D0 + 0x14), 0x80123000u + 0x368) << "single player keeps the spawned classes";
    EXPECT_EQ(fakes.calls_of("world_find_block44_entry").size(), 0u);
}

TEST_F(SpawnTest, AMatchGivesTheThreeActorsTheCharactersModelClassWhenThereIsOne) {
    set_multiplayer(true);
    s16_at(c + ch::id, 4);
    model_id = 204;
    call(game::player_spawn_from_record, {c, spawn, tris, 1});
    const auto finds = fakes.calls_of("world_find_block44_entry");
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].a[0], W);
    EXPECT_EQ(finds[0].a[1], 11u);
    for (uint32_t a : {0x0u, 0x368u, 0x6D0u}) EXPECT_EQ(word(c + a + 0x14), 0x80124000u);

    model_id = -1;  // absent
    // The second spawn rewrites the class words, so nothing of 0x80124000 remains, and the third
    // actor again gets the weapon actor's class through the copy.
    call(game::player_spawn_from_record, {c, spawn, tris, 1});
    EXPECT_EQ(word(c + 0x14), 0x80123000u);
    EXPECT_EQ(word(c + 0x368 + 0x14), 0x80123000u + 0x368);
    EXPECT_EQ(word(c + 0x6D0 + 0x14), 0x80123000u + 0x368);
}

TEST_F(SpawnTest, ResetClearsTheLifesFields) {
    // A non-zero pattern over the whole block separates a cleared word from one left alone. 0x158C
    // lies beyond the block and gets its own value.
    for (uint32_t a = c + 0xAB0; a < c + 0xC40; a += 4) kalvo::write_u32(rdram, a, 0x7F7F7F7F);
    at(c + 0x158C).u32(1);
    set_vec(c + 4, 1.0f, 2.0f, 3.0f);
    at(setup + 0x10).u8(1);
    call(game::player_reset_state, {c});

    // Words are compared as raw bits, so floats go through fbits. 1.75 comes from the
    // actor_speed_factor fake, 0.5 from the constant at 0x800A81D0, and 1.0 and 3.0 are the x and
    // z set above.
    struct Field {
        uint32_t offset, want;
    } fields[] = {
        {0xAB4, 0}, {0xAC4, 0}, {0xB20, 0}, {0xB34, 0}, {0xB3C, 0}, {0xB94, 0}, {0xB98, 0}, {0x158C, 0},
        {0xB4C, 0}, {0xB78, 0}, {0xB7C, fbits(1.75f)}, {0xB80, 0}, {0xB8C, 0}, {0xB90, fbits(0.5f)},
        {0xBB4, 0}, {0xBB8, fbits(0.5f)}, {0xC0C, 0}, {0xC10, 0}, {0xC14, 0}, {0xBC0, 0}, {0xBC8, 0},
        {0xBCC, 0}, {0xBD0, 0xFFFFFFFF}, {0xBD4, 0}, {0xBE8, 0}, {0xBEC, 0}, {0xBF0, 0xFFFFFFFF}, {0xBF4, 0},
        {0xC08, 0}, {0xC30, 0}, {0xC38, 0}, {0xC2C, 0}, {0xB40, fbits(1.0f)}, {0xB48, fbits(3.0f)},
        // Left alone: the words between the blocks.
        {0xAB8, 0x7F7F7F7F}, {0xB38, 0x7F7F7F7F}, {0xB9C, 0x7F7F7F7F}, {0xBBC, 0x7F7F7F7F}, {0xC34, 0x7F7F7F7F},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(word(c + f.offset), f.want);
    }
    EXPECT_EQ(s16(c + ch::state), 2);
    const auto sets = fakes.calls_of("player_set_state");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].a[1], c);
    EXPECT_EQ(byte(setup + 0x10), 0) << "the next death counts again";
}

TEST_F(SpawnTest, AFreePointIsTheFirstNoOtherCharacterStandsNear) {
    set_multiplayer(true);
    loose(0);  // c itself, in use: never too near to itself
    loose(1, 100.0f, 1.0f, 0.0f);
    // The search starts at the draw modulo the number of points and walks forward with
    // wrap-around. In the third case draw 2 starts at x 105, 5 away from the other character at
    // 100, and wraps to x 0. In the last case draw 3 of three points starts at index 0; the
    // distances 5, 1 and 1 are all below 10, and the point before index 0 is the last one, x 99.
    struct Case {
        const char* name;
        std::initializer_list<float> xs;
        uint32_t draw;
        float want_x;
    } cases[] = {
        {"one point is taken however near", {100.0f}, 0, 100.0f},
        {"the random start is free", {0.0f, 100.0f, 200.0f}, 2, 200.0f},
        {"an occupied start moves on, wrapping", {0.0f, 50.0f, 105.0f}, 2, 0.0f},
        {"9.99 away is too near, 10 is not", {109.99f, 110.0f}, 0, 110.0f},
        {"all taken: the point before the start", {95.0f, 101.0f, 99.0f}, 1, 95.0f},
        {"all taken, start 0: the last point", {95.0f, 101.0f, 99.0f}, 3, 99.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        points_at(k.xs);
        draws = {k.draw};
        call(game::player_place_at_free_point, {c, 77});
        EXPECT_EQ(body_x(), k.want_x);
        EXPECT_EQ(f32(c + 0x36C), k.want_x);
        EXPECT_EQ(f32(c + 0x6D4), k.want_x);
    }
    // first_point and last_point keep their old values here, so the null result alone has to stop
    // the placement.
    point_count = 0;
    set_vec(c + 4, -1.0f, 0.0f, 0.0f);
    call(game::player_place_at_free_point, {c, 77});
    EXPECT_EQ(body_x(), -1.0f) << "an id without points leaves the character";
}

TEST_F(SpawnTest, ThePlacementMovesAllThreeActorsAndStartsALife) {
    set_multiplayer(true);
    points_at({7.0f});
    at(c + ch::companion).u32(0x80400000);
    // These words start non-zero so that the zeros expected later show a real write. Chained
    // writes go to consecutive words, here 0xAEC and 0xAF0.
    at(c + 0xAEC).u32(1).u32(1);
    at(c + 0x1580).u32(1);
    at(c + 0x1594).u32(1);
    at(c + ch::marker_state).u32(2).f32(3.0f);
    at(setup + 0x10).u8(1);
    call(game::player_place_at_free_point, {c, 77});
    for (uint32_t a : {0x0u, 0x368u, 0x6D0u}) {
        SCOPED_TRACE(a);
        EXPECT_VEC_EQ(vec(c + a + 4), 7.0f, 1.0f, 0.0f);
        EXPECT_EQ(f32(c + a + 0x70), 0.25f);
        EXPECT_EQ(word(c + a + 0x10), 0x80200000u + 32 * 3);
    }
    // Two lookups serve three actors, and each ends up with the address for index 3, 0x80200060.
    EXPECT_EQ(fakes.calls_of("world_tri_at").size(), 2u);
    for (uint32_t o : {0x15ACu, 0xAECu, 0xAF0u, 0x1580u, 0x1594u, 0xC40u, 0xC44u}) EXPECT_EQ(word(c + o), 0u) << o;
    EXPECT_EQ(f32(c + 0xC4C), 31.0f);
    EXPECT_EQ(f32(c + 0xC50), 32.0f);
    EXPECT_EQ(byte(setup + 0x10), 0) << "the reset ran";
    // The position has to be written before the reset runs, because the reset copies it. The other
    // way round 0xB40 would hold the old x.
    EXPECT_EQ(f32(c + 0xB40), 7.0f) << "the reset saved the new position";
    const auto cover = fakes.calls_of("view_cover_reset");
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0].a[0], c + 0xA58);
    EXPECT_EQ(f32(0x800ADA5C), 0.0f) << "no single-player countdown in a match";

    // The same placement in single player loads the countdown from 0x800A81EC.
    set_multiplayer(false);
    call(game::player_place_at_free_point, {c, 77});
    EXPECT_EQ(f32(0x800ADA5C), 90.0f);
}

TEST_F(SpawnTest, AStartPointPlacesOnlyInAMatchOnThisLevel) {
    // Placing needs a match, a point that was found, and a point whose level id is the current
    // level 5. Each refused case misses exactly one of these.
    struct Case {
        const char* name;
        bool match, found;
        int16_t level;
        bool placed;
    } cases[] = {
        {"single player only requests", false, true, 5, false},
        {"a match on this level places", true, true, 5, true},
        {"a match, another level requests", true, true, 6, false},
        {"no point requests", true, false, 5, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        set_multiplayer(k.match);
        // Put back for each case, so an earlier placement at x 12 cannot pass for a new one.
        set_vec(c + 4, -1.0f, -1.0f, -1.0f);
        point(points, 12.0f, 13.0f, k.level);
        picked = k.found ? points : 0;
        call(game::player_place_at_start, {c, 40, 2});
        EXPECT_EQ(fakes.calls_of("beh_companion_dismiss").size(), 1u);
        EXPECT_EQ(body_x(), k.placed ? 12.0f : -1.0f);
        const auto requests = fakes.calls_of("level_request_transition");
        ASSERT_EQ(requests.size(), k.placed ? 0u : 1u);
        if (!k.placed) {
            EXPECT_EQ(requests[0].a[0], W);
            EXPECT_EQ(requests[0].a[1], 40u);
            EXPECT_EQ(requests[0].a[2], 2u);
        } else {
            EXPECT_EQ(f32(c + 0xC4C), 41.0f);
        }
    }
}

TEST_F(SpawnTest, RespawnGivesHealthByTheOldCharacterAndPlaces) {
    // Health follows the id held before the respawn: 25 for 11, 50 for 19, 100 in the other cases.
    // The new id comes from the choice byte in the setup entry. Choice 3 becomes id 0 with type
    // word 103 when the selection is 3, or when it is 2 and the flag is set; otherwise the type
    // comes from the new id's table row.
    struct Case {
        const char* name;
        bool match;
        int16_t old_id;
        int8_t choice;
        int32_t selection, flag;
        int16_t health, lives, id;
        uint32_t type;
    } cases[] = {
        {"id 11", false, 11, 19, 0, 0, 25, 3, 19, 0x1913},
        {"id 19", true, 19, 11, 0, 0, 50, 1, 11, 0x1111},
        {"any other", false, 0, 11, 0, 0, 100, 3, 11, 0x1111},
        {"3 in selection 3 plays as 0", false, 3, 3, 3, 0, 100, 3, 0, 103},
        {"3 in selection 2 with the flag", false, 3, 3, 2, 1, 100, 3, 0, 103},
        {"3 in selection 2 without it", false, 3, 3, 2, 0, 100, 3, 3, 0x0303},
    };
    at(0x800ADA64 + 12 * 19).u16(0x1913);
    at(0x800ADA64 + 12 * 11).u16(0x1111);
    at(0x800ADA64 + 12 * 3).u16(0x0303);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        set_multiplayer(k.match);
        s16_at(c + ch::id, k.old_id);
        at(setup + 3).u8(static_cast<uint8_t>(k.choice));
        at(W + 0xC).s32(k.selection);
        at(0x800AB534).s32(k.flag);
        at(c + ch::start_argument).u32(40);
        // Cleared for each case, so the 45 of the match case cannot carry over into the next.
        at(c + 0xAC8).f32(0.0f);
        at(c + ch::weapon).s16(4);
        at(c + 0xB9C).s16(4);
        at(c + ch::companion).u32(0x80400000);
        points_at({8.0f});
        call(game::player_respawn, {c});
        EXPECT_EQ(s16(c + ch::health), k.health);
        EXPECT_EQ(s16(c + 0x16C), k.health);
        EXPECT_EQ(s16(c + ch::lives), k.lives);
        EXPECT_EQ(s16(c + ch::id), k.id);
        EXPECT_EQ(word(c + ch::type_word), k.type);
        EXPECT_EQ(f32(c + 0xAC8), k.match ? 45.0f : 0.0f);
        EXPECT_EQ(s16(c + ch::weapon), 0);
        EXPECT_EQ(s16(c + 0xB9C), 0);
        EXPECT_EQ(word(c + ch::companion), 0u);
        EXPECT_NE(flags(c) & 0x100000, 0u);
        EXPECT_EQ(fakes.calls_of("player_mark_attached_actors").size(), 1u);
        EXPECT_EQ(fakes.calls_of("actor_reset_timer_flags").size(), 2u);
        EXPECT_EQ(fakes.calls_of("weapon_actor_set_state").size(), 1u);
        // A match places at a free point straight away. Single player asks for a level transition
        // with the stored start argument 40 and row 2.
        if (k.match) {
            const auto finds = fakes.calls_of("level_find_points");
            ASSERT_EQ(finds.size(), 1u);
            EXPECT_EQ(finds[0].a[1], 7u) << "the variant's id";
            EXPECT_EQ(body_x(), 8.0f);
        } else {
            const auto requests = fakes.calls_of("level_request_transition");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].a[1], 40u);
            EXPECT_EQ(requests[0].a[2], 2u);
        }
    }
}

}  // namespace
}  // namespace character_test
