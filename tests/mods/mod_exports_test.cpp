/*
 * Calls the runtime's exports for mods as a mod's code would, with arguments in console registers
 * and results in v0 or f0, and checks the registers, console memory and heap use afterwards. A
 * test writes a name into console memory and goes through the fixture's call, which finds the
 * export by name and, for the exports that need to know their caller, passes the index of one
 * registered mod, "extra". That mod lives in the process-wide registry and is added once, so
 * option values set by one test stay for the next, while the heap is set up anew before each test.
 * Tests that fill memory outside their scratch words clear it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "kalvo/exports.h"
#include "kalvo/game.h"
#include "kalvo/mod_access.h"
#include "kalvo/mods/mod_exports.h"
#include "kalvo/mods/mod_heap.h"
#include "kalvo/save.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace mod_exports_test {

namespace fs = std::filesystem;
using namespace kalvo;

// The two scratch areas are 0x100 bytes apart, so a text here must stay under 256 bytes with its
// terminator to leave the words alone. Both lie below the heap, which starts at 0x81000000.
constexpr uint32_t text_at = 0x80100000;
constexpr uint32_t words_at = 0x80100100;

// One mod "extra" in the runtime's registry, with an option of each type and a
// declared dependency "dep".
uint64_t extra_index() {
    // The static initialiser runs once, at the first call from whichever test comes first, so the
    // mod is never added twice.
    static const uint64_t index = [] {
        std::lock_guard lock(mod_context_mutex());
        mods::ModRegistry& registry = mod_registry();
        mods::ModDescriptor mod;
        mod.mod_id = "extra";
        mod.display_name = "Extra";
        mod.mod_path = "/mods/extra.kvd";
        mod.game_ids = {"fh"};
        mod.version = ProjectVersion{3, 14, 15, "-beta"};
        mod.dependencies = {mods::ModDependency{"dep", ProjectVersion{1, 0, 0, ""}, false}};
        // The map gives the position in the dependencies list, so it has to agree with the line
        // above: "dep" is entry 0.
        mod.dependencies_by_id["dep"] = 0;
        config::Config options;
        // The range leaves room for 1e12, a value beyond 32 bits that the conversion test stores.
        options.add_number_option("n", "N", "", -1e13, 1e13, 0.1, 1, false, 0, false);
        options.add_enum_option("e", "E", "", {{0, "a", "A"}, {1, "b", "B"}, {2, "c", "C"}, {3, "d", "D"}}, 0, false);
        options.add_string_option("s", "S", "", "", false);
        options.add_bool_option("b", "B", "", true, false);
        // The count before the add becomes the new record's index; holding the mutex over both
        // steps keeps another add from coming between.
        const uint64_t at = registry.mod_count();
        registry.add_mod_record(std::move(mod), std::move(options), {}, {});
        return at;
    }();
    return index;
}

void set_option(const std::string& id, const config::OptionValue& value) {
    const uint64_t index = extra_index();  // before the lock, which its first call takes
    std::lock_guard lock(mod_context_mutex());
    // Straight into the record: the test keeps the config-saving thread out.
    mod_registry().record_at(index).config.store_value(id, value);
}

class ModExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = fh_test::console_memory();
        mods::register_heap_exports();
        mods::register_mod_api_exports();
        testing::internal::CaptureStdout();
        // A new heap for each test lets allocated() start from 0. Standard output is captured
        // around it because the set-up prints a line.
        mods::setup_mod_heap(rdram, 0x81000000);
        testing::internal::GetCapturedStdout();
    }

    void put_text(const char* text) { fh_test::BeWriter(rdram, text_at).text(text); }
    // Sets r4 alone; the rest of ctx carries over from call to call. Tests rely on that to pass r5
    // and r6 beforehand and to see whether an export left r2 alone. A name in neither table fails
    // the assertion, which ends this function but not the test that called it.
    void call(const char* name, uint64_t a0 = 0) {
        ctx.r4 = a0;
        if (kalvo_func plain = find_base_export(name)) return plain(rdram, &ctx);
        kalvo_extended_func extended = find_extended_base_export(name);
        ASSERT_NE(extended, nullptr) << name;
        extended(rdram, &ctx, extra_index());
    }
    uint32_t v0_address() const {
        // A 32-bit result must arrive sign-extended: 0x81000010 needs 0xFFFFFFFF in the upper
        // half, an address below 0x80000000 needs 0.
        EXPECT_EQ(ctx.r2 >> 32, ctx.r2 & 0x80000000u ? 0xFFFFFFFFu : 0u);
        return static_cast<uint32_t>(ctx.r2);
    }
    std::string text_from_v0() { return mods::read_console_string(rdram, ctx.r2); }
    uint32_t allocated() { return mods::mod_heap_get_diagnostics(mods::current_mod_heap(rdram)).allocated; }

    uint8_t* rdram = nullptr;
    kalvo_context ctx{};
};

TEST_F(ModExportsTest, AllocAndFreeHandOutConsoleAddresses) {
    // A stale value, so that the 0 expected next must have been written by the export.
    ctx.r2 = 77;
    call("kalvo_alloc", 0);
    EXPECT_EQ(ctx.r2, 0u);
    call("kalvo_alloc", 100);
    const uint32_t block = v0_address();
    EXPECT_GE(block, 0x81000000u);
    EXPECT_EQ(ctx.r2 >> 32, 0xFFFFFFFFu);
    // The 100 bytes and a 16-byte block header make 116, which the heap rounds up to 128.
    EXPECT_EQ(allocated(), 128u);
    // Freeing address 0 is allowed in both exports and changes nothing.
    call("kalvo_free", 0);
    call("kalvo_free_config_string", 0);
    EXPECT_EQ(allocated(), 128u);
    // The address is rebuilt in its sign-extended register form from the saved block, since r2
    // need not have survived the two frees.
    call("kalvo_free", ctx.r2 = static_cast<gpr>(static_cast<int32_t>(block)));
    EXPECT_EQ(allocated(), 0u);
}

// A mod rewrites the list links of the heap's free block (its own console
// memory) to point far past the RDRAM view, then allocates: the allocation fails
// instead of writing there, and a later free of its earlier block still works.
TEST_F(ModExportsTest, AllocationOnAHeapWhoseLinksAModRewroteFails) {
    call("kalvo_alloc", 100);
    const uint32_t first = v0_address();
    // The address handed out lies 16 bytes past its block's header, so the next header is at first
    // + 112.
    const uint32_t rest = first - 16 + 128;  // the free block after the first one
    // The value exceeds the 0x1F000000 bytes between the heap's start and the end of console
    // memory.
    kalvo::write_u32(rdram, rest + 20, 0x1F001000);
    testing::internal::CaptureStderr();
    call("kalvo_alloc", 100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_NE(err.find("mod heap"), std::string::npos) << err;
    // The address goes in zero-extended here, and sign-extended in the test above; the free takes
    // both.
    call("kalvo_free", first);
    EXPECT_EQ(allocated(), 0u);
}

TEST_F(ModExportsTest, ConfigValuesConvertByType) {
    const struct {
        const char* option;
        config::OptionValue value;
        uint32_t as_u32;
        double as_double;
    } cases[] = {
        {"n", 2.9, 2, 2.9},
        {"n", -2.9, static_cast<uint32_t>(-2), -2.9},
        {"n", 1e12, 0x80000000u, 1e12},
        {"e", uint32_t{3}, 3, 3.0},
        {"b", true, 1, 1.0},
        {"s", std::string("words"), 0, 0.0},
        {"unknown", config::OptionValue{}, 0, 0.0},
    };
    // Numbers are cut towards zero, so -2.9 gives -2, and one outside the 32-bit range, such as
    // 1e12, gives 0x80000000. A string option and an unknown name both read as 0.
    for (const auto& c : cases) {
        // An empty value marks the option that does not exist, for which there is nothing to
        // store.
        if (c.value.index() != 0) set_option(c.option, c.value);
        put_text(c.option);
        call("kalvo_get_config_u32", text_at);
        EXPECT_EQ(ctx.r2, static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(c.as_u32)))) << c.option;
        // The presets match no expected result: f0 has to be overwritten, while r2 must come
        // through untouched because a double is returned in f0 alone.
        ctx.r2 = 0x1234;
        ctx.f0.d = -7;
        call("kalvo_get_config_double", text_at);
        EXPECT_EQ(ctx.f0.d, c.as_double) << c.option;
        EXPECT_EQ(ctx.r2, 0x1234u) << c.option;
    }
    // Hostile values stored behind the configuration's back still convert defined.
    set_option("n", std::nan(""));
    put_text("n");
    call("kalvo_get_config_u32", text_at);
    // Not-a-number ends at the same value as 1e12 did; a bare C++ cast to an integer would be
    // undefined for it.
    EXPECT_EQ(static_cast<int32_t>(ctx.r2), INT32_MIN);
}

TEST_F(ModExportsTest, ConfigStringsGoToTheHeapWithTheirTerminator) {
    // Fifteen characters and the terminator fill 16 bytes, while sixteen need 17 and so the next
    // block size. A size that forgot the terminator would give 32 for both.
    for (auto [text, block] : std::vector<std::pair<std::string, uint32_t>>{{std::string(15, 'x'), 32}, {std::string(16, 'y'), 64}}) {
        set_option("s", text);
        put_text("s");
        const uint32_t before = allocated();
        call("kalvo_get_config_string", text_at);
        ASSERT_NE(v0_address(), 0u);
        // 16 bytes asked take a 32-byte block, 32 bytes a 64-byte one.
        EXPECT_EQ(allocated() - before, block);
        EXPECT_EQ(text_from_v0(), text);
        // The terminator is read from memory directly, at the address just past the last
        // character.
        EXPECT_EQ(read_u8(rdram, static_cast<uint32_t>(ctx.r2) + text.size()), 0);
        call("kalvo_free_config_string", ctx.r2);
        EXPECT_EQ(allocated(), before);
    }
    // A number option has no text to hand out, so the result is 0.
    put_text("n");
    call("kalvo_get_config_string", text_at);
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(ModExportsTest, VersionWordsAreWrittenOnlyToAlignedConsoleWords) {
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, words_at + 4 * i, 0xDDDDDDDD);
    // One address is zero-extended and the next sign-extended; both forms are accepted.
    ctx.r5 = words_at + 4;
    ctx.r6 = static_cast<gpr>(static_cast<int32_t>(words_at + 8));
    call("kalvo_get_mod_version", words_at);
    EXPECT_EQ(read_u32(rdram, words_at), 3u);
    EXPECT_EQ(read_u32(rdram, words_at + 4), 14u);
    EXPECT_EQ(read_u32(rdram, words_at + 8), 15u);

    // Restores the marker in the first word, so that a write at words_at + 2, which would spill
    // over the first two words, shows up. The second word still holds 14 from the call above.
    write_u32(rdram, words_at, 0xDDDDDDDD);
    ctx.r5 = 0xA0000000;  // past console memory
    ctx.r6 = 0x7FFFFFFC;  // below it
    call("kalvo_get_mod_version", words_at + 2);  // unaligned
    EXPECT_EQ(read_u32(rdram, words_at), 0xDDDDDDDDu);
    EXPECT_EQ(read_u32(rdram, words_at + 4), 14u);
}

TEST_F(ModExportsTest, StringsStopAtTheEndOfConsoleMemory) {
    // Fills the last four bytes of console memory, leaving no terminator before the end at
    // 0xA0000000.
    for (uint32_t a = 0x9FFFFFFC; a < 0xA0000000; ++a) write_u8(rdram, a, 'z');
    EXPECT_EQ(mods::read_console_string(rdram, 0x9FFFFFFC), "zzzz");
    EXPECT_EQ(mods::read_console_string(rdram, 0xA0000000), "");
    EXPECT_EQ(mods::read_console_string(rdram, 0x10), "");
    for (uint32_t a = 0x9FFFFFFC; a < 0xA0000000; ++a) write_u8(rdram, a, 0);
}

// Memory a mod left without a 0 is read no further than a name could reach.
TEST_F(ModExportsTest, StringsStopAfterTheLongestName) {
    // A megabyte without a 0, which must be longer than max_console_string for the limit to be
    // what stops the read.
    constexpr uint32_t at = 0x81800000, length = 1 << 20;
    for (uint32_t a = at; a < at + length; ++a) write_u8(rdram, a, 'x');
    EXPECT_EQ(mods::read_console_string(rdram, at).size(), mods::max_console_string);
    // Three bytes before the end of the fill, the read stops at the 0 that follows it, well short
    // of the limit.
    EXPECT_EQ(mods::read_console_string(rdram, at + length - 3), "xxx");
    for (uint32_t a = at; a < at + length; ++a) write_u8(rdram, a, 0);
}

TEST_F(ModExportsTest, DependencyStatusAndPaths) {
    put_text("not-declared");
    call("kalvo_is_dependency_met", text_at);
    // 1 answers for a name the mod never declared, 2 for a declared dependency that is not loaded:
    // this test program adds no mod "dep".
    EXPECT_EQ(ctx.r2, 1u);
    put_text("dep");
    call("kalvo_is_dependency_met", text_at);
    EXPECT_EQ(ctx.r2, 2u);

    call("kalvo_get_mod_file_path");
    EXPECT_EQ(text_from_v0(), fs::absolute("/mods/extra.kvd").string());
    call("kalvo_get_mod_folder_path");
    EXPECT_EQ(text_from_v0(), fs::absolute(mods_folder_path()).string());
}

TEST_F(ModExportsTest, ChangeSaveFileTakesOnlyPlainNames) {
    fh_test::TempFolder data;
    set_data_folder(data.path());
    put_text("second");
    call("kalvo_change_save_file", text_at);
    // The name becomes a .bin file in a folder named after the calling mod's id, under saves in
    // the data folder.
    const fs::path expected = fs::path(data.path()) / "saves" / "extra" / "second.bin";
    EXPECT_EQ(current_save_file_path(), expected);
    call("kalvo_get_save_file_path");
    EXPECT_EQ(text_from_v0(), expected.string());

    // Path separators of both kinds, a colon, a control character, the dot names and an empty name
    // are refused. Each refusal prints exactly one line and keeps the save file chosen before.
    for (const char* bad : {"../../x", "", ".", "..", "a/b", "a\\b", "c:d", "tab\there"}) {
        put_text(bad);
        testing::internal::CaptureStderr();
        call("kalvo_change_save_file", text_at);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << bad;
        EXPECT_EQ(current_save_file_path(), expected) << bad;
    }
    // Joined while the temporary data folder is still in scope.
    join_saving_thread();
}

TEST_F(ModExportsTest, HeapSetUpFollowsTheModCodeEnd) {
    testing::internal::CaptureStdout();
    // The end of the mod code is rounded up to 16 bytes: 0x81000005 becomes 0x81000010, offset
    // 0x01000010 from 0x80000000. The size is what remains up to 0xA0000000, that is 0x20000000 -
    // 0x01000010 = 0x1EFFFFF0.
    mods::setup_mod_heap(rdram, 0x81000005);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing kalvo heap at offset 0x01000010 with size 0x1EFFFFF0\n");
    EXPECT_EQ(mods::mod_heap_offset(), 0x01000010u);
    call("kalvo_alloc", 1);
    // The heap's own header takes 160 bytes and the block's 16, so the first address handed out is
    // 0x810000C0.
    EXPECT_EQ(v0_address(), 0x81000010u + 160 + 16);

    testing::internal::CaptureStdout();
    // The 100 bytes left cannot hold even the 160-byte heap header, so no heap is made and
    // allocations give 0.
    mods::setup_mod_heap(rdram, 0xA0000000 - 100);
    testing::internal::GetCapturedStdout();
    call("kalvo_alloc", 1);
    EXPECT_EQ(ctx.r2, 0u);
    call("kalvo_free", 0x9FFFFFF0);  // no heap: nothing to free into
}

TEST_F(ModExportsTest, ExportTablesByName) {
    EXPECT_EQ(find_base_export("kalvo_no_such_export"), nullptr);
    EXPECT_EQ(find_extended_base_export("kalvo_no_such_export"), nullptr);
    // The two tables differ in signature: an extended export also receives the calling mod's
    // index. The mods folder is the same for every mod and so needs none, while the mod's own file
    // path does.
    for (const char* plain : {"kalvo_alloc", "kalvo_free", "kalvo_free_config_string", "kalvo_get_save_file_path",
                              "kalvo_get_mod_folder_path"})
        EXPECT_NE(find_base_export(plain), nullptr) << plain;
    for (const char* aware : {"kalvo_get_config_u32", "kalvo_get_config_double", "kalvo_get_config_string",
                              "kalvo_get_mod_version", "kalvo_change_save_file", "kalvo_get_mod_file_path",
                              "kalvo_is_dependency_met"})
        EXPECT_NE(find_extended_base_export(aware), nullptr) << aware;
}

}  // namespace
