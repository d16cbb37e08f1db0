// Paths inside texture packs: the one lexical reading of a path that the database, archives and
// folders share; one database resolved against a folder and an archive of the same files; and
// folders deeper than a pack path may be, listed without holding a descriptor per level.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/cartridge.h"
#include "support/child_process.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace Vesmer::textures_pack_paths_test {

namespace fs = std::filesystem;

std::string repeated(const std::string &part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; i++) {
        text += part;
    }
    return text;
}

// A path of `length` bytes in its normal form: components of 100 bytes, then the rest.
std::string longPath(size_t length) {
    std::string path;
    while (path.size() + 101 < length) {
        path += std::string(100, 'c') + "/";
    }
    return path + std::string(length - path.size(), 'n');
}

// "d/" x (n - 1) + name: a path of n components.
std::string deepPath(size_t components, const std::string &name) {
    return repeated("d/", components - 1) + name;
}

TEST(PackPathTest, PathsAreReadLexicallyOnce) {
    struct Row {
        std::string path;
        PackPath kind;
        std::string normal;
    };
    const Row rows[] = {
        {"a.png", PackPath::File, "a.png"},
        {"./a.png", PackPath::File, "a.png"},
        {repeated("./", 1000) + "a", PackPath::File, "a"},
        {"sub/./b", PackPath::File, "sub/b"},
        {"sub//b", PackPath::File, "sub/b"},
        {"sub/.//./b", PackPath::File, "sub/b"},
        {"sub\\b", PackPath::File, "sub\\b"}, // a separator only where the caller makes it one
        {"..a/b..", PackPath::File, "..a/b.."},
        {"a/C:", PackPath::File, "a/C:"},
        {"7:", PackPath::File, "7:"},
        {deepPath(MaxPackPathComponents, "x"), PackPath::File, deepPath(MaxPackPathComponents, "x")},
        {repeated("d/./", MaxPackPathComponents - 1) + "x", PackPath::File, deepPath(MaxPackPathComponents, "x")},
        {"", PackPath::NoFile, ""},
        {".", PackPath::NoFile, ""},
        {"./", PackPath::NoFile, ""},
        {repeated("./", 1000), PackPath::NoFile, ""},
        {"sub/", PackPath::NoFile, ""},
        {"sub/.", PackPath::NoFile, ""},
        {std::string("a.png\0.dds", 10), PackPath::NoFile, ""},
        {"/a", PackPath::Outside, ""},
        {"//a", PackPath::Outside, ""},
        {"C:/a", PackPath::Outside, ""},
        {"./c:a", PackPath::Outside, ""},
        {"..", PackPath::Outside, ""},
        {"../a", PackPath::Outside, ""},
        {"sub/../a", PackPath::Outside, ""},
        {"sub/..", PackPath::Outside, ""},
        {deepPath(MaxPackPathComponents + 1, "x"), PackPath::TooDeep, ""},
        {repeated("a/", 1000) + "a", PackPath::TooDeep, ""},
        {deepPath(MaxPackPathComponents + 1, "x") + "/..", PackPath::Outside, ""},
        // The normal form is at most MaxPackPathBytes long, whatever the path spells.
        {longPath(MaxPackPathBytes), PackPath::File, longPath(MaxPackPathBytes)},
        {repeated("./", 5000) + longPath(MaxPackPathBytes) + "//", PackPath::NoFile, ""},
        {repeated("./", 5000) + longPath(MaxPackPathBytes), PackPath::File, longPath(MaxPackPathBytes)},
        {longPath(MaxPackPathBytes - 2) + "/y", PackPath::File, longPath(MaxPackPathBytes - 2) + "/y"},
        {longPath(MaxPackPathBytes + 1), PackPath::TooLong, ""},
        {longPath(MaxPackPathBytes - 1) + "/y", PackPath::TooLong, ""},
        {std::string(MaxPackPathBytes + 1, 'x'), PackPath::TooLong, ""},
        {longPath(MaxPackPathBytes + 1) + "/", PackPath::TooLong, ""},
        {std::string(1 << 20, 'x') + "/" + std::string(1 << 20, 'y'), PackPath::TooLong, ""},
        {longPath(MaxPackPathBytes + 1) + "/../a", PackPath::Outside, ""},
        {"../" + longPath(MaxPackPathBytes + 1), PackPath::Outside, ""},
        {std::string(MaxPackPathBytes + 1, 'x') + "/" + deepPath(MaxPackPathComponents, "x"), PackPath::TooDeep, ""},
        {deepPath(MaxPackPathComponents + 1, std::string(MaxPackPathBytes, 'x')), PackPath::TooDeep, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.substr(0, 80));
        std::string normal = "stale";
        EXPECT_EQ(normalisePackPath(row.path, normal), row.kind);
        EXPECT_EQ(normal, row.normal);
    }
}

