// The sample loaders: binding waves, the commands of ADPCM and raw pulls, loops,
// the ends of waves and misaligned DMA addresses.
#include <gtest/gtest.h>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

// Drives the ADPCM and raw pull routines of a single load filter directly and compares the
// commands they write, the DMA requests they make and the fields they leave in the filter's
// record. The fixture builds a one-voice synthesizer and finds that record; a test then binds a
// wave table and pulls samples from it. Progress through the wave lives in the record, so
// consecutive pulls in a test carry on from one another. Several tests write the progress fields
// themselves to begin in the middle of a wave or a frame.
constexpr uint32_t adpcm_pull = 0x002A12C0, raw16_pull = 0x002A1704, load_param = 0x002A1C94,
                   stream_pull = 0x002A1A88;
constexpr uint32_t wave_base = 0x1000;  // sample data lies at sample_data + wave_base

class LoadersTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        build_synth({.voices = 1});
        // The filter's record begins 0x10 bytes into the physical voice; the offsets given to
        // field() count from here.
        f = pvoice(0) + 0x10;
        position = place(4);
        Book b;
        // Two predictors make a book of 32 coefficients, 64 bytes, the size the tests below expect
        // to be loaded.
        b.predictors.resize(2);
        book = write_book(b);
    }
    // Parameter 5 binds a wave table. Parameter 4, sent directly by the first test, rewinds the
    // wave already bound.
    void bind(uint32_t table) { call_at(load_param, {f, 5, table}); }
    // The routine reads the output position from memory and may move it, so it is written afresh
    // before each pull; a move made by an earlier pull never carries over. The routine returns the
    // end of its list, which bounds the commands read back.
    std::vector<AudioCommand> pull(uint32_t routine, int32_t count, uint16_t at = 0x140) {
        kalvo::write_u16(rdram, position, at);
        const uint32_t end = call_at(routine, {f, position, static_cast<uint32_t>(count), 0, list_start}).v0;
        return read_commands(rdram, list_start, end);
    }
    int32_t field(uint32_t offset) const { return kalvo::read_s32(rdram, f + offset); }
    uint16_t position_now() const { return kalvo::read_u16(rdram, position); }
    static size_t count_of(const std::vector<AudioCommand>& list, uint32_t op) {
        size_t n = 0;
        for (const AudioCommand& c : list) n += c.op() == op;
        return n;
    }

    uint32_t f = 0, position = 0, book = 0;
};

TEST_F(LoadersTest, BindingAWaveChoosesItsPullAndLoopAndARewindRestoresTheRepeats) {
    std::array<int16_t, 16> state{};
    for (int i = 0; i < 16; ++i) state[static_cast<size_t>(i)] = static_cast<int16_t>(100 * i - 7);
    const uint32_t adpcm = adpcm_wave(wave_base, 90, book, adpcm_loop(16, 80, 3, state));
    bind(adpcm);
    EXPECT_EQ(kalvo::read_u32(rdram, f + 4), adpcm_pull);
    EXPECT_EQ(field(0x2C), 16 * 2 * 2) << "code-book bytes";
    EXPECT_EQ(field(0x1C), 16);
    EXPECT_EQ(field(0x20), 80);
    EXPECT_EQ(field(0x24), 3);
    EXPECT_EQ(kalvo::read_u32(rdram, f + 0x44), wave_base);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kalvo::read_s16(rdram, kalvo::read_u32(rdram, f + 0x18) + 2 * i), state[i]);

    // Each field a rewind must restore is first given a value it would not have at the start of
    // the wave, so a field left untouched shows up below.
    kalvo::write_u32(rdram, f + 0x24, 0);
    kalvo::write_u32(rdram, f + 0x38, 44);
    kalvo::write_u32(rdram, f + 0x3C, 5);
    kalvo::write_u32(rdram, f + 0x40, 0);
    kalvo::write_u32(rdram, f + 0x44, 0xDEAD);
    call_at(load_param, {f, 4, 0});
    EXPECT_EQ(field(0x24), 3) << "a rewind restores the repeats";
    for (uint32_t offset : {0x38u, 0x3Cu}) EXPECT_EQ(field(offset), 0);
    EXPECT_EQ(field(0x40), 1);
    EXPECT_EQ(kalvo::read_u32(rdram, f + 0x44), wave_base);

    struct Row {
        const char* wave;
        uint32_t table, pull;
        int32_t start, end, count;
    };
    const uint32_t unknown = raw_wave(wave_base, 10, raw_loop(1, 2, 3));
    kalvo::write_u8(rdram, unknown + 8, 7);
    const uint32_t stream = raw_wave(wave_base, 10, raw_loop(4, 5, 6));
    kalvo::write_u8(rdram, stream + 8, 2);
    // The order of the rows matters: the row with type 7 expects the pull and the zero loop fields
    // left by the stream row just before it.
    const Row rows[] = {
        {"raw", raw_wave(wave_base, 400, raw_loop(10, 90, 0xFFFFFFFF)), raw16_pull, 10, 90, -1},
        {"raw, no loop", raw_wave(wave_base, 400), raw16_pull, 0, 0, 0},
        {"stream", stream, stream_pull, 0, 0, 0},
        {"another type keeps the pull and loop", unknown, stream_pull, 0, 0, 0},
        {"a loop ending where it starts plays as none", raw_wave(wave_base, 400, raw_loop(40, 40, 2)), raw16_pull, 40, 40, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.wave);
        bind(r.table);
        EXPECT_EQ(kalvo::read_u32(rdram, f + 4), r.pull);
        EXPECT_EQ(field(0x1C), r.start);
        EXPECT_EQ(field(0x20), r.end);
        EXPECT_EQ(field(0x24), r.count);
    }
    // The last table's own loop record still says 2 repeats, so a rewind that copied that count
    // back unchecked would give 2 here.
    call_at(load_param, {f, 4, 0});
    EXPECT_EQ(field(0x24), 0) << "nor does a rewind make the empty loop repeat";
}

