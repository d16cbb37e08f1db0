// Aim orientation per branch (human player with and without a camera view,
// turret, any other actor) against double-precision quaternions, and the aim
// assist: no candidates, all outside the cone, a target on the aim line, the
// actors it must pass over, the capacity of the actor list, and a turn toward a
// target checked in double.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "actors/actors.h"
#include "actor_fixture.h"

namespace actor_test {
namespace aim_test {

using namespace game;
namespace af = game::actor;
namespace bf = game::behaviour;
using Q = std::array<double, 4>;
using collision_test::cross;
using collision_test::dot;
using collision_test::length;
using collision_test::scale;
using collision_test::sub;

constexpr uint32_t k_list = 0x800C2A80 + 0xC88, k_count = 0x800C2A80 + 0xE88;

// Constants of the game's data, with simple values.
constexpr float k_player_half = 0.3f, k_no_view_w = 0.7f, k_turret = 0.5f, k_turret_heading = 0.25f;
constexpr float k_heading_offset = 0.1f, k_heading_factor = 0.5f, k_forward = 1.0f, k_cone = 0.5f;
constexpr float k_height = 0.5f, k_falloff = 0.5f, k_falloff_offset = 1.0f, k_turn = 0.5f, k_no_target_w = 0.25f;

// The Hamilton product p q.
Q hamilton(Q p, Q q) {
    return {p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1], p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0],
            p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3], p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2]};
}
Q about_x(double h) { return {std::sin(h), 0, 0, std::cos(h)}; }
Q about_y(double h) { return {0, std::sin(h), 0, std::cos(h)}; }
// The forward axis (0, 0, F) turned by q, in the row-vector form of the game's matrices.
V3 forward_of(Q q) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    return scale({2 * (w * y + x * z), 2 * (y * z - w * x), w * w - x * x - y * y + z * z}, k_forward);
}
V3 unit(V3 v) { return scale(v, 1 / length(v)); }
// The horizontal direction at a yaw; the ordinary actor's aim at heading 0.8 looks along yaw 0.9.
V3 along(double yaw) { return {std::sin(yaw), 0, std::cos(yaw)}; }
constexpr double k_aim_yaw = 0.9;

class AimTest : public ActorTest {
protected:
    static constexpr uint32_t a = 0x80300000, cls = 0x80302000, turret_cls = 0x80302100;
    static constexpr uint32_t owner = 0x80310000, view = 0x80320000, out = 0x80330000, corr = 0x80330010;

    void SetUp() override {
        ActorTest::SetUp();
        level.set_floats(0x800A7BA8, {k_player_half, k_no_view_w, k_turret, k_turret_heading, k_heading_offset,
                                      k_heading_factor, k_forward, k_cone, k_height, k_falloff, k_falloff_offset,
                                      k_turn, k_no_target_w});
        level.set_u32(cls, 5);
        level.set_u32(turret_cls, 4);
        level.set_u32(a + af::class_record, cls);
        level.set_floats(a + af::body_tilt, {0, 0, 0, 1});
        fakes.fake("actor_height").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = heights.count(uint32_t(ctx->r4)) ? heights[uint32_t(ctx->r4)] : 0.0f;
        });
        level.set_u32(k_count, 0);
    }
    Q quat(uint32_t at) const { return {f32(at), f32(at + 4), f32(at + 8), f32(at + 12)}; }
    void expect_quat(Q got, Q want, double tolerance, const char* what) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
    }
    // The ordinary actor's aim at a heading, and its forward axis, in double.
    Q plain_aim(float heading) { return about_y((double(heading) + k_heading_offset) * k_heading_factor); }

    // A candidate in the world's actor list, healthy and free to move.
    uint32_t add_target(uint32_t at, float x, float y, float z, float lift = 0, float height = 0) {
        level.set_u32(at + af::class_record, cls);
        set_vec(at + af::position, x, y, z);
        level.set_f32(at + af::lift, lift);
        heights[at] = height;
        fh_test::BeWriter(rdram, at + af::behaviour + bf::health).s16(10);
        list.push_back(at);
        level.set_u32(k_list + 4 * (list.size() - 1), at);
        level.set_u32(k_count, uint32_t(list.size()));
        return at;
    }
    uint32_t assist(float cone, V3 eye, uint32_t correction = corr) {
        return call(actor_aim_assist, {out, a, fbits(float(eye.x)), fbits(float(eye.y)), fbits(float(eye.z)), correction,
                                       fbits(cone)})
            .v0;
    }

    std::map<uint32_t, float> heights;
    std::vector<uint32_t> list;
};

