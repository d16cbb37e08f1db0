#include "textures/texture_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/threads.h"
#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "textures/replacement_texture.h"
#include "textures/tmem_hash.h"

namespace Vesmer {

namespace {

// Debug names count per kind across every cache of the process.
std::atomic<uint64_t> g_tmemTextureCounter{0};
std::atomic<uint64_t> g_rgba32TextureCounter{0};

} // namespace

struct TextureCache::Pass {
    struct NewTexture {
        uint64_t hash;
        std::unique_ptr<Texture> texture;
        uint32_t index; // the batch position: its upload buffer and descriptor set
        uint64_t checkGeneration = 0; // of the packs its replacements were looked up in
    };
    struct Assignment {
        uint64_t hash;
        Texture *replacement;
        bool shiftHalf;
        bool counted;
        uint64_t packGeneration; // of the packs the replacement belongs to
    };

    // A replacement file loaded for this pass, by a stream thread or read now. It joins the
    // replacement map only once the pass's transition to shader reads has run: every texture
    // found there is ready, and no other thread records work on one whose layout this pass is
    // still changing.
    using LoadedFile = StreamResult;

    std::vector<TextureUpload> batch;
    std::vector<NewTexture> newTextures;
    std::vector<ReplacementCheck> checks;
    std::vector<StreamResult> streamResults;
    std::vector<Assignment> assignments;
    std::vector<LoadedFile> loadedFiles;
    PackFileMap<size_t> loadedFileIndices; // by pack and path
    std::vector<RenderTextureBarrier> copyBarriers;
    std::vector<RenderTextureBarrier> graphicsBefore;
    std::vector<RenderTextureBarrier> graphicsAfter;
    // Replacements loaded in this pass that nothing kept (their packs went meanwhile); the
    // pass's copies still write them, so they live until its fence.
    std::vector<std::unique_ptr<Texture>> discarded;
    // The files loaded in passes; kept at the largest size so far.
    std::vector<uint8_t> fileBytes;

    void clear() {
        batch.clear();
        newTextures.clear();
        checks.clear();
        streamResults.clear();
        assignments.clear();
        loadedFiles.clear();
        loadedFileIndices.clear();
        copyBarriers.clear();
        graphicsBefore.clear();
        graphicsAfter.clear();
        discarded.clear();
    }

    // The file this pass loaded for the packs of `packGeneration`: one loaded for packs that
    // were replaced during the pass is not theirs.
    LoadedFile *findLoadedFile(uint32_t packIndex, const std::string &relativePath, uint64_t packGeneration) {
        auto found = loadedFileIndices.find(PackFileName{packIndex, relativePath});
        if (found == loadedFileIndices.end() || loadedFiles[found->second].packGeneration != packGeneration) {
            return nullptr;
        }
        return &loadedFiles[found->second];
    }

    // Takes a file's new texture, already checked to be of the current packs, and records its
    // transition to shader reads. Returns the texture that the file's checks use, with whether
    // the slots count their uses of it: this one, or the one the map or this pass already holds
    // for the file (the new one is then discarded).
    Texture *addLoadedFile(const ReplacementMap &replacementMap, std::unique_ptr<Texture> texture,
        uint32_t packIndex, std::string relativePath, bool pinned, uint64_t packGeneration, bool &counted) {
        if (Texture *held = replacementMap.getLoadedTexture(packIndex, relativePath)) {
            discarded.push_back(std::move(texture));
            counted = replacementMap.isCounted(held);
            return held;
        }
        if (LoadedFile *pending = findLoadedFile(packIndex, relativePath, packGeneration)) {
            discarded.push_back(std::move(texture));
            counted = true;
            return pending->texture.get();
        }
        counted = true;
        Texture *added = texture.get();
        if (added->texture != nullptr) {
            graphicsAfter.push_back({added->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        LoadedFile file{std::move(texture), packIndex, std::move(relativePath), pinned, packGeneration};
        auto [found, inserted] =
            loadedFileIndices.try_emplace(PackFileKey{packIndex, file.relativePath}, loadedFiles.size());
        if (inserted) {
            loadedFiles.push_back(std::move(file));
        } else {
            // The file of packs replaced during the pass: its copies still run with the pass.
            discarded.push_back(std::move(loadedFiles[found->second].texture));
            loadedFiles[found->second] = std::move(file);
        }
        return added;
    }
};

void TextureCache::uploadThreadLoop() {
    setCurrentThreadName("Vesmer Texture");
    setCurrentThreadPriority(ThreadPriority::Normal);
    Pass pass;
    while (uploadThreadRunning) {
        pass.clear();
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            uploadCondition.wait(lock, [this] {
                return !uploadThreadRunning || !uploadQueue.empty() || !checkQueue.empty() ||
                    !streamResultQueue.empty();
            });
            // Uploads stay queued until registered, so waitForUploads covers this pass.
            pass.batch = uploadQueue;
            pass.checks = std::move(checkQueue);
            checkQueue.clear();
            pass.streamResults = std::move(streamResultQueue);
            streamResultQueue.clear();
        }
        runPass(pass);
    }
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        m_uploadThreadStopped = true;
    }
    uploadsDoneCondition.notify_all();
}

void TextureCache::runPass(Pass &pass) {
    // The pass holds the lock counter like any GPU work: replacements it records barriers and
    // copies for may be unloaded meanwhile, and must then wait for the pass to end before they
    // are deleted.
    {
        std::lock_guard<std::mutex> lock(textureMapMutex);
        lockCounter++;
    }
    processPass(pass);
    decrementLock();
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + std::min(pass.batch.size(), uploadQueue.size()));
    }
    uploadsDoneCondition.notify_all();
}

