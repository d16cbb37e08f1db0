// The sound interface the rest of the game calls: the reset-pending refusal, the
// split of ids into effects and streams, the flat flag around flat starts, music
// requests and streams, handle counts and the music mute.
#include <gtest/gtest.h>

#include "translated/audio/audio.h"  // the game's, not the console OS's audio.h
#include "audio/player/player_kit.h"
#include "support/maths_data.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace sp = game::snd::sp;
namespace ch = game::snd::ch;
namespace st = game::snd::st;
namespace mu = game::snd::mu;

// Game word that the start calls test. While it holds 1 they return -1, and once it is 0 again
// they work as usual.
constexpr uint32_t reset_pending = 0x800CD358;

// Fixture with three effects and three pieces whose ids sit at the edges the interface splits on.
// Effect 29999 is the highest effect id, and pieces 0, 255 and 300 are what stream ids 30000,
// 30255 and 30300 resolve to.
class SoundInterface : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        set_up({.defs = {DefSpec{.id = 1}, DefSpec{.id = 2}, DefSpec{.id = 29999}},
                .pieces = {PieceSpec{.id = 0, .data = {1, 2, 3, 4}}, PieceSpec{.id = 255, .data = {1, 2, 3, 4}},
                           PieceSpec{.id = 300, .data = {1, 2, 3, 4}}}});
        write_game_maths_data(rdram);
        at(sn::cg::range_sq).f32(1e6f);
        // Must come last: it drops what the set-up logged, so a test that expects an empty log
        // judges only its own calls.
        clear_ops();
    }
    // The result register is unsigned, so the cast is what lets a refusal compare equal to -1
    // rather than 0xFFFFFFFF.
    int32_t play(uint32_t id) {
        return static_cast<int32_t>(call(game::snd_play, {id, 0, 0, 0, 0, 0}).v0);
    }
    int32_t play_flat(uint32_t id) { return static_cast<int32_t>(call(game::snd_play_flat, {id, 0}).v0); }
    // Number of channels that still carry the handle, whether or not their sound is still audible.
    int32_t count(int32_t handle) {
        return static_cast<int32_t>(call(game::snd_channel_count, {static_cast<uint32_t>(handle)}).v0);
    }
    uint32_t stream_word(uint32_t offset) const { return kalvo::read_u32(rdram, stream() + offset); }
    int32_t requested_music() const { return static_cast<int32_t>(kalvo::read_u32(rdram, music() + mu::requested)); }
};

// Takes the player's bytes before and after a run of starts of each kind, so a refusal that still
// used up a handle, a channel or a stream start would show as a difference.
TEST_F(SoundInterface, EveryStartIsRefusedWhileAResetIsPending) {
    at(reset_pending).u32(1);
    const int32_t music_before = requested_music();
    // The mask strips the top three address bits, which turns the console address into an index
    // into rdram. The copy runs from the player's first byte through 0x24 bytes of its stream
    // record.
    const std::vector<uint8_t> before(rdram + (player_address & 0x1FFFFFFF),
                                      rdram + (player_address & 0x1FFFFFFF) + sp::stream + 0x24);
    EXPECT_EQ(play(1), -1);
    EXPECT_EQ(play(30000), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_play_ex, {1, 0, 0, 0, 0, 0, 7}).v0), -1);
    EXPECT_EQ(play_flat(1), -1);
    EXPECT_EQ(play_flat(30000), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_play_voice, {0, 0, 0, 0, 0, 0}).v0), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_play_voice_flat, {0, 0}).v0), -1);
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_play_stream, {30000, 0}).v0), -1);
    // No result is read from the music call. Id 5 would become a music request and 300 a stream,
    // so the two are checked through the request field and the copied bytes.
    call(game::snd_music_play, {5, 0});
    call(game::snd_music_play, {300, 0});
    const std::vector<uint8_t> after(rdram + (player_address & 0x1FFFFFFF),
                                     rdram + (player_address & 0x1FFFFFFF) + sp::stream + 0x24);
    EXPECT_TRUE(before == after) << "the sound player is unchanged";
    EXPECT_EQ(requested_music(), music_before);
    EXPECT_TRUE(ops.empty());

    at(reset_pending).u32(0);
    // Handle 1 is the first one given out, so none of the refused starts used one up.
    EXPECT_EQ(play(1), 1) << "starts again once the reset is no longer pending";
}

