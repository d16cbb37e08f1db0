// Vertex recording: per-frame records entered once per change, light, fog and
// look-at records, the slots a load reaches, copy-on-write modification, the
// depth and w branches, vertex depth tests, and slots that were never loaded in
// the lists being recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display_list/display_list_walker.h"
#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace rsp_vertices_test {

using namespace fh_test;
using namespace fh_test::gbi;
using Vesmer::Float3;
using Vesmer::GBIFamily;
using Vesmer::RSPLight;

// The harness memory is 2 MiB, so it ends at 0x200000 and everything placed here lies below that.
// Within the scene, the tests use the modelview matrix at +0, the projection matrix at +0x40, the
// viewport at +0x80 and 16-byte vertices from +0x100.
constexpr uint32_t Scene = 0x100000;
constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t TargetAt = 0x2000;
constexpr uint32_t LightsAt = 0x9000;
constexpr uint32_t VerticesAt = 0xA000;

// Geometry mode bits as the recording tests pass them to the commands. PointLighting is 1 << 22,
// the "bit 22" of the point light test.
constexpr uint32_t Fog = 0x00010000;
constexpr uint32_t Lighting = 0x00020000;
constexpr uint32_t TextureGen = 0x00040000;
constexpr uint32_t TextureGenLinear = 0x00080000;
constexpr uint32_t PointLighting = 0x00400000;
constexpr uint32_t CullFront = 0x200;

// Widens an index or count list element by element, so that one expected literal type serves lists
// whose elements may be narrower than 32 bits.
template <typename T>
std::vector<uint32_t> asU32(const std::vector<T>& list) {
    return std::vector<uint32_t>(list.begin(), list.end());
}

// Turns a light into one comparable string. Colours are rounded to four significant digits, so
// 0x80 / 255 = 0.50196 reads 0.502 and the expected rows need no float tolerance.
std::string describeLight(const RSPLight& light) {
    char text[160];
    std::snprintf(text, sizeof(text), "pos/dir %g %g %g col %.4g %.4g %.4g colc %.4g %.4g %.4g k %u %u %u",
                  light.posDir.x, light.posDir.y, light.posDir.z, light.col.x, light.col.y, light.col.z, light.colc.x,
                  light.colc.y, light.colc.z, light.kc, light.kl, light.kq);
    return text;
}

// An F3DEX2 harness over a memory holding the quad scene, with helpers that run
// one list built from commands.
class VertexTest : public ::testing::Test {
protected:
    // Each test begins on F3DEX2; a test that needs another family or a fresh frame calls start
    // again.
    void SetUp() override { start(GBIFamily::F3DEX2); }

    // Replaces the harness, and with it the RSP state and the recorded lists, but keeps the
    // memory. Lights or vertices a test wrote earlier therefore stay readable after a restart.
    void start(GBIFamily family, const Vesmer::GBIDescriptor& flags = {}) {
        harness = RendererHarness::withFamilies(memory, family, flags);
        writeQuadScene(memory, Scene);
    }

    // Writes the commands at the same address on each call, so a run overwrites the previous list.
    // RSP state and the frame's lists carry over between runs, which the tests rely on to add one
    // change at a time. The end command is the F3DEX2 one, so lists for families with another
    // encoding have to be built by hand.
    void run(std::initializer_list<Command> commands) {
        DisplayListBuilder list(memory, ListAt);
        for (const Command& command : commands) {
            list << command;
        }
        list << f3dex2::end();
        harness->runDisplayList(ListAt);
    }

    // The scene's matrices and viewport, by the family's own parameter bits.
    void loadScene() {
        // The load and projection bits differ between families, so they are read from the RSP
        // rather than written as constants. This lets the branch test load the scene for each
        // family it starts.
        rsp().matrix(Scene, rsp().loadMask);
        rsp().matrix(Scene + 0x40, rsp().loadMask | rsp().projMask);
        rsp().setViewport(Scene + 0x80);
    }

    Vesmer::RSP& rsp() { return harness->rsp(); }
    Vesmer::Workload& frame() { return harness->workload(); }

    // Declared before the harness, so it is destroyed after the harness that was built over it.
    TestRdram memory{1u << 21};
    std::unique_ptr<RendererHarness> harness;
};

