// A small level on the real runtime and kernel: start_runtime in a child process
// boots a test cartridge whose first mode is the test's own play mode. At world
// start-up the level is laid out in a block of the game's heap: a floor of 8
// triangles over shared vertices in two surfaces, the moves' collision preset
// and hook list, the object pool over two definitions (a shot that makes a puff
// when it lands or expires, and the puff), the camera manager with one listed
// view, and the active area. The kernel's frame updates the cameras, then the
// play mode fires the shot at the first frame, keeps the frame time steady and
// runs the world's pass (which draws and updates the objects); the child
// reports every frame's live objects and pool state, and the last frame's
// commands, on standard error. The parent checks the shot's flight against
// double-precision ballistics, its landing and the puff it leaves, and compares
// the frames and the last list with recorded golden files.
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
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "fh_os/fh_os.h"
#include "kalvo/sections.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "../../rendering/model_kit.h"
#include "rendering/rendering.h"
#include "support/camera_data.h"
#include "support/collision_kit.h"
#include "support/game_display_list.h"
#include "support/game_run.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "support/neighbour_fakes.h"
#include "support/object_kit.h"
#include "support/test_game.h"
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
constexpr uint32_t k_shot = 7, k_puff = 8;
// The level's one texture lies in the cartridge; the loader brings it in.
constexpr uint32_t k_texture_rom = 0x00200000;
constexpr int k_frames = 30;
constexpr int16_t k_shot_life = 12;
constexpr uint8_t k_floor_material = 3;
// The shot starts above stored triangle 1 (x -40..-20, the side of z = 4x + 100
// toward larger x).
constexpr uint32_t k_start_tri = 1;
constexpr float k_fired_from[3] = {-30.0f, 10.0f, -30.0f};
constexpr float k_fired_velocity[3] = {12.0f, 4.0f, 0.0f};
constexpr float k_gravity = -4.0f;
// The objects' collision preset, the moves' hook list and the region walk.
constexpr uint32_t k_object_class = 0x800EA328;
constexpr uint32_t k_hook_list = 0x800B1F80;
constexpr uint32_t k_region_path_hook = 0x0027C8E8;
constexpr uint32_t k_class_physics = 0x800;
constexpr float k_step = 0.5f;  // the frame time the play mode keeps

uint32_t fb(float v) { return std::bit_cast<uint32_t>(v); }

// ---- what the child sees ---------------------------------------------------------------------
struct Run {
    int frame = 0;
    std::string objects;   // one line per live object per frame
    std::string problems;  // pool invariants broken
    std::string last_list;
    uint32_t list_start = 0;
    uint32_t start_tri = 0;
    uint32_t fired = 0;
    std::array<uint32_t, 8> tris{};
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
}

// The shot's texture: 4 images of 32 x 16 in format 0.
fh_test::DataBlock texture() {
    model_kit::Texture t;
    t.log_h = 4;
    t.images = 4;
    t.palettes = 1;
    return t.block();
}

// What the level's start-up leaves for moves: the default query current, the
// objects' preset with physics, and the region walk as the one collision hook.
void set_up_moves(uint8_t* rdram, kalvo_context* ctx, fh_test::LevelBuilder& level) {
    write_u32(rdram, 0x800EA264, 0x800EA4C8);
    const uint32_t table = level.alloc(80);
    write_u32(rdram, table, k_object_class);
    write_u32(rdram, table + 4, k_class_physics);
    game::kernel::call(game::coll_class_init, rdram, ctx, {table});
    write_u32(rdram, k_hook_list, k_region_path_hook);
    write_u32(rdram, k_hook_list + 4, 0);
}

