// The actor hooks through the move with collision: cylinders (sides, landing
// on top, head contacts, the first actor recorded), the actors skipped, the
// list capacities, and the model hook's node boxes with its fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "collision_fixture.h"
#include "support/actor_models.h"
#include "support/data_blocks.h"
#include "world/collision/collision.h"

namespace collision_test {
namespace actor_hooks_test {

using fh_test::DataBlock;
using world_test::fbits;

// Runs the move with collision against one hook at a time and checks where the mover stops, how
// many hits the move counts and what the query record holds. ActorHookTest builds the mover, its
// class record and cylinder actors in the first list; ModelHookTest adds an actor in the second
// list whose boxes come from a posed model or from fallbacks. A test picks the hook, fills the
// list, sets the class, places the mover and moves it. Lists and mover fields persist between
// moves, so tests that loop over rows empty the list and place the mover again.
constexpr uint32_t query_pointer = 0x800EA264, default_query = 0x800EA4C8, hook_list = 0x800B1F80;
constexpr uint32_t actors_hook = 0x0027AD68, models_hook = 0x0027BC94;
// Each count word sits right behind its list, which fixes the capacity: (0x97C - 0x17C) / 4 = 512
// entries for the first and (0xB80 - 0x980) / 4 = 128 for the second. Reading one entry too many
// would read the count as an actor address.
constexpr uint32_t first_list = 0x17C, first_count = 0x97C, second_list = 0x980, second_count = 0xB80;

class ActorHookTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        // The move reports through this pointer, so it must lead to the record the tests read.
        level.set_u32(query_pointer, default_query);
        level.actors(4);
        mover = level.alloc(872);
        cls = scratch + 0x100;
        // Type 2 keeps the mover out of the actor-only path, which type 1 turns on; the end of
        // ActorsSkippedByKindAndClass relies on that difference.
        kalvo::write_u8(rdram, mover, 2);
        // Radius 0.5 and height 1. Against the radius 1 set by actor(), side contacts happen 1.5
        // apart, and the mover's top is at its y + 1.
        services.set_size(mover, {0.5f, 1, 0, 0});
    }
    // The zero word ends the list, so the chosen hook runs alone.
    void use_hook(uint32_t hook) {
        level.set_u32(hook_list, hook);
        level.set_u32(hook_list + 4, 0);
    }
    // The bytes after the flags are the responses to actors, walls and floors. Here the last two
    // stay 0, so the actor response decides the outcome. Response 1 stops at the contact, 7
    // records and passes, 0 passes without a record.
    void set_class(uint32_t flags, uint8_t actors) { at(cls).u32(flags).u8(actors).u8(0).u8(0).u8(0); }
    // Actor i of the array at (x, y, z) with radius 1 and height 2, in the first list.
    uint32_t actor(uint32_t i, float x, float y, float z, uint32_t class_flags = 0, uint32_t class_id = 1) {
        // Slots are reused between rows, so the record is zeroed first; changes a test wants on
        // top must be made after this call.
        const uint32_t a = level.actor(i);
        for (uint32_t k = 0; k < fh_test::LevelBuilder::actor_size; k += 4) level.set_u32(a + k, 0);
        kalvo::write_u8(rdram, a, 1);
        level.set_position(a, x, y, z);
        const uint32_t c = level.class_record(class_id);
        // These are the flags of the actor's own class, not of the mover's class that set_class()
        // writes.
        level.set_u32(c + 4, class_flags);
        level.set_class(a, c);
        // Non-zero health keeps the actor from being skipped when the mover's class has flag 0x1.
        kalvo::write_u16(rdram, a + 0x16C, 10);
        services.set_size(a, {1, 2, 0, 0});
        // Appends rather than replaces: a test that calls actor() once per row has to set
        // first_count back to 0 or earlier entries stay in the list.
        level.add_to_list(first_list, first_count, a);
        return a;
    }
    void place(float x, float y, float z) { set_vec(mover + 4, x, y, z); }
    // Floats travel as their bit patterns in integer arguments. The result is the number of hits
    // the move counted, so 0 can also mean that an actor was met and passed.
    uint32_t move(float x, float y, float z) { return call(game::coll_move, {mover, fbits(x), fbits(y), fbits(z), cls}).v0; }
    V3 position() const { return vec(mover + 4); }

