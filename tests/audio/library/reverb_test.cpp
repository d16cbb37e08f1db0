// The reverb: creation from the parameter tables, the command list of a pull
// (line transfers, the buffer swap, the section mixes), parameter changes, and
// an impulse through the native microcode.
#include <gtest/gtest.h>

#include <bit>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"
#include "audio/library/reverb.h"

namespace fh_test {
namespace reverb_test {

// Creates reverb effects from parameter tables and checks their records, the command lists their
// pulls write and, in the last test, the samples the audio microcode makes of such lists. The
// fixture first writes the constants that the creation and parameter routines read from memory;
// effect() then makes an effect on a fresh heap and connects a test filter as its source. The
// delay line is a ring of 16-bit samples in which each pull stores its input and moves the input
// position on, so a later pull continues from there. Sections read and write that line at
// distances behind the input position.
constexpr uint32_t fx_pull = 0x002C2050, fx_param = 0x002C2060, fx_param_hdl = 0x002C2070;
constexpr int32_t rate = 32000;
// The game's constants as these tests choose them.
constexpr float k1 = 0.75f, k2 = 0.003f, rsval_start = -1.5f, k5 = 1.25f, k6 = 0.002f;
// Creation and a later cutoff change read separate pairs of scales. The pairs differ here, so a
// routine that used the other pair would give other coefficients.
constexpr double new_d1 = 0.000030517578125 * 0.9, new_d2 = 16384.0, lp_d1 = 0.000030517578125, lp_d2 = 32768.0;

// One section as it stands in a parameter table: eight words in this order, the first two being
// delays in samples.
struct Section {
    int32_t input, output, fb, ff, gain, rate, depth, cutoff;
};

class ReverbTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        at(0x800AAA18).f32(k1);
        // Consecutive writes from one address: the depth factor at 0x800AAA28, the starting value
        // at 0x800AAA2C and the double at 0x800AAA30.
        at(0x800AAA28).f32(k2).f32(rsval_start).f64(new_d1);
        at(0x800AAA10).f64(new_d2);
        at(0x800AAA40).f64(lp_d1).f64(lp_d2);
        at(0x800AABF8).f32(k5);
        at(0x800AAC08).f32(k6);
    }
    // Lays out a table as the section count and the line length in samples, followed by 32 bytes
    // for each section.
    uint32_t table(int32_t length, const std::vector<Section>& sections) {
        const uint32_t t = place(8 + 32 * static_cast<uint32_t>(sections.size()));
        BeWriter w = at(t);
        w.s32(static_cast<int32_t>(sections.size())).s32(length);
        for (const Section& s : sections) w.s32(s.input).s32(s.output).s32(s.fb).s32(s.ff).s32(s.gain).s32(s.rate).s32(s.depth).s32(s.cutoff);
        return t;
    }
    // An effect made by alFxNew from a type-6 configuration, pulling a test filter.
    uint32_t effect(int32_t length, const std::vector<Section>& sections) {
        // The heap is started again here, so an effect made earlier in the same test would be
        // overwritten.
        call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
        const uint32_t cfg = place(0x24);
        // The rate goes to 0x18, the type to 0x1C and, after three bytes of padding, the table's
        // address to 0x20. Type 6 is the one that takes its table from the configuration.
        at(cfg + 0x18).s32(rate).u8(6).skip(3).u32(table(length, sections));
        fx = place(44);
        call(game::alFxNew, {fx, cfg, heap});
        source = add_filter(0xABC);
        // Parameter 1 sets the filter the effect pulls from, which has to be in place before the
        // first pull.
        call_at(fx_param, {fx, 1, source->record});
        position = place(4);
        return fx;
    }
    uint32_t word(uint32_t offset) const { return kalvo::read_u32(rdram, fx + offset); }
    // A section's record in the effect takes 40 bytes, against 32 in the table.
    uint32_t section(uint32_t s) const { return word(0x20) + 40 * s; }
    uint32_t base() const { return word(0x14); }
    // The length is held in samples and the line in bytes, hence the factor of 2.
    uint32_t end() const { return base() + 2 * word(0x1C); }
    void set_input(uint32_t input) { kalvo::write_u32(rdram, fx + 0x18, input); }
    std::vector<AudioCommand> pull(int32_t count) {
        const uint32_t e = call_at(fx_pull, {fx, position, static_cast<uint32_t>(count), 0, list_start}).v0;
        return read_commands(rdram, list_start, e);
    }
    static uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }
    static AudioCommand setbuff(uint32_t in, uint32_t out, uint32_t bytes) {
        return audio_command(aop::setbuff, 0, in, (out << 16) | bytes);
    }
    static AudioCommand load(uint32_t from) { return audio_command(aop::loadbuff, 0, 0, phys(from)); }
    static AudioCommand save(uint32_t to) { return audio_command(aop::savebuff, 0, 0, phys(to)); }
    static AudioCommand mixer(uint32_t gain, uint32_t in, uint32_t out) {
        return audio_command(aop::mixer, 0, gain, (in << 16) | out);
    }
    // The commands of a pull before its sections: the source, the fold, the store
    // at `input` in one part and the cleared collector.
    std::vector<AudioCommand> head(uint32_t input, uint32_t bytes) const {
        // 0xDA83 is -9597 as a signed 16-bit gain, so mixing the buffer at 0x6C0 into itself
        // leaves about 1 - 0.2929 = 0.7071 of it. 0x5A82, 23170, then adds 0.7071 of the buffer at
        // 0x800.
        return {audio_command(aop::segment, 0, 0, 0xABC), setbuff(0, 0, bytes), mixer(0xDA83, 0x6C0, 0x6C0),
                mixer(0x5A82, 0x800, 0x6C0), setbuff(0, 0x6C0, bytes), save(input),
                audio_command(aop::clearbuff, 0, 0x800, bytes)};
    }

    uint32_t fx = 0, position = 0;
    std::shared_ptr<TestFilter> source;
};

