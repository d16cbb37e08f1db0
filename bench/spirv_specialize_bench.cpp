// What a new shader key costs on Vulkan: parsing and specialising a large raster-like pixel
// shader (shaders/raster_heavy_ps.frag, built with glslc -O like the renderer's own modules) for
// the key, against the CPU driver's graphics-pipeline creation from the specialised module.
// The renderer's aim: the first is at most a fifth of the second ("ratio" below).
// BM_RasterKeysAgainstPipeline does the same with the renderer's own raster modules (parsed once,
// as the shader cache does) for keys like the ones its tests draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "cpu_driver.h"
#include "fh_paths.h"
#include "rhi/render_interface.h"
#include "shaders/descriptor_sets.h"
#include "shaders/embedded_shaders.h"
#include "shaders/pipeline_layout_builder.h"
#include "shaders/raster_shader.h"
#include "shaders/shader_description.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "shaders/spirv_shader.h"
#include "vulkan/vulkan_render_interface.h"

namespace {

using namespace Vesmer;
using Clock = std::chrono::steady_clock;

std::vector<uint32_t> readModule(const char *name) {
    const std::string path = std::string(FH_BENCH_SHADERS) + "/" + name + ".spv";
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + words.size() * 4, reinterpret_cast<char *>(words.data()));
    if (words.empty()) {
        fprintf(stderr, "missing shader module %s\n", path.c_str());
    }
    return words;
}

// Runs on the CPU driver alone, without its on-disk shader cache, so every pipeline is a first
// compilation like the one a new key meets.
void useCpuDriverUncached() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    useCpuDriver();
}

// Keys of varied combiners, cycle types, blenders, LOD, filtering and wrapping.
std::vector<ShaderDescription> makeKeys() {
    std::mt19937 random(0xB3A7C0DEu);
    std::vector<ShaderDescription> keys;
    for (int k = 0; k < 32; k++) {
        ShaderDescription key;
        key.ccL = 0xFC000000u | (random() & 0x00FFFFFFu);
        key.ccH = static_cast<uint32_t>(random());
        key.omL = static_cast<uint32_t>(random()) & 0xFFFF4003u;
        key.omH = (static_cast<uint32_t>(random()) & 0x000101C0u) | (uint32_t(k % 4) << 20);
        key.flags = static_cast<uint32_t>(random()) & 0x2007FF18u;
        keys.push_back(key);
    }
    return keys;
}

struct Setup {
    std::vector<uint32_t> pixelWords;
    std::vector<uint32_t> vertexWords;
    SpirvShader pixelModule;
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::vector<ShaderDescription> keys = makeKeys();
    bool ready = false;