void TextureCache::processPass(Pass &pass) {
    // Stream results first: they join the pass's loaded files, and every check that waited for
    // their file joins this pass.
    if (!pass.streamResults.empty()) {
        std::lock_guard<std::mutex> lock(textureMapMutex);
        ReplacementMap &replacementMap = textureMap.replacementMap;
        for (StreamResult &result : pass.streamResults) {
            if (result.packGeneration != replacementMap.packGeneration) {
                // Loaded for packs unloaded since; its upload has finished, nothing draws it.
                if (result.texture != nullptr) {
                    pass.discarded.push_back(std::move(result.texture));
                }
                continue;
            }
            if (result.texture != nullptr) {
                bool counted = false; // only the checks of files loaded now need it
                pass.addLoadedFile(replacementMap, std::move(result.texture), result.packIndex, result.relativePath,
                    result.pinned, result.packGeneration, counted);
            } else if (result.leftOut &&
                pass.findLoadedFile(result.packIndex, result.relativePath, result.packGeneration) == nullptr) {
                // Checks that waited for the preload now ask for the file to be streamed.
                replacementMap.leaveForStreaming(result.packIndex, result.relativePath);
            } else {
                continue;
            }
            if (result.packIndex < replacementMap.waitingChecks.size()) {
                WaitingChecks &waiting = replacementMap.waitingChecks[result.packIndex];
                auto range = waiting.equal_range(result.relativePath);
                for (auto it = range.first; it != range.second; ++it) {
                    pass.checks.push_back(it->second);
                }
                waiting.erase(range.first, range.second);
            }
        }
    }
    if (pass.batch.empty() && pass.checks.empty() && pass.graphicsAfter.empty() && pass.loadedFiles.empty()) {
        return;
    }

    RenderDevice *copyDevice = copyWorker->device;
    RenderDevice *directDevice = directWorker->device;
    RenderCommandList *copyList = copyWorker->commandList.get();
    RenderCommandList *directList = directWorker->commandList.get();
    const size_t batchSize = pass.batch.size();

    // Upload buffers and decoding sets are kept across passes and grow to the largest batch;
    // one the device refused is asked for again the next time it is needed.
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        if (tmemUploadBuffers.size() < batchSize) {
            tmemUploadBuffers.resize(batchSize);
        }
        for (size_t i = 0; i < batchSize; i++) {
            if (tmemUploadBuffers[i] == nullptr && !pass.batch[i].bytes.empty() && pool != nullptr) {
                tmemUploadBuffers[i] = pool->createBuffer(RenderBufferDesc::UploadBuffer(TMEMBytes));
            }
        }
    }
    if (decodeDescriptorSets.size() < batchSize) {
        decodeDescriptorSets.resize(batchSize);
    }
    for (size_t i = 0; i < batchSize; i++) {
        if (pass.batch[i].decodeTMEM &&
            (decodeDescriptorSets[i] == nullptr || !decodeDescriptorSets[i]->isCreated())) {
            decodeDescriptorSets[i] = std::make_unique<TextureDecodeDescriptorSet>(directDevice);
        }
    }

    copyList->begin();

    // Every GPU object of an upload is created before anything is recorded for it, so an upload
    // whose creation the device refused is dropped whole.
    for (uint32_t i = 0; i < batchSize; i++) {
        const TextureUpload &upload = pass.batch[i];
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        texture->format = RenderFormat::R8_UINT;
        texture->width = upload.width;
        texture->height = upload.height;
        texture->tlut = upload.tlut;
        texture->loadTile = upload.loadTile;
        texture->bytes = upload.bytes;
        texture->decodeTMEM = upload.decodeTMEM;

        RenderTextureDesc bytesDesc;
        bytesDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        bytesDesc.width = std::max<uint32_t>(uint32_t(upload.bytes.size()), 1);
        bytesDesc.height = 1;
        bytesDesc.format = RenderFormat::R8_UINT;
        texture->tmem = copyDevice->createTexture(bytesDesc);
        if (texture->tmem == nullptr) {
            std::fprintf(stderr, "[vesmer] Texture %016llx is dropped: its bytes texture could not be created.\n",
                (unsigned long long)upload.hash);
            continue;
        }
        texture->tmem->setName("Texture Cache TMEM #" + std::to_string(g_tmemTextureCounter++));

        if (upload.decodeTMEM) {
            const uint32_t width = std::max<uint32_t>(upload.width, 1);
            const uint32_t height = std::max<uint32_t>(upload.height, 1);
            texture->texture = directDevice->createTexture(RenderTextureDesc::Texture2D(width, height, 1,
                RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
            if (texture->texture == nullptr || !decodeDescriptorSets[i]->isCreated()) {
                std::fprintf(stderr, "[vesmer] Texture %016llx is dropped: its decoded texture could not be created.\n",
                    (unsigned long long)upload.hash);
                continue;
            }
            texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(g_rgba32TextureCounter++));
            texture->format = RenderFormat::R8G8B8A8_UNORM;
        }

        if (!upload.bytes.empty()) {
            RenderBuffer *buffer = tmemUploadBuffers[i].get();
            void *mapped = buffer != nullptr ? buffer->map() : nullptr;
            if (mapped == nullptr) {
                std::fprintf(stderr, "[vesmer] Texture %016llx is dropped: its upload buffer is not writable.\n",
                    (unsigned long long)upload.hash);
                continue;
            }
            std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
            buffer->unmap();
            pass.copyBarriers.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
        }
        pass.newTextures.push_back({upload.hash, std::move(texture), i});
    }

    if (!pass.copyBarriers.empty()) {
        copyList->barriers(RenderBarrierStage::COPY, nullptr, 0, pass.copyBarriers.data(),
            uint32_t(pass.copyBarriers.size()));
    }

    for (Pass::NewTexture &entry : pass.newTextures) {
        const TextureUpload &upload = pass.batch[entry.index];
        Texture &texture = *entry.texture;
        if (!upload.bytes.empty()) {
            const uint32_t size = uint32_t(upload.bytes.size());
            copyList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.tmem.get(), 0),
                RenderTextureCopyLocation::PlacedFootprint(tmemUploadBuffers[entry.index].get(), RenderFormat::R8_UINT,
                    size, 1, 1, size),
                0, 0, 0, nullptr);
        }
        pass.graphicsBefore.push_back({texture.tmem.get(), RenderTextureLayout::SHADER_READ});
        if (upload.decodeTMEM) {
            TextureDecodeDescriptorSet &set = *decodeDescriptorSets[entry.index];
            set.get()->setTexture(set.TMEM, texture.tmem.get(), RenderTextureLayout::SHADER_READ, nullptr);
            set.get()->setTexture(set.RGBA32, texture.texture.get(), RenderTextureLayout::GENERAL, nullptr);
            pass.graphicsBefore.push_back({texture.texture.get(), RenderTextureLayout::GENERAL});
        }
        std::lock_guard<std::mutex> lock(textureMapMutex);
        entry.checkGeneration = textureMap.replacementMap.packGeneration;
        findReplacements(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
            upload.decodeTMEM, pass.checks, 0);
    }

    processChecks(pass);

    copyList->end();
    RenderCommandSemaphore *semaphore = copySemaphore.get();
    RenderCommandList *copyLists[] = {copyList};
    copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, &semaphore, semaphore != nullptr ? 1 : 0,
        nullptr);

    directList->begin();
    if (!pass.graphicsBefore.empty()) {
        directList->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, pass.graphicsBefore.data(),
            uint32_t(pass.graphicsBefore.size()));
    }
    const FixedPipeline *decode = shaderLibrary != nullptr ? &shaderLibrary->textureDecode : nullptr;
    const bool canDecode = decode != nullptr && decode->pipeline != nullptr && decode->pipelineLayout != nullptr;
    for (Pass::NewTexture &entry : pass.newTextures) {
        const TextureUpload &upload = pass.batch[entry.index];
        if (!upload.decodeTMEM) {
            continue;
        }
        if (canDecode) {
            TextureDecodeCB constants;
            constants.Resolution[0] = std::max<uint32_t>(upload.width, 1);
            constants.Resolution[1] = std::max<uint32_t>(upload.height, 1);
            constants.fmt = upload.loadTile.fmt;
            constants.siz = upload.loadTile.siz;
            constants.address = uint32_t(upload.loadTile.tmem) * 8;
            constants.stride = uint32_t(upload.loadTile.line) * 8;
            constants.tlut = upload.tlut;
            constants.palette = upload.loadTile.palette;
            directList->setPipeline(decode->pipeline.get());
            directList->setComputePipelineLayout(decode->pipelineLayout.get());
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(decodeDescriptorSets[entry.index]->get(), 0);
            directList->dispatch((constants.Resolution[0] + 7) / 8, (constants.Resolution[1] + 7) / 8, 1);
        }
        pass.graphicsAfter.push_back({entry.texture->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (!pass.graphicsAfter.empty()) {
        directList->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, pass.graphicsAfter.data(),
            uint32_t(pass.graphicsAfter.size()));
    }
    directList->end();
    RenderCommandList *directLists[] = {directList};
    directWorker->commandQueue->executeCommandLists(directLists, 1, &semaphore, semaphore != nullptr ? 1 : 0,
        nullptr, 0, directWorker->commandFence.get());
    directWorker->commandQueue->waitForCommandFence(directWorker->commandFence.get());

    replacementUploadBuffers.clear();
    pass.discarded.clear();

    std::vector<ReplacementCheck> rechecks;
    {
        std::lock_guard<std::mutex> lock(textureMapMutex);
        registerLoadedFiles(pass);
        for (Pass::NewTexture &entry : pass.newTextures) {
            const uint64_t creationFrame = entry.texture->creationFrame;
            textureMap.add(entry.hash, creationFrame, std::move(entry.texture));
            // Packs reloaded during the pass rechecked only the textures already in the map:
            // this one looks its replacements up again in the new packs.
            if (entry.checkGeneration != textureMap.replacementMap.packGeneration) {
                const TextureUpload &upload = pass.batch[entry.index];
                findReplacements(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile,
                    upload.bytes, upload.decodeTMEM, rechecks, 0);
            }
        }
        for (const Pass::Assignment &assignment : pass.assignments) {
            // Replacements of packs unloaded during the pass are gone with them.
            if (assignment.packGeneration == textureMap.replacementMap.packGeneration) {
                textureMap.replace(assignment.hash, assignment.replacement, assignment.shiftHalf, assignment.counted);
            }
        }
        textureMap.replacementMap.evictUnused(textureMap.evictedTextures);
    }
    // Those of packs unloaded meanwhile; their copies have run.
    pass.loadedFiles.clear();
    pass.loadedFileIndices.clear();
    if (!rechecks.empty()) {
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            checkQueue.insert(checkQueue.end(), rechecks.begin(), rechecks.end());
        }
        uploadCondition.notify_all();
    }
}

