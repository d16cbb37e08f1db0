// The velocity an object moves with: the grabber's arc over frames of the fake
// clock, the catch of thrown-back objects, the ammunition mine's beep, thrust
// with its cap and floor, and the sway with its ramp, checked against double
// precision.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_fixture.h"
#include "support/collision_kit.h"

namespace object_test {
namespace {

using fh_test::ObjectDefinition;

// Ticks of the console clock for a number of microseconds (a multiple of 64).
uint64_t ticks(uint64_t micros) { return micros / 64 * 3000; }

class ObjectMotionTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ObjectDefinition d;
        d.motion.thrust = 2.0f;
        d.motion.speed_limit = 5.0f;
        d.sway_ramp = 0;
        pool({{1, d}});
        services->now = 1ull << 32;
    }
    void motion(uint32_t o) { call(game::obj_kind_motion, {o}); }
};

TEST_F(ObjectMotionTest, TheGrabberFliesItsArcThenLands) {
    // Flight time per microsecond, aim height, phase rate, largest phase, end of the
    // arc, progress, arc height, end of the landing, landing height, sink.
    level.set_floats(0x800A8FA4, {1.0f / 1024, 0, 1, 2, 1.5f, 0.5f, 1, 1.8f, 0, 0.25f});
    level.set_floats(0x800A8FCC, {0, 0, 0, 9});        // scale terms and its limit
    level.set_floats(0x800A8FDC, {-1, 0, 0, 0});       // no lift, no snap
    level.set_floats(0x800A8FF0, {0.75f, 0.3f, 0.7f});  // tumble
    uint32_t target = actor(1, 10, 4, 0);
    uint32_t o = object(0, 112);
    level.set_u32(o + 0x110, target);
    kalvo::write_u64(rdram, o + 0x1C8, services->now);
    set_vec(o + 0x18, 9, 9, 9);
    struct Step {
        uint64_t micros;
        double phase;
        bool landed;
    };
    const Step steps[] = {{512, 0.5, false}, {512, 1.0, false}, {512, 1.5, false},
                          {256, 1.75, true}, {256, 2.0, true},  {4096, 2.0, true}};
    double y = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.phase);
        services->now += ticks(s.micros);
        set_vec(o + 0x140, f32(o + 4), f32(o + 8), f32(o + 12));
        motion(o);
        EXPECT_EQ(f32(o + 0x1B4), s.phase);
        EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C8), services->now);
        double phase = f32(o + 0x1B4);
        V3 want;
        V3 push{0, 0, 0};
        if (!s.landed) {
            // The offset toward the target (10, 4, 0), as far as the phase has come;
            // the velocity is that offset cut to the speed limit.
            V3 offset{10 * phase * 0.5, 4 * phase * 0.5, 0};
            want = {offset.x, (1 + 4) * std::sin(phase), 0};
            double l = length(offset);
            push = l > 5 ? scale(offset, 5 / l) : offset;
        } else if (phase <= 1.8) {
            want = {10, 4 * std::sin(phase), 0};
        } else {
            want = {10, y - 0.25, 0};
        }
        expect_near(vec(o + 4), want, 1e-4);
        expect_near(vec(o + 0x18), push, 1e-4);
        y = f32(o + 8);
        if (phase < 0.75) {
            EXPECT_NEAR(f32(o + 0x158), phase, 1e-6);
            EXPECT_EQ(f32(o + 0x15C), 0.3f);
        } else {
            EXPECT_EQ(f32(o + 0x168), 0.7f);
        }
    }
}

TEST_F(ObjectMotionTest, TheGrabberPhaseNeverDropsBelowZeroAndSnapsOntoItsTarget) {
    level.set_floats(0x800A8FA4, {1.0f / 1024, 0, -1, 2, 1.5f, 0.5f, 0, 1.8f, 0, 0.25f});
    level.set_floats(0x800A8FDC, {-1, 0, 50, 0, 3});  // snap within 50, push 3 up
    uint32_t target = actor(1, 10, 4, 0);
    uint32_t o = object(0, 112);
    level.set_u32(o + 0x110, target);
    level.set_f32(o + 0x1B4, 0.25f);
    kalvo::write_u64(rdram, o + 0x1C8, services->now);
    services->now += ticks(1024);
    motion(o);
    EXPECT_EQ(f32(o + 0x1B4), 0.0f);
    // At phase 0 it sits at its launch point, which is within the snap distance
    // but not above the target: no snap yet (phase 0 is not past 0).
    expect_near(vec(o + 4), {0, 0, 0}, 0);
    level.set_floats(0x800A8FE8, {-1});
    motion(o);
    expect_near(vec(o + 4), {10, 0, 0}, 0);
    expect_near(vec(o + 0x18), {0, 3, 0}, 0);
}

TEST_F(ObjectMotionTest, AGrabberWithoutATargetMovesLikeAnyObject) {
    uint32_t o = object(0, 112);
    set_vec(o + 0x14C, 1, 0, 0);
    set_vec(o + 0x18, 4, 0, 0);
    motion(o);
    expect_near(vec(o + 0x18), {5, 0, 0}, 1e-6);
}

