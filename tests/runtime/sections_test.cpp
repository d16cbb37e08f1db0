#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "function_lookup.h"
#include "kalvo/sections.h"
#include "support/console_memory.h"

namespace sections_test {

using ::testing::ExitedWithCode;

::testing::Matcher<const std::string&> exactly(const std::string& text) { return ::testing::Eq(text); }

// Distinct bodies, so no two of them can be folded into one address.
template <uint32_t N>
void marker(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = N;
}

// The program's two sections (ROM offset, console address, size), with a few
// functions each, registered in reverse ROM order so that reset has to sort them.
class CodeSectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kalvo::register_code_sections({sections, 2, 2}, {overlays, 1});
        kalvo::reset_code_sections();
    }
    // The runtime keeps pointers into the fixture; leave nothing registered.
    void TearDown() override {
        kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
        kalvo::reset_code_sections();
    }

    kalvo::SectionFunction s0_functions[3] = {
        {marker<1>, 0x128, 0x40},
        {marker<2>, 0x300, 0x20},
        {marker<3>, 0xC1BF0, 0x10},  // the last 16 bytes of section 0
    };
    kalvo::SectionFunction s1_functions[2] = {
        {marker<11>, 0x0, 0x80},
        {marker<12>, 0x16F00, 0x10},
    };
    kalvo::CodeSection sections[2] = {
        {0xC4000, 0x00400000, 0x16F10, s1_functions, 2, nullptr, 0, 1, 0},
        {0x1000, 0x00200400, 0xC1C00, s0_functions, 3, nullptr, 0, 0, 0},
    };
    uint32_t overlays[1] = {0xFFFFFFFF};
};

using CodeSectionsDeathTest = CodeSectionsTest;

TEST_F(CodeSectionsTest, ResetSortsByRomOffsetAndRecordsEachVram) {
    EXPECT_EQ(kalvo::section_vram_at(0), 0x00200400u);
    EXPECT_EQ(kalvo::section_vram_at(1), 0x00400000u);
    const auto& by_rom = kalvo::section_by_rom_map();
    ASSERT_EQ(by_rom.size(), 2u);
    EXPECT_EQ(by_rom.at(0x1000), 0);
    EXPECT_EQ(by_rom.at(0xC4000), 1);
    uint32_t* table = kalvo::section_addresses();
    EXPECT_EQ(table[0], 0x00200400u);
    EXPECT_EQ(table[1], 0x00400000u);
    EXPECT_EQ(kalvo::section_relocations_at(1).size, 0u);
    EXPECT_EQ(kalvo::section_relocations_at(2).data, nullptr);
    EXPECT_EQ(kalvo::section_reserved_at(0), 0u);
}

TEST_F(CodeSectionsDeathTest, LookupMissNamesTheAddressAndExits) {
    EXPECT_EXIT(kalvo::get_function(0x00200528), ExitedWithCode(1),
                exactly("Failed to find function at 0x00200528\n"));
    kalvo::load_code_sections(0x1000, 0x00200400, 0xC1C00);
    EXPECT_EQ(kalvo::get_function(0x00200528), &marker<1>);
    // Section 0 has no function at its first byte.
    EXPECT_EXIT(kalvo::get_function(0x00200400), ExitedWithCode(1),
                exactly("Failed to find function at 0x00200400\n"));
}

TEST_F(CodeSectionsTest, OneRangeLoadsEverySectionWhollyInsideIt) {
    // Section 1 ends at ROM offset 0xDAF10, inside [0x1000, 0x101000).
    kalvo::load_code_sections(0x1000, 0x80000400, 0x100000);
    EXPECT_EQ(kalvo::get_function(0x80000528), &marker<1>);
    EXPECT_EQ(kalvo::get_function(0x80000400 + 0xC1BF0), &marker<3>);
    EXPECT_EQ(kalvo::get_function(0x800C3400), &marker<11>);
    EXPECT_EQ(kalvo::get_function(0x800C3400 + 0x16F00), &marker<12>);
    EXPECT_EQ(kalvo::section_addresses()[0], 0x80000400u);
    EXPECT_EQ(kalvo::section_addresses()[1], 0x800C3400u);
}

