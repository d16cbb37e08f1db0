// Positional lights: the frame's boxes of the first eight lights that are on,
// the alternating halves of the light slots, the slots of each view in its eye
// space (checked against a double-precision transform) and the two box tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace lights_test {

using namespace fh_test::dl;

// Runs the positional light code in the order a frame does. light_frame_begin walks the scene
// list, builds the world boxes for the overlap tests and picks the half of the slot buffer to
// fill; light_emit_view then takes eight slots for a view and appends the commands that point at
// them. Boxes, slots, cursor and toggle are globals in guest memory, so the tests read them
// directly, and they begin a new frame after changing the list.
constexpr uint32_t k_light_list = 0x800C420C;
constexpr uint32_t k_box_count = 0x800D33C8;
// Eight boxes of 24 bytes end at 0x800D3490, where the slots begin, and 64 slots of 16 bytes end
// at the cursor word. One entry too many in either array would land in what follows it.
constexpr uint32_t k_boxes = 0x800D33D0;
constexpr uint32_t k_slots = 0x800D3490;
constexpr uint32_t k_cursor = 0x800D3890;
// Holds the first slot of the next frame's half, 0 or 32. light_frame_begin copies it to the
// cursor and stores the other value.
constexpr uint32_t k_toggle = 0x800AC8E8;
constexpr uint32_t k_view_matrix = 0x22C;

// One scene light before it is written to guest memory. The four default colour bytes all differ,
// so a change in their order shows up in the slots.
struct Light {
    int16_t x, y, z;
    bool on = true;
    float intensity = 1.0f;
    int16_t range = 100, second = 7;
    std::array<uint8_t, 4> colour = {10, 20, 30, 40};
};

class PositionalLightsTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        view = add_view(0, 0, 320, 240);
        // With the identity, eye space equals world space, and slot positions differ from the
        // light's by the sign of x and z alone.
        set_view_matrix(view, identity());
        at(k_light_list).u32(0).u32(0);
        at(k_toggle).u32(0);
    }

    void set_view_matrix(uint32_t v, const Mat& m) {
        for (uint32_t i = 0; i < 16; ++i) at(v + k_view_matrix + 4 * i).f32(static_cast<float>(m[i]));
    }
    // The scene lights in list order, in scratch.
    void set_lights(const std::vector<Light>& lights) {
        // `link` is the address of the pointer to fill in next: first the list's second word, then
        // the +4 word of each entry. The closing zero ends the chain and, with no lights, empties
        // the list.
        uint32_t link = k_light_list + 4;
        for (size_t i = 0; i < lights.size(); ++i) {
            const Light& l = lights[i];
            // Entries are 0x40 apart with their parameters in the same block. Ten lights end at
            // scratch + 0x280, well below the test box at scratch + 0x3000.
            uint32_t e = scratch + 0x40 * static_cast<uint32_t>(i), params = e + 0x20;
            at(link).u32(e);
            at(e).u32(0).u32(0).u32(params).f32(l.intensity).s16(l.x).s16(l.y).s16(l.z).s16(l.on ? 1 : 0);
            at(params).s16(l.range).s16(l.second).bytes({l.colour[0], l.colour[1], l.colour[2], l.colour[3]});
            link = e + 4;
        }
        at(link).u32(0);
    }
    std::vector<float> box(uint32_t i) const {
        std::vector<float> b;
        // Three minimum coordinates, then three maximum ones.
        for (uint32_t k = 0; k < 6; ++k) b.push_back(f(k_boxes + 24 * i + 4 * k));
        return b;
    }
    uint32_t slot(uint32_t k) const { return k_slots + 16 * k; }
    int16_t s16(uint32_t a) const { return kalvo::read_s16(rdram, a); }
    uint32_t overlaps(kalvo_func test, std::initializer_list<float> box) {
        put(scratch + 0x3000, box);
        return run(test, {scratch + 0x3000}).v0;
    }

    uint32_t view = 0;
};

TEST_F(PositionalLightsTest, AnEmptyListClearsTheLightingBitAndStillTakesEightSlots) {
    // A leftover count of 5 shows that the frame start resets it even when there are no lights.
    at(k_box_count).u32(5);
    run(game::light_frame_begin);
    EXPECT_EQ(word(k_box_count), 0u);
    EXPECT_EQ(word(k_cursor), 0u);
    run(game::light_emit_view, {view});
    run(game::light_emit_view, {view});
    EXPECT_TRUE(same_rows(frame_rows(), {geometrymode(0x80, 0), geometrymode(0x80, 0)}));
    // Both views move the cursor by eight although nothing is lit: 2 x 8 = 16.
    EXPECT_EQ(word(k_cursor), 16u);
    EXPECT_EQ(run(game::light_box_overlaps, {scratch}).v0, 0u);
}

