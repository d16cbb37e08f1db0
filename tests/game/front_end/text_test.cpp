// Text drawing: the state text_begin and text_begin_perspective set, the font
// tables built at start-up, and the glyph loops read back as command tables, the
// image lookups and frame marks joined in as calls of the fakes.
#include <gtest/gtest.h>

#include "draw2d_fixture.h"

namespace draw2d_test {
namespace {

using fh_test::Image;

// These are the console addresses text_init reads its font lists from, so SetUp has to fill them
// before that call.
constexpr uint32_t k_font_source_1 = 0x800B1578;  // font table 1, font index 1
constexpr uint32_t k_font_source_2 = 0x800B147C;  // font table 2, right after table 1
// text_begin makes font 1 current, and with that font the glyph loops look up image 2. Font 3
// leads to image 6 instead, which MissingFontImageDrawsNoGlyph relies on.
constexpr int32_t k_font_image = 2;

// Tests start with the font tables built, font 1 current, and shadow and alignment at 0. A test
// that needs another state writes those console words itself before it draws.
class TextTest : public Draw2dTest {
protected:
    void SetUp() override {
        Draw2dTest::SetUp();
        // An entry is code, advance, glyph; the glyph is a frame number of the font image, and
        // 0xFF stands for no picture. 'B' is listed twice with advances 7 and 10 so that the test
        // can tell which entry won.
        fh_test::write_font_source(rdram, k_font_source_1, {{'A', 10, 0}, {'B', 7, 1}, {' ', 10, 0xFF}, {'B', 10, 1}});
        // Table 2 starts where an entry for code 0x80 of table 1 would be.
        fh_test::write_font_source(rdram, k_font_source_2, {{0, 50, 1}, {1, 50, 1}});
        // The other three sources get empty lists, so that text_init does not build tables from
        // whatever these addresses hold.
        for (uint32_t a : {0x800B1674u, 0x800B177Cu, 0x800B1878u}) fh_test::write_font_source(rdram, a, {});
        // Glyph 0 ('A') is 8 pixels wide and glyph 1 ('B') is 16, while both advance the pen by
        // 10. Picture width and advance can therefore not be mistaken for each other.
        font = &shelf->add(k_font_image, Image().i4_frame(1, 1, {{8, 8}}).i4_frame(1, 1, {{16, 8}}));
        call(game::text_init, {overlay});
        call(game::text_begin);
        // text_begin leaves shadow and alignment at 1. Setting both to 0 gives one pass that
        // starts at x, and rewind_list then drops the rows emitted so far.
        kalvo::write_u32(rdram, text_shadow, 0);
        kalvo::write_u32(rdram, text_align, 0);
        rewind_list();
    }
    // The arguments travel as 32-bit register values, so a negative x such as -3 is passed as
    // 0xFFFFFFFD and read back as signed.
    void draw(const char* s, int32_t x, int32_t y, int32_t alpha = 255) {
        call(game::text_draw_string, {text_at(s), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                      static_cast<uint32_t>(alpha)});
    }
    // Takes the same arguments as draw, but emits no vertices until gfx2d_quads_alloc has run.
    void draw_quads(const char* s, int32_t x, int32_t y, int32_t alpha = 255) {
        call(game::text_draw_string_quads, {text_at(s), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            static_cast<uint32_t>(alpha)});
    }
    // ulx of each texture rectangle, in quarter pixels.
    std::vector<uint32_t> rect_starts() const {
        std::vector<uint32_t> out;
        // The second word holds ulx in bits 12 to 23 and uly below it: 0x00028050 gives 0x028,
        // which is 40 quarter pixels or x = 10.
        for (const Row& r : rows_named("G_TEXRECT")) out.push_back((r.w1 >> 12) & 0xFFF);
        return out;
    }
    const Image* font = nullptr;
};

TEST_F(TextTest, BeginEmitsTheTextModesAndResetsTheState) {
    // Scale, colour and font first get values that differ from the defaults, so the checks show
    // that text_begin reads the scale from this address and overwrites the other two.
    at(0x800A9848).f32(1.5f);
    call(game::text_set_color, {1, 2, 3});
    kalvo::write_u32(rdram, text_font, 4);
    call(game::text_begin);
    EXPECT_TRUE(same_rows(frame_rows(), {raw(0xE7000000, 0), raw(0xE3000A01, 0), called("func_0020B708", {{"combine", 29}}),
                                         called("static_0_0020BC94", {{"render", 21}}), raw(0xD7000002, 0x80008000),
                                         raw(0xE3001001, 0), raw(0xE3000C00, 0), raw(0xE3001201, 0x00002000)}));
    // 200, 200, 50 are the bytes 0xC8, 0xC8, 0x32 that reappear in the colour rows of the drawing
    // tests.
    EXPECT_EQ(word(overlay), 200u);
    EXPECT_EQ(word(overlay + 4), 200u);
    EXPECT_EQ(word(overlay + 8), 50u);
    EXPECT_EQ(word(overlay + 0xC), 2u);
    EXPECT_EQ(word(overlay + 0x10), 2u);
    EXPECT_EQ(word(text_shadow), 1u);
    EXPECT_EQ(word(text_align), 1u);
    EXPECT_EQ(word(text_font), 1u);
    EXPECT_EQ(f(text_scale_x), 1.5f);
    EXPECT_EQ(f(text_scale_y), 1.5f);
}

TEST_F(TextTest, BeginPerspectiveLoadsTheTiltedPlaneOfTheFrame) {
    at(0x800A984C).f32(0.75f);
    at(0x800A9850).f32(0.0f);  // no depth, so the plane only moves up by half the screen
    // A count left over from an earlier frame; it must be back at 0 afterwards, or the new frame
    // would start with part of its quad budget used.
    kalvo::write_u16(rdram, quad_count, 7);
    // With parity 1 the matrix row must point at the second 64-byte copy, hence the + 64 in the
    // expected tail.
    set_dl_parity(1);
    call(game::text_begin_perspective);
    const std::vector<Row> rows = commands();
    // Six head rows and two tail rows are cut out below; with fewer rows the iterator arithmetic
    // would leave the vector.
    ASSERT_GE(rows.size(), 8u);
    const std::vector<Row> head(rows.begin(), rows.begin() + 6);
    // The value 0x00080000, where text_begin has 0, turns on perspective correction of the
    // texture, which a tilted plane needs.
    EXPECT_TRUE(same_rows(head, {raw(0xE7000000, 0), raw(0xE3000A01, 0), raw(0xD7000002, 0x80008000),
                                 raw(0xE3001001, 0), raw(0xE3000C00, 0x00080000), raw(0xE3001201, 0x00002000)}));
    const std::vector<Row> tail(rows.end() - 2, rows.end());
    // The last row clears geometry mode bit 0x400, back-face culling, as the mask 0xFFFBFF keeps
    // the other bits.
    EXPECT_TRUE(same_rows(tail, {raw(0xDA380003, overlay + 0x20 + 64), raw(0xD9FFFBFF, 0)}));
    EXPECT_EQ(kalvo::read_s16(rdram, quad_count), 0);
    EXPECT_EQ(f(text_scale_x), 0.75f);
    // Translation y of the fixed-point matrix (integer half of element [3][1]):
    // minus half the screen height, in both frames' copies.
    for (uint32_t m : {overlay + 0x20, overlay + 0x60}) EXPECT_EQ(kalvo::read_s16(rdram, m + 26), -120) << m;
    // Offset 26 above is element 13 of the matrix, row 3 column 1, at two bytes per integer half.
    // Both copies must match in full, so that the parity does not change the picture.
    for (uint32_t i = 0; i < 64; i += 4) EXPECT_EQ(word(overlay + 0x20 + i), word(overlay + 0x60 + i)) << i;
}

TEST_F(TextTest, FontTablesFromTheirSources) {
    // A table is 256 bytes: 128 codes of two bytes, glyph first and advance second. Font 1
    // therefore starts 256 bytes after font 0.
    const uint32_t table1 = overlay + 0xA2 + 256;
    EXPECT_EQ(byte(table1 + 2 * 'A'), 0);
    EXPECT_EQ(byte(table1 + 2 * 'B'), 1);
    EXPECT_EQ(byte(table1 + 2 * 'B' + 1), 10) << "a later entry for the same code wins";
    EXPECT_EQ(byte(table1 + 2 * ' '), 0xFF);
    EXPECT_EQ(byte(table1 + 2 * 'Z'), 0xFF) << "unlisted codes have no glyph";
    EXPECT_EQ(call(game::text_char_width, {'A'}).v0, 10u);
    kalvo::write_u32(rdram, text_font, 5);
    EXPECT_EQ(call(game::text_char_width, {'A'}).v0, 0u) << "font index outside 0..4";
    // The current font is still the invalid 5 here, so a width of 10 shows that this form does not
    // depend on text_font.
    EXPECT_EQ(call(game::text_char_width_default, {'B'}).v0, 10u);
}

TEST_F(TextTest, OneGlyphWordForWord) {
    draw("A", 10, 20, 0x80);
    const uint32_t texels = font->frames[0].tiles[0].texels;
    // The rectangle runs from (10, 20) to (18, 28): 0x028 and 0x050 are the start in quarter
    // pixels, 0x048 and 0x070 the end. The image is marked as used before its texels are loaded
    // and released after the rectangle.
    EXPECT_TRUE(same_rows(
        frame_rows(),
        {raw(0xE7000000, 0), raw(0xFA000000, 0xC8C83280), raw(0xFB000000, 0xC8C832FF),
         called("world_get_image_flags", {{"image", k_font_image}, {"flags", 4}}),
         called("res_mark_frame_use", {{"mark", shelf->entry_of(k_font_image)}}), raw(0xFD900000, texels),
         raw(0xF5900000, 0x07000000), raw(0xE6000000, 0), raw(0xF3000000, 0x0700F800), raw(0xE7000000, 0),
         raw(0xF5800200, 0), raw(0xF2000000, 0x0001C01C), raw(0xE4048070, 0x00028050), raw(0xE1000000, 0),
         raw(0xF1000000, 0x04000400), called("res_release", {{"release", shelf->entry_of(k_font_image)}})}));
}

TEST_F(TextTest, GlyphLoopByCase) {
    struct Case {
        const char* what;
        uint32_t align;
        const char* text;
        std::vector<uint32_t> starts;
    };
    // Worked for x = 200 with an advance of 10: ten glyphs aligned right start at 200 - 100 = 100,
    // or 400 quarter pixels. Four centred glyphs start at 200 - 20 = 180, or 720.
    const Case cases[] = {
        {"right edge at x", 2, "AAAAAAAAAA", {400, 440, 480, 520, 560, 600, 640, 680, 720, 760}},
        {"left edge at x", 0, "AA", {800, 840}},
        {"centred by the factor", 1, "AAAA", {720, 760, 800, 840}},
        {"a glyph 0xFF still advances the pen", 0, "A A", {800, 880}},
        {"codes from 0x80 measure and draw nothing", 2, "\x80\xC1" "A", {760}},
        {"empty string", 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewind_list();
        kalvo::write_u32(rdram, text_align, c.align);
        draw(c.text, 200, 0);
        EXPECT_EQ(rect_starts(), c.starts);
    }
    // The literal is split because a hex escape takes in as many hex digits as follow, and 'A' and
    // 'B' are hex digits. The width is 0 + 10 + 10.
    EXPECT_EQ(call(game::func_002662B8, {text_at("\x80" "AB")}).v0, 20u);
    rewind_list();
    draw("", 200, 0);
    // An empty text still sets its colours but looks up no image.
    EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA000000, 0xC8C832FF), raw(0xFB000000, 0xC8C832FF)}));
}