    fh_test::ActorServicesFake services{fakes, {}};
    fh_test::GameSections code;
    uint32_t mover = 0, cls = 0;
};

TEST_F(ActorHookTest, SideContactKeepsTheSumOfTheRadii) {
    use_hook(actors_hook);
    const uint32_t a = actor(0, 5, 0, 0.3f);
    set_class(0, 1);
    place(0, 0, 0);
    EXPECT_EQ(move(10, 0, 0), 1u);
    // The offset of 0.3 in z makes the contact oblique: x stops at 5 - sqrt(2.25 - 0.09), about
    // 3.53, rather than at 3.5. The distance check comes with it because ending inside the
    // cylinder would leave the mover overlapping the actor.
    EXPECT_GE(std::hypot(position().x - 5, position().z - 0.3), 1.5 - 1e-5);
    EXPECT_NEAR(position().x, 5 - std::sqrt(1.5 * 1.5 - 0.3 * 0.3), 1e-5);
    EXPECT_EQ(word(default_query), a);
    // This word holds a node index for model hits, so a cylinder hit leaves it at -1.
    EXPECT_EQ(kalvo::read_s32(rdram, default_query + 0x14), -1);
    EXPECT_NEAR(vec(default_query + 8).x, position().x, 1e-6);
    // Above the actor's top (2) the mover's body misses it.
    place(0, 2.5f, 0);
    EXPECT_EQ(move(10, 2.5f, 0), 0u);
    EXPECT_EQ(position().x, 10);
    // A class whose actor response is 0 passes through every actor.
    set_class(0, 0);
    place(0, 0, 0);
    EXPECT_EQ(move(10, 0, 0), 0u);
    EXPECT_EQ(position().x, 10);
    // The path does cross the cylinder, so 0 shows that response 0 leaves no record, and that the
    // record of the first move is gone.
    EXPECT_EQ(word(default_query), 0u);
}

// Flag 0x400 in the actor's class makes its top carry. The mover falls from y = 5 to y = 1, past
// the top at 2, so the carried row ends above 2 and the other row at the target itself.
TEST_F(ActorHookTest, LandingOnAStandableActor) {
    use_hook(actors_hook);
    for (uint32_t stands : {0x400u, 0u}) {
        SCOPED_TRACE(stands);
        level.set_word(first_count, 0);
        const uint32_t a = actor(0, 5, 0, 0, stands);
        set_class(0x20000, 1);
        place(5, 5, 0);
        // The fall speed is written again in each row because the carried landing sets it to 0,
        // which would hide whether the second row leaves it alone.
        kalvo::write_f32(rdram, mover + 0x1C, -3);
        move(5, 1, 0);
        EXPECT_EQ(word(default_query), a);
        if (stands) {
            EXPECT_GE(position().y, 2) << "on the actor's top, pushed off it by the slide";
            EXPECT_LT(position().y, 2.5);
            EXPECT_EQ(f32(mover + 0x1C), 0) << "the fall stops";
            EXPECT_EQ(word(mover + 0x30), a);
        } else {
            EXPECT_EQ(position().y, 1) << "a top that does not carry is passed through";
            EXPECT_EQ(f32(mover + 0x1C), -3);
            // The first row left the actor's address in this word, so 0 also shows that a move
            // without a landing clears it.
            EXPECT_EQ(word(mover + 0x30), 0u);
        }
    }
}

// The mover's top rises from 3 to 7 and meets the actor's bottom at 5, when the mover's y is 4.
// The hit is recorded but not counted, so the move returns 0 and still reaches y = 6.
TEST_F(ActorHookTest, HeadContactIsRecordedAndPassed) {
    use_hook(actors_hook);
    const uint32_t a = actor(0, 5, 5, 0);
    set_class(0x20000, 1);
    place(5, 2, 0);
    EXPECT_EQ(move(5, 6, 0), 0u);
    EXPECT_EQ(word(default_query), a);
    EXPECT_NEAR(vec(default_query + 8).y, 4, 1e-5) << "the mover's top (its y + 1) met the actor's bottom (5)";
    EXPECT_EQ(position().y, 6);
}

