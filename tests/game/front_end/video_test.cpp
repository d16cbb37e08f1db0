// Video mode and buffers: the rows of the display configuration tables, the
// built VI mode, cycling within the RAM's pixel budget, the retrace check, and
// the start-up buffer allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/neighbour_fakes.h"
#include "support/seams.h"

namespace video_test {

// The tables hold rows of 28 bytes. There is room for five NTSC rows before the PAL table starts
// at 0x800BD75C, so a test that writes more would run into it.
constexpr uint32_t tv_type = 0x80000300, rows_ntsc = 0x800BD6D0, rows_pal = 0x800BD75C, count_ntsc = 0x800BD6C8,
                   count_pal = 0x800BD6CC, selected = 0x800BD6A8, applied = 0x800BD6AC, countdown = 0x800BD6B0,
                   screen_w = 0x800BD6A0, screen_h = 0x800BD6A4, stock_numbers = 0x800BD834, vi_modes = 0x800B3590,
                   stock_in_use = 0x801033B0, custom = 0x801033B8, ram_size = 0x800E1AA8, heap_top = 0x800E1AAC,
                   record = 0x80103E18;

// The members stand in the order of the seven words of a row in console memory, which write_rows
// depends on.
struct Row {
    int32_t w, h, x, y, p, q, aa;
};

// Runs the video code on console memory with the two VI calls replaced by recorders, so a test can
// check both the words written and the order of the calls.
class VideoTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        caller = std::make_unique<fh_test::GameCaller>(rdram);
        fakes.fake("cam_layout_viewports").args({"views"});
        // The seams add text to seen instead of touching a display. Both write to the same list,
        // so the order between mode and feature calls is checked as well.
        mode_seam = std::make_unique<fh_test::ScopedSeam>("vornic::osViSetMode_kalvo", [this](uint8_t*, kalvo_context* ctx) {
            seen.push_back("mode " + fh_test::show_word(static_cast<uint32_t>(ctx->r4)));
        });
        features_seam = std::make_unique<fh_test::ScopedSeam>(
            "vornic::osViSetSpecialFeatures_kalvo", [this](uint8_t*, kalvo_context* ctx) {
                seen.push_back("features " + fh_test::show_word(static_cast<uint32_t>(ctx->r4)));
            });
        // TV type 1 selects the NTSC rows and 0 the PAL rows. With 8 MB the larger rows are open
        // to the tests; those about 4 MB lower ram_size themselves.
        at(tv_type).u32(1);
        at(ram_size).u32(0x800000);
        // Stock mode numbers: row t, word k holds 10 t + k.
        for (uint32_t t = 0; t < 3; ++t)
            for (uint32_t k = 0; k < 8; ++k) at(stock_numbers + 32 * t + 4 * k).u32(10 * t + k);
        // Stock mode 5 (NTSC, wide, no anti-aliasing): horizontal start 108/748,
        // field 0 37/511, field 1 38/512, y scale words with a high half.
        const uint32_t m = vi_modes + 80 * 5;
        // A mode is 80 bytes: shared registers first, then one block per field at 0x28 and 0x3C.
        // Within a block, word 0 is the origin, word 1 the y scale and word 2 the vertical start
        // and end.
        at(m + 0x08).u32(640);
        at(m + 0x1C).u32((108u << 16) | 748);
        at(m + 0x20).u32(0x400);
        at(m + 0x28 + 4).u32(0x02000800);
        at(m + 0x28 + 8).u32((37u << 16) | 511);
        at(m + 0x3C + 4).u32(0x02000800);
        at(m + 0x3C + 8).u32((38u << 16) | 512);
        // The pixel counts matter to the cycling test: 76800, 172800, 307200 and 120000. Row 2 is
        // over the 8 MB budget, and row 0 alone fits 4 MB.
        write_rows(rows_ntsc, count_ntsc, {{320, 240, 0, 0, 0, 0, 0}, {480, 360, 0, 0, 0, 0, 0},
                                           {640, 480, 0, 0, 0, 0, 1}, {400, 300, 0, 0, 0, 0, 0}});
        // -1 stands for no row chosen yet, which makes the code pick a starting row by RAM size.
        at(selected).s32(-1);
    }
    void write_rows(uint32_t table, uint32_t count, std::initializer_list<Row> rows) {
        // The count word is set together with the rows, so that a shorter table hides old rows
        // left behind it.
        at(count).s32(static_cast<int32_t>(rows.size()));
        uint32_t a = table;
        for (const Row& r : rows) {
            at(a).s32(r.w).s32(r.h).s32(r.x).s32(r.y).s32(r.p).s32(r.q).s32(r.aa);
            a += 28;
        }
    }
    void build(int32_t w, int32_t h, int32_t x = 0, int32_t y = 0, int32_t p = 0, int32_t q = 0) {
        // video_build_mode takes its centres and default scales from the stock mode named here.
        // Mode 5 is the one SetUp fills in; another number would start from empty registers.
        at(stock_in_use).u16(5);
        caller->call(game::video_build_mode, {static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                              static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                              static_cast<uint32_t>(p), static_cast<uint32_t>(q)});
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    int32_t sword(uint32_t a) const { return kalvo::read_s32(rdram, a); }

    fh_test::Fakes fakes;
    std::unique_ptr<fh_test::GameCaller> caller;
    std::unique_ptr<fh_test::ScopedSeam> mode_seam, features_seam;
    std::vector<std::string> seen;
};

