#pragma once

#include <cstdint>

namespace Vesmer {

// The frame debugger of the game editor: it can hold the renderer on one frame and choose what
// of it is shown. Least form: the switches the renderer reads; nothing edits them but tests
// until the editor draws.
struct FrameDebugger {
    // While set, display lists are not interpreted and every screen update shows the held frame
    // again.
    bool paused = false;
    // The weight the held frame is drawn again at, 0 to 1.
    float interpolationWeight = 1.0f;
    // The framebuffer shown in place of the game's picture; none while the index is negative.
    int32_t viewFramebufferIndex = -1;
    uint32_t viewedAddress = 0;
};

} // namespace Vesmer
