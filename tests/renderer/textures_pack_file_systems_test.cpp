// The pack file systems over real folders and archives: one table of behaviour for both kinds,
// then what only archives or only folders do, the hostile entries and paths that must fail,
// and many threads reading one pack at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cartridge.h"
#include "support/hash_floods.h"
#include "common/platform.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"
#include "textures/replacement_map.h"

namespace Vesmer {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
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

// Sets the "encrypted" flag of the entry named `name` in both its headers of a hand-laid archive.
void markEncrypted(Bytes &zip, const std::string &name) {
    const auto at32 = [&](size_t at) {
        return uint32_t(zip[at]) | uint32_t(zip[at + 1]) << 8 | uint32_t(zip[at + 2]) << 16 |
            uint32_t(zip[at + 3]) << 24;
    };
    uint32_t marked = 0;
    for (size_t at = 0; at + 46 <= zip.size(); at++) {
        const uint32_t signature = at32(at);
        const size_t nameAt = signature == 0x04034B50 ? at + 30 : signature == 0x02014B50 ? at + 46 : 0;
        if (nameAt != 0 && nameAt + name.size() <= zip.size() &&
            std::equal(name.begin(), name.end(), zip.begin() + ptrdiff_t(nameAt))) {
            zip[at + (signature == 0x04034B50 ? 6 : 8)] |= 1;
            marked++;
        }
    }
    ASSERT_EQ(marked, 2u) << name;
}

// The lines a pack's creation writes that say an entry is skipped.
std::vector<std::string> skipLines(const std::string &messages) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < messages.size();) {
        const size_t end = std::min(messages.find('\n', start), messages.size());
        const std::string line = messages.substr(start, end - start);
        if (line.find(" is skipped: ") != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// Names that read alike ("a/b.png", "./a/b.png", "a//b.png", "a\b.png") are one file of the pack:
// the first entry that can load, so that an entry that never loads (by its record, or by a local
// header that is not where the record places it or does not agree with it) hides none that does.
// Each other one is skipped with one line naming it, the entry kept and why.
TEST_F(PackFileSystemTest, NamesThatReadAlikeKeepTheFirstEntryThatCanLoad) {
    const Bytes first = noiseBytes(30, 21), second = noiseBytes(40, 22), third = noiseBytes(50, 23);
    constexpr uint64_t huge = uint64_t(200) << 20;
    // Sizes its data cannot have: listed without a size, never loads.
    const auto impossible = [&](const std::string &name) {
        return ZipEntrySpec{name, first, 0, {}, {}, huge, huge};
    };
    // Sizes its data could have, but above what a pack's file may be: listed, never loads.
    const auto oversized = [&](const std::string &name) {
        return ZipEntrySpec{name, first, 93, noiseBytes(12000, 24), {}, {}, uint64_t(260) << 20};
    };
    struct Skip {
        std::string entry; // as its line quotes it: '\\' is written \x5C
        std::string why;   // found in its line
    };
    struct Row {
        const char *what;
        std::vector<ZipEntrySpec> entries;
        std::string base;
        std::optional<Bytes> loads;  // what "a/b.png" loads; nothing: it is listed but never loads
        std::string kept;            // the entry named as kept
        std::vector<Skip> skipped;
        std::vector<std::string> encrypted = {};
        std::function<void(Bytes &)> patch = {}; // on the archive as written
    };
    const std::string never = "this entry never loads", earlier = "the kept one comes first";
    const Row rows[] = {
        {"every spelling, the first can load",
            {{"a/b.png", first, 8}, {"./a/b.png", second}, {"a//b.png", third, 93}, {"a\\b.png", second},
                {"a/./b.png", third}},
            "", first, "a/b.png",
            {{"./a/b.png", earlier}, {"a//b.png", earlier}, {"a\\x5Cb.png", earlier}, {"a/./b.png", earlier}}},
        {"the same name twice", {{"a/b.png", first}, {"a/b.png", second, 8}}, "", first, "a/b.png",
            {{"a/b.png", earlier}}},
        {"impossible sizes first", {impossible("a/b.png"), {"./a/b.png", second}, {"a//b.png", third}}, "", second,
            "./a/b.png", {{"a/b.png", never + " (it states sizes its data cannot have)"}, {"a//b.png", earlier}}},
        {"impossible sizes after", {{"./a/b.png", second, 8}, impossible("a/b.png")}, "", second, "./a/b.png",
            {{"a/b.png", never + " (it states sizes"}}},
        {"two that cannot load, then one that can",
            {impossible("a/b.png"), oversized("a\\b.png"), {".//a/b.png", third, 93}, {"a/b.png", second}}, "",
            third, ".//a/b.png",
            {{"a/b.png", never + " (it states sizes"}, {"a\\x5Cb.png", never + " (it states more than 256 MiB)"},
                {"a/b.png", earlier}}},
        {"none can load: the first is kept", {impossible("a/b.png"), oversized("./a/b.png")}, "", std::nullopt,
            "a/b.png", {{"./a/b.png", never + " (it states more than 256 MiB)"}}},
        {"another method before and after", {{"a/b.png", first, 12}, {"./a/b.png", second}, {"a//b.png", third, 14}},
            "", second, "./a/b.png", {{"a/b.png", never + " (compression method 12 is not read)"},
                {"a//b.png", never + " (compression method 14 is not read)"}}},
        {"encrypted first", {{"a/b.png", first}, {"./a/b.png", second}}, "", second, "./a/b.png",
            {{"a/b.png", never + " (it is encrypted)"}}, {"a/b.png"}},
        {"a local header past the end first",
            {{"a/b.png", first, 0, {}, {}, {}, {}, uint64_t(1) << 20}, {"./a/b.png", second, 8}}, "", second,
            "./a/b.png", {{"a/b.png", never + " (no local header is where its record places it)"}}},
        {"a local header past the end after",
            {{"./a/b.png", second, 8}, {"a/b.png", first, 0, {}, {}, {}, {}, uint64_t(1) << 20}}, "", second,
            "./a/b.png", {{"a/b.png", never + " (no local header is where its record places it)"}}},
        {"a local header naming another file first", {{"a/b.png", first}, {"./a/b.png", second, 8}}, "", second,
            "./a/b.png", {{"a/b.png", never + " (its local header names another file than its record)"}}, {},
            [](Bytes &zip) { zip[30] = 'x'; }},
        {"inside the base folder only",
            {{"other/a/b.png", first}, impossible("pack/a/b.png"), {"./pack//a/b.png", second},
                {"pack\\a\\b.png", third}},
            "pack", second, "./pack//a/b.png",
            {{"pack/a/b.png", never + " (it states sizes"}, {"pack\\x5Ca\\x5Cb.png", earlier}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<ZipEntrySpec> entries = row.entries;
        entries.push_back({row.base.empty() ? "c.png" : row.base + "/c.png", third, 8});
        Bytes bytes = buildZip(entries);
        for (const std::string &name : row.encrypted) {
            markEncrypted(bytes, name);
        }
        if (row.patch) {
            row.patch(bytes);
        }
        writeFile(archive(), bytes);
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(archive(), row.base);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip), (std::vector<std::string>{"a/b.png", "c.png"}));
        EXPECT_EQ(loaded(*zip, "a/b.png"), row.loads);
        EXPECT_EQ(zip->getSize("a/b.png"), row.loads ? row.loads->size() : 0u);
        EXPECT_EQ(loaded(*zip, "c.png"), third);
        // One line for each skipped entry, in the archive's order.
        const std::vector<std::string> lines = skipLines(messages);
        ASSERT_EQ(lines.size(), row.skipped.size()) << messages;
        for (size_t i = 0; i < lines.size(); i++) {
            const Skip &skip = row.skipped[i];
            SCOPED_TRACE(skip.entry);
            const std::string start = "[vesmer] " + archive().string() + ": entry \"" + skip.entry + "\" is skipped: " +
                "its name reads as \"" + (row.base.empty() ? "" : row.base + "/") + "a/b.png\"";
            EXPECT_EQ(lines[i].rfind(start, 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find("like that of entry \"" + row.kept + "\", which is kept: " + skip.why),
                std::string::npos) << lines[i];
        }
    }
}

// A name's bytes reach the line quoted: a control byte (a carriage return, a new line, a delete)
// can neither end or overwrite the line nor reach the terminal, and a '"' or '\\' in a name can
// neither end its quotes nor pass for an escape.
TEST_F(PackFileSystemTest, SkippedEntriesAreQuotedSafely) {
    const Bytes first = noiseBytes(30, 51), second = noiseBytes(40, 52);
    const std::string stored = "x\"y\x7F\\z\r\n.png", quoted = "x\\x22y\\x7F\\x5Cz\\x0D\\x0A.png";
    testing::internal::CaptureStderr();
    auto zip = zipOf(archive(), {{stored, first}, {"./" + stored, second, 8}, {"c.png", second}});
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(zip, nullptr);
    // '\' reads as '/', so the name kept is "x\"y\x7F/z\r\n.png".
    EXPECT_EQ(loaded(*zip, "x\"y\x7F/z\r\n.png"), first);
    EXPECT_EQ(messages, "[vesmer] " + archive().string() + ": entry \"./" + quoted +
        "\" is skipped: its name reads as \"x\\x22y\\x7F/z\\x0D\\x0A.png\" like that of entry \"" + quoted +
        "\", which is kept: the kept one comes first\n");
}

// However many entries read alike, the lines about them are bounded: the first
// MaxSkippedEntryLines in the archive's order, then one line with the count of the rest. Entries
// left out for their own reason whose name no kept entry has are no part of that count.
TEST_F(PackFileSystemTest, SkippedEntryLinesAreBounded) {
    const Bytes kept = noiseBytes(30, 61), other = noiseBytes(40, 62);
    std::vector<ZipEntrySpec> entries = {{"a/b.png", kept, 8}, {"lone.png", other, 12}};
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < MaxSkippedEntryLines + 3; i++) {
        const std::string name = "a/" + std::string(i + 1, '/') + "b.png";
        entries.push_back({name, other, uint16_t(i % 2 == 0 ? 0 : 12)});
        if (i < MaxSkippedEntryLines) {
            expected.push_back("[vesmer] " + archive().string() + ": entry \"" + name +
                "\" is skipped: its name reads as \"a/b.png\" like that of entry \"a/b.png\", which is kept: " +
                (i % 2 == 0 ? "the kept one comes first" :
                              "this entry never loads (compression method 12 is not read)"));
        }
    }
    expected.push_back(
        "[vesmer] " + archive().string() + ": 3 more entries whose names read like another's are skipped");
    testing::internal::CaptureStderr();
    auto zip = zipOf(archive(), entries);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(listed(*zip), (std::vector<std::string>{"a/b.png"}));
    EXPECT_EQ(loaded(*zip, "a/b.png"), kept);
    std::vector<std::string> lines;
    for (size_t start = 0; start < messages.size();) {
        const size_t end = std::min(messages.find('\n', start), messages.size());
        lines.push_back(messages.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(lines, expected);
}

// A folder cannot hold two files whose names read alike; an archive can. One database over a
// folder and over an archive that holds, beside each of the folder's files, entries of the same
// name that come before it and cannot load, or come after it, resolves to the same files and loads
// the same bytes.
TEST_F(PackFileSystemTest, NamesThatReadAlikeResolveAsInAFolder) {
    const Bytes other = noiseBytes(33, 31);
    constexpr uint64_t huge = uint64_t(200) << 20;
    const std::map<std::string, Bytes> files = {
        {"a/b.png", noiseBytes(60, 32)},
        {"c.png", noiseBytes(70, 33)},
        {"auto/0123456789abcdef.png", noiseBytes(80, 34)},
        {"d/e.dds", noiseBytes(90, 35)},
    };
    const fs::path pack = fs::path(temp.path()) / "alike";
    for (const auto &[path, bytes] : files) {
        writeFile(pack / path, bytes);
    }
    const fs::path zipPath = fs::path(temp.path()) / "alike.vsz";
    writeFile(zipPath, buildZip({
        {"a/b.png", other, 0, {}, {}, huge, huge},
        {"./a/b.png", files.at("a/b.png"), 8},
        {"a//b.png", other},
        {"c.png", files.at("c.png"), 93},
        {"./c.png", other},
        {"auto\\0123456789abcdef.png", other, 12},
        {"auto/./0123456789abcdef.png", files.at("auto/0123456789abcdef.png")},
        {"auto//0123456789abcdef.png", other, 8},
        {"d/e.dds", other, 93, noiseBytes(12000, 36), {}, {}, uint64_t(260) << 20},
        {"d\\e.dds", files.at("d/e.dds"), 8},
    }));

    ReplacementDatabase database;
    for (const char *path : {"a/b", "./c.png", "d/e", ""}) {
        ReplacementTexture texture;
        texture.path = path;
        texture.hashes.vesmer = *path != 0 ? hashToText(std::hash<std::string>()(path)) : "0123456789abcdef";
        database.textures.push_back(texture);
    }
    database.buildHashIndex();

    const std::shared_ptr<FileSystem> kinds[] = {
        std::make_shared<FileSystemDirectory>(pack),
        FileSystemZip::create(zipPath, ""),
    };
    std::map<uint64_t, std::pair<std::string, Bytes>> found[2];
    for (size_t k = 0; k < 2; k++) {
        ASSERT_NE(kinds[k], nullptr);
        ResolvedMap resolved;
        testing::internal::CaptureStderr();
        database.resolvePaths(*kinds[k], 0, resolved, false, nullptr, nullptr);
        testing::internal::GetCapturedStderr();
        for (const auto &[hash, entry] : resolved) {
            found[k][hash] = {entry.path.str(), loaded(*kinds[k], entry.path.str()).value_or(Bytes{})};
        }
    }
    ASSERT_EQ(found[0].size(), database.textures.size());
    EXPECT_EQ(found[1], found[0]);
    for (const auto &[hash, file] : found[0]) {
        EXPECT_EQ(file.second, files.at(file.first)) << file.first;
    }
}

std::string deepPath(size_t components, const std::string &name) {
    std::string path;
    for (size_t i = 1; i < components; i++) {
        path += "d/";
    }
    return path + name;
}

// The line about entries too deep for a pack path counts the pack's own entries, those below the
// base folder, and no entry outside it however deep.
TEST_F(PackFileSystemTest, OnlyThePacksOwnEntriesCountAsTooDeep) {
    const Bytes bytes = noiseBytes(8, 41);
    const std::string kept = deepPath(MaxPackPathComponents, "kept.png");
    const std::vector<ZipEntrySpec> entries = {
        {"other/" + deepPath(MaxPackPathComponents + 5, "x.png"), bytes},
        {"packed/" + deepPath(MaxPackPathComponents, "x.png"), bytes},
        {"pack/../" + deepPath(MaxPackPathComponents + 1, "x.png"), bytes},
        {"pack/" + kept, bytes},
        {"pack/" + deepPath(MaxPackPathComponents + 1, "x.png"), bytes},
        {"./pack//" + deepPath(MaxPackPathComponents + 3, "y.png"), bytes},
    };
    struct Row {
        std::string base;
        std::vector<ZipEntrySpec> entries;
        uint64_t tooDeep; // 0: no line
        std::vector<std::string> listed;
    };
    const Row rows[] = {
        {"pack", entries, 2, {kept}},
        {"pack", {entries[0], entries[1], entries[2], entries[3]}, 0, {kept}},
        // With the archive's root as the base, the folder's own name is a component too.
        {"", entries, 5, {}},
        {"other", entries, 1, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.base + " " + std::to_string(row.entries.size()));
        writeFile(archive(), buildZip(row.entries));
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(archive(), row.base);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip), row.listed);
        const std::string line = "[vesmer] " + archive().string() + ": " + std::to_string(row.tooDeep) +
            " entries are deeper than 64 path components; they are left out\n";
        EXPECT_EQ(messages, row.tooDeep != 0 ? line : "") << messages;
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

// The end records an archive would be read by, copied after it: every end record in the archive's
// last 64 KiB could name the central directory, so what all of them state counts.
Bytes withEndRecordCopies(Bytes zip, uint32_t copies) {
    const Bytes end(zip.end() - 22, zip.end());
    for (uint32_t i = 0; i < copies; i++) {
        zip.insert(zip.end(), end.begin(), end.end());
    }
    return zip;
}

// `count` stored entries of one byte named "NNNNN.png" (9 bytes: central records of 55 bytes).
std::vector<ZipEntrySpec> numberedEntries(uint32_t count, bool zip64 = false) {
    std::vector<ZipEntrySpec> entries;
    for (uint32_t i = 0; i < count; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "%05u.png", i % 100000);
        entries.push_back({name, Bytes{uint8_t(i)}, 0});
        entries.back().zip64 = zip64;
    }
    return entries;
}

// An archive whose end records state more entries, or a larger central directory, than its limits
// allow is refused with one line before its directory is read; one at its limits
// opens. Central records are 46 bytes and the name (and 28 of zip64 sizes), so four entries
// named "NNNNN.png" take 220 bytes, 332 with zip64 records.
TEST_F(PackFileSystemTest, ArchivesPastTheirBoundsAreRefusedUnread) {
    struct Row {
        const char *what;
        Bytes zip;
        PackArchiveLimits limits;
        std::string line; // "": the archive opens
    };
    const std::string refused = "; the archive is not read\n";
    // Some writers state the count of an archive past 65,535 entries modulo 65,536 in a plain end
    // record, and the reader reads on while the directory holds more records.
    const Bytes wrapped = buildZip(numberedEntries(65536 + 5));
    const Row rows[] = {
        {"at both bounds", buildZip(numberedEntries(4)), {4, 220}, ""},
        {"one entry more", buildZip(numberedEntries(5)), {4, 1000}, "it states 5 entries, more than 4"},
        {"one directory byte more", buildZip(numberedEntries(4)), {4, 219},
            "it states a central directory of 220 bytes, more than 219"},
        {"zip64 at both bounds", buildZip(numberedEntries(4, true)), {4, 332}, ""},
        {"zip64, one entry more", buildZip(numberedEntries(5, true)), {4, 1000}, "it states 5 entries, more than 4"},
        {"zip64, one directory byte more", buildZip(numberedEntries(4, true)), {4, 331},
            "it states a central directory of 332 bytes, more than 331"},
        {"a count modulo 65,536, at the bound", wrapped, {65541, 64 << 20}, ""},
        {"a count modulo 65,536, past the bound", wrapped, {65540, 64 << 20},
            "its central directory holds more than 65540 entries"},
        {"three end records, within the bounds read once", withEndRecordCopies(buildZip(numberedEntries(2)), 2),
            {6, 330}, ""},
        {"three end records past the entries", withEndRecordCopies(buildZip(numberedEntries(2)), 2), {5, 1000},
            "its 3 end records state 6 entries in all, more than 5"},
        {"three end records past the directory", withEndRecordCopies(buildZip(numberedEntries(2)), 2), {6, 329},
            "its 3 end records state central directories of 330 bytes in all, more than 329"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(archive(), row.zip);
        const uint64_t readsBefore = FileSystemZip::directoryReads();
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(archive(), "", row.limits);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (row.line.empty()) {
            ASSERT_NE(zip, nullptr) << messages;
            EXPECT_EQ(messages, "");
            EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 1u);
            EXPECT_EQ(loaded(*zip, "00001.png"), Bytes{1});
        } else {
            EXPECT_EQ(zip, nullptr);
            EXPECT_EQ(messages, "[vesmer] " + archive().string() + ": " + row.line + refused);
            EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 0u);
        }
    }
    // The documented bounds are the defaults.
    writeFile(archive(), buildZip(numberedEntries(4)));
    EXPECT_NE(FileSystemZip::create(archive(), ""), nullptr);
    EXPECT_EQ(PackArchiveLimits{}, (PackArchiveLimits{MaxPackArchiveEntries, MaxPackArchiveDirectoryBytes}));
}

// An end record stating a zip64 directory of more entries than any archive holds is refused by
// what it states: the reader sets aside a record for every entry stated before it reads the
// directory, and the directory's bound need not be past.
TEST_F(PackFileSystemTest, Zip64EndRecordsStatingHugeDirectoriesAreRefused) {
    Bytes zip = buildZip(numberedEntries(2, true));
    // The zip64 end record: entries on this disk and in all, the directory's size.
    const size_t record = zip.size() - 22 - 20 - 56;
    ASSERT_EQ(zip[record], 0x50);
    ASSERT_EQ(zip[record + 3], 0x06);
    auto put64 = [&](size_t at, uint64_t value) {
        for (int i = 0; i < 8; i++) {
            zip[at + i] = uint8_t(value >> (8 * i));
        }
    };
    const uint64_t huge = uint64_t(1) << 40;
    put64(record + 24, huge);
    put64(record + 32, huge);
    put64(record + 40, huge * 46);
    writeFile(archive(), zip);
    const uint64_t readsBefore = FileSystemZip::directoryReads();
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystemZip::create(archive(), ""), nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "[vesmer] " + archive().string() + ": it states " + std::to_string(huge) +
        " entries, more than " + std::to_string(MaxPackArchiveEntries) + "; the archive is not read\n");
    EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 0u);
}

