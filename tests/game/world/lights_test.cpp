// The light reaching a point: the default set where lighting is off or the level
// has no lights, the lights of the first fetched cell that holds the point, and
// the solved light set against hand-derived rows and a double-precision model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

using Light = fh_test::LevelBuilder::Light;

constexpr float k1 = 2.0f, k2 = 1.0f, k_scale = 100.0f;
// Colour bounds per value (B r, g, b, L r, g, b): all differ so a wrong row shows.
float upper(int v) { return 250.0f - v; }
float lower(int v) { return 10.0f + v; }

class LightsTest : public WorldTest {
protected:
    static constexpr uint32_t out = scratch + 0x100, point = scratch, array = scratch + 0x40;

    void SetUp() override {
        WorldTest::SetUp();
        level.set_f32(0x800A7540, k1);
        level.set_f32(0x800A7544, k2);
        for (int v = 0; v < 6; ++v) level.set_floats(0x800A7548 + 12 * v, {upper(v), lower(v), 9999.0f});
        level.set_f32(0x800A7590, k_scale);
        level.set_f32(0x800A79E4, 1.0f);  // the unit of vector normalisation
        level.set_f32(0x800A7A04, 1.0f);  // the unit of the projection's w division
        level.set_u32(0x800ACBE0, 1);
        for (uint32_t i = 0; i < 24; ++i) kalvo::write_u8(rdram, 0x800B0FD0 + i, static_cast<uint8_t>(0xD0 + i));
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
        // Each light's direction and weight, and its wave, by record.
        fakes.fake("actor_point_in_range").args({"light"}).then([this](uint8_t* rd, kalvo_context* ctx) {
            const Reach& r = reach[static_cast<uint32_t>(ctx->r4)];
            uint32_t dir = kalvo::arg_u32(rd, ctx, 4), weight = kalvo::arg_u32(rd, ctx, 5);
            for (uint32_t c = 0; c < 3; ++c) kalvo::write_f32(rd, dir + 4 * c, r.dir[c]);
            kalvo::write_f32(rd, weight, r.weight);
            kalvo::set_result_u32(ctx, r.weight != 0 ? 1 : 0);
        });
        fakes.fake("actor_phase_wave").args({"light"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = wave[static_cast<uint32_t>(ctx->r4)];
        });
        level.set_floats(point, {1, 2, 3});
    }

    struct Reach {
        std::array<float, 3> dir;
        float weight;
    };

    std::array<uint8_t, 24> out_bytes() const {
        std::array<uint8_t, 24> b{};
        for (uint32_t i = 0; i < 24; ++i) b[i] = byte(out + i);
        return b;
    }
    // The solved set as {B r, g, b, L r, g, b, direction x, y, z}.
    std::array<int, 9> solved() const {
        std::array<int, 9> v{};
        for (int c = 0; c < 3; ++c) {
            v[c] = byte(out + c);
            v[3 + c] = byte(out + 8 + c);
            v[6 + c] = static_cast<int8_t>(byte(out + 0x10 + c));
            EXPECT_EQ(byte(out + 4 + c), v[c]) << "ambient copy";
            EXPECT_EQ(byte(out + 0xC + c), v[3 + c]) << "light copy";
        }
        for (uint32_t unwritten : {3u, 7u, 0xBu, 0xFu, 0x13u, 0x14u, 0x17u}) EXPECT_EQ(byte(out + unwritten), 0xEE);
        return v;
    }
    // A cell holding these lights, records listed in `array`.
    uint32_t solve(const std::vector<Light>& lights, const std::vector<Reach>& reaches, const std::vector<float>& waves) {
        uint32_t data = level.fetched_cell(-100, -100, 100, 100, lights);
        for (uint32_t i = 0; i < lights.size(); ++i) {
            uint32_t l = level.light(data, i);
            reach[l] = reaches[i];
            wave[l] = waves.empty() ? 0.0f : waves[i];
            level.set_u32(array + 4 * i, l);
        }
        call(game::world_solve_light_set, {array, static_cast<uint32_t>(lights.size()), point, out});
        return data;
    }

