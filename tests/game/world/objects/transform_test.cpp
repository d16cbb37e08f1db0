// The display matrix against double-precision maths from the transform's own
// formulas: placement modes, rotation kinds, pivot, sway and its ramp, the far
// clamp, the size factors with and without a view, attachment and source frames.
#include <gtest/gtest.h>

#include <cmath>

#include "object_fixture.h"
#include "sdk/sdk.h"

namespace object_test {
namespace transform_test {

using fh_test::ObjectDefinition;
using Mat = std::array<double, 16>;
using Std = fh_test::StandardLevel;

// The transform's constants of the game's data, with the values the tests write.
struct Constant {
    // The address in the game's data where the value is written before each test.
    uint32_t address;
    float value;
};
// The same table feeds the code under test and the expected maths, so both sides use the same
// numbers. A constant that the formulas read must be listed here.
constexpr Constant k_constants[] = {
    {0x800A9154, 0.5f},  {0x800A9158, 0.5f},  {0x800A915C, 1.0f},  {0x800A9160, 1.0f},  {0x800A9164, 1.0f},
    {0x800A9168, 0.5f},  {0x800A916C, 1.0f},  {0x800A9170, 0.25f}, {0x800A91A4, 2.0f},  {0x800A91A8, 0.5f},
    {0x800A91AC, 1.0f},  {0x800A91B0, 0.25f}, {0x800A91B4, 0.5f},  {0x800A91B8, 10.0f}, {0x800A91BC, 0.1f},
    {0x800A91C0, 0.5f},  {0x800A91C4, 0.05f}, {0x800A91C8, 0.01f}, {0x800A91CC, 1.5f},  {0x800A91D0, 1.25f},
    {0x800A91D4, 0.75f}, {0x800A91D8, 2.0f},  {0x800A91DC, 3.0f},
};
double k(uint32_t address) {
    for (const Constant& c : k_constants)
        if (c.address == address) return c.value;
    // An address that is not in the table fails the test instead of quietly giving 0 to a formula.
    ADD_FAILURE() << "no constant at " << address;
    return 0;
}

Mat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// Matrices are row-major and points are row vectors, so mul(a, b) applies a first and b second.
// The translation is in elements 12 to 14.
Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int n = 0; n < 4; ++n) r[4 * i + j] += a[4 * i + n] * b[4 * n + j];
    return r;
}
Mat rot_z(double a) {
    Mat m = identity();
    m[0] = m[5] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    return m;
}
// The turns apply about x, then y, then z. With only ay set, the x axis goes to (cos ay, 0, -sin
// ay).
Mat euler(double ax, double ay, double az) {
    double sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay), sz = std::sin(az),
           cz = std::cos(az);
    return {cy * cz, cy * sz, -sy, 0, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0,
            cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0, 0, 0, 0, 1};
}
void translate_local(Mat& m, V3 o) {
    // The offset is measured along the matrix's own axes, so a turned matrix moves in its turned
    // directions.
    for (int c = 0; c < 3; ++c) m[12 + c] += o.x * m[c] + o.y * m[4 + c] + o.z * m[8 + c];
}
void scale_rows(Mat& m, V3 s) {
    // The translation row is left out, so scaling never moves the object.
    for (int c = 0; c < 3; ++c) m[c] *= s.x, m[4 + c] *= s.y, m[8 + c] *= s.z;
}
void swap_rows_yz(Mat& m) {
    // Exchanges the y and z axes of a model and leaves the translation alone.
    for (int c = 0; c < 3; ++c) std::swap(m[4 + c], m[8 + c]);
}
using collision_test::cross;
V3 normal(V3 v) {
    double l = collision_test::length(v);
    // A zero vector comes back unchanged, which avoids dividing by 0.
    return l == 0 ? v : collision_test::scale(v, 1 / l);
}
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// What the transform reads of an object, in double precision.
struct Object {
    bool model = false;
    int8_t mode = 0;
    V3 position{}, velocity{}, heading{1, 0, 0};
    V3 angles{};
    V3 size{1, 1, 1};
    double age = 0;
    // A negative amplitude sways the position in the matrix; a positive one has no effect here.
    double amplitude_1 = 0, amplitude_2 = 0, phase_1 = 0, phase_2 = 0;
    // The age at which a sway reaches full strength; 0 means full strength as soon as the age is
    // positive.
    int8_t ramp = 0;
    uint32_t flags = 0x100;
    uint32_t definition_flags = 0;
    uint8_t limits = 0;  // definition byte +0x0A
    double near = 1, far = 1;
    uint32_t tri = 0;
};

