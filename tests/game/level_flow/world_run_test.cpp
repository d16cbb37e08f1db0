// The world's start-up and a level change on the real runtime and kernel: a child
// process boots a test cartridge that holds a WorldCartridge world of two levels
// (one grid cell each; level 1 with a backdrop image) at the boot's directory
// offset. The real world_init fills the world record and loads level 0; the test's
// play mode runs the world pass for 12 frames and asks for level 1 by number at
// frame 4. The child reports the world's load words, level number, request kind
// and actor count each frame, the cells the pass streamed (as level_build_cell left
// them), the frees of level 0's entries and the backdrop words; the parent checks
// them against the cartridge's layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"
#include "support/camera_data.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"
#include "support/test_game.h"
#include "support/world_cartridge.h"

namespace level_flow_test {
namespace world_run_test {

using kalvo::read_u32;
using ::testing::ExitedWithCode;
using Cartridge = fh_test::WorldCartridge;
namespace wr = game::world::wr;
namespace bd = game::level_flow::backdrop;

constexpr uint32_t W = game::world::record;
constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr int k_frames = 12, k_request_frame = 4;
constexpr uint32_t level_words[] = {0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xB0, 0xB4, 0xD0, 0xAC, 0xC8};

// Level n: n + 1 player starts, a one-cell grid whose cell holds n + 1 light
// definitions, a floor of two triangles; level 1 has a 256 x 64 backdrop.
Cartridge world_cartridge() {
    Cartridge world;
    world.class_records = {Cartridge::class_record(11)};
    world.bits = {{}, {}};
    world.backdrops = {Cartridge::backdrop(256, 64, 3, 40, 50, 60)};
    for (int n = 0; n < 2; ++n) {
        auto& level = world.add_level();
        level.vertices = {{-100, 0, -100, 0}, {100, 0, -100, 0}, {-100, 0, 100, 0}, {100, 0, 100, 0}};
        level.triangles = {{0, 0, {0, 2, 1}, {0xFFFF, 1, 0xFFFF}, 0}, {0, 0, {1, 2, 3}, {0, 0xFFFF, 0xFFFF}, 0}};
        level.surfaces = {Cartridge::Bytes(100, 0)};
        for (int s = 0; s <= n; ++s) level.spawns.push_back(Cartridge::spawn(10.0f * s, 0, 0, 0));
        level.cols = level.rows = 1;
        level.cell_words = {0};
        Cartridge::Cell cell;
        cell.defs.assign(static_cast<size_t>(n + 1), Cartridge::Bytes(72, 0));
        level.cells = {cell};
        level.backdrop = n == 1 ? 0 : -1;
    }
    return world;
}

// ---- what the child sees -------------------------------------------------------------------------
struct Run {
    int frame = 0;
    std::string frames;
    std::string cells;
    std::vector<uint32_t> level0_entries;
    std::map<uint32_t, int> frees;
    std::string backdrop;
    std::atomic<bool> done{false};
};
Run g_run;

void play_retrace(uint8_t*, kalvo_context*) {}

// The cells the pass fetched (it lets go of them at its end): the cell list's
// entries and their run-time headers.
void report_cells(uint8_t* rdram) {
    const uint32_t n = read_u32(rdram, W + wr::cell_count);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        const uint32_t entry = read_u32(rdram, W + wr::cells + 8 * i);
        if (entry == 0) continue;
        const uint32_t block = read_u32(rdram, entry);
        char line[160];
        std::snprintf(line, sizeof line, "%d cell %u header %u %u %u %u %u defs %u\n", g_run.frame, i,
                      read_u32(rdram, block), read_u32(rdram, block + 4), read_u32(rdram, block + 8),
                      read_u32(rdram, block + 12), read_u32(rdram, block + 16),
                      read_u32(rdram, block + read_u32(rdram, block + 12) + 4));
        g_run.cells += line;
    }
}

void report(uint8_t* rdram, const char* when) {
    char line[160];
    std::snprintf(line, sizeof line, "%d %s loading %u ready %u level %d kind %u actors %u first %u\n", g_run.frame,
                  when, read_u32(rdram, W), read_u32(rdram, W + 4), kalvo::read_s32(rdram, W + wr::current_level),
                  read_u32(rdram, W + wr::transition_kind), read_u32(rdram, W + wr::actor_count),
                  read_u32(rdram, W + wr::actor_first));
    g_run.frames += line;
}

// One listed view above the floor looking down -z, and an active area over the
// whole floor, so that the world pass streams the grid's cell (from the first
// frame's camera update on).
void lay_out_view(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t camera_manager = 0x800CBF48, active_area = 0x800E6EB0;
    constexpr float camera[3] = {0.0f, 20.0f, 150.0f};
    fh_test::camera_data::write(rdram);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {camera_manager, 1});
    const uint32_t view = game::kernel::call(game::cam_pool_take, rdram, ctx, {camera_manager});
    for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(rdram, view + 0x24 + 4 * i, camera[i]);
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, active_area + 4 * i, area[i]);
}

