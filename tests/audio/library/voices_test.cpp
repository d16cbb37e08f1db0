// Voices: binding physical voices, stealing by priority, and the updates posted.
#include <gtest/gtest.h>

#include <bit>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

// Allocates virtual voices against a synthesizer with few physical ones and checks who ends up
// bound, and which updates wait on the envelope mixer. Calls on a bound voice queue an update
// stamped with the client's time, which set_param_samples sets by hand; only one test renders a
// frame, so elsewhere the updates stay queued and can be read back. A stolen physical voice passes
// to its new owner at once, but that owner's updates are moved 512 samples later to leave room for
// a fade and a stop.
class VoicesTest : public LibraryTest {
protected:
    // A virtual voice allocated with a priority; returns it.
    uint32_t voice(int16_t priority, bool expect_bound = true) {
        // Each call places a fresh 28-byte voice, so an owner that lost its physical voice can
        // still be inspected afterwards. The request holds the priority first; the result is
        // checked here, so a test that expects a refusal passes false.
        const uint32_t v = place(28), request = place(8);
        at(request).s16(priority).s16(0).u8(0);
        const uint32_t bound = call(game::syn_alloc_voice, {globals, v, request}).v0;
        EXPECT_EQ(bound, expect_bound ? 1u : 0u) << "priority " << priority;
        return v;
    }
    // Zero means unbound, either because the allocation failed or because the voice was stolen or
    // freed. Read it before a steal or a free if the physical voice is needed later.
    uint32_t bound(uint32_t v) const { return kalvo::read_u32(rdram, v + 8); }
    void set_param_samples(int32_t t) { kalvo::write_u32(rdram, globals + 0x1C, static_cast<uint32_t>(t)); }

