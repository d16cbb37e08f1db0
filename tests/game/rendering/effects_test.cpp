// Timed effect records: the pool set-up, spawning (fields, the id lookup, the
// full pool), ageing and the area rule of the per-frame pass, the solid list,
// the draw with its fade, and releasing. The world's id list, data bank,
// collision move, light query, frustum test and the actor prop services are
// fakes; the kernel's lists are real.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "rendering/rendering.h"
#include "world/world.h"
#include "support/game_rendering.h"

namespace effects_test {

using fh_test::FakeCall;

constexpr uint32_t k_pool = 0x80520000;
// This pool lies inside the world object at 0x800C2A80. fx_release_record takes a record and no
// pool, so the last effects test uses this one for it.
constexpr uint32_t k_world_pool = 0x800C2A80 + 0x16EC;
constexpr uint32_t k_class = 0x800E6DB0;
constexpr uint32_t k_area = 0x800E6EB0;
constexpr uint32_t k_frame_counter = 0x800AB68C;
constexpr uint32_t k_env_mode = 0x800AB8C8;
constexpr uint32_t k_env_alpha = 0x800AB8D8;
// The one id the fake lookup knows. It maps to index 5, whose data bank entry is at k_bank + 0x40
// * 5 = 0x80600140.
constexpr uint32_t k_known_id = 0x0107;
constexpr uint32_t k_known_index = 5;
constexpr uint32_t k_bank = 0x80600000;

// effect_record fields.
constexpr uint32_t k_size = 456;
// Byte offsets into a record of 456 (0x1C8) bytes. The box is six floats, the minimum x, y, z and
// then the maximum. The list links are used by number in the tests: previous at 0x1BC, next at
// 0x1C0.
constexpr uint32_t k_position = 0x04, k_region = 0x10, k_class_field = 0x14, k_velocity = 0x18,
                   k_entry = 0x34, k_box = 0x14C, k_scale = 0x164, k_prop_flags = 0x16C, k_lights = 0x178,
                   k_stamps = 0x1AC, k_lifetime = 0x1B0, k_flags = 0x1B4, k_counter = 0x1B8;

// Game data: box half-sizes after a move and at spawn, the word +0x13C, fade
// time, alpha per unit of time and the light height fraction.
constexpr float moved_half = 0.5f, spawn_half = 1.0f, word_13c = 3.0f, fade_time = 2.0f, alpha_per_time = 60.0f,
                light_fraction = 0.5f, height = 8.0f;

// Float arguments are passed to game functions as raw 32-bit words. A plain conversion would turn
// 10.0f into the integer 10 instead of its bit pattern.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// The fakes capture this and read heap_fails, solid and in_frustum when they are called, so a test
// can change an answer between two calls. What the light and draw fakes see collects in
// light_points and draws until a test clears them.
class EffectsTest : public fh_test::RenderingTest {
protected:
    // Game data and fakes must be in place before the pool is built at the end, because building
    // it already allocates from the fake heap.
    void SetUp() override {
        RenderingTest::SetUp();
        // The values follow their order in game memory, which is not the order of the constants
        // above: the word for +0x13C sits between the two half-sizes.
        at(0x800A939C).f32(moved_half).f32(word_13c).f32(spawn_half).f32(fade_time).f32(alpha_per_time).f32(
            light_fraction);
        set_area(-100, -100, 100, 100);
        // Hands out memory in rising order and takes none back. The result is a handle, a word
        // holding the address of the block 16 bytes further on: the first handle is 0x80540000 and
        // its block starts at 0x80540010. r5 carries the second argument, the size.
        fakes.fake("heap_alloc_tagged").args({"", "size", "flags", "tag"}).then([this](uint8_t*, kalvo_context* ctx) {
            if (heap_fails) return kalvo::set_result_u32(ctx, 0);
            uint32_t handle = heap_next;
            at(handle).u32(handle + 16);
            heap_next += 16 + static_cast<uint32_t>(ctx->r5);
            kalvo::set_result_u32(ctx, handle);
        });
        // Compares the low 16 bits of the id. 0xFFFFFFFF is the answer for an unknown id, on which
        // a spawn has to give up.
        fakes.fake("world_find_id").args({"world", "id"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, (ctx->r5 & 0xFFFF) == k_known_id ? k_known_index : 0xFFFFFFFFu);
        });
        fakes.fake("world_block40_entry").args({"world", "index"}).then([](uint8_t*, kalvo_context* ctx) {
            kalvo::set_result_u32(ctx, k_bank + 0x40 * static_cast<uint32_t>(ctx->r5));
        });
        fakes.fake("actor_update_prop_spin_scale").args({"record"});
        // Adds the velocity to the position once and ignores both the frame time and the x, y, z
        // arguments: a record at x 10 with velocity 2 lands on 12 whatever the frame time.
        fakes.fake("coll_move").args({"record", "x", "y", "z"}).stack(0x10, "query").then(
            [this](uint8_t* rd, kalvo_context* ctx) {
                // The move lands the record where its velocity takes it.
                uint32_t r = static_cast<uint32_t>(ctx->r4);
                for (uint32_t i = 0; i < 3; ++i)
                    kalvo::write_f32(rd, r + k_position + 4 * i,
                                     kalvo::read_f32(rd, r + k_position + 4 * i) +
                                         kalvo::read_f32(rd, r + k_velocity + 4 * i));
                (void)this;
            });
        fakes.fake("actor_is_solid").args({"record"}).then(
            [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, solid ? 1 : 0); });
        fakes.fake("cam_box_in_frustum").args({"planes", "box"}).then(
            [this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, in_frustum ? 1 : 0); });
        fakes.fake("actor_height").args({"record"}).returns_f0(height);
        // Notes the point it is asked about and writes nothing to out.
        fakes.fake("world_light_query").args({"world", "point", "out"}).then([this](uint8_t* rd, kalvo_context* ctx) {
            uint32_t p = static_cast<uint32_t>(ctx->r5);
            light_points.push_back({kalvo::read_f32(rd, p), kalvo::read_f32(rd, p + 4), kalvo::read_f32(rd, p + 8)});
        });
        // Takes the environment mode and alpha at the moment of the draw, since both globals can
        // change from one record to the next and could not be told apart afterwards.
        fakes.fake("actor_draw_prop").args({"record"}).then([this](uint8_t* rd, kalvo_context*) {
            draws.push_back({kalvo::read_u32(rd, k_env_mode), kalvo::read_f32(rd, k_env_alpha)});
        });
        // Has to be set before a spawn, which stamps the record with the low byte of the counter
        // minus one: 0x1234 gives 0x33.
        at(k_frame_counter).u32(0x1234);
        // The order matters: the first call stores the array's address in the pool, and the second
        // links the records of that array into the free list.
        call(game::fx_alloc_effect_array, {k_pool});
        call(game::fx_init_records, {k_pool});
        // Drops the calls made during set-up so that tests count just their own. The fakes stay
        // installed.
        fakes.clear_calls();
    }

    // The area is flat: minimum x and z, then maximum x and z, with no height.
    void set_area(float min_x, float min_z, float max_x, float max_z) {
        at(k_area).f32(min_x).f32(min_z).f32(max_x).f32(max_z);
    }
    // Returns the record's address, or 0 when nothing was spawned. A lifetime of 0 means no limit,
    // and a counter of 0 means no spawner to count for. Height 10, the y and z velocity and the
    // region are fixed, and tests rely on those values.
    uint32_t spawn(float x, float z, float life, uint32_t counter = 0, uint32_t id = k_known_id,
                   float vx = 0.0f) {
        return call(game::fx_spawn_at_point, {k_pool, counter, id, bits(vx), bits(0.25f), bits(-0.5f), bits(x),
                                              bits(10.0f), bits(z), 0x80777000, bits(life)})
            .v0;
    }
    uint32_t byte(uint32_t a) const { return kalvo::read_u8(rdram, a); }
    uint32_t u32(uint32_t a) const { return kalvo::read_u32(rdram, a); }
    // Both lists have the same layout, with the head at +0, the tail at +4 and the count at +0x10.
    // The free list starts at pool + 0x08 and the active list at pool + 0x1C.
    uint32_t active_count() const { return u32(k_pool + 0x1C + 0x10); }
    uint32_t free_count() const { return u32(k_pool + 0x08 + 0x10); }
    // Walks the next links from the head, which gives the newest record first. The bound of 64 is
    // above the pool's 32 records and ends the walk if broken links form a loop.
    std::vector<uint32_t> active() const {
        std::vector<uint32_t> out;
        for (uint32_t r = u32(k_pool + 0x1C); r != 0 && out.size() < 64; r = u32(r + 0x1C0)) out.push_back(r);
        return out;
    }
    // Lists the records in the order they were moved, over all updates since the calls were last
    // cleared.
    std::vector<uint32_t> moved() const {
        std::vector<uint32_t> out;
        for (const FakeCall& c : fakes.calls_of("coll_move")) out.push_back(c.a[0]);
        return out;
    }

    struct Drawn {
        uint32_t mode;
        float alpha;
    };
    struct Point {
        float x, y, z;
    };
    uint32_t heap_next = 0x80540000;
    bool heap_fails = false, solid = true, in_frustum = true;
    std::vector<Drawn> draws;
    std::vector<Point> light_points;
};

