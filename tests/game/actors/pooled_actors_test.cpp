// The pool of 32 pooled actors: the array's allocation, the lists' order of
// taking and returning with every record on exactly one list, the source
// counts, the set-up's parameter record, the frame pass's live test, time-out
// and returns during the walk, the returns that change nothing, and the trigger
// action that disables class-1 and class-12 actors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "actors/actors.h"

namespace actor_test {
namespace {

namespace ac = game::actor;
namespace bh = game::behaviour;

// The pool starts with the heap handle at +0 and the array's address at +4, followed by the two
// lists. Within a list the head is at +0, the tail at +4 and the count at +0x10.
constexpr uint32_t pool = 0x800C419C;
constexpr uint32_t free_list = pool + 0x08, active_list = pool + 0x1C;
// The links and the source word sit at the end of each 888-byte record. 32 * 888 is 0x6F00, the
// size the allocation test expects.
constexpr uint32_t record_size = 888, link_prev = 0x368, link_next = 0x36C, source_word = 0x370;
constexpr uint32_t live_area = 0x800E6EB0, timer_idle = 0x800A93C4, timer_start = 0x800A93C8;
constexpr uint32_t spawn_word = 0x800B1F98, alloc_tag = 0x800A93B8;
constexpr uint32_t timer = 0x260, health = 0x16C;

// Fixture with a pool of 32 records in a real block of level memory, behind faked heap, world and
// sound calls. The frame time is 1.0, so a time-out drops by one with each update.
class PooledActorTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        level.set_f32(frame_time_factor, 1.0f);
        level.set_f32(timer_idle, -1.0f);
        level.set_f32(timer_start, 3.0f);
        level.set_u32(spawn_word, 0x5A5A);
        level.set_floats(live_area, {0, 0, 10, 10});
        // The 16 spare bytes leave room for a marker word after the last record, with which the
        // allocation test detects a write past the end.
        array = level.alloc(32 * record_size + 16);
        handle = level.alloc(16);
        // The heap call returns a handle, and the array's address is the word the handle points
        // to. The pool keeps both.
        level.set_u32(handle, array);
        live_class = level.alloc(0x20);
        level.set_u32(live_class + 4, 0x800);
        in_window = 0;
        find_answer = 0xFFFFFFFF;
        if (!first_set_up()) return;
        fakes.fake("heap_alloc_tagged").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, handle); });
        fakes.fake("heap_free").args({"", "block"});
        fakes.fake("world_register_actor").args({"world", "actor"});
        fakes.fake("actor_release_from_spawner").args({"actor", "behaviour"});
        fakes.fake("cue_voice_slot_release").args({"actor"});
        fakes.fake("actor_init_spawned");
        // The fake reads the member when it is called, so a test can change the answer between
        // updates by assigning in_window; find_answer works the same way for the type lookup.
        fakes.fake("levelflow_in_window").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, in_window); });
        fakes.fake("world_find_id").then([this](uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, find_answer); });
    }

    void init() {
        // Fills the records with junk first, so nothing depends on memory that happens to be zero.
        // The allocation must run before the record set-up, as it stores the array address and
        // clears the records that the set-up then links.
        for (uint32_t i = 0; i < 32 * record_size; i += 4) level.set_u32(array + i, 0xDEADBEEF);
        call(game::actor_pool_alloc_array, {pool});
        call(game::actor_pool_init_records, {pool});
    }
    uint32_t record(uint32_t i) const { return array + record_size * i; }
    uint32_t index_of(uint32_t a) const { return a == 0 ? 0xFFFFFFFF : (a - array) / record_size; }
    uint32_t take(uint32_t source = 0) { return call(game::actor_pool_take, {pool, source}).v0; }
    void give_back(uint32_t a) { call(game::actor_pool_return, {pool, a}); }
    // Follows the next links and returns record indexes. The limit lies well above 32, so a looped
    // list ends the walk and then fails the count in check_lists.
    std::vector<uint32_t> walk(uint32_t list) const {
        std::vector<uint32_t> out;
        for (uint32_t a = word(list); a != 0 && out.size() <= 64; a = word(a + link_next)) out.push_back(index_of(a));
        return out;
    }
    // Every record on exactly one list, both lists' counts and tails right.
    void check_lists() const {
        // Sizes that sum to 32, together with 32 different indexes, rule out a lost record, a
        // duplicate and a record on both lists. Call this after each operation that moves records.
        const std::vector<uint32_t> f = walk(free_list), u = walk(active_list);
        EXPECT_EQ(f.size() + u.size(), 32u);
        std::set<uint32_t> all(f.begin(), f.end());
        all.insert(u.begin(), u.end());
        EXPECT_EQ(all.size(), 32u) << "each record once";
        EXPECT_EQ(word(free_list + 0x10), f.size());
        EXPECT_EQ(word(active_list + 0x10), u.size());
        EXPECT_EQ(word(free_list + 4), f.empty() ? 0 : record(f.back()));
        EXPECT_EQ(word(active_list + 4), u.empty() ? 0 : record(u.back()));
    }
    // A taken record set up as a live actor with a box at x, z.
    void place(uint32_t a, float x, float z, float size = 1) {
        // The live test needs a class record for its flags and a box for the overlap. The box is
        // written as minimum corner, then maximum corner, and only its x and z extents are varied.
        level.set_u32(a + ac::class_record, live_class);
        level.set_floats(a + ac::world_box, {x, 0, z, x + size, 1, z + size});
    }
    void update() { call(game::actor_pool_update, {pool, W}); }

    uint32_t array = 0, handle = 0, live_class = 0, in_window = 0, find_answer = 0;
};

