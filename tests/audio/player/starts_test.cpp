// Starting and stopping effects and voice cues, and the pending-start queue that
// delayed layers and staged steals wait in.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/player/player_kit.h"
#include "support/maths_data.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace sp = game::snd::sp;
namespace ch = game::snd::ch;
namespace rq = game::snd::rq;

// Drives the real start, update and stop code of the player on console memory, while a recording
// fake stands in for the library sound player. A start either claims a channel slot at once or
// puts its layer in the waiting list, from which later updates move it to a slot. The cases
// therefore look in three places: the slots, the waiting list and the operations the fake
// recorded. start_with has to run before anything else in a case, because the set-up resets the
// slots and sound ids that the other helpers write or read.
class SoundStarts : public PlayerTest {
protected:
    // A start given this owner finds the speaker's voice slot through the word at owner + 0x334,
    // which start_with fills in.
    static constexpr uint32_t owner = 0x805D0000, voice_slot = 0x805D1000;
    // The recorded operations are cleared last, so a case counts from its own first start and not
    // from the set-up.
    void start_with(const SoundData& d) {
        set_up(d);
        write_game_maths_data(rdram);
        // This is the square of the kit's hearing range of 1000: a sound 500 away is heard and one
        // 2000 away is not.
        at(sn::cg::range_sq).f32(1e6f);
        at(owner + 0x334).u32(voice_slot);
        clear_ops();
    }
    // Counts channels alone. A start that still waits in the queue, or whose layer found no
    // channel, gives 0 although its handle is valid.
    int32_t count(int32_t handle) {
        return static_cast<int32_t>(call(game::snd_channel_count_handle, {player_address, static_cast<uint32_t>(handle)}).v0);
    }
    int32_t stop(int32_t handle) {
        return static_cast<int32_t>(call(game::snd_stop_by_handle, {player_address, static_cast<uint32_t>(handle)}).v0);
    }
    uint32_t def_header(int32_t index) { return call(game::snd_def_entry, {player_address, static_cast<uint32_t>(index)}).v0; }
    // Walks a circular list whose head lies inside the queue record, so a next link equal to the
    // head means the end, or an empty list. The limit of 40 is above the 32 entries the queue
    // accepts: a damaged link ends the walk instead of hanging the test, and a list that grew too
    // long would still show.
    std::vector<uint32_t> waiting() const {
        std::vector<uint32_t> out;
        const uint32_t head = queue() + rq::waiting;
        for (uint32_t n = kalvo::read_u32(rdram, head + rq::next); n != head && out.size() < 40;
             n = kalvo::read_u32(rdram, n + rq::next))
            out.push_back(n);
        return out;
    }
    // Makes the first 16 slots look busy. The slot, the player's table of sound ids and the fake's
    // two maps must agree on sound k, and state 1 keeps an update from taking the sound for a
    // finished one. Call it after start_with, since the set-up puts -1 back into the table.
    void fill_channels(int16_t priority) {
        for (int k = 0; k < 16; ++k) {
            at(slot(k) + ch::sound).u32(static_cast<uint32_t>(k));
            at(slot(k) + ch::priority).s16(priority);
            at(player_address + sp::sound_ids + 2 * static_cast<uint32_t>(k)).s16(static_cast<int16_t>(k));
            allocated[k] = 1;
            states[k] = 1;
        }
    }
};

TEST_F(SoundStarts, RefusalsAndHandles) {
    start_with({.defs = {DefSpec{.id = 1}, DefSpec{.id = 2, .layers = {}}}});
    // A channel start in progress refuses new effects.
    at(player_address + sp::reserved).s16(3);
    // Any value but -1 in the reservation would do here; 3 stands for a slot being claimed.
    EXPECT_EQ(start_effect(1), -1);
    at(player_address + sp::reserved).s16(-1);
    EXPECT_EQ(start_effect(-1), -1);
    EXPECT_EQ(start_effect(2), -1) << "a definition without layers";
    EXPECT_EQ(start_effect(3), -1) << "no such id";
    EXPECT_EQ(word(sp::handles), 0u) << "refusals take no handle";
    EXPECT_EQ(stop(-1), 0);

    // A start whose layer finds no channel still returns its handle; its count is 0.
    allocation_fails = true;
    // Handle 1 also shows that the four refused starts above used none up.
    EXPECT_EQ(start_effect(1), 1);
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(half(sp::reserved), -1) << "the failed claim gives the reservation back";
    allocation_fails = false;
    EXPECT_EQ(start_effect(1), 2);
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(static_cast<int32_t>(word(sp::start_tag)), -1);
    at(player_address + sp::updates).u32(1);  // claimed an update ago
    EXPECT_EQ(stop(2), 1);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(ops_of("stop").size(), 1u);
}

