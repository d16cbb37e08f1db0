// The scenery draw against the number of records: N glowing scenery records drawn
// in one frame, each with its own instance copy of 32 flagged vertices in two
// blocks, so every record runs the glow (every frame is even and new). The
// frame's cost should grow with the records and no faster: 256 records at most
// 10 times the time of 32.
//
// The resource cache and the model queue stand aside: the look-ups answer the
// model entry and each record's instance copy laid out in console memory, and
// the queue only counts, so the scenery code itself is measured.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kalvo/memory.h"
#include "kernel/kernel.h"
#include "support/seams.h"

namespace {

constexpr uint32_t k_frame_counter = 0x800AB68C;
constexpr uint32_t k_wave = 0x800AD93C;
constexpr uint32_t k_records = 0x80500000;    // 256 records of 144 bytes
constexpr uint32_t k_instances = 0x80600000;  // one copy of k_instance_bytes per record
constexpr uint32_t k_entries = 0x80580000;    // each copy's resource entry: its data word
constexpr uint32_t k_model_entry = 0x80590000;
constexpr uint32_t k_class = 0x80590100;
constexpr uint32_t k_record = 144;
constexpr uint32_t k_blocks = 2, k_block_vertices = 16;
// {1, list offset, bases offset}, the list {count, offsets}, the blocks, the bases.
constexpr uint32_t k_list = 16, k_list_header = 4 + 4 * (k_blocks + 1);
constexpr uint32_t k_block_bytes = 8 + 16 * k_block_vertices;
constexpr uint32_t k_bases = k_list + k_list_header + k_blocks * k_block_bytes;
constexpr uint32_t k_instance_bytes = (k_bases + 4 * k_blocks * k_block_vertices + 15) & ~15u;
constexpr uint32_t k_max_records = 256;

uint32_t g_queued = 0;

struct Prepared {
    uint8_t* rdram = nullptr;

    Prepared() {
        if (!kalvo::build_console_memory()) return;
        rdram = kalvo::rdram_base();
        for (uint32_t i = 0; i < 64; ++i) kalvo::write_u8(rdram, k_wave + i, static_cast<uint8_t>(4 * i - 128));
        for (uint32_t r = 0; r < k_max_records; ++r) {
            const uint32_t rec = k_records + k_record * r, data = k_instances + k_instance_bytes * r;
            kalvo::write_u32(rdram, rec + 0x14, k_class);
            kalvo::write_u32(rdram, rec + 0x18, 0x00300000);
            kalvo::write_u32(rdram, rec + 0x1C, 0x00300040);  // the model block, found already
            kalvo::write_u32(rdram, rec + 0x20, 0x200);
            kalvo::write_u32(rdram, rec + 0x80, 0xE0000000 + r);
            kalvo::write_u32(rdram, k_entries + 4 * r, data);
            kalvo::write_u32(rdram, data, 1);
            kalvo::write_u32(rdram, data + 4, k_list);
            kalvo::write_u32(rdram, data + 8, k_bases);
            const uint32_t list = data + k_list;
            kalvo::write_u32(rdram, list, k_blocks);
            for (uint32_t b = 0; b <= k_blocks; ++b) kalvo::write_u32(rdram, list + 4 + 4 * b, k_list_header + b * k_block_bytes);
            for (uint32_t b = 0; b < k_blocks; ++b) {
                const uint32_t block = list + k_list_header + b * k_block_bytes;
                kalvo::write_u32(rdram, block + 4, k_block_vertices);
                for (uint32_t v = 0; v < k_block_vertices; ++v)
                    kalvo::write_u16(rdram, block + 8 + 16 * v + 6, static_cast<uint16_t>(0x10 + 0x10 * (v % 7) + 4 * (v % 4)));
            }
            for (uint32_t k = 0; k < k_blocks * k_block_vertices; ++k)
                kalvo::write_u32(rdram, data + k_bases + 4 * k, 0x40808000u + k);
        }
    }
};

Prepared& prepared() {
    static Prepared p;
    return p;
}

void draw_scenery(benchmark::State& state) {
    Prepared& p = prepared();
    if (p.rdram == nullptr) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    uint8_t* rdram = p.rdram;
    // The model block and each record's instance copy are in the cache.
    fh_test::ScopedSeam get("game::res_get", [](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, k_model_entry);
    });
    fh_test::ScopedSeam request("game::res_request", [](uint8_t*, kalvo_context* ctx) {
        const uint32_t id = static_cast<uint32_t>(ctx->r5);
        kalvo::set_result_u32(ctx, k_entries + 4 * (id - 0xE0000000u));
    });
    fh_test::ScopedSeam release("game::res_release", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam mark("game::res_mark_frame_use", [](uint8_t*, kalvo_context*) {});
    fh_test::ScopedSeam queue("game::gfx_queue_model", [](uint8_t*, kalvo_context*) { ++g_queued; });

    const uint32_t n = static_cast<uint32_t>(state.range(0));
    kalvo_context ctx{};
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(0x807FFF00u)));
    uint32_t frame = 0;
    g_queued = 0;
    for (auto _ : state) {
        // A new even frame: every record glows.
        frame += 2;
        kalvo::write_u32(rdram, k_frame_counter, frame);
        for (uint32_t r = 0; r < n; ++r) {
            ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(k_records + k_record * r)));
            ctx.r5 = 0;
            game::scenery_draw(rdram, &ctx);
        }
        benchmark::DoNotOptimize(kalvo::read_u32(rdram, k_instances + k_bases));
    }
    state.counters["queued per frame"] =
        state.iterations() == 0 ? 0.0 : static_cast<double>(g_queued) / static_cast<double>(state.iterations());
    state.counters["glowing vertices"] = static_cast<double>(n * k_blocks * k_block_vertices);
}

}  // namespace

BENCHMARK(draw_scenery)->Arg(32)->Arg(256);
