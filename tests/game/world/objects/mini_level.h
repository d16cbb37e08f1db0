// Test kit: the world objects' mini-level, a small level on the real runtime and
// kernel. A test cartridge's first mode is a play mode of the caller's; at world
// start-up the level is laid out in a block of the game's heap: a floor of 8
// triangles over shared vertices in two surfaces (the western one a damaging
// floor), a grid of one cell streamed from the cartridge whose scenery is a prop
// with a collision mesh (a wall; its model group loads through the scenery's own
// model service and is drawn), two walkers with a two-node model and a two-frame
// animation from the cartridge, a two-row state table, a think hook and a message
// handler, a class-2 box platform whose think hook slides it along x, a walker
// dropped above it with a falling preset and a third standing on a sloped
// triangle of its own, a trigger that fires when an actor enters the second
// surface, the moves' collision presets and hook list, the object pool over
// three definitions (a shot that makes a puff when it hits or expires, the puff,
// and a drifter, a shot without gravity), the camera manager with one listed view,
// and the active area; with the lift, a moving platform of the floor-triangle kind
// whose top is quad 3 of the floor. The play mode's first frame fetches the
// scenery and fires the shot and the drifter; each frame keeps the frame time
// steady and runs the world's pass.
//
//     mini_level::fake_neighbours(fakes);            // in the child, before the run
//     run.image = mini_level::cartridge(name).big_endian();
//     // the entry: mini_level::start(rdram, ctx, play_draw);
//     // play_draw: mini_level::first_frame at frame 0, then mini_level::world_pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kalvo/runtime.h"
#include "support/cartridge.h"
#include "support/neighbour_fakes.h"