TEST_F(ReverbTest, TheSynthesizersEffectTakesTheConfigurationsTableAndSitsBetweenTheBuses) {
    // The first section has a rate, a depth and a cutoff, so it needs a resampler and a low-pass;
    // the second has none of them. Its gain of 0x17000 does not fit in 16 bits.
    const uint32_t t = table(1024, {{0, 400, 0x1000, 0x2000, 0x4000, 3, 5, 0x3000}, {16, 800, -0x800, 0, 0x17000, 0, 0, 0}});
    // The heap's bytes are not zero: the line must be cleared.
    for (uint32_t a = heap_area; a < heap_area + 0x8000; a += 4) kalvo::write_u32(rdram, a, 0x55555555);
    build_synth({.voices = 2, .fx = 6, .rate = rate, .fx_params = t});
    const uint32_t aux = synth_word(0x34), main = synth_word(0x30);
    // The effect's record lies inside the aux bus's, 0x20 bytes in.
    fx = aux + 0x20;
    EXPECT_EQ(kalvo::read_s32(rdram, main + 0x14), 1);
    EXPECT_EQ(kalvo::read_u32(rdram, kalvo::read_u32(rdram, main + 0x1C)), fx) << "the main bus pulls the effect";
    EXPECT_EQ(word(0x00), aux) << "which pulls the aux bus";
    EXPECT_EQ(word(0x04), fx_pull);
    EXPECT_EQ(word(0x08), fx_param);
    EXPECT_EQ(kalvo::read_s32(rdram, fx + 0x10), 5);
    EXPECT_EQ(word(0x28), fx_param_hdl);
    EXPECT_EQ(kalvo::read_u8(rdram, fx + 0x24), 2);
    EXPECT_EQ(word(0x18), base());
    EXPECT_EQ(kalvo::read_s32(rdram, fx + 0x1C), 1024);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(kalvo::read_u16(rdram, base() + 2 * i), 0) << "line sample " << i;

    const uint32_t s0 = section(0), s1 = section(1);
    EXPECT_EQ(kalvo::read_u32(rdram, s0 + 0x04), 400u);
    EXPECT_EQ(kalvo::read_s16(rdram, s0 + 0x0A), 0x1000) << "feedback from p2";
    EXPECT_EQ(kalvo::read_s16(rdram, s0 + 0x08), 0x2000) << "feed-forward from p3";
    EXPECT_EQ(kalvo::read_s16(rdram, s1 + 0x0A), -0x800);
    EXPECT_EQ(kalvo::read_s16(rdram, s1 + 0x0C), 0x7000) << "the low 16 bits";
    // The comparisons are exact, so the expected values repeat the float operations in order: 0.75
    // x 3 = 2.25, doubled and divided by 32000. The depth below scales the distance between the
    // taps, 400 - 0 samples.
    const float step = k1 * 3.0f;
    EXPECT_EQ(kalvo::read_f32(rdram, s0 + 0x10), (step + step) / static_cast<float>(rate));
    EXPECT_EQ(kalvo::read_f32(rdram, s0 + 0x1C), (k2 * 400.0f) * 5.0f);
    EXPECT_EQ(kalvo::read_f32(rdram, s0 + 0x14), rsval_start);
    const uint32_t rs = kalvo::read_u32(rdram, s0 + 0x24);
    ASSERT_NE(rs, 0u);
    EXPECT_NE(kalvo::read_u32(rdram, rs + 0x14), 0u);
    EXPECT_EQ(kalvo::read_s32(rdram, rs + 0x24), 1);
    const uint32_t lp = kalvo::read_u32(rdram, s0 + 0x20);
    ASSERT_NE(lp, 0u);
    const int16_t c = 0x3000 >> 1;
    EXPECT_EQ(kalvo::read_s16(rdram, lp + 0x02), 0x4000 - c);
    EXPECT_EQ(kalvo::read_s32(rdram, lp + 0x2C), 1);
    EXPECT_NE(kalvo::read_u32(rdram, lp + 0x28), 0u);
    std::vector<int16_t> coefficients, expected(8, 0);
    // Eight zeros come first, then the halved cutoff 0x1800 = 6144, then rising powers of f = 0.9
    // x 6144 / 32768 = 0.16875. The first of these is f squared times 16384 = 466.56, cut to 466.
    for (uint32_t i = 0; i < 16; ++i) coefficients.push_back(kalvo::read_s16(rdram, lp + 8 + 2 * i));
    expected.push_back(c);
    const double f = new_d1 * c;
    double product = f;
    for (int i = 9; i < 16; ++i) expected.push_back(static_cast<int16_t>(static_cast<int32_t>((product *= f) * new_d2)));
    EXPECT_EQ(coefficients, expected);
    EXPECT_EQ(kalvo::read_u32(rdram, s1 + 0x20), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, s1 + 0x24), 0u);
}

