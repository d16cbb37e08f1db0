// Intrusive lists: records chained through two link words of their own, at the
// offsets the list header names, so one set of operations serves every record
// type. And the counting lock, the game's mutex: a holder count beside a
// one-message queue on which waiters block.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
namespace lh = kernel::list_header;
namespace cl = kernel::counting_lock;


// One list as the routines see it: its header and the two link offsets.
struct List {
    uint8_t* rdram;
    uint32_t header;

    uint32_t head() const { return read_u32(rdram, header + lh::head); }
    uint32_t tail() const { return read_u32(rdram, header + lh::tail); }
    void set_head(uint32_t n) const { write_u32(rdram, header + lh::head, n); }
    void set_tail(uint32_t n) const { write_u32(rdram, header + lh::tail, n); }
    uint32_t prev(uint32_t n) const { return read_u32(rdram, n + read_u32(rdram, header + lh::prev_offset)); }
    uint32_t next(uint32_t n) const { return read_u32(rdram, n + read_u32(rdram, header + lh::next_offset)); }
    void set_prev(uint32_t n, uint32_t v) const { write_u32(rdram, n + read_u32(rdram, header + lh::prev_offset), v); }
    void set_next(uint32_t n, uint32_t v) const { write_u32(rdram, n + read_u32(rdram, header + lh::next_offset), v); }
    int32_t count() const { return read_s32(rdram, header + lh::count); }
    void add_count(int32_t d) const {
        write_u32(rdram, header + lh::count, static_cast<uint32_t>(count()) + static_cast<uint32_t>(d));
    }

    void prepend(uint32_t n) const {
        uint32_t h = head();
        set_next(n, h);
        if (h != 0) set_prev(h, n);
        else set_tail(n);
        set_prev(n, 0);
        set_head(n);
        add_count(1);
    }
    void append(uint32_t n) const {
        uint32_t t = tail();
        set_prev(n, t);
        if (t != 0) set_next(t, n);
        else set_head(n);
        set_next(n, 0);
        set_tail(n);
        add_count(1);
    }
    // The removed node's own links keep their old values.
    void remove(uint32_t n) const {
        uint32_t p = prev(n), x = next(n);
        if (p != 0) set_next(p, x);
        if (x != 0) set_prev(x, p);
        if (head() == n) set_head(x);
        if (tail() == n) set_tail(p);
        add_count(-1);
    }
};

List list_arg(uint8_t* rdram, const kalvo_context* ctx) { return List{rdram, static_cast<uint32_t>(ctx->r4)}; }
using kernel::arg;

}  // namespace

// list_init 0x0021E590  a0=list a1=prev offset a2=next offset
void list_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = arg(ctx, 0);
    write_u32(rdram, l + lh::head, 0);
    write_u32(rdram, l + lh::tail, 0);
    write_u32(rdram, l + lh::prev_offset, arg(ctx, 1));
    write_u32(rdram, l + lh::next_offset, arg(ctx, 2));
    write_u32(rdram, l + lh::count, 0);
}

// list_prepend 0x0021E5A8  a0=list a1=node
void list_prepend(uint8_t* rdram, kalvo_context* ctx) { list_arg(rdram, ctx).prepend(arg(ctx, 1)); }

// list_append 0x0021E604  a0=list a1=node
void list_append(uint8_t* rdram, kalvo_context* ctx) { list_arg(rdram, ctx).append(arg(ctx, 1)); }

// list_insert_before 0x0021E660  a0=list a1=existing node a2=new node
void list_insert_before(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    uint32_t e = arg(ctx, 1), n = arg(ctx, 2);
    uint32_t p = l.prev(e);
    if (p == 0) {
        l.prepend(n);
        return;
    }
    l.set_next(p, n);
    l.set_prev(n, p);
    l.set_prev(e, n);
    l.set_next(n, e);
    l.add_count(1);
}

// list_insert_after  a0=list a1=existing node a2=new node
void list_insert_after(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    uint32_t e = arg(ctx, 1), n = arg(ctx, 2);
    uint32_t x = l.next(e);
    if (x == 0) {
        l.append(n);
        return;
    }
    l.set_prev(x, n);
    l.set_next(n, x);
    l.set_next(e, n);
    l.set_prev(n, e);
    l.add_count(1);
}

