// Test kit: the Direct3D 12 raster shaders' HLSL (renderer/shaders/hlsl/) compiled to SPIR-V by
// the packaged shader compiler library's HLSL front end, so that the CPU driver can draw with
// them beside the Vulkan builds of the same program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesmer {

enum class HlslStage { Vertex, Pixel };

struct HlslModule {
    std::vector<uint32_t> words;
    std::string error; // the compiler's message; empty when the text compiled
};

// `text` compiled for `entry` of `stage`. Its includes are read from the raster HLSL folder; with
// `paramsDeclared` the RenderParams header reads as empty, since the text declared RenderParams
// itself (as a key's generated text does: on Direct3D 12 it is compiled apart from the libraries
// and linked with them). Vertex stages get their y inverted, the SPIR-V form of Direct3D's
// clip space; pixel stages route their second target to the second blend source.
HlslModule compileRasterHlsl(const std::string &text, const char *entry, HlslStage stage, bool multisampled,
    bool paramsDeclared);

// A file of the raster HLSL folder; empty when it cannot be read.
std::string readRasterHlsl(const std::string &name);

} // namespace Vesmer
