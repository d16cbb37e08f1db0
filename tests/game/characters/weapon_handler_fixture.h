// Fixture of the weapon handler tests: a character with its first-person weapon
// actor, weapon records 0 to 8 (each weapon's ammunition in the slot of its own
// number, repeating, fire interval 2), a weapon state table with a row for each
// of the states 0 to 11 whose hooks the test names, the handlers' float
// constants at 0x800A7E1C..0x800A7E64 each a distinct value, and the owner's
// character state asking for rest state 3. The sounds, the loop sound, the
// transformation timer, the level flow's window, the weapon removal and the
// weapon cycle are recording fakes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "actors/actors.h"
#include "character_fixture.h"
#include "characters/weapon_control.h"

namespace character_test {

class WeaponHandlerTest : public CharacterTest {
protected:
    static constexpr uint32_t state_rows = 0x80590000;  // the weapon state table's block
    static constexpr int8_t rest_state = 3;
    static constexpr int16_t owner_state = 5;
    static constexpr float interval = 2.0f;
    static constexpr uint32_t held_word = 0xB0C, fire_bit = 0x2000, mode_bit = 0x200;
    static constexpr uint32_t cooldown = 0x160;
    static constexpr int16_t current = 4;

    // The constant at 0x800A7E00 + 4k holds k: the cooldown an arm leaves names
    // the constant it used.
    static float constant(uint32_t address) { return static_cast<float>((address - 0x800A7E00) / 4); }
    static float armed_cooldown(uint32_t address) { return interval * constant(address); }

    void SetUp() override {
        CharacterTest::SetUp();
        c = records;
        a = c + ch::weapon_actor;
        b = a + game::actor::behaviour;
        weapons({0, 1, 2, 3, 4, 5, 6, 7, 8});
        for (uint32_t w = 0; w < 9; ++w) {
            at(record(w) + 0x10).u32(0x4).f32(interval);
            s16_at(c + ch::ammo + 2 * w, 30);
        }
        for (uint32_t k = 0x800A7E1C; k <= 0x800A7E64; k += 4) at(k).f32(constant(k));
        at(frame_time_factor).f32(1.0f);
        at(a + 0x1CC).u32(c);
        at(c + ch::third_person + 0x1CC).u32(c);
        s16_at(c + ch::weapon, current);
        s16_at(c + ch::state, owner_state);
        at(state_table + 24 * owner_state + 0x14).u16(rest_state);
        table({});
        at(b + game::behaviour::state_table).u32(state_rows);

        fakes.fake("snd_play_flat").args({"id", "zero"});
        fakes.fake("actor_timer1_armed").args({"actor"}).then(
            [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, timer1 ? 1 : 0); });
        fakes.fake("levelflow_in_window").then(
            [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, in_window ? 1 : 0); });
        fakes.fake("player_play_attached_sound").args({"character", "sound"});
        fakes.fake("player_end_attached_sound").args({"character"});
        fakes.fake("player_remove_weapon").args({"character", "weapon", "keep"});
        fakes.fake("player_cycle_weapon").args({"character", "behaviour word", "step"}).then(
            [this](uint8_t*, kalvo_context*) { ammo_when_cycled = rounds(); });
    }

    struct Hooks {
        int32_t state;
        uint32_t enter = 0, frame = 0;
    };
    // Rows for the states 0 to 11, with the hooks given.
    void table(std::initializer_list<Hooks> hooks) {
        for (int32_t s = 0; s <= 11; ++s) {
            uint32_t enter = 0, frame = 0;
            for (const Hooks& h : hooks)
                if (h.state == s) enter = h.enter, frame = h.frame;
            at(state_rows + 0x20 + 32 * static_cast<uint32_t>(s)).s32(s).u32(enter).u32(frame).u32(0).u32(0)
                .f32(1.0f).u32(0).u32(0);
        }
        at(state_rows).u32(0);
        at(state_rows + 0x20 + 32 * 12).u32(0xFFFFFFFF);
    }

    uint32_t record(uint32_t w) const { return weapon_records + 0x40 * w; }

    // The weapon actor in state s with its row entered and nothing played through.
    void start_in(int8_t s) {
        call(game::actor_set_state, {a, b, static_cast<uint32_t>(s)});
        at(b + game::behaviour::entered_state).u8(static_cast<uint8_t>(s));
        at(b + game::behaviour::play_count).u8(0);
        fakes.clear_calls();
    }
    uint32_t run(uint32_t handler, uint32_t actor = 0) {
        return call(kalvo::get_function(handler), {actor != 0 ? actor : a, b}).v0;
    }

    void hold(bool fire, bool mode = false) { at(c + held_word).u32((fire ? fire_bit : 0) | (mode ? mode_bit : 0)); }
    void press_mode(bool on) { at(c + ch::pressed_actions).u32(on ? 0x400 : 0); }
    void set_alt(bool on) { at(c + ch::word_bb0).u32(on ? 1 : 0); }
    void set_ammo(int16_t rounds) {
        if (rounds < 0) {
            at(record(current) + 0x1C).u16(0xFFFF);
        } else {
            at(record(current) + 0x1C).u16(current);
            s16_at(c + ch::ammo + 2 * current, rounds);
        }
    }
    void set_repeat(bool on) { at(record(current) + 0x10).u32(on ? 0x4 : 0); }
    void set_cooldown(float v) { at(b + cooldown).f32(v); }
    void set_ended(bool on) { at(b + game::behaviour::play_count).u8(on ? 1 : 0); }

    int8_t state() const { return kalvo::read_s8(rdram, b + game::behaviour::state); }
    bool restarted() const { return byte(b + game::behaviour::entered_state) == 0xFF; }
    uint32_t alt() const { return word(c + ch::word_bb0); }
    uint32_t pending() const { return word(c + ch::pending_shot); }
    int16_t rounds() const { return s16(c + ch::ammo + 2 * current); }
    std::vector<uint32_t> ids_of(const char* fake) const {
        std::vector<uint32_t> ids;
        for (const fh_test::FakeCall& call : fakes.calls_of(fake)) ids.push_back(call.a[0]);
        return ids;
    }
    std::vector<uint32_t> sounds() const { return ids_of("snd_play_flat"); }
    size_t count_of(const char* fake) const { return fakes.calls_of(fake).size(); }

    uint32_t c = 0, a = 0, b = 0;
    bool timer1 = false, in_window = false;
    int16_t ammo_when_cycled = -2;  // the count as the weapon cycle began
};

}  // namespace character_test