TEST_F(ReverbTest, EachEffectTypeTakesItsTable) {
    const std::pair<uint8_t, uint32_t> rows[] = {{1, 0x800B3148}, {2, 0x800B31B0}, {3, 0x800B3260}, {4, 0x800B3288},
                                                 {5, 0x800B3238}, {7, 0x800B32B0}};
    uint8_t n = 1;
    // Each table gets its own section count, 1 to 6, so the count an effect ends up with tells
    // which table it was read from.
    for (const auto& [type, address] : rows) at(address).s32(n++).s32(8);
    call(game::audlib_heap_init, {heap, heap_area, heap_bytes});
    n = 1;
    for (const auto& [type, address] : rows) {
        const uint32_t cfg = place(0x24), e = place(44);
        at(cfg + 0x18).s32(rate).u8(type);
        call(game::alFxNew, {e, cfg, heap});
        EXPECT_EQ(kalvo::read_u8(rdram, e + 0x24), n++) << "type " << int{type};
    }
}

TEST_F(ReverbTest, OnePullFoldsStoresRunsTheSectionAndCopiesTheResultToBothWetBuffers) {
    effect(1024, {{160, 320, 0x1000, 0x2000, 0x4000, 0, 0, 0}});
    // Far enough from both ends that no transfer wraps: the deepest tap starts 640 bytes back, at
    // byte 360, and the store ends at byte 1320 of 2048.
    const uint32_t input = base() + 1000;
    set_input(input);
    // Delays of 160 and 320 samples are 320 and 640 bytes behind the input.
    const uint32_t in_ptr = input - 320, out_ptr = input - 640;
    std::vector<AudioCommand> expected = head(input, 320);
    // The feed-forward mix has to be done and stored before the feedback mix, because the feedback
    // takes the output buffer with the feed-forward already in it.
    const std::vector<AudioCommand> section = {
        setbuff(0x000, 0, 320), load(in_ptr), setbuff(0, 0, 320),    // input tap into buffer 2
        setbuff(0x140, 0, 320), load(out_ptr), setbuff(0, 0, 320),   // output tap into buffer 1
        mixer(0x2000, 0x000, 0x140), setbuff(0, 0x140, 320), save(out_ptr),  // feed-forward, stored
        mixer(0x1000, 0x140, 0x000), setbuff(0, 0x000, 320), save(in_ptr),   // feedback, stored
        setbuff(0, 0x140, 320), save(out_ptr),                       // stored again: no modulation
        mixer(0x4000, 0x140, 0x800),
        audio_command(aop::dmemmove, 0, 0x800, (0x6C0u << 16) | 320)};
    expected.insert(expected.end(), section.begin(), section.end());
    EXPECT_EQ(pull(160), expected);
    // The source is pulled once, for the whole slice.
    EXPECT_EQ(source->counts, (std::vector<int32_t>{160}));
    EXPECT_EQ(word(0x18), input + 320);
}