TEST_F(CodeSectionsDeathTest, RangeOneByteShortLoadsNothing) {
    kalvo::load_code_sections(0x1000, 0x80000400, 0xC1BFF);
    EXPECT_EQ(kalvo::section_addresses()[0], 0x00200400u);
    EXPECT_EQ(kalvo::section_addresses()[1], 0x00400000u);
    EXPECT_EXIT(kalvo::get_function(0x80000528), ExitedWithCode(1),
                exactly("Failed to find function at 0x80000528\n"));
    // A range that starts inside a section does not load it either.
    kalvo::load_code_sections(0x1004, 0x80000404, 0x100000);
    EXPECT_EQ(kalvo::section_addresses()[0], 0x00200400u);
    EXPECT_EQ(kalvo::section_addresses()[1], 0x80000404u + (0xC4000 - 0x1004));
}

TEST_F(CodeSectionsTest, SecondLoadElsewhereKeepsTheFirst) {
    kalvo::load_code_sections(0x1000, 0x80000400, 0xC1C00);
    kalvo::load_code_sections(0x1000, 0x00200400, 0xC1C00);
    EXPECT_EQ(kalvo::get_function(0x80000528), &marker<1>);
    EXPECT_EQ(kalvo::get_function(0x00200528), &marker<1>);
    EXPECT_EQ(kalvo::get_function(0x00200700), &marker<2>);
    // The address table records the most recent load.
    EXPECT_EQ(kalvo::section_addresses()[0], 0x00200400u);
}

TEST_F(CodeSectionsDeathTest, UnloadTakesOnlySectionsWhollyInsideTheRange) {
    kalvo::load_code_sections(0x1000, 0x80000400, 0xC1C00);
    kalvo::load_code_sections(0xC4000, 0x00400000, 0x16F10);
    // [0x00300000, 0x00400000) ends exactly where section 1 starts.
    kalvo::unload_code_sections(0x00300000, 0x100000);
    EXPECT_EQ(kalvo::get_function(0x00400000), &marker<11>);
    // [0x00416F10, ...) starts exactly where section 1 ends.
    kalvo::unload_code_sections(0x00416F10, 0x1000);
    EXPECT_EQ(kalvo::get_function(0x00416F00), &marker<12>);
    EXPECT_EQ(kalvo::section_addresses()[1], 0x00400000u);

    kalvo::unload_code_sections(0x80000000, 0x200000);
    EXPECT_EQ(kalvo::section_addresses()[0], 0x00200400u);  // back to its vram
    EXPECT_EQ(kalvo::get_function(0x00400000), &marker<11>);
    EXPECT_EXIT(kalvo::get_function(0x80000528), ExitedWithCode(1),
                exactly("Failed to find function at 0x80000528\n"));
    EXPECT_EXIT(kalvo::get_function(0x80000400 + 0xC1BF0), ExitedWithCode(1),
                exactly("Failed to find function at 0x800C1FF0\n"));
}

TEST_F(CodeSectionsTest, UnloadOfOneLoadKeepsTheOthersInOrder) {
    kalvo::load_code_sections(0x1000, 0x80000400, 0xC1C00);  // pair 0
    kalvo::load_code_sections(0x1000, 0x00200400, 0xC1C00);  // pair 1
    kalvo::load_code_sections(0xC4000, 0x00400000, 0x16F10);  // pair 2
    kalvo::unload_code_sections(0x80000000, 0x100000);
    // The pairs that moved up are still found and still unloadable.
    EXPECT_EQ(kalvo::get_function(0x00200528), &marker<1>);
    EXPECT_EQ(kalvo::get_function(0x00416F00), &marker<12>);
    kalvo::unload_code_sections(0x00400000, 0x16F10);
    EXPECT_EQ(kalvo::get_function(0x00200528), &marker<1>);
    kalvo::load_code_sections(0xC4000, 0x80400000, 0x16F10);
    EXPECT_EQ(kalvo::get_function(0x80400000), &marker<11>);
}

