// Projection groups: their reused draw and light lists, the console lights their lit draws
// gather, the light estimated from them, and the renderer state's wiring of both.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace projection_group_lights_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::Float3;
using Vesmer::LightDescription;
using Vesmer::ProjectionGroup;

// Geometry mode bits that record() puts into its display list.
constexpr uint32_t Lighting = 0x00020000;
constexpr uint32_t PointLighting = 0x00400000;

// The tolerance grows with the expected value: 0.0001 around 0, about 0.1 around 1000. One helper
// thus serves both colours and positions.
void expectNear(const Float3& got, const Float3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f * (1.0f + std::fabs(want.x)));
    EXPECT_NEAR(got.y, want.y, 1e-4f * (1.0f + std::fabs(want.y)));
    EXPECT_NEAR(got.z, want.z, 1e-4f * (1.0f + std::fabs(want.z)));
}

// Groups over the light slots of a kit renderer state.
class GroupLightTest : public ::testing::Test {
protected:
    // One console light record in an RSP slot: colour, point-light marker, direction bytes.
    void setSlot(uint32_t slot, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t marker = 0) {
        uint8_t* record = harness->rsp().lights[slot];
        // The colour is stored twice, the marker is the fourth byte and the direction starts at
        // byte 8. Negative components keep their two's complement bits, so -127 becomes 0x81.
        const uint8_t bytes[16] = {r, g, b, marker, r, g, b, 0, uint8_t(x), uint8_t(y), uint8_t(z), 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < 16; ++i) {
            // The bytes of each 32-bit word are stored in reverse: red, byte 0, goes to offset 3,
            // and the direction's x, byte 8, to offset 11.
            record[i ^ 3] = bytes[i];
        }
    }

    const Vesmer::RendererState& state() { return harness->state; }

    // Has to be declared before the harness, which is built on it and must be destroyed first.
    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness = RendererHarness::withF3DEX2(memory);
    // Belongs to no workload; the tests feed it slot by slot, without a display list.
    ProjectionGroup group;
};

TEST_F(GroupLightTest, WithoutWeightedLightsTheDefaultLightIsEstimated) {
    const float length = std::sqrt(0.5f * 0.5f + 1.0f);
    // The first pass estimates from an empty accumulation, the second from one holding a single
    // black light. Both must give the same default light.
    for (int blackLights = 0; blackLights < 2; ++blackLights) {
        SCOPED_TRACE(blackLights);
        if (blackLights != 0) {
            // A black light adds an entry of weight 0, which never counts.
            setSlot(0, 0, 0, 0, 0, 127, 0);
            group.accumulateLight(state(), 0, false);
            ASSERT_EQ(group.lightAccumulation.lights.size(), 1u);
            EXPECT_EQ(group.lightAccumulation.lights[0].weight, 0.0f);
        }
        // The arguments are the intensity and the distance. The default direction (0.5, 1, 0) has
        // length 1.118, so the position is about (447, 894, 0), while the direction itself is
        // returned unnormalised.
        const LightDescription light = group.estimateLight(2.0f, 1000.0f);
        expectNear(light.position, {0.5f / length * 1000.0f, 1.0f / length * 1000.0f, 0.0f});
        expectNear(light.direction, {0.5f, 1.0f, 0.0f});
        expectNear(light.diffuseColor, {1.6f, 1.4f, 1.2f});
        expectNear(light.specularColor, {0.8f, 0.7f, 0.6f});
        EXPECT_EQ(light.attenuationRadius, 1e11f);
        EXPECT_FLOAT_EQ(light.pointRadius, 10.0f);
        EXPECT_EQ(light.spotFalloffCosine, 1.0f);
        EXPECT_EQ(light.spotMaxCosine, 1.0f);
        EXPECT_EQ(light.shadowOffset, 0.0f);
        EXPECT_EQ(light.attenuationExponent, 1.0f);
        EXPECT_EQ(light.flickerIntensity, 0.0f);
        EXPECT_EQ(light.groupBits, 1u);
    }
}

