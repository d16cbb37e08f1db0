// Firing a weapon: the ammunition a shot costs and the weapon it takes away, the
// sound and the firing animation, the spawn probe and the spawner's parameters;
// the random offset of an object definition; and the step to the next usable weapon.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "character_fixture.h"
#include "support/object_kit.h"

namespace character_test {
namespace {

using fh_test::FakeCall;
using fh_test::ObjectDefinition;

// The definition block's address goes at offset 0x6C from here, and the spawner is expected to get
// this same address as its first argument.
constexpr uint32_t object_manager = 0x800C40FC;
// The factor waiting in next_shot_speed has to be in spawn_speed by the time the spawner runs.
// Both are expected back at speed_reset after the shot.
constexpr uint32_t spawn_speed = 0x800B0CE8, next_shot_speed = 0x800ACC00;
constexpr float repeat_step = 2.0f, probe_lift = 0.5f, speed_reset = 1.0f, body_height = 4.0f;
// These three ids go into every weapon record at 0x20, 0x22 and 0x24. A shot is first, second or
// third according to which of them its argument equals.
constexpr uint32_t first_arg = 700, second_arg = 701, third_arg = 702;
// The four differ in flags: 0x1000000, 0, 0x8000 and 0x40000. Only the one with flags 0 has its
// offset turned by the aim.
constexpr uint32_t world_axes_def = 703, turned_def = 704, no_orientation_def = 705, unbuilt_def = 706;
// other_def is in the definition block but in no weapon record, so firing it reaches the spawner
// without matching a weapon's own arguments.
constexpr uint32_t random_def = 707, other_def = 900;
constexpr float sq = 0.70710678f;  // a quarter turn about y: (0, sin 45, 0, cos 45)

// Builds nine weapon records, a block of object definitions and fakes for the functions a shot
// calls. Tests steer the fakes through the members sequence, hits and moved_to, and read back
// moves, spawns and speed_at_spawn.
class WeaponFireTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        c = records;
        view = records + 0x8000;
        weapons({0, 1, 2, 3, 4, 5, 6, 7, 8});
        for (uint32_t w = 0; w < 9; ++w) {
            const uint32_t r = weapon_records + 0x40 * w;
            // Weapon w gets the id 50 + w here, so weapon 6 has 56. The cycle tests use that
            // number to make one weapon's lookup fail.
            at(r + 0x04).u16(static_cast<uint16_t>(50 + w));
            at(r + 0x10).u32(1);
            // Three consecutive halfwords, in the order first, second, third.
            at(r + 0x20).u16(first_arg).u16(second_arg).u16(third_arg);
        }
        // Three consecutive floats: the step taken off a repeated firing animation, the share of
        // the body height added to the probe, and the value the speed factors return to.
        at(0x800A81D4).f32(repeat_step).f32(probe_lift).f32(speed_reset);
        at(0x800A79F8).f32(1.0f);  // the identity's unit
        at(fh_test::GameRandom::fraction_word).f32(fh_test::GameRandom::fraction);
        at(fh_test::GameRandom::state_word).u32(0x1234567);

        auto def = [](uint32_t flags, std::array<uint32_t, 3> offsets) {
            ObjectDefinition d;
            d.flags = flags;
            d.offsets = offsets;
            return d;
        };
        // A range given one number always yields that number, so the tests can compare offsets
        // exactly.
        const std::array<uint32_t, 3> fixed{fh_test::packed_range(0.5f), fh_test::packed_range(1.0f),
                                            fh_test::packed_range(-2.0f)};
        const std::array<uint32_t, 3> unit_x{fh_test::packed_range(1.0f), 0, 0};
        blocks = std::make_unique<fh_test::DefinitionBlock>(
            level, std::vector<std::pair<uint32_t, ObjectDefinition>>{
                       {first_arg, def(0x1000000, fixed)},
                       {second_arg, def(0x1000000, fixed)},
                       {third_arg, def(0x1000000, fixed)},
                       {world_axes_def, def(0x1000000, fixed)},
                       {turned_def, def(0, unit_x)},
                       {no_orientation_def, def(0x8000, unit_x)},
                       {unbuilt_def, def(0x40000, unit_x)},
                       {random_def, def(0x1000000, {fh_test::packed_range(1.0f, 2.0f), fh_test::packed_range(-3.0f, 0.5f),
                                                    fh_test::packed_range(0.25f, 8.0f)})},
                       {other_def, def(0x1000000, {0, 0, 0})},
                   });
        // The block is published by address, so the blocks member has to keep it alive for the
        // whole test.
        at(object_manager + 0x6C).u32(blocks->block());

