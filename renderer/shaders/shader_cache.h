// Builds the specialised raster shaders in the background. Frame submission submits the key of
// every draw; each key is built once, on the "Vesmer Shader" threads, into a RasterShader. The
// framebuffer renderer asks for each draw's pipeline: the key's specialised one once it is
// stored, the matching ubershader variant until then, so no draw ever waits for a build and a
// draw switches to its own pipeline from the first frame recorded after the build. The cache's
// own builder makes a key's pipelines without the frame debugger's highlight when the key is
// submitted, and those with it only once a pair that highlights asks for the key, in a build
// after the waiting keys and general variants: that pair draws the key as if it were not built
// until then.
//
// Until then a draw takes the general variant of the ubershader for its key's other modes and
// flags (shaders/raster_general_variant.h) where that is built: each submitted key also asks for
// its variant, which the shader threads build when no key is waiting, once per variant. A later
// key that differs only in its combiner is drawn with it from its first frame. Only the cache's
// own SPIR-V builder makes variants.
//
// Where neither is built, a draw takes the coarse variant of its cycle type, texels and
// plainness (shaders/raster_general_variant.h): setup queues every pipeline of them, and one
// shader thread at a time builds them, one pipeline per turn (with a single thread, taking turns
// with the keys and general variants), so that a key of modes and flags never seen before draws
// on one from its first frame once its pipeline is built, while no key waits for all of them and
// whoever waits for the builds in progress waits for one pipeline at most. Only the cache's own
// SPIR-V builder makes them, unless setCoarseVariants turned them off.
//
// Threads. submit (the interpreting thread) and lookup / rasterPipeline (the recording threads)
// never wait for a build (rasterPipeline may queue one). Three locks, never held together: one
// for the submitted keys, one for the queue and the shader threads' state, one for the finished
// shaders. setup, waitForIdle,
// reset and destruction come from the application's thread while no draw is recorded; setup
// waits for builds in progress before it replaces what they read.
//
// Priority. The shader threads build at the renderer's lowest level, which a busy machine
// hardly runs. Whoever waits for the builds in progress (setup, waitForIdle, destruction) first
// lifts the threads that build to its own level: otherwise it would wait at that lowest level
// itself, and quitting the program under load would wait minutes on a build nobody needs. Each
// build starts at the lowest level again, unless someone waits in waitUntil: then it starts at
// that waiter's level. Where lifting needs privileges the system refuses, the builds keep the
// lowest level.
#pragma once

#include "shaders/raster_general_variant.h"
#include "shaders/raster_shader.h"
#include "shaders/raster_ubershader.h"
#include "shaders/shader_compiler.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vesmer {

class ShaderLibrary;

// How many shader threads and ubershader pipeline threads a machine gets, from its hardware
// thread count (0, when the platform does not know it, counts as 1).
struct ShaderThreadCounts {
    uint32_t shaderThreads = 1;   // half the hardware threads, at least one
    uint32_t pipelineThreads = 1; // all but two from four hardware threads on, else one

    static ShaderThreadCounts forHardwareThreads(uint32_t hardwareThreads);
    // For the machine this runs on.
    static ShaderThreadCounts forThisMachine();
};

// Builds the shader of one key on a shader thread; none when it failed (it says why). The
// cache's own builder specialises the raster modules with the state of the last setup.
using RasterShaderBuilder = std::function<std::unique_ptr<RasterShader>(const ShaderDescription &key)>;

class ShaderCache {
public:
    // Starts the shader threads, which build nothing before setup gives them a device.
    // `builder` replaces the cache's own (tests).
    ShaderCache(uint32_t threadCount, uint32_t pipelineThreadCount, RasterShaderBuilder builder = {});
    // Stops every thread: each finishes at most the key it holds.
    ~ShaderCache();
    ShaderCache(const ShaderCache &) = delete;
    ShaderCache &operator=(const ShaderCache &) = delete;

    // Makes a new ubershader for `multisampling` (the previous one goes once its threads are
    // joined) and, for SPIR-V, parses the raster modules again. Queued keys are built from now
    // on; a module that does not parse leaves every key unbuilt, drawn by the ubershader.
    void setup(RenderDevice *device, RenderShaderFormat format, const ShaderLibrary *library,
        const RenderMultisampling &multisampling);

    // Whether the next setups queue the coarse variants (on unless turned off).
    void setCoarseVariants(bool enabled) { m_coarseEnabled = enabled; }

    // Queues a key not submitted since the last reset, and its general variant when no key
    // asked for it since then.
    void submit(const ShaderDescription &key);
    // The finished shader of the key's hash, or none (not submitted, not built yet, or failed):
    // from the cache's own builder with its plain pipelines alone. Valid until the next reset.
    const RasterShader *lookup(const ShaderDescription &key) const;
    // The key's shader with its pipelines with the highlight, once built, or none. Valid until
    // the next reset.
    const RasterShader *lookupHighlighted(const ShaderDescription &key) const;
    RasterUbershader *getUbershader() const { return m_ubershader.get(); }
    // The general variant of the key's other modes and flags, once built, or none. Valid until
    // the next reset.
    const RasterGeneralPipelines *lookupGeneral(const ShaderDescription &key) const;
    // The pipeline a draw of `key` is drawn with: its specialised one once built, else its
    // general variant once built, else its coarse variant once built, else the ubershader variant
    // for the same depth and alpha options; a framebuffer pair that asks for ubershaders only
    // takes the last. `highlights` false (a pair without highlighted draws) takes the specialised
    // pipeline without the highlight's code; true takes the one with it, and asks for its build
    // the first time. Needs the ubershader's pipelines created.
    const RenderPipeline *rasterPipeline(const ShaderDescription &key, bool ubershadersOnly = false,
        bool highlights = true) const;
    // rasterPipeline, and from the same look-up the one for framebuffers without a depth image:
    // none on the ubershader or for a key that needs depth.
    using RasterPipelines = RasterPipelinePair;
    RasterPipelines rasterPipelines(const ShaderDescription &key, bool ubershadersOnly = false,
        bool highlights = true) const;
    // The key's pipelines of its coarse variant, once built, or none. Valid until the next setup.
    RasterPipelines lookupCoarse(const ShaderDescription &key) const;