TEST_F(PooledActorTest, AllocationClearsTheArray) {
    // The loop runs one word past the 0x6F00 bytes on purpose: that last word has to keep its
    // marker while everything before it is cleared.
    for (uint32_t i = 0; i <= 0x6F00; i += 4) level.set_u32(array + i, 0xDEADBEEF);
    call(game::actor_pool_alloc_array, {pool});
    auto allocs = fakes.calls_of("heap_alloc_tagged");
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(allocs[0].a, allocs[0].a + 4), (std::vector<uint32_t>{0, 0x6F00, 3, alloc_tag}));
    EXPECT_EQ(word(pool), handle);
    EXPECT_EQ(word(pool + 4), array);
    uint32_t left = 0;
    for (uint32_t i = 0; i < 0x6F00; i += 4) left += word(array + i) != 0;
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(word(array + 0x6F00), 0xDEADBEEFu) << "nothing past the array";
}

// The free list is a queue: records are taken at its head and come back at its tail, so a returned
// record is reused as late as possible. The active list works the other way, with the newest
// record at its head.
TEST_F(PooledActorTest, TakingAndReturningOrder) {
    init();
    check_lists();
    std::vector<uint32_t> taken;
    for (int i = 0; i < 32; ++i) {
        taken.push_back(take());
        check_lists();
    }
    EXPECT_EQ(index_of(taken[0]), 0u) << "the first take after init is record 0";
    EXPECT_EQ(take(), 0u) << "the 33rd take";
    EXPECT_EQ(walk(active_list).front(), 31u) << "the newest first";

    // With 31 never used: a record returned comes back after them.
    init();
    const uint32_t first = take();
    give_back(first);
    check_lists();
    // Record 0 went to the tail behind 1 to 31, so those come out first and record 0 comes out as
    // the 32nd take.
    for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(index_of(take()), i);
    EXPECT_EQ(take(), first);
    check_lists();

    // A level load rebuilds both lists with every record free.
    call(game::actor_pool_init_records, {pool});
    EXPECT_EQ(walk(free_list).size(), 32u);
    EXPECT_TRUE(walk(active_list).empty());
}

