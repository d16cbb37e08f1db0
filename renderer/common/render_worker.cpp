#include "common/render_worker.h"

#include <cstdio>

#include "common/timeline.h"

namespace Vesmer {

RenderWorker::RenderWorker(RenderDevice* device, const std::string& name, RenderCommandListType type)
    : device(device), name(name) {
    if (device != nullptr) {
        commandQueue = device->createCommandQueue(type);
        if (commandQueue != nullptr) {
            commandList = commandQueue->createCommandList(type);
        }
        commandFence = device->createCommandFence();
    }
    if (!isValid()) {
        std::fprintf(stderr, "[vesmer] The render worker \"%s\" could not be created; its work is not run.\n",
                     name.c_str());
    }
}

void RenderWorker::execute() {
    if (!isValid()) {
        return;
    }
    RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    if (!isValid()) {
        return;
    }
    const TimelineScope scope(TimelineKind::GpuWait);
    commandQueue->waitForCommandFence(commandFence.get());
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
