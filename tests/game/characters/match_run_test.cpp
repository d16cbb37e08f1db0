// A two-player match on the real runtime and kernel: start_runtime in a child
// process boots a test cartridge whose first mode hands over at once to the play
// mode, whose handlers are the test's own. At world start-up a level of three
// flat strips is laid out in a block of the game's heap: a fall-out surface in
// the west, the plain floor, and a deadly floor in the east; the level's start
// points (two of the match variant's id, one of the fall-out surface's), the
// class records (the spawn's and the match's class-11 model of the chosen
// character) and one spawn record. The character pool is set up for players 1
// and 2 on ports 0 and 1, both characters are spawned from the spawn record
// with player_spawn_from_record, and the level starts (char_pool_level_start
// places each at a free start point; the random numbers are scripted). The
// pads walk player 2 west onto the fall-out surface, which puts it back at the
// surface's point, and player 1 east onto the deadly floor, which kills it.
// Later the play mode respawns both with char_pool_respawn_all and fires a
// world object owned by player 2's body at player 1 whenever none is in the air,
// through the real object pass and its collision with the characters' bodies,
// until player 1 dies again. Every frame the child reports both characters and
// the shot; the parent checks the start points against the level's points, the
// walks and the frames the surfaces act in against a model of the movement, the
// deaths, the respawn, the shot's flight in double, the damage each hit does,
// the kill, death and per-player counts in the set-up entries, and the voice
// lines picked.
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
#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "support/camera_data.h"
#include "play_run.h"
#include "support/collision_kit.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/test_game.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace match_run_test {
namespace {

using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using ::testing::ExitedWithCode;
namespace ch = game::character;
namespace cp = game::char_pool;
namespace ac = game::actor;
namespace se = game::setup_entry;
namespace wr = game::world::wr;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = cp::header;
constexpr uint32_t k_cameras = 0x800CBF48;
constexpr uint32_t k_world = game::world::record;
constexpr uint32_t k_level_bytes = 0x20000;
constexpr uint32_t k_hook_list = 0x800B1F80, k_region_path_hook = 0x0027C8E8, k_actors_hook = 0x0027AD68;

// The state table: standing and walking name the real hooks; death none.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24;
constexpr uint32_t k_hook_stand = 0x00232E74, k_hook_walk = 0x0023318C;
constexpr int k_stand = 2, k_walk = 3, k_dead = 16;
// The characters' on-foot preset and the objects' preset.
constexpr uint32_t k_foot_class = 0x800EA288, k_foot_flags = 0x800 | 0x1000;
constexpr uint32_t k_object_class = 0x800EA328, k_object_flags = 0x800 | 0x200000;
constexpr float k_gravity = -0.25f;
// The movement record on foot and the steering block beside it.
constexpr uint32_t k_on_foot = 0x800ADB54, k_steering_block = 0x800ADBC0;
constexpr float k_accel = 0.125f, k_limit = 0.5f, k_decel = 0.0625f;
constexpr float k_forward_scale = 1.0f / 80.0f;

// The level: three strips along x over z -60..20, each a surface of its own.
struct Strip {
    float x0, x1;
};
constexpr std::array<Strip, 3> k_strips{{{-60.0f, -40.0f}, {-40.0f, 20.0f}, {20.0f, 40.0f}}};
constexpr float k_south = -60.0f, k_north = 20.0f;
constexpr uint32_t k_fall_out_surface = 0, k_deadly_surface = 2;
constexpr uint32_t k_fall_out_flags = 0x40000 | 0x200000, k_deadly_flags = 0x4000;

// The start points: the match variant's two and the fall-out surface's one.
struct Point {
    float x, y, z, yaw;
};
constexpr uint16_t k_variant_id = 7, k_fall_id = 9;
constexpr float k_half_turn = static_cast<float>(std::numbers::pi / 2);
constexpr std::array<Point, 2> k_variant_points{{{-30.0f, 0.0f, -20.0f, -k_half_turn}, {10.0f, 0.0f, -20.0f, k_half_turn}}};
constexpr Point k_fall_point{-10.0f, 0.0f, -50.0f, 0.0f};
constexpr uint32_t k_variant_table = 0x800AB568;
// Closer than this to another character a free point is taken only when all are.
constexpr float k_near = 8.0f;
// Where the spawn record puts both characters: 4 from the eastern point.
constexpr float k_spawn_at[3] = {10.0f, 0.0f, -24.0f};
// The scripted random numbers, in the order the game draws them: player 2's
// level-start point, player 1's (the list in use runs from player 2 down), the
// fall-out surface's point, then the respawn's for player 2 and player 1. A
// start point is tried first; a rejected one gives way to the next one round.
constexpr std::array<uint32_t, 5> k_draws{{1, 0, 5, 0, 0}};

// The characters: the chosen character 0, whose match model is class-11 id 200.
constexpr uint16_t k_type_code = 101;
constexpr float k_radius = 0.5f, k_height = 2.0f;
constexpr uint32_t k_name_1 = 0x80A00000;
constexpr uint32_t k_character_table = 0x800ADA64;
// Respawn protection, and the protection's pulse data: no pulse, settled at once.
constexpr float k_protection = 3.0f;

// The pads, by game frame: both hold the stick up until k_release.
constexpr int k_release = 40;
// The respawn, then shots at player 1 from k_first_shot on while it lives.
constexpr int k_respawn_at = 50, k_first_shot = 50, k_frames = 75;
constexpr uint32_t k_manager = 0x800C40FC, k_active_area = 0x800E6EB0, k_object_time = 0x800AB6A0;
constexpr uint32_t k_shot = 7, k_hit_event = 3, k_hit_handler = 0x00263AE0, k_event_table = 0x800B0EA0;
constexpr int32_t k_shot_damage = 40;
// The run's views frame no area: the shot is updated wherever it flies.
constexpr uint32_t k_anywhere = 0x200000;
// The shot leaves from 6 west of player 1's place, 1 up, at 2 a frame east,
// falling under a little gravity.
constexpr float k_shot_offset[3] = {-6.0f, 1.0f, 0.0f};
constexpr float k_shot_velocity[3] = {2.0f, 0.0f, 0.0f};
constexpr float k_shot_gravity = -0.25f;

// Voice lines: the death and the low-health line of voice set 0.
constexpr int32_t k_death_line = 15000 + 131, k_low_line = 15000 + 132;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

struct Run {
    std::string report;
    std::array<uint32_t, 2> players{};  // records of players 1 and 2
    std::array<uint32_t, 3> tris{};     // per strip: the first triangle's record
    uint32_t tri0 = 0;
    std::deque<uint32_t> draws{k_draws.begin(), k_draws.end()};
    bool playing = false;
    std::vector<std::string> events;
    uint32_t shot = 0;
    int shots = 0;
    int frame = 0;
    std::atomic<bool> done{false};
};
Run g_run;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_run.report += line;
}

bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (channel > 1) return false;
    *buttons = 0;
    *x = 0.0f;
    *y = g_run.frame < k_release ? 1.0f : 0.0f;
    return true;
}
void poll() {}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel <= 1 ? 1 : 0; }

// The game data the characters' routines read, with plain values.
void write_character_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        // Controls of the bound scheme: turn and forward scales; the stick's bounds.
        {0x800A815C, 1.0f / 640.0f}, {0x800A8184, k_forward_scale},
        {0x800A8194, -80.0f}, {0x800A8198, 80.0f}, {0x800A819C, 1.0f}, {0x800A8190, 1.0f},
        // Ground movement and steering as the pad run has them.
        {0x800A8300, 1.0f}, {0x800A8304, 1.0f}, {0x800A8308, 1.0f}, {0x800A8310, 1.0f}, {0x800A8330, 1.0f},
        {0x800A83F4, 1.0f}, {0x800A83F8, 1.0f}, {0x800A83FC, 1.0f}, {0x800A8400, 1.0f}, {0x800A8404, 1.0f},
        {0x800A8408, 1.0f}, {0x800A840C, 1.0f}, {0x800A8410, -1.0f}, {0x800A8414, 1.0f},
        {0x800A82C8, 1.0f}, {0x800A82CC, 0.0f}, {0x800A7A94, 1.0f},
        {0x800A86A0, 0.5f}, {0x800A86A4, 1.0f},
        // The views' distance: their range takes in the level.
        {0x800ADA58, 1000.0f},
        // The deadly floor's reach is the whole level: no body sinks into it.
        {0x800A82D4, 1.0e9f}, {0x800A82D8, 0.0f},
        // Spawn scale, speed reset, free-point distance, respawn protection.
        {0x800A81CC, 1.0f}, {0x800A81D0, 1.0f}, {0x800A81E0, k_near}, {0x800A81FC, k_protection},
        // The controller's rumble for a hit: per damage, most, length.
        {0x800A81C0, 0.01f}, {0x800A81C4, 1.0f}, {0x800A81C8, 10.0f},
        // The protection's pulse: none, settled at once when it runs out.
        {0x800A9CF8, 0.0f}, {0x800A9CFC, 0.0f}, {0x800A9D00, 1.0f}, {0x800A9D04, 0.0f}, {0x800A9D08, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    const float on_foot[8] = {k_accel, k_limit, k_decel, k_accel, k_limit, k_decel, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 8; ++i) write_f32(rdram, k_on_foot + 4 * i, on_foot[i]);
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, k_steering_block + 4 * i, 1.0f);
    write_u32(rdram, 0x800AD9B8, 0);  // no button bindings
    // The character table's row 0: its type code and its name.
    write_u16(rdram, k_character_table, k_type_code);
    write_u32(rdram, k_character_table + 8, k_name_1);
    // Voice set 0 for the type; the sorted id table holds its death and low-health lines.
    write_u16(rdram, 0x800ADF0C + 2 * (k_type_code - 101), 0);
    const uint32_t ids = 0x80A00100;
    write_u32(rdram, ids, static_cast<uint32_t>(k_death_line));
    write_u32(rdram, ids + 4, static_cast<uint32_t>(k_low_line));
    write_u32(rdram, 0x800EA078, 2);
    write_u32(rdram, 0x800EA07C, ids);
}

void state_row(uint8_t* rdram, int state, uint32_t hook) {
    const uint32_t row = k_state_table + k_row_size * static_cast<uint32_t>(state);
    for (uint32_t i = 0; i < k_row_size; i += 4) write_u32(rdram, row + i, 0);
    write_u32(rdram, row + 0x04, hook);
    write_u32(rdram, row + 0x08, k_foot_class);
}

// The presets: the characters' (physics under gravity, floor following, walls,
// floors and actors answered) and the objects' (physics, flying free); the
// moves' hooks the region walk and the actors.
void set_up_moves(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(120);
    write_u32(rdram, table, k_foot_class);
    write_u32(rdram, table + 4, k_foot_flags);
    for (uint32_t response : {8u, 12u, 16u}) write_u32(rdram, table + response, 1);
    write_f32(rdram, table + 0x14, k_gravity);
    write_f32(rdram, table + 0x1C, 1.0f);
    write_u32(rdram, table + 40, k_object_class);
    write_u32(rdram, table + 44, k_object_flags);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    write_f32(rdram, 0x800A9D84, 0.5f);
    const uint32_t hooks[] = {k_region_path_hook, k_actors_hook, 0};
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, k_hook_list + 4 * i, hooks[i]);
}