void TextureCache::processChecks(Pass &pass) {
    for (const ReplacementCheck &check : pass.checks) {
        const bool shiftHalf = check.shift == ReplacementShift::Half;
        std::shared_ptr<FileSystem> fileSystem;
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(textureMapMutex);
            ReplacementMap &replacementMap = textureMap.replacementMap;
            if (check.packIndex >= replacementMap.packCount()) {
                continue;
            }
            generation = replacementMap.packGeneration;
            // Counted whether the pool limit or the preload budget may evict it: neither takes a
            // file that a slot still draws.
            if (Texture *loaded = replacementMap.getLoadedTexture(check.packIndex, check.path.str())) {
                pass.assignments.push_back(
                    {check.hash, loaded, shiftHalf, replacementMap.isCounted(loaded), generation});
                continue;
            }
            if (const Pass::LoadedFile *pending = pass.findLoadedFile(check.packIndex, check.path.str(), generation)) {
                pass.assignments.push_back({check.hash, pending->texture.get(), shiftHalf, true, generation});
                continue;
            }
            // A preloaded file that the budget evicted comes back through the stream threads,
            // into the preload budget again.
            const bool evictedPreload = replacementMap.isEvictedPreload(check.packIndex, check.path.str());
            if (check.operation != ReplacementOperation::Stream && !evictedPreload) {
                // Loaded in this pass, outside the lock: drawing does not wait for the file.
                fileSystem = replacementMap.fileSystems[check.packIndex];
            } else {
                requestStream(pass, check, shiftHalf, generation);
            }
        }
        if (fileSystem != nullptr) {
            loadReplacementNow(pass, check, *fileSystem, generation);
        }
    }
}