// The transform's steps without attachment, for an orientation of none or the
// quarter turn (modes -5, -7 and the camera modes without a view).
Mat expected(const Object& o, bool view, double depth, double floor) {
    // The height times the overall size: a size of {2, 3, 0.5} gives 1.5. Without definition flag
    // 0x8 there is no pivot.
    double pivot = (o.definition_flags & 0x8) ? o.size.y * o.size.z : 0.0;
    V3 pos = o.position;
    if (o.age > 0) {
        double w = k(0x800A915C);
        // The sway grows linearly until the age reaches the ramp: age 2 of a ramp of 8 gives a
        // weight of 0.25, and age 9 gives full weight.
        if (o.ramp > o.age) w = o.age / o.ramp;
        if (o.amplitude_1 < 0) {
            // The side direction, level and square to the heading. A heading of +x gives -z.
            V3 a = cross({0, k(0x800A9160), 0}, o.heading);
            pos = add(pos, collision_test::scale(a, -o.amplitude_1 * std::sin(o.phase_1) * w));
        }
        if (o.amplitude_2 < 0) {
            // Crossing with the heading twice gives the second direction, which for a level
            // heading points straight down.
            V3 b = cross(cross({0, k(0x800A9164), 0}, o.heading), o.heading);
            pos = add(pos, collision_test::scale(b, -o.amplitude_2 * std::sin(o.phase_2) * w));
        }
    }
    Mat r;
    if (o.model && o.mode != -7) {
        r = euler(o.angles.x, o.angles.y + k(0x800A9170), o.angles.z);
    } else if (o.model) {
        // In mode -7 the model's own angles are applied first and the basis along its flight
        // second, so the order in the product matters.
        Mat l = euler(o.angles.x + k(0x800A9168), o.angles.y, o.angles.z);
        bool still = o.velocity.x == 0 && o.velocity.y == 0 && o.velocity.z == 0;
        // A model at rest has no direction of flight and falls back on its heading. Flag 0x20000
        // picks the heading even while it moves.
        V3 f = normal(still || (o.flags & 0x20000) ? o.heading : o.velocity);
        // Neither vector is brought to length one. For a velocity of {1, 2, -2} both are about
        // 0.745 long, and normalising them here would no longer match the transform.
        V3 s = cross({0, k(0x800A916C), 0}, f), u = cross(s, f);
        Mat b = {s.x, s.y, s.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, 0, 0, 0, 1};
        r = mul(l, b);
    } else {
        // A sprite turns about z only. Its x and y angles serve as an offset of the turning point,
        // taken along the turned axes.
        r = rot_z(o.angles.z);
        if (o.angles.x != 0 || o.angles.y != 0) translate_local(r, {-o.angles.x, -o.angles.y, 0});
    }
    if (pivot != 0) {
        // Moving up by the pivot along the turned axis and back down along the world's y makes the
        // object turn about a point above its origin. With no turn the two moves cancel.
        translate_local(r, {0, pivot, 0});
        r[13] -= pivot;
    }
    // Mode -2 has no case here; the floor and ceiling test checks it with plain numbers.
    switch (o.mode) {
    case -8: pos = add(pos, collision_test::scale(o.heading, k(0x800A91A4))); break;
    case -6:
    case -4:
    case -1: pos.y += pivot; break;
    case -5:
        if (o.limits && pos.y <= floor + k(0x800A91A8)) pos.y = floor + k(0x800A91A8);
        break;
    case -3:
        if (o.definition_flags & 0x400) {
            // With definition flag 0x400 an object less than 1 above the floor is put on the floor
            // itself. Without it, the object is raised to at least 0.25 above: 0.1 becomes 0.25
            // and 0.3 stays.
            if (floor + k(0x800A91AC) > pos.y) pos.y = floor;
        } else if (!(floor + k(0x800A91B0) < pos.y)) {
            pos.y = floor + k(0x800A91B0);
        }
        break;
    default: break;
    }
    double len = collision_test::length(pos);
    // The direction is kept and only the length is cut. This comes after sway and placement, so it
    // limits the final position.
    if (len > 20000) pos = collision_test::scale(pos, 20000 / len);
    double factor;
    if (!view) {
        factor = k(0x800A91D0);
    } else if (!(o.definition_flags & 0x4)) {
        factor = k(0x800A91CC);
    } else {
        double e = depth - k(0x800A91B8), t = 0;
        // With near 2 and far 6, depth 12 gives e = 2 and t = 0.1, so the size is 2.4 and the
        // factor 0.01 * 12 * 2.4 = 0.288. Depth 200 hits the cap of t = 0.5: size 4, factor 8.
        // Below depth 10 the near size holds.
        if (e >= 0) t = e * k(0x800A91BC) > k(0x800A91C0) ? k(0x800A91C0) : e * k(0x800A91C4);
        factor = k(0x800A91C8) * depth * (o.near + (o.far - o.near) * t);
    }
    if (o.model) {
        // The third size value is the overall size and multiplies the other two. A model's third
        // axis takes a constant instead, and as the swap comes after the scaling, that constant
        // ends up on the y row.
        double g = o.size.z * factor * k(0x800A91D4);
        scale_rows(r, {o.size.x * g, o.size.y * g, k(0x800A91D8) * g});
        swap_rows_yz(r);
    } else {
        double g = o.size.z * factor;
        scale_rows(r, {o.size.x * g, o.size.y * g, k(0x800A91DC) * g});
    }
    if (o.mode == -5) {
        // The y axis goes to z and the z axis to -y. The turn comes before the position is added,
        // so it does not swing the object about the world's origin.
        Mat quarter = identity();
        quarter[5] = quarter[10] = 0;
        quarter[6] = 1;
        quarter[9] = -1;
        r = mul(r, quarter);
        r[15] = 1;
    }
    // Added rather than assigned, because the pivot steps may already have left an offset in this
    // row.
    r[12] += pos.x;
    r[13] += pos.y;
    r[14] += pos.z;
    return r;
}

