// Rumble requests and the motors, counted through the fake input hooks' rumble
// switch: pulse density, the distance weight, full pools, envelopes that end or
// never do, switching rumble off, and handles cleared when requests go. Envelope
// shapes come from the level's stride table, which a seam stands in for.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fake_input.h"
#include "kernel_fixture.h"
#include "queues/queues.h"
#include "support/seams.h"

namespace kernel_test {
namespace rumble_test {

using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
namespace ct = game::kernel::cont;
namespace cr = game::kernel::cont_record;
namespace rm = game::kernel::rumble;
namespace rp = game::kernel::reqpool;
namespace rr = game::kernel::rumble_request;
namespace lh = game::kernel::list_header;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Envelope shapes: shape n at shapes + 0x20 n. Definitions: two shape numbers.
constexpr uint32_t shapes = 0x80150000, definitions = 0x80151000, handles = 0x80152000;
constexpr uint16_t level_quarter = 0, level_one = 1, table_three = 2, shape_off = 3, table_ramp = 4;
uint32_t definition(uint16_t first, uint16_t second) { return definitions + 4u * (first * 8u + second); }

void shape_lookup(uint8_t*, kalvo_context* ctx) {
    EXPECT_EQ(static_cast<uint32_t>(ctx->r4), rm::world_record);
    kalvo::set_result_u32(ctx, shapes + 0x20 * static_cast<uint32_t>(ctx->r5));
}

class RumbleTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        write_f32(rdram, rm::threshold, 1.0f);
        write_f32(rdram, rm::falloff_one, 1.0f);
        write_f32(rdram, rm::weight_near, 0.5f);
        write_f32(rdram, rm::cap, 4.0f);
        write_f32(rdram, rm::table_step, 1.0f);
        write_f32(rdram, rm::random_step, 1.0f);
        write_f32(rdram, rm::level_scale, 0.01f);
        write_f32(rdram, rm::index_scale, 16.0f);
        write_f32(rdram, rm::sample_scale, 0.01f);
        write_f32(rdram, rm::tv_rate, 1.0f);  // one time unit per retrace
        // rand_float_range with equal bounds and a weight of 0 returns the bound.
        write_f32(rdram, 0x800A7ACC, 0.0f);
        write_f32(rdram, 0x800A7AD0, 1.0f);
        random_level(level_quarter, 25);
        random_level(level_one, 100);
        // A table of 3 time units at level 1.
        fh_test::BeWriter(rdram, shapes + 0x20 * table_three).u32(0);
        for (uint32_t i = 0; i < 16; ++i) kalvo::write_u8(rdram, shapes + 0x20 * table_three + 4 + i, 100);
        write_f32(rdram, shapes + 0x20 * table_three + 0x14, 3.0f);
        write_u32(rdram, shapes + 0x20 * shape_off, 7);
        // A table of 16 time units whose samples are 0, 10, 20 ... 150.
        write_u32(rdram, shapes + 0x20 * table_ramp, 0);
        for (uint32_t i = 0; i < 16; ++i) kalvo::write_u8(rdram, shapes + 0x20 * table_ramp + 4 + i, static_cast<uint8_t>(10 * i));
        write_f32(rdram, shapes + 0x20 * table_ramp + 0x14, 16.0f);
        for (uint16_t a = 0; a < 8; ++a)
            for (uint16_t b = 0; b < 8; ++b) fh_test::BeWriter(rdram, definition(a, b)).u16(a).u16(b);
        // Play: rumble is gated on these game_state words.
        write_u32(rdram, game::kernel::game_state + rm::play_word, rm::play_value);
        write_u32(rdram, game::kernel::game_state + rm::paused_word, 0);
    }
    void random_level(uint16_t n, uint8_t level) {
        const uint32_t s = shapes + 0x20 * n;
        write_u32(rdram, s, 1);
        write_f32(rdram, s + 4, 1000.0f);
        kalvo::write_u8(rdram, s + 8, level);
        kalvo::write_u8(rdram, s + 9, level);
    }
    // reqpool_add(pool, definition, x, y, z, radius, strength, handle address).
    uint32_t add(uint32_t pool, uint32_t def, float x, float y, float z, float radius, float strength, uint32_t handle = 0) {
        return call(game::reqpool_add, {pool, def, bits(x), bits(y), bits(z), bits(radius), bits(strength), handle}).v0;
    }
    // Controllers with rumble paks, detected and switched on.
    void rumble_controllers(std::initializer_list<int> ports) {
        for (int p : ports) input->ports[p] = {true, true, 0, 0.0f, 0.0f};
        call(game::cont_init);
        for (int p : ports) {
            call(game::cont_rumble_reset, {record(p)});
            call(game::cont_set_rumble, {record(p), 1});
            take_motor(p);
        }
    }
    uint32_t active(uint32_t pool) { return read_u32(rdram, pool + rp::active_list + lh::count); }
};

