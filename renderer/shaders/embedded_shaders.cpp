/*
 * Binds the SPIR-V word arrays pulled in by the includes to the named shader records that the rest
 * of the renderer refers to, and picks the right bytes of a record for a backend's shader format.
 * Each record is built by spirvOnly, which fills the SPIR-V pointer and byte count and leaves the
 * DXIL pair empty. A user then asks the record for data and size with the same format and gets a
 * matching pair. The records hold pointers into the arrays, not copies, and nothing here changes
 * after start-up.
 */
#include "shaders/embedded_shaders.h"

#include <cstddef>

// The SPIR-V words, generated in the build tree by fh_spirv_embed.
#include "fullScreenVertex.spv.h"
#include "bicubicScaling.spv.h"
#include "boxFilter.spv.h"
#include "idleCompute.spv.h"
#include "fbChangesReset.spv.h"
#include "fbChangesDecodeCompare.spv.h"
#include "fbChangesDecode.spv.h"
#include "fbReinterpret.spv.h"
#include "fbWriteColor.spv.h"
#include "fbWriteDepth.spv.h"
#include "fbWriteDepthMS.spv.h"
#include "textureFilter.spv.h"
#include "histogramAverage.spv.h"
#include "histogramClear.spv.h"
#include "histogramSet.spv.h"
#include "luminanceHistogram.spv.h"
#include "rspModify.spv.h"
#include "rspProcess.spv.h"
#include "rspSmoothNormal.spv.h"
#include "rspWorld.spv.h"
#include "rspVertexTestZ.spv.h"
#include "rspVertexTestZMS.spv.h"
#include "textureDecode.spv.h"
#include "compose.spv.h"
#include "textureCopy.spv.h"
#include "textureResolve2.spv.h"
#include "textureResolve4.spv.h"
#include "textureResolve8.spv.h"
#include "videoInterface.spv.h"
#include "videoInterfacePixelScaling.spv.h"
#include "fbChangesDrawColor.spv.h"
#include "fbChangesDrawDepth.spv.h"
#include "copyDepthToColor.spv.h"
#include "copyDepthToColorMS2.spv.h"
#include "copyDepthToColorMS4.spv.h"
#include "copyDepthToColorMS8.spv.h"
#include "copyColorToDepth.spv.h"
#include "copyColorToDepthMS2.spv.h"
#include "copyColorToDepthMS4.spv.h"
#include "copyColorToDepthMS8.spv.h"
#include "postProcess.spv.h"
#include "debugVisualization.spv.h"
#include "rasterVertexSmooth.spv.h"
#include "rasterVertex.spv.h"
#include "rasterPixelSmooth.spv.h"
#include "rasterPixelSmoothMS.spv.h"
#include "rasterPixel.spv.h"
#include "rasterPixelMS.spv.h"
#include "ubershaderVertex.spv.h"
#include "ubershaderPixel.spv.h"
#include "ubershaderPixelMS.spv.h"
#include "generalPixel.spv.h"
#include "generalPixelMS.spv.h"
#include "coarsePixel.spv.h"
#include "coarsePixelMS.spv.h"
#include "postBlendNoiseAdd.spv.h"
#include "postBlendNoiseSubtract.spv.h"
#include "postBlendNoiseSubtractNegative.spv.h"