TEST_F(ActorHookTest, OnlyTheFirstActorOfAMoveIsRecorded) {
    use_hook(actors_hook);
    const uint32_t first = actor(0, 4, 0, 0);
    actor(1, 8, 0, 0);
    // Response 7 records a contact and lets the mover through, which is what allows one move to
    // meet two actors. The contacts lie at x = 2.5 and 6.5, and the record must keep the first.
    set_class(0, 7);
    place(0, 0, 0);
    EXPECT_EQ(move(12, 0, 0), 0u);
    EXPECT_EQ(position().x, 12) << "both passed through";
    EXPECT_EQ(word(default_query), first);
    EXPECT_NEAR(vec(default_query + 8).x, 4 - 1.5, 1e-5);
}

TEST_F(ActorHookTest, ActorsSkippedByKindAndClass) {
    use_hook(actors_hook);
    struct Row {
        const char* name;
        // Runs after actor() has built a plain actor, so it changes just the property under test.
        std::function<void(uint32_t)> setup;
        // Goes to the mover's class through set_class(), not to the actor's class.
        uint32_t class_flags;
        bool hits;
    };
    const Row rows[] = {
        {"plain actor", [](uint32_t) {}, 0, true},
        {"health 0 without it", [&](uint32_t a) { kalvo::write_u16(rdram, a + 0x16C, 0); }, 0, true},
        {"class 6", [&](uint32_t a) { level.set_u32(word(a + 0x14), 6); }, 0, false},
        {"type code 2005", [&](uint32_t a) { kalvo::write_u16(rdram, a + 0xD8, 2005); }, 0, false},
        {"health 0 with class flag 0x1", [&](uint32_t a) { kalvo::write_u16(rdram, a + 0x16C, 0); }, 0x1, false},
        {"type 3 without class flag 0x20", [&](uint32_t a) { kalvo::write_u8(rdram, a, 3); }, 0, false},
        {"type 3 not met by a character", [&](uint32_t a) { kalvo::write_u8(rdram, a, 3); }, 0x20, false},
        {"class-2 actor", [&](uint32_t a) { level.set_u32(word(a + 0x14), 2); }, 0, false},
    };
    fakes.fake("item_is_player_actor").args({"record", "mover"}).returns(0);
    fakes.fake("coll_test_actor_shape").args({"move_request", "actor"});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        level.set_word(first_count, 0);
        r.setup(actor(0, 5, 0, 0));
        set_class(r.class_flags, 1);
        place(0, 0, 0);
        move(10, 0, 0);
        // A hit stops the mover at 5 - 1.5 = 3.5, while a skipped actor lets it reach 10.
        EXPECT_EQ(position().x < 10, r.hits);
    }
    EXPECT_TRUE(fakes.calls_of("coll_test_actor_shape").empty()) << "asked only for movers that are actors";
    // The actor of the last row, class 2, is still listed and the class still has response 1.
    // Changing the mover's type to 1 is therefore the one difference that brings the shape call.
    kalvo::write_u8(rdram, mover, 1);
    place(0, 0, 0);
    move(10, 0, 0);
    EXPECT_EQ(fakes.calls_of("coll_test_actor_shape").size(), 1u);
}

TEST_F(ActorHookTest, ListCountsAboveCapacityReadAsTheCapacity) {
    // The list's last entry is in the way; past it lies the count word itself,
    // which must not be taken for an actor.
    const uint32_t far = actor(0, 100, 0, 100);
    // Entries 0 to 510 all name the distant actor, so the one added next takes index 511, the last
    // that fits.
    for (uint32_t i = 1; i < 511; ++i) level.add_to_list(first_list, first_count, far);
    const uint32_t last = actor(1, 5, 0, 0);
    level.set_word(first_count, 1000);
    use_hook(actors_hook);
    set_class(0, 1);
    place(0, 0, 0);
    EXPECT_EQ(move(10, 0, 0), 1u);
    EXPECT_EQ(word(default_query), last);

    const uint32_t e = level.actor(2);
    level.set_floats(e + 0xDC, {2, -1, -1, 4, 1, 1});
    // Without a resource the model hook falls back to the world box at +0xDC, whose xmin face at x
    // = 2 lies in the way.
    fakes.fake("res_get").returns(0);
    for (uint32_t i = 0; i < 128; ++i) level.add_to_list(second_list, second_count, level.actor(3));
    // Index 127 is the last entry of the second list. A count of 200 cut to anything below 128
    // would miss this actor.
    level.set_word(second_list + 4 * 127, e);
    level.set_word(second_count, 200);
    use_hook(models_hook);
    set_class(0x8000000, 1);
    place(0, 0, 0);
    EXPECT_EQ(move(10, 0, 0), 1u);
    EXPECT_EQ(word(default_query), e);
}