// Taking with a source adds one to the counter at that address and returning subtracts one. The
// source pointer stays in the returned record, so a second return must be recognised in another
// way or the counter would drop twice.
TEST_F(PooledActorTest, ReturnsOfRecordsNotActiveChangeNothing) {
    init();
    const uint32_t source = level.alloc(4);
    const uint32_t a = take(source), b = take(source);
    EXPECT_EQ(word(source), 2u);
    give_back(a);
    EXPECT_EQ(word(source), 1u);
    EXPECT_EQ(word(a + source_word), source) << "the pointer stays";
    give_back(a);
    give_back(record(5));  // never taken
    EXPECT_EQ(word(source), 1u);
    check_lists();
    EXPECT_EQ(walk(active_list), std::vector<uint32_t>{index_of(b)});

    // A record that holds a voice slot gives it up on return. The earlier returns made no such
    // call, so the single call belongs to this one.
    level.set_u32(b + ac::voice_slot, 3);
    give_back(b);
    auto released = fakes.calls_of("cue_voice_slot_release");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].a[0], b);
    EXPECT_EQ(word(source), 0u);

    // The world's pool through its own entry.
    const uint32_t c = take();
    // This entry takes just the actor and finds the world's pool by itself; the outcome is the
    // same as returning it through the pool address.
    call(game::actor_return_to_pool, {c});
    EXPECT_TRUE(walk(active_list).empty());
    check_lists();
}

