// The scenery hook: a wall model's collision list hit through the move, back
// faces, triggers, the stop flag, the look-at frame, the slab fractions, and
// damaged collision lists.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <cmath>
#include <vector>

#include "collision_fixture.h"
#include "support/data_blocks.h"
#include "support/gbi_words.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace scenery_test {

using fh_test::DataBlock;
using world_test::fbits;
namespace gbi = fh_test::gbi;
namespace g = fh_test::gbi::f3dex2;

// SetUp fills hook_list with the scenery hook and a zero word after it.
constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8, hook_list = 0x800B1F80;
constexpr uint32_t scenery_hook = 0x00279E88;

// The wall square z = 0, x -10..10, y 0..10, its front towards +z.
const std::vector<std::array<int16_t, 3>> wall = {{-10, 0, 0}, {10, 0, 0}, {10, 10, 0}, {-10, 10, 0}};
// Seen from +z these triangles run clockwise, so a right-handed cross product of their edges
// points to -z although the front is towards +z. Keep this in mind when adding faces.
const std::vector<gbi::Command> front = {g::vtx(4, 0, 0), g::tri2(0, 2, 1, 0, 3, 2), g::end()};
// The same square with the winding reversed, so a move from +z meets its back.
const std::vector<gbi::Command> back = {g::vtx(4, 0, 0), g::tri2(0, 1, 2, 0, 2, 3), g::end()};

// Runs whole moves through coll_move against models placed by SceneryLevel. A test adds a list
// with wall_model, places it with place_model, sets the class and the start, then calls move and
// reads the mover's position and the query.
class SceneryTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        level.set_u32(query_pointer, default_query);
        mover = level.alloc(872);
        cls = scratch + 0x100;
        kalvo::write_u8(rdram, mover, 2);
        level.set_u32(hook_list, scenery_hook);
        level.set_u32(hook_list + 4, 0);
    }
    // Rewrites the whole class, so flags from an earlier call do not linger. The five floats from
    // +8 on are zero, which includes the restitution at +0xC.
    void set_class(uint32_t flags, uint8_t walls) {
        at(cls).u32(flags).u8(0).u8(walls).u8(0).u8(0);
        level.set_floats(cls + 8, {0, 0, 0, 0, 0});
    }
    // A record of this model moved to z = dz, in a group of its own.
    uint32_t place_model(const DataBlock& model, float dz, uint32_t kind = 0, int8_t variant = 0,
                         std::array<float, 6> box = {-11, -1, -1, 11, 11, 1}) {
        fh_test::SceneryLevel::Record r;
        r.model = &model;
        // The box moves by the same dz as the matrix. If they disagreed, the box test could
        // discard a wall that the step really crosses.
        r.box = {box[0], box[1], box[2] + dz, box[3], box[4], box[5] + dz};
        r.matrix[14] = dz;
        r.variant = variant;
        r.kind = kind;
        r.floor_tri = 0x80123450 + static_cast<uint32_t>(blocks.size());
        return scenery.group({-20, -20, 20, 20}, {r})[0];
    }
    // The wall model with this list, kept alive for the records placed from it.
    const DataBlock& wall_model(const std::vector<gbi::Command>& list, uint32_t flags = 0) {
        // The records keep a pointer to the block. A deque leaves references to its elements valid
        // on push_back, where a vector could move them.
        blocks.push_back(fh_test::scenery_model(wall, {{{flags, list}}}));
        return blocks.back();
    }
    void place(float x, float y, float z) { set_vec(mover + 4, x, y, z); }
    // The target is passed as float bits. The result is 1 when a solid wall is hit and 0 when the
    // move only passes through triggers.
    uint32_t move(float x, float y, float z) { return call(game::coll_move, {mover, fbits(x), fbits(y), fbits(z), cls}).v0; }

    // Declared before scenery so that it is destroyed after it, and the blocks outlive the level
    // that points at them.
    std::deque<DataBlock> blocks;
    fh_test::SceneryLevel scenery{level, fakes};
    fh_test::GameSections code;
    uint32_t mover = 0, cls = 0;
};

