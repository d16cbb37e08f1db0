// Captions: a line's start arms its slot from the definition word and lays the
// text out by the glyph widths; bands alternate rows; the layout's bounds; the
// caption's states with fade, linger and scroll; the reveal by progress; and one
// glyph's texture rectangle.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "voice_fixture.h"

namespace character_test {
namespace {

// Runs the caption routines on emulated console memory and checks the memory words, display-list
// commands and logged calls they leave. SetUp fakes the text, sprite and resource calls, writes
// the layout and timing constants, then acquires a voice slot for A. A typical test writes a
// definition, calls start to tie the slot to a caption record, then steps or draws it. Slot and
// record point at each other: slot + 0x2C holds the record's address, record + 0x8E8 the slot's.
// Screen size, scales and text must be in memory before start, because the layout is computed
// there and kept in the record.
class CaptionTest : public VoiceTest {
protected:
    static constexpr uint32_t P = 0x800E6BC0;
    // Four records of 2284 bytes take 0x23B0 bytes, so they end exactly at P. A write past the
    // last record would land in the block given to caption_system_init.
    static constexpr uint32_t records = 0x800E4810, record_size = 2284;
    static constexpr uint32_t view = 0x80720000, texts = 0x80730000, list = 0x80C00000;
    static constexpr uint32_t image = 0x80731000, tile = 0x80732000;

