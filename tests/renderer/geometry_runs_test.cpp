// Geometry runs: vertex loads and triangle commands that follow one another are
// taken together by the F3DEX2 run handler. Whatever a list holds, the workload
// must be the one the commands' own handlers record one by one: each list below
// is walked with the run and again without it (the table's run handler cleared),
// and the two records and reports must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/workload.h"
#include "display_list/gbi.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"
#include "support/workload_record.h"

namespace geometry_runs_test {

using namespace fh_test;
using namespace fh_test::gbi;

constexpr uint32_t MemorySize = 1u << 20;
constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t Data = 0x40000;
constexpr uint32_t MatricesAt = Data;  // modelviews 0-3; 3 has no z offset
constexpr uint32_t ProjectionAt = Data + 4 * 0x40;
constexpr uint32_t ViewportAt = ProjectionAt + 0x40;
constexpr uint32_t LightsAt = ViewportAt + 0x10;
constexpr uint32_t VerticesAt = Data + 0x1000;  // blocks of 16
constexpr uint32_t Blocks = 6;
constexpr uint32_t SpreadBlock = 2;  // reaches past the screen's edges
constexpr uint32_t FlatBlock = 5;    // z 0: with modelview 3 its clip w is 0

constexpr uint32_t ZBuffer = 0x1;
constexpr uint32_t CullFront = 0x200;
constexpr uint32_t CullBack = 0x400;
constexpr uint32_t Lighting = 0x20000;
constexpr uint32_t TextureGen = 0x40000;

uint32_t block(uint32_t n) { return VerticesAt + 16 * 16 * n; }

Command modelView(uint32_t n) { return f3dex2::mtx(MatricesAt + 0x40 * n, f3dex2::MtxLoad); }

Command quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    Command command = f3dex2::tri2(a, b, c, d, e, f);
    command.w0 = (command.w0 & 0x00FFFFFFu) | 0x07000000u;
    return command;
}