TEST_F(SceneryTest, SolidHitMatchesADoubleRayPlane) {
    // The wall turned 30 degrees about y and moved to (1, 0, -2), as the
    // fixed-point matrix holds it.
    auto fixed = [](double v) { return std::lround(v * 65536) / 65536.0; };
    // Rounded to 1/65536 like the matrix entries, so the reference uses the same rotation: cos 30
    // degrees becomes 56756 / 65536 = 0.866028. With the unrounded value the comparison would also
    // measure the rounding.
    const double c = fixed(std::cos(M_PI / 6)), s = fixed(std::sin(M_PI / 6));
    fh_test::SceneryLevel::Record r;
    r.model = &wall_model(front);
    // Vectors multiply from the left, so the translation sits in the last row and the turned
    // normal is the third row, (s, 0, c).
    r.matrix = {float(c), 0, float(-s), 0, 0, 1, 0, 0, float(s), 0, float(c), 0, 1, 0, -2, 1};
    // Written by hand and not derived from the matrix: the turned wall spans about -7.7..9.7 in x
    // and -7..3 in z, and the box has to contain it.
    r.box = {-15, -1, -15, 15, 11, 8};
    const uint32_t rec = scenery.group({-20, -20, 20, 20}, {r})[0];
    set_class(0x200000, 1);
    place(2, 5, 10);
    EXPECT_EQ(move(3, 4, -10), 1u);

    // The plane through the moved origin with the turned normal (0, 0, 1) x M.
    const V3 x{2, 5, 10}, target{3, 4, -10}, origin{1, 0, -2}, n{s, 0, c};
    const V3 m = sub(target, x);
    // Gives t = 10.892 / 16.821, about 0.6476, and a contact near (2.648, 4.352, -2.951).
    const double t = dot(n, sub(origin, x)) / dot(n, m);
    const V3 want{x.x + m.x * t, x.y + m.y * t, x.z + m.z * t};
    EXPECT_NEAR(vec(mover + 4).x, want.x, 1e-4);
    EXPECT_NEAR(vec(mover + 4).y, want.y, 1e-4);
    EXPECT_NEAR(vec(mover + 4).z, want.z, 1e-4);
    EXPECT_EQ(word(default_query), rec) << "the scenery record at +0x00";
    EXPECT_EQ(kalvo::read_s32(rdram, default_query + 0x14), -1);
    EXPECT_NEAR(vec(default_query + 8).z, want.z, 1e-4);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u) << "the model is given back";
}

// Model flag 0x4 makes both windings solid, while 0x80 or 0x200 makes even the front face
// passable.
TEST_F(SceneryTest, BackFacesOnlyInTwoSidedModels) {
    struct Row {
        const std::vector<gbi::Command>* list;
        uint32_t flags;
        bool hits;
    };
    for (const Row& r : {Row{&back, 0, false}, Row{&back, 0x4, true}, Row{&front, 0x4, true}, Row{&front, 0x80, false},
                         Row{&front, 0x200, false}}) {
        SCOPED_TRACE(testing::Message() << r.flags << (r.list == &back ? " back" : " front"));
        // Without this the walls of earlier rows would stay in the level and could stop the move.
        scenery.clear();
        place_model(wall_model(*r.list, r.flags), 0);
        set_class(0x200000, 1);
        place(2, 5, 10);
        move(2, 5, -10);
        // A hit stops the mover on the plane z = 0; a miss lets it reach its target at z = -10.
        EXPECT_EQ(vec(mover + 4).z, r.hits ? 0 : -10);
    }
}

// Both walls are triggers and the step crosses both, z = 0 before z = -5. The query must keep the
// kind, record word and crossing point of the first one.
TEST_F(SceneryTest, OnlyTheFirstTriggerOfAMoveIsRecorded) {
    const uint32_t first = place_model(wall_model(front), 0, 2);
    place_model(wall_model(front), -5, 8);
    set_class(0x200000 | 0x8, 1);
    place(2, 5, 10);
    EXPECT_EQ(move(2, 5, -10), 0u);
    EXPECT_EQ(vec(mover + 4).z, -10) << "triggers are passed through";
    EXPECT_EQ(word(default_query + 0xD0), 2u);
    EXPECT_EQ(word(default_query + 0xC0), word(first + 0x10));
    EXPECT_EQ(vec(default_query + 0xC4).z, 0);
    // Passing a trigger must not fill in the solid hit's record at +0x00.
    EXPECT_EQ(word(default_query), 0u);
    // Without class flag 0x8 triggers are not tested at all.
    set_class(0x200000, 1);
    place(2, 5, 10);
    move(2, 5, -10);
    EXPECT_EQ(word(default_query + 0xC0), 0u);
}

