#include "kalvo/runtime.h"
#include "threads/threads.h"

namespace vornic {

namespace {

// The run queue's head: a host word, touched only by the thread that holds the CPU.
uint32_t g_run_queue = 0;

uint32_t read_head(uint8_t* rdram, uint32_t queue) {
    return queue == run_queue_address ? g_run_queue : kalvo::read_u32(rdram, queue);
}

void write_head(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == run_queue_address) g_run_queue = thread;
    else kalvo::write_u32(rdram, queue, thread);
}

int32_t priority_of(uint8_t* rdram, uint32_t thread) { return kalvo::read_s32(rdram, thread + os_thread::priority); }

}  // namespace

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    const int32_t priority = priority_of(rdram, thread);
    uint32_t previous = 0;  // 0: the head word is the link to update
    uint32_t at = read_head(rdram, queue);
    while (at != 0 && priority_of(rdram, at) > priority) {
        previous = at;
        at = kalvo::read_u32(rdram, at + os_thread::next);
    }
    kalvo::write_u32(rdram, thread + os_thread::next, at);
    kalvo::write_u32(rdram, thread + os_thread::queue, queue);
    if (previous == 0) write_head(rdram, queue, thread);
    else kalvo::write_u32(rdram, previous + os_thread::next, thread);
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t thread = read_head(rdram, queue);
    if (thread == 0) return 0;
    write_head(rdram, queue, kalvo::read_u32(rdram, thread + os_thread::next));
    kalvo::write_u32(rdram, thread + os_thread::queue, 0);
    return thread;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) return false;
    uint32_t previous = 0;
    for (uint32_t at = read_head(rdram, queue); at != 0; at = kalvo::read_u32(rdram, at + os_thread::next)) {
        if (at == thread) {
            uint32_t next = kalvo::read_u32(rdram, at + os_thread::next);
            if (previous == 0) write_head(rdram, queue, next);
            else kalvo::write_u32(rdram, previous + os_thread::next, next);
            return true;
        }
        previous = at;
    }
    return false;
}

uint32_t run_queue_head() { return g_run_queue; }

void prefetch_run_queue() { __builtin_prefetch(&g_run_queue, 1); }

}  // namespace vornic
