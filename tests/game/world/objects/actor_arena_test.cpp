// The actor arena on the real runtime and kernel: start_runtime in a child process
// boots a test cartridge whose first mode is the test's own play mode; at world
// start-up a small level is laid out in a block of the game's heap: a floor of
// 4 x 2 linked quads (x -40..40, z -20..20) whose quad x -20..0, z 0..20 alone is a
// damaging floor, a fighter (class 1, type 1002, set up by its kind over test game
// data: its state table, behaviour set and strike event), a player stand-in (a
// character on the pool's used list whose body takes messages in a test
// function), a breakable object standing on the damaging floor and a gate, with
// the walkers' two-node model and their animations from the cartridge. The
// breakable's trigger of condition 0x40000 opens the gate through the action row
// {0x0024D27C, 0}; the gate's own trigger of condition 0x80000 is recorded only.
// The player services the fighter asks are faked (the stand-in is the nearest
// player, sizes come from the class records, the route's next point is its goal).
// The play mode keeps the frame time at 0.5 and runs the world's pass; the child
// reports every frame's actors (state, position, yaw, health, flags, plays), the
// fighter's target, alert, route goal and animation, who last hit each actor, the
// frame time after the pass and the gate trigger's flags, and the stand-in's
// messages. The parent checks the floor's damage every fourth frame, the break at
// frame 16, the gate opening in that frame with its trigger fired and frozen once
// its animation has played through, the fighter seeing, walking up to and
// striking the stand-in, that no scaffold of these kinds ran, and compares the
// frames with a recorded golden file (FH_RECORD_GOLDEN=1 records it anew). A
// second run has the fighter alone with the stand-in closer, for 40 frames,
// checked against a table worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "../animation/anim_bank.h"
#include "../animation/anim_fixture.h"
#include "actors/actors.h"
#include "actors/character_record.h"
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
#include "world/animation/animation.h"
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

// The fighter (class 1, type 1002) and its behaviour set, state table and event.
constexpr float k_fighter_at[3] = {-30.0f, 0.0f, -10.0f};
constexpr uint16_t k_fighter_type = 1002;
constexpr uint32_t k_fighter_table = 0x800AF6E4, k_sets = 0x800B0170, k_fighter_slot = 3;
constexpr uint32_t k_event_table = 0x800B0EA0, k_strike_event = 40, k_strike_handler = 0x00263B98, k_broadcast = 0x2;
constexpr uint16_t k_strike_reach = 3, k_strike_damage = 10;
constexpr float k_attack_reach = 4.0f;  // class +0x4C: action 19 within this distance
constexpr uint32_t k_sight_cone = 0x8000;  // class flag: calm at set-up, alerted by what it sees in its cone
constexpr float k_radius = 0.5f, k_depth = 1.0f, k_height = 2.0f;
constexpr float k_turn_rate = 0.5f;  // every turn of the fighter, per unit of frame time
constexpr uint32_t k_fighter_anim_table_rom = 0x00234000, k_fighter_bank_rom = 0x00235000;
constexpr uint32_t k_idle = 1, k_walk = 2, k_attack = 3;  // entries 0, 1, 2 of the fighter's bank
constexpr uint32_t k_fighter_bank_table_bytes = 24;
constexpr uint32_t k_current_slot = 0x800C3994;
// The player stand-in: a character whose body (class 11) takes messages in a test function.
constexpr uint32_t k_stand_in_handler = 0x81F00030;
constexpr uint32_t k_char_pool = 0x800CBE48;

// What a run sets up: its length, whether the breakable and the gate stand in it,
// and where the stand-in waits.
struct Stage {
    int frames;
    bool level_kinds;
    std::array<float, 3> stand_in_at;
};
// The arena: the fighter needs some 60 frames to walk to the stand-in at 1 a frame.
constexpr Stage k_arena{80, true, {30.0f, 0.0f, -10.0f}};
// The fighter alone with the stand-in 16 away, for 40 frames.
constexpr Stage k_duel{40, false, {-14.0f, 0.0f, -10.0f}};

