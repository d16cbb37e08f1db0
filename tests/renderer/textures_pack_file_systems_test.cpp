// The pack file systems over real folders and archives: one table of behaviour for both kinds,
// then what only archives or only folders do, the hostile entries and paths that must fail,
// and many threads reading one pack at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cartridge.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace Vesmer {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> listed(const FileSystem &fileSystem) {
    std::vector<std::string> paths;
    const FileSystemIterator end = fileSystem.end();
    for (FileSystemIterator it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        paths.push_back(it->current());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Loads the whole file as getSize gives it; empty when that fails.
std::optional<Bytes> loaded(const FileSystem &fileSystem, const std::string &path) {
    Bytes bytes(fileSystem.getSize(path));
    if (!fileSystem.load(path, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

void writeFile(const fs::path &path, const Bytes &bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(fh_test::write_file(path.string(), bytes)) << path;
}

std::unique_ptr<FileSystemZip> zipOf(const fs::path &path, const std::vector<ZipEntrySpec> &entries,
    const std::string &base = {}) {
    writeFile(path, buildZip(entries));
    return FileSystemZip::create(path, base);
}

class PackFileSystemTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        for (const auto &[path, bytes] : files) {
            writeFile(folder() / path, bytes);
        }
        fs::create_directories(folder() / "sub" / "only_a_folder");
        std::vector<ZipEntrySpec> entries = {
            {"sub/", {}},
            {"a.png", files.at("a.png"), 0},
            {"sub/b.dds", files.at("sub/b.dds"), 8},
            {"sub/deeper/c.png", files.at("sub/deeper/c.png"), 93},
            {"sub/deeper/d.png", files.at("sub/deeper/d.png"), 8},
        };
        writeFile(archive(), buildZip(entries));
    }

    fs::path folder() const { return fs::path(temp.path()) / "folder"; }
    fs::path archive() const { return fs::path(temp.path()) / "pack.vsz"; }

    fh_test::TempFolder temp;
    const std::map<std::string, Bytes> files = {
        {"a.png", noiseBytes(100, 1)},
        {"sub/b.dds", Bytes(5000, 0x42)}, // deflates well
        {"sub/deeper/c.png", noiseBytes(70000, 3)},
        {"sub/deeper/d.png", noiseBytes(3, 4)},
    };
};

TEST_F(PackFileSystemTest, FoldersAndArchivesAnswerAlike) {
    std::vector<std::string> names;
    for (const auto &[path, bytes] : files) {
        names.push_back(path);
    }
    struct Kind {
        const char *what;
        std::shared_ptr<FileSystem> fileSystem;
        std::string canonicalOfMissing;
    };
    const Kind kinds[] = {
        {"folder", std::make_shared<FileSystemDirectory>(folder()), ""},
        {"archive", FileSystemZip::create(archive(), ""), "missing.png"},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        ASSERT_NE(kind.fileSystem, nullptr);
        const FileSystem &fileSystem = *kind.fileSystem;
        // Every file once, nested ones included, never a folder.
        EXPECT_EQ(listed(fileSystem), names);
        for (const auto &[path, bytes] : files) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(fileSystem.exists(path));
            EXPECT_EQ(fileSystem.getSize(path), bytes.size());
            EXPECT_EQ(loaded(fileSystem, path), bytes);
            EXPECT_EQ(fileSystem.makeCanonical(path), path);
            // One byte short: false, and not a byte written.
            Bytes shortBuffer(bytes.size() - 1, 0xEE);
            EXPECT_FALSE(fileSystem.load(path, shortBuffer.data(), shortBuffer.size()));
            EXPECT_EQ(shortBuffer, Bytes(bytes.size() - 1, 0xEE));
        }
        EXPECT_FALSE(fileSystem.exists(""));
        EXPECT_FALSE(fileSystem.exists("missing.png"));
        EXPECT_FALSE(fileSystem.exists("A.png")); // names are case-sensitive
        EXPECT_EQ(fileSystem.getSize("missing.png"), 0u);
        Bytes buffer(16);
        EXPECT_FALSE(fileSystem.load("missing.png", buffer.data(), buffer.size()));
        EXPECT_EQ(fileSystem.makeCanonical("missing.png"), kind.canonicalOfMissing);
        // Each begin starts a new walk; the end is shared.
        EXPECT_NE(fileSystem.begin(), fileSystem.begin());
        EXPECT_EQ(fileSystem.end(), fileSystem.end());
    }
}

// --- Archives ----------------------------------------------------------------------------------

TEST_F(PackFileSystemTest, ArchiveNamesUseSlashesAndTheBaseFolderIsTheRoot) {
    const Bytes one = noiseBytes(10, 1), two = noiseBytes(20, 2), three = noiseBytes(30, 3);
    const std::vector<ZipEntrySpec> entries = {
        {"pack\\a\\b.png", one}, {"other/c.png", two}, {"pack/d.png", three, 8}, {"pack/", {}}, {"packed.png", one},
    };
    auto based = zipOf(archive(), entries, "pack");
    ASSERT_NE(based, nullptr);
    EXPECT_EQ(listed(*based), (std::vector<std::string>{"a/b.png", "d.png"}));
    EXPECT_EQ(loaded(*based, "a/b.png"), one);
    EXPECT_EQ(loaded(*based, "d.png"), three);
    EXPECT_FALSE(based->exists("other/c.png"));
    EXPECT_FALSE(based->exists("pack/a/b.png"));
    EXPECT_FALSE(based->exists("a\\b.png"));
    EXPECT_EQ(based->makeCanonical("a/b.png"), "a/b.png");

    auto whole = FileSystemZip::create(archive(), "");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(listed(*whole), (std::vector<std::string>{"other/c.png", "pack/a/b.png", "pack/d.png", "packed.png"}));
    EXPECT_EQ(loaded(*whole, "other/c.png"), two);
}

TEST_F(PackFileSystemTest, ArchiveKeepsOnlyEntriesItCanReadSafely) {
    const Bytes bytes = noiseBytes(64, 5);
    auto zip = zipOf(archive(), {
        {"stored.png", bytes, 0},
        {"deflate.png", bytes, 8},
        {"zstd.png", bytes, 93},
        {"bzip2.png", bytes, 12},
        {"lzma.png", bytes, 14},
        {"/absolute.png", bytes},
        {"\\absolute.png", bytes},
        {"C:/drive.png", bytes},
        {"c:\\drive.png", bytes},
        {"../up.png", bytes},
        {"a/../../up.png", bytes},
        {"a\\..\\up.png", bytes},
        {"a..b/c..png", bytes},
        {"folder/", {}},
    });
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(listed(*zip), sorted({"stored.png", "deflate.png", "zstd.png", "a..b/c..png"}));
    for (const char *absent : {"bzip2.png", "lzma.png", "absolute.png", "/absolute.png", "C:/drive.png",
             "c:/drive.png", "../up.png", "up.png", "a/../up.png", "folder", "folder/"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(zip->exists(absent));
        EXPECT_EQ(zip->getSize(absent), 0u);
    }
    for (const char *present : {"stored.png", "deflate.png", "zstd.png", "a..b/c..png"}) {
        EXPECT_EQ(loaded(*zip, present), bytes) << present;
    }
}

TEST_F(PackFileSystemTest, Zip64AndLibraryWrittenArchivesLoad) {
    const Bytes big = noiseBytes(3000, 6), small = Bytes(700, 7);
    auto zip64 = zipOf(archive(), {{"big.png", big, 0, {}, {}, {}, {}, {}, true},
                                      {"small.png", small, 8, {}, {}, {}, {}, {}, true}});
    ASSERT_NE(zip64, nullptr);
    EXPECT_EQ(loaded(*zip64, "big.png"), big);
    EXPECT_EQ(loaded(*zip64, "small.png"), small);

    const fs::path written = fs::path(temp.path()) / "written.vsz";
    writeZipWithLibrary(written, {{"textures/big.png", big, 0}, {"textures/small.png", small, 8}});
    auto library = FileSystemZip::create(written, "textures");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(listed(*library), (std::vector<std::string>{"big.png", "small.png"}));
    EXPECT_EQ(loaded(*library, "big.png"), big);
    EXPECT_EQ(loaded(*library, "small.png"), small);
}

TEST_F(PackFileSystemTest, HostileEntriesFailToLoadAndTheRestStillDoes) {
    const Bytes content = noiseBytes(100, 8);
    const Bytes good = noiseBytes(40, 9);
    Bytes storedLonger = content;
    storedLonger.resize(110, 0);
    const Bytes shorter(content.begin(), content.end() - 1);
    Bytes longer = content;
    longer.push_back(1);
    struct Row {
        const char *what;
        ZipEntrySpec entry;
        bool listed;
    };
    const Row rows[] = {
        {"local header past the end", {"bad.png", content, 0, {}, {}, {}, {}, uint64_t(1) << 20}, true},
        {"local header offset on no local header", {"bad.png", content, 0, {}, {}, {}, {}, uint64_t(1)}, true},
        {"deflate data past the end", {"bad.png", content, 8, {}, {}, uint64_t(1) << 20}, true},
        {"stored sizes differ", {"bad.png", content, 0, storedLonger, {}, 110, 100}, true},
        {"stored CRC wrong", {"bad.png", content, 0, {}, 0x12345678}, true},
        {"deflate CRC wrong", {"bad.png", content, 8, {}, 0x12345678}, true},
        {"zstd CRC wrong", {"bad.png", content, 93, {}, 0x12345678}, true},
        {"zstd frame decoding short", {"bad.png", content, 93, zstdCompress(shorter)}, true},
        {"zstd frame decoding long", {"bad.png", content, 93, zstdCompress(longer)}, true},
        {"zstd frame broken", {"bad.png", content, 93, noiseBytes(60, 10)}, true},
        {"deflate decoding short", {"bad.png", content, 8, deflateRaw(shorter)}, true},
        {"deflate decoding long", {"bad.png", content, 8, deflateRaw(longer)}, true},
        {"declared above 256 MiB", {"bad.png", content, 8, {}, {}, {}, uint64_t(300) << 20}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto zip = zipOf(archive(), {{"good.png", good, 8}, row.entry, {"after.png", good, 0}});
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(zip->exists("bad.png"), row.listed);
        const uint64_t size = zip->getSize("bad.png");
        Bytes buffer(std::min<uint64_t>(size, 4096) + 16, 0xEE);
        // The buffer is only as large as the declared size when that is small: a reader that
        // wrote past what it checked would be caught by the address sanitizer.
        EXPECT_FALSE(zip->load("bad.png", buffer.data(), size));
        EXPECT_EQ(loaded(*zip, "good.png"), good);
        EXPECT_EQ(loaded(*zip, "after.png"), good);
    }

    // Compressed data declared as long as the whole archive, from an offset past its start: it
    // runs off the end even though the stream itself ends inside.
    ZipEntrySpec longData{"bad.png", content, 8};
    const size_t archiveSize = buildZip({{"good.png", good, 8}, longData}).size();
    longData.compressedSize = archiveSize;
    auto zip = zipOf(archive(), {{"good.png", good, 8}, longData});
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(fs::file_size(archive()), archiveSize);
    EXPECT_EQ(loaded(*zip, "bad.png"), std::nullopt);
    EXPECT_EQ(loaded(*zip, "good.png"), good);
}

// Readers size their buffers by an entry's stated size: a size its data cannot have (a
// stored entry longer than its data, compressed data larger than the archive, more than
// the method can make of its data) is no size at all, and the archive says so once.
TEST_F(PackFileSystemTest, StatedSizesTheDataCannotHaveGiveNoSize) {
    const Bytes content = noiseBytes(100, 8);
    const Bytes zeros(1 << 20, 0);
    constexpr uint64_t huge = uint64_t(200) << 20;
    struct Row {
        const char *what;
        ZipEntrySpec entry;
        uint64_t size; // what getSize answers
    };
    const Row rows[] = {
        {"stored, stating more than its data", {"x.png", content, 0, {}, {}, huge, huge}, 0},
        {"deflate, stating more than it can inflate to", {"x.png", content, 8, {}, {}, {}, huge}, 0},
        {"zstd, stating more than it can decode to", {"x.png", content, 93, {}, {}, {}, huge}, 0},
        {"compressed data larger than the archive", {"x.png", content, 8, {}, {}, uint64_t(1) << 20}, 0},
        {"deflate, a megabyte of zeros", {"x.png", zeros, 8}, zeros.size()},
        {"zstd, a megabyte of zeros", {"x.png", zeros, 93}, zeros.size()},
        {"stored as it is", {"x.png", content, 0}, content.size()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        testing::internal::CaptureStderr();
        auto zip = zipOf(archive(), {{"good.png", content, 8}, row.entry});
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(zip, nullptr);
        EXPECT_TRUE(zip->exists("x.png"));
        EXPECT_EQ(zip->getSize("x.png"), row.size);
        EXPECT_EQ(loaded(*zip, "x.png").has_value(), row.size != 0);
        EXPECT_EQ(err.find("1 entries state sizes their data cannot have") != std::string::npos, row.size == 0)
            << err;
        EXPECT_EQ(loaded(*zip, "good.png"), content);
    }
}

TEST_F(PackFileSystemTest, ArchivesThatCannotBeReadGiveNoFileSystem) {
    const Bytes valid = buildZip({{"a.png", noiseBytes(20, 1)}});
    Bytes cutEnd = valid;
    cutEnd.resize(cutEnd.size() - 10);
    Bytes wrongCentral = valid;
    wrongCentral[20 + 30 + 5] ^= 0xFF; // the central directory's signature
    struct Row {
        const char *what;
        std::optional<Bytes> file;
    };
    const Row rows[] = {
        {"missing", std::nullopt},
        {"empty", Bytes{}},
        {"not a zip", noiseBytes(500, 2)},
        {"end record cut", cutEnd},
        {"central directory signature wrong", wrongCentral},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = fs::path(temp.path()) / (std::string(row.what) + ".vsz");
        if (row.file) {
            writeFile(path, *row.file);
        }
        EXPECT_EQ(FileSystemZip::create(path, ""), nullptr);
    }
    const fs::path path = fs::path(temp.path()) / "valid.vsz";
    writeFile(path, valid);
    EXPECT_NE(FileSystemZip::create(path, ""), nullptr);
}

// --- Folders -----------------------------------------------------------------------------------

TEST_F(PackFileSystemTest, FolderPathsThatLeadOutsideThePackFailEveryOperation) {
    const fs::path outside = fs::path(temp.path()) / "outside";
    writeFile(outside / "secret.png", noiseBytes(10, 11));
    fs::create_symlink(outside / "secret.png", folder() / "link_out.png");
    fs::create_directory_symlink(outside, folder() / "linked_dir");
    fs::create_symlink(folder() / "a.png", folder() / "sub" / "link_in.png");
    ASSERT_EQ(mkfifo((folder() / "pipe.png").c_str(), 0600), 0);

    FileSystemDirectory directory(folder());
    const std::string secret = (outside / "secret.png").string();
    for (const std::string &path : {secret, std::string("../outside/secret.png"),
             std::string("sub/../../outside/secret.png"), std::string("link_out.png"),
             std::string("linked_dir/secret.png"), std::string("sub/..")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(directory.exists(path));
        EXPECT_EQ(directory.getSize(path), 0u);
        Bytes buffer(10, 0xEE);
        EXPECT_FALSE(directory.load(path, buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, Bytes(10, 0xEE));
        EXPECT_EQ(directory.makeCanonical(path), "");
    }
    // A link that stays inside is a file of the pack, spelled canonically as its target; a
    // pipe is not read (a read would block) and not listed.
    EXPECT_EQ(loaded(directory, "sub/link_in.png"), files.at("a.png"));
    EXPECT_EQ(directory.makeCanonical("sub/link_in.png"), "a.png");
    EXPECT_EQ(directory.makeCanonical("sub/./deeper//c.png"), "sub/deeper/c.png");
    EXPECT_EQ(directory.getSize("pipe.png"), 0u);
    Bytes buffer(4);
    EXPECT_FALSE(directory.load("pipe.png", buffer.data(), buffer.size()));
    std::vector<std::string> expected;
    for (const auto &[path, bytes] : files) {
        expected.push_back(path);
    }
    expected.push_back("sub/link_in.png");
    EXPECT_EQ(listed(directory), sorted(expected));
}

TEST_F(PackFileSystemTest, FolderReadsOnlyWholeFiles) {
    FileSystemDirectory directory(folder());
    // A buffer larger than the file: the tail would be stale bytes, so the read fails.
    Bytes larger(files.at("a.png").size() + 1, 0xEE);
    EXPECT_FALSE(directory.load("a.png", larger.data(), larger.size()));

    FileSystemDirectory missing(fs::path(temp.path()) / "no_such_folder");
    EXPECT_FALSE(missing.exists("a.png"));
    EXPECT_EQ(missing.getSize("a.png"), 0u);
    EXPECT_EQ(missing.makeCanonical("a.png"), "");
    EXPECT_THROW(missing.begin(), fs::filesystem_error);
}

TEST_F(PackFileSystemTest, FolderEntriesThatCannotBeReadAreSkippedAndTheRestLoads) {
    // Links that loop on themselves or each other, in the root and below a folder that is
    // traversed after them, a link to nowhere, and (where access rights bind) a folder that
    // cannot be opened.
    fs::create_symlink("loop.png", folder() / "loop.png");
    fs::create_symlink("cycle_b.png", folder() / "sub" / "cycle_a.png");
    fs::create_symlink("cycle_a.png", folder() / "sub" / "cycle_b.png");
    fs::create_symlink("gone.png", folder() / "sub" / "deeper" / "dangling.png");
    const bool rightsBind = ::geteuid() != 0;
    if (rightsBind) {
        fs::create_directories(folder() / "sub" / "closed");
        writeFile(folder() / "sub" / "closed" / "e.png", noiseBytes(4, 5));
        fs::permissions(folder() / "sub" / "closed", fs::perms::none);
    }
    FileSystemDirectory directory(folder());
    std::vector<std::string> expected;
    for (const auto &[path, bytes] : files) {
        expected.push_back(path);
    }
    testing::internal::CaptureStderr();
    const std::vector<std::string> paths = listed(directory);
    const std::string messages = testing::internal::GetCapturedStderr();
    if (rightsBind) {
        fs::permissions(folder() / "sub" / "closed", fs::perms::owner_all);
    }
    EXPECT_EQ(paths, sorted(expected));
    // One line for each loop (and the closed folder); a link to nowhere is only absent.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), rightsBind ? 4 : 3) << messages;
    EXPECT_NE(messages.find("loop.png"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("dangling.png"), std::string::npos) << messages;

    // The pack's database still resolves every file that is there.
    ReplacementDatabase database;
    for (const char *name : {"a", "sub/deeper/c"}) {
        ReplacementTexture texture;
        texture.path = name;
        texture.hashes.vesmer = hashToText(std::hash<std::string>()(name));
        database.textures.push_back(texture);
    }
    ReplacementTexture automatic;
    automatic.hashes.vesmer = "d";
    database.textures.push_back(automatic);
    database.buildHashIndex();
    ResolvedMap resolved;
    testing::internal::CaptureStderr();
    database.resolvePaths(directory, 0, resolved, false, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolved.size(), 3u);
}

// Whole-file reads in one call answer what getSize then load answer, for both kinds of pack, the
// size limit and every path that must give nothing.
TEST_F(PackFileSystemTest, WholeFilesInOneCallAnswerAsSizeThenLoad) {
    const fs::path outside = fs::path(temp.path()) / "outside";
    writeFile(outside / "secret.png", noiseBytes(10, 11));
    fs::create_symlink(outside / "secret.png", folder() / "link_out.png");
    fs::create_symlink(folder() / "a.png", folder() / "sub" / "link_in.png");
    ASSERT_EQ(mkfifo((folder() / "pipe.png").c_str(), 0600), 0);
    struct Kind {
        const char *what;
        std::shared_ptr<FileSystem> fileSystem;
    };
    const Kind kinds[] = {
        {"folder", std::make_shared<FileSystemDirectory>(folder())},
        {"archive", FileSystemZip::create(archive(), "")},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        ASSERT_NE(kind.fileSystem, nullptr);
        for (const auto &[path, bytes] : files) {
            SCOPED_TRACE(path);
            Bytes whole(7, 0xEE);
            uint64_t size = 99;
            EXPECT_TRUE(kind.fileSystem->loadWhole(path, whole, MaxReplacementFileBytes, size));
            EXPECT_EQ(size, bytes.size());
            EXPECT_EQ(whole, bytes);
            // Over the limit: nothing read, the size known.
            Bytes untouched(3, 0xEE);
            EXPECT_FALSE(kind.fileSystem->loadWhole(path, untouched, bytes.size() - 1, size));
            EXPECT_EQ(size, bytes.size());
            EXPECT_EQ(untouched, Bytes(3, 0xEE));
        }
        for (const std::string &path : {std::string("missing.png"), std::string(""), std::string("../outside/secret.png"),
                 std::string("link_out.png"), std::string("pipe.png"), std::string("sub/only_a_folder")}) {
            SCOPED_TRACE(path);
            Bytes whole(3, 0xEE);
            uint64_t size = 99;
            EXPECT_FALSE(kind.fileSystem->loadWhole(path, whole, MaxReplacementFileBytes, size));
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(whole, Bytes(3, 0xEE));
        }
    }
    Bytes linked;
    uint64_t size = 0;
    EXPECT_TRUE(FileSystemDirectory(folder()).loadWhole("sub/link_in.png", linked, MaxReplacementFileBytes, size));
    EXPECT_EQ(linked, files.at("a.png"));
}

// A folder that appears after its file system was made is found then, with links out of it
// still refused.
TEST_F(PackFileSystemTest, FolderMadeAfterItsFileSystemIsReadThen) {
    const fs::path late = fs::path(temp.path()) / "late";
    FileSystemDirectory directory(late);
    EXPECT_EQ(directory.getSize("a.png"), 0u);
    writeFile(late / "a.png", files.at("a.png"));
    writeFile(fs::path(temp.path()) / "outside" / "secret.png", noiseBytes(10, 11));
    fs::create_symlink(fs::path(temp.path()) / "outside" / "secret.png", late / "link_out.png");
    EXPECT_EQ(directory.getSize("a.png"), files.at("a.png").size());
    EXPECT_EQ(loaded(directory, "a.png"), files.at("a.png"));
    EXPECT_EQ(directory.makeCanonical("a.png"), "a.png");
    EXPECT_EQ(directory.getSize("link_out.png"), 0u);
    EXPECT_FALSE(directory.exists("link_out.png"));
}

// --- Threads -----------------------------------------------------------------------------------

TEST_F(PackFileSystemTest, EightThreadsReadOneArchiveAndOneFolderAtOnce) {
    const std::shared_ptr<FileSystem> systems[] = {
        std::make_shared<FileSystemDirectory>(folder()),
        FileSystemZip::create(archive(), ""),
    };
    ASSERT_NE(systems[1], nullptr);
    std::atomic<uint32_t> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            Bytes buffer;
            for (uint32_t round = 0; round < 25; round++) {
                for (const auto &[path, bytes] : files) {
                    const FileSystem &fileSystem = *systems[(round + t) % 2];
                    buffer.assign(fileSystem.getSize(path), 0);
                    if (!fileSystem.load(path, buffer.data(), buffer.size()) || buffer != bytes) {
                        wrong++;
                    }
                    done++;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(done, 8u * 25 * files.size());
}

} // namespace
} // namespace Vesmer
