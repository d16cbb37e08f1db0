/*
 * Checks the safe-file protocol on real files: new content goes to a ".temp" file, the old file
 * becomes the ".bak" backup, and the new one is renamed into place. The tests lay down a main file
 * and a backup in chosen states, run one read or write, and then look at the content, inode or
 * permissions left on disk. Streams go through begin_safe_write, close and finish_safe_write in
 * that order, while write_file_safely and read_file_with_fallback do the whole job in one call and
 * can take a check that tells a whole copy from a broken one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kalvo/safe_file.h"
#include "support/cartridge.h"

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a missing file as well as for an empty one, so tests that care about
// the difference ask fs::exists too.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns 0 if stat fails. Two names with the same inode are the same file, which tells a hard
// link or rename from a copy.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes straight to the path, past the protocol, to set up a starting state.
void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One full write through the protocol: begin, write, close, finish.
bool safe_write(const fs::path& path, const std::string& text) {
    // A failed begin shows only in the stream's state, hence the check before writing. The stream
    // must be closed before the finish call, because close flushes the buffered text; otherwise
    // the temporary file could be renamed while still incomplete.
    std::ofstream out;
    kalvo::begin_safe_write(out, path, std::ios::binary);
    if (!out.good()) return false;
    out << text;
    out.close();
    return kalvo::finish_safe_write(path);
}

// Each test gets a new fixture object and so its own folder. The folder member must stay declared
// first, since the paths after it are built from it.
class SafeFileTest : public ::testing::Test {
protected:
    fh_test::TempFolder folder;
    fs::path file = fs::path(folder.path()) / "mods.json";
    fs::path temp = fs::path(folder.path()) / "mods.json.temp";
    fs::path backup = fs::path(folder.path()) / "mods.json.bak";
};

TEST_F(SafeFileTest, SuffixesAreAppendedToTheWholeName) {
    // For "mods.json" this means "mods.json.temp", not "mods.temp".
    EXPECT_EQ(kalvo::safe_write_temp_path(file), temp);
    EXPECT_EQ(kalvo::safe_write_backup_path(file), backup);
}

TEST_F(SafeFileTest, WritesKeepThePreviousContentAsBackup) {
    ASSERT_TRUE(safe_write(file, "first"));
    EXPECT_EQ(text_of(file), "first");
    EXPECT_FALSE(fs::exists(backup));  // nothing older to keep
    EXPECT_FALSE(fs::exists(temp));

    // Taken before the second write, so that the old file can be recognised afterwards under its
    // backup name.
    const ino_t identity = inode_of(file);
    ASSERT_TRUE(safe_write(file, "second, longer"));
    EXPECT_EQ(text_of(file), "second, longer");
    EXPECT_EQ(text_of(backup), "first");
    EXPECT_FALSE(fs::exists(temp));
    // The old file itself became the backup (linked, never copied), and the new
    // one was renamed over the name.
    EXPECT_EQ(inode_of(backup), identity);
    EXPECT_NE(inode_of(file), identity);

    // A shorter third write leaves no tail of the second one.
    ASSERT_TRUE(safe_write(file, "3"));
    EXPECT_EQ(text_of(file), "3");
    // One older version is kept: "first" is gone after the third write.
    EXPECT_EQ(text_of(backup), "second, longer");
}

TEST_F(SafeFileTest, LeftoverTemporaryFileIsReplaced) {
    // The stale text is longer than "new", so writing over it without truncating would leave a
    // visible tail.
    put(temp, "stale content from a crash, much longer than the new one");
    ASSERT_TRUE(safe_write(file, "new"));
    EXPECT_EQ(text_of(file), "new");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SafeFileTest, FailedBackupLeavesTheFileUntouched) {
    ASSERT_TRUE(safe_write(file, "old"));
    fs::create_directory(backup);  // a backup that cannot be replaced
    EXPECT_FALSE(safe_write(file, "new"));
    EXPECT_EQ(text_of(file), "old");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SafeFileTest, UnopenableTemporaryFileIsReported) {
    // A folder under the temporary name cannot be opened as a file for writing.
    fs::create_directory(temp);
    std::ofstream out;
    kalvo::begin_safe_write(out, file, std::ios::binary);
    EXPECT_FALSE(out.good());
}

// What stands under a name before a read or a write.
enum class Kind { absent, whole, short_text, empty, folder, fifo };

// Clears the path first, as an earlier row may have left a folder or a FIFO there. A short text is
// the first two bytes, so "MAIN" becomes "MA" and "BACKUP" becomes "BA". The folder gets a file
// inside, so a plain remove cannot delete it. A FIFO without a writer blocks an ordinary open for
// reading, so a reader that did not look at the file type first would hang the test.
void place(const fs::path& path, Kind kind, const std::string& whole_text) {
    fs::remove_all(path);
    switch (kind) {
        case Kind::absent: break;
        case Kind::whole: put(path, whole_text); break;
        case Kind::short_text: put(path, whole_text.substr(0, 2)); break;
        case Kind::empty: put(path, ""); break;
        case Kind::folder:
            fs::create_directory(path);
            put(path / "inside", "x");
            break;
        case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    }
}

// A file kind whose whole copies are at least 4 bytes long, like a save.
const kalvo::FileCheck kFourBytes{1 << 20, [](std::string_view text) { return text.size() >= 4; }};

TEST_F(SafeFileTest, ReadsTakeTheWholeCopyAndOnlyRegularFiles) {
    // The unreadable flag is about the main file alone: it stays false for an absent main whose
    // backup is a folder.
    struct Row {
        Kind main, backup;
        kalvo::ReadSource source;
        const char* content;
        bool whole, unreadable;
    };
    using kalvo::ReadSource;
    // The expected choice goes in steps: a whole main, then a whole backup, then a readable main,
    // then a readable backup, then none. With "MA" and "BA" neither reaches four bytes, so the
    // main's "MA" is returned with whole set to false.
    const Row rows[] = {
        {Kind::whole, Kind::whole, ReadSource::main, "MAIN", true, false},
        {Kind::whole, Kind::absent, ReadSource::main, "MAIN", true, false},
        {Kind::absent, Kind::whole, ReadSource::backup, "BACKUP", true, false},
        {Kind::short_text, Kind::whole, ReadSource::backup, "BACKUP", true, false},
        {Kind::empty, Kind::whole, ReadSource::backup, "BACKUP", true, false},
        {Kind::folder, Kind::whole, ReadSource::backup, "BACKUP", true, true},
        {Kind::fifo, Kind::whole, ReadSource::backup, "BACKUP", true, true},
        // No whole copy: a readable main as it is (a short save fills its length),
        // else a readable backup.
        {Kind::short_text, Kind::absent, ReadSource::main, "MA", false, false},
        {Kind::short_text, Kind::short_text, ReadSource::main, "MA", false, false},
        {Kind::absent, Kind::short_text, ReadSource::backup, "BA", false, false},
        {Kind::fifo, Kind::absent, ReadSource::none, "", false, true},
        {Kind::absent, Kind::folder, ReadSource::none, "", false, false},
        {Kind::absent, Kind::absent, ReadSource::none, "", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "main " << static_cast<int>(r.main) << ", backup "
                                          << static_cast<int>(r.backup));
        place(file, r.main, "MAIN");
        place(backup, r.backup, "BACKUP");
        const kalvo::SafeRead read = kalvo::read_file_with_fallback(file, kFourBytes);
        EXPECT_EQ(read.source, r.source);
        EXPECT_EQ(read.content, r.content);
        EXPECT_EQ(read.whole, r.whole);
        // A folder or FIFO under the main name counts as existing, even though its content cannot
        // be used.
        EXPECT_EQ(read.main_exists, r.main != Kind::absent);
        EXPECT_EQ(read.main_unreadable, r.unreadable);
    }
}

TEST_F(SafeFileTest, OnlyAWholeFileReplacesTheBackup) {
    struct Row {
        Kind main, backup;
        const char* backup_after;  // nullptr: no backup afterwards
    };
    // In the third row "MA" fails the four-byte check, so the good "BACKUP" stays; replacing it
    // would lose the last whole copy.
    const Row rows[] = {
        {Kind::whole, Kind::whole, "MAIN"},
        {Kind::whole, Kind::short_text, "MAIN"},
        {Kind::short_text, Kind::whole, "BACKUP"},
        {Kind::empty, Kind::whole, "BACKUP"},
        {Kind::absent, Kind::whole, "BACKUP"},
        // With no backup yet, a short or broken file is kept as one (a hand edit
        // the reader refused is not lost); an empty one holds nothing to keep.
        {Kind::short_text, Kind::absent, "MA"},
        {Kind::empty, Kind::absent, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "main " << static_cast<int>(r.main) << ", backup "
                                          << static_cast<int>(r.backup));
        place(file, r.main, "MAIN");
        place(backup, r.backup, "BACKUP");
        // The write itself must succeed in every row, whatever becomes of the backup. "NEW!" is
        // four bytes long and so passes the check too.
        ASSERT_TRUE(kalvo::write_file_safely(file, "NEW!", kFourBytes));
        EXPECT_EQ(text_of(file), "NEW!");
        EXPECT_FALSE(fs::exists(temp));
        // A missing backup needs its own branch, because text_of would give the same empty string
        // for an empty file.
        if (r.backup_after) {
            EXPECT_EQ(text_of(backup), r.backup_after);
        } else {
            EXPECT_FALSE(fs::exists(backup));
        }
    }
}

TEST_F(SafeFileTest, NewFileKeepsThePermissionsOfTheOldOne) {
    put(file, "old");
    // The new content arrives as a different file, which would get the default creation mode
    // unless the old one is carried over. 0600 is stricter than the common 0644, so a lost mode
    // shows up.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(kalvo::write_file_safely(file, "new"));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SafeFileTest, StreamReadsFallBackForAMissingEmptyOrOddMain) {
    // A short main is not among these, since this call takes no check that could tell it from a
    // whole one.
    const Kind mains[] = {Kind::absent, Kind::empty, Kind::folder};
    for (Kind main : mains) {
        SCOPED_TRACE(static_cast<int>(main));
        place(file, main, "main");
        place(backup, Kind::whole, "backup");
        std::ifstream in;
        kalvo::open_for_read_with_fallback(in, file, std::ios::binary);
        ASSERT_TRUE(in.good());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "backup");
    }
    // The backup from the last loop pass is still there, so reading "main" shows that a usable
    // main file wins.
    place(file, Kind::whole, "main");
    std::ifstream in;
    kalvo::open_for_read_with_fallback(in, file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "main");

    place(file, Kind::absent, "");
    place(backup, Kind::absent, "");
    std::ifstream none;
    kalvo::open_for_read_with_fallback(none, file, std::ios::binary);
    EXPECT_FALSE(none.good());
}

TEST_F(SafeFileTest, BackupReadOpensOnlyTheBackup) {
    // Only the main file exists at this point; the read must fail rather than turn to it.
    put(file, "main");
    std::ifstream none;
    kalvo::open_backup_for_read(none, file, std::ios::in);
    EXPECT_FALSE(none.good());

    put(backup, "{\"backup\": true}");
    std::ifstream in;
    kalvo::open_backup_for_read(in, file, std::ios::in);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "{\"backup\": true}");
}

}  // namespace