// The stored index of the floor triangle under (x, z): strip q's triangles are
// 2q (west and north edges) and 2q + 1 (east and south edges) about the
// diagonal from its south-west to its north-east corner.
int tri_under(double x, double z) {
    for (uint32_t q = 0; q < k_strips.size(); ++q) {
        const Strip& s = k_strips[q];
        if (x < s.x0 || x > s.x1) continue;
        const double diagonal = k_south + (x - s.x0) / (s.x1 - s.x0) * (k_north - k_south);
        return static_cast<int>(2 * q + (z > diagonal ? 0 : 1));
    }
    return -1;
}

// The world's start-point block: the sorted ids, then the 20-byte points.
void start_points(uint8_t* rdram, fh_test::LevelBuilder& level) {
    std::vector<uint32_t> ids{0, 3, k_variant_id, k_variant_id, k_fall_id};
    std::vector<uint32_t> points{0, 0};
    const auto add = [&points](const Point& p) {
        const uint32_t index = static_cast<uint32_t>(tri_under(p.x, p.z));
        for (float v : {p.x, p.y, p.z, p.yaw}) points.push_back(fb(v));
        points.push_back(0u << 16 | index);  // level 0, the floor triangle's index
    };
    for (const Point& p : k_variant_points) add(p);
    add(k_fall_point);
    level.block(wr::start_points, {ids, points});
    write_u16(rdram, k_variant_table, k_variant_id);
}

// The class records: the spawn's (class 0) and the match's model of character 0
// (class 11, id 200); both with speed 1, the jump 1, the radius and height.
void class_records(fh_test::LevelBuilder& level) {
    std::vector<uint32_t> spawn_class(16, 0), model(16, 0);
    model[0] = 11;
    model[3] = 200u << 16;
    for (auto* words : {&spawn_class, &model}) {
        (*words)[7] = fb(1.0f);
        (*words)[8] = fb(1.0f);
        (*words)[10] = fb(k_radius);
        (*words)[12] = fb(k_height);
    }
    level.block(wr::block_44, {spawn_class, model});
}

// The spawn record: class entry 0, type 101, over the floor at k_spawn_at.
uint32_t spawn_record(uint8_t* rdram, fh_test::LevelBuilder& level) {
    const uint32_t s = level.alloc(40);
    level.set_floats(s + 0x04, {k_spawn_at[0], k_spawn_at[1], k_spawn_at[2]});
    level.set_floats(s + 0x10, {1.0f, 1.0f, 1.0f});
    write_u16(rdram, s + 0x1C, 0xFFFF);  // no kind package: the body is drawn by no model here
    write_u16(rdram, s + 0x1E, k_type_code);
    write_u16(rdram, s + 0x20, static_cast<uint16_t>(tri_under(k_spawn_at[0], k_spawn_at[2])));
    write_u16(rdram, s + 0x22, 0);
    write_u8(rdram, s + 0x27, 0xFF);  // no path
    return s;
}

// The shot: flies under a little gravity for long enough, goes when it hits an
// actor, and its hit on the body's row (type 101: tier 5) sends the hit event
// with its damage.
void shot_definitions(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
        {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
        {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91CC, 1.0f},
        {0x800A91D0, 1.0f},   {k_object_time, 1.0f}, {0x800B0CE8, 1.0f},
        {0x800A97A8, 1.0f},   {0x800A97AC, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    const uint32_t outcomes = level.alloc(0xC4);
    for (uint32_t i = 0x70; i < 0xC4; i += 2) write_u16(rdram, outcomes + i, 0xFFFF);
    for (uint32_t row = 0; row < 10; ++row) {
        write_u32(rdram, outcomes + 8 * row, static_cast<uint32_t>(k_shot_damage));  // reach 0, damage
        write_u16(rdram, outcomes + game::objects::outcome::events + 2 * row, k_hit_event);
    }
    write_u32(rdram, k_event_table + 8 * k_hit_event, k_hit_handler);
    write_u32(rdram, k_event_table + 8 * k_hit_event + 4, 0);
    fh_test::ObjectDefinition shot;
    shot.flags = 0x20;  // the fired velocity is the shot's
    shot.motion.gravity = fh_test::packed_range(k_shot_gravity);
    shot.behaviour.lifetime = 1000;
    shot.actor_response = 1;
    shot.outcomes = outcomes;
    shot.behaviour.draw_mode = game::objects::beh::draw_never;  // nothing to draw: the run checks the flight
    fh_test::DefinitionBlock defs(level, {{k_shot, shot}});
    game::kernel::call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    game::kernel::call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, i < 2 ? -1000.0f : 1000.0f);
}

void report_start(uint8_t* rdram, const char* when) {
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t c = g_run.players[p];
        say("%s %u at %.9g %.9g %.9g yaw %.9g\n", when, p + 1, read_f32(rdram, c + ac::position),
            read_f32(rdram, c + ac::position + 4), read_f32(rdram, c + ac::position + 8), read_f32(rdram, c + ac::heading));
    }
}

// The match: players 1 and 2 on ports 0 and 1 with the bound scheme, both choosing character 0.
void set_up_players(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, game::match::multiplayer, 1);
    write_u8(rdram, game::match::player_count, 2);
    for (uint32_t p = 1; p <= 2; ++p) {
        const uint32_t entry = game::match::setup_entries + game::match::setup_entry_size * p;
        write_u8(rdram, entry + se::in_use, 1);
        write_u8(rdram, entry + 1, 1);
        write_u8(rdram, entry + se::port, static_cast<uint8_t>(p - 1));
        write_u8(rdram, entry + se::choice, 0);
    }
    fh_test::camera_data::write(rdram);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_cameras, 2});
    game::kernel::call(game::char_pool_init, rdram, ctx, {k_pool, 2});
    const uint32_t first = read_u32(rdram, k_pool + cp::first);
    for (uint32_t p = 0; p < 2; ++p) g_run.players[p] = first + ch::size * p;
}

