/*
 * Loads replacement packs into the texture cache and applies the tools' edits to a pack loaded
 * alone from a folder. A load opens the packs and resolves their databases without the texture
 * map's mutex, then takes it to clear the old packs, upload the low-mip caches and install the new
 * lists. Edits change both the editable database and the first pack's resolved map, and raise
 * resolvedEdits when they touch that map. A change of a default runs in three steps, start,
 * resolve and finish, so that the long middle one needs no lock; packGeneration and resolvedEdits
 * tell the last step what changed meanwhile.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

#include "common/json_records.h"
#include "common/render_worker.h"
#include "textures/replacement_texture.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace fs = std::filesystem;

namespace {

const char DatabaseName[] = "vesmer.json";
const char LowMipCacheName[] = "vesmer-low-mip-cache.bin";

// The whole file, or false when it is missing, empty, too large or unreadable.
template <typename Container>
bool readPackFile(const FileSystem &fileSystem, const std::string &path, Container &bytes) {
    // The size is checked before the resize, so an oversized file costs no allocation; a size of 0
    // covers the missing and the empty file alike.
    const uint64_t size = fileSystem.getSize(path);
    if (size == 0 || size > MaxReplacementFileBytes) {
        return false;
    }
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return fileSystem.load(path, reinterpret_cast<uint8_t *>(bytes.data()), size);
}

} // namespace

bool readPackDatabase(const FileSystem &fileSystem, const ReplacementPackSource &source,
    const ReplacementDatabaseLimits &limits, ReplacementDatabase &database) {
    const std::string shownPath = (source.path / source.archiveBase / DatabaseName).string();
    // Returns false itself, so a caller can report and leave in one statement.
    auto refuse = [&](const std::string &why) {
        std::fprintf(stderr, "[vesmer] %s%s; the pack loads without its database\n", shownPath.c_str(), why.c_str());
        return false;
    };
    // One look at the size, and the read is held to the bound it was checked against.
    std::vector<uint8_t> bytes;
    // Stays 0 unless loadWhole reports a size. After a failed load it is what separates a file
    // past the bound, which gets a line, from a missing or unreadable one, which is passed over
    // silently.
    uint64_t size = 0;
    bool loaded = false;
    try {
        loaded = fileSystem.loadWhole(DatabaseName, bytes, MaxRecordFileBytes, size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!loaded) {
        return size > MaxRecordFileBytes
            ? refuse(" is larger than " + std::to_string(MaxRecordFileBytes) + " bytes")
            : false;
    }
    // The view points into `bytes`, which must outlive the parse.
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    std::string error;
    JsonRecordsFault fault = JsonRecordsFault::None;
    if (!ReplacementDatabase::fromText(text, database, error, limits, &fault)) {
        // Broken limits are reported with the pack's path and the bound; any other fault is
        // reported as a parsing error. Both leave the pack without its database.
        if (fault == JsonRecordsFault::TooManyRecords || fault == JsonRecordsFault::ValuePastBound) {
            return refuse(": " + error);
        }
        std::fprintf(stderr, "JSON parsing error: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool TextureCache::loadReplacementPacks(const ReplacementPackSource &source) {
    return loadReplacementPacks(std::vector<ReplacementPackSource>{source});
}

// Returns false only when a source cannot be opened, and then no pack is loaded, not even those
// opened before it. A pack whose database or low-mip cache cannot be used is still installed, and
// the load returns true.
bool TextureCache::loadReplacementPacks(const std::vector<ReplacementPackSource> &sources) {
    // The packs are opened, their databases read and tied to their files before the texture map's
    // mutex is taken: that is most of the work for a large pack, and drawing need not wait for it.
    const size_t packCount = sources.size();
    ReplacementPackLists lists;
    bool singleDirectoryPack = false;
    // Takes the texture map's mutex itself, so it may be called only before the load locks it
    // below; std::mutex cannot be locked twice by one thread.
    auto refuse = [&](const char *message) {
        std::fprintf(stderr, "%s\n", message);
        // The old packs go all the same, as a load that reaches its end replaces them.
        std::lock_guard<std::mutex> lock(textureMapMutex);
        clearReplacementsLocked();
        textureMap.replacementMap.packSources = sources;
        return false;
    };
    for (const ReplacementPackSource &source : sources) {
        // Asked without exceptions: a link loop or a refused folder is a pack that cannot be
        // identified, not an error that leaves the load.
        std::error_code error;
        const fs::file_status status = fs::status(source.path, error);
        if (fs::is_regular_file(status)) {
            std::unique_ptr<FileSystemZip> zip = FileSystemZip::create(source.path, source.archiveBase);
            if (zip == nullptr) {
                return refuse("Failed to load file system as a pack for replacements.");
            }
            lists.fileSystems.push_back(std::move(zip));
        } else if (fs::is_directory(status)) {
            if (!fs::exists(source.path, error)) {
                return refuse("Failed to load file system as a directory for replacements.");
            }
            lists.fileSystems.push_back(std::make_shared<FileSystemDirectory>(source.path));
            // True for one folder; false for one zip archive or for two folders. The edit
            // functions below test this flag before they touch the database.
            singleDirectoryPack = packCount == 1;
        } else {
            // A missing path ends here too, since its status is neither a regular file nor a
            // directory.
            return refuse("Failed to identify what type of filesystem the path is.");
        }
    }
    // Sized for every source up front, so a pack whose database is not used keeps its index, with
    // an empty resolved map and hash version 0.
    lists.resolvedMaps.resize(packCount);
    lists.packHashVersions.assign(packCount, 0);
    lists.requestedPaths.resize(packCount);
    ReplacementDatabase editableDatabase;
    // Counts down with an unsigned index: three packs are visited as 2, 1, 0, and an empty list
    // runs no round.
    for (size_t pack = packCount; pack-- > 0;) {
        const FileSystem &fileSystem = *lists.fileSystems[pack];
        try {
            // Fresh for each pack, so whatever a failed read left in it is dropped with the round.
            ReplacementDatabase database;
            // A database hashed by a newer version than this renderer computes matches nothing.
            if (readPackDatabase(fileSystem, sources[pack], databaseLimits, database) &&
                database.configuration.hashVersion <= 5) {
                database.resolvePaths(fileSystem, uint32_t(pack), lists.resolvedMaps[pack], false, nullptr,
                    &lists.requestedPaths[pack]);
                // Read before the move below, which leaves `database` without its contents.
                lists.packHashVersions[pack] = database.configuration.hashVersion;
                if (singleDirectoryPack) {
                    editableDatabase = std::move(database);
                }
            }
        } catch (const std::exception &error) {
            // Caught inside the loop, so one pack's broken database does not stop the others from
            // loading.
            std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        }
    }

    // One hold of the mutex from the clearing until the new packs are whole: nothing of the old
    // packs can be queued in between, and nothing reads the new ones half made. It is let go
    // only while their preloaded files load.
    std::unique_lock<std::mutex> lock(textureMapMutex);
    clearReplacementsLocked();
    ReplacementMap &replacementMap = textureMap.replacementMap;
    // ReplacementMap::clear resets the sources, the database, the byte counters and
    // singleDirectoryPack, so they are set only after the clearing.
    replacementMap.packSources = sources;
    replacementMap.database = std::move(editableDatabase);

    // Later packs first: the low-mip cache keeps the first texture of a path.
    std::vector<std::unique_ptr<RenderBuffer>> lowMipBuffers;
    uint64_t lowMipBytes = 0;
    // Without a copy command list the low-mip caches are skipped and the packs load without them.
    const bool canUpload = copyCommandList != nullptr;
    if (canUpload) {
        copyCommandList->begin();
    }
    for (size_t pack = packCount; canUpload && pack-- > 0;) {
        // Read straight into the buffer its levels are copied from.
        const FileSystem &fileSystem = *lists.fileSystems[pack];
        // A pack without a cache file has size 0 here and is passed over without a message.
        const uint64_t size = fileSystem.getSize(LowMipCacheName);
        if (size == 0 || size > MaxReplacementFileBytes) {
            continue;
        }
        std::unique_ptr<RenderBuffer> uploadBuffer;
        std::string refusal;
        const auto read = [&](uint8_t *data) { return fileSystem.load(LowMipCacheName, data, size); };
        if (loadLowMipCache(copyWorker->device, copyCommandList.get(), size, read, uploadBuffer,
                replacementMap.lowMipTextures, lowMipBytes, &refusal)) {
            // The recorded copies read from this buffer when the GPU runs them, so it is kept
            // until the fence below has been waited for.
            lowMipBuffers.push_back(std::move(uploadBuffer));
        } else if (!refusal.empty()) {
            std::fprintf(stderr, "[vesmer] %s: %s; the pack loads without its low-mip cache\n",
                (sources[pack].path / sources[pack].archiveBase / LowMipCacheName).string().c_str(), refusal.c_str());
        } else {
            std::fprintf(stderr, "Failed to load low mip cache.\n");
        }
    }
    if (canUpload) {
        copyCommandList->end();
        // With no low-mip texture created there is nothing to submit, and no fence to wait for.
        if (!replacementMap.lowMipTextures.empty()) {
            RenderCommandList *commandLists[] = {copyCommandList.get()};
            copyWorker->commandQueue->executeCommandLists(commandLists, 1, nullptr, 0, nullptr, 0, copyFence.get());
            copyWorker->commandQueue->waitForCommandFence(copyFence.get());
            // These textures are on no unused list, so evictUnused cannot free them. Their bytes
            // still count against the pool limit and leave less room for evictable replacements.
            replacementMap.usedBytes += lowMipBytes;
            replacementMap.cachedBytes += lowMipBytes;
        }
    }
    lowMipBuffers.clear();

    replacementMap.singleDirectoryPack = singleDirectoryPack;
    // Comes last because it moves `lists` away, and the loops above still read the file systems
    // from it. The lock is passed along so that it can be released while preloaded files load.
    installReplacementPacksLocked(std::move(lists), lock);
    return true;
}

void TextureCache::clearReplacements() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    clearReplacementsLocked();
}

// Ties a hash to a file of the single folder pack, with the operation left automatic and the shift
// as declared. The file is read even when its texture is loaded, so a missing one is refused
// either way.
bool TextureCache::addManualReplacement(uint64_t hash, const std::string &relativePath, uint32_t declaredShift) {
    waitForStreamThreads(false);
    // Waited for before the mutex is taken: the upload thread registers textures in the map under
    // that mutex, so waiting while holding it might not end.
    waitForUploads();
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectoryPack || replacementMap.packCount() == 0 ||
        replacementMap.fileSystems[0] == nullptr) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readPackFile(*replacementMap.fileSystems[0], relativePath, bytes)) {
        return false;
    }
    // The tables are keyed by this form of the path, so the look-ups and inserts below use it and
    // not the caller's spelling.
    const std::string path = slashedPackPath(relativePath);

    Texture *loaded = replacementMap.getLoadedTexture(0, path);
    std::unique_ptr<Texture> created;
    if (loaded == nullptr) {
        if (copyCommandList == nullptr) {
            return false;
        }
        std::unique_ptr<RenderBuffer> uploadBuffer;
        copyCommandList->begin();
        created = loadTextureFromBytes(copyWorker->device, copyCommandList.get(), bytes.data(), bytes.size(),
            uploadBuffer);
        copyCommandList->end();
        if (created == nullptr) {
            return false;
        }
        RenderCommandList *commandLists[] = {copyCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(commandLists, 1, nullptr, 0, nullptr, 0, copyFence.get());
        // `uploadBuffer` is freed at the end of this block, so the copy must have finished by
        // then.
        copyWorker->commandQueue->waitForCommandFence(copyFence.get());
    }

    // Every failing return lies above this line, so a refused call leaves the database and the
    // resolved map as they were.
    ReplacementDatabase &database = replacementMap.database;
    ReplacementTexture texture;
    // The database names the file without its known extension, while the resolved entry below
    // keeps the full path that the file tables use.
    texture.path = removeKnownExtension(path);
    texture.hashes.vesmer = hashToText(hash);
    texture.operation = ReplacementOperation::Auto;
    texture.shift = declaredShift;
    database.addReplacement(texture);
    ResolvedReplacement resolved;
    resolved.packIndex = 0;
    resolved.hash = hash;
    resolved.path = SharedPath(path);
    // The declared value is kept beside the resolved one, so that a later change of the default
    // can tell which entries were left automatic.
    resolved.declaredOperation = ReplacementOperation::Auto;
    resolved.operation = database.resolveOperation(path, ReplacementOperation::Auto);
    resolved.declaredShift = declaredShift;
    resolved.shift = database.resolveShift(path, declaredShift);
    // Replaces the entry that the hash may already have.
    replacementMap.resolvedMaps[0][hash] = resolved;
    // A default change in progress holds a copy of the map without this entry. The new count makes
    // it merge its results instead of swapping that copy in.
    replacementMap.resolvedEdits++;

    {
        // The queue's mutex is taken while the texture map's is held; code that needs both must
        // keep this order, or two threads can deadlock.
        std::lock_guard<std::mutex> queueLock(uploadQueueMutex);
        if (loaded != nullptr) {
            // The texture is already registered, so only the check for this hash is left to do.
            checkQueue.push_back(resolved);
        } else {
            // Registered by the upload thread like a streamed file, and counted as requested so
            // that no stream thread loads it a second time.
            replacementMap.requestedPaths[0].insert(path);
            replacementMap.waitingChecks[0].emplace(path, resolved);
            StreamResult result;
            result.texture = std::move(created);
            result.packIndex = 0;
            result.relativePath = path;
            result.pinned = false;
            // Lets the receiver tell whether the pack is still loaded when the result is handled.
            result.packGeneration = replacementMap.packGeneration;
            streamResultQueue.push_back(std::move(result));
        }
    }
    uploadCondition.notify_all();
    return true;
}

// Writes the database to a temporary file, renames the current one to a backup and then renames
// the temporary one into place. The mutex is held throughout, so no edit made under it can change
// the database halfway through.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap &replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectoryPack || replacementMap.packCount() == 0) {
        return false;
    }
    const auto *directory = dynamic_cast<const FileSystemDirectory *>(replacementMap.fileSystems[0].get());
    if (directory == nullptr) {
        return false;
    }
    const fs::path target = directory->baseFolder() / DatabaseName;
    const fs::path temporary = directory->baseFolder() / (std::string(DatabaseName) + ".new");
    const fs::path backup = directory->baseFolder() / (std::string(DatabaseName) + ".old");
    {
        // Written under another name first, so a failed write leaves the current database file
        // untouched.
        std::ofstream stream(temporary, std::ios::out | std::ios::trunc);
        if (!stream || !replacementMap.writeDatabase(stream)) {
            return false;
        }
        // Closing writes out what is still buffered, which can fail after writeDatabase succeeded;
        // the stream must be closed before the file is renamed.
        stream.close();
        if (stream.fail()) {
            return false;
        }
    }
    std::error_code error;
    auto failed = [&error] {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return false;
    };
    if (fs::exists(target, error)) {
        if (fs::exists(backup, error)) {
            // remove returns false both on an error and when there was nothing to remove; only the
            // error stops the save.
            if (!fs::remove(backup, error) && error) {
                return failed();
            }
        }
        fs::rename(target, backup, error);
        if (error) {
            return failed();
        }
    }
    // If this rename fails, the previous database is in the \".old\" file and the new text in the
    // \".new\" file.
    fs::rename(temporary, target, error);
    if (error) {
        return failed();
    }
    return true;
}

void TextureCache::setReplacementDefaultShift(uint32_t shift) {
    // The start and the finish each take the mutex for themselves; the resolving between them
    // works on the change's own copy, so drawing need not wait for it.
    ReplacementDefaultChange change = startReplacementDefaultChange(true, shift);
    change.resolve();
    finishReplacementDefaultChange(change);
}

void TextureCache::setReplacementDefaultOperation(uint32_t operation) {
    ReplacementDefaultChange change = startReplacementDefaultChange(false, operation);
    change.resolve();
    finishReplacementDefaultChange(change);
}

namespace {

// Returns a reference, so the start writes the default through it and the finish compares against
// it.
uint32_t &defaultOf(ReplacementConfiguration &configuration, bool shift) {
    return shift ? configuration.defaultShift : configuration.defaultOperation;
}

// Tests the declared value, not the resolved one: an automatic entry resolves to a concrete choice
// but still follows the default.
bool leftAutomatic(const ResolvedReplacement &entry, bool shift) {
    return shift ? entry.declaredShift == ReplacementShift::Auto
                 : entry.declaredOperation == ReplacementOperation::Auto;
}

} // namespace

// Sets the new default in the database at once and copies what resolving needs. The resolved map
// is not touched until finishReplacementDefaultChange.
ReplacementDefaultChange TextureCache::startReplacementDefaultChange(bool shift, uint32_t value) {
    ReplacementDefaultChange change;
    change.shift = shift;
    change.value = value;
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    if (!replacementMap.singleDirectoryPack || replacementMap.packCount() == 0) {
        // `pending` was not set, so the finish returns without changing anything.
        return change;
    }
    ReplacementDatabase &database = replacementMap.database;
    defaultOf(database.configuration, shift) = value;
    change.pending = true;
    change.packGeneration = replacementMap.packGeneration;
    // Only the configuration and the filters of the kind being changed are copied, so resolving
    // does not read the shared database.
    change.rules.configuration = database.configuration;
    if (shift) {
        change.rules.shiftFilters = database.shiftFilters;
    } else {
        change.rules.operationFilters = database.operationFilters;
    }
    // The whole map, so that finishing can swap it in: copied node by node, with no look-up.
    change.resolvedEdits = replacementMap.resolvedEdits;
    change.entries = replacementMap.resolvedMaps[0];
    return change;
}

// Works on the change's own rules and entries only, and so needs no lock.
void ReplacementDefaultChange::resolve() {
    // Entries that declare their own choice keep it: the passes give them what they declare.
    if (shift) {
        rules.resolveShifts(entries);
    } else {
        rules.resolveOperations(entries);
    }
}

// Puts the resolved entries in place, by a swap if the map was not edited since the start and
// otherwise one by one. Only the entries written one by one are counted, so a swap returns 0.
size_t TextureCache::finishReplacementDefaultChange(ReplacementDefaultChange &change) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    // A result is dropped when the packs were changed or the default was set again. If a change to
    // 2 is still resolving when the default becomes 3, its finish finds 3 and leaves the entries
    // to the later change.
    if (!change.pending || replacementMap.packGeneration != change.packGeneration ||
        defaultOf(replacementMap.database.configuration, change.shift) != change.value) {
        return 0;
    }
    change.pending = false;
    ResolvedMap &entries = replacementMap.resolvedMaps[0];
    size_t written = 0;
    // The maps are equal but for the new choices only if no edit came in between; a swap after an
    // edit would undo it.
    if (replacementMap.resolvedEdits == change.resolvedEdits) {
        // The copy is the entries as they stand, resolved: the old map leaves with the change,
        // to be freed outside the lock.
        entries.swap(change.entries);
    } else {
        for (const auto &[hash, resolved] : change.entries) {
            auto found = entries.find(hash);
            // Both sides must still be automatic, because a tool may have declared a choice since
            // the copy was made. The paths must match too, because the filters choose by path and
            // the hash may now name another file.
            if (!leftAutomatic(resolved, change.shift) || found == entries.end() ||
                found->second.path != resolved.path || !leftAutomatic(found->second, change.shift)) {
                continue;
            }
            // Writes only the field that this change is about, so a change of the other default
            // that finished meanwhile is kept.
            if (change.shift) {
                found->second.shift = resolved.shift;
            } else {
                found->second.operation = resolved.operation;
            }
            written++;
        }
    }
    // Raised after a swap too: a change of the other default started earlier holds a copy with the
    // old values and must now merge.
    replacementMap.resolvedEdits++;
    recheckReplacements(false, 0);
    return written;
}

void TextureCache::updateReplacementEntry(uint64_t hash, const ReplacementTexture &texture) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // The editable database belongs to a single folder pack; with other packs loaded it would
    // steer the first pack's entries by a database that is not its own.
    if (!textureMap.replacementMap.singleDirectoryPack) {
        return;
    }
    updateReplacementEntryLocked(hash, texture);
}

// The caller must hold the texture map's mutex. The database takes the entry even when the first
// pack has none for this hash; only the resolved part below is then skipped.
void TextureCache::updateReplacementEntryLocked(uint64_t hash, const ReplacementTexture &texture) {
    ReplacementMap &replacementMap = textureMap.replacementMap;
    replacementMap.database.addReplacement(texture);
    if (replacementMap.packCount() == 0) {
        return;
    }
    auto found = replacementMap.resolvedMaps[0].find(hash);
    if (found == replacementMap.resolvedMaps[0].end()) {
        return;
    }
    ResolvedReplacement &entry = found->second;
    // Keeps a default change in progress from swapping in a copy that lacks this edit.
    replacementMap.resolvedEdits++;
    entry.declaredOperation = texture.operation;
    entry.declaredShift = texture.shift;
    // An automatic choice is resolved again through the database's rules for the path, so that the
    // entry matches what a fresh load would give it.
    entry.operation = replacementMap.database.resolveOperation(entry.path.str(), entry.declaredOperation);
    entry.shift = replacementMap.database.resolveShift(entry.path.str(), entry.declaredShift);
    recheckReplacements(false, hash);
}

void TextureCache::setReplacementOperation(uint64_t hash, uint32_t operation) {
    editNamedReplacement(hash, [operation](ReplacementTexture &texture) { texture.operation = operation; });
}

void TextureCache::setReplacementShift(uint64_t hash, uint32_t shift) {
    editNamedReplacement(hash, [shift](ReplacementTexture &texture) { texture.shift = shift; });
}

// Reads the entry, edits a copy and writes it back under one hold of the mutex, so two edits of
// the same hash cannot lose each other's change. `edit` runs under that mutex and must not call a
// method that locks it.
void TextureCache::editNamedReplacement(uint64_t hash, const std::function<void(ReplacementTexture &)> &edit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectoryPack) {
        return;
    }
    ReplacementTexture texture = textureMap.replacementMap.database.getReplacement(hash);
    // Entries named only by their hash are left as the pack's convention finds them.
    if (texture.path.empty()) {
        return;
    }
    edit(texture);
    // The variant without a lock of its own, since the mutex is already held here.
    updateReplacementEntryLocked(hash, texture);
}

void TextureCache::removeUnusedReplacementEntries() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // Only the editable database shrinks. The resolved map is left alone, so resolvedEdits is not
    // raised and no recheck is needed.
    if (textureMap.replacementMap.singleDirectoryPack) {
        textureMap.replacementMap.removeUnusedEntries();
    }
}

} // namespace Vesmer