TEST_F(EffectsTest, PoolSetUpFreesAllRecordsInArrayOrderAndMarksTheSharedClass) {
    EXPECT_EQ(u32(k_pool), 0x80540000u);
    EXPECT_EQ(u32(k_pool + 4), 0x80540010u);
    EXPECT_EQ(free_count(), 32u);
    EXPECT_EQ(active_count(), 0u);
    EXPECT_EQ(u32(k_pool + 0x08), 0x80540010u);                      // head: record 0
    EXPECT_EQ(u32(k_pool + 0x0C), 0x80540010u + 31 * k_size);        // tail: record 31
    EXPECT_EQ(u32(0x80540010u + k_size + 0x1BC), 0x80540010u);      // record 1 follows record 0
    // Checking the first and the last record shows that the set-up loop covers both ends of the
    // array.
    for (uint32_t i : {0u, 31u}) {
        uint32_t r = 0x80540010u + i * k_size;
        EXPECT_EQ(byte(r), 3u);
        EXPECT_EQ(u32(r + k_class_field), k_class);
        EXPECT_EQ(u32(r + k_flags), 0u);
    }
    EXPECT_EQ(u32(k_class), 8u);          // class id
    EXPECT_EQ(u32(k_class + 4), 5u);      // header flags: the default 1 with 0x4
    EXPECT_EQ(byte(k_class + 0x12), 0u);
    EXPECT_EQ(u32(k_class + 0x14), 1u);
}

