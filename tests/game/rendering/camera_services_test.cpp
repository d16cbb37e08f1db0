// The services other code calls on a view (targets, screen positions, fixed
// projections, listeners, point tests, fog colour, flash drawing), the sky
// matrix, the surface jitter, and the out-of-line forms of the camera's inline
// steps, each against the step it stands for under equal constants.
#include <cmath>
#include <vector>

#include "camera_fixture.h"
#include "rendering/rendering.h"

namespace camera_test {
namespace camera_services_test {

// A guest address that stands for a surface record. The jitter test points `surface` at it and
// sets the word at +0x44, which decides whether the floor counts as rough.
constexpr uint32_t k_surface = 0x80580000;
constexpr uint32_t k_clear_timer = 0x800E6EE8;
// Reseeded with the same value before each of two calls that are compared, so that both draw the
// same random numbers.
constexpr uint32_t k_rand_state = 0x800D33BC;

using CameraServicesTest = CameraViewTest;

TEST_F(CameraServicesTest, WorldToScreenMapsTheProjectionOntoTheViewport) {
    // The identity matrix hands px and py to the viewport step unchanged, and the z of 5 plays no
    // part in the expected values.
    put(view + 0x1EC, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    set_view_rect(view, 10, 20, 200, 100);
    uint32_t p = scratch, out = scratch + 0x10;
    struct Case {
        float px, py;
        float want_x, want_y;
    };
    // x + c w (1 + px), y + c h (1 - py) with c = 0.5.
    const Case cases[] = {{0, 0, 110, 70}, {0.5f, -0.5f, 160, 95}, {-1, 1, 10, 20}};
    // For (0.5, -0.5) the result is 10 + 0.5 x 200 x 1.5 = 160 and 20 + 0.5 x 100 x 1.5 = 95.
    // Screen y grows downwards, so a negative py lands below the middle. These values are exact in
    // a float, hence EXPECT_EQ.
    for (const Case& c : cases) {
        put(p, {c.px, c.py, 5});
        run(game::cam_world_to_screen, {view, p, out, out + 4});
        EXPECT_EQ(f(out), c.want_x);
        EXPECT_EQ(f(out + 4), c.want_y);
    }
}

TEST_F(CameraServicesTest, ListenersAreFoundByDistanceAndTiesKeepTheFirstView) {
    uint32_t second = add_view(0, 0, 320, 240), third = add_view(0, 0, 320, 240);
    uint32_t p = scratch;
    put(p, {0, 0, 0});
    // The 3-4-5 triangles give whole distances, so the tie between the first two views is a true
    // one and not a matter of rounding.
    put(view + 0x134, {3, 0, 4});   // 5 away
    put(second + 0x134, {0, 5, 0});  // 5 away
    put(third + 0x134, {6, 0, 8});  // 10 away
    EXPECT_EQ(run(game::cam_nearest_listener, {camera_manager, p}).v0, view);
    // Moving the last view in the list to a distance of 1 shows that a later view wins when it is
    // strictly nearer.
    put(third + 0x134, {0, 0, 1});
    EXPECT_EQ(run(game::cam_nearest_listener, {camera_manager, p}).v0, third);
    EXPECT_FLOAT_EQ(run(game::cam_mean_listener_distance, {camera_manager, p}).f0, (5 + 5 + 1) / 3.0f);
    EXPECT_EQ(run(game::cam_listener_distance, {second, p}).f0, 5.0f);

    // Empties the view list by hand: its first two words here, its count at +0x30 below. With
    // nothing listed, the search falls back to the default view and the mean is 0 instead of a
    // division by a count of 0.
    at(camera_manager + 0x20).u32(0).u32(0);
    at(camera_manager + 0x30).u32(0);
    EXPECT_EQ(run(game::cam_nearest_listener, {camera_manager, p}).v0, static_cast<uint32_t>(default_view));
    EXPECT_EQ(run(game::cam_mean_listener_distance, {camera_manager, p}).f0, 0.0f);
}

TEST_F(CameraServicesTest, SetTargetCopiesTheTargetAndTakesTheFloorsZone) {
    // The words stand in the order of the view's target block: word i lands at +0x10 + 4 i, so
    // args[13], the floor triangle, ends up at +0x44. The height compared with the floor is y plus
    // args[8], 20 + 5 = 25.
    uint32_t args[16] = {0, bits(1), bits(2), bits(3), bits(4), bits(10), bits(20), bits(30), bits(5),
                         bits(0), bits(0), bits(0), bits(1), 0, bits(0.5f), bits(70)};
    // Reads the array at the time of the call, so a case changes one entry or one fixture value
    // and calls it again.
    auto set = [&] {
        run(game::cam_set_target, {view, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                                   args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15]});
    };
    set();
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(word(view + 0x10 + 4 * i), args[i]) << i;
    EXPECT_EQ(word(view + 0x50), 0xF00Du) << "no floor: the default zone";

    // The second argument is the zone of the triangle, which the view must take over when it is
    // close enough above it.
    args[13] = floor_tri(2, 0xAB);
    floor_height = 0;
    set();
    EXPECT_EQ(word(view + 0x50), 0xABu) << "25 above the floor, within 50";
    // 20 + 5 - (-40) = 65, past the limit of 50, so the triangle's zone is dropped although the
    // triangle itself is still passed.
    floor_height = -40;
    set();
    EXPECT_EQ(word(view + 0x50), 0xF00Du) << "65 above the floor";

    // In a sequence window the floor is looked up anew, and the zone is the default.
    window = 1;
    // A different triangle from the one in args[13], so that the check of +0x44 tells the
    // looked-up floor from the passed one. The height is again 25, which outside a window would
    // have given the triangle's own zone.
    found_floor = floor_tri(3, 0xCD);
    floor_height = 0;
    set();
    EXPECT_EQ(word(view + 0x44), found_floor);
    EXPECT_EQ(word(view + 0x50), 0xF00Du);
    // One call in all: the three sets before the window opened used the triangle they were given
    // and looked nothing up.
    auto finds = fakes.calls_of("world_find_floor_tri");
    ASSERT_EQ(finds.size(), 1u);
    // The position goes by value, as float bits in a1-a3.
    EXPECT_EQ(finds[0].a[1], bits(10));
    EXPECT_EQ(finds[0].a[2], bits(20));
    EXPECT_EQ(finds[0].a[3], bits(30));
}

TEST_F(CameraServicesTest, FixedProjectionsGoIntoTheDisplayList) {
    // A value that is easy to recognise in the list; it has to come out as the data word of the
    // second command.
    at(view + 0x418).u16(0x1234);
    run(game::cam_emit_projection, {view});
    run(game::cam_emit_ortho, {view});
    // Three commands of two words each: the projection matrix at +0x420, the halfword from +0x418
    // and the fixed matrix at +0xF70, in that order.
    const uint32_t want[] = {0xDA380007, view + 0x420, 0xDB0E0000, 0x1234, 0xDA380007, view + 0xF70};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(dl_buffer + 4 * i), want[i]) << i;
    // The list pointer must move on by 6 words, 24 bytes, or the next writer would overwrite these
    // commands.
    EXPECT_EQ(dl_ptr(), dl_buffer + 24);
}

TEST_F(CameraServicesTest, SmallQueries) {
    // Fog colour bytes, cut to five bits.
    at(view + 0x4E8).bytes({0xFF, 0x0F, 0x88});
    uint32_t out = scratch;
    run(game::cam_get_fog_colour, {view, out, out + 1, out + 2});
    EXPECT_EQ(byte(out), 0xF8u);
    EXPECT_EQ(byte(out + 1), 0x08u);
    EXPECT_EQ(byte(out + 2), 0x88u);

    // The eye position.
    put(view + 0x26C, {1, 2, 3});
    // The result address comes before the view in the arguments and is handed back in v0, as for a
    // struct returned through a pointer.
    EXPECT_EQ(run(game::cam_get_position, {out, view}).v0, out);
    EXPECT_EQ(f(out + 8), 3.0f);

    // A point test on the view's planes.
    for (uint32_t answer : {0u, 1u}) {
        // Both answers are tried, so the result has to be the plane test's own and not a constant.
        in_frustum = answer;
        EXPECT_EQ(run(game::cam_point_in_view, {view, bits(1), bits(2), bits(3)}).v0, answer);
    }
    auto tests = fakes.calls_of("cam_point_in_frustum");
    ASSERT_EQ(tests.size(), 2u);
    // The planes at +0x2D8 are the ones the camera update has built, so the answer belongs to the
    // view's last update.
    EXPECT_EQ(tests[0].a[0], view + 0x2D8);

    // The character whose camera the view is.
    EXPECT_EQ(run(game::char_find_by_camera, {view}).v0, 0u);
    // A character with another camera goes in first, so the search has to compare cameras and
    // cannot just return the first entry.
    add_character(scratch + 0x100);
    uint32_t owner = add_character(view);
    EXPECT_EQ(run(game::char_find_by_camera, {view}).v0, owner);
}

TEST_F(CameraServicesTest, FlashDrawingCoversTheViewWhileTheFlashRuns) {
    // Gives names to the arguments that are compared later: x0 and y0 from registers, the colour
    // read through the pointer in the second argument, and x1 and y1 from the stack, where the
    // fifth argument lies at +0x10.
    fakes.fake("gfx_draw_filled_rect").args({"", "", "x0", "y0"}).word_at(1, "rgba").stack(0x10, "x1").stack(0x14, "y1");
    // The fractions show where the cut to whole pixels happens: the right edge is 10.5 + 100 =
    // 110.5, drawn as 110, and the bottom is 20 + 50.75 = 70.75, drawn as 70.
    set_view_rect(view, 10.5f, 20, 100, 50.75f);
    run(game::cam_screen_flash, {view, 200, 1, 2, 3, 2, 0, 0});
    run(game::cam_draw_flash, {view});
    run(game::cam_draw_flash, {view});
    auto draws = fakes.calls_of("gfx_draw_filled_rect");
    ASSERT_EQ(draws.size(), 2u);
    // The last colour byte, 0x42, is 66: a third of the peak of 200, cut down, on the second step
    // of a ramp of length 2.
    EXPECT_EQ(draws[1].shown, (decltype(draws[1].shown){
                                  {"x0", "10"}, {"y0", "20"}, {"rgba", "0x01020342"}, {"x1", "110"}, {"y1", "70"}}));
    // The third step runs through hold and ramp-down of length 0: nothing drawn.
    run(game::cam_draw_flash, {view});
    EXPECT_EQ(word(view + 0x50C), 0u);
    EXPECT_EQ(fakes.calls_of("gfx_draw_filled_rect").size(), 2u);
}

TEST_F(CameraServicesTest, SkyMatrixFollowsTheListenerAndSurvivesNoTileColumns) {
    put(view + 0x134, {5, 40, 7});
    // This word switches the sky on; the end of the test clears it and expects no matrix. The 3
    // written next is the last factor of the height formula.
    at(0x800EA8A4).u32(1);
    at(0x800EA8B0).u32(3);
    // With parity 1 the matrix goes into the second 64-byte slot, which is why the checks read at
    // +64.
    set_dl_parity(1);
    struct Case {
        int32_t columns;
        double want_y;
    };
    // y + q x 0.5 x 2 x 3 - 0.25 y, q = 1400 / columns.
    const Case cases[] = {{7, 40 + 200 * 3.0 - 10}, {0, 40 - 10}, {-1400, 40 - 3 - 10}};
    // Seven columns give q = 200, so y = 40 + 600 - 10 = 630. With no columns the q term drops out
    // and 30 remains, so the division must be skipped. With -1400 columns q is -1 and y is 27.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        at(0x800EA89C).s32(c.columns);
        run(game::cam_sky_matrix, {view + 0xDE8, view + 0x134});
        Mat m = fixed_mat(view + 0xDE8 + 64);
        EXPECT_EQ(m[0], 2.0);
        EXPECT_EQ(m[12], 5.0);
        EXPECT_NEAR(m[13], c.want_y, 1e-4);
        EXPECT_EQ(m[14], 7.0);
    }
    at(0x800EA8A4).u32(0);
    // A marker that any write of the matrix would replace.
    at(view + 0xDE8 + 64).u32(0x77);
    run(game::cam_sky_matrix, {view + 0xDE8, view + 0x134});
    EXPECT_EQ(word(view + 0xDE8 + 64), 0x77u) << "no sky, no matrix";
}