// World start-up: the level in a block of the game's heap.
void world_start(uint8_t* rdram, kalvo_context* ctx) {
    fh_test::write_collision_data(rdram);
    fh_test::write_sdk_data(rdram);
    write_object_constants(rdram);
    uint32_t entry = game::kernel::call(game::heap_alloc_tagged, rdram, ctx, {0, k_level_bytes, 3, 0});
    uint32_t block = read_u32(rdram, entry);
    fh_test::LevelBuilder level(rdram, block, block + k_level_bytes);

    // No level table entries beyond this one and an empty cell grid (five
    // sub-blocks of no cells): nothing streams.
    level.level_table(1);
    uint32_t grid = level.alloc(0x60);
    write_u32(rdram, grid, 5);
    for (uint32_t i = 0; i <= 5; ++i) write_u32(rdram, grid + 4 + 4 * i, 28 + 8 * i);
    level.set_word(0x58, grid);

    // The texture bank: one texture, in the cartridge.
    level.separate_table(0x3C, 0x14, k_texture_rom, {static_cast<uint32_t>(texture().image().size())});

    // The floor: four quads along x from -40 to 40, z from -60 to 20, height 0,
    // over shared vertices with their neighbours linked; surface 0 west of
    // x = 0, surface 1 east of it. Quad q is triangles 2q (west edge, north
    // edge, diagonal) and 2q + 1 (diagonal, east edge, south edge).
    std::vector<std::array<float, 4>> vertices;
    for (int q = 0; q <= 4; ++q)
        for (float z : {-60.0f, 20.0f}) vertices.push_back({-40.0f + 20.0f * static_cast<float>(q), 0.0f, z, 0.0f});
    std::vector<fh_test::LevelBuilder::MeshTri> tris(8);
    for (int q = 0; q < 4; ++q) {
        const auto v = [q](int dq, int north) { return static_cast<uint16_t>(2 * (q + dq) + north); };
        auto& west = tris[2 * q];
        auto& east = tris[2 * q + 1];
        west.v = {v(0, 0), v(0, 1), v(1, 1)};
        west.adjacent = {q > 0 ? 2 * q - 1 : -1, -1, 2 * q + 1};
        east.v = {v(0, 0), v(1, 1), v(1, 0)};
        east.adjacent = {2 * q, q < 3 ? 2 * q + 2 : -1, -1};
        west.surface = east.surface = q < 2 ? 0 : 1;
        west.parameter = east.parameter = 0xFFFFFFFF;  // seen from every zone
    }
    level.mesh(2, vertices, tris, {{-40, -60, 40, 20, 8}});
    // Both surfaces' floors make a puff (outcome row 3) when the shot lands.
    for (uint32_t i = 0; i < 2; ++i) kalvo::write_u8(rdram, level.surface(i) + 0x58, k_floor_material);
    for (uint32_t i = 0; i < 8; ++i) g_run.tris[i] = level.tri(i);
    g_run.start_tri = level.tri(k_start_tri);
    set_up_moves(rdram, ctx, level);

    // The shot: flies under gravity, lives 12 frames, then makes a puff.
    fh_test::ObjectDefinition shot, puff;
    shot.flags = 0x20;  // the fired velocity is the shot's
    shot.motion.gravity = fh_test::packed_range(k_gravity);
    shot.behaviour.lifetime = k_shot_life;
    shot.floor_response = 1;  // lands once: the floor's row fires and the shot goes
    shot.wall_response = 1;
    shot.texture_animation = 2;
    puff.behaviour.lifetime = 15;  // still there in the last frame
    uint32_t outcomes = level.alloc(0xC4);
    for (uint32_t i = 0; i < 0x54; i += 2) kalvo::write_u16(rdram, outcomes + 0x70 + i, 0xFFFF);
    kalvo::write_u16(rdram, outcomes + 0x70 + 2 * 10, static_cast<uint16_t>(k_puff));
    kalvo::write_u16(rdram, outcomes + 0x70 + 2 * k_floor_material, static_cast<uint16_t>(k_puff));
    shot.outcomes = outcomes;
    fh_test::DefinitionBlock defs(level, {{k_shot, shot}, {k_puff, puff}});
    game::kernel::call(game::obj_alloc_object_array, rdram, ctx, {k_manager});
    game::kernel::call(game::obj_init_records, rdram, ctx, {k_manager, defs.block()});

    lay_out_view(rdram, ctx);
    const float area[4] = {-1000, -1000, 1000, 1000};
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, k_active_area + 4 * i, area[i]);
}

