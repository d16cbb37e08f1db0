// HUD message lines: posting, the keyed refresh, recycling a view's oldest line
// when the pool is empty, and the 2D overlay pass that draws every line through
// the text routines (fakes), fades it in and out and gives it back. Numbered
// lines print through the SDK's own sprintf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace hud_messages_test {

// Globals in the emulated memory. The overlay test reads the three text settings back as words,
// and the format is a zero-terminated string that tests replace to change how numbered lines
// print.
constexpr uint32_t k_multiplayer = 0x800CD238;
constexpr uint32_t k_text_font = 0x800E6F0C;
constexpr uint32_t k_text_state = 0x800E6EF0;
constexpr uint32_t k_text_align = 0x800E6F08;
constexpr uint32_t k_format = 0x800A9668;

// camera_manager and camera_view fields, hud_message fields.
constexpr uint32_t k_free_messages = 0xFFC;
// Offset of a view's own message list. It has the same layout as the manager's free list: the
// first line at +0 and the count at +16, with each line linking to the next through its word at
// +4.
constexpr uint32_t k_view_messages = 0xDD0;
constexpr uint32_t k_view_scaled = 0xB0;
// The text field at 0x20 is the last word of a 36-byte record, which is why the pool test expects
// 144 bytes for four lines.
constexpr uint32_t k_hold_timer = 0x08, k_hold_time = 0x0C, k_state = 0x10, k_alpha = 0x14, k_id = 0x18,
                   k_text = 0x20;

// Game data of the lines: hold time of a plain post, factors of given hold
// times (timed, keyed, numbered), text placement and line spacing.
constexpr float post_hold = 2.0f, timed_factor = 3.0f, keyed_factor = 5.0f, number_factor = 7.0f;
constexpr float default_x = 2.0f, single_x = 0.5f, multi_x = 0.25f, single_y = 0.75f, multi_y = 0.125f,
                multi_scale = 0.5f, spacing = 10.0f;

// One call of text_draw_string. The text is copied out when the call happens, so later writes to
// the emulated memory do not change what a test compares.
struct Drawn {
    std::string text;
    uint32_t x, y;
    int32_t alpha;
};

// Two enabled views side by side take their lines from one shared pool of 16. A line's state is 1
// while it fades in, 2 while it holds, 3 while it fades out and 0 once it is cleared or done;
// posts, refreshes and overlay passes move it between these, and tests also write the fields
// directly to start from a chosen point.
class HudMessageTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        at(0x800A96C8).f32(post_hold);
        at(0x800A96D0).f32(timed_factor);
        at(0x800A96D8).f32(keyed_factor);
        at(0x800A96E0).f32(number_factor);
        // Seven floats in a row from this address, so the order of the names is the layout of the
        // game data and must not change.
        put(0x800A9670, {default_x, single_x, multi_x, single_y, multi_y, multi_scale, spacing});
        at(k_format).text("%s%d");
        register_game_code();  // sprintf's output routine is called by address
        fakes.fake("text_begin");
        fakes.fake("text_set_color").args({"r", "g", "b"});
        fakes.fake("text_set_scale").f12("sx").f14("sy");
        fakes.fake("text_draw_string").args({"", "x", "y", "alpha"}).then([this](uint8_t*, kalvo_context* ctx) {
            drawn.push_back({read_text(static_cast<uint32_t>(ctx->r4)), static_cast<uint32_t>(ctx->r5),
                             static_cast<uint32_t>(ctx->r6), static_cast<int32_t>(ctx->r7)});
        });
        init_manager(0);
        a = add_view(0, 0, 160, 240);
        b = add_view(160, 0, 160, 240);
        // The enabled flag and the scale are written after cam_view_init, so nothing the
        // initialiser stores can replace them.
        for (uint32_t v : {a, b}) {
            run(game::cam_view_init, {v});
            set_enabled(v, true);
            at(v + k_view_scaled).f32(100.0f).f32(8.0f);
        }
        new_text(0, "first");
        new_text(1, "second");
    }

    std::string read_text(uint32_t address) const {
        std::string s;
        // Stops at the zero byte, or after 4096 characters if a string has lost its terminator.
        for (uint8_t c; (c = byte(address + static_cast<uint32_t>(s.size()))) != 0 && s.size() < 4096;)
            s.push_back(static_cast<char>(c));
        return s;
    }
    // Slots are 0x100 bytes apart, room for 255 characters and the terminator. A longer text would
    // run into the next slot.
    uint32_t text_at(uint32_t n) const { return scratch + 0x100 * n; }
    uint32_t new_text(uint32_t n, const std::string& s) {
        at(text_at(n)).text(s.c_str());
        return text_at(n);
    }

    uint32_t post(uint32_t view, uint32_t text) { return run(game::hud_msg_post, {camera_manager, view, text}).v0; }
    // The hold time is passed as its raw bits: after integer arguments the MIPS convention hands a
    // float over as a plain word. The result is the line's address, or 0 when there is none to
    // give.
    uint32_t keyed(uint32_t view, uint32_t text, int32_t id, float t) {
        return run(game::hud_msg_post_keyed, {camera_manager, view, text, static_cast<uint32_t>(id), bits(t)}).v0;
    }
    void overlay(uint32_t view) {
        // Emptied before each pass, so drawn holds the lines of the latest overlay call alone.
        drawn.clear();
        run(game::hud_draw_2d_overlay, {camera_manager, view});
    }
    // The lines of a list from its head.
    std::vector<uint32_t> lines(uint32_t list) const {
        // The limit of 64 ends the walk if broken links ever form a loop; the pool itself has 16
        // lines.
        std::vector<uint32_t> out;
        for (uint32_t l = word(list); l != 0 && out.size() < 64; l = word(l + 4)) out.push_back(l);
        return out;
    }
    uint32_t count(uint32_t list) const { return word(list + 16); }
    int32_t state(uint32_t line) const { return static_cast<int32_t>(word(line + k_state)); }
    int32_t alpha(uint32_t line) const { return static_cast<int32_t>(word(line + k_alpha)); }

    uint32_t a = 0, b = 0;
    std::vector<Drawn> drawn;
};

