// The player services: the attached sound, taking weapons away and switching
// them, the attached actors in and out of play, the camera's aim, the floor
// surface's effects, the move animation and the collision probes.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "character_fixture.h"

namespace character_test {
namespace {

using fh_test::FakeCall;
using game::actor::timer_flags;

// The faked list lookup returns this address, so finding it again as the first argument of the
// stop call proves that the looked-up list was used and not some other pointer.
constexpr uint32_t sound_list = 0x800C2238;
// Rows are 20 bytes apart and begin with a 16-bit item id. The weapon removal test writes 5200 + w
// into row w, so the id handed to the slot routine tells which row was read.
constexpr uint32_t item_rows = 0x800B1CA4;

// The tests lay out a character in guest memory, fake the routines it calls, run one game routine
// and read the memory and the call log back. The camera view block sits 0x8000 bytes into the same
// record area, so the offsets written on the character do not reach it.
class PlayerServicesTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        c = records;
        view = records + 0x8000;
    }
    // Returns the names of the logged calls in the order they happened. calls_of filters by one
    // name and so cannot show that one routine ran before another; comparing this list can.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const FakeCall& k : fakes.calls()) out.push_back(k.name);
        return out;
    }
    uint32_t c = 0, view = 0;
};

// The character remembers a single playing entry in attached_sound. The test follows that field
// through a refused start, a replacement, an ending with the sound id released, and a plain stop.
TEST_F(PlayerServicesTest, AttachedSoundFollowsTheViewAndHoldsOneEntry) {
    fakes.fake("snd_attached_list").returns(sound_list);
    fakes.fake("snd_attached_stop").args({"list", "entry"});
    // The first four arguments arrive in registers; the word at stack offset 0x10 is the fifth.
    // The returned address is what must end up in attached_sound.
    fakes.fake("snd_attached_play").args({"list", "id", "position", "follow"}).stack(0x10, "word").returns(0x80C00100);
    fakes.fake("snd_stop_id").args({"id"});
    at(c + ch::view).u32(view);
    at(c + ch::attached_sound).u32(0x80C00040);

    struct Block {
        const char* name;
        uint32_t request, frozen, view;
    };
    // A row trips one condition and leaves the other two harmless, so a pass cannot come from a
    // neighbouring check. A refused request must also leave the old entry playing: neither stop
    // nor play is called and the field keeps its value.
    for (Block k : {Block{"level change requested", 1, 0, view}, Block{"frozen", 0, 1, view},
                    Block{"no camera view", 0, 0, 0}}) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        at(0x800C42DC).u32(k.request);
        at(game::match::freeze).u32(k.frozen);
        at(c + ch::view).u32(k.view);
        call(game::player_play_attached_sound, {c, 300});
        EXPECT_TRUE(fakes.calls_of("snd_attached_stop").empty());
        EXPECT_TRUE(fakes.calls_of("snd_attached_play").empty());
        EXPECT_EQ(word(c + ch::attached_sound), 0x80C00040u);
    }

    // The last row left the view at zero, so the three conditions are put back to their permitting
    // values before the successful start.
    at(0x800C42DC).u32(0);
    at(game::match::freeze).u32(0);
    at(c + ch::view).u32(view);
    fakes.clear_calls();
    call(game::player_play_attached_sound, {c, 300});
    std::vector<FakeCall> stop = fakes.calls_of("snd_attached_stop");
    std::vector<FakeCall> play = fakes.calls_of("snd_attached_play");
    ASSERT_EQ(stop.size(), 1u);
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(stop[0].a[0], sound_list);
    EXPECT_EQ(stop[0].a[1], 0x80C00040u) << "the previous entry stops first";
    EXPECT_EQ(play[0].a[1], 300u);
    // Position and follow are the same address inside the view, 0x134 bytes in. The test expects
    // the pointer itself, not a copy of the coordinates, so the sound can track the view as it
    // moves.
    EXPECT_EQ(play[0].a[2], view + 0x134);
    EXPECT_EQ(play[0].a[3], view + 0x134);
    EXPECT_EQ(play[0].shown.back().second, "-1");
    EXPECT_EQ(word(c + ch::attached_sound), 0x80C00100u);

    // Ending it releases the sound's id, then stops the entry.
    at(0x80C00100 + 0xC).u32(300);
    fakes.clear_calls();
    call(game::player_end_attached_sound, {c});
    // The id is read from the entry at +0xC, hence the 300 stored there above. Comparing the full
    // list fixes the order and also shows that nothing else is called.
    EXPECT_EQ(names(), (std::vector<std::string>{"snd_attached_list", "snd_stop_id", "snd_attached_stop"}));
    EXPECT_EQ(fakes.calls_of("snd_stop_id")[0].a[0], 300u);
    EXPECT_EQ(fakes.calls_of("snd_attached_stop")[0].a[1], 0x80C00100u);
    EXPECT_EQ(word(c + ch::attached_sound), 0u);
    // The first ending zeroed the field. A second one has no entry to read an id from, so it must
    // not go looking at +0xC of address zero.
    fakes.clear_calls();
    call(game::player_end_attached_sound, {c});
    EXPECT_TRUE(fakes.calls_of("snd_stop_id").empty()) << "no entry, no id";

    // This variant is given an entry whose id was not filled in; the test asks for the stop and
    // the cleared field.
    at(c + ch::attached_sound).u32(0x80C00200);
    call(game::player_stop_attached_sounds, {c});
    EXPECT_EQ(fakes.calls_of("snd_attached_stop").back().a[1], 0x80C00200u);
    EXPECT_EQ(word(c + ch::attached_sound), 0u);
}