TEST_F(GroupLightTest, LightsOfOneDirectionMergeByWeight) {
    // Red and blue share a direction and weigh 1 each, so their merged entry of weight 2 beats the
    // grey light.
    setSlot(0, 255, 0, 0, 0, -127, 0);
    setSlot(1, 0, 0, 255, 0, -127, 0);
    setSlot(2, 128, 128, 128, 127, 0, 0);  // weight 3 x (128/255)^2, about 0.76
    for (uint32_t slot = 0; slot < 3; ++slot) {
        group.accumulateLight(state(), slot, false);
    }
    ASSERT_EQ(group.lightAccumulation.lights.size(), 2u);
    const Vesmer::LightAccumulation& merged = group.lightAccumulation.lights[0];
    EXPECT_EQ(merged.weight, 2.0f);
    expectNear(merged.direction, {0.0f, -1.0f, 0.0f});
    // The sum holds each colour times its own weight: 1 x red plus 1 x blue.
    expectNear(merged.weightedColor, {1.0f, 0.0f, 1.0f});

    // Dividing (1, 0, 1) by the weight 2 gives the diffuse colour (0.5, 0, 0.5) at intensity 1.
    // The position is the direction carried out to the distance of 500.
    const LightDescription light = group.estimateLight(1.0f, 500.0f);
    expectNear(light.diffuseColor, {0.5f, 0.0f, 0.5f});
    expectNear(light.direction, {0.0f, -1.0f, 0.0f});
    expectNear(light.position, {0.0f, -500.0f, 0.0f});
}

TEST_F(GroupLightTest, OfEqualWeightsTheFirstDirectionWins) {
    // Pure green and pure red both weigh 1 and point along different axes, so they stay separate
    // entries and only their order can decide.
    setSlot(0, 0, 255, 0, 64, 0, 0);
    setSlot(1, 255, 0, 0, 0, 0, 64);
    group.accumulateLight(state(), 0, false);
    group.accumulateLight(state(), 1, false);
    const LightDescription light = group.estimateLight(1.0f, 100.0f);
    expectNear(light.diffuseColor, {0.0f, 1.0f, 0.0f});
    // The position does use the normalised direction: x is the full 100, not 100 x 64/127.
    expectNear(light.position, {100.0f, 0.0f, 0.0f});
    // The direction is kept as the bytes give it, not normalised.
    expectNear(light.direction, {64.0f / 127.0f, 0.0f, 0.0f});
}

TEST_F(GroupLightTest, ALitLightWithoutDirectionTakesTheDefaultDirection) {
    // Normalising a zero direction would divide by zero and put NaN into the position, so the
    // position falls back to the default direction. The colour still comes from the light itself.
    setSlot(0, 255, 255, 0, 0, 0, 0);
    group.accumulateLight(state(), 0, false);
    const LightDescription light = group.estimateLight(1.0f, 1000.0f);
    EXPECT_FALSE(std::isnan(light.position.x) || std::isnan(light.position.y) || std::isnan(light.position.z));
    const float length = std::sqrt(0.5f * 0.5f + 1.0f);
    expectNear(light.position, {0.5f / length * 1000.0f, 1.0f / length * 1000.0f, 0.0f});
    expectNear(light.diffuseColor, {1.0f, 1.0f, 0.0f});
}

TEST_F(GroupLightTest, PointLightsAreLeftOutOnlyInPositionalMode) {
    // The last argument, a nonzero marker, makes this a point light. The flag passed to
    // accumulateLight then decides: true skips the record, false takes it like a directional one.
    setSlot(0, 255, 255, 255, 10, 20, 30, 8);
    group.accumulateLight(state(), 0, true);
    EXPECT_TRUE(group.lightAccumulation.lights.empty());
    group.accumulateLight(state(), 0, false);
    EXPECT_EQ(group.lightAccumulation.lights.size(), 1u);
    // Slots past the RSP's eight change nothing.
    group.accumulateLight(state(), Vesmer::RSP::LightSlots, false);
    group.accumulateAmbient(state(), Vesmer::RSP::LightSlots);
    EXPECT_EQ(group.lightAccumulation.lights.size(), 1u);
    EXPECT_EQ(group.lightAccumulation.ambientCount, 0u);
}