TEST_F(VideoTest, BuiltModeRecentresAndRescales) {
    build(480, 360);
    // The stock centre is (108 + 748) / 2 = 428, so 480 pixels run from 188 (0xBC) to 668 (0x29C).
    // The scale is 480 * 1024 / 480 = 1024.
    EXPECT_EQ(word(custom + 0x1C), 0x00BC029Cu);
    EXPECT_EQ(word(custom + 0x20), 1024u);
    // Field 0 has its centre at (37 + 511) / 2 = 274 and starts at 274 - 180 = 94 (0x5E). It ends
    // at 451 (0x1C3).
    EXPECT_EQ(word(custom + 0x28 + 8), 0x005E01C3u);
    EXPECT_EQ(word(custom + 0x28 + 4), 0x02000800u) << "the stock high half with a y scale of 2048";
    EXPECT_EQ(word(custom + 0x3C + 4), 0x02000800u);
    EXPECT_EQ(word(custom + 0x3C + 8), (95u << 16) | 452u) << "field 1 from its own centre";
    EXPECT_EQ(word(custom + 0x28), 0u);
    // The second field starts one line further into the buffer: 480 pixels of two bytes make 960.
    EXPECT_EQ(word(custom + 0x3C), 960u);
    EXPECT_EQ(word(custom + 0x08), 480u);
    EXPECT_EQ(seen, (std::vector<std::string>{"mode " + fh_test::show_word(custom)}));

    build(660, 360);
    // The start is 428 - 330 = 98 (0x62). The end would be 758, past the stock mode's 748, and is
    // held there.
    EXPECT_EQ(word(custom + 0x1C), 0x006202ECu) << "the end stays at the stock 748";
    // 660 * 1024 / 660 is 1024; dividing by the held span of 650 would give 1039 and squeeze the
    // picture.
    EXPECT_EQ(word(custom + 0x20), 1024u) << "scale from the unclamped span";

    build(320, 240, 4, 2, 8, 6);  // offsets and trims
    // hc 428: begin 428 - 4 - 160 + 4 = 268, end 428 - 4 + 160 - 16 = 568; scale 320 * 1024 / 300.
    EXPECT_EQ(word(custom + 0x1C), (268u << 16) | 568u);
    // The integer division gives 327680 / 300 = 1092.
    EXPECT_EQ(word(custom + 0x20), 320u * 1024 / 300);
}

TEST_F(VideoTest, ZeroSpanKeepsTheStockScale) {
    // W = 2P and so on make a span of 0: W/2 + P/2 + 2P - W/2 ... chosen so end == begin.
    // begin = c - W/2 + P/2, end = c + W/2 - 2P: equal when W = 2.5 P, e.g. W 10, P 4.
    build(10, 10, 0, 0, 4, 4);
    // With W = 10 and P = 4, begin is c - 5 + 2 and end is c + 5 - 8, both c - 3. A span of 0
    // cannot be divided by, so the stock scale stays.
    EXPECT_EQ(word(custom + 0x20), 0x400u);
    EXPECT_EQ(word(custom + 0x28 + 4), 0x02000800u);
}

