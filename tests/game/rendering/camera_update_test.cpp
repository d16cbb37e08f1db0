// The per-frame camera update against double-precision maths from the target
// and the fixture's factors: camera matrices, eye and far corners, projection
// and look-at record by dl_parity, the host's widening hook, the fixed
// projections while the countdown runs, the bounds over the listed views, fades.
#include <cmath>
#include <cstring>
#include <vector>

#include "camera_fixture.h"
#include "kalvo/sections.h"
#include "rendering/rendering.h"
#include "support/seams.h"

namespace camera_test {
namespace {

// Written by fill() and looked for by untouched(), to prove that an update left a block alone.
constexpr uint32_t k_sentinel = 0x5A5A5A5A;
// Rows of two handler addresses, 8 bytes per camera mode. The first is called on entering the
// mode, the second by the update.
constexpr uint32_t k_mode_table = 0x800B0D38;
constexpr uint32_t k_frustum_bounds = 0x800E6EC0;
constexpr uint32_t k_range_bounds = 0x800E6EB0;
constexpr uint32_t k_zone_mask = 0x800E6ED0;

class CameraUpdateTest : public CameraViewTest {
protected:
    void fill(uint32_t a, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; i += 4) at(a + i).u32(k_sentinel);
    }
    // Means something only after fill() on the same range. It compares whole words, so `bytes` has
    // to be a multiple of 4.
    bool untouched(uint32_t a, uint32_t bytes) const {
        for (uint32_t i = 0; i < bytes; i += 4)
            if (word(a + i) != k_sentinel) return false;
        return true;
    }
    std::array<double, 3> point(uint32_t a) const { return {f(a), f(a + 4), f(a + 8)}; }
    static std::array<double, 3> transform(std::array<double, 3> p, const Mat& m) {
        std::array<double, 3> r{};
        // Row vector times matrix, with the translation in entries 12 to 14. It follows that in a
        // product mul(a, b) the left matrix acts first.
        for (int c = 0; c < 3; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        return r;
    }
};

Mat scaling(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

// Perspective as the SDK builds it (fovy in degrees), times its scale.
Mat perspective(double fovy, double aspect, double n, double far, double scale) {
    // fovy x pi / 360 is half the angle in radians.
    double cot = 1.0 / std::tan(fovy * pi / 360.0);
    Mat m{};
    m[0] = cot / aspect;
    m[5] = cot;
    m[10] = (n + far) / (n - far);
    m[11] = -1;
    m[14] = 2 * n * far / (n - far);
    // Entry 11 is scaled as well, so the factor cancels in the division by w: it changes the
    // stored numbers but not where a point lands.
    for (double& e : m) e *= scale;
    return m;
}

TEST_F(CameraUpdateTest, MatricesProjectionAndFrustumFollowTheTarget) {
    // Static because the handler below is a lambda without captures and can reach no local of the
    // test. It is cleared because it would outlive a repeated run.
    static std::vector<uint32_t> handled;
    handled.clear();
    kalvo::add_function_lookup(0x0047F200, [](uint8_t*, kalvo_context* ctx) {
        handled.push_back(static_cast<uint32_t>(ctx->r4));
    });
    // Row 0 has no enter handler and a registered update handler; the last check expects one call
    // with the view as its argument.
    at(k_mode_table).u32(0).u32(0x0047F200);

    // All the angles differ and none is 0, so a swapped order or sign of the turns would show in
    // the matrix.
    const double yaw = 0.6, pitch = -0.3, yaw_offset = 0.1, roll = 0.05, body = 0.4;
    Target t;
    t.yaw = static_cast<float>(yaw), t.pitch = static_cast<float>(pitch);
    t.yaw_offset = static_cast<float>(yaw_offset), t.roll = static_cast<float>(roll);
    t.x = 10, t.y = 20, t.z = -30, t.eye = 5;
    // A turn by `body` about y as a quaternion with w last: (0, sin 0.2, 0, cos 0.2).
    t.quat[1] = static_cast<float>(std::sin(body / 2)), t.quat[3] = static_cast<float>(std::cos(body / 2));
    t.weight = 0.25f, t.fov = 80.0f;
    set_target(view, t);
    set_dl_parity(1);
    // Both frames' copies are filled: two 64-byte projections at +0x358, two 32-byte look-at
    // records at +0x3D8, and the fixed projections at +0x420 and +0xF70. With parity 1 only the
    // second copies may change.
    for (uint32_t a : {0x358u, 0x3D8u, 0x420u, 0xF70u}) fill(view + a, a == 0x3D8 ? 64 : a == 0xF70 ? 64 : 128);
    at(camera_manager + 0x38).u32(0);

    run(game::cam_update, {view});

    // Half-angle factor 0.5: each angle turns by itself.
    Mat c = mul(mul(mul(mul(rot_z(roll), rot_x(pitch)), rot_y(yaw + yaw_offset)), translation(0, 5, 0)),
                mul(rot_y(body), translation(10, 20, -30)));
    EXPECT_LT(max_diff(mat(view + 0x16C), c), 2e-4);
    // The matrix at +0x1AC is the inverse of the camera matrix at +0x16C, so their product must be
    // the identity.
    EXPECT_LT(max_diff(mul(mat(view + 0x16C), mat(view + 0x1AC)), identity()), 1e-4);
    // The listener position is the target raised by the eye height, 20 + 5 = 25, without any of
    // the turns.
    EXPECT_EQ(point(view + 0x134), (std::array<double, 3>{10, 25, -30}));

    // Field of view 60 + (80 - 60) / 4, horizontal, on a 4:3 viewport.
    double ty = std::tan(65.0 * pi / 360.0) / (320.0 / 240.0);
    double fovy = 2 * std::atan(ty) * 180 / pi;
    EXPECT_NEAR(f(view + 0x58), fovy, 2e-3);
    EXPECT_NEAR(f(view + 0x5C), 320.0 / 240.0, 1e-5);

    // Eye and far corners: the eye at the camera, the corners f along the view axis.
    double fy = f(view + 0x58), aspect = f(view + 0x5C), far = default_far;
    // The horizontal half-angle comes from multiplying the angle by the aspect, not its tangent:
    // about 51.1 x 4/3 = 68.1 degrees across, wider than the 65 above. The corners must be worked
    // out the same way.
    double hv = fy * pi / 360, hh = fy * aspect * pi / 360;
    double x = far * std::tan(hh), y = far * std::tan(hv) / std::cos(hh);
    auto eye = transform({0, 0, 0}, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f(view + 0x26C + 4 * i), eye[i], 1e-3);
    const double signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        auto want = transform({signs[k][0] * x, signs[k][1] * y, -far}, c);
        auto got = point(view + 0x278 + 12 * k);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.05);
        // The distance of the corner from the eye along the view direction, which is the negated
        // third row of the camera matrix. Each corner must lie in the far plane.
        double along = 0;
        for (int i = 0; i < 3; ++i) along += (got[i] - eye[i]) * -c[8 + i];
        EXPECT_NEAR(along, far, 0.05);
    }
    // The distance from the eye to the middle of a side edge of the far plane. The range reaches
    // this far from the eye along x and z whichever way the camera faces.
    double r = far / std::cos(hh);
    EXPECT_NEAR(f(view + 0x348), eye[0] - r, 0.05);
    EXPECT_NEAR(f(view + 0x354), eye[2] + r, 0.05);
    auto planes = fakes.calls_of("cam_build_frustum_planes");
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0].a[0], view + 0x2D8);
    // The eye and the four corners lie one after another from +0x26C, 12 bytes each, and are
    // handed over in that order.
    EXPECT_EQ(planes[0].shown, (decltype(planes[0].shown){{"planes", fh_test::show_word(view + 0x2D8)},
                                                         {"eye", fh_test::show_word(view + 0x26C)},
                                                         {"c1", fh_test::show_word(view + 0x278)},
                                                         {"c2", fh_test::show_word(view + 0x284)},
                                                         {"c3", fh_test::show_word(view + 0x290)},
                                                         {"c4", fh_test::show_word(view + 0x29C)}}));

    // The projection of the frame being built: view x perspective x scale, in
    // the dl_parity half only; the look-at record likewise.
    Mat look = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};  // from the origin along +z, y up
    // The half turn about y and the look-at matrix, itself a half turn, cancel each other, so vw
    // amounts to the inverse of the camera matrix.
    Mat vw = mul(inverse(mul(rot_y(pi), c)), look);
    EXPECT_LT(max_diff(mat(view + 0x22C), vw), 2e-4);
    // Weight 0.25 lowers the perspective's scale; S scales x.
    Mat vp = mul(mul(vw, perspective(fy, aspect, near_distance, far, 1.0 - 0.25 * weight_scale_drop)),
                 scaling(scale_entry, 1, 1));
    EXPECT_LT(max_diff(fixed_mat(view + 0x398), vp), 2e-3);
    EXPECT_TRUE(untouched(view + 0x358, 64)) << "the other frame's projection";
    // 0x3D8 + 32, the second frame's record, in step with the projection at 0x358 + 64.
    uint32_t look_at = view + 0x3F8;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first column of the view matrix as signed bytes: times 100, at most 127, cut toward
        // 0, so 0.5 is stored as 50. The second column follows at +24.
        EXPECT_EQ(static_cast<int8_t>(byte(look_at + 8 + i)), static_cast<int8_t>(std::trunc(std::min(100 * vw[4 * i], 127.0))));
        EXPECT_EQ(static_cast<int8_t>(byte(look_at + 24 + i)),
                  static_cast<int8_t>(std::trunc(std::min(100 * vw[4 * i + 1], 127.0))));
    }
    EXPECT_EQ(byte(look_at + 17), 0x80u);
    EXPECT_EQ(byte(look_at + 21), 0x80u);
    EXPECT_TRUE(untouched(view + 0x3D8, 32));
    // No countdown: the fixed projections stay as they were.
    EXPECT_TRUE(untouched(view + 0x420, 128));
    EXPECT_TRUE(untouched(view + 0xF70, 64));
    EXPECT_EQ(handled, (std::vector<uint32_t>{view}));
}

