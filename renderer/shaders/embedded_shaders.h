// The shaders carried in the program, each in the two forms the backends take: a DXIL container
// for Direct3D 12 and a SPIR-V module for Vulkan, with the entry points "VSMain", "PSMain" and
// "CSMain". The SPIR-V forms are built from renderer/shaders/glsl/ at build time. This build
// carries no DXIL: those slots stay empty until the Direct3D 12 shaders are built.
#pragma once

#include "rhi/render_enums.h"

#include <cstdint>

namespace Vesmer {

struct EmbeddedShader {
    const void *dxil = nullptr;
    uint64_t dxilSize = 0; // bytes
    const uint32_t *spirv = nullptr;
    uint64_t spirvSize = 0; // bytes

    // What RenderDevice::createShader takes for the interface's shader format: the DXIL
    // container for DXIL, the SPIR-V module for SPIR-V, no bytes (size 0) for anything else.
    const void *data(RenderShaderFormat format) const;
    uint64_t size(RenderShaderFormat format) const;
};

namespace EmbeddedShaders {

// Shared full-screen vertex shader of every fixed graphics pipeline.
extern const EmbeddedShader fullScreenVertex;

// Compute passes.
extern const EmbeddedShader bicubicScaling;
extern const EmbeddedShader boxFilter;
extern const EmbeddedShader idleCompute;
extern const EmbeddedShader fbChangesReset;
extern const EmbeddedShader fbChangesDecodeCompare;
extern const EmbeddedShader fbChangesDecode;
extern const EmbeddedShader fbReinterpret;
extern const EmbeddedShader fbWriteColor;
extern const EmbeddedShader fbWriteDepth;
extern const EmbeddedShader fbWriteDepthMS;
extern const EmbeddedShader textureFilter;
extern const EmbeddedShader histogramAverage;
extern const EmbeddedShader histogramClear;
extern const EmbeddedShader histogramSet;
extern const EmbeddedShader luminanceHistogram;
extern const EmbeddedShader rspModify;
extern const EmbeddedShader rspProcess;
extern const EmbeddedShader rspSmoothNormal;
extern const EmbeddedShader rspWorld;
extern const EmbeddedShader rspVertexTestZ;
extern const EmbeddedShader rspVertexTestZMS;
extern const EmbeddedShader textureDecode;

// Pixel shaders. The numbered forms read 2, 4 or 8 samples.
extern const EmbeddedShader compose;
extern const EmbeddedShader textureCopy;
extern const EmbeddedShader textureResolve2;
extern const EmbeddedShader textureResolve4;
extern const EmbeddedShader textureResolve8;
extern const EmbeddedShader videoInterface;
extern const EmbeddedShader videoInterfacePixelScaling;
extern const EmbeddedShader fbChangesDrawColor;
extern const EmbeddedShader fbChangesDrawDepth;
extern const EmbeddedShader copyDepthToColor;
extern const EmbeddedShader copyDepthToColorMS2;
extern const EmbeddedShader copyDepthToColorMS4;
extern const EmbeddedShader copyDepthToColorMS8;
extern const EmbeddedShader copyColorToDepth;
extern const EmbeddedShader copyColorToDepthMS2;
extern const EmbeddedShader copyColorToDepthMS4;
extern const EmbeddedShader copyColorToDepthMS8;
extern const EmbeddedShader postProcess;
extern const EmbeddedShader debugVisualization;

// Raster shaders. The specialisable modules carry RenderParams as specialisation constants
// (vertex: ids 0, 1, 4; pixel: ids 0 to 4); "Smooth" ones have no flat colour (COLOR1), "MS" ones
// read a multisampled background depth.
extern const EmbeddedShader rasterVertexSmooth;
extern const EmbeddedShader rasterVertex;
extern const EmbeddedShader rasterPixelSmooth;
extern const EmbeddedShader rasterPixelSmoothMS;
extern const EmbeddedShader rasterPixel;
extern const EmbeddedShader rasterPixelMS;
extern const EmbeddedShader ubershaderVertex;
extern const EmbeddedShader ubershaderPixel;
extern const EmbeddedShader ubershaderPixelMS;
// The general variants' pixel stage: specialisable by the other-mode words and flags (ids 0, 1, 4).
extern const EmbeddedShader generalPixel;
extern const EmbeddedShader generalPixelMS;
// The coarse variants' pixel stage: specialisable by the cycle type and the texels (ids 6, 7).
extern const EmbeddedShader coarsePixel;
extern const EmbeddedShader coarsePixelMS;
extern const EmbeddedShader postBlendNoiseAdd;
extern const EmbeddedShader postBlendNoiseSubtract;
extern const EmbeddedShader postBlendNoiseSubtractNegative;

} // namespace EmbeddedShaders

} // namespace Vesmer