void writeData(TestRdram& memory) {
    for (uint32_t k = 0; k < 4; ++k) {
        const float s = 0.25f + 0.125f * k;
        const float z = k == 3 ? 0.0f : -10.0f;
        const float m[4][4] = {{s, 0.0625f * k, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {k * 0.25f, -0.5f, z, 1}};
        writeMatrix(memory, MatricesAt + 0x40 * k, m);
    }
    const float perspective[4][4] = {{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    writeMatrix(memory, ProjectionAt, perspective);
    writeViewport(memory, ViewportAt, 640, 480, 511, 640, 480, 512);
    writeLight(memory, LightsAt, 0xFF804000, 40, -60, 80);
    writeLight(memory, LightsAt + 0x10, 0x30303000, 0, 0, 0);
    BeWriter vertices = memory.at(VerticesAt);
    for (uint32_t v = 0; v < 16 * Blocks; ++v) {
        const uint32_t grid = v % 16;
        const uint32_t n = v / 16;
        const int16_t spread = n == SpreadBlock ? 9 : 1;
        const int16_t x = static_cast<int16_t>((static_cast<int16_t>(grid % 4) * 2 - 3) * spread);
        const int16_t y = static_cast<int16_t>((static_cast<int16_t>(grid / 4) * 2 - 3) * spread);
        vertices.s16(n == FlatBlock ? static_cast<int16_t>(grid % 4) : x)
            .s16(n == FlatBlock ? static_cast<int16_t>(grid / 4) : y)
            .s16(n == FlatBlock ? 0 : static_cast<int16_t>(v % 7) - 3)
            .u16(0)
            .s16(static_cast<int16_t>(grid * 32 - 200))
            .s16(static_cast<int16_t>(v * 3))
            .u32(0x10203040u + v * 0x01010101u);
    }
}

// The frame's set-up before each case's commands: images, scissor, projection,
// viewport, a sampling combiner with two tiles, lights.
std::vector<Command> prelude() {
    return {rdp::setColorImage(0, 2, 320, 0x80000),
            rdp::setDepthImage(0xA0000),
            rdp::setScissor(0, 0, 0, 4 * 320, 4 * 240),
            f3dex2::mtx(ProjectionAt, f3dex2::MtxLoad | f3dex2::MtxProjection),
            f3dex2::viewport(ViewportAt),
            f3dex2::texture(0x8000, 0x8000, 0, 0, true),
            rdp::setTile({.tile = 0, .fmt = 0, .siz = 2, .line = 8, .tmem = 0, .cmt = 0, .maskt = 5, .cms = 0,
                          .masks = 5}),
            rdp::setTileSize(0, 0, 0, 31 * 4, 31 * 4),
            rdp::setCombine(0x12, 0x1F0C93FF),
            f3dex2::light(0, LightsAt),
            f3dex2::light(1, LightsAt + 0x10),
            f3dex2::numLights(1),
            f3dex2::geometryMode(0xFFFFFF, ZBuffer),
            modelView(0)};
}

// Eight quads of the 4 x 4 grid, two triangles each, as tri2 commands.
void gridQuads(std::vector<Command>& list, uint32_t base = 0) {
    for (uint32_t q = 0; q < 8; ++q) {
        const uint32_t a = base + (q / 3) * 4 + q % 3;
        list.push_back(f3dex2::tri2(a, a + 1, a + 5, a, a + 5, a + 4));
    }
}

struct Recording {
    std::string workload;
    std::string report;
};

// Walks prelude + commands + end in a fresh harness, with or without the run.
Recording record(const std::vector<Command>& commands, bool runs,
                 const std::function<void(RendererHarness&)>& adjust = nullptr) {
    TestRdram memory(MemorySize);
    auto harness = RendererHarness::withF3DEX2(memory);
    writeData(memory);
    DisplayListBuilder list(memory, ListAt);
    for (const Command& command : prelude()) {
        list << command;
    }
    for (const Command& command : commands) {
        list << command;
    }
    list << f3dex2::end();
    EXPECT_NE(harness->walker.currentTable->runHandler, nullptr);
    if (!runs) {
        harness->walker.currentTable->runHandler = nullptr;
    }
    if (adjust) {
        adjust(*harness);
    }
    testing::internal::CaptureStderr();
    harness->runDisplayList(ListAt);
    harness->submitFrame();
    Recording result;
    result.report = testing::internal::GetCapturedStderr();
    result.workload = describeWorkload(harness->submitted());
    return result;
}

void expectSameRecord(const std::vector<Command>& commands,
                      const std::function<void(RendererHarness&)>& adjust = nullptr) {
    const Recording general = record(commands, false, adjust);
    const Recording fast = record(commands, true, adjust);
    const std::vector<std::string> want = fh_test::workloadLines(general.workload);
    const std::vector<std::string> have = fh_test::workloadLines(fast.workload);
    for (size_t i = 0; i < want.size() && i < have.size(); ++i) {
        ASSERT_EQ(have[i], want[i]) << "first difference at line " << i + 1;
    }
    EXPECT_EQ(have.size(), want.size());
    EXPECT_EQ(fast.report, general.report);
}

// Each scissor edge alone, moved a quarter pixel at a time across block 0's
// second column (x 153.5 to 154.5) or third row (y 125.6 to 126.5), in a pair of
// its own: whether a vertex lies beyond the edge, and where the drawn area ends,
// change at every step somewhere. Every other sweep culls back faces. With
// triangles on a vertex at w = 0 (slots 16 and up hold the flat block) in every
// run, the runs' other triangles are bounded beside ones not in exact range.
std::vector<Command> edgeSweeps(bool withFlat) {
    std::vector<Command> list;
    if (withFlat) {
        list = {modelView(3), f3dex2::vtx(16, 16, block(FlatBlock)), modelView(0)};
    }
    uint32_t image = 0x80000;
    for (uint32_t edge = 0; edge < 4; ++edge) {
        for (uint32_t d = 0; d < 24; ++d) {
            const uint32_t x = 604 + d, y = 496 + d;
            image += 0x400;
            list.push_back(rdp::setColorImage(0, 2, 320, image));
            list.push_back(edge == 0   ? rdp::setScissor(0, 0, 0, x, 960)
                           : edge == 1 ? rdp::setScissor(0, x, 0, 1280, 960)
                           : edge == 2 ? rdp::setScissor(0, 0, 0, 1280, y)
                                       : rdp::setScissor(0, 0, y, 1280, 960));
            list.push_back(f3dex2::geometryMode(0xFFFFFF, ZBuffer | (edge % 2 == 1 ? CullBack : 0)));
            list.push_back(f3dex2::vtx(16, 0, block(0)));
            gridQuads(list);
            if (withFlat) {
                // The vertex at w = 0 at each corner in turn.
                list.push_back(f3dex2::tri2(16, 5, 6, 5, 16, 6));
                list.push_back(f3dex2::tri1(5, 6, 16));
            }
        }
    }
    return list;
}

struct Case {
    const char* name;
    std::function<std::vector<Command>()> commands;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"blocks of quads, one run each",
         [] {
             std::vector<Command> list;
             for (uint32_t n = 0; n < 3; ++n) {
                 list.push_back(modelView(n));
                 list.push_back(f3dex2::vtx(16, 0, block(n)));
                 gridQuads(list);
             }
             return list;
         }},
        {"runs broken by state changes",
         [] {
             std::vector<Command> list = {f3dex2::vtx(16, 0, block(0)), f3dex2::tri2(0, 1, 5, 0, 5, 4),
                                          f3dex2::tri2(1, 2, 6, 1, 6, 5),
                                          f3dex2::geometryMode(0xFFFFFF, ZBuffer | CullBack),
                                          f3dex2::tri2(2, 3, 7, 2, 7, 6), rdp::setPrimColor(0, 0, 0xFF0000FF),
                                          f3dex2::tri1(4, 5, 9), f3dex2::setOtherModeL(5, 1, 0x20),
                                          f3dex2::tri2(5, 6, 10, 5, 10, 9), modelView(1),
                                          f3dex2::tri1(8, 9, 13), rdp::setCombine(0x34, 0x1F0C93FF),
                                          f3dex2::tri1(9, 10, 14)};
             return list;
         }},
        {"every culling mode, both windings",
         [] {
             // Triangles of each winding in different corners, then runs of one
             // winding alone under scissors of their own, each mode in a pair of
             // its own: a culled triangle must widen neither the drawn areas nor
             // (alone) the scissor area.
             std::vector<Command> list;
             uint32_t k = 0;
             const auto scissor = [&k] {
                 ++k;
                 return rdp::setScissor(0, 4 * k, 4 * k, 4 * (200 + k), 4 * (150 + k));
             };
             uint32_t image = 0x80000;
             for (const uint32_t cull : {CullBack, CullFront, CullBack | CullFront, 0u}) {
                 image += 0x8000;
                 list.push_back(rdp::setColorImage(0, 2, 320, image));
                 list.push_back(f3dex2::geometryMode(0xFFFFFF, ZBuffer | cull));
                 list.push_back(scissor());
                 list.push_back(f3dex2::vtx(16, 0, block(1)));
                 list.push_back(f3dex2::tri2(0, 1, 5, 15, 11, 10));
                 list.push_back(quad(2, 3, 7, 12, 9, 8));
                 list.push_back(scissor());
                 list.push_back(f3dex2::tri1(0, 1, 5));
                 list.push_back(scissor());
                 list.push_back(f3dex2::tri1(5, 1, 0));
             }
             return list;
         }},
        {"triangles the scissor and the screen's edges clip",
         [] {
             std::vector<Command> list = {f3dex2::vtx(16, 0, block(SpreadBlock))};
             gridQuads(list);
             list.push_back(rdp::setScissor(0, 40, 32, 4 * 200, 4 * 150));
             list.push_back(f3dex2::vtx(16, 0, block(SpreadBlock)));
             gridQuads(list);
             list.push_back(rdp::setScissor(0, 400, 400, 100, 100));  // inverted: nothing drawn
             list.push_back(f3dex2::vtx(16, 0, block(0)));
             gridQuads(list);
             return list;
         }},
        {"triangles wholly beyond one scissor edge beside ones inside it",
         [] {
             // Block 0's columns lie near x 142, 154, 166 and 178: the scissor
             // ends at 163, so the quads of columns 0-1 draw inside it, short of
             // its edge, and those of columns 2-3 lie wholly beyond it.
             std::vector<Command> list = {rdp::setColorImage(0, 2, 320, 0x90000),
                                          rdp::setScissor(0, 0, 0, 4 * 163, 4 * 240),
                                          f3dex2::vtx(16, 0, block(0)),
                                          f3dex2::tri2(0, 1, 5, 0, 5, 4),
                                          f3dex2::tri2(2, 3, 7, 2, 7, 6),
                                          f3dex2::tri2(8, 9, 13, 8, 13, 12),
                                          f3dex2::tri2(10, 11, 15, 10, 15, 14)};
             return list;
         }},
        {"scissor edges at every quarter pixel across the vertices", [] { return edgeSweeps(false); }},
        {"scissor edges at every quarter pixel, each run with triangles on a vertex at w = 0",
         [] { return edgeSweeps(true); }},
        {"slots on both sides of the 64th",
         [] {
             std::vector<Command> list = {f3dex2::vtx(16, 0, block(1)), f3dex2::vtx(16, 56, block(0))};
             gridQuads(list, 56);
             list.push_back(f3dex2::tri2(0, 60, 70, 1, 5, 4));
             list.push_back(f3dex2::tri1(5, 6, 10));
             return list;
         }},
        {"vertices with w = 0 among finite ones",
         [] {
             std::vector<Command> list = {modelView(3), f3dex2::vtx(16, 0, block(FlatBlock)),
                                          f3dex2::geometryMode(0xFFFFFF, ZBuffer | CullBack)};
             gridQuads(list);
             list.push_back(modelView(0));
             list.push_back(f3dex2::vtx(8, 8, block(0)));
             list.push_back(f3dex2::tri2(0, 1, 9, 8, 9, 12));
             return list;
         }},
        {"vertex reloads in the middle of a run",
         [] {
             std::vector<Command> list = {f3dex2::vtx(16, 0, block(0)), f3dex2::tri2(0, 1, 5, 4, 5, 9),
                                          f3dex2::vtx(8, 4, block(1)),  // slots the triangles just named
                                          f3dex2::tri2(4, 5, 9, 0, 4, 8), f3dex2::vtx(4, 12, block(3)),
                                          f3dex2::tri1(12, 13, 1),      f3dex2::vtx(16, 16, block(4)),
                                          f3dex2::tri2(16, 17, 21, 0, 16, 31)};
             return list;
         }},
        {"a slot never loaded inside a run",
         [] {
             std::vector<Command> list = {f3dex2::vtx(8, 0, block(0)), f3dex2::tri1(0, 1, 5),
                                          f3dex2::tri1(0, 1, 40), f3dex2::tri2(2, 3, 7, 40, 41, 42),
                                          f3dex2::tri1(1, 2, 6)};
             return list;
         }},
        {"vertex modifications before and after triangles name the vertex",
         [] {
             std::vector<Command> list = {f3dex2::vtx(16, 0, block(0)), f3dex2::tri2(4, 5, 9, 5, 6, 10),
                                          f3dex2::modifyVtx(5, 0x18, 0x01000200u),
                                          f3dex2::modifyVtx(6, 0x14, 0x00400080u),
                                          f3dex2::tri2(5, 6, 10, 6, 11, 10),
                                          f3dex2::modifyVtx(10, 0x1C, 0x00008000u), f3dex2::tri1(9, 10, 14)};
             return list;
         }},
        {"texturing off, lighting and generated coordinates",
         [] {
             std::vector<Command> list = {f3dex2::texture(0x4000, 0x2000, 0, 0, false),
                                          f3dex2::vtx(16, 0, block(0))};
             gridQuads(list);
             list.push_back(f3dex2::texture(0x4000, 0x2000, 1, 1, true));
             list.push_back(f3dex2::geometryMode(0xFFFFFF, ZBuffer | Lighting | TextureGen));
             list.push_back(f3dex2::vtx(16, 0, block(1)));
             gridQuads(list);
             return list;
         }},
        {"more triangles than a run gathers at once",
         [] {
             std::vector<Command> list = {f3dex2::vtx(32, 0, block(0))};
             for (uint32_t k = 0; k < 3 * Vesmer::RSP::RunTriangles; ++k) {
                 const uint32_t a = k % 29;
                 list.push_back(k % 3 == 0 ? f3dex2::tri1(a, a + 1, a + 2) : f3dex2::tri2(a, a + 2, a + 1, a, a + 1, a + 3));
             }
             return list;
         }},
    };
    return table;
}

TEST(GeometryRuns, RecordWhatTheCommandsRecordOneByOne) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectSameRecord(c.commands());
    }
}

