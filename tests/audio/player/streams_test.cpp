// The stream record: its states through the recorded library sound player and codec.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/player/player_kit.h"
#include "rendering/rendering.h"

namespace fh_test {
namespace {

namespace sn = game::snd;
namespace st = game::snd::st;

// Takes the stream record from idle through requested and playing to stopping and back, one call
// at a time. play and stop mostly change the record's state, and the work of starting the codec,
// allocating the sound and freeing it is done by step, so a case must call step to see their
// effect. The codec is replaced by seams with fixed answers that count or record their calls, and
// the sounds go to the recording fake.
class SoundStream : public PlayerTest {
protected:
    static constexpr uint32_t envelope = 0x805C0000;  // the stream sound's envelope: its length goes to +4
    void SetUp() override {
        PlayerTest::SetUp();
        // Stream ids are 30000 plus the piece id: play(30005) asks for piece 5, which is entry 1.
        set_up({.defs = {DefSpec{.id = 1}},
                .pieces = {PieceSpec{.id = 0, .header = 2000, .data = {1, 2, 3, 4}},
                           PieceSpec{.id = 5, .header = 1000, .data = {5, 6, 7, 8}}}});
        // The first word of a sound record points to its envelope. The start writes the codec's
        // length through this pointer, so it must be set before a stream starts.
        at(st::sound_record).u32(envelope);
        // The codec gets the data address, the output rate and a place to write the piece's own
        // rate. It returns the length.
        seam("game::strm_start", [this](uint8_t* r, kalvo_context* ctx) {
            codec_starts.push_back(static_cast<uint32_t>(ctx->r4));
            EXPECT_EQ(static_cast<uint32_t>(ctx->r5), 22050u);
            kalvo::write_u32(r, static_cast<uint32_t>(ctx->r6), 16000);
            kalvo::set_result_u32(ctx, 12345);
        });
        // With three blocks left the record stays in the playing state.
        seam("game::strm_blocks_left", [this](uint8_t*, kalvo_context* ctx) {
            ++status_asks;
            kalvo::set_result_u32(ctx, 3);
        });
        seam("game::strm_stop", [this](uint8_t*, kalvo_context*) { ++codec_stops; });
        clear_ops();
    }
    int32_t state() const { return static_cast<int32_t>(kalvo::read_u32(rdram, stream() + st::state)); }
    int32_t play(int32_t id) { return static_cast<int32_t>(call(game::snd_start_stream, {player_address, static_cast<uint32_t>(id), 0}).v0); }
    void step() { call(game::snd_stream_update, {stream()}); }
    void stop() { call(game::snd_stream_record_stop, {stream()}); }
    // The block holds two entries for a piece and the data is the second: entry 0 is at 1, entry 1
    // at 3.
    uint32_t data_of(int entry) { return call(game::blk_entry, {word(sn::sp::piece_block), 2 * static_cast<uint32_t>(entry) + 1}).v0; }
    std::vector<uint32_t> codec_starts;
    int status_asks = 0, codec_stops = 0;
};

TEST_F(SoundStream, RunsThroughItsStates) {
    EXPECT_EQ(state(), st::idle);
    EXPECT_EQ(play(30000), 0) << "the first start";
    EXPECT_EQ(state(), st::requested_state);
    step();
    EXPECT_EQ(state(), st::playing);
    ASSERT_EQ(codec_starts, std::vector<uint32_t>{data_of(0)});
    EXPECT_EQ(kalvo::read_u32(rdram, envelope + 4), 12345u) << "the length goes to the sound's envelope";
    // Volume min(0.5, voice 0.8) x 1000 = 500, times the header's gain 2000 x 0.001.
    float pitch = 16000.0f * (1.0f / 22050.0f);
    // The fake records a pitch as raw bits, so the expected value is multiplied by the reciprocal;
    // a plain division could differ in the last bit.
    uint32_t pitch_bits;
    std::memcpy(&pitch_bits, &pitch, 4);
    const std::vector<SndpOp> want = {{"alloc", 0, st::sound_record}, {"pitch", 0, pitch_bits}, {"vol", 0, 1000},
                                      {"pan", 0, 64},            {"priority", 0, 127},        {"play", 0, 0}};
    EXPECT_EQ(ops, want);
    step();
    EXPECT_EQ(state(), st::playing);
    EXPECT_EQ(status_asks, 1);
    stop();
    EXPECT_EQ(state(), st::stopping);
    EXPECT_EQ(ops.back(), (SndpOp{"stop", 0, 0}));
    // The test sets the state by hand to hold the sound between its stop and its end. The record
    // may free the sound and stop the codec only once the state is 0.
    states[0] = 1;  // still sounding: the update waits
    step();
    EXPECT_EQ(state(), st::stopping);
    states[0] = 0;
    step();
    EXPECT_EQ(state(), st::idle);
    EXPECT_EQ(codec_stops, 1);
    EXPECT_EQ(ops.back(), (SndpOp{"free", 0, 0}));
    EXPECT_EQ(static_cast<int32_t>(kalvo::read_u32(rdram, stream() + st::sound)), -1);
}

TEST_F(SoundStream, StartWhilePlayingPassesThroughStopping) {
    play(30000);
    step();
    // The result is 1 here, against 0 from idle. The new request is kept while the old sound
    // stops: the next step finishes the stop, and the one after it starts piece 5.
    EXPECT_EQ(play(30005), 1);
    EXPECT_EQ(state(), st::stopping);
    EXPECT_EQ(ops.back(), (SndpOp{"stop", 0, 0}));
    step();
    EXPECT_EQ(state(), st::requested_state);
    step();
    EXPECT_EQ(state(), st::playing);
    EXPECT_EQ(codec_starts.back(), data_of(1));
}

TEST_F(SoundStream, SecondStartInAFrameWinsAndAStopBeforeTheStartDoesNothing) {
    play(30000);
    // Until a step runs, a start is just a stored request, so this one replaces the first and
    // piece 0 never reaches the codec. The stop finds nothing playing and leaves the request in
    // place.
    play(30005);
    stop();
    EXPECT_EQ(state(), st::requested_state);
    step();
    EXPECT_EQ(state(), st::playing);
    EXPECT_EQ(codec_starts, std::vector<uint32_t>{data_of(1)});
    EXPECT_EQ(ops_of("alloc").size(), 1u) << "only one stream plays";
}

TEST_F(SoundStream, FailedAllocationStaysStartingAndUnknownIdsLeaveThePlayingStream) {
    allocation_fails = true;
    play(30000);
    // The record waits in the starting state, and a further step without a sound leaves it there.
    step();
    EXPECT_EQ(state(), st::starting);
    step();
    EXPECT_EQ(state(), st::starting);
    // A stop without a sound held ends at once.
    stop();
    step();
    EXPECT_EQ(state(), st::idle);
    EXPECT_TRUE(ops_of("free").empty());

    allocation_fails = false;
    play(30000);
    step();
    // No piece has id 99, so the lookup fails before the playing stream is touched and no request
    // is left for a later step.
    EXPECT_EQ(play(30099), -1);
    EXPECT_EQ(state(), st::playing);
    EXPECT_EQ(static_cast<int32_t>(kalvo::read_u32(rdram, stream() + st::requested)), -1);
}

}  // namespace
}  // namespace fh_test
