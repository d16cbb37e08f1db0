// Host side of a console thread, shared by the thread files only.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "blockingconcurrentqueue.h"

namespace vornic {

// One per console thread; created by create_console_thread, freed by the cleaner
// once its host thread has been joined.
struct UltraThreadContext {
    std::thread host_thread;
    // Released once each time the thread is given the CPU. A longer spin would
    // outlast more futex wake-ups on a busy machine, but every waiting console
    // thread would burn it, which a two-core player cannot spare.
    moodycamel::LightweightSemaphore run_semaphore{0, 10000};
    // Released once by the new host thread when it has named itself.
    moodycamel::LightweightSemaphore startup_semaphore{0, 10000};
    // Set by a destroy from another thread before it releases the run semaphore, so
    // the woken host thread learns it without reading console memory, which the
    // destroyer may already be reusing.
    std::atomic<bool> destroyed{false};
    // True while a start may make the thread runnable: from creation until its
    // first start, and again while it has stopped itself. A thread that is ready,
    // waiting, running or released must not enter the run queue a second time.
    std::atomic<bool> startable{true};
    // Host address of the thread's OSThread record (set at creation; the record
    // stays where it was created).
    uint8_t* record = nullptr;
};

// The host pointer stored in an OSThread record (null once the thread ended).
UltraThreadContext* thread_context(uint8_t* rdram, uint32_t thread);
void set_thread_context(uint8_t* rdram, uint32_t thread, UltraThreadContext* context);

// The calling console thread's own host side (null on other host threads).
UltraThreadContext* current_thread_context();

// Hand-over primitives.
// Waits for the caller's run semaphore; throws thread_terminated when the thread
// was destroyed while it waited.
void wait_for_cpu();
// Releases the first ready thread; "No threads left to run!" when there is none.
void run_next_thread(uint8_t* rdram);
// Asks for the run queue's head word ahead of its use (see wait_for_cpu).
void prefetch_run_queue();

// Hands an ended thread's host side to the cleaner.
void queue_for_cleanup(UltraThreadContext* context);
// Counts host sides that exist (create adds one, the cleaner removes one).
void count_thread_created();
void count_thread_reclaimed();

}  // namespace vornic