TEST_F(HudMessageTest, ALineFadesInHoldsFadesOutAndIsGivenBack) {
    uint32_t text = new_text(0, "picked up");
    uint32_t line = post(a, text);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(state(line), 1);
    EXPECT_EQ(static_cast<int32_t>(word(line + k_id)), -1);
    EXPECT_EQ(f(line + k_hold_time), post_hold);
    EXPECT_EQ(count(camera_manager + k_free_messages), 15u);

    // Hold time 2 at one frame a step: the timer goes 2, 1, 0, -1 over four drawn frames.
    std::vector<int32_t> alphas;
    // Alpha moves by 128 a frame and is held within 255: 0, 128, 255 on the way in, then 255 - 128
    // = 127 on the way out. The next step would fall below 0, so the line goes back to the pool
    // instead of being drawn. Seven of the nine passes therefore draw it, and the rest find
    // nothing to show.
    for (int frame = 0; frame < 9; ++frame) {
        overlay(a);
        for (const Drawn& d : drawn) {
            EXPECT_EQ(d.text, "picked up");
            alphas.push_back(d.alpha);
        }
    }
    EXPECT_EQ(alphas, (std::vector<int32_t>{0, 128, 255, 255, 255, 255, 127}));
    EXPECT_TRUE(lines(a + k_view_messages).empty());
    EXPECT_EQ(count(camera_manager + k_free_messages), 16u);
    EXPECT_EQ(lines(camera_manager + k_free_messages).front(), line) << "given back at the free list's head";
}

TEST_F(HudMessageTest, AFullPoolTakesThePostingViewsOldestLine) {
    std::vector<uint32_t> posted;
    for (uint32_t i = 0; i < 16; ++i) posted.push_back(post(a, text_at(0)));
    EXPECT_EQ(count(camera_manager + k_free_messages), 0u);
    // Makes the oldest line look half used, so the checks below prove that recycling resets both
    // its alpha and its state.
    at(posted[0] + k_alpha).s32(200);
    at(posted[0] + k_state).s32(2);

    uint32_t again = post(a, text_at(1));
    EXPECT_EQ(again, posted[0]);
    std::vector<uint32_t> want(posted.begin() + 1, posted.end());
    want.push_back(posted[0]);
    EXPECT_EQ(lines(a + k_view_messages), want) << "the oldest line moves to the tail, newest lowest";
    EXPECT_EQ(state(again), 1);
    EXPECT_EQ(alpha(again), 0);
    EXPECT_EQ(word(again + k_text), text_at(1));

    // Every record on the other view and none on this one: nothing to take.
    EXPECT_EQ(post(b, text_at(0)), 0u);
    // The failed post on the other view left this list whole: a view recycles its own lines and
    // does not take them from another view.
    EXPECT_EQ(lines(a + k_view_messages).size(), 16u);
}