TEST_F(PooledActorTest, SpawnHandsTheParameterRecordToTheSetUp) {
    init();
    const uint32_t source = level.alloc(4), cls = level.alloc(0x20);
    // After the index, type, class and floor triangle come the position 1, 2, 3, the yaw 0.5, the
    // velocity 4, 5, 6, the scale 7, 8, 9 and the source counter. The order matters, because the
    // set-up receives them rearranged.
    const uint32_t a = call(game::actor_spawn_from_pool,
                            {pool, 4, 1021, cls, 0x80601111, fbits(1), fbits(2), fbits(3), fbits(0.5f), fbits(4),
                             fbits(5), fbits(6), fbits(7), fbits(8), fbits(9), source})
                           .v0;
    EXPECT_EQ(a, record(0));
    EXPECT_EQ(word(source), 1u);
    EXPECT_EQ(word(a + source_word), source);
    auto set_up = fakes.calls_of("actor_init_spawned");
    ASSERT_EQ(set_up.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(set_up[0].a, set_up[0].a + 4), (std::vector<uint32_t>{a, 4, 1021, 0x5A5A}));
    std::vector<uint32_t> params;
    // The first four arguments of the set-up are in registers; the other fifteen are read from its
    // stack, from +0x10 to +0x48. There the yaw comes before the position and the scale before the
    // velocity, the reverse of the order in the spawn call.
    for (uint32_t off = 0x10; off <= 0x48; off += 4) params.push_back(word(set_up[0].sp + off));
    EXPECT_EQ(params, (std::vector<uint32_t>{cls, 0xFFFFFFFF, 0x80601111, fbits(0.5f), fbits(1), fbits(2), fbits(3),
                                             0x4000000, fbits(7), fbits(8), fbits(9), fbits(4), fbits(5), fbits(6), 0}));

    // Index -1 looks the type up; a type the level lacks takes nothing.
    fakes.clear_calls();
    // The lookup answers -1 and must be checked before a record is taken: the free list stays at
    // 31 and the source counter at 1, as the first spawn left them.
    find_answer = 0xFFFFFFFF;
    EXPECT_EQ(call(game::actor_spawn_from_pool, {pool, 0xFFFFFFFF, 1021, cls, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, source}).v0, 0u);
    EXPECT_TRUE(fakes.calls_of("actor_init_spawned").empty());
    EXPECT_EQ(walk(free_list).size(), 31u);
    EXPECT_EQ(word(source), 1u);
    find_answer = 6;
    const uint32_t b = call(game::actor_spawn_from_pool, {pool, 0xFFFFFFFF, 1021, cls, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v0;
    EXPECT_EQ(b, record(1));
    // A spawn without a source stores 0 and counts nowhere, so the return and the death check
    // later have no counter to change.
    EXPECT_EQ(word(b + source_word), 0u);
    EXPECT_EQ(fakes.calls_of("actor_init_spawned")[0].a[1], 6u);
}

TEST_F(PooledActorTest, CopiesTakeTheActorsFields) {
    init();
    // The original is an ordinary actor outside the pool. The copy takes its index, type, class,
    // floor triangle, heading, position, scale and velocity from it and passes them to the same
    // set-up as a spawn.
    const uint32_t original = level.alloc(ac::size), cls = level.alloc(0x20);
    kalvo::write_u8(rdram, original, 3);
    kalvo::write_u16(rdram, original + ac::type_code, 1017);
    level.set_u32(original + ac::class_record, cls);
    level.set_u32(original + ac::floor_tri, 0x80602222);
    level.set_f32(original + ac::heading, 0.25f);
    level.set_floats(original + ac::position, {1, 2, 3});
    level.set_floats(original + ac::scale, {4, 5, 6});
    level.set_floats(original + ac::velocity, {7, 8, 9});
    EXPECT_EQ(call(game::actor_pool_spawn_copy, {pool, original}).v0, record(0));
    auto set_up = fakes.calls_of("actor_init_spawned");
    ASSERT_EQ(set_up.size(), 1u);
    EXPECT_EQ(set_up[0].a[1], 3u) << "the byte +0 is the index";
    EXPECT_EQ(set_up[0].a[2], 1017u);
    std::vector<uint32_t> params;
    for (uint32_t off = 0x10; off <= 0x48; off += 4) params.push_back(word(set_up[0].sp + off));
    EXPECT_EQ(params, (std::vector<uint32_t>{cls, 0xFFFFFFFF, 0x80602222, fbits(0.25f), fbits(1), fbits(2), fbits(3),
                                             0x4000000, fbits(4), fbits(5), fbits(6), fbits(7), fbits(8), fbits(9), 0}));

    // Index byte 0xFF looks the type up, as -1 does for a spawn.
    kalvo::write_u8(rdram, original, 0xFF);
    find_answer = 0xFFFFFFFF;
    EXPECT_EQ(call(game::actor_pool_spawn_copy, {pool, original}).v0, 0u);
    EXPECT_EQ(walk(free_list).size(), 31u);
    find_answer = 2;
    EXPECT_EQ(call(game::actor_pool_spawn_copy, {pool, original}).v0, record(1));
    EXPECT_EQ(fakes.calls_of("actor_init_spawned").back().a[1], 2u);
}

// Live: the box overlaps the live area strictly and the class has the live
// flag (0x1000 instead of 0x800 inside a level sequence's window).
TEST_F(PooledActorTest, TheLiveTest) {
    init();
    struct Row {
        float x, z;
        uint32_t class_flags, window;
        bool live;
    };
    // The live area is 0 to 10 on both axes and each box is 1 wide. A box starting at 10 or ending
    // at 0 merely touches the area and is not live, while one from 9.5 to 10.5 overlaps and is.
    // The last three rows show that the window swaps the required flag and does not add a second
    // one.
    const Row rows[] = {
        {5, 5, 0x800, 0, true},    {10, 5, 0x800, 0, false},  {-1, 5, 0x800, 0, false}, {5, 10, 0x800, 0, false},
        {5, -1, 0x800, 0, false},  {9.5f, 9.5f, 0x800, 0, true}, {5, 5, 0x1000, 0, false}, {5, 5, 0x1000, 1, true},
        {5, 5, 0x800, 1, false},
    };
    const uint32_t a = take();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.z) + " flags " + std::to_string(row.class_flags));
        fakes.clear_calls();
        place(a, row.x, row.z);
        level.set_u32(live_class + 4, row.class_flags);
        in_window = row.window;
        // Set again for every row, because an update in which the actor is not live clears it.
        set_flags(a, ac::posed);
        update();
        auto registered = fakes.calls_of("world_register_actor");
        ASSERT_EQ(registered.size(), row.live ? 1u : 0u);
        if (row.live) {
            EXPECT_EQ(registered[0].a[0], W);
        }
        EXPECT_EQ(flags(a), row.live ? ac::posed : 0u) << "an unseen one is not posed";
    }
}

