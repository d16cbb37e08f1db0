// The actor arena on the real runtime and kernel: start_runtime in a child process
// boots a test cartridge whose first mode is the test's own play mode; at world
// start-up a small level is laid out in a block of the game's heap: a floor of
// 4 x 2 linked quads (x -40..40, z -20..20) whose quad x -20..0, z 0..20 alone is a
// damaging floor, a breakable object standing on it and a gate, both with the
// walkers' two-node model and two-frame animation from the cartridge and their
// kinds' state tables where the game data has them. The breakable's trigger of
// condition 0x40000 opens the gate through the action row {0x0024D27C, 0}; the
// gate's own trigger of condition 0x80000 is recorded only. The play mode keeps
// the frame time at 0.5 and runs the world's pass for 60 frames; the child
// reports every frame's actors (state, position, yaw, health, flags, plays) and
// the gate trigger's flags. The parent checks the floor's damage every fourth
// frame, the break at frame 16, the gate opening in that frame with its
// trigger fired and frozen once its animation has played through, that no
// scaffold of these kinds ran, and compares the frames with a recorded golden file
// (FH_RECORD_GOLDEN=1 records it anew).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../animation/anim_bank.h"
#include "../animation/anim_fixture.h"
#include "actors/actors.h"
#include "fh_os/fh_os.h"
#include "fh_paths.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "rendering/rendering.h"
#include "support/actor_models.h"
#include "support/collision_kit.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/test_game.h"
#include "world/collision/collision.h"

namespace actor_arena_test {
namespace {

using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using ::testing::ExitedWithCode;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_level_bytes = 0x40000;
constexpr int k_frames = 60;
constexpr float k_step = 0.5f;
// The model, animation table and bank of both actors, in the cartridge.
constexpr uint32_t k_anim_table_rom = 0x00230000;
constexpr uint32_t k_anim_bank_rom = 0x00231000;
constexpr uint32_t k_anim_offset = 0x10;
constexpr uint32_t k_bank_table_bytes = 16;
constexpr uint32_t k_bank_label = 0x800A7B8C;
constexpr uint32_t k_anim_loaded = 0x0027F4F8;  // anim_on_loaded
constexpr uint32_t k_anim_tag = 0x800A9E90;
constexpr uint32_t k_model_rom = 0x00232000;
constexpr uint32_t k_model_prepare = 0x0020D5A0;
constexpr uint32_t k_model_tag = 0x800A7C2C;
constexpr uint32_t k_anim = 1;
constexpr uint32_t k_own_speed = 0x10;
// Flags of an actor in play and updated; a class updated in normal play.
constexpr uint32_t k_in_play = 0x8000, k_updated = 0x100000;
constexpr uint32_t k_class_normal = 0x800;
constexpr uint32_t k_actor_class = 0x800EA678;  // the moves' preset for a state without its own
constexpr uint32_t k_hook_list = 0x800B1F80;
constexpr uint32_t k_active_area = 0x800E6EB0;
// The damaging floor: 25 a time, every 2.0 of frame time at rate 1.0.
constexpr float k_damage_interval = 2.0f, k_damage_rate = 1.0f;
constexpr uint16_t k_damage = 25;
constexpr uint32_t k_damaging = 0x80000;
constexpr uint32_t k_countdown_start = 0x800A8908, k_near_floor = 0x800A88F8, k_damage_rate_at = 0x800A88FC;
// The breakable (class 4, health 100, ordinary hits) and the gate (updated in
// both states, frozen once its opening has played through).
constexpr float k_breakable_at[3] = {-10.0f, 0.0f, 10.0f};
constexpr float k_gate_at[3] = {10.0f, 0.0f, -10.0f};
constexpr uint16_t k_health = 100;
constexpr uint32_t k_break_hook = 0x0024CC28, k_open_hook = 0x0024D1D0, k_played_hook = 0x0024D214;
constexpr uint32_t k_gate_open_action = 0x0024D27C;
constexpr uint32_t k_action_table = 0x800AC99C, k_action_kind = 20, k_recorded_kind = 3;
constexpr uint32_t k_broken_mask = 0x40000, k_opened_mask = 0x80000;

struct Run {
    int frame = 0;
    std::string actors;
    std::array<uint32_t, 2> actor{};
    uint32_t gate_trigger = 0;
    std::atomic<bool> done{false};
};
Run g_run;

// The animation table: entry 0 the model-space box, entry 1 the id list.
fh_test::DataBlock anim_table() {
    using fh_test::DataBlock;
    return DataBlock::offsets({DataBlock::floats({-1, 0, -1, 1, 2, 1}), DataBlock::words({0, 1, k_anim})});
}

// The one animation: two frames over two nodes, no root motion, no events.
fh_test::DataBlock animation() { return anim_test::plain_animation(2, 0, 1).block(); }

fh_test::DataBlock anim_bank() {
    const std::vector<uint8_t> a = animation().image();
    std::vector<uint8_t> bytes = fh_test::be_words({1, k_anim_offset, k_anim_offset + static_cast<uint32_t>(a.size()), 0});
    bytes.insert(bytes.end(), a.begin(), a.end());
    return fh_test::DataBlock::bytes(bytes);
}

// The model: two nodes, the second the first's child, no vertices to build.
fh_test::DataBlock model() {
    using fh_test::DataBlock;
    fh_test::ModelNode root, child;
    root.children = {1};
    child.parent = 0;
    const DataBlock prepared = fh_test::model_block({root, child});
    return DataBlock::offsets({DataBlock::words({0}), fh_test::entry_of(prepared, 1), DataBlock::words({0}), fh_test::entry_of(prepared, 3),
                               DataBlock::words({0}), DataBlock::words({0})});
}

// The model and the bank fetched once with waiting, kept for the run.
void fetch_resources(uint8_t* rdram, kalvo_context* ctx) {
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_model_rom, model().size(), 8, 0, k_model_prepare, k_model_tag, 1});
    game::kernel::call_stacked(game::res_get, rdram, ctx, {0, k_anim_bank_rom, k_bank_table_bytes, 4, 0, 0, k_bank_label, 1});
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_anim_bank_rom + k_anim_offset, animation().size(), 4,
                                g_run.actor[0] + game::actor::current_anim, k_anim_loaded, k_anim_tag, 1});
}