        // The lambda reads the member at call time, so a test can change sequence between shots
        // without installing the fake again.
        fakes.fake("levelflow_is_active").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, sequence); });
        fakes.fake("player_remove_weapon").args({"character", "weapon", "keep"});
        fakes.fake("snd_play").args({"id", "x", "y", "z"}).stack(0x10, "follow").stack(0x14, "owner");
        // Writes the quarter turn through the pointer in the first argument and returns that
        // pointer. The same four numbers are expected as words 5 to 8 of the spawn parameters.
        fakes.fake("actor_aim_dir").args({"quaternion", "actor"}).then([](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t q = static_cast<uint32_t>(ctx->r4);
            const float v[4] = {0.0f, sq, 0.0f, sq};
            for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, q + 4 * i, v[i]);
            kalvo::set_result_u32(ctx, q);
        });
        fakes.fake("actor_height").args({"actor"}).returns_f0(body_height);
        // Records where the body stands as each leg begins, then answers with hits[n] for leg n,
        // or 0 past the end of the list. Only the first leg moves the body, to moved_to, so the
        // second leg and the pulled-back start can be told apart from the body's own position.
        fakes.fake("coll_move").args({"actor", "x", "y", "z"}).stack(0x10, "profile").then([this](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t a = static_cast<uint32_t>(ctx->r4);
            moves.push_back({kalvo::read_f32(rdram, a + 4), kalvo::read_f32(rdram, a + 8), kalvo::read_f32(rdram, a + 12)});
            const size_t n = moves.size() - 1;
            if (n == 0) set_vec(a + 4, moved_to[0], moved_to[1], moved_to[2]);
            kalvo::set_result_u32(ctx, n < hits.size() ? hits[n] : 0);
        });
        // The first four arguments are in registers, so the sixteen parameter words are read from
        // argument 4 onward. The speed factor has to be sampled here, because it is reset before
        // the shot returns.
        fakes.fake("obj_spawn_from_params").args({"manager", "source", "related", "counted"}).then(
            [this](uint8_t* rdram, kalvo_context* ctx) {
                std::array<uint32_t, 16> p{};
                for (unsigned i = 0; i < 16; ++i) p[i] = kalvo::arg_u32(rdram, ctx, 4 + i);
                spawns.push_back(p);
                speed_at_spawn = kalvo::read_f32(rdram, spawn_speed);
            });

        at(c + ch::weapon).u16(4);
        at(c + ch::anim_id).u32(1);
        // The shot origin, which the first probe leg is given and where the object starts when
        // nothing is hit.
        set_vec(c + 0xBA0, 1.0f, 2.0f, 3.0f);
        set_vec(c + game::actor::position, 5.0f, 6.0f, 7.0f);
        set_vec(c + game::actor::velocity, 0.25f, -0.5f, 0.75f);
        at(c + game::actor::lift).f32(0.25f);
        at(c + 0xBEC).u32(0x80123450);
    }
    uint32_t record(uint32_t w) const { return weapon_records + 0x40 * w; }
    // Clearing moves matters beyond tidiness: the coll_move fake takes its size as the leg number,
    // so leftovers would make the next shot's first leg look like a later one. hits is kept, and a
    // test that sets it affects its following shots too.
    void fire(uint32_t argument) {
        moves.clear();
        spawns.clear();
        fakes.clear_calls();
        call(game::player_fire_weapon, {c, argument});
    }
    // The output is filled with 99 first, so a zero result proves that the function wrote zeros
    // rather than leaving the memory alone. The quaternion goes in as raw float bits.
    std::array<float, 3> offset_of(uint32_t id, std::array<float, 4> q) {
        const uint32_t out = records + 0x4000;
        set_vec(out, 99.0f, 99.0f, 99.0f);
        call(game::obj_def_random_offset, {out, id, fbits(q[0]), fbits(q[1]), fbits(q[2]), fbits(q[3])});
        return {f32(out), f32(out + 4), f32(out + 8)};
    }

    uint32_t c = 0, view = 0, sequence = 0;
    std::unique_ptr<fh_test::DefinitionBlock> blocks;
    std::vector<std::array<float, 3>> moves;  // the body's position as each probe leg began
    // Far from the body's (5, 6, 7) and the shot origin (1, 2, 3), so a wrong base point shows in
    // the sums.
    std::array<float, 3> moved_to{10.0f, 20.0f, 30.0f};
    // Result of each probe leg by index. An empty list means that no leg hits.
    std::vector<uint32_t> hits;
    std::vector<std::array<uint32_t, 16>> spawns;
    float speed_at_spawn = 0.0f;
};