// Effects run up to 29999 and streams begin at 30000, with the stream number being the id less
// 30000. The low half 0xFFFF means no sound.
TEST_F(SoundInterface, IdsSplitIntoNoneEffectsAndStreams) {
    EXPECT_EQ(play(0xFFFF), -1);
    EXPECT_EQ(play(0xFFFFFFFF), -1);
    EXPECT_EQ(word(sp::handles), 0u) << "id -1 takes no handle";
    // Later checks are relative to this count, because the requested number alone cannot show that
    // a start took place.
    const uint32_t starts = stream_word(st::starts);
    EXPECT_EQ(play(29999), 1) << "the last effect id";
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(stream_word(st::starts), starts);

    EXPECT_EQ(play(30000), -1) << "a stream yields no handle";
    EXPECT_EQ(stream_word(st::starts), starts + 1);
    EXPECT_EQ(stream_word(st::requested), 0u) << "stream 0";
    // Still 1 from effect 29999: the stream start left the handle counter alone.
    EXPECT_EQ(word(sp::handles), 1u);

    // Only the low half of the id counts: 0x10001 is effect 1.
    EXPECT_EQ(play(0x10001), 2);
    // The stream entry point passes the stream's result on.
    EXPECT_EQ(call(game::snd_play_stream, {30300, 0}).v0, starts + 2);
    // 30300 - 30000 = 300, which is one of the fixture's pieces. 30007 gives 7, which is not, so
    // the next call is refused.
    EXPECT_EQ(stream_word(st::requested), 300u);
    EXPECT_EQ(static_cast<int32_t>(call(game::snd_play_stream, {30007, 0}).v0), -1) << "no such stream";
}

TEST_F(SoundInterface, FlatStartsPutTheFlatFlagBack) {
    // The 5 is there to show that the exact old value comes back; code that only restored 0 or 1
    // would pass the first two rounds.
    for (uint32_t flag : {0u, 1u, 5u}) {
        SCOPED_TRACE(flag);
        call(game::snd_set_flat_mode, {flag});
        EXPECT_EQ(word(sp::flat), flag);
        const int32_t handle = play_flat(2);
        ASSERT_GT(handle, 0);
        int carried = 0;
        // Finds the channel by its handle, since the slot that a start claims is not fixed.
        for (int k = 0; k < 16; ++k)
            if (static_cast<int32_t>(slot_word(k, ch::handle)) == handle) {
                ++carried;
                EXPECT_EQ(slot_word(k, ch::flat), 1u) << "the channel was started flat";
            }
        EXPECT_EQ(carried, 1);
        EXPECT_EQ(word(sp::flat), flag);
        // A refused start leaves by another path, and that path has to restore the flag as well.
        EXPECT_EQ(play_flat(7), -1) << "no such id";
        EXPECT_EQ(word(sp::flat), flag) << "also after a refused start";
        EXPECT_EQ(play_flat(0xFFFF), -1);
        EXPECT_EQ(word(sp::flat), flag);
        call(game::snd_stop_all, {});
    }
    // A flat stream id starts the stream without a handle.
    EXPECT_EQ(play_flat(30255), -1);
    EXPECT_EQ(stream_word(st::requested), 255u);
}