class ObjectTransformTest : public ObjectTest {
protected:
    static constexpr uint32_t out = 0x80500000, read_back = 0x80500100;

    void SetUp() override {
        ObjectTest::SetUp();
        // Runs after the base set-up so that these values are the ones in place when a test
        // starts.
        for (const Constant& c : k_constants) level.set_f32(c.address, c.value);
    }
    // An object of a definition of its own, on the pool, with these fields.
    uint32_t place(const Object& s) {
        ObjectDefinition d;
        d.flags = s.definition_flags;
        d.model = s.model ? 5 : 0;
        // The limits byte is the definition's wall response, read by the transform in modes -5 and
        // -2.
        d.wall_response = s.limits;
        d.sway_ramp = s.ramp;
        d.near_size = float(s.near);
        d.far_size = float(s.far);
        pool({{1, d}});
        // The object is allocated directly and not spawned, so the fields the transform reads are
        // filled in by hand below. A new input to the transform needs a line here too.
        uint32_t o = call(game::obj_alloc, {M, 0}).v0;
        level.set_u32(o + 0xF8, defs->definition(0));
        level.set_u32(o + 0x40, s.flags);
        kalvo::write_u8(rdram, o + 0x1A8, static_cast<uint8_t>(s.mode));
        set_vec(o + 4, float(s.position.x), float(s.position.y), float(s.position.z));
        set_vec(o + 0x18, float(s.velocity.x), float(s.velocity.y), float(s.velocity.z));
        set_vec(o + 0x14C, float(s.heading.x), float(s.heading.y), float(s.heading.z));
        set_vec(o + 0x158, float(s.angles.x), float(s.angles.y), float(s.angles.z));
        set_vec(o + 0x128, float(s.size.x), float(s.size.y), float(s.size.z));
        level.set_f32(o + 0x118, float(s.age));
        level.set_floats(o + 0x174, {float(s.phase_1), float(s.phase_2)});
        level.set_floats(o + 0x184, {float(s.amplitude_1), float(s.amplitude_2)});
        level.set_u32(o + 0x10, s.tri);
        return o;
    }
    Mat build(uint32_t o, uint32_t view = 0, float depth = 0) {
        // The matrix is written to out in fixed point. The depth travels as the bits of a float,
        // and a view of 0 means that there is none.
        call(game::obj_build_matrix, {o, out, view, view ? fbits(depth) : 0});
        // Turns the fixed-point matrix back into floats for comparison. The fixed format rounds to
        // 1/65536, one reason the checks need a tolerance.
        call(game::guMtxL2F, {read_back, out});
        Mat m;
        for (uint32_t i = 0; i < 16; ++i) m[i] = f32(read_back + 4 * i);
        return m;
    }
    void expect_matrix(const Mat& got, const Mat& want, double tolerance = 2e-3) {
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
    }
    void expect_translation(const Mat& got, V3 want, double tolerance = 2e-3) {
        expect_near({got[12], got[13], got[14]}, want, tolerance);
    }
};

