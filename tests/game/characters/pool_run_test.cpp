// The character pool on the real runtime and kernel: start_runtime in a child
// process boots a test cartridge whose first mode is the test's own. Its enter
// handler sets up the camera manager and the pool for a three-player match
// (players 1, 2 and 3 of four entries), then again for one player, from the real
// heap; its draw handler runs the real world pass through mode_draw_world, which
// registers the characters in the world's two lists and marks the pool's heap
// entry for the frame. The child reports on standard error; the parent checks
// the list order, the camera views, the lists and the marked entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <tuple>

#include "actors/character_record.h"
#include "characters/characters.h"
#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/rendering.h"
#include "support/cartridge.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/test_game.h"

namespace pool_run_test {
namespace {

using kalvo::read_u32;
using kalvo::write_u32;
using kalvo::write_u8;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
namespace ch = game::character;
namespace cp = game::char_pool;
namespace wr = game::world::wr;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = cp::header;
constexpr uint32_t k_cameras = 0x800CBF48;
constexpr uint32_t k_world = game::world::record;
constexpr uint32_t k_level_table = 0x80A10000, k_grid = 0x80A20000, k_image_ids = 0x80A30000;
constexpr int k_frames = 3;

struct Run {
    std::string report, lists;
    int frame = 0;
    std::atomic<bool> done{false};
};
Run g_run;

void say(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    g_run.report += line;
}

// The pool as indexes of the array: the list in use and each record's view slot.
void report_pool(uint8_t* rdram, const char* when) {
    const uint32_t first = read_u32(rdram, k_pool + cp::first);
    g_run.report += when;
    say(": count %u used", read_u32(rdram, k_pool + cp::count));
    for (uint32_t c = read_u32(rdram, k_pool + cp::used_head); c != 0; c = read_u32(rdram, c + ch::next)) {
        const uint32_t view = read_u32(rdram, c + ch::view);
        const uint32_t views = read_u32(rdram, k_cameras + 0x04);
        say(" %u(view %d kind %d)", (c - first) / ch::size, view == 0 ? 0xFFFFFFFF : (view - views) / 0xFB0,
            static_cast<uint32_t>(kalvo::read_s16(rdram, c + ch::control_kind)));
    }
    say("\n");
}

void world_at_start(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_world + 0x38, k_level_table);
    write_u32(rdram, k_level_table, 4);
    write_u32(rdram, k_world + 0x58, k_grid);
    write_u32(rdram, k_grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, k_grid + 4 + 4 * i, 28 + 8 * i);
    // No images: the panels' image-501 vertex sets stay empty.
    write_u32(rdram, k_world + wr::image_ids_80, k_image_ids);
    write_u32(rdram, k_image_ids + 4, 0);
}

void set_entry(uint8_t* rdram, uint32_t k, uint8_t in_use, uint8_t port, uint8_t choice) {
    const uint32_t e = game::match::setup_entries + game::match::setup_entry_size * k;
    write_u8(rdram, e + 0, in_use);
    write_u8(rdram, e + 2, port);
    write_u8(rdram, e + 3, choice);
}

void pool_for(uint8_t* rdram, kalvo_context* ctx, uint32_t players) {
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_cameras, players});
    game::kernel::call(game::char_pool_init, rdram, ctx, {k_pool, players});
}

void play_enter(uint8_t* rdram, kalvo_context* ctx) {
    // A match of three: players 1, 2 and 3 on ports 3, 2 and 0; player 4 absent.
    write_u8(rdram, game::match::multiplayer, 1);
    write_u8(rdram, game::match::player_count, 3);
    set_entry(rdram, 1, 1, 3, 0);
    set_entry(rdram, 2, 1, 2, 1);
    set_entry(rdram, 3, 1, 0, 2);
    set_entry(rdram, 4, 0, 1, 0);
    pool_for(rdram, ctx, 3);
    report_pool(rdram, "match");

    // Then one player, who owns the pool while the world pass runs.
    write_u8(rdram, game::match::multiplayer, 0);
    set_entry(rdram, 0, 1, 1, 2);
    pool_for(rdram, ctx, 1);
    report_pool(rdram, "single");
}

void play_retrace(uint8_t*, kalvo_context*) {}

// The world's two lists as the frame's drawing sees them (the pass empties them
// at its end), by record index.
void snapshot_lists(uint8_t* rdram, kalvo_context*) {
    const uint32_t first = read_u32(rdram, k_pool + cp::first);
    g_run.lists.clear();
    for (auto [name, list, count] : {std::tuple{" solid", wr::solid_list, wr::solid_count},
                                     std::tuple{" active", wr::active_list, wr::active_count}}) {
        const uint32_t n = read_u32(rdram, k_world + count);
        char line[48];
        std::snprintf(line, sizeof line, "%s %u [", name, n);
        g_run.lists += line;
        for (uint32_t i = 0; i < n && i < 8; ++i) {
            std::snprintf(line, sizeof line, i ? " %u" : "%u", (read_u32(rdram, k_world + list + 4 * i) - first) / ch::size);
            g_run.lists += line;
        }
        g_run.lists += "]";
    }
}

void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    const uint32_t entry = read_u32(rdram, k_pool + cp::entry);
    const int32_t slot = kalvo::read_s32(rdram, 0x800E2E58);
    const uint32_t marks = read_u32(rdram, entry + 0x0C) & 0x600;
    say("frame %d:", static_cast<uint32_t>(g_run.frame));
    g_run.report += g_run.lists;
    // The block carries the mark of the frame slot being built (the other
    // slot's mark stays while its frame is still in flight).
    const uint32_t own = slot == 0 ? 0x200 : slot == 1 ? 0x400 : 0;
    g_run.report += own != 0 && (marks & own) != 0 ? " marked for its slot\n" : " marks " + std::to_string(marks) + "\n";
    if (++g_run.frame == k_frames) g_run.done = true;
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_at_start);
    fakes.fake("gfx_draw_frame").then(snapshot_lists);
    for (const char* name : {"coll_init_tables", "fx_system_init", "screen_fade_reset",
                             "menu_list_init", "gfx2d_nop", "cam_fade_from_black"})
        fakes.fake(name);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "pool_run";
    fh_test::run_game_in_child(run);
    std::fprintf(stderr, "report:\n%s--\n", g_run.report.c_str());
    std::fflush(stderr);
    _exit(0);
}

TEST(CharPoolRun, MatchThenOnePlayerAndTheWorldPassRegistersAndMarksEachFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_child(), ExitedWithCode(0),
                ::testing::AllOf(
                    // Four records for the match, players 3, 2, 1 in the list, each
                    // with its own view; then one record with the first view.
                    HasSubstr("match: count 4 used 2(view 2 kind 1) 1(view 1 kind 1) 0(view 0 kind 1)\n"),
                    HasSubstr("single: count 1 used 0(view 0 kind 1)\n"),
                    // Every frame the one character is in both lists, and the pool's
                    // block is marked for the frame being built.
                    HasSubstr("frame 0: solid 1 [0] active 1 [0] marked for its slot\n"
                              "frame 1: solid 1 [0] active 1 [0] marked for its slot\n"
                              "frame 2: solid 1 [0] active 1 [0] marked for its slot\n")));
}

}  // namespace
}  // namespace pool_run_test