// Removing a weapon involves the owned byte, the ammunition count, the item slot and the cycling
// to another weapon. The return value is 1 when the weapon itself went and 0 when it stayed with
// its ammunition emptied.
TEST_F(PlayerServicesTest, RemoveWeaponTakesAwayOrEmptiesAndCyclesOn) {
    fakes.fake("slot_remove_id").args({"id"});
    fakes.fake("player_cycle_weapon").args({"character", "behaviour", "step"});
    // Entry w is the ammunition slot of weapon w, and -1 means it has none. Weapons 0 and 8 are
    // such entries here, which the last case relies on.
    weapons({-1, 1, 2, 3, 4, 5, 6, 7, -1});
    for (uint32_t w = 0; w < 9; ++w) at(item_rows + 20 * w).u16(static_cast<uint16_t>(5200 + w));
    struct Case {
        const char* name;
        bool multi;
        uint32_t weapon, keep, result;
        bool owned_after, slot_call;
        int32_t ammo_slot;  // cleared slot, -1 none
    };
    // Keep spares weapon 3 but not weapon 4, so the flag does not apply to every weapon. In
    // multiplayer the owned byte and the ammunition are still cleared, yet the item slot routine
    // is not called. Weapon 8 is taken without touching a count, because its table entry is -1.
    const Case cases[] = {
        {"weapon 4 goes although kept", false, 4, 1, 1, false, true, 4},
        {"weapon 3 kept: ammunition only", false, 3, 1, 0, true, false, 3},
        {"weapon 3 not kept", false, 3, 0, 1, false, true, 3},
        {"multiplayer leaves the slots", true, 7, 1, 1, false, false, 7},
        {"weapon 8 has no slot to clear", false, 8, 0, 1, false, true, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        at(multiplayer_flag).u8(k.multi ? 1 : 0);
        // Ownership and counts are rebuilt for each row, since the previous removal changed them.
        // Count i starts at 10 + i, so a zero in the wrong slot is easy to place.
        for (uint32_t i = 0; i < 9; ++i) {
            at(c + ch::owned + i).u8(1);
            s16_at(c + ch::ammo + 2 * i, static_cast<int16_t>(10 + i));
        }
        // A slot of -1 used unchecked as an index would write two bytes before the counts. The 99
        // placed there must survive, which the weapon 8 row puts to the test.
        s16_at(c + ch::ammo - 2, 99);  // +0xA8A, just before the counts
        EXPECT_EQ(call(game::player_remove_weapon, {c, k.weapon, k.keep}).v0, k.result);
        EXPECT_EQ(byte(c + ch::owned + k.weapon), k.owned_after ? 1 : 0);
        // The neighbours are checked too. Removing weapon 3 must turn 13 into 0 at slot 3 while
        // slots 2 and 4 keep 12 and 14.
        for (uint32_t i = 0; i < 9; ++i)
            EXPECT_EQ(s16(c + ch::ammo + 2 * i), static_cast<int32_t>(i) == k.ammo_slot ? 0 : 10 + static_cast<int>(i)) << i;
        EXPECT_EQ(s16(c + ch::ammo - 2), 99);
        std::vector<FakeCall> slots = fakes.calls_of("slot_remove_id");
        ASSERT_EQ(slots.size(), k.slot_call ? 1u : 0u);
        if (k.slot_call) {
            EXPECT_EQ(slots[0].a[0], 5200 + k.weapon);
        }
        std::vector<FakeCall> cycle = fakes.calls_of("player_cycle_weapon");
        // The cycling happens once in each of the five rows, including the one where the weapon
        // was kept and merely emptied. Step 1 means forwards.
        ASSERT_EQ(cycle.size(), 1u);
        EXPECT_EQ(cycle[0].a[1], c + 0x168);
        EXPECT_EQ(cycle[0].a[2], 1u);
    }

    // Weapon numbers past 8 change nothing at all (9 included).
    for (uint32_t w : {9u, 10u, 0xFFFFFFFFu}) {
        // 0xFFFFFFFF is -1 when read as signed and would slip under an upper limit of 8, so the
        // range check has to treat the number as unsigned.
        SCOPED_TRACE(w);
        fakes.clear_calls();
        // The word after the nine table entries is made -16. If weapon 9 were let through, that
        // value would be taken as a slot and the damage would land 32 bytes before the counts.
        at(weapon_table + 4 * 9).u32(0xFFFFFFF0);
        at(c + ch::owned + 8).u8(1);
        EXPECT_EQ(call(game::player_remove_weapon, {c, w, 0}).v0, 0u);
        EXPECT_TRUE(fakes.calls().empty());
        EXPECT_EQ(byte(c + ch::owned + 8), 1);
        EXPECT_EQ(byte(c + ch::owned + 9), 0) << "the byte after the owned weapons";
    }
}

// The input routine turns newly pressed bits into a step for the cycling routine, and does nothing
// while a sequence is active.
TEST_F(PlayerServicesTest, WeaponSwitchInputCyclesBothWaysOutsideSequences) {
    fakes.fake("player_cycle_weapon").args({"character", "behaviour", "step"});
    uint32_t sequence = 0;
    // The fake captures the variable by reference, so a row changes the answer by assigning to it,
    // without installing the fake again.
    fakes.fake("levelflow_is_active").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, sequence); });
    struct Case {
        uint32_t pressed, sequence;
        int32_t step;  // 0 none
    };
    // Bit 0x8000 steps forwards and 0x4000 backwards. With both down, 0xC000, there is still one
    // call and forwards wins. Bit 0x10 belongs to neither direction.
    for (Case k : {Case{0x8000, 0, 1}, Case{0x4000, 0, -1}, Case{0xC000, 0, 1}, Case{0x8000, 1, 0}, Case{0x10, 0, 0}}) {
        SCOPED_TRACE(k.pressed);
        fakes.clear_calls();
        sequence = k.sequence;
        at(c + ch::pressed_actions).u32(k.pressed);
        call(game::player_switch_weapon_input, {c, c + 0x168});
        std::vector<FakeCall> cycle = fakes.calls_of("player_cycle_weapon");
        ASSERT_EQ(cycle.size(), k.step != 0 ? 1u : 0u);
        if (k.step != 0) {
            // The step is logged as an unsigned register, so -1 arrives as 0xFFFFFFFF and needs
            // the cast before comparing.
            EXPECT_EQ(static_cast<int32_t>(cycle[0].a[2]), k.step);
        }
    }
}