// Two loads with no state change between them must point at the same records, and then each single
// change must add one record and move only its own index list.
TEST_F(VertexTest, LoadsWithoutAChangeShareTheirRecords) {
    writeLight(memory, LightsAt, 0xFF000000, 0, 127, 0);
    writeLight(memory, LightsAt + 16, 0x20202000, 0, 0, 0);
    loadScene();
    run({f3dex2::geometryMode(0, Fog | Lighting | TextureGen), f3dex2::numLights(1), f3dex2::light(0, LightsAt),
         f3dex2::light(1, LightsAt + 16), f3dex2::vtx(2, 0, Scene + 0x100), f3dex2::vtx(2, 2, Scene + 0x120)});
    // World and view-projection lists hold an entry 0 before any load, so the first loaded matrix
    // is number 1 and the lists have two entries. Fog and look-at codes also start at 1, but there
    // 0 means none, and their lists hold just one record.
    EXPECT_EQ(asU32(frame().worldIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(asU32(frame().viewProjIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(asU32(frame().fogIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    // The light index names the first light of a consecutive group. One directional light and the
    // ambient one make two records, both reached from index 0.
    EXPECT_EQ(asU32(frame().lightIndices), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(asU32(frame().lookAtIndices), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(frame().worldTransforms.size(), 2u);
    EXPECT_EQ(frame().viewProjTransforms.size(), 2u);
    EXPECT_EQ(frame().fogs.size(), 1u);
    EXPECT_EQ(frame().lights.size(), 2u);
    EXPECT_EQ(frame().lookAts.size(), 1u);

    // Each change enters one record, and only its own.
    run({f3dex2::mtx(Scene, f3dex2::MtxLoad), f3dex2::vtx(1, 4, Scene + 0x100),
         f3dex2::moveWord(f3dex2::MwFog, 0, 0x01000200), f3dex2::vtx(1, 5, Scene + 0x100),
         f3dex2::lightColor(0, 0x00FF0000), f3dex2::vtx(1, 6, Scene + 0x100), f3dex2::viewport(Scene + 0x80),
         f3dex2::vtx(1, 7, Scene + 0x100)});
    // Vertices 4 to 7 follow one change each: the matrix from vertex 4, the fog from 5, the light
    // colour from 6 and the viewport from 7. An index that moved earlier would mean that a change
    // had entered a record it does not own.
    EXPECT_EQ(asU32(frame().worldIndices), (std::vector<uint32_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(asU32(frame().fogIndices), (std::vector<uint32_t>{1, 1, 1, 1, 1, 2, 2, 2}));
    // A changed colour records the whole group again, so the new group of two starts at 2.
    EXPECT_EQ(asU32(frame().lightIndices), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 2, 2}));
    EXPECT_EQ(asU32(frame().viewProjIndices), (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 2}));
    // The fog word packs two signed halves: 0x0100 gives the multiplier 256 and 0x0200 the offset
    // 512.
    EXPECT_EQ(frame().fogs.back().mul, 256.0f);
    EXPECT_EQ(frame().fogs.back().offset, 512.0f);
    // One entry per world transform, naming the first vertex that uses it: the initial transform
    // and the first loaded one both start at 0, the reloaded matrix at vertex 4.
    EXPECT_EQ(frame().transformFirstVertices, (std::vector<uint32_t>{0, 0, 4}));
}

TEST_F(VertexTest, LightingRecordsEachLightAndTheAmbientOne) {
    writeLight(memory, LightsAt, 0xFF800000, 127, 0, -128);
    writeLight(memory, LightsAt + 16, 0x00FF3300, 0, -5, 0);
    writeLight(memory, LightsAt + 32, 0x10203000, 0, 0, 0);
    loadScene();
    run({f3dex2::geometryMode(0, Lighting), f3dex2::numLights(2), f3dex2::light(0, LightsAt),
         f3dex2::light(1, LightsAt + 16), f3dex2::light(2, LightsAt + 32)});
    // The light commands have already marked changes. Clearing them here shows that the vertex
    // load itself sets the Lights flag when it records the group.
    harness->state.drawAttributeChanges.clear();
    run({f3dex2::vtx(4, 0, Scene + 0x100)});
    EXPECT_TRUE(harness->state.drawAttributeChanges.isSet(Vesmer::DrawAttribute::Lights));
    // Two directional lights plus the ambient one, which sits directly after them in the group.
    EXPECT_EQ(asU32(frame().lightCounts), (std::vector<uint32_t>{3, 3, 3, 3}));
    EXPECT_EQ(asU32(frame().lightIndices), (std::vector<uint32_t>{0, 0, 0, 0}));
    // Directions are the signed bytes as they stand; colours / 255.
    std::vector<std::string> lights;
    for (const RSPLight& light : frame().lights) {
        lights.push_back(describeLight(light));
    }
    EXPECT_EQ(lights, (std::vector<std::string>{
                          "pos/dir 127 0 -128 col 1 0.502 0 colc 1 0.502 0 k 0 0 0",
                          "pos/dir 0 -5 0 col 0 1 0.2 colc 0 1 0.2 k 0 0 0",
                          "pos/dir 0 0 0 col 0.06275 0.1255 0.1882 colc 0.06275 0.1255 0.1882 k 0 0 0",
                      }));
    // Without lighting the vertices carry none.
    run({f3dex2::geometryMode(Lighting, 0), f3dex2::vtx(1, 0, Scene + 0x100)});
    // The load neither refers to lights nor records any, so the list keeps its three entries from
    // before.
    EXPECT_EQ(frame().lightCounts.back(), 0);
    EXPECT_EQ(frame().lights.size(), 3u);
}

// The same light bytes are read as a point light only when both switches are on; either one alone
// leaves the directional reading, with the k factors at zero.
TEST(VertexLights, APointLightNeedsTheBuildAndGeometryBit22) {
    struct Row {
        uint8_t buildPointLighting;
        uint32_t geometryBit22;
        const char* recorded;
    };
    // As a directional light, the direction is the first three bytes of the
    // position's half words: 0x0064, 0xFF38 give 0, 100, -1.
    const Row rows[] = {
        {0, 0, "pos/dir 0 100 -1 col 0.251 0.502 0.7529 colc 0.251 0.502 0.7529 k 0 0 0"},
        {1, 0, "pos/dir 0 100 -1 col 0.251 0.502 0.7529 colc 0.251 0.502 0.7529 k 0 0 0"},
        {0, PointLighting, "pos/dir 0 100 -1 col 0.251 0.502 0.7529 colc 0.251 0.502 0.7529 k 0 0 0"},
        {1, PointLighting, "pos/dir 100 -200 300 col 0.251 0.502 0.7529 colc 0.251 0.502 0.7529 k 16 32 48"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.buildPointLighting) + " " + std::to_string(row.geometryBit22));
        // Memory and harness are new for each row, so light 0 of the frame is always the one this
        // row recorded.
        TestRdram memory(1u << 21);
        Vesmer::GBIDescriptor flags;
        flags.pointLighting = row.buildPointLighting;
        auto harness = RendererHarness::withFamilies(memory, GBIFamily::F3DEX2, flags);
        writeQuadScene(memory, Scene);
        writePointLight(memory, LightsAt, 0x4080C0, 16, 32, 48, 100, -200, 300);
        DisplayListBuilder list(memory, ListAt);
        list << f3dex2::geometryMode(0, Lighting | row.geometryBit22) << f3dex2::numLights(1)
             << f3dex2::light(0, LightsAt) << f3dex2::vtx(1, 0, Scene + 0x100) << f3dex2::end();
        harness->runDisplayList(ListAt);
        // The second record is the ambient light. It is counted although the list never loads it.
        ASSERT_EQ(harness->workload().lights.size(), 2u);
        EXPECT_EQ(describeLight(harness->workload().lights[0]), row.recorded);
    }
}

TEST_F(VertexTest, FogAndLookAtCodes) {
    struct Row {
        uint32_t geometryMode;
        uint32_t firstFog, firstLookAt;
        uint32_t laterFog, laterLookAt;  // after the fog and a look-at changed
    };
    // A fog code is the record's position plus one. A look-at code is four times the record's
    // position, plus 1 for texture generation and 2 for the linear kind: record 0 gives 1 or 3,
    // record 1 gives 5 or 7. Zero means the vertex uses none.
    const Row rows[] = {
        {0, 0, 0, 0, 0},
        {Fog, 1, 0, 2, 0},
        {TextureGen, 0, 0, 0, 0},  // texture generation needs lighting
        {Lighting | TextureGen, 0, 1, 0, 5},
        {Lighting | TextureGen | TextureGenLinear, 0, 3, 0, 7},
        {Fog | Lighting | TextureGen | TextureGenLinear, 1, 3, 2, 7},
    };
    // Written once ahead of the loop, since start keeps the memory. The move at offset 24 reads it
    // as the second look-at vector, and the byte direction 0, 0, 127 comes out as the unit vector
    // 0, 0, 1.
    writeLight(memory, LightsAt, 0, 0, 0, 127);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.geometryMode);
        start(GBIFamily::F3DEX2);
        loadScene();
        run({f3dex2::geometryMode(0, row.geometryMode), f3dex2::vtx(1, 0, Scene + 0x100),
             f3dex2::moveWord(f3dex2::MwFog, 0, 0x00100020), f3dex2::moveMem(10, 24, 16, LightsAt),
             f3dex2::vtx(1, 1, Scene + 0x100)});
        EXPECT_EQ(asU32(frame().fogIndices), (std::vector<uint32_t>{row.firstFog, row.laterFog}));
        EXPECT_EQ(asU32(frame().lookAtIndices), (std::vector<uint32_t>{row.firstLookAt, row.laterLookAt}));
        // Rows without a look-at code are not checked here, because entry 1 is only expected when
        // the changed look-at was used by a vertex.
        if (row.laterLookAt != 0) {
            ASSERT_EQ(frame().lookAts.size(), 2u);
            EXPECT_EQ(frame().lookAts[1].y, (Float3{0, 0, 1}));
        }
    }
}

TEST_F(VertexTest, TextureCoordinatesAreScaledOrCarryTheScales) {
    writeVertices(memory, VerticesAt,
                  {{0, 0, 0, 0, 64, -32, 0}, {0, 0, 0, 0, 32767, -32768, 0}, {0, 0, 0, 0, 1, -1, 0}});
    loadScene();
    // Half scale for s and quarter scale for t: 64 / 32 x 0.5 = 1 and -32 / 32 x 0.25 = -0.25. The
    // second vertex takes both extremes of the 16-bit range through the same steps.
    run({f3dex2::texture(0x8000, 0x4000, 0, 0, true), f3dex2::vtx(3, 0, VerticesAt)});
    // 10.5 coordinates times 0.16 scales.
    EXPECT_EQ(frame().texcoords,
              (std::vector<float>{1.0f, -0.25f, 511.984375f, -256.0f, 1.0f / 64, -1.0f / 128}));
    run({f3dex2::texture(0xFFFF, 0xFFFF, 0, 0, true), f3dex2::vtx(1, 0, VerticesAt + 16)});
    // 0xFFFF is 65535 / 65536, not 1, so -32768 / 32 gives -1023.984375 and not -1024.
    EXPECT_EQ(frame().texcoords[6], 1023.953125f);
    EXPECT_EQ(frame().texcoords[7], -1023.984375f);
    // With texture generation the vertex carries the scales.
    run({f3dex2::geometryMode(0, Lighting | TextureGen), f3dex2::vtx(1, 0, VerticesAt)});
    // The scales are stored as raw 16-bit numbers here, and they are still the ones set by the
    // previous run.
    EXPECT_EQ(frame().texcoords[8], 65535.0f);
    EXPECT_EQ(frame().texcoords[9], 65535.0f);
}

// A load that does not fit is dropped whole, never clipped to the slots that remain.
TEST_F(VertexTest, LoadsReachTheLastSlotAndNoFurther) {
    struct Row {
        uint32_t count, first;
        uint32_t recorded;
    };
    // 224 + 32 ends exactly at the last slot and is accepted; 250 + 10 would reach 260 and records
    // nothing. The load of 256 is refused although it would end on slot 255, so the end slot is
    // not the only limit.
    const Row rows[] = {{32, 224, 32}, {10, 250, 0}, {1, 255, 1}, {0, 256, 0}, {0, 0, 0}, {256, 0, 0}};
    loadScene();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " at " + std::to_string(row.first));
        const uint32_t before = frame().vertexCount();
        rsp().loadVertices(Scene + 0x100, row.count, row.first);
        EXPECT_EQ(frame().vertexCount() - before, row.recorded);
        if (row.recorded != 0) {
            // The last slot of the load must name the newest vertex, which shows that slots are
            // filled in order.
            EXPECT_EQ(rsp().vertexDrawIndex[row.first + row.recorded - 1], frame().vertexCount() - 1);
        }
    }
    // The refused load at 250 covered slots that were already loaded, so this also checks that a
    // refusal does not unload them.
    for (uint32_t slot = 224; slot < 256; ++slot) {
        EXPECT_TRUE(rsp().isVertexLoaded(slot)) << slot;
    }
}

TEST_F(VertexTest, ALoadPastTheConsoleMemoryIsIgnored) {
    loadScene();
    run({f3dex2::vtx(4, 0, Scene + 0x100)});
    testing::internal::CaptureStderr();
    // Four vertices take 64 bytes but only 32 remain, so the first two would still fit. None may
    // be recorded, and slots 0 to 3 keep the vertices of the first load.
    run({f3dex2::vtx(4, 0, memory.size() - 32)});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame().vertexCount(), 4u);
    EXPECT_EQ(rsp().vertexDrawIndex[3], 3u);
    EXPECT_NE(printed.find("vertices"), std::string::npos) << printed;
}

TEST_F(VertexTest, IndexedColorsAreFourBytesFromTheBaseWhateverTheirAlignment) {
    start(GBIFamily::F3DPD);
    constexpr uint32_t Palette = 0xB000;
    // Colour indices are byte offsets and are not scaled by four: index 5 takes 0x15 to 0x18, and
    // index 7 takes 0x17 to 0x1A, the last bytes written here. Rounding to a multiple of four
    // would show up as 0x14.
    memory.at(Palette).bytes({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A});
    // Three 12-byte records: x, y, z, colour index in byte 7, s, t.
    memory.at(VerticesAt)
        .s16(1).s16(2).s16(3).bytes({0, 0}).s16(4).s16(5)
        .s16(6).s16(7).s16(8).bytes({0, 5}).s16(9).s16(10)
        .s16(-1).s16(-2).s16(-3).bytes({0, 7}).s16(-4).s16(-5);
    DisplayListBuilder list(memory, ListAt);
    // In order: set the colour base, load three vertices, end the list. The base must come first
    // because the load reads colours through it.
    list << Command{0x07000000, Palette} << Command{0x04200000, VerticesAt} << Command{0xB8000000, 0};
    harness->runDisplayList(ListAt);
    EXPECT_EQ(frame().posShorts, (std::vector<int16_t>{1, 2, 3, 6, 7, 8, -1, -2, -3}));
    EXPECT_EQ(frame().colorBytes, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x17, 0x18, 0x17, 0x18,
                                                        0x19, 0x1A}));
    // A colour past the console memory drops the whole load.
    rsp().vertexColorBase = memory.size() - 2;
    const uint32_t before = frame().vertexCount();
    // Starts at the second command, skipping the one that would set the colour base back to the
    // palette.
    harness->runDisplayList(ListAt + 8);
    EXPECT_EQ(frame().vertexCount(), before);
}

