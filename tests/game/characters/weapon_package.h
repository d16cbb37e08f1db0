// The characters' weapon runs share one weapon set-up: every weapon record of
// the game's table names the same kind package (an animation table, a two-node
// model and a two-frame animation whose frame 1 sends the shot event from a
// point before the weapon), a state table whose rows name the real ready,
// arming, end-of-fire and put-away handlers, a fixed fire interval, and one shot
// definition in the object pool that flies straight at a fixed speed. The runs
// lay the package into the cartridge at `k_package_rom`.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "../world/animation/anim_bank.h"
#include "actors/actor_record.h"
#include "actors/actors.h"
#include "level_scenery.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "support/actor_models.h"
#include "support/data_blocks.h"
#include "support/level_builder.h"
#include "support/object_kit.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace weapon_package {

using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
namespace ac = game::actor;
namespace sr = game::state_row;
namespace wr = game::world::wr;

constexpr uint32_t k_weapon_table = 0x800ACE90;
constexpr uint16_t k_kind_base = 60;  // view kind of weapon w: 60 + w
constexpr uint32_t k_shot = 7;        // the fired object's definition id
constexpr float k_interval = 3.0f, k_cooldown_factor = 1.5f;
// The cooldown's factor as the fire is entered from the ready state and as it
// starts again at the end of a fire: the same, so every shot waits as long.
constexpr uint32_t k_cooldown_on_entry = 0x800A7E5C, k_cooldown_on_repeat = 0x800A7E1C;
// The real handlers the weapon's rows name.
constexpr uint32_t k_ready = 0x002246F0, k_end_of_fire = 0x0022372C, k_arm = 0x00225F90, k_put_away = 0x00225844;
constexpr int k_state_out = 0, k_state_away = 1, k_state_ready = 2, k_state_fire = 4;

// The kind packages, the animation and its shot event.
constexpr uint32_t k_package_rom = 0x00240000;
constexpr uint32_t k_anim_id = 1;
constexpr uint32_t k_anim_offset = 0x10;
constexpr uint16_t k_shot_event = 31;
constexpr uint32_t k_shot_handler = 0x00263CE8, k_event_table = 0x800B0EA0;
constexpr int k_anim_frames = 2, k_event_frame = 1;
constexpr float k_muzzle[3] = {0.25f, 0.5f, 2.0f};
// The view model's offset from the camera (halved by the game's factor): right,
// down and before the eye (the camera looks along its -z), so that it shows in
// the view's lower right, clear of the view's centre.
constexpr float k_weapon_offset[3] = {2.0f, -1.0f, -6.0f};
constexpr float k_weapon_offset_factor = 0.5f;
// The view model's scale: model units to view units.
constexpr float k_weapon_scale = 0.25f;
constexpr uint32_t k_aim_half_angle = 0x800A7BA8;
// The aim's fixed half-angle: a half turn, so that the shots fly along the
// camera's -z where it looks, and a little more.
constexpr float k_aim_turn = static_cast<float>(std::numbers::pi / 2) + 0.05f;

// The object pool: the shot flies at k_shot_speed along the aim, without gravity.
constexpr uint32_t k_manager = 0x800C40FC, k_first_list = 0x30, k_object_time = 0x800AB6A0;
constexpr float k_shot_speed = 0.75f;
constexpr uint32_t k_velocity_scale = 0x800B0CE8, k_next_shot_speed = 0x800ACC00, k_speed_reset = 0x800A81DC;

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

inline fh_test::DataBlock anim_table() {
    using fh_test::DataBlock;
    return DataBlock::offsets({DataBlock::floats({-1, 0, -1, 1, 2, 1}), DataBlock::words({0, 1, k_anim_id})});
}

// Two frames, the shot event at frame 1 carrying the fired object's id.
inline fh_test::DataBlock animation() {
    fh_test::AnimationRom a = anim_test::plain_animation(k_anim_frames, 0, 1);
    a.events.push_back(
        {static_cast<uint16_t>(k_event_frame), k_shot_event, -1, {k_muzzle[0], k_muzzle[1], k_muzzle[2]}, k_shot, 0});
    return a.block();
}

