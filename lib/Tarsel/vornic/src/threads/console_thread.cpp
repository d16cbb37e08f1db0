/*
 * Gives each console thread a host thread of its own and carries it from creation to clean-up.
 * create_console_thread fills the record, attaches a context and returns once the new host thread
 * has reported in; that thread then sleeps until its run semaphore is signalled. When the entry
 * function returns or the thread is terminated, the body passes the CPU on if it still owns the
 * record, and lastly queues its context for the cleaner, which joins and frees it.
 */
#include <memory>
#include <string>

#include "events/hooks.h"
#include "kalvo/memory.h"
#include "platform/host_thread.h"
#include "threads/thread_context.h"
#include "threads/threads.h"

namespace vornic {

namespace detail {
constinit thread_local uint32_t t_current_thread = 0;
constinit thread_local UltraThreadContext* t_current_context = nullptr;
constinit thread_local bool t_game_thread = false;
}  // namespace detail

namespace {

using detail::t_current_context;
using detail::t_current_thread;
using detail::t_game_thread;

std::atomic<size_t> g_live_threads{0};

// Registers hold console addresses sign-extended to 64 bits.
uint64_t sign_extend(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

std::string host_thread_name(uint8_t* rdram, uint32_t thread, int32_t id) {
    if (auto name = host_callbacks().threads.thread_name) return name(rdram, thread);
    return "Game Thread " + std::to_string(id);
}

// The flag shows a destroy by another thread; comparing contexts also catches a record that
// create_console_thread has set up again, which installs a new context without setting this flag.
bool still_owns_record(uint8_t* rdram, uint32_t thread, UltraThreadContext* context) {
    return !context->destroyed.load(std::memory_order_acquire) && thread_context(rdram, thread) == context;
}

void console_thread_body(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t argument,
                         UltraThreadContext* context, int32_t id) {
    // wait_for_cpu finds its semaphore and record through these thread-locals, so they must be set
    // before it runs.
    t_current_thread = thread;
    t_current_context = context;
    t_game_thread = true;
    set_host_thread_name(host_thread_name(rdram, thread, id));
    install_signal_stack();
    check_host_thread_level(2);
    context->startup_semaphore.signal();

    bool run = true;
    try {
        wait_for_cpu(rdram);
    } catch (const thread_terminated&) {
        // Destroyed before its first turn: the semaphore was signalled only to end this thread, so
        // it has no CPU to pass on.
        run = false;
    }
    if (run && still_owns_record(rdram, thread, context)) {
        const uint32_t stack = kalvo::read_u32(rdram, thread + os_thread::stack);
        try {
            kalvo::run_thread_entry(rdram, entry, sign_extend(stack), sign_extend(argument));
        } catch (const thread_terminated&) {
        }
        // Still the CPU holder unless another thread destroyed this one while it
        // waited; then the record is no longer ours to touch.
        if (still_owns_record(rdram, thread, context)) {
            // Cleared before the hand-over, so the next thread to run finds no context here and
            // its start or destroy calls on this record do nothing.
            set_thread_context(rdram, thread, nullptr);
            run_next_thread(rdram);
        }
    }
    queue_for_cleanup(context);
}

}  // namespace

uint32_t current_console_thread() { return t_current_thread; }
bool is_game_thread() { return t_game_thread; }
void mark_game_thread() { t_game_thread = true; }

size_t live_console_threads() { return g_live_threads.load(std::memory_order_acquire); }
void count_thread_created() { g_live_threads.fetch_add(1, std::memory_order_relaxed); }
// Release pairs with the acquire in live_console_threads: whoever sees the lower count also sees
// the context's deletion finished.
void count_thread_reclaimed() { g_live_threads.fetch_sub(1, std::memory_order_release); }

void create_console_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t argument,
                           uint32_t stack_pointer, int32_t priority) {
    kalvo::write_u32(rdram, thread + os_thread::next, 0);
    kalvo::write_u32(rdram, thread + os_thread::queue, 0);
    kalvo::write_u32(rdram, thread + os_thread::priority, static_cast<uint32_t>(priority));
    kalvo::write_u32(rdram, thread + os_thread::id, static_cast<uint32_t>(id));
    kalvo::write_u16(rdram, thread + os_thread::state, 0);
    // With stack_pointer 0x80200000 the record holds 0x801FFFF0, which the body passes on as
    // 0xFFFFFFFF801FFFF0.
    kalvo::write_u32(rdram, thread + os_thread::stack, stack_pointer - 16);

    auto context = std::make_unique<UltraThreadContext>();
    UltraThreadContext* raw = context.get();
    set_thread_context(rdram, thread, raw);
    // Counted before the host thread exists, so the cleaner's decrement cannot come first and wrap
    // the unsigned count.
    count_thread_created();
    // From here the context belongs to its host thread, and after that to the cleaner.
    raw->host_thread = std::thread(console_thread_body, rdram, thread, entry, argument, context.release(), id);
    raw->startup_semaphore.wait();
}

}  // namespace vornic
