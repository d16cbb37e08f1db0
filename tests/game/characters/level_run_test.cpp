// One player's level end to end on the real runtime and kernel: start_runtime in
// a child process boots a test cartridge whose first mode hands over at once to
// the play mode, whose handlers are the test's own. At world start-up the
// player-level kit lays out the level (the floor, a step, a deadly floor past
// x = 40, the wall at z = -60), builds the pool, spawns the character from a
// spawn record and starts the level. The pad's script, by game frame: idle,
// the stick up (walk to the wall, which stops the walk), the stick right (a
// turn), A (a jump), Z held, the stick down (walk back, up the step and onto
// the deadly floor), then idle until the test mode's respawn. The player holds
// weapon 0 with ammunition, laid out as the weapon run's set-up does (the kind
// package in the cartridge, the shot in the object pool). Every frame the
// play mode keeps the frame time steady and runs the world pass; the child
// reports the input block the character's update reads, then its state,
// health, heading, place, speeds and the floor under it, the HUD's sprites
// drawn, the weapon's state and ammunition, every live shot, and for each fire
// what the shot starts from (the real fire goes on unchanged). The parent
// integrates the movement in double from the reported inputs and checks the
// character and the HUD against it, and the shots of the Z hold.
//
// The level has furniture in a cell of its grid, streamed and built by the
// game's own code: a red scenery wall along the floor's south edge and a green
// prop before it, beside the walk to the wall; the weapon's model is blue.
//
// The second run goes through the program's start-up with the real renderer
// glue on the CPU Vulkan driver (the renderer's stand-in microcode written where
// the kernel's frame task names it): the faked sprites paint rectangles of a
// colour per image, and once the frames are done and the death's red flash has
// faded the game window is watched until the HUD's health icon (painted only
// in the frames built from then on) shows at the place the HUD computed and
// the air's colour above the horizon; then the wall, the prop and the
// weapon's view model must show their colours where the view's projection
// puts them.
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
#include <cstdlib>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "input/input.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "rendering/data.h"
#include "world/collision/collision.h"
#include "vi/vi.h"
#include "window/window.h"
#include "world/world.h"
#include "level_scenery.h"
#include "play_run.h"
#include "support/camera_data.h"
#include "weapon_package.h"
#include "support/collision_kit.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/player_level.h"
#include "support/program_start.h"
#include "support/window_pixels.h"

namespace level_run_test {
namespace {

using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using ::testing::ExitedWithCode;
namespace ch = game::character;
namespace ac = game::actor;
namespace pl = fh_test::player_level;
namespace wp = weapon_package;

constexpr uint32_t k_enter = 0x81F00000, k_retrace = 0x81F00010, k_draw = 0x81F00020;
constexpr uint32_t k_pool = game::char_pool::header;
constexpr uint32_t k_image_health = 500;
constexpr uint32_t k_video_mode = 0x80AF0000;
// The weapon the player holds, its ammunition at the start.
constexpr int16_t k_ammo = 30;
// The character's fields the fire starts from: the shot origin and, in the
// view, the camera's orientation.
constexpr uint32_t k_shot_origin = 0xBA0, k_view_quat = 0x14C;

// The floor triangle under the prop.
uint16_t prop_tri() {
    return static_cast<uint16_t>(pl::tri_under(level_scenery::k_prop_at[0], level_scenery::k_prop_at[2]));
}

// The cartridge's data of both runs: the weapon's kind package, the furniture's
// models and cell.
character_run::RomData level_rom() {
    character_run::RomData data{{wp::k_package_rom, wp::package().image()}};
    for (auto& piece : level_scenery::rom_data(wp::k_package_rom, wp::package().size(), prop_tri())) data.push_back(piece);
    return data;
}

// The pad's script, by game frame.
constexpr int k_idle_until = 10, k_up_until = 40, k_right_until = 50, k_a_until = 53, k_z_from = 70, k_z_until = 90,
              k_down_until = 130, k_respawn_at = 140, k_frames = 150;

struct Run {
    bool rendered = false;  // the real renderer: the picture of the last frame is probed
    // Set on the game thread once the picture holds still (the frames done, the
    // flash over); from the next frame on the health icon is painted.
    bool watching = false;
    std::string report;
    pl::Level level;
    std::vector<std::string> events;
    std::atomic<int> frame{0};
    std::atomic<bool> done{false};
};
Run g_run;

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_run.report += line;
}

// The script as the pad plays it: the host's pad script in its frame-counted
// form over the play frames. The game reads the pad on its own schedule and
// may build frames without a read (on a busy machine, several after a stall);
// a pad that answered each read by the play frame alone could then show a
// three-frame press to the game in only one frame. The script holds each entry
// for at least its own number of frames, and what comes late delays the rest.
fh::PadScript& pad_script() {
    static fh::PadScript script(
        {{k_idle_until, {0, 0.0f, 1.0f}},
         {k_up_until, {0, 1.0f, 0.0f}},
         {k_right_until, {pl::button_a, 0.0f, 0.0f}},
         {k_a_until, {}},
         {k_z_from, {pl::button_z, 0.0f, 0.0f}},
         {k_z_until, {0, 0.0f, -1.0f}},
         {k_down_until, {}}},
        fh::PadScriptClock::frames);
    return script;
}

bool read_pad(int channel, uint16_t* buttons, float* x, float* y) {
    if (channel != 0) return false;
    const fh::PadScriptEntry* entry = pad_script().active(0, static_cast<uint32_t>(g_run.frame.load()));
    const fh::PadState pad = entry != nullptr ? entry->pad : fh::PadState{};
    *buttons = pad.buttons;
    *x = pad.x;
    *y = pad.y;
    return true;
}
void poll() {}
void rumble(int, bool) {}
uint64_t device_info(int channel) { return channel == 0 ? 1 : 0; }

void play_retrace(uint8_t*, kalvo_context*) {}
void watch_picture();


int tri_index(uint32_t tri) { return tri < g_run.level.tri0 ? -1 : static_cast<int>((tri - g_run.level.tri0) / 32); }

void say_floats(uint8_t* rdram, uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) say(" %.9g", read_f32(rdram, at + 4 * i));
}

