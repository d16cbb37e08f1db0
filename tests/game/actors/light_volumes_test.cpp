// Light volumes: a definition set up into its matrices, inverse and world box
// against double precision; the falloff of each shape at its bounds, centre and
// edge; the contribution with its facing, subtraction and the unturned shortcut;
// and the glow wave.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "../world/world_fixture.h"
#include "actors/drawing_records.h"
#include "actors/lighting.h"
#include "support/actor_models.h"
#include "support/maths_data.h"

namespace world_test {
namespace {

using namespace game;
namespace lv = game::light_volume;
namespace u = fh_test::light_units;
using M3 = std::array<std::array<double, 4>, 4>;

// Checks a light volume held in emulated memory: its setup from a definition, the falloff at a
// point, the light it gives a surface, and the glow wave. The matrix helpers work out the expected
// frames in double precision, apart from the single-precision results under test. A volume comes
// about in two ways: setup() writes a definition and runs the game's own setup on it, while
// plain() writes the fields directly so that falloff and facing can be tried with easy numbers.
// Both fill the same scratch address, which falloff() and contribution() then read, so one of the
// two has to run first.
M3 identity() {
    M3 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}
// With row vectors the left factor acts first: mul(a, b) applies a, then b. Swapping the arguments
// changes the order of the turns.
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
// The game's rotation matrices (row-vector convention).
M3 rot(int axis, double a) {
    M3 m = identity();
    double c = std::cos(a), s = std::sin(a);
    // p and q are the two axes the turn mixes, in cyclic order: axis 0 gives (1, 2), axis 1 gives
    // (2, 0) and axis 2 gives (0, 1). For axis 2 and 90 degrees, (1, 0, 0) goes to (0, 1, 0) and
    // (0, 1, 0) goes to (-1, 0, 0).
    int p = axis == 0 ? 1 : axis == 1 ? 2 : 0, q = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    m[p][p] = c;
    m[p][q] = s;
    m[q][p] = -s;
    m[q][q] = c;
    return m;
}
// Treats the point as a row whose fourth entry is 1, so row 3 adds the translation. Column 3 is
// left out, which is right only for frames built from scales, turns and moves.
std::array<double, 3> carry(const M3& m, std::array<double, 3> p) {
    std::array<double, 3> r{};
    for (int j = 0; j < 3; ++j) r[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    return r;
}

class LightVolumesTest : public WorldTest {
protected:
    // strength lies directly behind the three direction floats, so falloff() can preset all four
    // with a single write.
    static constexpr uint32_t volume = scratch, def = scratch + 0x200, dir = scratch + 0x300, strength = dir + 12,
                              colour = scratch + 0x320;

    void SetUp() override {
        WorldTest::SetUp();
        fh_test::write_game_maths_data(rdram);
        fh_test::write_light_constants(rdram);
    }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    void setup(const fh_test::LightDef& d) {
        fh_test::write_light_def(rdram, def, d);
        call(actor_setup_from_level_def, {volume, def});
    }
    // A volume made by hand: shape, edge, wrap and colour, the identity frame.
    void plain(uint8_t shape, float edge, float wrap = 0.0f, std::array<float, 3> rgb = {1, 1, 1}) {
        // Edge and wrap are neighbouring floats at the start of the volume, so one write sets
        // both.
        level.set_floats(volume, {edge, wrap});
        level.set_u32(volume + lv::subtractive, 0);
        kalvo::write_u8(rdram, volume + lv::shape, shape);
        level.set_floats(volume + lv::colour, {rgb[0], rgb[1], rgb[2]});
        // Entries 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, hence k % 5. The direction is
        // not written here; a test that needs a box light's own direction has to set it.
        for (uint32_t m : {lv::world_to_light, lv::light_to_world})
            for (uint32_t k = 0; k < 16; ++k) level.set_f32(volume + m + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        level.set_u32(volume + lv::unturned, 1);
    }
    struct Falloff {
        uint32_t in;
        float strength;
        std::array<float, 3> dir;
    };
    // The outputs start at 9, so a zeroed result can be told from one that was never written.
    Falloff falloff(float x, float y, float z) {
        level.set_floats(dir, {9, 9, 9, 9});
        uint32_t in = call(actor_point_in_range, {volume, fbits(x), fbits(y), fbits(z), dir, strength}).v0;
        return {in, f(strength), {f(dir), f(dir + 4), f(dir + 8)}};
    }
    // Passes the volume's world-to-light matrix along with a world point and normal. strength_out
    // may be 0, in which case only the colour is written.
    uint32_t contribution(std::array<float, 3> p, std::array<float, 3> n, uint32_t strength_out) {
        return call(light_volume_contribution, {volume, fbits(p[0]), fbits(p[1]), fbits(p[2]), fbits(n[0]),
                                                fbits(n[1]), fbits(n[2]), volume + lv::world_to_light, colour,
                                                strength_out})
            .v0;
    }
};

// Three different angles and three different scales make a wrong turn order or a swapped axis show
// up in the matrix.
TEST_F(LightVolumesTest, SetUpBuildsTheFrameItsInverseAndWorldBox) {
    fh_test::LightDef d;
    d.position = {20, -6, 8};
    d.rotation = {30, 45, 60};
    d.scale = {8, 12, 4};
    d.edge = 10;
    d.wrap = 25;
    d.shape = 0;
    d.subtractive = 7;
    d.glow = 2;
    d.colour = {100, 0xFFFFFFF0u, 3};
    setup(d);

    // The order matters: scale first, then the turns about z, y and x, and the position last,
    // added straight to row 3 so that it is neither scaled nor turned.
    M3 m = identity();
    for (int i = 0; i < 3; ++i) m[i][i] = d.scale[i] * u::scale;
    m = mul(m, rot(2, 60 * u::angle));
    m = mul(m, rot(1, 45 * u::angle));
    m = mul(m, rot(0, 30 * u::angle));
    for (int j = 0; j < 3; ++j) m[3][j] += d.position[j] * u::position;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(f(volume + lv::light_to_world + 16 * i + 4 * j), m[i][j], 1e-5);
    // The world-to-light matrix undoes it.
    M3 w{}, l{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            w[i][j] = f(volume + lv::world_to_light + 16 * i + 4 * j);
            l[i][j] = f(volume + lv::light_to_world + 16 * i + 4 * j);
        }
    // Going out and back through both of the volume's own matrices tests the inverse by its
    // effect, without computing a second inverse here.
    auto p = carry(w, carry(l, {0.3, -0.7, 0.2}));
    EXPECT_NEAR(p[0], 0.3, 1e-5);
    EXPECT_NEAR(p[1], -0.7, 1e-5);
    EXPECT_NEAR(p[2], 0.2, 1e-5);
    // The box bounds the eight corners of the unit box carried to the world.
    std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs: i = 5 has bits 0 and 2 set and gives the corner (1, -1,
        // 1). The minimum is stored first and the maximum 12 bytes later.
        auto c = carry(m, {i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f(volume + lv::box + 4 * k), lo[k], 1e-4);
        EXPECT_NEAR(f(volume + lv::box + 12 + 4 * k), hi[k], 1e-4);
    }
    // Setup doubles edge and wrap on the way in: 10 becomes 20 units and 25 becomes 50.
    EXPECT_FLOAT_EQ(f(volume + lv::edge), 20 * u::edge);
    EXPECT_FLOAT_EQ(f(volume + lv::wrap), 50 * u::edge);
    EXPECT_FLOAT_EQ(f(volume + lv::colour), 100 * u::colour);
    // Read as signed, 0xFFFFFFF0 would be -16 and the colour would come out negative.
    EXPECT_FLOAT_EQ(f(volume + lv::colour + 4), 4294967280.0f * u::colour) << "colours are unsigned";
    EXPECT_EQ(word(volume + lv::subtractive), 7u);
    EXPECT_EQ(byte(volume + lv::glow_kind), 2u);
    EXPECT_EQ(byte(volume + lv::shape), 0u);
    EXPECT_EQ(word(volume + lv::unturned), 0u);
}

TEST_F(LightVolumesTest, TurnedOnlyByAPositiveAngleAndUnreadBytesChangeNothing) {
    struct Row {
        std::array<int32_t, 3> rotation;
        uint32_t unturned;
    } rows[] = {{{0, 0, 0}, 1}, {{-10, 0, -5}, 1}, {{0, 5, 0}, 0}, {{-90, -90, 1}, 0}};
    // One angle above zero is enough to clear the flag: {-90, -90, 1} counts as turned because of
    // the 1 alone, while {-10, 0, -5} does not.
    for (auto& r : rows) {
        fh_test::LightDef d;
        d.rotation = r.rotation;
        setup(d);
        EXPECT_EQ(word(volume + lv::unturned), r.unturned) << r.rotation[0] << " " << r.rotation[1] << " " << r.rotation[2];
    }
    fh_test::LightDef d;
    d.position = {3, 4, 5};
    d.rotation = {10, 20, 30};
    d.colour = {1, 2, 3};
    d.edge = -7;
    setup(d);
    std::array<uint32_t, 49> first{};
    // The first run is kept as raw words, so the comparison below is bit for bit over the volume's
    // first 196 bytes.
    for (uint32_t i = 0; i < 49; ++i) first[i] = word(volume + 4 * i);
    // Only the filler for the definition's unread bytes changes between the two runs, so a
    // differing word means that setup read one of them.
    d.unread_fill = 0xA5;
    setup(d);
    for (uint32_t i = 0; i < 49; ++i) EXPECT_EQ(word(volume + 4 * i), first[i]) << i;
    // Doubling keeps the sign: -7 becomes -14 units.
    EXPECT_FLOAT_EQ(f(volume + lv::edge), -14 * u::edge);
}

TEST_F(LightVolumesTest, ABoxLightShinesAlongItsTurnedDirectionUnturned) {
    fh_test::LightDef d;
    d.shape = 1;
    d.rotation = {90, 0, 0};  // about z by 90 degrees, then about y by 0
    d.position = {2, 0, 0};
    setup(d);
    EXPECT_EQ(word(volume + lv::unturned), 1u) << "the box itself is not turned";
    // The y axis, at the fixed length, turned 90 degrees about z points along -x. For this shape
    // the first angle turns about z, where the sphere's setup takes its z turn from the third.
    auto want = carry(mul(rot(2, 90 * u::angle), rot(1, 0)), {0, u::direction_length, 0});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f(volume + lv::direction + 4 * k), want[k], 1e-6);
    EXPECT_NEAR(f(volume + lv::light_to_world + 48), 1.0, 1e-6) << "moved, not turned";
    // Row 0, column 1 would be non-zero if the 90 degree turn had gone into the matrix.
    EXPECT_NEAR(f(volume + lv::light_to_world + 4), 0.0, 1e-6);
}

TEST_F(LightVolumesTest, FalloffByShape) {
    // The ramp is (1 - r) / edge, capped at 1: at r = 0.75 with edge 0.5 it gives 0.25 / 0.5 =
    // 0.5. A sphere uses the distance for r, a box the largest absolute coordinate. Being inside
    // and having strength are separate results: the cone at exactly 45 degrees returns 1 with
    // strength 0.
    struct Row {
        const char* what;
        uint8_t shape;
        float edge;
        std::array<float, 3> p;
        uint32_t in;
        float strength;
    } rows[] = {
        {"on the bound is outside", 0, 0.5f, {1.0f, 0, 0}, 0, 0},
        {"on the lower bound is outside", 1, 0.5f, {0, -1.0f, 0}, 0, 0},
        {"a NaN coordinate is outside", 1, 0.5f, {NAN, 0, 0}, 0, 0},
        {"sphere centre at full strength", 0, 0.5f, {0, 0, 0}, 1, 1.0f},
        {"sphere corner beyond its radius", 0, 0.5f, {0.8f, 0.8f, 0}, 0, 0},
        {"sphere ramp at r = 0.75", 0, 0.5f, {0.75f, 0, 0}, 1, 0.5f},
        {"sphere inside the full part", 0, 0.5f, {0, 0.25f, 0}, 1, 1.0f},
        {"edge 0 is full everywhere inside", 0, 0.0f, {0.9f, 0.3f, 0}, 1, 1.0f},
        {"box by its largest axis", 1, 0.5f, {0.2f, -0.75f, 0.5f}, 1, 0.5f},
        {"cone on its axis", 2, 0.5f, {0.5f, 0, 0}, 1, 1.0f},
        {"cone at 45 degrees", 2, 0.5f, {0.5f, 0.5f, 0}, 1, 0.0f},
        {"cone past 45 degrees is dark", 2, 0.5f, {0.5f, 0.51f, 0}, 0, 0},
        {"cone behind is dark", 2, 0.5f, {-0.5f, 0, 0}, 0, 0},
        {"cone at x = 0 is dark", 2, 0.5f, {0, 0, 0}, 0, 0},
        {"any other shape fills the box", 7, 0.5f, {0.9f, 0.9f, -0.9f}, 1, 1.0f},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        plain(r.shape, r.edge);
        Falloff got = falloff(r.p[0], r.p[1], r.p[2]);
        EXPECT_EQ(got.in, r.in);
        EXPECT_NEAR(got.strength, r.strength, 1e-6);
        if (r.in == 0) {
            EXPECT_EQ(got.dir, (std::array<float, 3>{0, 0, 0})) << "outputs zeroed";
        } else if (r.shape != 1 && r.p != std::array<float, 3>{0, 0, 0}) {
            // The box is left out because it reports its own direction, and the centre because a
            // zero length would make the expected value 0 / 0.
            double l = std::sqrt(r.p[0] * r.p[0] + r.p[1] * r.p[1] + r.p[2] * r.p[2]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.dir[k], r.p[k] / l, 1e-6) << "the point's direction";
        }
    }
    // A box light's direction is its own, not the point's.
    plain(1, 0.5f);
    // Length 3 goes in and length 1 comes out: the stored direction is normalised on the way.
    level.set_floats(volume + lv::direction, {0, 0, -3});
    EXPECT_EQ(falloff(0.1f, 0.2f, 0.3f).dir, (std::array<float, 3>{0, 0, -1}));
    // A root index the data pushes past the table reads its last entry.
    level.set_f32(0x800A7D28, 1e9f);
    plain(0, 0.5f);
    EXPECT_NEAR(falloff(0.5f, 0, 0).strength, 0.0f, 1e-6) << "sqrt(64 / 64) = 1: strength 0";
}

TEST_F(LightVolumesTest, ContributionFacesSubtractsAndTheShortcutMatchesTheFullPath) {
    // Edge 0 keeps the falloff at 1 inside the volume, so the results below depend on facing and
    // wrap alone.
    plain(0, 0.0f, 0.25f, {2, 4, 8});
    // The light's local frame is the world moved by (10, 0, 0) and scaled by 1/4.
    level.set_floats(volume + lv::world_to_light, {0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.25f, 0, -2.5f, 0, 0, 1});
    const float p[3] = {11, 0, 0};  // local (0.25, 0, 0): direction +x
    // k is wrap + (1 - wrap) * facing, where facing is the cosine between the normal and the way
    // back to the light, not below 0. {-1, 1, 0} gives 0.25 + 0.75 * 0.7071, about 0.78. {0, 3, 0}
    // and {5, 0, 0} both drop to the wrap of 0.25.
    struct Row {
        std::array<float, 3> n;
        float k;
    } rows[] = {{{-1, 0, 0}, 1.0f}, {{0, 3, 0}, 0.25f}, {{5, 0, 0}, 0.25f}, {{-1, 1, 0}, 0.25f + 0.75f * 0.70710678f}};
    for (auto& r : rows) {
        // Each normal runs with the flag set and cleared, and both must meet the same expected
        // numbers.
        for (uint32_t unturned : {1u, 0u}) {
            SCOPED_TRACE(unturned);
            level.set_u32(volume + lv::unturned, unturned);
            level.set_f32(strength, -99);
            EXPECT_EQ(contribution({p[0], p[1], p[2]}, r.n, strength), 1u);
            EXPECT_NEAR(f(strength), r.k, 1e-6);
            EXPECT_NEAR(f(colour), 2 * r.k, 1e-5);
            EXPECT_NEAR(f(colour + 8), 8 * r.k, 1e-5);
        }
    }
    // Subtractive: the strength and colour turn negative.
    level.set_u32(volume + lv::subtractive, 1);
    EXPECT_EQ(contribution({11, 0, 0}, {-1, 0, 0}, strength), 1u);
    EXPECT_FLOAT_EQ(f(strength), -1.0f);
    EXPECT_FLOAT_EQ(f(colour + 4), -4.0f);
    // Outside: nothing written; no strength pointer: the colour alone.
    level.set_floats(colour, {7, 7, 7});
    level.set_f32(strength, 5);
    // World x = 20 lands at local 20 * 0.25 - 2.5 = 2.5, beyond the bound of 1, so the preset 7
    // and 5 must survive.
    EXPECT_EQ(contribution({20, 0, 0}, {-1, 0, 0}, strength), 0u);
    EXPECT_FLOAT_EQ(f(colour), 7.0f);
    EXPECT_FLOAT_EQ(f(strength), 5.0f);
    EXPECT_EQ(contribution({11, 0, 0}, {-1, 0, 0}, 0), 1u);
    // The volume is still subtractive here, so red 2 at full facing gives -2.
    EXPECT_FLOAT_EQ(f(colour), -2.0f);
}

TEST_F(LightVolumesTest, ATurnedVolumeAgreesWithDoublePrecision) {
    fh_test::LightDef d;
    d.position = {10, 4, -6};
    d.rotation = {20, 35, 50};
    d.scale = {16, 24, 12};
    d.edge = 25;
    d.wrap = 10;
    d.colour = {2, 2, 2};
    setup(d);
    M3 m = identity();
    for (int i = 0; i < 3; ++i) m[i][i] = d.scale[i] * u::scale;
    m = mul(mul(mul(m, rot(2, 50 * u::angle)), rot(1, 35 * u::angle)), rot(0, 20 * u::angle));
    for (int j = 0; j < 3; ++j) m[3][j] += d.position[j] * u::position;
    // A world point at local (0.3, 0.1, -0.2) with the world normal that faces
    // straight back at the light along the local point's direction.
    auto world = carry(m, {0.3, 0.1, -0.2});
    double r = std::sqrt(0.09 + 0.01 + 0.04);
    // r is the length of the local point, about 0.374, so 1 - r is about 0.626. The definition's
    // edge of 25 counts double, as 50 units.
    double edge = 50 * u::edge, ramp = (1 - r) < edge ? (1 - r) / edge : 1.0;
    EXPECT_EQ(contribution({float(world[0]), float(world[1]), float(world[2])}, {0, 1, 0}, strength), 1u);
    // Facing scales the ramp by a factor between the wrap and 1, so the strength must lie between
    // ramp * wrap and ramp whatever the normal. The wrap of 10 counts as 20 units.
    EXPECT_GE(f(strength), 0.0f);
    EXPECT_LE(f(strength), ramp + 1e-4);
    EXPECT_GE(f(strength), ramp * 20 * u::edge - 1e-4) << "at least the wrap's share";
}

TEST_F(LightVolumesTest, GlowWaveFollowsThePhaseAndFrameCounterUnsigned) {
    // The rows fit index = (frame + 16 * (phase % 7 + 1)) % 90. Phase 6 at frame 30 gives 30 + 112
    // = 142, then 52; phase 255 acts as phase 3 and gives 64. The sum wraps at 32 bits before the
    // remainder, so frame 0xFFFFFFFF with phase 0 gives 15.
    struct Row {
        uint8_t phase;
        uint32_t frame;
        uint32_t index;
    } rows[] = {{0, 0, 16}, {3, 5, 69}, {7, 0, 16}, {6, 30, 52}, {255, 0, 64}, {0, 0xFFFFFFFFu, 15}};
    for (auto& r : rows) {
        kalvo::write_u8(rdram, volume + lv::phase, r.phase);
        level.set_u32(0x800AB68C, r.frame);
        // The wave at an index is expected to be the index minus 45, so index 16 gives -29.
        EXPECT_FLOAT_EQ(call(actor_phase_wave, {volume}).f0, float(int(r.index) - 45))
            << int(r.phase) << " " << r.frame;
    }
}

}  // namespace
}  // namespace world_test