TEST_F(WeaponFireTest, AmmunitionCostSoundAndRemovalByArgument) {
    // Weapon 4 is current; its ammunition lives in the slot each case names, so
    // the weapon taken away is the one that fired, not the slot's number.
    struct Case {
        const char* name;
        int16_t slot;
        uint32_t argument;
        int16_t ammo, after;
        bool removed;
        int32_t sound;  // -1 none
    };
    // The cost depends on slot and argument together: a second shot takes 10 from slot 3 (15 to 5)
    // and 20 from slot 5 (30 to 10), but 1 from slot 1. A third shot from slot 5 takes 25, so 22
    // becomes -3 without being clamped, and the weapon goes. A slot already at 0 stays at 0 and
    // removes nothing, though its sound still plays.
    for (Case k : {Case{"slot 3, second", 3, second_arg, 15, 5, false, -1},
                   Case{"slot 2, second", 2, second_arg, 3, 0, true, -1},
                   Case{"slot 5, second", 5, second_arg, 30, 10, false, 417},
                   Case{"slot 5, third, 22 left", 5, third_arg, 22, -3, true, 418},
                   Case{"slot 5, first", 5, first_arg, 5, 4, false, 424},
                   Case{"slot 6, first", 6, first_arg, 1, 0, true, 410},
                   Case{"slot 3, third", 3, third_arg, 4, 3, false, -1},
                   Case{"slot 1, second", 1, second_arg, 4, 3, false, -1},
                   Case{"empty slot 5", 5, third_arg, 0, 0, false, 418},
                   Case{"negative slot", -1, first_arg, 0, 0, false, -1}}) {
        SCOPED_TRACE(k.name);
        at(record(4) + 0x1C).u16(static_cast<uint16_t>(k.slot));
        // Every slot starts at 40 so that a charge to the wrong slot is noticed, including weapon
        // 4's own slot number when the record names another.
        for (uint32_t s = 0; s < 9; ++s) s16_at(c + ch::ammo + 2 * s, 40);
        if (k.slot >= 0) s16_at(c + ch::ammo + 2 * static_cast<uint32_t>(k.slot), k.ammo);
        at(c + ch::anim_id).u32(1);
        fire(k.argument);

        // With slot -1 no index matches, so all nine slots are expected to stay at 40.
        for (uint32_t s = 0; s < 9; ++s)
            EXPECT_EQ(s16(c + ch::ammo + 2 * s), static_cast<int32_t>(s) == k.slot ? k.after : 40) << s;
        std::vector<FakeCall> removed = fakes.calls_of("player_remove_weapon");
        ASSERT_EQ(removed.size(), k.removed ? 1u : 0u);
        if (k.removed) {
            EXPECT_EQ(removed[0].a[0], c);
            EXPECT_EQ(removed[0].a[1], 4u) << "the weapon that fired";
            EXPECT_EQ(removed[0].a[2], 1u);
        }
        std::vector<FakeCall> sounds = fakes.calls_of("snd_play");
        ASSERT_EQ(sounds.size(), k.sound >= 0 ? 1u : 0u);
        if (k.sound >= 0) {
            EXPECT_EQ(sounds[0].a[0], static_cast<uint32_t>(k.sound));
            EXPECT_EQ(sounds[0].a[1], fbits(5.0f));
            EXPECT_EQ(sounds[0].a[2], fbits(6.0f));
            EXPECT_EQ(sounds[0].a[3], fbits(7.0f));
            // Entries 4 and 5 are the two stack arguments, follow and owner, which come after the
            // four register arguments.
            EXPECT_EQ(sounds[0].shown[4].second, "0");
            EXPECT_EQ(sounds[0].shown[5].second, "0");
        }
        EXPECT_EQ(word(c + ch::anim_id), 4400u);
        EXPECT_EQ(spawns.size(), 1u) << "every shot spawns, also without ammunition";
    }
}

