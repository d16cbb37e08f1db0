// World drawing: the level of one view and the shared split-screen section, the
// actors, the held-back records far to near, the world objects, the target
// gauge, the depth clear, and the sort callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/game_display_list.h"
#include "world_frame_fixture.h"

namespace world_test {
namespace world_draw_test {

using fh_test::dl::called;
using fh_test::dl::raw;
using fh_test::dl::Row;
using fh_test::dl::same_rows;

// A nonzero byte here makes the level draw go through the section shared by the views. The next
// word holds that section's address, 0 until it is built.
constexpr uint32_t multiplayer_byte = 0x800CD238;
constexpr uint32_t shared_word = 0x800AB540;
constexpr uint32_t first_character_word = 0x800CBE4C;

Row pipesync() { return raw(0xE7000000, 0); }
Row two_cycle() { return raw(0xE3000A01, 0x00100000); }
// Builds the four clip rows for ratio r. The last two carry r negated in 16 bits, so 1 gives
// 0xFFFF and 2 gives 0xFFFE.
std::vector<Row> clip(uint32_t r) {
    const uint32_t n = (0u - r) & 0xFFFF;
    return {raw(0xDB040004, r), raw(0xDB04000C, r), raw(0xDB040014, n), raw(0xDB04001C, n)};
}
// Keeps the order of the parts, which matters because the rows are compared in sequence.
std::vector<Row> join(std::initializer_list<std::vector<Row>> parts) {
    std::vector<Row> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Builds cells and records in emulated memory and spells out the expected frustum rows. The
// helpers for scenery, props and the entry refer to the cell built last, so a test with several
// cells must build the one it examines at the end.
class WorldDrawTest : public WorldFrameTest {
protected:
    // A fetched cell with this plan box holding `scenery` scenery records and
    // `props` props, all zeroed.
    void cell(float min_x, float min_z, float max_x, float max_z, uint32_t scenery, uint32_t props) {
        const uint32_t data = level.fetched_cell(min_x, min_z, max_x, max_z, {}, scenery, props);
        // The records start 8 bytes into each of the two blocks.
        m_scenery = level.entry(data, 0) + 8;
        m_props = level.entry(data, 1) + 8;
        // The cell just fetched is the last one in the table of 8-byte entries at 0x127C, whose
        // count is at 0x1278.
        m_entry = word(W + 0x127C + 8 * (word(W + 0x1278) - 1));
    }
    uint32_t scenery(uint32_t k) const { return m_scenery + 144 * k; }
    uint32_t prop(uint32_t k) const { return m_props + 432 * k; }
    uint32_t entry() const { return m_entry; }
    // Places the plan box, the mask of views that may see the scenery, and the flags. In the tests
    // below flag 0x4 holds a record back for the later far-to-near pass.
    void scenery_is(uint32_t s, float min_x, float min_z, float max_x, float max_z, uint32_t mask, uint16_t flags) {
        set_box(s + 0x68, min_x, min_z, max_x, max_z);
        set_word(s + 0x84, mask);
        kalvo::write_u16(rdram, s + 0x88, flags);
    }
    // The same three values at the prop's own offsets. The flags differ from scenery: 0x2 makes a
    // prop drawable, 0x1 hides it and 0x20 holds it back.
    void prop_is(uint32_t p, float min_x, float min_z, float max_x, float max_z, uint32_t mask, uint16_t flags) {
        set_box(p + 0x14C, min_x, min_z, max_x, max_z);
        set_word(p + 0x1A8, mask);
        kalvo::write_u16(rdram, p + 0x16C, flags);
    }
    // Reads the held-back list, a count at 0xFB4 followed by the record addresses from 0xFB8.
    std::vector<uint32_t> deferred() const {
        std::vector<uint32_t> r;
        for (uint32_t i = 0; i < word(W + 0xFB4); ++i) r.push_back(word(W + 0xFB8 + 4 * i));
        return r;
    }
    // The frustum fake says no for the {view, box} pairs listed here (view 0: any).
    std::vector<std::pair<uint32_t, uint32_t>> outside_frustum;
    // The fake looks at outside_frustum when it is called, so a test may fill the list after
    // installing it. Boxes that are not listed count as inside.
    void fake_frustum() {
        neighbour("cam_box_in_frustum").then([this](uint8_t*, kalvo_context* ctx) {
            const uint32_t planes = static_cast<uint32_t>(ctx->r4), box = static_cast<uint32_t>(ctx->r5);
            bool inside = true;
            // The drawing code passes the address of the planes, 0x2D8 into the view, so a listed
            // view is compared after adding that offset.
            for (const auto& [view, b] : outside_frustum)
                if (b == box && (view == 0 || view + 0x2D8 == planes)) inside = false;
            ctx->r2 = inside ? 1 : 0;
        });
    }
    Row frustum(uint32_t view, uint32_t box) const { return called("cam_box_in_frustum", {{"planes", view + 0x2D8}, {"box", box}}); }

private:
    uint32_t m_scenery = 0, m_props = 0, m_entry = 0;
};

TEST_F(WorldDrawTest, LevelDrawsWhatTheViewSeesAndHoldsBackTheFlagged) {
    fake_frustum();
    fake_rest();
    const uint32_t v = world_view(0, 0, 100, 100, 0x1);
    // The area is half as wide as the view, which lets prop 4, at x from 60 to 62, lie in the view
    // yet outside the area.
    set_rect(area, 0, 0, 50, 100);
    // The view ends at x = 100. This cell and the next must not be marked as used, and merely
    // touching the edge does not count as overlapping.
    cell(200, 0, 210, 10, 1, 0);  // off the view
    cell(100, 0, 110, 10, 1, 0);  // touches the view's edge only
    cell(0, 0, 10, 10, 4, 6);
    scenery_is(scenery(0), 1, 1, 2, 2, 0x3, 0);
    scenery_is(scenery(1), 1, 1, 2, 2, 0x2, 0);        // other views' mask
    scenery_is(scenery(2), 1, 1, 2, 2, 0x1, 0x4);      // held back
    scenery_is(scenery(3), 100, 1, 102, 2, 0x1, 0);    // touches the view's edge
    prop_is(prop(0), 1, 1, 2, 2, 0x1, 0x2);
    prop_is(prop(1), 1, 1, 2, 2, 0x1, 0x3);            // hidden
    prop_is(prop(2), 1, 1, 2, 2, 0x1, 0x22);           // held back
    prop_is(prop(3), 1, 1, 2, 2, 0x1, 0x0);            // not drawable
    prop_is(prop(4), 60, 1, 62, 2, 0x1, 0x2);          // in the view, out of the area
    prop_is(prop(5), 1, 1, 2, 2, 0x1, 0x2);            // outside the frustum
    outside_frustum = {{0, prop(5) + 0x14C}};
    // A stale count: a single-view draw starts the held-back list afresh, so these five must not
    // survive.
    set_word(W + 0xFB4, 5);
    const uint32_t character = 0x80501500;
    set_word(first_character_word, character);
    // Flag 0x100 on the first character selects clip ratio 1 instead of 2.
    set_word(character + 0xAC0, 0x100);
    // A nonzero frame counter keeps the preloading of the first frame out of this test.
    set_word(mode_frame_counter, 3);

    call(game::world_draw_level, {W, v});
    // The frustum is asked last. Records rejected by mask, flags, box or area produce no frustum
    // row, while those that are held back, and prop 5 which fails, do produce one.
    EXPECT_TRUE(same_rows(frame_rows(),
                          join({{pipesync(), two_cycle(), called("gfx_reset_state_cache")},
                                clip(1),
                                {called("res_mark_frame_use", {{"entry", entry()}}),
                                 frustum(v, scenery(0) + 0x68),
                                 called("scenery_draw", {{"scenery", scenery(0)}, {"view", v}}),
                                 frustum(v, scenery(2) + 0x68),
                                 frustum(v, prop(0) + 0x14C),
                                 called("actor_draw_prop", {{"record", prop(0)}}),
                                 frustum(v, prop(2) + 0x14C),
                                 frustum(v, prop(5) + 0x14C),
                                 called("gfx_end_model_pass", {{"a", 0}, {"b", 1}})}})));
    EXPECT_EQ(deferred(), (std::vector<uint32_t>{scenery(2), prop(2)}));
    // The cell's entry is stored in scenery that is drawn and in scenery that is held back, but
    // not in scenery masked out for this view.
    EXPECT_EQ(word(scenery(0) + 0x24), entry());
    EXPECT_EQ(word(scenery(2) + 0x24), entry());
    EXPECT_EQ(word(scenery(1) + 0x24), 0u);
}

TEST_F(WorldDrawTest, FirstFramePreloadsSceneryAndTheClipRatioFollowsTheCharacter) {
    fake_rest();
    const uint32_t v = world_view(0, 0, 100, 100, 0x1);
    set_rect(area, 0, 0, 100, 100);
    cell(0, 0, 10, 10, 2, 0);
    // A mask of 0 puts this scenery in no view, yet its model is preloaded. Only the second one
    // goes on to the frustum test and the draw.
    scenery_is(scenery(0), 1, 1, 2, 2, 0x0, 0);
    scenery_is(scenery(1), 1, 1, 2, 2, 0x1, 0);
    // The first round has no character at all and falls back to ratio 2; the second has one with
    // flag 0x100 and uses ratio 1.
    for (uint32_t flags : {0u, 0x100u}) {
        SCOPED_TRACE(flags);
        // The command list and the recorded calls start over, so the rows compared belong to this
        // round.
        rewind_list();
        const uint32_t character = 0x80501500;
        set_word(first_character_word, flags != 0 ? character : 0);
        set_word(character + 0xAC0, 0x100);
        call(game::world_draw_level, {W, v});
        EXPECT_TRUE(same_rows(frame_rows(),
                              join({{pipesync(), two_cycle(), called("gfx_reset_state_cache")},
                                    clip(flags != 0 ? 1 : 2),
                                    {called("res_mark_frame_use", {{"entry", entry()}}),
                                     called("scenery_model_preload", {{"scenery", scenery(0)}, {"view", v}}),
                                     called("scenery_model_preload", {{"scenery", scenery(1)}, {"view", v}}),
                                     frustum(v, scenery(1) + 0x68),
                                     called("scenery_draw", {{"scenery", scenery(1)}, {"view", v}}),
                                     called("gfx_end_model_pass", {{"a", 0}, {"b", 1}})}})));
        EXPECT_EQ(word(scenery(0) + 0x24), entry()) << "preloading stores the entry too";
    }
}

TEST_F(WorldDrawTest, SplitScreenBuildsTheLevelOnceAndEveryViewCallsIt) {
    fake_frustum();
    fake_rest();
    kalvo::write_u8(rdram, multiplayer_byte, 1);
    // The views split the plan at x = 50 and have mask bits 0x1 and 0x2; together they make the
    // 0x3 stored next.
    const uint32_t v1 = world_view(0, 0, 50, 100, 0x1), v2 = world_view(50, 0, 100, 100, 0x2);
    set_word(view_masks, 0x3);
    set_rect(area, 0, 0, 1, 1);  // props are not tested against the area here
    cell(0, 0, 100, 100, 3, 2);
    scenery_is(scenery(0), 60, 1, 70, 2, 0x2, 0);   // seen by the second view only
    scenery_is(scenery(1), 1, 1, 2, 2, 0x4, 0);     // in no view's mask
    scenery_is(scenery(2), 10, 1, 20, 2, 0x1, 0x4);
    // The box from x = 10 to 60 crosses the split. The first view's frustum refuses it and the
    // second accepts, so both are asked and the prop is drawn once.
    prop_is(prop(0), 10, 1, 60, 2, 0x1, 0x2);       // both views, the first one's frustum says no
    prop_is(prop(1), 10, 1, 60, 2, 0x1, 0x3);
    outside_frustum = {{v1, prop(0) + 0x14C}};
    // The view that builds the section also empties the held-back list, so this 7 must be gone
    // afterwards.
    set_word(W + 0xFB4, 7);
    set_word(shared_word, 0);

    call(game::world_draw_level, {W, v1});
    // Commands are 8 bytes long. The list opens with a branch that jumps over the section to the
    // command after it, so the section starts 8 bytes in and runs only when called.
    const uint32_t section = dl_buffer + 8;
    const uint32_t after = dl_ptr() - 8;  // the call that closes the first view's list
    EXPECT_EQ(word(shared_word), section);
    // The section holds what either view can see, but the draw calls inside get the first view,
    // even for scenery 0 which only the second view sees. It ends with its own end command, and
    // the call to it follows directly.
    EXPECT_TRUE(same_rows(frame_rows(),
                          join({{fh_test::dl::branch_dl(after), pipesync(), two_cycle(),
                                 called("gfx_reset_state_cache")},
                                clip(3),
                                {called("res_mark_frame_use", {{"entry", entry()}}),
                                 frustum(v2, scenery(0) + 0x68),
                                 called("scenery_draw", {{"scenery", scenery(0)}, {"view", v1}}),
                                 frustum(v1, scenery(2) + 0x68),
                                 frustum(v1, prop(0) + 0x14C),
                                 frustum(v2, prop(0) + 0x14C),
                                 called("actor_draw_prop", {{"record", prop(0)}}),
                                 called("gfx_end_model_pass", {{"a", 0}, {"b", 1}}),
                                 fh_test::dl::enddl(),
                                 fh_test::dl::call_dl(section)}})));
    EXPECT_EQ(deferred(), (std::vector<uint32_t>{scenery(2)}));

    const uint32_t second = dl_ptr();
    fakes.clear_calls();
    // A different count shows whether the second view touches the list.
    set_word(W + 0xFB4, 2);
    call(game::world_draw_level, {W, v2});
    // The section address is already stored, so the second view adds one call and examines no
    // record.
    EXPECT_TRUE(same_rows(fh_test::dl::trace(rdram, second, dl_ptr(), fakes.calls()), {fh_test::dl::call_dl(section)}));
    EXPECT_EQ(word(W + 0xFB4), 2u) << "later views keep what the earlier ones held back";
}

TEST_F(WorldDrawTest, SplitScreenWithoutViewsAppendsNothing) {
    fake_rest();
    kalvo::write_u8(rdram, multiplayer_byte, 1);
    cell(0, 0, 10, 10, 1, 0);
    // No view has been set up for the split screen, so even with a cell present there is nothing
    // to build and the shared word stays 0.
    call(game::world_draw_level, {W, default_view});
    EXPECT_EQ(dl_ptr(), dl_buffer);
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(word(shared_word), 0u);
}

TEST_F(WorldDrawTest, ActorsDrawOrAreHeldBackUpToThirtyTwo) {
    fake_rest();
    const uint32_t v = world_view(0, 0, 100, 100);
    level.actors(3);
    const uint32_t a = level.actor(0), b = level.actor(1), c = level.actor(2);
    // Flag 0x4 holds an actor back. Of the three, a and c are held back and b is drawn directly.
    set_word(a + 0xF4, 0x4);
    set_word(c + 0xF4, 0x4);
    for (uint32_t x : {a, b, c}) level.add_to_list(0xC88, 0xE88, x);
    // One place is left of 32. Actor a takes index 31, and c, which comes later, finds the list
    // full and is neither stored nor drawn.
    set_word(W + 0xFB4, 31);
    call(game::world_draw_actors, {W, v});
    EXPECT_TRUE(same_rows(frame_rows(), join({{called("gfx_reset_state_cache")},
                                              clip(3),
                                              {called("actor_draw_model", {{"actor", b}, {"view", v}}),
                                               called("gfx_end_model_pass", {{"a", 0}, {"b", 1}})}})));
    EXPECT_EQ(word(W + 0xFB4), 32u) << "the 33rd is dropped";
    EXPECT_EQ(word(W + 0xFB8 + 4 * 31), a);
}

TEST_F(WorldDrawTest, HeldBackRecordsDrawFarToNear) {
    neighbour("cam_get_position").then([](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t out = static_cast<uint32_t>(ctx->r4);
        kalvo::write_f32(rdram, out, 2.0f);
        kalvo::write_f32(rdram, out + 4, 4.0f);
        kalvo::write_f32(rdram, out + 8, -6.0f);
    });
    fake_rest();
    const uint32_t v = world_view(0, 0, 100, 100);
    // This factor scales the camera position: (2, 4, -6) times 0.5 gives the eye values below.
    set_f32(0x800A743C, 0.5f);
    const std::array<float, 3> eye{1.0f, 2.0f, -3.0f};  // k times the camera position
    // The records mix classes so that the expected order cannot come from grouping by class. The
    // squared keys are 26, 454, 3634 and, for the last record, 9, so the draw order is class 3, 1,
    // 0, 1.
    struct Record {
        uint8_t draw_class;
        std::array<float, 3> at;  // position (classes 1, 3) or box min = max / 2 ... (class 0)
    } records[] = {
        {0, {1, 1, 1}},     // box (1,1,1)-(1,1,1): v = 2 + eye
        {1, {10, 0, 0}},    // v = 20 + eye
        {3, {-30, 5, 0}},
        {2, {500, 0, 0}},   // never drawn, whatever its position
        {7, {0, 0, 0}},
        {1, {0, 0, 0.5f}},
    };
    std::vector<uint32_t> addresses;
    std::vector<std::pair<double, uint32_t>> keyed;
    for (const Record& r : records) {
        const uint32_t a = level.alloc(0x100);
        kalvo::write_u8(rdram, a, r.draw_class);
        double sq = 0;
        for (uint32_t j = 0; j < 3; ++j) {
            if (r.draw_class == 0) {
                // Both corners get the same point, so their sum is twice the position, and the
                // same key formula serves for boxes and for plain positions.
                set_f32(a + 0x68 + 4 * j, r.at[j]);
                set_f32(a + 0x74 + 4 * j, r.at[j]);
            } else {
                set_f32(a + 4 + 4 * j, r.at[j]);
            }
            // Twice the position plus the scaled eye, for one axis. For the record at (10, 0, 0)
            // this gives 21, 2 and -3, so the key is 441 + 4 + 9 = 454.
            const double d = 2.0 * r.at[j] + eye[j];
            sq += d * d;
        }
        // Classes 2 and 7 are put into the held-back list below but get no key here, since no draw
        // is expected for them.
        if (r.draw_class == 0 || r.draw_class == 1 || r.draw_class == 3) keyed.push_back({sq, a});
        addresses.push_back(a);
        level.add_to_list(0xFB8, 0xFB4, a);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    call(game::world_draw_actor_layers, {W, v});

    // The drawing code chooses where the position is written, so the expected row takes that
    // address from the recorded call.
    const auto positions = fakes.calls_of("cam_get_position");
    ASSERT_EQ(positions.size(), 1u);
    std::vector<Row> want = {called("cam_get_position", {{"out", positions[0].a[0]}, {"view", v}}),
                             called("gfx_reset_state_cache")};
    // The class selects the routine: 0 is scenery, 1 an actor and 3 a prop.
    for (const auto& [key, a] : keyed) {
        switch (kalvo::read_u8(rdram, a)) {
            case 0: want.push_back(called("scenery_draw", {{"scenery", a}, {"view", v}})); break;
            case 1: want.push_back(called("actor_draw_model", {{"actor", a}, {"view", v}})); break;
            default: want.push_back(called("actor_draw_prop", {{"record", a}})); break;
        }
    }
    want.push_back(called("gfx_end_model_pass", {{"a", 1}, {"b", 0}}));
    EXPECT_TRUE(same_rows(frame_rows(), want));

    // With a count of 0 the function returns before it even asks for the camera position.
    rewind_list();
    set_word(W + 0xFB4, 0);
    call(game::world_draw_actor_layers, {W, v});
    EXPECT_TRUE(fakes.calls().empty()) << "nothing held back, nothing done";
}

TEST_F(WorldDrawTest, SortCallbacksCompareKeysAndNeverAnswerZero) {
    // Each sort element is 8 bytes, a word followed by its float key.
    const uint32_t a = scratch, b = scratch + 8;
    auto keys = [&](float ka, float kb) {
        level.set_u32(a, 0xAAAA);
        set_f32(a + 4, ka);
        level.set_u32(b, 0xBBBB);
        set_f32(b + 4, kb);
    };
    const struct {
        float a, b;
        int32_t descending, ascending;
    } cases[] = {{2, 1, -1, 1}, {1, 2, 1, -1}, {1, 1, 1, 1}};
    for (const auto& c : cases) {
        keys(c.a, c.b);
        EXPECT_EQ(static_cast<int32_t>(call_at(0x002C1F10, {a, b}).v0), c.descending) << c.a << " " << c.b;
        EXPECT_EQ(static_cast<int32_t>(call_at(0x002C1F20, {a, b}).v0), c.ascending) << c.a << " " << c.b;
    }
    keys(1, 2);
    // The swap must exchange the word together with its key; otherwise records would end up sorted
    // under the wrong keys.
    call_at(0x002C1F00, {a, b});
    EXPECT_EQ(word(a), 0xBBBBu);
    EXPECT_EQ(f32(a + 4), 2.0f);
    EXPECT_EQ(word(b), 0xAAAAu);
    EXPECT_EQ(f32(b + 4), 1.0f);
}

TEST_F(WorldDrawTest, SceneDrawsTheWorldObjects) {
    fake_rest();
    const uint32_t v = world_view(0, 0, 100, 100);
    call(game::world_draw_scene, {W, v});
    // Here the clip rows come before the state cache reset, the reverse of the level and actor
    // draws.
    EXPECT_TRUE(same_rows(frame_rows(), join({clip(2),
                                              {called("gfx_reset_state_cache"),
                                               called("obj_draw_all", {{"objects", W + 0x167C}, {"view", v}}),
                                               called("gfx_end_model_pass", {{"a", 0}, {"b", 0}})}})));
}

// ---- the target gauge ---------------------------------------------------------------------

class GaugeTest : public WorldDrawTest {
protected:
    // In the gauge, offset 8 holds the ratio of targets left, 0xC the x position and 0x10 the y
    // position.
    static constexpr uint32_t gauge = W + 0x1894;
    static constexpr uint32_t character = 0x80501500;
    void SetUp() override {
        WorldDrawTest::SetUp();
        neighbour("char_find_by_camera").returns(character);
        fake_rest();
        view = world_view(0, 0, 100, 100);
        // The position is scaled by the view's two factors: x is 100 * 2.0 = 200 and y is 50 * 1.5
        // = 75, as the sprite rows expect.
        set_f32(view + 0xB0, 2.0f);
        set_f32(view + 0xB4, 1.5f);
        level.set_f32(gauge + 0xC, 100.0f);
        level.set_f32(gauge + 0x10, 50.0f);
        set_f32(0x800A75C0, 1.0f);
        set_f32(0x800A742C, 255.0f);
        set_f32(0x800A7430, 10.0f);
        level.actors(3);
        // Type 7300 is counted and type 100 is not. Target 0 has done 1 of 4 and contributes its
        // full total of 4, while target 1 has done 2 of 2 and contributes nothing, so 4 are left.
        target(0, 7300, 4, 1);
        target(1, 7300, 2, 2);
        target(2, 100, 9, 0);
        // The initial number of targets. With 4 left the ratio becomes 4 / 8 = 0.5.
        level.set_word(0x188C, 8);
    }
    // Sets the actor's type and its total and done counts; the done count is scaled by the word at
    // 0x800A75C0 before it is compared with the total.
    void target(uint32_t i, uint16_t type, uint16_t total, uint16_t done) {
        const uint32_t a = level.actor(i);
        kalvo::write_u16(rdram, a + 0xD8, type);
        kalvo::write_u16(rdram, a + 0x16C, total);
        kalvo::write_u16(rdram, a + 0x16E, done);
    }
    uint32_t view = 0;
};

TEST_F(GaugeTest, DrawsTheBlinkingFrameAndTheBarOfTargetsLeft) {
    // Brightness 200 moves a fifth of the way to its target 255, which gives 211, or 0xD3. That is
    // the green and blue of the first colour below.
    set_f32(0x800AB65C, 200.0f);
    set_f32(0x800AB658, 255.0f);
    // Half a frame is left on the blink timer, so a frame of length 1.0 runs it out in the first
    // call.
    set_f32(0x800AB654, 0.5f);
    call(game::hud_draw_gauge, {W, view});
    EXPECT_EQ(word(W + 0x1890), 4u);
    EXPECT_EQ(f32(gauge + 8), 0.5f);
    EXPECT_EQ(word(0x800AB650), 1u) << "the blink toggles when its timer runs out";
    EXPECT_EQ(f32(0x800AB654), 10.0f);
    EXPECT_EQ(f32(0x800AB65C), 211.0f) << "a fifth of the way to the target";
    EXPECT_TRUE(same_rows(frame_rows(), {called("sprite_begin", {{"alpha", 255}}),
                                         fh_test::dl::setenvcolor(0xFFD3D3FF),
                                         called("sprite_draw", {{"image", 953},
                                                                {"flag", 1},
                                                                {"x", 200},
                                                                {"y", 75},
                                                                {"scale_x", fbits(2.0f)},
                                                                {"scale_y", fbits(1.5f)},
                                                                {"last", 0}}),
                                         fh_test::dl::setenvcolor(0xFFFFFFFF),
                                         called("sprite_draw_scaled", {{"image", 952},
                                                                       {"flag", 0},
                                                                       {"x", 200},
                                                                       {"y", 75},
                                                                       {"scale", fbits(0.5f)},
                                                                       {"last", 1}})}));
    EXPECT_TRUE(fakes.calls_of("player_set_state").empty());

    rewind_list();
    call(game::hud_draw_gauge, {W, view});
    EXPECT_EQ(word(0x800AB650), 1u) << "the blink holds until its timer runs out again";
}

TEST_F(GaugeTest, BrightnessPulsesAndTheVoiceCueResetsIt) {
    set_f32(0x800AB65C, 50.0f);
    set_f32(0x800AB658, 50.0f);
    // A nonzero word requests the voice cue. The draw passes on the ratio 0.5, clears the request
    // and sets the brightness target to 0.
    set_word(0x800AF398, 1);
    call(game::hud_draw_gauge, {W, view});
    const auto cues = fakes.calls_of("cue_voice_event_141_142");
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].f12, 0.5f);
    EXPECT_EQ(word(0x800AF398), 0u);
    // From 50 toward 0 by a fifth is 40. That is below 64, so the target then returns to 255
    // within the same call.
    EXPECT_EQ(f32(0x800AB65C), 40.0f) << "toward the cleared target";
    EXPECT_EQ(f32(0x800AB658), 255.0f) << "below 64 the target jumps back up";

    // The limit itself is not below 64, so brightness and target stay where they are.
    set_f32(0x800AB65C, 64.0f);
    set_f32(0x800AB658, 64.0f);
    call(game::hud_draw_gauge, {W, view});
    EXPECT_EQ(f32(0x800AB658), 64.0f);

    // A brightness no word holds converts through the runtime's checked conversion
    // (low byte 0), so the target jumps back as for any dark gauge.
    for (float huge : {1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        rewind_list();
        set_f32(0x800AB65C, huge);
        set_f32(0x800AB658, huge);
        call(game::hud_draw_gauge, {W, view});
        // Row 0 is the sprite start and row 1 the gauge colour, whose green and blue come from the
        // converted low byte, 0.
        EXPECT_EQ(frame_rows().at(1), fh_test::dl::setenvcolor(0xFF0000FF));
        EXPECT_EQ(f32(0x800AB658), 255.0f);
    }
}

TEST_F(GaugeTest, TargetsDoneTellThePlayerOnce) {
    target(0, 7300, 4, 4);
    // The done counts become 6 of 4 and 3 of 2, so a scaled count beyond its total also counts as
    // finished.
    set_f32(0x800A75C0, 1.5f);  // every scaled done count reaches its total: none left
    call(game::hud_draw_gauge, {W, view});
    // The second call finds the word at 0x800AB538 already 1, and so must not set the player's
    // state again.
    call(game::hud_draw_gauge, {W, view});
    EXPECT_EQ(word(W + 0x1890), 0u);
    EXPECT_EQ(word(0x800AB538), 1u);
    const auto states = fakes.calls_of("player_set_state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].a[0], character);
    EXPECT_EQ(states[0].a[1], character);
    EXPECT_EQ(states[0].a[2], 15u);
    EXPECT_EQ(fakes.calls_of("char_find_by_camera")[0].a[0], view);
}

TEST_F(GaugeTest, NoInitialTargetsGiveAnEmptyGaugeAndHugePositionsStayDefined) {
    // A zero initial count would be the divisor of the ratio; the gauge must show 0 instead.
    level.set_word(0x188C, 0);
    level.set_f32(gauge + 0xC, 1e30f);
    call(game::hud_draw_gauge, {W, view});
    EXPECT_EQ(f32(gauge + 8), 0.0f);
    const auto bars = fakes.calls_of("sprite_draw_scaled");
    ASSERT_EQ(bars.size(), 1u);
    // The first four arguments travel in registers, so the scale is the first one on the stack, 16
    // bytes above the stack pointer.
    EXPECT_EQ(kalvo::read_u32(rdram, bars[0].sp + 16), 0u) << "ratio 0";
    EXPECT_EQ(bars[0].a[2], 0x80000000u) << "the runtime's checked conversion";

    set_f32(0x800A75C4, 12.0f);
    set_f32(0x800A75C8, 34.0f);
    level.set_f32(gauge + 8, 7.0f);
    // The reset loads the position from the two default words and works out the ratio again, so
    // the 7.0 stored above must vanish. While the initial count is still 0 the result is 0.
    call(game::world_gauge_reset, {W, gauge});
    EXPECT_EQ(f32(gauge + 0xC), 12.0f);
    EXPECT_EQ(f32(gauge + 0x10), 34.0f);
    EXPECT_EQ(f32(gauge + 8), 0.0f);
    level.set_word(0x188C, 8);
    call(game::world_gauge_reset, {W, gauge});
    // The 4 targets left over the restored initial count of 8.
    EXPECT_EQ(f32(gauge + 8), 0.5f);
}

// ---- the depth clear ------------------------------------------------------------------------

TEST_F(WorldDrawTest, DepthClearFillsTheDepthBufferAndRestoresTheColourImage) {
    // The second set has bits above the low ten, which must be masked off: 0x400 + 5 becomes 5 and
    // 0xFFF becomes 0x3FF.
    for (const auto& [ulx, lrx, uly, lry] : {std::array<uint32_t, 4>{0, 319, 0, 239},
                                              std::array<uint32_t, 4>{0x400 + 5, 0x400 + 300, 0x800 + 7, 0xFFF}}) {
        SCOPED_TRACE(lrx);
        rewind_list();
        // Invalid cache values force the render mode command to be written, which the count of 11
        // rows relies on.
        set_mode_caches(-1, -1);
        call(game::gfx_fill_rect_direct, {game_state, ulx, lrx, uly, lry});
        const auto rows = frame_rows();
        ASSERT_EQ(rows.size(), 11u) << same_rows(rows, {}).message();
        EXPECT_EQ(render_mode_cache(), 20);
        EXPECT_EQ(rows[1].w0 >> 24, 0xE2u) << "render mode 20";
        std::vector<Row> got(rows.begin(), rows.end());
        // Only the top byte of the render mode row was checked above, so the row is dropped before
        // the other ten are compared exactly.
        got.erase(got.begin() + 1);
        const uint32_t m = 0x3FF;
        // The colour image points at the depth buffer while the rectangle is filled, then goes
        // back to the colour buffer, so later drawing lands in the picture again. Coordinates are
        // packed with x from bit 14 and y from bit 2: corner 319, 239 gives 0x4FC3BC in the low
        // bits of the first word.
        EXPECT_TRUE(same_rows(got, {pipesync(), raw(0xFF10013F, depth_buffer), pipesync(),
                                    raw(0xE3000A01, 0x00300000), raw(0xF7000000, 0xFFFCFFFC),
                                    raw(0xF6000000 | (lrx & m) << 14 | (lry & m) << 2, (ulx & m) << 14 | (uly & m) << 2),
                                    pipesync(), raw(0xFF10013F, colour_buffer), pipesync(), two_cycle()}));
    }
}

}  // namespace
}  // namespace world_test
