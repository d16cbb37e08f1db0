// The per-frame record work of frame submission: refilling a reused workload,
// the preset pass over its draws, and transform interpolation per presented
// frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "workload/workload.h"
#include "display_list/frame_presets.h"
#include "tools/presets.h"
#include "common/transform_match.h"

namespace {

using namespace Vesmer;

constexpr uint32_t Pairs = 4, GroupsPerPair = 10, DrawsPerGroup = 50;  // 2000 draws

// Starts with a reset, so one workload can be refilled repeatedly and holds the same 2000 draws
// each time.
void fillWorkload(Workload& workload) {
    workload.reset(1);
    for (uint32_t p = 0; p < Pairs; ++p) {
        workload.addFramebufferPair(0x100000 + p * 0x40000, 0, 2, 320, 0x300000);
        // Looked up again after each pair is added, because growing the array could move its
        // elements and leave an older reference dangling.
        FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
        for (uint32_t g = 0; g < GroupsPerPair; ++g) {
            pair.addProjectionGroup(g, ProjectionGroup::Perspective);
            for (uint32_t d = 0; d < DrawsPerGroup; ++d) {
                DrawCall draw;
                draw.triangleCount = 12;
                // Cycles through 0 to 15, which must stay within the 16 world transforms that
                // runPresetPass supplies.
                draw.maxWorldIndex = static_cast<uint16_t>(d % 16);
                // The addition carries out of the low word: d % 32 = 0 keeps 0x00FC1234FFFFFFFF,
                // while 1 gives 0x00FC123500000000 and 31 gives 0x00FC12350000001E.
                draw.combine = 0x00FC1234FFFFFFFFull + (d % 32);  // 32 distinct keys
                draw.otherModeL = 0x00550030;
                pair.addDraw(draw);
            }
        }
    }
}

void BM_WorkloadRefill(benchmark::State& state) {
    Workload workload;
    // Filled once before timing, so the loop measures refills of a used workload and not the first
    // fill.
    fillWorkload(workload);
    for (auto _ : state) {
        fillWorkload(workload);
        benchmark::DoNotOptimize(workload.framebufferPairs.data());
    }
    state.SetItemsProcessed(state.iterations() * Pairs * GroupsPerPair * DrawsPerGroup);
}
BENCHMARK(BM_WorkloadRefill);

// The workload is filled once and the libraries are passed by reference, so every iteration sees
// the same draws and any state the pass leaves in the libraries carries over.
void runPresetPass(benchmark::State& state, PresetLibraries& libraries) {
    Workload workload;
    fillWorkload(workload);
    std::vector<Matrix4> worldTransforms(16, Matrix4::identity());
    std::vector<DrawCallTile> tiles;
    std::vector<LightDescription> lights;
    std::vector<DrawMaterial> materials;
    for (auto _ : state) {
        // Clearing empties the output lists but keeps their capacity, so later iterations need not
        // allocate that storage again.
        lights.clear();
        materials.clear();
        applyFramePresets(libraries, workload, {worldTransforms, tiles, lights, materials});
        benchmark::DoNotOptimize(materials.data());
    }
    state.SetItemsProcessed(state.iterations() * Pairs * GroupsPerPair * DrawsPerGroup);
}

void BM_PresetPassEmptyLibraries(benchmark::State& state) {
    PresetLibraries libraries;
    runPresetPass(state, libraries);
}
BENCHMARK(BM_PresetPassEmptyLibraries);

void BM_PresetPassWarmCache(benchmark::State& state) {
    PresetLibraries libraries;
    for (int i = 0; i < 8; ++i) {
        PresetMaterial& material = libraries.materials.presets["material" + std::to_string(i)];
        material.description.enabledAttributes = DrawMaterial::ReflectionFactor;
        material.description.reflectionFactor = 0.1f * static_cast<float>(i);
        PresetDrawCall& preset = libraries.drawCalls.presets["preset" + std::to_string(i)];
        preset.materialPresetName = "material" + std::to_string(i);
        preset.mask.attribute = DrawCallMask::Combine;
        // Even i gives 0xFFFFFFFF and odd i gives 0xFFFFFFFE, so the eight presets share two key
        // values, four presets to each.
        preset.key.combineL = 0xFFFFFFFFu - static_cast<uint32_t>(i % 2);
    }
    runPresetPass(state, libraries);
}
BENCHMARK(BM_PresetPassWarmCache);

void BM_InterpolateTransformDecomposed(benchmark::State& state) {
    Matrix4 previous = Matrix4::identity();
    Matrix4 current = Matrix4::identity();
    // Builds a 0.3 radian rotation about the Y axis, with a translation of 5 along X in the last
    // row.
    current[0][0] = std::cos(0.3f);
    current[0][2] = std::sin(0.3f);
    current[2][0] = -std::sin(0.3f);
    current[2][2] = std::cos(0.3f);
    current[3][0] = 5.0f;
    TransformMatch match;
    // Stored oldest first, so the current transform is the latest snapshot.
    match.snapshots.store(previous, true);
    match.snapshots.store(current, true);
    match.interpolateTranslation = match.interpolateRotation = match.interpolateScale = true;
    float weight = 0.0f;
    for (auto _ : state) {
        // Steps through 0.125, 0.25 and so on to 1.0, then wraps to 0. Eighths are exact in binary
        // floating point, so the weight reaches exactly 1.0 and never passes it.
        weight = weight >= 1.0f ? 0.0f : weight + 0.125f;
        benchmark::DoNotOptimize(interpolateTransform(match, weight, previous, current, true));
    }
}
BENCHMARK(BM_InterpolateTransformDecomposed);

} // namespace