TEST_F(WeaponFireTest, AnOtherArgumentOnlySpawns) {
    at(record(4) + 0x1C).u16(5);
    s16_at(c + ch::ammo + 10, 30);
    // A matching shot clears this halfword, as the animation test checks, so starting from 1 shows
    // that this path leaves it alone.
    at(c + 0x102).u16(1);
    fire(other_def);
    // Slot 5 lies at byte offset 10, since each ammunition count takes two bytes.
    EXPECT_EQ(s16(c + ch::ammo + 10), 30);
    EXPECT_TRUE(fakes.calls_of("snd_play").empty());
    EXPECT_TRUE(fakes.calls_of("player_remove_weapon").empty());
    EXPECT_EQ(word(c + ch::anim_id), 1u);
    EXPECT_EQ(s16(c + 0x102), 1);
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0][1], other_def);
}

// Animations 1, 2600 and 20 change to 4400, 4405 and 4420 with the frame value untouched. One
// already firing is wound back by repeat_step instead: 4400 goes from frame 5 to 3 and 4405 from 2
// to 0, while 4420 at 1.5, less than one step, keeps its frame. An id outside these, such as 77,
// stays as it is.
TEST_F(WeaponFireTest, FiringAnimationStartsOrReplays) {
    struct Case {
        int32_t id;
        float frame;
        int32_t id_after;
        float frame_after;
    };
    for (Case k : {Case{1, 9.0f, 4400, 9.0f}, Case{2600, 9.0f, 4405, 9.0f}, Case{20, 9.0f, 4420, 9.0f},
                   Case{4400, 5.0f, 4400, 3.0f}, Case{4405, 2.0f, 4405, 0.0f}, Case{4420, 1.5f, 4420, 1.5f},
                   Case{77, 9.0f, 77, 9.0f}}) {
        SCOPED_TRACE(k.id);
        at(c + ch::anim_id).u32(static_cast<uint32_t>(k.id));
        at(c + game::actor::current_anim).f32(k.frame);
        at(c + 0x102).u16(1);
        fire(first_arg);
        EXPECT_EQ(static_cast<int32_t>(word(c + ch::anim_id)), k.id_after);
        EXPECT_EQ(f32(c + game::actor::current_anim), k.frame_after);
        // Cleared in every case, even for animation 77, which starts no firing animation.
        EXPECT_EQ(s16(c + 0x102), 0);
    }
}