// A kind's state table where the game data has it: rows {code, on-enter hook,
// per-frame hook} playing the animation at its own speed 1.
void state_table(fh_test::LevelBuilder& level, uint32_t at, const std::vector<std::array<uint32_t, 3>>& rows) {
    namespace sr = game::state_row;
    level.set_u32(at, 0);
    uint32_t r = at + game::state_block::rows;
    for (const auto& row : rows) {
        level.set_u32(r + sr::code, row[0]);
        level.set_u32(r + sr::enter_hook, row[1]);
        level.set_u32(r + sr::frame_hook, row[2]);
        level.set_u32(r + sr::anim, k_anim);
        level.set_f32(r + sr::speed, 1.0f);
        level.set_u32(r + sr::flags, k_own_speed);
        r += sr::size;
    }
    level.set_u32(r + sr::code, 0xFFFFFFFF);
}

// An actor in play over triangle `tri`, its model and animation from the
// cartridge, no animation playing yet.
void place_actor(uint8_t* rdram, fh_test::LevelBuilder& level, uint32_t a, uint32_t class_record, const float at[3],
                 uint32_t tri) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    kalvo::write_u8(rdram, a, 1);
    level.set_class(a, class_record);
    level.set_u32(a + ac::flags, k_in_play | k_updated | ac::model_ready | ac::collision_move);
    level.set_floats(a + ac::scale, {1, 1, 1});
    for (uint32_t q : {ac::extra_rotation, ac::body_tilt, ac::floor_tilt}) level.set_f32(a + q + 12, 1.0f);
    level.set_floats(a + ac::position, {at[0], at[1], at[2]});
    level.set_floats(a + ac::behaviour + bh::wanted, {at[0], at[1], at[2]});
    level.set_u32(a + ac::floor_tri, tri);
    level.set_floats(a + ac::world_box, {at[0] - 1, at[1], at[2] - 1, at[0] + 1, at[1] + 2, at[2] + 1});
    level.set_u32(a + ac::behaviour + bh::transform_hook, 0x00219E18);
    for (uint32_t byte : {bh::state, bh::entered_state, bh::row_variant}) kalvo::write_u8(rdram, a + ac::behaviour + byte, 0xFF);
    kalvo::write_u16(rdram, a + ac::behaviour + bh::row_anim, 0xFFFF);
    level.set_u32(a + ac::anim_table, k_anim_table_rom);
    level.set_u32(a + ac::anim_table_size, anim_table().size());
    level.set_u32(a + ac::anim_bank, k_anim_bank_rom);
    kalvo::write_u16(rdram, a + ac::anim_entries, 1);
    level.set_u32(a + ac::model, k_model_rom);
    level.set_u32(a + ac::model_size, model().size());
    for (uint32_t state : {ac::current_anim, ac::previous_anim})
        for (uint32_t half : {4u, 6u}) kalvo::write_u16(rdram, a + state + half, 0xFFFF);
    kalvo::write_u16(rdram, a + ac::current_anim + 6, 0);
}

