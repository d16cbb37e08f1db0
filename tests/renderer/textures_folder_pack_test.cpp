// Folder texture packs against hostile folders: reads that follow no link whether or not the system
// can refuse links in one call (a folder swapped for a link at every moment of a read), the counted
// work of following links, the bounds of a walk, and the lines a walk writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "support/cartridge.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace Vesmer::textures_folder_pack_test {

namespace fs = std::filesystem;

// Sets the platform's path seams for its life: openat2 answering `openat2Error` (0: the system
// answers), and `call` run before each open, look and link read of the path look-ups.
class PathSeams {
public:
    explicit PathSeams(int openat2Error, std::function<void()> call = {}) : m_call(std::move(call)) {
        PlatformPathSeams &seams = platformPathSeams();
        seams.openat2Error = openat2Error;
        seams.context = this;
        seams.beforeEachCall = [](void *context) {
            auto *self = static_cast<PathSeams *>(context);
            self->calls++;
            if (self->m_call) {
                self->m_call();
            }
        };
    }
    ~PathSeams() { platformPathSeams() = PlatformPathSeams(); }
    PathSeams(const PathSeams &) = delete;
    PathSeams &operator=(const PathSeams &) = delete;

    uint64_t calls = 0;

private:
    std::function<void()> m_call;
};

size_t lineCount(const std::string &text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// A link target padded with "./" to about 4 KB, the longest a link holds.
std::string paddedTarget(const std::string &name) {
    std::string target;
    while (target.size() + name.size() + 2 < 4000) {
        target += "./";
    }
    return target + name;
}

class FolderPackTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        fs::create_directories(pack());
        fs::create_directories(outside());
    }

    fs::path pack() const { return fs::path(temp.path()) / "pack"; }
    fs::path outside() const { return fs::path(temp.path()) / "outside"; }

    void writeFile(const fs::path &path, const Bytes &bytes) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(fh_test::write_file(path.string(), bytes)) << path;
    }

    fh_test::TempFolder temp;
    const Bytes inside = noiseBytes(64, 1);
    const Bytes secret = noiseBytes(64, 2);
};

// --- Reads that follow no link ------------------------------------------------------------------

// A folder on a file's way is swapped for a link to an outside folder holding a file of the same
// name, at one moment of the read: before the k-th open, look or link read, for every k a read
// makes. With openat2 a read is one call; without it (ENOSYS) the path is walked one component at
// a time. Either way the outside file's bytes never come back: each read gets the pack's bytes or
// nothing.
TEST_F(FolderPackTest, AFolderSwappedForALinkMidReadNeverYieldsTheOutsideFile) {
    const fs::path original = pack() / "sub" / "deeper";
    const fs::path moved = pack() / "sub" / "moved";
    writeFile(original / "a.png", inside);
    writeFile(outside() / "deeper" / "a.png", secret);
    const std::string path = "sub/deeper/a.png";
    struct Read {
        const char *what;
        std::function<std::optional<Bytes>(const FileSystemDirectory &)> read;
    };
    const Read reads[] = {
        {"getSize then load", [&](const FileSystemDirectory &pack) { return loaded(pack, path); }},
        {"loadWhole", [&](const FileSystemDirectory &pack) -> std::optional<Bytes> {
             Bytes bytes;
             uint64_t size = 0;
             if (!pack.loadWhole(path, bytes, MaxReplacementFileBytes, size)) {
                 return std::nullopt;
             }
             return bytes;
         }},
    };
    for (const int openat2Error : {0, ENOSYS}) {
        for (const Read &read : reads) {
            SCOPED_TRACE(std::string(read.what) + (openat2Error != 0 ? " without openat2" : " with openat2"));
            const FileSystemDirectory directory(pack());
            // The calls of an undisturbed read: each is a moment for the swap.
            uint64_t moments = 0;
            {
                PathSeams seams(openat2Error);
                ASSERT_EQ(read.read(directory), inside);
                moments = seams.calls;
            }
            // Without openat2 the walk takes each of the path's components in its own step.
            EXPECT_GE(moments, openat2Error != 0 ? 3u : 1u);
            uint32_t readInside = 0;
            for (uint64_t k = 1; k <= moments + 1; k++) {
                SCOPED_TRACE(k);
                uint64_t call = 0;
                PathSeams seams(openat2Error, [&] {
                    if (++call == k) {
                        fs::rename(original, moved);
                        fs::create_directory_symlink(outside() / "deeper", original);
                    }
                });
                const std::optional<Bytes> bytes = read.read(directory);
                EXPECT_NE(bytes, secret);
                readInside += bytes == inside ? 1 : 0;
                if (call >= k) {
                    fs::remove(original);
                    fs::rename(moved, original);
                }
            }
            // A swap after the file is open, or after its last folder is, leaves the read whole.
            EXPECT_GE(readInside, 1u);
        }
    }
}