TEST_F(CameraServicesTest, SurfaceJitterEasesOverRoughFloorsOnly) {
    at(view + 0x44).u32(floor_tri(1));
    // The two eased levels: the one at +0x12C bounds the sideways offsets x and z, the one at
    // +0x130 the height.
    put(view + 0x12C, {0.4f, 0.2f});
    uint32_t out = scratch;
    // Nonzero values, so the zeros checked below must have been written by the call.
    put(out, {9, 9, 9});
    run(game::cam_surface_jitter, {view, out});
    EXPECT_EQ(f(out), 0.0f);
    EXPECT_EQ(f(out + 8), 0.0f);
    EXPECT_EQ(f(view + 0x12C), 0.4f) << "over no surface the levels stay";

    surface = k_surface;
    run(game::cam_surface_jitter, {view, out});
    // One call halves the gap to the goal: 0.4 goes to 0.2, and the second level goes from 0.2 to
    // 0.1.
    EXPECT_EQ(f(view + 0x12C), 0.2f) << "eases toward 0";
    EXPECT_EQ(f(view + 0x130), 0.1f);

    at(k_surface + 0x44).u32(0x10000);
    // The goals are now 0.3 and 0.2, each 0.1 away. Eight halvings leave 0.1 / 256, about 0.0004,
    // which is inside the 0.001 allowed after the loop.
    for (int i = 0; i < 8; ++i) {
        run(game::cam_surface_jitter, {view, out});
        float a = f(view + 0x12C);
        // The level is read after the call, so the offset is held against the level that this same
        // call has eased. The height offset is one-sided, from 0 up to its level.
        EXPECT_LE(std::fabs(f(out)), a);
        EXPECT_LE(std::fabs(f(out + 8)), a);
        EXPECT_GE(f(out + 4), 0.0f);
        EXPECT_LE(f(out + 4), f(view + 0x130));
    }
    EXPECT_NEAR(f(view + 0x12C), 0.3f, 1e-3);
    EXPECT_NEAR(f(view + 0x130), 0.2f, 1e-3);
}