// Marking sets bit 0x100000 in the flag words at +0x45C and +0x7C4 and leaves the character's own
// flags alone. The second word starts with the bit already set, which shows that marking sets it
// and does not toggle it.
TEST_F(PlayerServicesTest, MarkAndUnmarkTouchOnlyTheAttachedActors) {
    at(c + game::actor::flags).u32(0x1);
    at(c + 0x45C).u32(0x2);
    at(c + 0x7C4).u32(0x100002);
    call(game::player_mark_attached_actors, {c});
    EXPECT_EQ(word(c + game::actor::flags), 0x1u);
    EXPECT_EQ(word(c + 0x45C), 0x100002u);
    EXPECT_EQ(word(c + 0x7C4), 0x100002u);
    call(game::player_unmark_attached_actors, {c});
    EXPECT_EQ(word(c + 0x45C), 0x2u);
    EXPECT_EQ(word(c + 0x7C4), 0x2u);
    // A null character is accepted by both routines. There is nothing to compare afterwards; the
    // calls pass by returning.
    call(game::player_mark_attached_actors, {0});
    call(game::player_unmark_attached_actors, {0});
}

TEST_F(PlayerServicesTest, ViewRotationUsesTheViewsMatrixAndSkipsAViewlessCharacter) {
    const uint32_t v = records + 0x3000;
    at(v).f32(1.0f).f32(2.0f).f32(3.0f);
    // The character has not been given a view yet, so there is no matrix to apply and the point
    // must come back as it was.
    call(game::player_view_rotate_point, {c, v});
    EXPECT_VEC_EQ(vec(v), 1, 2, 3);
    // A matrix that swaps x and z and doubles y, translated by (10, 20, 30).
    const float m[16] = {0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    at(c + ch::view).u32(view);
    // The point is a row vector multiplied from the left, with the translation in the last row: x
    // = 3 + 10 = 13, y = 2 x 2 + 20 = 24, z = 1 + 30 = 31. Because x and z trade places, a version
    // that stored x before reading it for z would give 43.
    for (uint32_t i = 0; i < 16; ++i) at(view + 0x16C + 4 * i).f32(m[i]);
    call(game::player_view_rotate_point, {c, v});
    EXPECT_VEC_EQ(vec(v), 13, 24, 31);
}

// The camera target call takes four register arguments and thirteen stack words. The test gives
// the inputs mostly distinct values so that a swapped field shows in the result.
TEST_F(PlayerServicesTest, CameraSetupHandsTheBodyAndViewValuesToTheTarget) {
    const std::vector<uint32_t>& stack = target_stack;
    const uint32_t a = c;
    // Chained writes advance four bytes each time: the position goes to +4, +8 and +0xC, and the
    // following word to +0x10.
    at(a + 4).f32(1).f32(2).f32(3).u32(0x80111000);
    at(a + 0x50).u32(11).u32(12).u32(13).u32(14);
    at(a + 0x70).f32(0.5f);
    const float v[] = {0.25f, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // B4C, B60, B64, B68, B6C, B70, B74, B78, B7C, B80
    const uint32_t offsets[] = {0xB4C, 0xB60, 0xB64, 0xB68, 0xB6C, 0xB70, 0xB74, 0xB78, 0xB7C, 0xB80};
    for (int i = 0; i < 10; ++i) at(c + offsets[i]).f32(v[i]);
    at(c + 0xBB4).f32(10);
    at(c + 0xB5C).f32(0.5f);
    at(c + 0xC10).f32(42);
    at(0x800ADA58).f32(0.125f);

    // The two refusals are tested separately: first the right control kind without a view, then a
    // view with control kind 2. The accepted call further down needs both conditions met.
    s16_at(c + ch::control_kind, 1);
    call(game::player_camera_setup, {c, a});
    EXPECT_TRUE(stack.empty()) << "no view";
    at(c + ch::view).u32(view);
    s16_at(c + ch::control_kind, 2);
    call(game::player_camera_setup, {c, a});
    EXPECT_TRUE(stack.empty()) << "not a player's character";

    s16_at(c + ch::control_kind, 1);
    call(game::player_camera_setup, {c, a});
    std::vector<FakeCall> calls = fakes.calls_of("cam_set_target");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], view);
    EXPECT_EQ(calls[0].a[1], 0u);
    EXPECT_EQ(calls[0].a[2], fbits(0.5f));
    // The x coordinate is 1 + 4 - 0.25 = 4.75. The inputs are small binary fractions, so the sums
    // are exact and raw float bits can be compared.
    EXPECT_EQ(calls[0].a[3], fbits(1 + 4 - 0.25f));
    // The list follows the stack order. The first two words complete the point begun in the last
    // register, giving (4.75, 7, 9). The sixth is 8 + 10 - 0.5 = 17.5, from +0xB7C, +0xBB4 and
    // +0xB5C. The four words from +0x50 and the one from +0x10 pass through unchanged.
    const std::vector<uint32_t> want = {fbits(2 + 5), fbits(3 + 6), fbits(1 + 7), fbits(2), fbits(3 + 9),
                                        fbits(8 + 10 - 0.5f), 11, 12, 13, 14, 0x80111000, fbits(42), fbits(0.125f)};
    EXPECT_EQ(stack, want);
}