// World start-up: the level, the players, their spawns and the level's start.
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
    const uint32_t grid = level.alloc(32);
    write_u32(rdram, grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, grid + 4 + 4 * i, 28 + 8 * i);
    level.set_word(0x58, grid);
    level.set_word(wr::image_ids_80, level.alloc(16));
    level.set_word(wr::table_40, level.alloc(16));  // no kind packages
    level.u32_ids(wr::effect_ids, {});               // no rumble effects
    level.separate_table(wr::table_3c, wr::table_base_3c, 0, {0});  // one empty texture for the shot

    std::vector<std::array<float, 4>> vertices;
    std::vector<fh_test::LevelBuilder::MeshTri> tris;
    for (uint32_t q = 0; q < k_strips.size(); ++q) {
        const Strip& s = k_strips[q];
        for (float x : {s.x0, s.x1})
            for (float z : {k_south, k_north}) vertices.push_back({x, 0.0f, z, 0.0f});
        const auto v = [q](int east, int north) { return static_cast<uint16_t>(4 * q + 2 * east + north); };
        fh_test::LevelBuilder::MeshTri west, east;
        west.v = {v(0, 0), v(0, 1), v(1, 1)};
        west.adjacent = {q > 0 ? static_cast<int32_t>(2 * q - 1) : -1, -1, static_cast<int32_t>(2 * q + 1)};
        east.v = {v(0, 0), v(1, 1), v(1, 0)};
        east.adjacent = {static_cast<int32_t>(2 * q), q + 1 < k_strips.size() ? static_cast<int32_t>(2 * q + 2) : -1, -1};
        west.parameter = east.parameter = 0xFFFFFFFF;
        west.surface = east.surface = static_cast<uint16_t>(q);
        tris.push_back(west);
        tris.push_back(east);
    }
    level.mesh(3, vertices, tris, {{k_strips.front().x0, k_south, k_strips.back().x1, k_north, 6}});
    for (uint32_t q = 0; q < 3; ++q) write_f32(rdram, level.surface(q) + 0x30, 1.0f);
    write_u32(rdram, level.surface(k_fall_out_surface) + 0x44, k_fall_out_flags);
    write_u16(rdram, level.surface(k_fall_out_surface) + 0x48, k_fall_id);
    write_u32(rdram, level.surface(k_deadly_surface) + 0x44, k_deadly_flags);
    g_run.tri0 = level.tri(0);

    set_up_moves(rdram, ctx, level);
    state_row(rdram, k_stand, k_hook_stand);
    state_row(rdram, k_walk, k_hook_walk);
    state_row(rdram, k_dead, 0);
    start_points(rdram, level);
    class_records(level);
    shot_definitions(rdram, ctx, level);

    set_up_players(rdram, ctx);
    // The HUD of each view reads the current weapon's record: weapon 0, without an ammunition slot.
    const uint32_t weapon = level.alloc(0x40);
    write_u16(rdram, weapon + 0x1C, 0xFFFF);
    write_u32(rdram, 0x800ACE90, weapon);
    const uint32_t spawn = spawn_record(rdram, level);
    for (uint32_t c : g_run.players) game::kernel::call(game::player_spawn_from_record, rdram, ctx, {c, spawn, level.tri(0)});
    report_start(rdram, "spawned");
    for (uint32_t c : g_run.players)
        say("class %u %u %u\n", read_u32(rdram, read_u32(rdram, c + ac::class_record)),
            read_u32(rdram, read_u32(rdram, c + ch::weapon_actor + ac::class_record)),
            read_u32(rdram, read_u32(rdram, c + ch::third_person + ac::class_record)));
    game::kernel::call(game::char_pool_level_start, rdram, ctx, {k_pool});
    report_start(rdram, "start");
}

int tri_index(uint32_t tri) { return tri < g_run.tri0 ? -1 : static_cast<int>((tri - g_run.tri0) / 32); }

void play_retrace(uint8_t*, kalvo_context*) {}

bool shot_live(uint8_t* rdram) {
    return g_run.shot != 0 && (read_u32(rdram, g_run.shot + game::objects::obj::flags) & game::objects::flag::live) != 0 &&
           read_u32(rdram, g_run.shot + game::objects::obj::source) == g_run.players[1];
}

// A shot owned by player 2's body, from beside player 1 toward it.
void fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t target = g_run.players[0];
    float from[3];
    for (uint32_t i = 0; i < 3; ++i) from[i] = read_f32(rdram, target + ac::position + 4 * i) + k_shot_offset[i];
    const uint32_t made = game::kernel::call_stacked(
        game::obj_spawn_from_params, rdram, ctx,
        {k_manager, 0, 0, 0, 0, k_shot, fb(k_shot_velocity[0]), fb(k_shot_velocity[1]),
         fb(k_shot_velocity[2]), 0, 0, 0, fb(1.0f), fb(from[0]), fb(from[1]), fb(from[2]),
         read_u32(rdram, target + ac::floor_tri), 0, k_anywhere, 0});
    g_run.shot = made == 1 ? read_u32(rdram, k_manager + 0x30) : 0;  // the newest heads the list
    if (g_run.shot != 0) write_u32(rdram, g_run.shot + game::objects::obj::source, g_run.players[1]);
    ++g_run.shots;
    say("%d fire %u from %.9g %.9g %.9g\n", g_run.frame, made, from[0], from[1], from[2]);
}