TEST_F(VideoTest, SelectAndSetModeByRow) {
    at(ram_size).u32(0x400000);
    caller->call(game::video_select_mode);
    EXPECT_EQ(sword(selected), 0) << "4 MB starts on row 0";
    EXPECT_EQ(sword(screen_w), 320);
    EXPECT_EQ(sword(screen_h), 240);
    // NTSC reads stock row 0, whose word 0 holds 0 in this fixture.
    EXPECT_EQ(kalvo::read_u16(rdram, stock_in_use), 0u);
    // Row 0 matches a stock mode, so the address passed is that of the stock table and not of the
    // built one. In libultra's flags, 128, 32 and 2 turn off the dither filter, divot and gamma.
    EXPECT_EQ(seen, (std::vector<std::string>{"mode " + fh_test::show_word(vi_modes), "features 128", "features 32",
                                              "features 2"}));
    ASSERT_EQ(fakes.calls_of("cam_layout_viewports").size(), 1u);
    EXPECT_EQ(fakes.calls_of("cam_layout_viewports")[0].a[0], 0x800CBF48u);

    seen.clear();
    at(selected).s32(2);  // 640 x 480, anti-aliased: word k = 5 + 2, built
    // Word 7 would name stock mode 7, which has no registers here. Pointing it at mode 5 gives the
    // build step real values to work from.
    at(stock_numbers + 4 * 7).u32(5);
    caller->call(game::video_select_mode);
    EXPECT_EQ(kalvo::read_u16(rdram, stock_in_use), 5u);
    EXPECT_EQ(sword(screen_w), 640);
    for (uint32_t a : {0x800BD6B4u, 0x800BD6B8u, 0x800BD6C0u}) EXPECT_EQ(word(a), 1u);
    // The built mode is passed this time, and an anti-aliased row asks for feature 64, dither
    // filter on, in place of 128.
    EXPECT_EQ(seen, (std::vector<std::string>{"mode " + fh_test::show_word(custom), "features 64", "features 32",
                                              "features 2"}));

    // PAL uses its own table and stock row 1; an unknown TV type changes nothing.
    seen.clear();
    at(tv_type).u32(0);
    write_rows(rows_pal, count_pal, {{320, 288, 0, 0, 0, 0, 0}});
    at(selected).s32(0);
    caller->call(game::video_select_mode);
    EXPECT_EQ(sword(screen_h), 288);
    // Stock row 1, word 0 holds 10 * 1 + 0.
    EXPECT_EQ(kalvo::read_u16(rdram, stock_in_use), 10u);
    at(tv_type).u32(3);
    // Choosing a different row first makes sure that an unknown type is ignored because of the
    // type, and not because the row is unchanged.
    at(selected).s32(1);
    seen.clear();
    caller->call(game::video_select_mode);
    EXPECT_EQ(sword(screen_h), 288) << "TV type 3 leaves the screen size alone";
    EXPECT_TRUE(seen.empty());
}

TEST_F(VideoTest, CyclingWithinTheBudget) {
    at(selected).s32(0);
    std::vector<int32_t> rows;
    for (int i = 0; i < 3; ++i) {
        caller->call(game::video_cycle_row);
        rows.push_back(sword(selected));
    }
    // From row 0 the search goes to 1, skips 2 as too large for the budget, takes 3 and wraps to
    // 0.
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 3, 0}));
    // Cycling just stores the new row and sets the countdown; video_refresh_mode applies it when
    // the countdown reaches 1.
    EXPECT_EQ(sword(countdown), 4);
    at(ram_size).u32(0x400000);
    caller->call(game::video_cycle_row);
    // Rows 1 to 3 are passed over, and the search ends where it began.
    EXPECT_EQ(sword(selected), 0) << "only row 0 fits 4 MB";
    // No row fits: the row stays; no rows: nothing changes.
    write_rows(rows_ntsc, count_ntsc, {{640, 480, 0, 0, 0, 0, 0}, {480, 360, 0, 0, 0, 0, 0}});
    at(selected).s32(1);
    caller->call(game::video_cycle_row);
    EXPECT_EQ(sword(selected), 1);
    at(count_ntsc).s32(0);
    // Cleared first, so that the 0 checked below shows an empty table returns before the countdown
    // is set.
    at(countdown).s32(0);
    caller->call(game::video_cycle_row);
    EXPECT_EQ(sword(selected), 1);
    EXPECT_EQ(sword(countdown), 0);
    // Other TV types cycle the NTSC table.
    at(tv_type).u32(7);
    at(count_ntsc).s32(2);
    caller->call(game::video_cycle_row);
    // The countdown was 0 before the call, so a 4 shows that the two rows of the NTSC table were
    // found for this TV type.
    EXPECT_EQ(sword(countdown), 4);
}