inline fh_test::DataBlock anim_bank() {
    const std::vector<uint8_t> a = animation().image();
    std::vector<uint8_t> bytes =
        fh_test::be_words({1, k_anim_offset, k_anim_offset + static_cast<uint32_t>(a.size()), 0});
    bytes.insert(bytes.end(), a.begin(), a.end());
    return fh_test::DataBlock::bytes(bytes);
}

// The weapon's model: two nodes, the second the first's child, and one variant
// in the weapon's flat colour on node 0: two squares of k_weapon_half model
// units about its origin, one across each of the model's y and z axes, so that
// whichever of them the view looks along, one faces it.
constexpr int16_t k_weapon_half = 2;
inline fh_test::DataBlock model() {
    using fh_test::DataBlock;
    fh_test::ModelNode root, child;
    root.children = {1};
    child.parent = 0;
    const DataBlock prepared = fh_test::model_block({root, child});
    constexpr int16_t h = k_weapon_half;
    const std::vector<level_scenery::Quad> squares{
        level_scenery::Quad{{{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}}},
        level_scenery::Quad{{{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}}}};
    return level_scenery::flat_packed_model(level_scenery::k_weapon_colour, level_scenery::k_weapon_material, squares, true, fh_test::entry_of(prepared, 1),
                                            fh_test::entry_of(prepared, 3));
}

// A kind package: entry 0 the animation table, 1 the model, 2 the animation bank.
// Entries at 8-byte boundaries, as the model's own blocks are.
inline fh_test::DataBlock package() { return fh_test::DataBlock::offsets({anim_table(), model(), anim_bank()}, 8); }


// The weapon's constants of the game's data: the cooldown's factors, the pose
// and view constants, the aim's fixed half-angle, the shots' speed factors, the
// animation rate.
inline void write_weapon_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        {k_cooldown_on_entry, k_cooldown_factor}, {k_cooldown_on_repeat, k_cooldown_factor}, {0x800A7E58, 0.375f},
        {0x800ACF28, 1.5f}, {0x800ACF2C, k_weapon_scale}, {0x800ACF30, k_weapon_offset_factor}, {k_aim_half_angle, k_aim_turn},
        {k_next_shot_speed, 1.0f}, {k_speed_reset, 1.0f}, {0x800A9EA0, 1.0f}, {0x800A81D4, 1.0f}, {0x800A81D8, 0.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
}

// A weapon's state table: taking out and ready (fire held starts the fire),
// the put-away step, the fire (armed as it is entered, ended after its row has
// played through); every row plays the two-frame animation.
inline uint32_t weapon_table(uint8_t* rdram, fh_test::LevelBuilder& level) {
    const uint32_t t = level.alloc(0x20 + 5 * sr::size);
    write_u32(rdram, t, 0);
    write_u32(rdram, t + 0x10, k_anim_id);
    const uint32_t rows[4][3] = {{k_state_out, 0, k_ready},
                                 {k_state_away, 0, k_put_away},
                                 {k_state_ready, 0, k_ready},
                                 {k_state_fire, k_arm, k_end_of_fire}};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t row = t + 0x20 + sr::size * i;
        const uint32_t words[8] = {rows[i][0], rows[i][1], rows[i][2], 0, k_anim_id, fbits(1.0f), 0, sr::own_speed};
        for (uint32_t k = 0; k < 8; ++k) write_u32(rdram, row + 4 * k, words[k]);
    }
    write_u32(rdram, t + 0x20 + 4 * sr::size, 0xFFFFFFFF);
    return t;
}