TEST_F(ObjectTransformTest, EachPlacementAndRotationKind) {
    struct Row {
        const char* what;
        Object o;
    };
    // The objects below are copied from one another, so a change to this one reaches the cases
    // derived from it.
    Object sprite;
    sprite.position = {1, 2, 3};
    sprite.size = {2, 3, 0.5};
    Object roll = sprite;
    roll.angles = {0, 0, 0.7};
    Object pivot_point = roll;
    pivot_point.angles = {0.5, -0.25, 0.7};
    Object model = sprite;
    model.model = true;
    model.angles = {0.3, -0.6, 1.1};
    Object flight = model;
    flight.mode = -7;
    flight.velocity = {1, 2, -2};
    Object still = flight;
    still.velocity = {};
    // With no velocity the heading decides. It differs from the flight direction, so using the
    // wrong one would show.
    still.heading = {0, 0.6, 0.8};
    Object settling = flight;
    // The velocity is still set here, so the result can match only if flag 0x20000 makes the
    // heading win.
    settling.flags |= 0x20000;
    settling.heading = {0.8, 0, 0.6};
    Object pivoted = model;
    pivoted.definition_flags = 0x8;
    Object pivoted_lift = pivoted;
    pivoted_lift.mode = -4;
    Object pushed = sprite;
    pushed.mode = -8;
    pushed.heading = {0, 0, 1};
    Object quarter = sprite;
    quarter.mode = -5;
    const Row rows[] = {
        {"sprite", sprite},           {"sprite roll", roll},          {"sprite pivot point", pivot_point},
        {"model angles", model},      {"model flight", flight},       {"flight at rest: heading", still},
        {"settling: heading", settling}, {"pivot", pivoted},          {"pivot lift", pivoted_lift},
        {"pushed along heading", pushed}, {"quarter turn", quarter},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        uint32_t o = place(r.o);
        Mat want = expected(r.o, false, 0, 0);
        // Mode -8 turns by a basis of its own (the orientation tests have it): its place alone here.
        if (r.o.mode == -8) expect_translation(build(o), {want[12], want[13], want[14]});
        else expect_matrix(build(o), want);
        // Bit 0x400000 records a placement on the floor, and none of these cases makes one.
        EXPECT_EQ(word(o + 0x40) & 0x400000, 0u);
    }
}

TEST_F(ObjectTransformTest, ASpriteWithoutAnglesIsAPureScale) {
    Object s;
    s.position = {4, 5, 6};
    s.size = {2, 3, 0.5};
    Mat m = build(place(s));
    // Plain numbers, independent of expected(): 2 * 0.5 * 1.25 = 1.25 and 3 * 0.5 * 1.25 = 1.875.
    // The third axis takes the constant 3 in place of a size.
    expect_matrix(m, {1.25, 0, 0, 0, 0, 1.875, 0, 0, 0, 0, 1.875, 0, 4, 5, 6, 1});
}

TEST_F(ObjectTransformTest, FloorAndCeilingPlacement) {
    Std std_level(level);
    uint32_t flat = std_level.tri(Std::flat_a);
    struct Row {
        int8_t mode;
        uint32_t definition_flags;
        uint8_t limits;
        double y, want_y;
        bool on_floor;
    };
    // Mode -5 keeps at least 0.5 above the floor when the limits byte is set. Mode -3 with flag
    // 0x400 drops 0.9 to 0 but leaves 1.0, as the test is strict. Mode -2 brings 9 to -0.5 with
    // the byte set and does nothing without it.
    const Row rows[] = {
        {-5, 0, 1, 0.2, 0.5, false},  {-5, 0, 1, 0.7, 0.7, false},  {-5, 0, 0, 0.2, 0.2, false},
        {-3, 0x400, 0, 0.9, 0.0, true}, {-3, 0x400, 0, 1.0, 1.0, false}, {-3, 0, 0, 0.1, 0.25, false},
        {-3, 0, 0, 0.3, 0.3, false},  {-2, 0, 1, 9.0, -0.5, false}, {-2, 0, 0, 9.0, 9.0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << " " << r.definition_flags << " " << r.y);
        Object o;
        o.mode = r.mode;
        o.definition_flags = r.definition_flags;
        o.limits = r.limits;
        o.position = {2, r.y, 2};
        o.tri = flat;
        uint32_t at = place(o);
        // The floor bit starts out set, so the rows that expect it clear prove that each build
        // decides it afresh.
        level.set_u32(at + 0x40, 0x400100);  // an earlier floor placement is forgotten
        expect_translation(build(at), {2, r.want_y, 2});
        EXPECT_EQ((word(at + 0x40) & 0x400000) != 0, r.on_floor);
    }
}

