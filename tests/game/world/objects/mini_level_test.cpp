// A small level on the real runtime and kernel: start_runtime in a child process boots
// a test cartridge whose first mode is the test's own play mode. At world start-up the
// level is laid out in a block of the game's heap: a floor of 8 triangles over shared
// vertices in two surfaces (the western one a damaging floor), a grid of one cell
// streamed from the cartridge whose scenery is a prop with a collision mesh (a wall;
// its model group loads through the scenery's own model service and is drawn),
// two walkers with a two-node model and a two-frame animation from the cartridge, a
// two-row state table, a think hook and a message handler, a class-2 box platform the
// play mode's think hook slides along x, a walker dropped above it with a falling
// preset and a third standing on a sloped triangle of its own, a trigger that fires
// when an actor enters the second surface, the moves' collision presets and hook list,
// the object pool over three definitions (a shot that makes a puff when it hits or
// expires, the puff, and a drifter, a shot without gravity), the camera manager with
// one listed view, and the active area. The kernel's frame updates the cameras, then
// the play mode fires the shot and the drifter at the first frame, keeps the frame time
// steady and runs the world's pass (which streams the cell, draws and poses, updates
// the objects, and runs the actors' AI steps and updates); the child reports every
// frame's live objects, walkers (with their states and the messages they received),
// trigger and pool state, and the last frame's commands, on standard error. The parent
// checks the shot's flight against double-precision ballistics until it hits the prop,
// the puff the hit leaves, the drifter's flight and the puff its expiry leaves, the
// walkers' motion, animation, states, floor damage and posing, the frame time each
// think hook sees, the standing walker's turn toward the other (its companion, chosen
// by the actor AI as its target) each frame, the platform's slide, the dropped walker's
// fall, landing and ride on the platform's top, the slope walker's height and floor
// tilt, the trigger in the crossing frame and the pool every frame, the screen
// flash that the walkers' animation event at frame 1 starts on the view through
// the event table in the frames the animation passes it, the pooled actors' pool
// (allocated and set up at world start) all free every frame, and compares the
// frames and the last list with recorded golden files (FH_RECORD_GOLDEN=1 records them
// anew). A second run lays the same level out with a lift: a moving platform of
// the floor-triangle kind whose top is quad 3 of the floor, run by its kind's own
// think hook, state handlers and table; the parent checks its travel and that
// its height and every corner of its top follow it each frame. (The walker and
// the sliding platform reach quad 3 in the last frames and ride the lift there,
// which the first run's checks do not model; the second run checks the lift.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "fh_paths.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "../../rendering/model_kit.h"
#include "rendering/rendering.h"
#include "support/camera_data.h"
#include "../animation/anim_bank.h"
#include "../animation/anim_fixture.h"
#include "support/actor_models.h"
#include "support/collision_kit.h"
#include "support/game_display_list.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/test_game.h"
#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "world/collision/collision.h"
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
bool g_with_lift = false;  // set by the lift's run, in the child as in the parent
// The world's pool of pooled actors.
constexpr uint32_t k_actor_pool = k_world + 0x171C;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

// ---- what the child sees ---------------------------------------------------------------------
struct Run {
    int frame = 0;
    std::string objects;   // one line per live object per frame
    std::string problems;  // pool invariants broken
    std::string actors_seen;
    std::string last_list;
    uint32_t list_start = 0;
    uint32_t start_tri = 0;
    std::array<uint32_t, 2> actors{};
    uint32_t platform = 0, rider = 0, climber = 0, slope = 0, lift = 0;
    std::string lift_seen;  // the lift's state, progress, height and top, per frame
    std::string riders;  // the platform, the rider and the climber, per frame
    uint32_t trigger = 0;
    uint32_t prop_definition = 0;
    uint32_t fired = 0;
    std::array<uint32_t, 8> tris{};
    std::string frame_times;  // the frame time each think hook saw, when not the play mode's
    std::string thinkers;     // the order the actors thought in, in the first frame
    std::string steering;     // the stander's target and yaw before and after its turn, per frame
    std::string flashes;      // the view's flash fields, per frame
    std::string pooled;       // the pooled actors' free and active counts, per frame
    uint32_t view = 0;
    std::atomic<bool> done{false};
};
Run g_run;

// The drawing's and the objects' game-data floats, with plain values.
void write_object_constants(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
        {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
        {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91CC, 1.0f},
        {0x800A91D0, 1.0f},   {k_object_time, 1.0f}, {0x800B0CE8, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
}

// The camera manager with one listed view, set up as a play mode does; the
// kernel's frame updates it before the mode draws. The view stands at the
// camera's position looking down -z, level, with the data's field of view.
constexpr float k_camera[3] = {0.0f, 20.0f, 110.0f};
void lay_out_view(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::camera_data::write(rdram);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_camera_manager, 1});
    const uint32_t view = game::kernel::call(game::cam_pool_take, rdram, ctx, {k_camera_manager});
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, view + 0x24 + 4 * i, k_camera[i]);
    g_run.view = view;
}

// The shot's texture: 4 images of 32 x 16 in format 0.
fh_test::DataBlock texture() {
    model_kit::Texture t;
    t.log_h = 4;
    t.images = 4;
    t.palettes = 1;
    return t.block();
}

// The grid: one column over x -40..40, one row over z -60..20, one cell.
fh_test::DataBlock grid() {
    using fh_test::DataBlock;
    const DataBlock cell_box = DataBlock::bytes([] {
        std::vector<uint8_t> b;
        for (float v : {-40.0f, -60.0f, 40.0f, 20.0f, 0.0f})
            for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(std::bit_cast<uint32_t>(v) >> shift));
        return b;
    }());
    auto axis = [](float v) {
        std::vector<uint8_t> b = {0, 0, 0, 0, 0, 0, 0, 1};
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(std::bit_cast<uint32_t>(v) >> shift));
        return DataBlock::bytes(b);
    };
    std::vector<uint8_t> cells = {0, 0, 0, 0, 0, 0, 0, 1};
    cells.insert(cells.end(), cell_box.image().begin(), cell_box.image().end());
    return DataBlock::offsets({axis(-40), axis(40), axis(-60), axis(20), DataBlock::bytes(cells)});
}

// The prop's model: a one-sided wall square in the model's z = 0 plane,
// x -20..20, y 0..20, its front towards +z, packed as the cartridge holds
// models: one vertex array of the four corners, one variant of one element
// (no texture, no collision flags) whose stream loads the four vertices and
// draws the two triangles (0, 2, 1) and (0, 3, 2). The model's preparation on
// loading builds the collision list the scenery walk reads from it.
fh_test::DataBlock prop_packed_model() {
    using fh_test::DataBlock;
    std::vector<std::vector<uint8_t>> corners;
    for (const std::array<int16_t, 3>& c : {std::array<int16_t, 3>{-20, 0, 0}, {20, 0, 0}, {20, 20, 0}, {-20, 20, 0}}) {
        std::vector<uint8_t> v(16, 0);
        for (int i = 0; i < 3; ++i) {
            v[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(c[i]) >> 8);
            v[2 * i + 1] = static_cast<uint8_t>(c[i]);
        }
        corners.push_back(v);
    }
    const DataBlock material = DataBlock::words({0xFFFFFFFF, 0, 0, 0, 0, 0});
    const DataBlock element = DataBlock::offsets({material, DataBlock::bytes({0x20, 0x04, 0x80, 0x41, 0x80, 0x62, 0x00})});
    return DataBlock::offsets({DataBlock::offsets({DataBlock::array(16, corners, DataBlock::Order::planar)}),
                               DataBlock::words({0}), DataBlock::offsets({DataBlock::offsets({element})}),
                               DataBlock::words({0}), DataBlock::words({0}), DataBlock::words({0})});
}

// The prop's model group, as the level's model bank names it: sub-block 1 the
// packed model, sub-block 3 its event points (none).
fh_test::DataBlock prop_model() {
    using fh_test::DataBlock;
    return DataBlock::offsets({DataBlock::words({0}), prop_packed_model(), DataBlock::words({0}), DataBlock::words({0, 0})});
}

// Offset word i of the group's header: where its sub-block i starts.
uint32_t prop_group_offset(uint32_t i) {
    const std::vector<uint8_t> image = prop_model().image();
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | image[4 + 4 * i + k];
    return v;
}

// The prop's scenery record as the characters' scenery set-up leaves it: its
// model turns +z to -x and stands at x = k_prop_x, z = -30, so that it spans z
// -50..-10; every zone sees it.
std::vector<uint8_t> prop_record() {
    std::vector<uint8_t> record(144, 0);
    auto put = [&record](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const std::array<float, 16> m = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, k_prop_x, 0, -30, 1};
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(m[k] * 65536.0)));
        record[0x28 + 2 * k] = static_cast<uint8_t>(v >> 24);
        record[0x29 + 2 * k] = static_cast<uint8_t>(v >> 16);
        record[0x48 + 2 * k] = static_cast<uint8_t>(v >> 8);
        record[0x49 + 2 * k] = static_cast<uint8_t>(v);
    }
    const float box[6] = {k_prop_x - 1, -1, -51, k_prop_x + 1, 21, -9};
    for (uint32_t k = 0; k < 6; ++k) put(0x68 + 4 * k, std::bit_cast<uint32_t>(box[k]));
    put(0x84, 0xFFFFFFFF);
    return record;
}

