#include "mini_level.h"

#include <bit>
#include <cmath>
#include <vector>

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
#include "support/object_kit.h"
#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"

namespace mini_level {
namespace {

using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

Layout g_layout;
Observer g_observer;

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
    g_layout.view = view;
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
    const uint32_t align = 4;
    const DataBlock element =
        DataBlock::offsets({material, DataBlock::bytes({0x20, 0x04, 0x80, 0x41, 0x80, 0x62, 0x00})}, align);
    return DataBlock::offsets({DataBlock::offsets({DataBlock::array(16, corners, DataBlock::Order::planar)}, align),
                               DataBlock::words({0}), DataBlock::offsets({DataBlock::offsets({element}, align)}, align),
                               DataBlock::words({0}), DataBlock::words({0}), DataBlock::words({0})},
                              align);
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
    write_u32(rdram, record + 0x14, g_layout.prop_definition);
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
                                g_layout.actors[0] + game::actor::current_anim, k_anim_loaded, k_anim_tag, 1});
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
    level.actors(g_layout.with_lift ? 6 : 5);
    const uint32_t walker = level.class_record(1);
    level.set_u32(walker + 4, k_class_flag_normal);  // updated in normal play
    const uint32_t states = state_table(level);
    place_actor(rdram, level, level.actor(0), walker, k_walker_from, level.tri(2), states);
    place_actor(rdram, level, level.actor(1), walker, k_stander_at, level.tri(0), states);
    // The stander follows the walker: its companion, its health whole.
    level.set_u32(level.actor(1) + game::actor::behaviour + game::behaviour::owner, level.actor(0));
    kalvo::write_u16(rdram, level.actor(1) + game::actor::behaviour + game::behaviour::health, 100);
    for (uint32_t i = 0; i < 2; ++i) {
        g_layout.actors[i] = level.actor(i);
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
    g_layout.trigger = level.trigger(2, 0);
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
    g_layout.slope = tri;

    const uint32_t under = level.tri(5);  // the floor's triangle under the platform and the rider
    g_layout.platform = level.actor(2);
    g_layout.rider = level.actor(3);
    g_layout.climber = level.actor(4);
    place_actor(rdram, level, g_layout.platform, box, k_platform_at, under, plain);
    place_actor(rdram, level, g_layout.rider, walker, k_rider_from, under, falling);
    place_actor(rdram, level, g_layout.climber, walker, k_climber_at, tri, plain);
    for (uint32_t a : {g_layout.platform, g_layout.rider, g_layout.climber}) {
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

    g_layout.lift = level.actor(5);
    const uint32_t b = g_layout.lift + ac::behaviour;
    place_actor(rdram, level, g_layout.lift, cls, k_lift_at, level.tri(7), 0);
    level.set_u32(b + bh::message_hook, 0);
    level.set_floats(b + pf::home, {k_lift_at[0], k_lift_at[1], k_lift_at[2]});
    game::kernel::call(game::platform_init, rdram, ctx, {g_layout.lift, b});
    // Its world bit enables it: without it the kind's think hook takes it out of
    // the world pass after one frame.
    game::kernel::call(game::world_actor_bit_set, rdram, ctx, {k_world, g_layout.lift, 1});
}

// The platform's think hook slides it k_slide along x; the others want to stay
// where they are, after any ride.
void still_think(uint8_t* rdram, kalvo_context* ctx) {
    namespace ac = game::actor;
    const uint32_t a = kalvo::arg_u32(rdram, ctx, 0), b = kalvo::arg_u32(rdram, ctx, 1);
    for (uint32_t i = 0; i < 3; ++i)
        write_u32(rdram, b + game::behaviour::wanted + 4 * i, read_u32(rdram, a + ac::position + 4 * i));
    if (a == g_layout.platform) write_f32(rdram, b + game::behaviour::wanted, read_f32(rdram, a + ac::position) + k_slide);
}

// The stander's AI: its target goal (its companion, the walker, chosen in its
// frame slot) and a turn toward it at rate k_stander_turn_rate.
void steer_stander(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    namespace ac = game::actor;
    constexpr uint32_t frame = 0x18 + game::goal::record_size;
    const uint32_t sp = kalvo::open_frame(ctx, frame), goal = sp + 0x18;
    write_u32(rdram, sp + 0x10, 1);  // the target goal only
    game::kernel::call(game::actor_drive_movement, rdram, ctx, {a, b, goal, 0});
    const float before = read_f32(rdram, a + ac::heading), delta = read_f32(rdram, goal + game::goal::yaw_delta);
    game::kernel::call(game::actor_turn_toward, rdram, ctx, {a, 0, fb(k_stander_turn_rate), fb(delta)});
    kalvo::close_frame(ctx, frame);
    if (g_observer.steered != nullptr) g_observer.steered(rdram, a, b, before);
}

// The walkers' think hook: the first wants to be its speed further east each
// frame, the second where it stands (where the AI step put its wanted position);
// both take state 1 once state 0 has played its animation twice.
void walker_think(uint8_t* rdram, kalvo_context* ctx) {
    namespace ac = game::actor;
    namespace bh = game::behaviour;
    const uint32_t a = kalvo::arg_u32(rdram, ctx, 0), b = kalvo::arg_u32(rdram, ctx, 1);
    const float frame_time = read_f32(rdram, k_frame_time);
    if (g_observer.thought != nullptr) g_observer.thought(rdram, a, frame_time);
    if (a == g_layout.actors[0])
        write_f32(rdram, b + bh::wanted, read_f32(rdram, a + ac::position) + k_walker_speed * frame_time);
    if (kalvo::read_s8(rdram, b + bh::state) == 0 && kalvo::read_u8(rdram, b + bh::play_count) >= k_plays_before_change)
        game::kernel::call(game::actor_set_state, rdram, ctx, {a, b, 1});
    if (a == g_layout.actors[1]) steer_stander(rdram, ctx, a, b);
}

// The walkers' message handler: the caller's, when it listens.
void walker_hears(uint8_t* rdram, kalvo_context* ctx) {
    if (g_observer.heard != nullptr) g_observer.heard(rdram, ctx);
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
    g_layout.prop_definition = level.alloc(16);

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
    if (g_layout.with_lift)
        for (float x : {20.0f, 40.0f})
            for (float z : {-60.0f, 20.0f}) vertices.push_back({x, 0.0f, z, 0.0f});
    std::vector<fh_test::LevelBuilder::MeshTri> tris(8);
    for (int q = 0; q < 4; ++q) {
        const bool lift_top = g_layout.with_lift && q == 3;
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
    level.mesh(g_layout.with_lift ? 3 : 2, vertices, tris, {{-40, -60, 40, 20, 8}});
    for (uint32_t i = 0; i < 8; ++i) g_layout.tris[i] = level.tri(i);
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
    g_layout.start_tri = level.tri(k_start_tri);
    set_up_moves(rdram, ctx, level);
    place_actors(rdram, ctx, level);
    place_platform_and_riders(rdram, ctx, level);
    if (g_layout.with_lift) place_lift(rdram, ctx, level);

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
                        fb(1.0f), fb(from[0]), fb(from[1]), fb(from[2]), g_layout.start_tri, 0, 0, 0});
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

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

}  // namespace

