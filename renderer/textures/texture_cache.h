// The renderer's GPU textures of console texture memory, keyed by 64-bit TMEM hashes. Uploads
// queued from any thread become textures on the cache's "Vesmer Texture" thread, which decodes
// TMEM images on the GPU in one batched pass per wake-up and attaches the replacements that
// loaded packs offer. Slots are stable indices into arrays that the frame renderer copies once
// per workload; textures leave by age, and evicted ones are deleted only once no GPU work that
// was recorded from such a copy is still in flight (the lock counter).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "textures/replacement_map.h"
#include "textures/texture.h"

namespace Vesmer {

class ShaderLibrary;
class StreamThread;
class TextureDecodeDescriptorSet;
struct RenderWorker;

// One queued upload.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    TileDescriptor loadTile;
    std::vector<uint8_t> bytes; // the 4096-byte TMEM image, or none
    bool decodeTMEM = false;
};

// A replacement file requested from the stream threads.
struct StreamRequest {
    uint32_t packIndex = 0;
    std::string relativePath;
    bool pinned = false; // preloaded: held within the preload budget, counted as used
    // The pack's file system, held by the request so that reading it needs no lock, and the
    // generation of the packs it belongs to.
    std::shared_ptr<FileSystem> fileSystem;
    uint64_t packGeneration = 0;
    // A pack load's preload: handed over only while the load's preload budget has room, else
    // left for streaming.
    bool withinBudget = false;
};

// A replacement file loaded by a stream thread, waiting for the upload thread.
struct StreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t packIndex = 0;
    std::string relativePath;
    bool pinned = false;
    uint64_t packGeneration = 0; // a result of packs unloaded since is dropped
    // No texture: the load's preload budget had no room for the file, which now streams when a
    // texture draws it, as an evicted preload does.
    bool leftOut = false;
};

// What the preloads of one pack load may read and decode (a file's bytes read, a PNG's texels at
// 4 bytes each once it is decoded): the budget itself, and twice the bytes of the textures kept.
// A texture's file costs at most about twice its texture's bytes so (an 8-bit PNG of noise, its
// data stored), so the textures that fill the budget are not left out for it, while files that
// read far more than they decode to, or never decode, stop at the budget: the load's wait for its
// preloads is bounded by what the budget's textures cost to read and decode.
constexpr uint64_t PreloadWorkPerBudgetByte = 1;
constexpr uint64_t PreloadWorkPerKeptByte = 2;

// The preload budget of the pack load in progress, as the stream threads fill it: only the
// preloads of that load (its packs' generation) count, and bytes once admitted stay counted
// until the next load, so that what the load holds never passes the budget. Beside the textures
// kept, the bytes read and decoded for the load's preloads count, kept or not, against the
// allowance of PreloadWorkPerBudgetByte and PreloadWorkPerKeptByte, so that the load's wait for
// its preloads is bounded whatever its files hold.
struct PreloadAdmission {
    uint64_t packGeneration = 0;
    uint64_t budgetBytes = 0;
    uint64_t admittedBytes = 0;
    uint64_t workBytes = 0; // read and decoded; may pass the allowance by what was read unasked
};

// A change of the single folder pack's default operation or shift, in three steps so that the
// matching of filters runs without the texture map's lock: TextureCache::startReplacementDefaultChange
// sets the default and copies the filters of that kind and the pack's entries (a copy in time
// linear in the entries: the map is keyed per process, so no chosen hashes crowd it); resolve,
// with no lock, resolves the copies of the entries whose own choice is automatic;
// finishReplacementDefaultChange swaps the resolved copy in for the entries when nothing edited
// them meanwhile, and otherwise writes the results into the entries still automatic and on the
// same path. It writes nothing when the packs or that default changed meanwhile: a later change or
// load resolves them itself. A change is finished once; the entries it replaced leave with it.
struct ReplacementDefaultChange {
    bool shift = false; // the default shift, else the default operation
    uint32_t value = 0;
    bool pending = false; // no single folder pack, or finished: nothing to resolve or write
    uint64_t packGeneration = 0;
    uint64_t resolvedEdits = 0; // the replacement map's count when the entries were copied
    ReplacementDatabase rules; // the defaults, and the filters of the kind changed
    ResolvedMap entries;

    void resolve();
};

// {width, height, mip levels} of a slot's texture or replacement, as the shaders read it.
struct TextureSize {
    float width = 0.0f;
    float height = 0.0f;
    float mipLevels = 0.0f;
    bool operator==(const TextureSize &) const = default;
};

struct TextureScale {
    float x = 1.0f;
    float y = 1.0f;
    bool operator==(const TextureScale &) const = default;
};

// What TextureCache::useTexture reports of a slot.
struct TextureUse {
    uint32_t slot = 0;
    TextureScale scale;
    TextureSize size;
    bool hasReplacement = false;
    bool hasMipmaps = false;
    bool shiftHalf = false;
};