TEST_F(VideoTest, RetraceAppliesAtCountdownOneAndRowNames) {
    // The first refresh finds row -1, picks a starting row and applies it at once, without waiting
    // for a countdown.
    caller->call(game::video_refresh_mode);
    EXPECT_EQ(sword(selected), 1) << "8 MB starts on row 1";
    EXPECT_EQ(sword(applied), 1);
    EXPECT_EQ(sword(screen_w), 480);
    seen.clear();
    caller->call(game::video_cycle_row);
    // Row 2 is over the budget, so cycling from 1 lands on 3, the 400 pixel wide row the loop
    // below waits for.
    ASSERT_EQ(sword(selected), 3);
    std::vector<int32_t> widths;
    // The countdown is written before each call, so the result for a value does not depend on how
    // the previous call changed it.
    for (int32_t c : {4, 3, 2, 1}) {
        at(countdown).s32(c);
        caller->call(game::video_refresh_mode);
        widths.push_back(sword(screen_w));
    }
    EXPECT_EQ(widths, (std::vector<int32_t>{480, 480, 480, 400}));
    EXPECT_EQ(sword(applied), 3);
    // Rows 9 and -1 lie outside the table and get the name of row 0, so the lookup does not read
    // past its ends.
    struct {
        int32_t row;
        uint32_t name;
    } names[] = {{0, 0x800BD7F4}, {1, 0x800BD7FC}, {2, 0x800BD808}, {3, 0x800BD820}, {9, 0x800BD7F4}, {-1, 0x800BD7F4}};
    for (const auto& n : names) {
        at(selected).s32(n.row);
        EXPECT_EQ(caller->call(game::video_row_name).v0, n.name) << n.row;
    }
}

// Adds allocators that hand out predictable addresses, so that the record and the globals can be
// compared with fixed values.
class VideoBufferTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        // An entry's first word holds the block address it was asked to cover, which the code
        // reads back to find its buffers. Entries lie 0x20 apart.
        fakes.fake("res_alloc_entry").args({"", "address", "size", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t e = next_entry;
            next_entry += 0x20;
            kalvo::write_u32(r, e, static_cast<uint32_t>(ctx->r5));
            kalvo::set_result_u32(ctx, e);
        });
        // A handle's first word points to its data, 0x100 further on. Handles are just 0x1000
        // apart, less than the sizes asked for, so the blocks overlap and their contents must not
        // be tested.
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
            const uint32_t h = next_handle;
            kalvo::write_u32(r, h, h + 0x100);
            next_handle += 0x1000;
            kalvo::set_result_u32(ctx, h);
        });
        fakes.fake("heap_free").args({"", "handle"});
    }
    uint32_t next_entry = 0x80300000, next_handle = 0x80310000;
};

