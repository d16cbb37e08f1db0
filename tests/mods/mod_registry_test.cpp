/*
 * Checks the mod registry mostly in memory: status texts, how enabling a mod spreads to its
 * dependencies, block rules, load order, lookups, container registration, activation and the
 * folder scan. The fixture builds a registry that knows the game "fh", and its helper hands a
 * ready descriptor straight to it, so only the scan test writes mods to disk. A record's index
 * follows the order of adding, while the load order maps a position to such an index; the tests
 * use both numbers. A game must be registered before its mods are added, because game ids are
 * matched at that moment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kalvo/mod_access.h"
#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mod_registry.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"

namespace mod_registry_test {

using kalvo::ProjectVersion;
using kalvo::mods::ModDependency;
using kalvo::mods::ModDescriptor;
using kalvo::mods::ModLoadStatus;
using kalvo::mods::ModOpenStatus;
using kalvo::mods::ModRegistry;

// Casting plain numbers fixes the numeric values of the statuses as well as their wording, and
// reaches values outside the enum. 20 is the last open status with a text, so 21 and -1 get the
// fallback that prints the number. The load fallback puts no colon before its number, and 8 is the
// first value past its texts.
TEST(ModStatusTextTest, TextsAsShownToTheUser) {
    EXPECT_EQ(kalvo::mods::mod_open_status_text(ModOpenStatus::good), "Good");
    EXPECT_EQ(kalvo::mods::mod_open_status_text(static_cast<ModOpenStatus>(3)), "Error reading mod file(s)");
    EXPECT_EQ(kalvo::mods::mod_open_status_text(static_cast<ModOpenStatus>(20)),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    EXPECT_EQ(kalvo::mods::mod_open_status_text(static_cast<ModOpenStatus>(21)), "Unknown mod opening error: 21");
    EXPECT_EQ(kalvo::mods::mod_open_status_text(static_cast<ModOpenStatus>(-1)), "Unknown mod opening error: -1");
    EXPECT_EQ(kalvo::mods::mod_load_status_text(ModLoadStatus::rom_patch_conflict), "ROM patch mod conflict");
    EXPECT_EQ(kalvo::mods::mod_load_status_text(static_cast<ModLoadStatus>(8)), "Unknown mod loading error 8");
}

// The position in each list is the numeric status, so a status inserted anywhere but at the end
// shifts the later ones and fails here. For example, "Duplicate mod found" sits at index 16 and
// must stay the text of open status 16.
TEST(ModStatusTextTest, EveryTextAsListed) {
    const std::vector<std::string> open_texts = {
        "Good", "Mod does not exist", "Mod is not a file or folder", "Error reading mod file(s)",
        "Mod is an invalid zip file", "Mod is missing a mod.json", "Failed to parse mod's mod.json",
        "Mod's mod.json has an invalid schema", "Incorrect type for field in mod.json",
        "Missing required field in config schema in mod.json", "Incorrect type for field in config schema in mod.json",
        "Invalid default for option in config schema in mod.json", "Invalid version string in mod.json",
        "Invalid minimum kalvo version string in mod.json", "Invalid dependency string in mod.json",
        "Missing required field in mod.json", "Duplicate mod found", "Mod is for a different game",
        "Invalid disable option dependency in mod.json", "Invalid hidden option dependency in mod.json",
        "Duplicate enum strings found in mod.json (enum strings are case insensitive)"};
    for (size_t i = 0; i < open_texts.size(); ++i)
        EXPECT_EQ(kalvo::mods::mod_open_status_text(static_cast<ModOpenStatus>(i)), open_texts[i]);
    const std::vector<std::string> load_texts = {
        "Good", "Invalid game", "Mod requires a newer version of this project", "Missing dependency",
        "Wrong dependency version", "Failed to load mod code", "ROM patch mod conflict", "Invalid ROM patch"};
    for (size_t i = 0; i < load_texts.size(); ++i)
        EXPECT_EQ(kalvo::mods::mod_load_status_text(static_cast<ModLoadStatus>(i)), load_texts[i]);
    const std::vector<std::string> code_texts = {
        "Good", "Code mod loading internal error", "Mod has a symbol file but no binary file",
        "Mod has a binary file but no symbol file", "Failed to parse mod symbol file",
        "Dependency is present in mod symbols but not in the manifest", "Failed to load offline mod library",
        "Failed to load mod library", "Failed to find native export", "Failed to kalvoile mod",
        "Reference symbol does not exist", "Imported function not found", "Event for callback not found",
        "Function to be replaced does not exist", "Function hooks are currently unavailable in this project",
        "Function to be hooked does not exist", "Function is not hookable", "Failed to find replacement function",
        "Attempted to replace a function that's been patched by the base kalvo", "Conflicts with other mod",
        "Duplicate exports in mod", "Offline rozazuded mod has a function hooked by another mod",
        "Mod DLL does not specify an API version", "Mod DLL has an unsupported API version"};
    for (size_t i = 0; i < code_texts.size(); ++i)
        EXPECT_EQ(kalvo::mods::code_load_status_text(static_cast<kalvo::mods::CodeLoadStatus>(i)), code_texts[i]);
}

// The reason is a plain number rather than an enum. 0, 4 and -1 give the same text, so a caller
// cannot tell an unspecified reason from one out of range by its text.
TEST(ModStatusTextTest, BlockReasonTexts) {
    struct Row {
        int32_t reason;
        const char* text;
    };
    const Row rows[] = {
        {0, "Reason is unknown"},
        {1, "This mod has already been integrated into the game"},
        {2, "This version of the mod is known to cause issues. Please update it"},
        {3, "This mod is known to cause issues. Please uninstall it"},
        {4, "Reason is unknown"},
        {-1, "Reason is unknown"},
    };
    for (const Row& r : rows) {
        // Adds the reason to a failure message, since all rows share one assertion.
        SCOPED_TRACE(r.reason);
        EXPECT_EQ(kalvo::block_reason_text(r.reason), r.text);
    }
}

// The suffix is stored exactly as passed, so callers include the leading hyphen, as in "-rc" or
// "-dev".
ProjectVersion version(int32_t major, int32_t minor, int32_t patch, std::string suffix = "") {
    return ProjectVersion{major, minor, patch, std::move(suffix)};
}

// GoogleTest builds a new fixture object for each test, so mods, block rules and order from one
// test do not reach the next.
class ModRegistryTest : public ::testing::Test {
protected:
    // Runs before the test body, so mods from add() already find their game "fh" registered.
    void SetUp() override { registry.add_game_registration("fh"); }

    // Appends one mod, whose record index is the number of mods added before it. The path is only
    // text for the lookup tests; no file is opened, because the finished descriptor goes directly
    // into the registry.
    void add(const std::string& id, std::vector<ModDependency> dependencies = {}, bool by_default = false,
             std::vector<std::string> games = {"fh"}) {
        ModDescriptor mod;
        mod.mod_id = id;
        mod.display_name = id;
        mod.mod_path = "/mods/" + id + ".kvd";
        mod.game_ids = std::move(games);
        mod.version = version(1, 0, 0);
        mod.enabled_by_default = by_default;
        // Maps each dependency id to its index in the vector. This has to come before the vector
        // is moved into the descriptor below; afterwards the loop would find it empty and leave
        // the map without entries.
        for (size_t i = 0; i < dependencies.size(); ++i) mod.dependencies_by_id[dependencies[i].mod_id] = i;
        mod.dependencies = std::move(dependencies);
        // The third argument lists the content kinds the mod carries. It is empty here, so a test
        // about content handlers has to build its own record.
        registry.add_mod_record(std::move(mod), {}, {}, {});
    }
    // Asks for 1.0.0, the same version add() gives each mod, so a version mismatch plays no part
    // in these tests.
    static ModDependency requires_mod(const std::string& id, bool optional = false) {
        return ModDependency{id, version(1, 0, 0), optional};
    }
    // Reads the load order front to back. A negative entry marks the end; any other entry is a
    // record index, which mod_id_at turns into an id.
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (uint64_t p = 0; registry.load_order_entry(p) >= 0; ++p)
            ids.push_back(registry.mod_id_at(static_cast<uint64_t>(registry.load_order_entry(p))));
        return ids;
    }

    ModRegistry registry;
};

// Enabling A leads to B and from there to C, while O is passed over because A marks it optional.
// User choices and dependencies are kept in two separate sets, and A is only in the first because
// no enabled mod requires it.
TEST_F(ModRegistryTest, EnablingIsTransitiveOverRequiredDependencies) {
    add("A", {requires_mod("B"), requires_mod("O", true)});
    add("B", {requires_mod("C")});
    add("C");
    add("O");
    // The last argument asks for the mods list to be saved; false limits the switch to the state
    // in memory.
    registry.set_mod_enabled("A", true, false);
    EXPECT_TRUE(registry.enabled_by_user("A"));
    EXPECT_FALSE(registry.enabled_by_dependency("A"));
    EXPECT_TRUE(registry.enabled_by_dependency("B"));
    EXPECT_TRUE(registry.enabled_by_dependency("C"));
    EXPECT_FALSE(registry.enabled_by_dependency("O"));  // optional
    EXPECT_FALSE(registry.enabled_by_user("O"));
}

// B is required by both A and D, so it must outlive the first switch-off. When D goes too, B
// leaves the dependency set and takes C with it, but C's place among the user's choices is
// untouched.
TEST_F(ModRegistryTest, DisablingDropsOnlyDependenciesNoEnabledModStillRequires) {
    add("A", {requires_mod("B")});
    add("D", {requires_mod("B")});
    add("B", {requires_mod("C")});
    add("C");
    registry.set_mod_enabled("A", true, false);
    registry.set_mod_enabled("D", true, false);
    registry.set_mod_enabled("C", true, false);  // also enabled by the user
    registry.set_mod_enabled("A", false, false);
    EXPECT_TRUE(registry.enabled_by_dependency("B"));
    registry.set_mod_enabled("D", false, false);
    EXPECT_FALSE(registry.enabled_by_dependency("B"));
    EXPECT_FALSE(registry.enabled_by_dependency("C"));
    EXPECT_TRUE(registry.enabled_by_user("C"));
}

// Membership of one set does not replace the other. If enabling A moved B out of the user set,
// switching A off again would lose the user's own choice of B.
TEST_F(ModRegistryTest, AUserEnabledModThatAnotherRequiresIsInBothSets) {
    add("A", {requires_mod("B")});
    add("B");
    registry.set_mod_enabled("B", true, false);
    registry.set_mod_enabled("A", true, false);
    EXPECT_TRUE(registry.enabled_by_user("B"));
    EXPECT_TRUE(registry.enabled_by_dependency("B"));
    registry.set_mod_enabled("A", false, false);
    EXPECT_TRUE(registry.enabled_by_user("B"));
    EXPECT_FALSE(registry.enabled_by_dependency("B"));
    EXPECT_FALSE(registry.enabled_by_user("A"));
}

// Both handlers share one counter, so a call to either would show. The dependency B carries the
// content kind as well, which covers handlers reached through the walk and not just those of the
// mod being switched.
TEST_F(ModRegistryTest, WithNoGameRunningSwitchingRunsNoContentHandler) {
    int calls = 0;
    const auto count = [&calls](ModRegistry&, kalvo::mods::ModRecord&) { ++calls; };
    // Returns the number of the new kind, which the records below list to declare that they carry
    // it.
    const uint64_t kind = registry.add_content_kind({"extra.bin", true, count, count, {}});
    for (const char* id : {"A", "B"}) {
        ModDescriptor mod;
        mod.mod_id = id;
        mod.game_ids = {"fh"};
        // The vector and the id map must agree: "B" is the first and only dependency, hence index
        // 0.
        if (std::string(id) == "A") {
            mod.dependencies = {requires_mod("B")};
            mod.dependencies_by_id["B"] = 0;
        }
        registry.add_mod_record(std::move(mod), {}, {kind}, {});
    }
    registry.set_mod_enabled("A", true, false);
    registry.set_mod_enabled("A", false, false);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(registry.enabled_by_dependency("B"));
}

// A requires B and B requires A, so the walk has to stop at a mod it has already reached. Because
// B leads back to A, A is in both sets. The dependency set holds ids rather than records, which is
// why "ghost" can be in it without having been opened.
TEST_F(ModRegistryTest, CyclesEndTheWalkAndUnknownIdsStillCount) {
    add("A", {requires_mod("B"), requires_mod("ghost")});
    add("B", {requires_mod("A")});
    registry.set_mod_enabled("A", true, false);
    EXPECT_TRUE(registry.enabled_by_user("A"));
    EXPECT_TRUE(registry.enabled_by_dependency("A"));
    EXPECT_TRUE(registry.enabled_by_dependency("B"));
    EXPECT_TRUE(registry.enabled_by_dependency("ghost"));
    // An id that is not opened cannot be switched.
    registry.set_mod_enabled("ghost", true, false);
    EXPECT_FALSE(registry.enabled_by_user("ghost"));
}

// A rule's version is an inclusive upper bound: 1.2.3 blocks that version and the ones below it. A
// default-built version blocks even 9.9.9, and a rule with reason 0 blocks nothing.
TEST_F(ModRegistryTest, BlockRules) {
    registry.add_block_rule("m", 2, version(1, 2, 3));
    registry.add_block_rule("all", 3, ProjectVersion{});
    registry.add_block_rule("none", 0, ProjectVersion{});
    struct Row {
        const char* id;
        ProjectVersion v;
        bool blocked;
    };
    // Parts are compared from major down, so 0.9.9 is below 1.2.3 although its minor is larger.
    // 1.2.4 and 1.3.0 lie just above the bound. The suffix is ignored, so 1.2.3-rc counts as
    // 1.2.3.
    const Row rows[] = {
        {"m", version(1, 2, 3), true},   {"m", version(1, 2, 0), true},  {"m", version(0, 9, 9), true},
        {"m", version(1, 2, 4), false},  {"m", version(1, 3, 0), false}, {"m", version(1, 2, 3, "-rc"), true},
        {"all", version(9, 9, 9), true}, {"none", version(0, 0, 1), false}, {"other", version(0, 0, 1), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.id) + " " + std::to_string(r.v.major) + "." + std::to_string(r.v.minor) + "." +
                     std::to_string(r.v.patch));
        EXPECT_EQ(registry.is_blocked_version(r.id, r.v), r.blocked);
    }
    // Reason 0 is also the answer for an id without a rule; a major of -1 in the returned rule
    // version marks that case.
    EXPECT_EQ(registry.block_reason("m"), 2);
    EXPECT_EQ(registry.block_reason("other"), 0);
    EXPECT_EQ(registry.block_rule_for("other").major, -1);

    // A blocked mod is not enabled, nor a dependency whose required version is blocked.
    add("blocked-dep");
    add("user", {ModDependency{"blocked-dep", version(1, 0, 0), false}});
    // The rule arrives after both mods were added and still takes effect, because it is consulted
    // when a mod is switched. Its bound equals the 1.0.0 that "user" requires, so the dependency
    // is held back while "user" itself is still enabled.
    registry.add_block_rule("blocked-dep", 2, version(1, 0, 0));
    registry.set_mod_enabled("blocked-dep", true, false);
    registry.set_mod_enabled("user", true, false);
    EXPECT_FALSE(registry.enabled_by_user("blocked-dep"));
    EXPECT_FALSE(registry.enabled_by_dependency("blocked-dep"));
    EXPECT_TRUE(registry.enabled_by_user("user"));
}

// The mod is taken out first and the position counts in what remains. Starting from A, B, C,
// removing A leaves B, C; position 1 then gives B, A, C. A position past the end, such as 9, puts
// the mod last.
TEST_F(ModRegistryTest, MovingAModWithinTheGamesOrder) {
    struct Row {
        uint64_t position;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {2, {"B", "C", "A"}},
        {1, {"B", "A", "C"}},
        {0, {"A", "B", "C"}},
        {9, {"B", "C", "A"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.position);
        // Each row needs the starting order A, B, C. The fixture's registry would carry the
        // previous row's move into the next one.
        ModRegistry fresh;
        fresh.add_game_registration("fh");
        for (const char* id : {"A", "B", "C"}) {
            ModDescriptor mod;
            mod.mod_id = id;
            mod.game_ids = {"fh"};
            fresh.add_mod_record(std::move(mod), {}, {}, {});
        }
        fresh.set_mod_order("fh", "A", r.position);
        std::vector<std::string> ids;
        for (uint64_t p = 0; fresh.load_order_entry(p) >= 0; ++p)
            ids.push_back(fresh.mod_id_at(static_cast<uint64_t>(fresh.load_order_entry(p))));
        EXPECT_EQ(ids, r.want);
        // order_of is the reverse lookup, from id to position, so it must agree with the walk
        // above. The expected value is A's distance from the start of the wanted list.
        EXPECT_EQ(fresh.order_of("A"), std::find(r.want.begin(), r.want.end(), "A") - r.want.begin());
    }
}

// No list path is set on this registry, so there is no saved state to apply. Mods then keep the
// order in which they were added, and the default flag decides: "second" is enabled and brings in
// "third", whose own flag is off.
TEST_F(ModRegistryTest, SavedListWithoutAFileEnablesTheDefaultModsInOpeningOrder) {
    add("first", {}, false);
    add("second", {requires_mod("third")}, true);
    add("third");
    registry.apply_saved_mod_list();
    EXPECT_EQ(order(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(registry.order_at(2), 2);
    EXPECT_FALSE(registry.enabled_by_user("first"));
    EXPECT_TRUE(registry.enabled_by_user("second"));
    EXPECT_TRUE(registry.enabled_by_dependency("third"));
}

// Unknown ids and indexes are answered with a value of the return type that means nothing was
// found (-1, a null pointer, no value, monostate), so callers have to test for it instead of
// expecting an exception.
TEST_F(ModRegistryTest, QueriesFilterByGameAndAnswerUnknownIdsWithEmptyValues) {
    add("ours");
    add("theirs", {}, false, {"other-game"});
    registry.add_game_registration("other-game");
    add("late", {}, false, {"other-game"});

    std::vector<std::string> ids;
    for (const auto& mod : registry.mod_details_for_game("fh")) ids.push_back(mod.mod_id);
    EXPECT_EQ(ids, std::vector<std::string>{"ours"});
    // "theirs" was opened before its game was registered, so it names no game.
    EXPECT_EQ(registry.mod_details_for_game("other-game").size(), 1u);
    EXPECT_EQ(registry.mod_details_for_game("").size(), 3u);
    EXPECT_TRUE(registry.mod_details_for_game("unregistered").empty());

    // This lookup takes the bare file name, while the reverse one below returns the whole path.
    EXPECT_EQ(registry.mod_id_for_file("ours.kvd"), "ours");
    EXPECT_EQ(registry.file_path_for_id("ours"), "/mods/ours.kvd");
    EXPECT_EQ(registry.file_path_for_id("nobody"), "");
    EXPECT_EQ(registry.order_of("nobody"), -1);
    EXPECT_FALSE(registry.game_mode_info("nobody").has_value());
    EXPECT_EQ(registry.config_of("nobody"), nullptr);
    EXPECT_TRUE(registry.thumbnail_of("nobody").empty());
    // 99 is past the last record; the index lookup gives the same monostate as an unknown id.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(registry.config_value_at(99, "x")));

    // add() leaves a mod without options, so one is put directly into the config of record 0,
    // which is "ours". The value 2.5 must come back unrounded.
    registry.record_at(0).config.add_number_option("speed", "Speed", "", 0, 10, 1, 1, false, 1, false);
    registry.set_config_value("ours", "speed", kalvo::config::OptionValue{2.5});
    EXPECT_EQ(std::get<double>(registry.config_value("ours", "speed")), 2.5);
    registry.set_config_value("nobody", "speed", kalvo::config::OptionValue{1.0});  // nothing happens
    EXPECT_TRUE(std::holds_alternative<std::monostate>(registry.config_value("nobody", "speed")));

    // Record 0 declares no dependencies, so the id cannot be found among them; the answer is a
    // plain status number, not an error.
    EXPECT_EQ(registry.dependency_status(0, "not-declared"), 1);
}

// The order of these calls matters. Kinds 0 and 1 exist from construction, so a container listing
// kind 2 is refused until add_content_kind has handed out 2, the next free number. A refused call
// leaves nothing behind: "pak" can still be registered after its first attempt failed.
TEST_F(ModRegistryTest, ContainerKindsRefuseBadRegistrations) {
    EXPECT_FALSE(registry.add_container_kind("kvd", {}, true));   // registered by the constructor
    EXPECT_FALSE(registry.add_container_kind("a.b", {}, true));   // a dot in the extension
    EXPECT_FALSE(registry.add_container_kind("pak", {2}, true));  // only kinds 0 and 1 exist
    EXPECT_TRUE(registry.add_container_kind("pak", {0, 1}, false));
    EXPECT_EQ(registry.add_content_kind({"extra.bin", true, {}, {}, {}}), 2u);
    EXPECT_TRUE(registry.add_container_kind("", {2}, true));
}

// The version check comes before any content handler. On refusal the detail holds the version the
// mod needs, no handler has run and the record's section addresses are cleared.
TEST_F(ModRegistryTest, ActivatingAModThatNeedsANewerProgram) {
    // The running version belongs to the whole program, not to the registry, so it has to be set
    // before the activation that compares against it.
    kalvo::set_current_project_version(version(0, 1, 0));
    std::vector<std::string> seen;
    const uint64_t kind = registry.add_content_kind(
        {"x.bin", true, [&](ModRegistry&, kalvo::mods::ModRecord& r) { seen.push_back(r.descriptor.mod_id); }, {}, {}});
    // The record is not added to the registry; activation works on the one it is given, which must
    // list the content kind for the handler to be called.
    kalvo::mods::ModRecord probe;
    probe.descriptor.mod_id = "probe";
    probe.descriptor.minimum_kalvo_version = version(0, 2, 0);
    probe.content_kinds_present = {kind};
    // Gives the record an address to lose, so the emptiness check after the refusal means
    // something.
    probe.section_load_addresses = {0x80400000u};
    std::string detail;
    EXPECT_EQ(registry.activate_mod_content(probe, detail), ModLoadStatus::requires_newer_version);
    EXPECT_EQ(detail, "0.2.0");
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(probe.section_load_addresses.empty());
    probe.descriptor.minimum_kalvo_version = version(0, 1, 0, "-dev");  // suffixes do not count
    // Removes the "0.2.0" left by the refused call before the same string is passed in again.
    detail.clear();
    EXPECT_EQ(registry.activate_mod_content(probe, detail), ModLoadStatus::good);
    EXPECT_EQ(seen, std::vector<std::string>{"probe"});
}

// The scan opens good.kvd and the loose folder, skips three names with a message and reports only
// the link as a failure. Embedded mods join in afterwards: one whose registered id is already
// taken by a mod on disk is passed over, the other is opened.
TEST(ModScanTest, WhatTheFolderScanOpensSkipsAndReports) {
    namespace fs = std::filesystem;
    fh_test::TempFolder temp;
    const fs::path mods = fs::path(temp.path()) / "mods";
    fh_test::write_kvd(mods / "good.kvd", {{"mod.json", fh_test::mod_manifest_text("good")}});
    // The extension is matched with its case, so .KVD is not taken for .kvd.
    fh_test::write_kvd(mods / "x.KVD", {{"mod.json", fh_test::mod_manifest_text("upper")}});
    // std::filesystem treats a name that consists of a leading dot and letters as a stem without
    // an extension, so .kvd does not match either.
    fh_test::write_kvd(mods / ".kvd", {{"mod.json", fh_test::mod_manifest_text("hidden")}});
    fh_test::write_loose_mod(mods / "loose", {{"mod.json", fh_test::mod_manifest_text("loose")}});
    // The helper writes plain files into a folder; here that is the mods folder itself, which
    // places a stray notes.txt next to the mods.
    fh_test::write_loose_mod(mods, {{"notes.txt", "hi"}});
    fs::create_symlink("loop", mods / "loop");  // a link to itself: its status cannot be read
    // This manifest cannot be parsed. As the scan reports no failure for it, the embedded "good"
    // must have been passed over by id before its content was read.
    const std::vector<uint8_t> embedded_same = fh_test::kvd_image({{"mod.json", "not even json"}});
    const std::vector<uint8_t> embedded_new =
        fh_test::kvd_image({{"mod.json", fh_test::mod_manifest_text("embedded")}});

    ModRegistry registry;
    registry.add_game_registration("fh");
    // The registry receives a pointer and a size, so the vectors stay alive through both scans
    // below.
    registry.add_embedded_mod("good", embedded_same.data(), embedded_same.size());
    registry.add_embedded_mod("fresh", embedded_new.data(), embedded_new.size());
    testing::internal::CaptureStdout();
    const auto failures = registry.scan_mod_folder(mods);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("Skipping non-mod x.KVD\n"));
    EXPECT_THAT(out, testing::HasSubstr("Skipping non-mod .kvd\n"));
    EXPECT_THAT(out, testing::HasSubstr("Skipping non-mod notes.txt\n"));
    EXPECT_THAT(out, testing::HasSubstr("Opening mod good\n"));
    EXPECT_THAT(out, testing::HasSubstr("Opening mod loose\n"));
    // Fatal on a mismatch, because the next lines index the first failure.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, mods / "loop");
    EXPECT_EQ(failures[0].status, ModOpenStatus::file_error);
    EXPECT_EQ(registry.mod_count(), 3u);  // good, loose and the new embedded mod
    // Directory iteration has no specified order, so good.kvd may be record 0 or 1; the embedded
    // mod comes after the ones on disk.
    EXPECT_EQ(registry.display_name_at(0) == "good name" || registry.display_name_at(1) == "good name", true);
    // The mod is found by the id in its manifest, "embedded", and not by the name "fresh" it was
    // registered under.
    EXPECT_TRUE(registry.game_mode_info("embedded").has_value());
    EXPECT_TRUE(registry.file_path_for_id("embedded").empty());

    // A second scan starts afresh.
    fs::remove_all(mods / "loose");
    testing::internal::CaptureStdout();
    registry.scan_mod_folder(mods);
    testing::internal::GetCapturedStdout();
    // What remains is good and the embedded mod: records from the first scan are dropped, but
    // embedded registrations last and are opened again.
    EXPECT_EQ(registry.mod_count(), 2u);
    EXPECT_FALSE(registry.game_mode_info("loose").has_value());
}

// An import is picked by its own index, and its dependencyIndex then selects the library. The two
// are crossed here: import 1 points to dependency 0, "lib_a", and import 0 to "lib_b", so mixing
// up the indexes would give the wrong library.
TEST_F(ModRegistryTest, ImportsAreDescribedFromTheModsCode) {
    add("user");
    N64Kalvo::TranslationContext& context = registry.record_at(0).context;
    context.dependencies = {"lib_a", "lib_b"};
    N64Kalvo::ImportSymbol first;
    first.name = "first_function";
    first.dependencyIndex = 1;
    N64Kalvo::ImportSymbol second;
    second.name = "second_function";
    second.dependencyIndex = 0;
    context.importSymbols = {first, second};
    const kalvo::mods::ModImport described = registry.describe_import(0, 1);
    EXPECT_EQ(described.dependency_id, "lib_a");
    EXPECT_EQ(described.function_name, "second_function");
    EXPECT_EQ(registry.describe_import(0, 0).dependency_id, "lib_b");
    EXPECT_TRUE(registry.describe_import(0, 2).function_name.empty());  // no such import
}

}  // namespace
