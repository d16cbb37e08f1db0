/*
 * Turns the user's settings, the swap chain size and the display rate into frame parameters, then
 * spreads a game frame over display frames and paces their presentation. Two tick counters carry
 * the schedule from one game frame to the next: plan advances display time, and nextWeights
 * advances game time by one display frame per call. So plan comes first, followed by one
 * nextWeights call per planned frame. The pacer keeps its own state, an anchor time from which the
 * next deadline is measured.
 */
#include "workload/frame_schedule.h"

#include <algorithm>

namespace Vesmer {

namespace {

float clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

FrameParameters computeFrameParameters(const UserConfiguration& user, const EnhancementConfiguration& enhancement,
                                       const EmulatorConfiguration& emulator, uint32_t swapChainWidth,
                                       uint32_t swapChainHeight, uint32_t displayRefreshRate) {
    using Config = UserConfiguration;
    constexpr double consoleAspect = 4.0 / 3.0;
    FrameParameters parameters;
    const bool sized = swapChainWidth != 0 && swapChainHeight != 0;

    double aspect = consoleAspect;
    if (user.aspectRatio == Config::AspectRatio::Manual) {
        aspect = user.aspectTarget;
    } else if (user.aspectRatio == Config::AspectRatio::Expand && sized) {
        // A window narrower than 4:3 keeps 4:3; 1920x1080 gives 1.778, so the factor below becomes
        // 1.333.
        aspect = std::max(consoleAspect, static_cast<double>(swapChainWidth) / swapChainHeight);
    }

    double expansion = 0.0;
    if (user.extAspectRatio == Config::AspectRatio::Expand) {
        expansion = 1.0;
    } else if (user.extAspectRatio == Config::AspectRatio::Manual && sized) {
        // The share of the extra width beyond 4:3 that is wanted: a 1.5 target in a 16:9 picture
        // gives 0.167 / 0.444 = 0.375. When either difference is not positive the expansion stays
        // 0, which also avoids dividing by zero.
        const double wanted = user.extAspectTarget - consoleAspect;
        const double available = aspect - consoleAspect;
        if (wanted > 0.0 && available > 0.0) {
            expansion = std::min(1.0, wanted / available);
        }
    }

    double multiplier = 1.0;
    if (user.resolution == Config::Resolution::Manual) {
        // The configuration allows 0, which would give targets of no size: render at 1.
        multiplier = user.resolutionMultiplier > 0.0 ? user.resolutionMultiplier : 1.0;
    } else if (user.resolution == Config::Resolution::WindowIntegerScale && swapChainHeight != 0) {
        // Rounds up to whole multiples of 240 lines: a height of 1080 gives 1319 / 240 = 5.
        multiplier = std::max(1u, (swapChainHeight + 239) / 240);
    }

    const double factor = aspect / consoleAspect;
    parameters.aspectRatio = static_cast<float>(aspect);
    parameters.aspectFactor = static_cast<float>(factor);
    parameters.extAspectExpansion = static_cast<float>(expansion);
    parameters.resolutionScaleX = static_cast<float>(factor * multiplier);
    parameters.resolutionScaleY = static_cast<float>(multiplier);
    parameters.downsampleMultiplier = static_cast<uint32_t>(std::max(user.downsampleMultiplier, 1));

    uint32_t rate = 0;
    if (user.refreshRate == Config::RefreshRate::Manual) {
        // A negative target becomes 0 before the cast, which would otherwise wrap it to a huge
        // rate. A display rate of 0 sets no cap.
        rate = static_cast<uint32_t>(std::max(user.refreshRateTarget, 0));
        if (displayRefreshRate != 0 && displayRefreshRate < rate) {
            rate = displayRefreshRate;
        }
    } else if (user.refreshRate == Config::RefreshRate::Display) {
        rate = displayRefreshRate;
    }
    parameters.targetRate = rate;

    parameters.fixRectLRWithScissor = enhancement.rectFixLRWithScissor;
    parameters.postBlendNoise = emulator.ditherNoise;
    parameters.postBlendNoiseNegative = emulator.ditherNoiseNegative;
    return parameters;
}

DisplayFrameSchedule::Plan DisplayFrameSchedule::plan(uint32_t gameRate, uint32_t targetRate, bool canInterpolate) {
    m_gameRate = gameRate;
    m_targetRate = targetRate;
    Plan result;
    result.frameDuration = gameRate != 0 ? 1.0 / gameRate : 1.0 / 30.0;
    if (targetRate == 0) {
        return result;
    }
    // Nothing to blend here, so the counters restart at zero and a later interpolated run begins
    // without a backlog.
    if (gameRate == 0 || !canInterpolate || targetRate <= gameRate) {
        displayTicks = 0;
        gameTicks = 0;
        lastGameRate = gameRate;
        lastTargetRate = targetRate;
        return result;
    }
    if (gameRate != lastGameRate || targetRate != lastTargetRate) {
        displayTicks = 0;
        gameTicks = 0;
        lastGameRate = gameRate;
        lastTargetRate = targetRate;
    }
    // A game frame lasts targetRate ticks and a display frame gameRate ticks, so the division
    // stays in integers and its remainder carries over. From 30 to 50, successive game frames get
    // 1, 2 and 2 display frames: five for three, with no drift.
    displayTicks += targetRate;
    int64_t frames = (displayTicks - gameTicks) / gameRate;
    // Moving game time on by one display frame leaves out the earliest one. With fewer than two
    // frames the request stays pending for a later plan.
    if (frames >= 2 && dropOneFrame) {
        gameTicks += gameRate;
        frames -= 1;
        dropOneFrame = false;
    }
    // Game time never runs ahead of display time by more than a frame, so frames stays small
    // and positive; at least the one frame of the workload itself is drawn.
    result.frames = static_cast<uint32_t>(std::clamp<int64_t>(frames, 1, 0xFFFF));
    result.interpolating = true;
    result.frameDuration = 1.0 / targetRate;
    return result;
}

DisplayFrameSchedule::Weights DisplayFrameSchedule::nextWeights(const Plan& plan, bool paused, float debuggerWeight) {
    if (!plan.interpolating) {
        if (paused) {
            return {1.0f - debuggerWeight, debuggerWeight};
        }
        return {0.0f, 1.0f};
    }
    const float target = static_cast<float>(m_targetRate);
    // The counters are subtracted as integers before the conversion to float, so precision holds
    // as they grow. From 20 to 60 the three calls give 0 to 1/3, 1/3 to 2/3 and 2/3 to 1. A
    // carried remainder can make start negative, hence the clamp.
    const float start = static_cast<float>(gameTicks - displayTicks + m_targetRate) / target;
    const float end = static_cast<float>(gameTicks + m_gameRate - displayTicks + m_targetRate) / target;
    gameTicks += m_gameRate;
    return {clamp01(start), clamp01(end)};
}

bool DisplayFrameSchedule::shouldSkip(uint32_t i, int64_t gameFrameMicros, int64_t sinceStartMicros,
                                      int64_t budgetMicros, int64_t meanFrameMicros, int64_t remainingMicros) {
    // The first frame is never skipped, so a game frame shows at least once.
    if (i == 0 || gameFrameMicros == 0) {
        return false;
    }
    return sinceStartMicros > static_cast<int64_t>(i) * budgetMicros ||
           meanFrameMicros + sinceStartMicros > remainingMicros;
}

bool DisplayFrameSchedule::usesInterpolationTarget(uint32_t i, bool interpolating, uint32_t sampleCount) {
    return i > 0 || (interpolating && sampleCount >= 2);
}

// Must agree with usesInterpolationTarget: frame 0 needs a target of its own only when
// interpolating with multisampling. plan.frames must be at least 1, or the unsigned subtraction
// wraps.
uint32_t DisplayFrameSchedule::targetsNeeded(const Plan& plan, uint32_t sampleCount) {
    if (!plan.interpolating || sampleCount < 2) {
        return plan.frames - 1;
    }
    return plan.frames;
}

// An answer of 0 means there is no deadline to wait for: nothing was presented yet, or the game
// rate already reaches the target.
uint64_t PresentPacer::deadline(uint32_t targetRate, uint32_t gameRate) const {
    if (m_anchor == 0 || targetRate == 0 || gameRate >= targetRate) {
        return 0;
    }
    return m_anchor + period(targetRate);
}

void PresentPacer::presented(uint64_t now, uint64_t deadline) {
    if (deadline == 0) {
        m_anchor = now;
        return;
    }
    const uint64_t periodNanoseconds = deadline > m_anchor ? deadline - m_anchor : 0;
    // Up to half a period late, the anchor moves to the deadline rather than to now, so small
    // delays don't add up. With anchor 100 and deadline 116, presenting at 120 anchors at 116,
    // while 130 restarts the cadence at 130.
    m_anchor = now <= deadline + periodNanoseconds / 2 ? deadline : now;
}

} // namespace Vesmer
