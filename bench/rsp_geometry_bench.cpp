// A 3D frame's geometry through the display-list interpreter: 10,000 triangles
// in blocks of a modelview load, a geometry-mode, combine and colour change, 16
// vertices and eight two-triangle commands, interpreted into a reset workload.
// Beside it, a straight loop doing the work no interpreter of this frame can
// avoid, written plainly: per block, decode the matrix and each vertex,
// transform each vertex once and append the same vertex lists; record the
// block's draw with the state its commands changed (the combine with the tiles
// its texels take, the primitive and environment colours, the geometry mode),
// its texel ranges and world range, and close it into the projection group; per
// triangle, append the face indices, test its facing when the geometry mode
// culls, and bound it in quarter pixels cut to the scissor for the drawn area.
// And the plain walk over the same commands with handlers that do nothing. The
// aim is at most twice the straight loop. Items are triangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"
#include "display_list/transform_math.h"

namespace {

using namespace Vesmer;

constexpr uint32_t MemorySize = 4u << 20;
constexpr uint32_t ListAt = 0x1000;
constexpr uint32_t MatricesAt = 0x100000;  // eight modelviews, then the projection
constexpr uint32_t ProjectionAt = MatricesAt + 8 * 64;
constexpr uint32_t ViewportAt = ProjectionAt + 64;
constexpr uint32_t VerticesAt = 0x110000;
constexpr uint32_t Blocks = 625;
constexpr uint32_t VerticesPerBlock = 16;
constexpr uint32_t TrianglesPerBlock = 16;
constexpr uint32_t Triangles = Blocks * TrianglesPerBlock;  // 10,000

void checkInterrupts() {}

// A block's state, as its commands set it.
uint64_t combineOf(uint32_t block) {
    return uint64_t{0xFC000000u | (block & 0xFFFF)} | (uint64_t{0x1F0C93FFu} << 32);
}
uint32_t primColorOf(uint32_t block) { return 0xFF000000u | block; }
uint32_t envColorOf(uint32_t block) { return 0x00FF0000u | block; }
// The reset mode with smooth shading cleared, or set for odd blocks; no culling.
constexpr uint32_t ResetGeometryMode = 0x00800000;
constexpr uint32_t SmoothShading = 0x00200000;
uint32_t geometryModeOf(uint32_t block) { return block % 2 ? ResetGeometryMode | SmoothShading : ResetGeometryMode; }
// The reset other-mode high word, and the scissor of the frame.
constexpr uint32_t ResetOtherModeHigh = 0x00080CFF;
constexpr uint32_t CullBoth = 0x600;
const SubpixelRect Scissor(0, 0, 1280, 960);
// Screen coordinates whose quarters convert to integers exactly.
constexpr float Exact = 1 << 26;

// Console memory with words in host order, written by console offset.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(MemorySize);

