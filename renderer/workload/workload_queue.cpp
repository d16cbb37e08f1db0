#include "workload/workload_queue.h"

#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"

namespace Vesmer {

namespace {

// The slot the producer may not enter at first: with it, slots 0 and 1 are published and slot 2
// filled before the consumer has released anything.
constexpr int FirstReleasedSlot = 3;

} // namespace

WorkloadQueue::WorkloadQueue()
    : QueueRing(FirstReleasedSlot, TimelineKind::WorkloadSlotWait, TimelineKind::WorkloadIdWait) {
    reset();
}

WorkloadQueue::~WorkloadQueue() {
    stop();
    m_rendering.reset();
}

void WorkloadQueue::reset() {
    for (Workload& workload : workloads) {
        workload.reset(0);
    }
    resetRing(FirstReleasedSlot);
    lastPresentId = 0;
}

void WorkloadQueue::stop() {
    stopRing();
    {
        std::lock_guard lock(idleMutex);
    }
    idleCondition.notify_all();
    // The workload thread may wait on the frame counters or on the present queue; both waits
    // look at `running`, so wake them under their own mutexes.
    if (context.sharedState != nullptr) {
        {
            std::lock_guard lock(context.sharedState->frameCounterMutex);
        }
        context.sharedState->frameCounterCondition.notify_all();
    }
    if (context.presentQueue != nullptr) {
        context.presentQueue->wakeIdWaiters();
    }
    if (m_workloadThread != nullptr && m_workloadThread->joinable()) {
        m_workloadThread->join();
    }
    if (m_idleThread != nullptr && m_idleThread->joinable()) {
        m_idleThread->join();
    }
    m_workloadThread.reset();
    m_idleThread.reset();
    // Callers of waitForWorkloadId that came in while the thread was stopping.
    wakeIdWaiters();
}

} // namespace Vesmer
