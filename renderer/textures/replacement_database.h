// The database of a texture pack, "vesmer.json" at the pack's root: its replacement images by the
// hash of the console texture each one replaces, where each image lies, how it is loaded and how
// its coordinates are shifted, with pack-wide defaults and wildcard filters for the entries that
// leave those choices automatic. Also the tie of the entries to the pack's files.
//
// No lock of its own: it is used under the texture cache's texture-map mutex, or by the thread
// that loads a pack before the pack is handed over.
#pragma once

#include <cstdint>
#include <kalvo/keyed_hash.h>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_records.h"
#include "textures/wildcard_index.h"

namespace Vesmer {

class FileSystem;

// The convention by which files of entries without a path are found.
namespace ReplacementAutoPath {
enum : uint32_t { Vesmer = 0, Rice = 1 };
}
// How a replacement is loaded and how it is drawn.
namespace ReplacementOperation {
enum : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
}
namespace ReplacementShift {
enum : uint32_t { None = 0, Half = 1, Auto = 2 };
}

constexpr uint32_t CurrentConfigurationVersion = 3;

// The path of a pack's file as its resolved entries hold it: one copy, shared by every entry that
// names the file and by every copy of those entries. Any number of entries may name one file (under
// the Rice convention all entries of one key do), and a path may take MaxPackPathBytes, so a copy
// per entry could cost hundreds of megabytes. Never changes once made, so threads share it freely.
class SharedPath {
public:
    SharedPath() = default;
    explicit SharedPath(std::string path);

    const std::string &str() const { return m_text != nullptr ? *m_text : emptyText(); }
    bool empty() const { return str().empty(); }
    bool operator==(const SharedPath &other) const { return m_text == other.m_text || str() == other.str(); }

private:
    static const std::string &emptyText();

