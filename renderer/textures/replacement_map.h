// The replacement state of the loaded texture packs: each pack's resolved hashes, the replacement
// textures loaded from its files with their use counts, the unused lists that the pool limit and
// the preload budget evict from, and the pool counters. Lives inside the texture cache's texture map and is read
// and changed only under its mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <kalvo/keyed_hash.h>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textures/file_system.h"
#include "textures/replacement_database.h"
#include "textures/texture.h"

namespace Vesmer {

// Replacement work for one texture: a copy of the pack entry that replaces it.
using ReplacementCheck = ResolvedReplacement;

// The checks waiting for a pack's file, by its path (keyed per process, as every table of a
// pack's paths is).
using WaitingChecks = kalvo::KeyedMultimap<std::string, ReplacementCheck>;

// One pack to load: a folder, or a zip archive with the folder inside it that is the pack's root
// ("" for the archive's root; ignored for folders).
struct ReplacementPackSource {
    std::filesystem::path path;
    std::string archiveBase;
};

// Reads the database of a pack ("vesmer.json" at its root) from its text, without the text's
// tree (replacement_packs.cpp). The file is read once, held to MaxRecordFileBytes: its size is
// asked once and the read never goes past it. False, with one line naming the file and the
// bound ("... the pack loads without its database"), when the file is larger than
// MaxRecordFileBytes (also when it grew past that while it was read), a list holds more entries
// than `limits` allow or a filter's wildcard is longer than MaxWildcardBytes; with "JSON parsing error: ..." when its text is no database; without a
// line when there is no database file or it cannot be read.
bool readPackDatabase(const FileSystem &fileSystem, const ReplacementPackSource &source,
    const ReplacementDatabaseLimits &limits, ReplacementDatabase &database);

// A file of the loaded packs: its pack's index and its path there. The tables of loaded files
// (the map's loaded replacements, the upload pass's loaded files) are keyed by both, hashed under
// the process's secret (kalvo::keyed_hash of the index and the path) and compared in full on a
// hit: two files are one entry only when their packs and paths are the same, whatever bytes a
// pack puts in its names.
struct PackFileKey {
    uint32_t packIndex = 0;
    std::string relativePath;
};

// A look-up of a pack file that copies no path.
struct PackFileName {
    uint32_t packIndex = 0;
    std::string_view relativePath;
};

struct PackFileHash {
    using is_transparent = void;
    size_t operator()(const PackFileName &file) const {
        return size_t(kalvo::keyed_hash(file.packIndex, file.relativePath));
    }
    size_t operator()(const PackFileKey &file) const {
        return (*this)(PackFileName{file.packIndex, file.relativePath});
    }
};

struct PackFileEqual {
    using is_transparent = void;
    static PackFileName name(const PackFileKey &file) { return {file.packIndex, file.relativePath}; }
    static PackFileName name(const PackFileName &file) { return file; }
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        const PackFileName x = name(a), y = name(b);
        return x.packIndex == y.packIndex && x.relativePath == y.relativePath;
    }
};

template <typename Value>
using PackFileMap = std::unordered_map<PackFileKey, Value, PackFileHash, PackFileEqual>;

// One loaded replacement image, owned here.
struct LoadedReplacement {
    uint32_t packIndex = 0;
    std::string relativePath;
    std::unique_ptr<Texture> texture;
    uint32_t references = 0;
    std::list<Texture *>::iterator unusedPosition; // in the unused list of its kind
    bool unusedListed = false;
    bool preloaded = false;
};

struct LowMipTexture {
    std::unique_ptr<Texture> texture;
    bool ready = false; // the upload thread has made it readable by shaders
};

// The low-mip textures of the packs' caches, by the path each record names.
using LowMipTextures = kalvo::KeyedMap<std::string, LowMipTexture>;

// The per-pack lists that a load builds, moved into the map at its end.
struct ReplacementPackLists {
    std::vector<std::shared_ptr<FileSystem>> fileSystems; // entries may be none
    std::vector<ResolvedMap> resolvedMaps;
    std::vector<uint32_t> packHashVersions;
    std::vector<PackPathSet> requestedPaths;
};

class ReplacementMap {
public:
    static constexpr uint64_t DefaultPreloadLimitBytes = uint64_t(1024) << 20;