// The surface decides the damage, the behaviour bits can suppress it or mean water, and the float
// at +0xC30 is cleared on a floor out of water.
TEST_F(PlayerServicesTest, SurfaceEffectsByFloorAndWaterFlags) {
    fakes.fake("player_take_damage").args({"character", "actor", "damage", "attacker"}).stack(0x10, "word");
    fakes.fake("player_drown_step").args({"character", "actor"});
    const uint32_t s = records + 0x3000;
    struct Case {
        const char* name;
        uint32_t behaviour;
        uint16_t surface_bits;
        bool surface, damage, drown, meter_cleared;
    };
    // Bit 0x1 of the surface halfword is the hazard, behaviour bit 0x100 guards against it and
    // 0x80 means under water. A hazard under water replaces the drowning step with damage. Without
    // a floor nothing happens, not even the clearing of the meter.
    const Case cases[] = {
        {"no floor", 0, 1, false, false, false, false},
        {"dry, safe floor", 0, 0, true, false, false, true},
        {"dry, hazardous floor", 0, 1, true, true, false, true},
        {"protected from the floor", 0x100, 1, true, false, false, true},
        {"under water", 0x80, 0, true, false, true, false},
        {"under water over a hazard", 0x80, 1, true, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fakes.clear_calls();
        at(c + 0x168).u32(k.behaviour);
        kalvo::write_u16(rdram, s + 0x52, k.surface_bits);
        // The meter is set to 4 before each row, so a clearing is visible and cannot be left over
        // from the row before.
        at(c + 0xC30).f32(4.0f);
        call(game::player_surface_effects, {c, c, k.surface ? s : 0});
        std::vector<FakeCall> hurt = fakes.calls_of("player_take_damage");
        ASSERT_EQ(hurt.size(), k.damage ? 1u : 0u);
        if (k.damage) {
            EXPECT_EQ(hurt[0].a[2], 5u);
            EXPECT_EQ(hurt[0].a[3], 0u);
        }
        EXPECT_EQ(fakes.calls_of("player_drown_step").size(), k.drown ? 1u : 0u);
        EXPECT_EQ(f32(c + 0xC30), k.meter_cleared ? 0.0f : 4.0f);
    }
}

// Two routines share one surface record: the first moves +0xBB4 towards the level at +0x2C, the
// second works out the speed at +0xBB8 using the factor at +0x30.
TEST_F(PlayerServicesTest, SurfaceLevelAndSpeed) {
    uint32_t surface = 0, on_ground = 0;
    fakes.fake("actor_surface_record").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, surface); });
    fakes.fake("actor_on_ground").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, on_ground); });
    const uint32_t s = records + 0x3000, cls = records + 0x3100;
    at(0x800A86A0).f32(0.25f);
    at(0x800A86A4).f32(6.0f);
    at(s + 0x2C).f32(8.0f).f32(0.5f);

    // A fixed fraction of the way each frame, whatever the frame's length.
    at(c + 0xBB4).f32(0.0f);
    call(game::player_track_surface_level, {c, c});
    EXPECT_EQ(f32(c + 0xBB4), 0.0f) << "no surface";
    surface = s;
    // From 0 towards 8 with fraction 0.25 gives 2 for both frame lengths. Scaling by the frame
    // would give 8 for the length of 4.
    for (float frame : {1.0f, 4.0f}) {
        at(0x800AB698).f32(frame);
        at(c + 0xBB4).f32(0.0f);
        call(game::player_track_surface_level, {c, c});
        EXPECT_EQ(f32(c + 0xBB4), 2.0f) << frame;
    }

    at(c + 0x14).u32(cls);
    at(cls + 0x1C).f32(3.0f);
    struct Case {
        const char* name;
        int16_t state;
        uint32_t behaviour, ground;
        uint16_t bits;
        bool surface;
        float want;
    };
    // States 0 and 1 take the fixed 6.0. Otherwise the class speed of 3.0 is used, multiplied by
    // the surface's 0.5 on the ground or wherever surface bit 0x800 is set. Behaviour bit 0x20000
    // keeps the full 3.0 even though the ground test says yes.
    const Case cases[] = {
        {"state 1 ignores the floor", 1, 0, 1, 0x800, true, 6.0f},
        {"state 0", 0, 0, 1, 0, true, 6.0f},
        {"on the ground", 2, 0, 1, 0, true, 1.5f},
        {"in the air", 2, 0, 0, 0, true, 3.0f},
        {"in the air, surface scales there too", 2, 0, 0, 0x800, true, 1.5f},
        {"jumping", 2, 0x20000, 1, 0, true, 3.0f},
        {"no surface", 2, 0, 1, 0, false, 3.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        s16_at(c + ch::state, k.state);
        at(c + 0x168).u32(k.behaviour);
        on_ground = k.ground;
        kalvo::write_u16(rdram, s + 0x52, k.bits);
        call(game::player_surface_speed, {c, c, k.surface ? s : 0});
        EXPECT_EQ(f32(c + 0xBB8), k.want);
    }
}

