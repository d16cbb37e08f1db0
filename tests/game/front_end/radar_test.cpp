// The HUD radar: marker shapes in the 4-bit picture, the markers of the world's
// actors (single player) and of the other players (multiplayer), the panel and
// arrow matrices, the set-up, and the draw list with the sprite routines and the
// matrix pool as recording fakes.
#include <gtest/gtest.h>

#include <tuple>

#include "draw2d_fixture.h"

namespace draw2d_test {
namespace {

using fh_test::Image;

constexpr uint32_t k_frame_counter = 0x800AB690;
constexpr uint32_t k_target = 0x800C2BF8;
// The list holds 4-byte pointers and is followed directly by its count: 0x200 bytes, room for 128
// actors.
constexpr uint32_t k_actor_list = 0x800C3708, k_actor_count = 0x800C3908;
constexpr uint32_t k_first_character = 0x800CBE68;

using Pixel = std::tuple<int, int, int>;  // x, y, colour index

// Builds a character with its radar record inside it, plus helpers to add actors and read the
// picture back as pixels. The game data is chosen so that positions can be worked out by hand:
// scale 1 and offset 2.7 in single player, 0.5 and 0 in multiplayer.
class RadarTest : public Draw2dTest {
protected:
    static constexpr uint32_t character = 0x80520000;
    // Layout used by the tests, from the start of the record: picture at 0x10, palette at 0x810,
    // background mesh at 0x830, arrow mesh at 0x844, vertices at 0x858, panel matrix at 0x898,
    // arrow matrix at 0x8D8, and the two allocated matrix addresses at 0x918 and 0x91C.
    static constexpr uint32_t radar = character + 0xC60;
    static constexpr uint32_t actors = 0x80530000;