    void SetUp() override {
        VoiceTest::SetUp();
        fakes.fake("game_screen_record").args({"state"}).returns(view);
        // A character missing from widths counts as 10 pixels wide, so a test that leaves the map
        // empty can work out its line breaks in tens.
        fakes.fake("text_char_width").args({"c"}).then([this](uint8_t*, kalvo_context* ctx) {
            const auto it = widths.find(static_cast<char>(ctx->r4));
            kalvo::set_result_u32(ctx, it == widths.end() ? 10 : it->second);
        });
        for (const char* name : {"text_begin", "text_set_color", "text_set_scale", "gfx2d_begin_fill", "sprite_begin"})
            fakes.fake(name).args({"a0", "a1", "a2"});
        fakes.fake("gfx2d_fill_rect").args({"x0", "y0", "x1", "y1"}).stack(0x1C, "alpha");
        fakes.fake("sprite_draw").args({"image", "frame", "x", "y"}).stack(0x10, "sx").stack(0x18, "flags");
        fakes.fake("world_get_image_flags").args({"world", "id", "kind", "one"}).then([this](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, has_image ? image : 0);
        });
        // The tile address goes back through the out pointer in the third argument, not as the
        // result, so a missing tile is shown by writing 0 there.
        fakes.fake("sprite_frame_select").args({"image", "frame", "out", "format"}).then(
            [this](uint8_t* m, kalvo_context* ctx) { kalvo::write_u32(m, static_cast<uint32_t>(ctx->r6), has_tile ? tile : 0); });
        fakes.fake("sprite_load_i4").args({"texels", "width", "height"});
        fakes.fake("res_mark_frame_use").args({"", "entry"});
        fakes.fake("res_release").args({"", "entry"});
        at(view + 0xB0).f32(1.0f).f32(1.0f);
        at(0x800BD6A0).s32(100).s32(240);                                  // screen
        at(0x800A87AC).f32(45.0f).f32(30.0f).f32(20.0f);                   // held length, margin, one-line scroll
        at(0x800A8864).f32(0.25f).f32(1.0f).f32(6.0f).f32(3.0f).f32(0.5f);  // fade in, full, linger, its scroll, out
        at(0x800A88E4).f32(40.0f).f32(50.0f);                              // upper and lower rows
        at(0x800A8898).f32(12.0f).f32(24.0f).f32(1.0f).f32(4.0f);          // line height, band foot, last end, 10.2
        at(0x800CD340).s32(13);
        // Only the fourth byte, 0x800CD233, is set. It is the captions option that tests switch
        // off, and start then gives no caption.
        at(0x800CD230).u8(0).u8(0).u8(0).u8(1);
        at(fh_test::gfx_dl_ptr).u32(list);
        window = true;
        // The slot can be acquired only after the system is initialised, and its address is then
        // read from A + 0x334. A test that initialises again must acquire and read the slot again
        // too.
        call(game::caption_system_init, {P, 4});
        call(game::cue_voice_slot_acquire, {A});
        slot = word(A + 0x334);
    }
    // Definition d has this word and sound id 20000 + d; the id has this text.
    void definition(uint32_t d, uint16_t v, const char* text) {
        kalvo::write_u16(rdram, defs + 8 * d + 2, v);
        std::vector<int32_t> list;
        // The ids run one past d, so definition 5 fills the list with 20000 to 20006.
        for (uint32_t i = 0; i <= d + 1; ++i) list.push_back(20000 + static_cast<int32_t>(i));
        define(list);
        // With a null text the id's table entry stays as it is, which lets a test place its own
        // text first. Texts lie 0x100 bytes apart, so a longer one would run into the next
        // definition's.
        if (text == nullptr) return;
        at(0x800AE02C + 8 * d).u32(20000 + d).u32(texts + 0x100 * d);
        at(texts + 0x100 * d).text(text);
    }
    float start(uint32_t s, uint32_t d, uint32_t group = 0, uint32_t leader = 0) {
        return call(game::cue_caption_start, {s, d, group, leader}).f0;
    }
    uint32_t record(uint32_t k) const { return records + record_size * k; }
    // Twenty lines of 112 bytes after the 8-byte head end at 8 + 2240 = 0x8C8, which is where the
    // line count lies. A twenty-first line would overwrite the count. Within a line, the text has
    // 0x64 bytes before the width word.
    uint32_t line(uint32_t r, uint32_t i) const { return r + 8 + 112 * i; }
    // The limit of 120 bytes ends the read even when the layout has left no terminator.
    std::string text(uint32_t a) const {
        std::string s;
        for (uint32_t i = 0; i < 120 && byte(a + i) != 0; ++i) s += static_cast<char>(byte(a + i));
        return s;
    }
    float f(uint32_t a) const { return kalvo::read_f32(rdram, a); }
    // The glyph rectangles the list holds: (x0, drawn width from its corners).
    std::vector<std::pair<uint32_t, uint32_t>> rectangles() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // Commands are 8 bytes long and 0xE4 opens a texture rectangle. Bits 12 to 23 of its
        // second word are the left edge and those of its first word the right edge, both in
        // quarter pixels, hence the division by 4.
        for (uint32_t a = list; a < word(fh_test::gfx_dl_ptr); a += 8)
            if ((word(a) >> 24) == 0xE4) out.emplace_back(((word(a + 4) >> 12) & 0xFFF) / 4, ((word(a) >> 12) & 0xFFF) / 4);
        return out;
    }

    // Glyph frame 7 at (10, 20) with this many rows clipped.
    void call_glyph(uint32_t clip) {
        // Rewinding the list and clearing the log makes the checks after a call see that call's
        // output alone.
        at(fh_test::gfx_dl_ptr).u32(list);
        fakes.clear_calls();
        call(game::caption_draw_glyph, {1, 7, 10, 20, 8, clip});
    }

    std::map<char, uint32_t> widths;
    bool has_image = true, has_tile = true;
    uint32_t slot = 0;
};