namespace Vesmer {

// Hands out a pointer into the embedded array, so the caller must not free it. Pass the same
// format to size, since the pointer alone doesn't tell where the module ends. For the records
// defined below, DXIL yields null because spirvOnly leaves that slot empty.
const void *EmbeddedShader::data(RenderShaderFormat format) const {
    switch (format) {
    case RenderShaderFormat::DXIL:
        return dxil;
    case RenderShaderFormat::SPIRV:
        return spirv;
    // A format with no embedded form gives null here and 0 in size, so the two answers stay
    // consistent and a caller can test either one.
    default:
        return nullptr;
    }
}

// Counts bytes, not 32-bit words, for both formats. The cases must mirror those in data: a format
// added to one switch alone would pair a real pointer with size 0, or null with a real size.
uint64_t EmbeddedShader::size(RenderShaderFormat format) const {
    switch (format) {
    case RenderShaderFormat::DXIL:
        return dxilSize;
    case RenderShaderFormat::SPIRV:
        return spirvSize;
    default:
        return 0;
    }
}

namespace {

// Taking the array by reference lets the compiler deduce N, the word count. A plain pointer
// parameter would lose the length, and passing a pointer here doesn't compile.
template <size_t N>
constexpr EmbeddedShader spirvOnly(const uint32_t (&words)[N]) {
    // The values fill the struct by position: DXIL pointer, DXIL size, SPIR-V pointer, SPIR-V
    // size. Swapping the two pairs in the struct would still compile and would put the SPIR-V
    // words in the DXIL slot. An array of 300 words gives 300 * 4 = 1200 bytes.
    return {nullptr, 0, words, N * sizeof(uint32_t)};
}

} // namespace

namespace EmbeddedShaders {

// These constants have external linkage only because the header declares them extern first; a
// const at namespace scope is otherwise private to its source file. A new shader therefore needs
// its generated include, its extern declaration and its definition here. The initialisers are
// constant expressions, so the records are ready before any dynamic initialisation runs.
const EmbeddedShader fullScreenVertex = spirvOnly(fullScreenVertexSpirv);
const EmbeddedShader bicubicScaling = spirvOnly(bicubicScalingSpirv);
const EmbeddedShader boxFilter = spirvOnly(boxFilterSpirv);
const EmbeddedShader idleCompute = spirvOnly(idleComputeSpirv);
const EmbeddedShader fbChangesReset = spirvOnly(fbChangesResetSpirv);
const EmbeddedShader fbChangesDecodeCompare = spirvOnly(fbChangesDecodeCompareSpirv);
const EmbeddedShader fbChangesDecode = spirvOnly(fbChangesDecodeSpirv);
const EmbeddedShader fbReinterpret = spirvOnly(fbReinterpretSpirv);
const EmbeddedShader fbWriteColor = spirvOnly(fbWriteColorSpirv);
const EmbeddedShader fbWriteDepth = spirvOnly(fbWriteDepthSpirv);
// The multisampled form is a separate module with its own array, not a setting of the one above.
const EmbeddedShader fbWriteDepthMS = spirvOnly(fbWriteDepthMSSpirv);
const EmbeddedShader textureFilter = spirvOnly(textureFilterSpirv);
const EmbeddedShader histogramAverage = spirvOnly(histogramAverageSpirv);
const EmbeddedShader histogramClear = spirvOnly(histogramClearSpirv);
const EmbeddedShader histogramSet = spirvOnly(histogramSetSpirv);
const EmbeddedShader luminanceHistogram = spirvOnly(luminanceHistogramSpirv);
const EmbeddedShader rspModify = spirvOnly(rspModifySpirv);
const EmbeddedShader rspProcess = spirvOnly(rspProcessSpirv);
const EmbeddedShader rspSmoothNormal = spirvOnly(rspSmoothNormalSpirv);
const EmbeddedShader rspWorld = spirvOnly(rspWorldSpirv);
const EmbeddedShader rspVertexTestZ = spirvOnly(rspVertexTestZSpirv);
const EmbeddedShader rspVertexTestZMS = spirvOnly(rspVertexTestZMSSpirv);
const EmbeddedShader textureDecode = spirvOnly(textureDecodeSpirv);
const EmbeddedShader compose = spirvOnly(composeSpirv);
const EmbeddedShader textureCopy = spirvOnly(textureCopySpirv);
// Nothing but the spelling ties a record to its array: any word array fits spirvOnly, so pairing
// textureResolve2 with the 4-sample words would compile and only show up when drawing.
const EmbeddedShader textureResolve2 = spirvOnly(textureResolve2Spirv);
const EmbeddedShader textureResolve4 = spirvOnly(textureResolve4Spirv);
const EmbeddedShader textureResolve8 = spirvOnly(textureResolve8Spirv);
const EmbeddedShader videoInterface = spirvOnly(videoInterfaceSpirv);
const EmbeddedShader videoInterfacePixelScaling = spirvOnly(videoInterfacePixelScalingSpirv);
const EmbeddedShader fbChangesDrawColor = spirvOnly(fbChangesDrawColorSpirv);
const EmbeddedShader fbChangesDrawDepth = spirvOnly(fbChangesDrawDepthSpirv);
const EmbeddedShader copyDepthToColor = spirvOnly(copyDepthToColorSpirv);
const EmbeddedShader copyDepthToColorMS2 = spirvOnly(copyDepthToColorMS2Spirv);
const EmbeddedShader copyDepthToColorMS4 = spirvOnly(copyDepthToColorMS4Spirv);
const EmbeddedShader copyDepthToColorMS8 = spirvOnly(copyDepthToColorMS8Spirv);
const EmbeddedShader copyColorToDepth = spirvOnly(copyColorToDepthSpirv);
const EmbeddedShader copyColorToDepthMS2 = spirvOnly(copyColorToDepthMS2Spirv);
const EmbeddedShader copyColorToDepthMS4 = spirvOnly(copyColorToDepthMS4Spirv);
const EmbeddedShader copyColorToDepthMS8 = spirvOnly(copyColorToDepthMS8Spirv);
const EmbeddedShader postProcess = spirvOnly(postProcessSpirv);
const EmbeddedShader debugVisualization = spirvOnly(debugVisualizationSpirv);
// Vulkan applies specialisation values when a pipeline is created, so one module can serve many
// variants and its words stay unchanged.
const EmbeddedShader rasterVertexSmooth = spirvOnly(rasterVertexSmoothSpirv);
const EmbeddedShader rasterVertex = spirvOnly(rasterVertexSpirv);
const EmbeddedShader rasterPixelSmooth = spirvOnly(rasterPixelSmoothSpirv);
const EmbeddedShader rasterPixelSmoothMS = spirvOnly(rasterPixelSmoothMSSpirv);
const EmbeddedShader rasterPixel = spirvOnly(rasterPixelSpirv);
const EmbeddedShader rasterPixelMS = spirvOnly(rasterPixelMSSpirv);
const EmbeddedShader ubershaderVertex = spirvOnly(ubershaderVertexSpirv);
const EmbeddedShader ubershaderPixel = spirvOnly(ubershaderPixelSpirv);
const EmbeddedShader ubershaderPixelMS = spirvOnly(ubershaderPixelMSSpirv);
const EmbeddedShader generalPixel = spirvOnly(generalPixelSpirv);
const EmbeddedShader generalPixelMS = spirvOnly(generalPixelMSSpirv);
const EmbeddedShader coarsePixel = spirvOnly(coarsePixelSpirv);
const EmbeddedShader coarsePixelMS = spirvOnly(coarsePixelMSSpirv);
const EmbeddedShader postBlendNoiseAdd = spirvOnly(postBlendNoiseAddSpirv);
const EmbeddedShader postBlendNoiseSubtract = spirvOnly(postBlendNoiseSubtractSpirv);
const EmbeddedShader postBlendNoiseSubtractNegative = spirvOnly(postBlendNoiseSubtractNegativeSpirv);

} // namespace EmbeddedShaders

} // namespace Vesmer
