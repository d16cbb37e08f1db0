/*
 * Checks what loading and unloading mods does to a small fake game: a patterned ROM image, three
 * native functions registered as one code section, and base patches for the third. Tests write
 * loose mod folders with generated symbol and binary files, scan and enable them through a
 * registry, then load, and look at the reported failures, the placed code, the ROM bytes and the
 * results of calling the functions. The functions, the section tables and the ROM are shared by
 * the whole process, so unloading at the end of a test is what keeps the next one independent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "N64Kalvo/symbol_file.h"
#include "kalvo/exports.h"
#include "kalvo/game.h"
#include "kalvo/mod_access.h"
#include "kalvo/mods/code_handles.h"
#include "kalvo/mods/hooks.h"
#include "kalvo/pi.h"
#include "kalvo/sections.h"
#include "support/bps_kit.h"
#include "support/cartridge.h"
#include "support/console_memory.h"
#include "fh_paths.h"
#include "support/mips_object.h"
#include "support/mod_kit.h"

// A game function as translated code is built (KALVO_FUNC: 16-aligned, opaque to
// its callers), so a mod can replace it by its address. Native: a0 * 2.
extern "C" KALVO_FUNC void fh_test_game_double(uint8_t*, kalvo_context* ctx) {
    asm volatile("" ::: "memory");
    // The product is cut to 32 bits and sign-extended, as the console's registers hold a 32-bit
    // result: -3 in r4 gives -6, not a large positive number.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->r4 * 2)));
}
extern "C" KALVO_FUNC void fh_test_game_other(uint8_t*, kalvo_context* ctx) {
    asm volatile("" ::: "memory");
    ctx->r2 = 1;
}

// Listed both in the game's section and in the base patch section, which makes it the function
// mods may not replace without the force flag.
extern "C" KALVO_FUNC void fh_test_game_patched(uint8_t*, kalvo_context* ctx) {
    asm volatile("" ::: "memory");
    ctx->r2 = 2;
}

namespace mod_loading_test {

namespace fs = std::filesystem;
using kalvo::mods::CodeLoadStatus;
using kalvo::mods::ModLoadStatus;
using kalvo::mods::ModRegistry;

constexpr uint32_t kSectionRom = 0x1000;
constexpr uint32_t kSectionVram = 0x80201000;

// int bump(int a) { return a * 3 + 7; } as the console runs it.
const std::vector<uint32_t> kBump = {0x00041040, 0x00441021, 0x03E00008, 0x24420007};
// A jump to the return address with an empty delay slot: a minimal function for tests where just
// the loading matters.
const std::vector<uint32_t> kReturn = {0x03E00008, 0x00000000};

// Offset in the section, then size in the ROM. The second function has size 0, so there is no MIPS
// code to translate again and a hook on it is refused.
kalvo::SectionFunction g_functions[] = {
    {fh_test_game_double, 0, 16}, {fh_test_game_other, 0x20, 0}, {fh_test_game_patched, 0x40, 16}};
kalvo::CodeSection g_sections[] = {{kSectionRom, kSectionVram, 0x100, g_functions, 3, nullptr, 0, 0, 0}};
// The base patches replace the third function; their code is `bump` as well.
constexpr uint32_t kPatchVram = 0x80400000;
kalvo::SectionFunction g_patch_functions[] = {{fh_test_game_patched, 0, 16}};
kalvo::CodeSection g_patch_sections[] = {{0, kPatchVram, 0x10, g_patch_functions, 1, nullptr, 0, 0, 0}};
uint8_t g_patch_data[16];

// A mod hook: the word at 0x80300000 becomes (word << 4) | n, so the word shows
// the order in which hooks ran.
std::vector<uint32_t> order_hook(uint32_t n) {
    // Load the word, shift it left by 4, or in n, store it back. n has to fit in 4 bits; starting
    // from 0, hook 1 followed by hook 2 leaves 0x12.
    return {0x3C098030, 0x8D280000, 0x00084100, 0x35080000 | n, 0xAD280000, 0x03E00008, 0x00000000};
}
// Calls import 0 and returns what it returned.
const std::vector<uint32_t> kCallImport = {0x27BDFFE8, 0xAFBF0010, 0x0C000000, 0x00000000,
                                           0x8FBF0010, 0x03E00008, 0x27BD0018};

std::vector<uint64_t> g_export_calls;
void plain_export(uint8_t*, kalvo_context* ctx) {
    g_export_calls.push_back(1000);
    ctx->r2 = 1000;
}
// Records which mod made the call. The indices in these tests are tiny, so the 1000 of the plain
// export can't be mistaken for one.
void mod_aware_export(uint8_t*, kalvo_context* ctx, uint64_t mod_index) {
    g_export_calls.push_back(mod_index);
    ctx->r2 = 2000 + mod_index;
}

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What a generated code mod contains. The defaults give one relocatable section of 16 bytes whose
// function just returns; a test changes the parts it is about. size has to cover words, since the
// binary is cut at size: the seven-word functions need 0x20.
struct CodeSpec {
    uint32_t size = 0x10;     // of the one section
    uint32_t bss = 0;
    bool fixed = false;
    uint32_t vram = 0x80800000;
    std::vector<uint32_t> words = kReturn;
    std::vector<N64Kalvo::FunctionReplacement> replacements;
    std::vector<N64Kalvo::FunctionHook> hooks;
    std::vector<std::string> events;
    std::vector<std::string> dependencies;
    std::vector<std::pair<std::string, size_t>> imports;  // name, dependency index
    std::vector<N64Kalvo::RelocInfo> relocs;
    std::vector<N64Kalvo::DependencyEvent> dependency_events;
    std::vector<N64Kalvo::Callback> callbacks;
};

// "mod_syms.bin" and "mod_binary.bin" of a mod with one section and one function.
std::vector<fh_test::ModFile> code_files(const CodeSpec& spec) {
    N64Kalvo::TranslationContext c;
    c.sections.resize(1);
    // A section that isn't fixed gets its address at load, and vram is just the address it was
    // linked for; a fixed one stays at vram.
    c.sections[0] = {0, spec.vram, spec.size, spec.bss, {}, "s0", !spec.fixed, spec.fixed, spec.fixed, 0, false};
    N64Kalvo::FunctionInfo f;
    f.vram = spec.vram;
    f.rom = 0;
    // Swapped on a little-endian host, so that the words have in memory the big-endian byte order
    // of a ROM.
    for (uint32_t w : spec.words) f.words.push_back(__builtin_bswap32(w));
    f.name = "bump";
    c.functions.push_back(f);
    c.sectionFunctions = {{0}};
    c.exportedFunctions = {0};
    c.replacements = spec.replacements;
    c.hooks = spec.hooks;
    c.sections[0].relocations = spec.relocs;
    c.dependencyEvents = spec.dependency_events;
    c.callbacks = spec.callbacks;
    c.dependencies = spec.dependencies;
    for (size_t i = 0; i < c.dependencies.size(); ++i) c.dependenciesByName[c.dependencies[i]] = i;
    for (const auto& [name, dependency] : spec.imports) {
        N64Kalvo::ImportSymbol import;
        import.name = name;
        import.dependencyIndex = dependency;
        c.importSymbols.push_back(import);
    }
    for (const std::string& name : spec.events) {
        N64Kalvo::EventSymbol event;
        event.name = name;
        c.eventSymbols.push_back(event);
    }
    std::vector<uint8_t> binary(spec.size, 0);
    // Written byte by byte, high byte first: 0x03E00008 becomes 03 E0 00 08. Bytes not covered by
    // words stay 0.
    for (size_t i = 0; i < spec.words.size() && 4 * i + 4 <= binary.size(); ++i)
        for (int b = 0; b < 4; ++b) binary[4 * i + b] = static_cast<uint8_t>(spec.words[i] >> (24 - 8 * b));
    const std::vector<uint8_t> symbols = N64Kalvo::writeSymbolFile(c);
    EXPECT_FALSE(symbols.empty());
    return {{"mod_syms.bin", text_of(symbols)}, {"mod_binary.bin", text_of(binary)}};
}

// Sets up the fake game afresh for a test and holds the steps the tests share: add_mod writes a
// folder, scan_and_enable reads the folders, load runs the load. add_mod has to come before the
// scan, or the registry doesn't know the mod.
class ModLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        kalvo::set_current_project_version(kalvo::ProjectVersion{0, 1, 0, ""});
        // The patch code is filled in here as big-endian bytes, before it is registered.
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) g_patch_data[4 * i + b] = static_cast<uint8_t>(kBump[i] >> (24 - 8 * b));
        kalvo::register_base_patches(g_patch_data, sizeof g_patch_data, g_patch_sections, 1);
        kalvo::register_code_sections({g_sections, 1, 1}, {nullptr, 0});
        kalvo::reset_code_sections();
        rom.assign(0x4000, 0);
        // A repeating pattern instead of zeros, so a patched range stands out from the original
        // bytes.
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
        // The game's MIPS code of its first function, from which a hooked copy is made.
        for (size_t i = 0; i < kBump.size(); ++i)
            for (int b = 0; b < 4; ++b) rom[kSectionRom + 4 * i + b] = static_cast<uint8_t>(kBump[i] >> (24 - 8 * b));
        kalvo::set_rom_bytes(rom);
        game.mod_game_id = "fh";
        rdram = fh_test::console_memory();
        // The compiled first bytes, taken before a load can redirect the function;
        // double_untouched compares with them.
        std::memcpy(kept_double, reinterpret_cast<const void*>(fh_test_game_double), 16);
    }
    void TearDown() override {
        // A replacement changes the native function itself, so it has to be taken back before the
        // next test calls or copies it.
        registry.unload_mods();
        kalvo::set_rom_bytes({});
    }
    void add_mod(const std::string& id, std::vector<fh_test::ModFile> files,
                 const nlohmann::json& changes = nlohmann::json::object()) {
        // Mods start switched off, so a scan alone activates nothing; keys in changes replace
        // these defaults.
        nlohmann::json all = {{"minimum_kalvo_version", "0.0.0"}, {"enabled_by_default", false}};
        all.update(changes);
        files.push_back({"mod.json", fh_test::mod_manifest_text(id, all)});
        fh_test::write_loose_mod(mods / id, files);
    }
    void scan_and_enable(const std::vector<std::string>& ids) {
        // The game id is registered before the scan and the saved list applied after it; switching
        // mods on comes last, once their records exist.
        registry.add_game_registration("fh");
        testing::internal::CaptureStdout();
        const auto failures = registry.scan_mod_folder(mods);
        testing::internal::GetCapturedStdout();
        // failures[0] is read only when the assertion fails, which means the list isn't empty.
        ASSERT_TRUE(failures.empty()) << failures[0].detail;
        registry.apply_saved_mod_list();
        for (const std::string& id : ids) registry.set_mod_enabled(id, true, false);
    }
    std::vector<kalvo::mods::ModLoadErrorDetails> load() {
        testing::internal::CaptureStdout();
        // Code is placed from 0x81000000 upward, and used receives how many bytes that took.
        // Standard output is kept in out for tests that look at messages.
        auto failures = registry.load_enabled_mods(game, "", rdram, 0x81000000, used);
        out = testing::internal::GetCapturedStdout();
        return failures;
    }
    bool double_untouched() { return std::memcmp(kept_double, reinterpret_cast<const void*>(fh_test_game_double), 16) == 0; }

    fh_test::TempFolder temp;
    // Built from temp, so it has to be declared after it: members are initialised in declaration
    // order.
    fs::path mods = fs::path(temp.path()) / "mods";
    ModRegistry registry;
    kalvo::GameRegistration game;
    std::vector<uint8_t> rom;
    uint8_t* rdram = nullptr;
    uint32_t used = 0;
    std::string out;
    uint8_t kept_double[16];
};

TEST_F(ModLoadingTest, UnregisteredGameAndNoEnabledMod) {
    // An id the registry wasn't given is a failure of its own, with the game's id in place of a
    // mod's.
    game.mod_game_id = "other";
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_id, "other");
    EXPECT_EQ(failures[0].status, ModLoadStatus::invalid_game);

    game.mod_game_id = "fh";
    // A mod that is present but switched off takes no space and adds no events.
    add_mod("idle", code_files({}));
    scan_and_enable({});
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(kalvo::mods::event_table_size(), 0u);
}

TEST_F(ModLoadingTest, ASecondPatchModConflictsAndTheRomStaysUnpatched) {
    // None of these is a valid patch, yet p1 isn't reported as broken: the conflict stops the load
    // before a patch is applied.
    add_mod("p1", {{"patch.bps", "x"}});
    add_mod("p2", {{"patch.bps", "y"}});
    add_mod("p3", {{"patch.bps", "z"}});
    scan_and_enable({"p1", "p2", "p3"});
    auto failures = load();
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& f : failures) {
        EXPECT_EQ(f.status, ModLoadStatus::rom_patch_conflict);
        EXPECT_EQ(f.detail, "conflicts with p1 name");
    }
    const auto now = kalvo::get_rom_bytes();
    EXPECT_TRUE(std::equal(now.begin(), now.end(), rom.begin(), rom.end()));
}

TEST_F(ModLoadingTest, APatchAppliesAndUnloadingRestoresTheOriginalForTheNextLoad) {
    fh_test::BpsWriter writer(rom.size(), rom.size());
    // Copy 0x2000 bytes from the source, put in 8 new ones, copy the remaining 0x4000 - 0x2008.
    // The image keeps its size.
    writer.source_read(0x2000).target_read("PATCHED!").source_read(rom.size() - 0x2008);
    const std::vector<uint8_t> patch = writer.finish(rom);
    add_mod("p1", {{"patch.bps", text_of(patch)}});
    scan_and_enable({"p1"});
    ASSERT_TRUE(load().empty());
    auto now = kalvo::get_rom_bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.data()) + 0x2000, 8), "PATCHED!");
    registry.unload_mods();
    now = kalvo::get_rom_bytes();
    EXPECT_TRUE(std::equal(now.begin(), now.end(), rom.begin(), rom.end()));
    // The retry patches the original image: its source checksum still matches.
    ASSERT_TRUE(load().empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kalvo::get_rom_bytes().data()) + 0x2000, 8), "PATCHED!");
}

TEST_F(ModLoadingTest, DependencyVersionsCompareNumbersOnly) {
    add_mod("dep", {}, {{"version", "1.1.9"}});
    add_mod("user", {}, {{"dependencies", {"dep:1.2.0"}}});
    add_mod("dep2", {}, {{"version", "1.2.0-rc"}});
    add_mod("user2", {}, {{"dependencies", {"dep2:1.2.0"}}});
    // dep and dep2 aren't switched on by hand; being required brings them in. 1.1.9 is below
    // 1.2.0, while 1.2.0-rc counts as 1.2.0 because its suffix isn't compared.
    scan_and_enable({"user", "user2"});
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_id, "user");
    EXPECT_EQ(failures[0].status, ModLoadStatus::wrong_dependency_version);
    EXPECT_EQ(failures[0].detail, "requires mod \"dep\" 1.2.0, got 1.1.9");
}

TEST_F(ModLoadingTest, CodeIsPlacedUpwardWithAlignmentAndGap) {
    CodeSpec first;
    first.size = 0x10;
    first.bss = 4;
    first.events = {"a", "b", "c"};
    CodeSpec fixed;
    fixed.fixed = true;
    fixed.vram = 0x80700000;
    CodeSpec second = first;  // the same room, whichever is placed first
    second.events = {"d", "e"};
    add_mod("a_first", code_files(first));
    add_mod("b_fixed", code_files(fixed));
    add_mod("c_second", code_files(second));
    scan_and_enable({"a_first", "b_fixed", "c_second"});
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].mod_id << ": " << failures[0].detail << out;
    auto index_of = [&](const std::string& id) {
        for (size_t i = 0; i < registry.mod_count(); ++i)
            if (registry.mod_id_at(i) == id) return i;
        return size_t{0};
    };
    // Mods are placed in the order they were opened, which the folder decides.
    const uint32_t first_at = registry.record_at(index_of("a_first")).section_load_addresses[0];
    const uint32_t second_at = registry.record_at(index_of("c_second")).section_load_addresses[0];
    const bool first_is_first = first_at == 0x81000000u;
    // 0x10 bytes of code and 4 of zeroed tail, plus the 0x400 gap, give 0x414, rounded up to 0x420
    // for the next mod. From there 0x420 + 0x414 = 0x834 rounds up to 0x840, the total used; the
    // fixed mod, at its own address, adds nothing.
    EXPECT_EQ(first_is_first ? second_at : first_at, 0x81000420u);
    EXPECT_EQ(first_is_first ? first_at : second_at, 0x81000000u);
    EXPECT_EQ(registry.record_at(index_of("b_fixed")).section_load_addresses[0], 0x80700000u);
    EXPECT_EQ(used, 0x840u);
    EXPECT_EQ(fh_test::console_word(rdram, 0x81000000), 0x03E00008u);
    // Each mod's events are one block, numbered in placement order.
    EXPECT_EQ(kalvo::mods::event_table_size(), 5u);
    uint32_t global = 0;
    ASSERT_TRUE(registry.record_at(index_of("c_second")).find_event("e", global));
    // e is the second event of its mod: after the three of a_first it is 3 + 1 = 4, otherwise 1. c
    // is the third of its mod: 2, or 2 + 2 = 4 behind d and e.
    EXPECT_EQ(global, first_is_first ? 4u : 1u);
    ASSERT_TRUE(registry.record_at(index_of("a_first")).find_event("c", global));
    EXPECT_EQ(global, first_is_first ? 2u : 4u);
}

TEST_F(ModLoadingTest, PlacementBoundsAreChecked) {
    // A section whose bytes and zeroed tail (0x20000000 bytes) would pass the end
    // of console memory from 0x81000000.
    CodeSpec huge;
    huge.bss = 0x20000000;
    add_mod("huge", code_files(huge));
    // A binary shorter than its section.
    add_mod("short", {code_files(CodeSpec{})[0], {"mod_binary.bin", "tiny"}});
    scan_and_enable({"huge"});
    for (const char* id : {"huge", "short"}) {
        SCOPED_TRACE(id);
        // One mod at a time, as each has to fail alone; both end in the same message and leave
        // used at 0.
        registry.set_mod_enabled(id, true, false);
        auto failures = load();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].status, ModLoadStatus::failed_to_load_code);
        EXPECT_EQ(failures[0].detail, "Failed to parse mod symbol file");
        EXPECT_EQ(used, 0u);
        registry.set_mod_enabled(id, false, false);
    }
    // With both switched off the next load starts clean.
    EXPECT_TRUE(load().empty());
}

TEST_F(ModLoadingTest, HooksNeedACodeImage) {
    // Hooking translates the game's function again from its MIPS code, which comes from the ROM.
    // Without an image the hook fails, while a mod without hooks still loads.
    kalvo::set_rom_bytes({});
    CodeSpec hooked;
    hooked.hooks = {{0, kSectionRom, kSectionVram, 0}};
    add_mod("hooked", code_files(hooked));
    add_mod("plain", code_files({}));
    scan_and_enable({"hooked"});
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail, "Function hooks are currently unavailable in this project");
    registry.set_mod_enabled("hooked", false, false);
    registry.set_mod_enabled("plain", true, false);
    EXPECT_TRUE(load().empty());
}

TEST_F(ModLoadingTest, AReplacementRunsTheModsCodeAndUnloadPutsTheBytesBack) {
    CodeSpec bump;
    bump.words = kBump;
    // The mod's function 0 takes the place of the game function at this ROM section and address; a
    // last field of 0 means the replacement isn't forced.
    bump.replacements = {{0, kSectionRom, kSectionVram, 0}};
    add_mod("bumper", code_files(bump));
    scan_and_enable({"bumper"});
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].detail;
    kalvo_context ctx{};
    ctx.r4 = 5;
    // Called through its own C++ name: the change is in the function, not just in a lookup table.
    // 5 * 3 + 7 = 22 against the native 10.
    fh_test_game_double(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 22u);
    // The mod's function answers at its placed address too.
    ctx = {};
    ctx.r4 = 5;
    kalvo::get_function(0x81000000)(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 22u);

    // Loading twice isn't a failure: the list comes back empty and a message is printed.
    EXPECT_TRUE(load().empty());
    EXPECT_THAT(out, testing::HasSubstr("Mods already loaded!"));
    registry.unload_mods();
    EXPECT_TRUE(double_untouched());
    ctx = {};
    ctx.r4 = 5;
    fh_test_game_double(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 10u);
}

// The same function, compiled by clang for the console's CPU: the mod's code
// comes from the object's .text, placed and translated at load.
TEST_F(ModLoadingTest, AClangBuiltFunctionReplacesTheGamesAndAnswersThroughGetFunction) {
    fh_test::MipsObjectText object;
    std::string error;
    ASSERT_TRUE(fh_test::read_mips_object_text(std::string(FH_MOD_MIPS) + "/bump.o", object, error)) << error;
    ASSERT_EQ(object.functions.size(), 1u);
    EXPECT_EQ(object.functions[0].name, "bump");
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> binary;
    // 0x80800000 is the address the code is linked for; the load moves it to 0x81000000.
    ASSERT_TRUE(fh_test::mips_object_mod_files(object, 0x80800000, {{0, kSectionRom, kSectionVram, 0}}, symbols, binary));
    add_mod("clang_bump", {{"mod_syms.bin", text_of(symbols)}, {"mod_binary.bin", text_of(binary)}});
    scan_and_enable({"clang_bump"});
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].detail;
    EXPECT_EQ(fh_test::console_word(rdram, 0x81000000), 0x00040840u);  // the object's first word, placed

    // The game's section arrives as its code would bring it in; then by the game
    // function's address, by the game function itself and at the placed address.
    kalvo::load_code_sections(kSectionRom, kSectionVram, 0x100);
    // Three ways to the same code. -3 * 3 + 7 = -2 checks that a negative result comes back
    // sign-extended.
    for (kalvo_func f : {kalvo::get_function(kSectionVram), &fh_test_game_double, kalvo::get_function(0x81000000)}) {
        kalvo_context ctx{};
        ctx.r4 = 5;
        f(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 22u);
        ctx = {};
        ctx.r4 = static_cast<uint64_t>(-3);
        f(rdram, &ctx);
        EXPECT_EQ(static_cast<int64_t>(ctx.r2), -2);
    }
    registry.unload_mods();
    EXPECT_TRUE(double_untouched());
}

TEST_F(ModLoadingTest, ReplacementFailures) {
    CodeSpec one;
    one.replacements = {{0, kSectionRom, kSectionVram, 0}};
    CodeSpec missing;
    // Eight bytes into the first function. A replacement needs the exact start of a function, not
    // an address within one.
    missing.replacements = {{0, kSectionRom, 0x80201008, 0}};
    add_mod("a_one", code_files(one));
    add_mod("b_two", code_files(one));
    add_mod("c_missing", code_files(missing));
    scan_and_enable({"a_one", "b_two"});
    auto failures = load();
    // The one linked second fails, naming the first.
    ASSERT_EQ(failures.size(), 1u);
    // Which of the two is linked second depends on the order they were opened in, so the expected
    // name is taken from the result.
    const std::string other = failures[0].mod_id == "a_one" ? "b_two" : "a_one";
    EXPECT_EQ(failures[0].detail, "Conflicts with other mod:" + other);
    EXPECT_TRUE(double_untouched());

    registry.set_mod_enabled("b_two", false, false);
    registry.set_mod_enabled("a_one", false, false);
    registry.set_mod_enabled("c_missing", true, false);
    failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail, "Function to be replaced does not exist:section: 0x1000 func: 0x80201008");
}

TEST_F(ModLoadingTest, ImportsFromTheRuntimeAndTheModItself) {
    CodeSpec missing_self;
    // The dependency names here are special: "." stands for the mod itself, "*" for the runtime.
    missing_self.dependencies = {"."};
    missing_self.imports = {{"nothing_here", 0}};
    add_mod("self", code_files(missing_self));
    CodeSpec missing_base;
    missing_base.dependencies = {"*"};
    missing_base.imports = {{"no_such_export", 0}};
    add_mod("base", code_files(missing_base));
    scan_and_enable({"self"});
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail, "Imported function not found:.:nothing_here");
    registry.set_mod_enabled("self", false, false);
    registry.set_mod_enabled("base", true, false);
    failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail, "Imported function not found:*:no_such_export");
}

TEST_F(ModLoadingTest, HookOnAFunctionWithoutMipsCodeOrWithoutAFunction) {
    struct Row {
        uint32_t address;
        std::string detail;
    };
    // The first address has a function with size 0, the second has no function, and the messages
    // tell the two apart.
    const Row rows[] = {
        {kSectionVram + 0x20, "Function is not hookable:section: 0x1000 func: 0x80201020"},
        {kSectionVram + 0x60, "Function to be hooked does not exist:section: 0x1000 func: 0x80201060"},
    };
    int n = 0;
    for (const Row& row : rows) {
        CodeSpec hooked;
        hooked.hooks = {{0, kSectionRom, row.address, 0}};
        add_mod("h" + std::to_string(n++), code_files(hooked));
    }
    scan_and_enable({});
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        registry.set_mod_enabled("h" + std::to_string(i), true, false);
        auto failures = load();
        ASSERT_EQ(failures.size(), 1u);
        // The failure carries an empty mod id; the detail names the hooked function instead.
        EXPECT_EQ(failures[0].mod_id, "");
        EXPECT_EQ(failures[0].detail, rows[i].detail);
        registry.set_mod_enabled("h" + std::to_string(i), false, false);
    }
}

TEST_F(ModLoadingTest, ClosingAndScanningWaitUntilModsAreUnloaded) {
    CodeSpec bump;
    bump.words = kBump;
    bump.replacements = {{0, kSectionRom, kSectionVram, 0}};
    add_mod("bumper", code_files(bump));
    scan_and_enable({"bumper"});
    ASSERT_TRUE(load().empty());
    testing::internal::CaptureStdout();
    // Both calls are refused while the mod is loaded. The scan's empty list isn't a sign of
    // success here, which is why the message and the mod count are checked as well.
    registry.close_all_mods();
    EXPECT_TRUE(registry.scan_mod_folder(mods).empty());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_THAT(said, testing::HasSubstr("while mods are loaded"));
    EXPECT_EQ(registry.mod_count(), 1u);
}

TEST_F(ModLoadingTest, RuntimeImportsTakeThePlainExportFirstElseAThunkWithTheModIndex) {
    // The first name is in both tables, and the plain export is expected to win; the second name
    // is in the extended table alone.
    kalvo::add_base_export("fh_test_both", plain_export);
    kalvo::add_extended_base_export("fh_test_both", mod_aware_export);
    kalvo::add_extended_base_export("fh_test_aware", mod_aware_export);
    for (const char* name : {"fh_test_both", "fh_test_aware"}) {
        CodeSpec caller;
        caller.words = kCallImport;
        caller.size = 0x20;
        caller.dependencies = {"*"};
        caller.imports = {{name, 0}};
        // Points at the third word, the call with target 0, at 0x80800000 + 8. The relocation is
        // what binds that call to the import.
        caller.relocs = {{0x80800008, 0, 0, 0xFFFD, 4, true}};
        add_mod(std::string("m_") + name, code_files(caller));
    }
    scan_and_enable({"m_fh_test_both", "m_fh_test_aware"});
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].detail;
    for (const char* name : {"fh_test_both", "fh_test_aware"}) {
        SCOPED_TRACE(name);
        const std::string id = std::string("m_") + name;
        // The order of the records isn't fixed, so the index is searched; the loop ends because
        // the mod was scanned above.
        size_t index = 0;
        while (registry.mod_id_at(index) != id) ++index;
        g_export_calls.clear();
        kalvo_context ctx{};
        // kCallImport stores its return address on the stack, so r29 has to point into console
        // memory.
        ctx.r29 = 0x80100000;
        registry.record_at(index).code_handle->function_at(0)(rdram, &ctx);
        const uint64_t want = std::string(name) == "fh_test_both" ? 1000 : index;
        EXPECT_EQ(g_export_calls, std::vector<uint64_t>{want});
    }
}

TEST_F(ModLoadingTest, AnAbsentOptionalDependency) {
    CodeSpec user;
    user.words = kCallImport;
    user.size = 0x20;
    user.dependencies = {"opt"};
    user.imports = {{"helper", 0}};
    user.relocs = {{0x80800008, 0, 0, 0xFFFD, 4, true}};
    // Event 0 belongs to dependency 0, opt, and the callback ties the mod's function 0 to it, so
    // there is nothing to attach to while opt is absent.
    user.dependency_events = {{0, "opt_event"}};
    user.callbacks = {{0, 0}};
    add_mod("user", code_files(user), {{"optional_dependencies", {"opt:1.0.0"}}});
    scan_and_enable({"user"});
    // Its event callback is dropped; the load goes on.
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].detail;
    // Calling one of its imports ends the process. The message names come from
    // the runtime's registry: the child hands it this mod.
    EXPECT_EXIT(
        {
            ASSERT_EQ(kalvo::mod_registry().mod_count(), 0u);
            kalvo::mods::ModDescriptor mod;
            mod.mod_id = "user";
            mod.display_name = "User Mod";
            kalvo::mod_registry().add_mod_record(std::move(mod), {}, {}, {});
            kalvo::mod_registry().record_at(0).context = std::move(registry.record_at(0).context);
            kalvo_context ctx{};
            ctx.r29 = 0x80100000;
            registry.record_at(0).code_handle->function_at(0)(rdram, &ctx);
        },
        ::testing::ExitedWithCode(1),
        "Fatal error in mod \"User Mod\": Called function \"helper\" in unmet optional dependency \"opt\".");
}

TEST_F(ModLoadingTest, ReplacingABasePatchedFunctionNeedsForce) {
    CodeSpec plain;
    plain.replacements = {{0, kSectionRom, kSectionVram + 0x40, 0}};
    CodeSpec forced;
    // A flag word of 1 forces the replacement; with 0 the base patch keeps the function.
    forced.replacements = {{0, kSectionRom, kSectionVram + 0x40, 1}};
    add_mod("plain", code_files(plain));
    add_mod("forced", code_files(forced));
    scan_and_enable({"plain"});
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].detail,
              "Attempted to replace a function that's been patched by the base kalvo:section: 0x1000 func: 0x80201040");
    registry.set_mod_enabled("plain", false, false);
    registry.set_mod_enabled("forced", true, false);
    EXPECT_TRUE(load().empty());
}

TEST_F(ModLoadingTest, HookedFunctionsAreTranslatedAgainWithTheHooksInModOrder) {
    for (uint32_t n : {1u, 2u}) {
        CodeSpec hooks;
        hooks.words = order_hook(n);
        hooks.size = 0x20;
        // The last field picks the side: 0 runs at entry, 1 at return. The base-patched function
        // gets an entry hook alone.
        hooks.hooks = {{0, kSectionRom, kSectionVram, 0}, {0, kSectionRom, kSectionVram, 1},
                       {0, kSectionRom, kSectionVram + 0x40, 0}};
        add_mod("hook" + std::to_string(n), code_files(hooks));
    }
    scan_and_enable({"hook1", "hook2"});
    auto failures = load();
    ASSERT_TRUE(failures.empty()) << failures[0].detail;
    const bool one_first = registry.order_of("hook1") < registry.order_of("hook2");
    kalvo::write_u32(rdram, 0x80300000, 0);
    kalvo_context ctx{};
    ctx.r4 = 5;
    ctx.r29 = 0x80100000;
    fh_test_game_double(rdram, &ctx);
    // The game's MIPS code runs now, with the hooks around it.
    EXPECT_EQ(ctx.r2, 22u);
    // Entry hooks run in mod order and return hooks in reverse, one hex digit each: 1, 2 and then
    // 2, 1 give 0x1221.
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80300000), one_first ? 0x1221u : 0x2112u);
    // The base-patched function's hook sits in the base patch code made again.
    kalvo::write_u32(rdram, 0x80300000, 0);
    ctx = {};
    ctx.r4 = 1;
    ctx.r29 = 0x80100000;
    fh_test_game_patched(rdram, &ctx);
    // 1 * 3 + 7 = 10 comes from the patch's MIPS code, where the compiled function gives 2.
    EXPECT_EQ(ctx.r2, 10u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x80300000), one_first ? 0x12u : 0x21u);
    // Unloading sends both back to their compiled code.
    registry.unload_mods();
    EXPECT_TRUE(double_untouched());
    ctx = {};
    ctx.r4 = 5;
    fh_test_game_double(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 10u);
}

TEST_F(ModLoadingTest, WhileTheGameRunsOnlyAModAllowingItSwitches) {
    std::vector<std::string> handled;
    // The true lets a mod with this content be switched while the game runs; the two callbacks
    // record what the kind is told.
    registry.add_content_kind(kalvo::mods::ModContentKind{
        "extra.txt", true,
        [&](ModRegistry&, kalvo::mods::ModRecord& r) { handled.push_back("on " + r.descriptor.mod_id); },
        [&](ModRegistry&, kalvo::mods::ModRecord& r) { handled.push_back("off " + r.descriptor.mod_id); }, {}});
    add_mod("toggle", {{"extra.txt", "x"}});
    add_mod("dependent", {{"extra.txt", "x"}}, {{"optional_dependencies", {"toggle:1.0.0"}}});
    scan_and_enable({"dependent"});
    ASSERT_TRUE(load().empty());
    // The optional dependency isn't switched on along with the mod that names it: toggle is absent
    // from the list.
    EXPECT_EQ(handled, std::vector<std::string>{"on dependent"});
    handled.clear();
    // A mod of the running game whose kinds allow it switches at once...
    registry.set_mod_enabled("toggle", true, false);
    registry.set_mod_enabled("toggle", false, false);
    EXPECT_EQ(handled, (std::vector<std::string>{"on toggle", "off toggle"}));
    // ...one with dependencies does not.
    handled.clear();
    // The request has no effect: the kind is told nothing, and the mod still counts as enabled.
    registry.set_mod_enabled("dependent", false, false);
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(registry.enabled_by_user("dependent"));
}

}  // namespace

namespace mod_loading_test {

// A load that fails at any step leaves the runtime as it found it: no function-lookup entry of
// a mod's code, no native library a mod brought, no mod's switching flag changed, the ROM and
// the game's functions as they were, and the next load starts clean. "a_lib", a code mod with a
// native library, loads first; the second mod fails at one step each time.
TEST_F(ModLoadingTest, AFailedLoadLeavesTheRuntimeAsItFoundIt) {
    // The library is copied before add_mod first writes below this folder, so the folder is made
    // here.
    fs::create_directories(mods);
    fs::copy_file(fs::path(FH_MOD_LIBS) / "native_v1.so", mods / "native_v1.so");
    add_mod("a_lib", code_files(CodeSpec{}), {{"native_libraries", {{"native_v1", {"f"}}}}});
    add_mod("b_plain", {});
    CodeSpec unknown_import;
    unknown_import.dependencies = {"*"};
    unknown_import.imports = {{"no_such_export", 0}};
    CodeSpec too_large;
    too_large.bss = 0x20000000;
    CodeSpec replaces_nothing;
    replaces_nothing.replacements = {{0, kSectionRom, 0x80201008, 0}};
    struct Step {
        const char* id;
        std::vector<fh_test::ModFile> files;
        nlohmann::json manifest;
    };
    // The first two fail on manifest versions and carry no code; the other four have code and fail
    // on placement, a native library, an import and a replacement.
    const std::vector<Step> steps = {
        {"z_newer", {}, {{"minimum_kalvo_version", "9.0.0"}}},
        {"z_version", {}, {{"dependencies", {"b_plain:9.0.0"}}}},
        {"z_placement", code_files(too_large), nlohmann::json::object()},
        {"z_library", code_files(CodeSpec{}), {{"native_libraries", {{"no_such_library", {"f"}}}}}},
        {"z_import", code_files(unknown_import), nlohmann::json::object()},
        {"z_replacement", code_files(replaces_nothing), nlohmann::json::object()},
    };
    for (const Step& step : steps) add_mod(step.id, step.files, step.manifest);
    scan_and_enable({"a_lib"});

    // Where the two mods' code would be placed from 0x81000000, 16-aligned with a 1 KiB gap.
    const uint32_t addresses[] = {0x81000000, 0x81000410};
    const fs::path library = mods / "native_v1.so";
    auto library_loaded = [&] {
        // With RTLD_NOLOAD dlopen loads nothing: it returns a handle just when the library is
        // already in the process. That handle raises the reference count, so it is closed again,
        // or the probe itself would keep the library loaded.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    std::vector<bool> toggles;
    // Taken before the first load, as the values a failed load has to leave in place.
    for (size_t r = 0; r < registry.mod_count(); ++r) toggles.push_back(registry.record_at(r).allows_runtime_toggle);
    // The library and the lookup entries have to be absent at the start, or the checks after a
    // failure would prove nothing.
    ASSERT_FALSE(library_loaded());
    for (uint32_t address : addresses) ASSERT_EQ(kalvo::find_function_lookup(address), nullptr);

    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        registry.set_mod_enabled(step.id, true, false);
        const auto failures = load();
        // a_lib isn't reported, though its part of the load is undone as well.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].mod_id, step.id);
        EXPECT_FALSE(registry.mods_loaded());
        EXPECT_EQ(used, 0u);
        for (uint32_t address : addresses) EXPECT_EQ(kalvo::find_function_lookup(address), nullptr) << address;
        EXPECT_FALSE(library_loaded());
        for (size_t r = 0; r < registry.mod_count(); ++r) {
            const kalvo::mods::ModRecord& record = registry.record_at(r);
            EXPECT_EQ(record.allows_runtime_toggle, toggles[r]) << record.descriptor.mod_id;
            EXPECT_EQ(record.code_handle, nullptr) << record.descriptor.mod_id;
            EXPECT_TRUE(record.native_libraries.empty()) << record.descriptor.mod_id;
        }
        const auto now = kalvo::get_rom_bytes();
        EXPECT_TRUE(std::equal(now.begin(), now.end(), rom.begin(), rom.end()));
        EXPECT_TRUE(double_untouched());
        // Switched off again, so the next step has one failing mod.
        registry.set_mod_enabled(step.id, false, false);
    }

    // Alone, the first mod loads, and its unload takes its lookup entry back too.
    ASSERT_TRUE(load().empty()) << out;
    EXPECT_NE(kalvo::find_function_lookup(addresses[0]), nullptr);
    EXPECT_TRUE(library_loaded());
    registry.unload_mods();
    EXPECT_EQ(kalvo::find_function_lookup(addresses[0]), nullptr);
}

}  // namespace
