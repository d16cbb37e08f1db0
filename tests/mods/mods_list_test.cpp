/*
 * Checks how the registry keeps enabled mods, load order and the latest game mode in mods.json,
 * and option values in one JSON file per mod under mod_config. The fixture combines real files in
 * a temporary folder with a quiet wait that tests advance by hand, so the 1000 ms between the last
 * change and the write pass without sleeping. Most tests write mods to disk, scan them, apply the
 * saved list and then make changes and look at the files. A second registry over the same folder
 * plays the part of the next program start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kalvo/mods/mod_registry.h"
#include "kalvo/mods/mods_list.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"

namespace mods_list_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using kalvo::config::OptionValue;
using kalvo::mods::ModRegistry;

// One wrong element discards its whole list instead of being filtered out: "a", 1, "b" yields no
// enabled mods at all, while the other members are still used. Even a document that is not an
// object counts as read.
TEST(ModsListReadTest, MembersOfTheWrongTypeCountAsAbsent) {
    fh_test::TempFolder temp;
    const fs::path path = fs::path(temp.path()) / "mods.json";
    struct Row {
        const char* text;
        std::set<std::string> enabled;
        std::vector<std::string> order;
        std::string latest;
    };
    const Row rows[] = {
        {R"({"enabled_mods": ["a", 1, "b"], "mod_order": ["a"], "latest_game_mode": "m"})", {}, {"a"}, "m"},
        {R"({"enabled_mods": ["a"], "mod_order": ["a", null]})", {"a"}, {}, "before"},
        {R"({"latest_game_mode": 5})", {}, {}, ""},
        {R"({"mod_order": "a", "other": 1})", {}, {}, "before"},
        {R"([1, 2])", {}, {}, "before"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        fh_test::write_loose_mod(temp.path(), {{"mods.json", row.text}});
        // A start value that no row contains shows when the call leaves the output untouched
        // because the member is missing.
        std::string latest = "before";
        std::set<std::string> enabled;
        std::vector<std::string> order;
        EXPECT_TRUE(kalvo::mods::read_mods_list(path, latest, enabled, order));
        EXPECT_EQ(enabled, row.enabled);
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(latest, row.latest);
    }

    // The main file is cut off in the middle of a key, so it cannot be parsed and the backup is
    // read instead. With a usable backup the call succeeds and does not report corruption.
    fh_test::write_loose_mod(temp.path(), {{"mods.json", R"({"enabled_mods": ["a"], "mod)"},
                                           {"mods.json.bak", R"({"enabled_mods": ["from-backup"]})"}});
    std::string latest;
    std::set<std::string> enabled;
    std::vector<std::string> order;
    // Starts as true, so the last check proves that the call itself sets it to false.
    bool corrupt = true;
    EXPECT_TRUE(kalvo::mods::read_mods_list(path, latest, enabled, order, &corrupt));
    EXPECT_EQ(enabled, std::set<std::string>{"from-backup"});
    EXPECT_FALSE(corrupt);
}

// Each test gets its own temporary folder and a registry whose two paths point into it; mods are
// added and scanned by the test itself, because their ids and defaults differ.
class ModsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_registry();
        fs::create_directories(root / "mods");
        fs::create_directories(root / "mod_config");
    }
    // Also serves as a restart within a test: files stay, while state in memory is replaced. The
    // new registry gets its own wait, so time advanced for the previous one does not count for it.
    void make_registry() {
        quiet = std::make_shared<fh_test::ManualQuietWait>();
        registry = std::make_unique<ModRegistry>(quiet);
        registry->add_game_registration("fh");
        registry->set_mods_list_path(root / "mods.json");
        registry->set_mod_config_folder(root / "mod_config");
    }
    // Loose mods in the mods folder, each with one Number option "speed".
    void add_mods(const std::vector<std::string>& ids, const json& changes = json::object()) {
        for (const std::string& id : ids) {
            json manifest = fh_test::mod_manifest(id, changes);
            // nlohmann::json turns a brace list of string-led pairs into an object and other brace
            // lists into arrays. The extra braces make "options" an array with one object in it.
            manifest["config_schema"] = {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}}}}};
            fh_test::write_loose_mod(root / "mods" / id, {{"mod.json", manifest.dump()}});
        }
    }
    // The saved list is applied after the scan because it orders and enables mods that are already
    // open. A failed ASSERT leaves only this helper, so the calling test would go on without the
    // list applied.
    void scan() {
        testing::internal::CaptureStdout();
        const auto failures = registry->scan_mod_folder(root / "mods");
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(failures.empty());
        registry->apply_saved_mod_list();
    }
    // Ids by load position; a negative entry ends the walk.
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (uint64_t p = 0; registry->load_order_entry(p) >= 0; ++p)
            ids.push_back(registry->mod_id_at(static_cast<uint64_t>(registry->load_order_entry(p))));
        return ids;
    }
    json mods_json() { return json::parse(fh_test::read_text(root / "mods.json")); }

    // Members are built in this order and destroyed in reverse: root needs temp to exist, and the
    // registry goes away before the folder it writes into.
    fh_test::TempFolder temp;
    fs::path root{temp.path()};
    std::shared_ptr<fh_test::ManualQuietWait> quiet;
    std::unique_ptr<ModRegistry> registry;
};

// Only user choices go into enabled_mods. Enabling d brings in b, which is left out of that list,
// and the ids come out sorted although d was switched on before a. mod_order names all four mods,
// enabled or not.
TEST_F(ModsListTest, TheWrittenListHoldsUserChoicesAndEveryModInOrder) {
    add_mods({"a", "b", "c"}, {{"enabled_by_default", false}});
    fh_test::write_loose_mod(root / "mods" / "d",
                             {{"mod.json", fh_test::mod_manifest_text("d", {{"enabled_by_default", false},
                                                                             {"dependencies", {"b"}}})}});
    scan();
    registry->set_mod_enabled("d", true, true);
    registry->set_mod_enabled("a", true, true);
    registry->set_latest_game_mode("mode");
    quiet->advance(1000ms);
    const std::string text = fh_test::read_text(root / "mods.json");
    const json written = json::parse(text);
    EXPECT_EQ(written["enabled_mods"], json::array({"a", "d"}));  // b only as a dependency
    EXPECT_EQ(written["latest_game_mode"], "mode");
    ASSERT_EQ(written["mod_order"].size(), 4u);
    EXPECT_EQ(written["mod_order"], json(order()));
    // The order of the keys is checked in the raw text, since a parsed object would no longer show
    // how the file was laid out.
    const size_t e = text.find("\"enabled_mods\""), l = text.find("\"latest_game_mode\""), m = text.find("\"mod_order\"");
    EXPECT_LT(e, l);
    EXPECT_LT(l, m);
    EXPECT_EQ(text.substr(0, 6), "{\n    ");
    EXPECT_NE(text.back(), '\n');

    // The next run reads it back.
    make_registry();
    scan();
    EXPECT_TRUE(registry->enabled_by_user("a"));
    EXPECT_TRUE(registry->enabled_by_dependency("b"));
    EXPECT_FALSE(registry->enabled_by_user("c"));
    EXPECT_EQ(registry->latest_game_mode(), "mode");
}

// "fresh" is missing from mod_order, so it counts as new: it goes to the front and its default
// applies. old1 is listed but not enabled, and there the saved choice wins over the default.
TEST_F(ModsListTest, NewModsComeFirstAndListedModsKeepTheirState) {
    add_mods({"old1", "old2", "fresh"});
    fh_test::write_loose_mod(root, {{"mods.json", R"({"enabled_mods": ["old2"], "mod_order": ["old2", "old1"]})"}});
    scan();
    EXPECT_EQ(order(), (std::vector<std::string>{"fresh", "old2", "old1"}));
    EXPECT_TRUE(registry->enabled_by_user("fresh"));   // unlisted, enabled by default
    EXPECT_TRUE(registry->enabled_by_user("old2"));
    EXPECT_FALSE(registry->enabled_by_user("old1"));  // listed, not enabled
    EXPECT_EQ(registry->order_at(0), 2);
}

// Eight changes lead to one write per touched file, holding the last state. The final move puts a
// at position 1, giving b, a, c, and the second speed value of a replaces the first. c has no
// changed value and gets no file.
TEST_F(ModsListTest, ABurstOfChangesIsWrittenOnceAfterAQuietPeriod) {
    add_mods({"a", "b", "c"});
    scan();
    // Created after the scan, so it counts only writes caused by the changes below.
    fh_test::FileWriteCounter writes;
    for (uint64_t p : {2, 1, 0, 2, 1}) registry->set_mod_order("fh", "a", p);
    registry->set_config_value("a", "speed", OptionValue{1.0});
    registry->set_config_value("a", "speed", OptionValue{2.0});
    registry->set_config_value("b", "speed", OptionValue{3.0});
    // One millisecond short of the quiet period; the next step completes it.
    quiet->advance(999ms);
    EXPECT_EQ(writes.count("mods.json"), 0);
    quiet->advance(1ms);
    EXPECT_EQ(writes.count("mods.json"), 1);
    EXPECT_EQ(writes.count("a.json"), 1);
    EXPECT_EQ(writes.count("b.json"), 1);
    EXPECT_EQ(writes.count("c.json"), 0);
    EXPECT_EQ(json::parse(fh_test::read_text(root / "mod_config" / "a.json"))["storage"]["speed"], 2);
    EXPECT_EQ(mods_json()["mod_order"], json::array({"b", "a", "c"}));
}

// The second change comes at 600 ms and restarts the count. At 1200 ms only 600 have passed since
// then, so nothing is written; another 400 complete the 1000.
TEST_F(ModsListTest, EveryChangeRestartsTheQuietPeriod) {
    add_mods({"a", "b"});
    scan();
    fh_test::FileWriteCounter writes;
    registry->set_mod_order("fh", "a", 1);
    quiet->advance(600ms);
    registry->set_mod_order("fh", "a", 0);
    quiet->advance(600ms);
    EXPECT_EQ(writes.count("mods.json"), 0);
    quiet->advance(400ms);
    EXPECT_EQ(writes.count("mods.json"), 1);
}

// Flushing writes the list and the changed config before the call returns, without waiting for the
// quiet period.
TEST_F(ModsListTest, TheRuntimesEndWritesWhatIsStillPending) {
    add_mods({"a", "b"});
    scan();
    fh_test::FileWriteCounter writes;
    registry->set_mod_order("fh", "a", 1);
    registry->set_config_value("b", "speed", OptionValue{5.0});
    registry->flush_config_saves();  // no quiet period has passed
    EXPECT_EQ(writes.count("mods.json"), 1);
    EXPECT_EQ(writes.count("b.json"), 1);
    EXPECT_EQ(mods_json()["mod_order"], json::array({"b", "a"}));
    // Changes after it are still saved.
    registry->set_mod_order("fh", "a", 0);
    quiet->advance(1000ms);
    EXPECT_EQ(writes.count("mods.json"), 2);
}

// At start the unreadable list, which has no backup here, causes just a message. Its text is moved
// aside to mods.json.bad only when a new list is about to take its place, so the user can still
// recover it.
TEST_F(ModsListTest, ACorruptListIsNamedAndKeptBeforeItIsReplaced) {
    add_mods({"a"});
    const std::string corrupt = R"({"enabled_mods": ["a"], "mod_order": )";
    fh_test::write_loose_mod(root, {{"mods.json", corrupt}});
    testing::internal::CaptureStderr();
    scan();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_THAT(message, testing::HasSubstr((root / "mods.json").string()));
    // One newline means that the whole report fits on a single line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(root / "mods.json.bad"));  // nothing is written at start
    // Queues the first write of the list since the scan; up to here the corrupt text is still in
    // place.
    registry->set_latest_game_mode("");
    quiet->advance(1000ms);
    EXPECT_EQ(fh_test::read_text(root / "mods.json.bad"), corrupt);
    EXPECT_EQ(mods_json()["mod_order"], json::array({"a"}));
}

// A refused switch must queue nothing even if saving was requested. The write of a.json proves
// that a save pass did run, so a count of zero for mods.json means the list was not queued, rather
// than not written yet.
TEST_F(ModsListTest, ASwitchWithSaveQueuesOneWriteEvenWithoutAChangeButNotWhenRefused) {
    add_mods({"a", "b"}, {{"enabled_by_default", false}});
    scan();
    // Without the save flag this changes memory only; the choice reaches the file with the later
    // switch that does ask for saving.
    registry->set_mod_enabled("a", true, false);
    registry->add_block_rule("b", 3, kalvo::ProjectVersion{});
    fh_test::FileWriteCounter writes;
    registry->set_mod_enabled("b", true, true);        // blocked
    registry->set_mod_enabled("unknown", true, true);  // not opened
    registry->set_config_value("a", "speed", OptionValue{1.0});  // something the thread does write
    quiet->advance(1000ms);
    EXPECT_EQ(writes.count("a.json"), 1);
    EXPECT_EQ(writes.count("mods.json"), 0);
    EXPECT_FALSE(registry->enabled_by_user("b"));

    registry->set_mod_enabled("a", true, true);  // already enabled
    quiet->advance(1000ms);
    EXPECT_EQ(writes.count("mods.json"), 1);
    EXPECT_EQ(mods_json()["enabled_mods"], json::array({"a"}));
}

// fork copies only the calling thread, so the child inherits the registry's record of a running
// saver thread without the thread itself. Destroying the registry there must return without
// waiting for it.
TEST_F(ModsListTest, AForkedChildNeverWaitsForTheParentsThread) {
    registry->set_latest_game_mode("x");  // the config-saving thread runs from here
    const pid_t child = ::fork();
    // The child leaves through _exit, which skips destructors and exit handlers; the temporary
    // folder the parent still uses is therefore not cleaned up by the child.
    if (child == 0) {
        ::alarm(20);  // a join of a thread this process does not have would hang
        registry.reset();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the child hangs, the alarm signal ends it after 20 seconds, and a process killed by a
    // signal does not count as exited, so the hang shows up here as a failure.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
