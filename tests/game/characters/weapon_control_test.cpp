// The weapon actor's fire control: every handler the state tables name, over the
// gate (cooldown, ammunition, transformation), held fire, the repeat flag, the
// alternate mode and its toggle; the window flag of the alternate fire; the
// handlers that clear fields; the owner check; and a fire cycle driven through a
// state table that names the handlers, as the think hook runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "weapon_handler_fixture.h"

namespace character_test {
namespace {

// The inputs of one table row. The defaults open the gate (30 rounds, no cooldown, no timer,
// repeat on), so a row names just the fields that matter to it. The rows use designated
// initializers, which must follow declaration order, so reordering these fields breaks the table.
struct In {
    int8_t state = 2;
    // ended means the fire animation has played through once. The end-of-fire handlers leave the
    // state alone until then: "372C before the play-through" holds fire in state 4 and stays in 4
    // with no restart.
    bool ended = false, held = false, mode = false, toggle = false, repeat = true, alt = false;
    // No slot and an empty slot behave differently. With -1 the gate passes, as in "372C no slot
    // passes", while 0 shuts it. A check for three rounds still treats -1 as too few, so "3EA8 no
    // slot is below 3" switches the alternate mode off and fires normally.
    int16_t ammo = 30;  // -1: the weapon has no ammunition slot
    // cooling and timer1 both shut the gate of the ready handlers. in_window matters to 5E7C and
    // 5DC0, which refuse to fire while it is set even though the gate is open.
    bool cooling = false, timer1 = false, in_window = false;
};
// What must hold after the handler has run once. Most defaults are expectations too: a row that
// leaves out restart, armed or sounds requires that nothing restarted, nothing was armed and no
// sound played.
struct Out {
    int8_t state;
    // Separate from a change of state. "372C released" goes from 4 to 2 without a restart, while
    // "46F0 no fire from 4" makes the same move with one, and "372C held, repeats" restarts 4 into
    // itself.
    bool restart = false;
    int alt = -1;        // -1: as it was
    uint32_t armed = 0;  // the constant the shot was armed with, 0 none
    std::vector<uint32_t> sounds = {};
    // In each row that checks it, the return value is 1 exactly when the state differs from the
    // starting one. The 60A4 toggle flips the mode but stays in 2 and returns 0; the 5074 toggle
    // moves to 7 and returns 1.
    int v0 = -1;  // -1: no value to check
};
// One handler call with its inputs and results. For example, "3B30 7 to 4" starts in 7 with the
// animation ended, fire held and the alternate mode off; it must restart in 4, arm with the
// constant at 0x800A7E2C and play sound 808 for leaving the alternate fire.
struct Case {
    const char* name;
    uint32_t handler;
    In in;
    Out out;
};

// Every row that ends here starts in 2 and expects no restart, although the state has changed.
constexpr int8_t R = 3;  // the fixture's rest state

// clang-format off
const std::vector<Case> k_cases = {
    // End of fire with a cooldown: 4 again.
    {"372C before the play-through", 0x0022372C, {.state = 4, .held = true}, {.state = 4}},
    {"372C held, repeats", 0x0022372C, {.state = 4, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E1C}},
    {"372C cooling", 0x0022372C, {.state = 4, .ended = true, .held = true, .cooling = true}, {.state = 2}},
    {"372C no repeat", 0x0022372C, {.state = 4, .ended = true, .held = true, .repeat = false}, {.state = 2}},
    {"372C released", 0x0022372C, {.state = 4, .ended = true}, {.state = 2}},
    {"372C empty", 0x0022372C, {.state = 4, .ended = true, .held = true, .ammo = 0}, {.state = 2}},
    {"372C no slot passes", 0x0022372C, {.state = 4, .ended = true, .held = true, .ammo = -1}, {.state = 4, .restart = true, .armed = 0x800A7E1C}},
    {"372C transformed", 0x0022372C, {.state = 4, .ended = true, .held = true, .timer1 = true}, {.state = 2}},
    {"4598 held, repeats", 0x00224598, {.state = 4, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E38}},
    {"4598 released", 0x00224598, {.state = 4, .ended = true}, {.state = 2}},
    {"3874 alternate", 0x00223874, {.state = 4, .ended = true, .held = true, .alt = true}, {.state = 7, .restart = true, .armed = 0x800A7E20}},
    {"3874 normal", 0x00223874, {.state = 7, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E20}},
    {"3874 cooling", 0x00223874, {.state = 7, .ended = true, .held = true, .alt = true, .cooling = true}, {.state = 2}},
    {"4F0C alternate", 0x00224F0C, {.state = 4, .ended = true, .held = true, .alt = true}, {.state = 5, .restart = true, .armed = 0x800A7E48}},
    {"4F0C normal", 0x00224F0C, {.state = 5, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E48}},
    {"3EA8 alternate with 3", 0x00223EA8, {.state = 4, .ended = true, .held = true, .alt = true, .ammo = 3}, {.state = 7, .restart = true, .alt = 1, .armed = 0x800A7E30}},
    {"3EA8 alternate with 2 goes off", 0x00223EA8, {.state = 4, .ended = true, .held = true, .alt = true, .ammo = 2}, {.state = 4, .restart = true, .alt = 0, .armed = 0x800A7E30}},
    {"3EA8 no slot is below 3", 0x00223EA8, {.state = 7, .ended = true, .held = true, .alt = true, .ammo = -1}, {.state = 4, .restart = true, .alt = 0, .armed = 0x800A7E30}},
    {"3EA8 off every frame", 0x00223EA8, {.state = 4, .alt = true, .ammo = 2}, {.state = 4, .alt = 0}},
    // The alternate fire that sounds as it is entered and as it is left.
    {"3B30 into 7", 0x00223B30, {.state = 4, .ended = true, .held = true, .alt = true}, {.state = 7, .restart = true, .armed = 0x800A7E2C, .sounds = {602}}},
    {"3B30 7 again", 0x00223B30, {.state = 7, .ended = true, .held = true, .alt = true}, {.state = 7, .restart = true, .armed = 0x800A7E2C, .sounds = {602}}},
    {"3B30 7 to 4", 0x00223B30, {.state = 7, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E2C, .sounds = {808}}},
    {"3B30 7 to 2", 0x00223B30, {.state = 7, .ended = true, .alt = true}, {.state = 2, .sounds = {808}}},
    {"3B30 7 cooling", 0x00223B30, {.state = 7, .ended = true, .held = true, .alt = true, .cooling = true}, {.state = 2, .sounds = {808}}},
    {"3B30 4 to 2", 0x00223B30, {.state = 4, .ended = true}, {.state = 2}},
    {"3B30 4 again", 0x00223B30, {.state = 4, .ended = true, .held = true}, {.state = 4, .restart = true, .armed = 0x800A7E2C}},
    {"3B30 before the play-through", 0x00223B30, {.state = 7, .held = true, .alt = true}, {.state = 7}},
    // End of fire without a cooldown: the cooldown is not looked at, nothing restarts or arms.
    {"5CF0 again while cooling", 0x00225CF0, {.state = 7, .ended = true, .held = true, .cooling = true}, {.state = 4}},
    {"5CF0 before the play-through", 0x00225CF0, {.state = 7, .held = true}, {.state = 7}},
    {"5CF0 no repeat", 0x00225CF0, {.state = 4, .ended = true, .held = true, .repeat = false}, {.state = 2}},
    {"5CF0 empty", 0x00225CF0, {.state = 4, .ended = true, .held = true, .ammo = 0}, {.state = 2}},
    {"5CF0 no slot", 0x00225CF0, {.state = 7, .ended = true, .held = true, .ammo = -1}, {.state = 4}},
    {"5CF0 transformed", 0x00225CF0, {.state = 4, .ended = true, .held = true, .timer1 = true}, {.state = 2}},
    {"5CF0 released", 0x00225CF0, {.state = 4, .ended = true}, {.state = 2}},
    {"5FD8 alternate", 0x00225FD8, {.state = 4, .ended = true, .held = true, .alt = true}, {.state = 7}},
    {"5FD8 normal", 0x00225FD8, {.state = 7, .ended = true, .held = true}, {.state = 4}},
    {"63D8 alternate with 2 goes off", 0x002263D8, {.state = 7, .ended = true, .held = true, .alt = true, .ammo = 2}, {.state = 4, .alt = 0}},
    {"63D8 alternate with 5", 0x002263D8, {.state = 4, .ended = true, .held = true, .alt = true, .ammo = 5}, {.state = 7, .alt = 1}},
    {"6EA0 alternate sounds", 0x00226EA0, {.state = 4, .ended = true, .held = true, .alt = true}, {.state = 7, .sounds = {20236}}},
    {"6EA0 normal", 0x00226EA0, {.state = 7, .ended = true, .held = true}, {.state = 4}},
    {"6EA0 released", 0x00226EA0, {.state = 7, .ended = true, .alt = true}, {.state = 2}},
    // Ready: 4 while fire alone is held, else 2, each restarted; rest with the gate shut.
    {"46F0 fire", 0x002246F0, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"46F0 no fire from 4", 0x002246F0, {.state = 4}, {.state = 2, .restart = true}},
    {"46F0 no fire from 7", 0x002246F0, {.state = 7}, {.state = 2, .restart = true}},
    {"46F0 nothing to change", 0x002246F0, {.state = 2}, {.state = 2}},
    {"46F0 fire already", 0x002246F0, {.state = 4, .held = true}, {.state = 4}},
    {"46F0 fire with a mode", 0x002246F0, {.state = 2, .held = true, .mode = true}, {.state = 2}},
    {"46F0 cooling rests", 0x002246F0, {.state = 2, .held = true, .cooling = true}, {.state = R}},
    {"46F0 empty rests", 0x002246F0, {.state = 2, .held = true, .ammo = 0}, {.state = R}},
    {"46F0 no slot fires", 0x002246F0, {.state = 2, .held = true, .ammo = -1}, {.state = 4, .restart = true}},
    {"46F0 transformed rests", 0x002246F0, {.state = 2, .held = true, .timer1 = true}, {.state = R}},
    {"6A6C fire", 0x00226A6C, {.state = 2, .held = true}, {.state = 4, .restart = true, .v0 = 1}},
    {"6A6C back to 2", 0x00226A6C, {.state = 4}, {.state = 2, .restart = true, .v0 = 1}},
    {"6A6C nothing", 0x00226A6C, {.state = 2}, {.state = 2, .v0 = 0}},
    {"6A6C cooling", 0x00226A6C, {.state = 2, .held = true, .cooling = true}, {.state = 2, .v0 = 0}},
    // Ready outside the level flow's window.
    {"5E7C fire", 0x00225E7C, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"5E7C in the window", 0x00225E7C, {.state = 2, .held = true, .in_window = true}, {.state = R}},
    {"5E7C no fire", 0x00225E7C, {.state = 2}, {.state = R}},
    {"5E7C empty", 0x00225E7C, {.state = 2, .held = true, .ammo = 0}, {.state = R}},
    {"5DC0 fire", 0x00225DC0, {.state = 2, .held = true}, {.state = 4, .restart = true, .v0 = 1}},
    {"5DC0 in the window", 0x00225DC0, {.state = 2, .held = true, .in_window = true}, {.state = 2, .v0 = 0}},
    // Ready with a mode toggle: the gate comes first, a toggle starts nothing.
    {"39D8 alternate fire", 0x002239D8, {.state = 2, .held = true, .alt = true}, {.state = 7, .restart = true}},
    {"39D8 fire", 0x002239D8, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"39D8 toggle on", 0x002239D8, {.state = 2, .held = true, .toggle = true}, {.state = R, .alt = 1}},
    {"39D8 toggle off", 0x002239D8, {.state = 2, .toggle = true, .alt = true}, {.state = R, .alt = 0}},
    {"39D8 toggle while cooling is lost", 0x002239D8, {.state = 2, .toggle = true, .cooling = true}, {.state = R, .alt = 0}},
    {"39D8 toggle while empty is lost", 0x002239D8, {.state = 2, .toggle = true, .alt = true, .ammo = 0}, {.state = R, .alt = 1}},
    {"39D8 nothing", 0x002239D8, {.state = 2}, {.state = R}},
    {"3D3C alternate fire sounds", 0x00223D3C, {.state = 2, .held = true, .alt = true}, {.state = 7, .restart = true, .sounds = {408}}},
    {"3D3C fire", 0x00223D3C, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"3D3C toggle", 0x00223D3C, {.state = 2, .held = true, .toggle = true}, {.state = R, .alt = 1}},
    {"60A4 alternate fire", 0x002260A4, {.state = 2, .held = true, .alt = true}, {.state = 7, .restart = true, .v0 = 1}},
    {"60A4 toggle", 0x002260A4, {.state = 2, .toggle = true}, {.state = 2, .alt = 1, .v0 = 0}},
    {"60A4 toggle while transformed", 0x002260A4, {.state = 2, .toggle = true, .timer1 = true}, {.state = 2, .alt = 0, .v0 = 0}},
    {"60A4 nothing", 0x002260A4, {.state = 2}, {.state = 2, .v0 = 0}},
    {"62BC alternate fire sounds", 0x002262BC, {.state = 2, .held = true, .alt = true}, {.state = 7, .restart = true, .sounds = {408}, .v0 = 1}},
    {"62BC fire", 0x002262BC, {.state = 2, .held = true}, {.state = 4, .restart = true, .v0 = 1}},
    // Ready whose alternate mode needs 3 rounds.
    {"4038 alternate with 5", 0x00224038, {.state = 2, .held = true, .alt = true, .ammo = 5}, {.state = 7, .restart = true, .alt = 1}},
    {"4038 alternate with 2 goes off", 0x00224038, {.state = 2, .held = true, .alt = true, .ammo = 2}, {.state = 4, .restart = true, .alt = 0}},
    {"4038 toggle with 2 is ignored", 0x00224038, {.state = 2, .held = true, .toggle = true, .ammo = 2}, {.state = 4, .restart = true, .alt = 0}},
    {"4038 toggle with 5", 0x00224038, {.state = 2, .held = true, .toggle = true, .ammo = 5}, {.state = R, .alt = 1}},
    {"4038 toggle without a slot is ignored", 0x00224038, {.state = 2, .toggle = true, .ammo = -1}, {.state = R, .alt = 0}},
    {"4038 off while cooling", 0x00224038, {.state = 2, .alt = true, .ammo = 2, .cooling = true}, {.state = R, .alt = 0}},
    {"4038 no slot fires normally", 0x00224038, {.state = 2, .held = true, .alt = true, .ammo = -1}, {.state = 4, .restart = true, .alt = 0}},
    {"64B8 alternate with 2 stays on", 0x002264B8, {.state = 2, .held = true, .alt = true, .ammo = 2}, {.state = 4, .restart = true, .alt = 1, .v0 = 1}},
    {"64B8 alternate with 5", 0x002264B8, {.state = 2, .held = true, .alt = true, .ammo = 5}, {.state = 7, .restart = true, .v0 = 1}},
    {"64B8 toggle with 2", 0x002264B8, {.state = 2, .toggle = true, .ammo = 2}, {.state = 2, .alt = 0, .v0 = 0}},
    {"64B8 toggle with 5", 0x002264B8, {.state = 2, .toggle = true, .ammo = 5}, {.state = 2, .alt = 1, .v0 = 0}},
    // The mode switch through state 7.
    {"5074 toggle on", 0x00225074, {.state = 2, .held = true, .toggle = true}, {.state = 7, .alt = 1, .sounds = {20236}, .v0 = 1}},
    {"5074 toggle off", 0x00225074, {.state = 2, .toggle = true, .alt = true}, {.state = 7, .alt = 0, .sounds = {20536}, .v0 = 1}},
    {"5074 alternate fire", 0x00225074, {.state = 2, .held = true, .alt = true}, {.state = 5, .restart = true, .v0 = 1}},
    {"5074 fire", 0x00225074, {.state = 2, .held = true}, {.state = 4, .restart = true, .v0 = 1}},
    {"5074 toggle while cooling", 0x00225074, {.state = 2, .toggle = true, .cooling = true}, {.state = 2, .alt = 0, .v0 = 0}},
    {"5074 nothing", 0x00225074, {.state = 2}, {.state = 2, .v0 = 0}},
    {"6FC8 nothing rests", 0x00226FC8, {.state = 2}, {.state = R}},
    {"6FC8 fire", 0x00226FC8, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"6FC8 toggle", 0x00226FC8, {.state = 2, .toggle = true}, {.state = 7, .alt = 1, .sounds = {20236}}},
    {"6FC8 cooling rests", 0x00226FC8, {.state = 2, .held = true, .cooling = true}, {.state = R}},
    // Single actions.
    {"5F90 arms", 0x00225F90, {.state = 4, .cooling = true}, {.state = 4, .armed = 0x800A7E5C}},
    {"7058 released", 0x00227058, {.state = 4}, {.state = 5}},
    {"7058 still held", 0x00227058, {.state = 4, .held = true}, {.state = 4}},
    {"627C", 0x0022627C, {.state = 4, .held = true}, {.state = 4}},
    {"6A2C", 0x00226A2C, {.state = 4, .held = true}, {.state = 4}},
    // The burst, charge and timed weapons' ready handlers behind the same gate.
    {"689C burst fire", 0x0022689C, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"689C burst cooling rests", 0x0022689C, {.state = 2, .held = true, .cooling = true}, {.state = R}},
    {"689C burst toggle", 0x0022689C, {.state = 2, .toggle = true}, {.state = R, .alt = 1}},
    {"6CA4 charge fire", 0x00226CA4, {.state = 2, .held = true}, {.state = 8, .restart = true}},
    {"6CA4 charge empty rests", 0x00226CA4, {.state = 2, .held = true, .ammo = 0}, {.state = R}},
    {"56AC timed fire", 0x002256AC, {.state = 2, .held = true}, {.state = 4, .restart = true}},
    {"56AC timed alternate fire", 0x002256AC, {.state = 2, .held = true, .alt = true}, {.state = 7, .restart = true}},
    {"56AC timed toggle rests", 0x002256AC, {.state = 2, .held = true, .toggle = true}, {.state = R, .alt = 1}},
    {"56AC timed transformed rests", 0x002256AC, {.state = 2, .held = true, .timer1 = true}, {.state = R}},
};
// clang-format on

class WeaponControlTest : public WeaponHandlerTest {
protected:
    // The table is written with R, so a changed rest state stops the build here instead of failing
    // every row that ends in rest.
    static_assert(R == rest_state);
};

TEST_F(WeaponControlTest, EveryHandlerOverGateFireRepeatAndModes) {
    // All rows share one fixture, so each input is written again for every row, including those at
    // their defaults. A new field in In needs a matching setter here, or a row would run with the
    // value left by the one before.
    for (const Case& k : k_cases) {
        SCOPED_TRACE(k.name);
        const float cool = k.in.cooling ? 1.0f : -0.25f;  // below 0 counts as over
        set_cooldown(cool);
        set_ammo(k.in.ammo);
        set_repeat(k.in.repeat);
        set_alt(k.in.alt);
        hold(k.in.held, k.in.mode);
        press_mode(k.in.toggle);
        timer1 = k.in.timer1;
        in_window = k.in.in_window;
        // An armed row leaves this at 1, and the next row may expect 0.
        at(c + ch::pending_shot).u32(0);
        start_in(k.in.state);
        set_ended(k.in.ended);

        const uint32_t v0 = run(k.handler);

        EXPECT_EQ(state(), k.out.state);
        EXPECT_EQ(restarted(), k.out.restart);
        // A negative expectation means the mode must equal the row's own input, so a handler that
        // flips it unasked fails even in rows that say nothing about it.
        EXPECT_EQ(alt(), k.out.alt < 0 ? (k.in.alt ? 1u : 0u) : static_cast<uint32_t>(k.out.alt));
        // An armed shot must replace the cooldown with the value derived from the row's constant
        // and leave one shot pending. "5F90 arms" does so while the cooldown is still 1, which
        // shows that this handler does not look at the gate.
        if (k.out.armed != 0) {
            EXPECT_EQ(f32(b + cooldown), armed_cooldown(k.out.armed));
            EXPECT_EQ(pending(), 1u);
        } else {
            // The handlers must leave the cooldown exactly as it was, so -0.25 may not be rounded
            // up to 0 on the way.
            EXPECT_EQ(f32(b + cooldown), cool);
            EXPECT_EQ(pending(), 0u);
        }
        // The whole list is compared, order included, so an extra sound fails as surely as a
        // missing one.
        EXPECT_EQ(sounds(), k.out.sounds);
        if (k.out.v0 >= 0) { EXPECT_EQ(v0, static_cast<uint32_t>(k.out.v0)); }
    }
}

TEST_F(WeaponControlTest, ACurrentWeaponWithoutRecordNeverRepeatsOrArms) {
    // Weapons outside 0..8 have no record: no repeat flag, no interval, no shot.
    // Their ammunition counts as none held (-1), which passes the gate.
    for (int16_t w : {int16_t{9}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(w);
        s16_at(c + ch::weapon, w);
        set_cooldown(0.0f);
        hold(true);
        start_in(4);
        set_ended(true);
        // The three calls build on each other. Fire is held and the animation has ended, yet
        // without a repeat flag the state drops to 2; arming then changes neither the cooldown nor
        // the pending shot; and from that same 2 the ready handler goes to 4.
        run(0x0022372C);
        EXPECT_EQ(state(), 2);
        run(0x00225F90);
        EXPECT_EQ(f32(b + cooldown), 0.0f);
        EXPECT_EQ(pending(), 0u);
        run(0x002246F0);
        EXPECT_EQ(state(), 4) << "the ready handler still starts the fire";
    }
}

TEST_F(WeaponControlTest, NothingHappensWithoutAnOwnerOrForTheThirdPersonActor) {
    const uint32_t third = c + ch::third_person;
    // Kept by hand, so a new handler has to be added here as well. It reaches further than the
    // table above: 0x002241E4 and 0x00224A80, for example, have no row there.
    const uint32_t handlers[] = {
        0x0022372C, 0x00223874, 0x002239D8, 0x00223B30, 0x00223D3C, 0x00223EA8, 0x00224038, 0x002241E4,
        0x00224424, 0x00224598, 0x002246F0, 0x00224818, 0x00224A80, 0x00224C74, 0x00224F0C, 0x00225074,
        0x002252B0, 0x002256AC, 0x00225CF0, 0x00225DC0, 0x00225E7C, 0x00225F90, 0x00225FD8, 0x002260A4,
        0x0022627C, 0x002262BC, 0x002263D8, 0x002264B8, 0x002266FC, 0x00226840, 0x0022689C, 0x00226A2C,
        0x00226A6C, 0x00226C0C, 0x00226CA4, 0x00226EA0, 0x00226FC8, 0x00227058};
    for (bool no_owner : {true, false}) {
        for (uint32_t h : handlers) {
            SCOPED_TRACE(testing::Message() << std::hex << h << (no_owner ? " no owner" : " third person"));
            const uint32_t actor = no_owner ? a : third;
            const uint32_t ab = actor + game::actor::behaviour;
            // The owner word is cleared for the first pass and put back for the second, where the
            // actor under test is the one inside the owner and not the weapon at a.
            at(a + 0x1CC).u32(no_owner ? 0 : c);
            at(ab + game::behaviour::state_table).u32(state_rows);
            // The state is set through the real function so that the actor has a valid state row.
            // What follows gives the handlers a reason to act: a finished play-through, no
            // cooldown, fire held and a mode press. Without that, a handler that skipped the owner
            // check could still pass by having nothing to do.
            call(game::actor_set_state, {actor, ab, 4});
            at(ab + game::behaviour::entered_state).u8(4);
            at(ab + game::behaviour::play_count).u8(1);
            at(ab + 0x1B4).u32(1);
            at(actor + game::actor::flags).u32(0x100000);
            at(actor + 0x360).f32(100.0f);
            // The behaviour lies 0x168 bytes into the actor, so 0x2E4 - 0x168 = 0x17C is the same
            // word seen from there. These non-zero values make a stray clear visible.
            at(actor + 0x2E4).u32(7);  // also behaviour +0x17C
            at(actor + 0x2EC).u32(1);  // also behaviour +0x184
            at(c + 0xC0C).u32(9);
            set_cooldown(0.0f);
            // 0x00227058 acts when fire is released, going from 4 to 5, so holding fire would keep
            // it idle and prove nothing.
            hold(h == 0x00227058 ? false : true);
            press_mode(true);
            set_alt(false);
            // Setting the state above may itself reach the fakes, and the check below must count
            // the handler's own calls alone.
            fakes.clear_calls();

            // Called directly, because the actor and behaviour passed in change between the two
            // passes.
            EXPECT_EQ(call(kalvo::get_function(h), {actor, ab}).v0, 0u);
            EXPECT_EQ(kalvo::read_s8(rdram, ab + game::behaviour::state), 4);
            // A restart into 4 would leave the state looking unchanged, so the entered state is
            // checked along with it.
            EXPECT_EQ(byte(ab + game::behaviour::entered_state), 4u);
            EXPECT_EQ(word(actor + 0x2E4), 7u);
            EXPECT_EQ(word(actor + 0x2EC), 1u);
            EXPECT_EQ(f32(actor + 0x360), 100.0f);
            EXPECT_EQ(word(c + 0xC0C), 9u);
            EXPECT_EQ(alt(), 0u);
            EXPECT_EQ(pending(), 0u);
            // The streamed text is evaluated when the check fails, so front() is never taken from
            // an empty list.
            EXPECT_TRUE(fakes.calls().empty()) << fakes.calls().front().name;
        }
    }
}

TEST_F(WeaponControlTest, TheAlternateFireMarksItsWindowOfFrames) {
    // The window constants are 9 and 10: the frame counts by its integer part.
    struct Row {
        int8_t state;
        float frame;
        uint32_t window;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 8.99 counts as frame 8 and 10.99 as frame 10, so the window runs from 9.0 up to but not
    // including 11.0. State 4 at 9.5 shows that the frame alone is not enough. 3.0e9 does not fit
    // a signed 32-bit integer and NaN has no integer part; both must come out as outside.
    for (Row r : {Row{7, 8.99f, 0}, Row{7, 9.0f, 1}, Row{7, 10.99f, 1}, Row{7, 11.0f, 0}, Row{4, 9.5f, 0},
                  Row{7, -0.5f, 0}, Row{7, 3.0e9f, 0}, Row{7, nan, 0}}) {
        SCOPED_TRACE(r.frame);
        start_in(r.state);
        at(a + game::actor::current_anim).f32(r.frame);
        // Set beforehand, so the rows that expect 0 show that the handler clears the flag and does
        // not merely leave it unset.
        at(a + 0x2EC).u32(1);
        run(0x00223B30);
        EXPECT_EQ(word(a + 0x2EC), r.window);
    }
    // The ready handler with the alternate fire's sound clears it every frame.
    start_in(2);
    at(a + 0x2EC).u32(1);
    // The running cooldown shuts the gate, so the flag has to be cleared whether or not the weapon
    // may fire.
    set_cooldown(1.0f);
    run(0x00223D3C);
    EXPECT_EQ(word(a + 0x2EC), 0u);
}

TEST_F(WeaponControlTest, SingleActionsClearTheirFields) {
    start_in(4);
    at(b + 0x184).u32(5);
    // Each chained write lands four bytes after the last, filling 0xC0C, 0xC10 and 0xC14. The 4 at
    // 0xC18 is a guard that catches a clear running one word too far.
    at(c + 0xC0C).u32(1).u32(2).u32(3);
    at(c + 0xC18).u32(4);
    run(0x0022627C);
    EXPECT_EQ(word(b + 0x184), 0u);
    // The first handler clears the behaviour's word and must leave the owner's words to the
    // second.
    EXPECT_EQ(word(c + 0xC0C), 1u);
    run(0x00226A2C);
    EXPECT_EQ(word(c + 0xC0C), 0u);
    EXPECT_EQ(word(c + 0xC10), 0u);
    EXPECT_EQ(word(c + 0xC14), 0u);
    EXPECT_EQ(word(c + 0xC18), 4u) << "only the three words";
}

TEST_F(WeaponControlTest, AnimationRequestsHeldOffKeepTheReadyHandlersFromResting) {
    // With this flag set, a ready handler whose gate is shut stays in 2, where the table's "46F0
    // cooling rests" goes to rest. Clearing the flag and running the same handler again, with
    // nothing else changed, must bring the rest.
    at(a + game::actor::flags).u32(0x20000);
    start_in(2);
    set_cooldown(1.0f);
    hold(true);
    run(0x002246F0);
    EXPECT_EQ(state(), 2);
    at(a + game::actor::flags).u32(0);
    run(0x002246F0);
    EXPECT_EQ(state(), R);
}

// A weapon through a state table that names the handlers, frame by frame as the
// think hook and the state step run them: state 2's per-frame handler starts
// the fire, state 4's on-enter handler arms the first shot, and its end-of-fire
// handler fires again at each play-through of the two-frame animation once the
// cooldown of two frames allows. Without the repeat flag the weapon goes back
// to 2 after every shot and the ready handler starts the next.
TEST_F(WeaponControlTest, AFireCycleThroughTheStateTable) {
    table({{2, 0, 0x002246F0}, {4, 0x00225F90, 0x0022372C}});
    // These are the constants of the two ways to arm, on entering state 4 and at the end of fire.
    // They are equal, so the spacing of shots does not depend on which handler armed the last one.
    at(0x800A7E5C).f32(1.0f);
    at(0x800A7E1C).f32(1.0f);
    hold(true);

    struct Run {
        std::vector<int> shots;
        std::vector<int8_t> states;
    };
    // Plays the engine's part for n frames: count the cooldown down, run the handler of the
    // current state, then do the state step's bookkeeping. The bookkeeping comes last, so a
    // play-through completed in one frame is first seen by the handler in the next.
    auto frames = [this](int n) {
        Run r;
        int played = 0;  // frames of the current animation
        for (int frame = 0; frame < n; ++frame) {
            if (f32(b + cooldown) > 0.0f) set_cooldown(f32(b + cooldown) - 1.0f);
            // The row is looked up anew each frame, so a state change selects the other handler
            // from the next frame on; its per-frame handler sits at byte 8. The on-enter handler
            // is not called here: the shot seen on frame 0 comes from inside the state change that
            // the ready handler makes.
            run(word(word(b + game::behaviour::state_row) + 8));
            if (pending() != 0) {
                r.shots.push_back(frame);
                // Taken as the shot is counted; otherwise every later frame would record the same
                // one.
                at(c + ch::pending_shot).u32(0);
            }
            // Recorded after the handler, so frame 0 already shows 4 although the run started in
            // 2.
            r.states.push_back(state());
            // A restart of 4 into itself must take this branch too. Otherwise the play count would
            // stay at 1 and the end-of-fire handler would act again on the very next frame, with
            // the new cooldown still running.
            if (byte(b + game::behaviour::entered_state) != static_cast<uint8_t>(state())) {
                at(b + game::behaviour::entered_state).u8(static_cast<uint8_t>(state()));
                at(b + game::behaviour::play_count).u8(0);
                played = 0;
            } else if (++played % 2 == 0) {
                at(b + game::behaviour::play_count).u8(static_cast<uint8_t>(byte(b + game::behaviour::play_count) + 1));
            }
        }
        return r;
    };

    set_cooldown(0.0f);
    start_in(2);
    Run repeating = frames(9);
    // The shot on frame 0 enters state 4, frames 1 and 2 play the animation once, and frame 3
    // finds it ended with the cooldown over, so it fires again without leaving 4.
    EXPECT_EQ(repeating.shots, (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(repeating.states, (std::vector<int8_t>(9, 4)));

    set_repeat(false);
    set_cooldown(0.0f);
    start_in(2);
    Run single = frames(9);
    // Each cycle is one frame longer: frame 3 ends the fire by going back to 2, and the ready
    // handler needs frame 4 to start the next shot. The states below show that single frame in 2,
    // at 3 and at 7.
    EXPECT_EQ(single.shots, (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(single.states, (std::vector<int8_t>{4, 4, 4, 2, 4, 4, 4, 2, 4}));
}

}  // namespace
}  // namespace character_test