TEST_F(CodeSectionsDeathTest, PartialUnloadEndsTheProcess) {
    kalvo::load_code_sections(0x1000, 0x00200400, 0xC1C00);
    EXPECT_EXIT(kalvo::unload_code_sections(0x00200400, 0x1000), ExitedWithCode(1),
                exactly("Cannot partially unload section\n"
                        "  rom: 0x00001000 size: 0x000C1C00 loaded_addr: 0x00200400\n"
                        "  unloaded_ram: 0x00200400 unloaded_size : 0x00001000\n"));
    // A range that starts inside the section and runs past its end cuts it too.
    EXPECT_EXIT(kalvo::unload_code_sections(0x00201000, 0x200000), ExitedWithCode(1),
                ::testing::HasSubstr("loaded_addr: 0x00200400\n  unloaded_ram: 0x00201000"));
}

TEST_F(CodeSectionsTest, FunctionsBySectionAndOffset) {
    EXPECT_EQ(kalvo::get_section_function(0, 0x128), &marker<1>);
    EXPECT_EQ(kalvo::get_section_function(1, 0x16F00), &marker<12>);
    EXPECT_EQ(kalvo::get_section_function(0, 0x12C), nullptr);      // inside a function
    EXPECT_EQ(kalvo::get_section_function(1, 0x16F10), nullptr);    // past the end
    EXPECT_EQ(kalvo::get_section_function(2, 0x0), nullptr);        // no such section

    kalvo::SectionFunction entry{};
    ASSERT_TRUE(kalvo::find_section_function_entry(0, 0x300, &entry));
    EXPECT_EQ(entry.function, &marker<2>);
    EXPECT_EQ(entry.offset, 0x300u);
    EXPECT_EQ(entry.mips_size, 0x20u);
    EXPECT_FALSE(kalvo::find_section_function_entry(0, 0x304, &entry));
    EXPECT_FALSE(kalvo::find_section_function_entry(7, 0x300, &entry));

    // By the section's ROM offset and a console address inside its vram range.
    EXPECT_EQ(kalvo::function_at_section_rom(0xC4000, 0x00400000), &marker<11>);
    EXPECT_EQ(kalvo::function_at_section_rom(0x1000, 0x002006F0), nullptr);
    EXPECT_EQ(kalvo::function_at_section_rom(0x1000, 0x00200700), &marker<2>);
    EXPECT_EQ(kalvo::function_at_section_rom(0x2000, 0x00200700), nullptr);
}

// Manual patch symbols are process-wide and never cleared, so each address is
// registered once in this executable.
TEST(ManualPatchSymbolsTest, FoundOnlyThroughTheManualPosition) {
    EXPECT_EQ(kalvo::get_section_function(kalvo::manual_patch_section, 0x8F000010), nullptr);
    const kalvo::ManualPatchSymbol list[] = {
        {0x8F000010, marker<21>},
        {0x8F000020, marker<22>},
        {0, nullptr},
    };
    kalvo::register_manual_patch_symbols(list);
    EXPECT_EQ(kalvo::get_section_function(0xFFFE, 0x8F000010), &marker<21>);
    EXPECT_EQ(kalvo::get_section_function(0xFFFE, 0x8F000020), &marker<22>);
    EXPECT_EQ(kalvo::get_section_function(0xFFFE, 0x8F000030), nullptr);
    EXPECT_EQ(kalvo::get_section_function(0xFFFE, 0x80000010), nullptr);
    EXPECT_EQ(kalvo::get_section_function(0xFFFD, 0x8F000010), nullptr);
}

TEST(ManualPatchSymbolsDeathTest, DuplicateAddressIsFatal) {
    const kalvo::ManualPatchSymbol list[] = {
        {0x8F0000F0, marker<23>},
        {0x8F0000F0, marker<24>},
        {0, nullptr},
    };
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            kalvo::register_manual_patch_symbols(list);
        },
        ExitedWithCode(1),
        exactly("Duplicate manual patch symbol address: 8F0000F0\n"
                "Duplicate manual patch symbol address (syms.ld)!\n"
                "Exiting with exit status '1'. Function kalvo::overlays::register_manual_patch_symbols, "
                "at file lib/Tarsel/libkalvo/src/overlays:327\n"));
}

