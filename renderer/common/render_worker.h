#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "rhi/render_interface.h"

namespace Vesmer {

// One named GPU work context: a queue, its command list and a fence, used in one rhythm:
// begin, record, end, execute, wait. The application makes the framebuffer, texture, workload
// and present workers at set-up; each texture stream thread makes its own. The one thread that
// owns a worker records and submits on it; any thread may wait for one of its submissions. Users
// call begin and end on the command list themselves (or let a RenderWorkerExecution do it).
//
// A worker made with several lists need not wait after each execute: execute hands the submitted
// list and its fence to a ring and records next into the ring's oldest list, waiting first only
// if that list's submission has not finished yet. Every execute gets a submission number, so
// that whoever uses what a submission wrote (another thread, or the owner when it reuses a
// buffer the submission reads) waits for that one submission alone.
struct RenderWorker {
    RenderDevice* device;
    std::string name;
    // Released in reverse: the ring, fence, list, queue, then the name.
    std::unique_ptr<RenderCommandQueue> commandQueue;
    // The owner's alone: a worker with several lists swaps them inside execute, so another
    // thread never reads these two (it asks isValid and waitForSubmission instead).
    std::unique_ptr<RenderCommandList> commandList;    // the list to record into
    std::unique_ptr<RenderCommandFence> commandFence;  // signalled by that list's submission

    // A refused queue, list or fence leaves the member empty after one line naming the worker;
    // execute and wait then do nothing. listCount below 1 counts as 1; a refused extra list or
    // fence leaves the ring shorter (after one line), down to the single list.
    RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type, uint32_t listCount = 1);
    // Waits for every submission still running: its lists go with the worker.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // This and listCount are settled at construction: any thread may ask at any time.
    bool isValid() const { return m_valid; }
    // The lists the worker cycles through (1 for the plain rhythm).
    uint32_t listCount() const { return m_listCount; }
    // Submits the command list (closed by the caller) and signals its fence. With several lists,
    // commandList and commandFence are then the ring's oldest, ready to begin.
    void execute();
    // Blocks until the last executed list has finished on the GPU.
    void wait();
    // Executes without waiting where the worker has another list to record into; a worker
    // with a single list waits as before, since that list must be free for the next recording.
    void executeDeferred();

    // The number of the last execute (1 for the first, 0 before any).
    uint64_t lastSubmission() const { return m_submitted.load(std::memory_order_acquire); }
    // Blocks until submission `number` and every earlier one have finished on the GPU (a number
    // not submitted yet: every submission so far); at once for 0 or a finished one. Safe on any
    // thread, also while the owner is inside execute.
    void waitForSubmission(uint64_t number);

private:
    struct InFlight {
        std::unique_ptr<RenderCommandList> list;
        std::unique_ptr<RenderCommandFence> fence;
        uint64_t submission = 0;  // 0: nothing in flight on this list
    };
    // Wait for one in-flight entry, or for the single list's fence, under m_fenceMutex and
    // record the submission finished.
    void finish(InFlight& entry);
    void finishSingle();
    void markFinished(uint64_t submission);  // under m_fenceMutex

    bool m_valid = false;
    uint32_t m_listCount = 1;
    // The lists not being recorded into, oldest submission first; moved under m_fenceMutex.
    std::deque<InFlight> m_ring;
    uint64_t m_currentSubmission = 0;  // the public list's submission in flight (single list)
    bool m_fenceTaken = false;         // waitForSubmission waited for it: wait has nothing left
    std::atomic<uint64_t> m_submitted{0};
    std::atomic<uint64_t> m_finished{0};
    // Held while a fence is waited for or the ring moves: a fence is waited (and reset) once.
    std::mutex m_fenceMutex;
};

// One recording on a worker, scoped: begins its command list at construction; ends it, executes
// and waits at destruction. The destruction never throws (an exception inside it ends the
// program), so a scope may be left early with everything recorded so far still run.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;

    RenderWorker* worker() const { return m_worker; }

private:
    RenderWorker* m_worker;
};

} // namespace Vesmer
