// Path evaluation, the shot walk, the sequence camera's pose in its relative
// modes and the field of view, against the double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sequence_fixture.h"

namespace level_flow_test {
namespace sequence_camera_test {

using fh_test::SequenceFile;
using kalvo::read_f32;
using kalvo::read_u32;
namespace maths = fh_test::sequence_maths;

// Writes hand-built paths, sequences and actors into console memory, calls the game's routines on
// them and reads the results back from there or from f0. The path tests build a key block and
// evaluate it directly. The camera tests first push a sequence through the post-load conversion
// and point the level_flow record at the result, because the camera routines take their sequence,
// clock, window and flags from that record. Expected values come from the reference maths and from
// small tables worked out by hand.
constexpr uint32_t stored_at = 0x80560000, handle = 0x80561000, points_at = 0x80562000, times_at = 0x80563000,
                   keys_at = 0x80564000, out = 0x80565000, view = 0x80566000, anchor = 0x80567000,
                   character = 0x80568000, body = 0x80569000;

// An angle's distance to another, a whole number of turns apart or not.
double turn_distance(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

::testing::AssertionResult near(double got, double want, double tolerance = 1e-4) {
    // The tolerance is relative above 1 and absolute below it: with the default 1e-4 a wanted 100
    // may be off by 0.01, a wanted 0 by 0.0001. A NaN result fails, as its comparison is false.
    if (std::fabs(got - want) <= tolerance * std::max(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not " << want;
}

// The helpers share `out` for vector results; eval copies it at once, so a later call may
// overwrite it.
class SequenceCameraTest : public SequenceTest {
protected:
    // Path keys of these points at keys_at (the array block).
    void keys(const std::vector<SequenceFile::Point>& points, const std::vector<float>& times) {
        // Points go in as three packed floats each and times as one float each, in two separate
        // arrays; path_build_keys joins them into one block with an 8-byte header.
        auto p = at(points_at);
        for (const auto& pt : points) p.f32(pt[0]).f32(pt[1]).f32(pt[2]);
        auto t = at(times_at);
        for (float v : times) t.f32(v);
        call(game::path_build_keys, {static_cast<uint32_t>(points.size()), points_at, times_at, keys_at});
    }
    // The evaluator takes the first key and a count, not the block, so the header is stepped over
    // and its second word passed as the count. The time goes in as the float's bits. keys() must
    // have run before.
    std::array<float, 3> eval(float t) {
        call(game::path_eval_keys, {out, keys_at + 8, read_u32(rdram, keys_at + 4), fbits(t)});
        return vec(out);
    }
    std::array<float, 3> vec(uint32_t at) const {
        return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
    }
    // The sequence converted and running at `clock`, its window over its shots.
    void run(const SequenceFile::Sequence& s, float clock, float window_end) {
        // The conversion replaces the entry in the handle, so the data pointer can be read only
        // after it: from handle to entry, from entry to data. The running word, clock and window
        // end are then set by hand, as no start routine is called. Flags, anchor and view range
        // keep whatever the test gave them.
        s.stored().write(rdram, stored_at);
        kalvo::write_u32(rdram, handle, cache.entry_for(stored_at));
        call(game::levelflow_seq_postload, {0, handle});
        kalvo::write_u32(rdram, record + lf::seq_data_ptr, read_u32(rdram, read_u32(rdram, handle)));
        kalvo::write_u32(rdram, record + lf::running, 1);
        kalvo::write_f32(rdram, record + lf::clock, clock);
        kalvo::write_f32(rdram, record + lf::window_end, window_end);
    }
    // Position is three floats from offset 4, heading one float at 0x70. The anchor and the
    // player's body share this layout.
    void place(uint32_t actor, std::array<float, 3> p, float heading) {
        for (uint32_t c = 0; c < 3; ++c) kalvo::write_f32(rdram, actor + 4 + 4 * c, p[c]);
        kalvo::write_f32(rdram, actor + 0x70, heading);
    }
};

TEST_F(SequenceCameraTest, EvaluationEasesAlongTheDistance) {
    keys({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, {0, 1, 2});
    struct Row {
        float t, x;
    };
    // Ease-in: at t = 0.5 the camera is behind the linear position 5.
    const Row rows[] = {{-1, 0}, {0, 0}, {0.5f, 3.75f}, {1, 10}, {1.5f, 16.25f}, {2, 20}, {7, 20}};
    // Times before the first key and past the last clamp to the end points. The easing is
    // symmetric: 3.75 at t = 0.5 and 20 - 3.75 = 16.25 at t = 1.5, where linear motion would give
    // 5 and 15.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        const auto p = eval(r.t);
        EXPECT_NEAR(p[0], r.x, 1e-5);
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_EQ(p[2], 0.0f);
    }
    // One key: its point at every time.
    keys({{3, 4, 5}}, {9});
    for (float t : {-5.0f, 0.0f, 9.0f, 20.0f}) EXPECT_EQ(eval(t), (std::array<float, 3>{3, 4, 5})) << t;
    // No keys: the origin.
    call(game::path_eval_keys, {out, keys_at + 8, 0, fbits(1.0f)});
    // `out` still holds 3, 4, 5 from the last evaluation, so zeros here show that the routine
    // writes its result even for a count of 0.
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(SequenceCameraTest, CurvedAndDegeneratePathsFollowTheReference) {
    const std::vector<std::pair<std::vector<SequenceFile::Point>, std::vector<float>>> paths = {
        {{{0, 0, 0}, {1, 2, 0}, {4, 2, 1}, {5, -1, 3}, {9, 0, 3}}, {0, 0.5f, 2, 2.25f, 4}},
        // A repeated point: its span of 0 is skipped, nothing divides by it.
        {{{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {10, 2, 0}}, {0, 1, 2, 3}},
        // A repeated time.
        {{{0, 0, 0}, {5, 1, 0}, {8, 0, 2}}, {0, 1, 1}},
    };
    for (const auto& [points, times] : paths) {
        keys(points, times);
        const auto ref = maths::path_keys(points, times);
        // Steps of 0.125 are exact in binary, so the loop lands on key times such as 0.5 and 2.25
        // without rounding. The range from -0.5 to 4.375 runs past both ends of each path.
        for (float t = -0.5f; t < 4.5f; t += 0.125f) {
            SCOPED_TRACE(t);
            const auto got = eval(t);
            const auto want = maths::path_at(ref, t);
            for (int c = 0; c < 3; ++c) {
                EXPECT_TRUE(std::isfinite(got[c]));
                EXPECT_TRUE(near(got[c], want[c]));
            }
        }
    }
}

// Eye and target walk the shots separately, each by the lengths of its own tracks. The eye changes
// shot at 2 and the target at 3, so at t = 2.5 the eye is 0.5 into shot 1 while the target is
// still in shot 0.
TEST_F(SequenceCameraTest, ShotsFollowEachOtherAndHeldTracksStay) {
    SequenceFile::Sequence s;
    SequenceFile::Shot a, b;
    a.eye = {{0, 0, 0}, {10, 0, 0}};
    a.eye_times = {0, 2};
    a.target = {{0, 0, -5}, {0, 0, -9}};
    a.target_times = {0, 3};  // longer than the eye: the target's shot 0 runs to 3
    b.eye = {{10, 0, 0}, {10, 0, 10}};
    b.eye_times = {0, 4};
    b.target = {{1, 1, 1}, {2, 2, 2}};
    b.target_times = {2, 5};
    b.target_held = 1;
    s.shots = {a, b};
    run(s, 0, 6);
    // Every time against the reference; the clamps, the boundary and the held
    // target also by value.
    for (float t = -1.0f; t < 9.0f; t += 0.25f) {
        SCOPED_TRACE(t);
        call(game::levelflow_eye_at, {out, fbits(t)});
        const auto eye = vec(out);
        call(game::levelflow_target_at, {out, fbits(t)});
        const auto target = vec(out);
        // The last argument picks the track: true for the eye, false for the target.
        const auto want_eye = maths::track_at(s, t, true), want_target = maths::track_at(s, t, false);
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(near(eye[c], want_eye[c]));
            EXPECT_TRUE(near(target[c], want_target[c]));
        }
        if (t <= 0) {
            EXPECT_EQ(eye, (std::array<float, 3>{0, 0, 0}));
        }
        if (t == 2) {
            EXPECT_EQ(eye, (std::array<float, 3>{10, 0, 0}));  // exactly shot 0's end: shot 0
        }
        if (t > 3) {
            EXPECT_EQ(target, (std::array<float, 3>{1, 1, 1}));  // held at its first key
        }
        // Shot 1's eye starts at 2 and lasts 4, so from 6 on it rests on its last key.
        if (t >= 6) {
            EXPECT_EQ(eye, (std::array<float, 3>{10, 0, 10}));
        }
    }
    // The eye tracks give this sum, 2 + 4.
    EXPECT_EQ(call(game::levelflow_total_duration).f0, 6.0f);

    // A sequence without shots poses nothing in particular: the origin.
    run(SequenceFile::Sequence{}, 0, 0);
    call(game::levelflow_eye_at, {out, fbits(1.0f)});
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(SequenceCameraTest, PoseTakesHeadingPitchAndEyeInTheWindowOnly) {
    SequenceFile::Sequence s;
    SequenceFile::Shot a;
    a.eye = {{0, 2, 0}, {10, 4, 0}};
    a.eye_times = {0, 4};
    a.target = {{5, 0, -10}, {5, 0, -12}};
    a.target_times = {0, 4};
    s.shots = {a};
    run(s, 1.5f, 4);
    // A scale other than 1 shows which terms it applies to: eye and target are doubled, the
    // positions of the anchor and the player are added as they are.
    kalvo::write_f32(rdram, 0x800AA670, 2.0f);  // the pose's scale
    const auto eye = maths::track_at(s, 1.5, true), target = maths::track_at(s, 1.5, false);
    std::array<double, 3> dir{};
    for (int c = 0; c < 3; ++c) dir[c] = 2 * (target[c] - eye[c]);

    struct Mode {
        const char* name;
        uint32_t flags, anchor;
        std::array<double, 3> shift;  // what the relative steps add to the target
        bool turned;                  // dir turned by a half turn
    };
    // A heading of pi negates the direction's x and z and leaves y alone, so the wanted direction
    // needs no trigonometry.
    place(anchor, {100, 0, 50}, std::numbers::pi_v<float>);
    place(body, {-7, 3, 2}, std::numbers::pi_v<float>);
    // The player is reached in two steps, from the used character to its body, and it is the
    // body's position and heading that count.
    kalvo::write_u32(rdram, character, body);
    kalvo::write_u32(rdram, used_characters, character);
    const Mode modes[] = {
        {"absolute", 0, anchor, {0, 0, 0}, false},
        {"anchor", 1, anchor, {100, 0, 50}, true},
        {"anchor bit without an anchor", 1, 0, {0, 0, 0}, false},
        {"player", 2, 0, {-7, 3, 2}, true},
        {"anchor, then player", 3, anchor, {93, 3, 52}, false},
    };
    // With both bits set the offsets add up, (100 - 7, 0 + 3, 50 + 2) = (93, 3, 52), and the two
    // half turns make a whole one, so the direction equals that of the absolute mode.
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        kalvo::write_u32(rdram, record + lf::seq_flags, m.flags);
        kalvo::write_u32(rdram, record + lf::anchor, m.anchor);
        call(game::levelflow_camera_pose, {view});
        EXPECT_EQ(word(lf::posed_view), view);
        // The view's position is the moved target minus the turned direction. In the absolute mode
        // that is 2 target - 2 (target - eye) = 2 eye.
        std::array<double, 3> d = dir;
        if (m.turned) d = {-dir[0], dir[1], -dir[2]};
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(near(read_f32(rdram, view + 0x24 + 4 * c), 2 * target[c] + m.shift[c] - d[c], 1e-3)) << c;
        // The two headings may differ by a whole turn and still agree, so they are compared
        // through the remainder and not as plain numbers.
        EXPECT_NEAR(turn_distance(read_f32(rdram, view + 0x14), maths::heading(d)), 0, 1e-3);
        EXPECT_TRUE(near(read_f32(rdram, view + 0x18), -maths::pitch(d), 1e-3));
    }
    // The player step needs a player.
    kalvo::write_u32(rdram, used_characters, 0);
    // The anchor pointer is still set from the last mode, but its bit is clear now. Neither step
    // applies, which leaves the doubled eye.
    kalvo::write_u32(rdram, record + lf::seq_flags, 2);
    call(game::levelflow_camera_pose, {view});
    EXPECT_TRUE(near(read_f32(rdram, view + 0x24), 2 * eye[0], 1e-3));

    // Outside the window the view keeps its fields (but is remembered).
    for (uint32_t i = 0x14; i < 0x30; i += 4) kalvo::write_u32(rdram, view + i, 0x12345678);
    // 4.5 is past the window's end of 4. posed_view is cleared before the call, so finding the
    // view there shows that this call stored it.
    kalvo::write_f32(rdram, record + lf::clock, 4.5f);
    kalvo::write_u32(rdram, record + lf::posed_view, 0);
    call(game::levelflow_camera_pose, {view});
    EXPECT_EQ(word(lf::posed_view), view);
    EXPECT_EQ(read_u32(rdram, view + 0x24), 0x12345678u);
    // Nor while nothing runs.
    kalvo::write_f32(rdram, record + lf::clock, 1.0f);
    // The clock is back inside the window, so only the running word can stop the pose. Another
    // view is passed to show that posed_view is not updated either.
    kalvo::write_u32(rdram, record + lf::running, 0);
    call(game::levelflow_camera_pose, {view + 0x100});
    EXPECT_EQ(word(lf::posed_view), view);
}

TEST_F(SequenceCameraTest, FieldOfViewSmoothstepsBetweenKeys) {
    SequenceFile::Sequence s;
    s.shots = {SequenceFile::Shot{{{0, 0, 0}}, {0}, {{0, 0, 1}}, {0}}};
    s.fov = {{45, 0}, {60, 2}, {50, 4}};
    run(s, 1, 4);
    struct Row {
        float t, fov;
    };
    // Between two keys the weight is 3u^2 - 2u^3. At t = 0.5 u is 0.25 and the weight 0.1875 -
    // 0.03125 = 0.15625; at t = 3 u is 0.5, halfway from 60 to 50. Times outside the keys take the
    // nearest key, and 8 is past the window as well, which does not matter here.
    const Row rows[] = {{-3, 45}, {0, 45}, {1, 52.5f}, {0.5f, 45 + 15 * 0.15625f}, {2, 60}, {3, 55}, {8, 50}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.t);
        // levelflow_fov reads the time from the record's clock, levelflow_fov_at gets it in f12;
        // both must agree.
        kalvo::write_f32(rdram, record + lf::clock, r.t);
        EXPECT_NEAR(call(game::levelflow_fov, {view}).f0, r.fov, 1e-4);
        EXPECT_NEAR(call(game::levelflow_fov_at, {}, r.t).f0, r.fov, 1e-4);
        EXPECT_TRUE(near(r.fov, maths::fov_at(s, r.t, 0)));
    }
    kalvo::write_f32(rdram, record + lf::view_range, 40);
    EXPECT_EQ(call(game::levelflow_view_distance).f0, 40 * range_scale);

    // An empty track, or no sequence running, gives the default.
    run(SequenceFile::Sequence{}, 1, 4);
    // The two routines read different default constants, 30 and 35, so a mix-up between them would
    // show.
    EXPECT_EQ(call(game::levelflow_fov, {view}).f0, default_fov);
    EXPECT_EQ(call(game::levelflow_fov_at, {}, 1.0f).f0, fov_at_default);
    kalvo::write_u32(rdram, record + lf::running, 0);
    EXPECT_EQ(call(game::levelflow_fov, {view}).f0, default_fov);
}

TEST_F(SequenceCameraTest, OpeningPoseAndTheSplineHelpers) {
    SequenceFile::Sequence s;
    s.shots = {SequenceFile::Shot{{{0, 0, 0}, {4, 0, 0}}, {1, 2}, {{0, 3, -4}}, {0}}};
    // Idle: the origin, (1, 0, 0) for the target, no angles.
    call(game::levelflow_start_eye, {out});
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 0, 0}));
    call(game::levelflow_start_target, {out});
    EXPECT_EQ(vec(out), (std::array<float, 3>{1, 0, 0}));
    call(game::levelflow_start_angles, {out});
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 0, 0}));
    run(s, 0, 1);
    call(game::levelflow_start_eye, {out});
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 0, 0}));
    call(game::levelflow_start_target, {out});
    EXPECT_EQ(vec(out), (std::array<float, 3>{0, 3, -4}));
    call(game::levelflow_start_angles, {out});
    const auto angles = vec(out);
    // The angles come from target minus eye, (0, 3, -4) here, with the pitch negated as in the
    // camera's view and the third angle 0.
    EXPECT_TRUE(near(angles[0], -maths::pitch({0, 3, -4}), 1e-3));
    EXPECT_NEAR(turn_distance(angles[1], maths::heading({0, 3, -4})), 0, 1e-3);
    EXPECT_EQ(angles[2], 0.0f);

    struct Row {
        float p, q, b, term, lerp;
    };
    // (A^3 - A)P + (B^3 - B)Q with A = 1 - B; (1 - u)p + uq.
    const Row rows[] = {{1, 1, 0.5f, -0.75f, 1}, {2, 0, 0.25f, 2 * (0.421875f - 0.75f), 1.5f}, {3, 5, 1, 0, 5}};
    // Second row: B = 0.25 and A = 0.75, so A^3 - A = 0.421875 - 0.75, times P = 2, and the lerp
    // is 0.75 x 2 = 1.5. In the last row A is 0 and B is 1, where the term vanishes and the lerp
    // gives q.
    for (const Row& r : rows) {
        fh_test::GameCaller caller(rdram);
        // Two leading floats travel in f12 and f14, while the third argument goes as bits in the
        // third integer register; the two zeros only fill the registers before it.
        caller.context().f12.fl = r.p;
        caller.context().f14.fl = r.q;
        EXPECT_FLOAT_EQ(caller.call(game::path_spline_term, {0, 0, fbits(r.b)}).f0, r.term);
        // A call need not preserve f12 and f14, so both are loaded again before the second one.
        caller.context().f12.fl = r.p;
        caller.context().f14.fl = r.q;
        EXPECT_FLOAT_EQ(caller.call(game::path_lerp, {0, 0, fbits(r.b)}).f0, r.lerp);
    }
}

}  // namespace
}  // namespace level_flow_test