// Here a stream is asked for by its plain number, without the 30000 that the effect calls add. 254
// is the last id that goes to the music record.
TEST_F(SoundInterface, MusicRequestsBelow255AndStreamsFrom255) {
    const uint32_t starts = stream_word(st::starts);
    call(game::snd_music_play, {254, 0});
    EXPECT_EQ(requested_music(), 254);
    EXPECT_EQ(call(game::snd_music_current, {}).v0, 254u);
    EXPECT_EQ(stream_word(st::starts), starts);
    struct Case {
        uint32_t id;
        uint32_t stream;
    };
    for (const Case& c : {Case{255, 255}, Case{300, 300}}) {
        call(game::snd_music_play, {c.id, 0});
        EXPECT_EQ(stream_word(st::requested), c.stream) << c.id;
        EXPECT_EQ(requested_music(), 254) << "a stream leaves the music request alone";
    }
    call(game::snd_music_play, {0xFFFFFFFF, 0});
    EXPECT_EQ(requested_music(), -1) << "no music";
    call(game::snd_music_play, {0x0000FFFF, 0});
    EXPECT_EQ(requested_music(), -1) << "the low half is the id";
    // Only 255 and 300 raised the count; 254 and the two forms of -1 did not.
    EXPECT_EQ(stream_word(st::starts), starts + 2);

    // Mute ducks to silence; unmute slides back to the game's constant.
    at(sn::k::duck_off_target).f32(0.75f);
    call(game::snd_music_mute, {});
    EXPECT_EQ(kalvo::read_u32(rdram, music() + mu::duck), 1u);
    EXPECT_EQ(kalvo::read_f32(rdram, music() + mu::duck_target), 0.0f);
    // 0.75 was written to the constant just before, so reading it back as the target shows that
    // unmute takes its value from there.
    call(game::snd_music_unmute, {});
    EXPECT_EQ(kalvo::read_u32(rdram, music() + mu::duck), 0u);
    EXPECT_EQ(kalvo::read_f32(rdram, music() + mu::duck_target), 0.75f);
}

// A stop clears the handle from its channel at once, while a sound that ends by itself leaves the
// handle in place until another start takes the slot.
TEST_F(SoundInterface, ChannelCountFollowsStopsAndClaimsNotTheSoundsEnd) {
    const int32_t stopped = play(1);
    EXPECT_EQ(count(stopped), 1);
    at(player_address + sp::updates).u32(1);  // claimed an update ago
    EXPECT_EQ(call(game::snd_stop_handle, {static_cast<uint32_t>(stopped)}).v0, 1u);
    EXPECT_EQ(count(stopped), 0);

    const int32_t one_shot = play(2);
    update();
    ASSERT_EQ(count(one_shot), 1);
    // The sound runs out by itself: the released channel keeps the handle.
    for (auto& [sound, state] : states) state = 0;
    update();
    update();
    EXPECT_EQ(count(one_shot), 1) << "until the slot is claimed again";
    // Later starts take free slots until one claims the released slot and overwrites its handle.
    int starts = 0;
    // The bound of 16 ends the loop if no start ever claims the slot; the check after it then
    // fails instead of the test hanging.
    while (count(one_shot) == 1 && starts < 16) {
        const int32_t next = play(1);
        EXPECT_EQ(count(next), 1);
        ++starts;
    }
    EXPECT_EQ(count(one_shot), 0) << "the slot was claimed again";
}

TEST_F(SoundInterface, StopsByIdKeyAndAllAndTheSmallSetters) {
    // b and keyed share id 2 and differ only in the key, so stopping by key must take one and
    // leave the other.
    const int32_t a = play(1), b = play(2);
    const int32_t keyed = static_cast<int32_t>(call(game::snd_play_ex, {2, 0, 0, 0, 0, 0, 0x805D0000}).v0);
    at(player_address + sp::updates).u32(1);
    call(game::snd_stop_id, {1});
    EXPECT_EQ(count(a), 0);
    EXPECT_EQ(count(b), 1);
    call(game::snd_stop_key, {0x805D0000});
    EXPECT_EQ(count(keyed), 0);
    EXPECT_EQ(count(b), 1);
    call(game::snd_stop_all, {});
    EXPECT_EQ(count(b), 0);

    call(game::snd_set_ambient_sound, {12});
    EXPECT_EQ(word(sp::ambient_id), 12u);
    // Off comes before on, so the 1 read afterwards is a real change and not a value left from the
    // set-up.
    call(game::snd_listener_update_off, {});
    EXPECT_EQ(word(sp::ambient_enable), 0u);
    call(game::snd_listener_update_on, {});
    EXPECT_EQ(word(sp::ambient_enable), 1u);
    call(game::snd_set_listener_view, {view2});
    EXPECT_EQ(word(sp::view), view2);
    // Each of the 17 slots gets its own nonzero value first; otherwise the zeros checked below
    // could have been there all along.
    for (int k = 0; k < 17; ++k) at(slot(k) + ch::follow).u32(0x80300000u + static_cast<uint32_t>(k));
    call(game::snd_channel_reset_marks, {});
    for (int k = 0; k < 17; ++k) EXPECT_EQ(slot_word(k, ch::follow), 0u) << k;
}

}  // namespace
}  // namespace fh_test