TEST_F(ReverbTest, ATransferAcrossTheLinesEndSplitsAndContinuesFromBase) {
    effect(1024, {{0, 16, 0, 0, 0, 0, 0, 0}});
    // A slice is 320 bytes and 100 fit before the end, which leaves 220 to go on from the base.
    const uint32_t input = end() - 100;
    set_input(input);
    const std::vector<AudioCommand> got = pull(160);
    // Each split transfer ends by setting the full count of 320 again, so that commands after it
    // do not work on the length of the second part.
    const std::vector<AudioCommand> store = {setbuff(0, 0x6C0, 100), save(input), setbuff(0, 0x6C0 + 100, 220),
                                             save(base()), setbuff(0, 0, 320)};
    const std::vector<AudioCommand> input_tap = {setbuff(0x000, 0, 100), load(input), setbuff(0x064, 0, 220),
                                                 load(base()), setbuff(0, 0, 320)};
    // Guards the iterator ranges below. Commands 0 to 3 pull and fold the source, 4 to 8 store it,
    // 9 clears the collector and 10 to 14 load the input tap.
    ASSERT_GE(got.size(), 15u) << describe(got);
    EXPECT_EQ(std::vector<AudioCommand>(got.begin() + 4, got.begin() + 9), store);
    EXPECT_EQ(std::vector<AudioCommand>(got.begin() + 10, got.begin() + 15), input_tap);
    EXPECT_EQ(word(0x18), base() + 220) << "the input position wraps";
}

TEST_F(ReverbTest, AnInputAtTheLinesEndIsNotWrappedAndTheNextStoreStartsWithAnEmptyPart) {
    effect(240, {{0, 16, 0, 0, 0, 0, 0, 0}});
    // The line holds 240 samples, 480 bytes, so a slice of 320 bytes from 160 ends exactly on its
    // last byte.
    set_input(base() + 160);
    pull(160);
    ASSERT_EQ(word(0x18), end()) << "exactly at the end: kept";
    // The position equals the end, so the next store splits into 0 bytes there and the full 320
    // from the base. Wrapping the position earlier would change this list, though not where the
    // samples go.
    const std::vector<AudioCommand> got = pull(160);
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(std::vector<AudioCommand>(got.begin() + 4, got.begin() + 9),
              (std::vector<AudioCommand>{setbuff(0, 0x6C0, 0), save(end()), setbuff(0, 0x6C0, 320), save(base()),
                                         setbuff(0, 0, 320)}));
    EXPECT_EQ(word(0x18), base() + 320);
}

