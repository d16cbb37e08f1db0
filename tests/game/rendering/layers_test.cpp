// The view's texture layers: taken when the surface under the target wants
// their style, faded in and out, released, scrolled and placed; the draw's
// order by height.
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace layers_test {

// Drives a view's pool of four layers through guest memory: the fixture lays out a style table and
// a surface, a test asks for styles by writing a bit mask into the surface, and each update takes,
// steps or releases layers to follow it. Results are read back from the layer fields, the used and
// free lists and the pool's word of style bits. One update stands for one frame, so the number of
// calls decides how far a fade has gone.
constexpr uint32_t k_surface = 0x80580000;
constexpr uint32_t k_styles = 0x80581000;
constexpr uint32_t k_world_styles = 0x800C2A80 + 0x1758;

class LayersTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        view = add_view(0, 0, 320, 240);
        // The pool lies inside the view. Four layers of 536 bytes end at 0x860, where the head of
        // the free list sits; the head of the used list is at 0x874 and the style bits at 0x888.
        // pool4_init must run before the first update, because layers are taken from the free
        // list.
        pool = view + 0x540;
        run(game::pool4_init, {pool});
        at(view + 0x44).u32(floor_tri(1));
        surface = k_surface;
        set_styles(4);
    }
    // `count` styles: texture i + 1, speed 1, clock step 0.5, base height 10 i,
    // reference factor 2, fade rate 0.2, flags 0.
    void set_styles(uint32_t count) {
        // The world holds the table's address, then its count. Entries are 44 bytes apart, so
        // style 1 starts at k_styles + 44.
        at(k_world_styles).u32(k_styles).u32(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t s = k_styles + 44 * i;
            at(s).u16(static_cast<uint16_t>(i + 1));
            put(s + 0x08, {1.0f});
            put(s + 0x10, {0.5f, 10.0f * i});
            put(s + 0x1C, {2.0f, 0.2f});
            at(s + 0x29).u8(0);
        }
    }
    // Bit i of the mask asks for style i.
    void want(uint16_t mask) { at(k_surface + 0x56).u16(mask); }
    void update() { run(game::layer_update_view, {pool, view}); }
    uint32_t bits_word() const { return kalvo::read_u16(rdram, pool + 0x888); }
    std::vector<uint32_t> used() const {
        std::vector<uint32_t> nodes;
        // The cap of 8, above the four layers a pool holds, ends the walk if the links have become
        // a loop.
        for (uint32_t n = word(pool + 0x874); n != 0 && nodes.size() < 8; n = word(n + 4)) nodes.push_back(n);
        return nodes;
    }
    uint32_t layer(uint32_t k) const { return pool + 536 * k; }

    uint32_t view = 0, pool = 0;
};

TEST_F(LayersTest, AWantedStyleIsTakenAndSteppedInTheSameFrame) {
    set_frame_time(0.5f);
    want(0x2);
    update();
    ASSERT_EQ(used(), (std::vector<uint32_t>{layer(0)}));
    EXPECT_EQ(bits_word(), 0x2u);
    EXPECT_EQ(word(layer(0) + 0x0C), k_styles + 44);
    EXPECT_EQ(kalvo::read_u16(rdram, layer(0) + 0x10), 0x2u);
    EXPECT_EQ(word(layer(0) + 0x18), 2u) << "texture of the style's index";
    // Half a frame time gives half the fade rate: 0.2 x 0.5 = 0.1 after the first step.
    EXPECT_FLOAT_EQ(f(layer(0) + 0x208), 0.2f * 0.5f);
    EXPECT_EQ(f(layer(0) + 0x20C), 0.5f);
    // Scroll: speed x (time scale x frame time), times 1 in x and 2 in z.
    EXPECT_EQ(f(layer(0) + 0x1C), 0.5f);
    EXPECT_EQ(f(layer(0) + 0x20), 1.0f);
    EXPECT_EQ(f(layer(0) + 0x210), 10.0f);

    // Intensity stops at its maximum.
    for (int i = 0; i < 20; ++i) update();
    // From 0.1, twenty more steps of 0.1 would reach 2.1 without the limit.
    EXPECT_EQ(f(layer(0) + 0x208), 1.0f);
}

TEST_F(LayersTest, AnUnwantedLayerFadesOutAndReturnsTheFrameAfterReachingZero) {
    want(0x1);
    update();
    update();  // intensity 0.4
    want(0);
    std::vector<float> intensity;
    std::vector<size_t> in_use;
    // Intensity goes 0.4, 0.2, 0. The layer that reaches zero in the second update is still listed
    // after it, and the third update hands it back.
    for (int i = 0; i < 4; ++i) {
        update();
        intensity.push_back(f(layer(0) + 0x208));
        in_use.push_back(used().size());
    }
    EXPECT_EQ(intensity[0], 0.2f);
    EXPECT_EQ(intensity[1], 0.0f);
    EXPECT_EQ(in_use, (std::vector<size_t>{1, 1, 0, 0}));
    EXPECT_EQ(bits_word(), 0u);
    EXPECT_EQ(word(pool + 0x860), layer(0)) << "back at the head of the free list";
}

TEST_F(LayersTest, AFifthWantedStyleWaitsWithItsBitClear) {
    set_styles(5);
    want(0x1F);
    update();
    EXPECT_EQ(used().size(), 4u);
    EXPECT_EQ(bits_word(), 0xFu);
    // One layer leaves (its style unwanted, faded out): the fifth gets it.
    want(0x1E);
    // Style 0's layer stands at 0.2, so the first update brings it to zero and its release comes
    // one update later. New layers join the tail of the used list, which is why back() is the
    // fifth style's.
    for (int i = 0; i < 3; ++i) update();
    EXPECT_EQ(bits_word(), 0x1Eu);
    EXPECT_EQ(word(used().back() + 0x0C), k_styles + 44 * 4);
}