    // By pack and path (PackFileKey).
    PackFileMap<LoadedReplacement> loadedReplacements;
    // Only the replacements the pool limit may evict; preloaded ones are never listed.
    std::unordered_map<const Texture *, LoadedReplacement *> replacementOfTexture;
    std::list<Texture *> unusedTextures; // most recently unused first
    // The preloaded replacements, held within their own budget: those no slot draws leave
    // longest unused (or, never drawn, earliest loaded) first and are streamed again when a
    // texture needs them.
    std::unordered_map<const Texture *, LoadedReplacement *> preloadedOfTexture;
    std::list<Texture *> unusedPreloaded; // most recently unused first
    std::vector<uint32_t> hashVersions;  // ascending
    LowMipTextures lowMipTextures;
    // Shared so that a thread reading a file outside the lock keeps its pack's file system
    // alive while the packs change.
    std::vector<std::shared_ptr<FileSystem>> fileSystems;
    std::vector<ResolvedMap> resolvedMaps;
    std::vector<uint32_t> packHashVersions;
    std::vector<PackPathSet> requestedPaths;
    std::vector<WaitingChecks> waitingChecks;
    // Per pack, the preloaded files that the preload budget evicted, or had no room for while
    // their pack loaded, and that are not loaded (again) yet: a texture that needs one has it
    // streamed.
    std::vector<PackPathSet> evictedPreloads;
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t limitBytes = 0;
    // Preloaded bytes count as used and cached too; preloadedBytes holds them alone.
    uint64_t preloadedBytes = 0;
    uint64_t preloadLimitBytes = DefaultPreloadLimitBytes;
    // The database of a pack loaded alone from a folder, which the tools may edit and save; the
    // database of a new pack otherwise.
    ReplacementDatabase database;
    bool singleDirectoryPack = false;
    std::vector<ReplacementPackSource> packSources; // as given to the last load
    // Changes whenever the packs do (setPacks, clear): work begun on a file outside the lock
    // finds out whether its pack is still the one loaded.
    uint64_t packGeneration = 0;
    // Changes whenever an entry of the first pack's resolved map is added or edited in place (the
    // tools' edits, a default change): a default change resolved outside the lock finds out
    // whether its copy of the entries is still theirs.
    uint64_t resolvedEdits = 0;

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap &) = delete;
    ReplacementMap &operator=(const ReplacementMap &) = delete;

    // Takes ownership. An evictable texture starts unused and counts in cachedBytes; any other
    // is preloaded: it starts as the most recently loaded unused one of the preload budget and
    // counts in preloadedBytes, usedBytes and cachedBytes. A file (its pack and path) that
    // already holds a texture keeps it: the new one goes to `evicted`, since slots may still draw
    // the old one. Returns the file's texture.
    Texture *addLoadedTexture(std::unique_ptr<Texture> texture, uint32_t packIndex, const std::string &relativePath,
        bool evictable, std::vector<std::unique_ptr<Texture>> &evicted);
    Texture *getLoadedTexture(uint32_t packIndex, const std::string &relativePath) const;
    // Whether the texture is a loaded replacement that the pool limit may evict.
    bool isEvictable(const Texture *texture) const;
    // Whether the slots count their uses of the texture: any loaded replacement, evictable or
    // preloaded.
    bool isCounted(const Texture *texture) const;
    // Whether the preload budget evicted the pack's file and it is not loaded again yet.
    bool isEvictedPreload(uint32_t packIndex, const std::string &relativePath) const;
    // A preloaded file that the budget had no room for while its pack loaded: it is no longer
    // requested, and is streamed when needed, as an evicted one is. A file loaded meanwhile
    // stays as it is.
    void leaveForStreaming(uint32_t packIndex, const std::string &relativePath);

    // Use counts of loaded replacements, driven by the texture map's slots.
    void addReference(const Texture *texture);
    void removeReference(const Texture *texture);

    // Evicts unused evictable replacements, longest unused first, while cachedBytes exceeds
    // limitBytes, then unused preloaded ones while preloadedBytes exceeds preloadLimitBytes;
    // their paths may be requested again.
    void evictUnused(std::vector<std::unique_ptr<Texture>> &evicted);
    // Unloads every pack; the textures go to `evicted`. The limits stay; the editable database
    // and the sources are reset.
    void clear(std::vector<std::unique_ptr<Texture>> &evicted);

    // The last step of loading packs: the per-pack lists move in, every pack starts with no
    // waiting checks, and hashVersions becomes the distinct non-zero pack versions.
    void setPacks(ReplacementPackLists lists);
    uint32_t packCount() const { return uint32_t(resolvedMaps.size()); }

    // The editable database as JSON with four-space indentation and a line end. False (with a
    // line on standard error) when it cannot be written.
    bool writeDatabase(std::ostream &stream) const;
    // Drops the database entries named only by a hash whose file the first pack does not have.
    void removeUnusedEntries();

private:
    // The loaded entry of a counted texture, or none.
    LoadedReplacement *countedEntry(const Texture *texture);
    // Frees the path to be requested again and moves the texture to `evicted`; the entry, already
    // off its lists, is erased.
    void evictEntry(LoadedReplacement *entry, std::vector<std::unique_ptr<Texture>> &evicted);
};

} // namespace Vesmer
