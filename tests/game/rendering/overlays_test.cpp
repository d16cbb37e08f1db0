// Screen-space passes of a view: the owner's tint, flash and HUD with the level
// sequence's overlay, the edge fills, and the sky panorama, read back through
// the display-list reader with the filled-rectangle routine, the mode setters
// and the neighbours' passes as recording fakes.
#include <gtest/gtest.h>

#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"
#include "support/data_blocks.h"

namespace camera_test {
namespace overlays_test {

using namespace fh_test::dl;
using fh_test::DataBlock;

// The pool address the HUD pass is expected to receive along with the view. The offsets below
// count from the start of a view.
constexpr uint32_t k_char_pool = 0x800CBE48;
constexpr uint32_t k_fog_colour = 0x4E8;
constexpr uint32_t k_flash_state = 0x50C;
constexpr uint32_t k_flash_colour = 0x520;
constexpr uint32_t k_sky = 0xDE8;

// Records the neighbours' passes as named rows, so their order can be compared with the commands
// around them in a single list.
class OverlaysTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        fakes.fake("gfx_draw_filled_rect")
            .args({"state", "", "x0", "y0"})
            .word_at(1, "rgba")
            .stack(0x10, "x1")
            .stack(0x14, "y1");
        fakes.fake("cam_flash_step").args({"view"});
        fakes.fake("char_pool_draw_hud").args({"pool", "view"});
        fakes.fake("levelflow_draw_overlays").args({"view"});
        fakes.fake("static_0_0020BC94").args({"render"});
        fakes.fake("func_0020B708").args({"combine"});
        fakes.fake("gfx_invalidate_mode_cache");
        // The fractions show how the corners are cut: 160.5 + 159.25 = 319.75 and 120.75 must come
        // out as 319 and 120 in rect(), not rounded up.
        view = add_view(160.5f, 0, 159.25f, 120.75f);
        // The tint keeps only the top three bits of each of these bytes: FF, 3F, E1, 9C become E0,
        // 20, E0, 80. The flash colour is passed on as it is.
        at(view + k_fog_colour).bytes({0xFF, 0x3F, 0xE1, 0x9C});
        at(view + k_flash_colour).bytes({1, 2, 3, 4});
    }
    Row rect(uint32_t rgba) {
        return called("gfx_draw_filled_rect",
                      {{"state", game_state}, {"x0", 160}, {"y0", 0}, {"rgba", rgba}, {"x1", 319}, {"y1", 120}});
    }
    uint32_t view = 0;
};

TEST_F(OverlaysTest, TintFlashHudAndSequenceOverlayByCase) {
    struct Case {
        const char* what;
        bool owner;
        uint32_t flags, flash, mode, window;
    };
    const Row tint = rect(0xE020E080), flash = rect(0x01020304);
    const Row step = called("cam_flash_step", {{"view", view}});
    const Row hud = called("char_pool_draw_hud", {{"pool", k_char_pool}, {"view", view}});
    const Row sequence = called("levelflow_draw_overlays", {{"view", view}});
    struct Want {
        Case c;
        std::vector<Row> rows;
    };
    // What each input decides: bit 7 or the top bit of the flags brings the tint, a non-zero flash
    // state the flash, and mode 13 the HUD, while mode 5 has none. The flash step runs even with
    // no flash to draw. Inside the sequence window only the sequence's overlay is left, and
    // without a character nothing is drawn at all.
    for (const Want& w : {Want{{"tinted, flashing, single player", true, 0x80, 1, 13, 0}, {tint, step, flash, hud, sequence}},
                          Want{{"tint flag in the top bit", true, 0x80000000, 0, 5, 0}, {tint, step, sequence}},
                          Want{{"nothing but the HUD", true, 0x7F, 0, 13, 0}, {step, hud, sequence}},
                          Want{{"sequence window", true, 0x80, 1, 13, 1}, {sequence}},
                          Want{{"no character", false, 0x80, 1, 13, 0}, {}}}) {
        SCOPED_TRACE(w.c.what);
        rewind_list();
        at(0x800CBE68).u32(0);
        if (w.c.owner) {
            // Its flags are not set, so a routine that took the first character instead of the one
            // belonging to this view would miss the tint.
            add_character(view + 0xFB0);  // another view's player comes first
            uint32_t c = add_character(view);
            at(c + 0x168).u32(w.c.flags);
        }
        at(view + k_flash_state).u32(w.c.flash);
        set_game_mode(w.c.mode);
        window = w.c.window;
        run(game::cam_draw_view_overlays, {view});
        std::vector<Row> want = w.rows;
        // The window is asked about before anything is drawn, but only once a character has been
        // found; the last case expects no such call.
        if (w.c.owner) want.insert(want.begin(), called("levelflow_in_window"));
        EXPECT_TRUE(same_rows(frame_rows(), want));
    }
}