// The weapon records 0..8, each with its state table, and the level's kinds: the
// view kinds of the weapons `in_level`, each with the one package.
inline void weapons(uint8_t* rdram, fh_test::LevelBuilder& level, std::initializer_list<int> in_level) {
    for (uint32_t w = 0; w < 9; ++w) {
        const uint32_t r = level.alloc(0x80);
        write_u32(rdram, k_weapon_table + 4 * w, r);
        write_u16(rdram, r + 0x04, static_cast<uint16_t>(k_kind_base + w));
        write_u16(rdram, r + 0x06, static_cast<uint16_t>(k_kind_base + 20 + w));
        write_u32(rdram, r + 0x10, 1 | 4);  // usable in the normal mode; repeats while held
        write_f32(rdram, r + 0x14, k_interval);
        write_u16(rdram, r + 0x1C, static_cast<uint16_t>(w));  // ammunition slot w
        write_u16(rdram, r + 0x20, static_cast<uint16_t>(k_shot));
        write_u16(rdram, r + 0x22, 0xFFFE);
        write_u16(rdram, r + 0x24, 0xFFFD);
        level.set_floats(r + 0x28, {k_weapon_offset[0], k_weapon_offset[1], k_weapon_offset[2]});
        write_u32(rdram, r + 0x3C, weapon_table(rdram, level));
    }
    // The level's kinds: the view kinds of weapons 2 and 5, each with its package.
    const uint32_t count = static_cast<uint32_t>(in_level.size());
    const uint32_t ids = level.alloc(8 + 2 * count + 2);
    write_u32(rdram, ids + 4, count);
    uint32_t at = ids + 8;
    for (int w : in_level) {
        write_u16(rdram, at, static_cast<uint16_t>(k_kind_base + w));
        at += 2;
    }
    level.set_word(wr::kind_ids, ids);
    const uint32_t packages = level.alloc(4 + 4 * count + 4);
    write_u32(rdram, packages, count);
    for (uint32_t i = 0; i < count; ++i) write_u32(rdram, packages + 4 + 4 * i, 0);
    write_u32(rdram, packages + 4 + 4 * count, static_cast<uint32_t>(package().size()));
    level.set_word(wr::table_40, packages);
    level.set_word(wr::table_base_40, k_package_rom);
}

inline void shot_definitions(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800A9318, 2.0f},   {0x800A931C, 0.5f},   {0x800A9210, 255.0f}, {0x800A9214, 1.0f},
        {0x800A921C, 255.0f}, {0x800A9224, 255.0f}, {0x800A922C, 255.0f}, {0x800A9234, 255.0f},
        {0x800A923C, 255.0f}, {0x800A9268, 4.0f},   {0x800A926C, 1.0f},   {0x800A91CC, 1.0f},
        {0x800A91D0, 1.0f},   {k_object_time, 1.0f}, {k_velocity_scale, 1.0f},
        {0x800A97A8, 1.0f},   {0x800A97AC, 1.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    fh_test::ObjectDefinition shot;
    shot.motion.speed = fh_test::packed_range(k_shot_speed);
    shot.headings = {fh_test::packed_range(0.0f), fh_test::packed_range(0.0f), fh_test::packed_range(1.0f)};
    shot.behaviour.lifetime = 1000;
    shot.behaviour.draw_mode = game::objects::beh::draw_never;
    fh_test::DefinitionBlock defs(level, {{k_shot, shot}});
    game::kernel::call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    game::kernel::call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});
    write_u32(rdram, k_event_table + 8 * k_shot_event, k_shot_handler);
    write_u32(rdram, k_event_table + 8 * k_shot_event + 4, 0);
}

// Offset word i of a block's header: where its entry i starts.
inline uint32_t entry_offset(const fh_test::DataBlock& block, uint32_t i) {
    const std::vector<uint8_t> image = block.image();
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | image[4 + 4 * i + k];
    return v;
}

// The weapon's model, its bank's table and its animation, asked for at the
// level's start as the level's loading does, kept for the run.
inline void preload(uint8_t* rdram, kalvo_context* ctx, uint32_t actor) {
    constexpr uint32_t bank_label = 0x800A7B8C, anim_loaded = 0x0027F4F8, anim_tag = 0x800A9E90;
    constexpr uint32_t model_prepare = 0x0020D5A0, model_tag = 0x800A7C2C;
    const fh_test::DataBlock p = package();
    const uint32_t model_rom = k_package_rom + entry_offset(p, 1), bank_rom = k_package_rom + entry_offset(p, 2);
    game::kernel::call_stacked(game::res_get, rdram, ctx,
                               {0, model_rom, model().size(), 8, 0, model_prepare, model_tag, 1});
    game::kernel::call_stacked(game::res_get, rdram, ctx, {0, bank_rom, 16, 4, 0, 0, bank_label, 1});
    game::kernel::call_stacked(
        game::res_get, rdram, ctx,
        {0, bank_rom + k_anim_offset, animation().size(), 4, actor + ac::current_anim, anim_loaded, anim_tag, 1});
}

// ---- the parents' side: reading the children's reports --------------------------------------

