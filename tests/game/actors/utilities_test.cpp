// The actor utility routines: the small queries and hooks as one table, then
// the moves by offset and by root motion, the mark broadcasts, the attachment
// sets, the projected draw as commands, the matrix swing and the keyed tracks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "actors/actors.h"
#include "actor_fixture.h"
#include "support/actor_models.h"
#include "support/data_blocks.h"
#include "support/fake_resources.h"
#include "support/game_display_list.h"

namespace actor_test {
namespace utilities_test {

using namespace game;
namespace af = game::actor;
namespace bf = game::behaviour;
using M3 = std::array<std::array<double, 3>, 3>;

// Zero lets the actors step; a non-zero word freezes the world, as the first two rows of the table
// test show.
constexpr uint32_t k_frozen = 0x800CD360;
constexpr uint32_t k_anim_label = 0x800A7B40;

// Row-vector rotation of a unit quaternion, as the game's matrices hold it.
M3 of_quat(double x, double y, double z, double w) {
    // Expects a unit quaternion, since nothing is normalised here. With z = w = sqrt(0.5) the
    // first row comes out as (0, 1, 0): a quarter turn about z takes the x axis to y.
    return {{{w * w + x * x - y * y - z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
             {2 * x * y - 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z + 2 * w * x},
             {2 * w * y + 2 * x * z, 2 * y * z - 2 * w * x, w * w - x * x - y * y + z * z}}};
}
// With points as rows on the left, the product applies a first and then b, so swapping the
// arguments gives a different turn. r has to start at zero because the loops only add.
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
// The point is a row vector: each coordinate weights one row of m. Using the columns instead would
// turn the point the opposite way.
V3 times(V3 p, const M3& m) {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
}
// The turn about y by a yaw that a point takes before the orientation.
M3 yaw_turn(double yaw) {
    // Takes (0, 0, 1) to (s, 0, c), so yaw 0 faces +z and a quarter turn faces +x. It equals
    // of_quat with y = sin(yaw/2) and w = cos(yaw/2).
    double c = std::cos(yaw), s = std::sin(yaw);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

// Both arguments are evaluated once into locals, and the do-while makes the macro a single
// statement, so it can stand in an unbraced if. Being a macro, it reports failures at the caller's
// line.
#define EXPECT_VEC_NEAR(got, want, tol)              \
    do {                                             \
        actor_test::V3 g_ = (got), w_ = (want);      \
        EXPECT_NEAR(g_.x, w_.x, tol) << "x";         \
        EXPECT_NEAR(g_.y, w_.y, tol) << "y";         \
        EXPECT_NEAR(g_.z, w_.z, tol) << "z";         \
    } while (0)

// Fixture around one actor at a fixed address, of class 5, unturned and with scale 1. It names an
// animation table, but the cache holds that table only after a test has called anim_table(), which
// lets the same fixture cover the case of a table that cannot be had.
class UtilitiesTest : public ActorTest {
protected:
    // Compile-time constants, so a derived fixture can build its own constant addresses from them,
    // as RootMotionTest does for state.
    static constexpr uint32_t a = 0x80300000, cls = 0x80302000, out = 0x80330000;
    static constexpr uint32_t table_rom = 0x00C00000, table_at = 0x80340000;

    void SetUp() override {
        ActorTest::SetUp();
        cache = std::make_unique<fh_test::FakeResources>(rdram, fakes, 0x80480000, 0x80490000);
        level.set_u32(cls, 5);
        level.set_u32(a + af::class_record, cls);
        level.set_floats(a + af::body_tilt, {0, 0, 0, 1});
        level.set_floats(a + af::extra_rotation, {0, 0, 0, 1});
        set_vec(a + af::scale, 1, 1, 1);
        level.set_u32(a + af::anim_table, table_rom);
        level.set_u32(a + af::anim_table_size, 0x40);
        level.set_floats(0x800A7BB8, {0.0f, 0.5f});  // the aim's heading offset and half-angle factor
        // The value the float hook is expected to return, read from memory and not built into the
        // test's routine.
        level.set_f32(0x800A7C78, 6.5f);
        level.set_f32(0x800A7C7C, 4.0f);
        // The answer for an actor whose header value cannot be read. It is negative, so it cannot
        // be mistaken for the 3.0 held in the box record.
        level.set_f32(0x800A7C80, -1.5f);
    }
    // The animation table: entry 0 the box record (16-bit float 3.0 at +0x1E),
    // entry 1 the id list {not read, count, ids}.
    void anim_table() {
        std::vector<uint8_t> box(0x20, 0);
        // Only the upper half of a float is stored: 0x4040 followed by sixteen zero bits is
        // 0x40400000, which is 3.0.
        box[0x1E] = 0x40;
        box[0x1F] = 0x40;
        fh_test::DataBlock::offsets({fh_test::DataBlock::bytes(box), fh_test::DataBlock::words({0, 3, 100, 200, 300})})
            .write(rdram, table_at);
        // From here on a request for table_rom finds the block at table_at.
        cache->loaded(table_rom, table_at);
    }

    std::unique_ptr<fh_test::FakeResources> cache;
};

// The small routines: what they answer and what they change.
TEST_F(UtilitiesTest, QueriesAndHooksAnswerAsTheTableSays) {
    fakes.fake("actor_ai_step").args({"actor", "behaviour"});
    anim_table();
    // A floor that falls toward +x, and a flat one.
    fh_test::LevelBuilder::MeshTri down, level_tri;
    // The first triangle drops to y = -5 at x = 10 while the second stays at y = 0, so the two
    // differ only in slope.
    down.v = {0, 1, 2};
    level_tri.v = {3, 4, 5};
    level.mesh(1, {{0, 0, 0, 0}, {0, 0, 10, 0}, {10, -5, 0, 0}, {0, 0, 0, 0}, {0, 0, 10, 0}, {10, 0, 0, 0}},
               {down, level_tri}, {{-100, -100, 100, 100, 2}});
    uint32_t slope = level.tri(0), flat = level.tri(1);
    // The product is used because a normal may point up or down: if the floor falls toward +x, x
    // and y have the same sign either way.
    ASSERT_GT(floor_normal(slope).x * floor_normal(slope).y, 0) << "the normal leans toward +x";
    ASSERT_EQ(floor_normal(flat).x, 0);
    struct Row {
        const char* what;
        kalvo_func routine;
        std::vector<uint32_t> args;
        // Runs before the call, and what it writes stays in force for the rows after it, since the
        // fixture is not set up again between rows.
        std::function<void()> arrange = {};
        // An empty optional means the result is not compared, which suits routines that return
        // nothing useful in that register.
        std::optional<int32_t> v0 = {};
        std::optional<float> f0 = {};
        std::function<void()> check = {};
    };
    const float half_pi = 1.5707964f;
    size_t gets_before = 0;  // the cache's requests before the row
    // The order of the rows matters. Facing up the slope reuses the triangle of the row before it,
    // and class 12 without an override still relies on the class number written one row earlier. A
    // row moved or removed can break its followers.
    const Row rows[] = {
        {"the AI steps", actor_run_ai, {a}, [&] { level.set_u32(k_frozen, 0); }, {}, {},
         [&] {
             ASSERT_EQ(fakes.calls_of("actor_ai_step").size(), 1u);
             EXPECT_EQ(fakes.calls_of("actor_ai_step")[0].a[1], a + af::behaviour);
         }},
        {"no AI step while the world is frozen", actor_run_ai, {a}, [&] { level.set_u32(k_frozen, 1); }, {}, {},
         [&] { EXPECT_TRUE(fakes.calls_of("actor_ai_step").empty()); }},
        {"no floor triangle: not downhill", actor_faces_downhill, {a}, [&] { level.set_u32(a + af::floor_tri, 0); }, 0},
        {"facing down the slope", actor_faces_downhill, {a},
         [&] {
             // Heading pi/2 faces +x, the direction in which this floor falls; the next row turns
             // the heading round and expects 0.
             level.set_u32(a + af::floor_tri, slope);
             level.set_f32(a + af::heading, half_pi);
         },
         1},
        {"facing up the slope", actor_faces_downhill, {a}, [&] { level.set_f32(a + af::heading, -half_pi); }, 0},
        {"flat ground", actor_faces_downhill, {a},
         [&] {
             level.set_u32(a + af::floor_tri, flat);
             level.set_f32(a + af::heading, half_pi);
         },
         0},
        {"the float hook", actor_hook_float_const, {}, {}, {}, 6.5f},
        {"the zero hook", actor_hook_zero, {}, [&] {}, 0},
        {"attach bit 1 set by any non-zero", actor_set_attach_bit1, {a, 5},
         [&] { fh_test::BeWriter(rdram, a + af::attach_mask).u16(0x8001); }, {}, {},
         [&] { EXPECT_EQ(u16(a + af::attach_mask), 0x8003u); }},
        {"attach bit 1 cleared alone", actor_set_attach_bit1, {a, 0},
         [&] { fh_test::BeWriter(rdram, a + af::attach_mask).u16(0xFFFF); }, {}, {},
         [&] { EXPECT_EQ(u16(a + af::attach_mask), 0xFFFDu); }},
        {"scale magnitude", actor_scale_magnitude, {a}, [&] { set_vec(a + af::scale, 1, -2, 2); }, {}, 6.0f},
        {"header value of an actor not set up", actor_model_header_value, {a}, [&] { set_flags(a, 0); }, {}, -1.5f,
         [&] { EXPECT_EQ(cache->gets().size(), gets_before); }},
        {"header value from the table's box record", actor_model_header_value, {a},
         [&] { set_flags(a, af::model_ready); }, {}, 3.0f,
         [&] {
             // The cache's list keeps growing over the whole table, so a row's own requests are
             // counted from the size noted before it ran.
             ASSERT_EQ(cache->gets().size(), gets_before + 1);
             EXPECT_EQ(cache->gets().back().rom, table_rom);
             EXPECT_EQ(cache->gets().back().alloc_class, 4u);
             EXPECT_EQ(cache->gets().back().tag, k_anim_label);
             EXPECT_EQ(cache->gets().back().wait, 1u);
             EXPECT_TRUE(cache->all_released());
         }},
        {"header value without the table", actor_model_header_value, {a},
         [&] { level.set_u32(a + af::anim_table, table_rom + 0x100); }, {}, -1.5f},
        {"id of an entry", actor_anim_id_of_entry, {a, 1}, [&] { level.set_u32(a + af::anim_table, table_rom); }, 200,
         {}, [&] { EXPECT_TRUE(cache->all_released()); }},
        {"id of the entry past the count", actor_anim_id_of_entry, {a, 3}, {}, -1, {},
         [&] { EXPECT_TRUE(cache->all_released()); }},
        {"id of a negative entry", actor_anim_id_of_entry, {a, 0xFFFFFFFF}, {}, -1},
        {"id of an actor not set up", actor_anim_id_of_entry, {a, 0}, [&] { set_flags(a, 0); }, -1, {},
         [&] { EXPECT_EQ(cache->gets().size(), gets_before); }},
        {"part group of a variant", actor_kind_info, {a, 1, out, out + 4},
         [&] {
             // A leftover that the routine has to clear: the check expects 0 in the second word.
             level.set_u32(out + 4, 0x55);
             // The group is read as a signed byte: 0xFD is -3, which widens to 0xFFFFFFFD in the
             // output word.
             fh_test::BeWriter(rdram, cls + 0x0F).u8(0xFD);
         },
         {}, {},
         [&] {
             EXPECT_EQ(word(out), 0xFFFFFFFDu);
             EXPECT_EQ(word(out + 4), 0u);
         }},
        {"class 12 override into both words", actor_kind_info, {a, 1, out, out + 4},
         [&] {
             level.set_u32(cls, 12);
             level.set_u32(a + af::behaviour + bf::group_override, 0x40);
         },
         {}, {},
         [&] {
             EXPECT_EQ(word(out), 0x40u);
             EXPECT_EQ(word(out + 4), 0x40u);
         }},
        {"class 12 without override", actor_kind_info, {a, 1, out, out + 4},
         [&] { level.set_u32(a + af::behaviour + bf::group_override, 0); }, {}, {},
         [&] { EXPECT_EQ(word(out), 0xFFFFFFFDu); }},
        {"no class record: group 0", actor_kind_info, {a, 1, out, out + 4},
         [&] { level.set_u32(a + af::class_record, 0); }, {}, {},
         [&] {
             EXPECT_EQ(word(out), 0u);
             // Puts back the class pointer and number that this row and the class 12 rows changed,
             // so that the rows below run on an ordinary actor again.
             level.set_u32(a + af::class_record, cls);
             level.set_u32(cls, 5);
         }},
        {"the zero offset stays zero whatever the aim", actor_point_ahead, {out, a, 0, 0, 0},
         [&] { level.set_f32(a + af::heading, 1.1f); }, {}, {}, [&] { EXPECT_VEC_EQ(vec(out), 0, 0, 0); }},
        {"an offset turned by the aim, not placed", actor_point_ahead, {out, a, fbits(0), fbits(1), fbits(2)},
         [&] { set_vec(a + af::position, 100, 100, 100); }, {}, {},
         [&] {
             // Heading 1.1 at half-angle factor 0.5: a turn of 1.1 about y.
             EXPECT_VEC_NEAR(vec(out), times({0, 1, 2}, of_quat(0, std::sin(0.55), 0, std::cos(0.55))), 1e-6);
         }},
        {"lerp a quarter of the way", vec3_lerp, {out, fbits(0.25f), out + 16, out + 32},
         [&] {
             // A quarter of the way from (0, 4, 8) to (4, 8, 0) is (0 + 1, 4 + 1, 8 - 2) = (1, 5,
             // 6). The last axis falls, so a swap of the two end points would show.
             set_vec(out + 16, 0, 4, 8);
             set_vec(out + 32, 4, 8, 0);
         },
         {}, {}, [&] { EXPECT_VEC_EQ(vec(out), 1, 5, 6); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        gets_before = cache->gets().size();
        if (r.arrange) r.arrange();
        fh_test::GameCaller caller(rdram);
        // Puts a junk value in the result register beforehand, so a routine that forgets to set
        // its answer cannot pass as having returned 0.
        caller.context().r2 = 0x1234;
        std::vector<uint32_t> w = r.args;
        // The call below takes five words whatever the routine needs; arguments a row leaves out
        // are passed as zero.
        w.resize(5, 0);
        fh_test::CallResult got = caller.call(r.routine, {w[0], w[1], w[2], w[3], w[4]});
        if (r.v0) {
            // Compared as signed, because the id lookups answer -1 for an entry they cannot give.
            EXPECT_EQ(int32_t(got.v0), *r.v0);
        }
        if (r.f0) {
            EXPECT_EQ(got.f0, *r.f0);
        }
        if (r.check) r.check();
    }
}

TEST_F(UtilitiesTest, MoveByOffsetTurnsTheOffsetByCameraOrAim) {
    // Four arguments travel in registers and the other four on the stack from +0x10. In the
    // recorded call the stack ones follow the registers, as entries 4 to 7 of shown.
    fakes.fake("actor_move_with_query")
        .args({"record", "x", "y", "z"})
        .stack(0x10, "position out")
        .stack(0x14, "triangle out")
        .stack(0x18, "floor response")
        .stack(0x1C, "actor response");
    const uint32_t owner = 0x80310000, view = 0x80320000;
    // The camera's frame: a quarter turn about y, placed at (10, 20, 30).
    level.set_floats(view + 0x16C, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1});
    level.set_u32(owner + 0xA54, view);
    set_vec(a + af::position, 1, 2, 3);
    level.set_f32(a + af::heading, 0.0f);

    struct Row {
        const char* what;
        uint32_t flags, owner, view;
        V3 target;
    };
    // Rows three and four take away one link each, the view and the owner, and expect the actor's
    // own aim again. There heading 0 leaves the offset unturned: (1, 2, 3) + (1, 2, 3) = (2, 4,
    // 6).
    const Row rows[] = {
        // (-x, y, -z) = (-1, 2, -3) through the camera's frame.
        {"a player's actor moves in its camera's frame", af::character_body, owner, view, {7, 22, 31}},
        {"any other actor moves along its aim", 0, owner, view, {2, 4, 6}},
        {"a player's actor without a camera view moves like any other", af::character_plain, owner, 0, {2, 4, 6}},
        {"a player's actor without an owner moves like any other", af::character_plain, 0, view, {2, 4, 6}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fakes.clear_calls();
        set_flags(a, r.flags);
        level.set_u32(a + af::behaviour + bf::owner, r.owner);
        // Replaces the view stored before the loop, so the row with view 0 really has an owner
        // that lacks one.
        level.set_u32(owner + 0xA54, r.view);
        call(actor_move_by_offset, {a, fbits(1), fbits(2), fbits(3), 0x80350000, 0x80350010});
        ASSERT_EQ(fakes.calls().size(), 1u);
        const fh_test::FakeCall& m = fakes.calls()[0];
        EXPECT_EQ(m.a[0], a);
        // Exact comparison works because each input is a small whole number and the quarter turn
        // has only 0, 1 and -1 in it. In the first row (-1, 2, -3) turns into (-3, 2, 1), and the
        // camera's place (10, 20, 30) makes it (7, 22, 31).
        EXPECT_EQ(std::bit_cast<float>(m.a[1]), float(r.target.x));
        EXPECT_EQ(std::bit_cast<float>(m.a[2]), float(r.target.y));
        EXPECT_EQ(std::bit_cast<float>(m.a[3]), float(r.target.z));
        std::vector<std::string> stacked;
        for (size_t i = 4; i < 8; ++i) stacked.push_back(m.shown[i].second);
        // The caller's two output addresses are handed through unchanged, and both response
        // arguments are 1, unlike the root motion move, which passes 0 for both.
        EXPECT_EQ(stacked, (std::vector<std::string>{fh_test::show_word(0x80350000), fh_test::show_word(0x80350010),
                                                     "1", "1"}));
    }
}

// The root travel comes from a sampler whose translation at time t is (1 + t, 2 + 2t, 3 - t).
class RootMotionTest : public UtilitiesTest {
protected:
    // The animation state lies inside the actor record itself, so tests can pass its address as a
    // separate argument.
    static constexpr uint32_t state = a + af::current_anim;
    void SetUp() override {
        UtilitiesTest::SetUp();
        fakes.fake("anim_sample_channel").args({"state", "node"}).f12("").then([](uint8_t* rd, kalvo_context* ctx) {
            // The time arrives as float bits in the third integer register and the output address
            // in the fourth, so the fake has to read the bits back as a float.
            float t = std::bit_cast<float>(uint32_t(ctx->r6));
            uint32_t o = uint32_t(ctx->r7);
            kalvo::write_f32(rd, o, 1 + t);
            kalvo::write_f32(rd, o + 4, 2 + 2 * t);
            kalvo::write_f32(rd, o + 8, 3 - t);
        });
        fakes.fake("actor_move_with_query").args({"record", "x", "y", "z"}).stack(0x10, "position out")
            .stack(0x14, "triangle out").stack(0x18, "floor response").stack(0x1C, "actor response");
        level.set_u32(state + 0x10, 0x80360000);  // the state holds an animation
        // The state's current time, at its start. The root motion test measures its travel from
        // time 0 up to this 4.
        level.set_f32(state, 4.0f);
        // Orientation: 0.6 about x; yaw 0.9; scale (2, 3, 4).
        level.set_floats(a + af::extra_rotation, {float(std::sin(0.3)), 0, 0, float(std::cos(0.3))});
        level.set_f32(a + af::heading, 0.9f);
        // Three different factors, so a scale applied to the wrong axis changes the result.
        set_vec(a + af::scale, 2, 3, 4);
        set_vec(a + af::position, 10, 20, 30);
    }
    // The yaw comes first and the orientation second. The two turn about different axes, so the
    // reverse order would give another matrix.
    M3 turn() const { return mul(yaw_turn(0.9), of_quat(std::sin(0.3), 0, 0, std::cos(0.3))); }
};

TEST_F(RootMotionTest, RootOffsetIsTheSampledTranslationTurnedAndScaled) {
    call(actor_root_offset, {out, a, state});
    ASSERT_EQ(fakes.calls_of("anim_sample_channel").size(), 1u);
    EXPECT_EQ(fakes.calls_of("anim_sample_channel")[0].a[1], 0u) << "the root node";
    // At t = 4 the sample is (5, 10, -1): the animation's second axis is the world's depth.
    V3 o = times({5, -1, 10}, turn());
    // The scale is applied to the vector after the turn, axis by axis; scaling first would differ
    // here because the three factors are unequal.
    EXPECT_VEC_NEAR(vec(out), (V3{2 * o.x, 3 * o.y, 4 * o.z}), 1e-5);
}

TEST_F(RootMotionTest, RootMotionMovesByTheWholeHorizontalTravelFromWhereTheActorStands) {
    call(actor_apply_root_motion, {a, state});
    // From t = 0 (1, 2, 3) to t = 4 (5, 10, -1): d = (4, 0, 8).
    V3 o = times({4, 0, 8}, turn());
    const fh_test::FakeCall m = fakes.calls_of("actor_move_with_query").at(0);
    // Animation axes one and two give the horizontal travel: 5 - 1 = 4 and 10 - 2 = 8. The third
    // axis changes by -4, which would be height, and is dropped before the turn.
    EXPECT_NEAR(std::bit_cast<float>(m.a[1]), 10 + 2 * o.x, 1e-4);
    EXPECT_EQ(std::bit_cast<float>(m.a[2]), 20.0f) << "height kept";
    EXPECT_NEAR(std::bit_cast<float>(m.a[3]), 30 + 4 * o.z, 1e-4);
    std::vector<std::string> stacked;
    for (size_t i = 4; i < 8; ++i) stacked.push_back(m.shown[i].second);
    // The outputs are the actor's own position and floor triangle fields, so the query's answer
    // lands directly in the actor.
    EXPECT_EQ(stacked, (std::vector<std::string>{fh_test::show_word(a + af::position),
                                                 fh_test::show_word(a + af::floor_tri), "0", "0"}));

    // A state that holds no animation travels nowhere.
    fakes.clear_calls();
    level.set_u32(state + 0x10, 0);
    call(actor_apply_root_motion, {a, state});
    EXPECT_TRUE(fakes.calls_of("anim_sample_channel").empty());
    const fh_test::FakeCall still = fakes.calls_of("actor_move_with_query").at(0);
    // The move is still asked for, with the actor's own x and z as its target, so an empty state
    // leads to a move over no distance and not to a skipped one.
    EXPECT_EQ(std::bit_cast<float>(still.a[1]), 10.0f);
    EXPECT_EQ(std::bit_cast<float>(still.a[3]), 30.0f);
}

TEST_F(UtilitiesTest, MarksOfKinds6And7AreBroadcastFromTheirWorldPoints) {
    const uint32_t state = a + af::current_anim, data = 0x80360000, events = 0x80361000;
    level.set_u32(state + 0x10, 0x80370000);
    // The event entry holds three 28-byte events though the count says four.
    level.set_u32(data + 4 + 4 * 4, 0x100);
    // The room for events is the gap to the next entry's offset: 92 bytes less an 8-byte header
    // leaves 84, or three events of 28. That bound, and not the reported count, has to limit the
    // loop.
    level.set_u32(data + 4 + 4 * 5, 0x100 + 8 + 3 * 28);
    fakes.fake("anim_data").returns(data);
    fakes.fake("anim_event_list").returns(events);
    fakes.fake("anim_event_count").returns(4);
    fakes.fake("actor_broadcast_event")
        .args({"sender", "record", "event", "a3"})
        .stack(0x10, "x")
        .stack(0x14, "y")
        .stack(0x18, "z")
        .stack(0x1C, "arg 1")
        .stack(0x20, "arg 2");
    // The second event has the wrong kind and the fourth has a right kind but lies past the three
    // events held, so just the events at index 0 and 2 may be sent.
    const uint16_t kinds[] = {6, 5, 7, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t e = events + 28 * i;
        // Each event starts with two halfwords, of which the second is the kind. The point follows
        // at +8 and the two arguments at +0x14 and +0x18.
        fh_test::BeWriter(rdram, e).u16(uint16_t(50 + i)).u16(kinds[i]);
        level.set_floats(e + 8, {float(i), 1, 2});
        level.set_u32(e + 0x14, 0xA0 + i);
        level.set_u32(e + 0x18, 0xB0 + i);
    }
    // World matrix: doubled, placed at (10, 20, 30).
    level.set_floats(a + af::world_matrix, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1});
    call(actor_broadcast_anim_marks, {a, state});
    auto sent = fakes.calls_of("actor_broadcast_event");
    ASSERT_EQ(sent.size(), 2u) << "kinds 6 and 7 of the events held";
    for (size_t k = 0; k < 2; ++k) {
        uint32_t i = k == 0 ? 0 : 2;
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[k].a[0], a);
        EXPECT_EQ(sent[k].a[1], a);
        EXPECT_EQ(sent[k].a[2], kinds[i]);
        EXPECT_EQ(sent[k].a[3], 0xFFFFFFFFu);
        // The event's point goes through the actor's world matrix: x is 10 + 2i, y is 20 + 2 * 1 =
        // 22 and z is 30 + 2 * 2 = 34.
        EXPECT_EQ(sent[k].shown[4].second, fh_test::show_word(fbits(10 + 2 * float(i))));
        EXPECT_EQ(sent[k].shown[5].second, fh_test::show_word(fbits(22)));
        EXPECT_EQ(sent[k].shown[6].second, fh_test::show_word(fbits(34)));
        EXPECT_EQ(sent[k].shown[7].second, fh_test::show_word(0xA0 + i));
        EXPECT_EQ(sent[k].shown[8].second, fh_test::show_word(0xB0 + i));
    }
    // A state that holds no animation sends nothing.
    fakes.clear_calls();
    level.set_u32(state + 0x10, 0);
    call(actor_broadcast_anim_marks, {a, state});
    // Nothing at all is called, so the empty state is noticed before the animation data is looked
    // up.
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(UtilitiesTest, AttachmentSetsOfShownGroupsWithinTheSetTable) {
    const uint32_t model = 0x80360000, floats = 0x80370000;
    // The 9s mark a point that has not been written yet. Its 0x4 matches the attach mask set
    // below, and its 1 is the node whose matrix supplies the place.
    fh_test::AttachPoint p{{9, 9, 9}, 0x4, 1};
    fh_test::model_block({fh_test::ModelNode{}, fh_test::ModelNode{}}, {{p}, {p}, {p}}).write(rdram, model);
    // The model claims five groups; its set table lists three.
    uint32_t groups = model + word(model + 4 + 4 * 2);
    level.set_u32(groups, 5);
    // Node 1's float matrix is placed at (4, 5, 6).
    level.set_floats(floats + 64, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
    fh_test::BeWriter(rdram, a + af::attach_mask).u16(0x4);
    // Shows groups 0, 2 and 4. Group 4 is within the five the model claims but has no entry in the
    // set table, so the routine must stop at the table's own count before it reads an offset for
    // it.
    level.set_u32(a + af::behaviour + bf::part_groups, 0x1 | 0x4 | 0x10);
    call(actor_update_attach_sets, {a, model, floats, 0});
    uint32_t sets = model + word(model + 4 + 4 * 3);
    // The table holds offsets from its own start, one word per group after the first word; the
    // point itself lies 8 bytes into its set.
    auto point_of = [&](uint32_t g) { return sets + word(sets + 4 + 4 * g) + 8; };
    // The node's place replaces the old point and is not added to it, which would have given (13,
    // 14, 15).
    EXPECT_VEC_EQ(vec(point_of(0)), 4, 5, 6);
    {
        SCOPED_TRACE("group 1 is not shown");
        EXPECT_VEC_EQ(vec(point_of(1)), 9, 9, 9);
    }
    EXPECT_VEC_EQ(vec(point_of(2)), 4, 5, 6);
}

TEST_F(UtilitiesTest, ProjectedDrawIsItsCommands) {
    const uint32_t pool = 0x800C2B5C, pool_area = 0x80380000, view = 0x80320000, c = 0x80350000, dl = 0x80390000;
    const uint32_t model = 0x80360040, nodes = 0x80370000;
    fakes.fake("model_draw_overlay")
        .args({"alpha", "model", "matrices", "segment 1"})
        .stack(0x10, "lighting")
        .stack(0x14, "drawn")
        .stack(0x18, "segment 2")
        .stack(0x1C, "variant")
        .stack(0x20, "byte");
    // The pool keeps the number of matrices left at +8 and the address of the next one at +0xC.
    // One draw uses up one, so the count is 3 afterwards.
    level.set_u32(pool + 8, 4);
    level.set_u32(pool + 0xC, pool_area);
    // Parity 1 selects the second of the view's two matrices, hence the extra 64 bytes in the last
    // command expected below.
    level.set_u32(0x800AB694, 1);  // frame parity
    level.set_u32(fh_test::gfx_dl_ptr, dl);
    level.set_u32(a + af::node_matrices, nodes);
    set_flags(a, af::drawn | af::model_ready);
    // As a signed byte 0x85 is -123, the value the overlay draw must receive. In the same way the
    // 0xFE stored below arrives as variant -2.
    fh_test::BeWriter(rdram, a + af::behaviour + bf::draw_byte).u8(0x85);
    level.set_u32(c + 0x08, view);
    level.set_u32(c + 0x0C, model);
    level.set_u32(c + 0x1C, 0x000000FE);
    // A = scale 2 placed at (1, 2, 3); the view's matrix a quarter turn about z.
    const uint32_t am = 0x80330100;
    level.set_floats(am, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
    level.set_floats(view + 0x1EC, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    call(actor_draw_projected, {a, c, am, 0x180});
    using namespace fh_test::dl;
    // The order is the point: the pool matrix is loaded before the model is drawn, and the view's
    // own matrix is loaded again after it, so that later draws are not left with the projected
    // one.
    EXPECT_TRUE(same_rows(trace(rdram, dl, word(fh_test::gfx_dl_ptr), fakes.calls()),
                          {raw(0xDA380007, pool_area),
                           called("model_draw_overlay", {{"alpha", 0x180u},
                                                         {"model", model},
                                                         {"matrices", nodes},
                                                         {"segment 1", 1},
                                                         {"lighting", a + af::lighting + 24},
                                                         {"drawn", af::drawn},
                                                         {"segment 2", 0},
                                                         {"variant", -2},
                                                         {"byte", -123}}),
                           raw(0xDA380007, view + 0x358 + 64)}));
    // The pool matrix holds A x V in fixed point: rows (0, 2, 0), (-2, 0, 0), (0, 0, 2), (-2, 1, 3).
    const double want[4][4] = {{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {-2, 1, 3, 1}};
    for (uint32_t e = 0; e < 16; ++e) {
        // A fixed-point matrix keeps its sixteen upper halves in the first 32 bytes and the
        // sixteen lower halves in the next 32. Joined and read as signed, 0xFFFE and 0x0000 give
        // -2.
        uint16_t hi = kalvo::read_u16(rdram, pool_area + 2 * e), lo = kalvo::read_u16(rdram, pool_area + 32 + 2 * e);
        EXPECT_EQ(double(int32_t(uint32_t(hi) << 16 | lo)) / 65536.0, want[e / 4][e % 4]) << e;
    }
    EXPECT_EQ(word(pool + 8), 3u);

    // No node matrices, or no pool matrix left: nothing at all.
    for (int k = 0; k < 2; ++k) {
        fakes.clear_calls();
        // Rewinds the command pointer, so that any command written by this draw would move it away
        // from dl.
        level.set_u32(fh_test::gfx_dl_ptr, dl);
        level.set_u32(a + af::node_matrices, k == 0 ? 0 : nodes);
        // The first pass refills the pool and lacks the node matrices; the second has them and an
        // empty pool. Each pass thus has a single reason to draw nothing.
        level.set_u32(pool + 8, k == 0 ? 4 : 0);
        call(actor_draw_projected, {a, c, am, 0x180});
        EXPECT_EQ(word(fh_test::gfx_dl_ptr), dl) << k;
        EXPECT_TRUE(fakes.calls().empty()) << k;
    }
}

// The swing: a matrix turned about the record's axis (z here) along the curve.
TEST_F(UtilitiesTest, SwingTurnsAlongTheCurveAndStepsTheCountdown) {
    const uint32_t r = a + af::behaviour, m = 0x80350000;
    // A curve rising by 0.01 per entry from 0.10 to 0.35, so that the angle reveals which of the
    // 26 entries was read.
    for (uint32_t i = 0; i < 26; ++i) level.set_f32(0x800AC92C + 4 * i, 0.1f + 0.01f * float(i));
    level.set_floats(0x800A7C98, {0.5f, 4.0f, 0.25f});  // angle factor, factor for 5, push
    level.set_floats(r + bf::flinch_axis, {0, 0, 1});
    const std::array<float, 16> start{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1};
    struct Row {
        const char* what;
        int32_t key, multiplier;
        uint8_t countdown;
        double angle;  // 0: no swing at all
        uint8_t countdown_after;
    };
    // The curve is read at 25 less the countdown: 20 gives entry 5, or 0.15. A countdown of 200
    // would give a negative index and is held at entry 0, or 0.1. The angle is that entry times
    // the factor 0.5 times the multiplier, so 0.225 in the second row.
    const Row rows[] = {
        {"key 0 swings nothing", 0, 3, 20, 0, 20},
        {"multiplier 3 as a float", 3, 3, 20, 0.15 * 0.5 * 3, 20},
        {"multiplier 5 takes the game's factor", 2, 5, 20, 0.15 * 0.5 * 4, 19},
        {"a countdown past the curve reads its first entry", 3, 1, 200, 0.1 * 0.5, 200},
    };
    // Only the row whose key equals this 2 has its countdown stepped, from 20 to 19; the rows with
    // key 3 swing but leave it alone.
    fh_test::BeWriter(rdram, r + bf::flinch_chain).u8(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The routine works on the matrix in place, so each row needs the starting values again.
        for (uint32_t i = 0; i < 16; ++i) level.set_f32(m + 4 * i, start[i]);
        fh_test::BeWriter(rdram, r + bf::flinch_countdown).u8(row.countdown);
        call(mtx_swing_about_axis, {0, r, m, uint32_t(row.key), uint32_t(row.multiplier)});
        EXPECT_EQ(byte(r + bf::flinch_countdown), row.countdown_after);
        if (row.key == 0) {
            // Compared exactly: with key 0 the matrix must not be touched, not even multiplied by
            // an identity.
            for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(f32(m + 4 * i), start[i]) << i;
            continue;
        }
        double c = std::cos(row.angle), s = std::sin(row.angle), w = 0.25;
        M3 turn{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
        M3 rows3{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
        // The turn is multiplied on the right, so each row keeps its own length of 1, 2 or 3 and
        // only changes direction.
        M3 want = mul(rows3, turn);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(f32(m + 16 * i + 4 * j), want[i][j], 2e-6) << i << j;
        V3 t{1, 2, 3};
        // The place is pushed out by 1 + w and turned, then w squared of the unturned place is
        // added. For z, which the turn leaves alone, that makes 3 * 1.25 + 3 * 0.0625 = 3.9375.
        V3 moved = times(scale(t, 1 + w), turn);
        EXPECT_VEC_NEAR(vec(m + 48), (V3{moved.x + t.x * w * w, moved.y + t.y * w * w, moved.z + t.z * w * w}), 2e-6);
    }
}

// Keyed tracks: frame 0 names no key sets, frame 1 set 0, frame 2 a set past
// the block, frame 3 a negative set other than -1.
class TrackTest : public UtilitiesTest {
protected:
    static constexpr uint32_t track = 0x80350000, frames = 0x80350100, records = 0x80350200;
    static constexpr uint32_t positions = 0x80351000, rotations = 0x80352000;
    void SetUp() override {
        UtilitiesTest::SetUp();
        // The track starts with four addresses: the set numbers per frame, the frame records, the
        // position keys and the rotation keys.
        level.set_u32(track + 0x00, frames);
        level.set_u32(track + 0x04, records);
        level.set_u32(track + 0x08, positions);
        level.set_u32(track + 0x0C, rotations);
        keys(0, 1, 0.25f);
        const int16_t sets[4] = {-1, 0, 1, -2};
        for (uint32_t f = 0; f < 4; ++f) {
            // Two signed halfwords per frame, one set number for positions and one for rotations.
            // Both are given the same value, so a row of the test holds for both routines.
            fh_test::BeWriter(rdram, frames + 4 * f).s16(sets[f]).s16(sets[f]);
            // A record takes 20 bytes: three floats and four halfwords. The positions grow by 10
            // per frame, so the answer shows which frame's record was used.
            level.set_floats(records + 20 * f, {10.0f * f + 1, 10.0f * f + 2, 10.0f * f + 3});
            fh_test::BeWriter(rdram, records + 20 * f + 12).s16(0).s16(0).s16(8192).s16(16384);
        }
        // The factor that turns the records' halfwords into floats: 8192 becomes 0.5 and 16384
        // becomes 1.
        level.set_f32(0x800A7CA4, 1.0f / 16384);
        // One set of two keys in each block.
        const float r = float(std::sqrt(0.5));
        // Each key takes four floats. The block has one set with two keys, which makes set 1 and
        // key 2 the first numbers out of range.
        fh_test::DataBlock::offsets({fh_test::DataBlock::floats({0, 0, 0, 0, 4, 8, 12, 0})}).write(rdram, positions);
        fh_test::DataBlock::offsets({fh_test::DataBlock::floats({0, 0, 0, 1, 0, 0, r, r})}).write(rdram, rotations);
    }
    // Writes the same two key numbers into both pairs, at +0x10 and +0x18, so one call steers the
    // position and the rotation alike. The blend factor at +0x20 is common to both.
    void keys(int32_t k0, int32_t k1, float factor) {
        level.set_u32(track + 0x10, uint32_t(k0));
        level.set_u32(track + 0x14, uint32_t(k1));
        level.set_u32(track + 0x18, uint32_t(k0));
        level.set_u32(track + 0x1C, uint32_t(k1));
        level.set_f32(track + 0x20, factor);
    }
};

TEST_F(TrackTest, KeysBlendAndAnythingOutsideItsBlockUsesTheFrameRecord) {
    struct Row {
        const char* what;
        uint32_t frame;
        int32_t k0, k1;
        bool keyed;
    };
    // Frame 1 with keys 0 and 1 is the only row where set and keys are all in range. The others
    // put one number outside, below zero or past the end, and must get the frame record without
    // reading beyond a block.
    const Row rows[] = {
        {"the frame's own record", 0, 0, 1, false},
        {"keys of set 0", 1, 0, 1, true},
        {"a set past the block", 2, 0, 1, false},
        {"a negative set", 3, 0, 1, false},
        {"a key past its set", 1, 0, 2, false},
        {"a negative key", 1, -1, 1, false},
    };
    const double half = std::sqrt(0.5);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        keys(r.k0, r.k1, 0.25f);
        call(track_position, {track, r.frame, out});
        // Written 16 bytes further on, so the rotation does not overwrite the three position
        // floats checked below.
        call(track_rotation, {track, r.frame, out + 16});
        std::array<double, 4> q;
        for (int i = 0; i < 4; ++i) q[i] = f32(out + 16 + 4 * i);
        if (r.keyed) {
            // A quarter of the second key (4, 8, 12), as the first key is all zeros.
            EXPECT_VEC_EQ(vec(out), 1, 2, 3);
            // A quarter of the way from no turn to a quarter turn about z.
            double h = 0.25 * std::acos(half);
            EXPECT_NEAR(q[2], std::sin(h), 1e-5);
            EXPECT_NEAR(q[3], std::cos(h), 1e-5);
        } else {
            float b = 10.0f * float(r.frame);
            EXPECT_VEC_EQ(vec(out), b + 1, b + 2, b + 3);
            // The record's rotation comes back as stored, only scaled: (0, 0, 0.5, 1) is not of
            // unit length, so a routine that normalised it would fail here.
            EXPECT_EQ(q, (std::array<double, 4>{0, 0, 0.5, 1}));
        }
    }
}

}  // namespace
}  // namespace actor_test
