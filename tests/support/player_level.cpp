#include "support/player_level.h"

#include <bit>
#include <utility>
#include <vector>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "support/camera_data.h"
#include "support/collision_kit.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "rendering/rendering.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace fh_test::player_level {

namespace {

using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
namespace ch = game::character;
namespace cp = game::char_pool;
namespace ac = game::actor;
namespace se = game::setup_entry;
namespace wr = game::world::wr;

constexpr uint32_t k_pool = cp::header;
constexpr uint32_t k_cameras = 0x800CBF48;
constexpr uint32_t k_level_bytes = 0x20000;
// The matrix pool's matrices a frame (it holds two frames', by parity).
constexpr uint32_t k_pool_matrices = 32, k_matrix_bytes = 64;
constexpr uint32_t k_hook_list = 0x800B1F80, k_region_path_hook = 0x0027C8E8, k_actors_hook = 0x0027AD68;

constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24;
constexpr uint32_t k_hook_stand = 0x00232E74, k_hook_walk = 0x0023318C, k_hook_jump = 0x002334F8,
                   k_hook_air = 0x002335FC, k_hook_halt = 0x00238418;
constexpr uint32_t k_foot_class = 0x800EA288, k_foot_flags = 0x800 | 0x1000;
constexpr uint32_t k_object_class = 0x800EA328, k_object_flags = 0x800 | 0x200000;
constexpr uint32_t k_on_foot = 0x800ADB54, k_steering_block = 0x800ADBC0;
constexpr uint32_t k_binding_table = 0x800AD9B8;
constexpr uint32_t k_character_table = 0x800ADA64;
constexpr uint16_t k_type_code = 101, k_variant_id = 7;
constexpr uint32_t k_variant_table = 0x800AB568;
constexpr uint32_t k_hud_shown = 0x800E6F00;
constexpr uint32_t k_weapon_records = 0x800ACE90;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

void write_character_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        // Controls of the bound scheme: turn and forward scales; the stick's
        // bounds and a smoothing that takes the stick at once.
        {0x800A815C, turn_scale}, {0x800A8184, forward_scale},
        {0x800A8194, -stick_full}, {0x800A8198, stick_full}, {0x800A819C, 1.0f}, {0x800A8190, 1.0f},
        // Ground movement: both factors 1, the forward walk's angle a half turn
        // (the way a body faces), the other angles 0, the cooldown 1.
        {0x800A8300, 1.0f}, {0x800A8304, 1.0f}, {0x800A8308, 1.0f}, {0x800A8310, 1.0f}, {0x800A8330, 1.0f},
        {0x800A830C, walk_angle},
        // Steering on foot, walking and falling: rates and factors 1, the pitch bounds wide.
        {0x800A83F4, 1.0f}, {0x800A83F8, 1.0f}, {0x800A83FC, 1.0f}, {0x800A8400, 1.0f}, {0x800A8404, 1.0f},
        {0x800A8408, 1.0f}, {0x800A840C, 1.0f}, {0x800A8410, -1.0f}, {0x800A8414, 1.0f},
        {0x800A8424, 1.0f}, {0x800A8428, 1.0f}, {0x800A842C, 1.0f}, {0x800A8430, 1.0f}, {0x800A8434, 1.0f},
        {0x800A8438, 1.0f}, {0x800A843C, 1.0f}, {0x800A8440, -1.0f}, {0x800A8444, 1.0f},
        {0x800A8454, 1.0f}, {0x800A8458, 1.0f}, {0x800A845C, 1.0f}, {0x800A8460, 1.0f}, {0x800A8464, 1.0f},
        {0x800A8468, 1.0f}, {0x800A846C, 1.0f}, {0x800A8470, -1.0f}, {0x800A8474, 1.0f},
        // The jump's lift time and factor; the air time a jump may start within.
        {0x800A8448, lift_time}, {0x800A844C, lift_factor}, {0x800A82FC, 0.5f},
        // The view band never holds; the opposing acceleration factor 1.
        {0x800A82C8, 1.0f}, {0x800A82CC, 0.0f}, {0x800A7A94, 1.0f},
        // The surface level's fraction and the standing speed.
        {0x800A86A0, 0.5f}, {0x800A86A4, 1.0f},
        // The views' distance: their range takes in the level.
        {0x800ADA58, 1000.0f},
        // The deadly floor's reach is the whole level.
        {0x800A82D4, 1.0e9f}, {0x800A82D8, 0.0f},
        // Spawn scale, speed reset, free-point distance; no respawn protection.
        {0x800A81CC, 1.0f}, {0x800A81D0, 1.0f}, {0x800A81E0, 8.0f}, {0x800A81FC, 0.0f},
        // The controller's rumble for a hit: per damage, most, length.
        {0x800A81C0, 0.01f}, {0x800A81C4, 1.0f}, {0x800A81C8, 10.0f},
        // The protection's pulse: none.
        {0x800A9CF8, 0.0f}, {0x800A9CFC, 0.0f}, {0x800A9D00, 1.0f}, {0x800A9D04, 0.0f}, {0x800A9D08, 1.0f},
        // The HUD's health block in a match.
        {0x800A8270, health_x}, {0x800A8274, health_y},
        // A height climbed within a move sets no rising speed beyond this.
        {0x800A9D84, climb},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    const float on_foot[8] = {accel, limit, decel, accel, limit, decel, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 8; ++i) write_f32(rdram, k_on_foot + 4 * i, on_foot[i]);
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, k_steering_block + 4 * i, 1.0f);
    const uint32_t bindings[] = {button_a, jump_bit, button_z, fire_bit, 0};
    for (uint32_t i = 0; i < 5; ++i) write_u32(rdram, k_binding_table + 4 * i, bindings[i]);
    write_u16(rdram, k_character_table, k_type_code);
    write_u32(rdram, k_hud_shown, 1);
}

