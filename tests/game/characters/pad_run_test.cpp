// A character driven by the pad on the real runtime and kernel: start_runtime in a
// child process boots a test cartridge whose first mode hands over at once to the
// play mode, whose handlers are the test's own. At world start-up a level of three flat strips is laid out in a block of
// the game's heap (the floor, a step one unit up, a ledge below), the character
// pool is set up for one player on port 0 with the bound control scheme, and the
// first record's body is placed on the floor as a spawn would place it. The state
// table's rows of standing, walking, the jump's lift and the fall name the real
// hooks and one on-foot collision preset with gravity; the binding table maps A
// to the jump. The pad's script, by game frame, holds the stick up, then right,
// presses A, rests, holds the stick up again until the character has climbed the
// step and walked off the ledge, then presses START. Every frame the play mode
// keeps the frame time steady and runs the world pass, whose actor step runs the
// pool's pass in play; the child reports the input block the character's update reads, then its
// state, heading, place, speeds, the floor under it, the freeze word and the
// pause menus opened. The parent integrates the turning, the ground movement, the
// jump's lift, gravity and the step-up in double from the reported inputs and
// checks the character against them frame by frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "world/collision/collision.h"
#include "world/world.h"
#include "math/data.h"
#include "rendering/rendering.h"
#include "play_run.h"
#include "support/collision_kit.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"
#include "support/test_game.h"

namespace pad_run_test {
namespace {

using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using ::testing::ExitedWithCode;
namespace ch = game::character;
namespace cp = game::char_pool;
namespace ac = game::actor;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = cp::header;
constexpr uint32_t k_cameras = 0x800CBF48;
constexpr uint32_t k_level_bytes = 0x20000;
constexpr uint32_t k_hook_list = 0x800B1F80, k_region_path_hook = 0x0027C8E8;

// The state table and the hooks its rows name.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24;
constexpr uint32_t k_hook_stand = 0x00232E74, k_hook_walk = 0x0023318C, k_hook_jump = 0x002334F8,
                   k_hook_air = 0x002335FC;
constexpr int k_stand = 2, k_walk = 3, k_jump = 4, k_air = 5;
// The on-foot collision preset: physics (0x800) and floor following (0x1000).
constexpr uint32_t k_foot_class = 0x800EA288, k_foot_flags = 0x800 | 0x1000;
constexpr float k_gravity = -0.25f, k_friction = 1.0f;
constexpr uint32_t k_climb_bound = 0x800A9D84;
constexpr float k_climb = 0.5f;
// The pad's A button bound to the jump's action bit; START.
constexpr uint32_t k_binding_table = 0x800AD9B8;
constexpr uint16_t k_button_a = 0x8000, k_button_start = 0x1000;
constexpr uint32_t k_jump_bit = 0x10;

// The movement record on foot and the steering block beside it.
constexpr uint32_t k_on_foot = 0x800ADB54, k_steering_block = 0x800ADBC0;
constexpr float k_accel = 0.125f, k_limit = 0.5f, k_decel = 0.0625f;
constexpr float k_turn_scale = 1.0f / 640.0f, k_forward_scale = 1.0f / 80.0f;
// The jump: class +0x20 times the lift factor while held, for this long.
constexpr float k_class_jump = 1.0f, k_lift_factor = 0.5f, k_lift_time = 3.0f;

constexpr float k_start[3] = {0.0f, 0.0f, -40.0f};
constexpr float k_floor_y = 0.0f;
// The level: the floor, a step one unit up, a ledge four units below the floor.
struct Strip {
    float x0, x1, y;
};
constexpr std::array<Strip, 3> k_strips{{{-40.0f, 10.0f, k_floor_y}, {10.0f, 20.0f, 1.0f}, {20.0f, 40.0f, -4.0f}}};
constexpr float k_south = -60.0f, k_north = 20.0f;
double floor_at(double x) {
    for (const Strip& s : k_strips)
        if (x < s.x1) return s.y;
    return k_strips.back().y;
}

// The pad's script, by game frame.
constexpr int k_up_until = 30, k_right_until = 40, k_a_until = 46, k_up_again = 55, k_start_at = 120, k_frames = 130;

struct Run {
    std::string frames;
    uint32_t character = 0;
    uint32_t floor_tri = 0;
    int menus_opened = 0;
    std::atomic<int> frame{0};
    std::atomic<bool> done{false};
};
Run g_run;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (channel != 0) return false;
    const int f = g_run.frame.load();
    *buttons = 0;
    *x = *y = 0.0f;
    if (f < k_up_until) {
        *y = 1.0f;
    } else if (f < k_right_until) {
        *x = 1.0f;
    } else if (f < k_a_until) {
        *buttons = k_button_a;
    } else if (f >= k_start_at) {
        *buttons = k_button_start;
    } else if (f >= k_up_again) {
        *y = 1.0f;
    }
    return true;
}
void poll() {}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel == 0 ? 1 : 0; }