// Every archive refused gets one line naming it and why, and no directory is counted as read.
// Central records of "NNNNN.png" and one byte are 55 bytes; two such entries lie at 0 and 40,
// their directory at 80, the end record at 190. With zip64 records, entries take 60 bytes and
// records 83: the directory lies at 120, the zip64 end record at 286, its locator at 342, the end
// record at 362.
TEST_F(PackFileSystemTest, EveryRefusedArchiveSaysWhy) {
    const Bytes plain = buildZip(numberedEntries(2));
    const Bytes zip64 = buildZip(numberedEntries(2, true));
    ASSERT_EQ(plain.size(), 212u);
    ASSERT_EQ(zip64.size(), 384u);
    auto patched = [](Bytes zip, size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; i++) {
            zip[at + size_t(i)] = uint8_t(value >> (8 * i));
        }
        return zip;
    };
    const Bytes noDirectory = patched(plain, 80, 0, 4);
    struct Row {
        const char *what;
        Bytes zip;
        std::string why;
        PackArchiveLimits limits = {};
    };
    const Row rows[] = {
        {"empty", {}, "it is empty"},
        {"too short", Bytes(10, 0x50), "it is too short to be a zip archive"},
        {"not a zip", noiseBytes(500, 2), "it has no end record: it is not a zip archive"},
        {"its end record cut", Bytes(plain.begin(), plain.end() - 10), "it has no end record: it is not a zip archive"},
        {"a directory record without its signature", noDirectory,
            "its central directory's record 1 (at byte 80) is no record"},
        {"a directory record running past the directory", patched(plain, 80 + 28, 200, 2),
            "its central directory's record 1 runs past the directory's end"},
        {"a directory smaller than its records", patched(plain, 190 + 12, 55, 4),
            "its end record states 2 entries in 55 bytes, but its central directory holds 1 records in 55 bytes"},
        {"more entries stated than the directory holds", patched(plain, 190 + 8, 0x00030003, 4),
            "its end record states 3 entries in 110 bytes, but its central directory holds 2 records in 110 bytes"},
        {"a directory past its end record", patched(plain, 190 + 16, 1000, 4),
            "its central directory (110 bytes at byte 1000) does not lie before its end record"},
        {"another disk", patched(plain, 190 + 4, 1, 2),
            "its end record names a disk other than the first: archives in parts are not read"},
        {"a comment past the archive's end", patched(plain, 190 + 20, 5, 2),
            "its end record's comment runs past the archive's end"},
        {"a zip64 end record stating other entries", patched(zip64, 362 + 8, 0x00030003, 4),
            "its zip64 end record states 2 entries, its end record 3 entries"},
        {"a zip64 end record stating another directory size", patched(zip64, 362 + 12, 100, 4),
            "its zip64 end record states a central directory of 166 bytes, its end record a central directory of "
            "100 bytes"},
        {"a zip64 end record stating a directory past the archive", patched(zip64, 286 + 40, 1000000, 8),
            "its central directory (1000000 bytes at byte 120) does not lie before its end record"},
        {"zip64 values without their field", patched(zip64, 120 + 46 + 9, 7, 2),
            "its central directory's record 1 marks 3 values for its zip64 field, which it does not have"},
        {"a zip64 field too short for its values", patched(zip64, 120 + 46 + 9 + 2, 16, 2),
            "its central directory's record 1 marks 3 values for its zip64 field, which holds 16 bytes"},
        {"a zip64 locator naming no zip64 end record", patched(zip64, 342 + 8, 0, 8),
            "its zip64 locator names no zip64 end record before it"},
        {"two end records, neither naming a directory that reads", withEndRecordCopies(noDirectory, 1),
            "none of its 2 end records names a central directory that reads; the last: its central directory's "
            "record 1 (at byte 80) is no record"},
        // The records a directory holds past its count are counted, never said to be stated.
        {"two end records over a count modulo 65,536", withEndRecordCopies(buildZip(numberedEntries(65536 + 5)), 1),
            "its 2 end records state 10 entries in all, and the central directory of one holds more than 65540",
            {65540, 64 << 20}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(archive(), row.zip);
        const uint64_t readsBefore = FileSystemZip::directoryReads();
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileSystemZip::create(archive(), "", row.limits), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[vesmer] " + archive().string() + ": " + row.why + "; the archive is not read\n");
        EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 0u);
    }
}