// The play mode's frame: the respawn and the shots when due, a steady frame
// time, the world pass, the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (g_run.done || kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play)
        return;
    g_run.playing = true;
    write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
    if (g_run.frame == k_respawn_at) {
        game::kernel::call(game::char_pool_respawn_all, rdram, ctx, {k_pool});
        report_start(rdram, "respawn");
    }
    if (g_run.frame >= k_first_shot && read_s16(rdram, g_run.players[0] + ch::health) > 0 && !shot_live(rdram))
        fire(rdram, ctx);
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t c = g_run.players[p];
        say("%d in %u forward %.9g\n", g_run.frame, p + 1, read_f32(rdram, c + 0xB04));
    }
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t c = g_run.players[p];
        const uint32_t e = read_u32(rdram, c + ch::setup_entry);
        say("%d out %u state %d health %d lives %d pos %.9g %.9g %.9g heading %.9g speed %.9g tri %d protection %.9g "
            "entry %u %u %u %u %u %u %u %u %u %u %u\n",
            g_run.frame, p + 1, read_s16(rdram, c + ch::state), read_s16(rdram, c + ch::health),
            read_s16(rdram, c + ch::lives), read_f32(rdram, c + ac::position), read_f32(rdram, c + ac::position + 4),
            read_f32(rdram, c + ac::position + 8), read_f32(rdram, c + ac::heading),
            read_f32(rdram, c + ch::forward_speed), tri_index(read_u32(rdram, c + ac::floor_tri)),
            read_f32(rdram, c + 0xAC8), read_u8(rdram, e + se::self_kills), read_u8(rdram, e + se::deaths),
            read_u8(rdram, e + se::score), read_u8(rdram, e + se::kills_suffered), read_u8(rdram, e + se::kills_suffered + 1),
            read_u8(rdram, e + se::kills_suffered + 2), read_u8(rdram, e + se::kills_made),
            read_u8(rdram, e + se::kills_made + 1), read_u8(rdram, e + se::kills_made + 2),
            read_u8(rdram, e + se::death_counted), read_u8(rdram, e + se::in_use));
    }
    if (shot_live(rdram)) {
        const uint32_t o = g_run.shot;
        say("%d shot %.9g %.9g %.9g v %.9g %.9g %.9g\n", g_run.frame, read_f32(rdram, o + 4), read_f32(rdram, o + 8),
            read_f32(rdram, o + 12), read_f32(rdram, o + 0x18), read_f32(rdram, o + 0x1C), read_f32(rdram, o + 0x20));
    }
    for (const std::string& event : g_run.events) say("%d %s\n", g_run.frame, event.c_str());
    g_run.events.clear();
    if (++g_run.frame == k_frames) g_run.done = true;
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
    for (const char* name : {"coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop",
                             "cam_fade_from_black"})
        fakes.fake(name);
    // The random numbers the placements draw, scripted; then 0.
    fakes.fake("rand_next").then([](uint8_t*, kalvo_context* ctx) {
        uint32_t r = 0;
        if (!g_run.draws.empty()) {
            r = g_run.draws.front();
            g_run.draws.pop_front();
        }
        say("%d draw %u\n", g_run.playing ? g_run.frame : -1, r);
        kalvo::set_result_u32(ctx, r);
    });
    // The sound player: a line picked is its id's definition 0, played flat.
    fakes.fake("snd_pick_variant").then([](uint8_t*, kalvo_context* ctx) {
        g_run.events.push_back("pick " + std::to_string(static_cast<int16_t>(ctx->r5)));
        kalvo::set_result_u32(ctx, 0);
    });
    fakes.fake("snd_play_voice_flat").returns(1);
    fakes.fake("snd_play").returns(0);
    // The kill message: who killed whom (recorded here, not drawn).
    fakes.fake("hud_post_kill_message").then([](uint8_t*, kalvo_context* ctx) {
        char line[64];
        std::snprintf(line, sizeof line, "kill %08X %08X", static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6));
        g_run.events.emplace_back(line);
    });

    character_run::run_play_and_report(k_enter, k_retrace, k_draw, entry, vornic::InputHooks{poll, read_pad, rumble, device_info},
                                       [] { return g_run.done.load(); }, "match_run", "report", g_run.report);
}

// ---- the parent's side ------------------------------------------------------------------------

struct Seen {
    int state = -1, health = -1, lives = -1, tri = -1;
    double x = 0, y = 0, z = 0, heading = 0, speed = 0, protection = 0, forward = 0;
    std::array<unsigned, 11> entry{};  // self kills, deaths, score, by 0..2, of 0..2, counted, in use
};
struct Place {
    double x = 0, y = 0, z = 0, yaw = 0;
};
struct Shot {
    int frame = -1;
    double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
};
struct Report {
    std::map<std::string, std::array<Place, 2>> places;  // spawned, start, respawn
    std::vector<std::array<unsigned, 3>> classes;
    std::map<int, std::array<Seen, 2>> frames;
    std::vector<Shot> fired, shots;
    std::vector<std::pair<int, int>> picks;
    std::vector<std::pair<int, uint32_t>> draws;
    std::vector<std::tuple<int, uint32_t, uint32_t>> kills;
};