// ---- the out-of-line forms ------------------------------------------------------------

TEST_F(CameraServicesTest, StepTowardIsTheApproachStep) {
    // The stand-alone step reads its own pair of timer values. Giving it the pair the viewport
    // uses for its width makes the two results comparable.
    put(0x800A9714, {approach_timer[0][0], approach_timer[0][1]});
    // With a step of 16, 300 lands on 310, 320 goes to 304, 5 stays, -10 goes to 6 and 100 lands
    // on 90.
    const int32_t cases[][2] = {{300, 310}, {320, 160}, {5, 5}, {-10, 20}, {100, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        // Set to 99 before both calls, so a timer left alone, as for 5 and 5, must be left alone
        // by both.
        put(k_clear_timer, {99});
        int32_t out = static_cast<int32_t>(run(game::cam_step_toward, {0, uint32_t(c[0]), uint32_t(c[1]), 16}).v0);
        float timer = f(k_clear_timer);
        put(k_clear_timer, {99});
        // Height, x and y already match the targets passed below, so only the width can move and
        // only the width can set the timer.
        set_view_rect(view, 0, 0, float(c[0]), 240);
        run(game::cam_viewport_approach, {view, uint32_t(c[1]), 240, 0, 0});
        EXPECT_EQ(float(out), f(view + 0x2A8));
        EXPECT_EQ(timer, f(k_clear_timer));
    }
}

TEST_F(CameraServicesTest, ShakeSetAndClearAreTheViewsOwn) {
    uint32_t shake = scratch;
    // Every word gets a value that depends on its offset, so a word the call leaves alone can be
    // told from one it writes.
    auto junk = [&](uint32_t s) {
        for (uint32_t i = 0; i < 84; i += 4) at(s + i).u32(0x40000000 + i);
    };
    auto same = [&](uint32_t a, uint32_t b) {
        for (uint32_t i = 8; i < 84; i += 4) EXPECT_EQ(word(a + i), word(b + i)) << i;
    };
    junk(shake), junk(view + 0xD8);
    // Equal intensity factors (2).
    run(game::cam_shake_set, {shake, bits(1), bits(2), bits(3), bits(40), 1, bits(4), bits(5), bits(6)});
    run(game::cam_shake_view, {view, bits(1), bits(2), bits(3), bits(40), 1, bits(4), bits(5), bits(6)});
    same(shake, view + 0xD8);
    // The first axis intensity, 1, times the factor of 2.
    EXPECT_EQ(f(shake + 0x18 + 4), 2.0f);

    // Equal radii (1): the reset of a view's own shake.
    junk(shake), junk(view + 0xD8);
    run(game::cam_shake_clear, {shake});
    run(game::cam_view_init, {view});
    same(shake, view + 0xD8);
    // The marker for offset 0x18 is still there, so the clear writes the axis values but not its
    // type.
    EXPECT_EQ(word(shake + 0x18), 0x40000018u) << "the axis type stays";

    // Axis clear and set.
    uint32_t axis = shake + 0x18;
    at(axis).u32(0).f32(1).f32(1).f32(1).f32(1);
    run(game::shake_axis_set, {axis, bits(3), 1});
    EXPECT_EQ(word(axis), 1u);
    // Intensity 3 times the factor of 2. The clear that follows zeroes the four floats and must
    // leave the type at 1.
    EXPECT_EQ(f(axis + 4), 6.0f);
    run(game::shake_axis_clear, {axis});
    EXPECT_EQ(word(axis), 1u);
    for (uint32_t i = 4; i < 20; i += 4) EXPECT_EQ(f(axis + i), 0.0f);
}

TEST_F(CameraServicesTest, AxisValueIsTheApplicationsDisplacement) {
    uint32_t shake = scratch, offset = scratch + 0x100;
    // The source at the origin with a radius of 10. The listener below is at the origin too, so
    // distance takes nothing off.
    put(shake + 8, {0, 0, 0, 10});
    for (uint32_t type : {0u, 1u, 2u}) {
        SCOPED_TRACE(type);
        for (uint32_t a = 0; a < 3; ++a) at(shake + 0x18 + 20 * a).u32(type).f32(0).f32(0).f32(2).f32(0.7f);
        at(k_rand_state).u32(12345);
        float value = run(game::shake_axis_value, {shake + 0x18}).f0;
        at(k_rand_state).u32(12345);
        // Cleared first, so the offset read afterwards is the displacement of this one
        // application.
        put(offset, {0, 0, 0});
        run(game::cam_shake_apply, {shake, 0, 0, 0, offset});  // at the source: weight 1
        EXPECT_EQ(value, f(offset));
    }
}

TEST_F(CameraServicesTest, ShakeStepStepsAllThreeAxes) {
    uint32_t shake = scratch;
    // Axis 0 starts with nothing left while the others start at 1. The first step must still
    // return 0, so one axis at rest does not end the shake.
    for (uint32_t a = 0; a < 3; ++a) at(shake + 0x18 + 20 * a).u32(1).f32(0).f32(0).f32(a == 0 ? 0 : 1).f32(0);
    EXPECT_EQ(run(game::cam_shake_step, {shake}).v0, 0u);
    EXPECT_EQ(f(shake + 0x18 + 20 + 12), 0.75f);
    EXPECT_EQ(f(shake + 0x18 + 40 + 12), 0.75f);
    for (int i = 0; i < 3; ++i) run(game::cam_shake_step, {shake});
    // The fifth step in all is the first whose result is checked again, and it reports the end.
    EXPECT_EQ(run(game::cam_shake_step, {shake}).v0, 1u);
}

TEST_F(CameraServicesTest, ZoneTrackingIsTheUpdatesAndTheTargetsZoneStep) {
    struct Case {
        const char* name;
        float floor;
        uint32_t view_mode;
        uint32_t want;
    };
    const Case cases[] = {
        {"close above the floor", 0, 0, 0xAB},
        {"far above the floor", -40, 0, 0xF00D},
        {"owner in a special view", 0, 1, 0xF00D},
    };
    uint32_t owner = add_character(view);
    Target t;
    // The height to compare is 20 + 5 = 25: within 50 of a floor at 0, but 65 above one at -40.
    t.y = 20, t.eye = 5, t.tri = floor_tri(4, 0xAB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        floor_height = c.floor;
        at(owner + 0xC0C).u32(c.view_mode);
        set_target(view, t);
        run(game::cam_track_zone, {view});
        EXPECT_EQ(word(view + 0x50), c.want);
        // Wiped so that the update has to store the zone itself; the value left by the stand-alone
        // call would otherwise pass.
        at(view + 0x50).u32(0);
        run(game::cam_update, {view});
        EXPECT_EQ(word(view + 0x50), c.want) << "the update's own step";
    }
}

TEST_F(CameraServicesTest, ViewArrayAllocAndFreeAreTheManagersOwn) {
    run(game::cam_views_alloc, {camera_manager, 2});
    auto alloc = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(alloc.size(), 1u);
    // One view takes 0xFB0 = 4016 bytes, so two take 8032.
    EXPECT_EQ(alloc[0].a[1], 2u * 0xFB0);
    EXPECT_EQ(alloc[0].a[2], 35u);
    EXPECT_EQ(alloc[0].a[3], 0x800A9550u);
    EXPECT_EQ(word(camera_manager), heap_base);
    EXPECT_EQ(word(camera_manager + 8), 2u);
    // The allocation only records the block and the count; the free list at +0x0C stays empty,
    // unlike after the full manager set-up.
    EXPECT_EQ(word(camera_manager + 0x0C + 0x10), 0u) << "the views join no list";

    fakes.clear_calls();
    run(game::cam_views_free, {camera_manager});
    ASSERT_EQ(fakes.calls().size(), 2u);
    EXPECT_EQ(fakes.calls()[0].name, "res_purge");
    EXPECT_EQ(fakes.calls()[1].name, "heap_free");
    // The release takes the block address kept at +0x00, not the address at +0x04 that the views
    // are used from.
    EXPECT_EQ(fakes.calls()[1].a[1], heap_base);
    EXPECT_EQ(word(camera_manager), 0u);
    EXPECT_EQ(word(camera_manager + 4), 0u);
    EXPECT_EQ(word(camera_manager + 8), 0u);
}

TEST_F(CameraServicesTest, FadeRectangleAlphaFollowsTheLevel) {
    fakes.fake("gfx_draw_filled_rect").args({"", "", "x0", "y0"}).word_at(1, "rgba");
    set_view_rect(view, 0, 0, 320, 240);
    const float levels[] = {-1.0f, 0.5f, 1.0f, 2.0f};
    // 200 times the level, held between 0 and 255: level 2 would give 400. The fade colour is
    // black, so the whole rgba word equals its alpha and shows up as a small decimal number.
    const char* alphas[] = {"0", "100", "200", "255"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(levels[i]);
        set_fade(view, 1, levels[i]);
        fakes.clear_calls();
        run(game::cam_draw_fade, {view});
        auto draws = fakes.calls_of("gfx_draw_filled_rect");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].shown[2].second, alphas[i]);
    }
    // State 0 means no fade is running, so nothing is drawn even though a level of 0.5 remains.
    set_fade(view, 0, 0.5f);
    fakes.clear_calls();
    run(game::cam_draw_fade, {view});
    EXPECT_TRUE(fakes.calls_of("gfx_draw_filled_rect").empty());
    run(game::cam_noop);
    run(game::cam_stub);
}

}  // namespace
}  // namespace camera_test
