// The settings record: its defaults at boot over a dirty record, and the option
// pages' items: volumes stepped by 8 within 0..256 and shown in 33 steps, the
// sample each volume plays, wrapping choices, switches, and the video row item.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace menu_test {
namespace options_test {

constexpr uint32_t options = 0x800CD220, scores = 0x800B1E80;
constexpr uint32_t number_format = 0x800A9D60, screen_aspect = 0x800CBF80, ram_size = 0x800E1AA8;
constexpr uint32_t current_mode = 0x800CD340;
constexpr uint32_t label_value = 0x80510000, old_text = 0x80510100;

TEST(OptionsDefaultsTest, LeavesTheRecordImageExactly) {
    uint8_t* rdram = fh_test::console_memory();
    for (uint32_t i = 0; i < 0x11C; ++i) kalvo::write_u8(rdram, options + i, 0xEE);
    for (uint32_t i = 0; i < 40; ++i) kalvo::write_u32(rdram, scores + 4 * i, 0x01020304u * (i + 1));
    fh_test::GameCaller caller(rdram);
    caller.call(game::options_set_defaults, {options});

    std::array<int, 0x11C> want{};
    want.fill(0);
    for (int i : {0x16, 0x17, 0x79, 0x7A, 0x7B}) want[i] = 0xEE;
    for (int r = 0; r < 5; ++r) {
        const int base = r == 0 ? 0x1F : 0x31 + 18 * (r - 1);
        want[base + 7] = want[base + 0x11] = 0xEE;
        if (r > 0) want[base + 2] = want[base + 3] = r - 1;
    }
    want[0x0B] = 15;
    want[0x0C] = 0x00, want[0x0D] = 0x80;
    want[0x0E] = want[0x10] = 0x01;
    want[0x12] = 1, want[0x19] = 1, want[0x1B] = 5, want[0x1D] = 0xFF, want[0x1E] = 2, want[0x1F] = 1;
    for (uint32_t i = 0; i < 40; ++i)
        for (uint32_t b = 0; b < 4; ++b) want[0x7C + 4 * i + b] = static_cast<int>(((0x01020304u * (i + 1)) >> (24 - 8 * b)) & 0xFF);
    for (uint32_t i = 0; i < 0x11C; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kalvo::read_u8(rdram, options + i), want[i]);
    }
}

class OptionItemsTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        fakes.fake("snd_stop_all");
        fakes.fake("snd_play_stream").args({"id", "owner"});
        fakes.fake("snd_music_mute");
        fakes.fake("snd_music_unmute");
        // The number format shows its one integer argument.
        fakes.fake("sprintf").then([](uint8_t* r, kalvo_context* ctx) {
            ASSERT_EQ(U32(ctx->r5), number_format);
            fh_test::BeWriter(r, U32(ctx->r4)).text(std::to_string(S32(ctx->r6)).c_str());
        });
        fh_test::MenuPageTemplate t;
        t.items = {{.kind = 2}};
        page = open(main_list, add_template(t));
        item = word(page + 0x10);
        kalvo::write_u32(rdram, item + 0x14, label_value);
        kalvo::write_u32(rdram, label_value + 8, old_text);
    }
    uint32_t run(kalvo_func f, fh_test::PadFrame pad_frame = {}) {
        fh_test::write_pad_frame(rdram, pad, pad_frame);
        return caller->call(f, {item, page, main_list}).v0;
    }
    std::string value_text() const {
        std::string s;
        const uint32_t t = word(label_value + 8);
        for (uint32_t i = 0; kalvo::read_u8(rdram, t + i) != 0 && i < 16; ++i)
            s.push_back(static_cast<char>(kalvo::read_u8(rdram, t + i)));
        return s;
    }
    uint32_t page = 0, item = 0;
};

const fh_test::PadFrame none{}, left{.directions = fh_test::pad_left}, right{.directions = fh_test::pad_right},
    confirm{.buttons = fh_test::pad_a};