// The base patch set is process-wide; each test leaves it empty again.
class BasePatchTest : public fh_test::ConsoleMemoryTest {
protected:
    void TearDown() override {
        kalvo::register_base_patches(nullptr, 0, nullptr, 0);
        kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
        kalvo::reset_code_sections();
    }
};

TEST_F(BasePatchTest, WithoutPatchesEverythingIsEmpty) {
    EXPECT_EQ(kalvo::get_patch_section_vram(0), 0xFFFFFFFFu);
    EXPECT_EQ(kalvo::get_patch_section_rom(0), 0xFFFFFFFFu);
    EXPECT_EQ(kalvo::patch_section_function_at(0, 0), nullptr);
    EXPECT_EQ(kalvo::patch_section_relocations_at(0).size, 0u);
    EXPECT_TRUE(kalvo::patch_section_map().empty());
    EXPECT_EQ(kalvo::base_patch_data().size, 0u);
    EXPECT_TRUE(kalvo::collect_patched_functions().empty());
    at(0x80001000).u32(0xA1A2A3A4);
    kalvo::write_base_patch_data(rdram, 0x80001000);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001000), 0xA1A2A3A4u);
}

TEST_F(BasePatchTest, PatchSectionsFeedTheLookupAndTheAccessors) {
    kalvo::SectionFunction patch_functions[2] = {{marker<31>, 0x0, 8}, {marker<32>, 0x10, 8}};
    kalvo::CodeSection patches[2] = {
        {0x2000, 0x8F100000, 0x20, patch_functions, 2, nullptr, 0, 0, 0},
        {0x2000, 0x8F200000, 0x20, patch_functions, 1, nullptr, 0, 0, 0},  // same ROM offset
    };
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    kalvo::register_base_patches(data, sizeof(data), patches, 2);

    EXPECT_EQ(kalvo::get_patch_section_vram(1), 0x8F200000u);
    EXPECT_EQ(kalvo::get_patch_section_rom(0), 0x2000u);
    EXPECT_EQ(kalvo::get_patch_section_vram(2), 0xFFFFFFFFu);
    EXPECT_EQ(kalvo::patch_section_map().at(0x2000), 0);  // the first index keeps the key
    EXPECT_EQ(kalvo::patch_section_function_at(0, 1), &patch_functions[1]);
    EXPECT_EQ(kalvo::patch_section_function_at(1, 1), nullptr);
    kalvo::SectionFunction entry{};
    EXPECT_TRUE(kalvo::find_patch_section_function(0, 0x10, &entry));
    EXPECT_EQ(entry.function, &marker<32>);
    EXPECT_FALSE(kalvo::find_patch_section_function(0, 0x20, &entry));

    // Bytes land one by one under the byte rule, from an unaligned address.
    at(0x80001000).u32(0xEEEEEEEE).u32(0xEEEEEEEE);
    kalvo::write_base_patch_data(rdram, 0x80001001);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001000), 0xEE010203u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80001004), 0x0405EEEEu);

    // A reset enters the patch functions at their patch addresses.
    kalvo::SectionFunction game_functions[2] = {{marker<32>, 0x40, 8}, {marker<33>, 0x80, 8}};
    kalvo::CodeSection game[1] = {{0x1000, 0x00200400, 0x100, game_functions, 2, nullptr, 0, 0, 0}};
    kalvo::register_code_sections({game, 1, 1}, {nullptr, 0});
    kalvo::reset_code_sections();
    EXPECT_EQ(kalvo::get_function(0x8F100010), &marker<32>);
    EXPECT_EQ(kalvo::get_function(0x8F200000), &marker<31>);

    // Only game functions that also stand in a patch section, with their place there.
    auto patched = kalvo::collect_patched_functions();
    ASSERT_EQ(patched.size(), 1u);
    ASSERT_EQ(patched.count(&marker<32>), 1u);
    EXPECT_EQ(patched.at(&marker<32>).patch_section, 0);
    EXPECT_EQ(patched.at(&marker<32>).function_number, 1u);
}

// ---- the open-addressing lookup -------------------------------------------------------

