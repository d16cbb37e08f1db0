// The sound player's set-up, the weighted choice of a definition, the ambient
// step of the per-frame update and the pan of a position.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/manager.h"
#include "audio/player/player_kit.h"
#include "kernel/kernel.h"
#include "queues/queues.h"
#include "support/console_threads.h"
#include "support/maths_data.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace sp = game::snd::sp;

class SoundPlayerSetUp : public PlayerTest {};

TEST_F(SoundPlayerSetUp, LaysOutTheRecordAndIndexesTheRegion) {
    at(sn::opts::thread_priority).u32(77);
    SoundData d;
    d.defs = {DefSpec{.id = 5, .weight = 4}, DefSpec{.id = 7, .weight = 2}, DefSpec{.id = 7, .weight = 3}};
    d.vol_envs = {EnvSpec{}, EnvSpec{}};
    d.pitch_envs = {EnvSpec{}};
    d.pieces = {PieceSpec{.id = 3}, PieceSpec{.id = 9}};
    set_up(d);

    EXPECT_EQ(word(0x24), 17u);
    EXPECT_EQ(word(0x28), 192u);
    EXPECT_EQ(word(0x2C), player_address + sp::heap);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(half(sp::sound_ids + 2 * i), -1) << i;
    EXPECT_EQ(half(sp::reserved), -1);
    EXPECT_EQ(half(sp::start_group), -1);
    EXPECT_EQ(kalvo::read_s8(rdram, player_address + sp::default_pan), 64);
    EXPECT_FLOAT_EQ(f32(sp::effect_factor), 50 * 0.01f);
    EXPECT_FLOAT_EQ(f32(sp::music_factor), 100 * 0.01f);
    EXPECT_FLOAT_EQ(f32(sp::voice_factor), 80 * 0.01f);
    EXPECT_EQ(word(sp::stereo), 1u);
    EXPECT_EQ(word(sp::ambient_enable), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, game::audio_manager::sample_base), 0x136DCCu);
    EXPECT_EQ(kalvo::read_u32(rdram, sn::ready), 1u);
    EXPECT_EQ(word(sp::lock_count), 0u) << "the set-up releases its lock";

    // The audio manager: 33 voices, 128 updates, the sound heap, effect 6 with the game's table.
    ASSERT_EQ(mgr_configs.size(), 1u);
    const std::array<uint32_t, 8> want = {33, 33, 128, player_address + sp::heap, 6, sn::opts::fx_params, 22050, 1};
    EXPECT_EQ(mgr_configs[0], want);
    EXPECT_EQ(mgr_config, 2048u);
    EXPECT_EQ(mgr_priority, 77u);

    // The bank region's words, and the first instrument's sounds back in address order.
    EXPECT_EQ(word(sp::music + sn::mu::bank_file), bank_region + 0x200);
    EXPECT_EQ(word(sp::bank_file), bank_region + 0x100);
    const uint32_t instrument = kalvo::read_u32(rdram, word(sp::first_bank) + 0xC);
    const uint32_t sounds = instrument + 0x10;
    for (size_t i = 0; i < bank_sounds.size(); ++i)
        EXPECT_EQ(kalvo::read_u32(rdram, sounds + 4 * static_cast<uint32_t>(i)), bank_sounds[i]) << i;

    // The definition index.
    EXPECT_EQ(word(sp::def_region), def_region);
    EXPECT_EQ(word(sp::def_count), 3u);
    const uint32_t ids[] = {5, 7, 7}, weights[] = {4, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kalvo::read_u32(rdram, word(sp::def_ids) + 4 * i), ids[i]);
        EXPECT_EQ(kalvo::read_u32(rdram, word(sp::def_weights) + 4 * i), weights[i]);
    }
    EXPECT_EQ(word(sp::vol_env_count), 2u);
    EXPECT_EQ(word(sp::pitch_env_count), 1u);
    EXPECT_EQ(word(sp::pan_env_count), 0u);
    EXPECT_EQ(word(sp::piece_count), 2u);
    EXPECT_EQ(kalvo::read_u32(rdram, word(sp::piece_ids) + 4), 9u);
    // Definition 2's header is its first entry: gain bytes 255, 255.
    const uint32_t header = call(game::snd_def_entry, {player_address, 2}).v0;
    EXPECT_EQ(kalvo::read_u8(rdram, header), 255);
    const uint32_t layers = call(game::snd_def_layers, {player_address, 2}).v0;
    EXPECT_EQ(kalvo::read_u32(rdram, layers), 0x18u);
    EXPECT_EQ(kalvo::read_u32(rdram, layers + 4), 1u);

    // Channels, queue, stream and music are set up.
    EXPECT_EQ(slot_word(3, sn::ch::index), 3u);
    EXPECT_EQ(static_cast<int32_t>(slot_word(16, sn::ch::request)), -1);
    EXPECT_EQ(kalvo::read_u32(rdram, queue()), player_address);
    EXPECT_EQ(static_cast<int32_t>(kalvo::read_u32(rdram, stream() + sn::st::sound)), -1);
    EXPECT_EQ(kalvo::read_u32(rdram, music() + sn::mu::state), 16u);
    EXPECT_EQ(static_cast<int32_t>(kalvo::read_u32(rdram, music() + sn::mu::requested)), -1);
}

