// What writing a 320×240 16-bit framebuffer back into RDRAM costs on the CPU driver, against a
// plain copy of the same 153,600 bytes from a GPU buffer to the host:
// - readback: the copy into the readback buffer, execute, wait, map and the console byte order
//   into RDRAM, against the plain copy (copy, execute, wait, map, memcpy);
// - write-back: the colour conversion pass, then the same readback, against a pass-through
//   dispatch of the same 40×30 groups followed by the plain copy.
// The renderer's aim: both ratios ("ratio" below) at most 3. Baseline and measured run in the
// same iteration so that a loaded machine slows them alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/rdram_view.h"
#include "cpu_driver.h"
#include "fh_paths.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "rhi/render_buffer_mapping.h"
#include "rhi/render_interface.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "vulkan/vulkan_render_interface.h"

namespace {

using namespace Vesmer;
using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint64_t Bytes = uint64_t(Width) * Height * 2;

std::vector<uint32_t> readModule(const char *name) {
    const std::string path = std::string(FH_BENCH_SHADERS) + "/" + name + ".spv";
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Setup {
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderTarget> target;
    Framebuffer framebuffer;
    std::vector<uint8_t> rdramBytes = std::vector<uint8_t>(1 << 20);
    std::unique_ptr<RDRAMView> rdram;
    // The plain copy and the pass-through pass.
    std::unique_ptr<RenderBuffer> gpuBuffer;
    std::unique_ptr<RenderBufferFormattedView> gpuView;
    std::unique_ptr<RenderBuffer> readbackBuffer;
    std::vector<uint8_t> host = std::vector<uint8_t>(Bytes);
    std::unique_ptr<RenderShader> passShader;
    std::unique_ptr<RenderPipeline> passPipeline;
    std::unique_ptr<FbWriteOutputDescriptorSet> passOutput;
    std::unique_ptr<FbWriteInputDescriptorSet> passInput;
    bool ready = false;

    Setup() {
        useCpuDriver();
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (device == nullptr) {
            return;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(interface.get(), device.get()) ||
            !library->setupMultisamplingShaders(interface.get(), device.get(), RenderMultisampling())) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        target = std::make_unique<RenderTarget>(0, RenderTarget::UsageColor, RenderMultisampling(), false);
        rdram = std::make_unique<RDRAMView>(rdramBytes.data(), rdramBytes.size());
        framebuffer.siz = 2;
        framebuffer.width = Width;
        framebuffer.height = Height;
        framebuffer.ditherCounts[3] = 1;
        if (!worker->isValid() || !target->resize(worker.get(), Width, Height)) {
            return;
        }

        gpuBuffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(
            Bytes, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
        readbackBuffer = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Bytes));
        const std::vector<uint32_t> words = readModule("fb_passthrough");
        if (gpuBuffer == nullptr || readbackBuffer == nullptr || words.empty()) {
            return;
        }
        gpuView = gpuBuffer->createBufferFormattedView(RenderFormat::R16_UINT);
        passShader = device->createShader(words.data(), words.size() * 4, "main", RenderShaderFormat::SPIRV);
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = library->fbWriteColor.pipelineLayout.get();
        desc.computeShader = passShader.get();
        passPipeline = device->createComputePipeline(desc);
        passOutput = std::make_unique<FbWriteOutputDescriptorSet>(device.get());
        passInput = std::make_unique<FbWriteInputDescriptorSet>(device.get());
        if (gpuView == nullptr || passPipeline == nullptr || !passOutput->isCreated() || !passInput->isCreated()) {
            return;
        }
        passOutput->get()->setBuffer(passOutput->gOutput, gpuBuffer.get(), 0, nullptr, gpuView.get());
        passInput->get()->setTexture(passInput->gInput, target->texture.get(), RenderTextureLayout::SHADER_READ,
            target->textureView.get());

        // One write-back first: the change record, the readback and their sets exist from here on.
        RenderCommandList *list = worker->commandList.get();
        list->begin();
        target->clearColorTarget(worker.get());
        framebuffer.recordTargetReadback(worker.get(), target.get(), Width, 0, Height, 0, 0, library.get());
        list->end();
        worker->execute();
        worker->wait();
        ready = framebuffer.writeReadbackToRAM(*rdram, Width, 0, Height);
        framebuffer.changes.reset();
        // Each path once, so that no timed iteration pays for first uses.
        if (ready) {
            plainCopy(false);
            plainCopy(true);
            readback();
            writeBack();
        }
    }

    void executeAndWait() {
        worker->commandList->end();
        worker->execute();
        worker->wait();
    }

    void copyToReadback(RenderBuffer *destination, RenderBuffer *source) {
        RenderCommandList *list = worker->commandList.get();
        const RenderBufferBarrier copy[] = {{source, RenderBufferAccess::READ},
                                            {destination, RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COPY, copy, 2, nullptr, 0);
        list->copyBufferRegion({destination, 0}, {source, 0}, Bytes);
    }

    // GPU buffer to host: copy, execute, wait, map, memcpy.
    void plainCopy(bool passThrough) {
        RenderCommandList *list = worker->commandList.get();
        list->begin();
        if (passThrough) {
            const RenderBufferBarrier output = {gpuBuffer.get(), RenderBufferAccess::WRITE};
            const RenderTextureBarrier input = {target->texture.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::COMPUTE, &output, 1, &input, 1);
            list->setPipeline(passPipeline.get());
            list->setComputePipelineLayout(library->fbWriteColor.pipelineLayout.get());
            const FbCommonCB constants = {{0, 0}, {Width, Height}, 0, 2, 3, 0, 0};
            list->setComputePushConstants(0, &constants);
            list->setComputeDescriptorSet(passOutput->get(), 0);
            list->setComputeDescriptorSet(passInput->get(), 1);
            list->dispatch(Width / 8, Height / 8, 1);
        }
        copyToReadback(readbackBuffer.get(), gpuBuffer.get());
        executeAndWait();
        RenderBufferMapping mapping(readbackBuffer.get());
        if (mapping) {
            std::memcpy(host.data(), mapping.data(), Bytes);
        }
        benchmark::DoNotOptimize(host.data());
    }

    // The framebuffer's own readback of its newest record: copy, execute, wait, map and the
    // console byte order into RDRAM.
    void readback() {
        FramebufferChanges &changes = framebuffer.changes;
        worker->commandList->begin();
        copyToReadback(changes.readbacks[0].buffer.get(), changes.records[changes.recordCount - 1].gpuBuffer.get());
        executeAndWait();
        changes.readbackCount = 1;
        changes.readbackCursor = 0;
        framebuffer.writeReadbackToRAM(*rdram, Width, 0, Height);
        benchmark::DoNotOptimize(rdramBytes.data());
    }

    // The whole write-back: conversion pass, copy, execute, wait, map, byte order into RDRAM.
    void writeBack() {
        worker->commandList->begin();
        framebuffer.recordTargetReadback(worker.get(), target.get(), Width, 0, Height, 0, 0, library.get());
        executeAndWait();
        framebuffer.writeReadbackToRAM(*rdram, Width, 0, Height);
        framebuffer.changes.reset();
        benchmark::DoNotOptimize(rdramBytes.data());
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_ReadbackAgainstPlainCopy(benchmark::State &state, bool withConversion) {
    Setup &s = setup();
    if (!s.ready) {
        state.SkipWithError("no Vulkan device or shader module");
        return;
    }
    double baseline = 0.0;
    double measured = 0.0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        s.plainCopy(withConversion);
        baseline += secondsSince(start);
        start = Clock::now();
        if (withConversion) {
            s.writeBack();
        } else {
            s.readback();
        }
        measured += secondsSince(start);
    }
    const double iterations = double(state.iterations());
    state.counters["baseline_ms"] = baseline / iterations * 1e3;
    state.counters["measured_ms"] = measured / iterations * 1e3;
    state.counters["ratio"] = measured / baseline;
}
BENCHMARK_CAPTURE(BM_ReadbackAgainstPlainCopy, readback, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadbackAgainstPlainCopy, write_back, true)->Unit(benchmark::kMillisecond);

} // namespace