TEST_F(GroupLightTest, AmbientColoursAverageAndResetEmptiesEverything) {
    // With nothing gathered the average is zero rather than 0 / 0.
    expectNear(group.averageAmbient(1.0f), {0.0f, 0.0f, 0.0f});
    setSlot(1, 255, 0, 51, 0, 0, 0);
    setSlot(2, 0, 102, 153, 0, 0, 0);
    group.accumulateAmbient(state(), 1);
    group.accumulateAmbient(state(), 2);
    EXPECT_EQ(group.lightAccumulation.ambientCount, 2u);
    // The sum is (1, 0.4, 0.8), as blue adds 51/255 and 153/255. Halved for two colours and
    // multiplied by the intensity 2, it comes out unchanged.
    expectNear(group.averageAmbient(2.0f), {1.0f, 0.4f, 0.8f});

    // Puts something into the light list, the edited list and the type, so that the checks after
    // reset() do not pass on members that were empty anyway.
    setSlot(0, 255, 0, 0, 1, 2, 3);
    group.accumulateLight(state(), 0, false);
    group.lightAccumulation.edited.push_back({});
    group.type = ProjectionGroup::Perspective;
    group.reset();
    EXPECT_TRUE(group.lightAccumulation.lights.empty());
    EXPECT_TRUE(group.lightAccumulation.edited.empty());
    EXPECT_EQ(group.lightAccumulation.ambientCount, 0u);
    expectNear(group.lightAccumulation.ambientSum, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(group.type, 0u);
}

// --- The group's reused lists ------------------------------------------------------------------

TEST(ProjectionGroupLists, ListsGrowToTwiceTheNeedAndSurviveReset) {
    ProjectionGroup group;
    Vesmer::DrawCall draw;
    draw.scissor.set(40, 40, 400, 200);
    // A full list grows to twice the count it then needs: the 1st entry gives 2, the 3rd gives 6
    // and the 7th gives 14. Additions in between must not reallocate.
    const size_t capacities[] = {2, 2, 6, 6, 6, 6, 14};
    for (uint32_t n = 1; n <= 7; ++n) {
        draw.drawIndex = n;
        group.addDraw(draw);
        LightDescription light;
        light.groupBits = n;
        group.addLight(light);
        SCOPED_TRACE(n);
        EXPECT_EQ(group.draws.capacity(), capacities[n - 1]);
        EXPECT_EQ(group.groupLights.capacity(), capacities[n - 1]);
        EXPECT_EQ(group.draws[n - 1].drawIndex, n);
        EXPECT_EQ(group.groupLights[n - 1].groupBits, n);
    }
    // Kept to show by address that reset() does not free the list. It sets the counts to zero, so
    // drawCount and lightCount, not the storage, tell which entries are in use.
    const Vesmer::DrawCall* storage = group.draws.data();
    group.reset();
    EXPECT_EQ(group.drawCount, 0u);
    EXPECT_EQ(group.lightCount, 0u);
    EXPECT_TRUE(group.groupScissor.isNull());
    // The storage stays for the next frame.
    group.addDraw(draw);
    EXPECT_EQ(group.draws.data(), storage);
    EXPECT_EQ(group.drawCount, 1u);
}

TEST(ProjectionGroupLists, NullRectanglesLeaveTheGroupRectangleEmpty) {
    ProjectionGroup group;
    Vesmer::DrawCall draw;
    draw.scissor.set(100, 100, 20, 20);  // inverted: null
    group.addDraw(draw);
    // These extremes are the neutral start for a union by minimum and maximum: the first real
    // rectangle replaces them whole. A null rectangle must not disturb them.
    EXPECT_EQ(group.groupScissor.ulx, INT32_MAX);
    EXPECT_EQ(group.groupScissor.uly, INT32_MAX);
    EXPECT_EQ(group.groupScissor.lrx, INT32_MIN);
    EXPECT_EQ(group.groupScissor.lry, INT32_MIN);
    draw.scissor.set(4, 8, 40, 80);
    group.addDraw(draw);
    draw.scissor.set(0, 12, 20, 100);
    group.addDraw(draw);
    // The union takes the smaller upper left and the larger lower right of (4, 8, 40, 80) and (0,
    // 12, 20, 100).
    EXPECT_EQ(describeRect(group.groupScissor), describeRect(Vesmer::SubpixelRect(0, 8, 40, 100)));
}

TEST(ProjectionGroupLists, OnlyPerspectiveAndOrthographicGroupsCarryAProjection) {
    // Type 0 is what reset() leaves behind, so a group without a type carries no projection
    // either.
    const std::pair<uint32_t, bool> rows[] = {{0, false},
                                              {ProjectionGroup::Perspective, true},
                                              {ProjectionGroup::Orthographic, true},
                                              {ProjectionGroup::Rectangle, false},
                                              {ProjectionGroup::Triangle, false}};
    for (const auto& [type, carries] : rows) {
        SCOPED_TRACE(type);
        ProjectionGroup group;
        group.type = type;
        EXPECT_EQ(group.hasProjectionMatrix(), carries);
    }
}

// --- The renderer state's wiring ---------------------------------------------------------------

constexpr uint32_t Data = 0x100000;  // segment 6
// The top byte selects segment 6, which the list points at Data, so Segmented + 0x100 is address
// 0x100100.
constexpr uint32_t Segmented = 0x06000000;
// Lies behind the matrices, viewport and vertices that the list reads from Data. The light
// commands take this plain address, not a segmented one.
constexpr uint32_t LightsAt = Data + 0x200;
constexpr uint32_t ListAt = 0x1000;

// A lit quad in a perspective group and a fill rectangle in a rectangle group, the quad lit
// by two directional lights (slots 0 and 1) and the ambient one (slot 2).
class LightWiringTest : public ::testing::Test {
protected:
    // Builds a new harness on each call, so nothing carries over from an earlier one, and
    // references into its frames end here. The lights must be in memory before the call, and the
    // frame is left unsubmitted so that a test can still change settings.
    void record(uint32_t geometryMode, const Vesmer::GBIDescriptor& flags = {}) {
        harness = RendererHarness::withFamilies(memory, Vesmer::GBIFamily::F3DEX2, flags);
        writeQuadScene(memory, Data);
        // The light records are 16 bytes apart. numLights counts the two directional ones; the
        // ambient one follows them in slot 2.
        DisplayListBuilder list(memory, ListAt);
        list << f3dex2::segment(6, Data) << rdp::setColorImage(0, 2, 320, 0x180000)
             << rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240) << f3dex2::geometryMode(0xFFFFFFFF, geometryMode)
             << f3dex2::mtx(Segmented, f3dex2::MtxLoad | f3dex2::MtxNoPush)
             << f3dex2::mtx(Segmented + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection)
             << f3dex2::viewport(Segmented + 0x80) << f3dex2::numLights(2) << f3dex2::light(0, LightsAt)
             << f3dex2::light(1, LightsAt + 16) << f3dex2::light(2, LightsAt + 32)
             << f3dex2::vtx(4, 0, Segmented + 0x100) << f3dex2::tri2(0, 1, 2, 0, 2, 3)
             << rdp::fillRect(0, 0, 40, 40) << f3dex2::end();
        harness->runDisplayList(ListAt);
    }

    // Returns the first group of the type in the submitted frame. The pair and group counts bound
    // the search, not the sizes of the lists.
    const ProjectionGroup& groupOfType(uint32_t type) {
        const Vesmer::Workload& frame = harness->submitted();
        for (uint32_t p = 0; p < frame.framebufferPairCount; ++p) {
            const Vesmer::FramebufferPair& pair = frame.framebufferPairs[p];
            for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
                if (pair.projectionGroups[g].type == type) {
                    return pair.projectionGroups[g];
                }
            }
        }
        ADD_FAILURE() << "no group of type " << type;
        // ADD_FAILURE records the failure but does not leave the function, so a reference must
        // still be returned. Being static, this empty group outlives the call.
        static const ProjectionGroup none;
        return none;
    }

    TestRdram memory{1u << 21};
    std::unique_ptr<RendererHarness> harness;
};