TEST_F(ReverbTest, AnInputTapAtThePreviousMarkerSwapsTheBuffersInsteadOfLoading) {
    effect(1024, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 8, 0, 0, 0, 0, 0, 0}});
    const uint32_t input = base() + 1000;
    set_input(input);
    // The first section's input tap lands on address 0, the marker it starts with.
    kalvo::write_u32(rdram, section(0), input / 2);
    const std::vector<AudioCommand> got = pull(16);
    // Collects the setbuff before each loadbuff, since it names the buffer being filled; the seven
    // commands of the head are skipped. Two sections have four taps between them, and the two
    // swaps leave two loads.
    std::vector<AudioCommand> loads;
    for (size_t i = 0; i + 1 < got.size(); ++i)
        if (got[i + 1].op() == aop::loadbuff && i >= 7) loads.push_back(got[i]);
    // Section 0: swapped, so its output tap goes to 0x000; section 1's input tap is
    // section 0's output position (input + 0), swapped back, output tap to 0x140.
    EXPECT_EQ(loads, (std::vector<AudioCommand>{setbuff(0x000, 0, 32), setbuff(0x140, 0, 32)})) << describe(got);
}

TEST_F(ReverbTest, ParameterIdsChangeOneFieldOfOneSection) {
    effect(1024, {{0, 64, 0, 0, 0, 0, 0, 0}, {8, 400, 0, 0, 0, 1, 1, 0x2000}});
    const uint32_t synth = place(76);  // the open synthesizer's output rate, which the rate change reads
    at(synth + 0x44).s32(22050);
    kalvo::write_u32(rdram, 0x800B3140, synth);
    const uint32_t value = place(4);
    // Ids run from 2 in groups of eight for each section, so 2 + 8 + k is field k of section 1.
    // The new value is passed by address.
    auto change = [&](uint32_t k, int32_t v) {
        at(value).s32(v);
        EXPECT_EQ(call_at(fx_param_hdl, {fx, 2 + 8 + k, value}).v0, 0u);
    };
    const uint32_t s = section(1);
    // Delays are rounded down to a multiple of 8: 0x1237 becomes 0x1230, and below 0x2345 becomes
    // 0x2340.
    change(0, 0x1237);
    EXPECT_EQ(kalvo::read_u32(rdram, s + 0x00), 0x1230u);
    change(1, 0x2345);
    EXPECT_EQ(kalvo::read_u32(rdram, s + 0x04), 0x2340u);
    // The gains are stored as 16 bits, so the upper half of the word is dropped.
    change(2, 0x12345678);
    EXPECT_EQ(kalvo::read_u16(rdram, s + 0x0A), 0x5678);
    change(3, 0x1111);
    EXPECT_EQ(kalvo::read_u16(rdram, s + 0x08), 0x1111);
    change(4, 0x2222);
    EXPECT_EQ(kalvo::read_u16(rdram, s + 0x0C), 0x2222);
    // The rate here is the open synthesizer's 22050, not the 32000 the effect was configured with.
    change(5, 7);
    EXPECT_EQ(kalvo::read_f32(rdram, s + 0x10), ((7.0f * k5) * 2.0f) / 22050.0f);
    // Uses the delays as changed above, 0x2340 - 0x1230 = 4368 samples, so those two changes must
    // come first.
    change(6, 9);
    EXPECT_EQ(kalvo::read_f32(rdram, s + 0x1C), (static_cast<float>(0x2340u - 0x1230u) * k6) * 9.0f);
    change(7, 0x1000);
    const uint32_t lp = kalvo::read_u32(rdram, s + 0x20);
    EXPECT_EQ(kalvo::read_s16(rdram, lp), 0x1000);
    EXPECT_EQ(kalvo::read_s16(rdram, lp + 0x02), 0x4000 - 0x800);
    // The halved cutoff 0x800 gives f = 2048 / 32768 = 0.0625, and its square times 32768 is 128.
    const double f = lp_d1 * 0x800;
    EXPECT_EQ(kalvo::read_s16(rdram, lp + 8 + 2 * 9), static_cast<int16_t>(static_cast<int32_t>(f * f * lp_d2)));
    // Section 0 is untouched, and a section without a low-pass ignores a cutoff.
    EXPECT_EQ(kalvo::read_u32(rdram, section(0) + 4), 64u);
    at(value).s32(0x1000);
    call_at(fx_param_hdl, {fx, 2 + 7, value});
    EXPECT_EQ(kalvo::read_u32(rdram, section(0) + 0x20), 0u);
}