// The grid cell's data as the cartridge stores it for the level loader's cell
// builder: one Euler scenery entry of model 0 (the prop's), no quaternion
// scenery, props or light definitions.
fh_test::DataBlock cell() {
    using fh_test::DataBlock;
    std::vector<uint8_t> entry(28, 0);
    return DataBlock::offsets({DataBlock::array(28, {entry}, DataBlock::Order::planar), DataBlock::words({52, 0}),
                               DataBlock::words({32, 0}), DataBlock::words({72, 0})});
}

// The characters' scenery set-up for the cell builder: the prop's record, with
// the prop's definition (variant 0, all zero) in its word +0x14 and the model
// group the loader found in the level's model bank in +0x18; the model itself
// is loaded through the characters' own scenery-model service.
void scenery_set_up(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t record = static_cast<uint32_t>(ctx->r4);
    const std::vector<uint8_t> bytes = prop_record();
    for (uint32_t i = 0; i < bytes.size(); ++i) kalvo::write_u8(rdram, record + i, bytes[i]);
    write_u32(rdram, record + 0x14, g_run.prop_definition);
    write_u32(rdram, record + 0x18, static_cast<uint32_t>(ctx->r6));
}

fh_test::DataBlock walker_model();
fh_test::DataBlock walker_animation();

// The cell and the prop's model are fetched once with waiting, so that the prop
// stands from the first frame whatever the loader's pace; the cell's reference is
// kept for the run, the model's given back (the cache keeps both).
void fetch_scenery(uint8_t* rdram, kalvo_context* ctx) {
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_cell_rom, cell().size(), 4, k_world, k_cell_builder, k_cell_tag, 1});
    // The prop's group header and its model, prepared, as the scenery-model
    // service asks for them (it does not wait).
    const uint32_t header = game::kernel::call_stacked(game::res_get, rdram, ctx,
                                                       {0, k_prop_model_rom, 24, 4, 0, 0, k_cell_tag, 1});
    if (header != 0) game::kernel::call(game::res_release, rdram, ctx, {0, header});
    const uint32_t model = game::kernel::call_stacked(
        game::res_get, rdram, ctx,
        {0, k_prop_model_rom + prop_group_offset(1), prop_group_offset(2) - prop_group_offset(1), 8, 0, k_model_prepare,
         k_model_tag, 1});
    if (model != 0) game::kernel::call(game::res_release, rdram, ctx, {0, model});
    // The walkers' model and animation bank likewise, kept for the run.
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_model_rom, walker_model().size(), 8, 0, k_model_prepare, k_model_tag, 1});
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_anim_bank_rom, k_bank_table_bytes, 4, 0, 0, k_bank_label, 1});
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, k_anim_bank_rom + k_anim_offset, walker_animation().size(), 4,
                                g_run.actors[0] + game::actor::current_anim, k_anim_loaded, k_anim_tag, 1});
}

// The walkers' animation table: entry 0 the model-space box, entry 1 the sorted id
// list {unused, count, ids}: entry 0 of the bank is animation 1.
fh_test::DataBlock anim_table() {
    using fh_test::DataBlock;
    return DataBlock::offsets({DataBlock::floats({-1, 0, -1, 1, 2, 1}), DataBlock::words({0, 1, k_walk_anim})});
}

// The walkers' one animation: two frames over the model's two nodes, the root
// turned by the identity each frame and never moved (no root motion), with the
// flash event at frame 1.
fh_test::DataBlock walker_animation() {
    fh_test::AnimationRom a = anim_test::plain_animation(2, 0, 1);
    a.events.push_back({1, k_flash_event, -1, {}, k_flash_w3, k_flash_w4});
    return a.block();
}

// The bank: its table {count, offsets of the animation and its end}, then the
// animation.
fh_test::DataBlock anim_bank() {
    const std::vector<uint8_t> animation = walker_animation().image();
    std::vector<uint8_t> bytes =
        fh_test::be_words({1, k_anim_offset, k_anim_offset + static_cast<uint32_t>(animation.size()), 0});
    bytes.insert(bytes.end(), animation.begin(), animation.end());
    return fh_test::DataBlock::bytes(bytes);
}

// The walkers' model as the cartridge holds it: no vertex arrays and no
// variants to build, the node table of two nodes and no attachment groups as
// the posing reads them, and the two entries copied as they are.
fh_test::DataBlock walker_model() {
    using fh_test::DataBlock;
    fh_test::ModelNode root, child;
    root.children = {1};
    child.parent = 0;
    const DataBlock prepared = fh_test::model_block({root, child});
    return DataBlock::offsets({DataBlock::words({0}), fh_test::entry_of(prepared, 1), DataBlock::words({0}), fh_test::entry_of(prepared, 3),
                               DataBlock::words({0}), DataBlock::words({0})});
}

// The walkers' state table, one block of two rows {code, on-enter hook, per-frame
// hook, route, animation, speed, lead, flags} and the end row.
uint32_t state_table(fh_test::LevelBuilder& level, uint32_t coll_class = 0) {
    namespace sr = game::state_row;
    const uint32_t table = level.alloc(0x20 + 3 * sr::size);
    const uint32_t rows[2][2] = {{0, std::bit_cast<uint32_t>(1.0f)}, {1, std::bit_cast<uint32_t>(k_second_speed)}};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t row = table + 0x20 + sr::size * i;
        level.set_u32(row + sr::code, rows[i][0]);
        level.set_u32(row + sr::anim, k_walk_anim);
        level.set_u32(row + sr::speed, rows[i][1]);
        level.set_u32(row + sr::flags, k_own_speed);
        level.set_u32(row + sr::route, coll_class);  // the word the moves read as their collision class
    }
    level.set_u32(table + 0x20 + 2 * sr::size, 0xFFFFFFFF);
    return table;
}

// One walker of class 1 in play, ready to be updated, standing at `at` over
// triangle `tri`, wanting to stay; its states move it with the walkers' preset
// (their rows name no class of their own) and the default transform. It thinks
// with the test's hook, hears with its handler, and starts without a row or a
// variant, its state set by the world's start-up.
void place_actor(uint8_t* rdram, fh_test::LevelBuilder& level, uint32_t a, uint32_t class_record, const float at[3],
                 uint32_t tri, uint32_t states) {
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
    level.set_u32(a + ac::behaviour + bh::transform_hook, 0x00219E18);  // actor_transform_default
    level.set_u32(a + ac::behaviour + bh::state_table, states);
    level.set_u32(a + ac::behaviour + bh::think_hook, k_think);
    level.set_u32(a + ac::behaviour + bh::message_hook, k_handler);
    for (uint32_t byte : {bh::state, bh::entered_state, bh::row_variant}) kalvo::write_u8(rdram, a + ac::behaviour + byte, 0xFF);
    kalvo::write_u16(rdram, a + ac::behaviour + bh::row_anim, 0xFFFF);
    level.set_u32(a + ac::anim_table, k_anim_table_rom);
    level.set_u32(a + ac::anim_table_size, anim_table().size());
    level.set_u32(a + ac::anim_bank, k_anim_bank_rom);
    kalvo::write_u16(rdram, a + ac::anim_entries, 1);
    level.set_u32(a + ac::model, k_model_rom);
    level.set_u32(a + ac::model_size, walker_model().size());
    // No animation playing; the first one asked for.
    for (uint32_t state : {ac::current_anim, ac::previous_anim})
        for (uint32_t half : {4u, 6u}) kalvo::write_u16(rdram, a + state + half, 0xFFFF);
    kalvo::write_u16(rdram, a + ac::current_anim + 6, 0);
}

// The two walkers and the trigger that fires when an actor enters surface 1.
void place_actors(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    level.actors(g_with_lift ? 6 : 5);
    const uint32_t walker = level.class_record(1);
    level.set_u32(walker + 4, k_class_flag_normal);  // updated in normal play
    const uint32_t states = state_table(level);
    place_actor(rdram, level, level.actor(0), walker, k_walker_from, level.tri(2), states);
    place_actor(rdram, level, level.actor(1), walker, k_stander_at, level.tri(0), states);
    // The stander follows the walker: its companion, its health whole.
    level.set_u32(level.actor(1) + game::actor::behaviour + game::behaviour::owner, level.actor(0));
    kalvo::write_u16(rdram, level.actor(1) + game::actor::behaviour + game::behaviour::health, 100);
    for (uint32_t i = 0; i < 2; ++i) {
        g_run.actors[i] = level.actor(i);
        game::kernel::call(game::actor_set_state, rdram, ctx, {level.actor(i), level.actor(i) + game::actor::behaviour, 0});
    }

    level.bits({{4, 4, 4, 4}}, 8);
    level.set_level(0);
    level.set_word(0x04, 1);  // the level runs
    level.deferred_records(8);
    // The world's matrix pool, which posing takes the node matrices from: 32
    // matrices a frame, by parity.
    const uint32_t matrices = level.alloc(2 * k_pool_matrices * 64);
    game::kernel::call(game::gfx_mtx_pool_init, rdram, ctx, {k_world + 0xDC, matrices, 2 * k_pool_matrices});
    fh_test::LevelBuilder::Trigger enter;
    enter.condition = k_enter_event;
    enter.kind = 3;  // a kind without action rows: firing marks and records it only
    enter.compare = 1;
    level.triggers(2, {1}, {enter});
    g_run.trigger = level.trigger(2, 0);
}

