// Drawing a view's texture layers: the set-up, the order above and below the
// eye, the fan of four triangles with its corner cut, facing test, texture wrap
// and centre alpha, the frame's half of the vertex buffer, the texture formats
// and animation, and pending textures. Textures load for real over the fake
// resource cache; the sort and the plane test are real.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "model_kit.h"
#include "rendering/rendering.h"

namespace layer_draw_test {

using fh_test::dl::Row;
using model_kit::Texture;

constexpr uint32_t k_pool = 0x80560000;
constexpr uint32_t k_layers = 0x80561000;
constexpr uint32_t k_layer_size = 0x218;
constexpr uint32_t k_styles = 0x80563000;
constexpr uint32_t k_texture = 0x80500000;
constexpr uint32_t k_texture_alt = 0x80508000;
constexpr uint32_t k_rom = 0x00123400, k_rom_alt = 0x00223400, k_rom_pending = 0x00323400;

// Game data: Q = 64 (wrap period W2 = 128), corner-sum factor, cut limit,
// parallax, k2, texture factor (F = 64 / Q = 1), k1.
constexpr float q = 64.0f, w2 = 128.0f, k1 = 0.5f, k2 = 0.25f;

struct Vertex {
    int16_t x, y, z;
    uint16_t flag;
    int16_t s, t;
    uint8_t r, g, b, a;
};

class LayerDrawTest : public model_kit::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        register_game_code();  // the sort calls its compare and swap by address
        kalvo::write_f32(rdram, 0x800A9FC0, q);
        kalvo::write_f32(rdram, 0x800A9FC4, 0.25f);
        kalvo::write_f32(rdram, 0x800A9FC8, 1.0f);
        kalvo::write_f32(rdram, 0x800A9FCC, 0.0f);
        kalvo::write_f32(rdram, 0x800A9FD0, k2);
        kalvo::write_f32(rdram, 0x800A9FD4, 64.0f);
        kalvo::write_f32(rdram, 0x800A9FDC, k1);
        view = default_view;
        // Eye 100 above the plane at 0; corners right-top, left-top, right-bottom,
        // left-bottom; the third frustum plane x = 50 cuts C1 to half its reach.
        put_vec(view + 0x26C, 0, 100, 0);
        put_vec(view + 0x278, 100, 0, -100);
        put_vec(view + 0x284, -100, 0, -100);
        put_vec(view + 0x290, 50, 0, 100);
        put_vec(view + 0x29C, -40, 0, 100);
        put_vec(view + 0x2F8, 1, 0, 0);
        kalvo::write_f32(rdram, view + 0x2F8 + 12, 50.0f);
        kalvo::write_f32(rdram, view + 0x138, 10.0f);
        Texture{}.write(rdram, k_texture);
        cache().loaded(k_rom, k_texture, Texture{}.bytes());
        style(0, 200, 100.0f);
        kalvo::write_u32(rdram, k_pool + 0x874 + 8, 0x00);  // the used list links through +4
        kalvo::write_u32(rdram, k_pool + 0x874 + 12, 0x04);
    }

    void put_vec(uint32_t a, float x, float y, float z) {
        kalvo::write_f32(rdram, a, x);
        kalvo::write_f32(rdram, a + 4, y);
        kalvo::write_f32(rdram, a + 8, z);
    }
    uint32_t style_at(uint32_t i) const { return k_styles + 44 * i; }
    void style(uint32_t i, uint8_t alpha, float fade_distance, float tex_scale = 1.0f) {
        uint32_t s = style_at(i);
        at(s + 2).bytes({10, 20, 30, 40, 50, 60});
        kalvo::write_f32(rdram, s + 0x0C, tex_scale);
        kalvo::write_f32(rdram, s + 0x18, fade_distance);
        kalvo::write_u8(rdram, s + 0x28, alpha);
    }
    // Layer i at height h with texture `rom`, intensity 0.5, linked into the used list.
    uint32_t layer(uint32_t i, float h, uint32_t rom = k_rom) {
        uint32_t l = k_layers + k_layer_size * i;
        kalvo::write_u32(rdram, l + 0x0C, style_at(0));
        kalvo::write_u32(rdram, l + 0x14, rom);
        kalvo::write_u32(rdram, l + 0x18, 0x1000);
        kalvo::write_f32(rdram, l + 0x208, 0.5f);
        kalvo::write_f32(rdram, l + 0x210, h);
        uint32_t tail = kalvo::read_u32(rdram, k_pool + 0x874 + 4);
        if (tail != 0) kalvo::write_u32(rdram, tail + 4, l);
        else kalvo::write_u32(rdram, k_pool + 0x874, l);
        kalvo::write_u32(rdram, k_pool + 0x874 + 4, l);
        kalvo::write_u32(rdram, k_pool + 0x884, kalvo::read_u32(rdram, k_pool + 0x884) + 1);
        return l;
    }
    Vertex vertex(uint32_t l, uint32_t parity, uint32_t tri, uint32_t i) const {
        uint32_t v = l + 0x28 + 240 * parity + 48 * tri + 16 * i;
        auto s16 = [&](uint32_t o) { return static_cast<int16_t>(kalvo::read_u16(rdram, v + o)); };
        return {s16(0),
                s16(2),
                s16(4),
                kalvo::read_u16(rdram, v + 6),
                s16(8),
                s16(10),
                kalvo::read_u8(rdram, v + 12),
                kalvo::read_u8(rdram, v + 13),
                kalvo::read_u8(rdram, v + 14),
                kalvo::read_u8(rdram, v + 15)};
    }
    // The vertex addresses of the G_VTX commands appended, in order.
    std::vector<uint32_t> drawn_triangles() const {
        std::vector<uint32_t> out;
        for (uint32_t a = dl_buffer; a < dl_ptr(); a += 8) {
            if (kalvo::read_u32(rdram, a) != 0x01003006) continue;
            out.push_back(kalvo::read_u32(rdram, a + 4));
            EXPECT_EQ(kalvo::read_u32(rdram, a + 8), 0x05000204u);  // each G_VTX is followed by its G_TRI1
        }
        return out;
    }
    bool appended(uint32_t w0, uint32_t w1) const {
        for (uint32_t a = dl_buffer; a < dl_ptr(); a += 8)
            if (kalvo::read_u32(rdram, a) == w0 && kalvo::read_u32(rdram, a + 4) == w1) return true;
        return false;
    }
    void draw(uint32_t l) { call(game::layer_draw, {l, view}); }

    uint32_t view = 0;
};