TEST_F(LightWiringTest, LitDrawsFillTheirGroupsAccumulation) {
    writeLight(memory, LightsAt, 0xFF000000, 0, 127, 0);
    writeLight(memory, LightsAt + 16, 0x0000FF00, 0, 127, 0);
    writeLight(memory, LightsAt + 32, 0x33669900, 0, 0, 0);
    record(Lighting);
    harness->submitFrame();
    const ProjectionGroup& lit = groupOfType(ProjectionGroup::Perspective);
    ASSERT_EQ(lit.lightAccumulation.lights.size(), 1u);
    // Red and blue share a direction and weigh 1 each. A weight of 2, not 4, also shows that the
    // quad's two triangles do not gather the lights twice.
    EXPECT_EQ(lit.lightAccumulation.lights[0].weight, 2.0f);
    expectNear(lit.lightAccumulation.lights[0].direction, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(lit.lightAccumulation.ambientCount, 1u);
    // The bytes 0x33, 0x66 and 0x99 are 51, 102 and 153, divided by 255.
    expectNear(lit.lightAccumulation.ambientSum, {0.2f, 0.4f, 0.6f});
}

TEST_F(LightWiringTest, UnlitDrawsGatherNothing) {
    writeLight(memory, LightsAt, 0xFF000000, 0, 127, 0);
    // The list loads its lights as before; only the missing Lighting bit keeps the draw from
    // gathering them.
    record(0);
    harness->submitFrame();
    const ProjectionGroup& group = groupOfType(ProjectionGroup::Perspective);
    EXPECT_TRUE(group.lightAccumulation.lights.empty());
    EXPECT_EQ(group.lightAccumulation.ambientCount, 0u);
}

TEST_F(LightWiringTest, PointLightsAreLeftOutWhereTheMicrocodeLightsByPosition) {
    // A row pairs the microcode's build flag with the geometry mode. Only with both set is the
    // point light left out, leaving one direction; with either missing it counts as a second
    // entry.
    struct Row {
        bool buildPointLighting;
        uint32_t geometryMode;
        size_t directions;
    };
    const Row rows[] = {
        {true, Lighting | PointLighting, 1},
        {true, Lighting, 2},
        {false, Lighting | PointLighting, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.buildPointLighting) + " " + std::to_string(row.geometryMode));
        writePointLight(memory, LightsAt, 0x4080C0, 16, 32, 48, 100, -200, 300);
        writeLight(memory, LightsAt + 16, 0xFFFFFF00, 0, 0, 127);
        writeLight(memory, LightsAt + 32, 0x10101000, 0, 0, 0);
        Vesmer::GBIDescriptor flags;
        flags.pointLighting = row.buildPointLighting;
        // The flag is part of the descriptor the harness is built from, so each row needs a new
        // recording.
        record(row.geometryMode, flags);
        harness->submitFrame();
        EXPECT_EQ(groupOfType(ProjectionGroup::Perspective).lightAccumulation.lights.size(), row.directions);
    }
}

