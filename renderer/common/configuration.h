#pragma once

namespace Vesmer {

// Switches that change how faithfully console behaviour is reproduced. Not stored
// in any file; copied whole between the Application and the shared queue state.
struct EmulatorConfiguration {
    bool ditherNoise = true;
    bool ditherNoiseNegative = false;
    bool framebufferRenderToRAM = true;
    bool framebufferCopyWithGPU = true;
};

// Fixes and presentation choices beyond the console. Not stored in any file.
struct EnhancementConfiguration {
    enum class PresentationMode : int { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    bool reinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool rectFixLRWithScissor = true;
    bool f3dexForceBranch = false;
    bool s2dexFixBilerpMismatch = true;
    bool framebufferFastPath = true;
    bool texturesScaleLOD = false;
};

} // namespace Vesmer
