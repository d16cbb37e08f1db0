// A level sequence and the level change after it on the real runtime and
// kernel: a child process boots a test cartridge holding a WorldCartridge world
// of two levels whose sequence file (directory entry 17) has one definition of
// kind 85 for level 0, and a start point of id 10100 in level 1. The test's play
// mode keeps the frame time at 0.5, queues kind 85 in its first frame, draws the
// sequence overlays over its view, and once the flow is idle asks for a
// transition to 10100 in fade style 2. The child reports what the camera pose,
// the field of view, the overlays, the updates and the transition left each
// frame; the parent recomputes all of it from the cartridge's numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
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
#include "support/console_memory.h"
#include "support/game_run.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"
#include "support/sequence_file.h"
#include "support/test_game.h"
#include "support/world_cartridge.h"

namespace level_flow_test {
namespace sequence_run_test {

using kalvo::read_f32;
using kalvo::read_u32;
using ::testing::ExitedWithCode;
using Cartridge = fh_test::WorldCartridge;
using fh_test::SequenceFile;
namespace wr = game::world::wr;
namespace lf = game::level_flow::seq::lf;
namespace maths = fh_test::sequence_maths;

constexpr uint32_t W = game::world::record;
constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_record = 0x800B2FE0;  // where the game data puts the level_flow record
constexpr int k_frames = 30;
constexpr uint32_t k_target_id = 10100;
constexpr uint32_t level_words[] = {0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xB0, 0xB4, 0xD0, 0xAC, 0xC8};
constexpr float k_default_fov = 40, k_bar_factor = 0.5f, k_ramp = 2;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

// Kind 85 of level 0: two shots (5 in all), an overlay from -2 to 5, the field
// of view from 45 to 60, events at -3, 1 and 6 on triggers 0, 1 and 2 of list 1.
SequenceFile::Sequence sequence() {
    SequenceFile::Sequence s;
    SequenceFile::Shot a, b;
    a.eye = {{0, 40, 120}, {30, 35, 100}, {50, 30, 60}};
    a.eye_times = {0, 1.5f, 3};
    a.target = {{0, 0, 0}, {10, 5, -10}};
    a.target_times = {0, 3};
    b.eye = {{-60, 20, 40}, {-40, 25, -30}};
    b.eye_times = {0, 2};
    b.target = {{0, 10, 0}, {5, 12, -5}, {20, 8, -15}};
    b.target_times = {0, 1, 2};
    s.shots = {a, b};
    s.overlay = {{1, 0.5f, 0.25f, 0.8f, -2}, {0, 0, 0.5f, 0, 5}};
    s.fov = {{45, 0}, {60, 5}};
    s.events = {{-3, 0, 0}, {1, 0, 1}, {6, 0, 2}};
    return s;
}

Cartridge world_cartridge() {
    Cartridge world;
    world.class_records = {Cartridge::class_record(11)};
    world.bits = {{}, {}};
    for (int n = 0; n < 2; ++n) {
        auto& level = world.add_level();
        level.vertices = {{-100, 0, -100, 0}, {100, 0, -100, 0}, {-100, 0, 100, 0}, {100, 0, 100, 0}};
        level.triangles = {{0, 0, {0, 2, 1}, {0xFFFF, 1, 0xFFFF}, 0}, {0, 0, {1, 2, 3}, {0, 0xFFFF, 0xFFFF}, 0}};
        level.surfaces = {Cartridge::Bytes(100, 0)};
        level.spawns.push_back(Cartridge::spawn(0, 0, 0, 0));
        level.cols = level.rows = 1;
        level.cell_words = {0};
        Cartridge::Cell cell;
        cell.defs.assign(1, Cartridge::Bytes(72, 0));
        level.cells = {cell};
    }
    // Level 0's three triggers: kind 0 (no action), slots 0 to 2.
    for (uint32_t i = 0; i < 3; ++i) {
        Cartridge::Bytes t(20, 0);
        t[19] = static_cast<uint8_t>(i);
        world.levels[0].keys_1.push_back(i + 1);
        world.levels[0].triggers_1.push_back(t);
    }
    world.start_points = {{k_target_id, Cartridge::point(10, 0, 20, 0, 1, 0)}};
    SequenceFile file;
    SequenceFile::Definition def;
    def.kind = 85;
    def.aspect = 2;
    file.add(def) = sequence();
    world.sequences = file.file();
    return world;
}

// ---- what the child sees -------------------------------------------------------------------------
struct Run {
    int frame = 0;
    bool started = false, drawn = false, requested = false;
    uint32_t view = 0;
    uint32_t seq_entry = 0;
    std::vector<uint32_t> level0_entries;
    std::atomic<bool> done{false};
    // The report ends with the run: console threads are never joined, and one
    // may still be building a frame, or freeing, while this child prints the
    // report and the frees. The run's end and every addition to the report
    // take this lock, and an addition looks at the end under it, so none lands
    // after the end; the child reads the report under it too.
    std::mutex report_mutex;
    bool ended = false;             // under report_mutex
    std::string lines;              // under report_mutex
    std::map<uint32_t, int> frees;  // under report_mutex
};
Run g_run;

void end_run() {
    {
        std::lock_guard lock(g_run.report_mutex);
        g_run.ended = true;
    }
    g_run.done = true;
}

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void line(const char* format, ...) {
    if (!g_run.started) return;
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string recorded = std::to_string(g_run.frame) + " " + text + "\n";
    std::lock_guard lock(g_run.report_mutex);
    if (!g_run.ended) g_run.lines += recorded;
}

void play_retrace(uint8_t*, kalvo_context*) {}
void play_enter(uint8_t*, kalvo_context*) {}

// One listed view, the game maths' tables for the pose's angles.
void lay_out_view(uint8_t* rdram, kalvo_context* ctx) {
    constexpr uint32_t camera_manager = 0x800CBF48, active_area = 0x800E6EB0;
    fh_test::camera_data::write(rdram);
    fh_test::write_game_maths_data(rdram);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {camera_manager, 1});
    g_run.view = game::kernel::call(game::cam_pool_take, rdram, ctx, {camera_manager});
    kalvo::write_f32(rdram, g_run.view + 0x28, 20.0f);
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, active_area + 4 * i, area[i]);
}