struct Run {
    Stage stage = k_arena;
    int frame = 0;
    std::string actors, messages;
    std::vector<uint32_t> actor;  // fighter, then the breakable and the gate
    uint32_t stand_in = 0;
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

// The fighter's table lists its three animations, its bank holds them: the idle
// one above, a walk of three frames whose root moves 1 forward a frame, and a two-frame attack striking (event 40, reach 3, damage 10) at frame 1.
fh_test::DataBlock fighter_anim_table() {
    using fh_test::DataBlock;
    return DataBlock::offsets(
        {DataBlock::floats({-1, 0, -1, 1, 2, 1}), DataBlock::words({0, 3, k_idle, k_walk, k_attack})});
}

fh_test::DataBlock walk_animation() {
    // The root's second component is the model's forward axis on the ground.
    fh_test::AnimationRom a = anim_test::plain_animation(3, 1, 1);
    a.translations = fh_test::BitPacker();
    fh_test::anim_pack::raw(a.translations, {0, 0, 0});
    fh_test::anim_pack::raw(a.translations, {0, -1, -2});
    fh_test::anim_pack::raw(a.translations, {0, 0, 0});
    return a.block();
}

fh_test::DataBlock attack_animation() {
    fh_test::AnimationRom a = anim_test::plain_animation(2, 0, 1);
    fh_test::AnimationRom::Event strike;
    strike.frame = 1;
    strike.id = k_strike_event;
    strike.param0 = (uint32_t{k_strike_reach} << 16) | k_strike_damage;
    a.events = {strike};
    return a.block();
}

std::vector<fh_test::DataBlock> fighter_animations() { return {animation(), walk_animation(), attack_animation()}; }

fh_test::DataBlock fighter_bank() {
    std::vector<uint32_t> offsets{3};
    uint32_t at = k_fighter_bank_table_bytes;
    std::vector<uint8_t> body;
    for (const fh_test::DataBlock& anim : fighter_animations()) {
        offsets.push_back(at);
        const std::vector<uint8_t> bytes = anim.image();
        body.insert(body.end(), bytes.begin(), bytes.end());
        at += static_cast<uint32_t>(bytes.size());
    }
    offsets.push_back(at);
    std::vector<uint8_t> bytes;
    for (uint32_t word : offsets) {
        const std::vector<uint8_t> w = fh_test::be_words({word});
        bytes.insert(bytes.end(), w.begin(), w.end());
    }
    bytes.resize(k_fighter_bank_table_bytes, 0);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return fh_test::DataBlock::bytes(bytes);
}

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

// The model, the banks and their animations fetched once with waiting, kept for the run.
void fetch_resources(uint8_t* rdram, kalvo_context* ctx) {
    using game::kernel::call_stacked;
    const uint32_t slot = g_run.actor[0] + game::actor::current_anim;
    call_stacked(game::res_get, rdram, ctx, {0, k_model_rom, model().size(), 8, 0, k_model_prepare, k_model_tag, 1});
    call_stacked(game::res_get, rdram, ctx, {0, k_anim_bank_rom, k_bank_table_bytes, 4, 0, 0, k_bank_label, 1});
    call_stacked(game::res_get, rdram, ctx,
                 {0, k_anim_bank_rom + k_anim_offset, animation().size(), 4, slot, k_anim_loaded, k_anim_tag, 1});
    call_stacked(game::res_get, rdram, ctx,
                 {0, k_fighter_bank_rom, k_fighter_bank_table_bytes, 4, 0, 0, k_bank_label, 1});
    uint32_t at = k_fighter_bank_table_bytes;
    for (const fh_test::DataBlock& anim : fighter_animations()) {
        call_stacked(game::res_get, rdram, ctx, {0, k_fighter_bank_rom + at, anim.size(), 4, slot, k_anim_loaded, k_anim_tag, 1});
        at += anim.size();
    }
}

// A row of a kind's state table: code, on-enter and per-frame hooks, animation
// id, speed and flags (the row's own speed by default).
struct Row {
    uint32_t code, enter, frame;
    uint32_t anim = k_anim;
    float speed = 1.0f;
    uint32_t flags = k_own_speed;
};

// A kind's state table where the game data has it.
void state_table(fh_test::LevelBuilder& level, uint32_t at, const std::vector<Row>& rows) {
    namespace sr = game::state_row;
    level.set_u32(at, 0);
    uint32_t r = at + game::state_block::rows;
    for (const Row& row : rows) {
        level.set_u32(r + sr::code, row.code);
        level.set_u32(r + sr::enter_hook, row.enter);
        level.set_u32(r + sr::frame_hook, row.frame);
        level.set_u32(r + sr::anim, row.anim);
        level.set_f32(r + sr::speed, row.speed);
        level.set_u32(r + sr::flags, row.flags);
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

// The fighter's game data: the constants its hooks read (turns at one rate, no
// mode changes, no side steps, a long cool-down after an attack, every scale 1),
// its state table, the behaviour set of its slot and the strike's event row.
void fighter_data(uint8_t* rdram, fh_test::LevelBuilder& level) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800AB69C, 1.0f},                                          // the fighter's frame-time scale
        {0x800A8AD8, 1.0f},                                          // set-up value
        {0x800A8ADC, 1000.0f}, {0x800A8AE0, 1000.0f},                // mode-change timer: none in the run
        {0x800A8AE4, 1000.0f}, {0x800A8AE8, 1000.0f},
        {0x800A8AF8, 0.5f},                                          // alert threshold
        {0x800A8BCC, 1.0f}, {0x800A8BD0, 2.0f}, {0x800A8BD4, 3.0f},  // alert tiers 1..3
        {0x800A8934, 3.14159265f},                                   // the route heading faces the next point
        {0x800A8B3C, k_turn_rate}, {0x800A8B40, k_turn_rate}, {0x800A8B44, 1.0f},  // toward the route goal
        {0x800A8B48, 0.0f}, {0x800A8B4C, 1.0f}, {0x800A8B50, 1.0f},
        {0x800A8B54, k_turn_rate}, {0x800A8B58, k_turn_rate}, {0x800A8B5C, 1.0f},  // toward the target
        {0x800A8B60, 0.5f}, {0x800A8B64, 0.5f},                      // an action only this close to facing
        {0x800A8B68, 1.0f}, {0x800A8B6C, 1.0f}, {0x800A8B70, 0.0f},  // arrival reaches
        {0x800A8B74, 10.0f}, {0x800A8B78, 10.0f},                    // no turning on the spot
        {0x800A8CB8, k_turn_rate}, {0x800A8CBC, k_turn_rate}, {0x800A8CC0, 1.0f},  // the chase turn
        {0x800A8C20, 100.0f}, {0x800A8C24, 0.0f}, {0x800A8C28, 0.0f}, {0x800A8C2C, 100.0f},  // cool-down
        {0x800A89EC, 1.0f}, {0x800A89F0, -1.0f}, {0x800A89A8, 1.0f}, {0x800A89AC, -1.0f},  // cosine clamps
        {0x800A8C00, 0.5f}, {0x800A8BFC, 0.5f},                      // half the yaw in the transforms
        {0x800A8938, 100.0f}, {0x800A893C, 2.0f},                    // sight cone: range, half angle
        {0x800A890C, 0.5f}, {0x800A8910, 1.0f}, {0x800A8914, 1.0f},  // eye height, cone factors
        {0x800A7BB8, 3.14159265f}, {0x800A7BBC, 0.5f},               // the aim faces forward: offset, half
        {0x800A97A8, 1.0f}, {0x800A97AC, 1.0f},                      // hit reach and damage scales
        {0x800A7C7C, 1.0f / 3.0f},                                   // scale magnitude of a unit scale: 1
    };
    for (const auto& [at, v] : constants) write_f32(rdram, at, v);
    constexpr uint32_t wait = 0x00247100, chase = 0x002484E4, engage = 0x002475D4, combat = 0x00245510;
    constexpr uint32_t cooldown = 0x00247708, done = 0x00247828;
    constexpr uint32_t face = k_own_speed | game::fighter::row_face_target;
    state_table(level, k_fighter_table,
                {{0, 0, wait, k_idle}, {2, 0, chase, k_idle}, {13, 0, engage, k_idle}, {4, 0, combat, k_walk, 2.0f, face},
                 {6, 0, combat, k_idle, 1.0f, face}, {11, 0, engage, k_idle, 1.0f, face},
                 {19, cooldown, done, k_attack}});
    const uint32_t set = level.alloc(20);
    for (uint32_t m = 0; m < 3; ++m) write_u32(rdram, set + 8 + 4 * m, k_fighter_table);
    write_u32(rdram, k_sets + 4 * k_fighter_slot, set);
    write_u32(rdram, k_event_table + 8 * k_strike_event, k_strike_handler);
    write_u32(rdram, k_event_table + 8 * k_strike_event + 4, k_broadcast);
}

