// Trail drawing: the set-up commands, segments of n-vertex rings with their
// G_TRI2 words, the frame's 300-vertex pool, newest part first, bound parts
// re-posed, camera-facing poses, ring vertices morphed by age, animated and
// tinted textures (real, over the fake cache), and the texture wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trail_fixture.h"

namespace trail_draw_test {

using namespace trail_kit;
using fh_test::dl::called;
using fh_test::dl::raw;
using fh_test::dl::Row;
using model_kit::Texture;

constexpr uint32_t k_texture = 0x80530000;
constexpr uint32_t k_rom = 0x00123400;
constexpr uint32_t k_info = k_scratch + 0xC00;
constexpr uint32_t k_wrap = 0x800A9758;

class TrailDrawTest : public TrailTest {
protected:
    void SetUp() override {
        TrailTest::SetUp();
        view = default_view;
    }
    // A plain object trail of descriptor `desc` with parts at these x, oldest first.
    uint32_t trail_at(std::initializer_list<float> xs, uint32_t desc = 0) {
        uint32_t t = spawn(object(next_object++, 0), desc);
        for (float x : xs) emit_at(t, x, 0, 0);
        return t;
    }
    void textured(uint32_t t, Texture tex = Texture{}) {
        tex.write(rdram, k_texture);
        cache().loaded(k_rom, k_texture, tex.bytes());
        kalvo::write_u32(rdram, t + 0x14, k_rom);
        kalvo::write_u32(rdram, t + 0x18, 0x400);
        kalvo::write_u32(rdram, t + t_tex, 0);
    }
    void draw(uint32_t t) { call(game::fx_draw_mesh, {k_system, t, view}); }
    std::vector<Row> list() const { return fh_test::dl::read(rdram, dl_buffer, dl_ptr()); }
    uint32_t count(uint32_t w0) const {
        uint32_t n = 0;
        for (const Row& r : list()) n += r.w0 == w0;
        return n;
    }
    uint32_t count_tri2() const {
        uint32_t n = 0;
        for (const Row& r : list()) n += (r.w0 >> 24) == 0x06;
        return n;
    }
    bool appended(uint32_t w0, uint32_t w1) const {
        for (const Row& r : list())
            if (r.w0 == w0 && r.w1 == w1) return true;
        return false;
    }
    int16_t s16(uint32_t a) const { return static_cast<int16_t>(kalvo::read_u16(rdram, a)); }
    uint32_t slot(uint32_t part, uint32_t parity) const { return part + p_pose + 64 * parity; }