void TextureCache::requestStream(Pass &pass, const ReplacementCheck &check, bool shiftHalf, uint64_t generation) {
    ReplacementMap &replacementMap = textureMap.replacementMap;
    Texture *lowMip = nullptr;
    auto lowMipFound = replacementMap.lowMipTextures.find(check.path.str());
    if (lowMipFound != replacementMap.lowMipTextures.end() && lowMipFound->second.texture != nullptr) {
        lowMip = lowMipFound->second.texture.get();
        if (!lowMipFound->second.ready) {
            if (lowMip->texture != nullptr) {
                pass.graphicsAfter.push_back({lowMip->texture.get(), RenderTextureLayout::SHADER_READ});
            }
            lowMipFound->second.ready = true;
        }
    }
    if (replacementMap.requestedPaths[check.packIndex].insert(check.path.str()).second) {
        {
            std::lock_guard<std::mutex> streamLock(streamMutex);
            const bool preloaded = replacementMap.isEvictedPreload(check.packIndex, check.path.str());
            streamQueue.push_back(
                {check.packIndex, check.path.str(), preloaded, replacementMap.fileSystems[check.packIndex], generation});
        }
        streamCondition.notify_all();
    }
    replacementMap.waitingChecks[check.packIndex].emplace(check.path.str(), check);
    if (lowMip != nullptr) {
        pass.assignments.push_back({check.hash, lowMip, shiftHalf, false, generation});
    }
}

