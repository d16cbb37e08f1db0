// One console-thread hand-over (a send on one console thread that wakes a
// blocking receive on another) beside a raw semaphore ping-pong between two host
// threads. Each iteration is one round trip: two hand-overs either way.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "blockingconcurrentqueue.h"
#include "kalvo/memory.h"
#include "kalvo/sections.h"
#include "queues/queues.h"
#include "threads/threads.h"

namespace {

constexpr int64_t round_trips_per_batch = 20000;

// ---- raw ping-pong ---------------------------------------------------------------------

void raw_semaphore_ping_pong(benchmark::State& state) {
    moodycamel::LightweightSemaphore ping{0, 10000};
    moodycamel::LightweightSemaphore pong{0, 10000};
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.wait();
            if (stop.load(std::memory_order_relaxed)) return;
            pong.signal();
        }
    });
    for (auto _ : state) {
        for (int64_t i = 0; i < round_trips_per_batch; ++i) {
            ping.signal();
            pong.wait();
        }
    }
    stop.store(true);
    ping.signal();
    partner.join();
    state.SetItemsProcessed(state.iterations() * round_trips_per_batch);
    state.counters["time_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations() * round_trips_per_batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(raw_semaphore_ping_pong)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- console threads ---------------------------------------------------------------------

// Console memory places.
constexpr uint32_t receiver_thread = 0x80200000;
constexpr uint32_t sender_thread = 0x80200200;
constexpr uint32_t idle_thread = 0x80200400;
constexpr uint32_t data_queue = 0x80210000;   // sender -> receiver
constexpr uint32_t start_queue = 0x80210100;  // the benchmark -> sender, one batch per message
constexpr uint32_t entry_base = 0x81F00000;

moodycamel::LightweightSemaphore g_batch_done{0, 10000};

// Waits for a message on the data queue again and again: each send of the lower
// sender wakes it, and it runs at once; each receive on the empty queue hands the
// CPU back to the sender.
void receiver(uint8_t* rdram, kalvo_context*) {
    for (;;) vornic::receive_console_message(rdram, data_queue, 0, 1);
}

void sender(uint8_t* rdram, kalvo_context*) {
    vornic::start_console_thread(rdram, idle_thread);
    vornic::start_console_thread(rdram, receiver_thread);
    for (;;) {
        vornic::receive_console_message(rdram, start_queue, 0, 1);
        for (int64_t i = 0; i < round_trips_per_batch; ++i) vornic::send_console_message(rdram, data_queue, 1, 1);
        g_batch_done.signal();
    }
}

void idle(uint8_t* rdram, kalvo_context*) { vornic::pause_self(rdram); }

uint8_t* set_up_console_threads() {
    static uint8_t* rdram = nullptr;
    if (rdram) return rdram;
    if (!kalvo::build_console_memory()) return nullptr;
    rdram = kalvo::rdram_base();
    kalvo::add_function_lookup(entry_base + 0x00, receiver);
    kalvo::add_function_lookup(entry_base + 0x10, sender);
    kalvo::add_function_lookup(entry_base + 0x20, idle);
    vornic::create_mesg_queue(rdram, data_queue, data_queue + 0x40, 4);
    vornic::create_mesg_queue(rdram, start_queue, start_queue + 0x40, 4);
    vornic::create_console_thread(rdram, receiver_thread, 2, entry_base + 0x00, 0, 0x80500000, 20);
    vornic::create_console_thread(rdram, sender_thread, 3, entry_base + 0x10, 0, 0x80510000, 10);
    vornic::create_console_thread(rdram, idle_thread, 0, entry_base + 0x20, 0, 0x80520000, 1);
    // The sender starts the others and then waits for batches. The console threads
    // end with the process.
    vornic::start_console_thread(rdram, sender_thread);
    return rdram;
}

void console_thread_handoff(benchmark::State& state) {
    if (!set_up_console_threads()) {
        state.SkipWithError("console memory could not be built");
        return;
    }
    for (auto _ : state) {
        vornic::post_message_from_host(start_queue, 0, false, true);
        g_batch_done.wait();
    }
    state.SetItemsProcessed(state.iterations() * round_trips_per_batch);
    state.counters["time_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations() * round_trips_per_batch), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(console_thread_handoff)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
