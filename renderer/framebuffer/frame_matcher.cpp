/*
 * Records a game frame's slot list with four default match states, then marks it matched; match
 * reads none of its inputs and reports false twice.
 */
#include "framebuffer/frame_matcher.h"

namespace Vesmer {

void FrameMatcher::collect(Workload*, const uint32_t* slotList, uint32_t count) {
    matched = false;
    slots.assign(slotList, slotList + count);
    matchStates.assign(4, FrameMatchState{});
}

void FrameMatcher::match(RenderWorker*, Workload*, FrameMatcher&, BufferUploader*, bool& velocitiesUploaded,
                         bool& tilesMoved) {
    matched = true;
    velocitiesUploaded = false;
    tilesMoved = false;
}

} // namespace Vesmer