// In these rows the time is the word's low byte shifted right by two: 0x10 gives 4, 0x40 gives 16
// and 0x03 gives 0. A time of 0 leaves the slot in mode 0, though the definition number is still
// stored.
TEST_F(CaptionTest, StartArmsTheSlotFromTheDefinitionWord) {
    struct Row {
        uint16_t word;
        float result, length, remaining;
        uint16_t mode, expression;
        uint32_t hold;
        bool caption;
    } rows[] = {
        {0x2010, 4, 4, 4, 1, 2, 0, true},
        {0x0003, 0, 0, 0, 0, 0, 0, false},
        {0xF040, 45, 45, 16, 1, 1, 1, true},  // held: the game's length, the definition's time
        {0x0010, 4, 4, 4, 1, 0, 0, false},    // no caption kind
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        // Frees the record taken by the row before, so a captioned row can expect record 0 again.
        call(game::caption_reset_all);
        // Mode 3 is a leftover value, so a row that expects mode 0 proves that start wrote it.
        at(slot + 8).u16(3);
        definition(5, r.word, "HELLO");
        EXPECT_EQ(start(slot, 5), r.result);
        EXPECT_EQ(word(slot + 0x10), 5u);
        EXPECT_EQ(f(slot + 0x0C), r.length);
        EXPECT_EQ(u16(slot + 8), r.mode);
        EXPECT_EQ(u16(slot + 0x14), r.expression);
        if (r.mode == 1) {
            EXPECT_EQ(f(slot + 0x1C), r.remaining);
            EXPECT_EQ(word(slot + 0x38), r.hold);
        }
        EXPECT_EQ(word(slot + 0x2C), r.caption ? record(0) : 0u);
    }
}

