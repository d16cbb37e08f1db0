// The sets through which the vertex passes read a workload's uploaded draw data, and the
// recording of those passes before the frame's draws. The renderer state and the workload queue
// own one DrawDataDescriptorSets each; the queue alone owns a WorkloadDescriptorSet for the world
// pass of matched frames. Each instance belongs to one thread.
#pragma once

#include <memory>

#include "rhi/render_interface.h"
#include "shaders/shader_interfaces.h"

namespace Vesmer {

class RSPModifyDescriptorSet;
class RSPProcessDescriptorSet;
class RSPWorldDescriptorSet;
class ShaderLibrary;
struct RenderWorker;
struct Workload;

class DrawDataDescriptorSets {
public:
    explicit DrawDataDescriptorSets(RenderDevice* device);
    ~DrawDataDescriptorSets();
    DrawDataDescriptorSets(const DrawDataDescriptorSets&) = delete;
    DrawDataDescriptorSets& operator=(const DrawDataDescriptorSets&) = delete;

    // Once per workload after its draw data is uploaded, before any pair is recorded: takes the
    // vertices added since the last update (the processed outputs' used sizes grow by them) and
    // binds the workload's buffers. Outputs that could not be made or are too small for the
    // vertices skip the pass (one line).
    void update(RenderWorker* worker, Workload& workload, float prevFrameWeight, float curFrameWeight);
    // Records the vertex-processing and vertex-modification dispatches of the last update; a pass
    // with nothing to do records nothing.
    void record(RenderWorker* worker, const ShaderLibrary* library);

    const RSPProcessCB& processConstants() const { return m_process; }
    const RSPModifyCB& modifyConstants() const { return m_modify; }

private:
    RSPProcessCB m_process;
    RSPModifyCB m_modify;
    std::unique_ptr<RSPProcessDescriptorSet> m_processSet;
    std::unique_ptr<RSPModifyDescriptorSet> m_modifySet;
    RenderBuffer* m_outputs[3] = {};  // processed positions, texture coordinates, colours
};

class WorkloadDescriptorSet {
public:
    explicit WorkloadDescriptorSet(RenderDevice* device);
    ~WorkloadDescriptorSet();
    WorkloadDescriptorSet(const WorkloadDescriptorSet&) = delete;
    WorkloadDescriptorSet& operator=(const WorkloadDescriptorSet&) = delete;

    // As DrawDataDescriptorSets::update, for the world-space positions, normals and velocities.
    void update(RenderWorker* worker, Workload& workload, float prevFrameWeight, float curFrameWeight);
    void record(RenderWorker* worker, const ShaderLibrary* library);

    const RSPWorldCB& worldConstants() const { return m_world; }

private:
    RSPWorldCB m_world;
    std::unique_ptr<RSPWorldDescriptorSet> m_worldSet;
    RenderBuffer* m_outputs[3] = {};  // world positions, normals, velocities
};

} // namespace Vesmer