TEST_F(ObjectTransformTest, NegativeSwayMovesThePositionAndRampsInWithAge) {
    struct Row {
        double age;
        int8_t ramp;
    };
    // In order: full strength without a ramp, a quarter of the way in, past the ramp, and age 0,
    // where nothing sways.
    for (Row r : {Row{3, 0}, Row{2, 8}, Row{9, 8}, Row{0, 0}}) {
        SCOPED_TRACE(testing::Message() << r.age << " " << int(r.ramp));
        Object o;
        o.position = {1, 1, 1};
        o.heading = {0.6, 0, 0.8};
        o.age = r.age;
        o.ramp = r.ramp;
        o.amplitude_1 = -2;
        o.phase_1 = 0.9;
        o.amplitude_2 = -1.5;
        o.phase_2 = -0.4;
        expect_matrix(build(place(o)), expected(o, false, 0, 0));
    }
    // Positive amplitudes sway the heading in the update, not the matrix.
    Object o;
    o.position = {1, 1, 1};
    o.age = 5;
    o.amplitude_1 = 2;
    o.amplitude_2 = 2;
    o.phase_1 = 1;
    expect_translation(build(place(o)), {1, 1, 1});
    // Amplitude 1 of -2 moves by the side vector times 2 sin(phase 1).
    o.amplitude_1 = -2;
    o.amplitude_2 = 0;
    o.heading = {1, 0, 0};
    expect_translation(build(place(o)), {1, 1, 1 - 2 * std::sin(1.0)});
}

TEST_F(ObjectTransformTest, APositionPastTwentyThousandIsDrawnAtTwentyThousand) {
    Object o;
    // The length is 30000, so both parts shrink by 20000 / 30000 to 12000 and 16000.
    o.position = {18000, 0, 24000};
    expect_translation(build(place(o)), {12000, 0, 16000}, 0.01);
}

TEST_F(ObjectTransformTest, SizeFactorsWithAndWithoutAView) {
    uint32_t view = level.alloc(0x1000);
    struct Row {
        uint32_t definition_flags;
        bool view;
        double depth;
    };
    // The depths fall before the ramp, on it and beyond its cap. The first two rows share a depth
    // that must not matter, since the size depends on it only with definition flag 0x4.
    const Row rows[] = {{0, false, 50}, {0, true, 50}, {0x4, true, 5}, {0x4, true, 12}, {0x4, true, 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.definition_flags << " " << r.view << " " << r.depth);
        Object o;
        o.definition_flags = r.definition_flags;
        o.near = 2;
        o.far = 6;
        o.size = {1, 2, 3};
        expect_matrix(build(place(o), r.view ? view : 0, float(r.depth)), expected(o, r.view, r.depth, 0), 1e-3);
    }
}