// The weapon's state and ammunition, and every live shot.
void say_weapon(uint8_t* rdram, int frame) {
    const uint32_t c = g_run.level.character, a = c + ch::weapon_actor;
    say("%d weapon state %d current %d ammo %d held %X\n", frame,
        kalvo::read_s8(rdram, a + ac::behaviour + game::behaviour::state), read_s16(rdram, c + ch::weapon),
        read_s16(rdram, c + ch::ammo), read_u32(rdram, c + 0xB0C));
    namespace obj = game::objects::obj;
    for (uint32_t o = read_u32(rdram, wp::k_manager + wp::k_first_list); o != 0; o = read_u32(rdram, o + obj::next)) {
        if ((read_u32(rdram, o + obj::flags) & game::objects::flag::live) == 0 ||
            read_u16(rdram, o + obj::kind) != wp::k_shot)
            continue;
        say("%d shot %08X source %08X pos", frame, o, read_u32(rdram, o + obj::source));
        say_floats(rdram, o + obj::position, 3);
        say(" v");
        say_floats(rdram, o + obj::velocity, 3);
        say(" launch");
        say_floats(rdram, o + obj::launch, 3);
        say("\n");
    }
}

// The real fire goes on unchanged; the run notes what it starts from: the shot
// origin the event left, the weapon actor's world matrix the event point came
// through, and the camera's orientation the aim is taken from.
void note_fire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = g_run.level.character, view = read_u32(rdram, c + ch::view);
    say("%d fire origin", g_run.frame.load());
    say_floats(rdram, c + k_shot_origin, 3);
    say(" matrix");
    say_floats(rdram, c + ch::weapon_actor + ac::world_matrix, 16);
    say(" view");
    say_floats(rdram, view + k_view_quat, 4);
    say("\n");
    fh_test::call_real("game::player_fire_weapon", rdram, ctx);
}

// The player's arms: the weapons and the shot and weapon 0's ammunition; once
// the level has started (the spawn has set the weapon actor up afresh), the
// weapon actor with weapon 0's state table and its model and animation loaded.
pl::Level build_level(uint8_t* rdram, kalvo_context* ctx) {
    pl::Hooks hooks;
    hooks.before_spawn = [rdram, ctx](fh_test::LevelBuilder& level, uint32_t character) {
        wp::write_weapon_data(rdram);
        wp::weapons(rdram, level, {0});
        wp::shot_definitions(rdram, ctx, level);
        kalvo::write_u16(rdram, character + ch::ammo, static_cast<uint16_t>(k_ammo));
        // The furniture: the wall and the prop in a cell of the level's grid.
        level_scenery::lay_out(rdram, level, wp::k_package_rom, wp::package().size(), prop_tri());
    };
    hooks.after_start = [rdram, ctx](fh_test::LevelBuilder&, uint32_t character) {
        // The weapon actor, the character's, takes weapon 0's table as a change
        // of weapon does, from none to the requested weapon 0, and brings it out.
        const uint32_t a = character + ch::weapon_actor;
        kalvo::write_u32(rdram, a + ac::behaviour + game::behaviour::owner, character);
        kalvo::write_u16(rdram, character + ch::weapon, 0xFFFF);
        kalvo::write_u8(rdram, a + ac::behaviour + game::behaviour::state, 0xFF);
        game::kernel::call(game::weapon_actor_init, rdram, ctx, {a, a + ac::behaviour});
        wp::preload(rdram, ctx, a);
    };
    const pl::Level level = pl::build(rdram, ctx, hooks);
    say("body %08X\n", level.character);
    return level;
}