TEST_F(EffectsTest, AFailedArrayAllocationEndsTheGame) {
    // The threadsafe style runs the test again in a new process, including SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set here and not earlier, because SetUp needs its own allocation to succeed. The size in the
    // message is 32 records * 456 bytes = 14592.
    heap_fails = true;
    EXPECT_EXIT(call(game::fx_alloc_effect_array, {k_pool}), ::testing::ExitedWithCode(1),
                "fx_alloc_effect_array could not allocate 14592 bytes for the timed effect records");
}

TEST_F(EffectsTest, SpawnFillsTheRecordAndCountsForItsSpawner) {
    constexpr uint32_t counter = 0x80530000;
    // Starting at 4 shows that the spawn adds one to the spawner's count and does not just set it.
    // The record keeps the counter's address so that its release can take the one back.
    at(counter).u32(4);
    uint32_t r = spawn(20.0f, -30.0f, 7.5f, counter, k_known_id, 1.5f);
    ASSERT_EQ(r, 0x80540010u);  // the free list's head
    EXPECT_EQ(u32(counter), 5u);
    EXPECT_EQ(u32(r + k_counter), counter);
    EXPECT_EQ(kalvo::read_u16(rdram, r + 2), k_known_index);
    EXPECT_EQ(u32(r + k_entry), k_bank + 0x40 * k_known_index);
    EXPECT_EQ(u32(r + k_region), 0x80777000u);
    // Bit 0 marks a record in use. Releasing clears it, and a second release depends on finding it
    // clear.
    EXPECT_EQ(u32(r + k_flags) & 1, 1u);
    EXPECT_FLOAT_EQ(f32_at(r + k_lifetime), 7.5f);
    EXPECT_FLOAT_EQ(f32_at(r + k_position), 20.0f);
    EXPECT_FLOAT_EQ(f32_at(r + k_position + 4), 10.0f);
    EXPECT_FLOAT_EQ(f32_at(r + k_position + 8), -30.0f);
    EXPECT_FLOAT_EQ(f32_at(r + k_velocity), 1.5f);
    EXPECT_FLOAT_EQ(f32_at(r + k_velocity + 4), 0.25f);
    EXPECT_FLOAT_EQ(f32_at(r + k_velocity + 8), -0.5f);
    // Position (20, 10, -30) minus and plus the spawn half-size of 1.
    const float box[6] = {19.0f, 9.0f, -31.0f, 21.0f, 11.0f, -29.0f};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f32_at(r + k_box + 4 * i), box[i]) << i;
    EXPECT_FLOAT_EQ(f32_at(r + 0x13C), word_13c);
    EXPECT_FLOAT_EQ(f32_at(r + k_scale), 0.0f);
    // 26 is 0x1A, with bit 1 set and bit 0 clear, which makes a fresh record a candidate for the
    // solid list.
    EXPECT_EQ(kalvo::read_u16(rdram, r + k_prop_flags), 26u);
    EXPECT_EQ(byte(r + k_stamps), 0x33u);  // low byte of frame_counter - 1
    EXPECT_EQ(byte(r + k_stamps + 1), 0x33u);
    EXPECT_EQ(active_count(), 1u);
    EXPECT_EQ(free_count(), 31u);
}