// Each kind of post has its own factor: 1.5 x 3 = 4.5 for the timed line and 2 x 7 = 14 for the
// numbered one. A numbered line keeps its number in the id field, here 42, where the timed line
// has -1.
TEST_F(HudMessageTest, TimedAndNumberedPostsScaleTheirHoldTimes) {
    uint32_t t = run(game::hud_msg_post_timed, {camera_manager, a, text_at(0), bits(1.5f)}).v0;
    EXPECT_EQ(f(t + k_hold_time), 1.5f * timed_factor);
    EXPECT_EQ(static_cast<int32_t>(word(t + k_id)), -1);
    uint32_t n = run(game::hud_msg_post_number, {camera_manager, a, text_at(0), 42, bits(2.0f)}).v0;
    EXPECT_EQ(f(n + k_hold_time), 2.0f * number_factor);
    EXPECT_EQ(word(n + k_id), 42u);
    EXPECT_EQ(state(n), 1);
    // A plain post's id -1 is found by a keyed post with the id -1 only.
    EXPECT_EQ(keyed(a, text_at(1), -1, 1.0f), t);
}

// A second post with the same id reuses the line where it stands, so the order on screen does not
// change and no line leaves the pool. The plain line posted after it is there to show that the
// position is kept.
TEST_F(HudMessageTest, AKeyedPostRefreshesItsLineInPlace) {
    uint32_t first = keyed(a, new_text(0, "key"), 7, 1.0f);
    uint32_t after = post(a, text_at(0));
    EXPECT_EQ(word(first + k_id), 7u);
    EXPECT_EQ(f(first + k_hold_time), keyed_factor);
    // Into the hold, part of the timer spent.
    at(first + k_state).s32(2);
    at(first + k_alpha).s32(255);
    at(first + k_hold_timer).f32(1.0f);

    // The timer is refilled from the hold time stored by the first call, 1 x 5 = 5, and the new
    // hold time of 2 x 5 = 10 is stored after that. It would count from the following refresh.
    uint32_t again = keyed(a, new_text(1, "key again"), 7, 2.0f);
    EXPECT_EQ(again, first);
    EXPECT_EQ(lines(a + k_view_messages), (std::vector<uint32_t>{first, after}));
    EXPECT_EQ(state(first), 2);
    EXPECT_EQ(alpha(first), 255);
    EXPECT_EQ(f(first + k_hold_timer), keyed_factor) << "the hold restarts from the hold time before the call";
    EXPECT_EQ(f(first + k_hold_time), 2.0f * keyed_factor);
    EXPECT_EQ(word(first + k_text), text_at(1));
    EXPECT_EQ(count(camera_manager + k_free_messages), 14u);

    // A line fading out keeps fading out; its timer is not touched.
    at(first + k_state).s32(3);
    // These are the values of a line on its first fading frame. The refresh must leave both alone
    // and still swap the text.
    at(first + k_alpha).s32(127);
    at(first + k_hold_timer).f32(-1.0f);
    keyed(a, text_at(0), 7, 1.0f);
    EXPECT_EQ(state(first), 3);
    EXPECT_EQ(alpha(first), 127);
    EXPECT_EQ(f(first + k_hold_timer), -1.0f);
    EXPECT_EQ(word(first + k_text), text_at(0));
}

// Being disabled stops a view from taking a line, so the plain post, the direct take and the
// unknown id 4 all return 0. Id 3 already has a line and needs none from the pool, so its refresh
// goes through: the hold becomes 3 x 5 = 15 and the pool stays at 15 lines.
TEST_F(HudMessageTest, ADisabledViewTakesNoLineButAKeyedRefreshApplies) {
    uint32_t line = keyed(a, text_at(0), 3, 1.0f);
    set_enabled(a, false);
    EXPECT_EQ(post(a, text_at(0)), 0u);
    EXPECT_EQ(run(game::hud_msg_take, {camera_manager, a}).v0, 0u);
    EXPECT_EQ(keyed(a, text_at(0), 4, 1.0f), 0u);
    EXPECT_EQ(keyed(a, text_at(1), 3, 3.0f), line);
    EXPECT_EQ(word(line + k_text), text_at(1));
    EXPECT_EQ(f(line + k_hold_time), 3.0f * keyed_factor);
    EXPECT_EQ(count(camera_manager + k_free_messages), 15u);
}

