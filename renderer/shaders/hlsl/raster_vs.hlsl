// The raster vertex library: RasterVS, called by the ubershader's entry and by each key's
// generated entry with the key's RenderParams. Positions arrive in target pixels (in clip space
// for rectangles), get the half-pixel offset and, with the primitive depth source, the draw's
// fixed depth; texture coordinates and colours pass through, the colour twice for flat shading.
// Clip-space y points up here, as Direct3D's does; a SPIR-V build inverts it.
#include "raster_interface.hlsl"

void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition,
    out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor) {
    const RenderIndices indices = instanceRenderIndices[renderIndex];
    precise float4 position = iPosition;
    if ((rp.flags & FLAG_RECTANGLE) == 0u) {
        position.xy = (position.xy - resolution * 0.5) / float2(resolution.x * 0.5, -resolution.y * 0.5);
        position.xyz *= position.w;
    }
    position.xy += float2(halfPixelOffsetX, halfPixelOffsetY) * position.w;
    if (cycleTypeOf(rp) != CYCLE_COPY && bitOf(rp.omL, 2u)) {
        position.z = instanceRDPParams[indices.instanceIndex].primDepth.x * position.w;
    }
    oPosition = position;
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}
