/*
 * Checks what applyFramePresets does to one frame of draws. A test fills a Frame with draws, world
 * transforms and preset libraries, calls run(), then reads the lights and materials the pass wrote
 * and the fields it set on the draws. Libraries must be filled before run(), because the pass
 * reads them during that call. The cases go from empty libraries, through frame-wide lights and
 * lights attached by a material, to the attribute bits that choose which material members are
 * taken over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/frame_presets.h"
#include "tools/presets.h"

namespace frame_presets_test {

using namespace Vesmer;

// ZModeDecal fills both bits of a two-bit field (0xC00), while the other two are single flags
// (0x10 and 0x20), so they can be combined with a plain OR.
constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5, ZModeDecal = 3u << 10;

// Both colours are white so that a tinted light comes out equal to the tint itself, and x alone
// tells the lights of a test apart.
LightDescription lightAt(float x, float radius) {
    LightDescription light;
    light.position = {x, 0.0f, 0.0f};
    light.attenuationRadius = radius;
    light.diffuseColor = {1.0f, 1.0f, 1.0f};
    light.specularColor = {1.0f, 1.0f, 1.0f};
    return light;
}

// One frame of draws, the world transforms they name and the lists the pass fills.
struct Frame {
    Workload workload;
    // Index 0 is the identity, so draws that name no other transform leave attached lights where
    // their preset puts them.
    std::vector<Matrix4> worldTransforms{Matrix4::identity()};
    std::vector<DrawCallTile> tiles;
    std::vector<LightDescription> lights;
    std::vector<DrawMaterial> materials;
    PresetLibraries libraries;

    Frame() {
        // addDraw looks up the current framebuffer pair, so one must exist before the first draw
        // is added.
        workload.reset(0);
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    }

    // The first draw opens a perspective group and later ones join it. The reference returned is
    // to the draw stored in the group, not to the local copy, so a test can still set its colours
    // before run().
    DrawCall& addDraw(uint32_t otherModeL, uint16_t worldIndex = 0) {
        FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
        if (pair.projectionGroupCount == 0) pair.addProjectionGroup(0, ProjectionGroup::Perspective);
        DrawCall draw;
        draw.otherModeL = otherModeL;
        draw.triangleCount = 1;
        // Stays 0 while the maximum varies, which shows the end of the range the pass uses: a draw
        // with worldIndex 1 is expected to move its lights by matrix 1, not by the identity at 0.
        draw.minWorldIndex = 0;
        draw.maxWorldIndex = worldIndex;
        draw.interpolationEnabled = false;  // the pass must set it
        pair.addDraw(draw);
        ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
        return group.draws[group.drawCount - 1];
    }

    // Walks pairs, then groups, then draws. The first test relies on this order matching that of
    // the material list, entry i belonging to draw i.
    std::vector<DrawCall*> draws() {
        std::vector<DrawCall*> all;
        for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
            FramebufferPair& pair = workload.framebufferPairs[p];
            for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
                for (uint32_t d = 0; d < pair.projectionGroups[g].drawCount; ++d) {
                    all.push_back(&pair.projectionGroups[g].draws[d]);
                }
            }
        }
        return all;
    }

    // Every draw gets the named material.
    PresetMaterial& materialForAll(const std::string& name) {
        // The draw call preset sets nothing but the material name, leaving its other fields at
        // their defaults. The material is created on first use and returned by reference for the
        // caller to fill in.
        PresetDrawCall all;
        all.materialPresetName = name;
        libraries.drawCalls.presets["all"] = all;
        return libraries.materials.presets[name];
    }

    void run() { applyFramePresets(libraries, workload, {worldTransforms, tiles, lights, materials}); }
};

TEST(FramePresets, EmptyLibrariesGiveEachDrawTheRenderersMaterial) {
    Frame frame;
    frame.addDraw(ZCompare | ZUpdate);
    frame.addDraw(ZModeDecal | ZCompare);
    // Neither compares nor updates depth, so it is expected to be fully self-lit and to belong to
    // no light group.
    frame.addDraw(0);
    frame.lights.push_back(lightAt(1.0f, 2.0f));
    frame.run();

    ASSERT_EQ(frame.materials.size(), 3u);
    EXPECT_EQ(frame.lights.size(), 1u) << "the light list is left as it was";
    // With no draw call presets to match, no key is worked out or kept for the draws.
    EXPECT_EQ(frame.libraries.drawCalls.cachedKeyCount(), 0u);

    const DrawMaterial& depth = frame.materials[0];
    EXPECT_EQ(depth.uvDetailScale, 1.0f);
    EXPECT_EQ(depth.reflectionFresnelFactor, 1.0f);
    EXPECT_EQ(depth.specularColor, (Float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(depth.specularExponent, 5.0f);
    EXPECT_EQ(depth.solidAlphaMultiplier, 1.0f);
    EXPECT_EQ(depth.shadowAlphaMultiplier, 1.0f);
    EXPECT_EQ(depth.shadowRayBias, 1.0f);
    EXPECT_EQ(depth.lightGroupMaskBits, 0xFFFFFFFFu);
    EXPECT_EQ(depth.selfLight, Float3{});
    EXPECT_EQ(depth.depthOrderBias, 0.0f);
    EXPECT_EQ(depth.enabledAttributes, 0u);

    const DrawMaterial& decal = frame.materials[1];
    // A decal draw gets 0.02 for both biases without a preset, where the plain depth draw has an
    // order bias of 0.
    EXPECT_EQ(decal.depthOrderBias, 0.02f);
    EXPECT_EQ(decal.depthDecalBias, 0.02f);
    EXPECT_EQ(decal.lightGroupMaskBits, 0xFFFFFFFFu);

    const DrawMaterial& screen = frame.materials[2];
    EXPECT_EQ(screen.selfLight, (Float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(screen.lightGroupMaskBits, 0u);
    EXPECT_EQ(screen.depthDecalBias, 0.0f);

    const std::vector<DrawCall*> draws = frame.draws();
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i]->material, frame.materials[i]) << "draw " << i;
        EXPECT_TRUE(draws[i]->interpolationEnabled) << "draw " << i;
    }
}

// Presets and lights are inserted out of order. Expected is A/x, b/a, b/z, since capital A sorts
// before small b, which gives x = 1, 2, 3. The positions 98 and 99 mark lights that must not
// appear.
TEST(FramePresets, EnabledLightsOfEnabledPresetsJoinTheFrameInNameOrder) {
    Frame frame;
    PresetLights& b = frame.libraries.lights.presets["b"];
    b.lights["z"].description = lightAt(3.0f, 1.0f);
    b.lights["a"].description = lightAt(2.0f, 1.0f);
    b.lights["off"].description = lightAt(99.0f, 1.0f);
    b.lights["off"].enabled = false;
    frame.libraries.lights.presets["A"].lights["x"].description = lightAt(1.0f, 1.0f);
    PresetLights& hidden = frame.libraries.lights.presets["hidden"];
    hidden.enabled = false;
    hidden.lights["x"].description = lightAt(98.0f, 1.0f);
    frame.run();
    ASSERT_EQ(frame.lights.size(), 3u);
    EXPECT_EQ(frame.lights[0].position.x, 1.0f);
    EXPECT_EQ(frame.lights[1].position.x, 2.0f);
    EXPECT_EQ(frame.lights[2].position.x, 3.0f);
}

TEST(FramePresets, AttachedLightsFollowTheDrawAndTheMaterial) {
    Frame frame;
    frame.worldTransforms.push_back(Matrix4::identity());
    // Row 3 holds the translation, so this moves the draw 100 along x.
    frame.worldTransforms[1][3][0] = 100.0f;
    DrawCall& draw = frame.addDraw(ZCompare, 1);
    draw.rdpParams.primColor[0] = 0.5f;
    draw.rdpParams.primColor[1] = 1.0f;
    draw.rdpParams.primColor[2] = 0.0f;
    draw.rdpParams.primColor[3] = 1.0f;

    PresetLights& lamps = frame.libraries.lights.presets["lamps"];
    lamps.enabled = false;  // a material attaches the lights of a disabled preset all the same
    lamps.lights["one"].description = lightAt(10.0f, 500.0f);

    PresetMaterial& material = frame.materialForAll("tinted");
    material.lightPresetName = "lamps";
    material.lightScale = 2.0f;
    material.lightPrimColorTint = 1.0f;
    frame.run();

    ASSERT_EQ(frame.lights.size(), 1u);
    const LightDescription& light = frame.lights[0];
    // The preset position is scaled before the draw's translation is added: 10 x 2 + 100 = 120.
    // The radius is scaled too, 500 x 2 = 1000, and a full tint turns white into the primary
    // colour.
    EXPECT_EQ(light.position, (Float3{120.0f, 0.0f, 0.0f}));
    EXPECT_EQ(light.attenuationRadius, 1000.0f);
    EXPECT_EQ(light.diffuseColor, (Float3{0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(light.specularColor, (Float3{0.5f, 1.0f, 0.0f}));
}

TEST(FramePresets, AlphaAttenuationAndEnvironmentTint) {
    Frame frame;
    DrawCall& draw = frame.addDraw(ZCompare);
    draw.rdpParams.primColor[3] = 0.5f;
    draw.rdpParams.envColor[0] = 0.0f;
    draw.rdpParams.envColor[1] = 1.0f;
    draw.rdpParams.envColor[2] = 1.0f;
    draw.rdpParams.envColor[3] = 0.0f;
    frame.libraries.lights.presets["lamps"].lights["one"].description = lightAt(0.0f, 400.0f);
    frame.libraries.lights.presets["lamps"].enabled = false;
    PresetMaterial& material = frame.materialForAll("m");
    material.lightPresetName = "lamps";
    material.lightPrimAlphaAttenuation = 1.0f;  // radius x 0.5
    material.lightEnvColorTint = 0.5f;          // red x 0.5
    material.lightEnvAlphaAttenuation = 0.25f;  // radius x 0.75
    frame.run();
    ASSERT_EQ(frame.lights.size(), 1u);
    // Both attenuations multiply: a strength s and an alpha a give 1 + (a - 1) x s, so 400 x 0.5 x
    // 0.75 = 150.
    EXPECT_FLOAT_EQ(frame.lights[0].attenuationRadius, 150.0f);
    EXPECT_EQ(frame.lights[0].diffuseColor, (Float3{0.5f, 1.0f, 1.0f}));
}

TEST(FramePresets, EachDrawGetsItsOwnAttachedLights) {
    Frame frame;
    frame.worldTransforms.push_back(Matrix4::identity());
    frame.worldTransforms[1][3][1] = 7.0f;
    frame.addDraw(ZCompare, 0);
    frame.addDraw(ZCompare, 1);
    frame.addDraw(ZCompare, 5);  // past the list: no translation
    PresetLights& lamps = frame.libraries.lights.presets["lamps"];
    lamps.lights["a"].description = lightAt(1.0f, 10.0f);
    lamps.lights["b"].description = lightAt(2.0f, 10.0f);
    lamps.lights["c"].description = lightAt(3.0f, 10.0f);
    // A disabled light stays out even when a material attaches its preset, unlike the preset's own
    // enabled flag, which is ignored there.
    lamps.lights["c"].enabled = false;
    lamps.enabled = false;  // so the frame-wide step adds none
    frame.materialForAll("m").lightPresetName = "lamps";
    frame.run();
    // Three draws with two enabled lights each. They are appended draw by draw, so entries 2 and 3
    // belong to the second draw and entry 5 is the last light of the third.
    ASSERT_EQ(frame.lights.size(), 6u);
    EXPECT_EQ(frame.lights[2].position, (Float3{1.0f, 7.0f, 0.0f}));
    EXPECT_EQ(frame.lights[3].position, (Float3{2.0f, 7.0f, 0.0f}));
    EXPECT_EQ(frame.lights[5].position, (Float3{2.0f, 0.0f, 0.0f}));
}

TEST(FramePresets, MaterialBitsChooseTheMembersAndLaterPresetsWin) {
    struct Row {
        uint32_t enabledAttributes;
        float depthDecalBias;
        float depthOrderBias;
    };
    const Row rows[] = {
        {DrawMaterial::DepthDecalBias, 0.7f, 0.0f},  // 0x40000: the decal bias alone
        {0x1000, 0.0f, 0.0f},                        // no member has 0x1000
        {DrawMaterial::DepthOrderBias, 0.0f, 0.9f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.enabledAttributes);
        Frame frame;
        // A plain depth draw starts with both biases at 0, so a nonzero result can only come from
        // the preset.
        frame.addDraw(ZCompare);
        PresetMaterial& material = frame.materialForAll("m");
        material.description.depthDecalBias = 0.7f;
        material.description.depthOrderBias = 0.9f;
        // No row sets the bit for this member, so 42 must never reach the frame's material.
        material.description.shadowRayBias = 42.0f;
        material.description.enabledAttributes = r.enabledAttributes;
        frame.run();
        ASSERT_EQ(frame.materials.size(), 1u);
        EXPECT_EQ(frame.materials[0].depthDecalBias, r.depthDecalBias);
        EXPECT_EQ(frame.materials[0].depthOrderBias, r.depthOrderBias);
        EXPECT_EQ(frame.materials[0].shadowRayBias, 1.0f) << "members without their bit keep the renderer's value";
        EXPECT_EQ(frame.materials[0].enabledAttributes, 0u) << "the bit set itself is not copied";
    }

    // Two matching presets: the later name's value stands; its interpolation
    // flag too, whatever its bits.
    Frame frame;
    frame.addDraw(ZCompare);
    PresetMaterial first;
    first.description.reflectionFactor = 0.25f;
    first.description.roughnessFactor = 0.5f;
    first.description.enabledAttributes = DrawMaterial::ReflectionFactor | DrawMaterial::RoughnessFactor;
    // Sets no roughness bit, so the 0.5 from the first preset has to survive while the reflection
    // factor goes from 0.25 to 0.75.
    PresetMaterial second;
    second.description.reflectionFactor = 0.75f;
    second.description.enabledAttributes = DrawMaterial::ReflectionFactor;
    second.interpolationEnabled = false;
    frame.libraries.materials.presets["first"] = first;
    frame.libraries.materials.presets["second"] = second;
    frame.libraries.drawCalls.presets["1"].materialPresetName = "first";
    frame.libraries.drawCalls.presets["2"].materialPresetName = "second";
    frame.run();
    EXPECT_EQ(frame.materials[0].reflectionFactor, 0.75f);
    EXPECT_EQ(frame.materials[0].roughnessFactor, 0.5f);
    EXPECT_FALSE(frame.draws()[0]->interpolationEnabled);
}

} // namespace
