#pragma once

#include "rhi/render_interface.h"

namespace Vesmer {

struct RenderWorker;
struct Workload;

// The sets through which the vertex passes read a workload's draw data. Least form: nothing is
// created or bound.
class DrawDataDescriptorSets {
public:
    explicit DrawDataDescriptorSets(RenderDevice* device);
    // Binds the workload's draw-data buffers, once per workload before any pair is recorded.
    void update(RenderWorker* worker, const Workload& workload, float firstWeight, float secondWeight);
};

// The set of the world pass over a workload's matched data. Least form as above.
class WorkloadDescriptorSet {
public:
    explicit WorkloadDescriptorSet(RenderDevice* device);
    void update(RenderWorker* worker, const Workload& workload, float firstWeight, float secondWeight);
};

} // namespace Vesmer