// The platform, the rider dropped above it and the climber on the slope: they
// think with a hook of their own and hear nothing. The platform's collision-move
// flag is also what makes a class-2 actor solid; it keeps its snapshot from
// before its move. The rider moves with its falling preset, the platform and
// the climber with the walkers'.
void place_platform_and_riders(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    const uint32_t box = level.class_record(2, 0, 0);
    level.set_u32(box + 4, k_class_flag_normal);
    kalvo::write_u16(rdram, box + 0x18, 2);  // shape: a box
    level.set_f32(box + 0x20, k_box_width);
    level.set_f32(box + 0x24, k_box_top);
    level.set_f32(box + 0x28, k_box_depth);
    const uint32_t walker = level.class_record(1);
    level.set_u32(walker + 4, k_class_flag_normal);
    const uint32_t plain = state_table(level), falling = state_table(level, k_rider_class);

    // The slope's triangle, on its own: no neighbours, on surface 1.
    const uint32_t vertices = level.alloc(3 * 16), tri = level.alloc(32);
    kalvo::write_u16(rdram, tri, 1);
    for (uint32_t k = 0; k < 3; ++k) {
        level.set_floats(vertices + 16 * k, {k_slope_tri[k][0], k_slope_tri[k][1], k_slope_tri[k][2], 0.0f});
        level.set_u32(tri + 4 + 4 * k, vertices + 16 * k);
    }
    level.set_u32(tri + 0x1C, 0xFFFFFFFF);
    g_run.slope = tri;

    const uint32_t under = level.tri(5);  // the floor's triangle under the platform and the rider
    g_run.platform = level.actor(2);
    g_run.rider = level.actor(3);
    g_run.climber = level.actor(4);
    place_actor(rdram, level, g_run.platform, box, k_platform_at, under, plain);
    place_actor(rdram, level, g_run.rider, walker, k_rider_from, under, falling);
    place_actor(rdram, level, g_run.climber, walker, k_climber_at, tri, plain);
    for (uint32_t a : {g_run.platform, g_run.rider, g_run.climber}) {
        level.set_u32(a + ac::behaviour + bh::think_hook, k_still_think);
        level.set_u32(a + ac::behaviour + bh::message_hook, 0);
        game::kernel::call(game::actor_set_state, rdram, ctx, {a, a + ac::behaviour, 0});
    }

    // The rider's preset: physics under its own gravity, walls, floors and
    // actors answered; and the actors' hook after the level's.
    const uint32_t table = level.alloc(80);
    write_u32(rdram, table, k_rider_class);
    write_u32(rdram, table + 4, 0x800);
    for (uint32_t response : {8u, 12u, 16u}) write_u32(rdram, table + response, 1);
    write_f32(rdram, table + 20, k_rider_gravity);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    write_u32(rdram, k_hook_list + 8, k_actor_hook);
    write_u32(rdram, k_hook_list + 12, 0);

    // The services' data: the riding tolerances, the box's half factor, the
    // radius factor, the tilt's up axis, half factor and upright w, and a floor
    // tilt that reaches the floor's in one frame.
    const std::pair<uint32_t, float> constants[] = {
        {0x800A7FD4, 1.0f}, {0x800A7FD8, 2.0f}, {0x800A8088, 0.125f}, {0x800A813C, 0.5f}, {0x800A8140, 0.5f},
        {0x800A7FA8, 0.75f}, {0x800A8008, 1.0f}, {0x800A800C, 0.5f}, {0x800A8010, 1.0f},
        {0x800A7B74, 2.0f}, {0x800A7B78, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
}

// The lift on quad 3: its class record of the platform kind, its kind's state
// table where the game data has it (the travel handlers and the triggers they
// fire on leaving each end), the kind's constants, and the kind's set-up after
// the home point its creation records.
void place_lift(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    namespace pf = game::platform;
    namespace sr = game::state_row;
    const uint32_t cls = level.alloc(0x80);
    level.set_u32(cls, 2);
    level.set_u32(cls + 4, k_class_flag_normal);
    kalvo::write_u16(rdram, cls + pf::shape, 0);
    kalvo::write_u8(rdram, cls + pf::bob_mode, 3);  // no bob
    kalvo::write_u8(rdram, cls + pf::easing, 1);    // linear
    kalvo::write_u8(rdram, cls + pf::yaw_mode, 3);  // fixed yaw
    level.set_f32(cls + pf::rise, k_lift_rise);
    level.set_f32(cls + pf::travel_time, k_lift_travel);
    level.set_f32(cls + pf::home_wait, k_lift_wait);
    level.set_f32(cls + pf::end_wait, k_lift_wait);
    const uint32_t rows[4][3] = {{0, 0x0024A3E8, 0x0024A414},
                                 {1, 0x0024A4B4, 0x0024A510},
                                 {2, 0x0024A5B0, 0x0024A5DC},
                                 {3, 0x0024A67C, 0x0024A6D8}};
    write_u32(rdram, pf::state_table, 0);
    for (uint32_t i = 0; i <= 4; ++i) {
        const uint32_t row = pf::state_table + game::state_block::rows + sr::size * i;
        for (uint32_t at = 0; at < sr::size; at += 4) write_u32(rdram, row + at, 0);
        if (i == 4) {
            write_u32(rdram, row + sr::code, static_cast<uint32_t>(sr::end));
            break;
        }
        write_u32(rdram, row + sr::code, rows[i][0]);
        write_u32(rdram, row + sr::enter_hook, rows[i][1]);
        write_u32(rdram, row + sr::frame_hook, rows[i][2]);
        write_u32(rdram, row + sr::anim, k_walk_anim);
        write_f32(rdram, row + sr::speed, 1.0f);
        write_u32(rdram, row + sr::flags, k_own_speed);
    }
    const std::pair<uint32_t, float> constants[] = {
        {pf::progress_limit, 1.0f}, {pf::out_end, 1.0f}, {pf::half_yaw, 0.5f}, {pf::bob_start, 0.0f}};
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);

    g_run.lift = level.actor(5);
    const uint32_t b = g_run.lift + ac::behaviour;
    place_actor(rdram, level, g_run.lift, cls, k_lift_at, level.tri(7), 0);
    level.set_u32(b + bh::message_hook, 0);
    level.set_floats(b + pf::home, {k_lift_at[0], k_lift_at[1], k_lift_at[2]});
    game::kernel::call(game::platform_init, rdram, ctx, {g_run.lift, b});
    // Its world bit enables it: without it the kind's think hook takes it out of
    // the world pass after one frame.
    game::kernel::call(game::world_actor_bit_set, rdram, ctx, {k_world, g_run.lift, 1});
}

// The platform's think hook slides it k_slide along x; the others want to stay
// where they are, after any ride.
void still_think(uint8_t* rdram, kalvo_context* ctx) {
    namespace ac = game::actor;
    const uint32_t a = kalvo::arg_u32(rdram, ctx, 0), b = kalvo::arg_u32(rdram, ctx, 1);
    for (uint32_t i = 0; i < 3; ++i)
        write_u32(rdram, b + game::behaviour::wanted + 4 * i, read_u32(rdram, a + ac::position + 4 * i));
    if (a == g_run.platform) write_f32(rdram, b + game::behaviour::wanted, read_f32(rdram, a + ac::position) + k_slide);
}

int actor_number(uint32_t a) { return a == g_run.actors[0] ? 0 : a == g_run.actors[1] ? 1 : -1; }

// The turn from yaw t toward the plan offset (dx, dz) as the game computes it:
// the arccosine of the facing (-sin t, -cos t) against the offset, from the
// maths data's table of acos(i / 1023) by linear steps, signed by the side.
double table_turn(double t, double dx, double dz) {
    const float s = static_cast<float>(std::sin(t)), c = static_cast<float>(std::cos(t));
    const float d = std::sqrt(static_cast<float>(dx * dx + dz * dz));
    const float cosine = std::clamp((-c * static_cast<float>(dz) - s * static_cast<float>(dx)) / d, -1.0f, 1.0f);
    const double p = std::fabs(cosine) * 1023.0;
    const int i = std::min(static_cast<int>(p), 1022);
    const double a0 = std::acos(i / 1023.0), a1 = std::acos((i + 1) / 1023.0);
    double a = a0 + (a1 - a0) * (p - i);
    if (cosine < 0) a = std::numbers::pi - a;
    return s * static_cast<float>(dz) - c * static_cast<float>(dx) > 0 ? a : -a;
}

// The stander's AI: its target goal (its companion, the walker, chosen in its
// frame slot) and a turn toward it at rate 0.2, reported with both positions.
constexpr float k_stander_turn_rate = 0.2f;
void steer_stander(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    namespace ac = game::actor;
    constexpr uint32_t frame = 0x18 + game::goal::record_size;
    const uint32_t sp = kalvo::open_frame(ctx, frame), goal = sp + 0x18;
    write_u32(rdram, sp + 0x10, 1);  // the target goal only
    game::kernel::call(game::actor_drive_movement, rdram, ctx, {a, b, goal, 0});
    const float before = read_f32(rdram, a + ac::heading), delta = read_f32(rdram, goal + game::goal::yaw_delta);
    game::kernel::call(game::actor_turn_toward, rdram, ctx, {a, 0, fb(k_stander_turn_rate), fb(delta)});
    kalvo::close_frame(ctx, frame);
    const uint32_t w = g_run.actors[0];
    char line[200];
    std::snprintf(line, sizeof line, "%d target %d yaw %.7f %.7f at %.5f %.5f walker %.5f %.5f\n", g_run.frame,
                  actor_number(read_u32(rdram, b + game::behaviour::target)), before,
                  read_f32(rdram, a + ac::heading), read_f32(rdram, a + ac::position),
                  read_f32(rdram, a + ac::position + 8), read_f32(rdram, w + ac::position),
                  read_f32(rdram, w + ac::position + 8));
    g_run.steering += line;
}

// The walkers' think hook: the first wants to be its speed further east each
// frame, the second where it stands (where the AI step put its wanted position);
// both take state 1 once state 0 has played its animation twice. It notes a frame
// time other than the play mode's: the world pass puts it back after each actor.
void walker_think(uint8_t* rdram, kalvo_context* ctx) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    const uint32_t a = kalvo::arg_u32(rdram, ctx, 0), b = kalvo::arg_u32(rdram, ctx, 1);
    const float frame_time = read_f32(rdram, k_frame_time);
    if (frame_time != k_step)
        g_run.frame_times += std::to_string(g_run.frame) + " " + std::to_string(actor_number(a)) + "\n";
    if (g_run.frame == 0) g_run.thinkers += std::to_string(actor_number(a));
    if (a == g_run.actors[0])
        write_f32(rdram, b + bh::wanted, read_f32(rdram, a + ac::position) + k_walker_speed * frame_time);
    if (kalvo::read_s8(rdram, b + bh::state) == 0 && kalvo::read_u8(rdram, b + bh::play_count) >= k_plays_before_change)
        game::kernel::call(game::actor_set_state, rdram, ctx, {a, b, 1});
    if (a == g_run.actors[1]) steer_stander(rdram, ctx, a, b);
}

