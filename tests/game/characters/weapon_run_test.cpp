// A character's weapon on the real runtime and kernel: start_runtime in a child
// process boots a test cartridge whose first mode hands over at once to the play
// mode, whose handlers are the test's own. The cartridge holds the weapons' kind
// package: the animation table, a two-node model and a two-frame animation whose
// frame 1 sends the shot event from a point before the weapon. At world start-up
// a flat floor is laid out in a block of the game's heap, its region giving the
// camera its range; the event table's row for the shot event names the real shot
// handler, and the object pool runs over a definition block holding the shot
// (forward along its spawn frame at a fixed speed, no gravity). The character
// pool is set up for one player on port 0 with the bound scheme (Z to the fire
// action, R to the next weapon); the body and the first-person weapon actor get
// what a spawn gives them (the character's flags, the weapon's camera transform).
// The player owns weapons 2 and 5 and holds 2, whose state table names the real
// ready, arming, end-of-fire and put-away handlers. The pad holds Z for 40
// frames, rests, then presses R. Every frame the play mode keeps the frame time
// steady and runs the world pass; the child reports the weapon actor's state,
// the current and requested weapon, the ammunition and every live shot, and for
// each fire the shot origin, the weapon actor's matrix and the camera's
// orientation (the real fire then goes on unchanged). The parent checks the
// shots against the interval's cooldown, each one's start and velocity and its
// flight in double, the ammunition spent, and the change to weapon 5 only after
// the put-away animation has played through.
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
#include <cstring>
#include <map>
#include <numbers>
#include <set>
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
#include "play_run.h"
#include "weapon_package.h"
#include "support/actor_models.h"
#include "support/camera_data.h"
#include "support/collision_kit.h"
#include "support/data_blocks.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/seams.h"
#include "support/test_game.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace weapon_run_test {
namespace {

using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using ::testing::ExitedWithCode;
namespace ch = game::character;
namespace cp = game::char_pool;
namespace ac = game::actor;
namespace bh = game::behaviour;
namespace sr = game::state_row;
namespace wr = game::world::wr;
using namespace weapon_package;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = cp::header;
constexpr uint32_t k_cameras = 0x800CBF48;
constexpr uint32_t k_level_bytes = 0x20000;
constexpr uint32_t k_hook_list = 0x800B1F80, k_region_path_hook = 0x0027C8E8;

// The character's state table: standing, whose rest word leaves the weapon ready.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24;
constexpr uint32_t k_hook_stand = 0x00232E74;
constexpr int k_stand = 2;
constexpr uint32_t k_foot_class = 0x800EA288, k_foot_flags = 0x800 | 0x1000;
// The objects' preset: physics, flying free.
constexpr uint32_t k_object_class = 0x800EA328, k_object_flags = 0x800 | 0x200000;

// The pad: Z bound to the fire action, R to the next weapon.
constexpr uint32_t k_binding_table = 0x800AD9B8;
constexpr uint16_t k_button_z = 0x2000, k_button_r = 0x0010;
constexpr uint32_t k_fire_bit = 0x2000, k_next_bit = 0x8000;
// The script: Z held from k_fire_from for k_fire_frames, R held from k_r_at for k_r_frames.
constexpr int k_fire_from = 5, k_fire_frames = 40, k_r_at = 60, k_r_frames = 3, k_frames = 75;
// The weapons: 2 held, 5 the next.
constexpr int k_weapon = 2, k_next = 5;
constexpr int16_t k_ammo = 30;

// The character's fields the run reads: the held actions, the shot origin, the camera view.
constexpr uint32_t k_held = 0xB0C, k_shot_origin = 0xBA0, k_view = 0xA54, k_view_quat = 0x14C;

constexpr float k_start[3] = {0.0f, 0.0f, -40.0f};
constexpr float k_heading = static_cast<float>(std::numbers::pi / 4);
constexpr float k_south = -200.0f, k_north = 200.0f, k_west = -200.0f, k_east = 200.0f;

struct Run {
    std::string report;
    uint32_t character = 0;
    uint32_t floor_tri = 0;
    std::set<uint32_t> shots;
    std::atomic<int> frame{0};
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
    if (channel != 0) return false;
    const int f = g_run.frame.load();
    *x = *y = 0.0f;
    *buttons = 0;
    if (f >= k_fire_from && f < k_fire_from + k_fire_frames) *buttons = k_button_z;
    if (f >= k_r_at && f < k_r_at + k_r_frames) *buttons = k_button_r;
    return true;
}
void poll() {}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel == 0 ? 1 : 0; }