TEST_F(ActorHookTest, BoxCornersFromBounds) {
    const uint32_t bounds = scratch + 0x600, out = scratch + 0x700;
    level.set_floats(bounds, {1, 2, 3, 4, 5, 6});
    call(game::box_corners_from_bounds, {bounds, out});
    // Bounds are the minimum followed by the maximum. Corners 0 to 3 go round the ymin face and 4
    // to 7 repeat that round at ymax, so corner 2 is (4, 2, 6) and corner 6 lies above it.
    const float want[8][3] = {{1, 2, 3}, {4, 2, 3}, {4, 2, 6}, {1, 2, 6}, {1, 5, 3}, {4, 5, 3}, {4, 5, 6}, {1, 5, 6}};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f32(out + 12 * i), want[i][0]);
        EXPECT_EQ(f32(out + 12 * i + 4), want[i][1]);
        EXPECT_EQ(f32(out + 12 * i + 8), want[i][2]);
    }
}

// The model hook: an actor of the second list with a posed two-node model whose
// node boxes are unit cubes moved by the node matrices.
class ModelHookTest : public ActorHookTest {
protected:
    void SetUp() override {
        ActorHookTest::SetUp();
        use_hook(models_hook);
        set_class(0x8000000, 1);
        e = level.actor(2);
        kalvo::write_u8(rdram, e, 1);
        // Encloses the whole path from x = -5 to 10, so in the posed tests the stopping point
        // comes from a node box and not from this one.
        level.set_floats(e + 0xDC, {-10, -10, -10, 20, 10, 10});
        level.set_word(second_list, e);
        level.set_word(second_count, 1);
        place(-5, 0.5f, 0.5f);
    }
    // Poses the model: node i's matrix moves its cube to x = xs[i].
    void pose(std::vector<float> xs, std::vector<uint32_t> groups) {
        // The posing kit's model: each node's box is the unit cube, in the corner order of the box faces.
        std::vector<fh_test::ModelNode> nodes;
        // Nodes are counted by groups and matrices by xs, so both vectors need the same length or
        // a node would have no matrix of its own.
        for (uint32_t g : groups) {
            fh_test::ModelNode n;
            for (uint32_t i = 0; i < 8; ++i) {
                // k repeats the round of four corners for the lower and the upper face: i = 6
                // gives k = 2 and the corner (1, 1, 1), the same order that BoxCornersFromBounds
                // checks.
                const uint32_t k = i % 4;
                n.corners[i] = {k == 1 || k == 2 ? 1.0f : 0.0f, i < 4 ? 0.0f : 1.0f, k >= 2 ? 1.0f : 0.0f};
            }
            // A node takes part when its mask shares a bit with the actor's word at +0x170.
            n.part_mask = g;
            nodes.push_back(n);
        }
        const uint32_t block = level.place(fh_test::model_block(nodes));
        model_entry = level.alloc(40);
        level.set_u32(model_entry, block);
        const uint32_t matrices = level.alloc(64 * static_cast<uint32_t>(xs.size()));
        for (size_t i = 0; i < xs.size(); ++i) {
            auto m = fh_test::identity_matrix;
            m[12] = xs[i];
            fh_test::write_fixed_matrix(rdram, matrices + 64 * static_cast<uint32_t>(i), m);
        }
        // A zero here means the actor is not posed, which is how the later tests reach the
        // fallbacks.
        level.set_u32(e + 0xB8, matrices);
        fakes.fake("actor_get_model_resource").args({"actor"}).returns(model_entry);
        fakes.fake("res_release").args({"", "entry"});
    }

    uint32_t e = 0, model_entry = 0;
};