TEST_F(EffectsTest, UnknownIdAndFullPoolSpawnNothing) {
    constexpr uint32_t counter = 0x80530000;
    // A failed lookup must leave no trace: the spawner's count stays at 0 and no record becomes
    // active.
    EXPECT_EQ(spawn(0, 0, 1.0f, counter, 0x0999), 0u);
    EXPECT_EQ(u32(counter), 0u);
    EXPECT_EQ(active_count(), 0u);
    for (int i = 0; i < 32; ++i) ASSERT_NE(spawn(0, 0, 1.0f, counter), 0u) << i;
    EXPECT_EQ(spawn(0, 0, 1.0f, counter), 0u);  // the 33rd
    // The refused spawn must not be counted, or the counter would never return to 0 once the 32
    // records are released.
    EXPECT_EQ(u32(counter), 32u);
    EXPECT_EQ(active_count(), 32u);
    EXPECT_EQ(call(game::fx_take_record, {k_pool}).v0, 0u);
}

TEST_F(EffectsTest, UpdateAgesRecordsAndReleasesTheExpiredWithoutMovingThem) {
    constexpr uint32_t counter = 0x80530000;
    // One update takes 1.5 off a limited lifetime: 1.5 becomes exactly 0 and expires, 4.0 becomes
    // 2.5, and the unlimited 0 is left alone.
    set_frame_time(1.5f);
    uint32_t expiring = spawn(0, 0, 1.5f, counter);
    uint32_t lasting = spawn(5, 0, 4.0f, counter);
    uint32_t unlimited = spawn(10, 0, 0.0f, counter, k_known_id, 2.0f);
    call(game::fx_update_timers, {k_pool});
    // New records go to the head of the active list, so the last one spawned comes first.
    EXPECT_EQ(active(), (std::vector<uint32_t>{unlimited, lasting}));
    EXPECT_EQ(moved(), (std::vector<uint32_t>{unlimited, lasting}));
    EXPECT_EQ(u32(counter), 2u);
    EXPECT_EQ(u32(expiring + k_flags) & 1, 0u);
    EXPECT_EQ(u32(k_pool + 0x0C), expiring);  // released to the free list's tail
    EXPECT_FLOAT_EQ(f32_at(lasting + k_lifetime), 2.5f);
    EXPECT_FLOAT_EQ(f32_at(unlimited + k_lifetime), 0.0f);
    // The moved record's box follows it with the smaller half-size.
    EXPECT_FLOAT_EQ(f32_at(unlimited + k_box), 12.0f - moved_half);
    EXPECT_FLOAT_EQ(f32_at(unlimited + k_box + 12), 12.0f + moved_half);
    auto move = fakes.calls_of("coll_move");
    ASSERT_FALSE(move.empty());
    // The move is given the position from before the step, 10, although the record ends at 12.
    EXPECT_EQ(move[0].a[1], bits(10.0f));
    EXPECT_EQ(fakes.calls_of("actor_update_prop_spin_scale").size(), 2u);
    // The lasting record's 2.5 runs out in the second of these passes. The unlimited one moves 2 a
    // pass and reaches x 52 after 21 updates, still inside the area, so leaving the area cannot be
    // what removes it.
    for (int i = 0; i < 20; ++i) call(game::fx_update_timers, {k_pool});
    EXPECT_EQ(active(), (std::vector<uint32_t>{unlimited}));  // lifetime 0 never expires
}