TEST_F(TextTest, ShadowAlphaOfBothForms) {
    call(game::gfx2d_quads_alloc, {overlay});
    kalvo::write_u32(rdram, text_shadow, 1);
    struct Case {
        bool quads;
        int32_t alpha;
        uint32_t shadow;
    };
    // Rectangles take 64 off the alpha and stop at 0: 200 gives 136, or 0x88, and 40 gives 0.
    // Quads pass the alpha on unchanged.
    for (const Case& c : {Case{false, 40, 0}, Case{true, 40, 0x28}, Case{false, 200, 0x88}, Case{true, 200, 0xC8}}) {
        SCOPED_TRACE(testing::Message() << "quads " << c.quads << " alpha " << c.alpha);
        rewind_list();
        // Empty text leaves just the colour rows, three for the shadow pass and three for the
        // text.
        c.quads ? draw_quads("", 0, 0, c.alpha) : draw("", 0, 0, c.alpha);
        EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA000000, c.shadow), raw(0xFB000000, 0xFF),
                                           raw(0xE7000000, 0), raw(0xFA000000, 0xC8C83200 | c.alpha),
                                           raw(0xFB000000, 0xC8C832FF)}));
    }
    // The shadow pass is drawn at the shadow offset, before the text.
    rewind_list();
    // The shadow starts at 48 quarter pixels, x = 12, two pixels right of the text at x = 10.
    draw("A", 10, 20);
    EXPECT_EQ(rect_starts(), (std::vector<uint32_t>{48, 40}));
}