// --- One database, a folder and an archive ----------------------------------------------------

// Records every path the resolution asks of the pack it wraps.
class AskedFileSystem final : public FileSystem {
public:
    explicit AskedFileSystem(const FileSystem &inner) : m_inner(inner) {}
    FileSystemIterator begin() const override { return m_inner.begin(); }
    FileSystemIterator end() const override { return m_inner.end(); }
    bool load(const std::string &path, uint8_t *data, uint64_t size) const override {
        return m_inner.load(ask(path), data, size);
    }
    uint64_t getSize(const std::string &path) const override { return m_inner.getSize(ask(path)); }
    bool exists(const std::string &path) const override { return m_inner.exists(ask(path)); }
    std::string makeCanonical(const std::string &path) const override {
        canonicalAsked.push_back(path);
        return m_inner.makeCanonical(ask(path));
    }

    mutable size_t asked = 0;
    mutable size_t longestAsked = 0; // in bytes
    mutable std::vector<std::string> canonicalAsked; // the paths makeCanonical was asked, in order

private:
    const std::string &ask(const std::string &path) const {
        asked++;
        longestAsked = std::max(longestAsked, path.size());
        return path;
    }

    const FileSystem &m_inner;
};

class PackPathsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        std::vector<ZipEntrySpec> entries;
        for (const std::string &name : files) {
            const fs::path path = folder() / name;
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(fh_test::write_file(path.string(), content));
            entries.push_back({name, content, 8});
        }
        writeZipWithLibrary(archive(), entries);
    }

    fs::path folder() const { return fs::path(temp.path()) / "folder"; }
    fs::path archive() const { return fs::path(temp.path()) / "pack.vsz"; }

    fh_test::TempFolder temp;
    const Bytes content = noiseBytes(32, 1);
    const std::vector<std::string> files = {
        "a.png",
        "Case.png",
        "sub/b.dds",
        "sub/deeper/c.png",
        "folderish.dds/x.png",
        "folderish.png",
        deepPath(MaxPackPathComponents, "deep.png"),
    };
};