// The walkers' message handler: each message, in the report's frame lines.
void walker_hears(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = kalvo::arg_u32(rdram, ctx, 0), m = kalvo::arg_u32(rdram, ctx, 2);
    char line[160];
    std::snprintf(line, sizeof line, "%2d message %d party %08X amount %d reach %08X kind %08X extra %08X\n", g_run.frame,
                  actor_number(a), read_u32(rdram, m), static_cast<int32_t>(read_u32(rdram, m + 4)),
                  read_u32(rdram, m + 8), read_u32(rdram, m + 12), read_u32(rdram, m + 16));
    g_run.actors_seen += line;
}

// What the level's start-up leaves for moves: the default query current, the
// objects' preset with physics, and the region and scenery walks as the
// collision hooks.
void set_up_moves(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(120);
    write_u32(rdram, table, k_object_class);
    write_u32(rdram, table + 4, k_class_flags);
    // Walkers: no physics, walls and floors answered.
    write_u32(rdram, table + 40, k_actor_class);
    write_u32(rdram, table + 52, 1);
    write_u32(rdram, table + 56, 1);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    const uint32_t hooks[] = {k_region_path_hook, k_scenery_hook, 0};
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, k_hook_list + 4 * i, hooks[i]);
}

// World start-up: the level in a block of the game's heap.
void world_start(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::write_collision_data(rdram);
    fh_test::write_sdk_data(rdram);
    write_object_constants(rdram);
    anim_test::write_anim_constants(rdram);
    uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);

    // No level table entries beyond this one; a grid of one cell over the
    // floor, streamed from the cartridge.
    level.level_table(1);
    level.set_word(0x58, level.place(grid()));
    level.separate_table(0x54, 0x24, k_cell_rom, {cell().size()});
    // The cell builder's model bank (model 0 the prop's), level settings (scale 1)
    // and the prop's definition.
    level.separate_table(0x40, 0x18, k_prop_model_rom, {prop_model().size()});
    const uint32_t settings = level.alloc(24);
    level.set_f32(settings, 1.0f);
    level.set_word(0x174C, settings);
    g_run.prop_definition = level.alloc(16);

    // The texture bank: one texture, in the cartridge.
    level.separate_table(0x3C, 0x14, k_texture_rom, {static_cast<uint32_t>(texture().image().size())});

    // The floor: four quads along x from -40 to 40, z from -60 to 20, height 0,
    // over shared vertices with their neighbours linked; surface 0 west of
    // x = 0, surface 1 east of it. Quad q is triangles 2q (west edge, north
    // edge, diagonal) and 2q + 1 (diagonal, east edge, south edge).
    // With the lift, quad 3 (x 20..40) is its top, surface 2, over four vertices
    // of its own (10..13) at the same places.
    std::vector<std::array<float, 4>> vertices;
    for (int q = 0; q <= 4; ++q)
        for (float z : {-60.0f, 20.0f}) vertices.push_back({-40.0f + 20.0f * static_cast<float>(q), 0.0f, z, 0.0f});
    if (g_with_lift)
        for (float x : {20.0f, 40.0f})
            for (float z : {-60.0f, 20.0f}) vertices.push_back({x, 0.0f, z, 0.0f});
    std::vector<fh_test::LevelBuilder::MeshTri> tris(8);
    for (int q = 0; q < 4; ++q) {
        const bool lift_top = g_with_lift && q == 3;
        const auto v = [q, lift_top](int dq, int north) {
            return static_cast<uint16_t>(lift_top ? 10 + 2 * dq + north : 2 * (q + dq) + north);
        };
        auto& west = tris[2 * q];
        auto& east = tris[2 * q + 1];
        west.v = {v(0, 0), v(0, 1), v(1, 1)};
        west.adjacent = {q > 0 ? 2 * q - 1 : -1, -1, 2 * q + 1};
        east.v = {v(0, 0), v(1, 1), v(1, 0)};
        east.adjacent = {2 * q, q < 3 ? 2 * q + 2 : -1, -1};
        west.surface = east.surface = q < 2 ? 0 : lift_top ? k_lift_top_surface : 1;
        west.parameter = east.parameter = 0xFFFFFFFF;  // seen from every zone
    }
    level.mesh(g_with_lift ? 3 : 2, vertices, tris, {{-40, -60, 40, 20, 8}});
    for (uint32_t i = 0; i < 8; ++i) g_run.tris[i] = level.tri(i);
    const uint32_t damaging = level.surface(0);
    level.set_u32(damaging + 0x44, k_damaging);
    level.set_f32(damaging + 0x28, k_damage_interval);
    kalvo::write_u16(rdram, damaging + 0x50, k_damage);
    write_f32(rdram, k_countdown_start, 3.0f);
    write_f32(rdram, k_near_floor, -0.5f);
    write_f32(rdram, k_damage_rate_at, k_damage_rate);
    // The bounds of the cosine of the AI's turn toward a point.
    write_f32(rdram, k_turn_cosine_upper, 1.0f);
    write_f32(rdram, k_turn_cosine_lower, -1.0f);
    g_run.start_tri = level.tri(k_start_tri);
    set_up_moves(rdram, ctx, level);
    place_actors(rdram, ctx, level);
    place_platform_and_riders(rdram, ctx, level);
    if (g_with_lift) place_lift(rdram, ctx, level);

    // The shot: flies under gravity, lives 12 frames, then makes a puff.
    fh_test::ObjectDefinition shot, puff;
    shot.flags = 0x20;  // the fired velocity is the shot's
    shot.motion.gravity = fh_test::packed_range(k_gravity);
    shot.behaviour.lifetime = k_shot_life;
    shot.wall_response = 1;   // walls and scenery stop it
    shot.actor_response = 1;  // and it goes when it hits
    shot.texture_animation = 2;
    puff.behaviour.lifetime = 15;  // still there in the last frame
    uint32_t outcomes = level.alloc(0xC4);
    for (uint32_t i = 0; i < 0x54; i += 2) kalvo::write_u16(rdram, outcomes + 0x70 + i, 0xFFFF);
    kalvo::write_u16(rdram, outcomes + 0x70 + 2 * 10, static_cast<uint16_t>(k_puff));
    kalvo::write_u16(rdram, outcomes + 0x70 + 2 * k_prop_row, static_cast<uint16_t>(k_puff));
    shot.outcomes = outcomes;
    fh_test::ObjectDefinition drifter = shot;
    drifter.motion.gravity = 0;
    drifter.behaviour.lifetime = k_drifter_life;
    fh_test::DefinitionBlock defs(level, {{k_shot, shot}, {k_puff, puff}, {k_drifter, drifter}});
    game::kernel::call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    game::kernel::call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});

    lay_out_view(rdram, ctx);
    write_u32(rdram, k_event_table + 8 * k_flash_event, k_flash_handler);
    write_u32(rdram, k_event_table + 8 * k_flash_event + 4, 0);
    game::kernel::call(game::actor_pool_alloc_array, rdram, ctx, {k_actor_pool});
    game::kernel::call(game::actor_pool_init_records, rdram, ctx, {k_actor_pool});
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, area[i]);
}

