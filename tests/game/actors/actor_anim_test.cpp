// An actor's animations: variant choice through the weighted list (faked to its
// contract over the game's real random numbers, seeded), starting and
// restarting, and the per-frame step with its cross-fade weight curve (double),
// root motion and events, against a fake resource cache.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "actors/actors.h"
#include "math/math.h"
#include "game/world/animation/anim_cache_fixture.h"
#include "math/data.h"

namespace anim_test {
namespace actor_anim_test {

namespace st = game::anim::state;
namespace ac = game::actor;
using fh_test::AnimationRom;

// The weighted list of the actor services, to its contract: a 16-bit count, then
// {value, weight} pairs; a pick draws one number of the game's random sequence
// and walks the running sum until it reaches the draw.
void fake_weighted_list(fh_test::Fakes& fakes) {
    using kalvo::read_s16;
    using kalvo::write_u16;
    fakes.fake("wrand_clear").then([](uint8_t* r, kalvo_context* ctx) { write_u16(r, U32(ctx->r4), 0); });
    fakes.fake("wrand_add").args({"", "value", "weight"}).then([](uint8_t* r, kalvo_context* ctx) {
        uint32_t list = U32(ctx->r4);
        int16_t count = read_s16(r, list);
        if (count == 24) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        write_u16(r, list + 2 + 4 * count, static_cast<uint16_t>(ctx->r5));
        write_u16(r, list + 4 + 4 * count, static_cast<uint16_t>(ctx->r6));
        write_u16(r, list, static_cast<uint16_t>(count + 1));
        kalvo::set_result_u32(ctx, 1);
    });
    fakes.fake("wrand_pick").then([](uint8_t* r, kalvo_context* ctx) {
        uint32_t list = U32(ctx->r4);
        int16_t count = read_s16(r, list);
        if (count == 0) {
            kalvo::set_result_s32(ctx, -1);
            return;
        }
        write_u16(r, list + 2 + 4 * count, 0xFFFF);
        int32_t total = 0;
        for (uint32_t e = list + 2; read_s16(r, e) != -1; e += 4) total += read_s16(r, e + 2);
        game::rand_next(r, ctx);
        int32_t draw = static_cast<int32_t>(U32(ctx->r2)) % total;
        int32_t sum = 0;
        for (uint32_t e = list + 2; read_s16(r, e) != -1; e += 4) {
            sum += read_s16(r, e + 2);
            if (sum >= draw) {
                kalvo::set_result_s32(ctx, read_s16(r, e));
                return;
            }
        }
        kalvo::set_result_s32(ctx, -1);
    });
}

class ActorAnimTest : public AnimCacheTest {
protected:
    static constexpr uint32_t actor = scratch + 0x2000;
    static constexpr uint32_t table_rom = 0x00B00000;
    static constexpr float c1 = -2.0f, c2 = 3.0f;

    void SetUp() override {
        AnimCacheTest::SetUp();
        seed = std::random_device{}();
        at(game::math_data::rand_state).u32(seed);
        at(ac::blend_c1).f32(c1);
        at(ac::blend_c2).f32(c2);
        at(game::math_data::frame_time_factor).f32(1.0f);
        at(actor + ac::flags).u32(ac::model_ready | ac::posed);
        at(actor + ac::extra_rotation + 12).f32(1.0f);
        for (uint32_t i = 0; i < 3; ++i) at(actor + ac::scale + 4 * i).f32(1.0f);
        call(game::anim_state_init, {actor + ac::current_anim});
        call(game::anim_state_init, {actor + ac::previous_anim});
        fake_weighted_list(*fakes);
        fakes->fake("actor_broadcast_event").args({"", "", "event"});
    }