TEST_F(EffectsTest, ARecordOnlyTouchingTheAreaIsReleasedAndNotCollected) {
    constexpr uint32_t world = 0x800C2A80;
    // Spawned boxes have half-size 1; the area runs from -100 to 100.
    uint32_t inside = spawn(50, 0, 0.0f);
    uint32_t touching = spawn(101, 0, 0.0f);    // min x 100 = area max x
    uint32_t touching_z = spawn(0, -101, 0.0f);  // max z -100 = area min z
    // Collecting comes before the update, which releases the touching records. This way the
    // collection itself has to reject them.
    call(game::fx_collect_solid, {k_pool, world});
    EXPECT_EQ(u32(world + 0x97C), 1u);
    EXPECT_EQ(u32(world + 0x17C), inside);
    call(game::fx_update_timers, {k_pool});
    EXPECT_EQ(active(), (std::vector<uint32_t>{inside}));
    // The touching records are released before the move, so no collision call is made for them.
    EXPECT_EQ(moved(), (std::vector<uint32_t>{inside}));
    (void)touching;
    (void)touching_z;
}

TEST_F(EffectsTest, CollectTakesSolidCandidatesTheActorCodeAcceptsUpToTheListSize) {
    constexpr uint32_t world = 0x800C2A80;
    uint32_t a = spawn(0, 0, 0.0f), b = spawn(1, 0, 0.0f), c = spawn(2, 0, 0.0f);
    // The spawn value is 0x1A. 0x1B adds bit 0 and 0x18 drops bit 1, so each record fails one half
    // of the condition and a alone remains.
    kalvo::write_u16(rdram, b + k_prop_flags, 0x1B);  // bit 0 set: not a candidate
    kalvo::write_u16(rdram, c + k_prop_flags, 0x18);  // bit 1 clear
    call(game::fx_collect_solid, {k_pool, world});
    EXPECT_EQ(u32(world + 0x97C), 1u);
    EXPECT_EQ(u32(world + 0x17C), a);
    solid = false;
    call(game::fx_collect_solid, {k_pool, world});
    // Collecting adds to the list and does not restart it, so the entry from the first call still
    // counts when the actor code accepts nothing.
    EXPECT_EQ(u32(world + 0x97C), 1u);
    solid = true;
    // Leaves room for one entry. The list holds 512 addresses from world + 0x17C, and the count
    // follows directly at 0x17C + 4 * 512 = 0x97C, so a 513th entry would overwrite the count.
    at(world + 0x97C).u32(511);
    call(game::fx_collect_solid, {k_pool, world});
    EXPECT_EQ(u32(world + 0x97C), 512u);
    EXPECT_EQ(u32(world + 0x17C + 4 * 511), a);
    // Cleared so that a write to the last slot by the next call would show.
    at(world + 0x17C + 4 * 511).u32(0);
    call(game::fx_collect_solid, {k_pool, world});
    EXPECT_EQ(u32(world + 0x97C), 512u);
    EXPECT_EQ(u32(world + 0x17C + 4 * 511), 0u);  // a full list takes nothing more
}