// The floor: vertices V(i, j) at x = -40 + 20 i, z = -20 + 20 j; quad (i, j) is
// triangles 2q (west, north, diagonal edges) and 2q + 1 (diagonal, east, south)
// with q = 4 j + i, linked to their neighbours; quad (1, 1) alone damaging.
void lay_floor(uint8_t* rdram, fh_test::LevelBuilder& level) {
    std::vector<std::array<float, 4>> vertices;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 4; ++i) vertices.push_back({-40.0f + 20.0f * i, 0.0f, -20.0f + 20.0f * j, 0.0f});
    auto v = [](int i, int j) { return static_cast<uint16_t>(5 * j + i); };
    auto quad = [](int i, int j) { return 4 * j + i; };
    std::vector<fh_test::LevelBuilder::MeshTri> tris(16);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 4; ++i) {
            const int q = quad(i, j);
            auto& west = tris[2 * q];
            auto& east = tris[2 * q + 1];
            west.v = {v(i, j), v(i, j + 1), v(i + 1, j + 1)};
            west.adjacent = {i > 0 ? 2 * quad(i - 1, j) + 1 : -1, j < 1 ? 2 * quad(i, j + 1) + 1 : -1, 2 * q + 1};
            east.v = {v(i, j), v(i + 1, j + 1), v(i + 1, j)};
            east.adjacent = {2 * q, i < 3 ? 2 * quad(i + 1, j) : -1, j > 0 ? 2 * quad(i, j - 1) : -1};
            west.surface = east.surface = (i == 1 && j == 1) ? 1 : 0;
            west.parameter = east.parameter = 0xFFFFFFFF;
        }
    }
    level.mesh(2, vertices, tris, {{-40, -20, 40, 20, 16}});
    const uint32_t damaging = level.surface(1);
    level.set_u32(damaging + 0x44, k_damaging);
    level.set_f32(damaging + 0x28, k_damage_interval);
    kalvo::write_u16(rdram, damaging + 0x50, k_damage);
}