TEST_F(PlayerServicesTest, MoveAnimationAtItsThresholds) {
    at(0x800A8740).f32(4.0f).f32(1.0f);
    struct Case {
        float speed;
        int32_t anim_before;
        int16_t changed;
        int32_t want;
    };
    // A speed of 4.0 already counts as fast, and 1.0 still counts as slow. The sign matters: -2 is
    // slow, not a medium speed of 2. Animation 4420 is left running at full speed until the
    // halfword at +0x102 is nonzero, and then 2210 takes over.
    const Case cases[] = {{4.0f, 0, 0, 2210}, {5.0f, 0, 0, 2210}, {3.9f, 0, 0, 20},     {1.0f, 0, 0, 2215},
                          {-2.0f, 0, 0, 2215}, {5.0f, 4420, 0, 4420}, {5.0f, 4420, 1, 2210}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        at(c + ch::forward_speed).f32(k.speed);
        at(c + ch::anim_id).s32(k.anim_before);
        s16_at(c + 0x102, k.changed);
        call(game::player_pick_move_anim, {c});
        EXPECT_EQ(static_cast<int32_t>(word(c + ch::anim_id)), k.want);
    }
}

// These routines are too small for tests of their own. The ones taking a pointer are also called
// with null, which must not reach the routine behind them.
TEST_F(PlayerServicesTest, SmallSettersAndStubs) {
    for (bool multi : {false, true}) {
        at(multiplayer_flag).u8(multi ? 1 : 0);
        call(game::player_reset_lives, {c});
        EXPECT_EQ(s16(c + ch::lives), multi ? 1 : 3);
    }
    EXPECT_EQ(call(game::player_check_stub_a, {}).v0, 0u);
    EXPECT_EQ(call(game::player_check_stub_b, {}).v0, 0u);

    fakes.fake("view_cover_start").args({"block", "character"});
    call(game::view_cover_touch, {0});
    EXPECT_TRUE(fakes.calls_of("view_cover_start").empty());
    call(game::view_cover_touch, {c});
    ASSERT_EQ(fakes.calls_of("view_cover_start").size(), 1u);
    EXPECT_EQ(fakes.calls_of("view_cover_start")[0].a[0], c + 0xA58);
    EXPECT_EQ(fakes.calls_of("view_cover_start")[0].a[1], c);

    fakes.fake("player_enter_knockdown").args({"character"});
    call(game::player_check_knockdown, {0});
    // The value 0x7 sets the three bits below the one that matters, so the knockdown must react to
    // bit 0x8 and not to a nonzero word.
    at(c + timer_flags).u32(0x7);
    call(game::player_check_knockdown, {c});
    EXPECT_TRUE(fakes.calls_of("player_enter_knockdown").empty());
    at(c + timer_flags).u32(0x8);
    call(game::player_check_knockdown, {c});
    EXPECT_EQ(fakes.calls_of("player_enter_knockdown").size(), 1u);

    at(0x800A8704).f32(1.0f);
    fh_test::GameCaller caller(rdram);
    // The input travels in float register f12 and the result in f0, so the context is prepared by
    // hand. With 0.5 the cube is 0.125 and the result 0.875.
    caller.context().f12.fl = 0.5f;
    EXPECT_EQ(caller.call(game::math_ease_cubic, {}).f0, 1.0f - 0.125f);
}

