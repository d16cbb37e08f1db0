#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/timeline.h"

namespace Vesmer {

// The four-slot ring shared by the workload and present queues: a producer fills the slot at
// the write cursor and advances it, one consumer thread takes slots at the read cursor and
// releases them when done, and publishes the id of the last entry it finished so that the other
// queue's thread can wait for it. The write cursor never enters the slot after the last released
// one, so at most three slots are filled at a time.
//
// Every wait here also ends when `running` goes false: a stopped queue releases its producer,
// its consumer and every id waiter.
class QueueRing {
public:
    // Slot indices 0..3.
    int readCursor = 0;
    int writeCursor = 0;
    int releasedCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;

    uint64_t completedId = 0;
    std::mutex idMutex;
    std::condition_variable idCondition;

    // Held by the consumer while it handles one slot; waitForIdle takes and releases it.
    std::mutex processingMutex;
    std::atomic<bool> running{false};

    // The kinds under which a timeline records the producer's wait for a slot and the waits for
    // this ring's ids.
    QueueRing(int firstReleased, TimelineKind slotWaitKind, TimelineKind idWaitKind)
        : releasedCursor(firstReleased), m_slotWaitKind(slotWaitKind), m_idWaitKind(idWaitKind) {}
    QueueRing(const QueueRing&) = delete;
    QueueRing& operator=(const QueueRing&) = delete;

    // Cursors to 0, 0 and firstReleased, the completed id to 0. Not while threads run.
    void resetRing(int firstReleased);

    // Producer, after filling slots[writeCursor]: waits while the next slot is the released one
    // and the queue runs, then moves the write cursor there and wakes the consumer. False, with
    // the cursor left where it was, when the queue does not run: nobody would release the slot.
    bool advanceWriteCursor();
    // The slot the producer filled last (no lock: only the producer moves the write cursor).
    int previousWriteIndex() const { return writeCursor == 0 ? 3 : writeCursor - 1; }
    // Makes the most recently written slot the next one read.
    void skipToLatest();

    // Consumer: waits for a filled slot and takes it; -1 once the queue stops.
    int takeNextSlot();
    // Consumer, when done with the oldest slot it holds; wakes a waiting producer.
    void releaseSlot();
    // Whether a slot beyond the ones taken is filled.
    bool hasQueuedSlot();

    // Returns once completedId >= id or the queue stops; also when `alsoRunning` (the caller's
    // own queue) stops, if given.
    void waitForId(uint64_t id, const std::atomic<bool>* alsoRunning = nullptr);
    void publishCompletedId(uint64_t id);
    // Wakes id waiters so they look at their running flags again.
    void wakeIdWaiters();
    // Returns once no slot is being handled.
    void waitForIdle();

    // Clears `running` and wakes the producer, the consumer and the id waiters.
    void stopRing();

private:
    TimelineKind m_slotWaitKind;
    TimelineKind m_idWaitKind;
};

} // namespace Vesmer
