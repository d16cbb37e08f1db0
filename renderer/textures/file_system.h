// The read-only file systems of texture packs: a folder or a zip archive (".vsz"). Everything
// that reads a pack goes through FileSystem, so nothing above knows which form the pack has.
// Paths are relative to the pack root, UTF-8, with '/' separators.
//
// A file system never changes after construction: getSize and load are called at once from the
// upload thread and every stream thread without a lock, so they keep all per-call state local.
// Iteration, makeCanonical and findFile run only while packs load.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/zip_reader.h"

namespace Vesmer {

class PlatformRegularFile; // common/platform.h

// Replacement files above this size are never read: no image of a pack comes near it, and a
// hostile pack must not make the renderer allocate without bound.
constexpr uint64_t MaxReplacementFileBytes = 256ull << 20;

// The most components (folders and the file's own name) a path inside a pack may have. Deeper
// database paths are refused, deeper archive entries left out, and folders whose files would be
// deeper are not read: every lookup in a folder pack costs time with each component, and no pack
// needs so many.
constexpr uint32_t MaxPackPathComponents = 64;

// The longest path inside a pack, in bytes of its normal form. A folder's paths stop there (the
// system refuses longer ones), so an archive's entries below its base folder stop there too, and a
// folder and an archive of the same files read alike: a zip entry's name may be 65,535 bytes, and a
// pack of one texture could otherwise make every lookup hash and compare 64 KiB.
constexpr size_t MaxPackPathBytes = 4096;

// The most entries a zip pack's central directory may list, and the most bytes it may take
// (kalvo/zip_reader.h, whose bounds these are). The archive's end records are read first, and one
// that states more, or a directory that holds more, is refused before the rest is read: reading
// the directory costs a record per entry, and the pack keeps a table of the names beside it.
// What a pack at the bounds costs (bench/pack_bounds_bench.cpp, BM_ZipAtBounds, one core of a busy
// machine):
// - 200,000 entries with ordinary names, a database naming 100,000 of them (its bound) and 1,000 +
//   1,000 filters: loaded in 1.1 to 1.3 s with a peak of 109 MiB; every file then loaded once from
//   four threads in 0.17 to 0.19 s and 29 MiB more;
// - the directory bound filled with names of MaxPackPathBytes (16,201 entries, a database naming
//   each as far as its own size bound lets it): 1.8 s, a peak of 268 MiB; loading every
//   file adds the 128 MiB of archive pages it reads (a peak of 333 MiB in all).
// Names, extra fields and end records chosen against a reader cost no more (BM_ZipChosenNames,
// BM_ZipExtraFields, BM_ZipEndRecords: at most 1.9 s and 118 MiB). An archive past the bounds is
// refused in about a millisecond.
constexpr uint64_t MaxPackArchiveEntries = kalvo::zip::max_entries;
constexpr uint64_t MaxPackArchiveDirectoryBytes = kalvo::zip::max_directory_bytes;

// The bounds an archive is opened with: the documented ones, lower in tests.
struct PackArchiveLimits {
    uint64_t entries = MaxPackArchiveEntries;
    uint64_t directoryBytes = MaxPackArchiveDirectoryBytes;

