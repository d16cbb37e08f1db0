/*
 * Defines both descriptor set classes with empty constructors and updates, so calling them in any
 * order has no effect.
 */
#include "framebuffer/draw_data_descriptor_sets.h"

namespace Vesmer {

DrawDataDescriptorSets::DrawDataDescriptorSets(RenderDevice*) {}

void DrawDataDescriptorSets::update(RenderWorker*, const Workload&, float, float) {}

WorkloadDescriptorSet::WorkloadDescriptorSet(RenderDevice*) {}

void WorkloadDescriptorSet::update(RenderWorker*, const Workload&, float, float) {}

} // namespace Vesmer