// Names chosen to share one value of a fixed hash, the standard library's or the zip library's
// (h * 33 + byte), cost the pack's name table about one slot an entry, as ordinary names do: its
// names are hashed under the process's secret.
TEST_F(PackFileSystemTest, NamesChosenToShareAHashValueCostTheTableOneSlotEach) {
    std::vector<std::string> stdHash = fh_test::std_hash_collisions(20000, "texture/", ".png");
    std::vector<std::string> multiplied = fh_test::times33_hash_collisions(9, "t/", ".png");
    for (const std::vector<std::string> *names : {&stdHash, &multiplied}) {
        std::vector<ZipEntrySpec> entries;
        for (const std::string &name : *names) {
            entries.push_back({name, Bytes{uint8_t(entries.size())}, 0});
        }
        auto zip = zipOf(archive(), entries);
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip).size(), names->size());
        EXPECT_LE(zip->nameTableProbes(), 3 * names->size());
        for (size_t i = 0; i < names->size(); i += 97) {
            EXPECT_EQ(loaded(*zip, (*names)[i]), Bytes{uint8_t(i)}) << i;
        }
    }
}

// An entry whose data fails its checks when loaded does not load, and says why once, however
// often it is asked for; the rest of the archive loads.
TEST_F(PackFileSystemTest, AnEntryThatFailsItsChecksSaysWhyOnce) {
    const Bytes good = noiseBytes(40, 9), content = noiseBytes(100, 8);
    auto zip = zipOf(archive(), {{"good.png", good, 8}, {"bad\n.png", content, 93, {}, 0x12345678u}});
    ASSERT_NE(zip, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
        Bytes buffer(content.size());
        EXPECT_FALSE(zip->load("bad\n.png", buffer.data(), buffer.size()));
        EXPECT_EQ(loaded(*zip, "good.png"), good);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[vesmer] " + archive().string() + ": entry \"bad\\x0A.png\" does not load: its CRC-32 does not match\n");
}