class SoundChoice : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        SoundData d;
        d.defs = {DefSpec{.id = 2}, DefSpec{.id = 2}, DefSpec{.id = 3}, DefSpec{.id = 5}, DefSpec{.id = 5},
                  DefSpec{.id = 8, .weight = 0}, DefSpec{.id = 8, .weight = 0}};
        set_up(d);
        rand_calls = 0;
    }
};

TEST_F(SoundChoice, WeightedDrawsAndTheNoRepeatRule) {
    struct Row {
        int32_t id, previous;
        std::vector<uint32_t> draws;
        int32_t want;
    } rows[] = {
        {3, 0, {}, 2},         // one definition: no draw
        {3, 2, {}, 2},         // ... also when it was the previous pick
        {5, 0, {0}, 3},        // weights 1, 1: total 20
        {5, 0, {10}, 3},
        {5, 0, {11}, 4},
        {5, 0, {19}, 4},
        {5, 0, {31}, 4},       // the draw is taken modulo the total
        {5, 3, {5}, 4},        // the previous pick moves on to its neighbour
        {5, 4, {15}, 3},       // ... back from the run's last
        {2, 0, {0}, 0},        // previous 0 is "none": index 0 may repeat
        {8, 0, {}, 5},         // weights adding up to 0: the first, without a draw
        {4, 0, {}, -1},        // no such id: no draw
        {9, 0, {}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " previous " << r.previous);
        rand_values.assign(r.draws.begin(), r.draws.end());
        rand_calls = 0;
        EXPECT_EQ(pick(r.id, r.previous), r.want);
        EXPECT_EQ(rand_calls, static_cast<int>(r.draws.size()));
    }
}

class SoundAmbient : public PlayerTest {
protected:
    struct Start {
        int32_t id;
        float x, y, z;
    };
    std::vector<Start> starts;
    void SetUp() override {
        PlayerTest::SetUp();
        set_up(SoundData{.defs = {DefSpec{.id = 7}}});
        place_view(view, 1, 2, 3);
        seam("game::snd_start_effect", [this](uint8_t* r, kalvo_context* ctx) {
            float x, y;
            const uint32_t a2 = static_cast<uint32_t>(ctx->r6), a3 = static_cast<uint32_t>(ctx->r7);
            std::memcpy(&x, &a2, 4);
            std::memcpy(&y, &a3, 4);
            starts.push_back({static_cast<int32_t>(ctx->r5), x, y, kalvo::read_f32(r, static_cast<uint32_t>(ctx->r29) + 16)});
            kalvo::set_result_s32(ctx, 1);
        });
        at(player_address + sp::ambient_id).u32(7);
    }
};