// The shot, fired from above the floor's second triangle east and up; the
// number of objects made.
uint32_t fire(uint8_t* rdram, kalvo_context* ctx) {
    return game::kernel::call_stacked(game::obj_spawn_from_params, rdram, ctx,
                       {k_manager, 0, 0, 0, 0, k_shot, fb(k_fired_velocity[0]), fb(k_fired_velocity[1]),
                        fb(k_fired_velocity[2]), 0, 0, 0, fb(1.0f), fb(k_fired_from[0]), fb(k_fired_from[1]),
                        fb(k_fired_from[2]), g_run.start_tri, 0, 0, 0});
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

void play_enter(uint8_t*, kalvo_context*) {}
void play_retrace(uint8_t*, kalvo_context*) {}

// The play mode's picture: the shot at the first frame, a steady frame time,
// the world's pass, then the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = U32(ctx->r4);
    if (g_run.frame == 0) {
        g_run.fired = fire(rdram, ctx);
        wait_for_texture(rdram, ctx);
    }
    write_f32(rdram, k_frame_time, k_step);
    g_run.list_start = read_u32(rdram, fh_test::gfx_dl_ptr);
    game::kernel::call(game::mode_draw_world, rdram, ctx, {state});
    check_pool(rdram);
    report_objects(rdram);
    if (++g_run.frame == k_frames) {
        for (const auto& row : fh_test::dl::read(rdram, g_run.list_start, read_u32(rdram, fh_test::gfx_dl_ptr)))
            g_run.last_list += row.text() + "\n";
        g_run.done = true;
    }
}

std::vector<uint8_t> cartridge(const std::string& name) {
    fh_test::CartridgeBuilder rom = fh_test::boot_cartridge(name);
    const uint32_t table = game::kernel::mode_row::table;
    for (uint32_t mode : {0u, 1u}) {
        fh_test::data_word(rom, table + 12 * mode, k_enter);
        fh_test::data_word(rom, table + 12 * mode + 4, k_retrace);
        fh_test::data_word(rom, table + 12 * mode + 8, k_draw);
    }
    fh_test::data_word(rom, table + 12 * 16 + 4, 0x0020910C);
    rom.bytes(k_texture_rom, texture().image());
    return rom.big_endian();
}


void entry(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::add_function_lookup(k_enter, play_enter);
    kalvo::add_function_lookup(k_retrace, play_retrace);
    kalvo::add_function_lookup(k_draw, play_draw);
    write_u32(rdram, game::kernel::loop::os_tv_type, 1);
    fh::kalvo_entrypoint(rdram, ctx);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fakes.fake("video_alloc_buffers").then([](uint8_t* rdram, kalvo_context*) { fh_test::write_video_buffers(rdram); });
    fakes.fake("world_init").then(world_start);
    for (const char* name : {"cam_fade_from_black", "char_pool_init", "char_pool_respawn_all",
                             "coll_init_tables", "fx_system_init", "screen_fade_reset", "menu_list_init", "gfx2d_nop"})
        fakes.fake(name);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name);
    run.entry = entry;
    run.input = fh_test::idle_pads();
    run.done = [] { return g_run.done.load(); };
    run.folder_tag = "mini_level";
    if (!fh_test::run_game(run)) {
        std::fprintf(stderr, "test cartridge import failed\n");
        _exit(2);
    }
    std::fprintf(stderr, "frames %d\nfired %u\nobjects:\n%s--\nproblems:\n%s--\nlast list:\n%s--\n", g_run.frame,
                 g_run.fired, g_run.objects.c_str(), g_run.problems.c_str(), g_run.last_list.c_str());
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