    uint32_t view = 0;
    uint32_t next_object = 0;
};

TEST_F(TrailDrawTest, SetUpCommandsThenEveryTrail) {
    fakes.fake("static_0_0020BC94").args({"render"});
    fakes.fake("func_0020B708").args({"combine"});
    fakes.fake("tex_invalidate_cache");
    trail_at({0});  // one part: nothing more
    call(game::fx_draw_all, {k_system, view});
    EXPECT_TRUE(fh_test::dl::same_rows(
        frame_rows(), {raw(0xE7000000, 0), called("static_0_0020BC94", {{"render", 14}}), raw(0xE3000A01, 0),
                       called("func_0020B708", {{"combine", 28}}), raw(0xD7000000, 0), called("tex_invalidate_cache"),
                       raw(0xD9F8FBFF, 0), raw(0xD9FFFFFF, 0x00200004)}));
}

TEST_F(TrailDrawTest, ASegmentIsTwoRingsAndTheirQuads) {
    struct Case {
        uint8_t closed;
        std::vector<Row> tris;
    };
    const Case cases[] = {
        {0, {raw(0x0600080A, 0x00000A02), raw(0x06020A0C, 0x00020C04), raw(0x06040C0E, 0x00040E06)}},
        {1,
         {raw(0x0600080A, 0x00000A02), raw(0x06020A0C, 0x00020C04), raw(0x06040C0E, 0x00040E06),
          raw(0x06060E08, 0x00060800)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.closed});
        rewind_list();
        call(game::fx_system_init, {k_system});
        call(game::gfx_vtx_pool_reset, {k_system});
        Desc d;
        d.closed = c.closed;
        set_descs({d});
        uint32_t t = trail_at({0, 1});
        std::vector<uint32_t> p = parts(t);
        draw(t);
        std::vector<Row> want = {raw(0xDA380003, slot(p[1], 0)), raw(0x01004008, k_system),
                                 raw(0xDA380003, slot(p[0], 0)), raw(0x01004010, k_system + 64)};
        want.insert(want.end(), c.tris.begin(), c.tris.end());
        EXPECT_TRUE(fh_test::dl::same_rows(list(), want));
        EXPECT_EQ(u32(k_system + 0x2580), 292u);
    }
}

TEST_F(TrailDrawTest, DoubledVertexIndexesKeepEightBits) {
    Desc d;
    d.n = 128;
    d.closed = 1;
    set_descs({d});
    uint32_t t = trail_at({0, 1});
    draw(t);
    EXPECT_EQ(count_tri2(), 128u);
    std::vector<Row> rows = list();
    // The closing pair (127, 255, 128) and (127, 128, 0): 254, 510 and 256 kept to 8 bits.
    EXPECT_EQ(rows.back().w0, 0x06FEFE00u);
    EXPECT_EQ(rows.back().w1, 0x00FE0000u);
    EXPECT_EQ(rows[1].w0, 0x01080000u);  // 128 vertices into slots 0-127: 256 kept to 8 bits
}

TEST_F(TrailDrawTest, TheFramesPoolOf300VerticesLimitsTheSegments) {
    Desc wide, narrow;
    wide.n = 8;
    narrow.n = 2;
    set_descs({wide, narrow});
    uint32_t t = spawn(object(next_object++, 0), 0);
    for (uint32_t i = 0; i < 21; ++i) emit_at(t, static_cast<float>(i), 0, 0);
    trail_at({0, 1}, 1);
    call(game::fx_draw_list, {k_system, view});
    // 37 rings of 8 fit: 18 segments, and the 19th stops after its first ring.
    EXPECT_EQ(count(0x01008020), 18u);
    EXPECT_EQ(count(0x01008010), 19u);
    EXPECT_EQ(count_tri2(), 18u * 7 + 1);  // and the narrow trail's segment in the 4 left
    EXPECT_EQ(count(0x01002008), 1u);
    EXPECT_EQ(u32(k_system + 0x2580), 0u);

    // The other frame's half.
    set_dl_parity(1);
    call(game::gfx_vtx_pool_reset, {k_system});
    EXPECT_EQ(u32(k_system + 0x2584), k_system + 4800);
    EXPECT_EQ(call(game::fx_vtx_alloc, {k_system, 301}).v0, 0u);
    EXPECT_EQ(call(game::fx_vtx_alloc, {k_system, 300}).v0, k_system + 4800);
    EXPECT_EQ(u32(k_system + 0x2584), k_system + 4800 + 16 * 300);
}

TEST_F(TrailDrawTest, DrawingStartsAtTheNewestPartAndStopsAtTheFirstFadingOne) {
    uint32_t t = trail_at({0, 1, 2, 3});
    std::vector<uint32_t> p = parts(t);
    put_f32(p[1] + p_timer, 0.0f);
    draw(t);
    std::vector<Row> rows = list();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].w1, slot(p[3], 0));
    EXPECT_EQ(count(0xDA380003), 2u);  // p3, then p2: one segment
    EXPECT_EQ(count_tri2(), 3u);

    // A fading newest part: its matrix, and nothing to draw.
    rewind_list();
    put_f32(p[3] + p_timer, -0.5f);
    draw(t);
    EXPECT_TRUE(fh_test::dl::same_rows(list(), {raw(0xDA380003, slot(p[3], 0))}));
}

