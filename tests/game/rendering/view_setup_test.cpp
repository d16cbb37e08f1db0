// A camera view's set-up commands and its scene passes. The view set-up is read
// back through the display-list reader with the lights, the sky panorama, the
// texture cache and the render-mode setter as recording fakes; the scene's passes
// are all fakes, so their order is the call log. Maths are real: the sky
// projection is checked against the same product in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace camera_test {
namespace view_setup_test {

using namespace fh_test::dl;

// Switches the tests write to steer the drawing: bit 0x40 of the options word brings the far-depth
// rectangle, and a nonzero multiplayer byte drops the layer pass. The memory-expansion word is set
// where dither 0x40 is expected. The last two addresses are only compared with the arguments the
// fakes receive.
constexpr uint32_t k_game_options = 0x800CD220;
constexpr uint32_t k_mem_expansion = 0x800BD6A8;
constexpr uint32_t k_multiplayer = 0x800CD238;
constexpr uint32_t k_char_pool = 0x800CBE48;
constexpr uint32_t k_fx_system = 0x800C4918;

// camera_view fields.
constexpr uint32_t k_perspective_norm = 0x54;
constexpr uint32_t k_view_matrix = 0x22C;
// Viewports, projections, look-at pairs and sky projections have one copy per display-list parity,
// spaced 16, 64, 32 and 64 bytes apart. The two projections therefore fill 0x358 to 0x3D8, exactly
// where the look-at pairs begin.
constexpr uint32_t k_viewports = 0x2B8;
constexpr uint32_t k_projection = 0x358;
constexpr uint32_t k_look_at = 0x3D8;
constexpr uint32_t k_fog_colour = 0x4E8;
constexpr uint32_t k_fog_start = 0x504;
constexpr uint32_t k_layer_pool = 0x540;
constexpr uint32_t k_sky = 0xDE8;
constexpr uint32_t k_sky_weight = 0xE68;
constexpr uint32_t k_sky_projection = 0xE70;

// Game data of the set-up: viewport half-size factor K1, quarter pixels K2, the
// sky projection's near, far and scale.
constexpr float k1 = 0.25f, k2 = 4.0f, sky_near = 10.0f, sky_far = 2000.0f, sky_scale = 0.5f;

// Runs cam_emit_view on a small view or on the default view and compares the emitted commands and
// the fake calls, as one sequence, with the rows built by expected().
class ViewSetupTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The five floats are consecutive in memory, so the order of this list matters. The same
        // constants feed the expected values, which keeps both sides in step when a number is
        // changed.
        put(0x800A952C, {k1, k2, sky_near, sky_far, sky_scale});
        fakes.fake("tex_invalidate_cache");
        fakes.fake("static_0_0020BC94").args({"render"});
        fakes.fake("light_emit_view").args({"view"});
        fakes.fake("sky_draw_panorama").args({"sky"});
        view = add_view(0, 0, 160, 120);
        at(view + k_perspective_norm).u16(0x1234);
        // These channels show the cut to five bits: 0xFF, 0x80 and 0x07 become 0xF8, 0x80 and 0x00
        // in the fog colour. The fourth byte, 0x40, must not show up there, since the expected
        // alpha is 0xFF.
        at(view + k_fog_colour).bytes({0xFF, 0x80, 0x07, 0x40});
        at(view + k_fog_start).u32(998);
        // Differs from the other view's 0x1234, so a normaliser taken from the wrong view fails
        // the comparison.
        at(default_view + k_perspective_norm).u16(0x0BCD);
    }

    void emit(uint32_t v) { run(game::cam_emit_view, {v}); }

    // The u16 perspective normaliser guPerspectiveF gives the sky projection.
    uint16_t sky_normaliser() {
        // The real function writes both a matrix and the normaliser into scratch memory; only the
        // normaliser is read back. Floats are passed as raw bits because the arguments are 32-bit
        // words.
        constexpr uint32_t m = scratch + 0x1000, norm = scratch + 0x1100;
        run(game::guPerspectiveF, {m, norm, bits(45.0f), bits(320.0f / 240.0f), bits(sky_near), bits(sky_far),
                                   bits(sky_scale)});
        return kalvo::read_u16(rdram, norm);
    }

    // What varies between the cases. The defaults describe the view made in SetUp at parity 0, so
    // a test overrides only what it changes; a change to the rectangle, fog start or fog colour
    // there must be repeated here.
    struct Expect {
        uint32_t view;
        bool background = false, sky = false, lights = false;
        uint32_t parity = 0;
        double scissor[4] = {0, 0, 160, 120};
        uint32_t fog_word = 0xFA000700, fog_colour = 0xF88000FF, fill = 0xFC01FC01;
        double fill_rect[4] = {0, 0, 160, 120};
        uint32_t dither = 0;
    };
    // Builds the full command sequence in emission order. Commands and calls to fakes share one
    // list, so a fake called at the wrong point between two commands also fails.
    std::vector<Row> expected(const Expect& e) {
        uint32_t v = e.view, p = e.parity;
        std::vector<Row> rows = {pipesync(),
                                 call_dl(0x800B1000),
                                 geometrymode(0, 0x00800000),
                                 call_dl(0x800B1030),
                                 viewport(v + k_viewports + 16 * p),
                                 scissor(e.scissor[0], e.scissor[1], e.scissor[2], e.scissor[3]),
                                 called("tex_invalidate_cache")};
        // The fill colour is a 16-bit pixel written twice in one word: red 31, green 16, blue 0
        // and alpha 1 pack to 0xFC01, giving 0xFC01FC01.
        if (e.background) {
            for (const Row& r :
                 {pipesync(), cycle_type(cycle_fill), setcombine(0xFCFFFFFF, 0xFFFE793C),
                  called("static_0_0020BC94", {{"render", 20}}), geometrymode(0, 0x00010000),
                  raw(0xDB080000, e.fog_word), raw(0xF8000000, e.fog_colour),
                  setcimg(0, 2, screen_width, colour_buffer), raw(0xF7000000, e.fill),
                  fillrect(e.fill_rect[0], e.fill_rect[1], e.fill_rect[2], e.fill_rect[3])})
                rows.push_back(r);
        }
        // The panorama needs its own projection and normaliser loaded before it is drawn. The
        // parity picks the matrix copy, but the sky record itself has a single address.
        if (e.sky) {
            rows.push_back(raw(0xDA380007, v + k_sky_projection + 64 * p));
            rows.push_back(raw(0xDB0E0000, sky_normaliser()));
            rows.push_back(called("sky_draw_panorama", {{"sky", v + k_sky}}));
        }
        // These rows are expected for every kind of view. Coming after the sky, they put the
        // view's own projection and normaliser back in force. Shifting the word by 16 takes the
        // u16 at the field's address, as console memory is big-endian.
        uint32_t look_at = v + k_look_at + 32 * p;
        for (const Row& r : {raw(0xDA380007, v + k_projection + 64 * p), raw(0xDB0E0000, word(v + k_perspective_norm) >> 16),
                             raw(0xDC08000A, look_at), raw(0xDC08030A, look_at + 16), pipesync(),
                             cycle_type(cycle_2), raw(0xE3001801, e.dither), raw(0xE3001A01, 0x10)})
            rows.push_back(r);
        if (e.lights) rows.push_back(called("light_emit_view", {{"view", v}}));
        rows.push_back(pipesync());
        return rows;
    }

    uint32_t view = 0;
};