kalvo_func fake_function(uint32_t n) { return reinterpret_cast<kalvo_func>(static_cast<uintptr_t>(n + 1) * 16); }

// Runs random inserts, erases and finds on the lookup and on a map model,
// comparing every result and, every 256 operations, every key.
void run_against_model(const std::vector<uint32_t>& keys, int ops, int insert_weight, int erase_weight,
                       std::mt19937& rng) {
    kalvo::FunctionLookup lookup;
    std::unordered_map<uint32_t, kalvo_func> model;
    const int total_weight = insert_weight + erase_weight + 2;
    for (int op = 0; op < ops; ++op) {
        const uint32_t k = keys[rng() % keys.size()];
        const int dice = static_cast<int>(rng() % total_weight);
        if (dice < insert_weight) {
            kalvo_func f = fake_function(static_cast<uint32_t>(op));
            lookup.insert(k, f);
            model[k] = f;
        } else if (dice < insert_weight + erase_weight) {
            lookup.erase(k);
            model.erase(k);
        } else {
            auto it = model.find(k);
            ASSERT_EQ(lookup.find(k), it == model.end() ? nullptr : it->second) << "op " << op << " key " << k;
        }
        ASSERT_EQ(lookup.size(), model.size()) << "op " << op;
        if (op % 256 == 255) {
            for (uint32_t a : keys) {
                auto it = model.find(a);
                ASSERT_EQ(lookup.find(a), it == model.end() ? nullptr : it->second) << "op " << op << " key " << a;
            }
        }
    }
}

TEST(FunctionLookupTest, EraseInsideProbeRunsMatchesAMapModel) {
    std::mt19937 rng(20261214);
    // 511 keys never make the first table (1024 slots) grow, so it stays just
    // under half full: long probe runs, some across the table's wrap-around,
    // that erase has to close up. Many random key sets, so runs fall everywhere.
    for (int set = 0; set < 60; ++set) {
        SCOPED_TRACE(set);
        std::vector<uint32_t> keys;
        std::set<uint32_t> unique;
        while (keys.size() < 511) {
            uint32_t k = static_cast<uint32_t>(rng()) & ~3u;
            if (unique.insert(k).second) keys.push_back(k);
        }
        run_against_model(keys, 6000, 3, 1, rng);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(FunctionLookupTest, ClusteredAddressesThroughGrowthMatchAMapModel) {
    std::mt19937 rng(42);
    struct Pool {
        uint32_t base, count, stride;
    };
    const Pool pools[] = {
        {0x80000400, 3000, 4},        // word-aligned code addresses, several growths
        {0x00000000, 4000, 0x10000},  // only high bits differ
    };
    for (const Pool& pool : pools) {
        SCOPED_TRACE(pool.base);
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < pool.count; ++i) keys.push_back(pool.base + pool.stride * i);
        run_against_model(keys, 40000, 2, 1, rng);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(FunctionLookupTest, GrowsAndClearsWithoutLosingEntries) {
    kalvo::FunctionLookup lookup;
    for (uint32_t i = 0; i < 10000; ++i) lookup.insert(0x80000000 + 4 * i, fake_function(i));
    EXPECT_EQ(lookup.size(), 10000u);
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(lookup.find(0x80000000 + 4 * i), fake_function(i)) << i;
    EXPECT_EQ(lookup.find(0x80000000 + 4 * 10000), nullptr);
    // Address 0 is an ordinary key.
    lookup.insert(0, fake_function(99));
    EXPECT_EQ(lookup.find(0), fake_function(99));
    // Replacing keeps one entry.
    lookup.insert(0x80000000, fake_function(7));
    EXPECT_EQ(lookup.find(0x80000000), fake_function(7));
    EXPECT_EQ(lookup.size(), 10001u);
    lookup.erase(0x12345678);  // absent: nothing changes
    EXPECT_EQ(lookup.size(), 10001u);
    lookup.clear();
    EXPECT_EQ(lookup.size(), 0u);
    EXPECT_EQ(lookup.find(0x80000004), nullptr);
    lookup.insert(0x80000004, fake_function(1));
    EXPECT_EQ(lookup.find(0x80000004), fake_function(1));
}

}  // namespace
