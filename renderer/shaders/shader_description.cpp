#include "shaders/shader_description.h"

#include <xxhash.h>

namespace Vesmer {

uint64_t ShaderDescription::hash() const {
    // Spelled out byte by byte so the key is the same on any host byte order.
    const uint32_t fields[5] = {ccL, ccH, omL, omH, flags};
    uint8_t bytes[sizeof(fields)];
    for (size_t f = 0; f < 5; f++) {
        for (size_t b = 0; b < 4; b++) {
            bytes[f * 4 + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
        }
    }
    return XXH3_64bits(bytes, sizeof(bytes));
}

std::string ShaderDescription::writeRenderParams() const {
    // The statements follow the shader's struct, not the field order; flags has no suffix.
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

} // namespace Vesmer