void TextureCache::loadReplacementNow(Pass &pass, const ReplacementCheck &check, const FileSystem &fileSystem,
    uint64_t generation) {
    // A file that is missing, empty, too large for its texture, unreadable or not an image drops
    // the check.
    uint64_t size = 0;
    if (readReplacementFile(fileSystem, check.path.str(), pass.fileBytes, size) != ReplacementFileRead::Read) {
        return;
    }
    std::unique_ptr<RenderBuffer> &uploadBuffer = replacementUploadBuffers.emplace_back();
    std::unique_ptr<Texture> texture = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(),
        pass.fileBytes.data(), size, uploadBuffer);
    if (texture == nullptr) {
        return;
    }

    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap &replacementMap = textureMap.replacementMap;
    if (replacementMap.packGeneration != generation) {
        pass.discarded.push_back(std::move(texture));
        return;
    }
    bool counted = false;
    Texture *held = pass.addLoadedFile(replacementMap, std::move(texture), check.packIndex, check.path.str(), false,
        generation, counted);
    pass.assignments.push_back({check.hash, held, check.shift == ReplacementShift::Half, counted, generation});
}

void TextureCache::registerLoadedFiles(Pass &pass) {
    ReplacementMap &replacementMap = textureMap.replacementMap;
    for (Pass::LoadedFile &file : pass.loadedFiles) {
        // Files of packs unloaded during the pass go with it; nothing recorded outside the
        // pass has seen them.
        if (file.packGeneration != replacementMap.packGeneration) {
            continue;
        }
        // The key is still free: only this thread adds loaded files, and the pass found none
        // for this one.
        replacementMap.addLoadedTexture(std::move(file.texture), file.packIndex, file.relativePath, !file.pinned,
            textureMap.evictedTextures);
    }
}

} // namespace Vesmer
