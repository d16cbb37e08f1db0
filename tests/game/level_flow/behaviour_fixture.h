// Fixture of the behaviour-callback tests: the actor fixture (a level-builder
// world with the game's sections registered and the neighbour fakes) with one
// actor whose class record has room for every family's fields, the game-data
// floats the callbacks read written where a test needs them, and recording
// fakes of the state change and the steering services.
#pragma once

#include <deque>
#include <vector>

#include "game/actors/actor_fixture.h"
#include "level_flow/behaviours.h"
#include "support/maths_data.h"
#include "support/seams.h"

namespace level_flow_test {

class BehaviourTest : public actor_test::ActorTest {
protected:
    static constexpr uint32_t frame_factor = 0x800AB698;

    void SetUp() override {
        ActorTest::SetUp();
        level.actors(4);
        a = level.actor(0);
        b = a + game::actor::behaviour;
        c = level.alloc(0xC0);
        level.set_class(a, c);
        level.set_f32(frame_factor, 1.0f);
        kalvo::write_u16(rdram, b + 4, 100);
        kalvo::write_u16(rdram, b + 6, 100);
        fakes.fake("actor_set_state").args({"", "", "state"}).then([this](uint8_t* r, kalvo_context* ctx) {
            states.push_back(static_cast<int32_t>(ctx->r6));
            entered_afresh.push_back(kalvo::read_u8(r, static_cast<uint32_t>(ctx->r5) + 0x31) == 0xFF);
            kalvo::write_u8(r, static_cast<uint32_t>(ctx->r5) + 0x30, static_cast<uint8_t>(ctx->r6));
            kalvo::set_result_u32(ctx, 1);
        });
        fakes.fake("rand_next").then([this](uint8_t* r, kalvo_context* ctx) {
            if (real_random) return fh_test::call_real("game::rand_next", r, ctx);
            ASSERT_FALSE(draws.empty()) << "an unexpected draw";
            kalvo::set_result_u32(ctx, draws.front());
            draws.pop_front();
        });
    }
    void set_state_byte(int32_t s) { kalvo::write_u8(rdram, b + 0x30, static_cast<uint8_t>(s)); }
    int32_t state() const { return kalvo::read_s8(rdram, b + 0x30); }
    void set_type(uint16_t t) { kalvo::write_u16(rdram, a + 0xD8, t); }
    void set_form(uint8_t f) { kalvo::write_u8(rdram, b + 0x174, f); }
    void set_health(int16_t h, uint16_t max) {
        kalvo::write_u16(rdram, b + 4, static_cast<uint16_t>(h));
        kalvo::write_u16(rdram, b + 6, max);
    }
    uint32_t call2(kalvo_func f) { return call(f, {a, b}).v0; }

    uint32_t a = 0, b = 0, c = 0;
    std::vector<int32_t> states;
    std::vector<bool> entered_afresh;
    std::deque<uint32_t> draws;
    bool real_random = false;  // rand_next from the game's own stream instead of `draws`
};

// The behaviour fixture over the game's own random stream, seeded, with the
// game's maths data: expected draws are read ahead from the stream itself.
class StreamTest : public BehaviourTest {
protected:
    static constexpr uint32_t rand_state = 0x800D33BC;

    void SetUp() override {
        BehaviourTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        level.set_u32(rand_state, 0x1234567);
        real_random = true;
    }
    // What rand_float_range gives for these bounds in turn, the stream left as it was.
    std::vector<float> ahead(std::initializer_list<std::pair<float, float>> ranges) {
        const uint32_t saved = word(rand_state);
        std::vector<float> out;
        for (auto [low, high] : ranges) {
            kalvo_context ctx{};
            ctx.f12.fl = low;
            ctx.f14.fl = high;
            fh_test::call_real("game::rand_float_range", rdram, &ctx);
            out.push_back(ctx.f0.fl);
        }
        level.set_u32(rand_state, saved);
        return out;
    }
    // What rand_next gives next, the stream left as it was.
    int32_t ahead_int() {
        const uint32_t saved = word(rand_state);
        kalvo_context ctx{};
        fh_test::call_real("game::rand_next", rdram, &ctx);
        level.set_u32(rand_state, saved);
        return static_cast<int32_t>(ctx.r2);
    }
};

}  // namespace level_flow_test