// ---- world start-up -------------------------------------------------------------------------

void write_character_data(uint8_t* rdram) {
    const std::pair<uint32_t, float> constants[] = {
        {0x800A815C, 1.0f / 640.0f}, {0x800A8184, 1.0f / 80.0f}, {0x800A8194, -80.0f}, {0x800A8198, 80.0f},
        {0x800A819C, 1.0f}, {0x800A8190, 1.0f},
        {0x800A8300, 1.0f}, {0x800A8304, 1.0f}, {0x800A8308, 1.0f}, {0x800A8310, 1.0f}, {0x800A8330, 1.0f},
        {0x800A83F4, 1.0f}, {0x800A83F8, 1.0f}, {0x800A83FC, 1.0f}, {0x800A8400, 1.0f}, {0x800A8404, 1.0f},
        {0x800A8408, 1.0f}, {0x800A840C, 1.0f}, {0x800A8410, -1.0f}, {0x800A8414, 1.0f},
        {0x800A82C8, 1.0f}, {0x800A82CC, 0.0f}, {0x800A7A94, 1.0f}, {0x800A86A0, 0.5f}, {0x800A86A4, 1.0f},
        {0x800ADA58, 1000.0f},
    };
    for (const auto& [address, value] : constants) write_f32(rdram, address, value);
    weapon_package::write_weapon_data(rdram);
    const float on_foot[8] = {0.125f, 0.5f, 0.0625f, 0.125f, 0.5f, 0.0625f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 8; ++i) write_f32(rdram, 0x800ADB54 + 4 * i, on_foot[i]);
    for (uint32_t i = 0; i < 6; ++i) write_f32(rdram, 0x800ADBC0 + 4 * i, 1.0f);
    const uint32_t bindings[] = {k_button_z, k_fire_bit, k_button_r, k_next_bit, 0};
    for (uint32_t i = 0; i < 5; ++i) write_u32(rdram, k_binding_table + 4 * i, bindings[i]);
}

void set_up_moves(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(120);
    write_u32(rdram, table, k_foot_class);
    write_u32(rdram, table + 4, k_foot_flags);
    for (uint32_t response : {8u, 12u, 16u}) write_u32(rdram, table + response, 1);
    write_f32(rdram, table + 0x14, -0.25f);
    write_f32(rdram, table + 0x1C, 1.0f);
    write_u32(rdram, table + 40, k_object_class);
    write_u32(rdram, table + 44, k_object_flags);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    write_f32(rdram, 0x800A9D84, 0.5f);
    write_u32(rdram, k_hook_list, k_region_path_hook);
    write_u32(rdram, k_hook_list + 4, 0);
    const uint32_t row = k_state_table + k_row_size * static_cast<uint32_t>(k_stand);
    for (uint32_t i = 0; i < k_row_size; i += 4) write_u32(rdram, row + i, 0);
    write_u32(rdram, row + 0x04, k_hook_stand);
    write_u32(rdram, row + 0x08, k_foot_class);
    write_u16(rdram, row + 0x14, static_cast<uint16_t>(k_state_ready));  // the weapon's rest state
}