// The default view gets neither background nor sky nor lights, even with a sky weight of 1. A
// disabled view loses background and sky but keeps its lights.
TEST_F(ViewSetupTest, EachKindOfViewGetsItsCommands) {
    struct Case {
        const char* what;
        bool default_view, enabled;
        float sky_weight;
    };
    for (const Case& c : {Case{"default view", true, true, 1.0f}, Case{"enabled, no sky", false, true, 0.0f},
                          Case{"enabled with sky", false, true, 0.5f}, Case{"disabled", false, false, 1.0f}}) {
        SCOPED_TRACE(c.what);
        // The expected rows describe a single emission, so each case starts from a rewound list.
        rewind_list();
        uint32_t v = c.default_view ? default_view : view;
        set_enabled(v, c.enabled);
        at(v + k_sky_weight).f32(c.sky_weight);
        emit(v);
        Expect e{v};
        if (c.default_view) {
            e.scissor[2] = 319;
            e.scissor[3] = 239;
        }
        e.background = !c.default_view && c.enabled;
        // A sky needs an enabled view other than the default one and a nonzero weight; 0.5 serves
        // as well as 1.
        e.sky = e.background && c.sky_weight != 0.0f;
        e.lights = !c.default_view;
        EXPECT_TRUE(same_rows(frame_rows(), expected(e)));
    }
}