// The fighter at its place facing -z, set up by its kind over a class record of
// action 19 alone.
uint32_t place_fighter(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level, uint32_t a) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    const uint32_t c = level.alloc(0x80);
    write_u32(rdram, c, 1);
    write_u32(rdram, c + 4, k_class_normal);
    write_u32(rdram, c + 0x14, k_sight_cone);
    level.set_floats(c + 0x24, {k_radius, k_depth, k_height});
    write_f32(rdram, c + 0x4C, k_attack_reach);
    kalvo::write_u8(rdram, c + 0x54, k_fighter_slot);
    kalvo::write_u16(rdram, c + 0x64, 0x1F);  // action 19 in mode 0
    place_actor(rdram, level, a, c, k_fighter_at, level.tri(0));
    level.set_u32(a + ac::flags, k_in_play | k_updated | ac::model_ready);
    level.set_u32(a + ac::anim_table, k_fighter_anim_table_rom);
    level.set_u32(a + ac::anim_table_size, fighter_anim_table().size());
    level.set_u32(a + ac::anim_bank, k_fighter_bank_rom);
    kalvo::write_u16(rdram, a + ac::anim_entries, 3);
    kalvo::write_u16(rdram, a + ac::type_code, k_fighter_type);
    kalvo::write_u16(rdram, a + ac::behaviour + bh::health, k_health);
    kalvo::write_u16(rdram, a + ac::behaviour + bh::start_health, k_health);
    game::kernel::call(game::fighter_init, rdram, ctx, {a, a + ac::behaviour});
    return a;
}