// The slot arrays, guarded by the cache's texture-map mutex.
struct TextureMap {
    struct Access {
        uint32_t slot;
        uint64_t lastUse;
    };

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<Texture *> textures; // owned; null for a free slot
    std::vector<TextureSize> textureSizes;
    std::vector<Texture *> replacements; // owned by replacementMap
    std::vector<TextureSize> replacementSizes;
    std::vector<bool> shiftHalf;
    std::vector<bool> referenced; // this slot's use of its replacement is counted
    std::vector<TextureScale> scales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeIndices;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    std::list<Access> accessList; // most recently used first
    std::vector<std::list<Access>::iterator> accessPositions;
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    ReplacementMap replacementMap;
    // F4 switches it from the event thread while draws read it.
    std::atomic<bool> replacementMapEnabled{true};

    TextureMap() = default;
    ~TextureMap();
    TextureMap(const TextureMap &) = delete;
    TextureMap &operator=(const TextureMap &) = delete;

    // Registers a new texture at the most recently freed slot or a new one.
    void add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture);
    // Gives the hash's slot a replacement; the same replacement again only updates the shift.
    void replace(uint64_t hash, Texture *replacement, bool shiftHalf, bool counted);
    // Unknown: false with slot 0. Known: the slot's sizes, counts as a use in `currentFrame`.
    bool use(uint64_t hash, uint64_t currentFrame, TextureUse &out);
    // Evicts by age; the evicted hashes go to `hashes` (cleared first).
    bool evict(uint64_t currentFrame, std::vector<uint64_t> &hashes);
    void clearReplacements();
    Texture *getTexture(uint32_t slot) const;
    uint32_t getMaxIndex() const { return uint32_t(textures.size()); }

    // Asserts the slot invariants (tests call it after each step).
    bool checkInvariants(std::string *failure = nullptr) const;
};

class TextureCache {
public:
    // Starts the upload thread and `streamThreadCount` stream threads (none leaves stream
    // requests in the queue for whoever takes them).
    TextureCache(RenderWorker *directWorker, RenderWorker *copyWorker, uint32_t streamThreadCount,
        const ShaderLibrary *shaderLibrary);
    ~TextureCache();
    TextureCache(const TextureCache &) = delete;
    TextureCache &operator=(const TextureCache &) = delete;