TEST_F(PositionalLightsTest, LightsThatAreOffKeepTheirPlaceAndEmptySlotsAreMarked) {
    set_lights({{100, 200, 300}, {1, 2, 3, false}, {-50, 0, 50}});
    // The marker pattern tells written fields from untouched ones.
    for (uint32_t k = 0; k < 8; ++k) at(slot(k)).u32(0xAAAAAAAA).u32(0xAAAAAAAA).u32(0xAAAAAAAA).u32(0xAAAAAAAA);
    run(game::light_frame_begin);
    ASSERT_EQ(word(k_box_count), 2u);
    // A box is the position plus and minus the range: 100 - 100 = 0 to 100 + 100 = 200 in x. The
    // light that is off gets no box, so box 1 belongs to the third light, whose slot is still
    // number 2.
    EXPECT_EQ(box(0), (std::vector<float>{0, 100, 200, 200, 300, 400}));
    EXPECT_EQ(box(1), (std::vector<float>{-150, -100, -50, 50, 100, 150}));

    run(game::light_emit_view, {view});
    std::vector<Row> want = {geometrymode(0, 0x80)};
    // The command word grows by 0x200 per slot, so the eighth is 0xDC080C0A + 0xE00 = 0xDC081A0A.
    for (uint32_t i = 0; i < 8; ++i) want.push_back(raw(0xDC080C0A + 0x200 * i, slot(i)));
    EXPECT_TRUE(same_rows(frame_rows(), want));
    EXPECT_EQ(want[1].w0, 0xDC080C0Au);
    EXPECT_EQ(want[8].w0, 0xDC081A0Au);

    // Identity view matrix: x and z negated, colour bytes 6, 5, 4, 7 of the parameters.
    EXPECT_EQ(s16(slot(0)), -100);
    EXPECT_EQ(s16(slot(0) + 2), 200);
    EXPECT_EQ(s16(slot(0) + 4), -300);
    EXPECT_EQ(word(slot(0) + 4) & 0xFFFF, 0x1E14u);  // bytes +6, +7: 30, 20
    EXPECT_EQ(word(slot(0) + 8), 0x0A280064u);       // +8, +9 bytes 10, 40; range 100
    EXPECT_EQ(word(slot(0) + 12), 0x00077F80u);
    EXPECT_EQ(s16(slot(2)), 50);
    EXPECT_EQ(s16(slot(2) + 4), -50);
    // Slot 1 belongs to the light that is off; slots 3 to 7 have no light at all. Both kinds are
    // marked the same way.
    for (uint32_t k : {1u, 3u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(word(slot(k)), 0xAAAAAAAAu) << "only the range field of an empty slot is written";
        EXPECT_EQ(word(slot(k) + 8), 0xAAAA8000u);
    }
}

TEST_F(PositionalLightsTest, OnlyTheFirstEightLightsCount) {
    std::vector<Light> ten;
    for (int16_t i = 0; i < 10; ++i) ten.push_back({static_cast<int16_t>(1000 * i), 0, 0});
    set_lights(ten);
    run(game::light_frame_begin);
    EXPECT_EQ(word(k_box_count), 8u);
    run(game::light_emit_view, {view});
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(s16(slot(k)), -1000 * static_cast<int>(k));
    EXPECT_EQ(word(slot(8)), 0u) << "the ninth light takes no slot";
    // The light at 9000 would cover 8900 to 9100, and the one at 8000 ends at 8100, so this box
    // could be hit only if lights past the eighth were counted. The next box lies inside 6900 to
    // 7100, the eighth light's range.
    EXPECT_EQ(overlaps(game::light_box_overlaps, {8950, -10, -10, 8960, 10, 10}), 0u);
    EXPECT_EQ(overlaps(game::light_box_overlaps, {6950, -10, -10, 6960, 10, 10}), 1u);
}

TEST_F(PositionalLightsTest, ColoursScaleByIntensityKeepingTheLowEightBits) {
    set_lights({{0, 0, 0, true, 0.5f, 10, 0, {200, 200, 200, 200}}, {0, 0, 0, true, 2.0f, 10, 0, {200, 1, 2, 127}}});
    run(game::light_frame_begin);
    run(game::light_emit_view, {view});
    // 200 x 0.5 = 100, which is 0x64 in each colour byte.
    EXPECT_EQ(word(slot(0) + 4) & 0xFFFF, 0x6464u);
    EXPECT_EQ(word(slot(0) + 8) >> 16, 0x6464u);
    // 2.0 x (200, 1, 2, 127) = 400 (144), 2, 4, 254: stored as 4, 2, 144, 254.
    EXPECT_EQ(word(slot(1) + 4) & 0xFFFF, 0x0402u);
    EXPECT_EQ(word(slot(1) + 8) >> 16, 0x90FEu);
}

TEST_F(PositionalLightsTest, PositionsGoIntoEachViewsEyeSpace) {
    set_lights({{120, -40, 75}, {-300, 250, 10}});
    uint32_t other = add_view(160, 0, 160, 240);
    // The two matrices differ in axis, angle and offset, so a position put through the other
    // view's matrix would miss the expected values.
    Mat a = mul(rot_y(0.6), translation(10, 20, -500)), b = mul(rot_x(-0.3), translation(-40, 0, 80));
    set_view_matrix(view, a);
    set_view_matrix(other, b);
    // Starts with the upper half, so the slots are checked at an offset and the toggle has to go
    // back to 0.
    at(k_toggle).u32(32);
    run(game::light_frame_begin);
    EXPECT_EQ(word(k_cursor), 32u);
    EXPECT_EQ(word(k_toggle), 0u);
    run(game::light_emit_view, {view});
    run(game::light_emit_view, {other});
    EXPECT_EQ(word(k_cursor), 48u);

    const int16_t points[2][3] = {{120, -40, 75}, {-300, 250, 10}};
    const Mat* matrices[2] = {&a, &b};
    for (uint32_t v = 0; v < 2; ++v) {
        for (uint32_t l = 0; l < 2; ++l) {
            SCOPED_TRACE(testing::Message() << "view " << v << " light " << l);
            const Mat& m = *matrices[v];
            double q[3];
            // A row vector times the matrix, with the translation in elements 12 to 14.
            for (int c = 0; c < 3; ++c)
                q[c] = points[l][0] * m[c] + points[l][1] * m[4 + c] + points[l][2] * m[8 + c] + m[12 + c];
            // View 1's light 1, for example, is in slot 32 + 8 + 1 = 41.
            uint32_t s = slot(32 + 8 * v + l);
            // Slots hold whole numbers. Near an integer, the float result may truncate to a
            // different one than the double result, hence the tolerance of 1.
            EXPECT_NEAR(s16(s), -std::trunc(q[0]), 1.0);
            EXPECT_NEAR(s16(s + 2), std::trunc(q[1]), 1.0);
            EXPECT_NEAR(s16(s + 4), -std::trunc(q[2]), 1.0);
        }
    }
}

TEST_F(PositionalLightsTest, HalvesAlternateByFrameAndAFifthViewIsLeftUnlit) {
    set_lights({{0, 0, 0}});
    for (uint32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        rewind_list();
        run(game::light_frame_begin);
        // SetUp leaves the toggle at 0, so the three frames start at slots 0, 32 and 0.
        uint32_t half = frame % 2 == 0 ? 0 : 32;
        EXPECT_EQ(word(k_cursor), half);
        // Four views of eight slots use up the 32 slots of a half.
        for (uint32_t v = 0; v < 4; ++v) run(game::light_emit_view, {view});
        EXPECT_EQ(word(k_cursor), half + 32);
        // A fifth view would write into the other half (or past slot 63 over the
        // cursor word): it gets the lighting bit cleared and no slots.
        uint32_t before = dl_ptr();
        run(game::light_emit_view, {view});
        EXPECT_TRUE(same_rows(read(rdram, before, dl_ptr()), {geometrymode(0x80, 0)}));
        EXPECT_EQ(word(k_cursor), half + 32);
    }
}

TEST_F(PositionalLightsTest, TouchingBoxesDoNotOverlap) {
    set_lights({{0, 0, 0, true, 1.0f, 10}});
    run(game::light_frame_begin);  // the box from -10 to 10 on every axis
    struct Case {
        std::initializer_list<float> box;
        uint32_t overlap;
    };
    // A box that shares the face at 10 counts as apart, while one starting at 9.5 overlaps. The
    // last case is apart in y alone, so each axis is enough to separate two boxes.
    for (const Case& c : {Case{{10, -5, -5, 20, 5, 5}, 0}, Case{{-20, -5, -5, -10, 5, 5}, 0},
                          Case{{-5, 10, -5, 5, 20, 5}, 0}, Case{{-5, -5, -20, 5, 5, -10}, 0},
                          Case{{9.5f, -5, -5, 20, 5, 5}, 1}, Case{{-5, -5, -5, 5, 5, 5}, 1},
                          Case{{-5, 50, -5, 5, 60, 5}, 0}})
        EXPECT_EQ(overlaps(game::light_box_overlaps, c.box), c.overlap);
    // The flat test looks at x and z only: {min x, min z, max x, max z}.
    for (const Case& c : {Case{{10, -5, 20, 5}, 0}, Case{{-5, -20, 5, -10}, 0}, Case{{-5, 9.9f, 5, 20}, 1},
                          Case{{-30, -30, 30, 30}, 1}})
        EXPECT_EQ(overlaps(game::light_box_overlaps_flat, c.box), c.overlap);
    set_lights({});
    // The frame start rebuilds the boxes from the now empty list; after that even a box around the
    // old light hits nothing.
    run(game::light_frame_begin);
    EXPECT_EQ(overlaps(game::light_box_overlaps_flat, {-30, -30, 30, 30}), 0u);
}

TEST_F(PositionalLightsTest, ListAccessors) {
    set_lights({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(run(game::light_list_first, {k_light_list}).v0, scratch);
    // The current entry is the second argument. The result is its +4 link, which is zero after the
    // last light.
    EXPECT_EQ(run(game::light_list_next, {0, scratch}).v0, scratch + 0x40);
    EXPECT_EQ(run(game::light_list_next, {0, scratch + 0x40}).v0, 0u);
}

}  // namespace
}  // namespace camera_test