TEST_F(WeaponFireTest, SpawnParametersProbeAndSpeedFactors) {
    at(next_shot_speed).f32(1.75f);
    at(spawn_speed).f32(9.0f);
    // The body's mover as it stands, to be found again after the probe.
    for (uint32_t i = 0; i < 0x34; i += 4)
        if (i < 4 || i >= 0x10) at(c + i).u32(0xC0DE0000 + i);
    // Velocity has to be written after the pattern and before the snapshot, as parameter words 2
    // to 4 are expected to carry it.
    set_vec(c + game::actor::velocity, 0.25f, -0.5f, 0.75f);
    const std::array<uint32_t, 13> before = [&] {
        std::array<uint32_t, 13> w{};
        for (uint32_t i = 0; i < 13; ++i) w[i] = word(c + 4 * i);
        return w;
    }();
    // This mode bit makes parameter word 14 a 3; the shots below with the word at 0 expect a 1.
    at(c + game::actor::behaviour).u32(0x80);

    // No hit: the object starts at the shot origin.
    fire(world_axes_def);
    ASSERT_EQ(moves.size(), 2u);
    // 6 + 4 * 0.5 + 0.25 = 8.25: the body's y, half its height, and its lift.
    EXPECT_EQ(moves[0][1], 6.0f + body_height * probe_lift + 0.25f) << "the probe starts raised";
    std::vector<FakeCall> legs = fakes.calls_of("coll_move");
    EXPECT_EQ(legs[0].a[1], fbits(1.0f));
    EXPECT_EQ(legs[0].a[2], fbits(2.0f));
    EXPECT_EQ(legs[0].a[3], fbits(3.0f));
    EXPECT_EQ(legs[0].shown.back().second, fh_test::show_word(0x800EA2A8));
    // The target is moved_to plus the definition's offset (0.5, 1, -2): 10 + 0.5, 20 + 1 and 30 -
    // 2.
    EXPECT_EQ(legs[1].a[1], fbits(10.5f)) << "the second leg goes by the offset from where the first ended";
    EXPECT_EQ(legs[1].a[2], fbits(21.0f));
    EXPECT_EQ(legs[1].a[3], fbits(28.0f));
    ASSERT_EQ(spawns.size(), 1u);
    std::vector<FakeCall> spawner = fakes.calls_of("obj_spawn_from_params");
    EXPECT_EQ(spawner[0].a[0], object_manager);
    EXPECT_EQ(spawner[0].a[1], c);
    EXPECT_EQ(spawner[0].a[2], c);
    EXPECT_EQ(spawner[0].a[3], 0u);
    // The order is the layout the spawner reads: the word from 0xBEC, the definition id, velocity,
    // aim quaternion, start point, then four closing words that end with the character itself. The
    // start is the plain shot origin (1, 2, 3), without the definition's offset.
    const std::array<uint32_t, 16> expected{0x80123450, world_axes_def, fbits(0.25f), fbits(-0.5f), fbits(0.75f),
                                            fbits(0.0f), fbits(sq),     fbits(0.0f),  fbits(sq),    fbits(1.0f),
                                            fbits(2.0f), fbits(3.0f),   0,            0xFFFFFFFF,   3,
                                            c};
    EXPECT_EQ(spawns[0], expected);
    // The 9.0 placed in spawn_speed beforehand must not survive until the spawn.
    EXPECT_EQ(speed_at_spawn, 1.75f) << "the shot flies at the factor set for it";
    EXPECT_EQ(f32(spawn_speed), speed_reset);
    EXPECT_EQ(f32(next_shot_speed), speed_reset);
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(word(c + 4 * i), before[i]) << "the body's mover comes back, word " << i;

    // A hit on either leg pulls the start back from where the first leg ended.
    for (std::vector<uint32_t> h : {std::vector<uint32_t>{1, 0}, std::vector<uint32_t>{0, 1}}) {
        hits = h;
        at(c + game::actor::behaviour).u32(0);
        fire(world_axes_def);
        ASSERT_EQ(spawns.size(), 1u);
        // The offset is subtracted this time: 10 - 0.5 = 9.5, 20 - 1 = 19 and 30 + 2 = 32.
        EXPECT_EQ(spawns[0][9], fbits(9.5f));
        EXPECT_EQ(spawns[0][10], fbits(19.0f));
        EXPECT_EQ(spawns[0][11], fbits(32.0f));
        EXPECT_EQ(spawns[0][14], 1u);
        EXPECT_EQ(f32(c + 4), 5.0f) << "the body stays where it was";
        // No factor was set for this shot, so it uses the value the previous shot left behind.
        EXPECT_EQ(speed_at_spawn, speed_reset);
    }
}

