// The world objects' frame against their number: N live sprite objects, each
// with a ground shadow, drawn in one view (culling, the display matrix, the
// texture frame, colours, alpha and commands of each). The frame's cost should
// grow with the number of objects and no faster: 128 objects at most 10 times
// the time of 16.
//
// The resource cache stands aside: its look-up answers one texture entry laid
// out in console memory, so only the object code and the display-list builders
// it calls are measured.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kalvo/memory.h"
#include "kernel/kernel.h"
#include "support/data_blocks.h"
#include "support/seams.h"
#include "world/objects/objects.h"

namespace {

constexpr uint32_t k_manager = 0x800C40FC;
constexpr uint32_t k_records = 0x80600000;  // 128 records of 504 bytes
constexpr uint32_t k_definition = 0x80620000;
constexpr uint32_t k_behaviour = 0x80620100;
constexpr uint32_t k_colours = 0x80620140;
constexpr uint32_t k_sizes = 0x80620180;
constexpr uint32_t k_zero_record = 0x80620200;
constexpr uint32_t k_view = 0x80630000;
constexpr uint32_t k_texture_entry = 0x80640000;
constexpr uint32_t k_texture_block = 0x80640100;
constexpr uint32_t k_list = 0x80700000;
constexpr uint32_t k_matrices = 0x80680000;
constexpr uint32_t k_tri = 0x80650000;
constexpr uint32_t k_matrix_pool = 0x800C2B5C;
constexpr uint32_t k_dl_ptr = 0x800CD9B8;
constexpr uint32_t k_view_count = 0x800CBF78, k_first_view = 0x800CBF68;
constexpr uint32_t k_record = 504;

void put_f32(uint8_t* rdram, uint32_t a, float v) { kalvo::write_f32(rdram, a, v); }

struct Prepared {
    uint8_t* rdram = nullptr;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        // The drawing's game-data floats: box extents, the alpha and colour bounds,
        // the distance fades and the shadow's sizes.
        const std::pair<uint32_t, float> constants[] = {
            {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
            {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
            {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91EC, 2.0f},
            {0x800A91F0, 200.0f}, {0x800A91F4, 160.0f}, {0x800A91F8, 3.0f},   {0x800A91FC, 2.0f},
            {0x800A9200, 0.5f},   {0x800A91D0, 1.0f},   {0x800A91CC, 1.0f},
        };
        for (const auto& [address, value] : constants) put_f32(rdram, address, value);

        // A definition of a textured sprite that casts a shadow and fades with its life.
        kalvo::write_u32(rdram, k_definition, 0x100001);
        kalvo::write_u8(rdram, k_definition + 8, 2);  // texture frames wrap with the clock
        // Every record the definition names exists; those not set here are zero.
        for (uint32_t at = 0x14; at < 0x34; at += 4) kalvo::write_u32(rdram, k_definition + at, k_zero_record);
        kalvo::write_u32(rdram, k_definition + 0x14, 0);  // no outcome table
        kalvo::write_u32(rdram, k_definition + 0x20, k_sizes);
        kalvo::write_u32(rdram, k_definition + 0x30, k_colours);
        kalvo::write_u32(rdram, k_definition + 0x34, k_behaviour);
        put_f32(rdram, k_sizes + 0x18, 1.0f);
        kalvo::write_u8(rdram, k_behaviour + 5, 0);

        // The texture: 4 images of 32 x 32 in format 0.
        std::vector<fh_test::DataBlock> images;
        for (uint8_t k = 0; k < 4; ++k) images.push_back(fh_test::DataBlock::bytes(std::vector<uint8_t>(16, k)));
        fh_test::DataBlock::offsets({fh_test::DataBlock::bytes({0, 1, 5, 5, 0, 0, 0, 0}),
                                     fh_test::DataBlock::offsets(images), fh_test::DataBlock::offsets({})})
            .write(rdram, k_texture_block);
        kalvo::write_u32(rdram, k_texture_entry, k_texture_block);

        // One flat floor triangle shown in every view, for the shadows.
        kalvo::write_u32(rdram, k_tri + 0x1C, 0xFFFFFFFF);
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t v = k_tri + 0x40 + 16 * i;
            const float corners[3][3] = {{-1000, 0, -1000}, {0, 0, 1000}, {1000, 0, -1000}};
            for (uint32_t c = 0; c < 3; ++c) put_f32(rdram, v + 4 * c, corners[i][c]);
            kalvo::write_u32(rdram, k_tri + 4 + 4 * i, v);
        }

        // One view: identity view matrix, a wide plan rectangle, far 1000.
        kalvo::write_u32(rdram, k_view + 0x50, 0xFFFFFFFF);
        for (uint32_t i = 0; i < 4; ++i) put_f32(rdram, k_view + 0x22C + 20 * i, 1.0f);
        const float rect[4] = {-1000, -1000, 1000, 1000};
        for (uint32_t i = 0; i < 4; ++i) put_f32(rdram, k_view + 0x338 + 4 * i, rect[i]);
        put_f32(rdram, k_view + 0x4F0, 1000.0f);
        kalvo::write_u32(rdram, k_view_count, 1);
        kalvo::write_u32(rdram, k_first_view, k_view);
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

// N objects on the draw list, spread in front of the view, of different ages.
void lay_out(uint8_t* rdram, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t o = k_records + k_record * i;
        kalvo::write_u8(rdram, o, 2);
        kalvo::write_u16(rdram, o + 2, 7);
        put_f32(rdram, o + 4, static_cast<float>(i % 16) * 4.0f - 32.0f);
        put_f32(rdram, o + 8, 2.0f);
        put_f32(rdram, o + 12, -50.0f - static_cast<float>(i / 16) * 10.0f);
        kalvo::write_u32(rdram, o + 0x10, k_tri);
        kalvo::write_u32(rdram, o + 0x40, 0x100);
        kalvo::write_u32(rdram, o + 0xF8, k_definition);
        kalvo::write_u32(rdram, o + 0xFC, 0x00A00000);
        put_f32(rdram, o + 0x118, static_cast<float>(i % 30));
        put_f32(rdram, o + 0x11C, static_cast<float>(i % 7));
        kalvo::write_u16(rdram, o + 0x124, 60);
        for (uint32_t c = 0; c < 3; ++c) put_f32(rdram, o + 0x128 + 4 * c, 1.0f);
        kalvo::write_u8(rdram, o + 0x1B0, 255);
        kalvo::write_u32(rdram, o + 0x1EC, i + 1 < n ? o + k_record : 0);
    }
    kalvo::write_u32(rdram, k_manager + 0x1C, n > 0 ? k_records : 0);
}

void draw_objects(benchmark::State& state) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    uint8_t* rdram = p.rdram;
    // The cache answers the one texture entry and keeps no count.
    fh_test::ScopedSeam get("game::res_get", [](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, k_texture_entry);
    });
    fh_test::ScopedSeam release("game::res_release", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam mark("game::res_mark_frame_use", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam ground("game::actor_ground_height", [](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = 0.0f; });

    const uint32_t n = static_cast<uint32_t>(state.range(0));
    lay_out(rdram, n);
    kalvo_context ctx{};
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(0x807FFF00u)));
    for (auto _ : state) {
        // A new frame: the list and the matrix pool start again, no matrix is built yet.
        kalvo::write_u32(rdram, k_dl_ptr, k_list);
        kalvo::write_u32(rdram, k_matrix_pool + 0x8, 256);
        kalvo::write_u32(rdram, k_matrix_pool + 0xC, k_matrices);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t o = k_records + k_record * i;
            kalvo::write_u32(rdram, o + 0x40, kalvo::read_u32(rdram, o + 0x40) & ~0x80000u);
        }
        ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(k_manager)));
        ctx.r5 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(k_view)));
        game::obj_draw_all(rdram, &ctx);
        benchmark::DoNotOptimize(kalvo::read_u32(rdram, k_dl_ptr));
    }
    state.counters["commands"] = static_cast<double>(kalvo::read_u32(rdram, k_dl_ptr) - k_list) / 8.0;
}

}  // namespace

BENCHMARK(draw_objects)->Arg(16)->Arg(128);
