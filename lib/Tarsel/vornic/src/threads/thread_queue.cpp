/*
 * Holds the run queue's head word and gives the inline queue operations ordinary linkage;
 * unlinking from any position is done here.
 */
#include "threads/thread_context.h"
#include "threads/threads.h"

namespace vornic {

namespace detail {
RunQueue g_run_queue;
}  // namespace detail

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) { detail::queue_insert(rdram, queue, thread); }

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) { return detail::queue_pop(rdram, queue); }

// Walks from the head and remembers the previous record, since links run one way. The removed
// record keeps its own next and queue fields; a later insert overwrites both.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) return false;
    uint32_t previous = 0;
    for (uint32_t at = detail::read_head(rdram, queue); at != 0; at = kalvo::read_u32(rdram, at + os_thread::next)) {
        if (at == thread) {
            uint32_t next = kalvo::read_u32(rdram, at + os_thread::next);
            if (previous == 0) detail::write_head(rdram, queue, next);
            else kalvo::write_u32(rdram, previous + os_thread::next, next);
            return true;
        }
        previous = at;
    }
    return false;
}

uint32_t run_queue_head() { return detail::g_run_queue.head; }

}  // namespace vornic