TEST_F(AimTest, EachBranchMatchesDoubleQuaternions) {
    level.set_f32(a + af::heading, 0.8f);
    Q tilt{0.1, 0.2, -0.3, 0.927362};
    level.set_floats(a + af::body_tilt, {0.1f, 0.2f, -0.3f, 0.927362f});
    Q camera{0.2, -0.1, 0.05, 0.974679};
    level.set_floats(view + 0x14C, {0.2f, -0.1f, 0.05f, 0.974679f});
    level.set_u32(a + af::behaviour + bf::owner, owner);
    level.set_u32(owner + 0xA54, view);
    const Q other = hamilton(tilt, plain_aim(0.8f));

    struct Row {
        const char* what;
        uint32_t flags, class_record;
        int16_t human;
        uint32_t owner_view;
        Q want;
    };
    const Row rows[] = {
        {"human player: the camera turned about y", af::character_body, cls, 1, view,
         hamilton(camera, about_y(k_player_half))},
        {"human player without view: the fixed quaternion", af::character_plain, cls, 1, 0, {0, 0, 0, k_no_view_w}},
        {"turret: pitch then heading", 0, turret_cls, 1, view,
         hamilton(about_y((0.8 + k_turret_heading) * k_turret), about_x(-0.6 * k_turret))},
        {"a character's actor of a computer player", af::character_body, turret_cls, 0, view, other},
        {"any other actor: heading then body tilt", 0, cls, 1, view, other},
    };
    level.set_f32(a + af::behaviour + 0x154, -0.6f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        set_flags(a, r.flags);
        level.set_u32(a + af::class_record, r.class_record);
        fh_test::BeWriter(rdram, owner + 0xA48).s16(r.human);
        level.set_u32(owner + 0xA54, r.owner_view);
        EXPECT_EQ(call(actor_aim_dir, {out, a}).v0, out);
        expect_quat(quat(out), r.want, 2e-6, r.what);
    }
    // A character's actor that has lost its owner aims like any other actor.
    set_flags(a, af::character_body);
    level.set_u32(a + af::class_record, cls);
    level.set_u32(a + af::behaviour + bf::owner, 0);
    call(actor_aim_dir, {out, a});
    expect_quat(quat(out), other, 2e-6, "no owner");
}

TEST_F(AimTest, AssistWithoutATargetReturnsThePlainAim) {
    level.set_f32(a + af::heading, 0.8f);
    const Q plain = plain_aim(0.8f);
    const V3 f = forward_of(plain);
    struct Row {
        const char* what;
        float cone;
        std::vector<V3> targets;  // directions from the eye
        double correction_w;
    };
    const Row rows[] = {
        {"empty list", 0.4f, {}, k_no_target_w},
        {"cone angle 0", 0.0f, {f}, k_forward},
        // The cone's threshold is cos(0.2): 0.25 and 0.22 off the aim line lie outside.
        {"all outside the cone", 0.4f, {along(k_aim_yaw + 0.25), along(k_aim_yaw - 0.22)}, k_no_target_w},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        list.clear();
        level.set_u32(k_count, 0);
        for (size_t i = 0; i < r.targets.size(); ++i) {
            V3 p = scale(r.targets[i], 20);
            add_target(0x80340000 + 0x400 * uint32_t(i), float(p.x), float(p.y), float(p.z));
        }
        for (uint32_t k = 0; k < 16; k += 4) level.set_u32(corr + k, 0xDEADBEEF);
        EXPECT_EQ(assist(r.cone, {0, 0, 0}), out);
        expect_quat(quat(out), plain, 2e-6, "result");
        expect_quat(quat(corr), {0, 0, 0, r.correction_w}, 0, "correction");
    }
    // Without a correction address only the result is written.
    level.set_u32(corr, 0xDEADBEEF);
    assist(0.4f, {0, 0, 0}, 0);
    EXPECT_EQ(word(corr), 0xDEADBEEFu);
}