TEST_F(TrailDrawTest, BoundPartsAreRePosedEvenWhenNothingIsDrawn) {
    uint32_t o = object(next_object++, 0x10000);
    uint32_t t = spawn(o);
    uint32_t p = parts(t).at(0);
    pose_object(o, 0, 6, 0, 0);
    put_f32(t + t_life, 1.0f);
    draw(t);
    EXPECT_EQ(dl_ptr(), dl_buffer);  // one part: nothing appended
    EXPECT_FLOAT_EQ(f32(p + p_pos), 6.0f);
    EXPECT_FLOAT_EQ(slot_pose(p, 0)[12], 6.0f);
    EXPECT_EQ(f32(t + t_life), 10.0f);  // fed again for its whole life
}

TEST_F(TrailDrawTest, AGoneObjectsPoseIsCopiedOverOnceAndRestartsTimerAndLife) {
    uint32_t o = object(next_object++, 0x10000);
    uint32_t t = spawn(o);
    uint32_t p = parts(t).at(0);
    pose_object(o, 0, 8, 0, 0);
    call(game::fx_update_for_owner, {k_system, o});  // frame 0: the last pose in slot 0
    put_f32(p + p_timer, 1.0f);
    put_f32(t + t_life, 3.0f);
    set_dl_parity(1);
    draw(t);
    EXPECT_EQ(u32(p + p_bound), 0u);
    EXPECT_FLOAT_EQ(slot_pose(p, 1)[12], 8.0f);
    EXPECT_EQ(f32(p + p_timer), 4.0f);
    EXPECT_EQ(f32(t + t_life), 10.0f);
    put_f32(t + t_life, 3.0f);
    draw(t);
    EXPECT_EQ(f32(t + t_life), 3.0f);  // once only
}

TEST_F(TrailDrawTest, AnimationModesPickTheImage) {
    uint32_t random = 7;
    fakes.fake("rand_next").then([&random](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, random); });
    struct Case {
        uint8_t mode;
        float clock;
        int32_t images, want;
    };
    const Case cases[] = {
        {0, 1.7f, 4, 1}, {0, 5.0f, 4, 3}, {1, 3.0f, 4, 3},  // play once, holding the last image
        {2, 5.0f, 4, 1},                                    // loop
        {3, 4.0f, 4, 2}, {3, 2.0f, 4, 2}, {3, 7.0f, 4, 1},  // ping-pong over a period of 6
        {3, 5.0f, 1, 0},                                    // one image
        {4, 0.0f, 4, 3},                                    // 7 mod 4
        {6, 9.0f, 4, 9},                                    // the clock itself
        {2, 5.0f, 0, 0}, {4, 5.0f, 0, 0},                   // no images: no divisor, image 0
    };
    uint32_t t = trail_at({});
    uint32_t desc = u32(t + t_desc);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.clock << " " << c.images);
        kalvo::write_u8(rdram, desc + 0x1E, c.mode);
        put_f32(t + t_clock, c.clock);
        kalvo::write_u32(rdram, k_info, static_cast<uint32_t>(c.images));
        EXPECT_EQ(static_cast<int32_t>(call(game::fx_anim_frame, {t, desc, k_info}).v0), c.want);
    }
    // Mode 5 picks once and keeps its pick.
    kalvo::write_u8(rdram, desc + 0x1E, 5);
    kalvo::write_u32(rdram, k_info, 4);
    EXPECT_EQ(call(game::fx_anim_frame, {t, desc, k_info}).v0, 3u);
    random = 6;
    EXPECT_EQ(call(game::fx_anim_frame, {t, desc, k_info}).v0, 3u);
    EXPECT_EQ(u32(t + t_random), 3u);
    EXPECT_EQ(fakes.calls_of("rand_next").size(), 2u);  // mode 4 once, mode 5 once
}