// The game data the character's routines read, with plain values: the
// controls, the ground movement, the steering, the jump and the view.
void write_character_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        // Controls of the bound scheme: turn and forward scales, no side steps.
        {0x800A815C, k_turn_scale}, {0x800A8184, k_forward_scale},
        // The stick's bounds and a smoothing that takes the stick at once.
        {0x800A8194, -80.0f}, {0x800A8198, 80.0f}, {0x800A819C, 1.0f}, {0x800A8190, 1.0f},
        // Ground movement: both factors 1, the angles 0, the cooldown 1.
        {0x800A8300, 1.0f}, {0x800A8304, 1.0f}, {0x800A8308, 1.0f}, {0x800A8310, 1.0f}, {0x800A8330, 1.0f},
        // Steering on foot, walking and falling: rate 1, both turn factors 1,
        // the look factors 1, the pitch bounds wide.
        {0x800A83F4, 1.0f}, {0x800A83F8, 1.0f}, {0x800A83FC, 1.0f}, {0x800A8400, 1.0f}, {0x800A8404, 1.0f},
        {0x800A8408, 1.0f}, {0x800A840C, 1.0f}, {0x800A8410, -1.0f}, {0x800A8414, 1.0f},
        {0x800A8424, 1.0f}, {0x800A8428, 1.0f}, {0x800A842C, 1.0f}, {0x800A8430, 1.0f}, {0x800A8434, 1.0f},
        {0x800A8438, 1.0f}, {0x800A843C, 1.0f}, {0x800A8440, -1.0f}, {0x800A8444, 1.0f},
        {0x800A8454, 1.0f}, {0x800A8458, 1.0f}, {0x800A845C, 1.0f}, {0x800A8460, 1.0f}, {0x800A8464, 1.0f},
        {0x800A8468, 1.0f}, {0x800A846C, 1.0f}, {0x800A8470, -1.0f}, {0x800A8474, 1.0f},
        // The jump's lift time and factor; the air time a jump may start within.
        {0x800A8448, k_lift_time}, {0x800A844C, k_lift_factor}, {0x800A82FC, 0.5f},
        // The view band never holds; the opposing acceleration factor 1.
        {0x800A82C8, 1.0f}, {0x800A82CC, 0.0f}, {0x800A7A94, 1.0f},
        // The surface level's fraction and the standing speed.
        {0x800A86A0, 0.5f}, {0x800A86A4, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    // The movement record: forward and side acceleration, limit and deceleration; no dashes.
    const float on_foot[8] = {k_accel, k_limit, k_decel, k_accel, k_limit, k_decel, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 8; ++i) write_f32(rdram, k_on_foot + 4 * i, on_foot[i]);
    // The steering block: turn scale, turn ratio, the two look ratios, look speeds.
    const float block[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, k_steering_block + 4 * i, block[i]);
    write_u32(rdram, k_binding_table, k_button_a);
    write_u32(rdram, k_binding_table + 4, k_jump_bit);
    write_u32(rdram, k_binding_table + 8, 0);
}

void state_row(uint8_t* rdram, int state, uint32_t hook, uint32_t coll_class) {
    const uint32_t row = k_state_table + k_row_size * static_cast<uint32_t>(state);
    for (uint32_t i = 0; i < k_row_size; i += 4) write_u32(rdram, row + i, 0);
    write_u32(rdram, row + 0x04, hook);
    write_u32(rdram, row + 0x08, coll_class);
}