TEST_F(PlayerServicesTest, HeightOffsetBlendsTowardItsTargetAndFlagsTheBand) {
    // Six floats in a row: the raised target 8, the rate towards it 0.5, the rate back to zero
    // 0.25, the height 10 from which the offset is subtracted, and the band limits 3 and 7. Bit
    // 0x1000 of the word at b chooses the direction.
    at(0x800A8708).f32(8.0f).f32(0.5f).f32(0.25f).f32(10.0f).f32(3.0f).f32(7.0f);
    at(0x800AB698).f32(2.0f);
    const uint32_t b = records + 0x3000, p = records + 0x3010;
    at(c + 0xB5C).f32(4.0f);
    at(b).u32(0x1000);
    at(p).u32(0x1);
    call(game::player_blend_height_offset, {c, 0, b, p});
    EXPECT_EQ(f32(c + 0xB5C), 8.0f);  // 4 + (8 - 4) x 0.5 x 2
    EXPECT_EQ(word(p), 0x1u) << "10 - 8 = 2 is below the band";
    at(b).u32(0);
    at(c + 0xB5C).f32(8.0f);
    call(game::player_blend_height_offset, {c, 0, b, p});
    EXPECT_EQ(f32(c + 0xB5C), 4.0f);  // 8 + 0.25 x -8 x 2
    // The band flag 0x100 is added to the word, and the bit already there stays.
    EXPECT_EQ(word(p), 0x101u) << "10 - 4 = 6 lies within [3, 7]";
}