    bool operator==(const PackArchiveLimits &) const = default;
};

// The most lines a pack writes of one kind, one per entry: about entries of a zip pack skipped
// because their names read like another's, and about entries of a folder pack skipped for one
// reason (a link that cannot be followed, a folder that cannot be read or lies too deep). A hostile
// pack can hold a million such entries. One more line counts the rest of each kind.
constexpr uint32_t MaxSkippedEntryLines = 16;

// What a folder pack's walk reads and yields in all: at most MaxPackFolderEntries entries of its
// folders' listings (files, folders, links and anything else a listing names), and files whose
// paths take at most MaxPackFolderPathBytes together. The walk is what a load keeps of a folder
// (every file's path, and a record of each), so these bound the load's memory as an archive's
// bounds do: room for an archive's 200,000 entries each in a folder of its own, and for its 64 MiB
// directory of paths (16,384 paths of MaxPackPathBytes). This game's textures number in the
// thousands and the largest packs hold tens of thousands of files. A walk that reaches either bound
// stops there with one line naming it: the files it yielded before stay the pack's, the rest are
// left out.
constexpr uint64_t MaxPackFolderEntries = 2 * MaxPackArchiveEntries;
constexpr uint64_t MaxPackFolderPathBytes = 64ull << 20;

// Links in a folder pack are followed as the system follows them, at most MaxPackLinksFollowed on
// one path (the system's own bound), and the work of following them is counted in steps: one for
// each component taken from a path or a link's target (empty and "." ones too), and for each look
// at an entry or read of a link PackLinkCallSteps, plus PackLinkComponentSteps for each component
// of the path the system walks for it (from the pack's folder, or from "/" outside it): a system
// call costs about what 256 components cost to read, a component it walks about 8.
// - A look-up of a path that meets a link may take MaxPackLinkSteps steps of its own: enough for
//   a link or two on a path of ordinary depth. One that needs more takes them from the pack's
//   allowance of MaxPackSharedLinkSteps, which every look-up of the pack draws on while it lasts
//   (one line says when it is spent); a look-up that finds neither finds nothing.
// - The links one walk of the pack meets take at most MaxPackFolderLinkSteps steps in all: past
//   them the walk follows no more links and skips them (see FileSystemDirectory).
// A chain of 40 links whose targets are padded to 4 KiB with "./" costs about 100,000 steps to
// follow; an ordinary link a few hundred to two thousand.
constexpr uint32_t MaxPackLinksFollowed = 40;
constexpr uint64_t PackLinkCallSteps = 256;
constexpr uint64_t PackLinkComponentSteps = 8;
constexpr uint64_t MaxPackLinkSteps = 2048;
constexpr uint64_t MaxPackSharedLinkSteps = 128ull << 20;
constexpr uint64_t MaxPackFolderLinkSteps = 128ull << 20;

// The bounds a folder pack is read with: the documented ones, lower in tests.
struct PackFolderLimits {
    uint64_t entries = MaxPackFolderEntries;
    uint64_t pathBytes = MaxPackFolderPathBytes;
    uint64_t linkSteps = MaxPackLinkSteps;
    uint64_t sharedLinkSteps = MaxPackSharedLinkSteps;
    uint64_t walkLinkSteps = MaxPackFolderLinkSteps;

    bool operator==(const PackFolderLimits &) const = default;
};

enum class PackPath : uint8_t {
    File,    // a path below the root, in its normal form
    NoFile,  // empty, or naming the root or a folder (ending in '/' or "."), or holding a NUL byte
    Outside, // absolute, on a drive ("C:"), or with a ".." component
    TooDeep, // more than the components allowed
    TooLong, // a normal form longer than the bytes allowed
};

// A path inside a pack read without a look at any file: empty and "." components are dropped, so
// "./a//b/c.png" is "a/b/c.png" (`normal`, set for File only). ".." is refused wherever it stands,
// as archives and folders refuse it: after a folder that is a link it names another place on disk
// than a lexical reading says. '\' is no separator here; callers that read it as one replace it
// first. A path both too deep and too long is TooDeep; one outside the pack is Outside however
// deep or long. Costs time linear in the path, whatever its shape; `normal` never grows past
// `maxBytes`.
PackPath normalisePackPath(std::string_view path, std::string &normal,
    uint32_t maxComponents = MaxPackPathComponents, size_t maxBytes = MaxPackPathBytes);
// The path with every '\' read as '/', as pack paths read it wherever they come from.
std::string slashedPackPath(std::string path);

// A name or path from a pack as the walk's and the archive's lines print it: in double quotes, with
// control bytes, '"' and '\\' written as \xNN.
std::string quotedPackName(std::string_view name);

// One position of an iteration over a pack's regular files. Always held through a shared
// pointer: begin makes a new one each call, end hands out the file system's single end.
class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the root; valid until the next increment.
    virtual const std::string &current() = 0;
    virtual void increment() = 0;
    // True when both denote the same position (both at the end included). Iterators of
    // different kinds are never equal.
    virtual bool equals(const FileSystemIteratorImplementation &other) const = 0;
    // True when the current file's path is the one makeCanonical gives it (no link on its way),
    // so that a caller may take the listing's word that it is a regular file of that spelling
    // without a look-up; false where that is not known.
    virtual bool currentIsCanonical() const { return false; }
};