TEST_F(VertexTest, VelocitiesArePositionMinusPreviousIn16Bits) {
    loadScene();
    // One 16-byte vertex followed directly by its previous position. The differences are 10 - 4 =
    // 6, -20 + 20 = 0, and 32767 + 32768 = 65535, which wraps to -1 in 16 bits.
    memory.at(VerticesAt).s16(10).s16(-20).s16(32767).u16(0).s16(0).s16(0).u32(0).s16(4).s16(-20).s16(-32768);
    rsp().loadVerticesWithVelocity(VerticesAt, 1, 3);
    EXPECT_EQ(frame().velShorts, (std::vector<int16_t>{6, 0, -1}));
    EXPECT_EQ(frame().posShorts, (std::vector<int16_t>{10, -20, 32767}));
    EXPECT_EQ(rsp().vertexDrawIndex[3], 0u);
}

// A vertex that a triangle already names must not change under it, so the modification goes to a
// copy and the slot is pointed there. Until a triangle uses that copy, further modifications of
// the slot write into it directly.
TEST_F(VertexTest, ModifiedVerticesAreCopiedOnceATriangleUsesThem) {
    loadScene();
    run({f3dex2::vtx(4, 0, Scene + 0x100), f3dex2::tri1(0, 1, 2), f3dex2::modifyVtx(0, 0x10, 0xFF0000FF),
         f3dex2::modifyVtx(0, 0x10, 0xFF00FFFF), f3dex2::tri1(0, 1, 2), f3dex2::modifyVtx(1, 0x10, 0x01020304)});
    // The first triangle keeps the old colour, the later one names the copy.
    EXPECT_EQ(frame().faceIndices, (std::vector<uint32_t>{0, 1, 2, 4, 1, 2}));
    EXPECT_EQ(frame().vertexCount(), 6u);
    const auto color = [&](uint32_t vertex) {
        return std::vector<uint8_t>(frame().colorBytes.begin() + 4 * vertex,
                                    frame().colorBytes.begin() + 4 * vertex + 4);
    };
    EXPECT_EQ(color(0), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(color(4), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(color(5), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));
    // The copy takes over the fields that were not modified, such as its transform and its screen
    // position.
    EXPECT_EQ(frame().worldIndices[4], frame().worldIndices[0]);
    EXPECT_EQ(frame().screenPositions[4], frame().screenPositions[0]);
    EXPECT_EQ(rsp().vertexDrawIndex[0], 4u);
    EXPECT_EQ(rsp().vertexDrawIndex[1], 5u);
}

TEST_F(VertexTest, ModificationsByField) {
    struct Row {
        uint32_t where, value;
        std::vector<float> texcoord;     // (s, t) after
        Vesmer::Float4 screen;          // after
        std::vector<Vesmer::ModifyEntry> entries;
    };
    // Vertex 3 of the scene, at (40, 60) on screen; keys are 2 x 3 and 2 x 3 + 1.
    const Vesmer::Float4 original{40, 60, 0.75f, 0};
    // Texture coordinates are signed with 5 fraction bits and are not scaled: 0x0040 / 32 = 2.
    // Screen x and y have 2 fraction bits: 0xFFF8 is -8, so -2, and 0x0011 / 4 = 4.25. Depth is
    // unsigned with 16 fraction bits: 0x00018000 gives 1.5, and 0xFFFFFFFF rounds up to 65536 as a
    // float. Offset 0x04 changes nothing.
    const Row rows[] = {
        {0x14, 0x00400020, {2.0f, 1.0f}, original, {}},
        {0x14, 0xFFE0FFF0, {-1.0f, -0.5f}, original, {}},
        {0x18, 0xFFF80011, {0, 0}, {-2.0f, 4.25f, 0.75f, 0}, {{6, 0xFFF80011}}},
        {0x1C, 0x00018000, {0, 0}, {40, 60, 1.5f, 0}, {{7, 0x00018000}}},
        {0x1C, 0xFFFFFFFF, {0, 0}, {40, 60, 65536.0f, 0}, {{7, 0xFFFFFFFF}}},
        {0x04, 0x12345678, {0, 0}, original, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        start(GBIFamily::F3DEX2);
        loadScene();
        run({f3dex2::geometryMode(0, Lighting | TextureGen), f3dex2::vtx(4, 0, Scene + 0x100),
             f3dex2::modifyVtx(3, row.where, row.value)});
        // No triangle uses the vertex yet: it changes in place.
        ASSERT_EQ(frame().vertexCount(), 4u);
        // Two floats per vertex, so vertex 3 has elements 6 and 7.
        EXPECT_EQ(std::vector<float>(frame().texcoords.begin() + 6, frame().texcoords.begin() + 8), row.texcoord);
        EXPECT_EQ(frame().screenPositions[3], row.screen);
        // Only changes of screen position or depth leave an entry, with the raw value under the
        // vertex's key. The loop below is bounded by both sizes, so a wrong count fails here
        // without reading past the end.
        EXPECT_EQ(frame().modifyEntries.size(), row.entries.size());
        for (size_t i = 0; i < row.entries.size() && i < frame().modifyEntries.size(); ++i) {
            EXPECT_EQ(frame().modifyEntries[i], row.entries[i]);
        }
        // A new texture coordinate ends texture generation for the vertex.
        EXPECT_EQ(frame().lookAtIndices[3], row.where == 0x14 ? 0 : 1);
    }
}

TEST_F(VertexTest, DepthAndWBranches) {
    // The scene's vertex 0 lies at screen depth 0.75 (x 1024 = 768) and clip w 4.
    struct Row {
        GBIFamily family;
        uint32_t vertex;
        uint32_t value;
        bool forcedByConfiguration, forcedByList;
        bool taken;
    };
    // Both comparisons are strict. The upper half of 0x03010000 is 769, above the vertex's 768, so
    // the branch is taken, while 0x0300 equals 768 and is not. F3DZEX2 compares w instead: 4 is
    // below 5 but not below 4. Forcing replaces the comparison only; a slot out of range or never
    // loaded still does not branch.
    const Row rows[] = {
        {GBIFamily::F3DEX2, 0, 0x03010000, false, false, true},
        {GBIFamily::F3DEX2, 0, 0x03000000, false, false, false},
        {GBIFamily::F3DEX2, 0, 0, true, false, true},
        {GBIFamily::F3DEX2, 0, 0, false, true, true},
        {GBIFamily::F3DEX2, 300, 0xFFFFFFFF, true, true, false},  // past the 256 slots
        {GBIFamily::F3DEX2, 9, 0xFFFFFFFF, true, true, false},    // never loaded
        {GBIFamily::F3DEX, 0, 0x03010000, false, false, true},
        {GBIFamily::L3DEX2, 0, 0x03000000, false, false, false},
        {GBIFamily::F3DZEX2, 0, 5, false, false, true},
        {GBIFamily::F3DZEX2, 0, 4, false, false, false},
        {GBIFamily::F3DZEX2, 0, 0, true, false, true},
        {GBIFamily::F3DZEX2, 0, 0, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.family)) + " vertex " + std::to_string(row.vertex) + " " +
                     std::to_string(row.value));
        start(row.family);
        loadScene();
        rsp().loadVertices(Scene + 0x100, 4, 0);
        harness->enhancementConfig.f3dexForceBranch = row.forcedByConfiguration;
        rsp().setForceBranch(row.forcedByList);
        const bool f3dex = row.family == GBIFamily::F3DEX;
        // F3DEX carries the vertex number times 2 in the low bits. The other families also carry
        // it times 5 from bit 12 up, and both fields must name the same vertex.
        const Command branch = f3dex ? Command{0xB0000000 | (row.vertex * 2), row.value}
                                     : Command{0x04000000 | ((row.vertex * 5) << 12) | (row.vertex * 2), row.value};
        // The branch command has no room for its target, so the preceding half-word command
        // supplies the address and must come first in the list.
        const Command halfWord = f3dex ? Command{0xB4000000, TargetAt} : f3dex2::rdpHalf1(TargetAt);
        const Command end = f3dex ? Command{0xB8000000, 0} : f3dex2::end();
        // Taken, the walk ends in the target list with segment 14 set; else it
        // goes on and sets segment 15.
        DisplayListBuilder target(memory, TargetAt);
        // In the F3DEX form the offset is the segment times 4: 0x38 is segment 14 and 0x3C below
        // is segment 15.
        target << (f3dex ? Command{0xBC003806, 1} : f3dex2::segment(14, 1)) << end;
        DisplayListBuilder list(memory, ListAt);
        list << halfWord << branch << (f3dex ? Command{0xBC003C06, 1} : f3dex2::segment(15, 1)) << end;
        harness->runDisplayList(ListAt);
        // Both segments are checked because a taken branch must not come back: the command after
        // it would otherwise set segment 15 too.
        EXPECT_EQ(rsp().segments[14], row.taken ? 1u : 0u);
        EXPECT_EQ(rsp().segments[15], row.taken ? 0u : 1u);
    }
}

