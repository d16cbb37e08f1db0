/*
 * Checks the name tables through which exports and events are looked up: plain functions, extended
 * functions that also take a mod index, and numbered events. Each test registers names and then
 * looks them up, comparing function pointers or indices without calling the functions. State
 * carries over between tests in the same process, so the event test's opening checks need a
 * process where no event has been registered yet.
 */
#include <gtest/gtest.h>

#include <string>

#include "kalvo/exports.h"
#include "kalvo/sections.h"

namespace {

// Each N gives a function with a different body and therefore its own address, which lets a
// pointer comparison tell which registration was found.
template <uint32_t N>
void plain(uint8_t*, kalvo_context* ctx) {
    ctx->r2 = N;
}
template <uint32_t N>
void extended(uint8_t*, kalvo_context* ctx, uint64_t mod_index) {
    ctx->r2 = N + mod_index;
}

// The export tables are process-wide and never cleared, so every name here is
// unique to this file.
TEST(BaseExportsTest, PlainAndExtendedTablesAreSeparate) {
    kalvo::add_base_export("exports_test_alloc", plain<1>);
    kalvo::add_extended_base_export("exports_test_get_config_u32", extended<2>);

    EXPECT_EQ(kalvo::find_base_export("exports_test_alloc"), &plain<1>);
    EXPECT_EQ(kalvo::find_extended_base_export("exports_test_alloc"), nullptr);
    EXPECT_EQ(kalvo::find_base_export("exports_test_get_config_u32"), nullptr);
    EXPECT_EQ(kalvo::find_extended_base_export("exports_test_get_config_u32"), &extended<2>);

    // Exact, case-sensitive names.
    EXPECT_EQ(kalvo::find_base_export("Exports_test_alloc"), nullptr);
    EXPECT_EQ(kalvo::find_base_export("exports_test_alloc "), nullptr);
    EXPECT_EQ(kalvo::find_base_export(""), nullptr);
}

TEST(BaseExportsTest, FirstRegistrationWins) {
    kalvo::add_base_export("exports_test_twice", plain<3>);
    kalvo::add_base_export("exports_test_twice", plain<4>);
    EXPECT_EQ(kalvo::find_base_export("exports_test_twice"), &plain<3>);

    kalvo::add_extended_base_export("exports_test_ext_twice", extended<5>);
    kalvo::add_extended_base_export("exports_test_ext_twice", extended<6>);
    EXPECT_EQ(kalvo::find_extended_base_export("exports_test_ext_twice"), &extended<5>);
}

TEST(BaseExportsTest, BaseExportsNamePatchFunctionsByAddress) {
    // The second field is an offset from the section address: 0x8F300000 + 0x20 = 0x8F300020
    // resolves to plain<8>, while 0x10 matches neither function's start.
    kalvo::SectionFunction functions[2] = {{plain<7>, 0x0, 8}, {plain<8>, 0x20, 8}};
    kalvo::CodeSection patches[1] = {{0x3000, 0x8F300000, 0x40, functions, 2, nullptr, 0, 0, 0}};
    kalvo::register_base_patches(nullptr, 0, patches, 1);
    // The null name ends the list. The entry behind it has a valid address, plain<7> at offset 0,
    // so only the terminator can keep it from being exported.
    const kalvo::BaseExport list[] = {
        {"exports_test_patch_a", 0x8F300020},
        {"exports_test_patch_missing", 0x8F300010},  // no function there: not exported
        {nullptr, 0},
        {"exports_test_after_end", 0x8F300000},
    };
    kalvo::register_base_exports(list);
    // Replaces the patch table before the local arrays go out of scope. The lookup of plain<8>
    // below still succeeds, so exports must be resolved at registration.
    kalvo::register_base_patches(nullptr, 0, nullptr, 0);

    EXPECT_EQ(kalvo::find_base_export("exports_test_patch_a"), &plain<8>);
    EXPECT_EQ(kalvo::find_base_export("exports_test_patch_missing"), nullptr);
    EXPECT_EQ(kalvo::find_base_export("exports_test_after_end"), nullptr);
}

// One test, because the event table can only grow: first the program's state
// (no base events), then a registration.
TEST(BaseEventsTest, EmptyUntilRegisteredThenNumberedInOrder) {
    EXPECT_EQ(kalvo::get_base_event_count(), 0u);
    EXPECT_EQ(kalvo::find_base_event("on_frame"), -1);
    EXPECT_EQ(kalvo::find_base_event(""), -1);

    const char* const first[] = {"on_frame", "on_level", "on_frame", nullptr};
    kalvo::register_base_events(first);
    const char* const second[] = {"on_save", nullptr};
    // Numbering continues across calls: the repeated name used no index, so on_save gets 2.
    kalvo::register_base_events(second);

    EXPECT_EQ(kalvo::find_base_event("on_frame"), 0);  // the repeat kept its first index
    EXPECT_EQ(kalvo::find_base_event("on_level"), 1);
    EXPECT_EQ(kalvo::find_base_event("on_save"), 2);
    EXPECT_EQ(kalvo::get_base_event_count(), 3u);
    EXPECT_EQ(kalvo::find_base_event("On_frame"), -1);
}

}  // namespace