    std::map<uint32_t, Reach> reach;
    std::map<uint32_t, float> wave;
};

Light coloured(float r, float g, float b, float intensity = 1.0f) {
    Light l;
    l.colour = {r, g, b};
    l.intensity = intensity;
    return l;
}

TEST_F(LightsTest, HandDerivedSets) {
    struct Row {
        const char* what;
        std::vector<Light> lights;
        std::vector<Reach> reaches;
        std::vector<float> waves;
        std::array<int, 9> want;
    };
    Light negative = coloured(100, 50, 20);
    negative.negative = true;
    Light flickering = coloured(100, 50, 20);
    flickering.flickering = true;
    const Row rows[] = {
        // B = colour; A = -r; share 1, ambient k2 - 1 = 0: L = colour.
        {"one light", {coloured(100, 50, 20)}, {{{0, 1, 0}, 1}}, {}, {100, 50, 20, 100, 50, 20, 0, -100, 0}},
        // B = -colour; L = -colour, then B's negatives added: all below the lower bounds.
        {"negative", {negative}, {{{0, 1, 0}, 1}}, {}, {5, 5, 5, 5, 5, 5, 0, -100, 0}},
        // The wave 10 adds to B in the first pass and to L in the second.
        {"flickering", {flickering}, {{{0, 1, 0}, 1}}, {10}, {110, 60, 30, 110, 60, 30, 0, -100, 0}},
        // Bounds of value v: upper 250 - v, lower 10 + v. B.g 249 is not above
        // 249, L.g 249 is above 246; B.b 12 is not below 12, L.b 12 is below 15.
        {"both clamps", {coloured(300, 249, 12)}, {{{0, 0, 1}, 1}}, {}, {255, 249, 12, 255, 255, 5, 0, 0, -100}},
        // Opposite directions cancel: no directional light, everything ambient:
        // B = colour sum + H / 2 = (150, 0, 150).
        {"two opposite lights", {coloured(100, 0, 0), coloured(0, 0, 100)}, {{{0, 1, 0}, 1}, {{0, -1, 0}, 1}}, {},
         {150, 5, 150, 5, 5, 5, 0, 0, 0}},
        // Out of range (weight 0): nothing but the ambient remainder stays zero.
        {"out of range", {coloured(100, 100, 100)}, {{{0, 0, 0}, 0}}, {}, {5, 5, 5, 5, 5, 5, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
        solve(r.lights, r.reaches, r.waves);
        EXPECT_EQ(solved(), r.want);
    }
}

TEST_F(LightsTest, FlickerWaveReadOncePerPassForTheLastFlickeringLight) {
    Light a = coloured(10, 10, 10), b = coloured(10, 10, 10);
    a.flickering = b.flickering = true;
    solve({a, b}, {{{0, 1, 0}, 1}, {{0, 1, 0}, 1}}, {1, 2});
    auto calls = fakes.calls_of("actor_phase_wave");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].a[0], calls[1].a[0]) << "the second pass reads the last flickering light again";
}