void state_row(uint8_t* rdram, int state, uint32_t hook) {
    const uint32_t row = k_state_table + k_row_size * static_cast<uint32_t>(state);
    for (uint32_t i = 0; i < k_row_size; i += 4) write_u32(rdram, row + i, 0);
    write_u32(rdram, row + 0x04, hook);
    write_u32(rdram, row + 0x08, k_foot_class);
    if (state == st_stand) write_u16(rdram, row + 0x14, weapon_ready);  // the weapon's rest state
}

// The presets: the character's (physics under gravity, kept to its floor,
// walls, floors and actors answered) and the objects' (flying free); the
// moves' hooks the region walk and the actors.
void set_up_moves(uint8_t* rdram, kalvo_context* ctx, LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(120);
    write_u32(rdram, table, k_foot_class);
    write_u32(rdram, table + 4, k_foot_flags);
    for (uint32_t response : {8u, 12u, 16u}) write_u32(rdram, table + response, 1);
    write_f32(rdram, table + 0x14, gravity);
    write_f32(rdram, table + 0x1C, friction);
    write_u32(rdram, table + 40, k_object_class);
    write_u32(rdram, table + 44, k_object_flags);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    const uint32_t hooks[] = {k_region_path_hook, k_actors_hook, 0};
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, k_hook_list + 4 * i, hooks[i]);
}