// Entry names below the base folder longer than a pack path may be are left out and counted in one
// line; one of exactly MaxPackPathBytes is kept, as a folder keeps such a path.
TEST_F(PackFileSystemTest, EntryNamesPastThePathLengthAreLeftOutAndCounted) {
    const Bytes bytes = noiseBytes(8, 71);
    // "x/" components, then a name: a normal form of `length` bytes.
    auto longPath = [](size_t length) {
        std::string path;
        while (path.size() + 300 < length) {
            path += std::string(200, 'x') + "/";
        }
        return path + std::string(length - path.size() - 4, 'n') + ".png";
    };
    const std::string atBound = longPath(MaxPackPathBytes), pastBound = longPath(MaxPackPathBytes + 1);
    std::string alsoAtBound = atBound;
    alsoAtBound[0] = 'y';
    std::string dotted; // long as stored, at the bound in its normal form
    for (size_t i = 0; i < 3000; i++) {
        dotted += "./";
    }
    const std::vector<ZipEntrySpec> entries = {
        {"pack/" + atBound, bytes},
        {"pack/" + pastBound, bytes},
        {"./pack//" + longPath(MaxPackPathBytes + 100), bytes},
        {"pack/" + dotted + alsoAtBound, bytes},
        {"other/" + longPath(MaxPackPathBytes * 2), bytes},
        {"pack/" + deepPath(MaxPackPathComponents + 1, std::string(MaxPackPathBytes, 'z')), bytes},
        {"pack/short.png", bytes},
    };
    struct Row {
        std::string base;
        std::vector<std::string> listed;
        std::string lines;
    };
    const std::string prefix = "[vesmer] " + archive().string() + ": ";
    const std::string longLine = " entries have paths longer than 4096 bytes; they are left out\n";
    const std::string deepLine = "1 entries are deeper than 64 path components; they are left out\n";
    const Row rows[] = {
        {"pack", sorted({atBound, alsoAtBound, "short.png"}),
            prefix + deepLine + prefix + "2" + longLine},
        // With the archive's root as the base, "pack/" counts too.
        {"", {"pack/short.png"}, prefix + deepLine + prefix + "5" + longLine},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.base);
        writeFile(archive(), buildZip(entries));
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(archive(), row.base);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listed(*zip), row.listed);
        EXPECT_EQ(messages, row.lines);
        for (const std::string &path : row.listed) {
            EXPECT_EQ(loaded(*zip, path), bytes);
        }
        EXPECT_FALSE(zip->exists(pastBound));
    }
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