// Every shape of path a database may hold finds the same file, or none, in a folder and in an
// archive of the same files, and no lookup is asked a path longer than the normal form.
TEST_F(PackPathsTest, OneDatabaseResolvesAlikeInAFolderAndAnArchive) {
    struct Row {
        std::string path;
        std::string found; // "" for none
    };
    const std::string deep = deepPath(MaxPackPathComponents, "deep");
    const Row rows[] = {
        {"a", "a.png"},
        {"./a", "a.png"},
        {repeated("./", 1000) + "a", "a.png"},
        {"sub/./b", "sub/b.dds"},
        {"sub//b.png", "sub/b.dds"},
        {"sub\\b", "sub/b.dds"},
        {".\\sub\\\\deeper//./c.PNG", "sub/deeper/c.png"},
        {"Case", "Case.png"},
        {"folderish", "folderish.png"}, // a folder named as the first candidate is no file
        {"case", ""},
        {"A", ""},
        {deep, deep + ".png"},
        {repeated("d/./", MaxPackPathComponents - 1) + "deep.png", deep + ".png"},
        {"d/" + deep, ""},
        {repeated("a/", 1000) + "a", ""},
        {"sub/" + std::string(MaxPackPathBytes, 'l'), ""},
        {"sub/../a", ""},
        {"sub/deeper/../../a", ""},
        {"../a", ""},
        {"../folder/a", ""},
        {"/a", ""},
        {"C:/a", ""},
        {"sub/", ""},
        {"a/", ""},
        {"a/.", ""},
        {"./", ""},
        {std::string("a.png\0", 6), ""},
    };
    ReplacementDatabase database;
    for (size_t i = 0; i < std::size(rows); i++) {
        ReplacementTexture texture;
        texture.path = rows[i].path;
        texture.hashes.vesmer = hashToText(i + 1);
        database.textures.push_back(texture);
    }
    database.buildHashIndex();

    const FileSystemDirectory directory(folder());
    const std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(archive(), "");
    ASSERT_NE(zip, nullptr);
    const std::pair<const char *, const FileSystem *> kinds[] = {{"folder", &directory}, {"archive", zip.get()}};
    for (const auto &[what, pack] : kinds) {
        SCOPED_TRACE(what);
        const AskedFileSystem asked(*pack);
        ResolvedMap resolved;
        std::vector<uint64_t> missing;
        testing::internal::CaptureStderr();
        database.resolvePaths(asked, 0, resolved, false, &missing, nullptr);
        const std::string messages = testing::internal::GetCapturedStderr();
        for (size_t i = 0; i < std::size(rows); i++) {
            SCOPED_TRACE(rows[i].path.substr(0, 80));
            auto found = resolved.find(i + 1);
            EXPECT_EQ(found != resolved.end() ? found->second.path.str() : "", rows[i].found);
            EXPECT_EQ(std::count(missing.begin(), missing.end(), i + 1), rows[i].found.empty() ? 1 : 0);
        }
        EXPECT_LE(asked.longestAsked, deep.size() + 4);
        // Two candidates at most for each entry that names a file, two questions each.
        EXPECT_LE(asked.asked, 4 * std::size(rows));
        // The two paths too deep in one line, the one too long in another.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
        EXPECT_NE(messages.find("2 paths are deeper than 64 components"), std::string::npos) << messages;
        EXPECT_NE(messages.find("1 paths are longer than 4096 bytes and name no file (the first for hash \"" +
                      hashToText(16) + "\")"),
            std::string::npos)
            << messages;
    }
}

