#include "kalvo/runtime.h"
#include "queues/queues.h"
#include "threads/thread_context.h"
#include "threads/threads.h"

namespace vornic {

namespace {

namespace q = os_mesg_queue;

uint32_t field(uint8_t* rdram, uint32_t queue, uint32_t offset) { return kalvo::read_u32(rdram, queue + offset); }
void set_field(uint8_t* rdram, uint32_t queue, uint32_t offset, uint32_t value) {
    kalvo::write_u32(rdram, queue + offset, value);
}

// Puts the caller into one of the queue's waiting lists and gives up the CPU until
// a matching operation makes it ready again.
void wait_in(uint8_t* rdram, uint32_t list) {
    detail::queue_insert(rdram, list, detail::t_current_thread);
    yield_cpu(rdram);
    // The thread that woke this one wrote the queue's record last; the caller
    // writes it next (see wait_for_cpu).
    detail::prefetch_for_write(kalvo::host_address(rdram, list));
}

void wake_first(uint8_t* rdram, uint32_t list) {
    const uint32_t thread = kalvo::read_u32(rdram, list);
    if (thread == 0) return;
    // Its record is written next: asked for writable before its link is read, it
    // comes over once instead of once to read and again to write.
    detail::prefetch_for_write(kalvo::host_address(rdram, thread));
    detail::queue_pop(rdram, list);
    detail::make_ready(rdram, thread);
}

// x % n, without a division in the usual case of x < n.
uint32_t wrap(uint32_t x, uint32_t n) { return x < n ? x : x % n; }

int32_t send_call(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, int32_t flag) {
    if (!detail::t_game_thread) {
        post_message_from_host(queue, message, jam, false);
        return 0;
    }
    drain_external_messages(rdram);
    bool ok = mesg_queue_send(rdram, queue, message, jam, flag == 1);
    reschedule(rdram);
    return ok ? 0 : -1;
}

}  // namespace

void create_mesg_queue(uint8_t* rdram, uint32_t queue, uint32_t array, uint32_t count) {
    set_field(rdram, queue, q::waiting_receivers, 0);
    set_field(rdram, queue, q::waiting_senders, 0);
    set_field(rdram, queue, q::valid_count, 0);
    set_field(rdram, queue, q::first, 0);
    set_field(rdram, queue, q::capacity, count);
    set_field(rdram, queue, q::ring, array);
}

bool mesg_queue_send(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    uint32_t valid = field(rdram, queue, q::valid_count);
    uint32_t capacity = field(rdram, queue, q::capacity);
    while (valid >= capacity) {
        if (!block || detail::t_current_thread == 0) return false;
        wait_in(rdram, queue + q::waiting_senders);
        valid = field(rdram, queue, q::valid_count);
        capacity = field(rdram, queue, q::capacity);
    }
    const uint32_t first = field(rdram, queue, q::first);
    const uint32_t ring = field(rdram, queue, q::ring);
    uint32_t slot;
    if (jam) {
        slot = wrap(first + capacity - 1, capacity);
        set_field(rdram, queue, q::first, slot);
    } else {
        slot = wrap(first + valid, capacity);
    }
    kalvo::write_u32(rdram, ring + 4 * slot, message);
    set_field(rdram, queue, q::valid_count, valid + 1);
    wake_first(rdram, queue + q::waiting_receivers);
    return true;
}

bool mesg_queue_receive(uint8_t* rdram, uint32_t queue, uint32_t message, bool block) {
    uint32_t valid = field(rdram, queue, q::valid_count);
    while (valid == 0) {
        if (!block || detail::t_current_thread == 0) return false;
        wait_in(rdram, queue + q::waiting_receivers);
        valid = field(rdram, queue, q::valid_count);
    }
    const uint32_t first = field(rdram, queue, q::first);
    const uint32_t capacity = field(rdram, queue, q::capacity);
    const uint32_t ring = field(rdram, queue, q::ring);
    if (message != 0) kalvo::write_u32(rdram, message, kalvo::read_u32(rdram, ring + 4 * first));
    set_field(rdram, queue, q::first, wrap(first + 1, capacity));
    set_field(rdram, queue, q::valid_count, valid - 1);
    wake_first(rdram, queue + q::waiting_senders);
    return true;
}

int32_t send_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_call(rdram, queue, message, false, flag);
}

int32_t jam_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_call(rdram, queue, message, true, flag);
}

int32_t receive_console_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    drain_external_messages(rdram);
    bool ok = mesg_queue_receive(rdram, queue, message, flag == 1);
    reschedule(rdram);
    return ok ? 0 : -1;
}

}  // namespace vornic
