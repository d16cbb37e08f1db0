#pragma once

#include <atomic>
#include <cstdint>

#include "app/queue_ring.h"

namespace Vesmer {

// The queue of screen updates towards the present thread. Least form: the ring and its id half,
// through which the workload thread waits until the present entry named by a workload has been
// presented. The entries, the "Vesmer Present" thread and presenting come with the present queue
// itself.
class PresentQueue : public QueueRing {
public:
    PresentQueue() : QueueRing(0) {}

    // Returns once the entry with this id was presented, or this queue stops, or the caller's own
    // queue (`callerRunning`, when given) stops.
    void waitForPresentId(uint64_t id, const std::atomic<bool>* callerRunning = nullptr) {
        waitForId(id, callerRunning);
    }
};

} // namespace Vesmer