TEST_F(SceneryTest, StopFlagLoadsNoFartherRecord) {
    // The far wall's box begins before the near wall's plane, so it is a
    // candidate nearer than the near wall's hit.
    place_model(wall_model(front), 0);
    // The box reaches up to z = 5.5 - 5 = 0.5, so the step enters it at t = 9.5 / 20 = 0.475,
    // before the near wall's hit at 0.5. The box alone therefore cannot rule this record out.
    place_model(wall_model(front), -5, 0, 0, {-11, -1, -1, 11, 11, 5.5f});
    for (uint32_t stop : {0u, 0x4000000u}) {
        SCOPED_TRACE(stop);
        // The load count runs on across both passes, so only the difference belongs to this move.
        const int before = scenery.loads();
        set_class(0x200000 | stop, 1);
        place(2, 5, 10);
        move(2, 5, -10);
        // The end position is the same with and without the flag; what the flag changes is the
        // number of models loaded.
        EXPECT_EQ(vec(mover + 4).z, 0);
        EXPECT_EQ(scenery.loads() - before, stop ? 1 : 2);
    }
}

// Checks two early exits by counting model loads: a step of zero length, and a class without flag
// 0x200000.
TEST_F(SceneryTest, ZeroStepOrNoClassFlagOpensNothing) {
    place_model(wall_model(front), 0);
    const uint32_t mr = scratch + 0x400;
    for (uint32_t i = 0; i < 0xAC; i += 4) level.set_u32(mr + i, 0);
    level.set_u32(mr, mover);
    level.set_u32(mr + 4, cls);
    kalvo::write_f32(rdram, mr + 8, 1);
    set_class(0x200000, 1);
    place(2, 5, 10);
    // The target equals the mover's position and the step at +0x58 is still zero from the clearing
    // loop, so the hook is called directly with nothing to sweep.
    set_vec(mr + 0x4C, 2, 5, 10);
    call(game::coll_hook_scenery, {mr});
    EXPECT_EQ(scenery.loads(), 0);
    set_class(0, 1);
    move(2, 5, -10);
    EXPECT_EQ(scenery.loads(), 0);
    EXPECT_EQ(vec(mover + 4).z, -10);
}