// Starting and ending a test each add a draw of one degenerate triangle on the tested vertex.
// Neither may be merged with the ordinary triangles around it, so three triangles and two test
// steps make five draws.
TEST_F(VertexTest, AVertexDepthTestDrawsAlone) {
    harness->rdp().setColorImage(0, 2, 320, 0x180000);
    loadScene();
    run({f3dex2::vtx(4, 0, Scene + 0x100)});
    rsp().drawTriangle(0, 1, 2);
    rsp().vertexTestZ(3);
    rsp().drawTriangle(0, 2, 3);
    rsp().endVertexTestZ();
    rsp().drawTriangle(1, 2, 3);
    harness->submitFrame();
    const Vesmer::ProjectionGroup& group = harness->submitted().framebufferPairs[0].projectionGroups[0];
    ASSERT_EQ(group.drawCount, 5u);
    std::vector<std::string> draws;
    for (uint32_t i = 0; i < group.drawCount; ++i) {
        const Vesmer::DrawCall& draw = group.draws[i];
        draws.push_back(std::to_string(draw.triangleCount) + " mode " + std::to_string(draw.vertexTestMode) +
                        " index " + std::to_string(draw.vertexTestIndex));
    }
    // Mode 1 starts the test and mode 2 ends it. The index stays at 3 in the ordinary draws that
    // follow, where mode 0 leaves the test step out.
    EXPECT_EQ(draws, (std::vector<std::string>{"1 mode 0 index 0", "1 mode 1 index 3", "1 mode 0 index 3",
                                               "1 mode 2 index 3", "1 mode 0 index 3"}));
    EXPECT_EQ(harness->submitted().faceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 3, 3, 0, 2, 3, 3, 3, 3, 1, 2, 3}));
}