    // --- texture_cache.cpp: any thread ---------------------------------------------------
    // Copies the bytes: none for a null pointer or a count of 0 or below, at most the 4096 of
    // TMEM.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount,
        uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor &loadTile, bool decodeTMEM);
    // Blocks until every upload queued before the call is registered, or the thread stopped.
    void waitForUploads();
    bool useTexture(uint64_t hash, uint64_t currentFrame, TextureUse &out);
    bool lookupTextureIndex(uint64_t hash, uint64_t currentFrame, uint32_t &slot);
    Texture *getTexture(uint32_t slot);
    bool evict(uint64_t currentFrame, std::vector<uint64_t> &hashes);
    // Held while GPU work recorded from a copy of the slot arrays is in flight; evicted
    // textures are deleted when the count returns to 0.
    void incrementLock();
    void decrementLock();
    void setMemoryBudget(uint64_t bytes);
    // The bytes preloaded replacements may hold; past it, those no slot draws are evicted
    // longest unused first and streamed again when needed.
    void setPreloadBudget(uint64_t bytes);
    void getPoolStats(uint64_t &used, uint64_t &cached, uint64_t &limit);
    uint64_t getAverageStreamLoadTime();
    void addStreamLoadTime(uint64_t microseconds);
    // Waits until no stream thread is busy and, while there are stream threads, the queue is
    // empty; `clearQueue` drops the pending requests first.
    void waitForStreamThreads(bool clearQueue);
    // Hands a loaded replacement file to the upload thread, as a stream thread does.
    void postStreamResult(StreamResult result);
    // Hands a batch of them over at once (the vector is left empty), so the upload thread takes
    // them in one pass.
    void postStreamResults(std::vector<StreamResult> &results);
    // Whether `bytes` more fit the preload budget of the load of the packs of `packGeneration`
    // (never for packs replaced since); `take` admits them when they do.
    bool preloadFits(uint64_t packGeneration, uint64_t bytes, bool take);
    // Counts `bytes` read or decoded for a preload of the load of `packGeneration` against the
    // load's allowance for that work (PreloadWorkPerBudgetByte times its budget and
    // PreloadWorkPerKeptByte times the bytes admitted so far): `spent` bytes,
    // already read, count whatever room is left, and the answer is whether room is left after
    // them; others count only when they fit, and the answer is whether they did. False for packs
    // replaced since.
    bool preloadWork(uint64_t packGeneration, uint64_t bytes, bool spent);

    // --- replacements.cpp --------------------------------------------------------------------
    // Appends at most one check: the entry of the last loaded pack that has the texture's hash
    // under that pack's hash version (TMEM images are hashed again for older versions). A
    // non-zero target hash takes only packs whose hash for the texture equals it.
    // Caller holds textureMapMutex.
    void findReplacements(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
        const TileDescriptor &loadTile, const std::vector<uint8_t> &bytes, bool decodeTMEM,
        std::vector<ReplacementCheck> &checks, uint64_t targetHash);
    // Queues checks for every resident texture. Caller holds textureMapMutex.
    void recheckReplacements(bool clearPending, uint64_t hashFilter);
    bool hasReplacement(uint64_t hash);
    // Unloads every pack, then installs the lists of packs already resolved: their preloaded
    // files are loaded by the stream threads before it returns, as far as the preload budget
    // has room (the rest stream when drawn), and every resident texture is checked again.
    // Textures are drawn meanwhile. loadReplacementPacks ends the same way.
    void installReplacementPacks(ReplacementPackLists lists);

    // --- replacement_packs.cpp ---------------------------------------------------------------
    // Replaces every loaded pack; a later source wins over an earlier one. False when a source
    // cannot be opened: nothing is loaded then, but packSources shows the list. An empty list
    // unloads and is true.
    bool loadReplacementPacks(const std::vector<ReplacementPackSource> &sources);
    bool loadReplacementPacks(const ReplacementPackSource &source);
    void clearReplacements();
    // Replaces the texture by a file of the single folder pack (false otherwise, or when the
    // file is not an image).
    bool addManualReplacement(uint64_t hash, const std::string &relativePath, uint32_t declaredShift);
    // Writes the single folder pack's database through a ".new" file, keeping the previous one
    // as ".old". False (nothing written) for any other packs.
    bool saveReplacementDatabase();
    // Editing the single folder pack's database; nothing happens for any other packs. A default
    // change resolves the automatic entries outside the texture map's lock: its three steps.
    void setReplacementDefaultShift(uint32_t shift);
    void setReplacementDefaultOperation(uint32_t operation);
    ReplacementDefaultChange startReplacementDefaultChange(bool shift, uint32_t value);
    // Returns how many entries it wrote one by one under the lock: none when it swapped the
    // resolved copy in (or wrote nothing).
    size_t finishReplacementDefaultChange(ReplacementDefaultChange &change);
    void updateReplacementEntry(uint64_t hash, const ReplacementTexture &texture);
    void setReplacementOperation(uint64_t hash, uint32_t operation);
    void setReplacementShift(uint64_t hash, uint32_t shift);
    void removeUnusedReplacementEntries();

    // Members, read by the frame renderer and the tools under textureMapMutex.
    const ShaderLibrary *shaderLibrary;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementCheck> checkQueue;
    std::vector<StreamResult> streamResultQueue;
    std::vector<std::unique_ptr<RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadCondition;
    std::condition_variable uploadsDoneCondition;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamRequest> streamQueue;
    std::mutex streamMutex;
    std::condition_variable streamCondition;
    int activeStreamThreads = 0;
    PreloadAdmission preloadAdmission; // under streamMutex
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamStatsMutex;
    uint64_t streamLoadMicroseconds = 0;
    uint64_t streamLoadCount = 0;
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker *directWorker;
    RenderWorker *copyWorker;
    std::unique_ptr<RenderCommandList> copyCommandList;
    std::unique_ptr<RenderCommandFence> copyFence;
    std::unique_ptr<RenderCommandSemaphore> copySemaphore;
    std::unique_ptr<RenderPool> pool;
    std::mutex poolMutex;
    int lockCounter = 0;
    // The most entries a pack's database may hold in each list (readPackDatabase); set before a
    // load, by the thread that loads (tests lower it).
    ReplacementDatabaseLimits databaseLimits;

private:
    // The steps of clearing and installing packs; the caller holds textureMapMutex, so no
    // stream request of the packs being replaced can be queued meanwhile.
    void clearReplacementsLocked();
    // Empties the stream queue and ends the stream threads, then the upload thread.
    void stopThreads();
    // The lock is let go while the stream threads load the preloaded files: the packs are whole
    // by then, and drawing goes on.
    void installReplacementPacksLocked(ReplacementPackLists lists, std::unique_lock<std::mutex> &lock);
    void updateReplacementEntryLocked(uint64_t hash, const ReplacementTexture &texture);
    // Edits a database entry that names its file, when one folder pack is loaded alone.
    void editNamedReplacement(uint64_t hash, const std::function<void(ReplacementTexture &)> &edit);

    // --- upload_thread.cpp -------------------------------------------------------------------
    void uploadThreadLoop();
    struct Pass;
    void runPass(Pass &pass);
    void processPass(Pass &pass); // runPass without its lock counter and queue bookkeeping
    void processChecks(Pass &pass);
    // A streamed check: its low-mip stand-in, and one request per file. Caller holds
    // textureMapMutex.
    void requestStream(Pass &pass, const ReplacementCheck &check, bool shiftHalf, uint64_t generation);
    // Any other check: the file is read, decoded and its upload recorded in this pass.
    void loadReplacementNow(Pass &pass, const ReplacementCheck &check, const FileSystem &fileSystem,
        uint64_t generation);
    // After the pass's work has run: its loaded files of the current packs join the replacement
    // map. Caller holds textureMapMutex.
    void registerLoadedFiles(Pass &pass);

    // Set once the upload thread has left its loop: waiters stop waiting.
    bool m_uploadThreadStopped = false;
};

} // namespace Vesmer
