// The mode handlers through the real kernel: start_runtime in a child process
// boots a test cartridge whose mode table names the game's own handlers (the
// title, the attract sequence of kind 85, play, the switch), with the real world
// pass drawn by mode_draw_world. The title times out into the attract sequence,
// whose end moves on to play; in play a level requested by index is loaded once
// and the level change ends. The level flow, characters, cameras, sound and the
// front end's video buffers are fakes; the child reports on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "support/cartridge.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/test_game.h"

namespace modes_test {
namespace {

using kalvo::read_u32;
using kalvo::write_u32;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

constexpr uint32_t state = game::kernel::game_state;
constexpr uint32_t world = game::world::record;
constexpr uint32_t k_play_retrace = 0x81F00000;  // the test's own retrace handler of play
constexpr uint32_t k_level_table = 0x80A10000;

struct Word {
    uint32_t address;
    uint32_t value;
};

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    // Modes 0 and 1: the title; 8: the attract sequence of kind 85 (next 6);
    // 6: play with the test's retrace; 16: the switch.
    const uint32_t table = game::kernel::mode_row::table;
    const Word rows[] = {
        {table + 12 * 0, 0x0020A3B4}, {table + 12 * 0 + 4, 0x0020A3F8}, {table + 12 * 0 + 8, 0x0020AFC4},
        {table + 12 * 1, 0x0020A3B4}, {table + 12 * 1 + 4, 0x0020A3F8}, {table + 12 * 1 + 8, 0x0020AFC4},
        {table + 12 * 8, 0x0020A4E4}, {table + 12 * 8 + 4, 0x0020A55C}, {table + 12 * 8 + 8, 0x0020AFC4},
        {table + 12 * 6, 0x00208E94}, {table + 12 * 6 + 4, k_play_retrace}, {table + 12 * 6 + 8, 0x0020AFC4},
        {table + 12 * 16 + 4, 0x0020910C},
    };
    for (const Word& w : rows) fh_test::data_word(rom, w.address, w.value);
    return rom.big_endian();
}

// ---- what the child sees -----------------------------------------------------------------------
struct Run {
    int idle_asked = 0;
    int play_retraces = 0;
    int frames_after_load = -1;
    int loads = 0;
    uint32_t kind_after = 0xFFFFFFFF;
    int32_t final_mode = -1;
    std::vector<std::string> events;
    std::atomic<bool> done{false};
};
Run g_run;

int32_t mode(uint8_t* rdram) { return kalvo::read_s32(rdram, state + game::kernel::state::current_mode); }

// The world as the level loader leaves it at start-up: a table of four levels
// and an empty cell grid (five entries of no cells).
constexpr uint32_t k_grid = 0x80A20000;
void world_at_start(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, world + 0x38, k_level_table);
    write_u32(rdram, k_level_table, 4);
    write_u32(rdram, world + 0x58, k_grid);
    write_u32(rdram, k_grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, k_grid + 4 + 4 * i, 28 + 8 * i);
}

// Play's retrace: at the fifth retrace a level is requested by index 6 (level 2
// of four). Frames after the load are counted.
void play_retrace(uint8_t* rdram, kalvo_context* ctx) {
    ++g_run.play_retraces;
    if (g_run.play_retraces == 5) {
        g_run.events.push_back("request index 6");
        game::kernel::call(game::world_request_level_index, rdram, ctx, {6});
    }
    if (g_run.loads > 0 && ++g_run.frames_after_load == 5) {
        g_run.kind_after = read_u32(rdram, world + 0x185C);
        g_run.final_mode = mode(rdram);
        g_run.done = true;
    }
}


void entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::add_function_lookup(k_play_retrace, play_retrace);
    write_u32(rdram, game::kernel::loop::os_tv_type, 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The neighbours of the handlers and of the world pass.
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_at_start);
    for (const char* name : {"cam_manager_init", "cam_fade_from_black", "char_pool_init", "char_pool_respawn_all",
                             "level_request_level", "level_request_transition", "gfx_draw_frame", "gfx_mtx_pool_reset",
                             "coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);
    fakes.fake("level_load_blob").args({"world"});
    fakes.fake("level_id_of_selection").args({"world"}).returns(0);
    fakes.fake("level_pick_point").returns(0);
    fakes.fake("snd_music_play").args({"track"});
    fakes.fake("levelflow_queue_by_kind").args({"kind"}).returns(3);
    fakes.fake("levelflow_is_idle").then([](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, ++g_run.idle_asked >= 10 ? 1 : 0);
    });
    fakes.fake("level_load").args({"world", "level", "found"}).then([](uint8_t*, kalvo_context*) { ++g_run.loads; });

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "modes_run";
    fh_test::run_game_in_child(run);

    // The handlers' calls that tell the modes apart, in order.
    std::string story;
    for (const fh_test::FakeCall& c : fakes.calls()) {
        if (c.name != "snd_music_play" && c.name != "levelflow_queue_by_kind" && c.name != "level_load_blob" &&
            c.name != "level_id_of_selection" && c.name != "level_load")
            continue;
        std::string line = c.name;
        for (const auto& [n, v] : c.shown) line += " " + n + "=" + v;
        story += line + ";";
    }
    std::fprintf(stderr, "story: %s\n", story.c_str());
    std::fprintf(stderr, "idle asked %d; loads %d; transition kind after %u; final mode %d\n", g_run.idle_asked,
                 g_run.loads, g_run.kind_after, g_run.final_mode);
    // The audio thread's frames, one per video field, reached the sink.
    const fh_test::AudioSinkStats audio = fh_test::audio_sink();
    const double fields = audio.seconds * 60.0;
    std::fprintf(stderr, "audio: %d buffers of %u bytes in %.0f fields (%s)\n", audio.buffers, audio.last_bytes, fields,
                 audio.buffers >= fields / 2 && audio.buffers <= fields + 4 ? "one per field" : "off pace");
    std::fflush(stderr);
    _exit(0);
}

TEST(ModesKernelRun, TitleTimesOutIntoAttractWhoseEndMovesOnToPlayWhereALevelLoadsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_child(), ExitedWithCode(0),
                AllOf(::testing::ContainsRegex("story: (snd_music_play track=-1;)+levelflow_queue_by_kind kind=85;"
                                               "level_load_blob world=0x800C2A80;snd_music_play track=-1;"
                                               "level_load_blob world=0x800C2A80;"
                                               "level_id_of_selection world=0x800C2A80;"
                                               "level_load world=0x800C2A80 level=2 found=0;\n"),
                      HasSubstr("idle asked 10; loads 1; transition kind after 0; final mode 6\n"),
                      ::testing::ContainsRegex("audio: [1-9][0-9]* buffers of 1472 bytes in [0-9]+ fields \\(one per field\\)")));
}

}  // namespace
}  // namespace modes_test
