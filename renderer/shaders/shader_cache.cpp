#include "shaders/shader_cache.h"

#include "common/platform.h"
#include "common/threads.h"
#include "shaders/embedded_shaders.h"
#include "shaders/shader_library.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>

namespace Vesmer {

ShaderThreadCounts ShaderThreadCounts::forHardwareThreads(uint32_t hardwareThreads) {
    const uint32_t hc = hardwareThreads == 0 ? 1 : hardwareThreads;
    ShaderThreadCounts counts;
    counts.shaderThreads = hc / 2 > 0 ? hc / 2 : 1;
    counts.pipelineThreads = hc >= 4 ? hc - 2 : 1;
    return counts;
}

ShaderThreadCounts ShaderThreadCounts::forThisMachine() {
    return forHardwareThreads(std::thread::hardware_concurrency());
}

ShaderCache::ShaderCache(uint32_t threadCount, uint32_t pipelineThreadCount, RasterShaderBuilder builder)
    : m_builder(std::move(builder)), m_pipelineThreadCount(pipelineThreadCount) {
    const uint32_t threads = threadCount > 0 ? threadCount : 1;
    for (uint32_t i = 0; i < threads; i++) {
        m_threads.emplace_back(&ShaderCache::shaderThreadLoop, this);
    }
}

ShaderCache::~ShaderCache() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        liftBuildingThreadsLocked();
    }
    m_queueCondition.notify_all();
    for (std::thread &thread : m_threads) {
        thread.join();
    }
    // The shaders and variants go before the ubershader, whose layout their pipelines were
    // made with.
    {
        std::lock_guard<std::mutex> lock(m_shaderMutex);
        m_shaders.clear();
        m_highlighted.clear();
        m_general.clear();
        m_coarse = {};
    }
    m_coarsePixelShader.reset();
    m_generalVertexShader.reset();
    m_ubershader.reset();
}

