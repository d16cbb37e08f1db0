#pragma once

#include <cstdint>

#include "common/configuration.h"
#include "common/user_configuration.h"

namespace Vesmer {

// How the workload thread renders the frames of the moment: scale, aspect, display rate and the
// switches it passes on to the framebuffer renderer. Taken from the shared state once per
// workload.
struct FrameParameters {
    static constexpr float ConsoleAspect = 4.0f / 3.0f;

    float resolutionScaleX = 1.0f;
    float resolutionScaleY = 1.0f;
    uint32_t downsampleMultiplier = 1;
    float consoleAspect = ConsoleAspect;
    float aspectRatio = 1.0f;
    float aspectFactor = 1.0f;  // aspectRatio / consoleAspect
    float extAspectExpansion = 1.0f;
    uint32_t targetRate = 0;  // display frames per second; 0 follows the game
    bool fixRectLRWithScissor = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// The frame parameters of a configuration, a swap chain of this size and a display of this
// refresh rate (0 when either is unknown).
FrameParameters computeFrameParameters(const UserConfiguration& user, const EnhancementConfiguration& enhancement,
                                       const EmulatorConfiguration& emulator, uint32_t swapChainWidth,
                                       uint32_t swapChainHeight, uint32_t displayRefreshRate);

// The display frames of one workload and their interpolation weights. Time is counted in units of
// 1/(G·T) s, G the game's frame rate and T the display's: one game frame adds T to displayTicks,
// one display frame adds G to gameTicks. Lives on the workload thread, from workload to workload.
class DisplayFrameSchedule {
public:
    struct Plan {
        uint32_t frames = 1;
        bool interpolating = false;
        double frameDuration = 1.0 / 30.0;  // seconds of one display frame
    };

    struct Weights {
        float start = 0.0f;
        float end = 1.0f;
    };

    int64_t displayTicks = 0;
    int64_t gameTicks = 0;
    uint32_t lastGameRate = 0;
    uint32_t lastTargetRate = 0;
    // Set when the thread had to wait for a target the display had not shown yet: the next
    // workload renders one frame less to catch up.
    bool dropOneFrame = false;

    // One workload at game rate G and target rate T. `canInterpolate` is false for a paused
    // workload or one with no framebuffer that may be presented early.
    Plan plan(uint32_t gameRate, uint32_t targetRate, bool canInterpolate);
    // Weights of the next display frame of the plan; an interpolated frame moves gameTicks on.
    // A paused workload shows the debugger's weight w as (1 - w, w).
    Weights nextWeights(const Plan& plan, bool paused, float debuggerWeight);
    // A frame left out (skipped or cut) still moves game time on.
    void passFrames(uint32_t count) { gameTicks += static_cast<int64_t>(count) * m_gameRate; }

    // Whether display frame i >= 1 is left out: more time went by since the frames began (t) than
    // i budgets, or the mean time of a rendered frame plus t leaves nothing of the game frame.
    static bool shouldSkip(uint32_t i, int64_t gameFrameMicros, int64_t sinceStartMicros, int64_t budgetMicros,
                           int64_t meanFrameMicros, int64_t remainingMicros);
    // Whether display frame i goes into an interpolation target rather than the framebuffers' own
    // targets: every frame but the first, and the first too when an interpolated frame is drawn
    // multisampled (it is resolved into the target).
    static bool usesInterpolationTarget(uint32_t i, bool interpolating, uint32_t sampleCount);
    // Interpolation targets the plan needs.
    static uint32_t targetsNeeded(const Plan& plan, uint32_t sampleCount);

private:
    uint32_t m_gameRate = 0;
    uint32_t m_targetRate = 0;
};

// When the present thread shows its next display frame while it paces the display (the game runs
// below the target rate): one display period after the last present's due time, so that the
// presents keep to a grid of display periods. A present that came late by less than half a period
// keeps the grid, and the next one makes the lateness up; one that came later stands for a missed
// refresh and starts the grid again from itself, so no two presents come closer than half a period.
class PresentPacer {
public:
    // The deadline of the next present (steady-clock nanoseconds), or 0 when it is not paced: the
    // first present, no target rate, or a game at or above the target rate.
    uint64_t deadline(uint32_t targetRate, uint32_t gameRate) const;
    // A present was made at `now`; `deadline` is what deadline() gave for it.
    void presented(uint64_t now, uint64_t deadline);

    static uint64_t period(uint32_t targetRate) { return targetRate != 0 ? 1000000000ull / targetRate : 0; }

private:
    // The due time of the last present: its deadline, or its own time when it was not paced or came
    // late; 0 before the first.
    uint64_t m_anchor = 0;
};

} // namespace Vesmer