TEST_F(TrailDrawTest, CameraFacingRowsAreOrthonormalAndTheThirdFollowsTheCamera) {
    // World to camera: a rotation about y by 30 degrees, then about x by 40.
    const double ay = 30.0 * M_PI / 180.0, ax = 40.0 * M_PI / 180.0;
    const double r[3][3] = {{std::cos(ay), std::sin(ay) * std::sin(ax), -std::sin(ay) * std::cos(ax)},
                            {0.0, std::cos(ax), std::sin(ax)},
                            {std::sin(ay), -std::cos(ay) * std::sin(ax), std::cos(ay) * std::cos(ax)}};
    const uint32_t m2c = view + 0x1AC;
    for (uint32_t i = 0; i < 16; ++i) put_f32(m2c + 4 * i, i == 15 ? 1.0f : 0.0f);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) put_f32(m2c + 16 * i + 4 * j, static_cast<float>(r[i][j]));
    uint32_t t = spawn(object(next_object++, 0x80000000u));
    emit_at(t, 1, 2, 3);
    emit_at(t, 2, 4, 3.5f);
    std::vector<uint32_t> p = parts(t);
    const uint32_t m = k_scratch + 0x200;
    call(game::fx_face_camera, {p[0], p[1], view, m});
    double row[4][3];
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 3; ++j) row[i][j] = f32(m + 16 * i + 4 * j);
    auto dot = [&](int a, int b) { return row[a][0] * row[b][0] + row[a][1] * row[b][1] + row[a][2] * row[b][2]; };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(dot(i, i), 1.0, 1e-5) << i;
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(i, j), 0.0, 1e-5) << i << j;
    }
    // The camera axis: the probe (0, 0, 1) through the rotation, y and z turned.
    const double axis[3] = {r[2][0], -r[2][1], -r[2][2]};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(row[2][j], axis[j], 1e-5) << j;
    EXPECT_EQ(row[3][0], 1.0);
    EXPECT_EQ(row[3][2], 3.0);
    EXPECT_EQ(f32(m + 60), 1.0f);
    // Row 1 leans along the trail (from the newer part back).
    const double d[3] = {-1.0, -2.0, -0.5};
    EXPECT_GT(row[1][0] * d[0] + row[1][1] * d[1] + row[1][2] * d[2], 0.0);

    // The draw turns every part: the newest keeps its predecessor's orientation
    // only where no newer part at another x exists; it sits at its own position.
    draw(t);
    EXPECT_NEAR(slot_pose(p[0], 0)[8], static_cast<float>(axis[0]), 1e-3);
    EXPECT_FLOAT_EQ(slot_pose(p[1], 0)[12], 2.0f);
}

TEST_F(TrailDrawTest, RingsMorphFromBirthToDeathWithAge) {
    Desc d;
    d.n = 2;
    d.rows = {{255, 30, 20, 10, 0, 60, 40, 21, 0, 1}, {255, 30, 20, 10, 0, 60, 40, 21, 1, 1}};
    set_descs({d});
    uint32_t t = trail_at({0});
    uint32_t p = parts(t).at(0);
    struct Case {
        float timer, life;
        int16_t x, y;
        uint8_t r, a;
    };
    // Birth: shape A point 0 (1, 10, -1) x 1; death: shape B point 1 (100, 2.5, 0) x 2.
    // A life at half the fade time halves the age weight: halfway.
    const Case cases[] = {{4.0f, 10.0f, 1, 10, 10, 255}, {0.0f, 10.0f, 200, 5, 21, 0}, {4.0f, 1.0f, 100, 7, 15, 127}};
    const uint32_t out = k_scratch + 0x600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        put_f32(p + p_timer, c.timer);
        put_f32(t + t_life, c.life);
        call(game::fx_build_ring, {t, p, out, std::bit_cast<uint32_t>(0.5f), 0});
        EXPECT_EQ(s16(out), c.x);
        EXPECT_EQ(s16(out + 2), c.y);
        EXPECT_EQ(u8(out + 12), c.r);
        EXPECT_EQ(u8(out + 15), c.a);
    }
    // Textured: S = 2^(5 + 5) x repeats x u, T = 2^10 x the ring coordinate, which
    // steps by c / (n - c) = 1.
    kalvo::write_u32(rdram, k_info + 8, k_info + 0x10);
    at(k_info + 0x10).bytes({0, 1, 5, 5});
    call(game::fx_build_ring, {t, p, out, std::bit_cast<uint32_t>(0.5f), k_info});
    EXPECT_EQ(s16(out + 8), 512);
    EXPECT_EQ(s16(out + 10), 0);
    EXPECT_EQ(s16(out + 16 + 10), 1024);
}