void ShaderCache::setup(RenderDevice *device, RenderShaderFormat format, const ShaderLibrary *library,
    const RenderMultisampling &multisampling) {
    {
        // Nothing is taken from the queue, and nothing built, while the state changes.
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_ready = false;
        liftBuildingThreadsLocked();
        m_idleCondition.wait(lock, [this] { return m_buildingThreadIds.empty(); });
    }
    m_device = device;
    m_format = format;
    m_multisampling = multisampling;
    m_usesHDR = library != nullptr && library->usesHDR;
    // Variants made with the old ubershader's layout go with it; the old ubershader joins its
    // threads as it goes.
    {
        std::lock_guard<std::mutex> lock(m_shaderMutex);
        m_general.clear();
        m_coarse = {};
    }
    m_generalVertexShader.reset();
    m_coarsePixelShader.reset();
    m_ubershader = std::make_unique<RasterUbershader>(device, format, multisampling, library, m_pipelineThreadCount);
    bool buildable = device != nullptr;
    if (!m_builder) {
        if (format == RenderShaderFormat::SPIRV) {
            buildable = buildable && RasterShader::parseSpirvModules(m_rasterSpirv);
            // Without the general modules keys are still built; their first frames keep the
            // ubershader.
            if (buildable && RasterGeneralModules::parse(m_generalModules)) {
                const EmbeddedShader &vertex = EmbeddedShaders::ubershaderVertex;
                m_generalVertexShader = device->createShader(vertex.data(format), vertex.size(format), "VSMain", format);
            }
        } else {
            fprintf(stderr, "[vesmer] Raster shaders are specialised for SPIR-V devices only: every draw uses the "
                            "ubershader.\n");
            buildable = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_ready = buildable;
        m_pendingCoarse.clear();
        if (buildable && m_coarseEnabled && m_generalVertexShader != nullptr) {
            for (const RasterCoarseVariant &variant : RasterCoarseVariant::all()) {
                for (uint32_t state = 0; state < RasterCoarseVariant::StateCount; state++) {
                    if (variant.drawsState(state)) {
                        m_pendingCoarse.push_back({variant, state});
                    }
                }
            }
        }
    }
    m_queueCondition.notify_all();
}

void ShaderCache::submit(const ShaderDescription &key) {
    // The variant is asked for with the key's first submission only: a key submitted again adds
    // nothing, however its variant fared. A builder of the caller's makes no variants.
    const RasterGeneralVariant variant = RasterGeneralVariant::forKey(key);
    bool newVariant = false;
    {
        std::lock_guard<std::mutex> lock(m_submitMutex);
        if (!m_submittedKeys.insert(key.hash()).second) {
            return;
        }
        newVariant = !m_builder && m_requestedGeneral.insert(variant.hash()).second;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_pendingKeys.push_back(key);
        if (newVariant) {
            m_pendingGeneral.push_back(variant);
        }
    }
    m_queueCondition.notify_all();
}

const RasterShader *ShaderCache::lookup(const ShaderDescription &key) const {
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    const auto found = m_shaders.find(key.hash());
    return found != m_shaders.end() ? found->second.get() : nullptr;
}

const RasterShader *ShaderCache::lookupHighlighted(const ShaderDescription &key) const {
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    const auto found = m_shaders.find(key.hash());
    if (found != m_shaders.end() && found->second->pipeline != nullptr) {
        return found->second.get();
    }
    const auto highlighted = m_highlighted.find(key.hash());
    return highlighted != m_highlighted.end() ? highlighted->second.get() : nullptr;
}

void ShaderCache::requestHighlights(const ShaderDescription &key) const {
    {
        std::lock_guard<std::mutex> lock(m_submitMutex);
        if (m_submittedKeys.count(key.hash()) == 0 || !m_requestedHighlights.insert(key.hash()).second) {
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_pendingHighlights.push_back(key);
    }
    m_queueCondition.notify_all();
}

const RasterGeneralPipelines *ShaderCache::lookupGeneral(const ShaderDescription &key) const {
    const uint64_t hash = RasterGeneralVariant::forKey(key).hash();
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    const auto found = m_general.find(hash);
    return found != m_general.end() ? found->second.get() : nullptr;
}

ShaderCache::RasterPipelines ShaderCache::lookupCoarse(const ShaderDescription &key) const {
    const std::optional<RasterCoarseVariant> variant = RasterCoarseVariant::forKey(key);
    if (!variant) {
        return {};
    }
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    const RasterCoarsePipelines *pipelines = m_coarse[variant->index()].get();
    return pipelines != nullptr ? pipelines->forKey(key) : RasterPipelines{};
}

const RenderPipeline *ShaderCache::rasterPipeline(const ShaderDescription &key, bool ubershadersOnly,
    bool highlights) const {
    return rasterPipelines(key, ubershadersOnly, highlights).withDepth;
}

ShaderCache::RasterPipelines ShaderCache::rasterPipelines(const ShaderDescription &key, bool ubershadersOnly,
    bool highlights) const {
    RasterPipelines pipelines;
    if (!ubershadersOnly) {
        const RasterShader *shader = lookup(key);
        if (shader != nullptr && !highlights && shader->plainPipeline != nullptr) {
            pipelines.withDepth = shader->plainPipeline.get();
            pipelines.colorOnly = shader->plainColorOnlyPipeline.get();
            return pipelines;
        }
        const RasterShader *highlighted = lookupHighlighted(key);
        if (highlighted != nullptr) {
            pipelines.withDepth = highlighted->pipeline.get();
            pipelines.colorOnly = highlighted->colorOnlyPipeline.get();
            return pipelines;
        }
        // The key's pipelines with the highlight are built once a pair that highlights asks for
        // them; until then it draws the key as if it were not built yet.
        if (highlights && !m_builder) {
            requestHighlights(key);
        }
        const RasterGeneralPipelines *general = lookupGeneral(key);
        if (general != nullptr) {
            pipelines.withDepth = general->pipeline.get();
            pipelines.colorOnly = general->colorOnlyPipeline.get();
            return pipelines;
        }
        pipelines = lookupCoarse(key);
        if (pipelines.withDepth != nullptr) {
            return pipelines;
        }
    }
    if (m_ubershader == nullptr) {
        return pipelines;
    }
    const RasterPipelineOptions options = RasterPipelineOptions::fromKey(key);
    pipelines.withDepth = m_ubershader->getPipeline(options.depthTest, options.depthWrite, options.alphaAccumulate);
    return pipelines;
}

void ShaderCache::waitForIdle() {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_pendingKeys.clear();
    m_pendingGeneral.clear();
    m_pendingHighlights.clear();
    // The coarse pipelines stay queued: no thread takes one while a waiter waits, or the waiter
    // would wait for the whole set.
    m_idleWaiters++;
    liftBuildingThreadsLocked();
    m_idleCondition.wait(lock, [this] { return m_buildingThreadIds.empty(); });
    m_idleWaiters--;
    const bool resume = m_idleWaiters == 0 && coarseBuildWaitsLocked();
    lock.unlock();
    if (resume) {
        m_queueCondition.notify_one();
    }
}

bool ShaderCache::waitUntil(const std::function<bool()> &built, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int nice = platformThreadNice();
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_buildWaiterNice = m_buildWaiters == 0 ? nice : std::min(m_buildWaiterNice, nice);
    m_buildWaiters++;
    liftBuildingThreadsLocked();
    bool done = false;
    for (;;) {
        const uint64_t ended = m_buildsEnded;
        lock.unlock();
        done = built();
        lock.lock();
        if (done || !m_idleCondition.wait_until(lock, deadline, [&] { return m_buildsEnded != ended; })) {
            break;
        }
    }
    m_buildWaiters--;
    return done;
}

void ShaderCache::liftBuildingThreadsLocked() {
    const int waiterNice = platformThreadNice();
    for (const int threadId : m_buildingThreadIds) {
        if (platformThreadNiceOf(threadId) > waiterNice) {
            setPlatformThreadNiceOf(threadId, waiterNice);
        }
    }
}

void ShaderCache::reset() {
    {
        std::lock_guard<std::mutex> lock(m_shaderMutex);
        m_shaders.clear();
        m_highlighted.clear();
        m_general.clear();
    }
    std::lock_guard<std::mutex> lock(m_submitMutex);
    m_submittedKeys.clear();
    m_requestedGeneral.clear();
    m_requestedHighlights.clear();
}

uint32_t ShaderCache::shaderCount() const {
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    return static_cast<uint32_t>(m_shaders.size());
}

uint32_t ShaderCache::generalCount() const {
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    return static_cast<uint32_t>(m_general.size());
}

uint32_t ShaderCache::coarseCount() const {
    std::lock_guard<std::mutex> lock(m_shaderMutex);
    uint32_t count = 0;
    for (const auto &pipelines : m_coarse) {
        count += pipelines != nullptr && pipelines->complete() ? 1 : 0;
    }
    return count;
}

uint32_t ShaderCache::pendingCount() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<uint32_t>(m_pendingKeys.size());
}

uint32_t ShaderCache::keysBuiltBeforeCoarseSet() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_keysBuiltBeforeCoarseSet;
}

