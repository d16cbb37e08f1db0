#include <atomic>
#include <vector>

#include "blockingconcurrentqueue.h"
#include "queues/queues.h"

namespace vornic {

namespace {

// Never destroyed: host threads and console threads that end with the process may
// still post or wait here while static destructors run.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& external_queue() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<QueuedMessage>;
    return *queue;
}
// Set at static initialisation, so the console threads' hot path reads it without
// the function's guard.
moodycamel::BlockingConcurrentQueue<QueuedMessage>* const g_external_queue = &external_queue();

// Bit n set: messages of MessageSource n are requeued when their ring is full.
std::atomic<uint8_t> g_requeue_flags{0};

}  // namespace

void set_requeue_flags(const uint8_t flags[message_source_count]) {
    uint8_t bits = 0;
    for (int i = 0; i < message_source_count; ++i)
        if (flags[i] != 0) bits |= static_cast<uint8_t>(1u << i);
    g_requeue_flags.store(bits, std::memory_order_relaxed);
}

bool requeue_flag(MessageSource source) {
    return (g_requeue_flags.load(std::memory_order_relaxed) >> static_cast<int>(source)) & 1u;
}

void post_message_from_host(uint32_t queue, uint32_t message, bool jam, bool requeue_if_full) {
    external_queue().enqueue(QueuedMessage{queue, message, jam, requeue_if_full});
}

void post_external_message(uint32_t queue, uint32_t message, bool jam, MessageSource source) {
    post_message_from_host(queue, message, jam, requeue_flag(source));
}

namespace {

// Delivers what was posted; only reached when something was.
[[gnu::noinline]] void deliver_posted(uint8_t* rdram, moodycamel::BlockingConcurrentQueue<QueuedMessage>& queue) {
    QueuedMessage posted;
    std::vector<QueuedMessage> kept;  // only allocates when a ring was full
    while (queue.try_dequeue(posted)) {
        if (mesg_queue_send(rdram, posted.queue, posted.message, posted.jam, false)) continue;
        if (posted.requeue_if_full) kept.push_back(posted);
    }
    for (const QueuedMessage& m : kept) queue.enqueue(m);
}

}  // namespace

void drain_external_messages(uint8_t* rdram) {
    // Every queue operation of a console thread comes here, and the queue is
    // nearly always empty: that case reads one count (a line no hand-over writes)
    // and returns before anything else is set up.
    auto& queue = *g_external_queue;
    if (queue.size_approx() == 0) return;
    deliver_posted(rdram, queue);
}

void wait_external_message(uint8_t* rdram) {
    auto& queue = external_queue();
    QueuedMessage posted;
    queue.wait_dequeue(posted);
    if (!mesg_queue_send(rdram, posted.queue, posted.message, posted.jam, false) && posted.requeue_if_full)
        queue.enqueue(posted);
}

size_t pending_external_messages() { return external_queue().size_approx(); }

}  // namespace vornic