// The probe runs two trial moves on the actor itself, then restores it and leaves its answer in
// the caller's point.
TEST_F(PlayerServicesTest, ProbeMoveReportsThroughThePointAndPutsTheActorBack) {
    uint32_t hits = 0;
    int leg = 0;
    fakes.fake("actor_height").returns_f0(2.0f);
    fakes.fake("coll_move").args({"mover", "x", "y", "z"}).stack(0x10, "profile").then(
        [&](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t a = static_cast<uint32_t>(ctx->r4);
            // The first leg stops 1 short in x; the second goes where asked.
            const float dx = leg == 0 ? -1.0f : 0.0f;
            // Like a true move, the fake changes the actor's position. Without that, the check
            // that the actor is put back would pass with no restoring done.
            kalvo::write_f32(rdram, a + 4, std::bit_cast<float>(static_cast<uint32_t>(ctx->r5)) + dx);
            kalvo::write_u32(rdram, a + 8, static_cast<uint32_t>(ctx->r6));
            kalvo::write_u32(rdram, a + 12, static_cast<uint32_t>(ctx->r7));
            // Bit 0 of hits answers for the first leg and bit 1 for the second, so a value of 2
            // means that just the second leg struck something.
            kalvo::set_result_u32(ctx, (hits >> leg) & 1);
            ++leg;
        });
    at(0x800A8724).f32(0.5f);
    const uint32_t a = records, p = records + 0x3000;
    // The first 52 bytes get a recognisable pattern, so a partial or misplaced restore shows up as
    // a wrong word.
    for (uint32_t i = 0; i < 52; i += 4) at(a + i).u32(0x11110000 + i);
    at(a + 4).f32(0).f32(5).f32(0);
    at(a + 0x74).f32(1.0f);
    struct Case {
        uint32_t hits;
        float x, y, z;  // the point afterwards
    };
    // Target (10, 5, 0), vector (0, 0, 4): Q = (9, 5, 0) after the first leg.
    for (Case k : {Case{0, 10, 5, 0}, Case{1, 9, 5, -4}, Case{2, 9, 5, -4}}) {
        SCOPED_TRACE(k.hits);
        hits = k.hits;
        leg = 0;
        fakes.clear_calls();
        // The probe overwrites the point, so it is set again for each row. With a hit it becomes Q
        // - V = (9, 5, 0) - (0, 0, 4) = (9, 5, -4); without one it keeps the target, although the
        // first leg ended at x = 9.
        at(p).f32(10).f32(5).f32(0);
        EXPECT_EQ(call(game::actor_probe_move, {a, p, fbits(0), fbits(0), fbits(4)}).v0, k.hits != 0 ? 1u : 0u);
        EXPECT_VEC_EQ(vec(p), k.x, k.y, k.z);
        std::vector<FakeCall> moves = fakes.calls_of("coll_move");
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0].shown.back().second, "0x800EA2A8");
        EXPECT_EQ(moves[1].a[3], fbits(4)) << "Q + V";
        EXPECT_EQ(word(a), 0x11110000u);
        EXPECT_VEC_EQ(vec(a + 4), 0, 5, 0);
        for (uint32_t i = 16; i < 52; i += 4) EXPECT_EQ(word(a + i), 0x11110000u + i) << i;
    }
}