// The fog word fits 128000 / (1000 - start) in the upper half and (500 - start) x 256 / (1000 -
// start) in the lower. For 998 that is 64000 = 0xFA00 and -63744 = 0x0700 in 16 bits; for 0 both
// are 128 = 0x0080.
TEST_F(ViewSetupTest, FogWordsAndTheDividingByZeroStart) {
    struct Case {
        uint32_t start;
        uint8_t r, g, b;
        uint32_t fog_word, fog_colour, fill;
    };
    for (const Case& c : {Case{998, 0xFF, 0x80, 0x07, 0xFA000700, 0xF88000FF, 0xFC01FC01},
                          Case{0, 0x08, 0x10, 0x20, 0x00800080, 0x081020FF, 0x08890889},
                          // 1000 divides by 1: 128000 and -128000 in their 16-bit fields.
                          Case{1000, 0x00, 0x00, 0x00, 0xF4000C00, 0x000000FF, 0x00010001}}) {
        SCOPED_TRACE(c.start);
        rewind_list();
        at(view + k_fog_start).u32(c.start);
        // Only three bytes are written, so the fourth keeps its 0x40 from SetUp. For 8, 16, 32 the
        // five-bit channels are 1, 2, 4, which pack with alpha 1 to 0x0889.
        at(view + k_fog_colour).bytes({c.r, c.g, c.b});
        emit(view);
        Expect e{view};
        e.background = e.lights = true;
        e.fog_word = c.fog_word;
        e.fog_colour = c.fog_colour;
        e.fill = c.fill;
        EXPECT_TRUE(same_rows(frame_rows(), expected(e)));
    }
}

TEST_F(ViewSetupTest, ARectanglePastTheScreenIsClampedButTheViewportIsNot) {
    // The rectangle spans -10.5 to 329.5 and -3.25 to 247.25, so it passes the screen on all four
    // sides and each edge has to be clamped: to 0 at the left and top, to 319 and 239 at the right
    // and bottom.
    const float x = -10.5f, y = -3.25f, w = 340.0f, h = 250.5f;
    set_view_rect(view, x, y, w, h);
    set_dl_parity(1);
    at(k_mem_expansion).u32(1);
    emit(view);
    Expect e{view};
    e.background = e.lights = true;
    e.parity = 1;
    e.dither = 0x40;
    e.scissor[0] = e.scissor[1] = e.fill_rect[0] = e.fill_rect[1] = 0;
    e.scissor[2] = e.fill_rect[2] = 319;
    e.scissor[3] = e.fill_rect[3] = 239;
    EXPECT_TRUE(same_rows(frame_rows(), expected(e)));

    uint32_t vp = view + k_viewports + 16;
    auto half = [this](uint32_t at) { return kalvo::read_s16(rdram, at); };
    // Worked through: the scales are 680 and 501, and the centre is (-10.5 + 170) x 4 = 638 by
    // (-3.25 + 125.25) x 4 = 488. Clamped edges would give other numbers, so the unclamped
    // rectangle must be the source.
    double sx = std::trunc(2.0 * w), sy = std::trunc(2.0 * h);
    EXPECT_EQ(half(vp + 0), sx);
    EXPECT_EQ(half(vp + 2), sy);
    EXPECT_EQ(half(vp + 8), std::trunc((x + k1 * sx) * k2));
    EXPECT_EQ(half(vp + 10), std::trunc((y + k1 * sy) * k2));
    EXPECT_EQ(half(view + k_viewports + 0), 0) << "the other half is left alone";
}

TEST_F(ViewSetupTest, TheSkyProjectionIsTheViewTimesAMirroredPerspective) {
    // The product is in row-vector order: view first, then perspective, then mirror. The doubles
    // stay as the reference while the console receives them rounded to float.
    Mat v = mul(rot_y(0.7), translation(30, -20, 500));
    for (uint32_t i = 0; i < 16; ++i) at(view + k_view_matrix + 4 * i).f32(static_cast<float>(v[i]));
    at(view + k_sky_weight).f32(1.0f);
    set_dl_parity(1);
    emit(view);

    double f = 1.0 / std::tan(45.0 * pi / 360.0), aspect = 320.0 / 240.0, s = sky_scale;
    Mat p = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (sky_near + sky_far) / (sky_near - sky_far), -1,
             0, 0, 2 * sky_near * sky_far / (sky_near - sky_far), 0};
    // guPerspectiveF multiplies the whole matrix by its scale, so the reference does too. The
    // mirror then negates x and applies the same 0.5 to y and z once more.
    for (double& m : p) m *= s;
    Mat mirror = {-1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
    Mat want = mul(mul(v, p), mirror);
    // Parity 1 was set, so the result is in the second copy, 64 bytes on. The tolerance leaves
    // room for float and fixed-point rounding.
    EXPECT_LT(max_diff(fixed_mat(view + k_sky_projection + 64), want), 1e-3);
}

