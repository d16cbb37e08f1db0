// Whom an AI actor turns against and where it walks. The chooser gathers the
// candidates the actor's class, movement mode and level allow (the nearest
// player in sight range, its companion, the nearest class-5 actor, protected
// actors, the level's numbered objectives) and keeps the nearest acceptable one:
// in seek mode one it can see, in route mode one it can reach. On the way it
// draws wander points for the actors that roam. Beside it: the route search's
// next point and heading.
#include <bit>
#include <cmath>

#include "actors/actors.h"
#include "actors/ai.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using ai::class_id;
using ai::free_route;
using ai::Vec3;
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace gl = goal;

// Game data: the aiming cone's range and half angle and the view-range margin;
// the protected actors' health fractions; the two wander methods' bounds, push,
// tether spread and timer; the pause's bounds; the route heading's offset; the
// cover point's margin.
constexpr uint32_t k_cone_range = 0x800A8938, k_cone_half_angle = 0x800A893C, k_view_margin = 0x800A8998;
// These constants are addresses in game memory, not the values themselves; each use goes through
// read_f32, so passing one where a float is expected would hand on the address.
constexpr uint32_t k_protected_dropped = 0x800A8958, k_protected_healthy = 0x800A8964;
constexpr uint32_t k_wander1_low = 0x800A8940, k_wander1_high = 0x800A8944, k_wander1_push = 0x800A8948;
constexpr uint32_t k_wander2_low = 0x800A8974, k_wander2_high = 0x800A8978, k_wander2_push = 0x800A897C;
constexpr uint32_t k_tether_spread = 0x800A8990, k_wander_timer = 0x800A8994;
constexpr uint32_t k_pause_low = 0x800A896C, k_pause_high = 0x800A8970;
constexpr uint32_t k_route_heading_offset = 0x800A8934, k_cover_margin = 0x800A8930;

// World data: the objective list, the level word, the character pool, the word
// the triangle-link tests read during a route search.
constexpr uint32_t objective_list = 0x800C2B78;
// Both scans of the objective list visit all 32 slots and skip the zero ones, so a gap in the list
// does not end it.
constexpr uint32_t objective_capacity = 32;
constexpr uint32_t level_word = 0x800C42FC;
constexpr uint32_t char_pool = 0x800CBE48;
constexpr uint32_t route_search_word = 0x800AE4F8;

constexpr int32_t k_level_protected = 500;
constexpr int32_t k_class_fighter = 1, k_class_boss = 12, k_class_objective = 13;
constexpr uint16_t k_type_protected = 7300, k_type_pursuer = 2004, k_type_2003 = 2003;
constexpr int8_t k_set_roaming = 10, k_set_hunting = 8, k_state_pause = 11;
// Protected actors stop being added at 112 of the 128 entries. The level that lists them adds no
// objectives, so the player who may be added after them still finds room.
constexpr uint32_t k_candidates = 128, k_protected_cap = 112;
// A bit of the actor's own flags word, not of its behaviour. While it is set, the class-12 branch
// leaves the objective list out.
constexpr uint32_t k_no_objectives = 0x4000000;

// class_record: flags, hunting and sight ranges, the second sight range's switch,
// and an objective's number.
constexpr uint32_t k_class_flags = 0x14, k_class_aim_cone = 0x8000;
constexpr uint32_t k_hunting_range = 0x40, k_sight_range = 0x44, k_sight_range_2 = 0x50, k_sight_2_bits = 0x66;
constexpr uint32_t k_objective_number = 0x0C;
// character_record: its camera view (view range at +0x4F0) and state.
constexpr uint32_t k_char_view = 0xA54, k_view_range = 0x4F0, k_char_state = 0xAAC;
constexpr uint32_t k_owner_character = 0x1CC;

