// Console threads. Every console thread has a host thread of its own, but exactly
// one of them runs game code at a time: it holds the CPU, a token handed from one
// console thread to the next only on a blocking queue operation, a start, a stop,
// a priority change, a destroy or the end of a thread. Thread records and thread
// queues stay in console memory in the console's layout and are only touched by
// the host thread that holds the CPU, so they need no lock.
//
// Every operation takes the console memory base; threads are named by the console
// address of their OSThread record, 0 meaning the calling thread where noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace vornic {

// OSThread fields the runtime uses (offsets from the record's console address).
namespace os_thread {
constexpr uint32_t next = 0x00;      // u32: next thread in the queue that holds this one
constexpr uint32_t priority = 0x04;  // s32: greater runs first
constexpr uint32_t queue = 0x08;     // u32: head word of the holding queue, run_queue_address, or 0
constexpr uint32_t state = 0x10;     // u16: 0 never started, 1 started
constexpr uint32_t id = 0x14;        // s32
constexpr uint32_t context = 0x20;   // host pointer (8 bytes, host order) to the host side; null once ended
constexpr uint32_t stack = 0x28;     // u32: stack pointer given at creation minus 16
}  // namespace os_thread

// The queue address that names the run queue of ready threads (a host word).
constexpr uint32_t run_queue_address = 0xFFFFFFFF;

// Thrown on a console thread's host thread to end that console thread in order.
// Only the thread body catches it; it never leaves the host thread.
struct thread_terminated : std::exception {};

// ---- threads/console_thread.cpp -----------------------------------------------------
// Fills the record, starts its host thread and waits until that thread is up. The
// new thread does not run until it is started. May be called from any host thread
// that holds the CPU, or before any console thread runs.
void create_console_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t argument,
                           uint32_t stack_pointer, int32_t priority);
// Console address of the calling host thread's OSThread; 0 on other host threads.
uint32_t current_console_thread();
// True on console threads and on a host thread marked with mark_game_thread: sends
// from such threads are delivered directly, sends from others are posted.
bool is_game_thread();
// Gives the calling host thread the game-thread flag (the start thread does this
// before it runs the game's entry).
void mark_game_thread();
// Console host threads that exist and have not been reclaimed by the cleaner yet.
size_t live_console_threads();

// ---- threads/scheduler.cpp ----------------------------------------------------------
// On a console thread: makes the thread ready, then lets it run at once when its
// priority is higher than the caller's. On any other host thread: releases the
// thread directly (how the start thread launches the game's first thread).
// Only a thread that was created and never started, or that stopped itself, is
// started; a thread that is ready, waiting, running, released or ended is left
// as it is (a host thread starts only a created one).
void start_console_thread(uint8_t* rdram, uint32_t thread);
// For 0 or the caller: gives up the CPU until some thread starts the caller again.
// Any other thread is left alone.
void stop_console_thread(uint8_t* rdram, uint32_t thread);
// For 0 or the caller: ends the caller (the CPU passes to the first ready thread).
// For another thread: takes it out of its queue and ends its host thread without
// letting it run game code again; the caller keeps the CPU.
void destroy_console_thread(uint8_t* rdram, uint32_t thread);
// Stores a new priority, re-sorts a thread that waits in a queue, then lets a ready
// thread of higher priority than the caller run. An unchanged value does nothing.
void set_console_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t get_console_thread_priority(uint8_t* rdram, uint32_t thread);
int32_t get_console_thread_id(uint8_t* rdram, uint32_t thread);

// Inserts the thread into the run queue and marks it started.
void make_runnable(uint8_t* rdram, uint32_t thread);
// Hands the CPU to the first ready thread when its priority is strictly greater
// than the caller's; the caller waits in the run queue. Does nothing on a host
// thread that is not a console thread.
void reschedule(uint8_t* rdram);
// Hands the CPU to the first ready thread and waits to get it back. The caller has
// put itself into a waiting list first, or into no queue at all (a stop).
void yield_cpu(uint8_t* rdram);
// One turn of the idle loop: waits for one message posted by a host thread,
// delivers it, then reschedules.
void idle_once(uint8_t* rdram);
// The idle loop of the game's idle thread: idle_once forever; never returns.
void pause_self(uint8_t* rdram);
// First ready thread (0 when none); for diagnostics.
uint32_t run_queue_head();

// ---- threads/thread_queue.cpp -------------------------------------------------------
// Queues are named by the console address of their head word, or run_queue_address.
// Inserts before the first thread of lower or equal priority, so among equals the
// thread inserted last comes first.
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
// Removes and returns the first thread (0 when empty), clearing its queue field.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
// Unlinks the thread when it is in the queue; false for queue 0 or when absent.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);

// ---- threads/cleaner.cpp ------------------------------------------------------------
// The thread cleaner joins the host threads of ended console threads and frees
// their host state. Started once at start-up (a second call does nothing); it
// returns once the runtime's exit flag is set, after reclaiming what had ended.
void start_thread_cleaner();
void join_thread_cleaner();

}  // namespace vornic