TEST_F(ReverbTest, AnImpulseSentWetReturnsFourHundredSamplesLaterOnBothChannels) {
    lay_out_segment_for_library();
    effect(1024, {{0, 400, 0, 0, 0x4000, 0, 0, 0}});
    constexpr int16_t v = 10000;
    const uint32_t impulse = place(320), silence = place(320);
    at(impulse).s16(v);
    // The source puts the slice's wet input into both aux buffers.
    bool first = true;
    // Stands in for the source's pull routine: it takes the list pointer as its fifth argument,
    // writes two commands of 8 bytes for each buffer and returns the new end.
    const uint32_t loader = set_routine([&](uint8_t* rdram, kalvo_context* ctx) {
        uint32_t ptr = kalvo::arg_u32(rdram, ctx, 4);
        const uint32_t from = phys(first ? impulse : silence);
        for (uint32_t buffer : {0x6C0u, 0x800u}) {
            kalvo::write_u32(rdram, ptr, (aop::setbuff << 24) | buffer);
            kalvo::write_u32(rdram, ptr + 4, 320);
            kalvo::write_u32(rdram, ptr + 8, aop::loadbuff << 24);
            kalvo::write_u32(rdram, ptr + 12, from);
            ptr += 16;
        }
        kalvo::set_result_u32(ctx, ptr);
    });
    kalvo::write_u32(rdram, source->record + 4, loader);
    // Three slices of 160 samples reach sample 479; two would stop at 319, before the echo at 400.
    for (int slice = 0; slice < 3; ++slice) {
        // The list opens with a segment command of base 0, so that the physical addresses in the
        // commands are used as they are. The pull therefore writes from 8 bytes in, while the run
        // covers the list from its start.
        kalvo::write_u32(rdram, list_start, aop::segment << 24);
        kalvo::write_u32(rdram, list_start + 4, 0);
        const uint32_t e = call_at(fx_pull, {fx, position, 160, 0, list_start + 8}).v0;
        ASSERT_EQ(run_at(list_start, static_cast<int32_t>(e - list_start)), 1u);
        // The loader reads this flag on each call, so slices after the first are fed silence.
        first = false;
    }
    // Sample 400 is index 80 of the third slice: the fold of the impulse
    // (left x (1 - 0.2929) + right x 0.7071) through the section's gain of 1/2.
    const double fold = v * (32767.0 - 9597.0) / 32768.0 + v * 23170.0 / 32768.0;
    // Each side keeps 23170 / 32768 of 10000, which sums to about 14142; half of that is 7071.
    const double expected = fold * 0x4000 / 32768.0;
    auto wet = [&](uint32_t buffer, uint32_t i) { return dmem16(buffer_base + buffer + 2 * i); };
    EXPECT_NEAR(wet(0x800, 80), expected, 2.0);
    EXPECT_NEAR(wet(0x6C0, 80), expected, 2.0);
    // The samples on either side of the echo and at both ends of the slice must be exactly 0: with
    // no feedback, feed-forward or modulation the impulse stays one sample wide.
    for (uint32_t i : {0u, 79u, 81u, 159u}) EXPECT_EQ(wet(0x6C0, i), 0) << i;
}

}  // namespace
}  // namespace fh_test