std::unique_ptr<RasterShader> ShaderCache::buildShader(const ShaderDescription &key, RasterShader::Pipelines which) {
    if (m_builder) {
        return m_builder(key);
    }
    const RenderPipelineLayout *layout = m_ubershader != nullptr ? m_ubershader->getPipelineLayout() : nullptr;
    return RasterShader::build(m_device, key, layout, m_format, m_multisampling, &m_compiler, m_rasterSpirv, which);
}

void ShaderCache::buildGeneral(const RasterGeneralVariant &variant) {
    const RenderPipelineLayout *layout = m_ubershader != nullptr ? m_ubershader->getPipelineLayout() : nullptr;
    std::unique_ptr<RasterGeneralPipelines> pipelines = RasterGeneralPipelines::build(variant, m_device, layout,
        m_generalVertexShader.get(), m_generalModules, m_multisampling);
    if (pipelines != nullptr) {
        std::lock_guard<std::mutex> lock(m_shaderMutex);
        m_general[variant.hash()] = std::move(pipelines);
    }
}

void ShaderCache::buildCoarse(const CoarseBuild &build) {
    // Only one thread at a time builds coarse pipelines: the pixel shader of the variant built
    // last serves its next states.
    if (m_coarsePixelShader == nullptr || !(m_coarsePixelShaderVariant == build.variant)) {
        m_coarsePixelShader.reset();
        m_coarsePixelShader =
            RasterCoarsePipelines::pixelShader(build.variant, m_device, m_generalModules, m_multisampling);
        m_coarsePixelShaderVariant = build.variant;
        if (m_coarsePixelShader == nullptr) {
            // Its other states would fail alike: their keys keep the ubershader.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            std::erase_if(m_pendingCoarse, [&build](const CoarseBuild &queued) { return queued.variant == build.variant; });
            return;
        }
    }
    const RenderPipelineLayout *layout = m_ubershader != nullptr ? m_ubershader->getPipelineLayout() : nullptr;
    std::unique_ptr<RenderPipeline> pipeline = RasterCoarsePipelines::buildState(build.variant, build.state, m_device,
        layout, m_generalVertexShader.get(), m_coarsePixelShader.get(), m_multisampling, m_usesHDR);
    if (pipeline != nullptr) {
        std::lock_guard<std::mutex> lock(m_shaderMutex);
        std::unique_ptr<RasterCoarsePipelines> &pipelines = m_coarse[build.variant.index()];
        if (pipelines == nullptr) {
            pipelines = std::make_unique<RasterCoarsePipelines>();
            pipelines->variant = build.variant;
        }
        pipelines->pipelines[build.state] = std::move(pipeline);
    }
}