// The play mode's frame: the respawn when due, a steady frame time, the world
// pass, the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = static_cast<uint32_t>(ctx->r4);
    if (kalvo::read_s32(rdram, state + game::kernel::state::current_mode) != game::kernel::mode_play) return;
    if (g_run.done) {
        // The picture holds still for the probes: the pad rests and the
        // character stands where the last frame left it.
        if (g_run.rendered) {
            write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
            game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
            // The deadly floor's last blow flashed the view red; the flash fades
            // over the frames after the respawn, and the probes wait until it is over.
            const uint32_t view = read_u32(rdram, g_run.level.character + ch::view);
            if (view == 0 || read_u32(rdram, view + game::camera_view_field::flash_state) == 0) watch_picture();
        }
        return;
    }
    const uint32_t c = g_run.level.character;
    const int frame = g_run.frame.load();
    write_f32(rdram, game::math_data::frame_time_factor, 1.0f);
    if (frame == k_respawn_at) game::kernel::call(game::char_pool_respawn_all, rdram, ctx, {k_pool});
    say("%d in turn %.9g forward %.9g held %X pressed %X\n", frame, read_f32(rdram, c + ch::turn),
        read_f32(rdram, c + 0xB04), read_u32(rdram, c + 0xB0C), read_u32(rdram, c + ch::pressed_actions));
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    const float x = read_f32(rdram, c + ac::position), y = read_f32(rdram, c + ac::position + 4);
    const float z = read_f32(rdram, c + ac::position + 8);
    game::kernel::call(game::floor_height_at, rdram, ctx, {read_u32(rdram, c + ac::floor_tri), fb(x), fb(z)});
    const float floor = ctx->f0.fl;
    say("%d out state %d health %d heading %.9g pos %.9g %.9g %.9g vy %.9g speed %.9g floor %.9g tri %d\n", frame,
        read_s16(rdram, c + ch::state), read_s16(rdram, c + ch::health), read_f32(rdram, c + ac::heading), x, y, z,
        read_f32(rdram, c + ac::velocity + 4), read_f32(rdram, c + ch::forward_speed), floor,
        tri_index(read_u32(rdram, c + ac::floor_tri)));
    for (const std::string& event : g_run.events) say("%d %s\n", frame, event.c_str());
    g_run.events.clear();
    say_weapon(rdram, frame);
    if (g_run.frame.fetch_add(1) + 1 == k_frames) g_run.done = true;
}

// ---- the picture ----

// The colour each faked sprite paints its rectangle in, by image.
struct Paint {
    uint32_t image;
    uint8_t r, g, b;
};
constexpr Paint k_paints[] = {{k_image_health, 255, 255, 0}, {502, 0, 255, 255}, {950, 255, 0, 255}};
constexpr int k_sprite_size = 16;
const Paint* paint_of(uint32_t image) {
    for (const Paint& p : k_paints)
        if (p.image == image) return &p;
    return nullptr;
}

// A probe of the last picture: a place in the game's 320 x 240 screen.
struct Probe {
    const char* name;
    double x, y;
};

// Where a point of the world lands in the last picture. Its view: the
// character back at the start point after the respawn, at yaw 0, so facing -z
// (the wall) with x to its right; the kit's floor surfaces give the view no eye
// level, so the eye is the start point itself. The main projection: the view's
// field of view across the screen's width at the screen's aspect, x further
// scaled by the projection's own x scale.
struct ScreenPoint {
    double x, y;
};
ScreenPoint in_last_picture(const std::array<double, 3>& world) {
    const double half = 0.5 * pl::view_fov * std::numbers::pi / 180.0;
    const double aspect = static_cast<double>(pl::screen_width) / pl::screen_height;
    const double cot_x = fh_test::camera_data::scale_entry / std::tan(half), cot_y = aspect / std::tan(half);
    const double x = world[0] - pl::start[0], y = world[1] - pl::start[1], depth = pl::start[2] - world[2];
    const double hw = pl::screen_width / 2.0, hh = pl::screen_height / 2.0;
    return {hw + cot_x * x / depth * hw, hh - cot_y * y / depth * hh};
}

// The probes: the health icon's middle; the air above the wall, halfway from
// the screen's top to the wall's top edge, in the view's centre column; the
// wall in that column at half its height (the eye level is the wall's foot);
// the prop's middle; the middle of the weapon's square that faces the eye,
// which the weapon's view placement puts at the scaled offset before the eye
// (the view's axes are the world's at yaw 0).
std::vector<Probe> probes() {
    namespace ls = level_scenery;
    const double hx = pl::health_x + pl::split_health_x, hy = pl::health_y + pl::screen_height;
    const ScreenPoint wall_top = in_last_picture({pl::start[0], ls::k_wall_top, ls::k_wall_z});
    const ScreenPoint wall = in_last_picture({pl::start[0], ls::k_wall_top / 2.0, ls::k_wall_z});
    const ScreenPoint prop = in_last_picture({ls::k_prop_at[0], ls::k_prop_top / 2.0, ls::k_prop_at[2]});
    std::array<double, 3> held{};
    for (size_t i = 0; i < 3; ++i) held[i] = pl::start[i] + wp::k_weapon_offset[i] * wp::k_weapon_offset_factor;
    const ScreenPoint weapon = in_last_picture(held);
    return {{"health", hx + k_sprite_size / 2.0, hy + k_sprite_size / 2.0},
            {"sky", wall_top.x, wall_top.y / 2.0},
            {"wall", wall.x, wall.y},
            {"prop", prop.x, prop.y},
            {"weapon", weapon.x, weapon.y}};
}

// The air's colour as the view's clear shows it: each channel cut to five bits
// and widened again.
fh_test::WindowPixel sky_shown() {
    const auto widen = [](uint8_t c) { return static_cast<uint8_t>(((c >> 3) << 3) | (c >> 5)); };
    return {widen(pl::sky_colour[0]), widen(pl::sky_colour[1]), widen(pl::sky_colour[2])};
}