TEST_F(CaptionTest, NoCaptionWithoutItsConditionsButTheSlotIsArmed) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint32_t group, leader;
    } cases[] = {
        {"captions option off", [this] { at(0x800CD233).u8(0); }, 0, 0},
        {"not in play", [this] { at(0x800CD340).s32(12); }, 0, 0},
        {"group member", [] {}, 1, 0},
        {"no text for the id", [this] { at(0x800AE02C + 8 * 5).u32(0); }, 0, 0},
        {"all records busy", [this] { for (uint32_t k = 0; k < 4; ++k) at(record(k)).u32(1); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may switch off the option, the play state or the text, or fill the records. All
        // of these are put back before the next case, so that one condition alone is missing each
        // time.
        call(game::caption_system_init, {P, 4});
        call(game::cue_voice_slot_acquire, {A});
        slot = word(A + 0x334);
        at(0x800CD233).u8(1);
        at(0x800CD340).s32(13);
        definition(5, 0x2010, "HELLO");
        // Must come after definition, which would otherwise write back the text entry that one
        // case clears.
        c.arrange();
        EXPECT_EQ(start(slot, 5, c.group, c.leader), 4.0f);
        EXPECT_EQ(u16(slot + 8), 1);
        EXPECT_EQ(word(slot + 0x2C), 0u);
        // This word counts the bands handed out and its parity picks the row. A refused caption
        // that advanced it would put the next caption on the wrong row.
        EXPECT_EQ(word(0x800ADF00), 0u) << "no band row taken";
    }
    // In the window a slot whose owner is no speaker is left alone.
    call(game::caption_system_init, {P, 4});
    call(game::cue_voice_slot_acquire, {A});
    slot = word(A + 0x334);
    // Type 149 is no speaker. The marker 0x1234 in the definition word shows that the slot was not
    // touched, which a return of 0 alone would not prove.
    kalvo::write_u16(rdram, A + 0xD8, 149);
    at(slot + 0x10).u32(0x1234);
    EXPECT_EQ(start(slot, 5), 0.0f);
    EXPECT_EQ(word(slot + 0x10), 0x1234u);
    window = false;
    EXPECT_EQ(start(slot, 5), 4.0f) << "outside the window any owner is armed";
    // A group leader gets the caption and the group flag.
    window = true;
    kalvo::write_u16(rdram, A + 0xD8, 101);
    call(game::caption_reset_all);
    start(slot, 5, 1, 1);
    EXPECT_EQ(word(slot + 0x2C), record(0));
    EXPECT_EQ(word(record(0) + 4), 1u);
}

TEST_F(CaptionTest, LayoutBreaksAtTheLastSpaceThatFitsAndBandsAlternate) {
    // A..E are 12 wide and the space 4, so "ABCDE " is 64; the band is 100 - 30 wide.
    for (char c : std::string("ABCDEFGHI")) widths[c] = 12;
    widths[' '] = 4;
    // "ABCDE " takes 64 of the 70 pixels and F would make 76, so the line breaks after the space,
    // which stays on the first line and counts in its width.
    definition(5, 0x2010, "ABCDE FGHI");
    start(slot, 5);
    const uint32_t r = record(0);
    EXPECT_EQ(word(r), 1u);
    EXPECT_EQ(word(r + 0x8E8), slot);
    ASSERT_EQ(word(r + 0x8C8), 2u);
    EXPECT_EQ(text(line(r, 0)), "ABCDE ");
    EXPECT_EQ(text(line(r, 1)), "FGHI");
    EXPECT_EQ(word(line(r, 0) + 0x64), 64u);
    EXPECT_EQ(word(line(r, 1) + 0x64), 48u);
    EXPECT_EQ(f(line(r, 0) + 0x68), 0.0f);
    // The share of the spoken time goes by characters, not pixels: 6 of 10 characters end the
    // first line at 0.6, whereas the widths would give 64 / 112. The next line begins where this
    // one ends.
    EXPECT_EQ(f(line(r, 0) + 0x6C), 0.6f);
    EXPECT_EQ(f(line(r, 1) + 0x68), 0.6f);
    EXPECT_EQ(f(line(r, 1) + 0x6C), 1.0f);
    EXPECT_EQ(f(r + 0x8DC), 0.0f) << "two lines start unscrolled";
    EXPECT_EQ(u16(r + 0x8CC), 0);
    EXPECT_EQ(static_cast<int32_t>(word(r + 0x8D0)), 40) << "first band: upper row";
    EXPECT_EQ(word(0x800E6F0C), 2u) << "font 2";

    // The second caption takes the lower row, the third the upper; one line starts low.
    constexpr uint32_t b = 0x80744000, c = 0x80746000;
    speaker(b, 102, 0);
    speaker(c, 103, 0);
    call(game::cue_voice_slot_acquire, {b});
    call(game::cue_voice_slot_acquire, {c});
    // Doubling the vertical scale shows that it enters the rows: the lower one is 240 - 50 x 2 =
    // 140 and the upper one 40 x 2 = 80.
    at(view + 0xB4).f32(2.0f);
    definition(6, 0x2010, "HI");
    start(word(b + 0x334), 6);
    start(word(c + 0x334), 6);
    EXPECT_EQ(static_cast<int32_t>(word(record(1) + 0x8D0)), 240 - 100);
    EXPECT_EQ(static_cast<int32_t>(word(record(2) + 0x8D0)), 80);
    EXPECT_EQ(f(record(1) + 0x8DC), 40.0f) << "trunc(ys x 20)";
    EXPECT_EQ(word(record(1) + 0x8C8), 1u);
    EXPECT_EQ(word(0x800ADF00), 3u);
}

TEST_F(CaptionTest, LayoutEndsInsideTheRecordWhateverTheText) {
    struct Row {
        const char* what;
        int32_t screen;
        std::string text;
        uint32_t lines;
        std::string first;
    } rows[] = {
        {"a word wider than the band", 65, "ABCDEFGHIJ", 3, "ABC"},  // 35 wide: D overflows; the last word may
        {"a band of no width", 30, "ABCDE", 5, "A"},
        {"a line of more than 99 characters", 2000, std::string(150, 'X'), 2, std::string(99, 'X')},
        {"more than 20 lines", 30, std::string(40, 'Y'), 20, "Y"},
    };
    // At 10 pixels a character, 150 characters need 1500 of the 1970 available, so the third row
    // breaks by the text buffer, 99 characters and a terminator, not by width. With no width a
    // line still takes one character, so the layout moves on. The fourth row stops at 20 lines
    // with text left over.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        call(game::caption_reset_all);
        at(0x800BD6A0).s32(r.screen);
        at(texts + 0x500).text(r.text.c_str());
        at(0x800AE02C + 8 * 5).u32(20005).u32(texts + 0x500);
        definition(5, 0x2010, nullptr);
        at(record(1)).u32(0xABCD);  // the next record's first word must stay
        start(slot, 5);
        const uint32_t rec = record(0);
        EXPECT_EQ(word(rec + 0x8C8), r.lines);
        EXPECT_EQ(text(line(rec, 0)), r.first);
        EXPECT_EQ(word(record(1)), 0xABCDu);
        at(record(1)).u32(0);
        float last = 0;
        for (uint32_t i = 0; i < word(rec + 0x8C8); ++i) {
            // Ends must rise strictly, because a line whose end equalled the one before would have
            // no share of the progress.
            EXPECT_GT(f(line(rec, i) + 0x6C), last) << i;
            last = f(line(rec, i) + 0x6C);
        }
    }
}