// The on-foot collision preset every row names: physics under its gravity,
// kept to the floor it stands on (a floor's friction stops its fall at once),
// walls and floors answered; and the region walk as the moves' hook. A height
// climbed within a move sets no rising speed beyond the climb bound.
void set_up_moves(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(80);
    write_u32(rdram, table, k_foot_class);
    write_u32(rdram, table + 4, k_foot_flags);
    for (uint32_t response : {8u, 12u, 16u}) write_u32(rdram, table + response, 1);
    write_f32(rdram, table + 0x14, k_gravity);
    write_f32(rdram, table + 0x1C, k_friction);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    write_f32(rdram, k_climb_bound, k_climb);
    write_u32(rdram, k_hook_list, k_region_path_hook);
    write_u32(rdram, k_hook_list + 4, 0);
}

// The one player's character: the pool for one player on port 0 with the bound
// scheme, its body placed on the floor as a spawn would, standing.
void place_character(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    kalvo::write_u8(rdram, game::match::multiplayer, 0);
    const uint32_t entry = game::match::setup_entries;
    kalvo::write_u8(rdram, entry + 0, 1);
    kalvo::write_u8(rdram, entry + 1, 1);  // the bound scheme
    kalvo::write_u8(rdram, entry + 2, 0);
    kalvo::write_u8(rdram, entry + 3, 0);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_cameras, 1});
    game::kernel::call(game::char_pool_init, rdram, ctx, {k_pool, 1});
    const uint32_t c = read_u32(rdram, k_pool + cp::used_head);
    g_run.character = c;

    const uint32_t cls = level.alloc(0x40);
    write_f32(rdram, cls + 0x1C, 1.0f);  // speed
    write_f32(rdram, cls + 0x20, k_class_jump);
    write_f32(rdram, cls + 0x30, 1.5f);  // eye height
    kalvo::write_u8(rdram, c, 1);
    write_u32(rdram, c + ac::class_record, cls);
    write_u32(rdram, c + ac::flags, read_u32(rdram, c + ac::flags) | 0x8000 | 0x100000 | ac::model_ready);
    level.set_floats(c + ac::scale, {1, 1, 1});
    for (uint32_t q : {ac::extra_rotation, ac::body_tilt, ac::floor_tilt}) level.set_f32(c + q + 12, 1.0f);
    level.set_floats(c + ac::position, {k_start[0], k_start[1], k_start[2]});
    write_u32(rdram, c + ac::floor_tri, g_run.floor_tri);
    write_f32(rdram, c + ac::heading, 0.0f);
    kalvo::write_u16(rdram, c + ch::health, 100);
    write_u32(rdram, c + ch::anim_id, 1);
    // The HUD of its view reads the current weapon's record: weapon 0, without an ammunition slot.
    const uint32_t weapon = level.alloc(0x40);
    kalvo::write_u16(rdram, weapon + 0x1C, 0xFFFF);
    write_u32(rdram, 0x800ACE90, weapon);
    game::kernel::call(game::player_set_state, rdram, ctx, {c, c, static_cast<uint32_t>(k_stand)});
}