// The window's pixel under a place of the game's screen: the picture fills
// the window's height at the screen's aspect, centred.
fh_test::WindowPixel pixel_at(const std::vector<fh_test::WindowPixel>& pixels, int width, int height, double x, double y) {
    const double scale = static_cast<double>(height) / pl::screen_height;
    const double left = (width - scale * pl::screen_width) / 2.0;
    const int px = std::clamp(static_cast<int>(left + x * scale), 0, width - 1);
    const int py = std::clamp(static_cast<int>(y * scale), 0, height - 1);
    return pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
}

// Once the run's frames are done: a thread of its own watches the game window
// until the picture holds the HUD's health icon, reports every probe's colour
// and asks the window loop to quit.
void watch_picture() {
    if (g_run.watching) return;
    g_run.watching = true;
    std::fprintf(stderr, "report:\n%s--\n", g_run.report.c_str());
    const uint64_t handle = fh_test::x11_window_id(fh::game_window.load());
    std::thread([handle] {
        void* display = fh_test::open_x_display();
        std::string seen;
        const auto look = [&seen](const std::vector<fh_test::WindowPixel>& pixels, int width, int height) {
            seen.clear();
            for (const Probe& p : probes()) {
                const fh_test::WindowPixel c = pixel_at(pixels, width, height, p.x, p.y);
                char line[96];
                std::snprintf(line, sizeof line, "[test] probe %s %u %u %u\n", p.name, c.r, c.g, c.b);
                seen += line;
            }
            const fh_test::WindowPixel icon = pixel_at(pixels, width, height, probes()[0].x, probes()[0].y);
            const fh_test::WindowPixel sky = pixel_at(pixels, width, height, probes()[1].x, probes()[1].y);
            const Paint& want = *paint_of(k_image_health);
            const fh_test::WindowPixel air = sky_shown();
            return icon.r == want.r && icon.g == want.g && icon.b == want.b && sky.r == air.r && sky.g == air.g &&
                   sky.b == air.b;
        };
        const bool shown = fh_test::redirect_window_on(display, handle) && fh_test::wait_for_window(handle, display, look);
        std::fprintf(stderr, "%s[test] picture %s\n", seen.c_str(), shown ? "shown" : "missing");
        fh_test::close_x_display(display);
        fh_test::push_quit_event();
    }).detach();
}

void entry(uint8_t* rdram, kalvo_context* ctx) {
    // Every frame of the rendered run waits for the CPU driver: more time than
    // the start-up kit's guard allows a hung run.
    if (g_run.rendered) alarm(600);
    fh_test::start_with_play_mode(
        rdram, ctx, {k_enter, k_retrace, k_draw, character_run::enter_play_mode, play_retrace, play_draw});
}

// The HUD's sprites: the image, its frame and its place.
void record_sprite(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t image = static_cast<uint32_t>(ctx->r4);
    char line[96];
    std::snprintf(line, sizeof line, "sprite %u frame %u at %d %d", image, static_cast<uint32_t>(ctx->r5),
                  static_cast<int32_t>(ctx->r6), static_cast<int32_t>(ctx->r7));
    g_run.events.emplace_back(line);
    const Paint* paint = paint_of(image);
    if (!g_run.rendered || paint == nullptr) return;
    // The window shows a frame's picture some time after the game built it, on
    // a busy machine many frames later; a picture from before the watch began
    // (the dead body's fall, its flash not yet drawn) shows the air at the top
    // and the wall elsewhere. Only the pictures built since the watch began show
    // the icon the watch waits for, so the probes read one of those.
    if (image == k_image_health && !g_run.watching) return;
    const Paint& p = *paint;
    const int32_t x = static_cast<int32_t>(ctx->r6), y = static_cast<int32_t>(ctx->r7);
    game::kernel::call(game::gfx2d_begin_fill, rdram, ctx, {});
    game::kernel::call_stacked(game::gfx2d_fill_rect, rdram, ctx,
                               {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x + k_sprite_size),
                                static_cast<uint32_t>(y + k_sprite_size), p.r, p.g, p.b, 255});
}

vornic::InputHooks pads() { return vornic::InputHooks{poll, read_pad, rumble, device_info}; }