TEST_F(LoadersTest, APullOfNoSamplesWritesNothing) {
    bind(adpcm_wave(wave_base, 90, book));
    // Not even the code book is loaded for a count of 0, although a pull past the end of the wave
    // does load it.
    EXPECT_TRUE(pull(adpcm_pull, 0).empty());
    bind(raw_wave(wave_base, 90));
    EXPECT_TRUE(pull(raw16_pull, 0).empty());
    EXPECT_TRUE(dma_requests.empty());
}

TEST_F(LoadersTest, AnAdpcmPullLoadsItsCodeBookFirstEvenPastTheEndOfTheWave) {
    bind(adpcm_wave(wave_base, 18, book));  // two frames
    const std::vector<AudioCommand> first = pull(adpcm_pull, 32);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].op(), aop::loadadpcm);
    EXPECT_EQ(first[0].dmem(), 64u);
    // The command holds a physical address, so 0x80000000 is added to read it through rdram. The
    // book's coefficients start 8 bytes in, after its header.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(kalvo::read_s16(rdram, 0x80000000 + first[0].w1 + 2 * i), kalvo::read_s16(rdram, book + 8 + 2 * i));
    // The first pull used up both frames, 32 samples, so this one has nothing to decode and just
    // clears.
    EXPECT_EQ(opcodes(pull(adpcm_pull, 32)), (std::vector<uint32_t>{aop::loadadpcm, aop::clearbuff}));
    // 40 samples round up to three frames of 16, so the clear covers 48 samples of 2 bytes, not
    // the 80 bytes asked for.
    const AudioCommand clear = pull(adpcm_pull, 40).back();
    EXPECT_EQ(clear.dmem(), 0x140u);
    EXPECT_EQ(clear.w1, 96u) << "the three whole frames past the end";
}

TEST_F(LoadersTest, TheDecodedRunSkipsTheSamplesOfTheCurrentFrameAlreadyDelivered) {
    bind(adpcm_wave(wave_base, 90, book));
    struct Row {
        int32_t lastsam;
        uint16_t advanced;
    };
    for (const Row r : {Row{0, 32}, Row{5, 10}}) {
        SCOPED_TRACE(r.lastsam);
        kalvo::write_u32(rdram, f + 0x3C, static_cast<uint32_t>(r.lastsam));
        kalvo::write_u32(rdram, f + 0x38, 16 + static_cast<uint32_t>(r.lastsam));
        kalvo::write_u32(rdram, f + 0x44, wave_base + 18);
        const std::vector<AudioCommand> list = pull(adpcm_pull, 20);
        // With samples left over in the current frame the position steps past those already
        // delivered: 5 samples, 10 bytes. With none left over it steps past a whole frame of 16,
        // 32 bytes.
        EXPECT_EQ(position_now(), 0x140 + r.advanced);
        EXPECT_EQ(field(0x3C), (20 + r.lastsam) & 15);
        EXPECT_EQ(field(0x38), 16 + r.lastsam + 20);
        // Decoding goes on from the frame after the current one, whole frames.
        const int32_t frames = (20 - (r.lastsam != 0 ? 16 - r.lastsam : 0) + 15) / 16;
        // With 5 delivered, 11 remain in the current frame and 20 - 11 = 9 more need one frame of
        // 9 bytes. With 0 delivered, all 20 need two frames, 18 bytes.
        EXPECT_EQ(kalvo::read_u32(rdram, f + 0x44), wave_base + 18 + 9u * static_cast<uint32_t>(frames));
        EXPECT_EQ(dma_requests.back(), (std::pair<uint32_t, uint32_t>{wave_base + 18, 9u * static_cast<uint32_t>(frames)}));
    }
}