// The player stand-in: one character on the pool's used list, its body of class
// 11 taking messages in the test's handler.
uint32_t place_stand_in(uint8_t* rdram, fh_test::LevelBuilder& level) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    namespace cp = game::char_pool;
    const uint32_t c = level.alloc(game::character::size), cls = level.alloc(0x60);
    write_u32(rdram, cls, 11);
    level.set_floats(cls + 0x24, {k_radius, k_depth, k_height});
    kalvo::write_u8(rdram, c, 1);
    level.set_class(c, cls);
    const std::array<float, 3>& at = g_run.stage.stand_in_at;
    level.set_floats(c + ac::position, {at[0], at[1], at[2]});
    level.set_floats(c + ac::scale, {1, 1, 1});
    level.set_u32(c + ac::flags, ac::of_character);
    kalvo::write_u16(rdram, c + game::character::health, k_health);
    level.set_u32(c + ac::behaviour + bh::owner, c);
    level.set_u32(c + ac::behaviour + bh::message_hook, k_stand_in_handler);
    write_u32(rdram, k_char_pool + cp::first, c);
    write_u32(rdram, k_char_pool + cp::count, 1);
    write_u32(rdram, k_char_pool + cp::used_head, c);
    write_u32(rdram, k_char_pool + cp::used_count, 1);
    return c;
}

// The breakable and the gate (actors 1 and 2), with their kinds' tables; the
// breakable's trigger opens the gate, the gate's is recorded only.
void place_level_kinds(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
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
    const uint32_t breakable = level.actor(1), gate = level.actor(2);
    g_run.actor.push_back(breakable);
    g_run.actor.push_back(gate);
    place_actor(rdram, level, breakable, breakable_class, k_breakable_at, level.tri(2 * 5));
    place_actor(rdram, level, gate, gate_class, k_gate_at, level.tri(2 * 2 + 1));
    kalvo::write_u16(rdram, breakable + ac::behaviour + bh::health, k_health);
    game::kernel::call(game::breakable_init, rdram, ctx, {breakable, breakable + ac::behaviour});
    game::kernel::call(game::gate_init, rdram, ctx, {gate, gate + ac::behaviour});

    const uint32_t rows = level.alloc(8);
    write_u32(rdram, rows, k_gate_open_action);
    write_u32(rdram, k_action_table + 4 * k_action_kind, rows);
    fh_test::LevelBuilder::Trigger broken, opened;
    broken.condition = k_broken_mask;
    broken.actor = 2;
    broken.kind = k_action_kind;
    opened.condition = k_opened_mask;
    opened.actor = 2;
    opened.kind = k_recorded_kind;
    level.triggers(1, {1, 2}, {broken, opened});
    g_run.gate_trigger = level.trigger(1, 1);
}

void world_start(uint8_t* rdram, kalvo_context* ctx) {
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

    level.actors(g_run.stage.level_kinds ? 3 : 1);
    level.bits({{4, 4, 4, 4}}, 8);
    level.set_level(0);
    level.set_word(0x04, 1);  // the level runs
    level.deferred_records(8);
    const uint32_t matrices = level.alloc(2 * 32 * 64);
    game::kernel::call(game::gfx_mtx_pool_init, rdram, ctx, {k_world + 0xDC, matrices, 64});

    fighter_data(rdram, level);
    g_run.actor = {level.actor(0)};
    g_run.stand_in = place_stand_in(rdram, level);
    place_fighter(rdram, ctx, level, level.actor(0));
    if (g_run.stage.level_kinds) place_level_kinds(rdram, ctx, level);
}