// A shot of definition `id`, fired over the floor's second triangle; the number
// of objects made.
uint32_t fire(uint8_t* rdram, kalvo_context* ctx, uint32_t id, const float from[3], const float velocity[3]) {
    return game::kernel::call_stacked(game::obj_spawn_from_params, rdram, ctx,
                       {k_manager, 0, 0, 0, 0, id, fb(velocity[0]), fb(velocity[1]), fb(velocity[2]), 0, 0, 0,
                        fb(1.0f), fb(from[0]), fb(from[1]), fb(from[2]), g_run.start_tri, 0, 0, 0});
}

// The shot's texture is fetched once with waiting, so that every frame draws
// with it whatever the loader's pace; the cache keeps it after the release.
void wait_for_texture(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t shot = read_u32(rdram, k_manager + 0x30);
    if (shot == 0) return;
    const uint32_t handle = game::kernel::call(game::tex_acquire, rdram, ctx, {shot + 0xFC, 4, 1});
    if (handle != 0) game::kernel::call(game::res_release, rdram, ctx, {0, handle});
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

// A floor triangle as its stored index, -1 for none.
int tri_index(uint32_t tri) {
    for (int i = 0; i < 8; ++i)
        if (g_run.tris[i] == tri) return i;
    return tri == 0 ? -1 : 99;
}

void report_actors(uint8_t* rdram) {
    namespace ac = game::actor;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = g_run.actors[i];
        const uint32_t b = a + ac::behaviour;
        char line[240];
        std::snprintf(line, sizeof line,
                      "%2d actor %u pos %.4f %.4f %.4f tri %d flags %08X anim %d time %.2f state %d plays %u\n",
                      g_run.frame, i, read_f32(rdram, a + ac::position), read_f32(rdram, a + ac::position + 4),
                      read_f32(rdram, a + ac::position + 8), tri_index(read_u32(rdram, a + ac::floor_tri)),
                      read_u32(rdram, a + ac::flags), kalvo::read_s16(rdram, a + ac::current_anim + 4),
                      read_f32(rdram, a + ac::current_anim), kalvo::read_s8(rdram, b + game::behaviour::state),
                      kalvo::read_u8(rdram, b + game::behaviour::play_count));
        g_run.actors_seen += line;
    }
    g_run.actors_seen += "trigger " + std::to_string(kalvo::read_u8(rdram, g_run.trigger + 0x0E)) + "\n";
}

void report_riders(uint8_t* rdram) {
    namespace ac = game::actor;
    const uint32_t p = g_run.platform, r = g_run.rider, c = g_run.climber;
    auto v = [rdram](uint32_t a, uint32_t at) { return read_f32(rdram, a + at); };
    char line[400];
    std::snprintf(line, sizeof line,
                  "%d platform %.6f %.6f %.6f flags %08X rider %.6f %.6f %.6f vy %.6f on %d climber %.6f %.6f %.6f "
                  "tri %d tilt %.6f %.6f %.6f %.6f\n",
                  g_run.frame, v(p, ac::position), v(p, ac::position + 4), v(p, ac::position + 8),
                  read_u32(rdram, p + ac::behaviour), v(r, ac::position), v(r, ac::position + 4), v(r, ac::position + 8),
                  v(r, ac::velocity + 4), read_u32(rdram, r + k_platform_link) == p ? 1 : 0, v(c, ac::position),
                  v(c, ac::position + 4), v(c, ac::position + 8), read_u32(rdram, c + ac::floor_tri) == g_run.slope ? 1 : 0,
                  v(c, ac::floor_tilt), v(c, ac::floor_tilt + 4), v(c, ac::floor_tilt + 8), v(c, ac::floor_tilt + 12));
    g_run.riders += line;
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
                          tri_index(read_u32(rdram, o + 0x10)));
            g_run.objects += line;
        }
    }
}

// The view's flash fields, cleared once reported so that each frame shows the
// flash started in it, and the pooled actors on each of the pool's lists (walked
// and counted).
void report_flash_and_pool(uint8_t* rdram) {
    const uint32_t v = g_run.view;
    char line[160];
    std::snprintf(line, sizeof line, "%d phase %u timer %.3f bytes %08X %08X\n", g_run.frame,
                  read_u32(rdram, v + k_view_flash_phase), read_f32(rdram, v + k_view_flash_timer),
                  read_u32(rdram, v + k_view_flash_bytes), read_u32(rdram, v + k_view_flash_bytes + 4));
    g_run.flashes += line;
    for (uint32_t at : {k_view_flash_phase, k_view_flash_bytes, k_view_flash_bytes + 4}) write_u32(rdram, v + at, 0);
    uint32_t walked[2] = {0, 0};
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t a = read_u32(rdram, k_actor_pool + 8 + 20 * l); a != 0 && walked[l] <= 64; a = read_u32(rdram, a + 0x36C))
            ++walked[l];
    std::snprintf(line, sizeof line, "%d free %u %u active %u %u\n", g_run.frame, walked[0],
                  read_u32(rdram, k_actor_pool + 8 + 0x10), walked[1], read_u32(rdram, k_actor_pool + 0x1C + 0x10));
    g_run.pooled += line;
}

// The lift's state and travel progress, its height and the heights of the
// corners of its top's two triangles (6 and 7).
void report_lift(uint8_t* rdram) {
    namespace ac = game::actor;
    if (g_run.lift == 0) return;
    const uint32_t a = g_run.lift, b = a + ac::behaviour;
    char line[320];
    int n = std::snprintf(line, sizeof line, "%d state %d progress %.9g y %.9g top", g_run.frame,
                          kalvo::read_s8(rdram, b + game::behaviour::state), read_f32(rdram, b + game::platform::progress),
                          read_f32(rdram, a + ac::position + 4));
    for (uint32_t t : {6u, 7u})
        for (uint32_t k = 0; k < 3; ++k)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.9g",
                               read_f32(rdram, read_u32(rdram, g_run.tris[t] + 4 + 4 * k) + 4));
    g_run.lift_seen += std::string(line) + "\n";
}

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

// The play mode's picture: the shot at the first frame, a steady frame time,
// the world's pass, then the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = U32(ctx->r4);
    if (g_run.frame == 0) {
        fetch_scenery(rdram, ctx);
        g_run.fired = fire(rdram, ctx, k_shot, k_fired_from, k_fired_velocity) +
                      fire(rdram, ctx, k_drifter, k_drifter_from, k_drifter_velocity);
        wait_for_texture(rdram, ctx);
    }
    write_f32(rdram, k_frame_time, k_step);
    g_run.list_start = read_u32(rdram, fh_test::gfx_dl_ptr);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    check_pool(rdram);
    report_objects(rdram);
    report_actors(rdram);
    report_riders(rdram);
    report_lift(rdram);
    report_flash_and_pool(rdram);
    if (++g_run.frame == k_frames) {
        for (const auto& row : fh_test::dl::read(rdram, g_run.list_start, read_u32(rdram, fh_test::gfx_dl_ptr)))
            g_run.last_list += row.text() + "\n";
        g_run.done = true;
    }
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    rom.bytes(k_texture_rom, texture().image());
    rom.bytes(k_cell_rom, cell().image());
    rom.bytes(k_prop_model_rom, prop_model().image());
    rom.bytes(k_anim_table_rom, anim_table().image());
    rom.bytes(k_anim_bank_rom, anim_bank().image());
    rom.bytes(k_model_rom, walker_model().image());
    return rom.big_endian();
}


void entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::add_function_lookup(k_think, walker_think);
    kalvo::add_function_lookup(k_handler, walker_hears);
    kalvo::add_function_lookup(k_still_think, still_think);
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, play_draw});
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    // The actors' service the scenery walk asks: the prop's tier (0: solid scenery).
    fakes.fake("actor_tier_of").args({"record"}).returns(0);
    fakes.fake("scenery_init_euler").then(scenery_set_up);
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all",
                             "coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "mini_level";
    fh_test::run_game_in_child(run);
    std::fprintf(stderr,
                 "frames %d\nfired %u\nobjects:\n%s--\nactors:\n%s--\nproblems:\n%s--\nframe times:\n%s--\n"
                 "thinkers:\n%s\n--\nsteering:\n%s--\nriders:\n%s--\nlift:\n%s--\nflash:\n%s--\n"
                 "pooled actors:\n%s--\nlast list:\n%s--\n",
                 g_run.frame, g_run.fired, g_run.objects.c_str(), g_run.actors_seen.c_str(), g_run.problems.c_str(),
                 g_run.frame_times.c_str(), g_run.thinkers.c_str(), g_run.steering.c_str(), g_run.riders.c_str(),
                 g_run.lift_seen.c_str(), g_run.flashes.c_str(), g_run.pooled.c_str(), g_run.last_list.c_str());
    std::fflush(stderr);
    _exit(0);
}

// ---- the parent's side ------------------------------------------------------------------------