TEST_F(EffectsTest, DrawFadesWithTheTimeLeftAndLightsAtAFractionOfTheHeight) {
    uint32_t view = default_view;
    // The view has its own area, -50 to 50, smaller than the shared one. A record at x 60 lies in
    // the shared area but outside the view's.
    at(view + 0x338).f32(-50).f32(-50).f32(50).f32(50);
    uint32_t steady = spawn(0, 0, 10.0f);
    uint32_t half = spawn(1, 0, 0.5f);
    uint32_t full = spawn(2, 0, 1.0f);
    uint32_t outside = spawn(60, 0, 1.0f);  // beyond the view's own area
    // Parity 1 makes the draw use the second light slot, 24 bytes into k_lights, as checked below.
    set_dl_parity(1);
    call(game::fx_draw_records, {k_pool, view});
    ASSERT_EQ(draws.size(), 3u);
    // Newest first: full, half, steady.
    EXPECT_EQ(draws[0].mode, 1u);
    // Below the fade time of 2, alpha is the time left * 60: 1.0 gives 60 and 0.5 gives 30. A
    // record with 10 left is drawn with mode 0, unfaded.
    EXPECT_FLOAT_EQ(draws[0].alpha, 1.0f * alpha_per_time);
    EXPECT_EQ(draws[1].mode, 1u);
    EXPECT_FLOAT_EQ(draws[1].alpha, 0.5f * alpha_per_time);
    EXPECT_FLOAT_EQ(draws[0].alpha, 2 * draws[1].alpha);
    EXPECT_EQ(draws[2].mode, 0u);  // above the fade time
    EXPECT_EQ(u32(k_env_mode), 0u);
    ASSERT_EQ(light_points.size(), 3u);
    EXPECT_FLOAT_EQ(light_points[0].x, 2.0f);
    // The light is sampled above the record's position: 10 + 8 * 0.5 = 14.
    EXPECT_FLOAT_EQ(light_points[0].y, 10.0f + height * light_fraction);
    auto lights = fakes.calls_of("world_light_query");
    EXPECT_EQ(lights[0].a[2], full + k_lights + 24);
    auto drawn = fakes.calls_of("actor_draw_prop");
    EXPECT_EQ(drawn[2].a[0], steady);
    auto frustum = fakes.calls_of("cam_box_in_frustum");
    // Three tests for four records: the one outside the view's area is dropped before the frustum
    // is asked.
    ASSERT_EQ(frustum.size(), 3u);
    // Six planes of 16 bytes from view + 0x2D8 end at 0x338, where the view's area begins.
    EXPECT_EQ(frustum[0].a[0], view + 0x2D8);
    EXPECT_EQ(frustum[0].a[1], full + k_box);
    (void)half;
    (void)outside;

    draws.clear();
    in_frustum = false;
    call(game::fx_draw_records, {k_pool, view});
    EXPECT_TRUE(draws.empty());
}

