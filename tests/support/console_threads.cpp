/*
 * Runs console threads under a harness idle thread while the test thread follows along through
 * semaphores. start() publishes the scenario in g_active and launches the idle thread, which
 * starts the chosen threads, delivers messages and destroys what remains once the scenario is
 * over. finish() then ends the idle thread and waits for the host threads to go. The base address
 * and g_active are shared by the whole process, so one scenario must be finished before the next
 * begins.
 */
#include "support/console_threads.h"

#include <cstring>
#include <thread>

#include "kalvo/sections.h"
#include "queues/queues.h"
#include "threads/threads.h"
#include "timers/timers.h"

namespace fh_test {

namespace {

// Both take the first slot past the scenario's own, so the idle thread's stack and the wake-up
// queue stay clear of the slots tests use.
constexpr int idle_slot = scenario_slots;
constexpr int wake_queue_slot = scenario_slots;

ThreadScenario* g_active = nullptr;
std::atomic<uint32_t> g_kit_base{default_kit_base};

// Stacks grow down, so this is the end of the slot's 0x4000 bytes: slot 0 covers kit base +
// 0x300000 to + 0x304000 and starts at the latter.
uint32_t stack_top(int slot) { return kit_base() + 0x300000u + 0x4000u * static_cast<uint32_t>(slot + 1); }

// A zero context field means there is no thread to destroy. A null `leftovers` destroys without
// counting, as for service threads, which may still be alive at the end.
void destroy_if_alive(uint8_t* rdram, uint32_t thread, int* leftovers) {
    uint8_t* field = kalvo::host_address(rdram, thread + vornic::os_thread::context);
    uint64_t context = 0;
    std::memcpy(&context, field, sizeof context);
    if (context == 0) return;
    if (leftovers) ++*leftovers;
    vornic::destroy_console_thread(rdram, thread);
}

}  // namespace

uint32_t kit_base() { return g_kit_base.load(std::memory_order_relaxed); }

void PrintTo(const Step& s, std::ostream* os) { *os << "{id " << s.id << ", step " << s.step << "}"; }

// The trace is a count word followed by 8-byte pairs of id and step, so the third pair lies at +
// 20. Steps beyond trace_capacity are dropped.
void trace(uint8_t* rdram, int32_t step) {
    const uint32_t trace_address = fh_test::trace_address();
    uint32_t count = kalvo::read_u32(rdram, trace_address);
    if (count >= trace_capacity) return;
    uint32_t at = trace_address + 4 + 8 * count;
    kalvo::write_u32(rdram, at, static_cast<uint32_t>(vornic::get_console_thread_id(rdram, 0)));
    kalvo::write_u32(rdram, at + 4, static_cast<uint32_t>(step));
    kalvo::write_u32(rdram, trace_address, count + 1);
}

std::vector<Step> read_trace(uint8_t* rdram) {
    std::vector<Step> steps;
    const uint32_t trace_address = fh_test::trace_address();
    uint32_t count = kalvo::read_u32(rdram, trace_address);
    for (uint32_t i = 0; i < count && i < trace_capacity; ++i) {
        uint32_t at = trace_address + 4 + 8 * i;
        steps.push_back({kalvo::read_s32(rdram, at), kalvo::read_s32(rdram, at + 4)});
    }
    return steps;
}

// Blocks on a host semaphore without entering the console scheduler, so the calling thread keeps
// the console CPU while the test looks around. Each pause needs one resume().
void pause_for_test() {
    g_active->m_paused.release();
    g_active->m_resume.acquire();
}

// The harness idle thread: starts the scenario, delivers posted messages while
// every other thread waits, and at the end destroys what is left and parks until
// the test thread has taken over.
void idle_entry(uint8_t* rdram, kalvo_context*) {
    ThreadScenario& s = *g_active;
    for (int slot : s.m_start) vornic::start_console_thread(rdram, thread_at(slot));
    while (!s.scenario_over()) {
        // The idle thread runs at priority 0, so it gets here when the higher-priority threads
        // have nothing to run; the permit tells wait_idle() so.
        s.m_idle_waiting.release();
        vornic::idle_once(rdram);
    }
    vornic::drain_external_messages(rdram);
    for (int slot : s.m_watched) destroy_if_alive(rdram, thread_at(slot), &s.m_leftovers);
    for (uint32_t thread : s.m_services) destroy_if_alive(rdram, thread, nullptr);
    s.m_done.release();
    s.m_park.acquire();
}

ThreadScenario::ThreadScenario(uint8_t* rdram, uint32_t base) : m_rdram(rdram) {
    // stack_top() reads the base on each call, so it is set before any thread is created and must
    // not change while the scenario runs.
    g_kit_base.store(base, std::memory_order_relaxed);
    const uint8_t host_flags[vornic::message_source_count] = {1, 1, 1, 0, 0, 0, 1};
    vornic::set_requeue_flags(host_flags);
    vornic::start_thread_cleaner();
    vornic::start_timer_thread(rdram);
    EXPECT_EQ(vornic::live_console_threads(), 0u) << "console threads left over from an earlier test";
    EXPECT_EQ(vornic::pending_external_messages(), 0u) << "messages left over from an earlier test";
    create_queue(wake_queue_slot, 1);
}

ThreadScenario::~ThreadScenario() {
    // The idle thread uses this object's semaphores, so a test that returns early still has to be
    // wound down before the members go.
    if (m_started && !m_finished) finish();
    g_kit_base.store(default_kit_base, std::memory_order_relaxed);
}

void ThreadScenario::create_queue(int slot, uint32_t capacity) {
    vornic::create_mesg_queue(m_rdram, queue_at(slot), ring_at(slot), capacity);
}

uint32_t ThreadScenario::entry_address(kalvo_func entry) {
    // Unique for the life of the process, so no test sees another test's entry.
    static uint32_t next = 0x81000000u;
    uint32_t address = next;
    next += 0x10;
    kalvo::add_function_lookup(address, entry);
    return address;
}

void ThreadScenario::create_thread(int slot, int32_t id, int32_t priority, kalvo_func entry, uint32_t argument) {
    vornic::create_console_thread(m_rdram, thread_at(slot), id, entry_address(entry), argument, stack_top(slot),
                                  priority);
    // A watched thread counts towards the end of the scenario and towards the leftovers. Creating
    // it doesn't run it; its slot must also be passed to start().
    watch(slot);
}

void ThreadScenario::watch(int slot) { m_watched.push_back(slot); }

// Asked by the idle thread between passes. A forced stop wins; all_waiting ends once no posted
// message is pending; otherwise each watched thread must be gone, which holds at once if none is
// watched.
bool ThreadScenario::scenario_over() {
    if (m_stop.load()) return true;
    if (m_end == End::all_waiting) return vornic::pending_external_messages() == 0;
    for (int slot : m_watched) {
        uint64_t context = 0;
        std::memcpy(&context, kalvo::host_address(m_rdram, thread_at(slot) + vornic::os_thread::context),
                    sizeof context);
        if (context != 0) return false;
    }
    return true;
}

void ThreadScenario::start(std::initializer_list<int> slots) {
    m_start.assign(slots);
    // Must be set before the idle thread starts, because idle_entry() dereferences it first thing.
    g_active = this;
    m_started = true;
    vornic::create_console_thread(m_rdram, harness_idle_thread(), -100, entry_address(idle_entry), 0,
                                  stack_top(idle_slot), 0);
    vornic::start_console_thread(m_rdram, harness_idle_thread());
}

bool ThreadScenario::wait_paused() {
    bool ok = m_paused.try_acquire_for(limit);
    EXPECT_TRUE(ok) << "no console thread paused for the test";
    return ok;
}

void ThreadScenario::resume() { m_resume.release(); }

bool ThreadScenario::wait_idle() {
    bool ok = m_idle_waiting.try_acquire_for(limit);
    EXPECT_TRUE(ok) << "the scenario threads never all waited";
    return ok;
}

bool ThreadScenario::finish() {
    // Set before anything can fail, so the destructor doesn't run the shutdown a second time.
    m_finished = true;
    bool timed_out = false;
    if (!m_done.try_acquire_for(limit)) {
        timed_out = true;
        ADD_FAILURE() << "the scenario did not end; stopping it";
        m_stop.store(true);
        // The idle thread may be blocked waiting for a message and would not look at m_stop; this
        // post wakes it. The flag is stored first so that the loop sees it on waking.
        vornic::post_message_from_host(queue_at(wake_queue_slot), 0, false, false);
        if (!m_done.try_acquire_for(limit)) {
            ADD_FAILURE() << "the scenario cannot be stopped; its threads are left running";
            return false;
        }
    }
    // The idle thread is parked holding the CPU, so this thread may act for it:
    // ending it from here lets its host thread finish without handing over.
    vornic::destroy_console_thread(m_rdram, harness_idle_thread());
    EXPECT_EQ(vornic::run_queue_head(), 0u) << "threads left in the run queue";
    m_park.release();
    // Host threads end on their own time after their console threads are destroyed, so their
    // number is polled until it reaches zero or the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (vornic::live_console_threads() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "console host threads were not reclaimed";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_active = nullptr;
    EXPECT_EQ(vornic::pending_external_messages(), 0u) << "posted messages were left undelivered";
    // With all_waiting, threads still alive at the end are expected and don't count against the
    // result. A scenario that had to be stopped fails even if its cleanup succeeded.
    return !timed_out && (m_end == End::all_waiting || m_leftovers == 0);
}

}  // namespace fh_test