TEST_F(CaptionTest, StatesFadeInShowLingerFadeOutAndScrollEightSteps) {
    for (char c : std::string("ABCDE FGHI")) widths[c] = 10;
    definition(5, 0x2010, "AB");
    start(slot, 5);
    const uint32_t r = record(0);
    // A factor of 2 doubles the rates: the fade in adds 0.25 x 2 = 0.5 a step, so two steps reach
    // full.
    at(frame_time_factor).f32(2.0f);
    const auto step = [&] { return call(game::caption_step, {slot}).v0; };
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(f(r + 0x8D4), 0.5f);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(f(r + 0x8D4), 1.0f);
    EXPECT_EQ(u16(r + 0x8CC), 1);
    // Shown: a running scroll moves by ys for eight frames.
    at(r + 0x8E0).u32(1).u32(0);
    at(r + 0x8DC).f32(20.0f);
    // The ninth step proves the stop: the scroll ends at 20 - 8 = 12, not 11. The frame time
    // factor of 2 does not change its speed.
    for (int n = 1; n <= 9; ++n) step();
    EXPECT_EQ(f(r + 0x8DC), 20.0f - 8);
    EXPECT_EQ(word(r + 0x8E0), 0u);
    EXPECT_EQ(u16(r + 0x8CC), 1) << "the line still runs";
    // Mode 2 tells the caption that the line is over. The step that notices it only loads the
    // linger time of 6, and later steps take off 2 each, giving 4, 2 and 0.
    kalvo::write_u16(rdram, slot + 8, 2);
    step();
    EXPECT_EQ(u16(r + 0x8CC), 2);
    EXPECT_EQ(f(r + 0x8D8), 6.0f);
    at(r + 0x8E0).u32(1).u32(0);
    step();
    EXPECT_EQ(f(r + 0x8DC), 12.0f - 3) << "lingering scrolls by its own step";
    EXPECT_EQ(f(r + 0x8D8), 4.0f);
    step();
    step();
    EXPECT_EQ(u16(r + 0x8CC), 3);
    EXPECT_EQ(f(r + 0x8D8), 0.0f);
    // Fading out takes 0.5 x 2 = 1 from a full caption, so one step empties it. The step after
    // that returns 1 to report the end.
    step();
    EXPECT_EQ(f(r + 0x8D4), 0.0f);
    EXPECT_EQ(u16(r + 0x8CC), 4);
    EXPECT_EQ(step(), 1u);
    at(slot + 0x2C).u32(0);
    EXPECT_EQ(step(), 0u) << "no caption";
}

