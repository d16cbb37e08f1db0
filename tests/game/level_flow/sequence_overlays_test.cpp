// The sequence's overlay rectangle over each view and the letterbox bars on a
// 320 x 240 screen, read back from the display list the frame is building.
#include <gtest/gtest.h>

#include <utility>

#include "rendering/rendering.h"
#include "sequence_fixture.h"

namespace level_flow_test {
namespace sequence_overlays_test {

using fh_test::SequenceFile;
using kalvo::read_f32;
using kalvo::read_u32;
using Words = std::vector<std::pair<uint32_t, uint32_t>>;

// Scratch addresses in the fake memory. The overlay test puts its second view 0x1000 past view,
// which is the address of colour, so a test that needs both must move one of them.
constexpr uint32_t stored_at = 0x80560000, handle = 0x80561000, view = 0x80566000, colour = 0x80567000;

// No test here queues a sequence or runs the flow's update. The record is written directly, a draw
// routine is called and the commands it appended are compared word for word, so the clock stays
// exactly where a test puts it.
class SequenceOverlaysTest : public SequenceTest {
protected:
    // Can be called repeatedly in one test: each call stores the sequence at the same address
    // again and repoints the record. It sets the window's end to 5 but leaves its start as the
    // fixture has it.
    void run(const SequenceFile::Sequence& s, float clock, float aspect) {
        s.stored().write(rdram, stored_at);
        kalvo::write_u32(rdram, handle, cache.entry_for(stored_at));
        call(game::levelflow_seq_postload, {0, handle});
        // Two reads lead from the handle to the cache entry and from there to the data, which the
        // post-load step has already processed.
        kalvo::write_u32(rdram, record + lf::seq_data_ptr, read_u32(rdram, read_u32(rdram, handle)));
        kalvo::write_u32(rdram, record + lf::running, 1);
        kalvo::write_f32(rdram, record + lf::window_end, 5);
        kalvo::write_f32(rdram, record + lf::clock, clock);
        kalvo::write_f32(rdram, record + lf::letterbox_aspect, aspect);
    }
    // The arguments are position then size, but the view stores the size first.
    void viewport(uint32_t v, float x, float y, float w, float h) {
        kalvo::write_f32(rdram, v + 0x2A8, w);
        kalvo::write_f32(rdram, v + 0x2AC, h);
        kalvo::write_f32(rdram, v + 0x2B0, x);
        kalvo::write_f32(rdram, v + 0x2B4, y);
    }
    // The commands appended since the list was last emptied.
    Words list() {
        Words out;
        for (uint32_t a = dl_buffer; a < read_u32(rdram, 0x800CD9B8); a += 8)
            out.push_back({read_u32(rdram, a), read_u32(rdram, a + 4)});
        // Moving the write pointer back empties the list, so the next call returns only newer
        // commands. A call whose result is ignored just discards what is there.
        kalvo::write_u32(rdram, 0x800CD9B8, dl_buffer);
        return out;
    }
    // What the cached render and combine setters append for the fill modes
    // when the cache holds neither.
    Words fill_modes() {
        call(game::gfx_invalidate_mode_cache);
        list();
        call(game::static_0_0020BC94, {19});
        call(game::func_0020B708, {25});
        Words modes = list();
        // Leaves the cache empty again, so the next draw has to append both modes and its expected
        // list must include them.
        call(game::gfx_invalidate_mode_cache);
        return modes;
    }
    // The bars are two black rectangles, the top one starting at the screen's corner. In a
    // rectangle, the first word holds the right edge shifted by 14 and the bottom edge shifted by
    // 2, the second the left and top edges likewise: 0xF65003C0 is 320 by 240. Pass empty modes
    // when an earlier draw has already set them.
    static Words bars(uint32_t top, uint32_t bottom_w0, uint32_t bottom_w1, const Words& modes) {
        Words w = {{0xE7000000, 0}, {0xE3000A01, 0}};
        w.insert(w.end(), modes.begin(), modes.end());
        w.insert(w.end(), {{0xFA00FFFF, 0x000000FF}, {top, 0}, {bottom_w0, bottom_w1}});
        return w;
    }
};

TEST_F(SequenceOverlaysTest, LetterboxBarsFollowTheAspectAndTheRamp) {
    const Words modes = fill_modes();
    ASSERT_EQ(modes.size(), 2u);
    struct Case {
        const char* name;
        float aspect, clock;
        uint32_t top, bottom_w0, bottom_w1;
    };
    // Ramp time 2, window 0 to 5.
    const Case cases[] = {
        {"4/3: bars of height 0", 4.0f / 3.0f, 1, 0xF6500000, 0xF65003C0, 0x3C0},
        {"aspect 2, half-way in", 2, -1, 0xF65000A0, 0xF65003C0, 0x320},
        {"aspect 2, in the window", 2, 2.5f, 0xF6500140, 0xF65003C0, 0x280},
        {"aspect 2, half-way out", 2, 6, 0xF65000A0, 0xF65003C0, 0x320},
        {"aspect 2, before the ramp", 2, -7, 0xF6500000, 0xF65003C0, 0x3C0},
        {"aspect 1: a negative bar is 0", 1, 1, 0xF6500000, 0xF65003C0, 0x500},
    };
    // The full bar heights fit 240 - 320 / aspect: 80 for aspect 2, 0 for 4/3. At clock -1 or 6
    // the ramp is half done, giving 40, so the top bar ends at 40 (0xA0) and the bottom one begins
    // at 200 (0x320). For aspect 1 the result is -80: the top bar is held at 0, while the bottom
    // one begins at 320, below the screen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(SequenceFile::Sequence{}, c.clock, c.aspect);
        call(game::levelflow_draw_letterbox);
        EXPECT_EQ(list(), bars(c.top, c.bottom_w0, c.bottom_w1, modes));
        // Without this the next case would find the modes cached and append fewer commands than
        // bars expects.
        call(game::gfx_invalidate_mode_cache);
    }
    // A negative screen width spans nothing.
    kalvo::write_u32(rdram, 0x800BD6A0, 0xFFFFFEC0);
    run(SequenceFile::Sequence{}, 1, 4.0f / 3.0f);
    call(game::levelflow_draw_letterbox);
    // The right edge is 0 while the bottom edge is still 240, so the rectangle has no width.
    EXPECT_EQ(list().back(), (std::pair<uint32_t, uint32_t>{0xF60003C0, 0}));
}

TEST_F(SequenceOverlaysTest, OverlayCoversEachViewInTheTracksColour) {
    const Words modes = fill_modes();
    SequenceFile::Sequence s;
    s.overlay = {{1, 0, 0, 0, -2}, {0, 0.5f, 1, 1, 2}};
    run(s, 0, 4.0f / 3.0f);
    // Two views side by side: one rectangle per viewport, the letterbox per view.
    const uint32_t second = view + 0x1000;
    viewport(view, 0, 0, 160, 240);
    viewport(second, 160, 0, 160.75f, 120.5f);
    call(game::levelflow_draw_overlays, {view});
    call(game::levelflow_draw_overlays, {second});
    // Half-way between the keys: (0.5, 0.25, 0.5) at alpha 0.5, times 255, truncated.
    Words want = {{0xE7000000, 0}, {0xE3000A01, 0}};
    want.insert(want.end(), modes.begin(), modes.end());
    want.insert(want.end(), {{0xFA00FFFF, 0x7F3F7F7F}, {0xF6280000 | (240 << 2), 0}});
    // The overlay rectangle before the bars has already set both modes, so they appear once in the
    // whole list. The bars span the full screen even when the view is half of it.
    const Words cached_bars = bars(0xF6500000, 0xF65003C0, 0x3C0, {});
    want.insert(want.end(), cached_bars.begin(), cached_bars.end());
    // The second viewport's right edge, 160 + 160.75, becomes 320 and its height of 120.5 becomes
    // 120: fractions are dropped.
    want.insert(want.end(), {{0xE7000000, 0}, {0xE3000A01, 0}, {0xFA00FFFF, 0x7F3F7F7F},
                             {0xF6000000 | (320 << 14) | (120 << 2), (160 << 14) | 0}});
    want.insert(want.end(), cached_bars.begin(), cached_bars.end());
    EXPECT_EQ(list(), want);
    EXPECT_EQ(read_f32(rdram, seq::overlay_transparency), 0.5f);

    // Alpha 0: no rectangle, but the transparency is written.
    kalvo::write_f32(rdram, record + lf::clock, -2);
    call(game::levelflow_draw_overlays, {view});
    EXPECT_EQ(list(), cached_bars);
    EXPECT_EQ(read_f32(rdram, seq::overlay_transparency), 1.0f);
}

TEST_F(SequenceOverlaysTest, TracksClampAndHoldTheirOnlyKey) {
    SequenceFile::Sequence s;
    s.overlay = {{0.25f, 0.5f, 0.75f, 0.5f, 3}};
    run(s, 0, 4.0f / 3.0f);
    for (float t : {-2.0f, 3.0f, 10.0f}) {
        SCOPED_TRACE(t);
        // The colour query takes an output address first, so its time travels as raw bits in an
        // integer argument. The alpha query takes the time as a float argument.
        call(game::levelflow_overlay_colour_at, {colour, fbits(t)});
        EXPECT_EQ(read_f32(rdram, colour), 0.25f);
        EXPECT_EQ(read_f32(rdram, colour + 4), 0.5f);
        EXPECT_EQ(read_f32(rdram, colour + 8), 0.75f);
        EXPECT_EQ(call(game::levelflow_overlay_alpha_at, {}, t).f0, 0.5f);
    }
    s.overlay = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 4}, {0, 1, 0, 0.5f, 6}};
    run(s, 0, 4.0f / 3.0f);
    // Times outside the keys hold the nearest one. Between keys the alpha is linear: time 1 is a
    // quarter of the way from 0 to 1, and time 5 is half-way from 1 to 0.5, giving 0.75.
    const std::pair<float, float> alphas[] = {{-1, 0}, {1, 0.25f}, {4, 1}, {5, 0.75f}, {9, 0.5f}};
    for (auto [t, a] : alphas) EXPECT_EQ(call(game::levelflow_overlay_alpha_at, {}, t).f0, a) << t;
    call(game::levelflow_overlay_colour_at, {colour, fbits(5.0f)});
    EXPECT_EQ(read_f32(rdram, colour), 0.5f);
    EXPECT_EQ(read_f32(rdram, colour + 4), 1.0f);

    // An empty track, or none loaded: black and transparent.
    run(SequenceFile::Sequence{}, 0, 4.0f / 3.0f);
    EXPECT_EQ(call(game::levelflow_overlay_alpha_at, {}, 1.0f).f0, 0.0f);
    kalvo::write_u32(rdram, record + lf::seq_data_ptr, 0);
    kalvo::write_f32(rdram, colour, 9);
    // The 9 written beforehand shows that black is really stored, not left over; the call also
    // returns the output address.
    EXPECT_EQ(call(game::levelflow_overlay_colour_at, {colour, fbits(1.0f)}).v0, colour);
    EXPECT_EQ(read_f32(rdram, colour), 0.0f);
}

