#pragma once

#include <memory>
#include <string>

#include "rhi/render_interface.h"

namespace Vesmer {

// One named GPU work context: a queue, its one command list and a fence, used in one rhythm:
// begin, record, end, execute, wait. The application makes the framebuffer, texture, workload
// and present workers at set-up; each texture stream thread makes its own. No lock: the one
// thread that owns a worker records and submits on it. Users call begin and end on the command
// list themselves (or let a RenderWorkerExecution do it).
struct RenderWorker {
    RenderDevice* device;
    std::string name;
    // Released in reverse: fence, list, queue, then the name.
    std::unique_ptr<RenderCommandQueue> commandQueue;
    std::unique_ptr<RenderCommandList> commandList;
    std::unique_ptr<RenderCommandFence> commandFence;

    // A refused queue, list or fence leaves the member empty after one line naming the worker;
    // execute and wait then do nothing.
    RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type);
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    bool isValid() const { return commandQueue != nullptr && commandList != nullptr && commandFence != nullptr; }
    // Submits the one command list (closed by the caller) and signals the fence.
    void execute();
    // Blocks until the last executed list has finished on the GPU.
    void wait();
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