// World start-up: a flat floor of one quad in a block of the game's heap.
void world_start(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::write_collision_data(rdram);
    write_character_data(rdram);
    const uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    const uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);
    level.level_table(1);
    level.bits({{4, 4, 4, 4}}, 8);
    level.set_level(0);
    level.set_word(0x04, 1);
    // A grid of no cells for the world pass's streaming.
    const uint32_t grid = level.alloc(32);
    write_u32(rdram, grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, grid + 4 + 4 * i, 28 + 8 * i);
    level.set_word(0x58, grid);
    // No images: the HUD panel's image-501 vertex sets stay empty.
    level.set_word(game::world::wr::image_ids_80, level.alloc(16));

    // Three strips along x, each a quad of two triangles over z -60..20: the
    // floor, the step one unit up, the ledge below. Strip q's triangles are 2q
    // (west edge, north edge, diagonal) and 2q + 1 (diagonal, east edge, south
    // edge); each east edge leads into the next strip.
    std::vector<std::array<float, 4>> vertices;
    std::vector<fh_test::LevelBuilder::MeshTri> tris;
    for (uint32_t q = 0; q < k_strips.size(); ++q) {
        const Strip& s = k_strips[q];
        for (float x : {s.x0, s.x1})
            for (float z : {k_south, k_north}) vertices.push_back({x, s.y, z, 0.0f});
        const auto v = [q](int east, int north) { return static_cast<uint16_t>(4 * q + 2 * east + north); };
        fh_test::LevelBuilder::MeshTri west, east;
        west.v = {v(0, 0), v(0, 1), v(1, 1)};
        west.adjacent = {q > 0 ? static_cast<int32_t>(2 * q - 1) : -1, -1, static_cast<int32_t>(2 * q + 1)};
        east.v = {v(0, 0), v(1, 1), v(1, 0)};
        east.adjacent = {static_cast<int32_t>(2 * q), q + 1 < k_strips.size() ? static_cast<int32_t>(2 * q + 2) : -1, -1};
        west.parameter = east.parameter = 0xFFFFFFFF;
        tris.push_back(west);
        tris.push_back(east);
    }
    level.mesh(1, vertices, tris, {{k_strips.front().x0, k_south, k_strips.back().x1, k_north, 6}});
    const uint32_t surface = level.surface(0);
    write_f32(rdram, surface + 0x30, 1.0f);  // the surface's speed factor
    // The start lies south of the floor's diagonal: in its second triangle.
    g_run.floor_tri = level.tri(1);

    set_up_moves(rdram, ctx, level);
    state_row(rdram, k_stand, k_hook_stand, k_foot_class);
    state_row(rdram, k_walk, k_hook_walk, k_foot_class);
    state_row(rdram, k_jump, k_hook_jump, k_foot_class);
    state_row(rdram, k_air, k_hook_air, k_foot_class);
    place_character(rdram, ctx, level);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_run.frames += line;
}

void play_retrace(uint8_t*, kalvo_context*) {}

// The play mode's frame: a steady frame time, the world pass, the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (g_run.done || kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play)
        return;
    const uint32_t c = g_run.character;
    write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
    say("%d in turn %.9g forward %.9g held %X pressed %X\n", g_run.frame.load(), read_f32(rdram, c + ch::turn),
        read_f32(rdram, c + 0xB04), read_u32(rdram, c + 0xB0C), read_u32(rdram, c + ch::pressed_actions));
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    const float x = read_f32(rdram, c + ac::position), y = read_f32(rdram, c + ac::position + 4);
    const float z = read_f32(rdram, c + ac::position + 8);
    game::kernel::call(game::floor_height_at, rdram, ctx, {read_u32(rdram, c + ac::floor_tri), fb(x), fb(z)});
    const float floor = ctx->f0.fl;
    say("%d out state %d heading %.9g pos %.9g %.9g %.9g vy %.9g speed %.9g floor %.9g freeze %u menus %d\n",
        g_run.frame.load(), read_s16(rdram, c + ch::state), read_f32(rdram, c + ac::heading), x, y, z,
        read_f32(rdram, c + ac::velocity + 4), read_f32(rdram, c + ch::forward_speed), floor,
        read_u32(rdram, game::match::freeze), g_run.menus_opened);
    if (g_run.frame.fetch_add(1) + 1 == k_frames) g_run.done = true;
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(
        rdram, ctx, {k_enter, k_retrace, k_draw, character_run::enter_play_mode, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    fakes.fake("menu_page_open").then([](uint8_t*, kalvo_context*) { ++g_run.menus_opened; });
    fakes.fake("menu_count_open").returns(0);
    for (const char* name : {"levelflow_is_active", "levelflow_in_window"}) fakes.fake(name).returns(0);
    for (const char* name : {"coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop",
                             "cam_fade_from_black", "char_pool_respawn_all", "snd_music_mute", "snd_stop_all",
                             "snd_listener_update_off", "snd_attached_pause_all", "level_show_results"})
        fakes.fake(name);

    character_run::run_play_and_report(k_enter, k_retrace, k_draw, entry, vornic::InputHooks{poll, read_pad, rumble, device_info},
                                       [] { return g_run.done.load(); }, "pad_run", "frames", g_run.frames);
}

// ---- the parent's side ------------------------------------------------------------------------

struct Frame {
    int frame = -1;
    double turn = 0, forward = 0;
    uint32_t held = 0, pressed = 0;
    int state = 0;
    double heading = 0, x = 0, y = 0, z = 0, vy = 0, speed = 0, floor = 0;
    uint32_t freeze = 0;
    int menus = 0;
};

std::vector<Frame> parse(const std::string& report) {
    std::vector<Frame> frames;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        Frame f;
        char word[8];
        if (std::sscanf(line.c_str(), "%d %7s", &f.frame, word) != 2) continue;
        if (std::string(word) == "in") {
            std::sscanf(line.c_str(), "%d in turn %lf forward %lf held %X pressed %X", &f.frame, &f.turn, &f.forward,
                        &f.held, &f.pressed);
            frames.push_back(f);
        } else if (std::string(word) == "out" && !frames.empty() && frames.back().frame == f.frame) {
            Frame& g = frames.back();
            std::sscanf(line.c_str(), "%d out state %d heading %lf pos %lf %lf %lf vy %lf speed %lf floor %lf freeze %u menus %d",
                        &g.frame, &g.state, &g.heading, &g.x, &g.y, &g.z, &g.vy, &g.speed, &g.floor, &g.freeze,
                        &g.menus);
        }
    }
    return frames;
}