// list_remove 0x0021E7C8  a0=list a1=node
void list_remove(uint8_t* rdram, kalvo_context* ctx) { list_arg(rdram, ctx).remove(arg(ctx, 1)); }

// list_pop_head  a0=list
// Drops the head without touching the new head's prev link or the tail: callers
// drain a list from the head until it reads 0, having read the head first.
void list_pop_head(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    l.set_head(l.next(l.head()));
    l.add_count(-1);
}

// list_pop_tail  a0=list; the mirror of list_pop_head.
void list_pop_tail(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    l.set_tail(l.prev(l.tail()));
    l.add_count(-1);
}

// list_move_to_head  a0=list a1=node
void list_move_to_head(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    l.remove(arg(ctx, 1));
    l.prepend(arg(ctx, 1));
}

// list_move_to_tail  a0=list a1=node
void list_move_to_tail(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    l.remove(arg(ctx, 1));
    l.append(arg(ctx, 1));
}

// list_random_node  a0=list -> v0=a node picked with rand_next, or 0 when empty
// A damaged header cannot fault here: a count of 0 beside a head picks the head
// (the console's division by 0 gives no usable quotient), and a chain shorter
// than the count ends the walk with 0.
void list_random_node(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    uint32_t node = l.head();
    if (node == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t count = static_cast<uint32_t>(l.count());
    rand_next(rdram, ctx);
    uint32_t steps = count == 0 ? 0 : static_cast<uint32_t>(ctx->r2) % count;
    for (; steps > 0 && node != 0; --steps) node = l.next(node);
    kalvo::set_result_u32(ctx, node);
}

// list_contains  a0=list a1=node -> v0=1 when the node is on the list, else 0
void list_contains(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    uint32_t wanted = arg(ctx, 1);
    for (uint32_t n = l.head(); n != 0; n = l.next(n)) {
        if (n == wanted) {
            kalvo::set_result_u32(ctx, 1);
            return;
        }
    }
    kalvo::set_result_u32(ctx, 0);
}

// list_walk  a0=list
// Walks the chain and changes nothing; it stops after count nodes so that a
// damaged chain cannot hold the thread.
void list_walk(uint8_t* rdram, kalvo_context* ctx) {
    List l = list_arg(rdram, ctx);
    uint32_t left = static_cast<uint32_t>(l.count());
    for (uint32_t n = l.head(); n != 0 && left > 0; n = l.next(n)) --left;
}

// counting_lock_init  a0=lock: a one-message queue and a count of 0.
void counting_lock_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t k = arg(ctx, 0);
    kernel::call(vornic::osCreateMesgQueue_kalvo, rdram, ctx, {k + cl::queue, k + cl::message_slot, 1});
    write_u32(rdram, k + cl::count, 0);
}

// counting_lock_take  a0=lock
// The count holds holders plus waiters. Only one console thread runs at a time
// and none gives up the CPU between the two interrupt calls, so the update is
// atomic for the game; the queue is touched only when someone else holds it.
void counting_lock_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t k = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    uint32_t count = read_u32(rdram, k + cl::count) + 1;
    write_u32(rdram, k + cl::count, count);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    if (count != 1) kernel::call(vornic::osRecvMesg_kalvo, rdram, ctx, {k + cl::queue, 0, kernel::os_mesg_block});
}

// counting_lock_release  a0=lock: hands the lock to one waiter when there is one.
void counting_lock_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t k = arg(ctx, 0);
    vornic::__osDisableInt_kalvo(rdram, ctx);
    uint32_t count = read_u32(rdram, k + cl::count) - 1;
    write_u32(rdram, k + cl::count, count);
    vornic::__osRestoreInt_kalvo(rdram, ctx);
    if (count != 0) kernel::call(vornic::osSendMesg_kalvo, rdram, ctx, {k + cl::queue, 0, kernel::os_mesg_block});
}

// lock_wait_free  a0=lock: returns once nobody holds the lock, without keeping it.
void lock_wait_free(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t k = arg(ctx, 0);
    if (read_u32(rdram, k + cl::count) == 0) return;
    counting_lock_take(rdram, ctx);
    ctx->r4 = kernel::sign_extend(k);
    counting_lock_release(rdram, ctx);
}

}  // namespace game