// A live actor whose health reached 0 leaves its source's count once.
TEST_F(PooledActorTest, SourceCountsLeaveOnceADeathIsSeen) {
    init();
    const uint32_t source = level.alloc(4);
    const uint32_t a = take(source), b = take(source);
    EXPECT_EQ(word(source), 2u);
    place(a, 1, 1);
    place(b, 2, 2);
    // Record a keeps the health of 0 left by the clearing of the array and so counts as dead,
    // while b has 5 and counts as alive.
    kalvo::write_u16(rdram, b + health, 5);
    update();
    EXPECT_EQ(word(source), 1u);
    EXPECT_EQ(word(a + source_word), 0u);
    EXPECT_EQ(word(b + source_word), source);
    // The first update also cleared a's source word. Neither this second pass nor the return after
    // it can therefore subtract again, and the counter keeps the 1 that belongs to b.
    update();
    give_back(a);
    EXPECT_EQ(word(source), 1u) << "not again on return";
}

// An unseen spawned actor starts its time-out, counts it down by the frame time
// and leaves play at 0; while live the timer holds.
TEST_F(PooledActorTest, UnseenSpawnedActorsTimeOut) {
    init();
    const uint32_t a = take(), spawner = level.alloc(ac::size);
    place(a, 20, 20);
    level.set_u32(a + ac::behaviour + bh::spawner, spawner);
    // -1 is the idle value the fixture sets up. The first unseen update replaces it with the start
    // value of 3 and does not count down yet; the following ones subtract the frame time of 1.
    level.set_f32(a + timer, -1.0f);
    kalvo::write_u16(rdram, a + health, 9);
    set_flags(a, ac::pooled | ac::active | ac::state_changed | ac::collision_move);
    update();
    EXPECT_EQ(f32(a + timer), 3.0f) << "started";
    update();
    EXPECT_EQ(f32(a + timer), 2.0f);
    place(a, 5, 5);
    update();
    update();
    EXPECT_EQ(f32(a + timer), 2.0f) << "held while live";
    place(a, 20, 20);
    update();
    EXPECT_EQ(f32(a + timer), 1.0f) << "goes on from where it was";
    EXPECT_TRUE(fakes.calls_of("actor_release_from_spawner").empty());
    // The update that brings the timer to 0 does all the rest in the same pass: health 0, bit 0x20
    // in the first behaviour word, active and state_changed cleared, the spawner told, and the
    // record back on the free list.
    update();
    EXPECT_EQ(f32(a + timer), 0.0f);
    EXPECT_EQ(kalvo::read_s16(rdram, a + health), 0);
    EXPECT_EQ(word(a + ac::behaviour) & 0x20, 0x20u);
    EXPECT_EQ(flags(a), ac::pooled | ac::collision_move);
    auto released = fakes.calls_of("actor_release_from_spawner");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].a[1], a + ac::behaviour);
    EXPECT_TRUE(walk(active_list).empty()) << "returned";
    check_lists();
}

TEST_F(PooledActorTest, ReturnsDuringAPassDoNotEndIt) {
    init();
    const uint32_t spawner = level.alloc(ac::size);
    std::vector<uint32_t> taken;
    // Each take goes to the head, so the pass visits the records from 4 down to 0 and meets a
    // returning one first, in the middle and last.
    for (int i = 0; i < 5; ++i) taken.push_back(take());  // active: 4 3 2 1 0
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t a = taken[i];
        set_flags(a, ac::pooled);
        if (i % 2 == 0) {  // 0, 2, 4 time out now
            place(a, 20, 20);
            level.set_u32(a + ac::behaviour + bh::spawner, spawner);
            // Less than one frame of time is left, so these three leave during the coming update.
            // Returning a record relinks it into the free list, so the pass must have its next
            // link before the return, or it would stop after record 4.
            level.set_f32(a + timer, 0.5f);
        } else {
            place(a, 5, 5);
        }
    }
    update();
    EXPECT_EQ(fakes.calls_of("actor_release_from_spawner").size(), 3u);
    auto registered = fakes.calls_of("world_register_actor");
    ASSERT_EQ(registered.size(), 2u);
    // The survivors are registered in walking order, 3 before 1, which shows that the pass went on
    // past each returned neighbour.
    EXPECT_EQ(registered[0].a[1], taken[3]);
    EXPECT_EQ(registered[1].a[1], taken[1]);
    EXPECT_EQ(walk(active_list), (std::vector<uint32_t>{3, 1}));
    check_lists();
}

