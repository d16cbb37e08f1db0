// The key of one specialised raster shader: the draw's colour-combiner and other-mode words and
// its render flags. Two descriptions name the same shader exactly when their hashes are equal.
#pragma once

#include <cstdint>
#include <string>

namespace Vesmer {

struct ShaderDescription {
    uint32_t ccL = 0;   // colour combiner, first word of the set-combine command
    uint32_t ccH = 0;   // colour combiner, second word
    uint32_t omL = 0;   // other mode, low word
    uint32_t omH = 0;   // other mode, high word (low 24 bits of the command's first word)
    uint32_t flags = 0; // render flags

    // XXH3 64-bit (seed 0) of the five words as 20 little-endian bytes in field order.
    uint64_t hash() const;
    // Shader text declaring and filling `RenderParams rp`, for the generated shaders.
    std::string writeRenderParams() const;
};

} // namespace Vesmer