void world_start(uint8_t* rdram, kalvo_context* ctx) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    fh_test::write_collision_data(rdram);
    fh_test::write_sdk_data(rdram);
    anim_test::write_anim_constants(rdram);
    const uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    const uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);
    level.level_table(1);
    lay_floor(rdram, level);
    write_f32(rdram, k_countdown_start, 3.0f);
    write_f32(rdram, k_near_floor, -0.5f);
    write_f32(rdram, k_damage_rate_at, k_damage_rate);

    // The moves: walls and floors answered, no physics; the region walk only.
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t presets = level.alloc(120);
    write_u32(rdram, presets, k_actor_class);
    write_u32(rdram, presets + 12, 1);
    write_u32(rdram, presets + 16, 1);
    write_u32(rdram, presets + 40, 0);
    game::kernel::call(game::coll_class_init, rdram, ctx, {presets});
    write_u32(rdram, k_hook_list, 0x0027C8E8);
    write_u32(rdram, k_hook_list + 4, 0);

    level.actors(2);
    level.bits({{4, 4, 4, 4}}, 8);
    level.set_level(0);
    level.set_word(0x04, 1);  // the level runs
    level.deferred_records(8);
    const uint32_t matrices = level.alloc(2 * 32 * 64);
    game::kernel::call(game::gfx_mtx_pool_init, rdram, ctx, {k_world + 0xDC, matrices, 64});

    // The breakable and the gate, with their kinds' tables.
    state_table(level, game::breakable::state_table, {{0, 0, 0}, {1, k_break_hook, 0}});
    state_table(level, game::gate::state_table, {{0, 0, 0}, {1, k_open_hook, k_played_hook}});
    const uint32_t breakable_class = level.alloc(0x60), gate_class = level.alloc(0x60);
    for (uint32_t c : {breakable_class, gate_class}) {
        write_u32(rdram, c, 4);
        write_u32(rdram, c + 4, k_class_normal);
    }
    write_u32(rdram, breakable_class + 0x14, game::breakable::takes_hits);
    for (uint32_t at : {game::breakable::broken_effect, game::breakable::broken_sound}) write_u32(rdram, breakable_class + at, 0xFFFFFFFF);
    write_u32(rdram, gate_class + 0x14, game::gate::freeze_played);
    kalvo::write_u16(rdram, gate_class + game::gate::updated_closed, 1);
    kalvo::write_u16(rdram, gate_class + game::gate::updated_open, 1);
    const uint32_t breakable = level.actor(0), gate = level.actor(1);
    g_run.actor = {breakable, gate};
    place_actor(rdram, level, breakable, breakable_class, k_breakable_at, level.tri(2 * 5));
    place_actor(rdram, level, gate, gate_class, k_gate_at, level.tri(2 * 2 + 1));
    kalvo::write_u16(rdram, breakable + ac::behaviour + bh::health, k_health);
    game::kernel::call(game::breakable_init, rdram, ctx, {breakable, breakable + ac::behaviour});
    game::kernel::call(game::gate_init, rdram, ctx, {gate, gate + ac::behaviour});

    // The breakable's trigger opens the gate; the gate's is recorded only.
    const uint32_t rows = level.alloc(8);
    write_u32(rdram, rows, k_gate_open_action);
    write_u32(rdram, k_action_table + 4 * k_action_kind, rows);
    fh_test::LevelBuilder::Trigger broken, opened;
    broken.condition = k_broken_mask;
    broken.actor = 1;
    broken.kind = k_action_kind;
    opened.condition = k_opened_mask;
    opened.actor = 1;
    opened.kind = k_recorded_kind;
    level.triggers(1, {0, 1}, {broken, opened});
    g_run.gate_trigger = level.trigger(1, 1);
}

void report(uint8_t* rdram) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = g_run.actor[i], b = a + ac::behaviour;
        char line[240];
        std::snprintf(line, sizeof line, "%2d actor %u state %d pos %.4f %.4f %.4f yaw %.5f health %d flags %08X plays %u\n",
                      g_run.frame, i, kalvo::read_s8(rdram, b + bh::state), read_f32(rdram, a + ac::position),
                      read_f32(rdram, a + ac::position + 4), read_f32(rdram, a + ac::position + 8),
                      read_f32(rdram, a + ac::heading), kalvo::read_s16(rdram, b + bh::health),
                      read_u32(rdram, a + ac::flags), kalvo::read_u8(rdram, b + bh::play_count));
        g_run.actors += line;
    }
    g_run.actors += "trigger " + std::to_string(kalvo::read_u8(rdram, g_run.gate_trigger + 0x0E)) + "\n";
}

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

// The play mode's picture: a steady frame time, the world's pass, then the
// report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    if (g_run.frame == 0) fetch_resources(rdram, ctx);
    write_f32(rdram, k_frame_time, k_step);
    // No camera views: the active area, which their update would set, is the whole arena.
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, area[i]);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {U32(ctx->r4)});
    report(rdram);
    if (++g_run.frame == k_frames) g_run.done = true;
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    rom.bytes(k_anim_table_rom, anim_table().image());
    rom.bytes(k_anim_bank_rom, anim_bank().image());
    rom.bytes(k_model_rom, model().image());
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all", "coll_init_tables",
                             "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);
    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "actor_arena";
    if (!fh_test::run_game(run)) {
        std::fprintf(stderr, "test cartridge import failed\n");
        _exit(2);
    }
    std::fprintf(stderr, "frames %d\nactors:\n%s--\n", g_run.frame, g_run.actors.c_str());
    std::fflush(stderr);
    _exit(0);
}

// ---- the parent's side ------------------------------------------------------------------------

