// Intrusive lists as a table of operation sequences, read back along both link
// chains; and the counting lock on console threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "math/data.h"
#include "math/math.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_threads.h"

namespace kernel_test {
namespace {

using fh_test::queue_at;
using fh_test::Step;
using fh_test::thread_at;
using fh_test::ThreadScenario;
using fh_test::trace;
using fh_test::word_at;
using kalvo::read_u32;
namespace lh = game::kernel::list_header;
namespace cl = game::kernel::counting_lock;

constexpr uint32_t list = 0x80100000;
constexpr uint32_t other_list = 0x80100020;
// Nodes 'a'..'h', 64 bytes apart; this list links through +0x08/+0x0C, the other
// list through +0x20/+0x24 of the same records.
constexpr uint32_t node(char c) { return 0x80101000u + 0x40u * static_cast<uint32_t>(c - 'a'); }
char name_of(uint32_t n) { return static_cast<char>('a' + (n - 0x80101000u) / 0x40u); }

class ListTest : public KernelTest {
protected:
    // Applies one step of a sequence: "+x" append, "^x" prepend, "<xy" insert y
    // before x, ">xy" insert y after x, "-x" remove, "H" pop head, "T" pop tail,
    // "[x" move to head, "]x" move to tail.
    void apply(const std::string& op) {
        switch (op[0]) {
        case '+': call(game::list_append, {list, node(op[1])}); break;
        case '^': call(game::list_prepend, {list, node(op[1])}); break;
        case '<': call(game::list_insert_before, {list, node(op[1]), node(op[2])}); break;
        case '>': call(game::list_insert_after, {list, node(op[1]), node(op[2])}); break;
        case '-': call(game::list_remove, {list, node(op[1])}); break;
        case 'H': call(game::list_pop_head, {list}); break;
        case 'T': call(game::list_pop_tail, {list}); break;
        case '[': call(game::list_move_to_head, {list, node(op[1])}); break;
        case ']': call(game::list_move_to_tail, {list, node(op[1])}); break;
        default: FAIL() << "bad step " << op;
        }
    }
    std::string forward() const {
        std::string s;
        for (uint32_t n = read_u32(rdram, list + lh::head); n != 0 && s.size() < 16; n = read_u32(rdram, n + 0x0C))
            s += name_of(n);
        return s;
    }
    std::string backward() const {
        std::string s;
        for (uint32_t n = read_u32(rdram, list + lh::tail); n != 0 && s.size() < 16; n = read_u32(rdram, n + 0x08))
            s.insert(s.begin(), name_of(n));
        return s;
    }
};

TEST_F(ListTest, SequencesLinkBothWaysAndCount) {
    struct Row {
        std::vector<std::string> steps;
        std::string order;
    };
    const Row rows[] = {
        {{"+a", "+b", "+c"}, "abc"},
        {{"^a", "^b", "^c"}, "cba"},
        {{"+a", "+b", "<ax"}, "xab"},           // before the head: a prepend
        {{"+a", "+b", ">bx"}, "abx"},           // after the tail: an append
        {{"+a", "+b", "<bx", ">ay"}, "ayxb"},   // in the middle
        {{"+a", "-a"}, ""},                     // the only node
        {{"+a", "+b", "+c", "-a"}, "bc"},
        {{"+a", "+b", "+c", "-c"}, "ab"},
        {{"+a", "+b", "+c", "-b"}, "ac"},
        {{"+a", "+b", "-a", "^a"}, "ab"},       // re-added: no stale position
        {{"+a", "+b", "-b", "+c", "+b"}, "acb"},
        {{"+a", "+b", "+c", "[c"}, "cab"},
        {{"+a", "+b", "+c", "]a"}, "bca"},
        {{"+a", "[a"}, "a"},
    };
    for (const Row& r : rows) {
        std::string what;
        for (const std::string& s : r.steps) what += s + " ";
        SCOPED_TRACE(what);
        call(game::list_init, {list, 0x08, 0x0C});
        for (const std::string& s : r.steps) apply(s);
        EXPECT_EQ(forward(), r.order);
        EXPECT_EQ(backward(), r.order);
        EXPECT_EQ(kalvo::read_s32(rdram, list + lh::count), static_cast<int32_t>(r.order.size()));
        if (!r.order.empty()) {
            EXPECT_EQ(read_u32(rdram, node(r.order.front()) + 0x08), 0u) << "the head's prev link";
            EXPECT_EQ(read_u32(rdram, node(r.order.back()) + 0x0C), 0u) << "the tail's next link";
        }
    }
}

// Popping moves only the end it pops: the new head keeps its prev link and the
// tail stays, so the caller drains from the head until it reads 0.
TEST_F(ListTest, PopsTouchOnlyTheirEnd) {
    call(game::list_init, {list, 0x08, 0x0C});
    for (const char* s : {"+a", "+b", "+c"}) apply(s);
    apply("H");
    EXPECT_EQ(read_u32(rdram, list + lh::head), node('b'));
    EXPECT_EQ(read_u32(rdram, node('b') + 0x08), node('a'));
    EXPECT_EQ(read_u32(rdram, list + lh::tail), node('c'));
    apply("T");
    EXPECT_EQ(read_u32(rdram, list + lh::tail), node('b'));
    EXPECT_EQ(read_u32(rdram, node('b') + 0x0C), node('c'));
    EXPECT_EQ(kalvo::read_s32(rdram, list + lh::count), 1);
}

// One record on two lists at once, each through its own pair of links; queries
// walk without changing anything.
TEST_F(ListTest, TwoListsThroughOneRecordAndQueries) {
    call(game::list_init, {list, 0x08, 0x0C});
    call(game::list_init, {other_list, 0x20, 0x24});
    for (char c : std::string("abc")) call(game::list_append, {list, node(c)});
    for (char c : std::string("cb")) call(game::list_append, {other_list, node(c)});
    EXPECT_EQ(forward(), "abc");
    EXPECT_EQ(read_u32(rdram, node('c') + 0x24), node('b'));
    EXPECT_EQ(call(game::list_contains, {list, node('b')}).v0, 1u);
    EXPECT_EQ(call(game::list_contains, {other_list, node('a')}).v0, 0u);
    EXPECT_EQ(call(game::list_contains, {other_list, node('b')}).v0, 1u);
    call(game::list_walk, {list});
    EXPECT_EQ(forward(), "abc");
    EXPECT_EQ(kalvo::read_s32(rdram, list + lh::count), 3);
}

// The random pick is the node rand_next's value (mod the count) steps from the
// head; an empty list gives 0 without drawing, a one-node list its node.
TEST_F(ListTest, RandomNodeFollowsTheGamesRandomStream) {
    const uint32_t state = game::math_data::rand_state;
    call(game::list_init, {list, 0x08, 0x0C});
    EXPECT_EQ(call(game::list_random_node, {list}).v0, 0u);
    call(game::list_append, {list, node('a')});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(game::list_random_node, {list}).v0, node('a'));
    for (char c : std::string("bcde")) call(game::list_append, {list, node(c)});
    for (uint32_t seed : {0x12345678u, 0x9ABCDEF0u, 7u}) {
        kalvo::write_u32(rdram, state, seed);
        uint32_t r = call(game::rand_next, {}).v0;
        uint32_t advanced = read_u32(rdram, state);
        kalvo::write_u32(rdram, state, seed);
        EXPECT_EQ(call(game::list_random_node, {list}).v0, node(static_cast<char>('a' + r % 5))) << "seed " << seed;
        EXPECT_EQ(read_u32(rdram, state), advanced);
    }
    // A count that says more nodes than the chain holds ends the walk with 0.
    kalvo::write_u32(rdram, list + lh::count, 1000);
    kalvo::write_u32(rdram, state, 0x12345678u);
    uint32_t r = call(game::rand_next, {}).v0;
    kalvo::write_u32(rdram, state, 0x12345678u);
    EXPECT_EQ(call(game::list_random_node, {list}).v0, r % 1000 < 5 ? node(static_cast<char>('a' + r % 1000)) : 0u);
}

// ---- counting locks -------------------------------------------------------------------
constexpr uint32_t lock = 0x80100100;
constexpr uint32_t sentinel = 0x5EAD5EADu;

// Snapshot of the lock's queue: valid count, both waiting lists, the message slot.
void note_queue(uint8_t* rdram, int at) {
    kalvo::write_u32(rdram, word_at(at), read_u32(rdram, lock + vornic::os_mesg_queue::valid_count));
    kalvo::write_u32(rdram, word_at(at + 1), read_u32(rdram, lock + vornic::os_mesg_queue::waiting_receivers));
    kalvo::write_u32(rdram, word_at(at + 2), read_u32(rdram, lock + vornic::os_mesg_queue::waiting_senders));
    kalvo::write_u32(rdram, word_at(at + 3), read_u32(rdram, lock + cl::message_slot));
}

// An uncontended take and release never touch the queue. Then a holder and two
// waiters (one taking the lock, one waiting for it to be free) make the count 3;
// each release hands the lock to the next waiter, the wait for the free lock keeps
// nothing, and the last release brings the count to 0 without a message.
TEST_F(ListTest, CountingLockHandsOverAndStaysQuietUncontended) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);  // the holder's gate
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::counting_lock_init, rdram, ctx, {lock});
        kalvo::write_u32(rdram, lock + cl::message_slot, sentinel);
        run(game::counting_lock_take, rdram, ctx, {lock});
        run(game::counting_lock_release, rdram, ctx, {lock});
        run(game::lock_wait_free, rdram, ctx, {lock});
        note_queue(rdram, 0);
        run(game::counting_lock_take, rdram, ctx, {lock});
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);  // the others queue up behind
        kalvo::write_u32(rdram, word_at(4), read_u32(rdram, lock + cl::count));
        run(game::counting_lock_release, rdram, ctx, {lock});
        trace(rdram, 2);
    });
    s.create_thread(1, 3, 4, [](uint8_t* rdram, kalvo_context* ctx) {
        trace(rdram, 1);
        run(game::counting_lock_take, rdram, ctx, {lock});
        trace(rdram, 2);
        run(game::counting_lock_release, rdram, ctx, {lock});
    });
    s.create_thread(2, 4, 3, [](uint8_t* rdram, kalvo_context* ctx) {
        trace(rdram, 0);
        run(game::lock_wait_free, rdram, ctx, {lock});
        trace(rdram, 1);
        note_queue(rdram, 5);
        kalvo::write_u32(rdram, word_at(9), read_u32(rdram, lock + cl::count));
    });
    s.start({0, 1, 2});
    ASSERT_TRUE(s.wait_idle());
    vornic::post_message_from_host(queue_at(0), 0, false, false);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(read_u32(rdram, word_at(0)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(1)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(2)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(3)), sentinel) << "the uncontended lock touched its queue";
    EXPECT_EQ(read_u32(rdram, word_at(4)), 3u) << "a holder and two waiters";
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {3, 1}, {4, 0}, {1, 2}, {3, 2}, {4, 1}}));
    EXPECT_EQ(read_u32(rdram, word_at(5)), 0u) << "the last release sent a message";
    EXPECT_EQ(read_u32(rdram, word_at(6)), 0u) << "a thread still waits for the lock";
    EXPECT_EQ(read_u32(rdram, word_at(9)), 0u) << "the wait for the free lock kept it";
}

}  // namespace
}  // namespace kernel_test