TEST(MiniLevel, ThirtyFramesOfTheWorldPassOnTheRealKernel) {
    const std::string report = run_mini_level();
    ASSERT_THAT(report, ::testing::HasSubstr("frames 30\nfired 1\n"));
    EXPECT_EQ(section(report, "problems"), "") << "pool invariants";
    const std::string objects = section(report, "objects");
    const std::vector<Seen> seen = parse_objects(objects);

    // The shot's flight against double-precision ballistics: each frame's step
    // of the move is dt = frame time (time step scale and object time 1), the
    // position gains (h dt g + v) dt with the data's acceleration weight h,
    // the velocity g dt; no drag. It flies until a step would take it below
    // the floor at height 0.
    const double dt = k_step, h = fh_test::collision_constant(0x800A9D78), g = k_gravity;
    std::array<double, 3> p{k_fired_from[0], k_fired_from[1], k_fired_from[2]};
    std::array<double, 3> v{k_fired_velocity[0], k_fired_velocity[1], k_fired_velocity[2]};
    auto of_frame = [&seen](int frame, unsigned kind) {
        std::vector<Seen> found;
        for (const Seen& s : seen)
            if (s.frame == frame && s.kind == kind) found.push_back(s);
        return found;
    };
    int landed = -1;
    std::array<double, 3> landing{};
    for (int frame = 0; frame < k_frames && landed < 0; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::array<double, 3> next = p;
        const std::array<double, 3> a{0.0, g, 0.0};
        for (int i = 0; i < 3; ++i) next[i] += (h * dt * a[i] + v[i]) * dt;
        if (next[1] < 0.0) {
            landed = frame;
            const double s = p[1] / (p[1] - next[1]);
            for (int i = 0; i < 3; ++i) landing[i] = p[i] + s * (next[i] - p[i]);
            break;
        }
        for (int i = 0; i < 3; ++i) v[i] += a[i] * dt;
        p = next;
        const std::vector<Seen> shot = of_frame(frame, k_shot);
        ASSERT_EQ(shot.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(shot[0].pos[i], p[i], 1e-4);
            EXPECT_NEAR(shot[0].vel[i], v[i], 1e-4);
        }
        EXPECT_DOUBLE_EQ(shot[0].age, dt * (frame + 1));
        EXPECT_TRUE(on_tri(shot[0].tri, p[0], p[2])) << "on triangle " << shot[0].tri;
        EXPECT_TRUE(of_frame(frame, k_puff).empty());
    }
    // Landing: the floor's row makes the puff where the step met the floor, on
    // the triangle there, and the shot goes in the same frame (its expiry row
    // never fires: it lands before its lifetime ends).
    ASSERT_GT(landed, 0);
    ASSERT_LT(landed * dt, k_shot_life) << "lands before it expires";
    EXPECT_TRUE(of_frame(landed, k_shot).empty());
    const std::vector<Seen> puff = of_frame(landed, k_puff);
    ASSERT_EQ(puff.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(puff[0].pos[i], landing[i], 1e-3);
    EXPECT_TRUE(on_tri(puff[0].tri, landing[0], landing[2])) << "on triangle " << puff[0].tri;
    EXPECT_EQ(puff[0].age, 0.0);
    // From then on only the puff, ageing by the frame time; the shot's kind
    // appears no more.
    for (int frame = landed + 1; frame < k_frames; ++frame) {
        EXPECT_TRUE(of_frame(frame, k_shot).empty()) << frame;
        const std::vector<Seen> later = of_frame(frame, k_puff);
        ASSERT_EQ(later.size(), 1u) << frame;
        EXPECT_EQ(later[0].pos, puff[0].pos);
        EXPECT_DOUBLE_EQ(later[0].age, dt * (frame - landed));
    }

    // The last frame's list draws the puff: its sprite's triangles are there
    // (the view's frustum, from the camera update, lets it through).
    const std::string last = section(report, "last list");
    EXPECT_THAT(last, ::testing::HasSubstr("G_TRI2"));

    expect_golden(objects, "objects.txt");
    expect_golden(last, "last_list.txt");
}

}  // namespace
}  // namespace mini_level_test
