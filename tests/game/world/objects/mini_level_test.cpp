// A small level on the real runtime and kernel: start_runtime in a child process
// boots a test cartridge whose first mode is the test's own play mode. At world
// start-up the level is laid out in a block of the game's heap: a floor of 8
// triangles over two surfaces, the object pool over two definitions (a shot
// whose expiry makes a puff, and the puff), one listed camera view and the
// active area. Each frame the play mode fires the shot at the first frame, keeps
// the frame time steady and runs the world's pass (which updates and draws the
// objects); the child reports every frame's live objects and pool state, and
// the last frame's object commands, on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "../../rendering/model_kit.h"
#include "support/collision_kit.h"
#include "support/game_display_list.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/test_game.h"
#include "world/objects/objects.h"

namespace mini_level_test {
namespace {

using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using ::testing::ExitedWithCode;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_manager = 0x800C40FC;
constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_active_area = 0x800E6EB0;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_object_time = 0x800AB6A0;
constexpr uint32_t k_level_bytes = 0x40000;
constexpr uint32_t k_view_bytes = 0xFB0;
constexpr uint32_t k_shot = 7, k_puff = 8;
// The level's one texture lies in the cartridge; the loader brings it in.
constexpr uint32_t k_texture_rom = 0x00200000;
constexpr int k_frames = 30;
constexpr float k_step = 0.5f;  // the frame time the play mode keeps

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

// ---- what the child sees ---------------------------------------------------------------------
struct Run {
    int frame = 0;
    uint32_t view = 0;
    std::string objects;   // one line per live object per frame
    std::string problems;  // pool invariants broken
    std::string last_list;
    uint32_t list_start = 0;
    std::atomic<bool> done{false};
};
Run g_run;

// The drawing's and the objects' game-data floats, with plain values.
void write_object_constants(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
        {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
        {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91CC, 1.0f},
        {0x800A91D0, 1.0f},   {k_object_time, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
}

// One listed camera view looking down -z from the origin: the identity view
// matrix, every level part shown, a plan rectangle of +-1000, far 1000.
uint32_t lay_out_view(uint8_t* rdram, uint32_t at) {
    write_u32(rdram, at + 0x50, 0xFFFFFFFF);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, at + 0x22C + 20 * i, 1.0f);
    const float rect[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, at + 0x338 + 4 * i, rect[i]);
    write_f32(rdram, at + 0x4F0, 1000.0f);
    const float screen[4] = {320, 240, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, at + 0x2A8 + 4 * i, screen[i]);
    kalvo::write_u8(rdram, at + 0x510, 1);
    write_u32(rdram, k_camera_manager + 0x20, at);
    write_u32(rdram, k_camera_manager + 0x24, at);
    write_u32(rdram, k_camera_manager + 0x30, 1);
    return at;
}

// The shot's texture: 4 images of 32 x 16 in format 0.
fh_test::DataBlock texture() {
    model_kit::Texture t;
    t.log_h = 4;
    t.images = 4;
    t.palettes = 1;
    return t.block();
}

// World start-up: the level in a block of the game's heap.
void world_start(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::write_collision_data(rdram);
    fh_test::write_sdk_data(rdram);
    write_object_constants(rdram);
    uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);

    // No level table entries beyond this one and an empty cell grid (five
    // sub-blocks of no cells): nothing streams.
    level.level_table(1);
    uint32_t grid = level.alloc(0x60);
    write_u32(rdram, grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, grid + 4 + 4 * i, 28 + 8 * i);
    level.set_word(0x58, grid);

    // The texture bank: one texture, in the cartridge.
    level.separate_table(0x3C, 0x14, k_texture_rom, {static_cast<uint32_t>(texture().image().size())});

    // The floor: four quads along x from -40 to 40, z from -60 to 20, height 0;
    // surface 0 west of x = 0, surface 1 east of it.
    std::vector<fh_test::LevelBuilder::Tri> tris;
    for (int q = 0; q < 4; ++q) {
        float x0 = -40.0f + 20.0f * static_cast<float>(q), x1 = x0 + 20.0f;
        uint16_t surface = q < 2 ? 0 : 1;
        tris.push_back({{{{x0, 0, -60}, {x0, 0, 20}, {x1, 0, 20}}}, surface, 0});
        tris.push_back({{{{x0, 0, -60}, {x1, 0, 20}, {x1, 0, -60}}}, surface, 0});
    }
    level.collision(2, {{-40, -60, 40, 20, tris}});

    // The shot: flies under gravity, lives 12 frames, then makes a puff.
    fh_test::ObjectDefinition shot, puff;
    shot.motion.gravity = fh_test::packed_range(-2.0f);
    shot.behaviour.lifetime = 12;
    shot.texture_animation = 2;
    puff.behaviour.lifetime = 6;
    uint32_t outcomes = level.alloc(0xC4);
    for (uint32_t i = 0; i < 0x54; i += 2) kalvo::write_u16(rdram, outcomes + 0x70 + i, 0xFFFF);
    kalvo::write_u16(rdram, outcomes + 0x70 + 2 * 10, static_cast<uint16_t>(k_puff));
    shot.outcomes = outcomes;
    fh_test::DefinitionBlock defs(level, {{k_shot, shot}, {k_puff, puff}});
    game::kernel::call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    game::kernel::call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});