// The stand-in's message handler: each message it gets, by frame.
void stand_in_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = U32(ctx->r6);
    char line[120];
    std::snprintf(line, sizeof line, "%d message %d kind %08X from %08X\n", g_run.frame, kalvo::read_s32(rdram, m + 4),
                  read_u32(rdram, m + 12), read_u32(rdram, m));
    g_run.messages += line;
}

void report(uint8_t* rdram) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    for (uint32_t i = 0; i < g_run.actor.size(); ++i) {
        const uint32_t a = g_run.actor[i], b = a + ac::behaviour;
        char line[240];
        std::snprintf(line, sizeof line, "%2d actor %u state %d pos %.4f %.4f %.4f yaw %.5f health %d flags %08X plays %u\n",
                      g_run.frame, i, kalvo::read_s8(rdram, b + bh::state), read_f32(rdram, a + ac::position),
                      read_f32(rdram, a + ac::position + 4), read_f32(rdram, a + ac::position + 8),
                      read_f32(rdram, a + ac::heading), kalvo::read_s16(rdram, b + bh::health),
                      read_u32(rdram, a + ac::flags), kalvo::read_u8(rdram, b + bh::play_count));
        g_run.actors += line;
    }
    // The fighter's target, its frame slot and the world's, and who last hit each actor.
    const uint32_t fb = g_run.actor[0] + ac::behaviour;
    char line[240];
    const uint32_t anim = g_run.actor[0] + ac::current_anim;
    int n = std::snprintf(line, sizeof line, "target %08X slot %d now %d time %.4f alert %.4f %d route %08X anim %d %.4f hit",
                          read_u32(rdram, fb + bh::target), kalvo::read_s8(rdram, fb + bh::frame_slot),
                          kalvo::read_s32(rdram, k_current_slot), read_f32(rdram, k_frame_time),
                          read_f32(rdram, fb + bh::alert), kalvo::read_u8(rdram, fb + game::fighter::alerted),
                          read_u32(rdram, fb + bh::route_goal), kalvo::read_s16(rdram, anim + game::anim::state::current),
                          read_f32(rdram, anim + game::anim::state::time));
    for (uint32_t a : g_run.actor)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %08X",
                           read_u32(rdram, a + ac::behaviour + game::fighter::last_attacker));
    g_run.actors += std::string(line) + "\n";
    const uint32_t trigger = g_run.gate_trigger == 0 ? 0 : kalvo::read_u8(rdram, g_run.gate_trigger + 0x0E);
    g_run.actors += "trigger " + std::to_string(trigger) + "\n";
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
    if (++g_run.frame == g_run.stage.frames) g_run.done = true;
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    rom.bytes(k_anim_table_rom, anim_table().image());
    rom.bytes(k_anim_bank_rom, anim_bank().image());
    rom.bytes(k_model_rom, model().image());
    rom.bytes(k_fighter_anim_table_rom, fighter_anim_table().image());
    rom.bytes(k_fighter_bank_rom, fighter_bank().image());
    return rom.big_endian();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::add_function_lookup(k_stand_in_handler, stand_in_message);
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

// A class-record float of an actor (0 without a class record).
void class_float(uint8_t* rdram, kalvo_context* ctx, uint32_t field) {
    const uint32_t c = read_u32(rdram, U32(ctx->r4) + game::actor::class_record);
    ctx->f0.fl = c == 0 ? 0.0f : read_f32(rdram, c + field);
}