TEST_F(HudMessageTest, TakeClearsAndReleaseGivesBack) {
    uint32_t line = post(a, text_at(0));
    // The id is spoiled before the release and the state after it. Both must read 0 once the line
    // is taken again, which shows that taking clears the record whatever was left in it.
    at(line + k_id).s32(9);
    run(game::hud_msg_release, {camera_manager, a, line});
    EXPECT_TRUE(lines(a + k_view_messages).empty());
    EXPECT_EQ(lines(camera_manager + k_free_messages).front(), line);
    at(line + k_state).s32(2);
    // Release puts a line at the head of the free list and take removes from the head, so the
    // other view gets the very same record.
    EXPECT_EQ(run(game::hud_msg_take, {camera_manager, b}).v0, line);
    EXPECT_EQ(state(line), 0);
    EXPECT_EQ(word(line + k_id), 0u);
    EXPECT_EQ(lines(b + k_view_messages), std::vector<uint32_t>{line});
}

// A numbered line is printed into at most 63 characters, text first. A text of 100 characters
// therefore fills the space and its number is lost.
TEST_F(HudMessageTest, NumberedLinesPrintThroughSprintfAndAreCutAt63) {
    run(game::hud_msg_post_number, {camera_manager, a, new_text(0, "Keys: "), 12, bits(1.0f)});
    std::string long_text(100, 'x');
    run(game::hud_msg_post_number, {camera_manager, a, new_text(1, long_text), 345, bits(1.0f)});
    overlay(a);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "Keys: 12");
    EXPECT_EQ(drawn[1].text, std::string(63, 'x'));

    // The format is read when a line is drawn, not when it is posted. The two older lines pick up
    // the dash as well, and the long one then keeps 1 + 62 characters. The new line needs 1 + 61 +
    // 1 = 63, just the limit.
    at(k_format).text("-%s%d");
    run(game::hud_msg_post_number, {camera_manager, a, new_text(2, std::string(61, 'y')), 7, bits(1.0f)});
    overlay(a);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].text, "-" + std::string(62, 'x'));
    EXPECT_EQ(drawn[2].text, "-" + std::string(61, 'y') + "7") << "63 characters fit whole";

    // A format that would take the number for a text's address, or ask for a
    // third argument, prints nothing: the line shows its text alone.
    for (const char* format : {"%d%s", "%s%d%d", "%*d"}) {
        SCOPED_TRACE(format);
        at(k_format).text(format);
        overlay(a);
        // All three lines are still there: their hold time is 1 x 7, and the five overlay passes
        // of this test do not use it up.
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[0].text, "Keys: ");
    }
}