TEST_F(CaptionTest, TextRevealsByPixelWidthAsTheLineIsSpoken) {
    for (char c : std::string("ABCDEFGHI")) widths[c] = 12;
    widths[' '] = 4;
    // The table maps a character to its glyph frame in 2-byte entries. Mapping characters to
    // themselves lets the frame argument be checked as a letter.
    for (uint32_t c = 0; c < 128; ++c) at(0x800C4412 + 2 * c).u8(static_cast<uint8_t>(c));
    at(0x800C4412 + 2 * 'B').u8(0xFF);  // B has no glyph: it only advances
    definition(5, 0x2010, "ABCDE FGHI");
    start(slot, 5);
    const uint32_t r = record(0);
    struct Row {
        float progress;
        // Progress 0.3 is half of the first line's range up to 0.6, so 32 of 64 pixels show. A
        // starts at 0, B at 12 and C at 24, drawn at 49 + 24 = 73, while D at 36 is not reached.
        std::vector<std::pair<uint32_t, uint32_t>> glyphs;  // x0, x1 (before the 10.2 factor of 4 / 4)
    } rows[] = {
        {0.3f, {{49, 61}, {73, 85}}},              // half of 64: A, (B), 8 of C
        {0.0f, {}},
        {1.0f, {{49, 61}, {73, 85}, {85, 97}, {97, 109}, {109, 121}, {49, 61}, {61, 73}, {73, 85}, {85, 97}}},
    };
    at(0x800A88A4).f32(4.0f);
    // The rectangles take their width from this tile, not from the advance: the space advances 4
    // pixels yet spans 109 to 121.
    at(tile + 8).u32(12).u32(10);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.progress);
        at(fh_test::gfx_dl_ptr).u32(list);
        at(r + 0x8DC).f32(0.0f);
        call(game::caption_draw_text, {r, 0x80, fbits(row.progress)});
        EXPECT_EQ(word(list), 0xE7000000u);
        // White with the alpha passed to the call, 0x80, in the lowest byte.
        EXPECT_EQ(word(list + 12), 0xFFFFFF80u);
        EXPECT_EQ(word(list + 16), 0xFB000000u);
        EXPECT_EQ(rectangles(), row.glyphs);
    }
    // The drawn widths: C shows 8 of its 12 columns.
    at(fh_test::gfx_dl_ptr).u32(list);
    fakes.clear_calls();
    call(game::caption_draw_text, {r, 0x80, fbits(0.3f)});
    const auto loads = fakes.calls_of("sprite_load_i4");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(fakes.calls_of("world_get_image_flags")[1].a[1], 1u);
    // The second glyph fetched is C, which shows that B was skipped without a lookup.
    EXPECT_EQ(fakes.calls_of("sprite_frame_select")[1].a[1], static_cast<uint32_t>('C'));
    // A scroll starts once a line's foot reaches the band's, unless it is the last line.
    EXPECT_EQ(word(r + 0x8E0), 0u) << "the last line's foot reaches 24";
    at(r + 0x8DC).f32(12.0f);
    call(game::caption_draw_text, {r, 0x80, fbits(1.0f)});
    EXPECT_EQ(word(r + 0x8E0), 1u) << "lowered by 12, the first line's foot reaches 24";
}

TEST_F(CaptionTest, BandAndPortraitUnderTheSpeakersCaption) {
    at(0x800A8878).f32(255.0f).f32(10.0f).f32(45.0f).f32(0.5f).f32(0).f32(1.5f).f32(1.0f).f32(1.0f);
    // The table holds 2-byte frames indexed by type less 101, so type 103 is the third entry.
    // 0xFFFF means no portrait, and the band is then left out as well.
    kalvo::write_u16(rdram, 0x800ADF6C, 3);                 // type 101's portrait
    kalvo::write_u16(rdram, 0x800ADF6C + 2 * 2, 0xFFFF);    // type 103 has none
    definition(5, 0x2010, "AB");
    start(slot, 5);
    const uint32_t r = record(0);
    // The band's alpha is scaled by the fade, so the caption is set to full: 255 x 0.5 x 1 is cut
    // to 127.
    at(r + 0x8D4).f32(1.0f);
    struct Row {
        uint16_t type;
        uint32_t group;
        int32_t frame;  // -1: no band
    } rows[] = {{101, 0, 3}, {103, 0, -1}, {103, 1, 20}, {127, 1, 20}, {101, 1, 21}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " group " << row.group);
        fakes.clear_calls();
        kalvo::write_u16(rdram, A + 0xD8, row.type);
        at(r + 4).u32(row.group);
        call(game::caption_draw_one, {slot});
        const auto fill = fakes.calls_of("gfx2d_fill_rect");
        const auto portrait = fakes.calls_of("sprite_draw");
        if (row.frame == -1) {
            EXPECT_TRUE(fill.empty());
            EXPECT_TRUE(portrait.empty());
        } else {
            ASSERT_EQ(fill.size(), 1u);
            EXPECT_EQ(fill[0].a[1], 30u);  // text row 40 less 10
            EXPECT_EQ(fill[0].a[2], 100u);
            EXPECT_EQ(fill[0].a[3], 75u);
            EXPECT_EQ(kalvo::read_u32(rdram, fill[0].sp + 0x1C), 127u);
            ASSERT_EQ(portrait.size(), 1u);
            EXPECT_EQ(portrait[0].a[0], 502u);
            EXPECT_EQ(portrait[0].a[1], static_cast<uint32_t>(row.frame));
            EXPECT_EQ(portrait[0].a[2], 20u);
            EXPECT_EQ(portrait[0].a[3], 40u);
            EXPECT_EQ(kalvo::read_u32(rdram, portrait[0].sp + 0x10), fbits(1.5f));
        }
        EXPECT_EQ(fakes.calls_of("text_begin").size(), 1u) << "the text is drawn in every case";
    }
    // Nothing at all without a caption, or while captions do not show.
    fakes.clear_calls();
    at(slot + 0x2C).u32(0);
    call(game::caption_draw_one, {slot});
    at(slot + 0x2C).u32(r);
    at(0x800CD233).u8(0);
    call(game::caption_draw_all, {P});
    EXPECT_TRUE(fakes.calls_of("text_begin").empty());
    // Drawing once with the option back on shows that the silence before came from the option and
    // not from a broken set-up.
    at(0x800CD233).u8(1);
    call(game::caption_draw_all, {P});
    EXPECT_EQ(fakes.calls_of("text_begin").size(), 1u);
}