TEST_F(SoundStarts, CueOfASpeakerNeedsAHigherPriority) {
    start_with({.defs = {DefSpec{.id = 10, .layers = {LayerSpec{.priority = 10}}},
                         DefSpec{.id = 11, .layers = {LayerSpec{.priority = 10}}},
                         DefSpec{.id = 12, .layers = {LayerSpec{.priority = 20}, LayerSpec{.priority = 20}}}}});
    captioned = {{0, true}, {1, true}, {2, true}};
    const int32_t first = start_effect(10, 0, 0, 0, owner);
    ASSERT_EQ(first, 1);
    // The voice slot records the cue's handle, priority and definition index, here 1, 10 and 0.
    // The cue that replaces it below leaves 2, 20 and 2.
    EXPECT_EQ(kalvo::read_u16(rdram, voice_slot + 0x30), 1);
    EXPECT_EQ(kalvo::read_u16(rdram, voice_slot + 0x32), 10);
    EXPECT_EQ(kalvo::read_s32(rdram, voice_slot + 0x34), 0);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], std::make_pair(voice_slot, 0));

    at(voice_slot + 0x08).u16(1);  // the speaker is busy with it
    at(player_address + sp::updates).u32(1);
    EXPECT_EQ(start_effect(11, 0, 0, 0, owner), -1) << "equal priority";
    EXPECT_EQ(captions.size(), 1u);
    EXPECT_TRUE(ops_of("stop").empty());

    const int32_t second = start_effect(12, 0, 0, 0, owner);
    // The handle is 2 and not 3, because the refused cue took none.
    EXPECT_EQ(second, 2);
    EXPECT_EQ(ops_of("stop"), (std::vector<SndpOp>{{"stop", 0, 0}})) << "the old cue stops";
    EXPECT_EQ(kalvo::read_u16(rdram, voice_slot + 0x30), 2);
    EXPECT_EQ(kalvo::read_u16(rdram, voice_slot + 0x32), 20);
    EXPECT_EQ(kalvo::read_s32(rdram, voice_slot + 0x34), 2);
    EXPECT_EQ(count(2), 1) << "a cue starts only its first layer";
    // Without a caption the same definition is an ordinary effect: both layers.
    captioned[2] = false;
    // The voice slot still holds priority 20, the same as these layers, and the start goes through
    // all the same: the comparison of priorities concerns captioned definitions.
    EXPECT_EQ(count(start_effect(12, 0, 0, 0, owner)), 2);
}

TEST_F(SoundStarts, PreviousPickBelow256Only) {
    start_with({.defs = {DefSpec{.id = 255}, DefSpec{.id = 255}, DefSpec{.id = 256}, DefSpec{.id = 256}}});
    // Two definitions of weight 1 make a total of 20, and draws from 11 up fall on the second, so
    // 15 picks index 1. The scaled number becomes the default pan, cut from 42.7 to 42.
    rand_values = {15};
    rand_scaled_values = {42.7f};
    start_effect(255);
    EXPECT_EQ(word(sp::start_header), def_header(1));
    EXPECT_EQ(word(sp::last_pick), 1u);
    EXPECT_EQ(kalvo::read_s8(rdram, player_address + sp::default_pan), 42);
    // The same draw lands on index 1 again, which is now the previous pick, so the choice moves to
    // index 0.
    rand_values = {15};
    rand_scaled_values = {7.0f};
    start_effect(255);
    EXPECT_EQ(word(sp::start_header), def_header(0)) << "the repeat moves back from the run's last";
    EXPECT_EQ(word(sp::last_pick), 0u);

    // Index 3 is what a draw of 15 gives for id 256. Were the previous pick respected here, the
    // result would be index 2.
    at(player_address + sp::last_pick).u32(3);
    rand_values = {15};
    rand_scaled_values = {99.0f};
    start_effect(256);
    EXPECT_EQ(word(sp::start_header), def_header(3)) << "no previous pick above 255";
    EXPECT_EQ(word(sp::last_pick), 3u);
    EXPECT_EQ(kalvo::read_s8(rdram, player_address + sp::default_pan), 7) << "no new default pan";
}

