/*
 * Feeds single "key = value" lines to the settings parser, then follows the record into what is
 * derived from it. A table pairs lines with a refusal message or with the edit they make, and
 * random lines check that result, message and value ranges stay consistent. The later cases turn a
 * record into a graphics configuration and into the host's shared values. They all use the one
 * process-wide record, so each overwrites it before use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "host_state.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"

namespace settings_lines_test {

using fh::HostSettings;

// A record with no default value left, so a failed line that touched any field
// shows up against it.
HostSettings marked_settings() {
    HostSettings s;
    s.volume = 33;
    s.fullscreen = true;
    s.msaa = 4;
    s.resolution = "1x";
    s.aspect = "expand";
    s.framerate = "display";
    s.sticks = "n64";
    s.invert_look = true;
    s.api = "d3d12";
    return s;
}

// A row has either a failure or an edit. With a failure the edit is null, and the expected record
// stays as marked.
struct LineRow {
    const char* text;
    const char* failure;             // expected message; null when the line applies
    void (*edit)(HostSettings& s);   // the change a good line makes
};

// A line is split at its first equals sign, so "volume = 1 = 2" has the value "1 = 2". Key and
// value lose outer blanks and upper case before they are checked, which is why "On" is reported as
// "on". A volume may have a sign and leading zeros but has to lie in 0 to 100, while msaa refuses
// even "02". 18446744073709551666 is 2 to the 64th plus 50: arithmetic that wrapped would take it
// for 50.
const LineRow kLineRows[] = {
    {"VOLUME = 050", nullptr, [](HostSettings& s) { s.volume = 50; }},
    {"volume=0", nullptr, [](HostSettings& s) { s.volume = 0; }},
    {"\tvolume = +100\r\n", nullptr, [](HostSettings& s) { s.volume = 100; }},
    {"volume = -0", nullptr, [](HostSettings& s) { s.volume = 0; }},
    {"volume = 101", "Bad value for setting \"volume\": 101", nullptr},
    {"volume = -1", "Bad value for setting \"volume\": -1", nullptr},
    {"volume = 5x", "Bad value for setting \"volume\": 5x", nullptr},
    {"volume = ", "Bad value for setting \"volume\": ", nullptr},
    {"volume = +", "Bad value for setting \"volume\": +", nullptr},
    {"volume = 5 0", "Bad value for setting \"volume\": 5 0", nullptr},
    {"volume = 18446744073709551666", "Bad value for setting \"volume\": 18446744073709551666", nullptr},
    {"volume = 1 = 2", "Bad value for setting \"volume\": 1 = 2", nullptr},
    {"fullscreen = On", "Bad value for setting \"fullscreen\": on", nullptr},
    {"fullscreen = NO", nullptr, [](HostSettings& s) { s.fullscreen = false; }},
    {"fullscreen=0", nullptr, [](HostSettings& s) { s.fullscreen = false; }},
    {"invert_look = False", nullptr, [](HostSettings& s) { s.invert_look = false; }},
    {"invert_look = y", "Bad value for setting \"invert_look\": y", nullptr},
    {"msaa = 8", nullptr, [](HostSettings& s) { s.msaa = 8; }},
    {"msaa = 0", nullptr, [](HostSettings& s) { s.msaa = 0; }},
    {"msaa = 3", "Bad value for setting \"msaa\": 3", nullptr},
    {"msaa = 02", "Bad value for setting \"msaa\": 02", nullptr},
    {"resolution = 2X", nullptr, [](HostSettings& s) { s.resolution = "2x"; }},
    {"resolution = 3x", "Bad value for setting \"resolution\": 3x", nullptr},
    {"aspect = Original", nullptr, [](HostSettings& s) { s.aspect = "original"; }},
    {"aspect = wide", "Bad value for setting \"aspect\": wide", nullptr},
    {"framerate = ORIGINAL", nullptr, [](HostSettings& s) { s.framerate = "original"; }},
    {"sticks = Twin", nullptr, [](HostSettings& s) { s.sticks = "twin"; }},
    {"sticks = single", "Bad value for setting \"sticks\": single", nullptr},
    {"api = Vulkan", nullptr, [](HostSettings& s) { s.api = "vulkan"; }},
    {"api = metal", "Bad value for setting \"api\": metal", nullptr},
    {"speed = 2", "Unknown setting: speed", nullptr},
    {"  Speed = 2", "Unknown setting: speed", nullptr},
    {"= 5", "Unknown setting: ", nullptr},
    {"fullscreen", "Setting needs the form key=value: fullscreen", nullptr},
    {"  volume 5 ", "Setting needs the form key=value:   volume 5 ", nullptr},
    {"", "Setting needs the form key=value: ", nullptr},
};

TEST(SettingsLine, AppliesGoodLinesAndRefusesBadOnesWithTheirMessage) {
    for (const LineRow& row : kLineRows) {
        SCOPED_TRACE(row.text);
        fh::get_settings() = marked_settings();
        HostSettings want = marked_settings();
        if (row.edit) row.edit(want);

        // A good line must leave the caller's text alone, not clear it; the marker tells the two
        // apart.
        std::string message = "untouched";
        const bool ok = fh::apply_setting_line(row.text, message);
        EXPECT_EQ(ok, row.failure == nullptr);
        EXPECT_EQ(message, row.failure ? row.failure : "untouched");
        EXPECT_TRUE(fh::get_settings() == want) << "the record changed beyond the line's own key";
    }
}

TEST(SettingsLine, ArbitraryBytesNeverBreakTheRecord) {
    // Lines built from the characters that matter to the parser, plus any byte.
    const std::string alphabet = "=# \t\r\n+-0123456789volumeVOLUMEfullscreenyesnoautoxX\x80\xff";
    // A fixed seed with plain remainders gives the same lines on every run and with any standard
    // library; the results of a distribution may differ between libraries.
    std::mt19937 random(1234);
    fh::get_settings() = HostSettings{};
    for (int i = 0; i < 5000; ++i) {
        std::string line;
        const int length = static_cast<int>(random() % 24);
        for (int j = 0; j < length; ++j) {
            line += (random() % 8 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        std::string message;
        const bool ok = fh::apply_setting_line(line, message);
        EXPECT_EQ(ok, message.empty()) << line;
        // The record is not reset between lines, so the checks cover what the lines so far have
        // done together.
        const HostSettings& s = fh::get_settings();
        ASSERT_GE(s.volume, 0) << line;
        ASSERT_LE(s.volume, 100) << line;
        ASSERT_TRUE(s.msaa == 0 || s.msaa == 2 || s.msaa == 4 || s.msaa == 8) << line;
    }
}

// Traced: 20 is stored, 200 is refused, 30 replaces 20, x is refused, and 30 remains. A refused
// line neither clears the value nor blocks later ones.
TEST(SettingsLine, LastValidValueOfARepeatedKeyWins) {
    fh::get_settings() = HostSettings{};
    std::string message;
    EXPECT_TRUE(fh::apply_setting_line("volume = 20", message));
    EXPECT_FALSE(fh::apply_setting_line("volume = 200", message));
    EXPECT_TRUE(fh::apply_setting_line("Volume=30", message));
    EXPECT_FALSE(fh::apply_setting_line("volume = x", message));
    EXPECT_EQ(fh::get_settings().volume, 30);
}

// Setting lines, the fullscreen argument, and the numbers expected in the configuration. Slots of
// lines that a row does not fill are null by aggregate initialisation, and the loop skips them.
struct ConfigRow {
    const char* lines[4];
    bool fullscreen;
    int32_t resolution_mode, window_mode, wide_aspect_mode, graphics_api, aspect_mode, msaa_mode, refresh_rate_mode;
};

// The numbers follow the choices of a setting: msaa 0, 2, 4, 8 gives 0, 1, 2, 3; resolution 1x,
// 2x, automatic gives 0, 1, 2; api automatic, d3d12, vulkan gives 0, 1, 2. The one setting aspect
// = expand changes two fields, wide_aspect_mode to 2 and aspect_mode to 1.
const ConfigRow kConfigRows[] = {
    // The defaults: automatic resolution and API, 2x multisampling.
    {{}, false, 2, 0, 0, 0, 0, 1, 0},
    {{"resolution = 1x", "msaa = 0", "api = d3d12"}, true, 0, 1, 0, 1, 0, 0, 0},
    {{"resolution = 2x", "msaa = 4", "aspect = expand", "api = vulkan"}, false, 1, 0, 2, 2, 1, 2, 0},
    {{"msaa = 8", "framerate = display"}, true, 2, 1, 0, 0, 0, 3, 1},
};

TEST(SettingsGraphics, ConfigurationFollowsTheRecord) {
    unsetenv("FH_VESMER_DEV");
    for (const ConfigRow& row : kConfigRows) {
        SCOPED_TRACE(row.lines[0] ? row.lines[0] : "defaults");
        fh::get_settings() = HostSettings{};
        std::string message;
        for (const char* line : row.lines) {
            if (line) {
                ASSERT_TRUE(fh::apply_setting_line(line, message)) << message;
            }
        }
        // Full screen comes from the argument: the record's own flag is still false here, yet two
        // rows expect window_mode 1.
        const vornic::renderer::GraphicsConfig c = fh::make_graphics_config(row.fullscreen);
        EXPECT_FALSE(c.developer_mode);
        EXPECT_EQ(c.resolution_mode, row.resolution_mode);
        EXPECT_EQ(c.window_mode, row.window_mode);
        EXPECT_EQ(c.wide_aspect_mode, row.wide_aspect_mode);
        EXPECT_EQ(c.graphics_api, row.graphics_api);
        EXPECT_EQ(c.aspect_mode, row.aspect_mode);
        EXPECT_EQ(c.msaa_mode, row.msaa_mode);
        EXPECT_EQ(c.refresh_rate_mode, row.refresh_rate_mode);
        EXPECT_EQ(c.color_format_mode, 0);
        EXPECT_EQ(c.manual_refresh_rate, 60);
        EXPECT_EQ(c.downsample_factor, 1);
    }
}

TEST(SettingsGraphics, DeveloperModeFollowsTheEnvironment) {
    fh::get_settings() = HostSettings{};
    setenv("FH_VESMER_DEV", "", 1);  // set with any value, even empty
    EXPECT_TRUE(fh::make_graphics_config(false).developer_mode);
    unsetenv("FH_VESMER_DEV");
    EXPECT_FALSE(fh::make_graphics_config(false).developer_mode);
}

TEST(SettingsDerived, SharedValuesFollowTheRecord) {
    fh::get_settings() = marked_settings();
    fh::derive_setting_values();
    EXPECT_FLOAT_EQ(fh::volume_scale.load(), 0.33f);
    EXPECT_TRUE(fh::sticks_n64.load());
    EXPECT_TRUE(fh::invert_look_flag.load());
    EXPECT_TRUE(fh::fullscreen_flag.load());

    // A second pass from set to cleared: flags that could merely be switched on would stay true
    // here.
    fh::get_settings() = HostSettings{};
    fh::derive_setting_values();
    EXPECT_FLOAT_EQ(fh::volume_scale.load(), 1.0f);
    EXPECT_FALSE(fh::sticks_n64.load());
    EXPECT_FALSE(fh::invert_look_flag.load());
    EXPECT_FALSE(fh::fullscreen_flag.load());
}

}  // namespace
