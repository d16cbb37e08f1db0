// Sensors a moving actor enters or leaves: every sensor class against every
// mover class, flag, distance and height, read as the state changes it asks for.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

constexpr uint32_t k_sensor_list = 0xF18, k_sensor_count = 0xF98;

class ContactsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        level.actors(4);
        mover = level.actor(0);
        sensor = level.actor(1);
        fakes.fake("actor_set_state").args({"actor", "behaviour", "state"});
        // Body offsets and heights per actor.
        fakes.fake("actor_base_offset").then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = base[static_cast<uint32_t>(ctx->r4)];
        });
        fakes.fake("actor_height").then([this](uint8_t*, kalvo_context* ctx) {
            ctx->f0.fl = height[static_cast<uint32_t>(ctx->r4)];
        });
    }

    // A sensor of this class, with the radius fields it must not read set far out.
    uint32_t sensor_class(uint32_t id, uint32_t flags) {
        uint32_t c = level.class_record(id, 0, flags);
        if (id == 7) level.set_floats(c + 0x20, {100, 100, 3});
        if (id == 10) level.set_floats(c + 0x20, {3, 100, 100});
        if (id == 6) level.set_floats(c + 0x20, {3, 5, 100});
        return c;
    }
    void move(float x, float y, float z, float old_x) {
        level.set_floats(scratch, {old_x, y, z});
        level.set_floats(scratch + 12, {x, y, z});
        call(game::world_actor_contacts, {W, mover, scratch, scratch + 12});
    }

    uint32_t mover = 0, sensor = 0;
    std::map<uint32_t, float> base, height;
};

TEST_F(ContactsTest, EverySensorClassMoverClassFlagDistanceAndHeight) {
    // The flags each sensor class reads for movers of class 11, and of 1 or 12.
    struct Flags {
        uint32_t enter11, enter1, leave11, leave1;
        uint32_t enter_state;
        bool vertical;
    };
    const std::map<uint32_t, Flags> table = {
        {7, {0x08, 0x10, 0, 0, 1, true}},
        {10, {0x04, 0x08, 0, 0, 1, true}},
        {6, {0x04, 0x08, 0x10, 0x20, 0, false}},
    };
    const uint32_t movers[] = {11, 1, 12, 5};
    const uint32_t flag_sets[] = {0, 0x04, 0x08, 0x10, 0x20, 0x3C};
    const float distances[] = {1.5f, 3.0f, 4.0f, 6.0f};  // inner radius 3, outer 5
    // Sensor bottoms against the mover's body from 0 to 2: overlapping, touching
    // its top, above it (through the base offset).
    struct Height {
        float y, base;
        bool overlaps;
    };
    const Height heights[] = {{1, 0, true}, {2.5f, -0.5f, true}, {2, 0.5f, false}};
    level.set_position(mover, 0, 0, 0);
    base[mover] = 0;
    height[mover] = 2;

    for (const auto& [cls, f] : table)
        for (uint32_t mc : movers)
            for (uint32_t flags : flag_sets)
                for (float d : distances)
                    for (const Height& h : heights) {
                        SCOPED_TRACE(testing::Message() << "sensor class " << cls << " mover class " << mc << " flags "
                                                        << flags << " distance " << d << " sensor y " << h.y);
                        level.set_class(mover, level.class_record(mc));
                        level.set_class(sensor, sensor_class(cls, flags));
                        level.set_position(sensor, 100, h.y, 50);
                        base[sensor] = h.base;
                        height[sensor] = 2;
                        level.set_word(k_sensor_count, 0);
                        level.add_to_list(k_sensor_list, k_sensor_count, sensor);
                        fakes.clear_calls();
                        move(100 + d, 0, 50, 90);

                        std::vector<uint32_t> want;
                        bool is11 = mc == 11, is1 = mc == 1 || mc == 12;
                        uint32_t enter = is11 ? f.enter11 : is1 ? f.enter1 : 0;
                        uint32_t leave = is11 ? f.leave11 : is1 ? f.leave1 : 0;
                        if (!f.vertical || h.overlaps) {
                            if ((flags & enter) != 0 && d <= 3.0f) want.push_back(f.enter_state);
                            if ((flags & leave) != 0 && d > 5.0f) want.push_back(1);
                        }
                        std::vector<uint32_t> got;
                        for (const fh_test::FakeCall& c : fakes.calls_of("actor_set_state")) {
                            EXPECT_EQ(c.a[0], sensor);
                            EXPECT_EQ(c.a[1], sensor + 0x168);
                            got.push_back(c.a[2]);
                        }
                        EXPECT_EQ(got, want);
                        if (HasFailure()) return;
                    }
}

TEST_F(ContactsTest, NoMoveOrInBetweenRadiiChangesNothing) {
    level.set_class(mover, level.class_record(11));
    level.set_position(mover, 0, 0, 0);
    uint32_t s7 = level.actor(2);
    level.set_class(sensor, sensor_class(6, 0x3C));
    level.set_position(sensor, 0, 0, 0);
    level.set_class(s7, sensor_class(7, 0x3C));
    level.set_position(s7, 0, 0, 0);
    height[mover] = height[s7] = 2;
    for (uint32_t s : {sensor, s7, mover}) level.add_to_list(k_sensor_list, k_sensor_count, s);
    // Same old and new position, well inside both sensors.
    move(1, 0, 0, 1);
    EXPECT_TRUE(fakes.calls_of("actor_set_state").empty());
    // Between the class-6 sensor's radii and outside the class-7 one's.
    move(4, 0, 0, 1);
    EXPECT_TRUE(fakes.calls_of("actor_set_state").empty());
    // Inside both: each sensor once, the mover itself (also listed) never.
    move(1, 0, 0, 2);
    auto calls = fakes.calls_of("actor_set_state");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a[0], sensor);
    EXPECT_EQ(calls[0].a[2], 0u);
    EXPECT_EQ(calls[1].a[0], s7);
    EXPECT_EQ(calls[1].a[2], 1u);
}

}  // namespace
}  // namespace world_test