TEST_F(ModelHookTest, NodeBoxRecordsItsNodeAndRecord) {
    pose({-20, 3}, {0x1, 0x2});
    level.set_u32(e + 0x170, 0x3);
    EXPECT_EQ(move(10, 0.5f, 0.5f), 1u);
    // The stop is at the face itself, x = 3, not at 2.5: the mover's radius is not added for node
    // boxes. Node 0 lies at -20, behind the start.
    EXPECT_NEAR(position().x, 3, 1e-5) << "stopped on node 1's xmin face";
    EXPECT_EQ(word(default_query), e);
    EXPECT_EQ(word(default_query + 0x14), 1u);
    // Follows the nested offset tables down to node 1's record, whose 27 words the query must hold
    // from +0x18 on.
    const uint32_t record = level.entry(level.entry(level.entry(word(model_entry), 1), 1), 1);
    for (uint32_t k = 0; k < 108; k += 4) EXPECT_EQ(word(default_query + 0x18 + k), word(record + k)) << k;
    EXPECT_EQ(fakes.calls_of("res_release").size(), 1u);
}

TEST_F(ModelHookTest, MaskedNodeNeverHits) {
    pose({-20, 3}, {0x1, 0x2});
    level.set_u32(e + 0x170, 0x1);
    EXPECT_EQ(move(10, 0.5f, 0.5f), 0u);
    EXPECT_EQ(position().x, 10);
}

TEST_F(ModelHookTest, UnposedActorsUseTheirBoundsOrWorldBox) {
    // No node matrices: the animation table's bounds moved by the actor's matrix.
    level.set_u32(e + 0xB8, 0);
    const uint32_t table = level.place(DataBlock::offsets({DataBlock::floats({0, 0, 0, 1, 1, 1})}));
    const uint32_t res = level.alloc(40);
    level.set_u32(res, table);
    auto& get = fakes.fake("res_get").args({"", "rom", "size"}).returns(res);
    fakes.fake("res_release").args({"", "entry"});
    // Elements 12 to 14 are the translation, so the unit bounds move to x = 6..7.
    level.set_floats(e + 0x78, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1});
    EXPECT_EQ(move(10, 0.5f, 0.5f), 1u);
    EXPECT_NEAR(position().x, 6, 1e-5);
    EXPECT_EQ(word(default_query + 0x14), 0xFFFFFFFFu);
    // Without the resource: the world box, untransformed.
    get.returns(0);
    // The actor's matrix still shifts by 6, so a stop at 2 rather than at 8 proves that the world
    // box is used as it stands.
    level.set_floats(e + 0xDC, {2, -1, -1, 4, 1, 1});
    place(-5, 0.5f, 0.5f);
    EXPECT_EQ(move(10, 0.5f, 0.5f), 1u);
    EXPECT_NEAR(position().x, 2, 1e-5);
}

TEST_F(ModelHookTest, NearestActorFirstAndFacesThatTheStepStartsOn) {
    // Unposed and without a resource: the world boxes. The far actor is listed first.
    level.set_u32(e + 0xB8, 0);
    fakes.fake("res_get").returns(0);
    level.set_floats(e + 0xDC, {6, -1, -1, 8, 1, 1});
    const uint32_t near = level.actor(3);
    kalvo::write_u8(rdram, near, 1);
    level.set_floats(near + 0xDC, {2, -1, -1, 4, 1, 1});
    level.set_word(second_list + 4, near);
    level.set_word(second_count, 2);
    EXPECT_EQ(move(10, 0.5f, 0.5f), 1u);
    EXPECT_NEAR(position().x, 2, 1e-5);
    EXPECT_EQ(word(default_query), near);
    // A step that starts in the plane of the near box's xmin face (h = 0) passes
    // that face and meets the far box.
    place(2, 0.5f, 0.5f);
    // This box now spans y = 3 to 5, clear of the path at y = 0.5, which leaves the result to the
    // other actor's box.
    level.set_floats(near + 0xDC, {2, 3, -1, 4, 5, 1});
    // The start lies in the xmin plane and the path leaves through xmax at 8; neither face counts
    // as a hit, so the mover reaches 10.
    level.set_floats(e + 0xDC, {2, -1, -1, 8, 1, 1});
    EXPECT_EQ(move(10, 0.5f, 0.5f), 0u) << "the far box's xmin face is in the start's plane too";
    EXPECT_EQ(position().x, 10);
}

}  // namespace
}  // namespace collision_test