void play_enter(uint8_t*, kalvo_context*) {}

void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (g_run.frame == 0) {
        for (uint32_t word : level_words) g_run.level0_entries.push_back(read_u32(rdram, W + word));
        lay_out_view(rdram, ctx);
    }
    if (g_run.frame == k_request_frame) {
        game::kernel::call(game::level_request_level, rdram, ctx, {W, 1});
        report(rdram, "asked");
    }
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    report(rdram, "after");
    if (++g_run.frame == k_frames) {
        char line[200];
        std::snprintf(line, sizeof line, "enabled %u columns %u rows %u colour %08X third %d vertices %s buffer %s\n",
                      read_u32(rdram, bd::enabled), read_u32(rdram, bd::columns), read_u32(rdram, bd::rows),
                      (uint32_t{kalvo::read_u8(rdram, bd::colour)} << 24) |
                          (uint32_t{kalvo::read_u8(rdram, bd::colour + 1)} << 16) |
                          (uint32_t{kalvo::read_u8(rdram, bd::colour + 2)} << 8) | kalvo::read_u8(rdram, bd::colour + 3),
                      kalvo::read_s32(rdram, bd::third), read_u32(rdram, bd::vertices) != 0 ? "set" : "none",
                      read_u32(rdram, bd::buffer) != 0 ? "set" : "none");
        g_run.backdrop = line;
        g_run.done = true;
    }
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    world_cartridge().place(rom);
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    // The objects' update follows the cell streaming within the pass.
    fakes.fake("obj_update_all").then([](uint8_t* rdram, kalvo_context* ctx) {
        report_cells(rdram);
        fh_test::call_real("game::obj_update_all", rdram, ctx);
    });
    // Every free passes on to the heap; the level's entries are counted.
    fakes.fake("heap_free").then([](uint8_t* rdram, kalvo_context* ctx) {
        ++g_run.frees[static_cast<uint32_t>(ctx->r5)];
        fh_test::call_real("game::heap_free", rdram, ctx);
    });
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all", "fx_system_init",
                             "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "world_run";
    fh_test::run_game_in_child(run);
    std::string frees;
    for (uint32_t e : g_run.level0_entries) {
        auto it = g_run.frees.find(e);
        frees += std::to_string(it == g_run.frees.end() ? 0 : it->second) + (e != 0 ? " " : "(none) ");
    }
    std::fprintf(stderr, "frames:\n%s--\ncells:\n%s--\nlevel 0 frees: %s\n%s", g_run.frames.c_str(),
                 g_run.cells.c_str(), frees.c_str(), g_run.backdrop.c_str());
    std::fflush(stderr);
    _exit(0);
}

TEST(WorldRun, BootsIntoTheCartridgeWorldAndChangesLevel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    // Each frame: no load under way, the level ready, level 0 with its one
    // player start until the request, then level 1 with two; the request kind 3
    // only between the request and the pass that carries it out.
    std::ostringstream frames;
    for (int f = 0; f < k_frames; ++f) {
        const bool second = f >= k_request_frame;
        if (f == k_request_frame) frames << f << " asked loading 0 ready 1 level 1 kind 3 actors 1 first 1\n";
        frames << f << " after loading 0 ready 1 level " << (second ? 1 : 0) << " kind 0 actors " << (second ? 2 : 1)
               << " first " << (second ? 2 : 1) << "\n";
    }
    EXPECT_THAT(report, ::testing::HasSubstr("frames:\n" + frames.str() + "--\n"));
    // The streamed cell as level_build_cell left it: three entries, no scenery or
    // props, the level's light definitions (one, then two) of 196 bytes.
    EXPECT_THAT(report, ::testing::ContainsRegex("\n[0-3] cell 0 header 3 24 32 40 248 defs 1\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("\n11 cell 0 header 3 24 32 40 440 defs 2\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("level 0 frees: 1 1 1 1 1 1 1 1 1 1 \n"));
    EXPECT_THAT(report, ::testing::HasSubstr("enabled 1 columns 4 rows 2 colour 28323CFF third 3 vertices set buffer set\n"));
}

}  // namespace
}  // namespace level_flow_test