TEST_F(TextTest, NegativeXClipsTheRectangleAndMovesTheTextureStart) {
    draw("A", -3, 20);
    const std::vector<Row> rects = rows_named("G_TEXRECT");
    ASSERT_EQ(rects.size(), 1u);
    // ulx is held at 0 and uly stays 0x50, or y = 20.
    EXPECT_EQ(rects[0].w1, 0x00000050u);
    std::vector<Row> all = commands();
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].w0 >> 24 == 0xE4) {
            // The word after the rectangle carries s in its high half in 1/32 texels: the three
            // hidden columns give 3 * 32 = 96.
            EXPECT_EQ(all[i + 1].w1, 0x00600000u) << "s = 96";
        }
}

TEST_F(TextTest, QuadsStopAtTheFramesBudgetAndNeedTheBuffer) {
    draw_quads("AB", 0, 0);
    EXPECT_TRUE(rows_named("G_VTX").empty()) << "no quad buffer";

    call(game::gfx2d_quads_alloc, {overlay});
    const uint32_t quads = word(overlay + 0x18);
    ASSERT_NE(quads, 0u);
    EXPECT_EQ(kalvo::read_s16(rdram, quads + 4), -300);
    EXPECT_EQ(kalvo::read_s16(rdram, quads + 16 + 8), 0x800) << "vertex 1 s";
    // Room for two more quads: the first two glyphs take 510 and 511, and the third finds the
    // count at 512 and is skipped.
    kalvo::write_u16(rdram, quad_count, 510);
    rewind_list();
    draw_quads("AAA", 0, 0);
    const std::vector<Row> vertices = rows_named("G_VTX");
    ASSERT_EQ(vertices.size(), 2u) << "the 513th quad of the frame is not drawn";
    EXPECT_EQ(kalvo::read_s16(rdram, quad_count), 512);
    // Quad 511: x from 10 (the first glyph's advance) to 18, s to 8 << 6.
    const uint32_t q = quads + 64 * 511;
    // A quad is four vertices of 16 bytes, so number 511 lies 64 * 511 bytes into the buffer.
    EXPECT_EQ(vertices[1].w1, q);
    EXPECT_EQ(kalvo::read_s16(rdram, q + 16), 18);
    EXPECT_EQ(kalvo::read_s16(rdram, q + 16 + 8), 8 << 6);
    EXPECT_EQ(kalvo::read_s16(rdram, q + 32 + 2), 8);

    call(game::gfx2d_quads_free, {overlay});
    EXPECT_EQ(word(overlay + 0x14), 0u);
    EXPECT_EQ(word(overlay + 0x18), 0u);
}

