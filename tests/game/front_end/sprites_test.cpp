// Sprites and images: numbers in digit images, centred frames, gauges of
// colour-with-mask tiles filled by a fraction, the colour-with-mask load, image
// meshes and raw images, read back as command tables.
#include <gtest/gtest.h>

#include "draw2d_fixture.h"

namespace draw2d_test {
namespace {

using fh_test::Image;

// Calls the sprite routines on small made-up images and reads the display list they write, row by
// row, to check which texels were loaded and where the rectangles landed. SetUp puts a digit image
// on the shelf, sets a scale of 1 and rewinds the list, so a test starts without the commands of
// the set-up. Images go on the shelf under an id, and the routines find them by that id. Tests
// with several cases rewind the list before each, since rows would otherwise add up.
constexpr int32_t k_digits = 4, k_sprite = 20, k_vertical = 30, k_horizontal = 31;
constexpr uint32_t k_digit_advance = 0x800B1468;

class SpriteTest : public Draw2dTest {
protected:
    void SetUp() override {
        Draw2dTest::SetUp();
        Image digits;
        for (uint32_t d = 0; d < 10; ++d) digits.i4_frame(1, 1, {{8, 8}});
        digit_image = &shelf->add(k_digits, digits);
        // Each digit has a different advance, from 10 for 0 to 19 for 9, so a wrong digit or a
        // wrong order shifts the starts that follow.
        for (uint32_t d = 0; d < 10; ++d) at(k_digit_advance + 2 * d).s16(static_cast<int16_t>(10 + d));
        at(default_view + 0xB0).f32(1.0f).f32(1.0f);
        call(game::text_set_color, {0x11, 0x22, 0x33});
        rewind_list();
    }
    void number(int32_t value, float x, bool right, bool shadow, int32_t minimum) {
        call(game::sprite_draw_number, {static_cast<uint32_t>(value), bits(x), bits(50.0f), bits(1.0f), bits(1.0f),
                                        right ? 1u : 0u, shadow ? 1u : 0u, static_cast<uint32_t>(minimum)});
    }
    // The digit drawn by each intensity load (its texels tell the frame).
    std::vector<int> digits_drawn() const {
        std::vector<int> out;
        for (const Row& r : rows_named("G_SETTIMG"))
            for (int d = 0; d < 10; ++d)
                if (r.w1 == digit_image->frames[d].tiles[0].texels) out.push_back(d);
        return out;
    }
    std::vector<uint32_t> rect_starts() const {
        std::vector<uint32_t> out;
        // The left edge is in bits 12 to 23 in quarter pixels, so x 100 reads as 400.
        for (const Row& r : rows_named("G_TEXRECT")) out.push_back((r.w1 >> 12) & 0xFFF);
        return out;
    }
    void gauge(int32_t id, float fraction, bool horizontal) {
        call(game::sprite_draw_scaled, {static_cast<uint32_t>(id), 0, 10, 20, bits(fraction), horizontal ? 1u : 0u});
    }
    const Image* digit_image = nullptr;
};

TEST_F(SpriteTest, NumbersByCase) {
    struct Case {
        const char* what;
        int32_t value;
        bool right;
        int32_t minimum;
        std::vector<int> digits;
        std::vector<uint32_t> starts;  // quarter pixels
    };
    // Left-aligned numbers are drawn from the most significant digit: two zeros of advance 10 put
    // -5's digits at 400, 440 and 480. Right-aligned ones are drawn from the least significant, so
    // 12 gives 2 at 88 and then 1 at 88 - 11 = 77, which is 308. The most negative word has a
    // magnitude that does not fit a signed word; its starts are left unchecked.
    const Case cases[] = {
        {"negative with leading zeros, no sign", -5, false, 3, {0, 0, 5}, {400, 440, 480}},
        {"zero is one digit", 0, false, 0, {0}, {400}},
        // The least significant digit (advance 12) starts at 88: its right edge is x.
        {"right-aligned ends at x", 12, true, 1, {2, 1}, {352, 308}},
        {"most negative word", INT32_MIN, false, 0, {2, 1, 4, 7, 4, 8, 3, 6, 4, 8}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewind_list();
        number(c.value, 100.0f, c.right, false, c.minimum);
        EXPECT_EQ(digits_drawn(), c.digits);
        if (!c.starts.empty()) {
            EXPECT_EQ(rect_starts(), c.starts);
        }
    }
}

TEST_F(SpriteTest, NumberShadowThenColour) {
    // The shadow's offset is read from here: 2 pixels put it at 102, or 408, and it is drawn
    // before the digit at 400 so that the digit covers it. Its colour is black at alpha 0xA0, and
    // the text colour follows once.
    at(0x800A9844).f32(2.0f);
    number(7, 100.0f, false, true, 1);
    const std::vector<Row> rows = commands();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_TRUE(same_rows({rows[0], rows[1]}, {raw(0xFA000000, 0xA0), raw(0xFB000000, 0xA0)}));
    EXPECT_EQ(rect_starts(), (std::vector<uint32_t>{408, 400}));
    size_t colour = 0;
    for (const Row& r : rows)
        if (r.w0 == 0xFA000000 && r.w1 == 0x112233FF) ++colour;
    EXPECT_EQ(colour, 1u);
}

TEST_F(SpriteTest, CentredSpriteStartsHalfItsSizeBack) {
    shelf->add(k_sprite, Image().i4_frame(2, 1, {{16, 16}, {16, 16}}));
    call(game::sprite_draw, {k_sprite, 0, 100, 50, bits(1.0f), bits(1.0f), 1});
    // The frame is 32 by 16, so centring on (100, 50) starts it at (84, 42), and the second tile
    // follows 16 pixels on at 100.
    EXPECT_EQ(rect_starts(), (std::vector<uint32_t>{84 * 4, 100 * 4}));
    EXPECT_EQ(rows_named("G_TEXRECT")[0].w1 & 0xFFF, 42u * 4);
    EXPECT_EQ(fakes.calls_of("res_mark_frame_use").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);
}

TEST_F(SpriteTest, MissingImageWritesNothing) {
    const uint32_t out = scratch;
    // The two sizes are filled beforehand, so finding 7 and 9 again shows that a missing image
    // leaves the caller's words alone.
    at(out).u32(7).u32(9);
    call(game::sprite_draw, {99, 0, 100, 50, bits(1.0f), bits(1.0f), 0});
    call(game::sprite_get_size, {99, 0, out, out + 4});
    gauge(99, 1.0f, false);
    call(game::sprite_draw_on_quads, {99, 0, scratch + 0x100});
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(word(out), 7u);
    EXPECT_EQ(word(out + 4), 9u);

    shelf->add(k_sprite, Image().i4_frame(2, 1, {{16, 16}, {16, 8}}, 0, 0));
    call(game::sprite_get_size, {k_sprite, 0, out, out + 4});
    EXPECT_EQ(word(out), 32u);
    EXPECT_EQ(word(out + 4), 16u);
}

TEST_F(SpriteTest, ColourWithMaskLoadWordForWord) {
    const uint32_t colour = 0x80500000, mask = 0x80500200;
    call(game::sprite_load_rgba16_mask, {colour, mask, 16, 16});
    // The mask goes first, into the upper half of texture memory at word 0x100, and the colour
    // into the lower half at 0. Load sizes are counted in 16-bit units less one: 16 x 16 mask
    // texels at 4 bits are 64 units, hence 0x3F, and the colour's 256 give 0xFF. Both loads
    // describe tile 0, so the last two commands describe the mask again as tile 1, leaving colour
    // and mask usable together.
    EXPECT_TRUE(same_rows(commands(), {raw(0xFD900000, mask), raw(0xF5900100, 0x07000000), raw(0xE6000000, 0),
                                       raw(0xF3000000, 0x0703F800), raw(0xE7000000, 0), raw(0xF5800300, 0),
                                       raw(0xF2000000, 0x0003C03C), raw(0xFD100000, colour),
                                       raw(0xF5100000, 0x07000000), raw(0xE6000000, 0), raw(0xF3000000, 0x070FF200),
                                       raw(0xE7000000, 0), raw(0xF5100800, 0), raw(0xF2000000, 0x0003C03C),
                                       raw(0xF5800300, 0x01000000), raw(0xF2000000, 0x0103C03C)}));
}

TEST_F(SpriteTest, VerticalGaugeFillsFromTheBottom) {
    const Image& image = shelf->add(k_vertical, Image().colour_mask_frame(1, 3, {{16, 8}, {16, 8}, {16, 8}}));
    struct Case {
        const char* what;
        float fraction;
        size_t rects;
    };
    // Half has to stay the last case, because the checks after the loop read the list it leaves.
    for (const Case& c : {Case{"full", 1.0f, 3}, Case{"empty", 0.0f, 0}, Case{"above full is held full", 2.5f, 3},
                          Case{"below empty is held empty", -1.0f, 0}, Case{"half", 0.5f, 2}}) {
        SCOPED_TRACE(c.what);
        rewind_list();
        gauge(k_vertical, c.fraction, false);
        EXPECT_EQ(rows_named("G_TEXRECT").size(), c.rects);
    }
    // Half of 24 rows: one tile and 4 rows of the next are skipped; the rest of
    // that tile starts 4 rows into its colour and mask data, 12 rows down.
    const Image::Tile& second = image.frames[0].tiles[1];
    std::vector<uint32_t> images;
    for (const Row& r : rows_named("G_SETTIMG")) images.push_back(r.w1);
    ASSERT_GE(images.size(), 2u);
    // The mask is loaded first. Skipping 4 rows of 16 texels is 32 bytes at 4 bits each, but 128
    // bytes in the 16-bit colour.
    EXPECT_EQ(images[0], second.mask + 4 * 16 / 2);
    EXPECT_EQ(images[1], second.texels + 4 * 16 * 2);
    const Row first = rows_named("G_TEXRECT")[0];
    // The gauge's top is y 20, so the filled part of this tile runs from 20 + 12 = 32 to 36, or
    // 144 in quarter pixels, and from x 10 to 26.
    EXPECT_EQ(first.w0, 0xE4000000u | (104u << 12) | 144u);
    EXPECT_EQ(first.w1, (10u << 14) | (32u << 2));
}

TEST_F(SpriteTest, HorizontalGaugeFillsFromTheLeft) {
    shelf->add(k_horizontal, Image().colour_mask_frame(4, 1, {{16, 8}, {16, 8}, {16, 8}, {16, 8}}));
    struct Case {
        const char* what;
        float fraction;
        size_t rects;
    };
    // A drawn tile makes two rectangles here. The column where the fill ends is drawn even at zero
    // width: 0.25 of 64 pixels is 16, which fills the first tile and still draws the second,
    // giving 4. Below empty, the first column alone gives 2.
    for (const Case& c : {Case{"a tile boundary draws the next tile 0 wide", 0.25f, 4}, Case{"full", 1.0f, 8},
                          Case{"above full stops after the last column", 5.0f, 8},
                          Case{"below empty draws one tile 0 wide", -3.0f, 2}, Case{"inside the first tile", 0.1f, 2}}) {
        SCOPED_TRACE(c.what);
        rewind_list();
        gauge(k_horizontal, c.fraction, true);
        EXPECT_EQ(rows_named("G_TEXRECT").size(), c.rects);
    }
    rewind_list();
    gauge(k_horizontal, 0.25f, true);
    const std::vector<Row> rects = rows_named("G_TEXRECT");
    ASSERT_EQ(rects.size(), 4u);
    // The second tile starts at x 26 and is 0 wide in its 1:1 rectangle.
    EXPECT_EQ(rects[2].w1 >> 12, 26u * 4);
    EXPECT_EQ((rects[2].w0 >> 12) & 0xFFF, 26u * 4);
    EXPECT_EQ((rects[0].w0 >> 12) & 0xFFF, 26u * 4) << "the first tile whole";
}

TEST_F(SpriteTest, MeshOfAFrameAndItsDraw) {
    const Image& image = shelf->add(k_sprite, Image().i4_frame(2, 1, {{16, 8}, {8, 8}}));
    const uint32_t mesh = scratch + 0x100;
    call(game::sprite_build_quads, {k_sprite, 0, mesh});
    EXPECT_EQ(word(mesh + 8), 8u);
    EXPECT_EQ(word(mesh + 0xC), 24u);
    EXPECT_EQ(word(mesh + 0x10), 8u);
    const uint32_t v = word(mesh + 4);
    ASSERT_NE(v, 0u);
    struct Vertex {
        int16_t x, y, s, t;
    };
    // Corners run clockwise from the top left. The tiles meet at x 16 but share no vertices,
    // because s is 16 << 7 at the first tile's right edge and starts again from 0 in the second.
    const Vertex want[8] = {{0, 0, 0, 0},       {16, 0, 16 << 7, 0},     {16, 8, 16 << 7, 8 << 7}, {0, 8, 0, 8 << 7},
                            {16, 0, 0, 0},      {24, 0, 8 << 7, 0},      {24, 8, 8 << 7, 8 << 7},  {16, 8, 0, 8 << 7}};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t a = v + 16 * i;
        EXPECT_EQ(kalvo::read_s16(rdram, a), want[i].x);
        EXPECT_EQ(kalvo::read_s16(rdram, a + 2), want[i].y);
        EXPECT_EQ(kalvo::read_s16(rdram, a + 8), want[i].s);
        EXPECT_EQ(kalvo::read_s16(rdram, a + 10), want[i].t);
        EXPECT_EQ(word(a + 12), 0xFFFFFFFFu);
    }
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u) << "the image is given back";
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], shelf->entry_of(k_sprite));

    rewind_list();
    call(game::sprite_draw_on_quads, {k_sprite, 0, mesh});
    const std::vector<Row> vertices = rows_named("G_VTX");
    ASSERT_EQ(vertices.size(), 2u);
    // A tile has four vertices of 16 bytes, so the second tile's load starts 64 bytes in.
    EXPECT_EQ(vertices[1].w1, v + 64);
    EXPECT_EQ(rows_named("G_SETTIMG")[1].w1, image.frames[0].tiles[1].texels);

    // A failed allocation leaves an empty mesh, which draws nothing.
    heap_fails = true;
    // The mesh still holds the earlier result, so the zeros prove that a failed build overwrites
    // it rather than leaving the old vertices to be drawn.
    call(game::sprite_build_quads, {k_sprite, 0, mesh});
    EXPECT_EQ(word(mesh), 0u);
    EXPECT_EQ(word(mesh + 8), 0u);
    rewind_list();
    call(game::sprite_draw_on_quads, {k_sprite, 0, mesh});
    EXPECT_TRUE(rows_named("G_VTX").empty());
}