TEST_F(EffectsTest, ReleasingAnUnusedRecordChangesNothing) {
    constexpr uint32_t counter = 0x80530000;
    uint32_t r = spawn(0, 0, 0.0f, counter);
    call(game::fx_return_record, {k_pool, r});
    EXPECT_EQ(u32(counter), 0u);
    EXPECT_EQ(free_count(), 32u);
    EXPECT_EQ(active_count(), 0u);
    // The second release finds the record unused. Without that check the counter would wrap below
    // 0 and the free list would count 33 records.
    call(game::fx_return_record, {k_pool, r});
    EXPECT_EQ(u32(counter), 0u);
    EXPECT_EQ(free_count(), 32u);
    EXPECT_EQ(active_count(), 0u);
    // The world's own pool: the same rule through its fixed lists.
    call(game::fx_alloc_effect_array, {k_world_pool});
    call(game::fx_init_records, {k_world_pool});
    // Position, velocity and lifetime are all 0, which puts an unlimited record at the origin.
    uint32_t w = call(game::fx_spawn_at_point, {k_world_pool, counter, k_known_id, 0, 0, 0, 0, 0, 0, 0, 0}).v0;
    ASSERT_NE(w, 0u);
    EXPECT_EQ(u32(counter), 1u);
    call(game::fx_release_record, {w});
    call(game::fx_release_record, {w});
    EXPECT_EQ(u32(counter), 0u);
    EXPECT_EQ(u32(k_world_pool + 0x08 + 0x10), 32u);
}

// The plane tests: a plane {normal, distance} holds inside the points with
// dot(normal, p) <= distance.
class PlanesTest : public fh_test::RenderingTest {};

TEST_F(PlanesTest, SegmentParameterAndBoxOutsideOnePlane) {
    constexpr uint32_t plane = scratch, a = scratch + 0x10, b = scratch + 0x20, box = scratch + 0x40,
                       planes = scratch + 0x100;
    // The game's result for a segment parallel to the plane. An unusual value shows that it is
    // read from this address.
    at(0x800A9A90).f32(-7.0f);
    at(plane).f32(1).f32(0).f32(0).f32(50);
    at(a).f32(10).f32(3).f32(0);
    at(b).f32(90).f32(-3).f32(4);
    // The plane is x = 50 and the segment runs from x 10 to x 90, so the parameter is (50 - 10) /
    // (90 - 10) = 0.5. The differing y and z have no effect.
    EXPECT_FLOAT_EQ(call(game::plane_segment_param, {plane, a, b}).f0, 0.5f);
    // Both ends now have x 10, so the divisor would be 0 and the stored fallback has to come back
    // instead.
    at(b).f32(10).f32(99).f32(4);  // parallel to the plane
    EXPECT_FLOAT_EQ(call(game::plane_segment_param, {plane, a, b}).f0, -7.0f);

    // Six planes of the cube from -10 to 10.
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t i = 0; i < 6; ++i)
        at(planes + 16 * i).f32(normals[i][0]).f32(normals[i][1]).f32(normals[i][2]).f32(10);
    struct Case {
        float box[6];
        uint32_t in;
    };
    // Boxes are minimum x, y, z and then maximum. A box is out when it lies wholly beyond one
    // plane: minimum x 10 still meets the limit of 10, while 10.5 does not. The last box has no
    // corner inside the volume, so a test of corners alone would wrongly reject it.
    const Case cases[] = {
        {{-1, -1, -1, 1, 1, 1}, 1},        // inside
        {{5, -1, -1, 30, 1, 1}, 1},        // across one plane
        {{10, -1, -1, 30, 1, 1}, 1},       // touching it
        {{10.5f, -1, -1, 30, 1, 1}, 0},    // wholly outside +x
        {{-1, -1, -40, 1, 1, -11}, 0},     // wholly outside -z
        {{-100, -100, -100, 100, 100, 100}, 1},  // around the whole volume
    };
    for (const Case& c : cases) {
        // The writer advances with each float, so the six values fill the box in order.
        fh_test::BeWriter w = at(box);
        for (float v : c.box) w.f32(v);
        EXPECT_EQ(call(game::cam_box_in_frustum, {planes, box}).v0, c.in) << c.box[0] << " " << c.box[2];
    }
}

}  // namespace
