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
[[maybe_unused]] auto& g_external_queue_at_start = external_queue();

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

void drain_external_messages(uint8_t* rdram) {
    auto& queue = external_queue();
    QueuedMessage posted;
    // Every queue operation of a console thread comes here, and the queue is
    // nearly always empty: that case returns before anything else is set up.
    if (!queue.try_dequeue(posted)) return;
    std::vector<QueuedMessage> kept;  // only allocates when a ring was full
    do {
        if (mesg_queue_send(rdram, posted.queue, posted.message, posted.jam, false)) continue;
        if (posted.requeue_if_full) kept.push_back(posted);
    } while (queue.try_dequeue(posted));
    for (const QueuedMessage& m : kept) queue.enqueue(m);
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