// Strip q's triangles are 2q (west edge, north edge, diagonal) and 2q + 1
// (diagonal, east edge, south edge); each east edge leads into the next strip.
void floor_mesh(uint8_t* rdram, LevelBuilder& level) {
    std::vector<std::array<float, 4>> vertices;
    std::vector<LevelBuilder::MeshTri> tris;
    for (uint32_t q = 0; q < strips.size(); ++q) {
        const Strip& s = strips[q];
        for (float x : {s.x0, s.x1})
            for (float z : {south, north}) vertices.push_back({x, s.y, z, 0.0f});
        const auto v = [q](int east, int n) { return static_cast<uint16_t>(4 * q + 2 * east + n); };
        LevelBuilder::MeshTri west, east;
        west.v = {v(0, 0), v(0, 1), v(1, 1)};
        west.adjacent = {q > 0 ? static_cast<int32_t>(2 * q - 1) : -1, -1, static_cast<int32_t>(2 * q + 1)};
        east.v = {v(0, 0), v(1, 1), v(1, 0)};
        east.adjacent = {static_cast<int32_t>(2 * q), q + 1 < strips.size() ? static_cast<int32_t>(2 * q + 2) : -1, -1};
        west.parameter = east.parameter = 0xFFFFFFFF;
        west.surface = east.surface = static_cast<uint16_t>(s.surface);
        tris.push_back(west);
        tris.push_back(east);
    }
    level.mesh(2, vertices, tris, {{strips.front().x0, south, strips.back().x1, north, 6}});
    for (uint32_t q = 0; q < 2; ++q) {
        const uint32_t surface = level.surface(q);
        write_f32(rdram, surface + 0x30, 1.0f);
        // The air: the views' clear (fog) colour, fog from near the far end, the range and field of view.
        for (uint32_t k = 0; k < 3; ++k) write_u8(rdram, surface + k, sky_colour[k]);
        write_u32(rdram, surface + 0x08, 990);
        write_f32(rdram, surface + 0x10, 1000.0f);
        write_f32(rdram, surface + 0x14, view_fov);
    }
    write_u32(rdram, level.surface(deadly_surface) + 0x44, deadly_flags);
}

// The world's start-point block: the sorted ids, then the 20-byte points.
void start_points(uint8_t* rdram, LevelBuilder& level) {
    std::vector<uint32_t> ids{0, 1, k_variant_id};
    std::vector<uint32_t> points{0, 0};
    for (float v : {start[0], start[1], start[2], start_yaw}) points.push_back(fb(v));
    points.push_back(static_cast<uint32_t>(tri_under(start[0], start[2])));
    level.block(wr::start_points, {ids, points});
    write_u16(rdram, k_variant_table, k_variant_id);
}

// The class records: the spawn's (class 0) and the match's model of character 0
// (class 11, id 200); both with speed 1, the jump, the radius and height.
void class_records(LevelBuilder& level) {
    std::vector<uint32_t> spawn_class(16, 0), model(16, 0);
    model[0] = 11;
    model[3] = 200u << 16;
    for (auto* words : {&spawn_class, &model}) {
        (*words)[7] = fb(1.0f);
        (*words)[8] = fb(class_jump);
        (*words)[10] = fb(radius);
        (*words)[12] = fb(height);
    }
    level.block(wr::block_44, {spawn_class, model});
}

uint32_t spawn_record(uint8_t* rdram, LevelBuilder& level) {
    const uint32_t s = level.alloc(40);
    level.set_floats(s + 0x04, {spawn_at[0], spawn_at[1], spawn_at[2]});
    level.set_floats(s + 0x10, {1.0f, 1.0f, 1.0f});
    write_u16(rdram, s + 0x1C, 0xFFFF);  // no kind package
    write_u16(rdram, s + 0x1E, k_type_code);
    write_u16(rdram, s + 0x20, static_cast<uint16_t>(tri_under(spawn_at[0], spawn_at[2])));
    write_u16(rdram, s + 0x22, 0);
    write_u8(rdram, s + 0x27, 0xFF);  // no path
    return s;
}

uint32_t set_up_player(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, game::match::multiplayer, 1);
    write_u8(rdram, game::match::player_count, 1);
    const uint32_t entry = game::match::setup_entries + game::match::setup_entry_size;
    write_u8(rdram, entry + se::in_use, 1);
    write_u8(rdram, entry + 1, 1);  // the bound scheme
    write_u8(rdram, entry + se::port, 0);
    write_u8(rdram, entry + se::choice, 0);
    camera_data::write(rdram);
    // The matrix builders' constants (the look-at's and the perspective's): without
    // them the view matrix and every projection the views build are not numbers,
    // and no model shows on the renderer. The game's own maths data goes back
    // over the SDK's shared sine and cosine words.
    write_sdk_data(rdram);
    write_game_maths_data(rdram);
    // Both perspective projections' near distance: close enough that the
    // first-person weapon a few units before the eye, and the wall ten units
    // from the start point, stand inside the views.
    write_f32(rdram, 0x800A94F8, near_distance);
    // The views' 2D scales: one layout unit a screen pixel on the full screen.
    write_f32(rdram, 0x800A9510, 1.0f / static_cast<float>(screen_width));
    write_f32(rdram, 0x800A9514, 1.0f / static_cast<float>(screen_height));
    // Viewports and scissors in the display processor's quarter pixels: a
    // view's viewport scale is twice its size and its translation its centre,
    // (x + 0.25 x scale) x 4; the views' scissors and the frame's are four
    // quarter pixels a pixel too.
    write_f32(rdram, 0x800A952C, 0.25f);
    write_f32(rdram, 0x800A9530, 4.0f);
    write_f32(rdram, 0x800A9590, 4.0f);
    write_f32(rdram, 0x800A75D0, 4.0f);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_cameras, 1});
    game::kernel::call(game::char_pool_init, rdram, ctx, {k_pool, 1});
    return read_u32(rdram, k_pool + cp::first);
}

}  // namespace