    // The actor's animation table: entry k of the bank is animation id ids[k].
    void ids(const std::vector<uint32_t>& list) {
        std::vector<uint8_t> entry1 = fh_test::be_words({0, static_cast<uint32_t>(list.size())});
        for (uint32_t id : list) {
            std::vector<uint8_t> w = fh_test::be_words({id});
            entry1.insert(entry1.end(), w.begin(), w.end());
        }
        fh_test::DataBlock block =
            fh_test::DataBlock::offsets({fh_test::DataBlock::words({0}), fh_test::DataBlock::bytes(entry1)});
        cache->provide(table_rom, block.image());
        at(actor + ac::anim_table).u32(table_rom);
        at(actor + ac::anim_table_size).u32(block.size());
        kalvo::write_u16(rdram, actor + ac::anim_entries, static_cast<uint16_t>(list.size()));
    }
    // The bank: its offset table is also a resource of the bank's ROM address.
    void animations(const std::vector<AnimationRom>& list) {
        install(list);
        std::vector<uint8_t> t = fh_test::be_words({static_cast<uint32_t>(list.size())});
        for (uint32_t o : bank.offsets) {
            std::vector<uint8_t> w = fh_test::be_words({o});
            t.insert(t.end(), w.begin(), w.end());
        }
        cache->provide(AnimBank::rom, t);
        at(actor + ac::anim_bank).u32(AnimBank::rom);
        kalvo::write_u16(rdram, actor + ac::anim_entries, static_cast<uint16_t>(list.size()));
    }
    int32_t choose(uint32_t id, int32_t avoid) {
        return static_cast<int32_t>(call(game::actor_choose_anim_variant, {actor, id, static_cast<uint32_t>(avoid)}).v0);
    }
    std::set<int32_t> choices(uint32_t id, int32_t avoid, int draws = 200) {
        std::set<int32_t> seen;
        for (int i = 0; i < draws; ++i) seen.insert(choose(id, avoid));
        return seen;
    }
    void animate() { call(game::actor_animate, {actor}); }
    uint32_t flags() const { return word(actor + ac::flags); }
    // Frames until the actor plays entry n: the table, then the animation, arrive.
    void play_from_start(int16_t n) {
        kalvo::write_u16(rdram, actor + ac::current_anim + st::requested, static_cast<uint16_t>(n));
        animate();
        cache->deliver(AnimBank::rom);
        animate();
        cache->deliver(bank.animation_rom(static_cast<uint32_t>(n)));
        animate();
        ASSERT_EQ(s16(actor + ac::current_anim + st::current), n);
    }

    uint32_t seed = 0;
};

TEST_F(ActorAnimTest, VariantChoice) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ids({5, 7, 7, 7, 9});
    EXPECT_EQ(choices(7, 2), (std::set<int32_t>{1, 3})) << "the middle one avoided";
    EXPECT_EQ(choices(7, -1), (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(choices(9, 4, 20), (std::set<int32_t>{4})) << "the only variant, avoided, is still played";
    EXPECT_EQ(choose(6, -1), -1);
    EXPECT_EQ(choose(10, -1), -1);
    // Without its model and animations ready the actor has none.
    at(actor + ac::flags).u32(0);
    size_t loads = fakes->calls_of("res_get").size();
    EXPECT_EQ(choose(7, -1), -1);
    EXPECT_EQ(fakes->calls_of("res_get").size(), loads);
}

TEST_F(ActorAnimTest, OnlyTheFirst24VariantsCanBeChosen) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ids(std::vector<uint32_t>(30, 3));
    std::set<int32_t> seen = choices(3, -1, 600);
    EXPECT_LE(*seen.rbegin(), 23);
    EXPECT_GE(seen.size(), 20u);
}

// An entry count the table does not have is not searched past the table.
TEST_F(ActorAnimTest, TheSearchStaysInsideTheTable) {
    ids({1, 2, 3});
    kalvo::write_u16(rdram, actor + ac::anim_entries, 0x7FFF);
    EXPECT_EQ(choose(3, -1), 2);
    kalvo::write_u16(rdram, actor + ac::anim_entries, 0xFFFF);
    EXPECT_EQ(choose(3, -1), -1);
}

TEST_F(ActorAnimTest, StartingRestartingAndWeightedPicks) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ids({5, 7, 9});
    uint32_t req = actor + ac::current_anim + st::requested, wrapped = actor + ac::current_anim + st::wrapped;
    kalvo::write_u16(rdram, wrapped, 1);
    EXPECT_EQ(call(game::actor_anim_try_start, {actor, 2, 0}).v0, 1u);
    EXPECT_EQ(s16(req), 2);
    EXPECT_EQ(s16(wrapped), 0);
    EXPECT_EQ(call(game::actor_anim_try_start, {actor, 0xFFFFFFFF, 1}).v0, 0u);
    // While a cross-fade runs only a forced start is taken.
    at(actor + ac::flags).u32(ac::model_ready | ac::blending);
    EXPECT_EQ(call(game::actor_anim_try_start, {actor, 1, 0}).v0, 0u);
    EXPECT_EQ(s16(req), 2);
    EXPECT_EQ(call(game::actor_play_random_anim, {actor, 7, 0}).v0, 0u);
    EXPECT_EQ(call(game::actor_play_random_anim, {actor, 7, 1}).v0, 1u);
    EXPECT_EQ(s16(req), 1);
    EXPECT_EQ(call(game::actor_play_random_anim, {actor, 8, 1}).v0, 0u);