void ShaderCache::shaderThreadLoop() {
    setCurrentThreadName("Vesmer Shader");
    setCurrentThreadPriority(ThreadPriority::Idle);
    const int threadId = platformThreadId();
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (true) {
        m_queueCondition.wait(lock, [this] {
            return m_stopping || (m_ready && m_idleWaiters == 0 &&
                                     (coarseBuildWaitsLocked() || !m_pendingKeys.empty() || !m_pendingGeneral.empty() ||
                                         !m_pendingHighlights.empty()));
        });
        if (m_stopping) {
            return;
        }
        // The coarse pipelines, which every new key draws on until its general variant or its
        // own pipeline is built, are built one at a time on one thread, so that no key waits for
        // all of them and no set-up or shutdown waits for more than one pipeline: with several
        // threads one of them builds them while the others take the keys, a single thread takes
        // turns. Of the others a key's own plain pipelines come first, then the general variants,
        // which only stand in until they are built, then the keys' pipelines with the highlight,
        // which only a pair the frame debugger highlights draws with.
        std::optional<ShaderDescription> key;
        bool highlightedKey = false;
        std::optional<RasterGeneralVariant> variant;
        std::optional<CoarseBuild> coarse;
        bool storedKey = false;
        const bool othersWait = !m_pendingKeys.empty() || !m_pendingGeneral.empty() || !m_pendingHighlights.empty();
        if (coarseBuildWaitsLocked() && (m_threads.size() > 1 || !othersWait || !m_coarseTookLastTurn)) {
            coarse = m_pendingCoarse.front();
            m_pendingCoarse.pop_front();
            m_coarseBuilding = true;
            m_coarseTookLastTurn = true;
        } else if (!m_pendingKeys.empty()) {
            key = m_pendingKeys.front();
            m_pendingKeys.pop_front();
            m_coarseTookLastTurn = false;
        } else if (!m_pendingGeneral.empty()) {
            m_coarseTookLastTurn = false;
            variant = m_pendingGeneral.front();
            m_pendingGeneral.pop_front();
        } else {
            m_coarseTookLastTurn = false;
            key = m_pendingHighlights.front();
            highlightedKey = true;
            m_pendingHighlights.pop_front();
        }
        // Back to the lowest level after a waiter lifted the last build, or at the level of
        // whoever waits for builds to end; under the lock, so a lift (taken under it too) always
        // comes after this.
        if (m_buildWaiters > 0) {
            setPlatformThreadNice(m_buildWaiterNice);
        } else {
            setCurrentThreadPriority(ThreadPriority::Idle);
        }
        m_buildingThreadIds.push_back(threadId);
        lock.unlock();

        if (key) {
            // The cache's own builder makes a key's pipelines without the highlight when it is
            // submitted, and those with it only once a pair that highlights asks for them: only
            // the frame debugger highlights, and half the pipelines let a new key draw on its own
            // sooner. The caller's builder makes all of them at once. A failed key stores nothing
            // and stays submitted: its draws keep the variants or the ubershader.
            const RasterShader::Pipelines which = m_builder ? RasterShader::Pipelines::All
                                                  : highlightedKey ? RasterShader::Pipelines::Highlighted
                                                                   : RasterShader::Pipelines::Plain;
            std::unique_ptr<RasterShader> shader;
            try {
                shader = buildShader(*key, which);
            } catch (const std::exception &error) {
                fprintf(stderr, "[vesmer] The raster shader of key %016" PRIX64 " was not built: %s.\n", key->hash(),
                    error.what());
            }
            if (shader != nullptr && (shader->pipeline != nullptr || shader->plainPipeline != nullptr)) {
                std::lock_guard<std::mutex> shaderLock(m_shaderMutex);
                (highlightedKey ? m_highlighted : m_shaders)[key->hash()] = std::move(shader);
                storedKey = true;
            }
        } else if (coarse) {
            // A failed coarse pipeline stores nothing: its keys keep the ubershader.
            try {
                buildCoarse(*coarse);
            } catch (const std::exception &error) {
                fprintf(stderr,
                    "[vesmer] A coarse raster pipeline of cycle type %u, texels %u and plain %d was not built: %s.\n",
                    coarse->variant.cycleType, static_cast<uint32_t>(coarse->variant.texels),
                    int(coarse->variant.plain), error.what());
            }
        } else {
            // A failed variant stores nothing: its keys keep the ubershader.
            try {
                buildGeneral(*variant);
            } catch (const std::exception &error) {
                fprintf(stderr, "[vesmer] The general raster variant of other modes %08X %08X and flags %08X was not "
                                "built: %s.\n",
                    variant->omL, variant->omH, variant->flags, error.what());
            }
        }

        lock.lock();
        // Stored before the set's last pipeline, which is still queued or being built.
        if (storedKey && (!m_pendingCoarse.empty() || m_coarseBuilding)) {
            m_keysBuiltBeforeCoarseSet++;
        }
        if (coarse) {
            m_coarseBuilding = false;
            if (coarseBuildWaitsLocked()) {
                m_queueCondition.notify_one();
            }
        }
        std::erase(m_buildingThreadIds, threadId);
        m_buildsEnded++;
        if (m_buildingThreadIds.empty() || m_buildWaiters > 0) {
            m_idleCondition.notify_all();
        }
    }
}

} // namespace Vesmer