void run_child(bool rendered) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_run.rendered = rendered;
    static fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) {
        fh_test::write_video_buffers(rdram);
        // The frame task's microcode: the renderer's stand-in, where the task names it.
        fh_test::write_game_stand_in_microcode(rdram, game::kernel::frame::ucode, game::kernel::frame::ucode_data);
        // The video mode the front end's set-up would choose: a 320-wide picture.
        fh_test::write_video_mode(rdram, k_video_mode, static_cast<uint32_t>(pl::screen_width));
        vornic::vi_set_mode(rdram, k_video_mode);
    });
    fakes.fake("world_init").then([](uint8_t* rdram, kalvo_context* ctx) { g_run.level = build_level(rdram, ctx); });
    fakes.fake("player_fire_weapon").then(note_fire);
    for (const char* name : {"coll_init_tables", "fx_system_init", "menu_list_init", "gfx2d_nop", "hud_post_kill_message",
                             "hud_radar_update", "hud_radar_draw", "screen_fade_reset"})
        fakes.fake(name);
    // The views fade in from black on the renderer, which shows them.
    if (!rendered) fakes.fake("cam_fade_from_black");
    fakes.fake("rand_next").returns(0);
    fakes.fake("snd_pick_variant").returns(0);
    fakes.fake("snd_play_voice_flat").returns(1);
    fakes.fake("snd_play").returns(0);
    fakes.fake("sprite_draw").then(record_sprite);
    for (const char* name : {"sprite_begin", "sprite_draw_scaled", "sprite_draw_number", "text_begin", "text_draw_string"})
        fakes.fake(name);

    if (!rendered)
        character_run::run_play_and_report(k_enter, k_retrace, k_draw, entry, pads(), [] { return g_run.done.load(); },
                                           "level_run", "report", g_run.report, level_rom());
    // The frame's static set-up lists: each only its end.
    const std::vector<uint8_t> end_only{0xDF, 0, 0, 0, 0, 0, 0, 0};
    character_run::RomData lists{
        {static_cast<uint32_t>(fh_test::data_image_offset(game::kernel::frame::setup_list_a)), end_only},
        {static_cast<uint32_t>(fh_test::data_image_offset(game::kernel::frame::setup_list_b)), end_only}};
    for (auto& piece : level_rom()) lists.push_back(piece);
    // The picture at the original resolution without anti-aliasing: the CPU
    // driver draws each frame in a fraction of the time.
    static fh_test::TempFolder data;
    {
        std::FILE* settings = std::fopen(data.file("settings.cfg").c_str(), "w");
        if (settings != nullptr) {
            std::fputs("resolution = 1x\nmsaa = 0\n", settings);
            std::fclose(settings);
        }
    }
    fh_test::ProgramStart start;
    start.entry = entry;
    start.image = character_run::play_cartridge("FERNHOLLOW TEST", k_enter, k_retrace, k_draw, lists);
    start.data_folder = data.path();
    start.configure = [](kalvo::RuntimeConfiguration& config) {
        config.renderer.create_render_context = fh_test::stand_in_renderer;
        config.input = pads();
    };
    fh_test::run_until_quit(start);
}

// ---- the parent's side ------------------------------------------------------------------------

struct Sprite {
    uint32_t image = 0, frame = 0;
    int x = 0, y = 0;
};
struct Frame {
    int frame = -1;
    double turn = 0, forward = 0;
    uint32_t held = 0, pressed = 0;
    int state = 0, health = 0, tri = -1;
    double heading = 0, x = 0, y = 0, z = 0, vy = 0, speed = 0, floor = 0;
    std::vector<Sprite> sprites;
};

std::vector<Frame> parse(const std::string& report) {
    std::vector<Frame> frames;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        Frame f;
        char word[16];
        if (std::sscanf(line.c_str(), "%d %15s", &f.frame, word) != 2) continue;
        const std::string w = word;
        if (w == "in") {
            std::sscanf(line.c_str(), "%d in turn %lf forward %lf held %X pressed %X", &f.frame, &f.turn, &f.forward,
                        &f.held, &f.pressed);
            frames.push_back(f);
            continue;
        }
        if (frames.empty() || frames.back().frame != f.frame) continue;
        Frame& g = frames.back();
        if (w == "out") {
            std::sscanf(line.c_str(),
                        "%d out state %d health %d heading %lf pos %lf %lf %lf vy %lf speed %lf floor %lf tri %d",
                        &g.frame, &g.state, &g.health, &g.heading, &g.x, &g.y, &g.z, &g.vy, &g.speed, &g.floor, &g.tri);
        } else if (w == "sprite") {
            Sprite s;
            std::sscanf(line.c_str(), "%d sprite %u frame %u at %d %d", &f.frame, &s.image, &s.frame, &s.x, &s.y);
            g.sprites.push_back(s);
        }
    }
    return frames;
}

// The speed along the heading: toward the input's share of the limit by the
// acceleration, else toward 0 by the deceleration (a frame time of 1).
double drive(double v, double input) {
    if (input != 0.0) {
        const double a = pl::accel * input, limit = std::fabs(input) * pl::limit;
        if (a > 0 && v >= limit) return v;
        if (a < 0 && v <= -limit) return v;
        const double next = v + a;
        return a < 0 ? std::max(next, -limit) : std::min(next, limit);
    }
    return v > 0 ? std::max(0.0, v - pl::decel) : std::min(0.0, v + pl::decel);
}