TEST_F(AimTest, ATargetOnTheAimLineIsKeptWithoutATurn) {
    // Heading -0.1 makes the aim the identity: the forward axis is exactly (0, 0, 1).
    level.set_f32(a + af::heading, -0.1f);
    add_target(0x80340000, 0, -3, 10, 2.0f, 2.0f);  // aim point at y = -3 + 2 + 2 x 0.5 = 0
    assist(0.4f, {0, 0, 0});
    expect_quat(quat(out), {0, 0, 0, 1}, 1e-6, "result");
    expect_quat(quat(corr), {0, 0, 0, 1}, 1e-6, "a kept target's correction, not the no-target one");
    ASSERT_EQ(fakes.calls_of("actor_height").size(), 1u);
}

TEST_F(AimTest, AssistTurnsTowardTheNearestValidTargetAsInDouble) {
    level.set_f32(a + af::heading, 0.8f);
    const V3 eye{1, 2, -1};
    const Q plain = plain_aim(0.8f);
    const V3 f = forward_of(plain);
    // Passed over however close to the line: the aiming actor, a fixed actor, an
    // actor without health, and an empty slot.
    V3 on_line = {eye.x + 15 * f.x, eye.y + 15 * f.y, eye.z + 15 * f.z};
    level.set_floats(a + af::position, {float(on_line.x), float(on_line.y), float(on_line.z)});
    list.push_back(a);
    level.set_u32(k_list, a);
    uint32_t fixed = add_target(0x80340000, float(on_line.x), float(on_line.y), float(on_line.z));
    set_flags(fixed, af::fixed);
    uint32_t dead = add_target(0x80340400, float(on_line.x), float(on_line.y), float(on_line.z));
    fh_test::BeWriter(rdram, dead + af::behaviour + bf::health).s16(0);
    list.push_back(0);
    level.set_u32(k_list + 4 * 3, 0);
    // Two valid targets, 0.15 and 0.1 off the line: the nearer to it wins.
    add_target(0x80340800, float(eye.x + 12 * std::sin(k_aim_yaw + 0.15)), 2.5f,
               float(eye.z + 12 * std::cos(k_aim_yaw + 0.15)), 0.5f, 1.0f);
    uint32_t near = add_target(0x80340C00, float(eye.x + 9 * std::sin(k_aim_yaw - 0.1)), 1.0f,
                               float(eye.z + 9 * std::cos(k_aim_yaw - 0.1)), 0.25f, 3.0f);
    const float cone = 0.4f;
    assist(cone, eye);

    V3 t = vec(near + af::position);
    t.y += 0.25 + 3.0 * k_height;
    V3 d = unit(sub(t, eye));
    double c = dot(d, f), angle = std::acos(c);
    double s = std::pow(k_falloff_offset - angle / (cone * k_falloff), 0.25);
    double half = angle * s * k_turn;
    V3 axis = unit(cross(f, d));
    Q r{axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
    expect_quat(quat(corr), r, 1e-3, "correction");
    expect_quat(quat(out), hamilton(plain, r), 1e-3, "result");
    EXPECT_GT(std::fabs(quat(corr)[1]), 1e-3) << "the aim really turns";
}

TEST_F(AimTest, ActorListCountAboveItsCapacityReadsAsTheCapacity) {
    // The list's last entry is read; the word after it, the count itself, never is.
    level.set_f32(a + af::heading, -0.1f);
    for (uint32_t i = 0; i < 127; ++i) level.set_u32(k_list + 4 * i, 0);
    const uint32_t last = 0x80340000;
    level.set_u32(last + af::class_record, cls);
    set_vec(last + af::position, 0, 0, 10);
    fh_test::BeWriter(rdram, last + af::behaviour + bf::health).s16(10);
    level.set_u32(k_list + 4 * 127, last);
    level.set_u32(k_count, 1000);
    assist(0.4f, {0, 0, 0});
    expect_quat(quat(corr), {0, 0, 0, 1}, 1e-6, "entry 127 kept");
    EXPECT_EQ(fakes.calls_of("actor_height").size(), 1u);
}

}  // namespace
}  // namespace actor_test