void place_character(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    kalvo::write_u8(rdram, game::match::multiplayer, 0);
    const uint32_t entry = game::match::setup_entries;
    kalvo::write_u8(rdram, entry + 0, 1);
    kalvo::write_u8(rdram, entry + 1, 1);
    kalvo::write_u8(rdram, entry + 2, 0);
    kalvo::write_u8(rdram, entry + 3, 0);
    fh_test::camera_data::write(rdram);
    game::kernel::call(game::cam_manager_init, rdram, ctx, {k_cameras, 1});
    game::kernel::call(game::char_pool_init, rdram, ctx, {k_pool, 1});
    const uint32_t c = read_u32(rdram, k_pool + cp::used_head);
    g_run.character = c;
    const uint32_t cls = level.alloc(0x40);
    write_f32(rdram, cls + 0x1C, 1.0f);
    write_f32(rdram, cls + 0x30, 1.5f);
    kalvo::write_u8(rdram, c, 1);
    write_u32(rdram, c + ac::class_record, cls);
    write_u32(rdram, c + ac::flags, read_u32(rdram, c + ac::flags) | 0x8000 | 0x100000 | ac::model_ready);
    level.set_floats(c + ac::scale, {1, 1, 1});
    for (uint32_t q : {ac::extra_rotation, ac::body_tilt, ac::floor_tilt}) level.set_f32(c + q + 12, 1.0f);
    level.set_floats(c + ac::position, {k_start[0], k_start[1], k_start[2]});
    write_u32(rdram, c + ac::floor_tri, g_run.floor_tri);
    write_f32(rdram, c + ac::heading, k_heading);
    write_u16(rdram, c + ch::health, 100);
    write_u32(rdram, c + ch::anim_id, 1);
    for (uint32_t w : {k_weapon, k_next}) {
        kalvo::write_u8(rdram, c + ch::owned + w, 1);
        write_u16(rdram, c + ch::ammo + 2 * w, static_cast<uint16_t>(k_ammo));
    }
    for (uint32_t a : {ch::weapon_actor, ch::third_person}) write_u32(rdram, c + a + 0x1CC, c);
    // What the spawn gives the body and the first-person weapon actor: the
    // character's flags, and the transform that places the weapon in the camera.
    write_u32(rdram, c + ac::flags, read_u32(rdram, c + ac::flags) | ac::character_body);
    const uint32_t wa = c + ch::weapon_actor;
    write_u32(rdram, wa + ac::flags, read_u32(rdram, wa + ac::flags) | ac::character_plain);
    write_u32(rdram, wa + ac::behaviour + bh::transform_hook, 0x00222F80);
    write_u16(rdram, c + ch::weapon, 0);
    write_u16(rdram, c + ch::half_b9c, static_cast<uint16_t>(k_weapon));
    game::kernel::call(game::player_set_state, rdram, ctx, {c, c, static_cast<uint32_t>(k_stand)});
    const uint32_t a = c + ch::weapon_actor;
    kalvo::write_u8(rdram, a + ac::behaviour + bh::state, 0xFF);
    game::kernel::call(game::weapon_actor_init, rdram, ctx, {a, a + ac::behaviour});
    preload(rdram, ctx, a);
}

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
    level.u32_ids(wr::effect_ids, {});
    level.separate_table(wr::table_3c, wr::table_base_3c, 0, {0});
    std::vector<std::array<float, 4>> vertices;
    for (float x : {k_west, k_east})
        for (float z : {k_south, k_north}) vertices.push_back({x, 0.0f, z, 0.0f});
    fh_test::LevelBuilder::MeshTri west, east;
    west.v = {0, 1, 3};
    west.adjacent = {-1, -1, 1};
    east.v = {0, 3, 2};
    east.adjacent = {0, -1, -1};
    west.parameter = east.parameter = 0xFFFFFFFF;
    level.mesh(1, vertices, {west, east}, {{k_west, k_south, k_east, k_north, 6}});
    write_f32(rdram, level.surface(0) + 0x30, 1.0f);
    // The region's far distance and field of view: the camera's range around the
    // eye, where objects live, comes from them.
    write_f32(rdram, level.surface(0) + 0x10, 1000.0f);
    write_f32(rdram, level.surface(0) + 0x14, 60.0f);
    // The start, x = 0, z = -40, lies east of the diagonal: the second triangle.
    g_run.floor_tri = level.tri(1);

    set_up_moves(rdram, ctx, level);
    weapons(rdram, level, {k_weapon, k_next});
    shot_definitions(rdram, ctx, level);
    place_character(rdram, ctx, level);
    say("body %08X\n", g_run.character);
}

