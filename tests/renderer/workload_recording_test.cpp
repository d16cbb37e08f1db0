// The workload a 10,000-triangle display list records, compared with a recorded
// golden file byte for byte: every draw-data list, transform record, draw, tile,
// projection group and drawn area. The list mixes what a 3D frame does between
// vertex blocks (matrix loads, pushes and pops, geometry-mode, combine, colour,
// other-mode, scissor and texture changes, lights and fog), every culling mode,
// vertices with w = 0, a slot never loaded, vertex modifications before and after
// a triangle names the vertex, texture loads, rectangles and a new colour image
// every twenty blocks.
//
// The golden file holds one line per list chunk, draw, group and pair with a
// digest of the exact bytes; a change shows the first line that differs.
// FH_RECORD_GOLDEN=1 writes it instead of comparing: record only from a build
// whose recording is known to be right, never to make a difference go away.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/workload.h"
#include "fh_paths.h"
#include "support/display_list_kit.h"
#include "support/workload_record.h"

namespace workload_recording_test {

using namespace fh_test;
using namespace fh_test::gbi;

constexpr uint32_t MemorySize = 4u << 20;
constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t Data = 0x100000;          // segment 6
constexpr uint32_t Segmented = 0x06000000;
constexpr uint32_t MatricesAt = 0x0;          // eight modelviews, then two projections
constexpr uint32_t ProjectionAt = 8 * 0x40;
constexpr uint32_t OrthoAt = ProjectionAt + 0x40;
constexpr uint32_t ViewportAt = OrthoAt + 0x40;
constexpr uint32_t SmallViewportAt = ViewportAt + 0x10;
constexpr uint32_t LightsAt = SmallViewportAt + 0x10;
constexpr uint32_t VerticesAt = 0x1000;
constexpr uint32_t FlatVerticesAt = 0x3F000;  // a block at z 0 under a modelview without z offset: w = 0
constexpr uint32_t Blocks = 625;
constexpr uint32_t VerticesPerBlock = 16;

constexpr uint32_t CullFront = 0x200;
constexpr uint32_t CullBack = 0x400;
constexpr uint32_t Fog = 0x10000;
constexpr uint32_t Lighting = 0x20000;
constexpr uint32_t TextureGen = 0x40000;
constexpr uint32_t ZBuffer = 0x1;

// --- The list ----------------------------------------------------------------

void writeData(TestRdram& memory) {
    for (uint32_t k = 0; k < 8; ++k) {
        const float s = 0.25f + 0.0625f * k;
        // Modelview 7 has no z offset: with a vertex at z 0 its clip w is 0.
        const float z = k == 7 ? 0.0f : -10.0f;
        const float modelView[4][4] = {{s, 0.0625f * k, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {k * 0.125f, -0.5f, z, 1}};
        writeMatrix(memory, Data + MatricesAt + 0x40 * k, modelView);
    }
    const float perspective[4][4] = {{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    writeMatrix(memory, Data + ProjectionAt, perspective);
    const float ortho[4][4] = {{0.125f, 0, 0, 0}, {0, 0.125f, 0, 0}, {0, 0, -0.25f, 0}, {0, 0, 0, 1}};
    writeMatrix(memory, Data + OrthoAt, ortho);
    writeViewport(memory, Data + ViewportAt, 640, 480, 511, 640, 480, 512);
    writeViewport(memory, Data + SmallViewportAt, 320, 240, 511, 400, 300, 512);
    writeLight(memory, Data + LightsAt, 0xFF804000, 40, -60, 80);
    writeLight(memory, Data + LightsAt + 0x10, 0x30303000, 0, 0, 0);
    BeWriter vertices = memory.at(Data + VerticesAt);
    for (uint32_t v = 0; v < VerticesPerBlock * Blocks; ++v) {
        const uint32_t grid = v % VerticesPerBlock;
        // Some blocks spread past the screen's edges so that scissors clip them.
        const int16_t spread = static_cast<int16_t>(v / VerticesPerBlock % 11 == 3 ? 9 : 1);
        vertices.s16(static_cast<int16_t>((static_cast<int16_t>(grid % 4) * 2 - 3) * spread))
            .s16(static_cast<int16_t>((static_cast<int16_t>(grid / 4) * 2 - 3) * spread))
            .s16(static_cast<int16_t>(v % 7) - 3)
            .u16(0)
            .s16(static_cast<int16_t>(grid * 32 - 200))
            .s16(static_cast<int16_t>(v * 3))
            .u32(0x10203040u + v * 0x01010101u);
    }
    BeWriter flat = memory.at(Data + FlatVerticesAt);
    for (uint32_t v = 0; v < VerticesPerBlock; ++v) {
        flat.s16(static_cast<int16_t>(v % 4)).s16(static_cast<int16_t>(v / 4)).s16(0).u16(0).s16(0).s16(0).u32(v);
    }
}

// Two triangles for each of eight quads of the 4 x 4 grid, as tri2 commands, or
// (on some blocks) as single triangles.
void gridTriangles(DisplayListBuilder& list, uint32_t block) {
    for (uint32_t quad = 0; quad < 8; ++quad) {
        const uint32_t a = (quad / 3) * 4 + quad % 3;
        const uint32_t b = a + 1, c = a + 5, d = a + 4;
        if (block % 13 == 5) {
            list << f3dex2::tri1(a, b, c) << f3dex2::tri1(a, c, d);
        } else {
            list << f3dex2::tri2(a, b, c, a, c, d);
        }
    }
}

void writeList(TestRdram& memory) {
    DisplayListBuilder list(memory, ListAt);
    list << f3dex2::segment(6, Data) << rdp::setColorImage(0, 2, 320, 0x300000) << rdp::setDepthImage(0x340000)
         << rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240)
         << f3dex2::mtx(Segmented + ProjectionAt, f3dex2::MtxLoad | f3dex2::MtxProjection)
         << f3dex2::viewport(Segmented + ViewportAt) << f3dex2::texture(0x8000, 0x8000, 0, 0, true)
         << rdp::setTile({.tile = 0, .fmt = 0, .siz = 2, .line = 8, .tmem = 0, .cmt = 0, .maskt = 5, .cms = 0,
                          .masks = 5})
         << rdp::setTileSize(0, 0, 0, 31 * 4, 31 * 4)
         << rdp::setTile({.tile = 1, .fmt = 0, .siz = 2, .line = 8, .tmem = 256, .cmt = 2, .cms = 2})
         << rdp::setTileSize(1, 0, 0, 15 * 4, 15 * 4) << f3dex2::light(0, Segmented + LightsAt)
         << f3dex2::light(1, Segmented + LightsAt + 0x10) << f3dex2::numLights(1)
         << f3dex2::moveWord(f3dex2::MwFog, 0, 0x01F4FE0C);
    for (uint32_t block = 0; block < Blocks; ++block) {
        const uint32_t vertices = Data + VerticesAt + 16 * VerticesPerBlock * block;
        if (block % 20 == 0 && block != 0) {
            // Another colour image: the next blocks record into a new pair, whose
            // drawn areas are their own.
            list << rdp::setColorImage(0, 2, 320, block % 40 == 0 ? 0x300000 : 0x380000);
        }
        if (block % 97 == 40) {
            list << f3dex2::mtx(Segmented + OrthoAt, f3dex2::MtxLoad | f3dex2::MtxProjection);
        } else if (block % 97 == 41) {
            list << f3dex2::mtx(Segmented + ProjectionAt, f3dex2::MtxLoad | f3dex2::MtxProjection)
                 << f3dex2::viewport(Segmented + (block % 2 ? SmallViewportAt : ViewportAt));
        }
        if (block % 10 == 9) {
            // A child transform pushed on the loaded one, and popped after the block.
            list << f3dex2::mtx(Segmented + MatricesAt + 0x40 * ((block + 1) % 7), f3dex2::MtxLoad)
                 << f3dex2::mtx(Segmented + MatricesAt + 0x40 * (block % 5), f3dex2::MtxPush | f3dex2::MtxMul);
        } else {
            list << f3dex2::mtx(Segmented + MatricesAt + 0x40 * (block % 7), f3dex2::MtxLoad);
        }
        static constexpr uint32_t Culls[4] = {0, CullBack, CullFront, CullBack | CullFront};
        uint32_t mode = ZBuffer | Culls[block % 4 == 3 && block % 8 != 7 ? 1 : block % 4];
        if (block % 6 == 1) {
            mode |= Lighting | (block % 12 == 7 ? TextureGen : 0);
        }
        if (block % 5 == 2) {
            mode |= Fog;
        }
        list << f3dex2::geometryMode(0xFFFFFF, mode) << rdp::setCombine(block & 0xFFFF, 0x1F0C93FF)
             << rdp::setPrimColor(0, 0, 0xFF000000u | block) << rdp::setEnvColor(0x00FF0000u | block)
             << f3dex2::setOtherModeL(5, 1, block % 3 == 0 ? 0 : 0x20);
        if (block % 17 == 4) {
            list << rdp::setScissor(0, 40 + 4 * (block % 9), 32, 4 * 200, 4 * 150);
        } else if (block % 17 == 5) {
            list << rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240);
        } else if (block == 222) {
            list << rdp::setScissor(0, 400, 400, 100, 100);  // inverted: nothing drawn
        } else if (block == 223) {
            list << rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240);
        }
        if (block % 9 == 2) {
            list << f3dex2::texture(0x4000 + block, 0x2000, block % 2, block % 2, block % 4 != 2);
        }
        if (block % 31 == 11) {
            list << rdp::setTextureImage(0, 2, 32, 0x200000 + 0x100 * block) << rdp::loadBlock(7, 0, 0, 511, 0x100);
        }
        if (block % 50 == 25) {
            // A rectangle between blocks ends the draw and opens a rectangle group.
            list << rdp::textureRect(4 * (block % 100), 40, 4 * (block % 100) + 64, 104, 0)
                 << rdp::textureRectS(0, 0) << rdp::textureRectD(1 << 10, 1 << 10)
                 << rdp::setOtherMode(0x300000, 0) << rdp::fillRect(8, 8, 40, 20)
                 << rdp::setOtherMode(0, 0x20);
        }
        if (block == 77) {
            list << f3dex2::mtx(Segmented + MatricesAt + 0x40 * 7, f3dex2::MtxLoad)
                 << f3dex2::vtx(VerticesPerBlock, 0, Segmented + FlatVerticesAt);
        } else {
            list << f3dex2::vtx(VerticesPerBlock, 0, vertices);
        }
        if (block % 23 == 8) {
            list << f3dex2::modifyVtx(5, 0x10, 0x80FF80FFu) << f3dex2::modifyVtx(6, 0x14, 0x00400080u);
        }
        gridTriangles(list, block);
        if (block % 23 == 9) {
            // After the triangles named them: the changes go to copies.
            list << f3dex2::modifyVtx(5, 0x18, 0x01000200u) << f3dex2::modifyVtx(6, 0x1C, 0x00008000u)
                 << f3dex2::tri2(5, 6, 10, 6, 11, 10);
        }
        if (block == 100) {
            list << f3dex2::tri1(100, 1, 2);  // slot 100 is never loaded
        }
        if (block % 10 == 9) {
            list << f3dex2::popMtx(1);
        }
    }
    list << f3dex2::end();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InterpretedWorkload, TenThousandTrianglesRecordTheGoldenWorkload) {
    TestRdram memory(MemorySize);
    auto harness = RendererHarness::withF3DEX2(memory);
    writeData(memory);
    writeList(memory);
    harness->runDisplayList(ListAt);
    harness->submitFrame();
    const Vesmer::Workload& frame = harness->submitted();
    // The list is what it claims to be before its record is compared: the
    // blocks with both faces culled (one in eight) record no triangle.
    ASSERT_GE(frame.faceIndices.size(), 3u * 8700);
    ASSERT_EQ(frame.framebufferPairCount, 32u);

    const std::string got = describeWorkload(frame);
    const std::string path = std::string(FH_WORKLOAD_GOLDEN) + "/ten_thousand_triangles.txt";
    if (std::getenv("FH_RECORD_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << got;
        GTEST_SKIP() << "recorded " << path;
    }
    const std::vector<std::string> want = fh_test::workloadLines(readFile(path));
    const std::vector<std::string> have = fh_test::workloadLines(got);
    ASSERT_FALSE(want.empty()) << "no golden file at " << path;
    for (size_t i = 0; i < want.size() && i < have.size(); ++i) {
        ASSERT_EQ(have[i], want[i]) << "first difference at line " << i + 1 << " of " << path;
    }
    EXPECT_EQ(have.size(), want.size()) << "the record has another length than " << path;
}

// The record tells workloads apart: one vertex colour byte, one face index or one
// drawn-area edge changes it.
TEST(InterpretedWorkload, RecordNamesTheFieldThatDiffers) {
    TestRdram memory(MemorySize);
    auto harness = RendererHarness::withF3DEX2(memory);
    writeData(memory);
    writeList(memory);
    harness->runDisplayList(ListAt);
    harness->submitFrame();
    Vesmer::Workload& frame = harness->submitted();
    const std::string original = describeWorkload(frame);
    const auto firstDifference = [&original](const std::string& changed) {
        const std::vector<std::string> a = fh_test::workloadLines(original), b = fh_test::workloadLines(changed);
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) {
                const size_t start = b[i].find_first_not_of(' ');
                return b[i].substr(start, b[i].find_first_of(" [", start) - start);
            }
        }
        return std::string("none");
    };
    frame.colorBytes[4097] ^= 1;
    EXPECT_EQ(firstDifference(describeWorkload(frame)), "colorBytes");
    frame.colorBytes[4097] ^= 1;
    frame.faceIndices.back() ^= 1;
    EXPECT_EQ(firstDifference(describeWorkload(frame)), "faceIndices");
    frame.faceIndices.back() ^= 1;
    frame.framebufferPairs[5].drawDepthArea.lrx += 4;
    EXPECT_EQ(firstDifference(describeWorkload(frame)), "areas");
    frame.framebufferPairs[5].drawDepthArea.lrx -= 4;
    EXPECT_EQ(describeWorkload(frame), original);
}

} // namespace