void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    kalvo::write_f32(rdram, game::kernel::loop::frame_time_factor, 0.5f);
    g_run.started = g_run.drawn = true;
    if (g_run.frame == 0) {
        for (uint32_t word : level_words) g_run.level0_entries.push_back(read_u32(rdram, W + word));
        lay_out_view(rdram, ctx);
        line("queued %d", static_cast<int32_t>(game::kernel::call(game::levelflow_queue_by_kind, rdram, ctx, {85})));
    } else if (!g_run.requested && game::kernel::call(game::levelflow_is_idle, rdram, ctx, {}) != 0) {
        g_run.requested = true;
        game::kernel::call(game::level_request_transition, rdram, ctx, {W, k_target_id, 2});
        line("requested");
    }
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    // The play mode's own overlay pass over its view.
    game::kernel::call(game::levelflow_draw_overlays, rdram, ctx, {g_run.view});
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    world_cartridge().place(rom);
    // The level flow's record and the constants the sequence code reads.
    fh_test::data_word(rom, game::level_flow::seq::level_flow_ptr, k_record);
    const std::pair<uint32_t, float> constants[] = {
        {0x800AA660, 1}, {0x800AA664, 1}, {0x800AA668, 1.0f / 6}, {0x800AA670, 1}, {0x800AA6E4, k_default_fov},
        {0x800AA6E8, 3}, {0x800AA6EC, 1}, {0x800AA714, 1}, {0x800AA74C, 1}, {0x800AA750, 1}, {0x800AA754, 6},
        {0x800AA710, 1.5f}, {0x800AA6F0, 1.5f}, {0x800AA6F4, 1}, {0x800AA66C, 1}, {0x800AA6BC, 1},
        {0x800AA6C0, 255}, {0x800AA6C8, 255}, {0x800AA6D0, 255}, {0x800AA6D8, 255}, {0x800AA6E0, 1},
        {0x800AA67C, 1}, {0x800AA680, k_bar_factor}, {0x800AA684, k_ramp}, {0x800AA688, 1}, {0x800AA68C, 1},
        {0x800A7598, 255},  // the transition fade's alpha scale
    };
    for (const auto& [address, value] : constants) fh_test::data_word(rom, address, fb(value));
    // Fade style 2: 2 time units, colour (0, 0, 64).
    fh_test::data_word(rom, game::world::fade_table + 16, fb(2.0f));
    fh_test::data_word(rom, game::world::fade_table + 20, 0x00004000);
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("heap_free").then([](uint8_t* rdram, kalvo_context* ctx) {
        {
            std::lock_guard lock(g_run.report_mutex);
            if (!g_run.ended) ++g_run.frees[static_cast<uint32_t>(ctx->r5)];
        }
        fh_test::call_real("game::heap_free", rdram, ctx);
    });
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all", "fx_system_init",
                             "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);
    // The pose as the camera update takes it; a view the pose leaves alone is
    // told apart by markers put back afterwards.
    fakes.fake("levelflow_camera_pose").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t view = static_cast<uint32_t>(ctx->r4);
        constexpr uint32_t fields[] = {0x14, 0x18, 0x24, 0x28, 0x2C};
        uint32_t saved[5];
        for (int i = 0; i < 5; ++i) {
            saved[i] = read_u32(rdram, view + fields[i]);
            kalvo::write_u32(rdram, view + fields[i], 0x7FC0DEAD);
        }
        fh_test::call_real("game::levelflow_camera_pose", rdram, ctx);
        if (read_u32(rdram, view + 0x24) == 0x7FC0DEAD) {
            for (int i = 0; i < 5; ++i) kalvo::write_u32(rdram, view + fields[i], saved[i]);
            line("pose none");
            return;
        }
        line("pose %.9g %.9g %.9g heading %.9g pitch %.9g", read_f32(rdram, view + 0x24), read_f32(rdram, view + 0x28),
             read_f32(rdram, view + 0x2C), read_f32(rdram, view + 0x14), read_f32(rdram, view + 0x18));
    });
    fakes.fake("levelflow_fov").then([](uint8_t* rdram, kalvo_context* ctx) {
        fh_test::call_real("game::levelflow_fov", rdram, ctx);
        line("fov %.9g", ctx->f0.fl);
    });
    fakes.fake("gfx_draw_filled_rect").then([](uint8_t* rdram, kalvo_context* ctx) {
        line("fill %08X", fh_test::console_word(rdram, static_cast<uint32_t>(ctx->r5)));
        fh_test::call_real("game::gfx_draw_filled_rect", rdram, ctx);
    });
    fakes.fake("levelflow_draw_overlays").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t before = read_u32(rdram, fh_test::gfx_dl_ptr);
        fh_test::call_real("game::levelflow_draw_overlays", rdram, ctx);
        const uint32_t after = read_u32(rdram, fh_test::gfx_dl_ptr);
        if (after == before) return;
        line("bars %08X %08X %08X %08X", read_u32(rdram, after - 16), read_u32(rdram, after - 12),
             read_u32(rdram, after - 8), read_u32(rdram, after - 4));
    });
    fakes.fake("levelflow_update").then([](uint8_t* rdram, kalvo_context* ctx) {
        fh_test::call_real("game::levelflow_update", rdram, ctx);
        if (!g_run.drawn || g_run.frame >= k_frames) return;
        g_run.drawn = false;
        const uint32_t t1 = read_u32(rdram, W + wr::trig_records_1);
        uint32_t fired = 0;
        for (uint32_t i = 0; i < 3 && t1 != 0 && read_u32(rdram, W + wr::current_level) == 0; ++i)
            fired |= (kalvo::read_u8(rdram, t1 + 20 * i + 14) & 0x10) != 0 ? 1u << i : 0;
        if (read_u32(rdram, k_record + lf::running) != 0 && g_run.seq_entry == 0)
            g_run.seq_entry = read_u32(rdram, k_record + lf::seq_entry);
        line("update clock %.9g running %u window %.9g %.9g fired %u posed %u transition %u %.9g", read_f32(rdram, k_record + lf::clock),
             read_u32(rdram, k_record + lf::running), read_f32(rdram, k_record + lf::window_start),
             read_f32(rdram, k_record + lf::window_end), fired, read_u32(rdram, k_record + lf::posed_view) != 0 ? 1u : 0u,
             read_u32(rdram, W + wr::transition_kind), read_f32(rdram, W + wr::transition_timer));
        if (++g_run.frame == k_frames) {
            line("level %d id %u episode %u stage %u found %u", kalvo::read_s32(rdram, W + wr::current_level),
                 read_u32(rdram, W + wr::requested_level), read_u32(rdram, W + wr::episode),
                 read_u32(rdram, W + wr::stage_kind), read_u32(rdram, W + wr::start_found));
            end_run();
        }
    });
    fakes.fake("level_load").args({"", "level", "found"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        line("load %d %u", static_cast<int32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6));
        fh_test::call_real("game::level_load", rdram, ctx);
    });

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "sequence_run";
    fh_test::run_game_in_child(run);
    std::lock_guard lock(g_run.report_mutex);
    std::string frees;
    for (uint32_t e : g_run.level0_entries) {
        auto it = g_run.frees.find(e);
        frees += std::to_string(it == g_run.frees.end() ? 0 : it->second) + " ";
    }
    const auto seq = g_run.frees.find(g_run.seq_entry);
    std::fprintf(stderr, "report:\n%s--\nlevel 0 frees: %s\nsequence frees: %d\n", g_run.lines.c_str(), frees.c_str(),
                 g_run.seq_entry != 0 && seq != g_run.frees.end() ? seq->second : 0);
    std::fflush(stderr);
    _exit(0);
}

