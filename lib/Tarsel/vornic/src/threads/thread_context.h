// Host side of a console thread, shared by the thread and queue files only.
//
// The hand-over of the CPU from one console thread to another runs on two cores
// one after the other: whatever the waking thread touches was written on the other
// core just before, so each cache line it needs is a trip between cores. The hot
// path below keeps that set small and asks for it early: the host-only words a
// hand-over writes sit on lines of their own, and the lines the woken thread will
// write are prefetched for writing the moment it wakes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "blockingconcurrentqueue.h"
#include "kalvo/runtime.h"
#include "threads/threads.h"

namespace vornic {

// One per console thread; created by create_console_thread, freed by the cleaner
// once its host thread has been joined. Its first cache line holds only what the
// thread that hands over the CPU writes (the run semaphore, and the destroyed flag
// of a destroy): the waiting thread spins on that line, and nothing the woken
// thread reads afterwards shares it.
struct alignas(64) UltraThreadContext {
    // Released once each time the thread is given the CPU. A longer spin would
    // outlast more futex wake-ups on a busy machine, but every waiting console
    // thread would burn it, which a two-core player cannot spare.
    moodycamel::LightweightSemaphore run_semaphore{0, 10000};
    // Set by a destroy from another thread before it releases the run semaphore, so
    // the woken host thread learns it without reading console memory, which the
    // destroyer may already be reusing.
    std::atomic<bool> destroyed{false};

    alignas(64) std::thread host_thread;
    // Released once by the new host thread when it has named itself.
    moodycamel::LightweightSemaphore startup_semaphore{0, 10000};
    // True while a start may make the thread runnable: from creation until its
    // first start, and again while it has stopped itself. A thread that is ready,
    // waiting, running or released must not enter the run queue a second time.
    std::atomic<bool> startable{true};
};

namespace detail {
// The calling host thread's console thread and host side (0 and null on host
// threads that are not console threads). Constant-initialised, so other files
// read them directly instead of through a thread-local wrapper call.
extern constinit thread_local uint32_t t_current_thread;
extern constinit thread_local UltraThreadContext* t_current_context;
extern constinit thread_local bool t_game_thread;

// The run queue's head word: a host word, touched only by the thread that holds
// the CPU. Every hand-over writes it, so it has a line to itself; a read-mostly
// word beside it would be lost to the other core on each hand-over.
struct alignas(64) RunQueue {
    uint32_t head = 0;
};
extern RunQueue g_run_queue;

inline uint32_t read_head(uint8_t* rdram, uint32_t queue) {
    return queue == run_queue_address ? g_run_queue.head : kalvo::read_u32(rdram, queue);
}

inline void write_head(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == run_queue_address) g_run_queue.head = thread;
    else kalvo::write_u32(rdram, queue, thread);
}

inline int32_t priority_of(uint8_t* rdram, uint32_t thread) {
    return kalvo::read_s32(rdram, thread + os_thread::priority);
}

// Inserts before the first thread of lower or equal priority.
inline void queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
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

// Removes and returns the first thread (0 when empty), clearing its queue field.
inline uint32_t queue_pop(uint8_t* rdram, uint32_t queue) {
    const uint32_t thread = read_head(rdram, queue);
    if (thread == 0) return 0;
    write_head(rdram, queue, kalvo::read_u32(rdram, thread + os_thread::next));
    kalvo::write_u32(rdram, thread + os_thread::queue, 0);
    return thread;
}

// Inserts the thread into the run queue and marks it started.
inline void make_ready(uint8_t* rdram, uint32_t thread) {
    queue_insert(rdram, run_queue_address, thread);
    kalvo::write_u16(rdram, thread + os_thread::state, 1);
}

// Asks for a line the caller is about to write, in a state it may write at once:
// a plain prefetch would fetch a line the other core holds for reading only, and
// the store would then need a second trip to take it over.
inline void prefetch_for_write(const void* p) {
#if defined(__x86_64__)
    // Older processors without the instruction execute it as a no-op.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}
}  // namespace detail

// The host pointer stored in an OSThread record (null once the thread ended).
inline UltraThreadContext* thread_context(uint8_t* rdram, uint32_t thread) {
    UltraThreadContext* context = nullptr;
    std::memcpy(&context, kalvo::host_address(rdram, thread + os_thread::context), sizeof context);
    return context;
}
inline void set_thread_context(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    std::memcpy(kalvo::host_address(rdram, thread + os_thread::context), &context, sizeof context);
}

// The calling console thread's own host side (null on other host threads).
inline UltraThreadContext* current_thread_context() { return detail::t_current_context; }

// Hand-over primitives.
// Waits for the caller's run semaphore; throws thread_terminated when the thread
// was destroyed while it waited.
void wait_for_cpu(uint8_t* rdram);
// Releases the first ready thread; "No threads left to run!" when there is none.
void run_next_thread(uint8_t* rdram);

// Hands an ended thread's host side to the cleaner.
void queue_for_cleanup(UltraThreadContext* context);
// Counts host sides that exist (create adds one, the cleaner removes one).
void count_thread_created();
void count_thread_reclaimed();

}  // namespace vornic