    g_run.view = lay_out_view(rdram, level.alloc(k_view_bytes));
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, area[i]);
}

// The shot, fired from (-30, 10, -20) east and up; the number of objects made.
uint32_t fire(uint8_t* rdram, kalvo_context* ctx) {
    const float velocity[3] = {12.0f, 8.0f, 0.0f}, position[3] = {-30.0f, 10.0f, -20.0f};
    return game::kernel::call_stacked(game::obj_spawn_from_params, rdram, ctx,
                       {k_manager, 0, 0, 0, 0, k_shot, fb(velocity[0]), fb(velocity[1]), fb(velocity[2]), 0, 0, 0,
                        fb(1.0f), fb(position[0]), fb(position[1]), fb(position[2]), 0, 0, 0, 0});
}

// The pool after a frame: every record either free or on exactly one category
// list, live exactly when listed, the draw list within the live ones, the counts
// as long as the lists.
void check_pool(uint8_t* rdram) {
    uint32_t array = read_u32(rdram, k_manager + 4);
    std::set<uint32_t> seen, live;
    auto walk = [&](uint32_t header, uint32_t next, bool category) {
        uint32_t n = 0;
        for (uint32_t o = read_u32(rdram, header); o != 0 && n <= 128; o = read_u32(rdram, o + next), ++n) {
            if (o < array || o >= array + 128 * 504 || (o - array) % 504 != 0)
                g_run.problems += "frame " + std::to_string(g_run.frame) + ": a list holds a stray record\n";
            if (category) {
                if (!seen.insert(o).second) g_run.problems += "frame " + std::to_string(g_run.frame) + ": listed twice\n";
                live.insert(o);
            }
        }
        if (category && read_u32(rdram, header + 0x10) != n)
            g_run.problems += "frame " + std::to_string(g_run.frame) + ": a count differs from its list\n";
        return n;
    };
    uint32_t listed = 0;
    for (uint32_t c = 0; c < 3; ++c) listed += walk(k_manager + 0x30 + 20 * c, 0x1E4, true);
    uint32_t free_records = 0;
    for (uint32_t o = read_u32(rdram, k_manager + 8); o != 0 && free_records <= 128; o = read_u32(rdram, o + 0x1E4)) {
        if (!seen.insert(o).second) g_run.problems += "frame " + std::to_string(g_run.frame) + ": free and listed\n";
        if ((read_u32(rdram, o + 0x40) & 0x100) != 0)
            g_run.problems += "frame " + std::to_string(g_run.frame) + ": a free record is live\n";
        ++free_records;
    }
    if (listed + free_records != 128)
        g_run.problems += "frame " + std::to_string(g_run.frame) + ": records lost from the pool\n";
    for (uint32_t o : live)
        if ((read_u32(rdram, o + 0x40) & 0x100) == 0)
            g_run.problems += "frame " + std::to_string(g_run.frame) + ": a listed record is not live\n";
    uint32_t n = 0;
    for (uint32_t o = read_u32(rdram, k_manager + 0x1C); o != 0 && n <= 128; o = read_u32(rdram, o + 0x1EC), ++n)
        if (live.count(o) == 0) g_run.problems += "frame " + std::to_string(g_run.frame) + ": drawn but not live\n";
}