TEST_F(WeaponFireTest, SequencesSilenceTheirArgumentsAndOnlyWeaponsZeroToEightFire) {
    struct Case {
        uint32_t running, argument, weapon;
        bool spawns;
    };
    // While a sequence runs, 100 and 112 are refused but 99 and 113 fire, which fixes both ends of
    // the range as inclusive. With none running, 105 fires. Weapons 9 and 0xFFFF are refused
    // whatever the sequence. Arguments such as 99 and 113 have no entry in the block, and they
    // spawn all the same.
    for (Case k : {Case{1, 100, 4, false}, Case{1, 112, 4, false}, Case{1, 113, 4, true}, Case{1, 99, 4, true},
                   Case{0, 105, 4, true}, Case{0, first_arg, 9, false}, Case{0, first_arg, 0xFFFF, false}}) {
        SCOPED_TRACE(testing::Message() << k.running << " " << k.argument << " " << k.weapon);
        sequence = k.running;
        at(c + ch::weapon).u16(static_cast<uint16_t>(k.weapon));
        at(c + ch::anim_id).u32(1);
        fire(k.argument);
        EXPECT_EQ(spawns.size(), k.spawns ? 1u : 0u);
        if (!k.spawns) {
            EXPECT_EQ(word(c + ch::anim_id), 1u);
            EXPECT_TRUE(fakes.calls_of("snd_play").empty());
        }
    }
}

// An offset is drawn from the definition's three ranges and then, depending on its flags, turned
// by the aim or left along the world axes. An unknown id gives zeros.
TEST_F(WeaponFireTest, RandomOffsetTurnsIntoTheAim) {
    const std::array<float, 4> aim{0.0f, sq, 0.0f, sq};
    EXPECT_EQ(offset_of(123, aim), (std::array<float, 3>{0.0f, 0.0f, 0.0f})) << "an id the block lacks";
    EXPECT_EQ(offset_of(world_axes_def, aim), (std::array<float, 3>{0.5f, 1.0f, -2.0f}));
    // The quarter turn about y carries +x to -z.
    const std::array<float, 3> turned = offset_of(turned_def, aim);
    // The rotation uses a rounded sine, so the turned result is compared within a tolerance; the
    // unturned offsets have to match exactly.
    EXPECT_NEAR(turned[0], 0.0f, 1e-6f);
    EXPECT_NEAR(turned[1], 0.0f, 1e-6f);
    EXPECT_NEAR(turned[2], -1.0f, 1e-6f);
    // A definition that builds no orientation keeps its offset as drawn.
    EXPECT_EQ(offset_of(no_orientation_def, aim), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(offset_of(unbuilt_def, aim), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(offset_of(other_def, aim), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

    // Draws in x, y, z order from the game's generator.
    fh_test::GameRandom r(0x1234567);
    // The calls above may have advanced the game's generator, so it is seeded again to start level
    // with the reference generator r.
    at(fh_test::GameRandom::state_word).u32(0x1234567);
    const float x = r.packed(fh_test::packed_range(1.0f, 2.0f));
    const float y = r.packed(fh_test::packed_range(-3.0f, 0.5f));
    const float z = r.packed(fh_test::packed_range(0.25f, 8.0f));
    EXPECT_EQ(offset_of(random_def, aim), (std::array<float, 3>{x, y, z}));
    // Equal end states show that the function drew just as often as the reference, which an equal
    // offset alone would not prove.
    EXPECT_EQ(word(fh_test::GameRandom::state_word), r.state());
}

// Starts with all nine weapons owned, loaded and present, so each test takes away only what it is
// about. The base SetUp has to run first, because it sets c and the weapon records used here.
class WeaponCycleTest : public WeaponFireTest {
protected:
    void SetUp() override {
        WeaponFireTest::SetUp();
        for (uint32_t w = 0; w < 9; ++w) {
            at(c + ch::owned + w).u8(1);
            s16_at(c + ch::ammo + 2 * w, 5);
        }
        fakes.fake("player_action_blocked").args({"character"}).then(
            [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, blocked); });
        fakes.fake("world_find_id").args({"world", "id"}).then([this](uint8_t*, kalvo_context* ctx) {
            // Only the low 16 bits are compared. The default missing_kind of 0xFFFF equals none of
            // the ids 50 to 58, so every weapon is found until a test names one.
            const uint32_t id = static_cast<uint32_t>(ctx->r5) & 0xFFFF;
            kalvo::set_result_u32(ctx, id == missing_kind ? 0xFFFFFFFF : id);
        });
        fakes.fake("rumble_req_set_handle").args({"request", "handle"});
        fakes.fake("slot_find_by_id").args({"id"}).returns(2);
        fakes.fake("slot_key").args({"slot"}).then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, key); });
        fakes.fake("slot_key_word").args({"slot"}).returns(0x80401234);
        fakes.fake("hud_msg_post").args({"manager", "view", "text"});
        fakes.fake("cue_voice_event_66_137").args({"key", "flag"});
        // Multiplayer is the default here because it skips the slot lookup; the single-player test
        // turns it off.
        set_multiplayer(true);
    }
    // Puts the starting weapon into the request halfword, steps once, and returns the request as
    // the call left it. A step of -1 is passed as 0xFFFFFFFF. Calls are cleared first, so later
    // checks see this step alone.
    uint32_t cycle(uint32_t from, int32_t step) {
        fakes.clear_calls();
        at(c + ch::half_b9c).u16(static_cast<uint16_t>(from));
        call(game::player_cycle_weapon, {c, c + game::actor::behaviour, static_cast<uint32_t>(step)});
        return kalvo::read_u16(rdram, c + ch::half_b9c);
    }
    // A key of all ones stands for a slot without a key.
    uint32_t blocked = 0, missing_kind = 0xFFFF, key = 0xFFFFFFFF;
};