TEST_F(ObjectTransformTest, AttachedObjectsFollowANodeTheCameraOrTheWorldMatrix) {
    level.actors(2);
    uint32_t a = actor_at(0, 0, 0, 0);
    uint32_t c = level.actor(1), view = level.alloc(0x1000);
    // A recognisable word that the object must copy to its own +0x10.
    level.set_u32(a + 0x10, 0x80512340);
    // A quarter turn plus a move, so a swapped row or column shows. The local point {1, 2, 3} goes
    // to (13, 22, 29).
    const std::array<float, 16> node = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    const std::array<float, 16> camera = translation(100, 200, 300);
    const std::array<float, 16> world = translation(-1, -2, -3);
    uint32_t nodes = level.alloc(64 * 2);
    // Each matrix takes 64 bytes, so this is node 1. Picking node 0 by mistake would not give the
    // expected place.
    fixed_matrix(nodes + 64, node);
    float_matrix(view + 0x16C, camera);
    float_matrix(a + 0x78, world);
    level.set_u32(c + 0xA54, view);
    level.set_u32(a + 0x1CC, c);
    services->height = 4;
    struct Row {
        const char* what;
        uint16_t kind;
        uint32_t nodes;
        uint8_t node;
        uint32_t actor_flags;
        const std::array<float, 16>* frame;
    };
    // A node is used when there is a node list and the part is not 0xFF. Otherwise actor flags
    // 0x10000000 and 0x08000000 lead to the camera's matrix, and no flag to the actor's world
    // matrix.
    const Row rows[] = {
        {"node", 0x68, nodes, 1, 0x08000000, &node},      {"part 0xFF: camera", 0x802, nodes, 0xFF, 0x10000000, &camera},
        {"no nodes: camera", 0x82F, 0, 1, 0x08000000, &camera}, {"no nodes: world", 0x6B, 0, 1, 0, &world},
        {"lifted", 0x70, 0, 1, 0, &world},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Object s;
        s.mode = -7;  // no orientation: the actor's triangle here is only a word to copy
        s.flags = 0x10100;
        s.size = {1, 1, 2};
        s.velocity = {0, 0, 3};
        // This position must be overwritten by the local point at +0x34, carried through the
        // frame.
        s.position = {7, 7, 7};
        uint32_t o = place(s);
        kalvo::write_u16(rdram, o + 2, r.kind);
        level.set_u32(o + 0x110, a);
        kalvo::write_u8(rdram, o + 0x1A9, r.node);
        level.set_floats(o + 0x34, {1, 2, 3});
        level.set_u32(a + 0xBC, r.nodes);
        level.set_u32(a + 0xF4, r.actor_flags);
        Mat m = build(o);
        V3 at = through(*r.frame, {1, 2, 3});
        expect_near(vec(o + 4), at);
        // Subtracting the image of the origin removes the frame's translation and leaves a pure
        // direction. Through the node, {0, 0, 3} becomes (1, 0, 0).
        V3 dir = normal(collision_test::sub(through(*r.frame, {0, 0, 3}), through(*r.frame, {0, 0, 0})));
        expect_near(vec(o + 0x14C), dir, 1e-5);
        if (r.kind == 0x70) at.y += 0.5 * 2 * 4;  // drawn higher, the stored position not
        expect_translation(m, at);
        EXPECT_EQ(word(o + 0x10), 0x80512340u);
    }
    // A kind that follows no frame only takes the actor's floor triangle.
    Object s;
    s.mode = -7;
    s.flags = 0x10100;
    s.position = {7, 7, 7};
    uint32_t o = place(s);
    // One above the kind 0x68 used for the node row, yet this kind keeps its own position.
    kalvo::write_u16(rdram, o + 2, 0x69);
    level.set_u32(o + 0x110, a);
    expect_translation(build(o), {7, 7, 7});
    EXPECT_EQ(word(o + 0x10), 0x80512340u);
    // Attached to nothing: it keeps its own place.
    level.set_u32(o + 0x110, 0);
    level.set_u32(o + 0x10, 0);
    kalvo::write_u16(rdram, o + 2, 0x68);
    expect_translation(build(o), {7, 7, 7});
}

// Flag 0x200000 marks an object whose local point at +0x34 belongs to its source's frame, the
// state a spawn from an actor leaves. {1, 2, 3} through a move of {-1, -2, -3} gives the origin.
TEST_F(ObjectTransformTest, TheSourceFrame) {
    level.actors(1);
    uint32_t a = actor_at(0, 0, 0, 0);
    float_matrix(a + 0x78, translation(-1, -2, -3));
    Object s;
    s.flags = 0x200100;
    s.position = {7, 7, 7};
    uint32_t o = place(s);
    level.set_floats(o + 0x34, {1, 2, 3});
    level.set_u32(o + 0x108, a);
    expect_translation(build(o), {0, 0, 0});
    expect_near(vec(o + 4), {0, 0, 0});
    level.set_u32(o + 0x108, 0);  // without a source the step does nothing
    // Still the origin and not {7, 7, 7}, because the first build stored its result as the
    // object's position.
    expect_translation(build(o), {0, 0, 0});
}

}  // namespace
}  // namespace object_test