Vec3 position(uint8_t* rdram, uint32_t record) { return read_vec(rdram, record + ac::position); }
uint32_t class_rec_of(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + ac::class_record); }
// For callees that answer with a float: call itself hands back the integer result, so f0 has to be
// read here, before another call can overwrite it.
float f0_of(uint8_t* rdram, kalvo_context* ctx, kalvo_func f, uint32_t a) {
    call(f, rdram, ctx, {a});
    return ctx->f0.fl;
}
// The result is a squared distance. seen_within takes its root before comparing, while the
// selection compares squares with squares. The coordinates travel as raw float bits in integer
// arguments.
float dist2_to(uint8_t* rdram, kalvo_context* ctx, uint32_t record, Vec3 p) {
    call(actor_dist2_to_target, rdram, ctx, {record, fbits(p.x), fbits(p.y), fbits(p.z)});
    return ctx->f0.fl;
}
// Needs an actor with a class record, as the pointer is followed untested; both scans of the
// objective list therefore check class_rec_of for 0 first.
int16_t objective_number(uint8_t* rdram, uint32_t a) {
    return read_s16(rdram, class_rec_of(rdram, a) + k_objective_number);
}
// The range as the console truncates it to an integer for the comparison.
uint32_t range_of(float r) {
    // Truncation is toward zero and a negative range becomes 0: 12.9 gives 12, and -3.5 gives 0.
    const int32_t v = TRUNC_W_S(r);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// The candidate list on the chooser's frame: addresses and a rejection byte each.
struct Candidates {
    // Start of a block in game memory: 128 four-byte addresses, then 128 flag bytes. Entry 3 has
    // its address at base + 12 and its flag at base + 515.
    uint32_t base;
    // Counts rejected entries too. Entries are flagged and not removed, so an index such as
    // best_index stays valid from one pass to the next.
    uint32_t count = 0;
    uint32_t entry(uint8_t* rdram, uint32_t i) const { return read_u32(rdram, base + 4 * i); }
    bool rejected(uint8_t* rdram, uint32_t i) const { return read_u8(rdram, base + 4 * k_candidates + i) != 0; }
    void reject(uint8_t* rdram, uint32_t i) const { write_u8(rdram, base + 4 * k_candidates + i, 1); }
    // Past 128 entries nothing more is added.
    void add(uint8_t* rdram, uint32_t a) {
        if (count >= k_candidates) return;
        write_u32(rdram, base + 4 * count, a);
        // The flag is cleared on each add, so an entry starts out acceptable whatever the frame
        // memory held before.
        write_u8(rdram, base + 4 * k_candidates + count, 0);
        ++count;
    }
};
// Four address bytes and one flag byte for each entry, 640 in all. The chooser places its scratch
// vector right behind them, so a change to the layout has to change this as well.
constexpr uint32_t k_list_bytes = 5 * k_candidates;

// An actor flagged of_character passes its owner character as the one to leave out, so that the
// search does not answer with its own owner; other actors pass 0. The answer can be 0, which the
// callers test for.
uint32_t nearest_player(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    const Vec3 p = position(rdram, a);
    const uint32_t excluded =
        (read_u32(rdram, a + ac::flags) & ac::of_character) != 0 ? read_u32(rdram, a + k_owner_character) : 0;
    return call_stacked(player_find_nearest_alive, rdram, ctx,
                        {char_pool, fbits(p.x), fbits(p.y), fbits(p.z), excluded});
}
bool player_out(uint8_t* rdram, uint32_t p) { return read_s16(rdram, p + k_char_state) == 1; }

// The bounds go in through f12 and f14 and the result comes back in f0. Each use takes a draw, so
// adding, dropping or reordering calls changes what later draws return.
float draw_range(uint8_t* rdram, kalvo_context* ctx, float low, float high) {
    ctx->f12.fl = low;
    ctx->f14.fl = high;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}

// The last steps of a wander point: clamped, put on the floor's triangle centre
// pulled toward the actor by its radius, or left as drawn with no triangle.
void place_wander(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, Vec3 p, uint32_t scratch) {
    // The point passes through scratch because the clamp works on a vector in game memory. It is
    // measured as a vector from the world origin, so the 20000 limits the distance from there and
    // not from the actor.
    write_vec(rdram, scratch, p);
    call(vec3_clamp_length, rdram, ctx, {scratch, fbits(20000.0f)});
    p = read_vec(rdram, scratch);
    const uint32_t t = call(world_find_floor_tri, rdram, ctx, {world::record, fbits(p.x), fbits(p.y), fbits(p.z)});
    if (t != 0) {
        // From here the triangle's centre replaces the drawn point, height included; the draw only
        // served to select the triangle.
        call(floor_tri_centroid, rdram, ctx, {t, scratch});
        p = read_vec(rdram, scratch);
        const Vec3 pos = position(rdram, a);
        // The radius is cut to a whole number, with a negative one taken as 0, before it scales
        // the shift: 35.7 shifts the point by 35.
        const float r = static_cast<float>(range_of(f0_of(rdram, ctx, actor_radius, a)));
        // Scratch now holds the difference between actor and centre, which is why p was read out
        // of it first. The heading of that difference gives the direction of the shift; only x and
        // z move, and y stays the centre's.
        write_vec(rdram, scratch, {pos.x - p.x, pos.y - p.y, pos.z - p.z});
        const float h = f0_of(rdram, ctx, vec3_heading, scratch);
        p.x = p.x - r * call_float(sinf, rdram, ctx, h);
        p.z = p.z - r * call_float(cosf, rdram, ctx, h);
    }
    write_vec(rdram, b + bh::wander_point, p);
    write_u32(rdram, b + bh::wander_tri, t);
}

// One offset of a wander draw, pushed away from zero.
float wander_offset(uint8_t* rdram, kalvo_context* ctx, uint32_t low, uint32_t high, uint32_t push) {
    // Low, high and push are addresses. With bounds of -100 and 100 and a push of 50, a draw of 30
    // becomes 80 and one of -30 becomes -80, so no offset falls between -50 and 50. A draw of
    // exactly 0 counts as positive.
    const float v = draw_range(rdram, ctx, read_f32(rdram, low), read_f32(rdram, high));
    return v >= 0.0f ? v + read_f32(rdram, push) : v - read_f32(rdram, push);
}

// First method (class 12): up to three draws until one lies over a floor.
void wander_first(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t scratch) {
    const Vec3 pos = position(rdram, a);
    Vec3 p{};
    for (int i = 0; i < 3; ++i) {
        // Each try takes two draws, x before z, so a call uses two, four or six of them depending
        // on when a floor is found.
        const float dx = wander_offset(rdram, ctx, k_wander1_low, k_wander1_high, k_wander1_push);
        const float dz = wander_offset(rdram, ctx, k_wander1_low, k_wander1_high, k_wander1_push);
        p = {pos.x + dx, 0.0f, pos.z + dz};
        write_vec(rdram, scratch, p);
        call(vec3_clamp_length, rdram, ctx, {scratch, fbits(20000.0f)});
        // The floor test uses the clamped copy while p stays as drawn. place_wander clamps p again
        // in the same way and so looks up the same spot.
        const Vec3 q = read_vec(rdram, scratch);
        if (call(world_find_floor_tri, rdram, ctx, {world::record, fbits(q.x), fbits(q.y), fbits(q.z)}) != 0)
            return place_wander(rdram, ctx, a, b, p, scratch);
    }
    // After three misses the last draw is stored as it is, without the clamp, and with triangle 0
    // to mark that no floor was found.
    write_vec(rdram, b + bh::wander_point, p);
    write_u32(rdram, b + bh::wander_tri, 0);
}

// Second method (roaming), tethered to the home point when the class asks; then
// the wander timer.
void wander_second(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t scratch) {
    const Vec3 pos = position(rdram, a);
    const float dx = wander_offset(rdram, ctx, k_wander2_low, k_wander2_high, k_wander2_push);
    const float dz = wander_offset(rdram, ctx, k_wander2_low, k_wander2_high, k_wander2_push);
    Vec3 p{pos.x + dx, 0.0f, pos.z + dz};
    if (call(class_flags_0010, rdram, ctx, {a}) != 0) {
        // The tether's centre is the behaviour's floor point, which the chooser's finish step can
        // move to where the actor stands. Its height is taken from the floor triangle, or is 0
        // when there is none.
        const Vec3 home = read_vec(rdram, b + bh::floor_point);
        const uint32_t home_tri = read_u32(rdram, b + bh::floor_tri_a4);
        float home_y = 0.0f;
        if (home_tri != 0) {
            call(floor_height_at, rdram, ctx, {home_tri, fbits(home.x), fbits(home.z)});
            home_y = ctx->f0.fl;
        }
        p.y = home_y;
        // t is the tether's radius. The redraws use a spread derived from it, not the bounds of
        // the first draw.
        const float t = f0_of(rdram, ctx, class_extra_param, a);
        const float spread = t * read_f32(rdram, k_tether_spread);
        bool inside = false;
        // The first round tests the point already drawn and takes no new draw; up to seven more
        // follow, two draws each. They are centred on the actor's position, yet the test measures
        // from home, so an actor far from home can miss every time.
        for (int i = 0; i < 8 && !inside; ++i) {
            if (i > 0) {
                const float u = draw_range(rdram, ctx, -spread, spread);
                const float v = draw_range(rdram, ctx, -spread, spread);
                p = {pos.x + u, home_y, pos.z + v};
            }
            const float ex = p.x - home.x, ey = p.y - home.y, ez = p.z - home.z;
            const float d2 = ex * ex + ey * ey + ez * ez;
            const float t2 = t * t;
            // The squared distance loses its fraction before the comparison: with t2 at 101.0025,
            // a d2 of 101.5 counts as 101 and is inside. The ai::within test comes first because
            // converting a float too large for 32 bits has no defined result.
            inside = ai::within(d2, 0xFFFFFFFFu) && static_cast<float>(static_cast<uint32_t>(d2)) < t2;
        }
        // When no round landed inside the tether, the actor is sent to the home point itself.
        if (!inside) p = home;
    }
    place_wander(rdram, ctx, a, b, p, scratch);
    // For a non-negative random number the remainder is 0 to 239, added to the base from game
    // data. The chooser draws a new point only when it reads this timer as exactly 0.
    const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {})) % 240;
    write_f32(rdram, b + bh::wander_timer, static_cast<float>(r) + read_f32(rdram, k_wander_timer));
}