TEST_F(CameraUpdateTest, TheHostHookWidensTheHorizontalAngle) {
    float seen_value = 0, seen_unit = 0;
    float factor = 1.0f;
    // Takes the place of the host's hook inside the update. It notes the horizontal angle it is
    // given and the degrees-to-half-radians factor, then puts the widened angle back where it
    // found the first.
    fh_test::ScopedSeam seam("fh::widen_fov", [&](uint8_t*, kalvo_context* ctx) {
        // The register slot is copied as raw bits in both directions, so the float is not
        // converted on the way.
        std::memcpy(&seen_value, &ctx->f_odd[40], 4);
        seen_unit = ctx->f22.fl;
        float widened = seen_value * factor;
        std::memcpy(&ctx->f_odd[40], &widened, 4);
    });
    Target t;
    set_target(view, t);
    for (float widen : {1.0f, 1.25f}) {
        SCOPED_TRACE(widen);
        factor = widen;
        run(game::cam_update, {view});
        float fy = f(view + 0x58), aspect = f(view + 0x5C);
        // The hook is given the plain product at both factors, so the stored angle and aspect must
        // not have been widened themselves.
        EXPECT_EQ(seen_value, fy * aspect);
        EXPECT_EQ(seen_unit, static_cast<float>(pi / 360.0));
        // The camera sits at the origin unturned: the first corner's x is the half-width.
        double hh = static_cast<double>(fy * aspect * widen) * pi / 360.0;
        // The factor acts on the angle before the tangent is taken, so a factor of 1.25 widens the
        // half-width by more than a quarter.
        EXPECT_NEAR(f(view + 0x278), default_far * std::tan(hh), 0.05);
    }
}