    std::shared_ptr<const std::string> m_text; // null for the empty path
};

// One database entry of a pack tied to a file of the pack.
struct ResolvedReplacement {
    uint32_t packIndex = 0;
    uint64_t hash = 0;
    SharedPath path; // '/' separators, extension included
    uint32_t operation = 0;
    uint32_t declaredOperation = 0;
    uint32_t shift = 0;
    uint32_t declaredShift = 0;
};

// A pack's entries by texture hash. Every table keyed by what a pack writes (its texture hashes,
// its file names and paths) hashes under this process's secret: a pack cannot choose keys that
// share a bucket, as it could choose hashes that are multiples of a table's bucket count.
using ResolvedMap = kalvo::KeyedMap<uint64_t, ResolvedReplacement>;
// Paths of a pack's files.
using PackPathSet = kalvo::KeyedSet<std::string>;

struct ReplacementConfiguration {
    uint32_t autoPath = ReplacementAutoPath::Vesmer;
    uint32_t defaultOperation = ReplacementOperation::Stream;
    uint32_t defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = CurrentConfigurationVersion;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string vesmer; // the texture hash as hashToText writes it
    std::string rice;   // the key of the older naming convention
};

struct ReplacementTexture {
    std::string path; // relative to the pack root; empty: found by the automatic convention
    ReplacementHashes hashes;
    uint32_t operation = ReplacementOperation::Auto;
    uint32_t shift = ReplacementShift::Auto;
};

// The longest wildcard a database's filter may have, in bytes; a database with a longer one is
// refused as one past its size bound is, at the filter that holds it. Real filters are a path or
// two long; the bound keeps what building the filters' index and checking a path that holds '*'
// against a filter as written cost (each walks the wildcard) to a few thousand steps a filter.
inline constexpr size_t MaxWildcardBytes = 4096;

// The work of matching one list of filters (operation or shift) against a pass over a pack's
// entries, the index's build included, in the steps WildcardIndex counts. A step costs about the
// same whatever the filters' shape: 0.20 to 0.52 ns of one core's processor time over the 14 shapes
// of bench/pack_bounds_bench.cpp's BM_StepCost (shared digits, never matching, made to defeat the
// index, runs of '*', 4 KiB pieces in a 64 KiB path, builds of patterns sharing long runs of
// pieces, 1,000 and 100,000 "*K*" filters whose automaton every byte walks deep, filters that share
// one value of a fixed hash, 100,000 "*K*" filters whose keys are every 14- to 16-letter piece of
// one string, reported three at each byte of a text cut from it), measured on a machine busy with
// other builds, the slowest at most 2.6 times the fastest; the slowest, the 4 KiB pieces, makes the
// bound about 1 s of processor time. Filters of the shapes packs use cost a
// path tens to hundreds of steps; 100,000 paths against 100,000 filters whose every piece is a digit
// most paths hold, "*3*1*4*1*5*", cost 1.9 billion with the build. Filters made to defeat the index
// reach the bound, in the build or in the searches: past it, the pass's remaining entries keep the
// pack's default and one line says how many did. A load makes two passes (operations, shifts), a
// default change one.
inline constexpr uint64_t MaxFilterWork = 2'000'000'000;

struct ReplacementOperationFilter {
    std::string wildcard;
    uint32_t operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    uint32_t shift = ReplacementShift::Half;
};

// The most entries a database file may hold in each list; a file with more is refused as one
// larger than MaxRecordFileBytes is, and its pack loads without it. The size bound alone does not
// bound what the entries cost: "{}" is three bytes of text and a texture entry of 104 bytes, so
// 64 MiB of them would be 22 million entries, 3.4 GiB at the peak of their load. This game's
// textures number in the thousands and the largest packs hold tens of thousands of files; the
// textures are bounded as a zip pack's files are (MaxPackArchiveEntries holds them and as many
// extra files). What a load costs at the bounds, as last measured on one core
// (bench/pack_bounds_bench.cpp, BM_DatabaseAtBound and BM_PackAtBound; peaks above what the
// process held before, the text included):
// - 100,000 textures, each with a path and a hash: 0.33 s, a peak of 32 MiB; each with its file in
//   nested folders, loaded through a folder 1.7 to 1.9 s and 59 MiB, through an archive 0.9 s and
//   82 MiB;
// - 100,000 operation or shift filters of about 660 characters (the size bound): 1.2 to 1.8 s,
//   131 MiB;
// - 100,000 extra files of about 660 characters: 1.0 to 1.3 s, 133 MiB;
// - every list at its bound at once, with 200,000 files and filters made to defeat the index
//   (both passes stop at MaxFilterWork): through a folder 4.9 to 6.2 s and 105 MiB, through an
//   archive 2.3 to 2.6 s and 142 MiB; a default change then 0.6 s.
// A database past a bound is refused at the entry past it, after no more work than one at it.
constexpr size_t MaxDatabaseTextures = 100000;
constexpr size_t MaxDatabaseOperationFilters = 100000;
constexpr size_t MaxDatabaseShiftFilters = 100000;
constexpr size_t MaxDatabaseExtraFiles = 100000;

// The bounds a database is read with: the documented ones, lower in tests.
struct ReplacementDatabaseLimits {
    size_t textures = MaxDatabaseTextures;
    size_t operationFilters = MaxDatabaseOperationFilters;
    size_t shiftFilters = MaxDatabaseShiftFilters;
    size_t extraFiles = MaxDatabaseExtraFiles;
    size_t wildcardBytes = MaxWildcardBytes;

    bool operator==(const ReplacementDatabaseLimits &) const = default;
};

class ReplacementDatabase {
public:
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    kalvo::KeyedMap<uint64_t, uint32_t> hashIndex; // not stored in the file