// The text between "<name>:\n" and the next "--\n" of the child's report.
std::string section(const std::string& report, const std::string& name) {
    const std::string head = name + ":\n";
    const size_t from = report.find(head);
    if (from == std::string::npos) return "(no " + name + ")";
    const size_t start = from + head.size();
    const size_t end = report.find("--\n", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Seen {
    int frame;
    unsigned kind;
    uint32_t flags;
    std::array<double, 3> pos, vel;
    double age;
    int tri;
};

std::vector<Seen> parse_objects(const std::string& text) {
    std::vector<Seen> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        Seen s{};
        const std::string line = text.substr(at, end - at);
        if (std::sscanf(line.c_str(), "%d kind %u flags %x pos %lf %lf %lf vel %lf %lf %lf age %lf tri %d", &s.frame,
                        &s.kind, &s.flags, &s.pos[0], &s.pos[1], &s.pos[2], &s.vel[0], &s.vel[1], &s.vel[2], &s.age,
                        &s.tri) == 11)
            out.push_back(s);
        at = end + 1;
    }
    return out;
}

// The floor triangle under (x, z) from the layout alone: quad q's west triangle
// lies north-west of its diagonal z = 4 (x - x0) - 60, the east one south-east;
// a point on an edge belongs to both sides.
bool on_tri(int tri, double x, double z) {
    const int q = tri / 2;
    const double x0 = -40.0 + 20.0 * q;
    if (x < x0 || x > x0 + 20.0 || z < -60.0 || z > 20.0) return false;
    const double diagonal = 4.0 * (x - x0) - 60.0;
    return tri % 2 == 0 ? z >= diagonal : z <= diagonal;
}

struct ActorSeen {
    std::array<double, 3> pos;
    int tri;
    uint32_t flags;
    int anim;
    double time;
    int state;
    unsigned plays;
};
// A message a walker's handler received: its words as the report shows them.
struct Message {
    uint32_t party, reach, kind, extra;
    int amount;
};
// Per frame: the two actors, the messages each received, and the trigger's flag byte.
struct ActorFrame {
    std::array<ActorSeen, 2> actor;
    std::array<std::vector<Message>, 2> messages;
    unsigned trigger = 0;
};
std::vector<ActorFrame> parse_actors(const std::string& text) {
    std::vector<ActorFrame> out;
    std::istringstream in(text);
    std::string line;
    ActorFrame f{};
    while (std::getline(in, line)) {
        int frame = 0, i = 0;
        ActorSeen a{};
        Message m{};
        if (std::sscanf(line.c_str(), "%d actor %d pos %lf %lf %lf tri %d flags %x anim %d time %lf state %d plays %u",
                        &frame, &i, &a.pos[0], &a.pos[1], &a.pos[2], &a.tri, &a.flags, &a.anim, &a.time, &a.state,
                        &a.plays) == 11 &&
            i >= 0 && i < 2) {
            f.actor[static_cast<size_t>(i)] = a;
        } else if (std::sscanf(line.c_str(), "%d message %d party %x amount %d reach %x kind %x extra %x", &frame, &i,
                               &m.party, &m.amount, &m.reach, &m.kind, &m.extra) == 7 &&
                   i >= 0 && i < 2) {
            f.messages[static_cast<size_t>(i)].push_back(m);
        } else if (std::sscanf(line.c_str(), "trigger %u", &f.trigger) == 1) {
            out.push_back(f);
            f = ActorFrame{};
        }
    }
    return out;
}

std::string golden_path(const char* name) { return std::string(FH_MINI_LEVEL_GOLDEN) + "/" + name; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares with the golden file; FH_RECORD_GOLDEN=1 writes it instead (a run
// whose other checks all hold is the one to record from).
void expect_golden(const std::string& got, const char* name) {
    const std::string path = golden_path(name);
    if (std::getenv("FH_RECORD_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, read_file(path)) << "golden " << path;
}

std::string run_mini_level() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string report;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&report](const std::string& text) {
                    report = text;
                    return true;
                }));
    return report;
}

struct RiderFrame {
    int frame = 0;
    std::array<double, 3> platform{}, rider{}, climber{}, tilt{};
    double tilt_w = 0, rider_vy = 0;
    uint32_t platform_flags = 0;
    int on = 0, on_slope = 0;
};
std::vector<RiderFrame> parse_riders(const std::string& text) {
    std::vector<RiderFrame> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        RiderFrame f;
        if (std::sscanf(line.c_str(),
                        "%d platform %lf %lf %lf flags %x rider %lf %lf %lf vy %lf on %d climber %lf %lf %lf tri %d "
                        "tilt %lf %lf %lf %lf",
                        &f.frame, &f.platform[0], &f.platform[1], &f.platform[2], &f.platform_flags, &f.rider[0],
                        &f.rider[1], &f.rider[2], &f.rider_vy, &f.on, &f.climber[0], &f.climber[1], &f.climber[2],
                        &f.on_slope, &f.tilt[0], &f.tilt[1], &f.tilt[2], &f.tilt_w) == 18)
            out.push_back(f);
    }
    return out;
}

// The platform, its rider and the climber, modelled frame by frame. The platform
// thinks before the rider and slides k_slide along x. The rider falls under its
// gravity (the same ballistics as the shot's) until a step crosses the box's
// top: that frame it lands, its fall stopped (vy 0) and its platform word naming
// the platform, which marks itself ridden (behaviour bit 0x8000); a landing
// slides it off the top by the push-off distance. Each frame it starts within
// the riding tolerances of the top (1 below, 2 above) with its platform word
// set (the moves' bookkeeping sets it while the target lies over the top), its
// physics step first carries it by the platform's shift. Standing, each frame's
// gravity step lands it again where it was. The climber stands on the slope at
// the plane's height under it and its floor tilt is the rotation from up to the
// slope's normal at half its angle, reached in the first frame.
void check_riders(const std::string& text) {
    const std::vector<RiderFrame> frames = parse_riders(text);
    ASSERT_EQ(frames.size(), static_cast<size_t>(k_frames));
    const double dt = k_step, h = fh_test::collision_constant(0x800A9D78), g = k_rider_gravity;
    const double top = k_platform_at[1] + k_box_top, push_off = 0.2048;
    const double ride_below = 1.0, ride_above = 2.0;
    std::array<double, 3> at{k_rider_from[0], k_rider_from[1], k_rider_from[2]};
    double v = 0.0;
    bool linked = false;
    int landed = -1;
    for (int frame = 0; frame < k_frames; ++frame) {
        SCOPED_TRACE("rider frame " + std::to_string(frame));
        const RiderFrame& f = frames[static_cast<size_t>(frame)];
        EXPECT_EQ(f.frame, frame);
        const double px = k_platform_at[0] + k_slide * (frame + 1);
        EXPECT_DOUBLE_EQ(f.platform[0], px);
        EXPECT_EQ(f.platform[1], k_platform_at[1]);
        EXPECT_EQ(f.platform[2], k_platform_at[2]);

        const double gap = at[1] - top;
        if (linked && gap >= -ride_below && gap <= ride_above) at[0] += k_slide;
        const double next = at[1] + (h * dt * g + v) * dt;
        if (next <= top) {
            if (landed < 0) landed = frame;
            at[1] = top + push_off;
            v = 0.0;
        } else {
            at[1] = next;
            v += g * dt;
        }
        linked = true;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.rider[i], at[i], 1e-4) << i;
        EXPECT_NEAR(f.rider_vy, v, 1e-4);
        EXPECT_EQ(f.on, 1) << "the platform word names the platform";
        EXPECT_EQ((f.platform_flags & k_ridden) != 0, landed >= 0) << std::hex << f.platform_flags;
        if (frame == landed) {
            EXPECT_GE(f.rider_vy, 0.0) << "the landing stops the fall";
        }
        if (landed >= 0 && frame > landed) {
            const RiderFrame& before = frames[static_cast<size_t>(frame - 1)];
            EXPECT_DOUBLE_EQ(f.rider[0] - before.rider[0], f.platform[0] - before.platform[0]) << "rides";
            EXPECT_NEAR(f.rider[1], top + push_off, 1e-5) << "stays on the top";
        }

        // The climber: the plane through the slope's triangle under it.
        const auto& t = k_slope_tri;
        const std::array<double, 3> e1{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
        const std::array<double, 3> e2{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
        std::array<double, 3> n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& c : n) c /= len;
        const double floor = t[0][1] - (n[0] * (k_climber_at[0] - t[0][0]) + n[2] * (k_climber_at[2] - t[0][2])) / n[1];
        EXPECT_EQ(f.on_slope, 1);
        EXPECT_EQ(f.climber[0], k_climber_at[0]);
        EXPECT_NEAR(f.climber[1], floor, 1e-5) << "on the slope";
        EXPECT_EQ(f.climber[2], k_climber_at[2]);
        // Up (0, 1, 0) to n: about up x n = (n.z, 0, -n.x), normalised, by half of acos(n.y).
        const double axis_len = std::hypot(n[2], n[0]);
        const double half = 0.5 * std::acos(n[1]);
        const std::array<double, 3> tilt{n[2] / axis_len * std::sin(half), 0.0, -n[0] / axis_len * std::sin(half)};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.tilt[i], tilt[i], 1e-5) << i;
        EXPECT_NEAR(f.tilt_w, std::cos(half), 1e-5);
    }
    ASSERT_GT(landed, 0) << "the rider falls before it lands";
    EXPECT_LT(landed, k_frames - 10) << "and rides for a while";
}