    void word(uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    void half(uint32_t offset, uint16_t value) { std::memcpy(&bytes[offset ^ 2], &value, 2); }
    void matrix(uint32_t offset, const float m[4][4]) {
        for (int i = 0; i < 16; ++i) {
            const int32_t fixed = static_cast<int32_t>(m[i / 4][i % 4] * 65536.0f);
            half(offset + 2 * i, static_cast<uint16_t>(fixed >> 16));
            half(offset + 32 + 2 * i, static_cast<uint16_t>(fixed));
        }
    }
};

// The frame: data and list. Returns the offset after the list.
uint32_t buildFrame(Memory& memory) {
    for (uint32_t k = 0; k < 8; ++k) {
        const float s = 0.5f + 0.125f * k;
        const float modelView[4][4] = {{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {k * 0.25f, -0.5f, -6, 1}};
        memory.matrix(MatricesAt + 64 * k, modelView);
    }
    const float projection[4][4] = {{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    memory.matrix(ProjectionAt, projection);
    const uint16_t viewport[8] = {640, 480, 512, 0, 640, 480, 512, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        memory.half(ViewportAt + 2 * i, viewport[i]);
    }
    for (uint32_t v = 0; v < VerticesPerBlock * Blocks; ++v) {
        const uint32_t at = VerticesAt + 16 * v;
        const uint32_t grid = v % VerticesPerBlock;
        memory.half(at, static_cast<uint16_t>(static_cast<int16_t>((grid % 4) * 2 - 3)));
        memory.half(at + 2, static_cast<uint16_t>(static_cast<int16_t>((grid / 4) * 2 - 3)));
        memory.half(at + 4, static_cast<uint16_t>(v % 7));
        memory.half(at + 8, static_cast<uint16_t>(grid * 32));
        memory.half(at + 10, static_cast<uint16_t>(v * 3));
        memory.word(at + 12, 0x10203040u + v);
    }

    uint32_t at = ListAt;
    const auto command = [&](uint32_t w0, uint32_t w1) {
        memory.word(at, w0);
        memory.word(at + 4, w1);
        at += 8;
    };
    command(0xFF100000 | (320 - 1), 0x300000);                  // colour image
    command(0xED000000, (1280u << 12) | 960u);                   // scissor
    command(0xDA380007, ProjectionAt);                            // load projection
    command(0xDC080008, ViewportAt);                              // viewport
    command(0xD7000002, 0x80008000);                              // texture on, scales 0.5
    for (uint32_t block = 0; block < Blocks; ++block) {
        command(0xDA380003, MatricesAt + 64 * (block % 8));          // load modelview
        command(0xD9000000 | (block % 2 ? 0xFFFFFF : 0xFFFFFF & ~SmoothShading), block % 2 ? SmoothShading : 0);
        command(static_cast<uint32_t>(combineOf(block)), static_cast<uint32_t>(combineOf(block) >> 32));
        command(0xFA000000, primColorOf(block));
        command(0xFB000000, envColorOf(block));
        command(0x01000000 | (VerticesPerBlock << 12) | (VerticesPerBlock << 1),
                VerticesAt + 16 * VerticesPerBlock * block);
        // Two triangles for each of eight quads of the 4 x 4 grid.
        for (uint32_t quad = 0; quad < 8; ++quad) {
            const uint32_t a = (quad / 3) * 4 + quad % 3;
            const uint32_t b = a + 1, c = a + 5, d = a + 4;
            command(0x06000000 | (a * 2) << 16 | (b * 2) << 8 | (c * 2), (a * 2) << 16 | (c * 2) << 8 | (d * 2));
        }
    }
    command(0xDF000000, 0);
    return at;
}

// A renderer state recording into workload 0 with the F3DEX2 table.
struct Interpreter {
    Memory memory;
    uint32_t mi = 0;
    WorkloadQueue queue;
    DisplayListWalker walker;
    RendererState state{memory.bytes.data(), MemorySize, &mi, checkInterrupts};
    GBIHandlerTable table;
    GBIHandlerTable walkOnly;

    Interpreter() {
        buildFrame(memory);
        walker.setRendererState(&state);
        RendererSetup record;
        record.walker = &walker;
        record.workloadQueue = &queue;
        state.setup(record);
        table.family = GBIFamily::F3DEX2;
        table.installRDPHandlers(true);
        setupF3DEX2(table);
        // The walk alone: every command dispatched to a handler that does nothing,
        // the end still ending it.
        for (GBICommandHandler& handler : walkOnly.handlers) {
            handler = gbiNoOp;
        }
        walkOnly.handlers[0xDF] = gbiEndDisplayList;
    }

    // Out of line, as straightLineFrame is, so that a profiler can count one
    // frame of each side by itself (callgrind --toggle-collect).
    [[gnu::noinline]] void frame(GBIHandlerTable& commands) {
        queue.workloads[0].reset(1);
        state.rsp->reset();
        walker.currentTable = &commands;
        state.rsp->setGBI(table);
        walker.interpretDisplayList(ListAt, memory.bytes.data() + ListAt);
        state.submitFrame();
    }
};

// Runs both sides once and compares what they recorded (below the straight loop).
bool sidesAgree(benchmark::State& run);

void BM_InterpretFrame(benchmark::State& run) {
    if (!sidesAgree(run)) {
        return;
    }
    Interpreter interpreter;
    for (auto _ : run) {
        interpreter.frame(interpreter.table);
        benchmark::DoNotOptimize(interpreter.queue.workloads[0].faceIndices.data());
    }
    run.SetItemsProcessed(run.iterations() * Triangles);
}
BENCHMARK(BM_InterpretFrame)->Unit(benchmark::kMicrosecond);

void BM_CommandWalk(benchmark::State& run) {
    Interpreter interpreter;
    for (auto _ : run) {
        interpreter.frame(interpreter.walkOnly);
        benchmark::DoNotOptimize(interpreter.state.displayListCounter);
    }
    run.SetItemsProcessed(run.iterations() * Triangles);
}
BENCHMARK(BM_CommandWalk)->Unit(benchmark::kMicrosecond);

int16_t halfAt(const uint8_t* bytes, uint32_t offset) {
    int16_t half;
    std::memcpy(&half, bytes + (offset ^ 2), 2);
    return half;
}

template <typename T>
T* extend(std::vector<T>& list, size_t n) {
    const size_t start = list.size();
    list.resize(start + n);
    return list.data() + start;
}

void setColor(float (&target)[4], uint32_t rgba) {
    for (int i = 0; i < 4; ++i) {
        target[i] = static_cast<float>((rgba >> (24 - 8 * i)) & 0xFF) / 255.0f;
    }
}

// What any interpreter of this frame must do, written straight. The draw record
// lives from block to block, as a recorder's pending draw does: each block
// writes the fields its commands changed.
[[gnu::noinline]] void straightLineFrame(const uint8_t* memory, Workload& frame, DrawCall& draw) {
    frame.reset(1);
    FramebufferPair& pair = frame.framebufferPairs[0];
    pair.addProjectionGroup(0, ProjectionGroup::Perspective);
    const Matrix4 projection = decodeMatrix(memory + ProjectionAt);
    const RSPViewport viewport{{160, 120, 0.5f}, {160, 120, 0.5f}};
    draw.otherModeH = ResetOtherModeHigh;
    draw.scissor = Scissor;
    for (uint32_t block = 0; block < Blocks; ++block) {
        const Matrix4 modelView = decodeMatrix(memory + MatricesAt + 64 * (block % 8));
        const Matrix4 m = multiplyMatrix(modelView, projection);
        const uint16_t world = static_cast<uint16_t>(frame.worldTransforms.size());
        frame.worldTransforms.push_back(modelView);
        const uint32_t base = frame.vertexCount();
        int16_t* positions = extend(frame.posShorts, 3 * VerticesPerBlock);
        uint8_t* colors = extend(frame.colorBytes, 4 * VerticesPerBlock);
        float* texcoords = extend(frame.texcoords, 2 * VerticesPerBlock);
        Float4* clips = extend(frame.transformedPositions, VerticesPerBlock);
        Float4* screens = extend(frame.screenPositions, VerticesPerBlock);
        frame.velShorts.resize(frame.velShorts.size() + 3 * VerticesPerBlock, 0);
        frame.viewProjIndices.resize(base + VerticesPerBlock, 1);
        frame.worldIndices.resize(base + VerticesPerBlock, world);
        frame.fogIndices.resize(base + VerticesPerBlock, 0);
        frame.lightIndices.resize(base + VerticesPerBlock, 0);
        frame.lightCounts.resize(base + VerticesPerBlock, 0);
        frame.lookAtIndices.resize(base + VerticesPerBlock, 0);
        for (uint32_t i = 0; i < VerticesPerBlock; ++i) {
            const uint8_t* vertex = memory + VerticesAt + 16 * (VerticesPerBlock * block + i);
            const int16_t x = halfAt(vertex, 0), y = halfAt(vertex, 2), z = halfAt(vertex, 4);
            positions[3 * i] = x;
            positions[3 * i + 1] = y;
            positions[3 * i + 2] = z;
            for (uint32_t k = 0; k < 4; ++k) {
                colors[4 * i + k] = vertex[(12 + k) ^ 3];
            }
            clips[i] = transformPoint(x, y, z, m);
            screens[i] = clipToScreen(clips[i], viewport);
            texcoords[2 * i] = static_cast<float>(halfAt(vertex, 8) * 0x8000 * (1.0 / (1 << 21)));
            texcoords[2 * i + 1] = static_cast<float>(halfAt(vertex, 10) * 0x8000 * (1.0 / (1 << 21)));
        }

        // The block's draw: the state its commands changed, and the tiles of the
        // texels its combiner takes.
        draw.combine = combineOf(block);
        draw.geometryMode = geometryModeOf(block);
        setColor(draw.rdpParams.primColor, primColorOf(block));
        setColor(draw.rdpParams.envColor, envColorOf(block));
        const uint32_t texels = combinerTexelUse(draw.combine, draw.otherModeH, false);
        draw.tileIndex = static_cast<uint32_t>(frame.drawTiles.size());
        draw.tileCount = texels == 0 ? 0 : ((texels & 2) != 0 ? 2 : 1);
        frame.drawTiles.resize(draw.tileIndex + draw.tileCount);
        frame.rdpTiles.resize(draw.tileIndex + draw.tileCount);

        // Its triangles: face indices, facing where the mode culls, and the
        // quarter-pixel box of each one drawn, cut to the scissor.
        const size_t facesStart = frame.faceIndices.size();
        uint32_t* faces = extend(frame.faceIndices, 3 * TrianglesPerBlock);
        const bool culling = (draw.geometryMode & CullBoth) != 0;
        const bool texelRanges = draw.tileCount != 0;
        float lowS = INFINITY, lowT = INFINITY, highS = -INFINITY, highT = -INFINITY;
        SubpixelRect drawn;
        for (uint32_t quad = 0; quad < 8; ++quad) {
            const uint32_t a = (quad / 3) * 4 + quad % 3;
            const uint32_t corners[6] = {a, a + 1, a + 5, a, a + 5, a + 4};
            for (uint32_t t = 0; t < 2; ++t) {
                const uint32_t* v = corners + 3 * t;
                for (uint32_t k = 0; k < 3; ++k) {
                    faces[6 * quad + 3 * t + k] = base + v[k];
                    if (texelRanges) {
                        lowS = std::min(lowS, texcoords[2 * v[k]]);
                        highS = std::max(highS, texcoords[2 * v[k]]);
                        lowT = std::min(lowT, texcoords[2 * v[k] + 1]);
                        highT = std::max(highT, texcoords[2 * v[k] + 1]);
                    }
                }
                const Float4& s0 = screens[v[0]];
                const Float4& s1 = screens[v[1]];
                const Float4& s2 = screens[v[2]];
                if (culling && (s1.y - s0.y) * (s2.x - s0.x) - (s2.y - s0.y) * (s1.x - s0.x) < 0.0f) {
                    continue;
                }
                // Truncated x 4 for the upper left, rounded up x 4 for the lower
                // right; coordinates out of the integers' safe range (or not
                // finite) are held there, as the renderer holds them.
                const float lowX = std::min(std::min(s0.x, s1.x), s2.x), lowY = std::min(std::min(s0.y, s1.y), s2.y);
                const float highX = std::max(std::max(s0.x, s1.x), s2.x), highY = std::max(std::max(s0.y, s1.y), s2.y);
                int32_t ulx = 0, uly = 0, lrx = 0, lry = 0;
                if (lowX > -Exact && lowY > -Exact && highX < Exact && highY < Exact) {
                    ulx = static_cast<int32_t>(lowX * 4.0f);
                    uly = static_cast<int32_t>(lowY * 4.0f);
                    lrx = static_cast<int32_t>(highX);
                    lry = static_cast<int32_t>(highY);
                    lrx += static_cast<float>(lrx) < highX ? 1 : 0;
                    lry += static_cast<float>(lry) < highY ? 1 : 0;
                } else {
                    int32_t unused = 0;
                    if (!truncateAndCeil(lowX * 4.0f, ulx, unused) || !truncateAndCeil(lowY * 4.0f, uly, unused) ||
                        !truncateAndCeil(highX, unused, lrx) || !truncateAndCeil(highY, unused, lry)) {
                        continue;
                    }
                }
                ulx = std::max(ulx, draw.scissor.ulx);
                uly = std::max(uly, draw.scissor.uly);
                lrx = std::min(lrx * 4, draw.scissor.lrx);
                lry = std::min(lry * 4, draw.scissor.lry);
                if (ulx <= lrx && uly <= lry) {
                    drawn.merge(SubpixelRect(ulx, uly, lrx, lry));
                }
            }
        }
        int32_t minS = 0, minT = 0, maxS = 0, maxT = 0, unused = 0;
        if (texelRanges && truncateAndCeil(lowS, minS, unused) && truncateAndCeil(lowT, minT, unused) &&
            truncateAndCeil(highS, unused, maxS) && truncateAndCeil(highT, unused, maxT)) {
            for (uint32_t i = draw.tileIndex; i < draw.tileIndex + draw.tileCount; ++i) {
                DrawCallTile& tile = frame.drawTiles[i];
                tile.minS = std::min(tile.minS, minS);
                tile.minT = std::min(tile.minT, minT);
                tile.maxS = std::max(tile.maxS, maxS);
                tile.maxT = std::max(tile.maxT, maxT);
            }
        }

        // Closed into the group, its area into the pair's.
        draw.drawIndex = block;
        draw.triangleCount = TrianglesPerBlock;
        draw.faceIndicesStart = static_cast<uint32_t>(facesStart);
        draw.minWorldIndex = world;
        draw.maxWorldIndex = world;
        pair.addDraw(draw);
        pair.scissorArea.merge(draw.scissor);
        pair.drawColorArea.merge(drawn);
    }
}

// The first difference between what the interpreter recorded and what the
// straight loop recorded (vertices, face indices, the draws with their state,
// tiles, texel ranges and geometry, and the drawn area), or null when both
// recorded the same: both sides do the same work.
const char* firstDifference(const Workload& interpreted, const Workload& straight) {
    if (interpreted.faceIndices != straight.faceIndices || interpreted.screenPositions.size() != straight.screenPositions.size()) {
        return "the face indices or the vertices differ";
    }
    const FramebufferPair& a = interpreted.framebufferPairs[0];
    const FramebufferPair& b = straight.framebufferPairs[0];
    if (a.projectionGroupCount != 1 || b.projectionGroupCount != 1 || a.drawCount != b.drawCount ||
        a.drawColorArea != b.drawColorArea) {
        return "the draws or the drawn area differ";
    }
    const ProjectionGroup& ga = a.projectionGroups[0];
    const ProjectionGroup& gb = b.projectionGroups[0];
    for (uint32_t i = 0; i < ga.drawCount; ++i) {
        const DrawCall& x = ga.draws[i];
        const DrawCall& y = gb.draws[i];
        if (x.combine != y.combine || x.geometryMode != y.geometryMode || x.rdpParams != y.rdpParams ||
            x.tileCount != y.tileCount || x.triangleCount != y.triangleCount ||
            x.faceIndicesStart != y.faceIndicesStart || x.minWorldIndex != y.minWorldIndex ||
            x.maxWorldIndex != y.maxWorldIndex) {
            return "a draw's state or geometry differs";
        }
        for (uint32_t t = 0; t < x.tileCount; ++t) {
            const DrawCallTile& p = interpreted.drawTiles[x.tileIndex + t];
            const DrawCallTile& q = straight.drawTiles[y.tileIndex + t];
            if (p.minS != q.minS || p.minT != q.minT || p.maxS != q.maxS || p.maxT != q.maxT) {
                return "a tile's texel range differs";
            }
        }
    }
    return nullptr;
}

// Both sides once, compared; false (with the run skipped) when they differ.
bool sidesAgree(benchmark::State& run) {
    Interpreter interpreter;
    interpreter.frame(interpreter.table);
    Workload straight;
    DrawCall draw;
    straightLineFrame(interpreter.memory.bytes.data(), straight, draw);
    const char* difference = firstDifference(interpreter.queue.workloads[0], straight);
    if (interpreter.queue.workloads[0].faceIndices.size() != 3 * Triangles) {
        difference = "the frame did not record every triangle";
    }
    if (difference != nullptr) {
        run.SkipWithError(difference);
        return false;
    }
    return true;
}

void BM_StraightLineLoop(benchmark::State& run) {
    if (!sidesAgree(run)) {
        return;
    }
    Memory memory;
    buildFrame(memory);
    Workload frame;
    DrawCall draw;
    for (auto _ : run) {
        straightLineFrame(memory.bytes.data(), frame, draw);
        benchmark::DoNotOptimize(frame.faceIndices.data());
    }
    run.SetItemsProcessed(run.iterations() * Triangles);
}
BENCHMARK(BM_StraightLineLoop)->Unit(benchmark::kMicrosecond);

} // namespace