TEST_F(LayerDrawTest, NoUsedLayerAppendsNothing) {
    uint32_t before = dl_ptr();
    call(game::layer_draw_all, {k_pool, view});
    EXPECT_EQ(dl_ptr(), before);
}

TEST_F(LayerDrawTest, SetUpThenLayersAboveFromTheHighestAndBelowFromTheLowest) {
    uint32_t at_reference = layer(0, 10.0f);  // at the reference height: below
    uint32_t high = layer(1, 30.0f);
    uint32_t low = layer(2, -5.0f);
    uint32_t middle = layer(3, 20.0f);
    call(game::layer_draw_all, {k_pool, view});
    std::vector<Row> rows = frame_rows();
    ASSERT_GE(rows.size(), 11u);
    const uint32_t head[8][2] = {{0xE7000000, 0},          {0xDA380003, 0x800CD740}, {0xDB040004, 1},
                                 {0xDB04000C, 1},          {0xDB040014, 0xFFFF},     {0xDB04001C, 0xFFFF},
                                 {0xD9FEFFFF, 0},          {0xE3000A01, 0}};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].w0, head[i][0]) << i;
        EXPECT_EQ(rows[i].w1, head[i][1]) << i;
    }
    EXPECT_EQ(render_mode_cache(), 13);
    EXPECT_TRUE(appended(0xD9F9FBFF, 0));
    EXPECT_TRUE(appended(0xD9FFFFFF, 0x00200004));
    std::vector<uint32_t> order;
    for (uint32_t tri : drawn_triangles()) {
        uint32_t l = k_layers + (tri - k_layers) / k_layer_size * k_layer_size;
        if (order.empty() || order.back() != l) order.push_back(l);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{high, middle, low, at_reference}));
}