TEST_F(PooledActorTest, DisablingClass1And12) {
    init();
    const uint32_t actors = level.alloc(8 * ac::size);
    level.set_word(game::world::wr::actors, actors);
    // The pass covers indexes 1 to 6. Index 0 has a class and type that would qualify, so the
    // range alone keeps it untouched.
    level.set_word(game::world::wr::actor_first, 1);
    level.set_word(game::world::wr::actor_count, 7);
    struct Row {
        int32_t cls;
        uint16_t type;
        bool disabled;
    };
    // Index 0 lies before the first index and index 7 past the count.
    const Row rows[] = {{1, 1000, false}, {1, 1000, true},  {12, 1000, true}, {4, 1000, false},
                        {1, 2004, false}, {12, 1023, false}, {1, 2005, false}, {1, 1205, false}};
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t a = actors + ac::size * i, k = level.alloc(0x20);
        level.set_u32(k, static_cast<uint32_t>(rows[i].cls));
        level.set_u32(a + ac::class_record, k);
        kalvo::write_u16(rdram, a + ac::type_code, rows[i].type);
        set_flags(a, ac::collision_move | ac::active | ac::state_changed | ac::posed);
        // The low digits carry the index, so the freed address tells whose block it was. Of the
        // two disabled actors, index 1 has its block removed below, which leaves 0x80700002 as the
        // one block to free.
        level.set_u32(a + ac::behaviour + bh::extra_block, 0x80700000 + i);
    }
    level.set_u32(actors + ac::size * 1 + ac::behaviour + bh::extra_block, 0);  // no block to free
    // Two spawned pooled actors and one that is not spawned.
    const uint32_t spawner = level.alloc(ac::size);
    const uint32_t p0 = take(), p1 = take(), p2 = take();
    // p0 and p2 get a spawner and p1 does not. On the active list p2 is first and p0 last, so the
    // walk loses both ends and has to keep the one in the middle.
    for (uint32_t p : {p0, p2}) {
        level.set_u32(p + ac::behaviour + bh::spawner, spawner);
        level.set_f32(p + timer, 2.0f);
        kalvo::write_u16(rdram, p + health, 4);
        set_flags(p, ac::pooled | ac::active | ac::state_changed);
    }
    set_flags(p1, ac::pooled);
    call(game::actor_disable_class_1_12);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t a = actors + ac::size * i;
        EXPECT_EQ((word(a + ac::behaviour) & 0x20) != 0, rows[i].disabled);
        // A disabled actor loses collision_move, active and state_changed but keeps posed; the
        // others keep all four flags.
        EXPECT_EQ(flags(a), rows[i].disabled ? ac::posed : ac::collision_move | ac::active | ac::state_changed | ac::posed);
    }
    auto freed = fakes.calls_of("heap_free");
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].a[1], 0x80700002u);
    // The field is cleared along with freeing the block, so the actor holds no pointer to freed
    // memory.
    EXPECT_EQ(word(actors + ac::size * 2 + ac::behaviour + bh::extra_block), 0u);
    for (uint32_t p : {p0, p2}) {
        // The timer is forced from 2 to 0, so these actors leave at once, with the same end state
        // as a normal time-out: no health, bit 0x20 set and just the pooled flag left.
        EXPECT_EQ(f32(p + timer), 0.0f);
        EXPECT_EQ(kalvo::read_s16(rdram, p + health), 0);
        EXPECT_EQ(word(p + ac::behaviour) & 0x20, 0x20u);
        EXPECT_EQ(flags(p), ac::pooled);
    }
    EXPECT_EQ(walk(active_list), std::vector<uint32_t>{index_of(p1)});
    check_lists();
}

}  // namespace
}  // namespace actor_test