TEST_F(HudMessageTest, PlacementAndScaleByViewKind) {
    // The default view gets its scale here because SetUp sets it for the two listed views only.
    // Both views hold the same two lines, so one loop can check them all.
    for (uint32_t v : {a, default_view}) {
        at(v + k_view_scaled).f32(100.0f).f32(8.0f);
        post(v, text_at(0));
        post(v, text_at(1));
    }
    set_view_rect(default_view, 0, 0, 320, 240);
    set_view_rect(a, 40, 20, 160, 120);
    struct Case {
        const char* what;
        uint32_t view;
        bool multiplayer;
        uint32_t align;
        float x, y, sx, sy;
    };
    // Worked out, the first line starts at (120, 6), (90, 26) and (80, 21). The default view
    // measures x back from the screen's right edge. A listed view adds a share of the text scale
    // in single player, but a share of its own width, 160 x 0.25 = 40, in multiplayer, where the
    // text is also half as large.
    const Case cases[] = {
        {"default view", default_view, false, 2, 320 - 100 * default_x, 0 + 8 * single_y, 100, 8},
        {"single player", a, false, 0, 40 + 100 * single_x, 20 + 8 * single_y, 100, 8},
        {"multiplayer", a, true, 1, 40 + 160 * multi_x, 20 + 8 * multi_y, 100 * multi_scale, 8 * multi_scale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        at(k_multiplayer).u8(c.multiplayer ? 1 : 0);
        // Drops the calls of earlier cases, so that the counts and the check on the first call
        // below concern this pass alone.
        fakes.clear_calls();
        overlay(c.view);
        EXPECT_EQ(word(k_text_align), c.align);
        EXPECT_EQ(word(k_text_font), 2u);
        EXPECT_EQ(word(k_text_state), 1u);
        // One call for two lines: scale and colour are set once for the pass and not again for
        // each line.
        auto scale = fakes.calls_of("text_set_scale");
        ASSERT_EQ(scale.size(), 1u);
        EXPECT_EQ(scale[0].f12, c.sx);
        EXPECT_EQ(scale[0].f14, c.sy);
        auto colour = fakes.calls_of("text_set_color");
        ASSERT_EQ(colour.size(), 1u);
        EXPECT_EQ(colour[0].a[0], 200u);
        EXPECT_EQ(colour[0].a[1], 200u);
        EXPECT_EQ(colour[0].a[2], 0u);
        EXPECT_EQ(fakes.calls().front().name, "text_begin");
        ASSERT_EQ(drawn.size(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(drawn[i].x, static_cast<uint32_t>(static_cast<int32_t>(c.x)));
            // Lines are ten scaled units apart, so the second one moves down by 80 at scale 8 and
            // by 40 at the multiplayer scale of 4. The sum is truncated to a whole pixel at the
            // end.
            EXPECT_EQ(drawn[i].y, static_cast<uint32_t>(static_cast<int32_t>(c.y + i * c.sy * spacing)));
        }
    }
}

TEST_F(HudMessageTest, LinesGivenBackStillTakeTheirPlace) {
    uint32_t gone = post(a, text_at(0));
    uint32_t shown = post(a, text_at(1));
    // State 0 marks the line as finished while it is still linked in the view's list. The pass
    // must unlink it without drawing it.
    at(gone + k_state).s32(0);
    overlay(a);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "second");
    // The visible line stays in the second place for this frame, at 8 x 0.75 + 8 x 10 = 86,
    // instead of moving up to 6.
    EXPECT_EQ(drawn[0].y, static_cast<uint32_t>(static_cast<int32_t>(8 * single_y + 8 * spacing)));
    EXPECT_EQ(lines(a + k_view_messages), std::vector<uint32_t>{shown});
}

TEST_F(HudMessageTest, PoolAllocationAndRelease) {
    // The fixture already allocated a pool, so it is freed first and the new one starts from
    // cleared fields.
    run(game::hud_msg_pool_free, {camera_manager});
    EXPECT_EQ(word(camera_manager + 0xFF0), 0u);
    uint32_t before = heap_next;
    run(game::hud_msg_pool_alloc, {camera_manager, 4});
    uint32_t handle = word(camera_manager + 0xFF0);
    EXPECT_EQ(handle, before);
    // The lines start 16 bytes into the block, past its header. Both addresses are kept: the
    // manager reaches lines through the second, but the block is freed through the first.
    EXPECT_EQ(word(camera_manager + 0xFF4), handle + 16);
    EXPECT_EQ(word(camera_manager + 0xFF8), 4u);
    auto alloc = fakes.calls_of("heap_alloc_tagged");
    EXPECT_EQ(alloc.back().a[1], 144u);
    EXPECT_EQ(alloc.back().a[2], 0x23u);
    EXPECT_EQ(alloc.back().a[3], 0x800A9558u);
    for (uint32_t i = 0; i < 144; i += 4) EXPECT_EQ(word(handle + 16 + i), 0u);
    // Forgets the release at the top of the test, so the single heap_free counted below is the
    // second one.
    fakes.clear_calls();
    run(game::hud_msg_pool_free, {camera_manager});
    ASSERT_EQ(fakes.calls_of("heap_free").size(), 1u);
    EXPECT_EQ(fakes.calls_of("heap_free")[0].a[1], handle);
    EXPECT_EQ(fakes.calls_of("res_purge").size(), 1u);
    for (uint32_t fld : {0xFF0u, 0xFF4u, 0xFF8u}) EXPECT_EQ(word(camera_manager + fld), 0u);
}

using HudMessageDeathTest = HudMessageTest;

// The threadsafe style runs the test again from its start in a child process, so the set-up is
// repeated there before the exit. With 100 bytes left, a request for 16 x 36 = 576 cannot be met,
// and the game ends with code 1 and a message naming the size.
TEST_F(HudMessageDeathTest, AFailedPoolAllocationEndsTheGame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    heap_left = 100;
    EXPECT_EXIT(run(game::hud_msg_pool_alloc, {camera_manager, 16}), ::testing::ExitedWithCode(1),
                "hud_msg_pool_alloc could not allocate 576 bytes for the camera message lines");
}

}  // namespace
}  // namespace camera_test