    Setup() {
        pixelWords = readModule("raster_heavy_ps");
        vertexWords = readModule("raster_heavy_vs");
        if (pixelWords.empty() || vertexWords.empty() ||
            !pixelModule.parse(pixelWords.data(), pixelWords.size() * 4)) {
            return;
        }
        useCpuDriverUncached();
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (!device) {
            return;
        }
        const RenderDescriptorRange ranges[] = {
            {RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr},
            {RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
            {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 2, nullptr},
            {RenderDescriptorRangeType::SAMPLER, 1, 3, nullptr},
        };
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 4;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        layoutDesc.allowInputLayout = true;
        layout = device->createPipelineLayout(layoutDesc);
        vertexShader = device->createShader(vertexWords.data(), vertexWords.size() * 4, "main",
            RenderShaderFormat::SPIRV);
        ready = layout && vertexShader;
    }

    // The raster pipelines' vertex input: position, texture coordinate and colour buffers.
    std::unique_ptr<RenderPipeline> createPipeline(const RenderShader *pixelShader) const {
        static const RenderInputSlot slots[] = {{0, 16}, {1, 8}, {2, 16}};
        static const RenderInputElement elements[] = {
            {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
            {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
            {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
        };
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = pixelShader;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        desc.inputSlots = slots;
        desc.inputSlotsCount = 3;
        desc.inputElements = elements;
        desc.inputElementsCount = 3;
        return device->createGraphicsPipeline(desc);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// The five constants of a key, as the raster shaders number them.
void keyConstants(const ShaderDescription &key, SpirvSpecConstant (&constants)[5]) {
    const uint32_t values[5] = {key.omL, key.omH, key.ccL, key.ccH, key.flags};
    for (uint32_t id = 0; id < 5; id++) {
        constants[id].specId = id;
        constants[id].values.assign(1, values[id]);
    }
}

// Specialisation per key, either on a freshly parsed module (parse + specialise + compaction) or
// on the module parsed once, which is what the renderer's shader threads do.
void BM_Specialize(benchmark::State &state, bool parseEachKey) {
    Setup &s = setup();
    if (s.pixelWords.empty()) {
        state.SkipWithError("no shader module");
        return;
    }
    SpirvSpecConstant constants[5];
    std::vector<uint32_t> output;
    size_t k = 0;
    for (auto _ : state) {
        keyConstants(s.keys[k++ % s.keys.size()], constants);
        if (parseEachKey) {
            SpirvShader module;
            module.parse(s.pixelWords.data(), s.pixelWords.size() * 4);
            benchmark::DoNotOptimize(module.specialize(constants, 5, output, true));
        } else {
            benchmark::DoNotOptimize(s.pixelModule.specialize(constants, 5, output, true));
        }
    }
    state.counters["words_in"] = double(s.pixelWords.size());
    state.counters["words_out"] = double(output.size());
}
BENCHMARK_CAPTURE(BM_Specialize, parse_each_key, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Specialize, parsed_once, false)->Unit(benchmark::kMicrosecond);

// Specialisation and pipeline times of the iterations of one benchmark, timed together so that a
// loaded machine slows both alike.
struct KeyTimes {
    double specializeSeconds = 0.0;
    double pipelineSeconds = 0.0;

    void add(benchmark::State &state, Clock::time_point start, Clock::time_point specializedAt,
        Clock::time_point pipelineStart, Clock::time_point pipelineEnd) {
        const double first = std::chrono::duration<double>(specializedAt - start).count();
        const double second = std::chrono::duration<double>(pipelineEnd - pipelineStart).count();
        specializeSeconds += first;
        pipelineSeconds += second;
        state.SetIterationTime(first + second);
    }

    void report(benchmark::State &state) const {
        const double iterations = double(state.iterations());
        state.counters["specialize_ms"] = specializeSeconds * 1e3 / iterations;
        state.counters["pipeline_ms"] = pipelineSeconds * 1e3 / iterations;
        state.counters["ratio"] = pipelineSeconds > 0.0 ? specializeSeconds / pipelineSeconds : 0.0;
    }
};

// Per key: parse + specialise + compaction, then the driver's graphics pipeline from the result.
// Both are timed in the same iteration so that a loaded machine slows them alike.
void BM_SpecializeAgainstPipeline(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ready) {
        state.SkipWithError("no shader module or no Vulkan device");
        return;
    }
    SpirvSpecConstant constants[5];
    std::vector<uint32_t> output;
    KeyTimes times;
    size_t k = 0;
    for (auto _ : state) {
        keyConstants(s.keys[k++ % s.keys.size()], constants);
        const Clock::time_point start = Clock::now();
        SpirvShader module;
        module.parse(s.pixelWords.data(), s.pixelWords.size() * 4);
        const bool specialized = module.specialize(constants, 5, output, true);
        const Clock::time_point specializedAt = Clock::now();
        if (!specialized) {
            state.SkipWithError("specialisation failed");
            return;
        }
        std::unique_ptr<RenderShader> pixelShader =
            s.device->createShader(output.data(), output.size() * 4, "main", RenderShaderFormat::SPIRV);
        const Clock::time_point pipelineStart = Clock::now();
        std::unique_ptr<RenderPipeline> pipeline = s.createPipeline(pixelShader.get());
        const Clock::time_point pipelineEnd = Clock::now();
        if (!pipeline) {
            state.SkipWithError("pipeline creation failed");
            return;
        }
        times.add(state, start, specializedAt, pipelineStart, pipelineEnd);
    }
    times.report(state);
}
BENCHMARK(BM_SpecializeAgainstPipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(64);

// Keys like the ones the raster tests draw: one- and two-cycle combiners, fog and transparency
// blends, alpha compare, decal depth, copy mode, palettes from texture memory, wrap, filters,
// level of detail, flat shading, culling and four samples.
std::vector<ShaderDescription> rasterKeys() {
    const uint32_t texelShade[2] = {0xFC121824u, 0xFF33FFFFu};
    struct Row {
        uint32_t omL, omH, flags;
    };
    const Row rows[] = {
        {0, 0, 0x08020008u},
        {0, 0x00100000u, 0x0806200Cu},
        {0xC8004000u, 0, 0x08020008u},
        {0x00504000u, 0, 0x08020008u},
        {0x00000001u, 0, 0x08020008u},
        {0x00000003u, 0, 0x08020008u},
        {0x00001000u, 0, 0x08020008u},
        {0x00000C00u, 0, 0x08020008u},
        {0x00504030u, 0x00200000u, 0x08020008u},
        {0, 0x00008000u, 0x08020108u},
        {0, 0x0000C000u, 0x08020108u},
        {0, 0x00080000u, 0x08021208u},
        {0, 0x00002000u, 0x08020008u},
        {0, 0, 0x08020018u},
        {0, 0x00003000u, 0x08020008u},
        {0, 0x001D0000u, 0x1806000Cu},
        {0, 0, 0x08020000u},
        {0, 0, 0x0802000Cu},
        {0x00000C00u, 0, 0x88020008u},
    };
    std::vector<ShaderDescription> keys;
    for (const Row &row : rows) {
        ShaderDescription key;
        key.ccL = texelShade[0];
        key.ccH = texelShade[1];
        key.omL = row.omL;
        key.omH = row.omH;
        key.flags = row.flags;
        keys.push_back(key);
    }
    return keys;
}

// The renderer's raster modules and pipeline layout on the CPU driver.
struct RasterSetup {
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderPipelineLayout> layout;
    RasterSpirvModules modules;
    std::vector<ShaderDescription> keys = rasterKeys();
    bool ready = false;

    RasterSetup() {
        if (!RasterShader::parseSpirvModules(modules)) {
            return;
        }
        useCpuDriverUncached();
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (!device) {
            return;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(interface.get(), device.get())) {
            return;
        }
        RenderPipelineLayoutBuilder builder;
        builder.begin();
        builder.addPushConstant({0, 0, 0, sizeof(RasterParams), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL});
        builder.addDescriptorSet(FramebufferRendererDescriptorSet(library.get(), device->getCapabilities().raytracing));
        builder.addDescriptorSet(TextureArrayDescriptorSet(0));
        builder.addDescriptorSet(TextureArrayDescriptorSet(0));
        builder.addDescriptorSet(FramebufferDescriptorSet());
        builder.allowInputLayout();
        builder.end();
        layout = builder.create(device.get());
        ready = layout != nullptr;
    }
};

RasterSetup &rasterSetup() {
    static RasterSetup s;
    return s;
}

// Per key: specialising both raster modules (parsed once), then the key's pipeline from them.
void BM_RasterKeysAgainstPipeline(benchmark::State &state) {
    RasterSetup &s = rasterSetup();
    if (!s.ready) {
        state.SkipWithError("no raster modules or no Vulkan device");
        return;
    }
    SpirvSpecConstant constants[5];
    std::vector<uint32_t> vertexWords;
    std::vector<uint32_t> pixelWords;
    KeyTimes times;
    size_t k = 0;
    for (auto _ : state) {
        const ShaderDescription &key = s.keys[k++ % s.keys.size()];
        keyConstants(key, constants);
        const Clock::time_point start = Clock::now();
        const bool specialized =
            s.modules.modules[RasterSpirvModules::vertexRole(key)].specialize(constants, 5, vertexWords, true) &&
            s.modules.modules[RasterSpirvModules::pixelRole(key, 1)].specialize(constants, 5, pixelWords, true);
        const Clock::time_point specializedAt = Clock::now();
        if (!specialized) {
            state.SkipWithError("specialisation failed");
            return;
        }
        std::unique_ptr<RenderShader> vertexShader =
            s.device->createShader(vertexWords.data(), vertexWords.size() * 4, "VSMain", RenderShaderFormat::SPIRV);
        std::unique_ptr<RenderShader> pixelShader =
            s.device->createShader(pixelWords.data(), pixelWords.size() * 4, "PSMain", RenderShaderFormat::SPIRV);
        const Clock::time_point pipelineStart = Clock::now();
        std::unique_ptr<RenderPipeline> pipeline = RasterShader::createPipeline(RasterShader::pipelineRequest(key,
            s.device.get(), s.layout.get(), vertexShader.get(), pixelShader.get(), RenderMultisampling()));
        const Clock::time_point pipelineEnd = Clock::now();
        if (!pipeline) {
            state.SkipWithError("pipeline creation failed");
            return;
        }
        times.add(state, start, specializedAt, pipelineStart, pipelineEnd);
    }
    times.report(state);
}
BENCHMARK(BM_RasterKeysAgainstPipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(57);

} // namespace