std::string section(const std::string& report, const std::string& name) {
    const std::string head = name + ":\n";
    const size_t from = report.find(head);
    if (from == std::string::npos) return "(no " + name + ")";
    const size_t start = from + head.size();
    const size_t end = report.find("--\n", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Seen {
    int state = 0, health = 0;
    std::array<double, 3> pos{};
    double yaw = 0;
    uint32_t flags = 0;
    unsigned plays = 0;
};
struct Frame {
    std::array<Seen, 2> actor{};
    unsigned trigger = 0;
};
std::vector<Frame> parse(const std::string& text) {
    std::vector<Frame> out;
    std::istringstream in(text);
    std::string line;
    Frame f{};
    while (std::getline(in, line)) {
        int frame = 0, i = 0;
        Seen s{};
        if (std::sscanf(line.c_str(), "%d actor %d state %d pos %lf %lf %lf yaw %lf health %d flags %x plays %u", &frame,
                        &i, &s.state, &s.pos[0], &s.pos[1], &s.pos[2], &s.yaw, &s.health, &s.flags, &s.plays) == 10 &&
            i >= 0 && i < 2) {
            f.actor[static_cast<size_t>(i)] = s;
        } else if (std::sscanf(line.c_str(), "trigger %u", &f.trigger) == 1) {
            out.push_back(f);
            f = Frame{};
        }
    }
    return out;
}

std::string golden_path(const char* name) { return std::string(FH_ACTOR_ARENA_GOLDEN) + "/" + name; }

void expect_golden(const std::string& got, const char* name) {
    const std::string path = golden_path(name);
    if (std::getenv("FH_RECORD_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(got, text.str()) << "golden " << path;
}

std::string run_arena() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    return report;
}

TEST(ActorArena, BreakingOpensTheGateOnTheRealKernel) {
    const std::string report = run_arena();
    ASSERT_THAT(report, ::testing::HasSubstr("frames 60\n"));
    // No scaffold of the level kinds ran.
    for (const char* name : {"lever_", "breakable_", "gate_", "puppet_", "beh_think_row_hook", "actor_allow_trigger",
                             "func_0024C", "func_0024D"})
        EXPECT_EQ(report.find(std::string("[game] ") + name), std::string::npos) << name;
    const std::string actors = section(report, "actors");
    const std::vector<Frame> frames = parse(actors);
    ASSERT_EQ(frames.size(), static_cast<size_t>(k_frames));

    // The damaging floor: its accumulator fills by 0.5 a frame and sends 25 each
    // time it holds 2.0, in frames 4, 8, 12 and 16; the fourth breaks the object
    // (state 1, its world bit set, out of the collision moves and frozen at once:
    // its class has no broken animation). It takes no hits after that.
    constexpr int k_break = 16;
    for (int n = 0; n < k_frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Seen& b = frames[static_cast<size_t>(n)].actor[0];
        EXPECT_EQ(b.health, k_health - k_damage * std::min(n / 4, 4));
        EXPECT_EQ(b.state, n >= k_break ? 1 : 0);
        EXPECT_EQ((b.flags & 0x800000) != 0, n < k_break) << "open to hits until broken";
        EXPECT_EQ((b.flags & k_updated) != 0, n < k_break) << "frozen once broken";
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b.pos[static_cast<size_t>(k)], k_breakable_at[k]);
    }

    // The gate opens in the frame of the break (the trigger is not delayed), its
    // own trigger fired; its opening animation restarts its count, and in the
    // frame after the count shows a play-through it freezes, in state 1.
    int frozen = -1;
    for (int n = 0; n < k_frames; ++n) {
        SCOPED_TRACE("gate frame " + std::to_string(n));
        const Frame& f = frames[static_cast<size_t>(n)];
        const Seen& g = f.actor[1];
        EXPECT_EQ(g.state, n >= k_break ? 1 : 0);
        EXPECT_EQ((f.trigger & 0x10) != 0, n >= k_break);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(g.pos[static_cast<size_t>(k)], k_gate_at[k]);
        if (frozen < 0 && (g.flags & k_updated) == 0) frozen = n;
        if (frozen >= 0) {
            EXPECT_EQ(g.flags & (k_updated | k_in_play), 0u) << "stays frozen";
        }
    }
    ASSERT_GT(frozen, k_break + 1);
    EXPECT_LE(frozen, k_break + 5) << "a two-frame animation at 0.5 a frame";
    for (int n = k_break; n < frozen - 1; ++n) EXPECT_EQ(frames[static_cast<size_t>(n)].actor[1].plays, 0u) << n;
    EXPECT_GE(frames[static_cast<size_t>(frozen - 1)].actor[1].plays, 1u) << "played through the frame before";
    expect_golden(actors, "actors.txt");
}

}  // namespace
}  // namespace actor_arena_test