// The walkers' animation event at frame 1 reaches the flash handler through the
// event table; the one view of the camera pool sees the walkers, so in each frame
// the animation passes frame 1 a flash starts there with the event's bytes
// (peak 200, up 2, hold 1, down 2, colour 10, 20, 30), and in no other frame.
void check_flashes(const std::string& text, const std::vector<int>& passes) {
    ASSERT_GE(passes.size(), 5u);
    std::istringstream in(text);
    std::string line;
    int frames = 0;
    while (std::getline(in, line)) {
        int frame = 0;
        unsigned phase = 0, first = 0, second = 0;
        double timer = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d phase %u timer %lf bytes %x %x", &frame, &phase, &timer, &first, &second), 5)
            << line;
        SCOPED_TRACE(line);
        ASSERT_EQ(frame, frames++);
        const bool passed = std::find(passes.begin(), passes.end(), frame) != passes.end();
        EXPECT_EQ(phase, passed ? 1u : 0u);
        EXPECT_EQ(first, passed ? 0xC8020102u : 0u);
        EXPECT_EQ(second, passed ? 0x0A141E00u : 0u);
        if (passed) {
            EXPECT_EQ(timer, 0.0) << "started this frame";
        }
    }
    EXPECT_EQ(frames, k_frames);
}

// The pool of pooled actors, allocated and set up at world start: all 32 free,
// none active, every frame (the world pass walks it each frame).
void check_pooled_actors(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int frames = 0;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        int frame = 0;
        unsigned walked_free = 0, free_count = 0, walked_active = 0, active_count = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d free %u %u active %u %u", &frame, &walked_free, &free_count,
                              &walked_active, &active_count),
                  5);
        EXPECT_EQ(frame, frames++);
        EXPECT_EQ(walked_free, 32u);
        EXPECT_EQ(free_count, 32u);
        EXPECT_EQ(walked_active, 0u);
        EXPECT_EQ(active_count, 0u);
    }
    EXPECT_EQ(frames, k_frames);
}

// The lift, frame by frame against its travel: each frame's AI step adds the
// frame time to the state's time; at home and at the end it waits until that
// time reaches the wait, then travels; travelling, its progress moves by the
// frame time over the travel time until it reaches the end (1) or home (0). Its
// height and every corner of its top are the rise times the progress (linear),
// the same frame.
void check_lift(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int frames = 0, state = 0;
    double time = 0.0, progress = 0.0;
    std::vector<std::pair<int, int>> changes;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        int frame = 0, seen_state = 0;
        double seen_progress = 0, y = 0;
        std::array<double, 6> top{};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d state %d progress %lf y %lf top %lf %lf %lf %lf %lf %lf", &frame,
                              &seen_state, &seen_progress, &y, &top[0], &top[1], &top[2], &top[3], &top[4], &top[5]),
                  10);
        ASSERT_EQ(frame, frames++);
        time += k_step;
        const int before = state;
        switch (state) {
        case 0:
        case 2:
            if (time >= k_lift_wait) state += 1;
            break;
        case 1:
            progress += k_step / k_lift_travel;
            if (progress >= 1.0) state = 2;
            break;
        default:
            progress -= k_step / k_lift_travel;
            if (progress <= 0.0) state = 0;
        }
        if (state != before) {
            time = 0.0;
            changes.emplace_back(frame + 1, state);
        }
        EXPECT_EQ(seen_state, state);
        EXPECT_EQ(seen_progress, progress);
        EXPECT_EQ(y, k_lift_rise * progress);
        for (double h : top) EXPECT_EQ(h, k_lift_rise * progress);
    }
    EXPECT_EQ(frames, k_frames);
    // The first round trip, by the AI steps counted from 1.
    ASSERT_GE(changes.size(), 4u);
    using Changes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(Changes(changes.begin(), changes.begin() + 4), (Changes{{2, 1}, {6, 2}, {8, 3}, {12, 0}}));
}