// Adds the player seen within the range (truncated to an integer), or says no.
bool seen_within(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t p, float range) {
    // Judges by distance alone and adds nothing to the list; the callers do that. The range is cut
    // to a whole number, so 12.9 counts as 12.
    const float d = std::sqrt(dist2_to(rdram, ctx, a, position(rdram, p)));
    return ai::within(d, range_of(range));
}
}  // namespace

// actor_route_to_goal 0x0023EB54  a0=actor a1=behaviour a2=goal actor (0: the actor's
// own goal) a3=keep flag -> v0=1 when a route exists
// An actor without a state row yet searches with route parameter 0; a path that
// answers no waypoint routes home.
void actor_route_to_goal(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r6), keep = U32(ctx->r7);
    constexpr uint32_t frame = 0x28 + 16 + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame), goal_point = sp + 0x28, next = goal_point + 16;
    // The home point is the default destination. A goal kind without a case below keeps it, as
    // does a path that has no waypoint.
    Vec3 point = read_vec(rdram, b + bh::floor_point);
    uint32_t region = read_u32(rdram, b + bh::floor_tri_a4);
    switch (call(actor_goal_kind, rdram, ctx, {a, b, g})) {
        case gl::dead:
            point = position(rdram, a);
            region = read_u32(rdram, a + ac::floor_tri);
            break;
        case gl::wander:
            point = read_vec(rdram, b + bh::wander_point);
            region = read_u32(rdram, b + bh::wander_tri);
            break;
        case gl::other:
        case gl::companion:
        case gl::class5:
            // For these kinds the destination is read from the goal actor itself, so they
            // presuppose a g that is not 0.
            point = position(rdram, g);
            region = read_u32(rdram, g + ac::floor_tri);
            break;
        case gl::cover: {
            // As actor_cover_point, with the route search's own margin.
            ai::cover_point(rdram, ctx, a, g, read_u32(rdram, b + bh::target), k_cover_margin, goal_point,
                            goal_point + 12);
            // The cover point and its triangle come back through goal_point, with the triangle in
            // the word behind the three floats. Both are copied out here, since goal_point is
            // reused for the heading below.
            point = read_vec(rdram, goal_point);
            region = read_u32(rdram, goal_point + 12);
            break;
        }
        case gl::path: {
            const uint32_t w = call(path_waypoint_point, rdram, ctx, {b + bh::path});
            if (w != 0) {
                point = read_vec(rdram, w);
                region = read_u32(rdram, w + 0x0C);
            }
            break;
        }
        default: break;
    }
    const uint32_t row = read_u32(rdram, b + bh::state_row);
    const uint32_t parameter = row == 0 ? 0 : read_u32(rdram, row + state_row::route);
    // The word must be 1 for the length of the search and go back to 0 whatever the search
    // answers; otherwise later triangle-link tests would still behave as if a route search were
    // running.
    write_u32(rdram, route_search_word, 1);
    const uint32_t found =
        call_stacked(floor_route_next_point, rdram, ctx,
                     {a, fbits(point.x), fbits(point.y), fbits(point.z), region, parameter, next, keep});
    write_u32(rdram, route_search_word, 0);
    // The heading is rewritten only when a route was found, so after a failed search the behaviour
    // keeps its previous one. It points to the next point on the route, not to the final
    // destination.
    if (found != 0) {
        const Vec3 n = read_vec(rdram, next), pos = position(rdram, a);
        write_vec(rdram, goal_point, {n.x - pos.x, n.y - pos.y, n.z - pos.z});
        const float h = f0_of(rdram, ctx, vec3_heading, goal_point);
        write_f32(rdram, b + bh::route_heading, h + read_f32(rdram, k_route_heading_offset));
    }
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, found != 0 ? 1 : 0);
}