// The run's frames against the model: the walk to the wall and its stop, the
// turn, the jump, the walk up the step onto the deadly floor, the death, the
// respawn, and the HUD's health icon each frame.
void check_frames(const std::vector<Frame>& frames) {
    const double h = fh_test::collision_constant(0x800A9D78), dt = fh_test::collision_constant(0x800A9D6C);
    ASSERT_EQ(dt, 1.0) << "the model takes a time step of 1";

    // The model: the state, health, heading, place and speeds, integrated in
    // double from the inputs the character's update read.
    double heading = pl::start_yaw, x = pl::start[0], y = pl::start[1], z = pl::start[2], v = 0, vy = 0;
    int state = pl::st_stand, health = 100, shown_health = 100;
    double state_time = 0;
    bool grounded = true;
    std::vector<int> states{pl::st_stand};
    double peak = y, model_peak = y;
    int turn_frames = 0, last_turn = -1, wall_frames = 0, deaths = 0, died = -1, landed = -1;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.frame) + " state " + std::to_string(f.state));
        const auto enter = [&](int s) {
            state = s;
            state_time = 0;
        };
        if (f.frame == k_respawn_at) {
            // The test mode's respawn, before the frame's pass: back at the
            // level's start point, standing, at full health.
            x = pl::start[0], y = pl::start[1], z = pl::start[2], heading = pl::start_yaw;
            v = vy = 0;
            enter(pl::st_stand);
            health = 100;
            grounded = true;
        }
        state_time += 1.0;
        // A body alive on the deadly floor dies in this frame's update (its
        // state's hook and move still run).
        const bool dies = state != pl::st_dead && pl::tri_under(x, z) >= 4;
        const bool jump_pressed = (f.pressed & pl::jump_bit) != 0, jump_held = (f.held & pl::jump_bit) != 0;
        heading += f.turn;
        if (state == pl::st_stand) {
            if (jump_pressed && grounded) enter(pl::st_jump);
            else if (f.forward != 0.0) enter(pl::st_walk);
        } else if (state == pl::st_walk) {
            v = drive(v, f.forward);
            if (jump_pressed && grounded) enter(pl::st_jump);
            else if (v == 0.0) enter(pl::st_stand);
        } else if (state == pl::st_jump || state == pl::st_air) {
            if (state == pl::st_jump) {
                if (jump_held && state_time < pl::lift_time) vy = pl::lift_factor * pl::class_jump;
                else enter(pl::st_air);
            }
            v = drive(v, f.forward);
            if (vy <= 0.0 && grounded) {
                enter(pl::st_stand);
                landed = f.frame;
            }
        } else {
            v = 0.0;  // the death row's hook halts the body
        }
        if (dies) {
            enter(pl::st_dead);
            health = 0;
            ++deaths;
            died = f.frame;
        }
        // The move: the walk along the heading, stopped where it meets the
        // wall; the physics step; the floor under the start holding a living
        // body, a higher floor crossed onto lifting it.
        const double start_floor = pl::floor_at(x), start_y = y;
        const double along = heading + static_cast<double>(pl::walk_angle);
        double dx = v * std::sin(along), dz = v * std::cos(along);
        if (z + dz < pl::wall_z) {
            const double s = (pl::wall_z - z) / dz;
            dx *= s;
            dz = pl::wall_z - z;
            ++wall_frames;
        }
        x += dx;
        z += dz;
        const double target = y + (h * dt * pl::gravity + vy) * dt;
        vy += pl::gravity * dt;
        if (state != pl::st_dead && target <= start_floor) {
            y = start_floor;
            vy *= 1.0 - pl::friction;
            if (pl::floor_at(x) > y) y = pl::floor_at(x);
            if (y - start_y < pl::climb) vy = (y - start_y) / dt;
        } else {
            y = target;
        }
        grounded = state != pl::st_dead && y == pl::floor_at(x);

        if (states.back() != f.state) states.push_back(f.state);
        ASSERT_EQ(f.state, state);
        EXPECT_EQ(f.health, health);
        EXPECT_NEAR(f.heading, heading, 1e-5);
        EXPECT_NEAR(f.x, x, 1e-3);
        EXPECT_NEAR(f.y, y, 1e-3);
        EXPECT_NEAR(f.z, z, 1e-3);
        EXPECT_NEAR(f.speed, v, 1e-6);
        EXPECT_GE(f.z, pl::wall_z) << "never inside the wall";
        if (grounded) {
            EXPECT_EQ(f.y, f.floor) << "standing: on the floor under the body";
            EXPECT_EQ(f.y, pl::floor_at(f.x)) << "at the floor's or the step's height";
        } else if (state != pl::st_dead) {
            EXPECT_NEAR(f.vy, vy, 1e-6) << "in the air";
        }
        if (state == pl::st_jump || state == pl::st_air) {
            peak = std::max(peak, f.y);
            model_peak = std::max(model_peak, y);
        }
        if (f.turn != 0.0) {
            EXPECT_EQ(f.turn, static_cast<double>(pl::stick_full * pl::turn_scale)) << "a full stick's turn";
            ++turn_frames;
            last_turn = f.frame;
        }
        // The HUD each frame: the health icon drawn once, its frame from the
        // health the view was drawn with (the last frame's), at the health
        // block's place in a match of one on the full screen.
        const int icons = static_cast<int>(std::count_if(f.sprites.begin(), f.sprites.end(),
                                                         [](const Sprite& s) { return s.image == k_image_health; }));
        EXPECT_EQ(icons, 1) << "the health icon once a frame";
        for (const Sprite& s : f.sprites) {
            if (s.image != k_image_health) continue;
            EXPECT_EQ(s.frame, static_cast<uint32_t>(9 - std::min(shown_health / 10, 9)));
            EXPECT_EQ(s.x, static_cast<int>(pl::health_x) + pl::split_health_x);
            EXPECT_EQ(s.y, static_cast<int>(pl::health_y) + pl::screen_height);
        }
        shown_health = f.frame + 1 == k_respawn_at ? 100 : health;
    }
    // Walked to the wall and stood, turned, jumped and landed, walked back up
    // the step onto the deadly floor, died once, and stood again after the respawn.
    EXPECT_THAT(states, ::testing::ElementsAre(pl::st_stand, pl::st_walk, pl::st_stand, pl::st_jump, pl::st_air,
                                               pl::st_stand, pl::st_walk, pl::st_dead, pl::st_stand))
        << "the states seen";
    EXPECT_GT(wall_frames, 2) << "the wall stopped the walk for some frames";
    // The stick right for about the script's frames (on a loaded machine the
    // pad's reads may fall a frame or two off), each a full stick's turn by the
    // control formula.
    EXPECT_NEAR(turn_frames, k_right_until - k_up_until, 3);
    ASSERT_GE(last_turn, 0);
    EXPECT_NEAR(frames[static_cast<size_t>(last_turn)].heading,
                pl::start_yaw + turn_frames * pl::stick_full * pl::turn_scale, 1e-5)
        << "the heading after the turn";
    EXPECT_GT(model_peak, 0.5) << "the jump lifts";
    EXPECT_NEAR(peak, model_peak, 1e-3) << "to the model's peak";
    ASSERT_GT(landed, 0);
    EXPECT_EQ(frames[static_cast<size_t>(landed)].y, 0.0) << "landed on the floor";
    EXPECT_EQ(deaths, 1);
    ASSERT_GT(died, 0);
    EXPECT_GE(frames[static_cast<size_t>(died) - 1].x, pl::strips[2].x0) << "on the deadly floor";
    EXPECT_EQ(frames[static_cast<size_t>(died) - 1].health, 100);
    const Frame& back = frames[k_respawn_at];
    EXPECT_EQ(back.health, 100);
    EXPECT_EQ(back.state, pl::st_stand);
    EXPECT_EQ(back.x, pl::start[0]);
    EXPECT_EQ(back.y, pl::start[1]);
    EXPECT_EQ(back.z, pl::start[2]);
    EXPECT_FLOAT_EQ(back.heading, pl::start_yaw);
}