void play_retrace(uint8_t*, kalvo_context*) {}

void say_floats(uint8_t* rdram, uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) say(" %.9g", read_f32(rdram, at + 4 * i));
}

// The play mode's frame: a steady frame time, the world pass, then the report
// of the weapon actor, the character's weapons and every live shot.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (g_run.done || kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play)
        return;
    const uint32_t c = g_run.character, a = c + ch::weapon_actor;
    write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    const int f = g_run.frame.load();
    say("%d weapon state %d current %d requested %d ammo %d held %X table %08X\n", f,
        kalvo::read_s8(rdram, a + ac::behaviour + bh::state), read_s16(rdram, c + ch::weapon),
        read_s16(rdram, c + ch::half_b9c), read_s16(rdram, c + ch::ammo + 2 * k_weapon), read_u32(rdram, c + k_held),
        read_u32(rdram, a + ac::behaviour + bh::state_table));
    namespace obj = game::objects::obj;
    for (uint32_t o = read_u32(rdram, k_manager + k_first_list); o != 0; o = read_u32(rdram, o + obj::next)) {
        if ((read_u32(rdram, o + obj::flags) & game::objects::flag::live) == 0 ||
            read_u16(rdram, o + obj::kind) != k_shot)
            continue;
        say("%d shot %08X source %08X pos", f, o, read_u32(rdram, o + obj::source));
        say_floats(rdram, o + obj::position, 3);
        say(" v");
        say_floats(rdram, o + obj::velocity, 3);
        say(" launch");
        say_floats(rdram, o + obj::launch, 3);
        say("\n");
    }
    if (g_run.frame.fetch_add(1) + 1 == k_frames) g_run.done = true;
}

// The real shot goes on unchanged; the run notes what it starts from: the shot
// origin the event left, the weapon actor's world matrix the event point came
// through, and the camera's orientation the aim is taken from.
void note_fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = g_run.character, view = read_u32(rdram, c + k_view);
    say("%d fire origin", g_run.frame.load());
    say_floats(rdram, c + k_shot_origin, 3);
    say(" matrix");
    say_floats(rdram, c + ch::weapon_actor + ac::world_matrix, 16);
    say(" view");
    say_floats(rdram, view + k_view_quat, 4);
    say("\n");
    fh_test::call_real("game::player_fire_weapon", rdram, ctx);
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::start_with_play_mode(
        rdram, ctx, {k_enter, k_retrace, k_draw, character_run::enter_play_mode, play_retrace, play_draw});
}

[[noreturn]] void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    fakes.fake("player_fire_weapon").then(note_fire);
    for (const char* name : {"levelflow_is_active", "levelflow_in_window"}) fakes.fake(name).returns(0);
    for (const char* name : {"coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop",
                             "cam_fade_from_black", "snd_play_flat", "hud_msg_post"})
        fakes.fake(name);
    fakes.fake("snd_play").returns(0);
    fakes.fake("slot_find_by_id").returns(0);
    fakes.fake("slot_key").returns(0xFFFFFFFF);
    fakes.fake("slot_key_word").returns(0);
    character_run::run_play_and_report(
        k_enter, k_retrace, k_draw, entry, vornic::InputHooks{poll, read_pad, rumble, device_info},
        [] { return g_run.done.load(); }, "weapon_run", "report", g_run.report, {{k_package_rom, package().image()}});
}

// ---- the parent's side ------------------------------------------------------------------------

struct Frame {
    int state = -1, current = -1, requested = -1, ammo = 0;
    uint32_t held = 0, table = 0;
};
struct Report {
    uint32_t body = 0;
    std::map<int, Frame> frames;
    std::vector<Fire> fires;
    std::map<uint32_t, Shot> shots;
};

