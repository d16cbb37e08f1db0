/*
 * Moves slot indices and a completed id between threads; the entries themselves belong to the
 * queue built on the ring. Cursor changes happen under cursorMutex and id changes under idMutex,
 * and the matching condition is notified after the lock is dropped. Indices wrap with & 3, and
 * equal read and write cursors mean that nothing is queued.
 */
#include "workload/queue_ring.h"

namespace Vesmer {

void QueueRing::resetRing(int firstReleased) {
    {
        std::lock_guard lock(cursorMutex);
        readCursor = 0;
        writeCursor = 0;
        releasedCursor = firstReleased;
    }
    std::lock_guard lock(idMutex);
    completedId = 0;
}

bool QueueRing::advanceWriteCursor() {
    // The next slot comes from the cursor's value on entry, whatever happens meanwhile.
    const int next = (writeCursor + 1) & 3;
    {
        std::unique_lock lock(cursorMutex);
        // A condition wait rather than a spin: the graphics thread sleeps while the GPU stalls.
        timelineWait(m_slotWaitKind, cursorCondition, lock, [&] { return releasedCursor != next || !running; });
        // With the write cursor at 2 and the released one at 3, the ring is full until releaseSlot
        // moves the latter to 0. A stop ends the wait too, hence the second test.
        if (releasedCursor == next) {
            return false;
        }
        writeCursor = next;
    }
    cursorCondition.notify_all();
    return true;
}

void QueueRing::skipToLatest() {
    {
        std::lock_guard lock(cursorMutex);
        readCursor = previousWriteIndex();
    }
    cursorCondition.notify_all();
}

int QueueRing::takeNextSlot() {
    std::unique_lock lock(cursorMutex);
    timelineWait(TimelineKind::WorkWait, cursorCondition, lock, [&] { return writeCursor != readCursor || !running; });
    // Tested before a slot is taken, so slots still queued at a stop are not handed out.
    if (!running) {
        return -1;
    }
    const int index = readCursor;
    readCursor = (readCursor + 1) & 3;
    return index;
}

void QueueRing::releaseSlot() {
    {
        std::lock_guard lock(cursorMutex);
        releasedCursor = (releasedCursor + 1) & 3;
    }
    cursorCondition.notify_all();
}

bool QueueRing::hasQueuedSlot() {
    std::lock_guard lock(cursorMutex);
    return writeCursor != readCursor;
}

void QueueRing::waitForId(uint64_t id, const std::atomic<bool>* alsoRunning) {
    std::unique_lock lock(idMutex);
    timelineWait(m_idWaitKind, idCondition, lock, [&] {
        return completedId >= id || !running || (alsoRunning != nullptr && !*alsoRunning);
    });
}

void QueueRing::publishCompletedId(uint64_t id) {
    {
        std::lock_guard lock(idMutex);
        // Stored as given, not raised to a maximum, so ids have to be published in rising order.
        completedId = id;
    }
    idCondition.notify_all();
}

void QueueRing::wakeIdWaiters() {
    // Taking the mutex orders the waker's flag change before a waiter's next look at it.
    { std::lock_guard lock(idMutex); }
    idCondition.notify_all();
}

void QueueRing::waitForIdle() {
    std::lock_guard lock(processingMutex);
}

void QueueRing::stopRing() {
    // Passing through the mutex after this store keeps the notify from falling between a waiter's
    // test and its sleep, where it would be lost.
    running = false;
    { std::lock_guard lock(cursorMutex); }
    cursorCondition.notify_all();
    wakeIdWaiters();
}

} // namespace Vesmer
