// Nearest path node, nearest class-5 actor, actors by class, and the actors of
// an owner.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "world_fixture.h"

namespace world_test {
namespace {

// Checks the world's search and ownership functions by laying out a small level, running each
// function through call() and reading v0 or level memory back. SetUp provides eight actors, which
// each test places, classes and puts on lists as it needs. Positions go in by address: at() and
// record_at() write them into the shared scratch memory, so a second use of the same helper
// overwrites the first position and the address must be used before then.
class NearestTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        level.set_f32(0x800A75A0, -1.0f);
        level.actors(8);
    }
    uint32_t at(float x, float y, float z) {
        level.set_floats(scratch, {x, y, z});
        return scratch;
    }
    // A record with its position at +4.
    uint32_t record_at(float x, float y, float z) {
        // The record starts 0x20 into scratch, clear of the 12 bytes that at() writes.
        level.set_floats(scratch + 0x20 + 4, {x, y, z});
        return scratch + 0x20;
    }
};

TEST_F(NearestTest, NearestNode) {
    // Path 0 has no nodes, path 1 is a 10 by 10 square on the ground, and path 2 has two nodes at
    // one point.
    level.paths({{}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, {{5, 5, 5}, {5, 5, 5}}});
    struct Row {
        uint32_t path;
        float x, y, z;
        int32_t want;
    };
    // The height counts the same for every node of path 1. From (-5, 50, 11) the squared distances
    // are 2646, 2746 would need no check, and node 3 wins with 25 + 2500 + 1 = 2526.
    const Row rows[] = {
        {1, 1, 0, 1, 0}, {1, 9, 0, 1, 1}, {1, 9, 0, 9, 2}, {1, -5, 50, 11, 3},
        {1, 5, 0, 5, 0},  // all four equally near: the first
        {2, 0, 0, 0, 0},  // two equal nodes: the first
        {0, 0, 0, 0, -1},  // no nodes: the start value
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.path << ": " << r.x << ", " << r.y << ", " << r.z);
        EXPECT_EQ(static_cast<int32_t>(call(game::world_nearest_node, {W, r.path, at(r.x, r.y, r.z)}).v0), r.want);
    }
    // A path's node count past its block: the nodes inside it only.
    uint32_t nodes = level.entry(level.entry(level.word(0x6C), 2), 1);
    // Both real nodes of path 2 are equally far from the origin, so index 0 stays the right answer
    // however large the count is.
    level.set_u32(nodes + 4, 100000);
    EXPECT_EQ(call(game::world_nearest_node, {W, 2, at(0, 0, 0)}).v0, 0u);
}

TEST_F(NearestTest, NearestClass5SkipsBusyActorsPerList) {
    // Looking up an actor that was never marked yields 0, so every actor counts as free until a
    // test line sets it to 1.
    std::map<uint32_t, uint32_t> busy;
    fakes.fake("actor_word_154").args({"actor", "behaviour"}).then([&](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, busy[static_cast<uint32_t>(ctx->r4)]);
    });
    uint32_t a = level.actor(0), b = level.actor(1), c = level.actor(2);
    level.set_position(a, 0, 0, 0);
    level.set_position(b, 5, 0, 0);
    level.set_position(c, 0, 0, 3);
    level.add_to_list(0xF9C, 0xFA4, a);
    level.add_to_list(0xF9C, 0xFA4, b);
    // From x = 4, b is 1 away and a is 4 away.
    EXPECT_EQ(call(game::world_find_nearest_class5_first, {W, record_at(4, 0, 0)}).v0, b);
    EXPECT_EQ(call(game::world_find_nearest_class5_first, {W, record_at(2.5f, 0, 0)}).v0, a) << "tie: first";
    auto calls = fakes.calls_of("actor_word_154");
    // Stops the test here if nothing was recorded, since calls[0] below would be out of range.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].a[1], a + 0x168);
    busy[b] = 1;
    EXPECT_EQ(call(game::world_find_nearest_class5_first, {W, record_at(4, 0, 0)}).v0, a);
    busy[a] = 1;
    EXPECT_EQ(call(game::world_find_nearest_class5_first, {W, record_at(4, 0, 0)}).v0, 0u);
    // The second list is its own, empty until filled.
    EXPECT_EQ(call(game::world_find_nearest_class5, {W, record_at(0, 0, 0)}).v0, 0u);
    level.add_to_list(0xFA8, 0xFB0, c);
    // c is 5 away but is the only actor on this list; a and b stay on the other one.
    EXPECT_EQ(call(game::world_find_nearest_class5, {W, record_at(4, 0, 0)}).v0, c);
}