TEST_F(SequenceOverlaysTest, WithoutASequenceOnlyAnAlwaysShownLetterbox) {
    fill_modes();
    viewport(view, 0, 0, 320, 240);
    call(game::levelflow_draw_overlays, {view});
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(call(game::levelflow_set_letterbox_always, {1}).v0, 1u);
    // The clock no longer moves: the bars keep the size it gives them.
    kalvo::write_f32(rdram, record + lf::letterbox_aspect, 2);
    kalvo::write_f32(rdram, record + lf::window_end, 5);
    kalvo::write_f32(rdram, record + lf::clock, 6);
    call(game::levelflow_draw_overlays, {view});
    const Words drawn = list();
    ASSERT_FALSE(drawn.empty());
    // Checked from the back, bottom bar last and top bar before it, so the mode commands ahead of
    // them do not matter. Clock 6 is half-way out of the window, hence bars of 40.
    EXPECT_EQ(drawn.back(), (std::pair<uint32_t, uint32_t>{0xF65003C0, 0x320}));
    EXPECT_EQ(drawn[drawn.size() - 2], (std::pair<uint32_t, uint32_t>{0xF65000A0, 0}));
    EXPECT_EQ(read_f32(rdram, seq::overlay_transparency), 0.0f);
}

}  // namespace
}  // namespace level_flow_test