TEST_F(SoundAmbient, StartsEveryFourthUpdateOnlyInThePlayMode) {
    at(sn::opts::game_mode).u32(13);
    for (int i = 0; i < 9; ++i) update();
    ASSERT_EQ(starts.size(), 3u) << "updates 0, 4 and 8";
    EXPECT_EQ(starts[0].id, 7);
    EXPECT_FLOAT_EQ(starts[0].x, 1.0f);
    EXPECT_FLOAT_EQ(starts[0].y, 2.0f);
    EXPECT_FLOAT_EQ(starts[0].z, 3.0f);

    starts.clear();
    at(sn::opts::game_mode).u32(12);
    for (int i = 0; i < 8; ++i) update();
    EXPECT_TRUE(starts.empty());

    at(sn::opts::game_mode).u32(13);
    at(player_address + sp::ambient_enable).u32(0);
    for (int i = 0; i < 8; ++i) update();
    EXPECT_TRUE(starts.empty()) << "ambient off";
    at(player_address + sp::ambient_enable).u32(1);
    at(player_address + sp::ambient_id).u32(0);
    for (int i = 0; i < 8; ++i) update();
    EXPECT_TRUE(starts.empty()) << "no ambient id";
    EXPECT_EQ(word(sp::updates), 9u + 8 + 8 + 8);
}

class SoundPan : public PlayerTest {};

TEST_F(SoundPan, CentreAheadBehindAndNearElseBySide) {
    write_game_maths_data(rdram);
    place_view(view, 0, 0, 0);
    struct Row {
        float x, z;
        int32_t want;
    } rows[] = {
        {0, -10, 64},   // straight ahead
        {0, 10, 64},    // behind
        {0.5f, 0.5f, 64},  // nearer than the threshold
        {-10, 0, 127},  // the listener minus the sound points +x: full right
        {10, 0, 0},     // full left
    };
    const uint32_t pos = 0x805E0000;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.z);
        at(pos).f32(r.x).f32(0).f32(r.z);
        EXPECT_EQ(static_cast<int32_t>(call(game::snd_pan_for_position, {pos, view}).v0), r.want);
    }
    // Half way round: trunc(sin(45 degrees) x 63.5 + 63.5), within the arccosine table's step.
    at(pos).f32(-10).f32(5).f32(-10);
    EXPECT_NEAR(static_cast<int32_t>(call(game::snd_pan_for_position, {pos, view}).v0), 108, 1);
    at(pos).f32(10).f32(5).f32(-10);
    EXPECT_NEAR(static_cast<int32_t>(call(game::snd_pan_for_position, {pos, view}).v0), 18, 1);
}

}  // namespace
}  // namespace fh_test

namespace fh_test {
namespace {

// The sound player's lock on console threads: a second taker waits until the
// holder releases it, and the release hands it over.
class SoundPlayerLock : public PlayerTest {};

void take(uint8_t* rdram, kalvo_context* ctx, kalvo_func f) {
    ctx->r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(game::snd::player)));
    f(rdram, ctx);
}

TEST_F(SoundPlayerLock, SecondTakerWaitsForTheRelease) {
    ThreadScenario s(rdram, kit_base_above_game);
    s.create_queue(0, 1);  // the holder's gate
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context* ctx) {
        ctx->r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(game::snd::player + game::snd::sp::lock)));
        game::counting_lock_init(rdram, ctx);
        take(rdram, ctx, game::snd_lock);
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);  // the second taker runs meanwhile
        kalvo::write_u32(rdram, word_at(0), kalvo::read_u32(rdram, game::snd::player + game::snd::sp::lock_count));
        trace(rdram, 2);
        take(rdram, ctx, game::snd_unlock);
        trace(rdram, 3);
    });
    s.create_thread(1, 3, 4, [](uint8_t* rdram, kalvo_context* ctx) {
        trace(rdram, 1);
        take(rdram, ctx, game::snd_player_lock);
        trace(rdram, 2);
        take(rdram, ctx, game::snd_player_unlock);
    });
    s.start({0, 1});
    ASSERT_TRUE(s.wait_idle());
    vornic::post_message_from_host(queue_at(0), 0, false, false);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(read_trace(rdram), (std::vector<Step>{{1, 1}, {3, 1}, {1, 2}, {1, 3}, {3, 2}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 2u) << "a holder and a waiter";
    EXPECT_EQ(kalvo::read_u32(rdram, game::snd::player + game::snd::sp::lock_count), 0u);
}

}  // namespace
}  // namespace fh_test