    void SetUp() override {
        Draw2dTest::SetUp();
        // Game data: alpha, heading offset, c1, c2, K, c3, arrow radius; the
        // single-player and multiplayer scale, offset, range and radius; the two
        // alpha factors of the draw.
        at(0x800A99B8).f32(200.0f);
        at(0x800A99E4).f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f).f32(0.0f).f32(8.0f);
        at(0x800A99FC).f32(1.0f).f32(2.7f).f32(10000.0f).f32(900.0f);
        at(0x800A9A0C).f32(0.5f).f32(0.0f).f32(1000000.0f).f32(900.0f);
        at(0x800A9A1C).f32(0.5f);
        at(0x800A9A24).f32(0.25f);
        at(character + 0xA54).u32(default_view);
        at(default_view + 0xB0).f32(1.0f).f32(1.0f);
        at(default_view + 0x2B0).f32(5.5f).f32(7.25f);
        // The position is away from the origin, so a marker placed by absolute instead of relative
        // coordinates would land elsewhere.
        at(character + 0x04).f32(100.0f).f32(0.0f).f32(50.0f);
        // Bit 2 is set, which keeps the blinking kind 1 visible unless a test changes the counter.
        kalvo::write_u32(rdram, k_frame_counter, 0x04);
    }
    // The casts keep the bit pattern of negative arguments, so -1 and -5 reach the routine as
    // signed 32-bit values.
    void plot(int32_t kind, int32_t x, int32_t y) {
        call(game::hud_radar_plot, {radar, static_cast<uint32_t>(kind), static_cast<uint32_t>(x),
                                    static_cast<uint32_t>(y)});
    }
    // Two pixels share a byte, the even x in the high half. Pixel (31, 31) is therefore the low
    // half of byte 32 * 31 + 15.
    int pixel(int x, int y) const {
        const uint8_t b = byte(radar + 0x10 + 32 * y + x / 2);
        return (x & 1) == 0 ? b >> 4 : b & 0xF;
    }
    // Scans row by row and skips colour 0, so expected lists must be ordered by y and then by x.
    std::vector<Pixel> picture() const {
        std::vector<Pixel> out;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (pixel(x, y) != 0) out.emplace_back(x, y, pixel(x, y));
        return out;
    }
    // An actor of the world's list at (x, z) relative to the character.
    uint32_t add_actor(uint32_t class_id, uint16_t type, float dx, float dz, uint32_t flags = 0x2100000,
                       int16_t active = 1, uint8_t byte_2dc = 0) {
        // The new actor goes to the end of the list. Its class record lies at 0x380 inside the
        // actor's own 0x400 bytes, so neighbours do not overlap. The default flags combine
        // 0x2000000 and 0x100000; the tests drop one or both to hide an actor.
        const uint32_t n = word(k_actor_count);
        const uint32_t a = actors + 0x400 * n, cls = a + 0x380;
        at(a + 0x04).f32(100.0f + dx).f32(0.0f).f32(50.0f + dz);
        at(a + 0x14).u32(cls);
        at(cls).u32(class_id);
        at(a + 0xD8).u16(type);
        at(a + 0xF4).u32(flags);
        at(a + 0x16C).s16(active);
        kalvo::write_u8(rdram, a + 0x2DC, byte_2dc);
        at(k_actor_list + 4 * n).u32(a);
        at(k_actor_count).u32(n + 1);
        return a;
    }
};

TEST_F(RadarTest, MarkerShapes) {
    plot(3, 32, 32);
    // Kind 3 is a 3 by 3 block with corners of colour 6 and a cross of colour 5. Byte 15 holds x
    // 30 and 31, byte 16 holds x 32 and 33, hence 0x06 and 0x56 for the row above the centre.
    EXPECT_EQ(byte(radar + 0x10 + 32 * 31 + 15), 0x06);
    EXPECT_EQ(byte(radar + 0x10 + 32 * 31 + 16), 0x56);
    EXPECT_EQ(byte(radar + 0x10 + 32 * 32 + 15), 0x05);
    EXPECT_EQ(byte(radar + 0x10 + 32 * 32 + 16), 0x55);

    call(game::hud_radar_clear, {radar});
    plot(1, 32, 32);
    // Rows of 1, 3, 5, 3 and 1 pixels make 13. Other tests rely on this count for a diamond at an
    // even x.
    EXPECT_EQ(picture(), (std::vector<Pixel>{{32, 30, 2},
                                             {31, 31, 1}, {32, 31, 1}, {33, 31, 1},
                                             {30, 32, 2}, {31, 32, 1}, {32, 32, 1}, {33, 32, 1}, {34, 32, 1},
                                             {31, 33, 1}, {32, 33, 1}, {33, 33, 1},
                                             {32, 34, 1}}))
        << "a diamond at an even x has its bottom tip";
    call(game::hud_radar_clear, {radar});
    plot(1, 33, 32);
    // Without the bottom tip 12 pixels remain, and the colours of the tips differ from those at an
    // even x.
    EXPECT_EQ(picture(), (std::vector<Pixel>{{33, 30, 1},
                                             {32, 31, 1}, {33, 31, 1}, {34, 31, 1},
                                             {31, 32, 2}, {32, 32, 1}, {33, 32, 1}, {34, 32, 1}, {35, 32, 2},
                                             {32, 33, 1}, {33, 33, 1}, {34, 33, 1}}))
        << "at an odd x it has none";
}

TEST_F(RadarTest, PointsOutsideThePictureAndBlinking) {
    // This word lies directly in front of the picture, so a write running off its front would
    // change the pattern.
    at(radar + 0x0C).u32(0xA5A5A5A5);
    // A centre on the outermost row or column is refused whole; together with the plot at (1, 1)
    // below, this fixes 1 as the lowest accepted coordinate and 63 as already too high.
    for (auto [x, y] : {std::pair{0, 32}, {63, 32}, {32, 0}, {32, 63}, {-5, 70}}) plot(3, x, y);
    // Kinds on either side of the known range draw nothing.
    plot(9, 32, 32);
    plot(-1, 32, 32);
    EXPECT_TRUE(picture().empty());
    plot(1, 1, 1);  // the top tip and left point fall outside and are dropped
    EXPECT_EQ(word(radar + 0x0C), 0xA5A5A5A5u);
    EXPECT_EQ(pixel(1, 0), 1);
    EXPECT_EQ(pixel(0, 1), 1);

    call(game::hud_radar_clear, {radar});
    // Bits 2 and 3 form the mask 0x0C. 0xF3 has the other bits of its low byte set and still hides
    // the marker, while 0x08 below shows it.
    for (uint32_t counter : {0x00u, 0x10u, 0xF3u}) {
        SCOPED_TRACE(counter);
        kalvo::write_u32(rdram, k_frame_counter, counter);
        plot(1, 20, 20);
        EXPECT_TRUE(picture().empty()) << "kind 1 vanishes while bits 2 and 3 are clear";
    }
    kalvo::write_u32(rdram, k_frame_counter, 0x08);
    plot(1, 20, 20);
    EXPECT_EQ(pixel(20, 20), 1);
}

TEST_F(RadarTest, SinglePlayerMarksTheActorsAround) {
    kalvo::write_u32(rdram, radar + 0x10 + 100, 0xFFFFFFFF);  // last frame's picture goes
    add_actor(1, 101, 0.0f, 0.0f);                    // kind 3 at the player's own place
    add_actor(12, 0, 10.0f, 0.0f);                    // kind 1
    add_actor(1, 0x4B0, -10.0f, 0.0f);                // a type without a marker
    // The flag 0x100000 is missing here, and that alone keeps the actor off the picture.
    add_actor(8, 0, 0.0f, 10.0f, 0x2000000);          // not shown on the radar
    add_actor(1, 0x3FF, 0.0f, -10.0f, 0x2100000, 0);  // inactive
    add_actor(8, 0, 200.0f, 0.0f);                    // out of range
    // Its y would be 32 + trunc(29 + 2.7) = 63, the last row.
    add_actor(1, 500, 0.0f, 29.0f);                   // outside the radius (29 + 2 = 31)
    add_actor(1, 500, -20.0f, -20.0f, 0x2100000, 1, 10);  // kind 4
    call(game::hud_radar_update, {radar, character});
    // 32 + trunc(0 x S + 2.7) = 34; 32 + trunc(10 + 2.7) = 44; 32 + trunc(-20 + 2.7) = 15 (toward zero).
    std::vector<Pixel> centres;
    // Keeps just the three expected centres, whose colours tell the kinds apart: 5 for kind 3, 1
    // for kind 1 and 3 for kind 4. The scan order puts (15, 15) first.
    for (const Pixel& p : picture())
        if ((std::get<0>(p) == 34 && std::get<1>(p) == 34) || (std::get<0>(p) == 44 && std::get<1>(p) == 34) ||
            (std::get<0>(p) == 15 && std::get<1>(p) == 15))
            centres.push_back(p);
    EXPECT_EQ(centres, (std::vector<Pixel>{{15, 15, 3}, {34, 34, 5}, {44, 34, 1}}));
    // The shapes do not overlap: the cross at x 34 ends at 35 and the diamond at 44 begins at 42.
    // The total can therefore rule out a marker from the five rejected actors.
    EXPECT_EQ(picture().size(), 9u + 13u + 9u) << "two crosses and a diamond, nothing else";
    // The panel: identity turned by heading 0, moved by (-31, 0) + (0, 32) + (R.x, H - R.y).
    EXPECT_EQ(f(radar + 0x898 + 48), -31.0f);
    // R is zero in this test, so the height H of 240 remains in full.
    EXPECT_EQ(f(radar + 0x898 + 52), 32.0f + 240.0f);
}

TEST_F(RadarTest, MultiplayerMarksTheOtherPlayersInTheViewersColour) {
    kalvo::write_u8(rdram, multiplayer, 1);
    add_actor(1, 101, 0.0f, 0.0f);  // actors are not shown in multiplayer
    const uint32_t second = 0x80540000, third = 0x80542000;
    // The players form a chain: the first is found through this word and the next through the word
    // at 0x159C of each.
    at(k_first_character).u32(character);
    at(character + 0x159C).u32(second);
    at(second + 0x159C).u32(third);
    at(character + 0xF4).u32(0x2100000);
    // The viewer's number is 2 and the other player's 0, so taking the number from the marked
    // player would give a different kind and colour.
    at(character + 0xA4C).s16(2);
    at(second + 0x04).f32(120.0f).f32(0.0f).f32(50.0f);
    at(second + 0xF4).u32(0x2100000);
    at(second + 0xA4C).s16(0);
    at(third + 0x04).f32(80.0f).f32(0.0f).f32(50.0f);
    // The third player lacks 0x100000 and must stay hidden; at half scale it would have appeared
    // at x = 32 - 10 = 22.
    at(third + 0xF4).u32(0x2000000);
    call(game::hud_radar_update, {radar, character});
    // (20 x 0.5) + 32 = 42, kind 5 + 2: a diamond of light yellow (13).
    EXPECT_EQ(pixel(42, 32), 13);
    // One diamond and nothing more: neither the viewer, whose flags would allow it, nor the third
    // player nor the actor is marked.
    EXPECT_EQ(picture().size(), 13u);
}

TEST_F(RadarTest, ArrowOnlyTowardAShownTarget) {
    const uint32_t target = add_actor(8, 0, 0.0f, 30.0f, 0);
    at(k_target).u32(target);
    // A marker in the first word of the arrow matrix shows whether the update rebuilt it.
    at(radar + 0x8D8).u32(0x12345678);
    call(game::hud_radar_update, {radar, character});
    EXPECT_EQ(word(radar + 0x8D8), 0x12345678u) << "a target without flag 0x2000000 has no arrow";
    // 0x2000000 alone is enough for the arrow, although a marker in the picture needs 0x100000
    // too.
    at(target + 0xF4).u32(0x2000000);
    call(game::hud_radar_update, {radar, character});
    // Heading 0 and a target straight ahead (+z): the arrow's angle is acos(-1) or
    // its negation, so its matrix turns by a half circle.
    EXPECT_NEAR(f(radar + 0x8D8), -1.0f, 1e-3f);
    // These are the first two diagonal elements of the matrix, both the cosine of the angle. The
    // cosine of a half circle is -1 whichever sign the angle has.
    EXPECT_NEAR(f(radar + 0x8D8 + 20), -1.0f, 1e-3f);
}

// Adds recording fakes for the sprites and a small matrix pool, so that the whole draw list, calls
// and raw commands together, can be compared in order.
class RadarDrawTest : public RadarTest {
protected:
    void SetUp() override {
        RadarTest::SetUp();
        // Position (10, 20) and alpha 200. With the view's offsets 5.5 and 7.25 the sprite lands
        // at 15.5 and 27.25, cut to 15 and 27 in the expected list.
        at(radar).f32(10.0f).f32(20.0f).f32(200.0f);
        fakes.fake("sprite_begin").args({"alpha"});
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"});
        fakes.fake("sprite_draw_on_quads").args({"image", "frame", "mesh"});
        fakes.fake("gfx_mtx_alloc").args({"pool", "count"}).then([this](uint8_t*, kalvo_context* ctx) {
            // Hands out the two matrices in turn: with 2 left the offset is 0, with 1 left it is
            // 64, and after that the result is 0 for an empty pool.
            kalvo::set_result_u32(ctx, pool_left > 0 ? matrices + 64 * (2 - pool_left--) : 0);
        });
        rewind_list();
    }
    // The 16 commands for the picture itself: the palette at 0x810 is named first, then the
    // picture at 0x10, then the vertices at 0x858. Both player modes share them.
    std::vector<Row> picture_rows() const {
        return {raw(0xE3001001, 0x00008000), raw(0xFD100000, radar + 0x810), raw(0xE8000000, 0),
                raw(0xF5000100, 0x07000000), raw(0xE6000000, 0),          raw(0xF0000000, 0x0703C000),
                raw(0xE7000000, 0),          raw(0xFD500000, radar + 0x10), raw(0xF5500000, 0x07000000),
                raw(0xE6000000, 0),          raw(0xF3000000, 0x073FF200), raw(0xE7000000, 0),
                raw(0xF5400800, 0),          raw(0xF2000000, 0x000FC0FC), raw(0x01004008, radar + 0x858),
                raw(0x06000204, 0x00040600)};
    }
    // What is drawn before the first matrix is known to exist. It ends with the allocation, so it
    // is also the complete list when the pool is empty.
    std::vector<Row> head() const {
        return {raw(0xDA380007, default_view + 0xF70), called("sprite_begin", {{"alpha", 200}}),
                raw(0xDB040004, 4), raw(0xDB04000C, 4), raw(0xDB040014, 0xFFFC), raw(0xDB04001C, 0xFFFC),
                called("gfx_mtx_alloc", {{"pool", 0x800C2B5C}, {"count", 1}})};
    }
    static constexpr uint32_t matrices = 0x80560000;
    int pool_left = 2;
};

TEST_F(RadarDrawTest, SinglePlayerDrawList) {
    const uint32_t target = add_actor(8, 0, 0.0f, 30.0f, 0x2000000);
    at(k_target).u32(target);
    call(game::hud_radar_draw, {radar, default_view});
    std::vector<Row> want = head();
    // The second allocation happens because a target is shown. The two alpha factors appear in the
    // colours: 200 x 0.5 = 100 = 0x64 for the background and 200 x 0.25 = 50 = 0x32 for the
    // picture. Frame 0 and the arrow come after the picture and so lie over it.
    for (const Row& r : std::vector<Row>{
             called("gfx_mtx_alloc", {{"pool", 0x800C2B5C}, {"count", 1}}), raw(0xFB000000, 0x64646464),
             raw(0xDA380003, matrices), called("sprite_draw_on_quads", {{"image", 501}, {"frame", 1}, {"mesh", radar + 0x830}}),
             raw(0xE7000000, 0), raw(0xE3000A01, 0), called("func_0020B708", {{"combine", 24}}),
             called("static_0_0020BC94", {{"render", 21}}), raw(0xFA000000, 0xFFFFFF32)})
        want.push_back(r);
    for (const Row& r : picture_rows()) want.push_back(r);
    for (const Row& r : std::vector<Row>{
             called("sprite_begin", {{"alpha", 200}}),
             called("sprite_draw", {{"image", 501}, {"frame", 0}, {"x", 15}, {"y", 27}}),
             raw(0xDA380003, matrices + 64),
             called("sprite_draw_on_quads", {{"image", 501}, {"frame", 2}, {"mesh", radar + 0x844}})})
        want.push_back(r);
    EXPECT_TRUE(same_rows(frame_rows(), want));
    EXPECT_EQ(word(radar + 0x918), matrices);
    EXPECT_EQ(word(radar + 0x91C), matrices + 64);
}

TEST_F(RadarDrawTest, MultiplayerDrawsNoBezelOrArrow) {
    kalvo::write_u8(rdram, multiplayer, 1);
    call(game::hud_radar_draw, {radar, default_view});
    const std::vector<Row> rows = frame_rows();
    // Stops the test on a short list, since stepping 16 rows back from the end would otherwise
    // leave the vector.
    ASSERT_GE(rows.size(), 16u);
    // The picture's commands must be the very last, so no frame sprite and no arrow follow them.
    EXPECT_TRUE(same_rows(std::vector<Row>(rows.end() - 16, rows.end()), picture_rows()));
    EXPECT_EQ(fakes.calls_of("gfx_mtx_alloc").size(), 1u);
}

TEST_F(RadarDrawTest, ExhaustedMatrixPoolDrawsNothing) {
    pool_left = 0;
    call(game::hud_radar_draw, {radar, default_view});
    // The failed allocation is still recorded as the last row, and nothing is drawn with the zero
    // address it returned.
    EXPECT_TRUE(same_rows(frame_rows(), head()));
}

TEST_F(RadarTest, SetUpOfANewCharacter) {
    // Frames 0, 1 and 2 have one, four and one tiles. The meshes checked below need 4 vertices a
    // tile: 16 for the background from frame 1 and 4 for the arrow from frame 2.
    shelf->add(501, Image().i4_frame(1, 1, {{32, 32}}).i4_frame(2, 2, {{16, 16}, {16, 16}, {16, 16}, {16, 16}})
                        .i4_frame(1, 1, {{8, 16}}));
    kalvo::write_u32(rdram, radar + 0x10 + 64, 0xFFFFFFFF);
    at(radar + 0x810 + 30).u16(0xBEEF);
    fh_test::GameCaller caller(rdram);
    // The entry reads register r2 as it stands on arrival, so it must be set by hand: 0 runs the
    // full set-up, 1 the short path at the end of this test.
    caller.context().r2 = 0;
    caller.call(game::hud_radar_setup_entry, {radar, 3, 4});
    // The position is passed as integers 3 and 4 and stored as floats.
    EXPECT_EQ(f(radar), 3.0f);
    EXPECT_EQ(f(radar + 4), 4.0f);
    EXPECT_EQ(f(radar + 8), 200.0f);
    EXPECT_TRUE(picture().empty());
    EXPECT_EQ(kalvo::read_u16(rdram, radar + 0x810 + 2), 0xF801);
    // Palette entries are 2 bytes, so offset 28 is entry 14, the last one written.
    EXPECT_EQ(kalvo::read_u16(rdram, radar + 0x810 + 28), 0xFA11);
    EXPECT_EQ(kalvo::read_u16(rdram, radar + 0x810 + 30), 0xBEEF) << "entry 15 is never written";
    EXPECT_EQ(word(radar + 0x830 + 8), 16u) << "background: four tiles";
    EXPECT_EQ(word(radar + 0x844 + 8), 4u) << "arrow: one tile";
    // Vertices are 16 bytes, so this is the third: the position at 0, two halfwords at 8 and 10,
    // and the colour word at 12.
    const uint32_t v2 = radar + 0x858 + 32;
    EXPECT_EQ(kalvo::read_s16(rdram, v2), 64);
    EXPECT_EQ(kalvo::read_s16(rdram, v2 + 2), 64);
    EXPECT_EQ(kalvo::read_s16(rdram, v2 + 8), 0x2000);
    EXPECT_EQ(kalvo::read_s16(rdram, v2 + 10), 0x2000);
    EXPECT_EQ(word(v2 + 12), 0xFFFFFFFFu);

    caller.context().r2 = 1;
    caller.call(game::hud_radar_setup_entry, {radar, 7, 9});
    // On this path six floats are written from offset 4 on: two zeros, then the position twice.
    // The first float keeps the 3 of the earlier call, which shows that the full set-up did not
    // run again.
    const float want[6] = {0, 0, 7, 9, 7, 9};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f(radar + 4 + 4 * i), want[i]) << i;
    EXPECT_EQ(f(radar), 3.0f);
}

}  // namespace
}  // namespace draw2d_test