// The run's own bounds: the budget and the end of console memory stop it where
// they stop single commands, with the same one-line report.
TEST(GeometryRuns, EndWhereTheWalkEnds) {
    std::vector<Command> list = {f3dex2::vtx(16, 0, block(0))};
    for (uint32_t k = 0; k < 40; ++k) {
        list.push_back(f3dex2::tri1(k % 13, k % 13 + 1, k % 13 + 3));
    }
    for (const uint64_t budget : {uint64_t{16}, uint64_t{20}, uint64_t{21}, uint64_t{60}}) {
        SCOPED_TRACE(budget);
        expectSameRecord(list, [budget](RendererHarness& harness) { harness.walker.commandBudget = budget; });
    }

    // A run at the very end of console memory, with no end command after it.
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs);
        TestRdram memory(MemorySize);
        auto harness = RendererHarness::withF3DEX2(memory);
        writeData(memory);
        DisplayListBuilder head(memory, ListAt);
        for (const Command& command : prelude()) {
            head << command;
        }
        const uint32_t tail = MemorySize - 8 * 5;
        head << f3dex2::branch(tail);
        DisplayListBuilder(memory, tail) << f3dex2::vtx(16, 0, block(0)) << f3dex2::tri1(0, 1, 5)
                                         << f3dex2::tri2(1, 2, 6, 1, 6, 5) << f3dex2::tri1(2, 3, 7)
                                         << f3dex2::tri1(4, 5, 9);
        if (!runs) {
            harness->walker.currentTable->runHandler = nullptr;
        }
        testing::internal::CaptureStderr();
        harness->runDisplayList(ListAt);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("continues outside console memory"), std::string::npos) << report;
        EXPECT_EQ(harness->workload().faceIndices.size(), 3u * 5);
    }
}