// Replaces each pass with a fake that logs its arguments, so scene_draw_view is tested for order,
// conditions and arguments alone.
class SceneDrawTest : public fh_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        for (const char* pass : {"world_draw_level", "world_draw_actors", "world_draw_actor_layers", "world_draw_scene"})
            fakes.fake(pass).args({"world", "view"});
        for (const char* pass : {"char_pool_draw_views", "char_pool_draw_bodies", "char_pool_draw_weapons"})
            fakes.fake(pass).args({"pool", "view"});
        fakes.fake("fx_draw_records").args({"pool", "view"});
        fakes.fake("layer_draw_all").args({"layers", "view"});
        fakes.fake("fx_draw_all").args({"fx", "view"});
        // The lambda reads the member at call time, so a case changes the answer just by assigning
        // window.
        fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) { ctx->r2 = window; });
        fakes.fake("static_0_0020BC94").args({"render"});
        view = add_view(10.75f, 20.5f, 150.0f, 100.25f);
    }
    uint32_t view = 0, window = 0;
};

TEST_F(SceneDrawTest, PassesRunInTheirFixedOrder) {
    struct Case {
        const char* what;
        uint32_t mode;
        bool multiplayer;
        uint32_t window;
        bool far_rect;
    };
    for (const Case& c : {Case{"single player", 13, false, 0, false}, Case{"another mode", 5, false, 0, false},
                          Case{"multiplayer", 13, true, 0, false}, Case{"sequence window", 13, false, 1, false},
                          Case{"far-depth rectangle", 7, false, 0, true}}) {
        SCOPED_TRACE(c.what);
        rewind_list();
        set_game_mode(c.mode);
        at(k_multiplayer).u8(c.multiplayer ? 1 : 0);
        // Bit 0 is set in both values, which leaves bit 0x40 as the only difference and so the one
        // that asks for the rectangle.
        at(k_game_options).u32(c.far_rect ? 0x41 : 0x01);
        window = c.window;
        call(game::scene_draw_view, {view, world_record});

        std::vector<Row> want = {called("world_draw_level", {{"world", world_record}, {"view", view}}),
                                 called("levelflow_in_window")};
        // Three separate conditions: the views depend on the window alone, the bodies on mode 13
        // alone, and the weapons further down on both. In the sequence window case the bodies are
        // thus still drawn.
        if (c.window == 0) want.push_back(called("char_pool_draw_views", {{"pool", k_char_pool}, {"view", view}}));
        if (c.mode == 13) want.push_back(called("char_pool_draw_bodies", {{"pool", k_char_pool}, {"view", view}}));
        want.push_back(called("world_draw_actors", {{"world", world_record}, {"view", view}}));
        want.push_back(called("world_draw_actor_layers", {{"world", world_record}, {"view", view}}));
        want.push_back(called("fx_draw_records", {{"pool", world_record + 0x16EC}, {"view", view}}));
        if (!c.multiplayer) want.push_back(called("layer_draw_all", {{"layers", view + k_layer_pool}, {"view", view}}));
        want.push_back(called("world_draw_scene", {{"world", world_record}, {"view", view}}));
        want.push_back(called("fx_draw_all", {{"fx", k_fx_system}, {"view", view}}));
        // The window is asked a second time before the weapons, and also in modes 5 and 7, where
        // no weapons follow. Testing the mode first would drop this call and fail those cases.
        want.push_back(called("levelflow_in_window"));
        if (c.window == 0 && c.mode == 13)
            want.push_back(called("char_pool_draw_weapons", {{"pool", k_char_pool}, {"view", view}}));
        if (c.far_rect) {
            for (const Row& r : {pipesync(), cycle_type(cycle_1), setblendcolor(0xFFFFFFFF), raw(0xEE000000, 0xFFFFFFFF),
                                 othermode_l(2, 1, 4), called("static_0_0020BC94", {{"render", 22}}),
                                 // u(10.75 + 150) = 160, u(20.5 + 100.25) = 120.
                                 fillrect(10, 20, 160, 120)})
                want.push_back(r);
        }
        EXPECT_TRUE(same_rows(frame_rows(), want));
    }
}

}  // namespace
}  // namespace camera_test