// Only ENOSYS says openat2 is missing. Any other error of one call (an EPERM, as a file-access
// policy can give a plain open too) refuses that read alone: the next read is one call again.
TEST_F(FolderPackTest, AnOpenat2ErrorOtherThanMissingRefusesThatReadAlone) {
    writeFile(pack() / "sub" / "deeper" / "a.png", inside);
    const FileSystemDirectory directory(pack());
    Bytes bytes(inside.size());
    {
        PathSeams seams(EPERM);
        EXPECT_FALSE(directory.load("sub/deeper/a.png", bytes.data(), bytes.size()));
    }
    PathSeams seams(0);
    EXPECT_TRUE(directory.load("sub/deeper/a.png", bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, inside);
    EXPECT_EQ(seams.calls, 1u); // one openat2, not a walk of three components
}

// Without openat2 a folder pack answers every path as it does with it: files, links inside and out,
// folders, loops, FIFOs, missing names and files where folders should be.
TEST_F(FolderPackTest, WithoutOpenat2EveryPathAnswersAsWithIt) {
    writeFile(pack() / "a.png", inside);
    writeFile(pack() / "sub" / "b.dds", noiseBytes(10, 3));
    writeFile(outside() / "secret.png", secret);
    fs::create_symlink("../a.png", pack() / "sub" / "link_in.png");
    fs::create_symlink(pack() / "a.png", pack() / "absolute_in.png");
    fs::create_symlink(outside() / "secret.png", pack() / "link_out.png");
    fs::create_directory_symlink("sub", pack() / "linked_in");
    fs::create_directory_symlink(outside(), pack() / "linked_out");
    fs::create_symlink("loop.png", pack() / "loop.png");
    ASSERT_EQ(::mkfifo((pack() / "pipe.png").c_str(), 0600), 0);
    struct Row {
        std::string path;
        std::string canonical; // "" for none
    };
    const Row rows[] = {
        {"a.png", "a.png"},
        {"sub/b.dds", "sub/b.dds"},
        {"sub/link_in.png", "a.png"},
        {"absolute_in.png", "a.png"},
        {"linked_in/b.dds", "sub/b.dds"},
        {"linked_in/link_in.png", "a.png"},
        {"link_out.png", ""},
        {"linked_out/secret.png", ""},
        {"loop.png", ""},
        {"pipe.png", ""},
        {"sub", ""},
        {"missing.png", ""},
        {"a.png/b.png", ""},
    };
    for (const int openat2Error : {0, ENOSYS}) {
        SCOPED_TRACE(openat2Error != 0 ? "without openat2" : "with openat2");
        PathSeams seams(openat2Error);
        const FileSystemDirectory directory(pack());
        testing::internal::CaptureStderr(); // the walk's line about the loop
        const std::vector<std::string> files = listed(directory);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(files, (std::vector<std::string>{"a.png", "absolute_in.png", "sub/b.dds", "sub/link_in.png"}));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.path);
            EXPECT_EQ(directory.makeCanonical(row.path), row.canonical);
            const std::optional<Bytes> bytes = loaded(directory, row.path);
            EXPECT_EQ(bytes.has_value(), !row.canonical.empty());
            if (bytes) {
                EXPECT_EQ(*bytes, loaded(directory, row.canonical));
            }
        }
    }
}

