// Opening the library: the synthesizer, its filter chain and its pools.
#include <gtest/gtest.h>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

using ::testing::ExitedWithCode;

// Opens the library with different configurations and reads the resulting records straight from
// memory. The checks follow the links from the output filter through the main and aux buses to
// each physical voice, whose own chain runs from envelope mixer to resampler to load filter. They
// also cover the free lists, a second opening, closing, and a heap that runs out. Each test must
// call build_synth before it reads anything, because the addresses come from the synthesizer's own
// words.
class SynthNewTest : public LibraryTest {
protected:
    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
};

TEST_F(SynthNewTest, FourVoicesFeedTheAuxBusWhichIsTheMainBusOnlySource) {
    build_synth({.voices = 4, .updates = 3});
    EXPECT_EQ(word(0x800B3140), globals);
    const uint32_t main = synth_word(0x30), aux = synth_word(0x34), out = synth_word(0x38);
    // The output filter pulls the main bus, which has the aux bus as its one source.
    EXPECT_EQ(word(out), main);
    EXPECT_EQ(word(main + 0x14), 1u);
    EXPECT_EQ(word(word(main + 0x1C)), aux);
    ASSERT_EQ(word(aux + 0x14), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t v = pvoice(i);
        // A physical voice is 220 bytes and holds its filters inside itself: load filter at +0x10,
        // resampler at +0x58 and envelope mixer at +0x8C. The following checks use these offsets.
        EXPECT_EQ(v, pvoice(0) + 220u * static_cast<uint32_t>(i)) << "the aux bus's sources in voice order";
        EXPECT_EQ(word(v + 0x0C), v + 0x8C) << "updates go to the envelope mixer";
        EXPECT_EQ(word(v + 0x8C), v + 0x58) << "the mixer pulls the resampler";
        EXPECT_EQ(word(v + 0x58), v + 0x10) << "the resampler pulls the load filter";
        // The load filter has no source, so the chain ends here. The zero at +0x08 below means
        // that no virtual voice owns this one yet.
        EXPECT_EQ(word(v + 0x10), 0u);
        EXPECT_EQ(word(v + 0x08), 0u);
        EXPECT_EQ(word(v + 0x10 + 0x34), 0x5151u) << "the DMA set-up filled the filter's state";
    }
    // Both free lists start with their last record.
    EXPECT_EQ(list_members(globals + 0x04), (std::vector<uint32_t>{pvoice(3), pvoice(2), pvoice(1), pvoice(0)}));
    EXPECT_TRUE(list_members(globals + 0x0C).empty());
    EXPECT_TRUE(list_members(globals + 0x14).empty());
    const std::vector<uint32_t> params = list_members(globals + 0x2C);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0], params[2] + 56);
    EXPECT_EQ(params[1], params[2] + 28);

    struct Row {
        uint32_t offset, want;
    };
    // The time at +0x1C, which stamps posted updates, starts at 0, and the client list at +0x00
    // starts empty.
    for (const Row r : {Row{0x00, 0}, Row{0x1C, 0}, Row{0x20, 0}, Row{0x28, heap}, Row{0x3C, 4}, Row{0x40, 1},
                        Row{0x44, 32000}, Row{0x48, 160}}) {
        EXPECT_EQ(synth_word(r.offset), r.want) << "synthesizer +0x" << std::hex << r.offset;
    }
}

TEST_F(SynthNewTest, FiltersCarryTheirTypesAndRoutines) {
    build_synth({.voices = 1});
    const uint32_t v = pvoice(0);
    struct Row {
        const char* filter;
        uint32_t record, pull, param, type;
    };
    // Every filter begins with the same header: source at +0, pull routine at +4, parameter
    // routine at +8 and type at +0x10. One loop can therefore check buses and voice filters alike.
    const Row rows[] = {
        {"output", synth_word(0x38), 0x002C2000, 0x00299688, 3},
        {"main bus", synth_word(0x30), 0x002C2010, 0x00298750, 7},
        {"aux bus", synth_word(0x34), 0x002C2020, 0x002970FC, 6},
        {"resampler", v + 0x58, 0x002C2030, 0x00298940, 1},
        {"envelope mixer", v + 0x8C, 0x002C2040, 0x002983D0, 4},
        {"load filter", v + 0x10, 0x002A12C0, 0x002A1C94, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.filter);
        EXPECT_EQ(word(r.record + 4), r.pull);
        EXPECT_EQ(word(r.record + 8), r.param);
        EXPECT_EQ(word(r.record + 0x10), r.type);
    }
    // A new resampler starts at the game's initial ratio, a mixer stopped at volume 1.
    EXPECT_EQ(kalvo::read_f32(rdram, v + 0x58 + 0x18), 1.0f);
    EXPECT_EQ(word(v + 0x58 + 0x24), 1u);
    EXPECT_EQ(kalvo::read_s16(rdram, v + 0x8C + 0x1A), 1);
    EXPECT_EQ(word(v + 0x8C + 0x48), 0u);
}

TEST_F(SynthNewTest, ASecondInitAllocatesNothingAndChangesNothing) {
    build_synth({.voices = 4});
    const uint32_t used = kalvo::read_u32(rdram, heap + 4);
    // A second block with its own address shows whether the repeated call fills it in. Its main
    // bus word must stay 0 and the global pointer must still name the first block.
    const uint32_t other = globals + 0x100;
    call(game::alInit, {other, config});
    EXPECT_EQ(kalvo::read_u32(rdram, heap + 4), used);
    EXPECT_EQ(word(0x800B3140), globals);
    EXPECT_EQ(word(other + 0x30), 0u);
    // Closing forgets the clients and clears the word; a close while closed does nothing.
    add_client([](Client&) { return 1000; });
    // The client list is empty after opening, so a client has to be added first for the zero at
    // +0x00 to prove that closing cleared it.
    call(game::alClose, {globals});
    EXPECT_EQ(word(0x800B3140), 0u);
    EXPECT_EQ(synth_word(0x00), 0u);
}

TEST_F(SynthNewTest, NoVoicesAndNoUpdatesGiveEmptyLists) {
    // Both counts at zero check that the set-up loops run no times and leave no stray record in a
    // list.
    build_synth({.voices = 0, .updates = 0});
    EXPECT_TRUE(list_members(globals + 0x04).empty());
    EXPECT_TRUE(list_members(globals + 0x2C).empty());
    EXPECT_EQ(word(synth_word(0x34) + 0x14), 0u);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the name should keep
// that ending.
class SynthNewDeathTest : public SynthNewTest {
protected:
    void build_small() { build_synth({.voices = 4, .heap_length = 1024}); }
};

TEST_F(SynthNewDeathTest, AHeapTooSmallForTheVoicesEndsTheProgramNamingTheHeap) {
    // In this style the child process runs the test again from its start up to the statement. If
    // the small heap were accepted, exit(0) would end the child with the wrong code and fail the
    // test. The 880 bytes of voices alone would fit in 1024; they fail because the earlier
    // allocations leave less than that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 1024 bytes hold the filters and buses but not 4 x 220 bytes of voices.
    EXPECT_EXIT((build_small(), std::exit(0)), ExitedWithCode(1),
                "The audio heap at 0x80180200 \\(1024 bytes\\) has no room for the physical voices \\(880 bytes\\) in "
                "alSynNew\\.\n.*Exiting with exit status '1'\\. Function alSynNew");
}

}  // namespace
}  // namespace fh_test