TEST_F(WeaponCycleTest, StepsToTheNextUsableWeapon) {
    at(c + ch::weapon).u16(9);  // no weapon current: the changes below all count
    // The range wraps at both ends: one past 8 is 0, and one before 0 is 8.
    EXPECT_EQ(cycle(8, 1), 0u);
    EXPECT_EQ(cycle(0, -1), 8u);
    EXPECT_EQ(cycle(3, 1), 4u);

    // From here on the obstacles pile up, so each step from 3 has to pass every weapon ruled out
    // before it.
    at(c + ch::owned + 4).u8(0);
    EXPECT_EQ(cycle(3, 1), 5u) << "not owned";
    s16_at(c + ch::ammo + 10, 0);
    EXPECT_EQ(cycle(3, 1), 6u) << "no ammunition";
    // Slot 0xFFFF reads as -1. Slot 6 is emptied as well, so the weapon can only count as ready
    // because it uses no slot.
    at(record(6) + 0x1C).u16(0xFFFF);
    s16_at(c + ch::ammo + 12, 0);
    EXPECT_EQ(cycle(3, 1), 6u) << "a weapon without ammunition is always ready";
    // 56 is the id of weapon 6, the one just shown to be ready.
    missing_kind = 56;
    EXPECT_EQ(cycle(3, 1), 7u) << "its model is not in the level";

    // Alternate mode asks for bit 2 of the usable word.
    at(c + game::actor::behaviour).u32(0x80);
    // Only weapon 8 gets this bit. Weapon 7 is owned and loaded but has just bit 1, so the step
    // passes over it.
    at(record(8) + 0x10).u32(2);
    EXPECT_EQ(cycle(3, 1), 8u);
    at(c + game::actor::behaviour).u32(0);

    // Nothing usable: nine tries end where they began.
    for (uint32_t w = 0; w < 9; ++w) at(c + ch::owned + w).u8(0);
    EXPECT_EQ(cycle(3, 1), 3u);
    // The block check is made once for the whole step, not once for each weapon tried.
    EXPECT_EQ(fakes.calls_of("player_action_blocked").size(), 1u);

    // A blocked character keeps its request.
    at(c + ch::owned + 4).u8(1);
    s16_at(c + ch::ammo + 8, 5);
    blocked = 1;
    EXPECT_EQ(cycle(3, 1), 3u);
}