// The start of a file alone: a file no larger than asked for is read whole and checked as a whole
// load checks it; of a larger one only as many bytes as asked for are read (of an archive's entry,
// decoded), however it is stored, and its checksum, which only the whole can be checked against,
// is not asked for.
TEST_F(PackFileSystemTest, TheStartOfAFileIsReadAlone) {
    Bytes broken = noiseBytes(3000, 12);
    const fs::path brokenArchive = fs::path(temp.path()) / "broken.vsz";
    writeFile(brokenArchive, buildZip({{"stored.png", broken, 0, {}, crc32Of(broken) ^ 1},
                                 {"deflated.png", broken, 8, {}, crc32Of(broken) ^ 1}}));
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
            for (const uint64_t most : {uint64_t(1), uint64_t(bytes.size() - 1), uint64_t(bytes.size()),
                     uint64_t(bytes.size() + 1)}) {
                SCOPED_TRACE(most);
                const uint64_t wanted = std::min<uint64_t>(most, bytes.size());
                Bytes start(7, 0xEE);
                uint64_t size = 99;
                const uint64_t before = FileSystem::contentBytesRead();
                EXPECT_TRUE(kind.fileSystem->loadStart(path, start, most, size));
                EXPECT_EQ(FileSystem::contentBytesRead() - before, wanted);
                EXPECT_EQ(size, bytes.size());
                EXPECT_EQ(start, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(wanted)));
            }
        }
        for (const std::string &path : {std::string("missing.png"), std::string(""), std::string("sub/only_a_folder")}) {
            SCOPED_TRACE(path);
            Bytes start;
            uint64_t size = 99;
            EXPECT_FALSE(kind.fileSystem->loadStart(path, start, 10, size));
            EXPECT_EQ(size, 0u);
        }
    }
    const std::unique_ptr<FileSystemZip> brokenPack = FileSystemZip::create(brokenArchive, "");
    ASSERT_NE(brokenPack, nullptr);
    for (const char *path : {"stored.png", "deflated.png"}) {
        SCOPED_TRACE(path);
        Bytes start;
        uint64_t size = 0;
        EXPECT_TRUE(brokenPack->loadStart(path, start, 1000, size));
        EXPECT_EQ(start, Bytes(broken.begin(), broken.begin() + 1000));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(brokenPack->loadStart(path, start, broken.size(), size));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("its CRC-32 does not match"), std::string::npos);
    }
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

