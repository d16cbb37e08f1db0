// The formats of the colour and depth targets every raster and copy pipeline draws into. The
// pipelines are described before any target exists, so the render targets take their formats
// from here rather than the other way round.
#pragma once

#include "rhi/render_enums.h"

namespace Vesmer {

inline RenderFormat targetColorFormat(bool usesHDR) {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

inline RenderFormat targetDepthFormat() {
    return RenderFormat::D32_FLOAT;
}

} // namespace Vesmer