TEST_F(OverlaysTest, EdgeFillsFrameTheView) {
    // Every edge offset 1; a view 160 wide at x = 160.
    for (uint32_t a = 0x800A95A4; a <= 0x800A965C; a += 4) at(a).f32(1.0f);
    set_view_rect(view, 160, 10, 160, 100);
    // Two rounds draw top, bottom, left and right: first in one-cycle mode with the primitive
    // colour, then in fill mode with the fill colour. The modes are written straight into the
    // list, not through the setters, whose fakes would appear as rows; the invalidation makes the
    // next setter call emit again.
    run(game::gfx_draw_screen_fills, {view});
    EXPECT_TRUE(same_rows(frame_rows(), {called("gfx_invalidate_mode_cache"),
                                         pipesync(),
                                         cycle_type(cycle_1),
                                         setcombine(0xFCFFFFFF, 0xFFFDF6FB),
                                         render_mode(0x00504240),
                                         setprimcolor(0),
                                         fillrect(160, 10, 319, 11),
                                         fillrect(160, 109, 319, 109),
                                         fillrect(160, 10, 161, 109),
                                         fillrect(319, 10, 319, 109),
                                         pipesync(),
                                         cycle_type(cycle_fill),
                                         setcombine(0xFCFFFFFF, 0xFFFE793C),
                                         render_mode(0),
                                         setfillcolor(0x00010001),
                                         fillrect(160, 10, 319, 10),
                                         fillrect(160, 109, 319, 109),
                                         fillrect(160, 10, 160, 109),
                                         fillrect(319, 10, 320, 109)}));
}

// Builds a small sky of two by two tiles in two image halves, with the vertices in a buffer of
// their own, and leaves weight and list parity to each test.
class SkyTest : public OverlaysTest {
protected:
    static constexpr uint32_t sky_block = scratch + 0x2000, sky_vertices = scratch + 0x4000;
    // A half is an 8-byte header and four 16-byte tiles, 72 bytes in all. It is also the distance
    // from the first half to the second.
    static constexpr uint32_t tile_bytes = 16, half_bytes = 8 + 4 * tile_bytes;
    static constexpr float opaque = 1.0f, tile_alpha = 100.0f, horizon_alpha = 50.0f;

    void SetUp() override {
        OverlaysTest::SetUp();
        std::vector<uint8_t> tiles(4 * tile_bytes, 0x11);
        std::vector<uint8_t> images = {0, 0, 0, half_bytes, 0, 0, 0, 0};
        for (int h = 0; h < 2; ++h) {
            // The cast keeps the braced list to one type; mixing int with uint32_t would not
            // compile. The header's first word is the distance between tiles.
            for (uint8_t b : {0, 0, 0, static_cast<int>(tile_bytes), 0, 0, 0, 0}) images.push_back(b);
            images.insert(images.end(), tiles.begin(), tiles.end());
        }
        DataBlock block = DataBlock::offsets({DataBlock::words({0x00800040, 0x00000102, 0x03000000}),
                                              DataBlock::bytes(std::vector<uint8_t>(8 + 512, 0x22)),
                                              DataBlock::bytes(images)});
        block.write(rdram, sky_block);
        at(scratch + 0x1F00).u32(sky_block);  // the resource's data
        // The vertex buffer, two columns, two rows, and a word that must be non-zero for the sky
        // to be drawn.
        at(0x800EA898).u32(sky_vertices).u32(2).u32(2).u32(1);
        at(0x800EA8A8).bytes({0x30, 0x60, 0x90, 0xFF}).u32(scratch + 0x1F00);
        put(0x800AA04C, {opaque, tile_alpha, horizon_alpha});
    }
    // Offsets start one word into the block and count from its beginning. They are read from
    // memory each time, so the result follows a changed offset.
    uint32_t entry(uint32_t i) const { return sky_block + word(sky_block + 4 + 4 * i); }
    void draw(float weight, uint32_t parity = 0) {
        rewind_list();
        set_dl_parity(parity);
        at(view + k_sky + 0x80).f32(weight);
        run(game::sky_draw_panorama, {view + k_sky});
    }
};