// A FIFO put at a file's path after the file's size was found is not waited on: files are opened
// without blocking and their type is checked on the opened descriptor. A thread swaps a regular
// file and a FIFO with no writer at the path while the loads run; one that waits anyway is
// released after half a minute by opening the FIFO's writer, so that the fault fails the test
// rather than hanging it. Every read that succeeds holds the regular file's bytes.
TEST_F(PackFileSystemTest, AFifoSwappedInAtAFilesPathIsNotWaitedOn) {
    const std::string database = R"({"textures": [{"path": "a", "hashes": {"vesmer": "0123456789abcdef"}}]})";
    const Bytes text(database.begin(), database.end());
    const fs::path regular = fs::path(temp.path()) / "regular.json", fifo = fs::path(temp.path()) / "fifo.json";
    const fs::path path = folder() / "vesmer.json", swapping = folder() / "swapping.json";
    writeFile(regular, text);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FileSystemDirectory directory(folder());
    // Each load answers whether it read the file, and whether it read it right.
    struct Read {
        bool read = false;
        bool right = false;
    };
    struct Row {
        const char *what;
        std::function<Read()> load;
    };
    const Row rows[] = {
        {"the database", [&] {
             ReplacementDatabase found;
             const bool read = readPackDatabase(directory, ReplacementPackSource{folder(), ""}, {}, found);
             return Read{read, found.textures.size() == 1 && found.textures[0].path == "a"};
         }},
        {"loadWhole", [&] {
             Bytes bytes;
             uint64_t size = 0;
             const bool read = directory.loadWhole("vesmer.json", bytes, MaxReplacementFileBytes, size);
             return Read{read, bytes == text && size == text.size()};
         }},
        {"load", [&] {
             Bytes bytes(text.size());
             const bool read = directory.load("vesmer.json", bytes.data(), bytes.size());
             return Read{read, bytes == text};
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(::link(regular.c_str(), path.c_str()), 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                for (const fs::path *source : {&fifo, &regular}) {
                    ::unlink(swapping.c_str());
                    if (::link(source->c_str(), swapping.c_str()) == 0) {
                        ::rename(swapping.c_str(), path.c_str());
                    }
                }
            }
        });
        auto loads = std::async(std::launch::async, [&] {
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < 3000 && !stop; i++) {
                const Read read = row.load();
                wrong += read.read && !read.right ? 1 : 0;
            }
            return wrong;
        });
        if (loads.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a load waited on the FIFO";
            stop = true;
            while (loads.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    ::close(writer);
                }
            }
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(loads.get(), 0u);
        ::unlink(path.c_str());
    }
}

