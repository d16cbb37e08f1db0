#include "kalvo/runtime.h"
#include "queues/queues.h"
#include "threads/threads.h"

namespace vornic {

namespace {

namespace q = os_mesg_queue;

uint32_t field(uint8_t* rdram, uint32_t queue, uint32_t offset) { return kalvo::read_u32(rdram, queue + offset); }
void set_field(uint8_t* rdram, uint32_t queue, uint32_t offset, uint32_t value) {
    kalvo::write_u32(rdram, queue + offset, value);
}

bool is_full(uint8_t* rdram, uint32_t queue) {
    return field(rdram, queue, q::valid_count) >= field(rdram, queue, q::capacity);
}
bool is_empty(uint8_t* rdram, uint32_t queue) { return field(rdram, queue, q::valid_count) == 0; }

// Puts the caller into one of the queue's waiting lists and gives up the CPU until
// a matching operation makes it ready again.
void wait_in(uint8_t* rdram, uint32_t list) {
    thread_queue_insert(rdram, list, current_console_thread());
    yield_cpu(rdram);
    // The thread that woke this one wrote the queue's record last; the caller
    // reads it next (see wait_for_cpu).
    __builtin_prefetch(kalvo::host_address(rdram, list), 1);
}

void wake_first(uint8_t* rdram, uint32_t list) {
    if (uint32_t thread = thread_queue_pop(rdram, list)) make_runnable(rdram, thread);
}

int32_t send_call(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, int32_t flag) {
    if (!is_game_thread()) {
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
    while (is_full(rdram, queue)) {
        if (!block || current_console_thread() == 0) return false;
        wait_in(rdram, queue + q::waiting_senders);
    }
    const uint32_t capacity = field(rdram, queue, q::capacity);
    const uint32_t valid = field(rdram, queue, q::valid_count);
    uint32_t first = field(rdram, queue, q::first);
    uint32_t slot;
    if (jam) {
        first = (first + capacity - 1) % capacity;
        set_field(rdram, queue, q::first, first);
        slot = first;
    } else {
        slot = (first + valid) % capacity;
    }
    kalvo::write_u32(rdram, field(rdram, queue, q::ring) + 4 * slot, message);
    set_field(rdram, queue, q::valid_count, valid + 1);
    wake_first(rdram, queue + q::waiting_receivers);
    return true;
}

bool mesg_queue_receive(uint8_t* rdram, uint32_t queue, uint32_t message, bool block) {
    while (is_empty(rdram, queue)) {
        if (!block || current_console_thread() == 0) return false;
        wait_in(rdram, queue + q::waiting_receivers);
    }
    const uint32_t first = field(rdram, queue, q::first);
    if (message != 0) kalvo::write_u32(rdram, message, kalvo::read_u32(rdram, field(rdram, queue, q::ring) + 4 * first));
    set_field(rdram, queue, q::first, (first + 1) % field(rdram, queue, q::capacity));
    set_field(rdram, queue, q::valid_count, field(rdram, queue, q::valid_count) - 1);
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