// The motor runs on the retraces where the accumulated intensity passes the
// threshold: a quarter of it on every fourth retrace, the threshold or more on
// every one, nothing not at all.
TEST_F(RumbleTest, MotorPulsesInProportionToTheIntensity) {
    struct Row {
        float strength;  // x the near weight 0.5 = the intensity
        const char* motor;
    };
    const Row rows[] = {{0.5f, "---+---+---+"}, {1.0f, "-+-+-+-+-+-+"}, {2.0f, "++++++++++++"},
                        {3.0f, "++++++++++++"}, {0.0f, "------------"}};
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.strength);
        TearDown();
        SetUp();
        rumble_controllers({1});
        // At the listener's position (0, 0, 0): the near weight applies.
        ASSERT_NE(add(ct::global_pool, definition(level_one, level_one), 0, 0, 0, 5.0f, row.strength), 0u);
        for (int n = 0; n < 12; ++n) call(game::cont_service);
        EXPECT_EQ(take_motor(1), row.motor);
        EXPECT_EQ(read_f32(rdram, record(1) + cr::intensity), row.strength * 0.5f);
    }
}

// What one request adds at a point: strength x weight x both envelopes, the
// weight being the near weight at distance 0 or radius 0, else 1 - d / radius
// inside the radius and 0 from it on; the sum starts from the pool's base and
// is cut to the cap and to 0.
TEST_F(RumbleTest, IntensityWeighsByDistanceAndIsCut) {
    struct Row {
        const char* what;
        float qx, qy, radius, strength, base;
        uint16_t env1, env2;
        float want;
    };
    const Row rows[] = {
        {"at the listener", 0, 0, 4, 2, 0, level_one, level_one, 1.0f},
        {"radius 0 away from it", 3, 4, 0, 2, 0, level_one, level_one, 1.0f},
        {"half the radius", 3, 4, 10, 2, 0, level_one, level_one, 1.0f},
        {"a fifth inside", 3, 4, 25, 2, 0, level_one, level_one, 1.6f},
        {"at the radius", 3, 4, 5, 2, 0, level_one, level_one, 0.0f},
        {"beyond it", 6, 8, 5, 2, 0, level_one, level_one, 0.0f},
        {"both envelopes", 0, 0, 4, 2, 0, level_quarter, level_quarter, 0.0625f},
        {"an envelope off", 0, 0, 4, 2, 0, level_one, shape_off, 0.0f},
        {"the base", 0, 0, 4, 2, 0.25f, level_one, level_one, 1.25f},
        {"over the cap", 0, 0, 4, 20, 0, level_one, level_one, 4.0f},
        {"below 0", 0, 0, 4, -2, 0, level_one, level_one, 0.0f},
    };
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    const uint32_t pool = record(0) + cr::pool;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        call(game::reqpool_init, {pool, record(0) + cr::requests, 3});
        write_f32(rdram, pool + rp::base, row.base);
        add(pool, definition(row.env1, row.env2), row.qx, row.qy, 0, row.radius, row.strength);
        call(game::reqpool_release_matching, {pool});  // the random levels are drawn at the first step
        fh_test::GameCaller caller(rdram);
        EXPECT_FLOAT_EQ(caller.call(game::rumble_intensity, {pool, bits(0), bits(0), bits(0)}).f0, row.want);
    }
}

// A pool whose records are all active refuses a request and changes nothing;
// the requests it took wrote themselves into their handle words.
TEST_F(RumbleTest, FullPoolRefusesARequest) {
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    const uint32_t pool = record(2) + cr::pool;
    call(game::reqpool_init, {pool, record(2) + cr::requests, 3});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(add(pool, definition(level_one, level_one), 0, 0, 0, 1, 1, handles + 4 * i),
                  record(2) + cr::requests + rr::size * i);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read_u32(rdram, handles + 4 * i), record(2) + cr::requests + rr::size * i);
    write_u32(rdram, handles + 12, 0xC0FFEE);
    std::vector<uint32_t> before;
    for (uint32_t a = pool; a < pool + rp::size + 3 * rr::size; a += 4) before.push_back(read_u32(rdram, a));
    EXPECT_EQ(add(pool, definition(level_one, level_one), 9, 9, 9, 1, 1, handles + 12), 0u);
    std::vector<uint32_t> after;
    for (uint32_t a = pool; a < pool + rp::size + 3 * rr::size; a += 4) after.push_back(read_u32(rdram, a));
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_u32(rdram, handles + 12), 0xC0FFEEu);
}