TEST_F(CaptionTest, GlyphRectangleFromTheTileScalesAndClip) {
    at(view + 0xB0).f32(2.0f).f32(1.5f);
    at(0x800A88A4).f32(4.0f);
    at(tile + 8).u32(8).u32(10);
    call_glyph(2);
    const auto load = fakes.calls_of("sprite_load_i4");
    ASSERT_EQ(load.size(), 1u);
    // Texels follow a 16-byte header at 4 bits each, so a row of 8 takes 4 bytes and two clipped
    // rows move the start by 8. Eight of the ten rows remain.
    EXPECT_EQ(load[0].a[0], tile + 16 + 8);
    EXPECT_EQ(load[0].a[1], 8u);
    EXPECT_EQ(load[0].a[2], 8u);
    ASSERT_EQ(word(fh_test::gfx_dl_ptr), list + 24);
    // The right edge is 10 + 8 x 2 = 26 and the bottom 20 + 8 x 1.5 = 32, stored in quarter pixels
    // as 104 and 128. Clipping shortens the glyph but leaves its top at 20.
    EXPECT_EQ(word(list), 0xE4000000u | 104u << 12 | 128u);
    EXPECT_EQ(word(list + 4), 40u << 12 | 80u);
    EXPECT_EQ(word(list + 8), 0xE1000000u);
    EXPECT_EQ(word(list + 12), 0u);
    EXPECT_EQ(word(list + 16), 0xF1000000u);
    // Texture steps per pixel, where 1024 is one texel: 1024 / 2 = 512 across, and 1024 / 1.5 cut
    // to 682 down.
    EXPECT_EQ(word(list + 20), 512u << 16 | 682u);
    EXPECT_EQ(fakes.calls_of("res_mark_frame_use").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);
    EXPECT_EQ(fakes.calls_of("res_release")[0].a[1], image);

    // All rows clipped, no tile, no image: nothing drawn, the image given back once obtained.
    struct Row {
        uint32_t clip;
        bool tile, image;
        size_t releases;
    } rows[] = {{10, true, true, 1}, {2, false, true, 1}, {2, true, false, 0}};
    // An image that was obtained must be released once even when nothing is drawn, while a failed
    // lookup leaves nothing to release. The unchanged list pointer shows that no partial command
    // was written.
    for (const Row& r : rows) {
        has_tile = r.tile;
        has_image = r.image;
        call_glyph(r.clip);
        EXPECT_EQ(word(fh_test::gfx_dl_ptr), list);
        EXPECT_TRUE(fakes.calls_of("sprite_load_i4").empty());
        EXPECT_EQ(fakes.calls_of("res_release").size(), r.releases);
    }
}

}  // namespace
}  // namespace character_test