TEST_F(CameraUpdateTest, FixedProjectionsAreRebuiltWhileTheCountdownRuns) {
    uint32_t second = add_view(0, 0, 320, 240);
    run(game::cam_view_init, {second});
    Target t;
    // The views stand 800 apart in x, so the joint minimum must come from the first and the
    // maximum from the second.
    t.x = -400;
    set_target(view, t);
    t.x = 400;
    set_target(second, t);
    // The view count of the last update, then the countdown. With 2 already noted, two listed
    // views are no change and the countdown stays at 0.
    at(camera_manager + 0x34).u32(2).u32(0);
    for (uint32_t v : {view, second}) fill(v + 0x420, 64), fill(v + 0xF70, 64);

    run(game::cam_update_all, {camera_manager});
    EXPECT_EQ(word(camera_manager + 0x38), 0u);
    EXPECT_TRUE(untouched(view + 0x420, 64));
    // The bounds cover both views; the zone mask is theirs.
    EXPECT_FLOAT_EQ(f(k_frustum_bounds), std::min(f(view + 0x338), f(second + 0x338)));
    EXPECT_FLOAT_EQ(f(k_frustum_bounds + 8), std::max(f(view + 0x340), f(second + 0x340)));
    EXPECT_FLOAT_EQ(f(k_range_bounds), f(view + 0x348));
    EXPECT_FLOAT_EQ(f(k_range_bounds + 8), f(second + 0x350));
    EXPECT_EQ(word(k_zone_mask), 0xF00Du);

    // One view fewer: the views updated now still see the old countdown.
    at(view + 4).u32(0);
    // Together with the cleared link above and the count below, this takes the second view off the
    // list: the remaining one becomes both its first and its last entry.
    at(camera_manager + 0x24).u32(view);
    at(camera_manager + 0x30).u32(1);
    run(game::cam_update_all, {camera_manager});
    // The change from 2 views to 1 restarts the countdown, but only after the views were updated,
    // so the fixed projection is still unwritten here.
    EXPECT_EQ(word(camera_manager + 0x38), 127u);
    EXPECT_EQ(word(camera_manager + 0x34), 1u);
    EXPECT_TRUE(untouched(view + 0x420, 64));

    // Now the view sees the 127 left by the last call, rebuilds both fixed matrices, and the count
    // drops to 126.
    run(game::cam_update_all, {camera_manager});
    EXPECT_EQ(word(camera_manager + 0x38), 126u);
    // First person: 47.5 degrees, aspect 320 / 240 as an integer (1), y scaled.
    Mat fp = mul(perspective(47.5, 1.0, near_distance, 5000.0, 1.0), scaling(1, scale_entry, 1));
    EXPECT_LT(max_diff(fixed_mat(view + 0x420), fp), 1e-3);
    // The orthographic matrix spans the viewport: 2 / 320 = 0.00625 across and 2 / 240, about
    // 0.0083, down.
    EXPECT_NEAR(fixed_mat(view + 0xF70)[0], 2.0 / f(view + 0x2A8), 1e-4);
    EXPECT_NEAR(fixed_mat(view + 0xF70)[5], 2.0 / f(view + 0x2AC), 1e-4);

    // Without listed views the default view's bounds and zone word count.
    at(camera_manager + 0x20).u32(0).u32(0);
    at(camera_manager + 0x30).u32(0);
    // A value that must not reach the mask, which has to end as the default zone 0xF00D.
    at(default_view + 0x50).u32(0x1234);
    run(game::cam_update_all, {camera_manager});
    EXPECT_EQ(word(k_frustum_bounds), word(default_view + 0x338));
    EXPECT_EQ(word(k_zone_mask), 0xF00Du);
}