TEST_F(SoundStarts, SingleInstanceLayerWaitsForItsId) {
    start_with({.defs = {DefSpec{.id = 20, .layers = {LayerSpec{.flags = 0x0001}}}}});
    EXPECT_EQ(count(start_effect(20)), 1);
    EXPECT_EQ(count(start_effect(20)), 0) << "the id still plays";
    EXPECT_EQ(ops_of("alloc").size(), 1u);
    // Beyond the hearing range it is not started either.
    call(game::snd_channels_stop_group, {array(), 20});
    // The fake reports the sound as stopped and an update lets the player release the channel.
    // Without this the id would still count as playing, and the start 2000 away would be refused
    // for that reason instead of its distance.
    states[0] = 0;
    update();
    EXPECT_EQ(count(start_effect(20, 2000, 0, 0)), 0);
    EXPECT_EQ(count(start_effect(20, 10, 0, 0)), 1);
}

TEST_F(SoundStarts, ChanceDrawsAgainstThePercentage) {
    start_with({.defs = {DefSpec{.id = 1, .layers = {LayerSpec{.chance = 50}}}}});
    // A layer starts when its draw is below its chance: 49 passes against 50, 50 does not, and 149
    // counts as 49. The default chance of 100 draws nothing, so the other cases can leave this
    // script empty.
    rand_alt_values = {49};
    EXPECT_EQ(count(start_effect(1)), 1);
    rand_alt_values = {50};
    EXPECT_EQ(count(start_effect(1)), 0);
    rand_alt_values = {149};
    EXPECT_EQ(count(start_effect(1)), 1) << "the draw is taken modulo 100";
}

TEST_F(SoundStarts, SentVolumeIsVolumeTimesFactorTimesDistanceGain) {
    start_with({.defs = {DefSpec{.id = 1, .gain_lo = 200, .gain_hi = 200},
                         DefSpec{.id = 2, .gain_lo = 200, .gain_hi = 200, .layers = {LayerSpec{.flags = 0x0200}}}}});
    // No update may run between these writes and the starts, because an update works the factors
    // out again from the option volumes. Flag 0x0200 on the second definition selects the voice
    // factor.
    at(player_address + sp::effect_factor).f32(0.5f);
    at(player_address + sp::voice_factor).f32(0.25f);
    struct Row {
        int32_t id;
        float factor;
    } rows[] = {{1, 0.5f}, {2, 0.25f}};
    // Nothing stops between the rows, so the second start takes slot 1 and k follows it.
    int k = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        clear_ops();
        start_effect(r.id, 500, 0, 0);  // half the range away: curve 0 gives 1 - 0.25
        const float gain = kalvo::read_f32(rdram, slot(k) + ch::gain);
        EXPECT_FLOAT_EQ(gain, 0.75f);
        const int32_t volume = static_cast<int32_t>(slot_word(k, ch::volume));
        // 30000 at index 0, times the header's gain 200/255.
        EXPECT_EQ(volume, static_cast<int32_t>(30000.0f * (200.0f * (1.0f / 255.0f))));
        const auto vols = ops_of("vol");
        ASSERT_EQ(vols.size(), 1u);
        // The volume is 23529, so the rows send 23529 x 0.5 x 0.75 = 8823 and 23529 x 0.25 x 0.75
        // = 4411, both cut and not rounded.
        EXPECT_EQ(static_cast<int16_t>(vols[0].value),
                  static_cast<int16_t>(static_cast<float>(volume) * r.factor * 0.75f));
        ++k;
    }
}

TEST_F(SoundStarts, StopsByIdKeyAndEverything) {
    start_with({.defs = {DefSpec{.id = 1}, DefSpec{.id = 2}, DefSpec{.id = 3, .layers = {LayerSpec{.delay = 5}}}}});
    start_effect(1, 0, 0, 0, 0, 77);
    start_effect(2, 0, 0, 0, 0, 78);
    start_effect(3, 0, 0, 0, 0, 77);
    at(player_address + sp::updates).u32(1);  // the claims were an update ago
    // The first two starts hold slots 0 and 1; the third waits because of its delay of 5. Key 77
    // is thus both on a channel and in the queue.
    EXPECT_EQ(waiting().size(), 1u);
    call(game::snd_stop_by_key, {player_address, 77});
    EXPECT_NE(slot_word(0, ch::stop), 0u);
    EXPECT_EQ(slot_word(1, ch::stop), 0u);
    EXPECT_TRUE(waiting().empty()) << "the waiting start of the key goes too";
    call(game::snd_stop_by_id, {player_address, 2});
    EXPECT_NE(slot_word(1, ch::stop), 0u);
    // The stop by key emptied the queue, so a new waiting start is needed for the last call to
    // remove.
    start_effect(3);
    EXPECT_EQ(waiting().size(), 1u);
    call(game::snd_stop_everything, {player_address});
    EXPECT_TRUE(waiting().empty());
}

class SoundPendingStarts : public SoundStarts {};