    at(actor + ac::current_anim + st::time).f32(6.5f);
    kalvo::write_u16(rdram, wrapped, 1);
    call(game::actor_anim_restart, {actor});
    EXPECT_EQ(f32(actor + ac::current_anim + st::time), 0.0f);
    EXPECT_EQ(s16(wrapped), 0);
    EXPECT_EQ(flags(), ac::model_ready);

    // Ids the actor lacks drop out; the others are picked by weight.
    const uint32_t pairs = scratch + 0x3000;
    at(pairs).s16(7).s16(1).s16(6).s16(100).s16(9).s16(5).s16(-1).s16(0);
    std::set<int32_t> seen;
    for (int i = 0; i < 100; ++i) seen.insert(static_cast<int32_t>(call(game::actor_pick_weighted_anim, {actor, pairs, 0xFFFFFFFF}).v0));
    EXPECT_EQ(seen, (std::set<int32_t>{7, 9}));
    at(pairs).s16(6).s16(1).s16(-1).s16(0);
    EXPECT_EQ(static_cast<int32_t>(call(game::actor_pick_weighted_anim, {actor, pairs, 0xFFFFFFFF}).v0), -1);
}

// Node 0 of animation `scale` moves (scale, 2 scale, -scale) per frame.
AnimationRom walker(int32_t scale, uint16_t blend_in = 0) {
    AnimationRom a = plain_animation(10, scale, 1);
    a.nodes[0].translation_channel = static_cast<int16_t>(scale - 1);
    a.blend_in = blend_in;
    a.shape5 = 1;  // b
    a.shape7 = 2;  // a
    return a;
}

// The frame's update over a turning walk: a class-0 actor keeps its place but
// turns; a class-4 actor without collision movement goes to its wanted place
// plus the step, turned the same.
TEST_F(ActorAnimTest, UpdateKeepsClassZeroInPlaceButTurns) {
    AnimationRom w = walker(1);
    for (int16_t k = 0; k < 10; ++k) w.yaw.push_back(static_cast<int16_t>(100 * k));
    animations({w});
    at(actor + ac::flags).u32(ac::model_ready | ac::root_motion);
    play_from_start(0);
    const uint32_t classes = scratch + 0x3000;
    at(classes).u32(0);
    at(classes + 0x40).u32(4);
    float turned[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "class 0" : "class 4");
        at(actor + ac::class_record).u32(classes + 0x40 * i);
        at(actor + ac::position).f32(10.0f).f32(20.0f).f32(30.0f);
        at(actor + ac::behaviour + game::behaviour::wanted).f32(11.0f).f32(20.0f).f32(31.0f);
        at(actor + ac::heading).f32(0.0f);
        call(game::actor_update, {actor});
        turned[i] = f32(actor + ac::heading);
        EXPECT_NE(turned[i], 0.0f);
        if (i == 0) {
            EXPECT_EQ(f32(actor + ac::position), 10.0f);
            EXPECT_EQ(f32(actor + ac::position + 8), 30.0f);
        } else {
            EXPECT_NE(f32(actor + ac::position), 11.0f) << "the step is added";
            EXPECT_EQ(f32(actor + ac::position + 4), 20.0f);
        }
        kalvo::write_f32(rdram, actor + ac::current_anim + st::time, 1.0f);
    }
    EXPECT_EQ(turned[0], turned[1]);
}