void report_objects(uint8_t* rdram) {
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t n = 0;
        for (uint32_t o = read_u32(rdram, k_manager + 0x30 + 20 * c); o != 0 && n <= 128;
             o = read_u32(rdram, o + 0x1E4), ++n) {
            char line[256];
            std::snprintf(line, sizeof line, "%2d kind %u flags %08X pos %.4f %.4f %.4f vel %.4f %.4f %.4f age %.2f tri %d\n",
                          g_run.frame, read_u16(rdram, o + 2), read_u32(rdram, o + 0x40), read_f32(rdram, o + 4),
                          read_f32(rdram, o + 8), read_f32(rdram, o + 12), read_f32(rdram, o + 0x18),
                          read_f32(rdram, o + 0x1C), read_f32(rdram, o + 0x20), read_f32(rdram, o + 0x118),
                          read_u32(rdram, o + 0x10) != 0 ? 1 : 0);
            g_run.objects += line;
        }
    }
}

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

// The play mode's picture: the shot at the first frame, a steady frame time,
// the world's pass, then the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = U32(ctx->r4);
    if (g_run.frame == 0) {
        uint32_t made = fire(rdram, ctx);
        g_run.objects += "fired: " + std::to_string(made) + " made, freeze " +
                         std::to_string(read_u32(rdram, 0x800CD360)) + "\n";
    }
    write_f32(rdram, k_frame_time, k_step);
    g_run.list_start = read_u32(rdram, fh_test::gfx_dl_ptr);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    check_pool(rdram);
    report_objects(rdram);
    if (++g_run.frame == k_frames) {
        for (const auto& row : fh_test::dl::read(rdram, g_run.list_start, read_u32(rdram, fh_test::gfx_dl_ptr)))
            g_run.last_list += row.text() + "\n";
        g_run.done = true;
    }
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    const uint32_t table = game::kernel::mode_row::table;
    for (uint32_t mode : {0u, 1u}) {
        fh_test::data_word(rom, table + 12 * mode, k_enter);
        fh_test::data_word(rom, table + 12 * mode + 4, k_retrace);
        fh_test::data_word(rom, table + 12 * mode + 8, k_draw);
    }
    fh_test::data_word(rom, table + 12 * 16 + 4, 0x0020910C);
    rom.bytes(k_texture_rom, texture().image());
    return rom.big_endian();
}


void entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::add_function_lookup(k_enter, play_enter);
    kalvo::add_function_lookup(k_retrace, play_retrace);
    kalvo::add_function_lookup(k_draw, play_draw);
    write_u32(rdram, game::kernel::loop::os_tv_type, 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    for (const char* name : {"cam_manager_init", "cam_fade_from_black", "char_pool_init", "char_pool_respawn_all",
                             "coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "mini_level";
    if (!fh_test::run_game(run)) {
        std::fprintf(stderr, "test cartridge import failed\n");
        _exit(2);
    }
    std::fprintf(stderr, "frames %d\n%sproblems:\n%s--\nlast list:\n%s--\n", g_run.frame, g_run.objects.c_str(),
                 g_run.problems.c_str(), g_run.last_list.c_str());
    std::fflush(stderr);
    _exit(0);
}

TEST(MiniLevel, ThirtyFramesOfTheWorldPassOnTheRealKernel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_child(), ExitedWithCode(0),
                ::testing::AllOf(::testing::HasSubstr("fired: 1 made"), ::testing::HasSubstr("frames 30\n"),
                                 ::testing::HasSubstr("problems:\n--\n")));
}

}  // namespace
}  // namespace mini_level_test