TEST_F(VertexTest, AnEndedTestBeyondSlot255KeepsItsWholeIndexUnderFrontCulling) {
    loadScene();
    // Ten loads into the same 32 slots leave slot 1 on vertex 9 x 32 + 1 = 289, a number that does
    // not fit in 8 bits and is no slot number.
    for (uint32_t i = 0; i < 10; ++i) {
        rsp().loadVertices(Scene + 0x100, 32, 0);
    }
    run({f3dex2::geometryMode(0, CullFront)});
    rsp().vertexTestZ(1);
    ASSERT_EQ(rsp().vertexTestIndex, 289u);
    rsp().endVertexTestZ();
    // Three indices from the start of the test and three from its end. Both triangles are recorded
    // although front culling is on.
    EXPECT_EQ(frame().faceIndices, (std::vector<uint32_t>{289, 289, 289, 289, 289, 289}));
}

// A group recorded with a matrix can be changed later through that matrix's address, but only if
// it was marked editable when it was set.
TEST_F(VertexTest, RecordedGroupsAreEditedByTheirMatrixAddress) {
    Vesmer::TransformGroup editable;
    editable.editable = 1;
    editable.position = 1;
    rsp().setTransformGroup(0x1234, false, false, editable, false, false);
    loadScene();
    run({f3dex2::vtx(1, 0, Scene + 0x100)});
    Vesmer::TransformGroup fixed;
    fixed.position = 3;
    rsp().setTransformGroup(0x5678, false, true, fixed, false, false);
    // The projection matrix is loaded again so that the second group is recorded with it; the
    // vertex load is what enters both into the frame.
    run({f3dex2::mtx(Scene + 0x40, f3dex2::MtxLoad | f3dex2::MtxProjection), f3dex2::vtx(1, 0, Scene + 0x100)});
    ASSERT_EQ(frame().transformGroups.size(), 3u);

    Vesmer::TransformGroup edit;
    edit.position = 0;
    edit.rotation = 1;
    // The first argument is a matrix address in these two calls, not a group id as in the calls
    // above.
    rsp().setTransformGroup(Scene, false, false, edit, true, true);
    rsp().setTransformGroup(Scene + 0x40, false, true, edit, true, true);
    // The editable modelview group takes the new fields but keeps its id; the
    // projection group was not editable.
    const Vesmer::TransformGroup& world = frame().transformGroups[frame().worldGroupIndices[1]];
    EXPECT_EQ(world.groupId, 0x1234u);
    EXPECT_EQ(world.position, 0);
    EXPECT_EQ(world.rotation, 1);
    // The edit replaces the editable mark as well, and this one left it unset.
    EXPECT_EQ(world.editable, 0);
    const Vesmer::TransformGroup& projection = frame().transformGroups[frame().viewProjGroupIndices.back()];
    EXPECT_EQ(projection.groupId, 0x5678u);
    EXPECT_EQ(projection.position, 3);
}