// actor_choose_target 0x0023EE60  a0=actor a1=behaviour a2=seek flag a3=route flag
// -> v0=the chosen actor or 0
// The candidate list holds at most 128 entries; the objective list is read in
// its 32 entries and the world's actors no further than the world's array holds.
void actor_choose_target(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const bool seek = U32(ctx->r6) != 0, route = U32(ctx->r7) != 0;
    constexpr uint32_t frame = 0x28 + k_list_bytes + 16;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    // The list starts 0x28 bytes into the frame and scratch follows its 640 bytes. Both are gone
    // once the frame is closed, so no helper may keep their addresses.
    Candidates list{sp + 0x28};
    const uint32_t scratch = list.base + k_list_bytes;
    uint32_t chosen = 0;
    const int32_t cls = class_id(rdram, a);
    const uint32_t c = class_rec_of(rdram, a);
    // Only a default: the last candidate branch replaces it with the nearest player's view range
    // less a margin.
    float cone_range = read_f32(rdram, k_cone_range);
    const float cone_half = read_f32(rdram, k_cone_half_angle);
    const Vec3 pos = position(rdram, a);

    auto finish = [&]() {
        // With nothing chosen in route mode, the actor routes to its own goal, and only then does
        // its home point move to where it stands. The other order could make the actor its own
        // destination, since home is the search's default. Type 2004 keeps its home.
        if (route && chosen == 0) {
            call(actor_route_to_goal, rdram, ctx, {a, b, 0, 0});
            if (read_u16(rdram, a + ac::type_code) != k_type_pursuer) {
                write_vec(rdram, b + bh::floor_point, position(rdram, a));
                write_u32(rdram, b + bh::floor_tri_a4, read_u32(rdram, a + ac::floor_tri));
            }
        }
        kalvo::close_frame(ctx, frame);
        kalvo::set_result_u32(ctx, chosen);
    };

    // Both conditions skip the choice but still leave through finish, so a route call still gets
    // its search toward the actor's own goal.
    if (call(levelflow_in_window, rdram, ctx, {}) != 0 ||
        (route && (read_u32(rdram, b + bh::flags) & bh::no_route_choice) != 0))
        return finish();
    // The mode picks which of the behaviour's mode bytes the hunting test below reads; the roaming
    // test looks at the first byte whatever the mode.
    const int32_t mode = static_cast<int32_t>(call(actor_move_mode_byte, rdram, ctx, {a, b}));
    const int8_t set0 = read_s8(rdram, b + bh::mode), set1 = read_s8(rdram, b + bh::mode + 1);
    const int32_t level = read_s32(rdram, level_word);

    if (cls == k_class_boss) {
        uint32_t second = read_u32(rdram, b + bh::second_flags);
        // A request for a wander point is served once: its bit is swapped for the wandering bit,
        // so the next call does not draw again.
        if ((second & bh::draw_wander) != 0) {
            write_u32(rdram, b + bh::second_flags, (second & ~bh::draw_wander) | bh::wandering);
            wander_first(rdram, ctx, a, b, scratch);
        }
        // A held route to a protected actor is given up once that actor's health falls to the
        // dropped fraction of its start. With a fraction of 0.5 and a start of 200, a health of
        // 100 gives it up and 101 does not.
        const uint32_t rg = read_u32(rdram, b + bh::route_goal);
        if (rg != 0 && read_u16(rdram, rg + ac::type_code) == k_type_protected &&
            static_cast<float>(read_u16(rdram, rg + ac::behaviour + bh::health)) <=
                static_cast<float>(read_u16(rdram, rg + ac::behaviour + bh::start_health)) *
                    read_f32(rdram, k_protected_dropped) &&
            read_u32(rdram, b + bh::route) != 0) {
            free_route(rdram, ctx, b);
            write_u32(rdram, b + bh::route_goal, 0);
        }
        if (route && read_u32(rdram, b + bh::route) != 0) {
            // A held route with a goal is continued and no candidate is looked at. The goal is
            // returned whatever the search answers. This exit closes the frame itself, because
            // finish would return chosen, which is still 0.
            const uint32_t goal_actor = read_u32(rdram, b + bh::route_goal);
            if (goal_actor != 0) {
                call(actor_route_to_goal, rdram, ctx, {a, b, goal_actor, 1});
                kalvo::close_frame(ctx, frame);
                return kalvo::set_result_u32(ctx, goal_actor);
            }
            // A route without a goal is dropped and the objective window reopened to 0 through
            // 255, so that the choice starts afresh.
            free_route(rdram, ctx, b);
            write_u32(rdram, b + bh::top_objective, 0xFF);
            write_u32(rdram, b + bh::next_objective, 0);
        }
        bool player_seen = false;
        if (seek && set0 != 11 && set0 != 12 && (read_u32(rdram, b + bh::second_flags) & bh::no_seeking) == 0) {
            const uint32_t p = nearest_player(rdram, ctx, a);
            if (p != 0 && !player_out(rdram, p)) {
                player_seen = c != 0 && seen_within(rdram, ctx, a, p, read_f32(rdram, c + k_sight_range));
                // The second sight range is tried only when the first one fails and one of the low
                // five bits of its switch is set.
                if (!player_seen && c != 0 && (read_u16(rdram, c + k_sight_2_bits) & 0x1F) != 0)
                    player_seen = seen_within(rdram, ctx, a, p, read_f32(rdram, c + k_sight_range_2));
                if (player_seen) list.add(rdram, p);
            }
        }
        if (level == k_level_protected) {
            const uint32_t actors = read_u32(rdram, world::record + world::wr::actors);
            const int32_t n = read_s32(rdram, world::record + world::wr::actor_count);
            for (int32_t i = 0; i < n && list.count < k_protected_cap; ++i) {
                const uint32_t o = actors + ac::size * static_cast<uint32_t>(i);
                if (class_id(rdram, o) != k_class_fighter || read_u16(rdram, o + ac::type_code) != k_type_protected)
                    continue;
                // Joining the list takes a health strictly above the healthy fraction, a separate
                // value from the dropped fraction that ends a held route.
                if (static_cast<float>(read_u16(rdram, o + ac::behaviour + bh::health)) >
                    static_cast<float>(read_u16(rdram, o + ac::behaviour + bh::start_health)) *
                        read_f32(rdram, k_protected_healthy))
                    list.add(rdram, o);
            }
        }
        bool objective_added = false;
        if (read_u8(rdram, b + bh::path) == 0 && level != k_level_protected &&
            (read_u32(rdram, a + ac::flags) & k_no_objectives) == 0 && set0 != 11 && set0 != 12 && set0 != 17 &&
            set0 != 20 && read_u16(rdram, a + ac::type_code) != k_type_2003 && set1 != 17) {
            // The window includes both ends. It is narrowed when an objective is committed to at
            // the end of the selection.
            const int32_t low = read_s32(rdram, b + bh::next_objective), high = read_s32(rdram, b + bh::top_objective);
            for (uint32_t i = 0; i < objective_capacity; ++i) {
                const uint32_t o = read_u32(rdram, objective_list + 4 * i);
                if (o == 0 || class_rec_of(rdram, o) == 0) continue;
                const int32_t number = objective_number(rdram, o);
                if (number < low || number > high) continue;
                list.add(rdram, o);
                objective_added = true;
            }
        }
        // Last resort when neither a seen player nor an objective was listed: the nearest player
        // is added with no range test. Protected actors in the list do not prevent it. Without
        // seek it needs route mode, no path and no mode byte of 17.
        const bool fallback = seek ? true : (route && read_u8(rdram, b + bh::path) == 0 && set0 != 17 && set1 != 17);
        if (fallback && !player_seen && !objective_added) {
            const uint32_t p = nearest_player(rdram, ctx, a);
            if (p != 0) list.add(rdram, p);
        }
    } else if (read_s8(rdram, b + bh::mode + static_cast<uint32_t>(mode)) == k_set_hunting) {
        // A hunting actor lists the player only within its hunting range, but its companion at
        // whatever distance.
        const uint32_t p = nearest_player(rdram, ctx, a);
        if (p != 0 && !player_out(rdram, p) && c != 0 &&
            seen_within(rdram, ctx, a, p, read_f32(rdram, c + k_hunting_range)))
            list.add(rdram, p);
        const uint32_t companion = read_u32(rdram, b + bh::owner);
        if (companion != 0) list.add(rdram, companion);
    } else if (set0 == k_set_roaming) {
        // Roaming lists no candidates, so the selection finds nothing and the answer is 0. The
        // effect lies in the behaviour's fields, and in route mode in the search finish then
        // makes.
        if (read_f32(rdram, b + bh::wander_timer) == 0.0f) {
            const uint16_t type = read_u16(rdram, a + ac::type_code);
            if (type >= 101 && type <= 104) {
                wander_second(rdram, ctx, a, b, scratch);
            } else {
                const int32_t r = static_cast<int32_t>(call(rand_next, rdram, ctx, {})) % 60000;
                // 10000 of the 60000 remainders lead to a pause, one in six if they are equally
                // likely. Types 101 to 104 skip this draw and go straight to a wander point.
                if (r >= 10000 && r <= 19999) {
                    const float pause =
                        draw_range(rdram, ctx, read_f32(rdram, k_pause_low), read_f32(rdram, k_pause_high));
                    write_f32(rdram, b + bh::pause_time, pause);
                    // The pause also goes into the wander timer, which holds off the next wander
                    // draw until the timer reads 0 again.
                    write_f32(rdram, b + bh::wander_timer, pause);
                    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(k_state_pause)});
                } else {
                    wander_second(rdram, ctx, a, b, scratch);
                }
            }
        }
    } else {
        const uint32_t near5 = call(world_find_nearest_class5, rdram, ctx, {world::record, a});
        if (near5 != 0) list.add(rdram, near5);
        const uint32_t companion = read_u32(rdram, b + bh::owner);
        if (companion != 0) list.add(rdram, companion);
        const uint32_t p = nearest_player(rdram, ctx, a);
        if (p != 0 && !player_out(rdram, p)) {
            list.add(rdram, p);
            const uint32_t view = read_u32(rdram, p + k_char_view);
            // The new range applies to the cone test of each candidate in the list, not just to
            // this player.
            if (view != 0) cone_range = read_f32(rdram, view + k_view_range) - read_f32(rdram, k_view_margin);
        }
    }

    // Selection: passes until one ends; a failed route rejects its candidate and
    // starts another pass, so each pass has one candidate fewer.
    for (uint32_t pass = 0; pass <= list.count; ++pass) {
        // Two candidates that both fail their route take three passes: the first two reject one
        // each, and the third finds nothing and ends with 0.
        uint32_t best = 0, best_index = 0;
        float best_d2 = 0.0f;
        // Read again for each pass, because route mode lowers the local copy as it goes and a
        // rejected objective must not keep higher numbers out of the next pass.
        int32_t top = read_s32(rdram, b + bh::top_objective);
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.rejected(rdram, i)) continue;
            const uint32_t cand = list.entry(rdram, i);
            const float d2 = dist2_to(rdram, ctx, cand, pos);
            const bool objective = class_id(rdram, cand) == k_class_objective;
            if (objective) {
                // Objectives compete by number and not by distance. In route mode each one taken
                // lowers top, so from 5, 3 and 4 in that order, 5 is taken, then 3, and 4 is
                // skipped. With equal numbers the later entry wins.
                if (objective_number(rdram, cand) > top) continue;
            } else if (best != 0 && !(d2 < best_d2)) {
                continue;
            }
            if (route) {
                if (objective) top = objective_number(rdram, cand);
                // This test does not depend on the candidate: a class-1 actor without permissions
                // rejects each one that gets this far and ends up with no target.
                if (cls == k_class_fighter && read_s8(rdram, b + bh::permissions) == 0) {
                    list.reject(rdram, i);
                    continue;
                }
                if (call(class_flags_0010, rdram, ctx, {a}) != 0) {
                    const float t = f0_of(rdram, ctx, class_extra_param, a);
                    const Vec3 home = read_vec(rdram, b + bh::floor_point);
                    // The candidate, not the actor, has to be inside the tether around home,
                    // measured on the ground plane. With t at 500 the limit is 250000, and a
                    // candidate exactly 500 away is rejected.
                    call(actor_dist2_xz, rdram, ctx, {cand, fbits(home.x), fbits(home.y), fbits(home.z)});
                    if (ctx->f0.fl >= t * t) {
                        list.reject(rdram, i);
                        continue;
                    }
                }
                best = cand, best_index = i, best_d2 = d2;
            }
            if (seek && !objective) {
                // A nonzero answer passes the candidate over, so 0 is the answer that lets it
                // through. It is skipped and not rejected.
                if (call(actor_has_line_of_sight, rdram, ctx, {a, 0, cand}) != 0) continue;
                if (cls == k_class_fighter || cls == k_class_boss) {
                    const bool cone_needed = c != 0 && (read_u32(rdram, c + k_class_flags) & k_class_aim_cone) != 0;
                    if (cone_needed &&
                        call(actor_in_aim_cone, rdram, ctx, {a, cand, fbits(cone_range), fbits(cone_half)}) == 0) {
                        // Outside a required cone, the candidate is still accepted if the actor
                        // has permissions, but the alert is not raised for it.
                        if (read_s8(rdram, b + bh::permissions) == 0) continue;
                    } else {
                        const uint32_t cp = cand + ac::position;
                        // Runs for each candidate that becomes the best so far, so the alert can
                        // be raised for one that a nearer candidate then replaces.
                        call(actor_raise_alert_to_tier, rdram, ctx, {a, b, cp, 3});
                    }
                }
                best = cand, best_index = i, best_d2 = d2;
            }
        }
        if (!route || best == 0) {
            chosen = best;
            break;
        }
        // A trial search with the keep flag at 0. For an ordinary target this is the only search,
        // while objectives and protected actors get a second one with the flag at 1.
        if (call(actor_route_to_goal, rdram, ctx, {a, b, best, 0}) == 0) {
            list.reject(rdram, best_index);
            continue;
        }
        const bool objective = class_id(rdram, best) == k_class_objective;
        if (objective || read_u16(rdram, best + ac::type_code) == k_type_protected) {
            const uint32_t current = read_u32(rdram, b + bh::route_goal);
            // A route held for another goal is released before the search that keeps the new one;
            // a route already held for the same goal is left in place.
            if (current != 0 && current != best) free_route(rdram, ctx, b);
            call(actor_route_to_goal, rdram, ctx, {a, b, best, 1});
            if (objective) {
                const int32_t number = objective_number(rdram, best);
                // Finds the highest listed number below the chosen one, or 0 if there is none.
                // With 2, 5 and 9 listed and 5 chosen, it ends at 2 and the window becomes 2 to 5,
                // which leaves 9 out of the next choice.
                int32_t below = 0;
                for (uint32_t i = 0; i < objective_capacity; ++i) {
                    const uint32_t o = read_u32(rdram, objective_list + 4 * i);
                    if (o == 0 || class_rec_of(rdram, o) == 0) continue;
                    const int32_t n = objective_number(rdram, o);
                    if (n < number && n > below) below = n;
                }
                write_u32(rdram, b + bh::top_objective, static_cast<uint32_t>(number));
                write_u32(rdram, b + bh::next_objective, static_cast<uint32_t>(below));
            }
        }
        chosen = best;
        break;
    }
    finish();
}

}  // namespace game