int tri_under(double x, double z) {
    for (uint32_t q = 0; q < strips.size(); ++q) {
        const Strip& s = strips[q];
        if (x < s.x0 || x > s.x1) continue;
        const double diagonal = south + (x - s.x0) / (s.x1 - s.x0) * (north - south);
        return static_cast<int>(2 * q + (z > diagonal ? 0 : 1));
    }
    return -1;
}

double floor_at(double x) {
    for (const Strip& s : strips)
        if (x < s.x1) return s.y;
    return strips.back().y;
}

Level build(uint8_t* rdram, kalvo_context* ctx, const Hooks& hooks) {
    Level made;
    write_collision_data(rdram);
    write_character_data(rdram);
    const uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    const uint32_t block = read_u32(rdram, entry);
    LevelBuilder level(rdram, block, block + k_level_bytes);
    level.level_table(1);
    level.bits({{4, 4, 4, 4}}, 8);
    level.set_level(0);
    level.set_word(0x04, 1);
    // A grid of no cells for the world pass's streaming.
    const uint32_t grid = level.alloc(32);
    write_u32(rdram, grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, grid + 4 + 4 * i, 28 + 8 * i);
    level.set_word(0x58, grid);
    level.set_word(wr::image_ids_80, level.alloc(16));
    level.set_word(wr::table_40, level.alloc(16));  // no kind packages
    level.u32_ids(wr::effect_ids, {});               // no rumble effects
    level.separate_table(wr::table_3c, wr::table_base_3c, 0, {0});
    // The world's matrix pool, which posing takes a posed model's node matrices
    // from (the level loader's set-up): without it no posed model, such as the
    // character's body or its weapon, is ever drawn.
    const uint32_t matrices = level.alloc(2 * k_pool_matrices * k_matrix_bytes);
    game::kernel::call(game::gfx_mtx_pool_init, rdram, ctx,
                       {game::world::record + wr::mtx_pool, matrices, 2 * k_pool_matrices});

    floor_mesh(rdram, level);
    made.tri0 = level.tri(0);
    set_up_moves(rdram, ctx, level);
    state_row(rdram, st_stand, k_hook_stand);
    state_row(rdram, st_walk, k_hook_walk);
    state_row(rdram, st_jump, k_hook_jump);
    state_row(rdram, st_air, k_hook_air);
    state_row(rdram, st_dead, k_hook_halt);
    start_points(rdram, level);
    class_records(level);

    made.character = set_up_player(rdram, ctx);
    // The HUD reads the current weapon's record: weapon 0, without an ammunition slot.
    const uint32_t weapon = level.alloc(0x40);
    write_u16(rdram, weapon + 0x1C, 0xFFFF);
    write_u32(rdram, k_weapon_records, weapon);
    if (hooks.before_spawn) hooks.before_spawn(level, made.character);
    const uint32_t spawn = spawn_record(rdram, level);
    game::kernel::call(game::player_spawn_from_record, rdram, ctx, {made.character, spawn, level.tri(0)});
    game::kernel::call(game::char_pool_level_start, rdram, ctx, {k_pool});
    if (hooks.after_start) hooks.after_start(level, made.character);
    return made;
}

}  // namespace fh_test::player_level