TEST_F(ActorAnimTest, NothingHappensUntilTheDataIsThere) {
    animations({walker(1)});
    at(actor + ac::flags).u32(ac::model_ready | ac::root_motion);
    animate();
    animate();
    EXPECT_TRUE(cache->queued(AnimBank::rom));
    cache->deliver(AnimBank::rom);
    animate();
    EXPECT_EQ(f32(actor + ac::position), 0.0f);
    EXPECT_EQ(s16(actor + ac::current_anim + st::current), -1);
    cache->deliver(bank.animation_rom(0));
    animate();
    EXPECT_EQ(s16(actor + ac::current_anim + st::current), 0);
    EXPECT_EQ(f32(actor + ac::current_anim + st::time), 1.0f);
    EXPECT_EQ(word(actor + ac::current_anim + st::entry), 0u) << "released at the end of the step";
}

// Root motion moves x and z by the step's plan components, scaled; never y.
TEST_F(ActorAnimTest, RootMotion) {
    animations({walker(1)});
    at(actor + ac::flags).u32(ac::model_ready | ac::root_motion);
    at(actor + ac::position).f32(10.0f).f32(20.0f).f32(30.0f);
    at(actor + ac::scale).f32(2.0f).f32(5.0f).f32(3.0f);
    play_from_start(0);
    // The first step, (1, 2, -1): x += 1 x 2, z += 2 x 3.
    EXPECT_NEAR(f32(actor + ac::position), 10.0 + 2.0, 1e-5);
    EXPECT_EQ(f32(actor + ac::position + 4), 20.0f);
    EXPECT_NEAR(f32(actor + ac::position + 8), 30.0 + 6.0, 1e-5);

    // A quarter turn of heading keeps the plan length and the height.
    at(actor + ac::position).f32(0.0f).f32(20.0f).f32(0.0f);
    at(actor + ac::scale).f32(1.0f).f32(1.0f).f32(1.0f);
    at(actor + ac::heading).f32(1.5707964f);
    animate();
    double x = f32(actor + ac::position), z = f32(actor + ac::position + 8);
    EXPECT_NEAR(std::hypot(x, z), std::sqrt(5.0), 1e-5);
    EXPECT_GT(std::fabs(x - 1.0) + std::fabs(z - 2.0), 0.5) << "the step turned with the heading";
    EXPECT_EQ(f32(actor + ac::position + 4), 20.0f);

    // Without the root-motion flag the animation plays and nothing moves.
    at(actor + ac::flags).u32(ac::model_ready);
    float time = f32(actor + ac::current_anim + st::time);
    animate();
    EXPECT_EQ(f32(actor + ac::current_anim + st::time), time + 1.0f);
    EXPECT_EQ(f32(actor + ac::position), static_cast<float>(x));
    EXPECT_EQ(f32(actor + ac::heading), 1.5707964f);
}