// The weapon in the run: each frame's state, ammunition and the actions held
// after the frame's update; the fires and the shots.
struct Arms {
    struct Weapon {
        int state = -1, current = -1, ammo = 0;
        uint32_t held = 0;
    };
    uint32_t body = 0;
    std::map<int, Weapon> frames;
    std::vector<wp::Fire> fires;
    std::map<uint32_t, wp::Shot> shots;
};

Arms parse_arms(const std::string& report) {
    Arms r;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (std::sscanf(line.c_str(), "body %X", &r.body) == 1) continue;
        int f = 0;
        Arms::Weapon s;
        if (std::sscanf(line.c_str(), "%d weapon state %d current %d ammo %d held %X", &f, &s.state, &s.current,
                        &s.ammo, &s.held) == 5)
            r.frames[f] = s;
        else
            wp::read_fire_or_shot(line, r.fires, r.shots);
    }
    return r;
}

// The Z hold: while the game saw it held, the weapon (ready, as standing
// leaves it) fires once a cooldown, each shot a new object of the real pool
// owned by the character, spawned at the shot origin with the definition's
// speed along the aim and flying straight on, in double, for as long as it
// lives (it may leave the level); the ammunition down one a shot.
void check_shots(const std::string& report) {
    const Arms r = parse_arms(report);
    ASSERT_NE(r.body, 0u);
    ASSERT_EQ(r.frames.size(), static_cast<size_t>(k_frames));
    std::vector<int> held;
    for (const auto& [f, s] : r.frames)
        if ((s.held & pl::fire_bit) != 0) held.push_back(f);
    // The game's controller thread reads the pads on its own schedule: on a
    // busy machine either end of the hold may move by a frame or two, and what
    // follows is counted from the hold the game saw.
    ASSERT_FALSE(held.empty()) << "Z reached the character as the fire";
    ASSERT_NEAR(static_cast<int>(held.size()), k_z_until - k_z_from, 2);
    ASSERT_EQ(held.back() - held.front() + 1, static_cast<int>(held.size())) << "one unbroken hold";
    EXPECT_EQ(r.frames.at(held.front()).state, wp::k_state_ready) << "standing leaves the weapon ready";

    ASSERT_FALSE(r.fires.empty());
    ASSERT_EQ(r.shots.size(), r.fires.size());
    std::vector<const wp::Shot*> shots;
    for (const auto& [id, s] : r.shots) shots.push_back(&s);
    std::sort(shots.begin(), shots.end(), [](const wp::Shot* a, const wp::Shot* b) {
        return a->seen.front().frame < b->seen.front().frame;
    });
    // One fire as the hold is seen, then one a cooldown while it lasts.
    wp::expect_fires_one_cooldown_apart(r.frames, r.fires, held);

    // The ammunition: down by one in each shot's frame, nowhere else, until the
    // respawn gives the weapons again.
    for (int f = 0; f < k_respawn_at; ++f) {
        EXPECT_EQ(r.frames.at(f).ammo, wp::ammo_after_fires(k_ammo, r.fires, f)) << "frame " << f;
        EXPECT_EQ(r.frames.at(f).current, 0) << "frame " << f;
    }

    const wp::Vec point{wp::k_muzzle[0], wp::k_muzzle[2], wp::k_muzzle[1]};  // the event's floats 2 and 3 swapped
    const std::array<double, 4> turn{0.0, std::sin(static_cast<double>(wp::k_aim_turn)), 0.0,
                                     std::cos(static_cast<double>(wp::k_aim_turn))};
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE("shot " + std::to_string(i));
        const wp::Fire& fire = r.fires[i];
        const wp::Sighting& first = shots[i]->seen.front();
        EXPECT_EQ(first.frame, fire.frame) << "first seen in its fire's frame";
        EXPECT_EQ(shots[i]->source, r.body) << "owned by the character";
        for (int k = 0; k < 3; ++k) {
            const double expected = point[0] * fire.matrix[k] + point[1] * fire.matrix[4 + k] +
                                    point[2] * fire.matrix[8 + k] + fire.matrix[12 + k];
            EXPECT_NEAR(fire.origin[k], expected, 1e-4) << k;
            EXPECT_EQ(first.launch[k], fire.origin[k]) << k;
            EXPECT_EQ(first.p[k], fire.origin[k]) << k;
        }
        const wp::Vec aim = wp::rotate(wp::product(fire.view, turn), {0.0, 0.0, 1.0});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.v[k], wp::k_shot_speed * aim[k], 1e-6) << k;
        // While it lives: seen every frame, at start + n v.
        for (size_t n = 0; n < shots[i]->seen.size(); ++n) {
            const wp::Sighting& s = shots[i]->seen[n];
            EXPECT_EQ(s.frame, first.frame + static_cast<int>(n)) << "seen every frame while it lives";
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(s.p[k], first.launch[k] + static_cast<double>(n) * first.v[k], 1e-3) << "frame " << s.frame;
                EXPECT_EQ(s.v[k], first.v[k]) << "frame " << s.frame;
            }
        }
    }
}

