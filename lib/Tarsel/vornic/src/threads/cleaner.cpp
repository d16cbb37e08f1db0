#include <chrono>
#include <mutex>

#include "blockingconcurrentqueue.h"
#include "platform/host_thread.h"
#include "kalvo/runtime_state.h"
#include "threads/thread_context.h"
#include "threads/threads.h"

namespace vornic {

namespace {

struct Cleaner {
    moodycamel::BlockingConcurrentQueue<UltraThreadContext*> finished;
    std::mutex start_mutex;
    std::thread thread;
};

// Never destroyed: console threads that end while the process exits may still
// queue their host side here.
Cleaner& cleaner() {
    static Cleaner* c = new Cleaner;
    return *c;
}
[[maybe_unused]] Cleaner& g_cleaner_at_start = cleaner();

// Joins the host thread and frees its side. Joining the cleaner itself, or a
// context without a host thread, raises the platform's thread error.
void reclaim(UltraThreadContext* context) {
    context->host_thread.join();
    delete context;
    count_thread_reclaimed();
}

void cleaner_body() {
    install_signal_stack();
    Cleaner& c = cleaner();
    UltraThreadContext* context = nullptr;
    while (!kalvo::exit_requested()) {
        if (c.finished.wait_dequeue_timed(context, std::chrono::milliseconds(10))) reclaim(context);
    }
    // Threads that had ended before the exit flag are still reclaimed.
    while (c.finished.try_dequeue(context)) reclaim(context);
}

}  // namespace

void queue_for_cleanup(UltraThreadContext* context) { cleaner().finished.enqueue(context); }

void start_thread_cleaner() {
    Cleaner& c = cleaner();
    std::lock_guard lock(c.start_mutex);
    if (!c.thread.joinable()) c.thread = std::thread(cleaner_body);
}

void join_thread_cleaner() {
    Cleaner& c = cleaner();
    std::lock_guard lock(c.start_mutex);
    if (c.thread.joinable()) c.thread.join();
}

}  // namespace vornic
