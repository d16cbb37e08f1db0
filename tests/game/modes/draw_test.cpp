// The modes' draw handlers as call tables: the world alone or under the attract
// texts, the front-end screen set's and the match's overlays, the scene, the
// text screens, the copies of the fade machine and its rectangle; and every
// handler and routine reachable at its address through the function lookup.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kalvo/sections.h"
#include "kernel/world.h"
#include "support/level_builder.h"
#include "support/maths_data.h"
#include "modes_fixture.h"

namespace modes_test {
namespace {

// The fixture swaps the routines that the draw handlers call for fakes which record a name and
// arguments, so each test runs a handler at its address and compares the recorded lines, in order,
// with the expected ones. Nothing is rendered. A changed call order, an extra call or a different
// argument therefore fails a test, and the spelling of the argument names here has to match the
// expected strings below.
class DrawTest : public ModesTest {
protected:
    void SetUp() override {
        ModesTest::SetUp();
        fake_all({{"world_tick", {"world"}},
                  {"gfx2d_nop", {"overlay"}},
                  {"text_begin", {}},
                  {"text_set_color", {"r", "g", "b"}},
                  {"text_draw_string", {"string", "x", "y", "alpha"}},
                  {"story_draw", {}},
                  {"podium_setup", {"world"}},
                  {"podium_draw_ranking", {}},
                  {"gfx_draw_frame", {"manager", "world"}},
                  {"cam_emit_view", {"view"}},
                  {"gfx_reset_state_cache", {}},
                  {"gfx_end_model_pass", {"a", "b"}}});
        // The two scales are floats passed first, so the calling convention puts them in f12 and
        // f14 and not in the integer argument registers.
        fakes.fake("text_set_scale").f12("x").f14("y");
        // Only four arguments travel in registers. The fifth, lry, lies on the caller's stack at
        // offset 0x10, so it is read from there.
        fakes.fake("gfx_fill_rect_direct").args({"state", "ulx", "lrx", "uly"}).stack(0x10, "lry");
        fakes.fake("gfx_queue_model_rom").args({"model", "matrix", "lights", "flag"});
        // The screen record's 2D scales.
        set_f32(state + 0x9828 + 0xB0, 1.5f);
        // The x and y scales differ on purpose, so that a handler which swaps them fails. The y
        // scale of 2 is also the reason why many expected heights below are twice the data, such
        // as 5 giving y=10.
        set_f32(state + 0x9828 + 0xB4, 2.0f);
    }
    const std::vector<std::string> world = {"world_tick world=0x800C2A80", "gfx2d_nop overlay=0x800C4370"};
    // Gives the two calls that open a block of text. It also reads the font word at the moment it
    // is called, so it has to be evaluated after the handler has run, as the tests do by calling
    // it inside the expectation.
    std::vector<std::string> text_begin(uint32_t font) const {
        EXPECT_EQ(word(0x800E6F0C), font);
        return {"text_begin", "text_set_scale x=1.5 y=2"};
    }
    // Builds the expected record of one string. The x of 160 is the middle of a screen whose full
    // rectangle runs from 0 to 319, and y is signed because it is printed in decimal like the
    // recorded argument.
    static std::string line(uint32_t string, int32_t y, uint32_t alpha = 255) {
        return "text_draw_string string=" + fh_test::show_word(string) + " x=160 y=" + std::to_string(y) +
               " alpha=" + std::to_string(alpha);
    }
    // Appends the parts in the order given, which is the order in which the calls must have
    // happened.
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(DrawTest, WorldAloneAtEveryAddress) {
    // These ten handlers share one expectation: a world tick followed by the empty overlay call,
    // and no text. A handler that gains a call of its own has to leave this list.
    for (uint32_t address : {0x0020AA7Cu, 0x0020ABF0u, 0x0020AD78u, 0x0020AD9Cu, 0x0020AE88u, 0x0020AFA0u, 0x0020AFC4u,
                             0x0020B0E0u, 0x0020B504u, 0x0020B6B4u}) {
        SCOPED_TRACE(address);
        // The record grows with every run, so it is emptied first. Otherwise the second address
        // would be compared with the calls of two handlers.
        fakes.clear_calls();
        run(address);
        EXPECT_EQ(calls(), world);
    }
}

TEST_F(DrawTest, AttractTexts) {
    // The fraction shows that the height is truncated: 100.7 is drawn at y=100, where rounding
    // would give 101. These heights are used as they are, without the record's y scale.
    set_f32(0x800A76EC, 100.7f);
    set_f32(0x800A76F0, 120.0f);
    run(0x0020A63C);
    EXPECT_EQ(calls(), join({world, text_begin(4),
                             {"text_set_color r=255 g=255 b=255", line(0x800BE09C, 100), line(0x800BE0B0, 120)}}));
    EXPECT_EQ(word(0x800E6F08), 1u) << "centred";

    // The kind-100 line fades with the picture.
    set_f32(0x800A76F8, 200.0f);
    // This is the shade at full level. It is multiplied by the level and truncated, so 0.5 gives
    // 127.5 and then 127, the same for red, green and blue.
    set_f32(0x800A76F4, 255.0f);
    struct Row {
        float level;
        uint32_t grey;
    } rows[] = {{1.0f, 255}, {0.5f, 127}, {0.0f, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        fakes.clear_calls();
        // The level is the same word that the fade machine changes in
        // FadeCopiesReadTheirOwnConstants, which ties the text's shade to the fade.
        set_f32(state + 0xABEC, r.level);
        run(0x0020A86C);
        const std::string g = std::to_string(r.grey);
        EXPECT_EQ(calls(), join({world, text_begin(4),
                                 {"text_set_color r=" + g + " g=" + g + " b=" + g, line(0x800BE08C, 200)}}));
    }
}

// Heights and shades that no integer holds (the data can be anything) take the
// runtime's checked conversion: the integer indefinite value, never undefined.
TEST_F(DrawTest, DataOutsideAnIntegerTakesTheCheckedConversion) {
    // Two kinds of bad input are covered: NaN, which has no integer value, and 3.0e9, which is
    // above the largest signed 32-bit integer, 2147483647. Both must come out as 0x80000000.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    set_f32(0x800A76EC, nan);
    set_f32(0x800A76F0, 3.0e9f);
    run(0x0020A63C);
    auto lines = fakes.calls_of("text_draw_string");
    // An assertion and not an expectation, because the indexing that follows would run past the
    // end of a shorter list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].a[2], 0x80000000u);
    EXPECT_EQ(lines[1].a[2], 0x80000000u);

    fakes.clear_calls();
    // This time the height is too low, below -2147483648. The shade is NaN, and multiplying it by
    // the level of 1 keeps it NaN, so both conversions in this handler are reached.
    set_f32(0x800A76F8, -3.0e9f);
    set_f32(0x800A76F4, nan);
    set_f32(state + 0xABEC, 1.0f);
    run(0x0020A86C);
    auto colour = fakes.calls_of("text_set_color");
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].a[0], 0x80000000u);
    EXPECT_EQ(fakes.calls_of("text_draw_string")[0].a[2], 0x80000000u);
}

TEST_F(DrawTest, FrontEndScreenMatchAndScene) {
    run(0x0020B1E4);
    EXPECT_EQ(calls(), join({world, {"story_draw"}}));

    // The match's world step runs once, when its countdown reaches 0.
    set_word(0x800AB7B8, 2);
    std::vector<std::vector<std::string>> frames;
    for (int i = 0; i < 3; ++i) {
        fakes.clear_calls();
        // Starting from 2, the first run leaves 1, the second reaches 0 and the third goes on to
        // -1. Since the step belongs to the value 0 alone, it cannot happen again as the count
        // falls further.
        run(0x0020B328);
        frames.push_back(calls());
    }
    EXPECT_EQ(frames[0], join({world, {"podium_draw_ranking"}}));
    // The set-up comes before the world tick of the same frame, so this order is part of the
    // expectation.
    EXPECT_EQ(frames[1], join({{"podium_setup world=0x800C2A80"}, world, {"podium_draw_ranking"}}));
    EXPECT_EQ(frames[2], join({world, {"podium_draw_ranking"}}));
    // Read as signed, because the count is not held at 0 but passes below it.
    EXPECT_EQ(kalvo::read_s32(rdram, 0x800AB7B8), -1);

    fakes.clear_calls();
    // The scene handler hands everything to the frame routine, so neither a world tick nor the
    // overlay call may appear.
    run(0x0020A1F8);
    EXPECT_EQ(calls(), (std::vector<std::string>{"gfx_draw_frame manager=0x800CBF48 world=0x800C2A80"}));
}

TEST_F(DrawTest, TextScreenOfATable) {
    // The heights of the seven lines under the two headings. They are all different, so a line
    // that takes its neighbour's height is noticed.
    const float heights[] = {10, 20, 30, 40, 50, 60, 70};
    set_f32(0x800A7654, 5.0f);
    // Scaling comes before the conversion to an integer: 12.5 times 2 gives 25, while truncating
    // first would give 24.
    set_f32(0x800A7660, 12.5f);
    for (uint32_t i = 0; i < 7; ++i) set_f32(0x800A7664 + 4 * i, heights[i]);
    run(0x00208188);
    std::vector<std::string> want = {"gfx_fill_rect_direct state=0x800C2760 ulx=0 lrx=319 uly=0 lry=239"};
    // Text is begun three times, for the title, for the second heading and for the seven lines,
    // and each time the scale is set again. The second heading alone has the 200, 200, 50 colour,
    // so white has to be set again after it.
    want = join({want, text_begin(4), {"text_set_color r=255 g=255 b=255", line(0x800BDF4C, 10),
                                      "text_set_color r=200 g=200 b=50", "text_begin", "text_set_scale x=1.5 y=2",
                                      line(0x800BDF74, 25), "text_set_color r=255 g=255 b=255", "text_begin",
                                      "text_set_scale x=1.5 y=2"}});
    // The gaps between the string addresses are uneven, so they are listed one by one and cannot
    // be computed from an index as the heights are.
    const uint32_t strings[] = {0x800BDF80, 0x800BDF9C, 0x800BDFB4, 0x800BDFDC, 0x800BE008, 0x800BE02C, 0x800BE04C};
    for (uint32_t i = 0; i < 7; ++i) want.push_back(line(strings[i], static_cast<int32_t>(heights[i] * 2)));
    EXPECT_EQ(calls(), want);
}

TEST_F(DrawTest, TextScreenOfTheTurningObject) {
    // The matrix routines are not faked in this test, because the matrix they leave in memory is
    // checked below. The tables written here have to be in place before the handler runs.
    fh_test::write_sdk_data(rdram);
    fh_test::write_game_maths_data(rdram);
    fh_test::LevelBuilder level(rdram);
    // The id 6003 is what makes the handler draw the object. Further down the list holds 2 in its
    // place, and then the view and model calls disappear.
    level.u16_ids(0x78, {1, 6003});
    fakes.fake("world_block40_entry").args({"world", "index"}).returns(0x80560000);
    set_f32(state + 0xABDC, 0.0f);
    set_dl_parity(1);
    run(0x00208708);
    EXPECT_EQ(calls(), join({{"gfx_fill_rect_direct state=0x800C2760 ulx=0 lrx=319 uly=0 lry=239",
                              "cam_emit_view view=0x800CBF88", "world_block40_entry world=0x800C2A80 index=1",
                              "gfx_reset_state_cache",
                              "gfx_queue_model_rom model=0x80560000 matrix=0x800C22B0 lights=0 flag=0",
                              "gfx_end_model_pass a=0 b=0"},
                             text_begin(4),
                             {"text_set_color r=255 g=255 b=255", line(0x800BE0C8, 32)}}));
    // Not turned yet: the place before the eye with rows y and z swapped, as
    // s15.16 integer halves.
    const int16_t want[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, -100, -500, 1};
    // A fixed-point matrix stores its sixteen integer halves first, two bytes each, and the
    // fractions after them. Only the integer halves are compared here. The last row holds the
    // position 0, -100, -500.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(kalvo::read_s16(rdram, 0x800C22B0 + 2 * i), want[i]) << i;

    // Without the object only the title is drawn.
    level.u16_ids(0x78, {1, 2});
    fakes.clear_calls();
    run(0x00208708);
    EXPECT_TRUE(fakes.calls_of("cam_emit_view").empty());
    EXPECT_EQ(fakes.calls_of("text_draw_string").size(), 1u);
}

TEST_F(DrawTest, TextScreenOfTenLinesWithABlinkingOne) {
    // The handler takes its strings from a table of ten pointers. Each gets a different made-up
    // address, 0x20 apart, so the test can tell which entry was drawn on which line.
    for (uint32_t i = 0; i < 10; ++i) set_word(0x800BE064 + 4 * i, 0x800BF000 + 0x20 * i);
    struct Row {
        uint32_t frame;
        // The rows sit on both sides of each change. The extra line shows for frames 0 to 17 of
        // every 32 and is hidden for 18 to 31, so frame 49, which is 32 + 17, shows it and frame
        // 50 does not.
        bool blink;
    } rows[] = {{0, true}, {17, true}, {18, false}, {31, false}, {32, true}, {49, true}, {50, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.frame);
        fakes.clear_calls();
        set_word(0x800AB690, r.frame);
        run(0x00208A3C);
        auto lines = fakes.calls_of("text_draw_string");
        // The count is asserted first because the checks below index up to the eleventh line when
        // the blinking one is shown.
        ASSERT_EQ(lines.size(), r.blink ? 11u : 10u);
        for (uint32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(lines[i].a[0], 0x800BF000 + 0x20 * i);
            EXPECT_EQ(lines[i].a[2], 32 + 32 * i) << "a step of 16 scaled by 2";
        }
        if (r.blink) {
            EXPECT_EQ(lines[10].a[0], 0x800A7698u);
            // The blinking line comes last and takes the next place in the column: the tenth line
            // is at 32 + 32 * 9 = 320, and this one is at 352.
            EXPECT_EQ(lines[10].a[2], 32u + 320u);
        }
    }
}

TEST_F(DrawTest, FadeCopiesReadTheirOwnConstants) {
    // The frame's own constants would give other results.
    const float own[] = {40, 1, 0.5f, 0, 0, 255};
    // In order these act as the speed, the step below 0, the end of the fade-out, the slow frame
    // limit, the slow step and the full level. For example, a fade-out from 10 goes to 10 - 4 = 6,
    // and one from 0 goes to 0 - 3 = -3.
    const float copy[] = {4, 3, -5, 0.5f, 7, 100};
    for (uint32_t i = 0; i < 6; ++i) {
        set_f32(0x800A7610 + 4 * i, own[i]);
        set_f32(0x800A76C0 + 4 * i, copy[i]);
    }
    // A frame time of 1 is above the limit of 0.5, so the rows below use the ordinary speed and
    // not the slow step.
    set_frame_time(1.0f);
    struct Row {
        const char* what;
        int16_t fade;
        float level;
        int16_t want_fade;
        float want_level;
        uint32_t want_mode;
    } rows[] = {
        {"fade-out by the speed", 2, 10, 2, 6, 1},
        {"fade-out below 0 by its step", 2, 0, 2, -3, 1},
        {"fade-out past its end", 2, -4, 1, 0, 16},
        {"fade-in by the speed", 1, 90, 1, 94, 1},
        {"fade-in to its end", 1, 98, 0, 100, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The mode is put back to 1 for every row, because the finished fade-out changes it. From
        // -4 the step gives -7, which is past the end of -5, so the level becomes 0, the state
        // turns to fade-in and mode 16 is set.
        set_word(state + 0xABE0, 1);
        kalvo::write_u16(rdram, state + 0xABE8, static_cast<uint16_t>(r.fade));
        set_f32(state + 0xABEC, r.level);
        run(0x00209DC8);
        EXPECT_EQ(fade_state(), r.want_fade);
        EXPECT_EQ(f32(state + 0xABEC), r.want_level);
        EXPECT_EQ(current(), r.want_mode);
    }
    set_frame_time(0.25f);  // below the slow frame: the slow step
    kalvo::write_u16(rdram, state + 0xABE8, 1);
    set_f32(state + 0xABEC, 10);
    run(0x00209DC8);
    // The slow step is added whole: 10 + 7 = 17.
    EXPECT_EQ(f32(state + 0xABEC), 17.0f);

    // The rectangle: clear above 50, alpha from the level times 2 (the frame's
    // own constants would give other alphas); a clear one appends nothing.
    set_f32(0x800A7604, 255);
    set_f32(0x800A7608, 1);
    // The limit itself still draws: level 50 gives 255 - 50 * 2 = 155, and 60 draws nothing. Level
    // -1 would give 257, but full alpha of 255 is expected.
    set_f32(0x800A76D8, 50);
    set_f32(0x800A76DC, 2);
    struct Rect {
        float level;
        int alpha;  // -1: no rectangle
    } rects[] = {{-1, 255}, {10, 235}, {50, 155}, {60, -1}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(r.level);
        set_f32(state + 0xABEC, r.level);
        // The display list's write pointer is noted before the run, so that the scan covers only
        // the commands this call appended and not those of earlier rows.
        const uint32_t from = word(0x800CD9B8);
        run(0x00209F48);
        int alpha = -1;
        // Commands are eight bytes long. The one sought sets the primitive colour, whose second
        // word holds the alpha in its lowest byte. If none is found, alpha stays at -1.
        for (uint32_t at = from; at < word(0x800CD9B8); at += 8)
            if (word(at) == 0xFA00FFFF) alpha = static_cast<int>(word(at + 4) & 0xFF);
        EXPECT_EQ(alpha, r.alpha);
    }
}

TEST_F(DrawTest, ScreenRecordAndCentredText) {
    fh_test::GameCaller caller(rdram);
    EXPECT_EQ(caller.call(0x00209710, {state}).v0, state + 0x9828);
    // A second base address shows that the record is found from the argument, 0x80600000 + 0x9828,
    // and not from a fixed state address.
    EXPECT_EQ(caller.call(0x00209710, {0x80600000}).v0, 0x80609828u);
    // Only the string and the height are passed. The routine itself supplies the x of 160 and the
    // alpha of 255, and sets the centring word checked below.
    run(0x0020B6D0, {0x800BE000, 77});
    EXPECT_EQ(calls(), (std::vector<std::string>{line(0x800BE000, 77)}));
    EXPECT_EQ(word(0x800E6F08), 1u);
}

TEST_F(DrawTest, EmptyHandlersDoNothing) {
    // A mode number is stored first, so that a handler which writes the mode would be seen after
    // the loop.
    set_word(state + 0xABE0, 5);
    for (uint32_t address : {0x0020A1F0u, 0x0020A258u, 0x0020A324u, 0x0020AD94u, 0x0020AE80u, 0x0020AF98u, 0x0020AFBCu,
                             0x0020B0D8u, 0x0020B284u, 0x00203D14u}) {
        SCOPED_TRACE(address);
        run(address);
    }
    // The record is not emptied inside the loop, so this one check covers the calls of all the
    // handlers run above.
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(current(), 5u);
}

// Every handler and routine of the modes, and the level set-up's routines, is
// found at its address, as a row of the game's mode table reaches it.
TEST_F(DrawTest, EveryAddressIsFoundByTheLookup) {
    struct Row {
        uint32_t address;
        kalvo_func function;
    } rows[] = {
        {0x00200E54, game::world_setup_actors},   {0x00203D14, game::func_00203D14},
        {0x00205354, game::world_post_events_by_id}, {0x0020557C, game::world_clear_transition},
        {0x0020569C, game::world_request_level_index}, {0x00207E80, game::func_00207E80},
        {0x00208188, game::func_00208188},        {0x00208708, game::func_00208708},
        {0x00208A3C, game::func_00208A3C},        {0x00208D2C, game::func_00208D2C},
        {0x00208E94, game::func_00208E94},        {0x0020910C, game::game_switch_mode},
        {0x00209270, game::func_00209270},        {0x00209710, game::game_screen_record},
        {0x0020979C, game::cont_pak_status_page}, {0x00209B80, game::mode_enter_reset},
        {0x00209C14, game::title_timer_clear},    {0x00209C24, game::title_active},
        {0x00209DC8, game::func_00209DC8},        {0x00209F48, game::func_00209F48},
        {0x0020A154, game::func_0020A154},        {0x0020A1F0, game::func_0020A1F0},
        {0x0020A1F8, game::func_0020A1F8},        {0x0020A220, game::func_0020A220},
        {0x0020A258, game::func_0020A258},        {0x0020A260, game::func_0020A260},
        {0x0020A298, game::func_0020A298},        {0x0020A324, game::func_0020A324},
        {0x0020A32C, game::func_0020A32C},        {0x0020A3B4, game::func_0020A3B4},
        {0x0020A3F8, game::func_0020A3F8},        {0x0020A4E4, game::func_0020A4E4},
        {0x0020A55C, game::func_0020A55C},        {0x0020A63C, game::func_0020A63C},
        {0x0020A714, game::func_0020A714},        {0x0020A78C, game::func_0020A78C},
        {0x0020A86C, game::func_0020A86C},        {0x0020A924, game::func_0020A924},
        {0x0020A99C, game::func_0020A99C},        {0x0020AA7C, game::func_0020AA7C},
        {0x0020AA98, game::func_0020AA98},        {0x0020AB10, game::func_0020AB10},
        {0x0020ABF0, game::func_0020ABF0},        {0x0020AC0C, game::func_0020AC0C},
        {0x0020AC84, game::func_0020AC84},        {0x0020AD78, game::func_0020AD78},
        {0x0020AD94, game::func_0020AD94},        {0x0020AD9C, game::func_0020AD9C},
        {0x0020ADB8, game::func_0020ADB8},        {0x0020AE80, game::func_0020AE80},
        {0x0020AE88, game::func_0020AE88},        {0x0020AEA4, game::func_0020AEA4},
        {0x0020AF98, game::func_0020AF98},        {0x0020AFA0, game::func_0020AFA0},
        {0x0020AFBC, game::func_0020AFBC},        {0x0020AFC4, game::mode_draw_world},
        {0x0020AFF4, game::func_0020AFF4},        {0x0020B0D8, game::func_0020B0D8},
        {0x0020B0E0, game::func_0020B0E0},        {0x0020B110, game::func_0020B110},
        {0x0020B1C8, game::func_0020B1C8},        {0x0020B1E4, game::func_0020B1E4},
        {0x0020B21C, game::func_0020B21C},        {0x0020B284, game::func_0020B284},
        {0x0020B28C, game::func_0020B28C},        {0x0020B328, game::func_0020B328},
        {0x0020B388, game::func_0020B388},        {0x0020B410, game::func_0020B410},
        {0x0020B504, game::func_0020B504},        {0x0020B520, game::func_0020B520},
        {0x0020B540, game::mode_enter_attract},   {0x0020B5C0, game::mode_retrace_attract},
        {0x0020B6B4, game::func_0020B6B4},        {0x0020B6D0, game::text_draw_centred},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        // The function pointers themselves are compared, so another handler with the same
        // behaviour does not pass. This matters here because many of the draw handlers do the same
        // thing.
        EXPECT_EQ(kalvo::get_function(r.address), r.function);
    }
}

}  // namespace
}  // namespace modes_test