// The walk's listing answers the database's paths that name files the walk reached through folders
// alone, so those are asked of the pack no more; every other path is asked and answers as before:
// a link inside (spelled as its target), a folder reached through a link, a link out of the pack,
// a folder the walk could not read (where access rights bind), and the ".dds" looked for first.
TEST_F(PackPathsTest, TheWalkAnswersOnlyThePathsItReachedWithoutALink) {
    const fs::path outside = fs::path(temp.path()) / "outside";
    fs::create_directories(outside);
    ASSERT_TRUE(fh_test::write_file((outside / "secret.png").string(), content));
    fs::create_symlink("../a.png", folder() / "sub" / "link.png");
    fs::create_directory_symlink("sub", folder() / "linked");
    fs::create_symlink(outside / "secret.png", folder() / "out.png");
    const bool rightsBind = ::geteuid() != 0;
    if (rightsBind) {
        // Searchable but not readable: its files can be looked up, not listed.
        fs::create_directories(folder() / "closed");
        ASSERT_TRUE(fh_test::write_file((folder() / "closed" / "e.png").string(), content));
        fs::permissions(folder() / "closed", fs::perms::owner_exec);
    }
    struct Row {
        std::string path;
        std::string found;        // "" for none
        std::vector<std::string> asked; // of makeCanonical
    };
    std::vector<Row> rows = {
        {"a", "a.png", {"a.dds"}},
        {"./sub/deeper//c.png", "sub/deeper/c.png", {"sub/deeper/c.dds"}},
        {"sub/b", "sub/b.dds", {}},
        {"folderish", "folderish.png", {"folderish.dds"}},
        {"sub/link", "a.png", {"sub/link.dds", "sub/link.png"}},
        {"linked/deeper/c", "sub/deeper/c.png", {"linked/deeper/c.dds", "linked/deeper/c.png"}},
        {"out", "", {"out.dds", "out.png"}},
        {"missing", "", {"missing.dds", "missing.png"}},
    };
    if (rightsBind) {
        rows.push_back({"closed/e", "closed/e.png", {"closed/e.dds", "closed/e.png"}});
    }
    ReplacementDatabase database;
    std::vector<std::string> asked;
    for (size_t i = 0; i < rows.size(); i++) {
        ReplacementTexture texture;
        texture.path = rows[i].path;
        texture.hashes.vesmer = hashToText(i + 1);
        database.textures.push_back(texture);
        asked.insert(asked.end(), rows[i].asked.begin(), rows[i].asked.end());
    }
    database.buildHashIndex();
    const FileSystemDirectory directory(folder());
    const AskedFileSystem pack(directory);
    ResolvedMap resolved;
    std::vector<uint64_t> missing;
    testing::internal::CaptureStderr();
    database.resolvePaths(pack, 0, resolved, false, &missing, nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    if (rightsBind) {
        fs::permissions(folder() / "closed", fs::perms::owner_all);
    }
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].path);
        auto found = resolved.find(i + 1);
        EXPECT_EQ(found != resolved.end() ? found->second.path.str() : "", rows[i].found);
        EXPECT_EQ(std::count(missing.begin(), missing.end(), i + 1), rows[i].found.empty() ? 1 : 0);
    }
    EXPECT_EQ(pack.canonicalAsked, asked);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), rightsBind ? 1 : 0) << messages;
}

// Archive entries are kept in the normal form the database's paths take, and those deeper than
// a pack path may be below the base folder are left out with one line.
TEST_F(PackPathsTest, ArchiveNamesAreKeptInTheirNormalForm) {
    const Bytes bytes = noiseBytes(16, 2);
    const std::string deepest = deepPath(MaxPackPathComponents, "x.png");
    const fs::path path = fs::path(temp.path()) / "names.vsz";
    writeZipWithLibrary(path, {{"./pack/a.png", bytes}, {"pack//sub/./b.png", bytes}, {"pack/" + deepest, bytes},
                                  {"pack/d/" + deepest, bytes}, {"pack/./", bytes}, {"other/c.png", bytes}});
    for (const std::string base : {"", "pack"}) {
        SCOPED_TRACE(base);
        testing::internal::CaptureStderr();
        const std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(path, base);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(zip, nullptr);
        std::vector<std::string> listed;
        const FileSystemIterator end = zip->end();
        for (FileSystemIterator it = zip->begin(); !it->equals(*end); it->increment()) {
            listed.push_back(it->current());
        }
        std::sort(listed.begin(), listed.end());
        const std::string prefix = base.empty() ? "pack/" : "";
        // Below the base folder a path may have 64 components; with the archive's root as the
        // base the base folder's own name counts too.
        std::vector<std::string> expected = {prefix + "a.png", prefix + "sub/b.png"};
        expected.push_back(base.empty() ? "other/c.png" : deepest);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(zip->getSize(prefix + "sub/b.png"), bytes.size());
        EXPECT_FALSE(zip->exists(prefix + "sub/./b.png")); // lookups are exact
        const std::string line = (base.empty() ? "2" : "1") + std::string(" entries are deeper than 64 path components");
        EXPECT_NE(messages.find(line), std::string::npos) << messages;
    }
}