TEST_F(SoundPendingStarts, DelayOneIsDueAtTheFirstUpdateAndStartsAtTheSecond) {
    // The unused first definition puts the started one at index 1, so a key field left at 0 would
    // fail the check below.
    start_with({.defs = {DefSpec{.id = 1}, DefSpec{.id = 3, .layers = {LayerSpec{.delay = 1}}}}});
    const int32_t handle = start_effect(3);
    ASSERT_EQ(waiting().size(), 1u);
    update();
    EXPECT_TRUE(ops_of("alloc").empty());
    EXPECT_EQ(waiting().size(), 1u);
    update();
    EXPECT_EQ(ops_of("play").size(), 1u);
    EXPECT_TRUE(waiting().empty());
    // The channel carries the start's handle and its definition index, as an immediate start does.
    EXPECT_EQ(static_cast<int32_t>(slot_word(0, ch::handle)), handle);
    EXPECT_EQ(kalvo::read_s16(rdram, slot(0) + ch::key), 1);
    EXPECT_EQ(count(handle), 1);
    EXPECT_EQ(stop(handle), 1);
}

TEST_F(SoundPendingStarts, StopOfAnotherHandleLeavesAWaitingStartAlone) {
    start_with({.defs = {DefSpec{.id = 1}, DefSpec{.id = 2}, DefSpec{.id = 3, .layers = {LayerSpec{.delay = 9}}}}});
    EXPECT_EQ(start_effect(1), 1);
    EXPECT_EQ(start_effect(2), 2);
    EXPECT_EQ(start_effect(3), 3);  // definition index 2
    EXPECT_EQ(count(3), 0) << "waiting starts hold no channel";
    // Handle 2 has the same number as the waiting start's definition index. A stop that compared
    // the wrong field would remove it here.
    stop(2);
    EXPECT_EQ(waiting().size(), 1u);
    stop(3);
    EXPECT_TRUE(waiting().empty());
}

TEST_F(SoundPendingStarts, DueStartWithoutAChannelIsDroppedAtThe17thUpdate) {
    start_with({.defs = {DefSpec{.id = 3, .layers = {LayerSpec{.delay = 1}}}}});
    // Every slot it could take holds priority 100 against the layer's 10, so it cannot steal one.
    fill_channels(100);
    start_effect(3);
    // The delay runs out at update 1 and the first chance to start is update 2. It finds no
    // channel from there on, and gives up at update 17.
    for (int i = 0; i < 16; ++i) update();
    EXPECT_EQ(waiting().size(), 1u) << "still waiting after 16 updates";
    update();
    EXPECT_TRUE(waiting().empty()) << "dropped at the 17th";
}

TEST_F(SoundPendingStarts, HigherPriorityFirstEqualsInOrder) {
    start_with({.defs = {DefSpec{.id = 1, .layers = {LayerSpec{.sound = 0, .delay = 1, .priority = 10}}},
                         DefSpec{.id = 2, .layers = {LayerSpec{.sound = 1, .delay = 1, .priority = 10}}},
                         DefSpec{.id = 3, .layers = {LayerSpec{.sound = 2, .delay = 1, .priority = 20}}}}});
    start_effect(1);
    start_effect(2);
    start_effect(3);
    const auto order = waiting();
    ASSERT_EQ(order.size(), 3u);
    const int16_t priorities[] = {20, 10, 10};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kalvo::read_s16(rdram, order[i] + rq::slot + ch::priority), priorities[i]) << i;
    update();
    update();
    // Priorities cannot tell the two equal starts apart, so each definition has its own bank sound
    // and the allocations show the order: the third start, then the first, then the second.
    const auto allocs = ops_of("alloc");
    ASSERT_EQ(allocs.size(), 3u);
    EXPECT_EQ(allocs[0].value, bank_sounds[2]);
    EXPECT_EQ(allocs[1].value, bank_sounds[0]);
    EXPECT_EQ(allocs[2].value, bank_sounds[1]);
}

TEST_F(SoundPendingStarts, ThirtyTwoWaitingRefuseTheNext) {
    start_with({.defs = {DefSpec{.id = 3, .layers = {LayerSpec{.delay = 4}}}}});
    // The layer records follow two header words, hence the 8 bytes.
    const uint32_t layer = call(game::snd_def_layers, {player_address, 0}).v0 + 8;
    const uint32_t pos = place(12);
    // Adds to the queue directly, because the handle start_effect returns does not tell whether a
    // layer was placed.
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(static_cast<int32_t>(call(game::snd_request_add, {queue(), layer, pos, 0, 0, 1}).v0), -1) << i;
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_request_add, {queue(), layer, pos, 0, 0, 1}).v0), -1);
    EXPECT_EQ(waiting().size(), 32u);
}

}  // namespace
}  // namespace fh_test