Layout& layout() { return g_layout; }
Observer& observer() { return g_observer; }

fh_test::CartridgeBuilder cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    fh_test::play_mode_rows(rom, k_enter, k_retrace, k_draw);
    rom.bytes(k_texture_rom, texture().image());
    rom.bytes(k_cell_rom, cell().image());
    rom.bytes(k_prop_model_rom, prop_model().image());
    rom.bytes(k_anim_table_rom, anim_table().image());
    rom.bytes(k_anim_bank_rom, anim_bank().image());
    rom.bytes(k_model_rom, walker_model().image());
    return rom;
}

void fake_neighbours(fh_test::Fakes& fakes, kalvo_func after_video) {
    fakes.fake("video_alloc_buffers").then([after_video](uint8_t* rdram, kalvo_context* ctx) {
        fh_test::write_video_buffers(rdram);
        if (after_video != nullptr) after_video(rdram, ctx);
    });
    fakes.fake("world_init").then(world_start);
    // The actors' service the scenery walk asks: the prop's tier (0: solid scenery).
    fakes.fake("actor_tier_of").args({"record"}).returns(0);
    fakes.fake("scenery_init_euler").then(scenery_set_up);
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all",
                             "coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);
}

void start(uint8_t* rdram, kalvo_context* ctx, kalvo_func draw) {
    kalvo::add_function_lookup(k_think, walker_think);
    kalvo::add_function_lookup(k_handler, walker_hears);
    kalvo::add_function_lookup(k_still_think, still_think);
    fh_test::start_with_play_mode(rdram, ctx, {k_enter, k_retrace, k_draw, play_enter, play_retrace, draw});
}

uint32_t first_frame(uint8_t* rdram, kalvo_context* ctx) {
    fetch_scenery(rdram, ctx);
    const uint32_t fired = fire_shots(rdram, ctx);
    wait_for_texture(rdram, ctx);
    return fired;
}

uint32_t fire_shots(uint8_t* rdram, kalvo_context* ctx) {
    return fire(rdram, ctx, k_shot, k_fired_from, k_fired_velocity) +
           fire(rdram, ctx, k_drifter, k_drifter_from, k_drifter_velocity);
}

void world_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    write_f32(rdram, k_frame_time, k_step);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
}

}  // namespace mini_level