// Stepped once per retrace: a request whose table envelope (first or second)
// has run its duration is freed and its handle cleared; random-level envelopes
// and switched-off shapes never end.
TEST_F(RumbleTest, RequestsEndWithTheirTableEnvelopes) {
    struct Row {
        const char* what;
        uint16_t env1, env2;
        int steps_to_end;  // 0: never (within 500 steps)
    };
    const Row rows[] = {{"table first", table_three, level_one, 3},
                        {"table second", level_one, table_three, 3},
                        {"random levels", level_one, level_quarter, 0},
                        {"switched off", shape_off, shape_off, 0}};
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    const uint32_t pool = ct::global_pool;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        call(game::reqpool_init, {pool, ct::global_requests, 8});
        const uint32_t q = add(pool, definition(row.env1, row.env2), 0, 0, 0, 1, 1, handles);
        ASSERT_EQ(read_u32(rdram, handles), q);
        int ended = 0;
        for (int step = 1; step <= 500 && ended == 0; ++step) {
            call(game::reqpool_release_matching, {pool});
            if (active(pool) == 0) ended = step;
        }
        EXPECT_EQ(ended, row.steps_to_end);
        EXPECT_EQ(read_u32(rdram, handles), row.steps_to_end != 0 ? 0u : q);
        EXPECT_EQ(read_u32(rdram, pool + rp::free_list + lh::count), row.steps_to_end != 0 ? 8u : 7u);
    }
}

// A table envelope's level is the sample at time x 16 / duration, scaled; a
// time outside the duration (level data can say anything) reads the nearest
// end of the table rather than the bytes beyond it.
TEST_F(RumbleTest, TableEnvelopeReadsTheSampleOfItsTime) {
    const uint32_t envelope = 0x80153000;
    const float times[] = {0.0f, 0.99f, 1.0f, 7.5f, 15.99f, 40.0f, -3.0f};
    const float want[] = {0.0f, 0.0f, 0.1f, 0.7f, 1.5f, 1.5f, 0.0f};
    for (size_t i = 0; i < std::size(times); ++i) {
        call(game::rumble_env_init, {envelope, shapes + 0x20 * table_ramp});
        write_f32(rdram, envelope + 4, times[i]);
        fh_test::GameCaller caller(rdram);
        EXPECT_FLOAT_EQ(caller.call(game::rumble_env_value, {envelope}).f0, want[i]) << times[i];
    }
}

// Rumble off for all: every setting 0, the global pool emptied at once (handles
// cleared); at the next retrace the motors stop and the controllers' own pools
// empty too.
TEST_F(RumbleTest, SwitchingRumbleOffStopsEverythingByTheNextRetrace) {
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    rumble_controllers({0, 3});
    add(ct::global_pool, definition(level_one, level_one), 0, 0, 0, 5, 3, handles);
    add(ct::global_pool, definition(level_one, level_one), 1, 0, 0, 5, 3, handles + 4);
    add(record(0) + cr::pool, definition(level_one, level_one), 0, 0, 0, 5, 3, handles + 8);
    add(record(3) + cr::pool, definition(level_one, level_one), 0, 0, 0, 5, 3, handles + 12);
    call(game::cont_service);
    EXPECT_EQ(take_motor(0), "+");
    EXPECT_EQ(take_motor(3), "+");
    call(game::cont_set_rumble_all, {0});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_u32(rdram, record(i) + cr::rumble_setting), 0u) << i;
    EXPECT_EQ(active(ct::global_pool), 0u);
    EXPECT_EQ(read_u32(rdram, handles), 0u);
    EXPECT_EQ(read_u32(rdram, handles + 4), 0u);
    EXPECT_EQ(active(record(0) + cr::pool), 1u) << "until the next retrace";
    call(game::cont_service);
    EXPECT_EQ(take_motor(0), "-");
    EXPECT_EQ(take_motor(3), "-");
    EXPECT_EQ(active(record(0) + cr::pool), 0u);
    EXPECT_EQ(active(record(3) + cr::pool), 0u);
    EXPECT_EQ(read_u32(rdram, handles + 8), 0u);
    EXPECT_EQ(read_u32(rdram, handles + 12), 0u);
    EXPECT_EQ(read_f32(rdram, record(0) + cr::intensity), 0.0f);
}

// Releasing all requests clears their owners' handles, so a handle never points
// at a record that a later request has taken over.
TEST_F(RumbleTest, ReleasingAllRequestsClearsTheirHandles) {
    fh_test::ScopedSeam seam("game::world_block88_entry", shape_lookup);
    const uint32_t pool = record(1) + cr::pool;
    call(game::reqpool_init, {pool, record(1) + cr::requests, 3});
    const uint32_t first = add(pool, definition(level_one, level_one), 0, 0, 0, 1, 1, handles);
    add(pool, definition(level_one, level_one), 0, 0, 0, 1, 1, 0);  // no handle
    call(game::rumble_req_set_handle, {first, handles + 4});         // the owner moved its handle
    write_u32(rdram, handles + 4, first);
    write_f32(rdram, pool + rp::base, 0.5f);
    call(game::reqpool_release_all, {pool});
    EXPECT_EQ(read_u32(rdram, handles + 4), 0u);
    EXPECT_EQ(read_u32(rdram, handles), first) << "only the handle the request names is cleared";
    EXPECT_EQ(active(pool), 0u);
    EXPECT_EQ(read_f32(rdram, pool + rp::base), 0.0f);
    const uint32_t reused = add(pool, definition(level_one, level_one), 0, 0, 0, 1, 1, handles + 8);
    EXPECT_NE(reused, 0u);
    EXPECT_EQ(read_u32(rdram, handles + 4), 0u);
}

}  // namespace
}  // namespace kernel_test
