/*
 * Checks how overrides are layered over the settings record. The fixture's run() appends the
 * environment's entries behind those of the command line, applies the list from front to back, and
 * looks at the launcher's mode last; as a later entry replaces an earlier one, its place in the
 * list is what lets the environment win. Environment and record belong to the whole process, so
 * the fixture resets both before each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace settings_overrides_test {

using fh::HostSettings;

// Start-up's order: the settings file, then the overrides of the command line and
// of the environment, then the launcher's mode.
class SettingsOverrides : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) unsetenv(name);
        fh::get_settings() = HostSettings{};
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetenv(name);
    }

    // The list is taken by value, so a caller's row is not changed by the appending. The launcher
    // step gets the list as well, because an explicit fullscreen entry in it has to win over the
    // mode.
    bool run(std::vector<std::string> overrides, std::string& message) {
        fh::append_environment_overrides(overrides);
        if (!fh::apply_overrides(overrides, message)) return false;
        fh::apply_launcher_mode(overrides);
        return true;
    }

    // A variable that a case sets has to be listed here, or it would leak into the next one.
    static constexpr const char* kVariables[] = {"FH_VOLUME", "FH_STICKS", "KALVOLAUNCHER_MODE"};
};

TEST_F(SettingsOverrides, EnvironmentWinsOverTheCommandLine) {
    setenv("FH_VOLUME", "70", 1);
    setenv("FH_STICKS", "N64", 1);
    std::string message;
    ASSERT_TRUE(run({"volume=20", "sticks=twin", "msaa=0"}, message)) << message;
    EXPECT_EQ(fh::get_settings().volume, 70);
    EXPECT_EQ(fh::get_settings().sticks, "n64");
    EXPECT_EQ(fh::get_settings().msaa, 0);
}

TEST_F(SettingsOverrides, EnvironmentOverridesComeLastInTheirOrder) {
    // The order of these two calls has no effect: volume comes out before sticks.
    setenv("FH_STICKS", "n64", 1);
    setenv("FH_VOLUME", "5", 1);
    std::vector<std::string> overrides = {"volume=1"};
    fh::append_environment_overrides(overrides);
    EXPECT_EQ(overrides, (std::vector<std::string>{"volume=1", "volume=5", "sticks=n64"}));
}

TEST_F(SettingsOverrides, LaterCommandLineOverridesWin) {
    std::string message;
    ASSERT_TRUE(run({"volume=20", "Volume = 30", "fullscreen=yes"}, message));
    EXPECT_EQ(fh::get_settings().volume, 30);
    EXPECT_TRUE(fh::get_settings().fullscreen);
}

TEST_F(SettingsOverrides, FirstBadOverrideStopsWithItsBareMessage) {
    struct Row {
        std::vector<std::string> overrides;
        const char* env_volume;
        const char* message;
    };
    // The message is bare, without the "(in settings.cfg)" that a load adds. With colour first,
    // volume=150 is not reported.
    const Row rows[] = {
        {{"volume=150"}, nullptr, "Bad value for setting \"volume\": 150"},
        {{"volume=20"}, "loud", "Bad value for setting \"volume\": loud"},
        {{"colour=red", "volume=150"}, nullptr, "Unknown setting: colour"},
        {{"fullscreen"}, nullptr, "Setting needs the form key=value: fullscreen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        unsetenv("FH_VOLUME");
        if (row.env_volume) setenv("FH_VOLUME", row.env_volume, 1);
        std::string message;
        EXPECT_FALSE(run(row.overrides, message));
        EXPECT_EQ(message, row.message);
    }
}

TEST_F(SettingsOverrides, LauncherModeYieldsToAnExactFullscreenOverride) {
    struct Row {
        const char* mode;  // KALVOLAUNCHER_MODE, null when unset
        std::vector<std::string> overrides;
        bool fullscreen;
    };
    // With "FULLSCREEN=no" the setting is switched off, then the mode switches it on again,
    // because the list holds no entry with the exact spelling.
    const Row rows[] = {
        {"bigpicture", {}, true},
        {"bigpicture", {"fullscreen=no"}, false},
        // The launcher check is case-sensitive; the setting itself is not.
        {"bigpicture", {"FULLSCREEN=no"}, true},
        {"bigpicture", {" fullscreen=no"}, true},
        {"BigPicture", {}, false},
        {nullptr, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.overrides.empty() ? std::string("none") : row.overrides[0]);
        fh::get_settings() = HostSettings{};
        unsetenv("KALVOLAUNCHER_MODE");
        if (row.mode) setenv("KALVOLAUNCHER_MODE", row.mode, 1);
        std::string message;
        ASSERT_TRUE(run(row.overrides, message)) << message;
        EXPECT_EQ(fh::get_settings().fullscreen, row.fullscreen) << (row.mode ? row.mode : "unset");
    }
}

}  // namespace