TEST_F(SpriteTest, RawImageDepths) {
    at(0x800A9948).f32(0.125f);  // bytes per row: width x bits / 8
    at(0x800A9958).f32(0.125f);
    // A row is 64 x 16 x 0.125 = 128 bytes, so a band of 32 rows is 4096 bytes, all that texture
    // memory holds. The 40 rows therefore split into 32 and 8: the second band starts at y 6 + 32
    // = 38, and the texels begin 8 bytes into the data.
    const uint32_t data = shelf->add_raw(40, 64, 40, 16);
    call(game::sprite_draw_raw_image, {40, 0x80, 5, 6});
    const std::vector<Row> rects = rows_named("G_TEXRECT");
    ASSERT_EQ(rects.size(), 2u) << "two bands of one 64-column block";
    EXPECT_EQ(rects[1].w0, 0xE4000000u | (69u << 14) | (46u << 2));
    EXPECT_EQ(rects[1].w1, (5u << 14) | (38u * 4));
    std::vector<uint32_t> images;
    for (const Row& r : rows_named("G_SETTIMG")) images.push_back(r.w1);
    EXPECT_EQ(images, (std::vector<uint32_t>{data + 8, data + 8 + 32 * 128}));

    // A depth that is not drawn must still pass through the release, or the image would stay held.
    for (uint16_t depth : {32, 0, 12}) {
        SCOPED_TRACE(depth);
        shelf->add_raw(41 + depth, 64, 32, depth);
        rewind_list();
        call(game::sprite_draw_raw_image, {41u + depth, 0x80, 5, 6});
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(fakes.calls_of("res_release").size(), 1u) << "the image is still given back";
    }
}

}  // namespace
}  // namespace draw2d_test
