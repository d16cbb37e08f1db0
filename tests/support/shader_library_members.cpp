/*
 * Pairs pipeline members of a `ShaderLibrary` with their names, so that tests can loop over them
 * and name the one that fails.
 */
#include "support/shader_library_members.h"

namespace Vesmer {

// The pointers lead into `library` itself, which must outlive the returned list.
std::vector<std::pair<std::string, const FixedPipeline *>> shaderLibraryMembers(const ShaderLibrary &library) {
// Name and address come from one token, so they cannot drift apart, and a renamed member stops the
// build.
#define MEMBER(name) {#name, &library.name}
    return {MEMBER(bicubicScaling), MEMBER(boxFilter), MEMBER(compose), MEMBER(debugVisualization),
        MEMBER(fbChangesReset), MEMBER(fbChangesDrawColor), MEMBER(fbChangesDrawDepth), MEMBER(fbChangesDecodeCompare),
        MEMBER(fbChangesDecode), MEMBER(fbReinterpret), MEMBER(fbWriteColor), MEMBER(fbWriteDepth),
        MEMBER(fbWriteDepthMS), MEMBER(textureFilter), MEMBER(histogramAverage), MEMBER(histogramClear),
        MEMBER(histogramSet), MEMBER(idleCompute), MEMBER(luminanceHistogram), MEMBER(postProcess), MEMBER(rspModify),
        MEMBER(rspProcess), MEMBER(rspSmoothNormal), MEMBER(rspVertexTestZ), MEMBER(rspVertexTestZMS),
        MEMBER(rspWorld), MEMBER(copyColorToDepth), MEMBER(copyDepthToColor), MEMBER(copyColorToDepthMS),
        MEMBER(copyDepthToColorMS), MEMBER(textureDecode), MEMBER(textureCopy), MEMBER(textureResolve),
        MEMBER(videoInterfaceLinear), MEMBER(videoInterfaceNearest), MEMBER(videoInterfacePixelScaling)};
#undef MEMBER
}

// The match is on the exact spelling used in the list above; other names ending in MS give false.
bool followsSampleCount(const std::string &member) {
    return member == "copyColorToDepthMS" || member == "copyDepthToColorMS" || member == "textureResolve";
}

} // namespace Vesmer
