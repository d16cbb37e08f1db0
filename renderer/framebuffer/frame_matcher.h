#pragma once

#include <cstdint>
#include <vector>

namespace Vesmer {

class BufferUploader;
struct RenderWorker;
struct Workload;

// What one workload slot was matched against. Least form: the slot it follows and whether it
// is to be interpolated; the transform and tile matches come with frame matching.
struct FrameMatchState {
    uint32_t previousSlot = 0;
    bool interpolate = false;
};

// Pairs the views, transforms and tiles of one game frame with those of the previous one. The
// workload queue owns two and alternates them per game frame. Least form: the slot list and the
// matched flag; nothing is paired, no velocity is written and nothing is uploaded.
class FrameMatcher {
public:
    std::vector<FrameMatchState> matchStates = std::vector<FrameMatchState>(4);
    std::vector<uint32_t> slots;  // the workload slots of this game frame, in processing order
    bool matched = false;         // set by match; cleared by collect

    // A new game frame made of the listed slots.
    void collect(Workload* workloads, const uint32_t* slotList, uint32_t count);
    // Matches this game frame against the previous matcher's; reports whether interpolated
    // transform data went through the uploader and whether tiles moved.
    void match(RenderWorker* worker, Workload* workloads, FrameMatcher& previous, BufferUploader* uploader,
               bool& velocitiesUploaded, bool& tilesMoved);
};

} // namespace Vesmer