// A folder pack lists its files in the order of the standard library's walk over the same
// folder, and its lookups read paths as the archive keeps names.
TEST_F(PackPathsTest, FolderListingFollowsTheDirectoryWalk) {
    fs::create_directories(folder() / "sub" / "empty");
    ASSERT_TRUE(fh_test::write_file((folder() / "sub" / "z.png").string(), content));
    std::vector<std::string> walked;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder())) {
        if (entry.is_regular_file()) {
            const std::u8string relative = entry.path().lexically_relative(folder()).generic_u8string();
            walked.emplace_back(relative.begin(), relative.end());
        }
    }
    const FileSystemDirectory directory(folder());
    std::vector<std::string> listed;
    const FileSystemIterator end = directory.end();
    for (FileSystemIterator it = directory.begin(); !it->equals(*end); it->increment()) {
        listed.push_back(it->current());
    }
    EXPECT_EQ(listed, walked);
    EXPECT_EQ(listed.size(), files.size() + 1);

    for (const std::string &path : {std::string("."), std::string("sub/"), std::string("sub/../a.png"),
             deepPath(MaxPackPathComponents + 1, "deep.png"), std::string("a.png\0", 6)}) {
        SCOPED_TRACE(path.substr(0, 80));
        EXPECT_FALSE(directory.exists(path));
        EXPECT_EQ(directory.getSize(path), 0u);
        EXPECT_EQ(directory.makeCanonical(path), "");
    }
    EXPECT_EQ(directory.makeCanonical(".//sub/./b.dds"), "sub/b.dds");
}

// With every descriptor of the process taken, a folder pack still finds where its paths lead
// (through the slower walk of each prefix), links included.
std::string g_exhaustedFolder;

void lookUpWithNoDescriptorLeft() {
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    const FileSystemDirectory directory(g_exhaustedFolder);
    std::fprintf(stderr, "link=%s\nfile=%s\nout=%s\n", directory.makeCanonical("sub/link.png").c_str(),
        directory.makeCanonical("./sub//b.dds").c_str(), directory.makeCanonical("out.png").c_str());
}

TEST_F(PackPathsTest, PathsResolveWithNoDescriptorLeft) {
    fs::create_symlink("../a.png", folder() / "sub" / "link.png");
    fs::create_symlink(fs::path(temp.path()) / "pack.vsz", folder() / "out.png");
    g_exhaustedFolder = folder().string();
    const fh_test::ChildResult child = fh_test::run_child(lookUpWithNoDescriptorLeft);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
    EXPECT_EQ(child.output, "link=a.png\nfile=sub/b.dds\nout=\n");
}

// --- Deep folders -----------------------------------------------------------------------------

constexpr uint32_t ChainDepth = 1500;
constexpr uint32_t FileEvery = 10;
const char *const ChainFile = "00000000000000d1.png";
std::string g_chainBase;

// In a child under a limit of 256 open files: lists the chain, counting at every file the
// descriptors open beyond those open before and whether another file can still be opened, then
// resolves a database naming files at several depths. Reports on standard error, one fact a line.
void listChainUnderLimit() {
    const rlimit limit{256, 256};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        return;
    }
    const int before = int(openDescriptorCount());
    int held = 0;
    uint32_t failedOpens = 0;
    std::vector<std::string> listed;
    const FileSystemDirectory pack(g_chainBase);
    const FileSystemIterator end = pack.end();
    for (FileSystemIterator it = pack.begin(); !it->equals(*end); it->increment()) {
        listed.push_back(it->current());
        held = std::max(held, int(openDescriptorCount()) - before);
        const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        failedOpens += other < 0 ? 1 : 0;
        if (other >= 0) {
            ::close(other);
        }
    }
    ReplacementDatabase database;
    const uint32_t named[] = {10, 60, ChainDepth};
    for (uint32_t depth : named) {
        ReplacementTexture texture;
        texture.path = deepPath(depth + 1, ChainFile);
        texture.hashes.vesmer = hashToText(depth);
        database.textures.push_back(texture);
    }
    ReplacementTexture automatic;
    automatic.hashes.vesmer = "00000000000000d1";
    database.textures.push_back(automatic);
    ResolvedMap resolved;
    database.resolvePaths(pack, 0, resolved, false, nullptr, nullptr);
    std::ostringstream report;
    report << "held=" << held << "\nfailed_opens=" << failedOpens << "\nlisted=" << listed.size() << "\n";
    for (const std::string &path : listed) {
        report << "file=" << std::count(path.begin(), path.end(), '/') << "\n";
    }
    for (const auto &[hash, entry] : resolved) {
        report << "resolved=" << hash << ":" << std::count(entry.path.str().begin(), entry.path.str().end(), '/') << "\n";
    }
    std::fputs(report.str().c_str(), stderr);
}