// The same solve in double precision.
std::array<double, 9> reference(const std::vector<Light>& lights, const std::vector<std::array<double, 3>>& dirs,
                                const std::vector<double>& weights, const std::vector<double>& waves) {
    double A[3] = {}, B[3] = {}, L[3] = {}, H[3] = {};
    std::vector<std::array<double, 3>> D;
    std::vector<double> wi;
    int flicker = -1;
    for (size_t i = 0; i < lights.size(); ++i) {
        const Light& l = lights[i];
        double s = l.negative ? -1 : 1;
        // The point p, P = p + r: D = normalise(-r).
        double len = std::sqrt(dirs[i][0] * dirs[i][0] + dirs[i][1] * dirs[i][1] + dirs[i][2] * dirs[i][2]);
        std::array<double, 3> d = {0, 0, 0};
        if (len != 0)
            for (int c = 0; c < 3; ++c) d[c] = -dirs[i][c] / len;
        D.push_back(d);
        if (l.flickering) {
            for (double& b : B) b += s * waves[i] * l.intensity * weights[i];
            flicker = static_cast<int>(i);
        }
        for (int c = 0; c < 3; ++c) B[c] += s * l.colour[c] * l.intensity * weights[i];
        double w2 = (k1 - l.intensity) * weights[i];
        double sum = std::fabs(l.colour[0]) + std::fabs(l.colour[1]) + std::fabs(l.colour[2]);
        for (int c = 0; c < 3; ++c) A[c] += d[c] * w2 * sum;
        wi.push_back(s * w2);
    }
    double len = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
    if (len != 0)
        for (double& a : A) a /= len;
    for (size_t i = 0; i < lights.size(); ++i) {
        double c = A[0] * D[i][0] + A[1] * D[i][1] + A[2] * D[i][2];
        double share = c < 0 ? 0 : c, ambient = c < 0 ? k2 : k2 - c;
        for (int k = 0; k < 3; ++k) {
            double colour = lights[i].colour[k] + (static_cast<int>(i) == flicker ? waves[i] : 0.0);
            L[k] += colour * share * wi[i];
            H[k] += colour * ambient * wi[i];
        }
    }
    std::array<double, 9> r{};
    for (int c = 0; c < 3; ++c) {
        B[c] += H[c] * 0.5;
        if (B[c] < 0) L[c] += B[c];
    }
    for (int v = 0; v < 6; ++v) {
        double value = v < 3 ? B[v] : L[v - 3];
        r[v] = value > upper(v) ? 255 : value < lower(v) ? 5 : std::trunc(value);
    }
    for (int c = 0; c < 3; ++c) r[6 + c] = std::trunc(A[c] * k_scale);
    return r;
}

TEST_F(LightsTest, SeededSetsAgainstTheDoubleModel) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> colour(-20, 300), unit(-1, 1), weight(0, 1), intensity(0, 1.5f), wv(0, 60);
    for (int round = 0; round < 200; ++round) {
        uint32_t n = 1 + rng() % 10;
        std::vector<Light> lights;
        std::vector<Reach> reaches;
        std::vector<float> waves;
        std::vector<std::array<double, 3>> dirs;
        std::vector<double> weights, dwaves;
        for (uint32_t i = 0; i < n; ++i) {
            Light l = coloured(colour(rng), colour(rng), colour(rng), intensity(rng));
            l.negative = rng() % 4 == 0;
            l.flickering = rng() % 3 == 0;
            lights.push_back(l);
            std::array<float, 3> d = {unit(rng), unit(rng), unit(rng)};
            float w = rng() % 8 == 0 ? 0.0f : weight(rng);
            if (w == 0) d = {0, 0, 0};
            reaches.push_back({d, w});
            waves.push_back(wv(rng));
            dirs.push_back({d[0], d[1], d[2]});
            weights.push_back(w);
            dwaves.push_back(waves.back());
        }
        SCOPED_TRACE(round);
        reach.clear();
        wave.clear();
        level.set_word(0x1278, 0);
        solve(lights, reaches, waves);
        std::array<int, 9> got = solved();
        std::array<double, 9> want = reference(lights, dirs, weights, dwaves);
        for (int v = 0; v < 9; ++v) EXPECT_NEAR(got[v], want[v], 1.0) << "value " << v;
        if (HasFailure()) return;
    }
}

class LightLookupTest : public LightsTest {
protected:
    Light boxed(float x0, float y0, float z0, float x1, float y1, float z1) {
        Light l = coloured(1, 1, 1);
        l.box_min = {x0, y0, z0};
        l.box_max = {x1, y1, z1};
        return l;
    }
    std::vector<uint32_t> records_at(float x, float y, float z) {
        level.set_floats(point, {x, y, z});
        level.set_u32(array + 0x28, 0xFFFF);
        call(game::world_light_records_at, {W, point, array, array + 0x28});
        std::vector<uint32_t> r;
        for (uint32_t i = 0; i < word(array + 0x28); ++i) r.push_back(word(array + 4 * i));
        return r;
    }
};

