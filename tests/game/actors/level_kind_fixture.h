// Fixture of the level kinds' tests (levers, breakable objects, gates, puppets):
// a world of eight actors with one level's bit tables, the kind's actor (actor 1)
// with a class record of its own, frame time 0.5, and the kind's state table
// written where the game data has it, its rows naming the hooks a test asks for.
// actor_set_state is the real one, so states are entered as the game enters them.
#pragma once

#include <cstdint>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"
#include "kernel/world.h"

namespace actor_test {

class LevelKindTest : public ActorTest {
protected:
    static constexpr uint32_t class_size = 0x60;

    void SetUp() override {
        ActorTest::SetUp();
        level.actors(8);
        level.bits({{8, 8, 8, 8}}, 4);
        level.set_level(0);
        level.set_f32(frame_time_factor, 0.5f);
        a = level.actor(1);
        b = a + game::actor::behaviour;
        kalvo::write_u8(rdram, a, game::actor::type_actor);
        kalvo::write_u8(rdram, b + game::behaviour::state, 0xFF);
        kalvo::write_u8(rdram, b + game::behaviour::entered_state, 0xFF);
        cls = level.alloc(class_size);
        level.set_class(a, cls);
        level.set_floats(a + game::actor::position, {1.5f, -2.0f, 8.0f});
    }

    struct Row {
        int32_t code;
        uint32_t enter = 0, frame = 0;
    };
    // One block of rows at `at` (the kind's table address), ended by the end row.
    void table(uint32_t at, const std::vector<Row>& rows) {
        namespace sr = game::state_row;
        level.set_u32(at, 0);
        uint32_t r = at + game::state_block::rows;
        for (const Row& row : rows) {
            level.set_u32(r + sr::code, static_cast<uint32_t>(row.code));
            level.set_u32(r + sr::enter_hook, row.enter);
            level.set_u32(r + sr::frame_hook, row.frame);
            level.set_f32(r + sr::speed, 1.0f);
            r += sr::size;
        }
        level.set_u32(r + sr::code, static_cast<uint32_t>(sr::end));
    }

    void set_bit(uint32_t actor, bool on) { call(game::world_actor_bit_set, {W, actor, on ? 1u : 0u}); }
    bool bit(uint32_t actor) { return call(game::world_actor_bit_test, {W, actor}).v0 != 0; }
    // The world record's ready word: the level is in play.
    void in_play(bool on) { level.set_u32(W + game::world::wr::defer_enabled, on ? 1 : 0); }
    int8_t state() const { return kalvo::read_s8(rdram, b + game::behaviour::state); }
    void set_state(int32_t code) { call(game::actor_set_state, {a, b, static_cast<uint32_t>(code)}); }
    void set_play_count(uint8_t n) { kalvo::write_u8(rdram, b + game::behaviour::play_count, n); }
    void hook(kalvo_func f) { call(f, {a, b}); }
    // A parameter record naming level `lvl`, bit `index` and voice line `voice`.
    uint32_t parameters(uint16_t lvl, uint16_t index, uint16_t voice = 0xFFFF) {
        const uint32_t p = level.alloc(16);
        kalvo::write_u16(rdram, p + 0xA, lvl);
        kalvo::write_u16(rdram, p + 4, index);
        kalvo::write_u16(rdram, p + 6, voice);
        return p;
    }

    uint32_t a = 0, b = 0, cls = 0;
};

}  // namespace actor_test