// The speed along the heading: toward the input's share of the limit by the
// acceleration, else toward 0 by the deceleration (a frame time of 1).
double drive(double v, double input) {
    if (std::fabs(v) > k_limit) return v > 0 ? std::max(0.0, v - k_decel) : std::min(0.0, v + k_decel);
    if (input != 0.0) {
        const double a = k_accel * input, limit = std::fabs(input) * k_limit;
        if (a > 0 && v >= limit) return v;
        if (a < 0 && v <= -limit) return v;
        const double next = v + a;
        return a < 0 ? std::max(next, -limit) : std::min(next, limit);
    }
    return v > 0 ? std::max(0.0, v - k_decel) : std::min(0.0, v + k_decel);
}

TEST(CharacterPadRun, WalksTurnsJumpsLandsAndPausesFromThePad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(
        {
            run_child();
        },
        ExitedWithCode(0), ::testing::Truly([&report](const std::string& s) {
            report = s;
            return true;
        }));
    const size_t from = report.find("frames:\n");
    ASSERT_NE(from, std::string::npos) << report;
    const std::vector<Frame> frames = parse(report.substr(from));
    ASSERT_EQ(frames.size(), static_cast<size_t>(k_frames)) << report.substr(0, 4000);

    const double h = fh_test::collision_constant(0x800A9D78), dt = fh_test::collision_constant(0x800A9D6C);
    ASSERT_EQ(dt, 1.0) << "the model takes a time step of 1";

    // The model: heading, place, speeds, state and whether the last move ended
    // on the floor. Strips are flat, so a triangle's plane is its strip's height.
    double heading = 0, x = k_start[0], y = k_start[1], z = k_start[2], v = 0, vy = 0;
    int state = k_stand;
    double state_time = 0;
    bool grounded = true;
    std::vector<int> states{k_stand};
    double peak = y, model_peak = y, jump_floor = 0;
    int turn_frames = 0;
    int step_frame = -1, ledge_frame = -1, fall_landed = -1, pause_frame = -1;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.frame) + " state " + std::to_string(f.state));
        if (pause_frame >= 0) {
            // A paused game updates no character.
            const Frame& paused = frames[static_cast<size_t>(pause_frame)];
            EXPECT_EQ(f.x, paused.x);
            EXPECT_EQ(f.y, paused.y);
            EXPECT_EQ(f.z, paused.z);
            EXPECT_EQ(f.heading, paused.heading);
            EXPECT_EQ(f.state, paused.state);
            EXPECT_EQ(f.freeze, 1u);
            EXPECT_EQ(f.menus, 1) << "the pause menu opened once";
            continue;
        }
        const auto enter = [&](int s) {
            state = s;
            state_time = 0;
        };
        state_time += 1.0;
        const bool jump_pressed = (f.pressed & k_jump_bit) != 0, jump_held = (f.held & k_jump_bit) != 0;
        // The state's hook: turning, then the ground movement and the state checks.
        heading += f.turn;
        if (state == k_stand) {
            if (jump_pressed && grounded) enter(k_jump);
            else if (f.forward != 0.0) enter(k_walk);
        } else if (state == k_walk) {
            v = drive(v, f.forward);
            if (jump_pressed && grounded) enter(k_jump);
            else if (v == 0.0) enter(k_stand);
        } else {
            if (state == k_jump) {
                if (jump_held && state_time < k_lift_time) vy = k_lift_factor * k_class_jump;
                else enter(k_air);
            }
            v = drive(v, f.forward);
            if (vy <= 0.0 && grounded) enter(k_stand);
        }
        // The move: the walk along the heading, the physics step, and the floor
        // under the start holding the body; a higher floor crossed onto lifts it.
        const double start_floor = floor_at(x), start_y = y;
        x += v * std::sin(heading);
        z += v * std::cos(heading);
        const double target = y + (h * dt * k_gravity + vy) * dt;
        vy += k_gravity * dt;
        if (target <= start_floor) {
            y = start_floor;
            vy *= 1.0 - k_friction;
            if (floor_at(x) > y) {
                y = floor_at(x);
                if (step_frame < 0) step_frame = f.frame;
            }
            if (y - start_y < k_climb) vy = (y - start_y) / dt;
        } else {
            y = target;
        }
        // On the floor when the move ended on the floor under the body (not over
        // a lower floor it has just crossed onto).
        grounded = y == floor_at(x);
        if (floor_at(x) < start_floor && ledge_frame < 0) ledge_frame = f.frame;
        if (ledge_frame >= 0 && fall_landed < 0 && grounded && y == floor_at(x)) fall_landed = f.frame;
        if (state == k_jump) jump_floor = floor_at(x);

        if (states.back() != f.state) states.push_back(f.state);
        ASSERT_EQ(f.state, state);
        EXPECT_NEAR(f.heading, heading, 1e-3);
        EXPECT_NEAR(f.x, x, 1e-3);
        EXPECT_NEAR(f.y, y, 1e-3);
        EXPECT_NEAR(f.z, z, 1e-3);
        EXPECT_NEAR(f.speed, v, 1e-6);
        if (grounded) EXPECT_EQ(f.y, f.floor) << "standing: on the floor under the body";
        else EXPECT_NEAR(f.vy, vy, 1e-6) << "in the air";
        if (state == k_jump || state == k_air) {
            peak = std::max(peak, f.y);
            model_peak = std::max(model_peak, y);
        }
        if (f.turn != 0.0) {
            // The stick held right: a full stick's turn for the frame.
            EXPECT_EQ(f.turn, static_cast<double>(80 * k_turn_scale));
            ++turn_frames;
        }
        if (f.freeze != 0) {
            pause_frame = f.frame;
            EXPECT_EQ(f.menus, 1) << "the pause menu opened once";
        } else {
            EXPECT_EQ(f.menus, 0);
        }
    }
    // Walked, stopped, jumped, fell back and stood; walked again, up the step
    // and off the ledge.
    EXPECT_THAT(states, ::testing::ElementsAre(k_stand, k_walk, k_stand, k_jump, k_air, k_stand, k_walk))
        << "the states seen";
    EXPECT_GT(turn_frames, 0);
    EXPECT_GT(model_peak, jump_floor + 0.5) << "the jump lifts";
    EXPECT_NEAR(peak, model_peak, 1e-3) << "to the model's peak";
    EXPECT_GT(step_frame, 0) << "up the step";
    EXPECT_GT(ledge_frame, step_frame) << "off the ledge";
    EXPECT_GT(fall_landed, ledge_frame + 2) << "a fall of some frames";
    EXPECT_EQ(y, k_strips.back().y) << "on the lower floor";
    EXPECT_GE(pause_frame, k_start_at) << "START pauses";
}

}  // namespace
}  // namespace pad_run_test