Report parse(const std::string& text) {
    Report r;
    std::istringstream in(text.substr(text.find("report:\n")));
    std::string line;
    while (std::getline(in, line)) {
        if (std::sscanf(line.c_str(), "body %X", &r.body) == 1) continue;
        int f = 0;
        char word[16];
        if (std::sscanf(line.c_str(), "%d %15s", &f, word) != 2) continue;
        const std::string w = word;
        if (w == "weapon") {
            Frame s;
            if (std::sscanf(line.c_str(), "%*d weapon state %d current %d requested %d ammo %d held %X table %X",
                            &s.state, &s.current, &s.requested, &s.ammo, &s.held, &s.table) == 6)
                r.frames[f] = s;
        } else {
            read_fire_or_shot(line, r.fires, r.shots);
        }
    }
    return r;
}

// The frames, in order, whose report passes the test.
template <typename Test>
std::vector<int> frames_where(const Report& r, Test test) {
    std::vector<int> out;
    for (const auto& [f, s] : r.frames)
        if (test(s)) out.push_back(f);
    return out;
}

TEST(CharacterWeaponRun, HeldFireShootsOncePerCooldownAndTheNextWeaponFollowsThePutAway) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string text;
    EXPECT_EXIT(run_child(), ExitedWithCode(0), ::testing::Truly([&text](const std::string& s) {
                    text = s;
                    return true;
                }));
    ASSERT_NE(text.find("report:\n"), std::string::npos) << text.substr(0, 4000);
    const Report r = parse(text);
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(k_frames)) << text.substr(0, 4000);
    for (int f = 0; f < k_frames; ++f) ASSERT_EQ(r.frames.count(f), 1u) << f;

    // The pad's script reached the character through the real controller path:
    // the fire action held in one unbroken run as long as Z was down, then R.
    // The game's controller thread reads the pads on its own schedule, so on a
    // busy machine a frame can see the script's previous frame: either end of a
    // hold may move by a frame or two, and what follows is counted from the
    // hold the game saw.
    const std::vector<int> held = frames_where(r, [](const Frame& s) { return (s.held & k_fire_bit) != 0; });
    ASSERT_FALSE(held.empty());
    ASSERT_NEAR(static_cast<int>(held.size()), k_fire_frames, 2);
    ASSERT_EQ(held.back() - held.front() + 1, static_cast<int>(held.size())) << "one unbroken hold";
    const std::vector<int> next_held = frames_where(r, [](const Frame& s) { return (s.held & k_next_bit) != 0; });
    ASSERT_FALSE(next_held.empty());
    ASSERT_EQ(next_held.back() - next_held.front() + 1, static_cast<int>(next_held.size())) << "one press of R";

    // The shots: one fire per shot, each shot a new object of the real pool,
    // owned by the character's body and first seen in its fire's frame.
    ASSERT_NE(r.body, 0u);
    ASSERT_FALSE(r.fires.empty());
    ASSERT_EQ(r.shots.size(), r.fires.size());
    std::vector<const Shot*> shots;
    for (const auto& [id, s] : r.shots) shots.push_back(&s);
    std::sort(shots.begin(), shots.end(),
              [](const Shot* a, const Shot* b) { return a->seen.front().frame < b->seen.front().frame; });
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i]->seen.front().frame, r.fires[i].frame) << "shot " << i;
        EXPECT_EQ(shots[i]->source, r.body) << "shot " << i;
    }

    // The cooldown, not the fire row's own length (the animation played
    // through), spaces them.
    static_assert(k_interval * k_cooldown_factor > k_anim_frames + 1,
                  "the cooldown, not the row, must space the shots");
    expect_fires_one_cooldown_apart(r.frames, r.fires, held);

    // The ammunition: down by one in each shot's frame, nowhere else.
    for (int f = 0; f < k_frames; ++f) EXPECT_EQ(r.frames.at(f).ammo, ammo_after_fires(k_ammo, r.fires, f)) << "frame " << f;

    // Each shot: its event point through the weapon actor's matrix is the shot
    // origin; it starts there (no wall in the way), with the definition's speed
    // along the aim (the camera's orientation turned by the fixed half-angle),
    // and flies straight on (no gravity, no drag): position n frames on = start
    // + n v, in double.
    const Vec point{k_muzzle[0], k_muzzle[2], k_muzzle[1]};  // the event's second and third floats swapped
    const std::array<double, 4> turn{0.0, std::sin(static_cast<double>(k_aim_turn)), 0.0,
                                     std::cos(static_cast<double>(k_aim_turn))};
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE("shot " + std::to_string(i));
        const Fire& fire = r.fires[i];
        const Sighting& first = shots[i]->seen.front();
        for (int k = 0; k < 3; ++k) {
            const double expected = point[0] * fire.matrix[k] + point[1] * fire.matrix[4 + k] +
                                    point[2] * fire.matrix[8 + k] + fire.matrix[12 + k];
            EXPECT_NEAR(fire.origin[k], expected, 1e-4) << k;
            EXPECT_EQ(first.launch[k], fire.origin[k]) << k;
            EXPECT_EQ(first.p[k], fire.origin[k]) << k;
        }
        const Vec aim = rotate(product(fire.view, turn), {0.0, 0.0, 1.0});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.v[k], k_shot_speed * aim[k], 1e-6) << k;
        for (const Sighting& s : shots[i]->seen) {
            const double n = s.frame - first.frame;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(s.p[k], first.launch[k] + n * first.v[k], 1e-3) << "frame " << s.frame;
                EXPECT_EQ(s.v[k], first.v[k]) << "frame " << s.frame;
            }
        }
        EXPECT_EQ(shots[i]->seen.back().frame, k_frames - 1) << "still flying at the end";
        EXPECT_EQ(static_cast<int>(shots[i]->seen.size()), k_frames - first.frame) << "seen every frame";
    }
    // The aim is the camera's, not the body's heading: the fixed half-angle turns it.
    const Vec body_aim{std::sin(static_cast<double>(k_heading)), 0.0, std::cos(static_cast<double>(k_heading))};
    EXPECT_GT(std::abs(shots.front()->seen.front().v[0] - k_shot_speed * body_aim[0]), 1e-3);

    // The change: R asks for weapon 5 the frame after it is seen held, as the
    // fire started the frame after Z; weapon 2 is put away (state 1) and stays
    // current until the put-away row has played the same animation through, as
    // long as a fire row lasts; then 5 comes out (state 0) with its own table.
    const int asked = frames_where(r, [](const Frame& s) { return s.requested == k_next; }).front();
    EXPECT_EQ(asked, next_held.front() + 1);
    const std::vector<int> away = frames_where(r, [](const Frame& s) { return s.state == k_state_away; });
    ASSERT_FALSE(away.empty());
    EXPECT_GE(away.front(), asked);
    EXPECT_EQ(away.back() - away.front() + 1, static_cast<int>(away.size())) << "one put-away";
    const std::vector<int> fire_row = frames_where(r, [&](const Frame& s) { return s.state == k_state_fire; });
    int first_row = 1;
    while (first_row < static_cast<int>(fire_row.size()) && fire_row[first_row] == fire_row[first_row - 1] + 1)
        ++first_row;
    EXPECT_EQ(static_cast<int>(away.size()), first_row) << "the put-away row plays the animation through once";
    EXPECT_GE(static_cast<int>(away.size()), k_anim_frames);
    for (int f : away) EXPECT_EQ(r.frames.at(f).current, k_weapon) << f;
    const int changed = frames_where(r, [](const Frame& s) { return s.current == k_next; }).front();
    EXPECT_EQ(changed, away.back() + 1);
    EXPECT_EQ(r.frames.at(changed).state, k_state_out);
    EXPECT_NE(r.frames.at(changed).table, r.frames.at(away.front()).table) << "weapon 5's own table";
    for (int f = changed; f < k_frames; ++f) EXPECT_EQ(r.frames.at(f).current, k_next) << f;
}

}  // namespace
}  // namespace weapon_run_test
