/*
 * Maps small files written to a temporary folder and compares size and bytes with what was
 * written, then opens paths that cannot be mapped and reads the reason from stderr. The fixture
 * makes the folder before each test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tools/mapped_file.h"

namespace mapped_file_test {

using Vesmer::MappedFile;
namespace fs = std::filesystem;

class MappedFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        m_folder = fs::temp_directory_path() / ("fh-mapped-file-" + std::to_string(getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const char* name, const std::string& content) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path m_folder;
};

TEST_F(MappedFileTest, MapsTheWholeFile) {
    // The explicit length keeps the bytes after the NUL: 7 + 1 + 4 + 1 = 13.
    const std::string content("texture\0pack\xFF", 13);
    MappedFile file(write("pack.vsz", content));
    ASSERT_TRUE(file.isOpen());
    ASSERT_EQ(file.size(), 13);
    EXPECT_EQ(std::memcmp(file.data(), content.data(), content.size()), 0);
}

TEST_F(MappedFileTest, FailuresNameTheCallAndLeaveTheObjectEmpty) {
    struct Row {
        const char* what;
        fs::path path;
        const char* message;
    };
    // The empty file opens, but mmap refuses a length of 0, so its message names the later call.
    // The folder row passes the fixture's own folder.
    const Row rows[] = {
        {"missing", m_folder / "missing.vsz", "open for "},
        {"empty", write("empty.vsz", ""), "mmap failed with error "},
        {"a folder", m_folder, "is not a regular file."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MappedFile file;
        testing::internal::CaptureStderr();
        const bool opened = file.open(r.path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.data(), nullptr);
        EXPECT_EQ(file.size(), 0);
        EXPECT_NE(printed.find(r.message), std::string::npos) << printed;
    }
    // The system's error text comes with the failed call.
    MappedFile missing;
    testing::internal::CaptureStderr();
    missing.open(m_folder / "missing.vsz");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No such file or directory"), std::string::npos);
}

} // namespace