// The player services the fighter asks, standing in for a character's.
void fake_player_services(fh_test::Fakes& fakes) {
    fakes.fake("player_find_nearest_alive").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t c = g_run.stand_in;
        kalvo::set_result_u32(ctx, kalvo::read_s16(rdram, c + game::character::health) != 0 ? c : 0);
    });
    fakes.fake("player_weapon_ammo").then([](uint8_t*, kalvo_context* ctx) { kalvo::set_result_s32(ctx, -1); });
    fakes.fake("actor_radius").then([](uint8_t* rdram, kalvo_context* ctx) { class_float(rdram, ctx, 0x24); });
    fakes.fake("actor_depth").then([](uint8_t* rdram, kalvo_context* ctx) { class_float(rdram, ctx, 0x28); });
    fakes.fake("actor_height").then([](uint8_t* rdram, kalvo_context* ctx) { class_float(rdram, ctx, 0x2C); });
    fakes.fake("actor_move_by_class_profile").then([](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); });
    // The route's next point is the goal itself.
    fakes.fake("floor_route_next_point").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t out = kalvo::arg_u32(rdram, ctx, 6);
        write_u32(rdram, out, U32(ctx->r5));
        write_u32(rdram, out + 4, U32(ctx->r6));
        write_u32(rdram, out + 8, U32(ctx->r7));
        kalvo::set_result_u32(ctx, 1);
    });
    // The stand-in is no player: the characters' own passes do not run it.
    for (const char* name : {"char_pool_detach_all", "char_pool_register_actors", "char_pool_update_attached",
                             "char_pool_update", "char_pool_draw_views", "char_pool_draw_bodies",
                             "char_pool_draw_weapons", "char_pool_draw_hud"})
        fakes.fake(name);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fake_player_services(fakes);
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
    fh_test::run_game_in_child(run);
    std::fprintf(stderr, "fighter %08X stand-in %08X\n", g_run.actor[0], g_run.stand_in);
    std::fprintf(stderr, "frames %d\nactors:\n%s--\nmessages:\n%s--\n", g_run.frame, g_run.actors.c_str(),
                 g_run.messages.c_str());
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
    std::array<Seen, 3> actor{};  // fighter, breakable, gate
    uint32_t target = 0, route = 0;
    int slot = 0, now = 0, alerted = 0, anim = -1;
    double time = 0, alert = 0, anim_time = 0;
    std::array<uint32_t, 3> hit_by{};  // the last attacker of each actor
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
            i >= 0 && i < 3) {
            f.actor[static_cast<size_t>(i)] = s;
        } else if (std::sscanf(line.c_str(),
                               "target %x slot %d now %d time %lf alert %lf %d route %x anim %d %lf hit %x %x %x",
                               &f.target, &f.slot, &f.now, &f.time, &f.alert, &f.alerted, &f.route, &f.anim,
                               &f.anim_time, &f.hit_by[0], &f.hit_by[1], &f.hit_by[2]) >= 10) {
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
        // Recorded only once every check of the run before has held.
        ASSERT_EQ(::testing::UnitTest::GetInstance()->failed_test_count(), 0) << "not recorded: checks failed";
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(got, text.str()) << "golden " << path;
}

std::string run_stage(const Stage& stage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_run.stage = stage;
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    return report;
}

// The arena's report, run once for the tests that read it.
const std::string& arena_report() {
    static const std::string report = run_stage(k_arena);
    return report;
}

TEST(ActorArena, BreakingOpensTheGateOnTheRealKernel) {
    const std::string& report = arena_report();
    const int k_frames = k_arena.frames;
    ASSERT_THAT(report, ::testing::HasSubstr("frames " + std::to_string(k_frames) + "\n"));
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
        const Seen& b = frames[static_cast<size_t>(n)].actor[1];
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
        const Seen& g = f.actor[2];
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
    for (int n = k_break; n < frozen - 1; ++n) EXPECT_EQ(frames[static_cast<size_t>(n)].actor[2].plays, 0u) << n;
    EXPECT_GE(frames[static_cast<size_t>(frozen - 1)].actor[2].plays, 1u) << "played through the frame before";
}


// ---- the fighter's checks ---------------------------------------------------------------------

struct Message {
    int frame, amount;
    uint32_t kind, sender;
};
std::vector<Message> parse_messages(const std::string& text) {
    std::vector<Message> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Message m{};
        if (std::sscanf(line.c_str(), "%d message %d kind %x from %x", &m.frame, &m.amount, &m.kind, &m.sender) == 4)
            out.push_back(m);
    }
    return out;
}

struct Fighters {
    uint32_t fighter = 0, stand_in = 0;
    std::vector<Frame> frames;
    std::vector<Message> messages;
};
Fighters parse_fighters(const std::string& report) {
    Fighters f;
    const size_t at = report.find("fighter ");
    if (at != std::string::npos) std::sscanf(report.c_str() + at, "fighter %x stand-in %x", &f.fighter, &f.stand_in);
    f.frames = parse(section(report, "actors"));
    f.messages = parse_messages(section(report, "messages"));
    return f;
}

double distance_to(const Seen& s, const Stage& stage) {
    double d2 = 0;
    for (size_t k = 0; k < 3; ++k) d2 += (s.pos[k] - stage.stand_in_at[k]) * (s.pos[k] - stage.stand_in_at[k]);
    return std::sqrt(d2);
}

// The turn between two yaws, the short way round.
double turn(double from, double to) {
    double d = to - from;
    while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
    return d;
}

// The states as runs: each state once per stretch it holds.
std::vector<int> state_runs(const std::vector<Frame>& frames) {
    std::vector<int> runs;
    for (const Frame& f : frames)
        if (runs.empty() || runs.back() != f.actor[0].state) runs.push_back(f.actor[0].state);
    return runs;
}