    // Waits until `built` holds, asked now and again after every build that ends, while every
    // build runs at the caller's level; false when `limit` passes first. For a caller that needs
    // a given key or variant built, such as a test of what draws with it. `built` runs with none
    // of the cache's locks held, so it may look builds up.
    bool waitUntil(const std::function<bool()> &built, std::chrono::milliseconds limit);
    // Drops the queued keys and general variants (they stay submitted) and waits until nothing
    // is being built. Coarse variants still queued stay queued: they serve every later key.
    void waitForIdle();
    // Forgets every finished shader and general variant and every submitted key, so keys are
    // built again. The coarse variants, made for no key, stay.
    void reset();
    uint32_t shaderCount() const;
    uint32_t generalCount() const;
    // Coarse variants with every pipeline built.
    uint32_t coarseCount() const;
    // Keys queued and not taken by a shader thread yet.
    uint32_t pendingCount() const;
    // Key builds stored while pipelines of the coarse set were still queued or being built: the
    // order of events that shows keys do not wait for the set.
    uint32_t keysBuiltBeforeCoarseSet() const;

    uint32_t threadCount() const { return static_cast<uint32_t>(m_threads.size()); }

private:
    void shaderThreadLoop();
    // With m_queueMutex held, before a wait for the builds in progress.
    void liftBuildingThreadsLocked();
    std::unique_ptr<RasterShader> buildShader(const ShaderDescription &key, RasterShader::Pipelines which);
    void buildGeneral(const RasterGeneralVariant &variant);
    // One pipeline of a coarse variant.
    struct CoarseBuild {
        RasterCoarseVariant variant;
        uint32_t state = 0;
    };
    void buildCoarse(const CoarseBuild &build);
    // Queues the build of a submitted key's pipelines with the highlight, once until reset.
    void requestHighlights(const ShaderDescription &key) const;
    bool coarseBuildWaitsLocked() const { return !m_pendingCoarse.empty() && !m_coarseBuilding; }

    RasterShaderBuilder m_builder;
    uint32_t m_pipelineThreadCount;
    ShaderCompiler m_compiler;

    // What builds read; written by setup while no build runs.
    RenderDevice *m_device = nullptr;
    RenderShaderFormat m_format = RenderShaderFormat::UNKNOWN;
    RenderMultisampling m_multisampling;
    bool m_usesHDR = false;
    bool m_coarseEnabled = true;
    std::unique_ptr<RasterUbershader> m_ubershader;
    RasterSpirvModules m_rasterSpirv;
    // The ubershader's vertex shader and the pixel modules the general variants are made of;
    // none without the cache's own SPIR-V builder.
    std::unique_ptr<RenderShader> m_generalVertexShader;
    RasterGeneralModules m_generalModules;

    mutable std::mutex m_submitMutex;
    std::unordered_set<uint64_t> m_submittedKeys;
    std::unordered_set<uint64_t> m_requestedGeneral; // variant hashes
    mutable std::unordered_set<uint64_t> m_requestedHighlights; // key hashes

    mutable std::mutex m_queueMutex;
    std::deque<ShaderDescription> m_pendingKeys;
    mutable std::deque<ShaderDescription> m_pendingHighlights; // keys a pair that highlights asked for
    std::deque<RasterGeneralVariant> m_pendingGeneral; // built when no key waits
    std::deque<CoarseBuild> m_pendingCoarse; // one thread at a time, taking turns on a single one
    bool m_coarseBuilding = false;
    uint32_t m_idleWaiters = 0; // waitForIdle calls waiting: no thread takes a build meanwhile
    uint32_t m_buildWaiters = 0; // waitUntil calls waiting: builds start at their level
    int m_buildWaiterNice = 0;   // the highest of their levels (the lowest nice value)
    uint64_t m_buildsEnded = 0;  // builds of any kind that ended, for waitUntil
    bool m_coarseTookLastTurn = false;
    uint32_t m_keysBuiltBeforeCoarseSet = 0;
    // The pixel shader of the coarse variant built last; only the thread building coarse
    // pipelines touches it, and setup while none builds.
    std::unique_ptr<RenderShader> m_coarsePixelShader;
    RasterCoarseVariant m_coarsePixelShaderVariant;
    std::vector<int> m_buildingThreadIds; // the system's ids of the threads building a key or variant
    bool m_ready = false;         // setup gave what builds need
    bool m_stopping = false;
    mutable std::condition_variable m_queueCondition; // shader threads wait for work
    std::condition_variable m_idleCondition;  // waitForIdle, setup and waitUntil wait for builds to end

    mutable std::mutex m_shaderMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> m_shaders;
    // The pipelines with the highlight of the keys in m_shaders that were built without them.
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> m_highlighted;
    std::unordered_map<uint64_t, std::unique_ptr<RasterGeneralPipelines>> m_general; // by variant hash
    std::array<std::unique_ptr<RasterCoarsePipelines>, RasterCoarseVariant::IndexCount> m_coarse; // by index

    std::vector<std::thread> m_threads;
};

} // namespace Vesmer