TEST_F(LightWiringTest, EstimationGivesEachPerspectiveGroupOneLight) {
    writeLight(memory, LightsAt, 0xFF000000, 0, 127, 0);
    writeLight(memory, LightsAt + 16, 0x0000FF00, 0, 127, 0);
    writeLight(memory, LightsAt + 32, 0x33669900, 0, 0, 0);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        record(Lighting);
        // Set after record(), which would replace the state along with the harness, and before
        // submitFrame(), where the estimate is made.
        harness->state.lightEstimationEnabled = enabled;
        harness->state.lightEstimationIntensity = 2.0f;
        harness->state.lightEstimationDistance = 100.0f;
        harness->submitFrame();
        const ProjectionGroup& lit = groupOfType(ProjectionGroup::Perspective);
        // Checked in both passes: the fill rectangle's group gets no light even with estimation
        // on.
        EXPECT_EQ(groupOfType(ProjectionGroup::Rectangle).lightCount, 0u);
        if (!enabled) {
            EXPECT_EQ(lit.lightCount, 0u);
            continue;
        }
        ASSERT_EQ(lit.lightCount, 1u);
        expectNear(lit.groupLights[0].position, {0.0f, 100.0f, 0.0f});
        // The merged colour (1, 0, 1) over weight 2 is (0.5, 0, 0.5), and intensity 2 brings it
        // back to (1, 0, 1). Green stays 0, so the ambient colour is not mixed in.
        expectNear(lit.groupLights[0].diffuseColor, {1.0f, 0.0f, 1.0f});
    }
}

TEST(RendererStateLightSettings, EstimationIsOffAfterConstruction) {
    TestRdram memory;
    // No display list runs and no setting is touched, so the values are the ones the state starts
    // with.
    RendererHarness harness(memory);
    EXPECT_FALSE(harness.state.lightEstimationEnabled);
    EXPECT_EQ(harness.state.lightEstimationIntensity, 1.5f);
    EXPECT_EQ(harness.state.lightEstimationDistance, 25000.0f);
    EXPECT_TRUE(harness.state.dumpFolder.empty());
}

} // namespace