// One look-up of a path answers what makeCanonical and then exists of its answer would: the file's
// canonical path, or "" where there is no regular file inside the pack.
TEST_F(PackFileSystemTest, FindingAFileAnswersAsMakeCanonicalThenExists) {
    const fs::path outside = fs::path(temp.path()) / "outside";
    writeFile(outside / "secret.png", noiseBytes(10, 11));
    fs::create_symlink(outside / "secret.png", folder() / "link_out.png");
    fs::create_directory_symlink(outside, folder() / "linked_out");
    fs::create_directory_symlink("sub", folder() / "linked_in");
    fs::create_symlink("../a.png", folder() / "sub" / "link_in.png");
    fs::create_symlink("loop.png", folder() / "loop.png");
    ASSERT_EQ(mkfifo((folder() / "pipe.png").c_str(), 0600), 0);
    // Files that no path of the pack can name, but a link inside can lead to.
    std::string deep;
    for (uint32_t i = 0; i < MaxPackPathComponents; i++) {
        deep += "d/";
    }
    writeFile(folder() / "C:x" / "e.png", noiseBytes(5, 12));
    writeFile(folder() / (deep + "f.png"), noiseBytes(6, 13));
    fs::create_symlink("C:x/e.png", folder() / "to_drive.png");
    fs::create_symlink(deep + "f.png", folder() / "to_deep.png");
    struct Row {
        std::string path;
        std::string folder;  // what a folder answers
        std::string archive; // what the archive answers
        std::string canonical = folder; // what makeCanonical of a folder answers
    };
    const Row rows[] = {
        {"a.png", "a.png", "a.png"},
        {"./sub//deeper/c.png", "sub/deeper/c.png", ""}, // archives look names up exactly
        {"sub/deeper/c.png", "sub/deeper/c.png", "sub/deeper/c.png"},
        {"sub/link_in.png", "a.png", ""},
        {"linked_in/b.dds", "sub/b.dds", ""},
        {"linked_in/link_in.png", "a.png", ""},
        {"link_out.png", "", ""},
        {"linked_out/secret.png", "", ""},
        {"loop.png", "", ""},
        {"pipe.png", "", ""},
        {"sub", "", ""},
        {"sub/only_a_folder", "", ""},
        {"missing.png", "", ""},
        {"sub/missing/c.png", "", ""},
        {"a.png/c.png", "", ""},
        {"../a.png", "", ""},
        {"", "", ""},
        {"to_drive.png", "", "", "C:x/e.png"},
        {"to_deep.png", "", "", deep + "f.png"},
    };
    const FileSystemDirectory directory(folder());
    const std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(archive(), "");
    ASSERT_NE(zip, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(directory.findFile(row.path), row.folder);
        EXPECT_EQ(directory.makeCanonical(row.path), row.canonical);
        EXPECT_EQ(directory.exists(row.path), !row.canonical.empty());
        EXPECT_EQ(zip->findFile(row.path), row.archive);
        const FileSystem *const kinds[] = {&directory, zip.get()};
        for (const FileSystem *kind : kinds) {
            const std::string canonical = kind->makeCanonical(row.path);
            EXPECT_EQ(kind->findFile(row.path), !canonical.empty() && kind->exists(canonical) ? canonical : "");
        }
    }
}