Report parse(const std::string& text) {
    Report r;
    std::istringstream in(text.substr(text.find("report:\n")));
    std::string line;
    while (std::getline(in, line)) {
        char word[16] = {};
        unsigned p = 0;
        Place place;
        std::array<unsigned, 3> c{};
        if (std::sscanf(line.c_str(), "%15s %u at %lf %lf %lf yaw %lf", word, &p, &place.x, &place.y, &place.z,
                        &place.yaw) == 6 && p >= 1 && p <= 2) {
            r.places[word][p - 1] = place;
            continue;
        }
        if (std::sscanf(line.c_str(), "class %u %u %u", &c[0], &c[1], &c[2]) == 3) {
            r.classes.push_back(c);
            continue;
        }
        int f = 0;
        if (std::sscanf(line.c_str(), "%d %15s", &f, word) != 2) continue;
        const std::string w = word;
        if (w == "out") {
            Seen s;
            std::sscanf(line.c_str(),
                        "%d out %u state %d health %d lives %d pos %lf %lf %lf heading %lf speed %lf tri %d protection %lf "
                        "entry %u %u %u %u %u %u %u %u %u %u %u",
                        &f, &p, &s.state, &s.health, &s.lives, &s.x, &s.y, &s.z, &s.heading, &s.speed, &s.tri,
                        &s.protection, &s.entry[0], &s.entry[1], &s.entry[2], &s.entry[3], &s.entry[4], &s.entry[5],
                        &s.entry[6], &s.entry[7], &s.entry[8], &s.entry[9], &s.entry[10]);
            s.forward = r.frames[f][p - 1].forward;
            r.frames[f][p - 1] = s;
        } else if (w == "in") {
            double forward = 0;
            std::sscanf(line.c_str(), "%d in %u forward %lf", &f, &p, &forward);
            r.frames[f][p - 1].forward = forward;
        } else if (w == "fire") {
            Shot shot;
            unsigned made = 0;
            std::sscanf(line.c_str(), "%d fire %u from %lf %lf %lf", &shot.frame, &made, &shot.x, &shot.y, &shot.z);
            if (made == 1) r.fired.push_back(shot);
        } else if (w == "shot") {
            Shot shot;
            std::sscanf(line.c_str(), "%d shot %lf %lf %lf v %lf %lf %lf", &shot.frame, &shot.x, &shot.y, &shot.z,
                        &shot.vx, &shot.vy, &shot.vz);
            r.shots.push_back(shot);
        } else if (w == "pick") {
            int id = 0;
            std::sscanf(line.c_str(), "%d pick %d", &f, &id);
            r.picks.emplace_back(f, id);
        } else if (w == "draw") {
            uint32_t value = 0;
            std::sscanf(line.c_str(), "%d draw %u", &f, &value);
            r.draws.emplace_back(f, value);
        } else if (w == "kill") {
            uint32_t a = 0, b = 0;
            std::sscanf(line.c_str(), "%d kill %X %X", &f, &a, &b);
            r.kills.emplace_back(f, a, b);
        }
    }
    return r;
}

// The speed along the heading: toward the input's share of the limit by the
// acceleration, else toward 0 by the deceleration (a frame time of 1).
double drive(double v, double input) {
    if (input != 0.0) {
        const double a = k_accel * input, limit = std::fabs(input) * k_limit;
        if (a > 0 && v >= limit) return v;
        return std::min(v + a, limit);
    }
    return v > 0 ? std::max(0.0, v - k_decel) : std::min(0.0, v + k_decel);
}

// The free-point rule over the variant's points: the drawn start first, then
// the next round that no other character stands nearer to than k_near; the
// last tried when none is free.
Place free_point(uint32_t draw, const std::vector<Place>& others) {
    const size_t n = k_variant_points.size();
    size_t index = draw % n, taken = index;
    for (size_t tries = 0; tries < n; ++tries) {
        taken = index;
        const Point& p = k_variant_points[index];
        bool free = true;
        for (const Place& o : others)
            free = free && std::sqrt((o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y) + (o.z - p.z) * (o.z - p.z)) >=
                               static_cast<double>(k_near);
        if (free) break;
        index = (index + 1) % n;
    }
    const Point& p = k_variant_points[taken];
    return {p.x, p.y, p.z, p.yaw};
}

void expect_at(const Place& seen, const Place& want, const char* what) {
    EXPECT_EQ(seen.x, want.x) << what;
    EXPECT_EQ(seen.y, want.y) << what;
    EXPECT_EQ(seen.z, want.z) << what;
    EXPECT_FLOAT_EQ(seen.yaw, want.yaw) << what;
}
Place place_of(const Seen& s) { return {s.x, s.y, s.z, s.heading}; }

// One character's walk while its pad holds the stick: standing, walking on
// the stick's forward input along its heading, until `stop` says a frame's
// move ended where a surface acts. Returns the frame it stopped in (-1: none).
struct Walker {
    double x, z, heading, v = 0;
    int state = k_stand;
};
int walk(const Report& r, int player, Walker& w, int from, int to, const std::function<bool(double)>& stop) {
    for (int f = from; f < to; ++f) {
        SCOPED_TRACE("player " + std::to_string(player + 1) + " frame " + std::to_string(f));
        const Seen& s = r.frames.at(f)[static_cast<size_t>(player)];
        if (w.state == k_stand) {
            if (s.forward != 0.0) w.state = k_walk;
        } else {
            w.v = drive(w.v, s.forward);
            if (w.v == 0.0) w.state = k_stand;
        }
        w.x += w.v * std::sin(w.heading);
        w.z += w.v * std::cos(w.heading);
        if (stop(w.x)) return f;
        EXPECT_EQ(s.state, w.state);
        EXPECT_NEAR(s.x, w.x, 1e-3);
        EXPECT_EQ(s.y, 0.0);
        EXPECT_NEAR(s.z, w.z, 1e-3);
        EXPECT_NEAR(s.speed, w.v, 1e-6);
        EXPECT_EQ(s.tri, tri_under(w.x, w.z));
        EXPECT_EQ(s.health, 100);
    }
    return -1;
}

