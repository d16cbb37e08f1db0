// A 3D frame's geometry through the display-list interpreter: 10,000 triangles
// in blocks of a modelview load, a geometry-mode, combine and colour change, 16
// vertices and eight two-triangle commands, interpreted into a reset workload.
// Beside it, a straight loop doing the work no interpreter can avoid (decode the
// matrix and each vertex, transform each vertex once, append the same lists and
// face indices), and the plain walk over the same commands with handlers that do
// nothing. Items are triangles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/workload_queue.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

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
        command(0xD9000000 | (block % 2 ? 0xFFFFFF : 0xDFFFFF), 0x00200000 * (block % 2));
        command(0xFC000000 | (block & 0xFFFF), 0x1F0C93FF);          // combine
        command(0xFA000000, 0xFF000000u | block);                    // prim colour
        command(0xFB000000, 0x00FF0000u | block);                    // env colour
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

void BM_InterpretFrame(benchmark::State& run) {
    Interpreter interpreter;
    interpreter.frame(interpreter.table);
    if (interpreter.queue.workloads[0].faceIndices.size() != 3 * Triangles) {
        run.SkipWithError("the frame did not record every triangle");
        return;
    }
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

// What any interpreter of this frame must do, written straight.
[[gnu::noinline]] void straightLineFrame(const uint8_t* memory, Workload& frame) {
    frame.reset(1);
    const Matrix4 projection = decodeMatrix(memory + ProjectionAt);
    const RSPViewport viewport{{160, 120, 0.5f}, {160, 120, 0.5f}};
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
        uint32_t* faces = extend(frame.faceIndices, 3 * TrianglesPerBlock);
        for (uint32_t quad = 0; quad < 8; ++quad) {
            const uint32_t a = base + (quad / 3) * 4 + quad % 3;
            const uint32_t corners[6] = {a, a + 1, a + 5, a, a + 5, a + 4};
            std::memcpy(faces + 6 * quad, corners, sizeof(corners));
        }
    }
}

void BM_StraightLineLoop(benchmark::State& run) {
    Memory memory;
    buildFrame(memory);
    Workload frame;
    straightLineFrame(memory.bytes.data(), frame);
    for (auto _ : run) {
        straightLineFrame(memory.bytes.data(), frame);
        benchmark::DoNotOptimize(frame.faceIndices.data());
    }
    run.SetItemsProcessed(run.iterations() * Triangles);
}
BENCHMARK(BM_StraightLineLoop)->Unit(benchmark::kMicrosecond);

} // namespace