// Slots that were not loaded in the lists being recorded: at a task's start, and
// after the frame's lists began again in the middle of a task.
TEST_F(VertexTest, TrianglesOnSlotsNotLoadedAreSkippedWithOneLine) {
    harness->rdp().setColorImage(0, 2, 320, 0x180000);
    loadScene();
    testing::internal::CaptureStderr();
    // Three triangles, a modification and, below, a depth test all name slots that are not loaded.
    // Together they may print one line, so a bad list cannot flood the log.
    run({f3dex2::tri2(0, 1, 2, 3, 4, 5), f3dex2::tri1(7, 8, 9), f3dex2::modifyVtx(2, 0x10, 0xFFFFFFFF)});
    rsp().vertexTestZ(2);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame().faceIndices.size(), 0u);
    EXPECT_EQ(frame().vertexCount(), 0u);
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 0u);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

    // Of one command's two triangles, the one on loaded slots draws.
    run({f3dex2::vtx(4, 0, Scene + 0x100), f3dex2::tri1(0, 1, 2), f3dex2::tri1(0, 1, 4),
         f3dex2::tri2(0, 1, 7, 1, 2, 3)});
    // Each triangle of a pair is judged by itself: 0, 1, 7 is dropped while 1, 2, 3 from the same
    // command draws.
    EXPECT_EQ(frame().faceIndices, (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
    harness->state.submitFrame();

    // The next frame's lists start empty (as frame submission leaves them).
    // Vertices loaded into other slots give the old draw indices of slots 0-3
    // a meaning again; those slots still draw nothing.
    frame().reset(2);
    testing::internal::CaptureStderr();
    // The load into slots 10 to 13 creates vertices 0 to 3, the very numbers the stale slots hold.
    // A check against the vertex count alone would accept them and draw the wrong vertices.
    run({f3dex2::tri1(0, 1, 2), f3dex2::vtx(4, 10, Scene + 0x100), f3dex2::tri1(1, 2, 3),
         f3dex2::modifyVtx(0, 0x1C, 5)});
    rsp().vertexTestZ(0);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(frame().faceIndices.empty());
    EXPECT_TRUE(frame().modifyEntries.empty());
    EXPECT_EQ(frame().vertexCount(), 4u);
    // The warning is printed again for the new frame, and again only once.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

    // Loaded again, the slots draw, and every index the vertices carry names a
    // record of the new lists.
    run({f3dex2::vtx(3, 0, Scene + 0x100), f3dex2::tri1(0, 1, 2)});
    // The new vertices follow the four in slots 10 to 13, so slots 0 to 2 now name 4 to 6.
    EXPECT_EQ(frame().faceIndices, (std::vector<uint32_t>{4, 5, 6}));
    for (uint32_t v = 0; v < frame().vertexCount(); ++v) {
        EXPECT_LT(frame().worldIndices[v], frame().worldTransforms.size());
        EXPECT_LT(frame().viewProjIndices[v], frame().viewProjTransforms.size());
    }
    // The later load changed no matrix, so it must share the record that vertex 0 uses and not add
    // another.
    EXPECT_EQ(frame().worldTransforms.back(), frame().worldTransforms[frame().worldIndices[0]]);
    EXPECT_EQ(frame().framebufferPairs[0].projectionGroups[0].transformIndex, frame().viewProjIndices[0]);

    // A new graphics task starts with no slot loaded, in the same lists.
    rsp().reset();
    testing::internal::CaptureStderr();
    run({f3dex2::tri1(0, 1, 2)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame().faceIndices.size(), 3u);
}

// The RSP state outlives the frame's lists, so a load with no state command before it must enter
// the current matrices, fog, lights and look-at afresh. Reusing the remembered record numbers
// would point into empty lists.
TEST_F(VertexTest, RecordsPointedAtBeforeTheListsRestartedAreRecordedAgain) {
    writeLight(memory, LightsAt, 0xFF000000, 0, 127, 0);
    loadScene();
    run({f3dex2::geometryMode(0, Fog | Lighting | TextureGen), f3dex2::numLights(0), f3dex2::light(0, LightsAt),
         f3dex2::vtx(1, 0, Scene + 0x100)});
    // Taken as a copy, because the reset below empties the list it comes from.
    const Vesmer::Matrix4 world = frame().worldTransforms[1];
    frame().reset(2);
    // Only a vertex load: matrices, geometry mode and light all come from the run before the
    // reset.
    run({f3dex2::vtx(1, 0, Scene + 0x100)});
    EXPECT_EQ(frame().worldTransforms.size(), 2u);
    EXPECT_EQ(frame().worldTransforms[1], world);
    EXPECT_EQ(frame().viewProjTransforms.size(), 2u);
    EXPECT_EQ(frame().fogs.size(), 1u);
    // With zero directional lights the ambient one alone makes up the group, so one record and a
    // count of 1.
    EXPECT_EQ(frame().lights.size(), 1u);
    EXPECT_EQ(frame().lookAts.size(), 1u);
    EXPECT_EQ(frame().worldIndices[0], 1);
    EXPECT_EQ(frame().fogIndices[0], 1);
    EXPECT_EQ(frame().lightCounts[0], 1);
    EXPECT_EQ(frame().lookAtIndices[0], 1);
    // The address map is filled again too, each matrix address once, so edits by address find the
    // new records.
    EXPECT_EQ(frame().transformAddressMap,
              (std::multimap<uint32_t, uint32_t>{{Scene, 1}, {Scene + 0x40, 1}}));
}

} // namespace