TEST_F(OptionItemsTest, VolumesStepByEightWithinTheRangeAndShowThirtyThreeSteps) {
    struct Row {
        kalvo_func adjust, text;
        uint32_t field;
        uint16_t start;
        fh_test::PadFrame press;
        uint16_t want;
        const char* shown_before;
    };
    const Row rows[] = {
        {game::opt_music_volume_adjust, game::opt_music_volume_text, 0x0C, 256, right, 256, "32"},
        {game::opt_music_volume_adjust, game::opt_music_volume_text, 0x0C, 13, right, 21, "1"},
        {game::opt_effects_volume_adjust, game::opt_effects_volume_text, 0x0E, 13, left, 5, "1"},
        {game::opt_voice_volume_adjust, game::opt_voice_volume_text, 0x10, 0, left, 0, "0"},
        {game::opt_voice_volume_adjust, game::opt_voice_volume_text, 0x10, 248, confirm, 256, "31"},
        {game::opt_music_volume_adjust, game::opt_music_volume_text, 0x0C, 7, left, 0, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        SCOPED_TRACE(r.start);
        kalvo::write_u16(rdram, options + r.field, r.start);
        kalvo::write_u32(rdram, suppress, 0);
        EXPECT_EQ(run(r.text), 0u);
        EXPECT_EQ(value_text(), r.shown_before);
        EXPECT_EQ(run(r.adjust, r.press), 0u);
        EXPECT_EQ(kalvo::read_u16(rdram, options + r.field), r.want);
        EXPECT_EQ(word(suppress), 1u) << "no confirm sound over the sample";
    }
}

TEST_F(OptionItemsTest, EachVolumePlaysItsSample) {
    fakes.clear_calls();
    run(game::opt_music_volume_adjust, right);
    EXPECT_TRUE(fakes.calls().empty());
    run(game::opt_effects_volume_adjust, right);
    ASSERT_EQ(fakes.calls().size(), 2u);
    EXPECT_EQ(fakes.calls()[0].name, "snd_stop_all");
    EXPECT_EQ(fakes.calls()[1].name, "snd_play_flat");
    EXPECT_EQ(fakes.calls()[1].a[0], 353u);
    fakes.clear_calls();
    run(game::opt_voice_volume_adjust, left);
    ASSERT_EQ(fakes.calls().size(), 1u);
    EXPECT_EQ(fakes.calls()[0].name, "snd_play_stream");
    EXPECT_EQ(fakes.calls()[0].a[0], 1055u);
}

TEST_F(OptionItemsTest, ChoicesWrapAndOnlyTheirTwoValuesHaveTexts) {
    struct Row {
        kalvo_func adjust, text;
        uint32_t field;
        uint32_t text0, text1;
        bool sets_aspect;
    };
    const Row rows[] = {
        {game::opt_choice_adjust, game::opt_choice_text, 0x20, 0x800BE4BC, 0x800BE4C4, false},
        {game::opt_split_adjust, game::opt_split_text, 0x1A, 0x800BE4E4, 0x800BE4D8, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        kalvo::write_u32(rdram, screen_aspect, 0);
        kalvo::write_u8(rdram, options + r.field, 1);
        run(r.adjust, right);
        EXPECT_EQ(kalvo::read_u8(rdram, options + r.field), 0);
        EXPECT_EQ(word(screen_aspect), r.sets_aspect ? 256u : 0u);
        run(r.text);
        EXPECT_EQ(word(label_value + 8), r.text0);
        run(r.adjust, left);
        EXPECT_EQ(kalvo::read_u8(rdram, options + r.field), 1);
        run(r.text);
        EXPECT_EQ(word(label_value + 8), r.text1);
        kalvo::write_u8(rdram, options + r.field, 2);
        kalvo::write_u32(rdram, label_value + 8, old_text);
        run(r.text);
        EXPECT_EQ(word(label_value + 8), old_text);
    }
}

TEST_F(OptionItemsTest, SwitchesToggleAndShowTheirTexts) {
    struct Row {
        kalvo_func toggle, text;
        uint32_t field, on, off;
    };
    const Row rows[] = {
        {game::opt_stereo_toggle, game::opt_stereo_text, 0x12, 0x800BE544, 0x800BE54C},
        {game::opt_captions_toggle, game::opt_captions_text, 0x13, 0x800BE56C, 0x800BEB9C},
        {game::opt_marker_toggle, game::opt_marker_text, 0x14, 0x800BE56C, 0x800BEB9C},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        kalvo::write_u8(rdram, options + r.field, 7);
        run(r.text);
        EXPECT_EQ(word(label_value + 8), r.on) << "any set byte is on";
        EXPECT_EQ(run(r.toggle), 0u);
        EXPECT_EQ(kalvo::read_u8(rdram, options + r.field), 0);
        run(r.text);
        EXPECT_EQ(word(label_value + 8), r.off);
        run(r.toggle);
        EXPECT_EQ(kalvo::read_u8(rdram, options + r.field), 1);
    }
}

TEST_F(OptionItemsTest, VideoItemHidesAtExactlyFourMegabytes) {
    const uint32_t name = caller->call(game::video_row_name, {}).v0;
    for (uint32_t ram : {0x3FFFFFu, 0x400000u, 0x800000u}) {
        SCOPED_TRACE(ram);
        kalvo::write_u32(rdram, ram_size, ram);
        kalvo::write_u32(rdram, item + 0x08, 0x80000);
        kalvo::write_u32(rdram, item + 0x14, 0);
        run(game::opt_video_mode_update);
        EXPECT_EQ(word(item + 0x08), ram == 0x400000u ? 0x80000u : 0xC0000u);
        EXPECT_EQ(word(item + 0x14), name);
    }
    kalvo::write_u32(rdram, screen_aspect, 0);
    run(game::opt_video_mode_adjust);
    EXPECT_EQ(word(screen_aspect), 256u);
    EXPECT_EQ(word(item + 0x14), caller->call(game::video_row_name, {}).v0);
}

TEST_F(OptionItemsTest, MusicIsHeardOnlyOnItsItemWhilePlaying) {
    struct Row {
        int32_t mode;
        int16_t cursor;
        const char* want;
    };
    const Row rows[] = {{13, 3, "snd_music_unmute"}, {13, 2, "snd_music_mute"}, {10, 3, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cursor);
        fakes.clear_calls();
        kalvo::write_u32(rdram, current_mode, static_cast<uint32_t>(r.mode));
        kalvo::write_u16(rdram, page, static_cast<uint16_t>(r.cursor));
        EXPECT_EQ(caller->call(game::opt_page_music_preview, {page, main_list}).v0, 0u);
        std::string got = fakes.calls().empty() ? "" : fakes.calls()[0].name;
        EXPECT_EQ(got, r.want);
        fakes.clear_calls();
        caller->call(game::opt_page_mute_music, {page, main_list});
        EXPECT_EQ(fakes.calls().size(), r.mode == 13 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace menu_test