using Vec = std::array<double, 3>;

// A fire: the shot origin, the weapon actor's matrix and the camera's orientation.
struct Fire {
    int frame = 0;
    Vec origin{};
    std::array<double, 16> matrix{};
    std::array<double, 4> view{};
};
// A live shot in one frame: its place, velocity and launch point.
struct Sighting {
    int frame = 0;
    Vec p{}, v{}, launch{};
};
struct Shot {
    uint32_t source = 0;
    std::vector<Sighting> seen;  // frame by frame from its first
};

// Reads n numbers after `word` in the line into out; false when they are not all there.
template <size_t N>
bool numbers_after(const std::string& line, const char* word, std::array<double, N>& out) {
    const size_t at = line.find(std::string(" ") + word + " ");
    if (at == std::string::npos) return false;
    std::istringstream in(line.substr(at + std::strlen(word) + 2));
    for (double& v : out)
        if (!(in >> v)) return false;
    return true;
}

// A report's line "<frame> fire origin .. matrix .. view .." or "<frame> shot
// <id> source <id> pos .. v .. launch ..": noted in `fires` or `shots`; false
// for any other line.
inline bool read_fire_or_shot(const std::string& line, std::vector<Fire>& fires, std::map<uint32_t, Shot>& shots) {
    int f = 0;
    char word[16];
    if (std::sscanf(line.c_str(), "%d %15s", &f, word) != 2) return false;
    const std::string w = word;
    if (w == "fire") {
        Fire s;
        s.frame = f;
        if (!numbers_after(line, "origin", s.origin) || !numbers_after(line, "matrix", s.matrix) ||
            !numbers_after(line, "view", s.view))
            return false;
        fires.push_back(s);
        return true;
    }
    if (w != "shot") return false;
    uint32_t id = 0, source = 0;
    Sighting s;
    s.frame = f;
    if (std::sscanf(line.c_str(), "%*d shot %X source %X", &id, &source) != 2 || !numbers_after(line, "pos", s.p) ||
        !numbers_after(line, "v", s.v) || !numbers_after(line, "launch", s.launch))
        return false;
    shots[id].source = source;
    shots[id].seen.push_back(s);
    return true;
}

// q's rotation of v (Hamilton product q v q*), in double.
inline Vec rotate(const std::array<double, 4>& q, const Vec& v) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const Vec t{2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0])};
    return {v[0] + w * t[0] + (y * t[2] - z * t[1]), v[1] + w * t[1] + (z * t[0] - x * t[2]),
            v[2] + w * t[2] + (x * t[1] - y * t[0])};
}

// The Hamilton product a b.
inline std::array<double, 4> product(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The fires of a hold the game saw: the weapon goes into its fire state the frame
// after the hold starts and again once a cooldown (the interval times its factor,
// counted down a frame at a time: ceil(interval x factor) frames) while the fire
// was still held the frame before the gate opened; each shot leaves at the
// animation's event frame. `frames` maps frame numbers to reports with a `state`.
template <class Frames>
void expect_fires_one_cooldown_apart(const Frames& frames, const std::vector<Fire>& fires, const std::vector<int>& held) {
    std::vector<int> entries;
    for (auto it = std::next(frames.begin()); it != frames.end(); ++it)
        if (it->second.state == k_state_fire && std::prev(it)->second.state != k_state_fire) entries.push_back(it->first);
    ASSERT_EQ(entries.size(), fires.size());
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(entries.front(), held.front() + 1);
    const int spacing = static_cast<int>(std::ceil(static_cast<double>(k_interval) * k_cooldown_factor));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(fires[i].frame - entries[i], k_event_frame) << "shot " << i;
        if (i > 0) {
            EXPECT_EQ(entries[i] - entries[i - 1], spacing) << "shot " << i;
        }
    }
    EXPECT_EQ(static_cast<int>(fires.size()), (static_cast<int>(held.size()) - 1) / spacing + 1);
}

// The ammunition in frame `frame`: one round less for each fire up to it.
inline int ammo_after_fires(int start, const std::vector<Fire>& fires, int frame) {
    int ammo = start;
    for (const Fire& f : fires)
        if (f.frame <= frame) --ammo;
    return ammo;
}

}  // namespace weapon_package