TEST_F(NearestTest, ByClass) {
    uint32_t c3 = level.class_record(3, 0), c3s = level.class_record(3, -2), c12 = level.class_record(12);
    uint32_t c13 = level.class_record(13, 0), c13b = level.class_record(13, 1);
    // Class 3 with sub-kind 0 sits at 1, 3 and 7, with sub-kind -2 at 2; class 12 at 0 and 5;
    // class 13 at 4 (sub-kind 1) and 6 (sub-kind 0).
    const uint32_t classes[8] = {c12, c3, c3s, c3, c13b, c12, c13, c3};
    for (uint32_t i = 0; i < 8; ++i) level.set_class(level.actor(i), classes[i]);
    level.set_word(0xF0, 1);  // from index 1 on
    const uint32_t out = scratch + 0x100;

    EXPECT_EQ(call(game::world_find_actors_by_class, {W, 3, 0, out, 10}).v0, 3u);
    EXPECT_EQ(word(out), level.actor(1));
    EXPECT_EQ(word(out + 4), level.actor(3));
    EXPECT_EQ(word(out + 8), level.actor(7));
    // Overwrites the earlier result in the second slot, so a write beyond a capacity of 1 would
    // show.
    level.set_u32(out + 4, 0xAAAA);
    EXPECT_EQ(call(game::world_find_actors_by_class, {W, 3, 0, out, 1}).v0, 1u);
    EXPECT_EQ(word(out + 4), 0xAAAAu) << "capacity 1";
    EXPECT_EQ(call(game::world_find_actors_by_class, {W, 3, 0xFFFFFFFE, out, 10}).v0, 1u);
    EXPECT_EQ(word(out), level.actor(2)) << "signed sub-kind";
    EXPECT_EQ(call(game::world_find_actors_by_class, {W, 3, 0, out, 0}).v0, 0u);
    // A capacity of 0xFFFFFFFF is -1 when signed, and is expected to find nothing, just like 0.
    EXPECT_EQ(call(game::world_find_actors_by_class, {W, 3, 0, out, 0xFFFFFFFF}).v0, 0u);

    EXPECT_EQ(call(game::world_count_class12, {W}).v0, 1u) << "actor 0 lies before +0xF0";
    level.set_word(0xF0, 0);
    EXPECT_EQ(call(game::world_count_class12, {W}).v0, 2u);

    // Class 13: the whole array, the slot the first with sub-kind 0.
    level.set_word(0xF0, 7);
    // Stale values go into list slot 5 and the chosen slot, so that clearing and replacing them
    // can be seen. Actors 4 and 6 must be found although the start index is now 7.
    level.set_word(0xF8 + 4 * 5, 0x1234);
    level.set_word(0x178, 0x1234);
    call(game::world_pick_class13, {W});
    EXPECT_EQ(level.word(0xF8), level.actor(4));
    EXPECT_EQ(level.word(0xFC), level.actor(6));
    EXPECT_EQ(level.word(0xF8 + 4 * 5), 0u) << "the list is cleared";
    EXPECT_EQ(level.word(0x178), level.actor(6));
    // With actor 6 changed to sub-kind 1, no class 13 actor of sub-kind 0 is left, so the chosen
    // slot must drop to 0 and not keep its old value.
    level.set_class(level.actor(6), c13b);
    call(game::world_pick_class13, {W});
    EXPECT_EQ(level.word(0x178), 0u);
}

TEST_F(NearestTest, NearestOfClassOnTheUpdateList) {
    uint32_t c4 = level.class_record(4), c5 = level.class_record(5);
    for (uint32_t i = 0; i < 5; ++i) {
        level.set_class(level.actor(i), i == 3 ? c5 : c4);
        level.add_to_list(0xC88, 0xE88, level.actor(i));
    }
    level.set_position(level.actor(0), 0, 0, 0);
    level.set_position(level.actor(1), 0, 9, 0);
    level.set_position(level.actor(2), 0, 0, -3);
    level.set_position(level.actor(3), 0, 1, 0);
    level.set_position(level.actor(4), 3, 0, 0);
    // Actors 2 and 4 are both 3 away and actor 2 was listed first. Actor 3 is nearer at 1 but has
    // class 5.
    EXPECT_EQ(call(game::world_find_nearest_of_class, {W, level.actor(0), 4}).v0, level.actor(2)) << "tie: first";
    EXPECT_EQ(call(game::world_find_nearest_of_class, {W, level.actor(0), 5}).v0, level.actor(3));
    EXPECT_EQ(call(game::world_find_nearest_of_class, {W, level.actor(3), 5}).v0, 0u) << "never itself";
}

TEST_F(NearestTest, OwnersTransferAndClear) {
    const uint32_t owner = 0x80123450, other = 0x80123460;
    const uint32_t owners[5] = {other, owner, 0, owner, owner};
    for (uint32_t i = 0; i < 5; ++i) {
        level.set_u32(level.actor(i) + 0x1CC, owners[i]);
        level.add_to_list(0xC88, 0xE88, level.actor(i));
    }
    // Actor 5 is owned too, but not on the update list.
    level.set_u32(level.actor(5) + 0x1CC, owner);
    // The first owned actor on the list, actor 1, becomes the new owner: its own owner word is
    // cleared, and actors 3 and 4 now point to it.
    EXPECT_EQ(call(game::world_transfer_owned, {W, owner}).v0, level.actor(1));
    const uint32_t want[6] = {other, 0, 0, level.actor(1), level.actor(1), owner};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word(level.actor(i) + 0x1CC), want[i]) << i;
    // Actor 5 still holds the old owner, but being off the update list it is not found.
    EXPECT_EQ(call(game::world_transfer_owned, {W, owner}).v0, 0u) << "nothing left owned";

    // Clears only the words that name actor 1, so the entries of actors 0 and 5 must survive.
    call(game::world_clear_owned, {W, level.actor(1)});
    for (uint32_t i : {3u, 4u}) EXPECT_EQ(word(level.actor(i) + 0x1CC), 0u);
    EXPECT_EQ(word(level.actor(0) + 0x1CC), other);
    EXPECT_EQ(word(level.actor(5) + 0x1CC), owner);
}

}  // namespace
}  // namespace world_test