// A file whose path inside the pack is as long as a pack path may be (longer than the system takes
// in one call once the pack's own folder is before it) is listed, found and read, through openat2
// or without it: the look-up walks it one component at a time.
TEST_F(FolderPackTest, APathAsLongAsAPackPathMayBeIsRead) {
    // 17 components of 240 bytes and 16 slashes.
    std::vector<std::string> names;
    std::string path;
    for (uint32_t i = 0; i < 17; i++) {
        std::string name = std::to_string(i) + "_";
        name.resize(i == 16 ? 236 : 240, 'x');
        names.push_back(i == 16 ? name + ".png" : name);
        path += (i == 0 ? "" : "/") + names.back();
    }
    ASSERT_EQ(path.size(), MaxPackPathBytes);
    const int base = ::open(pack().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    const int folder = makeFoldersBelow(base, std::vector<std::string>(names.begin(), names.end() - 1));
    ::close(base);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(writeFileBelow(folder, names.back(), inside));
    ::close(folder);
    for (const int openat2Error : {0, ENOSYS}) {
        SCOPED_TRACE(openat2Error != 0 ? "without openat2" : "with openat2");
        PathSeams seams(openat2Error);
        const FileSystemDirectory directory(pack());
        EXPECT_EQ(listed(directory), std::vector<std::string>{path});
        EXPECT_EQ(directory.findFile(path), path);
        EXPECT_EQ(loaded(directory, path), inside);
    }
    EXPECT_TRUE(removeDeepFolder(pack()));
}

// A link whose target leaves the pack names nothing, known from its text: past the link's own look
// and read, no call is made, so nothing outside the pack (an outside file, folder or loop) is ever
// looked at, and a loop outside gets no line. The pack's folder and those above it are taken as
// the folders they are, so a target that climbs out and back in, or an absolute one into the pack,
// costs one look more, at the file inside.
TEST_F(FolderPackTest, ALinkLeavingThePackIsRefusedFromItsTextAlone) {
    writeFile(pack() / "a.png", inside);
    writeFile(outside() / "secret.png", secret);
    const fs::path outsideFolder = fs::canonical(outside());
    const fs::path packFolder = fs::canonical(pack());
    fs::create_symlink(outsideFolder / "loop.png", outsideFolder / "loop.png");
    fs::create_symlink(outsideFolder / "secret.png", pack() / "out_absolute.png");
    fs::create_symlink("../outside/secret.png", pack() / "out_relative.png");
    fs::create_symlink(outsideFolder / "loop.png", pack() / "out_loop.png");
    fs::create_symlink("../../../../../../../../../../../../etc/passwd", pack() / "out_climbing.png");
    fs::create_directory_symlink(outsideFolder, pack() / "out_folder");
    fs::create_symlink("../" + packFolder.filename().string() + "/a.png", pack() / "back_in.png");
    fs::create_symlink(packFolder / "a.png", pack() / "absolute_in.png");
    struct Row {
        std::string path;
        std::string canonical; // "" for none
        uint64_t calls;        // the look-up's openat2, then each look and link read
    };
    const Row rows[] = {
        {"out_absolute.png", "", 3},
        {"out_relative.png", "", 3},
        {"out_loop.png", "", 3},
        {"out_climbing.png", "", 3},
        {"out_folder/secret.png", "", 3},
        {"out_folder/loop.png", "", 3},
        {"back_in.png", "a.png", 4},
        {"absolute_in.png", "a.png", 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const FileSystemDirectory directory(pack());
        testing::internal::CaptureStderr();
        PathSeams seams(0);
        EXPECT_EQ(directory.makeCanonical(row.path), row.canonical);
        EXPECT_EQ(seams.calls, row.calls);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // A walk lists the links that stay inside, and has nothing to say about those that leave.
    const FileSystemDirectory directory(pack());
    testing::internal::CaptureStderr();
    EXPECT_EQ(listed(directory), (std::vector<std::string>{"a.png", "absolute_in.png", "back_in.png"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// --- Backslashes -----------------------------------------------------------------------------------

// A '\' in a folder's file name reads as '/', as it does in an archive's entry names: the same
// names as a folder and as an archive list the same files, a database resolves to the same paths
// through the automatic convention and by path, and those paths load the same bytes. Of two files
// whose paths read alike, the one spelled with '/' is the pack's, as it is the archive's first here.
TEST_F(FolderPackTest, ABackslashInANameReadsAsInAnArchive) {
    const Bytes found = noiseBytes(40, 3), named = noiseBytes(40, 4), plain = noiseBytes(40, 5),
                twin = noiseBytes(40, 6), deep = noiseBytes(40, 7);
    const std::vector<ZipEntrySpec> entries = {
        {"x\\0123456789abcdef.png", found, 0},
        {"y\\z\\t1.png", named, 0},
        {"w/t2.png", plain, 0},
        {"w\\t2.png", twin, 0},
        {"v\\u/t3.png", deep, 0},
        {"v\\..\\..\\escape.png", secret, 0},
    };
    for (const ZipEntrySpec &entry : entries) {
        writeFile(pack() / entry.name, entry.content);
    }
    const fs::path archive = fs::path(temp.path()) / "pack.vsz";
    const Bytes zip = buildZip(entries);
    ASSERT_TRUE(fh_test::write_file(archive.string(), zip));
    const std::unique_ptr<FileSystemZip> packed = FileSystemZip::create(archive, "");
    ASSERT_NE(packed, nullptr);
    const FileSystemDirectory folder(pack());

    ReplacementDatabase database;
    const std::pair<std::string, uint64_t> textures[] = {
        {"", 0x0123456789abcdefull}, {"y\\z\\t1", 1}, {"w/t2", 2}, {"v/u/t3", 3}, {"escape", 4}};
    for (const auto &[path, hash] : textures) {
        ReplacementTexture texture;
        texture.path = path;
        texture.hashes.vesmer = hashToText(hash);
        database.textures.push_back(texture);
    }
    database.buildHashIndex();

    const std::vector<std::string> files = {"v/u/t3.png", "w/t2.png", "x/0123456789abcdef.png", "y/z/t1.png"};
    const std::map<uint64_t, std::pair<std::string, Bytes>> expected = {
        {0x0123456789abcdefull, {"x/0123456789abcdef.png", found}},
        {1, {"y/z/t1.png", named}},
        {2, {"w/t2.png", plain}},
        {3, {"v/u/t3.png", deep}},
    };
    const std::pair<const char *, const FileSystem *> packs[] = {{"archive", packed.get()}, {"folder", &folder}};
    for (const auto &[what, fileSystem] : packs) {
        SCOPED_TRACE(what);
        EXPECT_EQ(listed(*fileSystem), files);
        ResolvedMap resolved;
        testing::internal::CaptureStderr(); // the archive's line about the twin
        database.resolvePaths(*fileSystem, 0, resolved, false, nullptr, nullptr);
        testing::internal::GetCapturedStderr();
        std::map<uint64_t, std::pair<std::string, Bytes>> got;
        for (const auto &[hash, entry] : resolved) {
            got[hash] = {entry.path.str(), loaded(*fileSystem, entry.path.str()).value_or(Bytes())};
        }
        EXPECT_EQ(got, expected);
    }
}

// --- The counted work of following links --------------------------------------------------------

// Links whose targets are padded to about 4 KB, chained 40 deep (as deep as the system follows)
// from each of a pack's entries to one file. Following one costs about 100,000 steps: a look-up
// may take its own steps and what the pack's shared allowance gives, and no more, and a walk no
// more than its own. Every system call made is counted at its price, so the steps counted are at
// least the calls made times PackLinkCallSteps, and at most the limits allow. A short chain costs
// a few thousand steps and resolves within a look-up's own.
TEST_F(FolderPackTest, LinkChainsWithLongTargetsCostBoundedCountedWork) {
    writeFile(pack() / "file.png", inside);
    auto chain = [&](const std::string &prefix, uint32_t links, bool padded) {
        for (uint32_t link = 1; link < links; link++) {
            const std::string next = link + 1 < links ? prefix + std::to_string(link + 1) + ".png" : "file.png";
            fs::create_symlink(padded ? paddedTarget(next) : next, pack() / (prefix + std::to_string(link) + ".png"));
        }
    };
    chain("long", 40, true);
    chain("short", 3, false);
    for (uint32_t i = 0; i < 4; i++) {
        fs::create_symlink(paddedTarget("long1.png"), pack() / ("entry" + std::to_string(i) + ".png"));
    }
    struct Row {
        const char *what;
        PackFolderLimits limits;
        std::string path;
        std::string canonical;
        size_t lines; // saying the shared allowance is spent
    };
    PackFolderLimits ownOnly;
    ownOnly.sharedLinkSteps = 0;
    PackFolderLimits small;
    small.linkSteps = 4096;
    small.sharedLinkSteps = 50000;
    const Row rows[] = {
        {"two short links, on a look-up's own steps", ownOnly, "short1.png", "file.png", 0},
        {"40 long links, on a look-up's own steps", ownOnly, "entry0.png", "", 1},
        {"40 long links, with the shared allowance", {}, "entry0.png", "file.png", 0},
        {"39 long links, with the shared allowance", {}, "long1.png", "file.png", 0},
        {"40 long links, with a small shared allowance", small, "entry0.png", "", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const FileSystemDirectory directory(pack(), row.limits);
        testing::internal::CaptureStderr();
        PathSeams seams(0);
        EXPECT_EQ(directory.makeCanonical(row.path), row.canonical);
        const std::string messages = testing::internal::GetCapturedStderr();
        const uint64_t steps = directory.linkSteps();
        // One openat2 that met the link, then only looks and link reads, each counted.
        EXPECT_GE(steps, (seams.calls - 1) * PackLinkCallSteps);
        EXPECT_LE(steps, row.limits.linkSteps + row.limits.sharedLinkSteps);
        EXPECT_LE((seams.calls - 1) * PackLinkCallSteps, row.limits.linkSteps + row.limits.sharedLinkSteps);
        EXPECT_EQ(lineCount(messages), row.lines) << messages;
    }
    {
        // A shared allowance that runs dry says so once; look-ups that need no more than their own
        // steps still find their files.
        const FileSystemDirectory directory(pack(), small);
        testing::internal::CaptureStderr();
        EXPECT_EQ(directory.makeCanonical("entry0.png"), "");
        EXPECT_EQ(directory.makeCanonical("entry1.png"), "");
        EXPECT_EQ(directory.makeCanonical("short1.png"), "file.png");
        EXPECT_EQ(directory.makeCanonical("file.png"), "file.png");
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), 1u);
    }

    // A walk's links take at most its own steps: the entries past them are skipped and counted.
    PackFolderLimits walk;
    walk.walkLinkSteps = 150000;
    const FileSystemDirectory directory(pack(), walk);
    testing::internal::CaptureStderr();
    PathSeams seams(0);
    const std::vector<std::string> files = listed(directory);
    const std::string messages = testing::internal::GetCapturedStderr();
    // The walk's steps are spent to within one look's price, and no further.
    EXPECT_LE(directory.linkSteps(), walk.walkLinkSteps);
    EXPECT_GE(directory.linkSteps(), walk.walkLinkSteps - 2 * (PackLinkCallSteps + 8 * PackLinkComponentSteps));
    // Every look and link read the walk made is counted; one call read the pack's folder.
    EXPECT_GE(directory.linkSteps(), (seams.calls - 1) * PackLinkCallSteps);
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), "file.png"));
    // 45 links lead to the file; those past the walk's steps are not listed.
    EXPECT_LT(files.size(), 46u);
    EXPECT_NE(messages.find("the walk's links took their 150000 steps"), std::string::npos) << messages;
}

// --- The bounds of a walk ------------------------------------------------------------------------

// A walk reads at most the limits' entries from its folders' listings and yields files whose paths
// take at most the limits' bytes: at a bound every file is listed; one past it the walk stops with
// one line naming the bound, the files it listed are the pack's own, and a database path still
// finds a file the walk did not reach.
TEST_F(FolderPackTest, AWalkStopsAtItsBoundsWithOneLine) {
    std::vector<std::string> files;
    uint64_t pathBytes = 0;
    for (uint32_t folder = 0; folder < 4; folder++) {
        for (uint32_t file = 0; file < 5; file++) {
            files.push_back("f" + std::to_string(folder) + "/t" + std::to_string(folder * 5 + file) + ".png");
            writeFile(pack() / files.back(), inside);
            pathBytes += files.back().size();
        }
    }
    std::sort(files.begin(), files.end());
    const uint64_t entries = files.size() + 4; // and the four folders
    struct Row {
        const char *what;
        uint64_t entries;
        uint64_t pathBytes;
        std::string line; // "" when every file is listed
    };
    const Row rows[] = {
        {"at both bounds", entries, pathBytes, ""},
        {"one entry past", entries - 1, pathBytes, "more than 23 entries (the bound of a folder pack)"},
        {"far past the entries", 3, pathBytes, "more than 3 entries (the bound of a folder pack)"},
        {"one path byte past", entries, pathBytes - 1,
            "more than " + std::to_string(pathBytes - 1) + " bytes of file paths"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PackFolderLimits limits;
        limits.entries = row.entries;
        limits.pathBytes = row.pathBytes;
        const FileSystemDirectory directory(pack(), limits);
        testing::internal::CaptureStderr();
        const std::vector<std::string> paths = listed(directory);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (row.line.empty()) {
            EXPECT_EQ(paths, files);
            EXPECT_EQ(messages, "");
            continue;
        }
        EXPECT_LT(paths.size(), files.size());
        EXPECT_TRUE(std::includes(files.begin(), files.end(), paths.begin(), paths.end()));
        EXPECT_EQ(lineCount(messages), 1u) << messages;
        EXPECT_NE(messages.find(row.line), std::string::npos) << messages;
        EXPECT_NE(messages.find(pack().string()), std::string::npos) << messages;
        uint64_t listedBytes = 0;
        for (const std::string &path : paths) {
            listedBytes += path.size();
        }
        EXPECT_LE(listedBytes, row.pathBytes);
        // Every file named by its path resolves, reached by the walk or not.
        ReplacementDatabase database;
        for (size_t i = 0; i < files.size(); i++) {
            ReplacementTexture texture;
            texture.path = files[i];
            texture.hashes.vesmer = hashToText(i + 1);
            database.textures.push_back(texture);
        }
        database.buildHashIndex();
        ResolvedMap resolved;
        testing::internal::CaptureStderr();
        database.resolvePaths(directory, 0, resolved, false, nullptr, nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(resolved.size(), files.size());
    }
}

// A walk of a deep tree of folders stops at the entries' bound with one line, and each folder it
// reads costs the system a bounded look-up whatever its depth: below a folder it holds, a folder is
// opened by its one name. Without openat2 every component a look-up walks is one call, so the calls
// count the components: a walk that opened each folder by its whole path would make about
// depth x folders of them.
TEST_F(FolderPackTest, AWalkOfDeepFoldersCostsEachFolderOneComponentAndStopsAtTheBound) {
    const uint32_t depth = 40, wide = 100;
    writeFile(pack() / "a.png", inside);
    std::string chain;
    for (uint32_t i = 0; i < depth; i++) {
        chain += "d/";
    }
    for (uint32_t i = 0; i < wide; i++) {
        fs::create_directories(pack() / (chain + "e" + std::to_string(i)));
    }
    writeFile(pack() / (chain + "e7") / "b.png", inside);
    const uint64_t entries = 2 + (depth - 1) + wide + 1; // "a.png" and the folders, then "b.png"
    struct Row {
        const char *what;
        uint64_t entries;
        std::vector<std::string> files;
        uint64_t folders; // read
        std::string line;
    };
    const Row rows[] = {
        {"at the bound", entries, {"a.png", chain + "e7/b.png"}, 1 + depth + wide, ""},
        {"past the bound", entries - 2, {"a.png"}, 1 + depth, "more than " + std::to_string(entries - 2) + " entries"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PackFolderLimits limits;
        limits.entries = row.entries;
        const FileSystemDirectory directory(pack(), limits);
        PathSeams seams(ENOSYS);
        testing::internal::CaptureStderr();
        EXPECT_EQ(listed(directory), row.files);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(messages), row.line.empty() ? 0u : 1u) << messages;
        EXPECT_NE(messages.find(row.line), std::string::npos) << messages;
        // A folder's read is two calls (the openat2 refused, then its one name), and after a file
        // the next two folders of its parent are opened by their whole paths (the second time to
        // hold the parent): twice the depth, twice over.
        EXPECT_GE(seams.calls, 2 * row.folders);
        EXPECT_LE(seams.calls, 2 * row.folders + 4 * (depth + 2)) << "calls for " << row.folders << " folders";
    }
}

// --- The lines a walk writes ---------------------------------------------------------------------

// Entries skipped for one reason get a line each up to MaxSkippedEntryLines, then one line counts
// the rest of that reason when the walk ends; each reason counts on its own.
TEST_F(FolderPackTest, RepeatedLinesOfOneKindAreSummedAfterTheFirstFew) {
    struct Row {
        uint32_t loops;
        uint32_t tooDeep; // folders whose files would lie deeper than a pack path may
    };
    const Row rows[] = {{MaxSkippedEntryLines, 0}, {MaxSkippedEntryLines + 1, 0}, {200, 0}, {200, 40}, {0, 17}};
    std::string deep;
    for (uint32_t i = 1; i < MaxPackPathComponents; i++) {
        deep += "d/";
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.loops) + " loops, " + std::to_string(row.tooDeep) + " folders too deep");
        fs::remove_all(pack());
        fs::create_directories(pack());
        writeFile(pack() / "a.png", inside);
        for (uint32_t i = 0; i < row.loops; i++) {
            const std::string name = "loop" + std::to_string(i) + ".png";
            fs::create_symlink(name, pack() / name);
        }
        for (uint32_t i = 0; i < row.tooDeep; i++) {
            fs::create_directories(pack() / (deep + "x" + std::to_string(i)));
        }
        const FileSystemDirectory directory(pack());
        testing::internal::CaptureStderr();
        EXPECT_EQ(listed(directory), std::vector<std::string>{"a.png"});
        const std::string messages = testing::internal::GetCapturedStderr();
        auto capped = [](uint32_t count) { return std::min(count, MaxSkippedEntryLines); };
        auto summed = [](uint32_t count) { return count > MaxSkippedEntryLines ? 1u : 0u; };
        EXPECT_EQ(lineCount(messages), capped(row.loops) + summed(row.loops) + capped(row.tooDeep) + summed(row.tooDeep))
            << messages;
        struct Kind {
            uint32_t count;
            const char *what;
        };
        for (const Kind &kind : {Kind{row.loops, "links that could not be followed"},
                 Kind{row.tooDeep, "folders whose files would lie too deep"}}) {
            const std::string sum = "skipped " + std::to_string(kind.count - capped(kind.count)) + " more " + kind.what;
            EXPECT_EQ(messages.find(sum) != std::string::npos, kind.count > MaxSkippedEntryLines) << messages;
        }
    }
}

// A skipped entry's line names it by its path in the pack, quoted as an archive's lines quote an
// entry's name: a name holding a newline, an escape byte, '"' or '\\' neither breaks the line nor
// reaches the terminal as a command.
TEST_F(FolderPackTest, ASkippedEntrysLineQuotesItsName) {
    const std::string hostile = "a\nb\x1B[2J\"c\\";
    std::string deep;
    for (uint32_t i = 1; i < MaxPackPathComponents; i++) {
        deep += "d/";
    }
    struct Row {
        const char *what;
        std::function<void()> make;
        std::string quoted; // as the line names the entry
        const char *why;
    };
    const Row rows[] = {
        {"a link loop", [&] { fs::create_symlink(hostile + ".png", pack() / (hostile + ".png")); },
            "\"a\\x0Ab\\x1B[2J\\x22c\\x5C.png\"", "Too many levels of symbolic links"},
        {"a folder too deep", [&] { fs::create_directories(pack() / deep / hostile / "x"); },
            "\"" + deep + "a\\x0Ab\\x1B[2J\\x22c\\x5C\"", "path components"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(pack());
        fs::create_directories(pack());
        writeFile(pack() / "a.png", inside);
        row.make();
        const FileSystemDirectory directory(pack());
        testing::internal::CaptureStderr();
        EXPECT_EQ(listed(directory), std::vector<std::string>{"a.png"});
        const std::string messages = testing::internal::GetCapturedStderr();
        const std::string start = "[vesmer] texture pack " + pack().string() + ": skipped entry " + row.quoted + ": ";
        EXPECT_EQ(messages.substr(0, start.size()), start);
        EXPECT_EQ(lineCount(messages), 1u) << messages;
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](char c) { return uint8_t(c) < 0x20; }), 1)
            << messages;
        EXPECT_NE(messages.find(row.why), std::string::npos) << messages;
    }
}

} // namespace Vesmer::textures_folder_pack_test