// Which commands a run takes: from its first, the vertex loads and triangle
// commands that follow, up to the limit, never the extended opcode, and never a
// command whose opcode the table gives to another handler.
TEST(GeometryRuns, TakeTheLoadsAndTrianglesThatFollow) {
    struct Row {
        const char* name;
        std::vector<Command> commands;
        uint64_t limit;
        uint8_t extendedOpcode;
        uint64_t taken;
    };
    const std::vector<Row> rows = {
        {"up to a state change",
         {f3dex2::vtx(4, 0, block(0)), f3dex2::tri1(0, 1, 2), quad(0, 1, 2, 0, 2, 3), f3dex2::geometryMode(0, 1),
          f3dex2::tri1(0, 1, 2)},
         100, 0, 3},
        {"loads among the triangles", {f3dex2::tri1(0, 1, 2), f3dex2::vtx(4, 0, block(0)), f3dex2::tri1(0, 1, 2),
                                        f3dex2::vtx(4, 4, block(1)), f3dex2::end()},
         100, 0, 4},
        {"up to the limit", {f3dex2::vtx(4, 0, block(0)), f3dex2::tri1(0, 1, 2), f3dex2::tri1(0, 1, 3)}, 2, 0, 2},
        {"up to the extended opcode", {f3dex2::vtx(4, 0, block(0)), f3dex2::tri1(0, 1, 2), f3dex2::tri1(0, 1, 3)},
         100, 0x05, 1},
        {"a first command outside the run alone", {f3dex2::geometryMode(0, 1), f3dex2::tri1(0, 1, 2)}, 100, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestRdram memory(MemorySize);
        auto harness = RendererHarness::withF3DEX2(memory);
        writeData(memory);
        DisplayListBuilder list(memory, ListAt);
        for (const Command& command : row.commands) {
            list << command;
        }
        const uint8_t* start = memory.base() + ListAt;
        const uint8_t* cursor = start;
        Vesmer::GBIRunLimits limits;
        limits.commands = row.limit;
        limits.extendedOpcode = row.extendedOpcode;
        limits.table = harness->walker.currentTable;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Vesmer::gbiGeometryRunF3DEX2(harness->state, cursor, limits), row.taken);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cursor, start + 8 * (row.taken - 1));
    }

    // A variant that gives a triangle opcode another handler ends its runs there.
    TestRdram memory(MemorySize);
    auto harness = RendererHarness::withF3DEX2(memory);
    writeData(memory);
    Vesmer::GBIHandlerTable variant = *harness->walker.currentTable;
    variant.handlers[0x06] = Vesmer::gbiNoOp;
    DisplayListBuilder(memory, ListAt) << f3dex2::vtx(4, 0, block(0)) << f3dex2::tri1(0, 1, 2)
                                       << f3dex2::tri2(0, 1, 2, 0, 2, 3);
    const uint8_t* cursor = memory.base() + ListAt;
    Vesmer::GBIRunLimits limits;
    limits.commands = 100;
    limits.table = &variant;
    EXPECT_EQ(Vesmer::gbiGeometryRunF3DEX2(harness->state, cursor, limits), 2u);
}

} // namespace