// A pack 1500 folders deep, listed under a limit of 256 open files: the listing holds no
// descriptor between files, so any other open succeeds meanwhile; it finds the files a pack path
// can reach, in walk order, and says in one line which folder it did not go into.
TEST_F(PackPathsTest, AFolderFarDeeperThanAPackPathIsListedWithoutADescriptorPerLevel) {
    // On a memory file system where there is one: removing 1500 folders from a disk costs
    // seconds when the disk is busy.
    std::error_code error;
    std::string pattern = (fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::path(temp.path())) /
        "fh-chain-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;
    ASSERT_TRUE(makeFolderChain(base, ChainDepth, "d", ChainFile, content, FileEvery));
    g_chainBase = base.string();
    const fh_test::ChildResult child = fh_test::run_child(listChainUnderLimit);
    EXPECT_TRUE(removeDeepFolder(base));
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;

    std::map<std::string, std::vector<std::string>> facts;
    std::istringstream lines(child.output);
    std::vector<std::string> other;
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (line.rfind("[vesmer]", 0) != 0 && equals != std::string::npos) {
            facts[line.substr(0, equals)].push_back(line.substr(equals + 1));
        } else {
            other.push_back(line);
        }
    }
    ASSERT_EQ(facts["held"].size(), 1u) << child.output;
    EXPECT_LE(std::stoi(facts["held"][0]), 1) << child.output;
    EXPECT_EQ(facts["failed_opens"].at(0), "0") << child.output;
    // Files at every tenth level whose paths have at most 64 components (in the order the file
    // system lists its folders).
    std::vector<int> depths, expectedDepths;
    for (const std::string &depth : facts["file"]) {
        depths.push_back(std::stoi(depth));
    }
    std::sort(depths.begin(), depths.end());
    for (uint32_t level = FileEvery; level < MaxPackPathComponents; level += FileEvery) {
        expectedDepths.push_back(int(level));
    }
    EXPECT_EQ(depths, expectedDepths) << child.output;
    // The files named at depth 10 and 60 resolve, the one named at the bottom does not, and the
    // file named by the hash is one of those listed.
    std::vector<std::string> resolved = facts["resolved"];
    std::sort(resolved.begin(), resolved.end());
    ASSERT_EQ(resolved.size(), 3u) << child.output;
    EXPECT_EQ(resolved[0], "10:10");
    EXPECT_EQ(resolved[2], "60:60");
    ASSERT_EQ(resolved[1].rfind("209:", 0), 0u) << resolved[1];
    EXPECT_NE(std::find(expectedDepths.begin(), expectedDepths.end(), std::stoi(resolved[1].substr(4))),
        expectedDepths.end()) << resolved[1];
    // Why not, in one line each: the folder not gone into (by this listing and by the
    // resolution's own), and the database path.
    ASSERT_EQ(other.size(), 3u) << child.output;
    const std::string skippedFolder =
        "texture pack " + base.string() + ": skipped entry \"" + deepPath(MaxPackPathComponents, "d") + "\": ";
    for (size_t i = 0; i < 2; i++) {
        EXPECT_NE(other[i].find(skippedFolder), std::string::npos) << other[i];
        EXPECT_NE(other[i].find("deeper than 64 path components"), std::string::npos) << other[i];
    }
    EXPECT_NE(other[2].find("1 paths are deeper than 64 components"), std::string::npos) << other[2];
}

} // namespace Vesmer::textures_pack_paths_test