TEST_F(CameraUpdateTest, FadesEndAtTheirLimitAndSwitchTheViewAtTheRightTime) {
    struct Case {
        const char* name;
        kalvo_func start;
        float level, speed;
        bool enabled_before;
        float want_level;
        uint8_t want_state;
        bool want_enabled;
    };
    const Case cases[] = {
        {"to black reaches the maximum", game::cam_fade_to_black, 0.9f, 0.3f, true, fade_max, 0, false},
        {"to black on its way", game::cam_fade_to_black, 0.2f, 0.3f, true, 0.5f, 1, true},
        {"from black already at 0", game::cam_fade_from_black, 0.0f, 0.3f, false, 0.0f, 0, true},
        {"from black on its way", game::cam_fade_from_black, 0.5f, 0.1f, false, 0.4f, 2, true},
    };
    // 0.9 + 0.3 passes the maximum, is held there, and only then is the view switched off; at 0.2
    // + 0.3 = 0.5 it stays on. A fade from black is on after its first update, whether it stops at
    // 0 or has only come down to 0.4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_fade(view, 0, c.level);
        set_enabled(view, c.enabled_before);
        run(c.start, {view, bits(c.speed)});
        EXPECT_EQ(f(view + 0x514), c.level) << "starting a fade keeps the level";
        run(game::cam_update, {view});
        EXPECT_FLOAT_EQ(f(view + 0x514), c.want_level);
        EXPECT_EQ(byte(view + 0x511), c.want_state);
        EXPECT_EQ(byte(view + 0x510), c.want_enabled ? 1u : 0u);
    }

    // The first update after a level sequence fades the whole screen in.
    fakes.fake("game_screen_record").returns(default_view);
    at(0x800B0D34).u32(1);
    set_fade(default_view, 0, 0.0f);
    run(game::cam_update, {view});
    EXPECT_EQ(word(0x800B0D34), 0u);
    // Only `view` was updated, so the default view still holds what the start left behind: state 2
    // at level 1, with no step taken yet.
    EXPECT_EQ(byte(default_view + 0x511), 2u);
    EXPECT_EQ(byte(default_view + 0x510), 0u);
    EXPECT_EQ(f(default_view + 0x514), 1.0f);
    // While a sequence runs, the update sets the flag again, which arms the fade for the first
    // update after it.
    sequence = 1;
    run(game::cam_update, {view});
    EXPECT_EQ(word(0x800B0D34), 1u);
}

}  // namespace
}  // namespace camera_test