TEST_F(LayerDrawTest, FanOfFourTrianglesWithTheCutCornerAndTheCentreAlpha) {
    uint32_t l = layer(0, 0.0f);
    draw(l);
    EXPECT_EQ(drawn_triangles().size(), 4u);
    EXPECT_EQ(combine_mode_cache(), 31);
    // Triangle 0: E, C1 cut at t = 0.5 to (50, -50), C3 kept (t = 1).
    const int16_t expected[3][3] = {{0, 0, 0}, {50, 0, -50}, {50, 0, 100}};
    for (uint32_t i = 0; i < 3; ++i) {
        Vertex v = vertex(l, 0, 0, i);
        EXPECT_EQ(v.x, expected[i][0]) << i;
        EXPECT_EQ(v.y, 0) << i;
        EXPECT_EQ(v.z, expected[i][2]) << i;
        EXPECT_EQ(v.s, expected[i][0]) << i;  // no scroll, parallax or wrap; F = 1
        EXPECT_EQ(v.t, expected[i][2]) << i;
        EXPECT_EQ(v.r, 255);  // format 0: white
        EXPECT_EQ(v.a, i == 0 ? 100 : 0);  // d = 100 >= D: A 200 at intensity 0.5
    }
    // C2 with a negative parameter and C4 keep their far positions.
    EXPECT_EQ(vertex(l, 0, 2, 2).x, -100);
    EXPECT_EQ(vertex(l, 0, 1, 2).x, -40);
    EXPECT_TRUE(cache().all_released());
}

TEST_F(LayerDrawTest, CentreAlphaFadesNearThePlane) {
    struct Case {
        float eye_y, fade_distance;
        uint8_t alpha;
    };
    // d = 100 with D = 150: A (d - k1 D) / (k2 D) = 200 x 25 / 37.5, times 0.5.
    const Case cases[] = {{100.0f, 150.0f, 66}, {0.0f, 150.0f, 0}, {60.0f, 150.0f, 0}, {100.0f, 100.0f, 100}};
    for (const Case& c : cases) {
        rewind_list();
        style(0, 200, c.fade_distance);
        kalvo::write_f32(rdram, view + 0x26C + 4, c.eye_y);
        uint32_t l = layer(0, 0.0f);
        if (c.eye_y == 0.0f) {
            // With the eye on the plane the corners go below it, so the view still looks down.
            for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, view + 0x278 + 12 * i + 4, -10.0f);
        }
        draw(l);
        ASSERT_EQ(drawn_triangles().size(), 4u) << c.eye_y;
        EXPECT_EQ(vertex(l, 0, 0, 0).a, c.alpha) << c.eye_y << " " << c.fade_distance;
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, view + 0x278 + 12 * i + 4, 0.0f);
        kalvo::write_u32(rdram, k_pool + 0x874, 0);
        kalvo::write_u32(rdram, k_pool + 0x874 + 4, 0);
    }
}

TEST_F(LayerDrawTest, TrianglesFacingAwayFromTheEyeAreNotDrawn) {
    uint32_t l = layer(0, 0.0f);
    // Corners high above the eye: the view looks up at the plane, whose fan faces down.
    for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, view + 0x278 + 12 * i + 4, 1000.0f);
    draw(l);
    EXPECT_TRUE(drawn_triangles().empty());
    EXPECT_TRUE(cache().all_released());
}

TEST_F(LayerDrawTest, TextureCoordinatesWrapByWholePeriods) {
    struct Case {
        float scroll_x;
        int16_t s0;  // s of the centre vertex of triangle 0 (x 0 .. 50)
    };
    // max x = 2.5 W2 + 50 .. : offset -2 W2; min x = -2.5 W2: offset +2 W2.
    const Case cases[] = {{2.5f * w2, static_cast<int16_t>(2.5f * w2 - 2 * w2)},
                          {-2.5f * w2 - 50.0f, static_cast<int16_t>(-2.5f * w2 - 50.0f + 2 * w2)},
                          {20.0f, 20}};
    for (const Case& c : cases) {
        rewind_list();
        uint32_t l = layer(0, 0.0f);
        kalvo::write_f32(rdram, l + 0x1C, c.scroll_x);
        draw(l);
        EXPECT_EQ(vertex(l, 0, 0, 0).s, c.s0) << c.scroll_x;
        EXPECT_EQ(vertex(l, 0, 0, 1).s, c.s0 + 50) << c.scroll_x;
        kalvo::write_u32(rdram, k_pool + 0x874, 0);
        kalvo::write_u32(rdram, k_pool + 0x874 + 4, 0);
    }
    // Parallax: the texture follows the eye by k.
    rewind_list();
    kalvo::write_f32(rdram, 0x800A9FCC, 0.5f);
    kalvo::write_f32(rdram, view + 0x26C, 10.0f);
    uint32_t l = layer(0, 0.0f);
    kalvo::write_f32(rdram, l + 0x1C, 0.0f);
    draw(l);
    EXPECT_EQ(vertex(l, 0, 0, 0).x, 10);
    EXPECT_EQ(vertex(l, 0, 0, 0).s, 5);
}