namespace mini_level {

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_manager = 0x800C40FC;
constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_active_area = 0x800E6EB0;
constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_object_time = 0x800AB6A0;
constexpr uint32_t k_level_bytes = 0x40000;
constexpr uint32_t k_shot = 7, k_puff = 8, k_drifter = 9;
// The level's one texture lies in the cartridge; the loader brings it in.
constexpr uint32_t k_texture_rom = 0x00200000;
constexpr int k_frames = 30;
constexpr int16_t k_shot_life = 12;
// The shot starts above stored triangle 1 (x -40..-20, the side of z = 4x + 100
// toward larger x).
constexpr uint32_t k_start_tri = 1;
constexpr float k_fired_from[3] = {-30.0f, 10.0f, -30.0f};
constexpr float k_fired_velocity[3] = {12.0f, 4.0f, 0.0f};
constexpr float k_gravity = -4.0f;
// The drifter: a second shot without gravity, fired north-west of the prop's
// reach, that lives out its lifetime and makes a puff where it expires.
constexpr int16_t k_drifter_life = 6;
constexpr float k_drifter_from[3] = {-30.0f, 15.0f, 0.0f};
constexpr float k_drifter_velocity[3] = {0.0f, 0.0f, 2.0f};
// The objects' collision preset, the moves' hook list and the region walk.
constexpr uint32_t k_object_class = 0x800EA328;
constexpr uint32_t k_hook_list = 0x800B1F80;
constexpr uint32_t k_region_path_hook = 0x0027C8E8;
constexpr uint32_t k_scenery_hook = 0x00279E88;
// Physics, and the scenery walk rather than the floor's (objects fly free).
constexpr uint32_t k_class_flags = 0x800 | 0x200000;
// The level's one grid cell, in the cartridge, and the builder the cell
// fetches name: the level loader's.
constexpr uint32_t k_cell_rom = 0x00210000;
constexpr uint32_t k_cell_builder = 0x00413A84;
constexpr uint32_t k_cell_tag = 0x800A7530;
constexpr uint32_t k_world = 0x800C2A80;
// The prop: a 40 x 20 wall model turned to face -x, standing at x = 3 across
// the shot's path; its model in the cartridge.
constexpr uint32_t k_prop_model_rom = 0x00220000;
constexpr float k_prop_x = 3.0f;
constexpr uint8_t k_prop_row = 0;  // the row of a solid scenery hit (tier 0)
constexpr float k_step = 0.5f;  // the frame time the play mode keeps
// Two walkers (class 1): the first walks east across the surfaces' border at
// x = 0, the second stands. The surface-enter trigger is keyed to surface 1.
// Their animation table (the box the world box comes from), their animation
// bank (one two-frame animation) and their model lie in the cartridge.
constexpr uint32_t k_anim_table_rom = 0x00230000;
constexpr uint32_t k_anim_bank_rom = 0x00231000;
constexpr uint32_t k_anim_offset = 0x10;  // of the one animation, past the bank's table
constexpr uint32_t k_bank_table_bytes = 16;
constexpr uint32_t k_bank_label = 0x800A7B8C;
constexpr uint32_t k_anim_loaded = 0x0027F4F8;  // anim_on_loaded
constexpr uint32_t k_anim_tag = 0x800A9E90;
// Their model: two nodes, the second the first's child; prepared on loading.
constexpr uint32_t k_model_rom = 0x00232000;
constexpr uint32_t k_model_prepare = 0x0020D5A0;
constexpr uint32_t k_model_tag = 0x800A7C2C;
constexpr uint32_t k_in_play = 0x8000, k_updated = 0x100000;
constexpr uint32_t k_class_flag_normal = 0x800;
constexpr uint32_t k_actor_class = 0x800EA678;  // the moves' preset for a state without its own
constexpr float k_walker_from[3] = {-9.5f, 0.0f, 0.0f};
constexpr float k_walker_speed = 2.0f;  // per unit of frame time: on the floor all run
// The walkers' state table: state 0 plays animation 1 at its own speed 1, state 1
// (entered by the think hook once state 0 has played its animation twice) at 1.5.
// The hook and the handler are named by console address in the actors' records.
constexpr uint32_t k_think = 0x81F00030, k_handler = 0x81F00040;
constexpr uint32_t k_walk_anim = 1;
constexpr float k_second_speed = 1.5f;
constexpr uint32_t k_own_speed = 0x10;
constexpr int k_plays_before_change = 2;
// Surface 0 is a damaging floor: 25 a time, every 2.0 of accumulated frame time
// at the data's rate; and the game data the AI step and sensing read.
constexpr float k_damage_interval = 2.0f, k_damage_rate = 1.0f;
constexpr uint16_t k_damage = 25;
constexpr uint32_t k_damaging = 0x80000;
constexpr uint32_t k_countdown_start = 0x800A8908, k_near_floor = 0x800A88F8, k_damage_rate_at = 0x800A88FC;
constexpr float k_stander_at[3] = {-30.0f, 0.0f, 10.0f};
constexpr uint32_t k_turn_cosine_upper = 0x800A89EC, k_turn_cosine_lower = 0x800A89F0;
constexpr uint32_t k_enter_event = 0x40;
constexpr uint32_t k_pool_matrices = 32;
// The platform (class 2, a box 4 wide, 2 deep and 3 high on the floor) slides
// k_slide along x each frame; the rider, a walker dropped above it, falls under
// gravity with its own preset (physics, actors answered) and rides it once it
// lands. The third walker stands on a slope of its own: the plane
// y = (x - 25) / 2 over the triangle (25, 0, 0), (25, 0, 20), (35, 5, 20).
constexpr float k_platform_at[3] = {10.0f, 0.0f, -56.0f};
constexpr float k_box_width = 4.0f, k_box_top = 3.0f, k_box_depth = 2.0f;
constexpr float k_slide = 0.5f;
constexpr float k_rider_from[3] = {10.5f, 6.0f, -56.0f};
constexpr float k_rider_gravity = -4.0f;
constexpr uint32_t k_rider_class = 0x800EA288;
constexpr float k_slope_tri[3][3] = {{25, 0, 0}, {25, 0, 20}, {35, 5, 20}};
constexpr float k_climber_at[3] = {30.0f, 2.5f, 15.0f};
constexpr uint32_t k_still_think = 0x81F00050;
constexpr uint32_t k_actor_hook = 0x0027AD68;  // coll_hook_actors
constexpr uint32_t k_ridden = 0x8000;
constexpr uint32_t k_platform_link = 0x30;
// The walkers' animation sends event 30 at its frame 1; the event table's row
// names the screen-flash handler, delivered to the walker alone (flags 0). The
// event's words: peak alpha 200, colour (10, 20, 30); 2 frames up, 1 held, 2 down.
constexpr uint32_t k_event_table = 0x800B0EA0, k_flash_handler = 0x00263C5C;
constexpr uint16_t k_flash_event = 30;
constexpr uint32_t k_flash_w3 = 0xC80A141E, k_flash_w4 = 0x02010200;
// The flash fields of a camera view: timer, phase, then the bytes the flash set.
constexpr uint32_t k_view_flash_timer = 0x500, k_view_flash_phase = 0x50C, k_view_flash_bytes = 0x51C;
// The lift: a platform of the floor-triangle kind (class 2, shape 0) standing on
// quad 3 of the floor, whose two triangles are a third surface over vertices of
// their own (so that raising them moves no other quad's corner). It rises 4 over
// a travel time of 2.0, linearly, waiting 1.0 at each end, without bob, yaw or
// sinking; its state table is its kind's, with the kind's handlers in its rows.
constexpr float k_lift_at[3] = {30.0f, 0.0f, -40.0f};  // over triangle 7 (east of z = 4x - 140)
constexpr float k_lift_rise = 4.0f, k_lift_travel = 2.0f, k_lift_wait = 1.0f;
constexpr uint32_t k_lift_top_surface = 2;
// The world's pool of pooled actors.
constexpr uint32_t k_actor_pool = k_world + 0x171C;
// The stander turns toward its target at this rate.
constexpr float k_stander_turn_rate = 0.2f;

// Where the level's pieces were laid out, for the caller's reports.
struct Layout {
    bool with_lift = false;  // set before the run: lay the lift out too
    std::array<uint32_t, 2> actors{};  // the walker and the stander
    uint32_t platform = 0, rider = 0, climber = 0, slope = 0, lift = 0;
    uint32_t trigger = 0;
    uint32_t prop_definition = 0;
    uint32_t start_tri = 0;  // the floor triangle the shots are fired over
    std::array<uint32_t, 8> tris{};
    uint32_t view = 0;
};
Layout& layout();

// What the caller sees of the walkers' hooks: each think before it acts (with the
// frame time it sees), the stander's turn (its yaw before; the target goal and
// the turn are done), and each message the walkers' handler receives.
struct Observer {
    void (*thought)(uint8_t* rdram, uint32_t actor, float frame_time) = nullptr;
    void (*steered)(uint8_t* rdram, uint32_t actor, uint32_t behaviour, float yaw_before) = nullptr;
    kalvo_func heard = nullptr;
};
Observer& observer();

// The cartridge: the boot cartridge with the play mode's rows and the level's
// texture, cell, prop model, animation table and bank, and walker model.
fh_test::CartridgeBuilder cartridge(const std::string& name);
// The neighbours the level's run replaces: the video set-up (the kit's video
// buffers, then `after_video` when given), the world's start-up (the level), the
// scenery's set-up and tier, and the boot's characters, effects, fades and menus.
void fake_neighbours(fh_test::Fakes& fakes, kalvo_func after_video = nullptr);
// The entry: the walkers' and the others' hooks registered, then the program's
// entry with the play mode's draw handler `draw` (its enter and retrace do nothing).
void start(uint8_t* rdram, kalvo_context* ctx, kalvo_func draw);
// The play mode's first frame: the scenery, models and animation fetched with
// waiting, the shot and the drifter fired; the number of objects made.
uint32_t first_frame(uint8_t* rdram, kalvo_context* ctx);
// The shot and the drifter fired again from where the first frame fires them;
// the number of objects made.
uint32_t fire_shots(uint8_t* rdram, kalvo_context* ctx);
// One frame of the play mode: the steady frame time, then the world's pass.
void world_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t state);

}  // namespace mini_level