// ---- the parent's model --------------------------------------------------------------------------
std::vector<std::string> lines_of(const std::string& report, int frame, const std::string& kind) {
    std::vector<std::string> out;
    std::istringstream in(report);
    const std::string prefix = std::to_string(frame) + " " + kind;
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}
std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (end != w.c_str() && *end == '\0') out.push_back(v);
    }
    return out;
}
bool near(double got, double want, double tolerance = 1e-4) {
    return std::fabs(got - want) <= tolerance * std::max(1.0, std::fabs(want));
}
uint32_t byte_of(double v) { return static_cast<uint32_t>(static_cast<int64_t>(v * 255)) & 0xFF; }

TEST(SequenceRun, ASequencePlaysOnTheFrameClockThenTheLevelChanges) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    ASSERT_THAT(report, ::testing::HasSubstr("report:\n"));
    const SequenceFile::Sequence seq = sequence();
    const double start = -2, end = 5, window_end = 5;
    // The update of frame k leaves the clock at start + 0.5 k; the sequence ends
    // in the update that reaches its end.
    const int last = static_cast<int>((end - start) / 0.5);
    EXPECT_EQ(lines_of(report, 0, "queued"), std::vector<std::string>{" 0"});
    for (int k = 0; k < k_frames; ++k) {
        SCOPED_TRACE(k);
        const bool running = k < last;
        const double clock = std::min(start + 0.5 * k, end);
        const auto updates = lines_of(report, k, "update");
        ASSERT_EQ(updates.size(), 1u);
        const auto u = numbers(updates[0]);
        ASSERT_EQ(u.size(), 8u);
        if (k <= last) {
            EXPECT_EQ(u[0], clock);
            EXPECT_EQ(u[1], running ? 1 : 0);
            EXPECT_EQ(u[2], 0);
            EXPECT_EQ(u[3], window_end);
            // Triggers: -3 at the start, 1 when the clock gets there, 6 (past the end) at the end.
            const uint32_t fired = 1u | (clock >= 1 ? 2u : 0u) | (clock >= end ? 4u : 0u);
            EXPECT_EQ(u[4], fired);
        }
        if (k >= last) {
            EXPECT_EQ(u[5], 0) << "the posed view is forgotten";
        }

        // The frame's camera and overlays use the clock of the previous update.
        const bool was_running = k >= 1 && k <= last;
        const double c = start + 0.5 * (k - 1);
        // Each listed view is posed alike (the manager's and the play mode's);
        // the view is laid out in the first frame, after that frame's camera update.
        const auto pose = lines_of(report, k, "pose");
        if (k == 0) {
            EXPECT_TRUE(pose.empty());
        } else {
            ASSERT_FALSE(pose.empty());
        }
        for (const std::string& one : pose) {
            if (was_running && c >= 0 && c <= window_end) {
                const auto p = numbers(one);
                ASSERT_EQ(p.size(), 5u);
                const auto eye = maths::track_at(seq, c, true), target = maths::track_at(seq, c, false);
                const std::array<double, 3> dir = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
                for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(p[i], eye[i])) << p[i] << " " << eye[i];
                EXPECT_NEAR(std::remainder(p[3] - maths::heading(dir), 2 * std::numbers::pi), 0, 1e-4);
                EXPECT_NEAR(p[4], -maths::pitch(dir), 1e-4);
            } else {
                EXPECT_EQ(one, " none");
            }
        }
        const auto fov = lines_of(report, k, "fov");
        EXPECT_EQ(fov.empty(), !was_running);
        for (const std::string& one : fov) EXPECT_TRUE(near(numbers(one)[0], maths::fov_at(seq, c, k_default_fov)));
        const auto bars = lines_of(report, k, "bars");
        // Fills: the overlay while the sequence runs; afterwards the
        // transition's, in its colour (0, 0, 64), beside the camera's own fade.
        std::vector<std::string> fills;
        for (const std::string& one : lines_of(report, k, "fill"))
            if (k <= last || one.rfind(" 000040", 0) == 0) fills.push_back(one);
        if (was_running) {
            const auto rgba = maths::overlay_at(seq, c);
            const uint32_t word = byte_of(rgba[0]) << 24 | byte_of(rgba[1]) << 16 | byte_of(rgba[2]) << 8 | byte_of(rgba[3]);
            char want[16];
            std::snprintf(want, sizeof want, " %08X", word);
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0], want);
            // Aspect 2 on 320 x 240: bars of 0.5 x 80 = 40, ramped in over 2 before 0.
            const double f = c < 0 ? 1 - std::min(1.0, -c / k_ramp) : 1;
            const uint32_t b = static_cast<uint32_t>(f * k_bar_factor * 80);
            char words[64];
            std::snprintf(words, sizeof words, " %08X %08X %08X %08X", 0xF6500000 | (b << 2), 0u, 0xF65003C0,
                          (240 - b) << 2);
            ASSERT_EQ(bars.size(), 1u);
            EXPECT_EQ(bars[0], words);
        } else {
            EXPECT_TRUE(bars.empty());
        }

        // The transition asked in the first idle frame: a fade out over 2 at
        // 0.5 a frame, the load, the fade back, then nothing.
        const int r = last + 1;
        const bool asked = k == r;
        EXPECT_EQ(lines_of(report, k, "requested").size(), asked ? 1u : 0u);
        int kind = 0;
        double timer = 0;
        if (k >= r && k < r + 4) kind = 1, timer = 0.5 * (k - r + 1);
        if (k >= r + 4 && k < r + 9) kind = 2, timer = 2 - 0.5 * (k - r - 4);
        EXPECT_EQ(u[6], kind);
        EXPECT_EQ(u[7], timer);
        if (k >= r) {
            if (kind != 0) {
                ASSERT_EQ(fills.size(), 1u);
                char want[16];
                std::snprintf(want, sizeof want, " %08X", 0x00004000u | (static_cast<uint32_t>(timer * 255 / 2) & 0xFF));
                EXPECT_EQ(fills[0], want);
            } else {
                EXPECT_TRUE(fills.empty());
            }
        }
        EXPECT_EQ(lines_of(report, k, "load"), k == r + 4 ? std::vector<std::string>{" 1 1"} : std::vector<std::string>{});
    }
    EXPECT_THAT(report, ::testing::HasSubstr("level 1 id 10100 episode 1 stage 2 found 1\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("level 0 frees: 1 1 1 1 1 1 1 1 1 1 \n"));
    EXPECT_THAT(report, ::testing::HasSubstr("sequence frees: 1\n"));
}

}  // namespace
}  // namespace level_flow_test