TEST_F(TextTest, FrameSelectWrapsAndRefusesAnEmptyTable) {
    const uint32_t out = scratch + 0x800;
    const uint32_t entry = shelf->entry_of(k_font_image);
    call(game::sprite_frame_select, {entry, 3, out, out + 4});
    EXPECT_EQ(word(out), font->frames[1].data) << "frame 3 of 2 is frame 1";

    shelf->add(9, Image().i4_frame(1, 1, {{8, 8}}).count(0));
    // A value other than 0 beforehand shows that the 0 is really written. Wrapping by the frame
    // count must not be tried with a count of 0.
    kalvo::write_u32(rdram, out, 0x12345678);
    call(game::sprite_frame_select, {shelf->entry_of(9), 5, out, out + 4});
    EXPECT_EQ(word(out), 0u) << "a frame count of 0 selects nothing";
    call(game::sprite_frame_select, {0, 5, out, out + 4});
    EXPECT_EQ(word(out), 0u);
}

// A text table's empty slot holds no address: it measures 0 and draws like an
// empty text in both forms, instead of reading console address 0.
TEST_F(TextTest, NoTextAddressDrawsLikeAnEmptyText) {
    call(game::gfx2d_quads_alloc, {overlay});
    // Centring needs the text's width, so this alignment also takes the missing address through
    // the measuring step.
    kalvo::write_u32(rdram, text_align, 1);
    EXPECT_EQ(call(game::func_002662B8, {0}).v0, 0u);
    for (const bool quads : {false, true}) {
        SCOPED_TRACE(quads ? "quads" : "rectangles");
        rewind_list();
        call(quads ? game::text_draw_string_quads : game::text_draw_string, {0, 200, 0, 255});
        EXPECT_TRUE(same_rows(commands(), {raw(0xE7000000, 0), raw(0xFA000000, 0xC8C832FF), raw(0xFB000000, 0xC8C832FF)}));
        EXPECT_TRUE(fakes.calls_of("world_get_image_flags").empty());
    }
}

TEST_F(TextTest, MissingFontImageDrawsNoGlyph) {
    kalvo::write_u32(rdram, text_font, 3);  // image 6 is not on the shelf
    draw("AB", 0, 0);
    EXPECT_TRUE(rows_named("G_TEXRECT").empty());
    // A failed lookup yields no entry, so there is nothing to release.
    EXPECT_TRUE(fakes.calls_of("res_release").empty());
}

}  // namespace
}  // namespace draw2d_test