// A regular file is opened without waiting, so that a FIFO with no writer or a device answers at
// once, and is read waiting from then on: left non-blocking, a file system that cannot give the
// bytes at once (one over a network, one in user space) answers a read with EAGAIN, which is no
// failure of the file. No such file system can be made here, so the test looks at the descriptor
// as the reads find it. A FIFO that is waited on is released after half a minute by opening its
// writer, so that the fault fails the test rather than hanging it.
TEST_F(PackFileSystemTest, RegularFilesOpenWithoutWaitingAndAreReadWaiting) {
    const fs::path fifo = fs::path(temp.path()) / "fifo.png", link = folder() / "link.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("a.png", link);
    const Bytes &bytes = files.at("a.png");
    struct Row {
        fs::path path;
        bool followLinks;
        PlatformFileRead opened;
        int systemError;
    };
    const Row rows[] = {
        {folder() / "a.png", true, PlatformFileRead::Read, 0},
        {folder() / "a.png", false, PlatformFileRead::Read, 0},
        {link, true, PlatformFileRead::Read, 0},
        {link, false, PlatformFileRead::NotOpened, ELOOP},
        {fifo, true, PlatformFileRead::NotRegular, 0},
        {fifo, false, PlatformFileRead::NotRegular, 0},
        {folder() / "sub", true, PlatformFileRead::NotRegular, 0},
        {"/dev/zero", true, PlatformFileRead::NotRegular, 0},
        {folder() / "missing.png", true, PlatformFileRead::NotOpened, ENOENT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.string() + (row.followLinks ? " following links" : " refusing links"));
        PlatformRegularFile file;
        int systemError = -1;
        auto opened = std::async(std::launch::async, [&] { return file.open(row.path, row.followLinks, systemError); });
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waited";
            const int writer = ::open(row.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        ASSERT_EQ(opened.get(), row.opened);
        EXPECT_EQ(systemError, row.systemError);
        if (row.opened != PlatformFileRead::Read) {
            EXPECT_EQ(file.descriptor(), -1);
            continue;
        }
        ASSERT_GE(file.descriptor(), 0);
        EXPECT_EQ(::fcntl(file.descriptor(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(file.size(), bytes.size());
        Bytes read(bytes.size() + 8, 0xEE);
        EXPECT_EQ(file.read(read.data(), read.size(), systemError), int64_t(bytes.size()));
        read.resize(bytes.size());
        EXPECT_EQ(read, bytes);
    }
}

// --- Threads -----------------------------------------------------------------------------------

// Threads loading from one archive at once share its one reading of the central directory; every
// load still gets its own bytes, checked, whether stored, deflate or zstd.
TEST_F(PackFileSystemTest, ThreadsLoadingAtOnceShareOneReadingOfTheDirectory) {
    const uint64_t readsBefore = FileSystemZip::directoryReads();
    const std::shared_ptr<FileSystem> zip = FileSystemZip::create(archive(), "");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 1u);
    constexpr uint32_t Threads = 8;
    std::atomic<uint32_t> waiting{Threads}, wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < Threads; t++) {
        threads.emplace_back([&] {
            // All start at once, so that loads overlap.
            waiting--;
            while (waiting.load() != 0) {
                std::this_thread::yield();
            }
            Bytes buffer;
            for (uint32_t round = 0; round < 25; round++) {
                for (const auto &[path, bytes] : files) {
                    buffer.assign(zip->getSize(path), 0);
                    if (!zip->load(path, buffer.data(), buffer.size()) || buffer != bytes) {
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
    EXPECT_EQ(done, Threads * 25 * files.size());
    EXPECT_EQ(FileSystemZip::directoryReads() - readsBefore, 1u);
}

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
