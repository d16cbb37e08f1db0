#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kalvo/safe_file.h"
#include "support/cartridge.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One full write through the protocol: begin, write, close, finish.
bool safe_write(const fs::path& path, const std::string& text) {
    std::ofstream out;
    kalvo::begin_safe_write(out, path, std::ios::binary);
    if (!out.good()) return false;
    out << text;
    out.close();
    return kalvo::finish_safe_write(path);
}

class SafeFileTest : public ::testing::Test {
protected:
    fh_test::TempFolder folder;
    fs::path file = fs::path(folder.path()) / "mods.json";
    fs::path temp = fs::path(folder.path()) / "mods.json.temp";
    fs::path backup = fs::path(folder.path()) / "mods.json.bak";
};

TEST_F(SafeFileTest, SuffixesAreAppendedToTheWholeName) {
    EXPECT_EQ(kalvo::safe_write_temp_path(file), temp);
    EXPECT_EQ(kalvo::safe_write_backup_path(file), backup);
}

TEST_F(SafeFileTest, WritesKeepThePreviousContentAsBackup) {
    ASSERT_TRUE(safe_write(file, "first"));
    EXPECT_EQ(text_of(file), "first");
    EXPECT_FALSE(fs::exists(backup));  // nothing older to keep
    EXPECT_FALSE(fs::exists(temp));

    const ino_t identity = inode_of(file);
    ASSERT_TRUE(safe_write(file, "second, longer"));
    EXPECT_EQ(text_of(file), "second, longer");
    EXPECT_EQ(text_of(backup), "first");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(inode_of(file), identity);  // copied over, not moved: same file on disk

    // A shorter third write leaves no tail of the second one.
    ASSERT_TRUE(safe_write(file, "3"));
    EXPECT_EQ(text_of(file), "3");
    EXPECT_EQ(text_of(backup), "second, longer");
}

TEST_F(SafeFileTest, LeftoverTemporaryFileIsReplaced) {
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
    EXPECT_EQ(text_of(temp), "new");  // kept for the next try
}

TEST_F(SafeFileTest, UnopenableTemporaryFileIsReported) {
    fs::create_directory(temp);
    std::ofstream out;
    kalvo::begin_safe_write(out, file, std::ios::binary);
    EXPECT_FALSE(out.good());
}

TEST_F(SafeFileTest, ReadsFallBackToTheBackup) {
    struct Row {
        const char* what;
        bool main_file;    // P holds "main"
        bool main_folder;  // a folder stands at P
        bool backup_file;  // P.bak holds "backup"
        const char* want;  // nullptr: the stream is not good
    };
    const Row rows[] = {
        {"both present", true, false, true, "main"},
        {"main only", true, false, false, "main"},
        {"backup only", false, false, true, "backup"},
        {"folder at the main name", false, true, true, "backup"},
        {"neither", false, false, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(file);
        fs::remove_all(backup);
        if (r.main_file) put(file, "main");
        if (r.main_folder) fs::create_directory(file);
        if (r.backup_file) put(backup, "backup");

        std::ifstream in;
        kalvo::open_for_read_with_fallback(in, file, std::ios::binary);
        if (!r.want) {
            EXPECT_FALSE(in.good());
            continue;
        }
        ASSERT_TRUE(in.good());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), r.want);
    }
}

TEST_F(SafeFileTest, BackupReadOpensOnlyTheBackup) {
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