using FileSystemIterator = std::shared_ptr<FileSystemIteratorImplementation>;

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Iteration visits each regular file once, in no particular order: take begin and end,
    // then read current and increment until the iterator equals end.
    virtual FileSystemIterator begin() const = 0;
    virtual FileSystemIterator end() const = 0;
    // Places the whole file in `data`, which holds `size` bytes; false when the file is missing,
    // larger than `size`, shorter than it, or broken. Only the file's own bytes are written.
    virtual bool load(const std::string &path, uint8_t *data, uint64_t size) const = 0;
    // Bytes of the file; 0 when it does not exist or cannot be examined.
    virtual uint64_t getSize(const std::string &path) const = 0;
    // getSize, then load into `bytes` resized to the file, in one look-up of the path where the
    // storage can do that: false when the file is missing, empty, larger than `maxBytes` or
    // cannot be read. Never reads past the size first found: a file that grew meanwhile is not
    // read. `size` is the file's size once known (0 before), as found last: after a read that
    // failed, as the file is then (above `maxBytes` for one that grew past it). Raises
    // std::bad_alloc when `bytes` cannot grow to it.
    virtual bool loadWhole(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
        uint64_t &size) const;
    // The file's first bytes, at most `maxBytes` of them, into `bytes` (resized to them): false
    // when the file is missing, empty or cannot be read that far. `size` is the file's size once
    // known (an archive entry's stated size), as getSize gives it. A file of at most `maxBytes`
    // is read whole and checked as loadWhole checks it, so that `bytes` then holds all `size` of
    // it; of a larger one no more than `maxBytes` is read (of an archive's entry, no more than
    // that is decoded). Storage that cannot read part of a file reads it whole and keeps its start.
    // Raises std::bad_alloc when `bytes` cannot grow to them.
    virtual bool loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
        uint64_t &size) const;
    // The bytes of files' contents read by every folder and archive pack of the process (of an
    // archive's entries, the bytes decoded), for tests that count what a read costs.
    static uint64_t contentBytesRead();
    // Adds to that count; the file systems call it for each read.
    static void countContentBytes(uint64_t bytes);
    virtual bool exists(const std::string &path) const = 0;
    // The same file's path relative to the root as the storage spells it; "" when there is none.
    virtual std::string makeCanonical(const std::string &path) const = 0;
    // makeCanonical, then exists of what it gives, in one look-up where the storage can do that:
    // the canonical path of the regular file `path` names, or "" when it names none.
    virtual std::string findFile(const std::string &path) const;
};

// A pack that is a folder. Never fails to construct: a missing folder only shows up as
// failing operations. Holds the folder open (one descriptor) while it lives, or opens it for each
// operation when it was missing at first. Paths are read in their normal form
// (normalisePackPath); one that is not a file's, or leads (through a link) outside the folder,
// fails every operation. Like an archive's entries, only regular files (links to them followed)
// exist, have a canonical path and are read.
//
// A path is looked up below the open folder with every link refused, in one system call where
// the system can refuse links that way (see PlatformFolder); only a path that meets a link is
// followed link by link, within the counted work PackFolderLimits allows, to find where it leads
// (a target that leaves the folder names nothing, known from its text: nothing outside the folder
// is ever looked at), and a file there is then opened by that canonical path with links refused again: what is read
// is always below the folder, whatever is swapped in meanwhile. Files are opened without blocking
// and checked to be regular on the opened descriptor, so a FIFO, socket or device put at a path is
// refused at once, and read no further than the size found there.
//
// A '\\' in a name reads as '/', as in an archive's entry names and the database's paths: a file
// named "x\\a.png" in the folder is the pack's "x/a.png" (listed so, and found by that path once a
// walk has met it), unless a file spelled "x/a.png" or another met first reads so too, as an
// archive holds one entry of names that read alike.
//
// Iteration reads one folder at a time below the open folder, links refused, takes each entry's
// type from the listing (only links are looked at), holds no descriptor between files however deep
// the folder is, and does not go into folders whose files would be deeper than
// MaxPackPathComponents. It stops at the limits' entries and path bytes (one line). Entries it
// skips (a folder too deep or unreadable, a link that cannot be followed) get one line each, at
// most MaxSkippedEntryLines of one kind, and one line counts the rest of each kind when the
// iteration ends.
class FileSystemDirectory final : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path &baseFolder, const PackFolderLimits &limits = {});
    ~FileSystemDirectory() override;

    // Iteration raises the standard library's file-system errors (a missing folder, a folder
    // that cannot be read) to the caller, which reports them. An iteration runs while its file
    // system lives.
    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    bool load(const std::string &path, uint8_t *data, uint64_t size) const override;
    uint64_t getSize(const std::string &path) const override;
    bool loadWhole(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
        uint64_t &size) const override;
    bool loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
        uint64_t &size) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;
    std::string findFile(const std::string &path) const override;

    const std::filesystem::path &baseFolder() const { return m_baseFolder; }
    // The steps spent following links so far, by look-ups and iterations of this pack together.
    uint64_t linkSteps() const;

    struct Root;
    struct Backslashed;