TEST(CharacterMatchRun, FallOutDeadlyFloorRespawnAndAKillByAShot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string text;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&text](const std::string& s) {
                    text = s;
                    return true;
                }));
    ASSERT_NE(text.find("report:\n"), std::string::npos) << text;
    const Report r = parse(text);
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(k_frames)) << text.substr(0, 4000);
    const double h = fh_test::collision_constant(0x800A9D78);

    // Spawned from the one record, both stand at its place; the match's model of
    // the chosen character is the class of all three actors.
    ASSERT_EQ(r.classes.size(), 2u);
    for (const auto& c : r.classes) EXPECT_EQ(c, (std::array<unsigned, 3>{11, 11, 11}));
    const Place spawned{k_spawn_at[0], k_spawn_at[1], k_spawn_at[2], 0.0};
    for (uint32_t p = 0; p < 2; ++p) expect_at(r.places.at("spawned")[p], spawned, "spawned");

    // The random draws: two at the level's start, one when player 2 falls out,
    // two at the respawn; none else.
    ASSERT_EQ(r.draws.size(), k_draws.size());
    // The level's start: player 2 first, away from player 1 at the spawn; then
    // player 1, away from player 2.
    EXPECT_EQ(r.draws[0].first, -1);
    EXPECT_EQ(r.draws[1].first, -1);
    const Place p2_start = free_point(k_draws[0], {spawned});
    const Place p1_start = free_point(k_draws[1], {p2_start});
    expect_at(r.places.at("start")[1], p2_start, "player 2's start");
    expect_at(r.places.at("start")[0], p1_start, "player 1's start");
    EXPECT_NE(p2_start.x, k_variant_points[k_draws[0] % 2].x) << "the drawn point was too near player 1";
    const auto apart = [](const Place& a, const Place& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    EXPECT_GE(apart(p2_start, spawned), k_near);
    EXPECT_GE(apart(p1_start, p2_start), k_near);

    // The walks: player 1 east onto the deadly floor, player 2 west onto the
    // fall-out surface. Player 1 dies in the first frame that starts on the
    // deadly floor (its walk's move still goes), player 2 is put back at the
    // fall-out surface's point in the frame whose move ends on that surface.
    Walker w1{p1_start.x, p1_start.z, p1_start.yaw}, w2{p2_start.x, p2_start.z, p2_start.yaw};
    const int on_deadly = walk(r, 0, w1, 0, k_respawn_at, [](double x) { return x >= k_strips[2].x0; });
    const int fell_out = walk(r, 1, w2, 0, k_respawn_at, [](double x) { return x < k_strips[1].x0; });
    ASSERT_GT(on_deadly, 0);
    ASSERT_GT(fell_out, 0);
    ASSERT_LT(on_deadly + 2, k_respawn_at);
    {
        // The frame the move reached the deadly floor, then the death.
        const Seen& reached = r.frames.at(on_deadly)[0];
        EXPECT_EQ(reached.state, k_walk);
        EXPECT_NEAR(reached.x, w1.x, 1e-3);
        EXPECT_EQ(reached.tri, tri_under(w1.x, w1.z));
        EXPECT_EQ(reached.health, 100);
        const int died = on_deadly + 1;
        w1.v = drive(w1.v, r.frames.at(died)[0].forward);
        w1.x += w1.v * std::sin(w1.heading);
        // Dead, the body sinks through the deadly floor under gravity.
        double y = 0, vy = 0;
        for (int f = died; f < k_respawn_at; ++f) {
            SCOPED_TRACE("player 1 dead, frame " + std::to_string(f));
            const Seen& s = r.frames.at(f)[0];
            y += (h * k_gravity + vy);
            vy += k_gravity;
            EXPECT_EQ(s.state, k_dead);
            EXPECT_EQ(s.health, 0);
            EXPECT_NEAR(s.x, w1.x, 1e-3);
            EXPECT_NEAR(s.y, y, 1e-3);
            EXPECT_NEAR(s.z, w1.z, 1e-3);
            EXPECT_EQ(s.entry, (std::array<unsigned, 11>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}))
                << "the deadly floor has no killer: nothing counted";
        }
        // One death line, in the frame of the death.
        std::vector<std::pair<int, int>> before;
        for (const auto& pick : r.picks)
            if (pick.first < k_respawn_at) before.push_back(pick);
        EXPECT_EQ(before, (std::vector<std::pair<int, int>>{{died, k_death_line}}));
    }
    {
        const Seen& back = r.frames.at(fell_out)[1];
        expect_at(place_of(back), {k_fall_point.x, k_fall_point.y, k_fall_point.z, k_fall_point.yaw}, "fallen out");
        EXPECT_EQ(back.state, k_stand);
        EXPECT_EQ(back.speed, 0.0);
        EXPECT_EQ(back.tri, tri_under(k_fall_point.x, k_fall_point.z));
        EXPECT_EQ(back.health, 100) << "falling out costs nothing";
        ASSERT_EQ(r.draws[2].first, fell_out) << "the surface's point is picked in that frame";
        // From there it walks on along the point's heading until the pad rests.
        Walker w{k_fall_point.x, k_fall_point.z, k_fall_point.yaw};
        EXPECT_EQ(walk(r, 1, w, fell_out + 1, k_respawn_at, [](double) { return false; }), -1);
        w2 = w;
    }

    // The respawn: both, player 2 first, each at a free variant point, health
    // 100, one life in a match, standing, under protection.
    const int R = k_respawn_at;
    EXPECT_EQ(r.draws[3].first, R);
    EXPECT_EQ(r.draws[4].first, R);
    const Place p2_back = free_point(k_draws[3], {place_of(r.frames.at(R - 1)[0])});
    const Place p1_back = free_point(k_draws[4], {p2_back});
    expect_at(r.places.at("respawn")[1], p2_back, "player 2's respawn");
    expect_at(r.places.at("respawn")[0], p1_back, "player 1's respawn");
    EXPECT_NE(p1_back.x, k_variant_points[k_draws[4] % 2].x) << "the drawn point was player 2's";
    for (uint32_t p = 0; p < 2; ++p) {
        const Seen& s = r.frames.at(R)[p];
        EXPECT_EQ(s.health, 100);
        EXPECT_EQ(s.lives, 1);
        EXPECT_EQ(s.state, k_stand);
        EXPECT_EQ(s.entry[9], 0u) << "a new life: its death not yet counted";
    }

    // The shots at player 1 from the respawn on: each flies from 6 west of it,
    // under the shot's gravity, until a step would enter player 1's body (a
    // cylinder of the class's radius about its place, up to its height); then
    // it is gone and the next one leaves in the following frame. A hit while
    // the respawn's protection runs does nothing; each other hit takes the
    // shot's damage until the last kills.
    const Place target = p1_back;
    int health = 100, hits = 0, absorbed = 0, killed = -1;
    size_t shot_line = 0;
    ASSERT_FALSE(r.fired.empty());
    EXPECT_EQ(r.fired.front().frame, k_first_shot);
    for (size_t n = 0; n < r.fired.size(); ++n) {
        const Shot& fired = r.fired[n];
        SCOPED_TRACE("shot " + std::to_string(n));
        EXPECT_EQ(fired.x, target.x + k_shot_offset[0]);
        EXPECT_EQ(fired.y, target.y + k_shot_offset[1]);
        EXPECT_EQ(fired.z, target.z + k_shot_offset[2]);
        std::array<double, 3> p{fired.x, fired.y, fired.z};
        std::array<double, 3> v{k_shot_velocity[0], k_shot_velocity[1], k_shot_velocity[2]};
        int hit = -1;
        for (int f = fired.frame; f < k_frames && hit < 0; ++f) {
            std::array<double, 3> next = p;
            for (int i = 0; i < 3; ++i) next[i] += (i == 1 ? h * k_shot_gravity : 0.0) + v[i];
            if (next[0] >= target.x - k_radius) {
                const double s = (target.x - k_radius - p[0]) / (next[0] - p[0]);
                const double y = p[1] + s * (next[1] - p[1]);
                ASSERT_GT(y, target.y);
                ASSERT_LT(y, target.y + k_height);
                hit = f;
                break;
            }
            v[1] += k_shot_gravity;
            p = next;
            ASSERT_LT(shot_line, r.shots.size());
            const Shot& seen = r.shots[shot_line++];
            EXPECT_EQ(seen.frame, f);
            EXPECT_NEAR(seen.x, p[0], 1e-4);
            EXPECT_NEAR(seen.y, p[1], 1e-4);
            EXPECT_NEAR(seen.z, p[2], 1e-4);
            EXPECT_NEAR(seen.vy, v[1], 1e-4);
        }
        ASSERT_GT(hit, 0);
        // The protection at the hit: what the frame before left (the object pass
        // runs before the characters' update).
        const double protection = hit == R ? k_protection : r.frames.at(hit - 1)[0].protection;
        if (protection > 0.0) {
            ++absorbed;
        } else {
            health = std::max(health - k_shot_damage, 0);
            ++hits;
        }
        EXPECT_EQ(r.frames.at(hit)[0].health, health) << "hit in frame " << hit;
        if (health == 0) {
            killed = hit;
            EXPECT_EQ(n + 1, r.fired.size()) << "no shot at a dead character";
            break;
        }
        ASSERT_LT(n + 1, r.fired.size());
        EXPECT_EQ(r.fired[n + 1].frame, hit + 1);
    }
    EXPECT_EQ(absorbed, 1) << "the first shot met the protection";
    EXPECT_EQ(hits, (100 + k_shot_damage - 1) / k_shot_damage);
    ASSERT_GT(killed, 0);
    // The protection's countdown: the respawn's time less a frame time a frame.
    for (int f = R; f < R + 4; ++f)
        EXPECT_EQ(r.frames.at(f)[0].protection, std::max(0.0, static_cast<double>(k_protection) - (f - R + 1)));

    // The kill: player 2's score and kills of player 1, player 1's death by
    // player 2 and its death counted once; one kill message naming both.
    const Seen& victim = r.frames.at(killed)[0];
    const Seen& killer = r.frames.at(killed)[1];
    EXPECT_EQ(victim.state, k_dead);
    EXPECT_EQ(victim.entry, (std::array<unsigned, 11>{0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(killer.entry, (std::array<unsigned, 11>{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    for (int f = killed; f < k_frames; ++f) {
        EXPECT_EQ(r.frames.at(f)[0].entry, victim.entry);
        EXPECT_EQ(r.frames.at(f)[1].entry, killer.entry);
        EXPECT_EQ(r.frames.at(f)[0].state, k_dead) << "dead once";
    }
    EXPECT_EQ(r.kills, (std::vector<std::tuple<int, uint32_t, uint32_t>>{{killed, k_name_1, k_name_1}}));
    // The voice lines after the respawn: the low-health line when the health
    // fell below 25 from above it, and the death line at the kill.
    std::vector<std::pair<int, int>> after;
    for (const auto& pick : r.picks)
        if (pick.first >= R) after.push_back(pick);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), std::make_pair(killed, k_death_line));
    EXPECT_EQ(std::count(after.begin(), after.end(), std::make_pair(killed, k_death_line)), 1);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& p) { return p.second == k_low_line; }), 1);
}

}  // namespace
}  // namespace match_run_test