// The child's report: the frames, and the probes' colours of a rendered run.
struct Seen {
    std::string report;
    std::vector<Frame> frames;
    std::map<std::string, fh_test::WindowPixel> probes;
    bool picture = false;
};
Seen run_and_parse(bool rendered) {
    std::string report;
    EXPECT_EXIT(run_child(rendered), ExitedWithCode(0), ::testing::Truly([&report](const std::string& s) {
                    report = s;
                    return true;
                }));
    Seen seen;
    const size_t from = report.find("report:\n");
    if (from == std::string::npos) {
        ADD_FAILURE() << report.substr(0, 8000);
        return seen;
    }
    seen.report = report.substr(from, report.find("--\n", from) - from);
    seen.frames = parse(seen.report);
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        char name[32];
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), "[test] probe %31s %u %u %u", name, &r, &g, &b) == 4)
            seen.probes[name] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        if (line == "[test] picture shown") seen.picture = true;
    }
    EXPECT_EQ(seen.frames.size(), static_cast<size_t>(k_frames)) << report.substr(0, 4000);
    return seen;
}

TEST(PlayerLevelRun, WalksToTheWallTurnsJumpsDiesOnTheDeadlyFloorAndRespawns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Seen seen = run_and_parse(false);
    ASSERT_EQ(seen.frames.size(), static_cast<size_t>(k_frames));
    check_frames(seen.frames);
    check_shots(seen.report);
}

std::string colour(const fh_test::WindowPixel& p) {
    return std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b);
}

// The same run on the real renderer glue over the CPU Vulkan driver: the
// faked sprites paint rectangles of their image's colour, so the last
// picture shows the HUD's health icon where the HUD put it; the furniture and
// the weapon are drawn by the game's own model code.
TEST(PlayerLevelRun, OnTheRendererTheLastPictureShowsTheHudsHealthIcon) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window needs an X server (Xvfb)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Seen seen = run_and_parse(true);
    ASSERT_EQ(seen.frames.size(), static_cast<size_t>(k_frames));
    check_frames(seen.frames);
    check_shots(seen.report);
    EXPECT_TRUE(seen.picture) << "the window never showed the HUD's health icon";
    ASSERT_EQ(seen.probes.count("health"), 1u);
    EXPECT_EQ(colour(seen.probes.at("health")), "255 255 0") << "the health icon's rectangle";
    ASSERT_EQ(seen.probes.count("sky"), 1u);
    EXPECT_EQ(colour(seen.probes.at("sky")), colour(sky_shown())) << "the clear colour above the horizon";
    // The furniture and the view model, flat-coloured and unshaded, where they
    // project: the wall at the centre of the view that faces it, the prop before
    // it, the weapon before the eye.
    const std::pair<const char*, level_scenery::Colour> shapes[] = {
        {"wall", level_scenery::k_wall_colour}, {"prop", level_scenery::k_prop_colour}, {"weapon", level_scenery::k_weapon_colour}};
    for (const auto& [name, want] : shapes) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen.probes.count(name), 1u);
        EXPECT_EQ(colour(seen.probes.at(name)), colour({want.r, want.g, want.b}));
    }
}

}  // namespace
}  // namespace level_run_test