// Each list is a variation of the same wall. The rows state whether it still stops the mover or
// drops out of the collision, and in both cases the model must be given back.
TEST_F(SceneryTest, DamagedListsAreReadSafely) {
    struct Row {
        const char* name;
        std::vector<gbi::Command> list;
        int8_t variant;
        bool hits;
    };
    const gbi::Command tris = g::tri2(0, 2, 1, 0, 3, 2);
    // The raw load names 4 vertices ending at slot 2, so it would start at slot -2. Loading 4 from
    // slot 30 would need slots 30 to 33 of 32. In the slot 40 row both triangles use the bad slot,
    // so no good one is left to stop the mover.
    const Row rows[] = {
        {"other command bytes skipped",
         {g::raw(0x00000000, 0), g::raw(0x02000000, 0xFFFFFFFF), g::raw(0x04000000, 0), g::dl(0xFFFFFFF0),
          g::vtx(4, 0, 0), g::raw(0x07000000, 0), tris, g::end()},
         0, true},
        {"no end command", {g::vtx(4, 0, 0), tris}, 0, true},
        {"triangles before the load", {tris, g::end()}, 0, false},
        {"first slot below 0", {g::raw(0x01004000 | (2 << 1), 0), tris, g::end()}, 0, false},
        {"load past slot 31", {g::vtx(4, 30, 0), g::tri2(30, 32, 31, 30, 33, 32), g::end()}, 0, false},
        {"vertices outside the block", {g::vtx(4, 0, 0xFFFF00), tris, g::end()}, 0, false},
        {"slot past 31", {g::vtx(4, 0, 0), g::tri2(0, 40, 1, 0, 3, 40), g::end()}, 0, false},
        {"variant past the table", {g::vtx(4, 0, 0), tris, g::end()}, 1, false},
        {"negative variant", {g::vtx(4, 0, 0), tris, g::end()}, -1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        scenery.clear();
        // Empties the call log so that the release and load counts compared below belong to this
        // row only.
        fakes.clear_calls();
        place_model(wall_model(r.list), 0, 0, r.variant);
        set_class(0x200000, 1);
        place(2, 5, 10);
        move(2, 5, -10);
        EXPECT_EQ(vec(mover + 4).z, r.hits ? 0 : -10);
        // Compared with the number of loads instead of a fixed 1, so the check also holds for a
        // row that loads nothing.
        EXPECT_EQ(fakes.calls_of("res_release").size(), fakes.calls_of("scenery_model_load").size());
    }
}

TEST_F(SceneryTest, LookAtFrameAgainstDouble) {
    struct Row {
        V3 eye, target;
    };
    const uint32_t mf = scratch + 0x800;
    // The last row looks straight down, parallel to the up vector (0, 1, 0), which leaves the
    // right axis undefined and tests the fallback.
    for (const Row& r : {Row{{1, 2, 3}, {-4, 0.5, 7}}, Row{{0, 5, 10}, {0, 5, -10}}, Row{{3, 9, 1}, {3, -2, 1}}}) {
        SCOPED_TRACE(testing::Message() << r.target.x << " " << r.target.y << " " << r.target.z);
        call(game::mtx_look_at, {mf, fbits(float(r.eye.x)), fbits(float(r.eye.y)), fbits(float(r.eye.z)),
                                 fbits(float(r.target.x)), fbits(float(r.target.y)), fbits(float(r.target.z)), 0,
                                 fbits(1), 0});
        V3 look = sub(r.target, r.eye);
        // The negative scale makes this axis point from the target back to the eye: the second row
        // looks along -z and gives (0, 0, 1).
        look = scale(look, -1 / length(look));
        V3 right = cross({0, 1, 0}, look);
        // For the downward row the cross product is zero. Taking (1, 0, 0) avoids dividing by that
        // length and leads to up = (0, 0, -1).
        if (length(right) == 0) right = {1, 0, 0};
        right = scale(right, 1 / length(right));
        V3 up = cross(look, right);
        up = scale(up, 1 / length(up));
        // The axes stand in the columns, and the last row moves the eye to the origin. The
        // tolerance below grows with the entry because these products are larger than the axis
        // components.
        const double want[4][4] = {{right.x, up.x, look.x, 0},
                                   {right.y, up.y, look.y, 0},
                                   {right.z, up.z, look.z, 0},
                                   {-dot(r.eye, right), -dot(r.eye, up), -dot(r.eye, look), 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(f32(mf + 16 * i + 4 * j), want[i][j], 2e-6 * (1 + std::fabs(want[i][j])));
    }
}

TEST_F(SceneryTest, SlabFractions) {
    const uint32_t mr = scratch + 0x400, box = scratch + 0x500, rect = scratch + 0x520, t = scratch + 0x540;
    level.set_u32(mr, mover);
    kalvo::write_f32(rdram, mr + 8, 1);
    level.set_floats(box, {-1, -1, -2, 1, 1, 2});
    // The rectangle holds x and z only, minimum pair first, and matches the box seen in plan.
    level.set_floats(rect, {-1, -2, 1, 2});
    struct Row {
        V3 from, to;
        uint32_t hit;
        float t;
    };
    // The second row has t = (-2 - 5) / 10 = -0.7 for the far side of the slab and still counts as
    // a hit, so a negative fraction is not clamped; a start inside gives 0. The third row enters
    // at (-2 + 6) / 8 = 0.5.
    const Row rows[] = {
        {{0, 0, 0}, {5, 5, 5}, 1, 0},        // inside
        {{0, 0, 5}, {0, 0, 15}, 1, -0.7f},   // beyond the far face, moving away
        {{0, 0, -6}, {0, 0, 2}, 1, 0.5f},    // entering through zmin
        {{0, 3, -6}, {0, 3, 2}, 0, 0},       // passing above
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from.z << " -> " << r.to.z);
        set_vec(mover + 4, float(r.from.x), float(r.from.y), float(r.from.z));
        set_vec(mr + 0x4C, float(r.to.x), float(r.to.y), float(r.to.z));
        // A value that no row expects, so a matching fraction must have been written by the call.
        kalvo::write_f32(rdram, t, 99);
        EXPECT_EQ(call(game::coll_segment_box_t, {mr, box, t}).v0, r.hit);
        if (r.hit) {
            EXPECT_NEAR(f32(t), r.t, 1e-6);
        }
        // In plan the box's y does not count.
        EXPECT_EQ(call(game::coll_segment_rect_t, {mr, rect, t}).v0, 1u);
    }
}

}  // namespace
}  // namespace collision_test