TEST_F(VideoBufferTest, FourMegabytes) {
    const uint32_t top = 0x80380000;
    at(ram_size).u32(0x400000);
    at(heap_top).u32(top);
    // The allocation first frees what the record names, so the record has to be cleared before its
    // first use.
    caller->call(game::fb_record_clear, {record});
    caller->call(game::video_alloc_buffers, {record});
    const auto entries = fakes.calls_of("res_alloc_entry");
    ASSERT_EQ(entries.size(), 1u);
    // The block sits directly below the top of the heap. Its 614400 bytes are four buffers of 320
    // * 240 pixels at two bytes, 153600 each.
    EXPECT_EQ(entries[0].a[1], top - 614400);
    EXPECT_EQ(entries[0].a[2], 614400u);
    EXPECT_EQ(entries[0].a[3], 0x800BCA7Cu);
    const uint32_t b = top - 614400;
    // The record holds what must be freed later, while the other globals hold data addresses and
    // sizes. 0x80330100 is the middle of the first heap block: 0x80310100 plus half of 0x40000.
    const std::vector<std::pair<uint32_t, uint32_t>> globals = {
        {record + 0x00, 1}, {record + 0x04, 0x80310000}, {record + 0x08, 0x80311000}, {record + 0x0C, 0x80300000},
        {record + 0x10, 0}, {record + 0x14, 0x80312000}, {0x80103E0C, b}, {0x80103E10, b + 153600},
        {0x80103E14, b + 307200}, {0x80103E30, b + 460800}, {0x80103E38, 0x80310100}, {0x80103E3C, 0x80330100},
        {0x80103E08, 0x80311100}, {0x80103E04, 0xA000}, {0x80103E00, 0x80312100}, {0x80103E34, 0x21000}};
    for (const auto& [a, v] : globals) EXPECT_EQ(word(a), v) << std::hex << a;
    const auto heap = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(heap.size(), 3u);
    const uint32_t sizes[] = {0x40000, 0xA000, 0x21000}, tags[] = {0x800BCA8C, 0x800BCA9C, 0x800BCAA4};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heap[i].a[1], sizes[i]);
        EXPECT_EQ(heap[i].a[2], 35u);
        EXPECT_EQ(heap[i].a[3], tags[i]);
    }
    // A second allocation frees the first set's blocks.
    caller->call(game::video_alloc_buffers, {record});
    std::vector<uint32_t> freed;
    for (const auto& c : fakes.calls_of("heap_free")) freed.push_back(c.a[1]);
    // Blocks are freed in the order of the record's words. The word at 0x10 is 0 with 4 MB, since
    // there is no second entry, and is skipped.
    EXPECT_EQ(freed, (std::vector<uint32_t>{0x80310000, 0x80311000, 0x80300000, 0x80312000}));
    caller->call(game::video_free_buffers, {record});
    for (uint32_t off = 0; off < 24; off += 4) EXPECT_EQ(word(record + off), 0u);
}

TEST_F(VideoBufferTest, EightMegabytesClearsFixedBlocks) {
    // Markers in the first and last word of both blocks show that clearing covers the whole of
    // each one.
    at(0x80700000).u32(0xDEADBEEF);
    at(0x80700000 + 345600 - 4).u32(0xDEADBEEF);
    at(0x80600000 + 1036800 - 4).u32(0xDEADBEEF);
    at(0x80600000).u32(0xDEADBEEF);
    caller->call(game::video_alloc_buffers, {record});
    const auto entries = fakes.calls_of("res_alloc_entry");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].a[1], 0x80700000u);
    // 345600 bytes are one buffer of 480 * 360 pixels at two bytes; the second block holds three
    // of them, 1036800.
    EXPECT_EQ(entries[0].a[2], 345600u);
    EXPECT_EQ(entries[0].a[3], 0x800BCA60u);
    EXPECT_EQ(entries[1].a[1], 0x80600000u);
    EXPECT_EQ(entries[1].a[2], 1036800u);
    EXPECT_EQ(entries[1].a[3], 0x800BCA6Cu);
    for (uint32_t a : {0x80700000u, 0x80700000u + 345600 - 4, 0x80600000u, 0x80600000u + 1036800 - 4})
        EXPECT_EQ(word(a), 0u) << std::hex << a;
    // The single buffer is allocated first but kept in the later word of the record, so the two
    // entries stand in reverse order.
    EXPECT_EQ(word(record + 0x10), 0x80300000u);
    EXPECT_EQ(word(record + 0x0C), 0x80300020u);
    EXPECT_EQ(word(0x80103E0C), 0x80600000u);
    EXPECT_EQ(word(0x80103E10), 0x80600000u + 345600);
    EXPECT_EQ(word(0x80103E14), 0x80600000u + 691200);
    EXPECT_EQ(word(0x80103E30), 0x80700000u);
}

}  // namespace