TEST_F(LoadersTest, ALoopWithOneRepeatWrapsOnceThenPlaysToTheEnd) {
    bind(adpcm_wave(wave_base, 54, book, adpcm_loop(16, 80, 1, {})));  // six frames
    // Samples 0 to 63 stop short of the loop end at 80, so the repeat is still unused.
    const std::vector<AudioCommand> before = pull(adpcm_pull, 64);
    EXPECT_EQ(count_of(before, aop::setloop), 0u);
    EXPECT_EQ(field(0x24), 1);

    const std::vector<AudioCommand> wrap = pull(adpcm_pull, 64);  // 64..79, then 16..63 from the loop state
    EXPECT_EQ(count_of(wrap, aop::setloop), 1u) << describe(wrap);
    EXPECT_EQ(count_of(wrap, aop::dmemmove), 1u);
    EXPECT_EQ(field(0x24), 0);
    // 16 samples up to the loop end and 48 from sample 16 on leave the position at 64, which is
    // four frames of 9 bytes into the wave.
    EXPECT_EQ(field(0x38), 64);
    EXPECT_EQ(kalvo::read_u32(rdram, f + 0x44), wave_base + 9 * 4);

    const std::vector<AudioCommand> after = pull(adpcm_pull, 64);  // 64..95, then past the end
    EXPECT_EQ(count_of(after, aop::setloop), 0u);
    EXPECT_EQ(after.back().op(), aop::clearbuff);
    // The repeat is spent, so the pull runs past 80 to the wave's end at 96: 32 samples from two
    // frames, 18 bytes, and 32 cleared samples, 64 bytes.
    EXPECT_EQ(after.back().w1, 64u);
    EXPECT_EQ(dma_requests.back(), (std::pair<uint32_t, uint32_t>{wave_base + 36, 18}));
}

TEST_F(LoadersTest, AMisalignedRawLoadStartsAtTheBoundaryBelowAndMovesThePosition) {
    bind(raw_wave(wave_base, 400));
    constexpr uint32_t buffer = 0x00345670;  // a multiple of 8
    dma_answer = [](uint32_t, uint32_t) { return buffer + 3; };
    // 5 samples are 10 bytes; the 3 bytes below the answered address make 13, rounded up to 16.
    // The position moves on by the same 3 bytes, while the DMA request stays at 10.
    EXPECT_EQ(pull(raw16_pull, 5), (std::vector<AudioCommand>{audio_command(aop::setbuff, 0, 0x140, 16),
                                                              audio_command(aop::loadbuff, 0, 0, buffer)}));
    EXPECT_EQ(position_now(), 0x143);
    EXPECT_EQ(dma_requests.back(), (std::pair<uint32_t, uint32_t>{wave_base, 10}));
    EXPECT_EQ(kalvo::read_u32(rdram, f + 0x44), wave_base + 10);
}

TEST_F(LoadersTest, ARawLoopJumpLoadsTheStartAgainAndMovesMisalignedSamplesIntoPlace) {
    bind(raw_wave(wave_base, 400, raw_loop(10, 40, 0xFFFFFFFF)));
    // Sample 30 lies at byte 60, so the two fields agree. Ten samples remain before the loop end
    // at 40, and the other six come from sample 10, byte 20.
    kalvo::write_u32(rdram, f + 0x38, 30);
    kalvo::write_u32(rdram, f + 0x44, wave_base + 60);
    // Both requests start at an address that is 4 modulo 8, so each answer is 6 bytes past a
    // multiple of 8.
    dma_answer = [](uint32_t memin, uint32_t) { return 0x00345670 + memin % 8 + 2; };
    const std::vector<AudioCommand> list = pull(raw16_pull, 16);
    EXPECT_EQ(dma_requests, (std::vector<std::pair<uint32_t, uint32_t>>{{wave_base + 60, 20}, {wave_base + 20, 12}}));
    EXPECT_EQ(list, (std::vector<AudioCommand>{
                        audio_command(aop::setbuff, 0, 0x140, 32),      // 20 + 6 misaligned bytes, rounded up
                        audio_command(aop::loadbuff, 0, 0, 0x00345670),
                        // 10 samples later, after the first load's 6 bytes: 0x146 + 20 = 0x15A,
                        // loaded at the next boundary 0x160 and moved back.
                        audio_command(aop::setbuff, 0, 0x160, 24),     // 12 + 6 misaligned bytes
                        audio_command(aop::loadbuff, 0, 0, 0x00345670),
                        audio_command(aop::dmemmove, 0, 0x160 + 6, (0x15Au << 16) | 12)}));
    EXPECT_EQ(field(0x38), 16);
    EXPECT_EQ(field(0x24), -1) << "a loop for ever keeps its count";
}

TEST_F(LoadersTest, ARawPullPastTheEndClearsWhatLiesBeyondIt) {
    bind(raw_wave(wave_base, 20));
    // Just the address is moved; the sample position stays at 0, so the end of the wave has to be
    // found from the address.
    kalvo::write_u32(rdram, f + 0x44, wave_base + 16);  // 4 bytes left
    EXPECT_EQ(pull(raw16_pull, 10),
              (std::vector<AudioCommand>{audio_command(aop::setbuff, 0, 0x140, 8),
                                         audio_command(aop::loadbuff, 0, 0, (sample_data + wave_base + 16) & 0x1FFFFFFF),
                                         audio_command(aop::clearbuff, 0, 0x140 + 4, 16)}));
    // The wave is used up, so there is no load at all, just a clear of 4 samples.
    EXPECT_EQ(pull(raw16_pull, 4), (std::vector<AudioCommand>{audio_command(aop::clearbuff, 0, 0x140, 8)}));
}

}  // namespace
}  // namespace fh_test
