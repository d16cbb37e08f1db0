// Test kit: small game functions run as console threads, with a trace of
// (thread id, step) pairs kept in console memory.
//
// A ThreadScenario creates its threads from the test thread, then starts a
// harness idle thread (priority 0, the lowest) that starts the chosen threads and
// afterwards behaves like the game's idle loop: it delivers posted messages while
// every other thread waits. When every watched thread has ended (or, with
// End::all_waiting, as soon as the idle thread runs), the idle thread destroys
// what is left and parks; the test thread then ends the idle thread and waits
// until the cleaner has joined every host thread, so nothing outlives the test.
// Scenario threads use priorities above 0.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <semaphore>
#include <vector>

#include "kalvo/runtime.h"

namespace fh_test {

// Console-memory places the scenarios use: records from the kit's base, stacks
// 3 MiB above it. The default base lies inside the game's heap range; a test that
// builds the real heap gives its scenario a base above the game's 8 MiB.
constexpr uint32_t default_kit_base = 0x80200000u;
constexpr uint32_t kit_base_above_game = 0x80900000u;
// The base in force: the running scenario's, else the default.
uint32_t kit_base();
constexpr int scenario_slots = 30;
inline uint32_t thread_at(int slot) { return kit_base() + 0x200u * static_cast<uint32_t>(slot); }
// The harness idle thread's record (priority 0).
inline uint32_t harness_idle_thread() { return thread_at(scenario_slots); }
// A queue record with its ring right behind it (at most 48 messages).
inline uint32_t queue_at(int slot) { return kit_base() + 0x10000u + 0x100u * static_cast<uint32_t>(slot); }
inline uint32_t ring_at(int slot) { return queue_at(slot) + 0x40u; }
inline uint32_t timer_at(int slot) { return kit_base() + 0x20000u + 0x40u * static_cast<uint32_t>(slot); }
// Scratch words for results the test reads back.
inline uint32_t word_at(int index) { return kit_base() + 0x30000u + 4u * static_cast<uint32_t>(index); }
inline uint32_t trace_address() { return kit_base() + 0x40000u; }
constexpr uint32_t trace_capacity = 1024;

struct Step {
    int32_t id;
    int32_t step;
    bool operator==(const Step&) const = default;
};
void PrintTo(const Step& s, std::ostream* os);

// From a console thread: appends (the running thread's id, step) to the trace.
void trace(uint8_t* rdram, int32_t step);
std::vector<Step> read_trace(uint8_t* rdram);

// From a console thread: tells the test thread (wait_paused) and holds the CPU
// until the test calls resume(), as game code busy with a long computation would.
void pause_for_test();

class ThreadScenario {
public:
    enum class End { all_ended, all_waiting };
    static constexpr std::chrono::seconds limit{30};

    // Sets the host's requeue flags (timer, SP, SI and DP requeue; AI, VI, PI drop)
    // and starts the cleaner and the timer thread once per process. The kit's
    // places lie from `base` for the life of the scenario.
    explicit ThreadScenario(uint8_t* rdram, uint32_t base = default_kit_base);
    ~ThreadScenario();
    ThreadScenario(const ThreadScenario&) = delete;
    ThreadScenario& operator=(const ThreadScenario&) = delete;

    void create_queue(int slot, uint32_t capacity);
    // Creates the console thread at thread_at(slot) (not started) and watches it.
    void create_thread(int slot, int32_t id, int32_t priority, kalvo_func entry, uint32_t argument = 0);
    // A console address for an entry that a scenario thread creates itself.
    uint32_t entry_address(kalvo_func entry);
    // Watches a thread that a scenario thread creates: the scenario ends only after it.
    void watch(int slot);
    // A thread that never ends (a service thread that scenario code creates, such
    // as the game's DMA or worker thread): the scenario does not wait for it, and
    // it is destroyed at the end without counting as a leftover.
    void service(uint32_t thread) { m_services.push_back(thread); }
    void end_when(End end) { m_end = end; }

    // The idle thread starts the listed threads in this order; each runs at once
    // (its priority is above the idle thread's) until it blocks or ends.
    void start(std::initializer_list<int> slots);
    // Wait for a console thread in pause_for_test, and let it go on.
    bool wait_paused();
    void resume();
    // Waits until the idle thread is about to wait for a posted message: every
    // scenario thread waits. Each call consumes one such moment.
    bool wait_idle();
    // Waits for the end and ends every host thread. True when the scenario ended
    // without a time-out and, with End::all_ended, no thread had to be destroyed.
    bool finish();
    // Watched threads the idle thread had to destroy at the end.
    int leftovers() const { return m_leftovers; }
    bool run(std::initializer_list<int> slots) {
        start(slots);
        return finish();
    }

private:
    friend void idle_entry(uint8_t* rdram, kalvo_context* ctx);
    friend void pause_for_test();
    bool scenario_over();

    uint8_t* m_rdram;
    End m_end = End::all_ended;
    std::vector<int> m_watched;
    std::vector<uint32_t> m_services;
    std::vector<int> m_start;
    bool m_started = false;
    bool m_finished = false;
    int m_leftovers = 0;
    std::atomic<bool> m_stop{false};
    std::counting_semaphore<> m_done{0};
    std::counting_semaphore<> m_park{0};
    std::counting_semaphore<> m_paused{0};
    std::counting_semaphore<> m_resume{0};
    std::counting_semaphore<> m_idle_waiting{0};
};

}  // namespace fh_test