TEST(MiniLevel, ThirtyFramesOfTheWorldPassOnTheRealKernel) {
    const std::string report = run_mini_level();
    ASSERT_THAT(report, ::testing::HasSubstr("frames 30\nfired 2\n"));
    const double dt = k_step;
    EXPECT_EQ(section(report, "problems"), "") << "pool invariants";
    const std::string objects = section(report, "objects");
    const std::vector<Seen> seen = parse_objects(objects);

    // The shot's flight against double-precision ballistics: each frame's step
    // of the move is dt = frame time (time step scale and object time 1), the
    // position gains (h dt g + v) dt with the data's acceleration weight h,
    // the velocity g dt; no drag. It flies until a step would cross the prop's
    // face at x = k_prop_x. Objects that fly free keep the triangle they were
    // made over.
    const double h = fh_test::collision_constant(0x800A9D78), g = k_gravity;
    std::array<double, 3> p{k_fired_from[0], k_fired_from[1], k_fired_from[2]};
    std::array<double, 3> v{k_fired_velocity[0], k_fired_velocity[1], k_fired_velocity[2]};
    auto of_frame = [&seen](int frame, unsigned kind) {
        std::vector<Seen> found;
        for (const Seen& s : seen)
            if (s.frame == frame && s.kind == kind) found.push_back(s);
        return found;
    };
    int hit_frame = -1;
    std::array<double, 3> hit{};
    for (int frame = 0; frame < k_frames && hit_frame < 0; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::array<double, 3> next = p;
        const std::array<double, 3> a{0.0, g, 0.0};
        for (int i = 0; i < 3; ++i) next[i] += (h * dt * a[i] + v[i]) * dt;
        if (next[0] >= k_prop_x) {
            hit_frame = frame;
            const double s = (k_prop_x - p[0]) / (next[0] - p[0]);
            for (int i = 0; i < 3; ++i) hit[i] = p[i] + s * (next[i] - p[i]);
            break;
        }
        ASSERT_GT(next[1], 0.0) << "the shot would land before the prop";
        for (int i = 0; i < 3; ++i) v[i] += a[i] * dt;
        p = next;
        const std::vector<Seen> shot = of_frame(frame, k_shot);
        ASSERT_EQ(shot.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(shot[0].pos[i], p[i], 1e-4);
            EXPECT_NEAR(shot[0].vel[i], v[i], 1e-4);
        }
        EXPECT_DOUBLE_EQ(shot[0].age, dt * (frame + 1));
        EXPECT_EQ(shot[0].tri, static_cast<int>(k_start_tri));
        EXPECT_TRUE(of_frame(frame, k_puff).empty());
    }
    // The hit: the prop's row (solid scenery, tier 0) makes the puff where the
    // step met the face, pushed back out along the face's normal (-x) by the
    // push distance; the shot goes in the same frame, before its lifetime
    // ends (its expiry row never fires).
    ASSERT_GT(hit_frame, 0);
    ASSERT_GT(hit[1], 0.0);
    ASSERT_LT(hit[1], 20.0) << "below the prop's top";
    ASSERT_LT((hit_frame + 1) * dt, k_shot_life);
    EXPECT_TRUE(of_frame(hit_frame, k_shot).empty());
    const std::vector<Seen> puff = of_frame(hit_frame, k_puff);
    ASSERT_EQ(puff.size(), 1u);
    const double push = 1.024;
    EXPECT_NEAR(puff[0].pos[0], hit[0] - push, 1e-4);
    EXPECT_NEAR(puff[0].pos[1], hit[1], 1e-4);
    EXPECT_NEAR(puff[0].pos[2], hit[2], 1e-4);
    EXPECT_EQ(puff[0].vel, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(puff[0].tri, static_cast<int>(k_start_tri));
    EXPECT_EQ(puff[0].age, 0.0);
    // The drifter flies straight until its lifetime is over, then its expiry
    // row makes a puff where it last was, and it goes.
    const double life = k_drifter_life;
    int expired = -1;
    std::array<double, 3> last_seen{k_drifter_from[0], k_drifter_from[1], k_drifter_from[2]};
    for (int frame = 0; frame < k_frames && expired < 0; ++frame) {
        SCOPED_TRACE("drifter frame " + std::to_string(frame));
        if (frame * dt >= life) {
            expired = frame;
            break;
        }
        const std::vector<Seen> drifter = of_frame(frame, k_drifter);
        ASSERT_EQ(drifter.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            last_seen[i] = k_drifter_from[i] + k_drifter_velocity[i] * dt * (frame + 1);
            EXPECT_NEAR(drifter[0].pos[i], last_seen[i], 1e-4);
        }
        EXPECT_DOUBLE_EQ(drifter[0].age, dt * (frame + 1));
    }
    ASSERT_GT(expired, hit_frame);

    // Each puff stays where it was made, ageing by the frame time from 0; the
    // shot's and the drifter's kinds appear no more once they are gone.
    auto puff_at = [&](int frame, const std::array<double, 3>& at) {
        std::vector<Seen> found;
        for (const Seen& s : of_frame(frame, k_puff))
            if (std::abs(s.pos[0] - at[0]) < 1e-3 && std::abs(s.pos[1] - at[1]) < 1e-3 && std::abs(s.pos[2] - at[2]) < 1e-3)
                found.push_back(s);
        return found;
    };
    for (int frame = hit_frame; frame < k_frames; ++frame) {
        SCOPED_TRACE("puff frame " + std::to_string(frame));
        EXPECT_TRUE(of_frame(frame, k_shot).empty());
        EXPECT_EQ(of_frame(frame, k_puff).size(), 1u + (frame >= expired ? 1u : 0u));
        const std::vector<Seen> from_hit = puff_at(frame, puff[0].pos);
        ASSERT_EQ(from_hit.size(), 1u);
        EXPECT_DOUBLE_EQ(from_hit[0].age, dt * (frame - hit_frame));
        if (frame < expired) continue;
        EXPECT_TRUE(of_frame(frame, k_drifter).empty());
        const std::vector<Seen> from_expiry = puff_at(frame, last_seen);
        ASSERT_EQ(from_expiry.size(), 1u);
        EXPECT_DOUBLE_EQ(from_expiry[0].age, dt * (frame - expired));
    }

    // The last frame's list draws the puffs: their sprites' triangles are there
    // (the view's frustum, from the camera update, lets them through).
    const std::string last = section(report, "last list");
    size_t sprites = 0;
    for (size_t at = last.find("G_TRI2"); at != std::string::npos; at = last.find("G_TRI2", at + 1)) ++sprites;
    EXPECT_EQ(sprites, of_frame(k_frames - 1, k_puff).size()) << "one sprite for each live object";

    // The walkers: the first moves its speed times the frame time east each
    // frame (what its think hook wants, no animation travel), over the triangles
    // under it; the second stays. Both play their two-frame animation from the
    // first frame and are posed (both nodes) from the second frame on, once the
    // animation plays. The trigger keyed to surface 1 fires (flag 0x10) in the
    // frame the first one crosses x = 0 from surface 0 onto surface 1, and never
    // before.
    //
    // Their states, modelled frame by frame: the AI step runs the think hook, then
    // the state step; the update then advances the animation's clock by the
    // frame time the step left, wrapping past its last frame (1.0). State 0 runs
    // at speed 1 and, its lead being 0, counts a play-through in the step after
    // each wrap. The think hook sees the count of the frame before and takes
    // state 1 once it is 2; that frame's step enters the row: the variant it
    // chooses is the one playing, so the clock starts again, and from then on it
    // runs at 1.5 times the frame time.
    //
    // Surface 0 (x < 0) is a damaging floor: the sensing, from where the actor
    // stood at the frame's start, fills an accumulator by the frame time times
    // the data's rate and sends one message of 25 each time it holds the
    // interval; the first frame off it arms the next arrival.
    const std::string actors = section(report, "actors");
    const std::vector<ActorFrame> frames = parse_actors(actors);
    ASSERT_EQ(frames.size(), static_cast<size_t>(k_frames));
    int crossing = -1, change = -1;
    double clock = 0.0;
    bool wrapped = false;
    int plays = 0;
    struct Floor {
        double sum = 0.0;
        bool armed = false;
    };
    std::array<Floor, 2> floor{};
    std::array<std::vector<int>, 2> damaged;
    std::vector<int> passes;
    for (int frame = 0; frame < k_frames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const ActorFrame& f = frames[static_cast<size_t>(frame)];
        const std::array<double, 2> stood_x = {k_walker_from[0] + k_walker_speed * dt * frame, k_stander_at[0]};
        for (size_t i = 0; i < 2; ++i) {
            Floor& fl = floor[i];
            bool hurt = false;
            if (stood_x[i] >= 0.0) {
                fl.armed = true;
            } else if (fl.armed) {
                fl.sum = k_damage_interval;
                fl.armed = false;
            } else {
                fl.sum += dt * k_damage_rate;
                if (fl.sum >= k_damage_interval) {
                    fl.sum -= k_damage_interval;
                    hurt = true;
                }
            }
            if (hurt) damaged[i].push_back(frame);
            ASSERT_EQ(f.messages[i].size(), hurt ? 1u : 0u) << "actor " << i;
            if (!hurt) continue;
            const Message& m = f.messages[i][0];
            EXPECT_EQ(m.party, 0u);
            EXPECT_EQ(m.amount, k_damage);
            EXPECT_EQ(m.reach, 0x41CCCCCCu);  // 25.6 as the game stores it
            EXPECT_EQ(m.kind, k_damaging);
            EXPECT_EQ(m.extra, 0u);
        }
        if (change < 0 && plays >= k_plays_before_change) change = frame;
        // The animation's events see its clock run on from where it stood, also in
        // the frame the state is entered again: its frame 1 is passed when this
        // frame's step takes the clock past 1.
        if (clock + dt * (change >= 0 ? k_second_speed : 1.0) > 1.0) passes.push_back(frame);
        if (frame == change) {
            clock = 0.0;
            plays = 0;
        } else if (frame > 0 && wrapped) {
            ++plays;
        }
        clock += dt * (change >= 0 ? k_second_speed : 1.0);
        wrapped = clock > 1.0;
        if (wrapped) clock -= 1.0;

        const double x = k_walker_from[0] + k_walker_speed * dt * (frame + 1);
        EXPECT_NEAR(f.actor[0].pos[0], x, 1e-4);
        EXPECT_EQ(f.actor[0].pos[1], k_walker_from[1]);
        EXPECT_EQ(f.actor[0].pos[2], k_walker_from[2]);
        EXPECT_TRUE(on_tri(f.actor[0].tri, x, k_walker_from[2])) << "on triangle " << f.actor[0].tri;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f.actor[1].pos[i], k_stander_at[i]);
        EXPECT_TRUE(on_tri(f.actor[1].tri, k_stander_at[0], k_stander_at[2]));
        for (const ActorSeen& a : f.actor) {
            EXPECT_EQ(a.anim, 0);
            EXPECT_DOUBLE_EQ(a.time, clock);
            EXPECT_EQ(a.state, change >= 0 ? 1 : 0);
            EXPECT_EQ(a.plays, static_cast<unsigned>(plays));
            EXPECT_EQ((a.flags & 0x10000) != 0, frame > 0) << "posed";
        }
        if (crossing < 0 && x > 0.0) crossing = frame;
        EXPECT_EQ((f.trigger & 0x10) != 0, crossing >= 0) << "trigger flags " << f.trigger;
    }
    ASSERT_GT(crossing, 0) << "the walker crosses within the run";
    ASSERT_GT(change, 0) << "the state changes within the run";
    // The walker's messages end once it stands past x = 0; the stander's go on.
    ASSERT_FALSE(damaged[0].empty());
    EXPECT_LE(damaged[0].back(), crossing);
    EXPECT_GT(damaged[1].back(), crossing);
    // No think hook saw a frame time other than the play mode's, though the first
    // actor to think runs at 1.5 times it once its state changed.
    EXPECT_EQ(section(report, "frame times"), "");
    EXPECT_EQ(section(report, "thinkers"), "01\n") << "the walker thinks first";

    // The stander chose the walker, its companion, in its frame slot, and each
    // frame it turned toward it by the turn clamped to the rate, times the frame
    // time: the turn from the positions it saw, never past it. (The turn is the
    // game's table arccosine of the facing against the offset, which a test of
    // its own checks against atan; near straight ahead the table's steps show.)
    std::istringstream steering(section(report, "steering"));
    std::string line;
    int steered = 0;
    while (std::getline(steering, line)) {
        int frame = 0, target = 0;
        double before = 0, after = 0, sx = 0, sz = 0, wx = 0, wz = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d target %d yaw %lf %lf at %lf %lf walker %lf %lf", &frame, &target,
                              &before, &after, &sx, &sz, &wx, &wz),
                  8)
            << line;
        SCOPED_TRACE(line);
        if (frame == 0) {
            EXPECT_EQ(target, 0) << "the walker becomes the target in the first slot";
        }
        if (target != 0) continue;
        const double delta = table_turn(before, wx - sx, wz - sz);
        double turn = std::clamp(delta, -double(k_stander_turn_rate), double(k_stander_turn_rate)) * dt;
        if (std::fabs(turn) > std::fabs(delta)) turn = delta;
        EXPECT_NEAR(std::remainder(after - before, 2 * std::numbers::pi), turn, 2e-3);
        ++steered;
    }
    EXPECT_GE(steered, 10) << "frames in which the walker was the target";

    check_riders(section(report, "riders"));
    EXPECT_EQ(section(report, "lift"), "") << "no lift in this run";
    check_flashes(section(report, "flash"), passes);
    check_pooled_actors(section(report, "pooled actors"));
    expect_golden(objects, "objects.txt");
    expect_golden(actors, "actors.txt");
    expect_golden(last, "last_list.txt");
}

// The same level with the lift on quad 3: its travel and its top, frame by frame.
TEST(MiniLevel, LiftRaisesItsTopOfFloorTrianglesEachFrame) {
    g_with_lift = true;
    const std::string report = run_mini_level();
    g_with_lift = false;
    ASSERT_THAT(report, ::testing::HasSubstr("frames 30\n"));
    check_lift(section(report, "lift"));
}

}  // namespace
}  // namespace mini_level_test
