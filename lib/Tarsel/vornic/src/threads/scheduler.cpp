#include <stdexcept>

#include "kalvo/runtime.h"
#include "queues/queues.h"
#include "threads/thread_context.h"
#include "threads/threads.h"

namespace vornic {

namespace {

using detail::g_run_queue;
using detail::priority_of;

uint32_t resolve(uint32_t thread) { return thread == 0 ? current_console_thread() : thread; }

void release_thread(uint8_t* rdram, uint32_t thread) { thread_context(rdram, thread)->run_semaphore.signal(); }

}  // namespace

void wait_for_cpu(uint8_t* rdram) {
    UltraThreadContext* self = current_thread_context();
    self->run_semaphore.wait();
    if (self->destroyed.load(std::memory_order_acquire)) throw thread_terminated();
    // The thread that handed the CPU over wrote the run queue's head and this
    // thread's record on its own core just now, and nearly every path from here
    // writes both and reads the record of the first ready thread. Asked for
    // together, their misses overlap instead of coming one after another on the
    // way to the next hand-over. The record's fields used (next to state) may
    // straddle two lines.
    uint8_t* record = kalvo::host_address(rdram, detail::t_current_thread);
    detail::prefetch_for_write(&g_run_queue);
    detail::prefetch_for_write(record);
    detail::prefetch_for_write(record + os_thread::state + 3);
    // Only read: when every game thread waits, the head is the idle thread, whose
    // record each insertion reads and nobody writes; taken for writing it would
    // move between the cores on every hand-over.
    if (const uint32_t head = g_run_queue.head) __builtin_prefetch(kalvo::host_address(rdram, head));
}

void run_next_thread(uint8_t* rdram) {
    const uint32_t next = detail::queue_pop(rdram, run_queue_address);
    if (next == 0) throw std::runtime_error("No threads left to run!\n");
    release_thread(rdram, next);
}

void make_runnable(uint8_t* rdram, uint32_t thread) { detail::make_ready(rdram, thread); }

void reschedule(uint8_t* rdram) {
    const uint32_t self = detail::t_current_thread;
    if (self == 0) return;
    const uint32_t head = g_run_queue.head;
    if (head == 0 || priority_of(rdram, head) <= priority_of(rdram, self)) return;
    // Preempted: the head leaves the run queue, the caller waits in it.
    detail::queue_pop(rdram, run_queue_address);
    detail::make_ready(rdram, self);
    release_thread(rdram, head);
    wait_for_cpu(rdram);
}

void yield_cpu(uint8_t* rdram) {
    run_next_thread(rdram);
    wait_for_cpu(rdram);
}

void start_console_thread(uint8_t* rdram, uint32_t thread) {
    UltraThreadContext* context = thread_context(rdram, thread);
    // Only a created or stopped thread can be started; an ended one has no host side.
    if (context == nullptr || !context->startable.load(std::memory_order_acquire)) return;
    if (current_console_thread() != 0) {
        context->startable.store(false, std::memory_order_release);
        make_runnable(rdram, thread);
        reschedule(rdram);
        return;
    }
    // The start thread launching the game's first thread: no run queue involved.
    // A host thread must not touch the run queue, so a stopped thread is left to
    // the console threads.
    if (kalvo::read_u16(rdram, thread + os_thread::state) != 0) return;
    context->startable.store(false, std::memory_order_release);
    kalvo::write_u16(rdram, thread + os_thread::state, 1);
    release_thread(rdram, thread);
}

void stop_console_thread(uint8_t* rdram, uint32_t thread) {
    const uint32_t self = current_console_thread();
    if (self == 0 || resolve(thread) != self) return;
    current_thread_context()->startable.store(true, std::memory_order_release);
    yield_cpu(rdram);
}

void destroy_console_thread(uint8_t* rdram, uint32_t thread) {
    const uint32_t self = current_console_thread();
    thread = resolve(thread);
    if (thread == 0) return;
    if (thread == self) throw thread_terminated();
    UltraThreadContext* context = thread_context(rdram, thread);
    if (context == nullptr) return;  // already ended
    if (kalvo::read_u16(rdram, thread + os_thread::state) != 0)
        thread_queue_remove(rdram, kalvo::read_u32(rdram, thread + os_thread::queue), thread);
    set_thread_context(rdram, thread, nullptr);
    context->destroyed.store(true, std::memory_order_release);
    context->run_semaphore.signal();
}

void set_console_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority) {
    thread = resolve(thread);
    if (thread == 0 || priority_of(rdram, thread) == priority) return;
    kalvo::write_u32(rdram, thread + os_thread::priority, static_cast<uint32_t>(priority));
    if (thread != current_console_thread() && kalvo::read_u16(rdram, thread + os_thread::state) != 0) {
        const uint32_t queue = kalvo::read_u32(rdram, thread + os_thread::queue);
        if (queue != 0 && thread_queue_remove(rdram, queue, thread)) thread_queue_insert(rdram, queue, thread);
    }
    reschedule(rdram);
}

int32_t get_console_thread_priority(uint8_t* rdram, uint32_t thread) {
    thread = resolve(thread);
    return thread == 0 ? 0 : priority_of(rdram, thread);
}

int32_t get_console_thread_id(uint8_t* rdram, uint32_t thread) {
    thread = resolve(thread);
    return thread == 0 ? 0 : kalvo::read_s32(rdram, thread + os_thread::id);
}

void idle_once(uint8_t* rdram) {
    wait_external_message(rdram);
    reschedule(rdram);
}

void pause_self(uint8_t* rdram) {
    for (;;) idle_once(rdram);
}

}  // namespace vornic