TEST_F(TrailDrawTest, TexturedTrailsLoadTintAndRelease) {
    fakes.fake("static_0_0020BC94").args({"render"});
    fakes.fake("func_0020B708").args({"combine"});
    struct Case {
        uint8_t format;
        int combine;  // -1: none set
    };
    const Case cases[] = {{0, 38}, {1, 38}, {3, 39}, {2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.format});
        rewind_list();
        call(game::gfx_vtx_pool_reset, {k_system});
        uint32_t t = trail_at({0, 1});
        Texture tex;
        tex.format = c.format;
        textured(t, tex);
        draw(t);
        auto combines = fakes.calls_of("func_0020B708");
        if (c.combine < 0) {
            EXPECT_TRUE(combines.empty());
        } else {
            ASSERT_EQ(combines.size(), 1u);
            EXPECT_EQ(combines[0].a[0], static_cast<uint32_t>(c.combine));
        }
        ASSERT_EQ(fakes.calls_of("static_0_0020BC94").size(), 1u);
        EXPECT_EQ(fakes.calls_of("static_0_0020BC94")[0].a[0], 13u);
        EXPECT_EQ(appended(0xFB000000, 0x040506FF), c.format == 3);
        EXPECT_EQ(appended(0xFA000000, 0x010203FF), c.format == 3);
        EXPECT_EQ(count_tri2(), 3u);
        EXPECT_TRUE(cache().all_released());
    }
}

TEST_F(TrailDrawTest, ATextureNotLoadedOrWithoutImagesSkipsTheTrail) {
    uint32_t t = trail_at({0, 1});
    textured(t, Texture{.images = 0});
    draw(t);
    EXPECT_EQ(dl_ptr(), dl_buffer);
    EXPECT_TRUE(cache().all_released());
    cache().pending(0x00777700);
    kalvo::write_u32(rdram, t + 0x14, 0x00777700);
    draw(t);
    EXPECT_EQ(dl_ptr(), dl_buffer);
}

TEST_F(TrailDrawTest, TextureWrapsAlwaysEnd) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float w, accumulator, older;
        float accumulator_after;
        int16_t older_s;  // S of the older ring: 1024 x its wrapped coordinate
    };
    const Case cases[] = {
        {4.0f, 10.0f, 10.0f, 2.0f, -2048},  // 10 - 3 x 4 = -2 below the newer part's 1
        {0.0f, 10.0f, 10.0f, 10.0f, 10240},  // no period: nothing taken
        {-4.0f, 10.0f, 10.0f, 10.0f, 10240},
        {nan, 10.0f, 10.0f, 10.0f, 10240},
        {inf, 10.0f, 10.0f, 10.0f, 10240},
        // Too large for the subtraction to change: the exact remainder.
        {4.0f, 1e30f, 1e30f, std::fmod(1e30f, 4.0f), 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        rewind_list();
        call(game::gfx_vtx_pool_reset, {k_system});
        put_f32(k_wrap, c.w);
        uint32_t t = trail_at({0, 1});
        textured(t);
        std::vector<uint32_t> p = parts(t);
        put_f32(t + t_acc, c.accumulator);
        put_f32(p[1] + p_coord, 1.0f);
        put_f32(p[0] + p_coord, c.older);
        draw(t);
        EXPECT_EQ(f32(t + t_acc), c.accumulator_after);
        EXPECT_EQ(s16(k_system + 64 + 8), c.older_s);
        EXPECT_TRUE(cache().all_released());
    }
}

}  // namespace