TEST_F(PlayerServicesTest, PointClearIgnoresTheSkippedCharacter) {
    at(0x800A8728).f32(2.0f);
    const uint32_t p = records + 0x20000;
    at(p).f32(0).f32(0).f32(0);
    EXPECT_EQ(call(game::char_point_clear, {0, p}).v0, 1u) << "empty pool";
    // One character stands on the point and the other 3 away, beyond the clearance of 2. Skipping
    // the near one gives clear; skipping the far one leaves the near one in the way.
    const uint32_t a = loose(0, 0, 0, 0), b = loose(1, 3, 0, 0);
    EXPECT_EQ(call(game::char_point_clear, {a, p}).v0, 1u) << "the skipped one stands on it";
    EXPECT_EQ(call(game::char_point_clear, {b, p}).v0, 0u);
    at(b + 4).f32(1.9f);
    EXPECT_EQ(call(game::char_point_clear, {a, p}).v0, 0u);
    at(b + 4).f32(2.0f);
    EXPECT_EQ(call(game::char_point_clear, {a, p}).v0, 1u) << "exactly at the clearance is clear";
}

TEST_F(PlayerServicesTest, SphereClampBringsAnActorBackOntoTheSphere) {
    uint32_t surface = 0;
    fakes.fake("actor_surface_record").then([&](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, surface); });
    // The floor height is faked as the actor's current y. The final drop is therefore measured
    // from the height already clamped: -4 - 0.5 = -4.5, where reading the floor too early would
    // give -9.5.
    fakes.fake("actor_floor_height").args({"actor", "offset"}).then(
        [](uint8_t* rdram, kalvo_context* ctx) { ctx->f0.fl = kalvo::read_f32(rdram, static_cast<uint32_t>(ctx->r4) + 8); });
    // The first constant is a squared radius, 25 for a radius of 5, and the second is the drop.
    // The point (3, -9, 0) has a squared distance of 90 and is clamped, while (3, 1, 0) has 10 and
    // stays.
    at(0x800A872C).f32(25.0f).f32(0.5f);
    const uint32_t s = records + 0x3000, a = records;
    at(s + 0x44).u32(0x4000);
    at(a + 4).f32(3).f32(-9).f32(0);
    call(game::actor_sphere_clamp, {0, a});
    EXPECT_EQ(f32(a + 8), -9.0f) << "no surface";
    surface = s;
    call(game::actor_sphere_clamp, {0, a});
    EXPECT_EQ(f32(a + 8), -4.0f - 0.5f) << "sqrt(25 - 9) below, then dropped";
    at(a + 4).f32(3).f32(1).f32(0);
    call(game::actor_sphere_clamp, {0, a});
    EXPECT_EQ(f32(a + 8), 1.0f) << "inside the sphere";
    at(s + 0x44).u32(0);
    at(a + 4).f32(6).f32(9).f32(0);
    call(game::actor_sphere_clamp, {0, a});
    EXPECT_EQ(f32(a + 8), 9.0f) << "not a sphere surface";
}

}  // namespace
}  // namespace character_test