TEST_F(LayersTest, OnlySixteenStylesCanBeSwitchedOn) {
    set_styles(40);
    // A texture of 0 leaves a style out, so styles 0 to 14 are passed over although the mask asks
    // for them. Styles 16 to 39 have a texture but no bit in the 16-bit mask, which leaves style
    // 15, bit 0x8000.
    for (uint32_t i = 0; i < 40; ++i) at(k_styles + 44 * i).u16(i < 16 ? 0 : 1);
    at(k_styles + 44 * 15).u16(5);
    want(0xFFFF);
    update();
    ASSERT_EQ(used().size(), 1u);
    EXPECT_EQ(bits_word(), 0x8000u);
}

TEST_F(LayersTest, HeightsFollowTheStyleFlagsAndTheSurfaceLevel) {
    at(view + 0x138).f32(7.0f);  // the reference height
    floor_height = 3.0f;
    struct Case {
        const char* name;
        uint8_t flags;
        uint32_t surface_flags;
        float eye_y;
        uint32_t follow;
        float want;
    };
    // Style 1: base 10, factor 2. Surface level 30, depth cap 100.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 10},
        {"reference height", 1, 0, 0, 0, 7 * 2 + 10},
        {"on the floor", 2, 0, 0, 0, 10 + 3},
        {"eye below the level", 1, 1, 20, 0, 10 + (30 - 10)},
        {"below but following a target", 1, 1, 20, 1, 7 * 2 + 10},
        {"above the level", 0, 1, 40, 0, 10},
    };
    put(k_surface + 0x20, {30.0f});
    want(0x2);
    // The mask stays set, so one layer lives through all the cases and its height has to be worked
    // out afresh by each update. With the eye at 20 under level 30 the height is 30; following a
    // target brings back 7 x 2 + 10 = 24.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(k_styles + 44 + 0x29).u8(c.flags);
        at(k_surface + 0x44).u32(c.surface_flags);
        at(view + 0x270).f32(c.eye_y);
        at(view + 0x10).u32(c.follow);
        update();
        EXPECT_EQ(f(layer(0) + 0x210), c.want);
    }
}

TEST_F(LayersTest, NothingChangesWithoutAFloorOrSurface) {
    want(0x1);
    // First the floor is missing while the surface is there, then the other way round, so either
    // one alone is enough to stop a take.
    at(view + 0x44).u32(0);
    update();
    surface = 0;
    at(view + 0x44).u32(floor_tri(1));
    update();
    EXPECT_TRUE(used().empty());
}

TEST_F(LayersTest, OutOfLineStepsMatchTheUpdate) {
    want(0x1);
    update();
    uint32_t other = scratch + 0x10000;
    // The same layer stepped by layer_step (whose constants are equal here).
    for (uint32_t i = 0; i < 536; i += 4) at(other + i).u32(word(layer(0) + i));
    update();
    EXPECT_EQ(run(game::layer_step, {other, 0x1, bits(0.0f), 0, bits(0.0f), view}).v0, 0u);
    for (uint32_t off : {0x1Cu, 0x20u, 0x208u, 0x20Cu, 0x210u}) EXPECT_EQ(word(other + off), word(layer(0) + off)) << off;
    at(other + 0x208).f32(0.0f);
    // Unwanted and already at zero, the step returns 1, the state in which the update gives a
    // layer back.
    EXPECT_EQ(run(game::layer_step, {other, 0x0, bits(0.0f), 0, bits(0.0f), view}).v0, 1u);

    // Take and release as the update does; setup as it does.
    uint32_t taken = run(game::layer_take, {pool}).v0;
    // Layer 0 is still in use, so the next free one is layer 1.
    EXPECT_EQ(taken, layer(1));
    EXPECT_EQ(used().back(), taken);
    run(game::layer_setup, {taken, k_styles + 44 * 2, 0x4});
    EXPECT_EQ(word(taken + 0x18), 3u);
    run(game::layer_release, {pool, taken});
    EXPECT_EQ(word(pool + 0x860), taken);
}

TEST_F(LayersTest, ComparesNeverCallTwoLayersEqual) {
    uint32_t a = scratch, b = scratch + 0x300, pa = scratch + 0x800, pb = scratch + 0x804;
    // The compares take the addresses of layer pointers, like neighbouring entries of an array
    // being sorted.
    at(pa).u32(a).u32(b);
    const float heights[][2] = {{1, 2}, {2, 1}, {3, 3}};
    // Down puts the greater height first, so 1 before 2 gives 1. Equal heights give 1 in both
    // argument orders, which is why the reversed call below is not simply the negated value.
    const int32_t down[] = {1, -1, 1}, up[] = {-1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        put(a + 0x210, {heights[i][0]});
        put(b + 0x210, {heights[i][1]});
        EXPECT_EQ(static_cast<int32_t>(run(game::layer_compare_down, {pa, pb}).v0), down[i]);
        EXPECT_EQ(static_cast<int32_t>(run(game::layer_compare_up, {pa, pb}).v0), up[i]);
        EXPECT_EQ(static_cast<int32_t>(run(game::layer_compare_down, {pb, pa}).v0), i == 2 ? 1 : -down[i]);
    }
    // The two pointer words change places; the layers stay where they are.
    run(game::layer_swap, {pa, pb});
    EXPECT_EQ(word(pa), b);
    EXPECT_EQ(word(pb), a);
}

}  // namespace
}  // namespace camera_test
