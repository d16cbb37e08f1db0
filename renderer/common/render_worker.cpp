#include "common/render_worker.h"

#include <cstdio>

#include "common/timeline.h"

namespace Vesmer {

RenderWorker::RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type,
                           uint32_t listCount)
    : device(device), name(name) {
    if (device != nullptr) {
        commandQueue = device->createCommandQueue(type);
        if (commandQueue != nullptr) {
            commandList = commandQueue->createCommandList(type);
        }
        commandFence = device->createCommandFence();
    }
    m_valid = commandQueue != nullptr && commandList != nullptr && commandFence != nullptr;
    if (!m_valid) {
        std::fprintf(stderr, "[vesmer] The render worker \"%s\" could not be created; its work is not run.\n",
                     name.c_str());
        return;
    }
    for (uint32_t i = 1; i < listCount; ++i) {
        InFlight entry;
        entry.list = commandQueue->createCommandList(type);
        entry.fence = device->createCommandFence();
        if (entry.list == nullptr || entry.fence == nullptr) {
            std::fprintf(stderr, "[vesmer] The render worker \"%s\" could not make its command list %u; it works "
                                 "with %u.\n",
                         name.c_str(), i + 1, i);
            break;
        }
        m_ring.push_back(std::move(entry));
    }
    m_listCount = static_cast<uint32_t>(m_ring.size()) + 1;
}

RenderWorker::~RenderWorker() {
    if (m_listCount > 1) {
        waitForSubmission(lastSubmission());
    }
}

void RenderWorker::finish(InFlight& entry) {
    if (entry.submission == 0) {
        return;
    }
    // Waited for even when a later fence covered it: waiting resets the fence for its next use.
    const TimelineScope scope(TimelineKind::GpuWait);
    commandQueue->waitForCommandFence(entry.fence.get());
    markFinished(entry.submission);
    entry.submission = 0;
}

void RenderWorker::markFinished(uint64_t submission) {
    // A fence's signal covers everything submitted before it on the queue.
    if (submission > m_finished.load(std::memory_order_relaxed)) {
        m_finished.store(submission, std::memory_order_release);
    }
}

void RenderWorker::execute() {
    if (!isValid()) {
        return;
    }
    RenderCommandList* lists[] = {commandList.get()};
    std::lock_guard lock(m_fenceMutex);
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
    const uint64_t number = m_submitted.load(std::memory_order_relaxed) + 1;
    m_submitted.store(number, std::memory_order_release);
    if (m_ring.empty()) {
        m_currentSubmission = number;
        m_fenceTaken = false;
        return;
    }
    InFlight submitted;
    submitted.list = std::move(commandList);
    submitted.fence = std::move(commandFence);
    submitted.submission = number;
    m_ring.push_back(std::move(submitted));
    InFlight next = std::move(m_ring.front());
    m_ring.pop_front();
    // The only wait of a ring worker's own rhythm: its oldest list may still run.
    finish(next);
    commandList = std::move(next.list);
    commandFence = std::move(next.fence);
}

void RenderWorker::wait() {
    if (!isValid()) {
        return;
    }
    if (m_listCount > 1) {
        waitForSubmission(lastSubmission());
        return;
    }
    // The single list keeps its plain rhythm: the fence may also have been signalled by a
    // submission made straight on the queue.
    std::lock_guard lock(m_fenceMutex);
    if (m_fenceTaken) {
        return;  // waitForSubmission already waited for (and reset) the fence
    }
    finishSingle();
}

void RenderWorker::finishSingle() {
    const TimelineScope scope(TimelineKind::GpuWait);
    commandQueue->waitForCommandFence(commandFence.get());
    markFinished(m_currentSubmission);
    m_currentSubmission = 0;
}

void RenderWorker::executeDeferred() {
    execute();
    if (m_listCount == 1) {
        wait();
    }
}

void RenderWorker::waitForSubmission(uint64_t number) {
    if (number == 0 || number <= m_finished.load(std::memory_order_acquire) || !isValid()) {
        return;
    }
    // While the owner's execute waits for its oldest list, that list is in neither the ring nor
    // the public members: this lock waits until it is back, and the ring then holds every
    // submission not known finished.
    std::lock_guard lock(m_fenceMutex);
    for (InFlight& entry : m_ring) {
        if (entry.submission != 0 && entry.submission <= number) {
            finish(entry);
        }
    }
    if (m_currentSubmission != 0 && m_currentSubmission <= number) {
        finishSingle();
        m_fenceTaken = true;
    }
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker) : m_worker(worker) {
    if (m_worker->commandList != nullptr) {
        m_worker->commandList->begin();
    }
}

RenderWorkerExecution::~RenderWorkerExecution() {
    if (m_worker->commandList != nullptr) {
        m_worker->commandList->end();
    }
    m_worker->execute();
    m_worker->wait();
}

} // namespace Vesmer
