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

#include "fh_paths.h"
#include "kernel/kernel.h"
#include "mini_level.h"
#include "support/collision_kit.h"
#include "support/game_display_list.h"
#include "support/game_run.h"
#include "support/neighbour_fakes.h"
#include "support/test_game.h"
#include "actors/actors.h"
#include "actors/moving_kinds.h"

namespace mini_level_test {
namespace {

using namespace mini_level;
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using ::testing::ExitedWithCode;

// ---- what the child sees ---------------------------------------------------------------------
struct Run {
    int frame = 0;
    std::string objects;   // one line per live object per frame
    std::string problems;  // pool invariants broken
    std::string actors_seen;
    std::string last_list;
    uint32_t list_start = 0;
    std::string lift_seen;  // the lift's state, progress, height and top, per frame
    std::string riders;  // the platform, the rider and the climber, per frame
    uint32_t fired = 0;
    std::string frame_times;  // the frame time each think hook saw, when not the play mode's
    std::string thinkers;     // the order the actors thought in, in the first frame
    std::string steering;     // the stander's target and yaw before and after its turn, per frame
    std::string flashes;      // the view's flash fields, per frame
    std::string pooled;       // the pooled actors' free and active counts, per frame
    std::atomic<bool> done{false};
};
Run g_run;

int actor_number(uint32_t a) { return a == layout().actors[0] ? 0 : a == layout().actors[1] ? 1 : -1; }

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

// The stander's turn, reported with both positions.
void report_steering(uint8_t* rdram, uint32_t a, uint32_t b, float before) {
    namespace ac = game::actor;
    const uint32_t w = layout().actors[0];
    char line[200];
    std::snprintf(line, sizeof line, "%d target %d yaw %.7f %.7f at %.5f %.5f walker %.5f %.5f\n", g_run.frame,
                  actor_number(read_u32(rdram, b + game::behaviour::target)), before,
                  read_f32(rdram, a + ac::heading), read_f32(rdram, a + ac::position),
                  read_f32(rdram, a + ac::position + 8), read_f32(rdram, w + ac::position),
                  read_f32(rdram, w + ac::position + 8));
    g_run.steering += line;
}

// Each walker's think: a frame time other than the play mode's (the world pass
// puts it back after each actor), and the order of the first frame's thinkers.
void report_thought(uint8_t*, uint32_t a, float frame_time) {
    if (frame_time != k_step)
        g_run.frame_times += std::to_string(g_run.frame) + " " + std::to_string(actor_number(a)) + "\n";
    if (g_run.frame == 0) g_run.thinkers += std::to_string(actor_number(a));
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
        if (layout().tris[i] == tri) return i;
    return tri == 0 ? -1 : 99;
}

void report_actors(uint8_t* rdram) {
    namespace ac = game::actor;
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t a = layout().actors[i];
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
    g_run.actors_seen += "trigger " + std::to_string(kalvo::read_u8(rdram, layout().trigger + 0x0E)) + "\n";
}

void report_riders(uint8_t* rdram) {
    namespace ac = game::actor;
    const uint32_t p = layout().platform, r = layout().rider, c = layout().climber;
    auto v = [rdram](uint32_t a, uint32_t at) { return read_f32(rdram, a + at); };
    char line[400];
    std::snprintf(line, sizeof line,
                  "%d platform %.6f %.6f %.6f flags %08X rider %.6f %.6f %.6f vy %.6f on %d climber %.6f %.6f %.6f "
                  "tri %d tilt %.6f %.6f %.6f %.6f\n",
                  g_run.frame, v(p, ac::position), v(p, ac::position + 4), v(p, ac::position + 8),
                  read_u32(rdram, p + ac::behaviour), v(r, ac::position), v(r, ac::position + 4), v(r, ac::position + 8),
                  v(r, ac::velocity + 4), read_u32(rdram, r + k_platform_link) == p ? 1 : 0, v(c, ac::position),
                  v(c, ac::position + 4), v(c, ac::position + 8), read_u32(rdram, c + ac::floor_tri) == layout().slope ? 1 : 0,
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
    const uint32_t v = layout().view;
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
    if (layout().lift == 0) return;
    const uint32_t a = layout().lift, b = a + ac::behaviour;
    char line[320];
    int n = std::snprintf(line, sizeof line, "%d state %d progress %.9g y %.9g top", g_run.frame,
                          kalvo::read_s8(rdram, b + game::behaviour::state), read_f32(rdram, b + game::platform::progress),
                          read_f32(rdram, a + ac::position + 4));
    for (uint32_t t : {6u, 7u})
        for (uint32_t k = 0; k < 3; ++k)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.9g",
                               read_f32(rdram, read_u32(rdram, layout().tris[t] + 4 + 4 * k) + 4));
    g_run.lift_seen += std::string(line) + "\n";
}

// The play mode's picture: the shot at the first frame, a steady frame time,
// the world's pass, then the report.
void play_draw(uint8_t* rdram, kalvo_context* ctx) {
    if (g_run.done) return;
    const uint32_t state = U32(ctx->r4);
    if (g_run.frame == 0) g_run.fired = first_frame(rdram, ctx);
    g_run.list_start = read_u32(rdram, fh_test::gfx_dl_ptr);
    world_pass(rdram, ctx, state);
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

void entry(uint8_t* rdram, kalvo_context* ctx) {
    observer() = {report_thought, report_steering, walker_hears};
    start(rdram, ctx, play_draw);
}

void run_child() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    fh_test::Fakes fakes;
    fake_neighbours(fakes);

    fh_test::GameRun run;
    run.image = cartridge(fh_test::TestGame().internal_name).big_endian();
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
    layout().with_lift = true;
    const std::string report = run_mini_level();
    layout().with_lift = false;
    ASSERT_THAT(report, ::testing::HasSubstr("frames 30\n"));
    check_lift(section(report, "lift"));
}

}  // namespace
}  // namespace mini_level_test