TEST_F(ObjectMotionTest, ThrustAndSwayByAttachment) {
    level.set_floats(0x800A8F9C, {1, 1});  // the reference axes' y
    struct Case {
        const char* name;
        uint32_t flags;
        V3 velocity;
        bool thrust, sway;
    };
    const Case cases[] = {
        {"free, capped", 0x100, {4, 0, 0}, true, true},
        {"free, under the cap", 0x100, {1, 0, 0}, true, true},
        {"attached: neither", 0x10100, {4, 0, 0}, false, false},
        {"dropped: sway only", 0x20100, {4, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t o = object(0, 1);
        level.set_u32(o + 0x40, c.flags);
        set_vec(o + 0x14C, 1, 0, 0);
        set_vec(o + 0x18, float(c.velocity.x), 0, 0);
        level.set_floats(o + 0x174, {0.5f, 1.0f, 0.25f, 0.5f, 2.0f, 3.0f});  // phases, rates, amplitudes
        level.set_f32(o + 0x118, 4.0f);
        motion(o);
        double vx = c.velocity.x;
        if (c.thrust) vx = std::min(vx + 2, 5.0);
        double p1 = 0.5, p2 = 1.0;
        V3 want{vx, 0, 0};
        if (c.sway) {
            // Side axis (0,1,0) x (1,0,0) = (0,0,-1); up axis ((0,1,0) x h) x h = (0,-1,0).
            want.z = -(std::sin(p1 + 0.25) - std::sin(p1)) * 2.0;
            want.y = -(std::sin(p2 + 0.5) - std::sin(p2)) * 3.0;
            p1 += 0.25;
            p2 += 0.5;
        }
        expect_near(vec(o + 0x18), want, 1e-5);
        EXPECT_NEAR(f32(o + 0x174), p1, 1e-6);
        EXPECT_NEAR(f32(o + 0x178), p2, 1e-6);
    }
}

TEST_F(ObjectMotionTest, TheSwayFadesInOverItsRamp) {
    struct Case {
        int8_t ramp;
        float age;
        double weight;
    };
    for (Case c : {Case{10, 5, 0.5}, Case{10, 0, 0}, Case{4, 4, 1}, Case{0, 0, 1}, Case{-3, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << int(c.ramp) << " " << c.age);
        kalvo::write_u8(rdram, word(defs->definition(0) + 0x28) + 0x18, static_cast<uint8_t>(c.ramp));
        uint32_t o = object(0, 1);
        level.set_f32(o + 0x118, c.age);
        set_vec(o + 0x14C, 0, 0, 1);
        level.set_floats(o + 0x174, {0, 0, 2.0f, 4.0f, 0, 0});
        call(game::obj_sway, {o, fbits(0.5f)});
        EXPECT_NEAR(f32(o + 0x174), 2.0 * c.weight * 0.5, 1e-6);
        EXPECT_NEAR(f32(o + 0x178), 4.0 * c.weight * 0.5, 1e-6);
        expect_near(vec(o + 0x18), {0, 0, 0}, 0);  // no amplitude: only the phases move
    }
}

TEST_F(ObjectMotionTest, ThrownObjectsAreCaughtOnTheWayIn) {
    static uint32_t offered = 0;
    offered = 0;
    struct Handler {
        static void take(uint8_t*, kalvo_context* ctx) {
            ++offered;
            ctx->r2 = 1;
        }
    };
    fh_test::GameSections code({{0x00300000, Handler::take}});
    kalvo::write_u16(rdram, 0x800B0CF0 + 4, 102);
    level.set_u32(0x800B0CF0 + 0xC, 0x00300000);
    kalvo::write_u16(rdram, 0x800B0D00 + 4, 103);
    level.set_u32(0x800B0D00 + 0xC, 0x00300000);
    level.set_f32(0x800A8FFC, 5.0f);
    uint32_t thrower = character(0, 0, 0);
    struct Case {
        const char* name;
        uint16_t kind;
        float last, x;
        bool caught;
    };
    const Case cases[] = {
        {"coming in", 102, 6, 4, true},
        {"coming in, the other kind", 103, 6, 4, true},
        {"inside already", 102, 4.5f, 4, false},
        {"still outside", 103, 6, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offered = 0;
        uint32_t o = object(0, c.kind);
        level.set_u32(o + 0x108, thrower);
        level.set_f32(o + 0x1DC, c.last);
        set_vec(o + 4, c.x, 0, 0);
        motion(o);
        EXPECT_EQ(offered, c.caught ? 1u : 0u);
        EXPECT_EQ((word(o + 0x40) & 0x1000) != 0, c.caught);
        EXPECT_EQ(f32(o + 0x1DC), c.x);
    }
}

TEST_F(ObjectMotionTest, TheAmmunitionMineBeepsAtItsInterval) {
    level.set_floats(0x800A9000, {1.0f, 100.0f});
    uint32_t o = object(0, 2124);
    set_vec(o + 4, 1, 2, 3);
    kalvo::write_u64(rdram, o + 0x1C0, services->now - ticks(128));
    motion(o);
    auto beeps = fakes.calls_of("snd_play");
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].a[0], 412u);
    EXPECT_EQ(beeps[0].a[2], fbits(2));
    EXPECT_EQ(shown(beeps[0], "position"), o + 4);
    EXPECT_EQ(shown(beeps[0], "owner"), 0u);
    EXPECT_EQ(kalvo::read_u64(rdram, o + 0x1C0), services->now);
    services->now += ticks(64);
    motion(o);
    EXPECT_EQ(fakes.calls_of("snd_play").size(), 1u);
}

}  // namespace
}  // namespace object_test