TEST_F(LayerDrawTest, OnlyTheFramesHalfOfTheVertexBufferIsWritten) {
    uint32_t l = layer(0, 0.0f);
    set_dl_parity(1);
    draw(l);
    for (uint32_t a = l + 0x28; a < l + 0x28 + 240; a += 4) ASSERT_EQ(kalvo::read_u32(rdram, a), 0u) << a;
    EXPECT_EQ(drawn_triangles().front(), l + 0x28 + 240);
    EXPECT_EQ(vertex(l, 1, 0, 1).x, 50);
}

TEST_F(LayerDrawTest, FormatsPickCombineAndColours) {
    struct Case {
        uint8_t format;
        int32_t combine;
        uint8_t r;
        bool env;
    };
    // Format 3 tints with the style; any other than 0, 1 and 3 is drawn as 0 and 1.
    const Case cases[] = {{0, 31, 255, false}, {1, 31, 255, false}, {3, 30, 10, true}, {5, 31, 255, false}};
    for (const Case& c : cases) {
        rewind_list();
        Texture t;
        t.format = c.format;
        t.write(rdram, k_texture);
        set_mode_caches(-1, -1);
        uint32_t l = layer(0, 0.0f);
        draw(l);
        EXPECT_EQ(combine_mode_cache(), c.combine) << int(c.format);
        EXPECT_EQ(vertex(l, 0, 0, 0).r, c.r) << int(c.format);
        EXPECT_EQ(vertex(l, 0, 0, 2).b, c.r == 255 ? 255 : 30) << int(c.format);
        EXPECT_EQ(appended(0xFB000000, 0x28323CFF), c.env) << int(c.format);
        kalvo::write_u32(rdram, k_pool + 0x874, 0);
        kalvo::write_u32(rdram, k_pool + 0x874 + 4, 0);
    }
}

TEST_F(LayerDrawTest, AnimationFrameWrapsIntoTheImages) {
    struct Case {
        uint8_t divisor;
        float clock;
        uint32_t image;
    };
    // Two images: clock 3 over divisor 2 is frame 1; a divisor of 0 counts as 1;
    // a negative clock still picks an image.
    const Case cases[] = {{2, 3.0f, 1}, {2, 4.5f, 0}, {0, 3.0f, 1}, {1, -1.0f, 1}};
    for (const Case& c : cases) {
        rewind_list();
        Texture t;
        t.divisor = c.divisor;
        t.write(rdram, k_texture);
        kalvo::write_u32(rdram, 0x800B0CE0, 0xFFFFFFFF);  // forget the loader's last texture
        uint32_t l = layer(0, 0.0f);
        kalvo::write_f32(rdram, l + 0x20C, c.clock);
        draw(l);
        uint32_t image = Texture::image(rdram, k_texture, c.image);
        bool found = false;
        for (uint32_t a = dl_buffer; a < dl_ptr(); a += 8)
            found |= (kalvo::read_u32(rdram, a) >> 24) == 0xFD && kalvo::read_u32(rdram, a + 4) == image;
        EXPECT_TRUE(found) << int(c.divisor) << " " << c.clock;
        kalvo::write_u32(rdram, k_pool + 0x874, 0);
        kalvo::write_u32(rdram, k_pool + 0x874 + 4, 0);
    }
}

TEST_F(LayerDrawTest, APendingTextureSkipsItsLayerOnly) {
    cache().pending(k_rom_pending);
    uint32_t waiting = layer(0, 30.0f, k_rom_pending);
    uint32_t ready = layer(1, -5.0f);
    call(game::layer_draw_all, {k_pool, view});
    std::vector<uint32_t> tris = drawn_triangles();
    ASSERT_EQ(tris.size(), 4u);
    for (uint32_t tri : tris) EXPECT_GE(tri, ready);
    (void)waiting;
    EXPECT_TRUE(cache().all_released());
}

TEST_F(LayerDrawTest, ATextureWithoutImagesDrawsNothingAndIsReleased) {
    Texture t;
    t.images = 0;
    t.write(rdram, k_texture_alt);
    cache().loaded(k_rom_alt, k_texture_alt, t.bytes());
    uint32_t l = layer(0, 0.0f, k_rom_alt);
    draw(l);
    EXPECT_TRUE(drawn_triangles().empty());
    EXPECT_TRUE(cache().all_released());
}

}  // namespace