TEST_F(LightLookupTest, FirstHoldingCellAndHalfOpenBoxes) {
    level.fetched_cell(20, 0, 30, 10, {boxed(-100, -100, -100, 100, 100, 100)});
    uint32_t first = level.fetched_cell(0, 0, 10, 10, {boxed(0, 0, 0, 5, 5, 5), boxed(4, 0, 0, 10, 10, 10)});
    level.fetched_cell(0, 0, 10, 10, {boxed(-100, -100, -100, 100, 100, 100)});
    EXPECT_EQ(records_at(0, 0, 0), (std::vector<uint32_t>{level.light(first, 0)})) << "minimum inside";
    EXPECT_EQ(records_at(4.5f, 1, 1), (std::vector<uint32_t>{level.light(first, 0), level.light(first, 1)}));
    EXPECT_EQ(records_at(5, 1, 1), (std::vector<uint32_t>{level.light(first, 1)})) << "maximum x outside";
    EXPECT_EQ(records_at(1, 5, 1), (std::vector<uint32_t>{})) << "maximum y outside";
    EXPECT_EQ(records_at(1, 1, 5), (std::vector<uint32_t>{})) << "maximum z outside";
    // The cell's plan box is inclusive: it holds x = 10 though none of its light
    // boxes does, and the third cell, whose light would, is never reached.
    EXPECT_TRUE(records_at(10, 1, 10).empty());
    EXPECT_TRUE(records_at(40, 1, 1).empty()) << "no cell";
}

TEST_F(LightLookupTest, TenOfTwelveInRecordOrderWithinTheBlock) {
    std::vector<Light> lights(12, boxed(-1, -1, -1, 1, 1, 1));
    uint32_t data = level.fetched_cell(-5, -5, 5, 5, lights);
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < 10; ++i) want.push_back(level.light(data, i));
    EXPECT_EQ(records_at(0, 0, 0), want);
    // A count past the cell's block: only the records inside it are read.
    level.set_word(0x1278, 0);
    data = level.fetched_cell(-5, -5, 5, 5, {boxed(-1, -1, -1, 1, 1, 1), boxed(-1, -1, -1, 1, 1, 1)});
    level.set_u32(level.entry(data, 2) + 4, 40);
    EXPECT_EQ(records_at(0, 0, 0).size(), 2u);
}

TEST_F(LightLookupTest, QueryFallsBackToTheDefaultSet) {
    std::array<uint8_t, 24> defaults{};
    for (uint32_t i = 0; i < 24; ++i) defaults[i] = static_cast<uint8_t>(0xD0 + i);
    // No fetched cell, then a cell without lights: default.
    call(game::world_light_query, {W, point, out});
    EXPECT_EQ(out_bytes(), defaults);
    EXPECT_EQ(call(game::world_has_lights, {W}).v0, 0u);
    level.fetched_cell(-10, -10, 10, 10, {});
    for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
    call(game::world_light_query, {W, point, out});
    EXPECT_EQ(out_bytes(), defaults);
    // A later cell with lights: lit, unless the switch is off.
    uint32_t data = level.fetched_cell(50, 50, 60, 60, {coloured(100, 50, 20)});
    reach[level.light(data, 0)] = {{0, 1, 0}, 1};
    EXPECT_EQ(call(game::world_has_lights, {W}).v0, 1u);
    level.set_u32(0x800ACBE0, 0);
    for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
    call(game::world_light_query, {W, point, out});
    EXPECT_EQ(out_bytes(), defaults);
    EXPECT_TRUE(fakes.calls_of("actor_point_in_range").empty());
    // Switch on: the point lies in no cell with lights, so no light reaches it.
    level.set_u32(0x800ACBE0, 1);
    for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
    call(game::world_light_query, {W, point, out});
    EXPECT_EQ(solved(), (std::array<int, 9>{5, 5, 5, 5, 5, 5, 0, 0, 0}));
    // At a point inside the lit cell's light box.
    level.set_floats(point, {55, 0, 55});
    level.set_floats(level.light(data, 0) + 0xA8, {50, -10, 50, 60, 10, 60});
    for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, out + i, 0xEE);
    call(game::world_light_query, {W, point, out});
    EXPECT_EQ(solved(), (std::array<int, 9>{100, 50, 20, 100, 50, 20, 0, -100, 0}));
}

}  // namespace
}  // namespace world_test