private:
    // The regular file `path` names, links followed while they stay inside the pack: its path
    // relative to the root, spelled canonically, and its size. False when there is none.
    bool locate(const std::string &path, std::string &canonical, uint64_t &size) const;
    // locate for a path in its normal form as the folder spells it, '\' a byte of a name.
    bool locateSpelled(const std::string &normal, std::string &canonical, uint64_t &size) const;
    // Opens the regular file `path` names as locate finds it, for reading.
    bool open(const std::string &path, PlatformRegularFile &file) const;
    bool openSpelled(const std::string &normal, PlatformRegularFile &file) const;
    // Follows the links of `normal` (a path in its normal form) below `folder`, within the work
    // the limits give one look-up: locate's answer for a path that meets a link.
    bool follow(const Root &folder, const std::string &normal, std::string &canonical, uint64_t &size) const;
    // The folder as opened at construction, or opened now when it was missing then; null when
    // its canonical path cannot be found.
    std::shared_ptr<const Root> root() const;

    std::filesystem::path m_baseFolder;
    PackFolderLimits m_limits;
    std::shared_ptr<const Root> m_root; // null when the folder could not be opened at construction
    std::shared_ptr<std::atomic<uint64_t>> m_linkSteps;
    // What is left of the limits' shared allowance, and whether the line saying it is spent was written.
    mutable std::atomic<uint64_t> m_sharedLinkSteps;
    mutable std::atomic<bool> m_sharedSpentSaid{false};
    std::shared_ptr<Backslashed> m_backslashed; // the files walks found by names holding '\\'
    FileSystemIterator m_end;
};

// A pack that is a zip archive, or a folder inside one. The archive is mapped once and never
// copied whole, and its central directory is read once, by the project's zip reader
// (kalvo/zip_reader.h), when the pack is made: every load shares that reading. A load checks its
// entry's local header against the directory's record, decodes the data straight out of the
// mapping and checks its size and CRC-32; loads share nothing they write, so threads load at
// once. An archive whose end records state more entries or a larger central directory than its
// PackArchiveLimits, or whose directory holds more entries, is refused before the rest is read;
// one in which two entries' local headers and data overlap is refused once the directory is read
// (records sharing one stream would each decode it); every archive refused gets one line naming it
// and why. Entries are stored, deflate or zstd
// (method 93); others are left out, like entries outside the base folder and entries whose name is
// absolute, climbs out with ".." or is deeper than MaxPackPathComponents or longer than
// MaxPackPathBytes below the base folder (one line counts the entries inside the base folder that
// are too deep, one those too long and not too deep; those outside it are no part of the pack and
// never counted). Names are kept in their normal form ('\\' read as '/', then normalisePackPath)
// and looked up exactly, in a table hashed under the process's secret (kalvo::keyed_hash).
// An entry whose stated sizes its data cannot have (a stored entry of another size than its data,
// compressed data larger than the archive, a decoded size beyond what the method can make of its
// data) is listed without a size (0) and never loads; one line counts those the pack lists. An
// entry whose data fails its checks when loaded does not load, with one line naming it and why
// (once per entry).
//
// Entries whose names read alike ("a/b.png", "./a/b.png", "a//b.png", "a\\b.png") are one file,
// as a folder holds one file of a name. Of those of a method read here and not encrypted, the pack
// holds the first whose central-directory record lets it load (sizes its data can have, at most
// MaxReplacementFileBytes) and whose local header agrees with it where it places it (naming it,
// stating its method, its data inside the archive), or the first of them when none does: an entry
// known never to load hides none that can. Data found broken only when read (local sizes that
// differ, a wrong CRC-32, a broken stream) is not looked for then, so such an entry still hides a
// later one. Every other entry of that name, those
// of other methods and encrypted ones included, is skipped with one line naming it, the name it
// reads as, the entry kept and why, in the archive's order: MaxSkippedEntryLines such lines at
// most, then one line counts the rest. Names in these lines are quoted (quotedPackName).
class FileSystemZip final : public FileSystem {
public:
    // Null, with one line, when the archive cannot be mapped, states more than `limits` allow, its
    // central directory cannot be read, or two of its entries' local headers and data overlap. `baseFolder` is the pack's folder inside the archive
    // without a trailing '/', or "" for the archive's root.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path &archivePath,
        const std::string &baseFolder, const PackArchiveLimits &limits = {});
    ~FileSystemZip() override;

    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    // An entry fails to load when its data lies outside the archive, its sizes disagree with
    // its data, its CRC-32 does not match, or it declares more than MaxReplacementFileBytes.
    bool load(const std::string &path, uint8_t *data, uint64_t size) const override;
    // An entry larger than `maxBytes` is decoded no further than that, its start unchecked by its
    // size and CRC-32 (which only the whole data can be checked against).
    bool loadStart(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maxBytes,
        uint64_t &size) const override;
    uint64_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    // Archives spell names exactly as stored: the path unchanged.
    std::string makeCanonical(const std::string &path) const override;

    // How many central directories have been read in this process, for every zip pack together:
    // each pack's once, when it is made, however many threads load from it; none for an archive
    // refused.
    static uint64_t directoryReads();
    // The slots of the name table looked at while the pack was made, for tests: about one per
    // entry, whatever names the archive chose.
    uint64_t nameTableProbes() const;

    struct Implementation;

private:
    explicit FileSystemZip(std::unique_ptr<Implementation> implementation);

    std::unique_ptr<Implementation> m_implementation;
};

} // namespace Vesmer
