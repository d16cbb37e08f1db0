/*
 * Runs the loading and saving of settings.cfg against real files in a temporary folder. A load
 * fills the process-wide record and sets the path; a save then writes the named keys from that
 * record into the file, so a case loads first, edits the record and saves last. The path outlives
 * a case, which is why the refusal without a load is checked in a process of its own. The
 * neighbours settings.cfg.bak and settings.cfg.temp show what a save kept and what it left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/cartridge.h"
#include "support/file_faults.h"

namespace settings_file_test {

namespace fs = std::filesystem;
using fh::HostSettings;

// Binary mode keeps carriage returns and the last line feed, so texts compare byte for byte. A
// file that cannot be opened reads as empty text, not as an error.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { fh::get_settings() = HostSettings{}; }

    std::string cfg() const { return folder.file("settings.cfg"); }

    bool load(std::string& message) { return fh::load_settings(folder.path(), message); }

    fh_test::TempFolder folder;
};

TEST_F(SettingsFile, MissingFileGetsTheTemplateAndDefaults) {
    std::string message;
    ASSERT_TRUE(load(message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(fh::settings_path(), fs::path(cfg()));
    EXPECT_TRUE(fh::get_settings() == HostSettings{});

    const std::string text = read_text(cfg());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 29u);
    EXPECT_EQ(lines[0], "# Fernhollow: Rozazuded settings. Lines are \"key = value\". '#' starts a comment.");
    EXPECT_EQ(lines[4], "volume = 100");
    EXPECT_EQ(lines[24],
              "# Invert looking up and down: no (N64 original: push up to look down) or yes (push up to look up). "
              "Menus are not affected.");
    EXPECT_EQ(lines[28], "api = auto");
    // The file goes on in threes from here: blank lines stand at 2, 5, 8 and on to 26, which fits
    // volume at 4 and api at 28. The message adds 1 to give the line number an editor shows.
    for (size_t i = 2; i < lines.size(); i += 3) EXPECT_EQ(lines[i], "") << "line " << i + 1;

    // Read back, the template sets exactly the defaults and nothing fails.
    fh::get_settings().volume = 7;
    // The load has to bring the 7 set above back to 100; a load that changed nothing would fail
    // below.
    ASSERT_TRUE(load(message)) << message;
    EXPECT_TRUE(fh::get_settings() == HostSettings{});
    EXPECT_FALSE(fs::exists(cfg() + ".temp"));
}

TEST_F(SettingsFile, ReadsLinesCommentsAndReportsOnlyTheFirstBadLine) {
    write_text(cfg(),
               "# comment = not a setting\r\n"
               "VOLUME = 050   # trailing comment\r\n"
               "\t \r\n"
               "speed = 2\n"
               "msaa = 8\n"
               "fullscreen\n"
               "msaa = 4#no blank before the comment\n"
               "sticks = n64\n"
               "volume = 101\n"
               "api=VULKAN");  // no final line feed
    std::string message;
    EXPECT_FALSE(load(message));
    // Three lines are bad: speed, the bare fullscreen and volume = 101. The first gives the
    // message, and reading goes on, so the good lines after it still count.
    EXPECT_EQ(message, "Unknown setting: speed (in settings.cfg)");

    // The refused 101 leaves volume at 50, the second good msaa line replaces the 8, and VULKAN is
    // stored in lower case.
    HostSettings want;
    want.volume = 50;
    want.msaa = 4;
    want.sticks = "n64";
    want.api = "vulkan";
    EXPECT_TRUE(fh::get_settings() == want);
}

// One save: the file before it, the keys handed to it and the exact file after it. The values come
// from the record the test fills, not from the row.
struct SaveRow {
    const char* name;
    const char* before;  // null: no file
    std::vector<std::string> keys;
    const char* after;
};

TEST_F(SettingsFile, SavingRewritesOnlyTheChangedKeys) {
    // Each line that sets a named key is rewritten where it stands, so a repeated volume becomes
    // two equal lines. Keys the file lacks go to the end in list order: fullscreen and sticks keep
    // their places, then invert_look and msaa follow.
    const SaveRow rows[] = {
        {"replaces the line and drops its comment", "# top\nVolume=80 # loud\nmsaa = 4\n\n# end\n", {"volume"},
         "# top\nvolume = 90\nmsaa = 4\n\n# end\n"},
        {"appends a key the file lacks", "# only a comment\nmsaa = 4\n", {"volume"},
         "# only a comment\nmsaa = 4\nvolume = 90\n"},
        {"keeps comments, unknown keys and look-alikes",
         "# volume = 5\nvolumes = 3\nspeed = 2\n  VOLUME  = 1\nvolume = 2\n", {"volume"},
         "# volume = 5\nvolumes = 3\nspeed = 2\nvolume = 90\nvolume = 90\n"},
        {"writes several keys in list order", "fullscreen = 1\r\nsticks = twin\r\n",
         {"fullscreen", "invert_look", "sticks", "msaa"},
         "fullscreen = yes\nsticks = n64\ninvert_look = no\nmsaa = 8\n"},
        {"an unknown key gets an empty value", "", {"speed"}, "speed = \n"},
        {"creates a missing file", nullptr, {"api"}, "api = d3d12\n"},
    };
    for (const SaveRow& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(cfg());
        // With the file gone, a backup left by the previous row would be loaded in its place.
        fs::remove(cfg() + ".bak");
        std::string message;
        ASSERT_TRUE(load(message));  // sets the path; the written template is replaced below
        if (row.before) {
            write_text(cfg(), row.before);
        } else {
            fs::remove(cfg());
        }
        HostSettings& s = fh::get_settings();
        // Filled after the load, which sets the record itself. invert_look keeps its default,
        // hence "invert_look = no" in the row with several keys.
        s = HostSettings{};
        s.volume = 90;
        s.fullscreen = true;
        s.sticks = "n64";
        s.msaa = 8;
        s.api = "d3d12";

        ASSERT_TRUE(fh::save_changed_settings(row.keys, message)) << message;
        EXPECT_EQ(read_text(cfg()), row.after);
        if (row.before) {
            EXPECT_EQ(read_text(cfg() + ".bak"), row.before);
        }
        EXPECT_FALSE(fs::exists(cfg() + ".temp"));
    }
}

// Loading and saving both refuse to touch a settings file they cannot read.
void expect_load_and_save_refused(const std::string& path, const std::string& data_folder) {
    std::string message;
    EXPECT_FALSE(fh::load_settings(data_folder, message));
    EXPECT_EQ(message, "Could not read " + path + "; it was left as it is and the defaults apply.");
    EXPECT_TRUE(fh::get_settings() == HostSettings{});

    fh::get_settings().volume = 90;
    EXPECT_FALSE(fh::save_changed_settings({"volume"}, message));
    EXPECT_EQ(message, "Could not read " + path + ", so the changed settings were not saved.");
    EXPECT_FALSE(fs::exists(path + ".temp"));
}

TEST_F(SettingsFile, AFileWithoutReadPermissionIsNeverReplaced) {
    const std::string original = "volume = 40\n# the user's own notes\n";
    write_text(cfg(), original);
    // A file that exists but cannot be read is not a missing file, so this backup must not be
    // loaded; its 25 would show up in the record.
    write_text(cfg() + ".bak", "volume = 25\n");
    chmod(cfg().c_str(), 0);
    {
        // Root reads any file: the file seam refuses the open as the system would.
        fh_test::ScopedFileFailure unreadable(kalvo::FileStep::open_for_read, "settings.cfg", EACCES);
        expect_load_and_save_refused(cfg(), folder.path());
    }
    chmod(cfg().c_str(), 0644);
    EXPECT_EQ(read_text(cfg()), original);
    EXPECT_EQ(read_text(cfg() + ".bak"), "volume = 25\n");
}

TEST_F(SettingsFile, AFolderOrFifoInTheFilesPlaceIsNeverReplaced) {
    // A FIFO must not block the read (nothing ever writes into it).
    ASSERT_EQ(mkfifo(cfg().c_str(), 0644), 0);
    expect_load_and_save_refused(cfg(), folder.path());
    EXPECT_TRUE(fs::is_fifo(cfg()));
    fs::remove(cfg());
    // The helper leaves volume at 90, and its next run expects the defaults after the refused
    // load.
    fh::get_settings() = HostSettings{};

    ASSERT_TRUE(fs::create_directory(cfg()));
    write_text(cfg() + "/keep", "x");
    expect_load_and_save_refused(cfg(), folder.path());
    EXPECT_EQ(read_text(cfg() + "/keep"), "x");
}

TEST_F(SettingsFile, ABackupStandsInForAMissingFile) {
    // A crash between keeping the backup and renaming the new file in place.
    write_text(cfg() + ".bak", "volume = 25\n");
    std::string message;
    ASSERT_TRUE(load(message)) << message;
    EXPECT_EQ(fh::get_settings().volume, 25);

    fh::get_settings().msaa = 0;
    ASSERT_TRUE(fh::save_changed_settings({"msaa"}, message)) << message;
    // The save builds on the backup as the load did, so volume survives although msaa is the one
    // key named.
    EXPECT_EQ(read_text(cfg()), "volume = 25\nmsaa = 0\n");
}

// What an interrupted copy of an older version left: an empty settings.cfg
// beside a good backup. The backup is read, and the next save writes the whole
// file again without ever putting the empty one over the backup.
TEST_F(SettingsFile, AnEmptyFileGivesWayToItsBackupAndNeverReplacesIt) {
    write_text(cfg(), "");
    write_text(cfg() + ".bak", "volume = 25\nsticks = n64\n");
    std::string message;
    ASSERT_TRUE(load(message)) << message;
    EXPECT_EQ(fh::get_settings().volume, 25);
    EXPECT_EQ(fh::get_settings().sticks, "n64");

    fh::get_settings().msaa = 0;
    ASSERT_TRUE(fh::save_changed_settings({"msaa"}, message)) << message;
    EXPECT_EQ(read_text(cfg()), "volume = 25\nsticks = n64\nmsaa = 0\n");
    EXPECT_EQ(read_text(cfg() + ".bak"), "volume = 25\nsticks = n64\n");
}

TEST_F(SettingsFile, AFailedWriteLeavesTheFileAsItWas) {
    std::string message;
    write_text(cfg(), "volume = 40\n");
    ASSERT_TRUE(load(message));
    fs::create_directory(cfg() + ".temp");  // the temporary file cannot be created

    fh::get_settings().volume = 90;
    EXPECT_FALSE(fh::save_changed_settings({"volume"}, message));
    EXPECT_EQ(message, "Could not write " + cfg());
    // The new text goes to the temporary name first, so this failure comes before settings.cfg is
    // touched.
    EXPECT_EQ(read_text(cfg()), "volume = 40\n");
}

TEST(SettingsSave, RefusedBeforeTheFileWasLoaded) {
    // A fresh process (not a fork of this one, which may have loaded) has no
    // settings path yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is turned round: 0 means the save was refused, 1 that it went through. The
    // child prints the message to stderr, where it is matched as a regular expression, hence the
    // escaped full stop.
    EXPECT_EXIT(
        {
            std::string message;
            const bool ok = fh::save_changed_settings({"volume"}, message);
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(ok ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "Settings were not loaded, so they cannot be saved\\.");
}

}  // namespace