// The frames whose animation step passes the attack's frame 1 (entry 2 of the
// fighter's bank; at 0.5 a frame its time runs 0, 0.5, 1.0, then wraps from 1.5).
std::vector<int> strike_frames(const std::vector<Frame>& frames) {
    std::vector<int> out;
    for (size_t n = 1; n < frames.size(); ++n) {
        if (frames[n].anim != static_cast<int>(k_attack) - 1) continue;
        const double from = frames[n - 1].anim == frames[n].anim ? frames[n - 1].anim_time : 0.0;
        if (from <= 1.0 && 1.0 < from + k_step) out.push_back(static_cast<int>(n));
    }
    return out;
}

// What both runs show of the fighter: its kind's code only (no scaffold line),
// the frame time back at the frame's after every actor, nothing but the stand-in
// hit by the strike, the stand-in's messages exactly in the frames the strike
// passes within its reach, and each walking frame at most 1 nearer and turned by
// at most the rate times the frame time.
void expect_fighter_plays_fair(const std::string& report, const Fighters& f, const Stage& stage) {
    for (const char* name : {"fighter_", "carry_", "flyer_", "beh_set_carried", "actor_word_154", "func_00244",
                             "func_00245", "func_00246", "func_00247", "func_00248"})
        EXPECT_EQ(report.find(std::string("[game] ") + name), std::string::npos) << name;
    ASSERT_EQ(f.frames.size(), static_cast<size_t>(stage.frames));
    ASSERT_NE(f.fighter, 0u);
    for (size_t n = 0; n < f.frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Frame& fr = f.frames[n];
        EXPECT_EQ(fr.time, k_step) << "the frame time restored after every actor";
        for (size_t i = 0; i < 3; ++i) EXPECT_NE(fr.hit_by[i], f.fighter) << "actor " << i << " hit by the fighter";
        if (n == 0) continue;
        const Seen &was = f.frames[n - 1].actor[0], &now = fr.actor[0];
        EXPECT_LE(distance_to(was, stage) - distance_to(now, stage), 1.0 + 1e-4);
        EXPECT_LE(std::fabs(turn(was.yaw, now.yaw)), k_turn_rate * k_step + 1e-5);
        const double step = std::hypot(now.pos[0] - was.pos[0], now.pos[2] - was.pos[2]);
        EXPECT_NEAR(step, now.state == 4 ? 1.0 : 0.0, 1e-4) << "walking by root motion in state 4 alone";
    }
    std::vector<int> expected;
    for (int n : strike_frames(f.frames)) {
        const double reach = k_strike_reach + k_radius;
        if (distance_to(f.frames[static_cast<size_t>(n)].actor[0], stage) <= reach) expected.push_back(n);
    }
    ASSERT_FALSE(expected.empty()) << "the strike lands at least once";
    ASSERT_EQ(f.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(f.messages[i].frame, expected[i]);
        EXPECT_EQ(f.messages[i].amount, k_strike_damage);
        EXPECT_EQ(f.messages[i].kind, 0x80000u);
        EXPECT_EQ(f.messages[i].sender, f.fighter);
    }
}

// The arena's fighter: set up by its kind, it activates, sees the stand-in in
// its frame slot (its target set there, its alert raised: state 13), walks up to
// it (state 4) turning toward it and strikes (state 19) in the first frame it
// starts within 4 (class +0x4C), then goes on (11, 4) to stand at it (11).
TEST(ActorArena, FighterSeesWalksUpToAndStrikesTheStandIn) {
    const std::string& report = arena_report();
    const Fighters f = parse_fighters(report);
    expect_fighter_plays_fair(report, f, k_arena);
    ASSERT_EQ(f.frames.size(), static_cast<size_t>(k_arena.frames));
    EXPECT_EQ(state_runs(f.frames), (std::vector<int>{0, 2, 13, 4, 19, 11, 4, 11}));

    size_t seen = 0;
    while (seen < f.frames.size() && f.frames[seen].target == 0) ++seen;
    ASSERT_LT(seen, f.frames.size());
    EXPECT_EQ(f.frames[seen].target, f.stand_in);
    EXPECT_EQ(f.frames[seen].slot, f.frames[seen].now) << "chosen in the fighter's frame slot";
    EXPECT_EQ(f.frames[seen].actor[0].state, 13) << "alerted the frame it sees the stand-in";
    for (size_t n = seen; n < f.frames.size(); ++n) EXPECT_EQ(f.frames[n].target, f.stand_in) << n;

    // State 19 in the first frame that starts within 4 of the stand-in.
    size_t strike = seen;
    while (strike < f.frames.size() && f.frames[strike].actor[0].state != 19) ++strike;
    ASSERT_LT(strike, f.frames.size());
    for (size_t n = seen + 1; n < strike; ++n) {
        EXPECT_EQ(f.frames[n].actor[0].state, 4) << n;
        EXPECT_GT(distance_to(f.frames[n - 1].actor[0], k_arena), k_attack_reach) << n;
    }
    EXPECT_LE(distance_to(f.frames[strike - 1].actor[0], k_arena), k_attack_reach);
}