// The cleanup happens only when the weapon reached differs from the current one. The handle is set
// to 0 on the request before the character's word for it is cleared, so the fake still sees the
// old address.
TEST_F(WeaponCycleTest, AChangeDropsTheRequestAndModeWord) {
    at(c + ch::weapon).u16(3);
    at(c + ch::level_word_1580).u32(0x80450000);
    at(c + ch::word_bb0).u32(7);
    at(c + ch::weapon_actor + 0x2E4).u32(1);
    at(c + ch::third_person + 0x2E4).u32(1);
    EXPECT_EQ(cycle(3, 1), 4u);
    std::vector<FakeCall> owner = fakes.calls_of("rumble_req_set_handle");
    ASSERT_EQ(owner.size(), 1u);
    EXPECT_EQ(owner[0].a[0], 0x80450000u);
    EXPECT_EQ(owner[0].a[1], 0u);
    EXPECT_EQ(word(c + ch::level_word_1580), 0u);
    EXPECT_EQ(word(c + ch::word_bb0), 0u);
    EXPECT_EQ(word(c + 0x64C), 0u);
    EXPECT_EQ(word(c + 0x9B4), 0u);

    // Staying on the current weapon changes none of it.
    at(c + ch::level_word_1580).u32(0x80450000);
    at(c + ch::word_bb0).u32(7);
    at(c + 0x64C).u32(1);
    at(c + ch::weapon).u16(4);
    // With only weapon 4 owned, the search goes all the way round and comes back to 4, which is
    // also the current weapon.
    for (uint32_t w = 0; w < 9; ++w) at(c + ch::owned + w).u8(w == 4 ? 1 : 0);
    EXPECT_EQ(cycle(4, 1), 4u);
    EXPECT_TRUE(fakes.calls_of("rumble_req_set_handle").empty());
    EXPECT_EQ(word(c + ch::word_bb0), 7u);
    EXPECT_EQ(word(c + 0x64C), 1u);
}

// A change in single player, with a view present, looks up the new weapon's slot and compares the
// slot's key with the character's type word. No key changes nothing, an equal key updates only the
// slot id, and a different key also posts a message, sends the voice cue and takes over the key.
TEST_F(WeaponCycleTest, SinglePlayerFollowsTheWeaponsSlot) {
    at(c + ch::weapon).u16(0);
    // The table has 20-byte entries indexed by weapon, so this is the entry of weapon 5, the one
    // every step in this test reaches from 4.
    at(0x800B1CA4 + 20 * 5).u16(0x1F5);
    at(c + ch::type_word).u32(5);
    at(c + ch::id).u16(0);

    // In multiplayer or without a view, no slot is asked for.
    EXPECT_EQ(cycle(4, 1), 5u);
    EXPECT_TRUE(fakes.calls_of("slot_find_by_id").empty());
    set_multiplayer(false);
    EXPECT_EQ(cycle(4, 1), 5u);
    EXPECT_TRUE(fakes.calls_of("slot_find_by_id").empty());

    at(c + ch::view).u32(view);
    key = 0xFFFFFFFF;
    EXPECT_EQ(cycle(4, 1), 5u);
    ASSERT_EQ(fakes.calls_of("slot_find_by_id").size(), 1u);
    EXPECT_EQ(fakes.calls_of("slot_find_by_id")[0].a[0], 0x1F5u);
    EXPECT_EQ(s16(c + ch::id), 0) << "a slot without a key changes nothing";

    // Equal to the type word set above, so no message is due, yet the id still becomes 2, the slot
    // the lookup fake returns.
    key = 5;
    cycle(4, 1);
    EXPECT_TRUE(fakes.calls_of("hud_msg_post").empty());
    EXPECT_EQ(s16(c + ch::id), 2);

    key = 0x33;
    // Back to 0, so that the 2 checked at the end has to come from this step and not from the one
    // before.
    at(c + ch::id).u16(0);
    cycle(4, 1);
    std::vector<FakeCall> post = fakes.calls_of("hud_msg_post");
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].a[0], 0x800CBF48u);
    EXPECT_EQ(post[0].a[1], view);
    EXPECT_EQ(post[0].a[2], 0x80401234u);
    std::vector<FakeCall> cue = fakes.calls_of("cue_voice_event_66_137");
    ASSERT_EQ(cue.size(), 1u);
    EXPECT_EQ(cue[0].a[0], 0x33u);
    EXPECT_EQ(cue[0].a[1], 0u);
    EXPECT_EQ(word(c + ch::type_word), 0x33u);
    EXPECT_EQ(s16(c + ch::id), 2);
}

}  // namespace
}  // namespace character_test