    struct Update {
        int16_t type;
        int32_t delta;
        uint32_t data;
        int32_t more;
        bool operator==(const Update&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& o, const Update& u) {
        return o << "{" << u.type << ", " << u.delta << ", " << u.data << ", " << u.more << "}";
    }
    // The updates queued on a physical voice's envelope mixer, in list order.
    std::vector<Update> updates(uint32_t pv) const {
        std::vector<Update> list;
        // Records are linked through their first word from the head at +0x3C of the mixer. The
        // limit of 100 keeps a looped list from hanging the test.
        for (uint32_t p = kalvo::read_u32(rdram, pv + 0x8C + 0x3C); p != 0 && list.size() < 100; p = kalvo::read_u32(rdram, p))
            list.push_back({kalvo::read_s16(rdram, p + 8), kalvo::read_s32(rdram, p + 4), kalvo::read_u32(rdram, p + 12),
                            kalvo::read_s32(rdram, p + 16)});
        return list;
    }
};

TEST_F(VoicesTest, AllocationTakesFreeVoicesThenStealsTheOldestOfTheLowestPriorityAtOrBelowTheRequest) {
    build_synth({.voices = 3});
    // The order of these three calls sets the ages: new allocations go to the front of the
    // allocated list, so among equal priorities the one farthest back is the oldest.
    const uint32_t oldest3 = voice(3), newer3 = voice(3), newest5 = voice(5);
    EXPECT_EQ(list_members(globals + 0x0C), (std::vector<uint32_t>{bound(newest5), bound(newer3), bound(oldest3)}));
    for (uint32_t v : {oldest3, newer3, newest5}) EXPECT_EQ(kalvo::read_s32(rdram, bound(v) + 0xD8), 0);

    const uint32_t taken = bound(oldest3);
    // Priority 4 may take either voice of priority 3 but not the one of 5, and the older of the
    // two goes. The 512 then found at +0xD8 is the steal time in samples, and marks the voice as
    // being stolen.
    const uint32_t thief = voice(4);
    EXPECT_EQ(bound(thief), taken);
    EXPECT_EQ(bound(oldest3), 0u) << "the old owner is unbound without being told";
    EXPECT_EQ(kalvo::read_u32(rdram, taken + 8), thief);
    EXPECT_EQ(kalvo::read_s32(rdram, taken + 0xD8), 512);
    EXPECT_EQ(list_members(globals + 0x0C).size(), 3u) << "the stolen voice stays in the allocated list";

    voice(2, false);  // every bound voice has a higher priority
    const uint32_t newer3_voice = bound(newer3);
    const uint32_t second_thief = voice(4);
    EXPECT_EQ(bound(second_thief), newer3_voice) << "the voice being stolen is not stolen again";
    // Two voices are already being stolen and the third has priority 5, so a request of 4 finds
    // nothing to take.
    const uint32_t failed = voice(4, false);
    EXPECT_EQ(bound(failed), 0u);
    EXPECT_EQ(kalvo::read_s16(rdram, failed + 0x16), 4) << "an unbound voice still keeps its request";
}

TEST_F(VoicesTest, AStolenVoiceFadesAndStopsBeforeItsNewOwnersUpdates) {
    build_synth({.voices = 1, .rate = 32000});
    const uint32_t old_owner = voice(1);
    set_param_samples(1000);
    const uint32_t owner = voice(1);
    const uint32_t pv = bound(owner);
    call(game::syn_set_vol, {globals, owner, 0x7000, 1000});  // 1000 us: 32 samples
    call(game::syn_set_pan, {globals, old_owner, 10});         // unbound: nothing
    // The fade to 0 starts at 1000 and takes 448 samples, so it is over at 1448, 64 samples before
    // the stop at 1000 + 512 = 1512. The new owner's volume waits for that same sample.
    EXPECT_EQ(updates(pv), (std::vector<Update>{{11, 1000, 0, 448}, {15, 1512, 0, 0}, {11, 1512, 0x7000, 32}}));
}

TEST_F(VoicesTest, EachUpdateCarriesItsTypeAndValueAtTheClientsTime) {
    build_synth({.voices = 1, .rate = 22050});
    const uint32_t v = voice(1);
    const uint32_t pv = bound(v);
    set_param_samples(480);
    const uint32_t table = place(20);
    call(game::syn_set_pitch, {globals, v, std::bit_cast<uint32_t>(1.5f)});
    // Only the low byte of the pan is kept, so 0x1FF is posted as 0xFF.
    call(game::syn_set_pan, {globals, v, 0x1FF});
    call(game::syn_set_vol, {globals, v, 0xFFFF8000, 1000});  // 1000 us at 22050 Hz: 22 samples, rounded to 16
    call(game::syn_stop_voice, {globals, v});
    call(game::alSynStartVoice, {globals, v, table});
    // All five carry the same time, so only their place in the list keeps them in the order of the
    // calls. The volume is a signed 16-bit value and is posted with its sign extended.
    EXPECT_EQ(updates(pv), (std::vector<Update>{{7, 480, std::bit_cast<uint32_t>(1.5f), 0},
                                                {12, 480, 0xFF, 0},
                                                {11, 480, 0xFFFF8000, 16},
                                                {15, 480, 0, 0},
                                                {14, 480, table, 0}}));
}

TEST_F(VoicesTest, TheEffectMixIsASignedByteCountedByItsSize) {
    build_synth({.voices = 1});
    const uint32_t v = voice(1);
    struct Row {
        uint32_t mix, posted;
    };
    // The low byte is read as signed and its sign dropped: 200 is -56 and gives 56, 255 is -1 and
    // gives 1, and 128 is -128 and gives 128. 0x1C8 has the low byte 200, so it also gives 56.
    for (const Row r : {Row{255, 1}, Row{200, 56}, Row{128, 128}, Row{127, 127}, Row{0, 0}, Row{0x1C8, 56}}) {
        SCOPED_TRACE(r.mix);
        // Emptying the list leaves just this row's update to look at. The record cut off does not
        // return to the pool, so each row uses up one more.
        kalvo::write_u32(rdram, bound(v) + 0x8C + 0x3C, 0);
        call(game::syn_set_fxmix, {globals, v, r.mix});
        ASSERT_EQ(updates(bound(v)).size(), 1u);
        EXPECT_EQ(updates(bound(v))[0].data, r.posted);
        EXPECT_EQ(updates(bound(v))[0].type, 16);
    }
}

TEST_F(VoicesTest, StartWithParametersPostsOneUpdateWithEverySetting) {
    build_synth({.voices = 1, .rate = 32000});
    const uint32_t v = voice(1);
    kalvo::write_u16(rdram, v + 0x1A, 1);  // unity pitch
    set_param_samples(64);
    const uint32_t table = place(20);
    call(game::syn_start_voice_params, {globals, v, table, std::bit_cast<uint32_t>(0.75f), 0x6000, 100, 200, 2000});
    // This update packs all the settings into one record with a layout of its own, so it is read
    // field by field; the Update struct would mix up the volume, pan and effect bytes.
    const uint32_t p = kalvo::read_u32(rdram, bound(v) + 0x8C + 0x3C);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(kalvo::read_s16(rdram, p + 8), 13);
    EXPECT_EQ(kalvo::read_s32(rdram, p + 4), 64);
    EXPECT_EQ(kalvo::read_s16(rdram, p + 0xA), 1);
    EXPECT_EQ(kalvo::read_f32(rdram, p + 0xC), 0.75f);
    EXPECT_EQ(kalvo::read_s16(rdram, p + 0x10), 0x6000);
    EXPECT_EQ(kalvo::read_u8(rdram, p + 0x12), 100);
    // The effect mix of 200 goes through the same signed-byte step as in syn_set_fxmix: -56,
    // stored as 56.
    EXPECT_EQ(kalvo::read_u8(rdram, p + 0x13), 56);
    EXPECT_EQ(kalvo::read_s32(rdram, p + 0x14), 64) << "2000 us at 32000 Hz";
    EXPECT_EQ(kalvo::read_u32(rdram, p + 0x18), table);
}

TEST_F(VoicesTest, WithAnEmptyPoolUpdatesAreDroppedAndAStolenVoiceStaysBound) {
    build_synth({.voices = 1, .updates = 2});
    voice(1);
    const uint32_t thief = voice(1);  // its fade and stop take both records
    EXPECT_TRUE(list_members(globals + 0x2C).empty());
    call(game::syn_set_pan, {globals, thief, 5});
    // The count is still 2, the fade and the stop, so the pan change was dropped without
    // disturbing what was queued.
    EXPECT_EQ(updates(bound(thief)).size(), 2u);
    call(game::syn_free_voice, {globals, thief});
    EXPECT_NE(bound(thief), 0u) << "its release needs a record";
}

TEST_F(VoicesTest, AVoiceFreedDuringAFrameStaysLameUntilTheFrameEnds) {
    // A second voice stays free throughout, so getting the same physical voice back shows that the
    // lame list is searched before the free list.
    build_synth({.voices = 2});
    const uint32_t a = voice(1);
    const uint32_t pv = bound(a);
    std::vector<uint32_t> lame_in_frame, reused_in_frame;
    add_client([&](Client&) {
        call(game::syn_free_voice, {globals, a});
        lame_in_frame = list_members(globals + 0x14);
        const uint32_t b = voice(1);
        reused_in_frame.push_back(bound(b));
        call(game::syn_free_voice, {globals, b});
        // A wait of 100 seconds keeps the client from being called again within the 160 samples. A
        // second call would free the voices again and overwrite what was recorded.
        return 100000000;
    });
    audio_frame(160);
    EXPECT_EQ(lame_in_frame, std::vector<uint32_t>{pv});
    EXPECT_EQ(reused_in_frame, std::vector<uint32_t>{pv}) << "an allocation takes the lame voice first";
    EXPECT_TRUE(list_members(globals + 0x14).empty());
    EXPECT_EQ(list_members(globals + 0x04).front(), pv) << "free after the frame";
    EXPECT_EQ(bound(a), 0u);
}

TEST_F(VoicesTest, AStolenVoiceIsReleasedByAnUpdateAtTheEndOfTheSteal) {
    build_synth({.voices = 1});
    voice(1);
    set_param_samples(32);
    const uint32_t thief = voice(1);
    const uint32_t pv = bound(thief);
    call(game::syn_free_voice, {globals, thief});
    EXPECT_EQ(bound(thief), 0u);
    // The steal began at 32 and ends at 32 + 512 = 544. The owner is unbound at once, while this
    // last update carries the physical voice itself, which can be handed back only once the fade
    // and stop have been applied.
    EXPECT_EQ(updates(pv).back(), (Update{0, 32 + 512, pv, 0}));
    EXPECT_EQ(list_members(globals + 0x0C), std::vector<uint32_t>{pv}) << "still allocated until applied";
}

}  // namespace
}  // namespace fh_test