TEST_F(SkyTest, TilesInFourPassesThenTheHorizon) {
    // Parity 1 selects the second 64-byte matrix of the sky, at +64; parity 0 uses the first. The
    // weight scales both alphas: 0.5 x 100 = 50 for the tiles and 0.5 x 50 = 25 for the horizon.
    draw(0.5f, 1);
    uint32_t images = entry(2);
    std::vector<Row> want = {pipesync(),
                             cycle_type(cycle_1),
                             geometrymode(0x070000, 0),
                             geometrymode(0x000600, 0),
                             raw(0xE3001001, 0x8000),
                             raw(0xD7000002, 0x80008000),
                             raw(0xE3001201, 0x2000),
                             raw(0xE3000C00, 0x80000),
                             called("func_0020B708", {{"combine", 24}}),
                             called("static_0_0020BC94", {{"render", 21}}),
                             raw(0xDA380003, view + k_sky + 64),
                             raw(0xFD100000, entry(1) + 8),
                             tilesync(),
                             raw(0xF5000100, 0x07000000),
                             loadsync(),
                             raw(0xF0000000, 0x073FC000),
                             pipesync()};
    uint32_t vertex = sky_vertices;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        // Passes alternate between the image halves, while the vertices run on without repeating:
        // 4 passes of 4 tiles use 16 quads of 64 bytes, and the horizon's quad follows at 16 * 64.
        uint32_t half = images + 8 + (pass % 2) * half_bytes;
        for (uint32_t tile = 0; tile < 4; ++tile) {
            for (const Row& r : {raw(0xFD500000, half + 8 + tile * tile_bytes), raw(0xF5500000, 0x07080200),
                                 loadsync(), raw(0xF3000000, 0x073FF100), pipesync(), raw(0xF5481000, 0x00080200),
                                 raw(0xF2000000, 0x000FC07C), raw(0xFA000000, 0xFF00FF00 | 50),
                                 raw(0x01004008, vertex), raw(0x06000204, 0x00040600)})
                want.push_back(r);
            vertex += 64;
        }
    }
    for (const Row& r : {pipesync(), raw(0xFA000000, 0x30609000 | 25), called("func_0020B708", {{"combine", 25}}),
                         raw(0x01004008, sky_vertices + 16 * 64), raw(0x06000204, 0x00040600)})
        want.push_back(r);
    EXPECT_TRUE(same_rows(frame_rows(), want));
}

TEST_F(SkyTest, TheOpaqueWeightSwapsTheModesAndNoSkyDrawsNothing) {
    // At the opaque weight the render mode is set before the combine mode, the reverse of the
    // blended case.
    draw(opaque);
    auto rows = frame_rows();
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(rows[8], called("static_0_0020BC94", {{"render", 30}}));
    EXPECT_EQ(rows[9], called("func_0020B708", {{"combine", 40}}));
    EXPECT_EQ(rows[10], raw(0xDA380003, view + k_sky));
    // Alphas: 1.0 x 100 and 50 x 1.0.
    EXPECT_EQ(rows[24], raw(0xFA000000, 0xFF00FF00 | 100));
    EXPECT_EQ(rows[rows.size() - 4], raw(0xFA000000, 0x30609000 | 50));

    // Damaged counts: no tile row is walked without columns, however many rows
    // the state claims, and the horizon quad still comes first in the buffer.
    at(0x800EA89C).u32(0).u32(0x7FFFFFFF);
    draw(0.5f);
    rows = frame_rows();
    // The 17 set-up rows and the 5 of the horizon, with no tiles between them.
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows[19], called("func_0020B708", {{"combine", 25}}));
    EXPECT_EQ(rows[20], raw(0x01004008, sky_vertices));

    at(0x800EA8A4).u32(0);
    draw(0.5f);
    EXPECT_TRUE(frame_rows().empty());
}

// A damaged sky whose second image half lies past its images entry draws the
// first half's tiles only; one whose images entry lies far outside draws none.
// Either way the horizon quad keeps its place after all the tiles' quads.
TEST_F(SkyTest, ImageHalvesOutsideTheirEntryDrawNoTiles) {
    // Collects the image addresses of the tile loads alone; the palette-like load at the start
    // uses another first word and is left out.
    auto tile_loads = [](const std::vector<Row>& rows) {
        std::vector<uint32_t> images;
        for (const Row& r : rows)
            if (!r.call && r.w0 == 0xFD500000) images.push_back(r.w1);
        return images;
    };
    // Taken before the block is damaged, as entry(2) would later follow the bad offset.
    const uint32_t images = entry(2), horizon = sky_vertices + 16 * 64;
    // The first word is the step to the second half. At 0x1000 that half starts far beyond the
    // entry's 152 bytes, so passes 1 and 3 lose their tiles and 2 x 4 loads remain.
    at(images).u32(0x1000);
    draw(0.5f);
    std::vector<Row> rows = frame_rows();
    EXPECT_EQ(tile_loads(rows).size(), 8u) << "passes 0 and 2";
    for (uint32_t image : tile_loads(rows)) EXPECT_LT(image, images + 8 + half_bytes);
    // The second row from the end loads the horizon's vertices. Skipped tiles still take up their
    // vertex space, so the address is the same as for a whole sky.
    EXPECT_EQ(rows[rows.size() - 2], raw(0x01004008, horizon));

    at(sky_block + 4 + 4 * 2).u32(0x7FFFFFF0);
    draw(0.5f);
    rows = frame_rows();
    EXPECT_TRUE(tile_loads(rows).empty());
    EXPECT_EQ(rows[rows.size() - 2], raw(0x01004008, horizon));
}

}  // namespace
}  // namespace camera_test