    // Missing keys take their defaults; keys the database does not know are ignored, and a key
    // given twice counts with its last value. Raises the JSON library's type error where a
    // section or value has the wrong JSON type, and std::length_error (the message of
    // readJsonRecords) where a list holds more entries than `limits` allow, or a filter a wildcard
    // longer than they allow ("\"shiftFilters\" holds a wildcard of 5000 bytes, more than 4096");
    // no database is made then.
    static ReplacementDatabase fromJson(const nlohmann::json &document, const ReplacementDatabaseLimits &limits = {});
    // The same from the text of a database file, read without building the text's tree (see
    // common/json_records.h): memory is the text, the entries (at most `limits` of each list, in
    // vectors that grow by doubling) and one entry's small tree. False,
    // with the reason in `error` and its kind in `fault` (when given), when the text nests deeper
    // than kalvo::json_max_depth, does not parse, or holds a value of the wrong type (Malformed), or a
    // list (an occurrence of its key) holds more entries than `limits` allow (TooManyRecords:
    // "\"textures\" holds more than 100000 elements", found as the entry past the bound is met),
    // or a filter a longer wildcard than they allow (ValuePastBound, with fromJson's message);
    // `database` is then unchanged.
    static bool fromText(std::string_view text, ReplacementDatabase &database, std::string &error,
        const ReplacementDatabaseLimits &limits = {}, JsonRecordsFault *fault = nullptr);
    nlohmann::json toJson() const;

    // Overwrites the entry that has the texture's hash, or appends it. Returns its index.
    uint32_t addReplacement(const ReplacementTexture &texture);
    void changeReplacementHash(const std::string &oldHashText, const ReplacementTexture &texture);
    // A copy of the entry; an unknown hash gives an entry with empty hash texts, auto and auto.
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string &hashText) const;
    void buildHashIndex();

    // An automatic operation or shift becomes the default, or what the last matching filter says.
    uint32_t resolveOperation(const std::string &path, uint32_t operation) const;
    uint32_t resolveShift(const std::string &path, uint32_t shift) const;

    // Ties the entries to the pack's files. The first entry recorded for a hash stays. With
    // `ignorePNG` a ".png" file found for an explicit path is neither recorded nor missing.
    // `missing` receives the hashes of explicit-path entries without a file; `preload` the paths
    // of entries that resolve to preload. Errors the file system raises while it lists its files
    // leave this call.
    void resolvePaths(const FileSystem &fileSystem, uint32_t packIndex, ResolvedMap &resolved, bool ignorePNG,
        std::vector<uint64_t> *missing, PackPathSet *preload) const;
    void resolveOperations(ResolvedMap &resolved) const;
    void resolveShifts(ResolvedMap &resolved) const;

    // The work each of those passes may spend on one list of filters (not part of the file).
    uint64_t filterWorkLimit = MaxFilterWork;

};

// A pack's image files (".dds", ".png") as the walk of its file system lists them, for
// ReplacementDatabase::resolvePaths: their paths in one text, and each file by the key the
// automatic convention finds it by (lower-cased: for Vesmer the name before its first '.', for
// Rice the part of the name between '#' and the last '_'); a later file replaces an earlier.
struct PackFileListing {
    struct File {
        size_t start;
        uint32_t length; // paths are far shorter than 4 GiB
        bool canonical;  // reached without a link: its path is the one a look-up gives
    };
    std::string text;
    std::vector<File> files;
    kalvo::KeyedMap<std::string, size_t> byAutoKey; // the file's place in `files`

    std::string_view path(size_t file) const {
        return std::string_view(text).substr(files[file].start, files[file].length);
    }
};
// Empty for a convention other than Vesmer and Rice, which lists no file. Errors the file system
// raises while it lists its files leave this call.
PackFileListing listPackFiles(const FileSystem &fileSystem, uint32_t autoPath);

// Hexadecimal as strtoull reads it: non-numeric gives 0, beyond 64 bits all ones.
uint64_t hashFromText(const std::string &text);
std::string hashToText(uint64_t hash);   // 16 lower-case digits
std::string hash32ToText(uint32_t hash); // 8 lower-case digits

// Path helpers of the resolution.
std::string removeKnownExtension(const std::string &path);
bool isReplacementExtension(const std::string &extension);
std::string toLowerAscii(const std::string &text);
bool endsWith(const std::string &text, const std::string &suffix);

} // namespace Vesmer