// A switch to an animation with a blend-in length L fades from the old one only
// when L > 0 and the actor was posed.
TEST_F(ActorAnimTest, ACrossFadeStartsOnlyForAPosedActorAndABlendIn) {
    struct Row {
        uint16_t blend_in;
        bool posed, fades;
    };
    for (Row r : {Row{4, true, true}, Row{4, false, false}, Row{0, true, false}}) {
        SCOPED_TRACE(testing::Message() << r.blend_in << " " << r.posed);
        fresh_cache();
        fake_weighted_list(*fakes);
        fakes->fake("actor_broadcast_event");
        call(game::anim_state_init, {actor + ac::current_anim});
        call(game::anim_state_init, {actor + ac::previous_anim});
        animations({walker(1), walker(2, r.blend_in)});
        at(actor + ac::flags).u32(ac::model_ready | (r.posed ? ac::posed : 0));
        play_from_start(0);
        call(game::actor_anim_start, {actor, 1});
        animate();
        cache->deliver(bank.animation_rom(1));
        animate();
        ASSERT_EQ(s16(actor + ac::current_anim + st::current), 1);
        EXPECT_EQ((flags() & ac::blending) != 0, r.fades);
        if (r.fades) {
            EXPECT_EQ(s16(actor + ac::blend_length), 4);
            EXPECT_EQ(kalvo::read_u8(rdram, actor + ac::blend_b), 1u);
            EXPECT_EQ(kalvo::read_u8(rdram, actor + ac::blend_a), 2u);
            EXPECT_EQ(f32(actor + ac::blend_time), 1.0f);
            EXPECT_EQ(s16(actor + ac::previous_anim + st::current), 0);
        }
    }
}

// The weight w = (C1 + a + b) u^3 + (C2 - a - 2b) u^2 + b u with u = t / (L + step);
// the root step blends from the old animation's to the new one's.
TEST_F(ActorAnimTest, TheCrossFadeWeightCurve) {
    animations({walker(1), walker(2, 4)});
    at(actor + ac::flags).u32(ac::model_ready | ac::posed | ac::root_motion);
    play_from_start(0);
    call(game::actor_anim_start, {actor, 1});
    animate();
    ASSERT_TRUE(cache->deliver(bank.animation_rom(1)));
    const double a = 2, b = 1;
    auto curve = [&](double u) { return (c1 + a + b) * u * u * u + (c2 - a - 2 * b) * u * u + b * u; };
    double last = 0;
    for (int t = 1; t <= 4; ++t) {
        SCOPED_TRACE(t);
        float x0 = f32(actor + ac::position);
        animate();
        ASSERT_NE(flags() & ac::blending, 0u);
        double w = curve(t / 5.0);
        EXPECT_NEAR(f32(actor + ac::blend_weight), w, 1e-6);
        // Old step (1, 2, -1), new step (2, 4, -2): x moves by 1 + w.
        EXPECT_NEAR(f32(actor + ac::position) - x0, 1.0 + w, 1e-5);
        last = w;
    }
    EXPECT_LT(last, curve(1.0)) << "the last blended weight stays below the curve's end";
    animate();
    EXPECT_EQ(flags() & ac::blending, 0u) << "the fade is over after L frames";
    EXPECT_EQ(s16(actor + ac::previous_anim + st::current), 0);
}

// Events fire over [start, end) of each step: one at a step's end fires in the next.
TEST_F(ActorAnimTest, AnEventAtTheStepsEndFiresNextStep) {
    AnimationRom a = walker(1);
    a.events = {{2, 60, -1, {}, 0xA, 0xB}, {3, 61, -1, {}, 0, 0}};
    animations({a});
    play_from_start(0);  // the first step covered [0, 1)
    animate();           // [1, 2)
    EXPECT_TRUE(fakes->calls_of("actor_broadcast_event").empty());
    animate();  // [2, 3)
    auto calls = fakes->calls_of("actor_broadcast_event");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], actor);
    EXPECT_EQ(calls[0].a[1], actor);
    EXPECT_EQ(calls[0].a[2], 60u);
    EXPECT_EQ(calls[0].a[3], 0xFFFFFFFFu);
    EXPECT_EQ(word(calls[0].sp + 0x1C), 0xAu);
    EXPECT_EQ(word(calls[0].sp + 0x20), 0xBu);
    animate();  // [3, 4)
    EXPECT_EQ(fakes->calls_of("actor_broadcast_event").size(), 2u);
}

}  // namespace
}  // namespace anim_test
