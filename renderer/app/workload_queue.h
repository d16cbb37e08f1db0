#pragma once

#include <cstdint>

#include "app/workload.h"

namespace Vesmer {

// The ring of four workloads between the display-list interpreter and the
// workload thread. Least form: the slots and the write cursor the interpreter
// records into; the cursors' locking, the threads and the hand-off come with the
// workload queue itself.
struct WorkloadQueue {
    Workload workloads[4];
    int writeCursor = 0;

    WorkloadQueue() {
        for (Workload& workload : workloads) {
            workload.reset(0);
        }
    }
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;
};

} // namespace Vesmer