// The arena's frames against the recording, after the checks above.
TEST(ActorArena, FramesMatchTheRecording) { expect_golden(section(arena_report(), "actors"), "actors.txt"); }

// One fighter and the stand-in 16 away for 40 frames of the real world pass.
// By hand, at frame time 0.5 and every turn rate 0.5 (0.25 a frame at most, a
// smaller turn halved): frame 0 its set-up's state 0 holds; frame 1 it activates
// (state 2); frame 2 it turns 0.25 toward the stand-in, sees it and is alerted
// (13); frames 3 to 6 it walks 1 a frame on headings -0.5, -0.75, -1.0, -1.25,
// then turns in by halves of what is left; the frame that starts within 4 (17,
// from 3.33) it strikes (19) for the attack's two frames and one loop counted
// (17 to 20), the strike at 1.0 to 1.5 in frame 19 from 3.33 within 3 + 0.5;
// frame 21 the play-through ends it (11); frames 22 and 23 it walks on (4, 2.33
// then 1.33 away) and from frame 24, 0.33 off the stand-in's edge and within
// the arrival reach 1, it stands (11).
TEST(FighterDuel, ActivatesIsAlertedWalksUpStrikesAndWalksOn) {
    const std::string report = run_stage(k_duel);
    ASSERT_THAT(report, ::testing::HasSubstr("frames 40\n"));
    const Fighters f = parse_fighters(report);
    expect_fighter_plays_fair(report, f, k_duel);
    ASSERT_EQ(f.frames.size(), 40u);

    struct Row {
        int from, to, state;
    };
    const Row states[] = {{0, 0, 0}, {1, 1, 2}, {2, 2, 13}, {3, 16, 4}, {17, 20, 19}, {21, 21, 11}, {22, 23, 4}, {24, 39, 11}};
    for (const Row& r : states)
        for (int n = r.from; n <= r.to; ++n) EXPECT_EQ(f.frames[static_cast<size_t>(n)].actor[0].state, r.state) << n;

    // Yaw and distance to the stand-in where the hand sums are exact; the
    // positions follow from unit steps on these headings from (-30, -10).
    struct Pose {
        int frame;
        double yaw, distance;
    };
    auto walked = [](std::initializer_list<double> yaws) {
        double x = -30, z = -10;
        for (double y : yaws) x -= std::sin(y), z -= std::cos(y);
        return std::hypot(x + 14, z + 10);
    };
    const Pose poses[] = {
        {0, 0.0, 16.0},
        {1, 0.0, 16.0},
        {2, -0.25, 16.0},
        {3, -0.5, walked({-0.5})},
        {4, -0.75, walked({-0.5, -0.75})},
        {5, -1.0, walked({-0.5, -0.75, -1.0})},
        {6, -1.25, walked({-0.5, -0.75, -1.0, -1.25})},
    };
    for (const Pose& p : poses) {
        SCOPED_TRACE("frame " + std::to_string(p.frame));
        const Seen& s = f.frames[static_cast<size_t>(p.frame)].actor[0];
        EXPECT_NEAR(s.yaw, p.yaw, 1e-5);
        EXPECT_NEAR(distance_to(s, k_duel), p.distance, 1e-3);
    }
    const double at_strike = distance_to(f.frames[16].actor[0], k_duel);
    EXPECT_NEAR(at_strike, 3.33, 0.01);
    EXPECT_GT(distance_to(f.frames[15].actor[0], k_duel), k_attack_reach);
    EXPECT_NEAR(distance_to(f.frames[22].actor[0], k_duel), 2.33, 0.01);
    EXPECT_NEAR(distance_to(f.frames[23].actor[0], k_duel), 1.33, 0.01);
    for (int n = 17; n <= 21; ++n) EXPECT_NEAR(distance_to(f.frames[static_cast<size_t>(n)].actor[0], k_duel), at_strike, 1e-6);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0].frame, 19);
}

}  // namespace
}  // namespace actor_arena_test
