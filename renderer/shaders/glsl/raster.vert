#version 450
// Vertex stage of every console triangle and rectangle: positions arrive in target pixels (in
// clip space for rectangles), get the half-pixel offset and, with the primitive depth source, the
// draw's fixed depth. Texture coordinates and colours pass through; FLAT_COLOR adds the colour a
// second time, unblended, for flat shading (COLOR1).
#extension GL_GOOGLE_include_directive : require
#define RASTER_VERTEX
#include "raster_interface.glsl"
#ifndef SPECIALIZED
#include "raster_color.glsl"
#endif

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat out vec4 oFlatColor;
#endif

void main() {
    const RenderIndices indices = drawRenderIndices();
    const RenderParams rp = loadRenderParams(indices.instanceIndex);
    precise vec4 position = iPosition;
    if ((rp.flags & FLAG_RECTANGLE) == 0u) {
        position.xy = (position.xy - resolution * 0.5) / vec2(resolution.x * 0.5, -resolution.y * 0.5);
        position.xyz *= position.w;
    }
    position.xy += halfPixelOffset * position.w;
    if (cycleTypeOf(rp) != CYCLE_COPY && bitOf(rp.omL, 2u)) {
        position.z = instanceRDPParams[indices.instanceIndex].primDepth.x * position.w;
    }
    // The positions are built in a clip space whose y points up; the target's points down.
    position.y = -position.y;
    gl_Position = position;
    oUV = iUV;
    oSmoothColor = iColor;
#ifdef FLAT_COLOR
    oFlatColor = iColor;
#endif
#ifdef SPECIALIZED
    const RDPParams rdp = instanceRDPParams[indices.instanceIndex];
    drawPrimColor = rdp.primColor;
    drawEnvColor = rdp.envColor;
    drawFogColor = rdp.fogColor;
    drawBlendColor = rdp.blendColor;
    drawKeyCenter = rdp.keyCenter;
    drawKeyScale = rdp.keyScale;
    drawLODDeltaDepth = vec3(rdp.primLOD, rdp.primDepth.y);
    drawConvertK45 = ivec2(rdp.convertK[4], rdp.convertK[5]);
#else
    const RDPParams rdp = instanceRDPParams[indices.instanceIndex];
    // The combiner's picks among the draw's own values; the pixel's own values (shade, noise,
    // texels, combined colour, LOD fraction) are the pixel stage's to put in.
    CombinerInputs inputs;
    inputs.combined = vec4(0.0);
    inputs.texel0 = vec4(0.0, 0.0, 0.0, 1.0);
    inputs.texel1 = vec4(0.0, 0.0, 0.0, 1.0);
    inputs.prim = rdp.primColor;
    inputs.shade = vec4(0.0);
    inputs.env = rdp.envColor;
    inputs.keyCenter = rdp.keyCenter;
    inputs.keyScale = rdp.keyScale;
    inputs.lodFraction = 1.0;
    inputs.primLODFraction = rdp.primLOD.x;
    inputs.noise = 0.0;
    inputs.k4 = float(rdp.convertK[4]) / 255.0;
    inputs.k5 = float(rdp.convertK[5]) / 255.0;
    vec4 picks[4];
    combinerPicks(combinerCycle(rp, false), inputs, picks);
    drawCombinerInputs[0] = picks[0];
    drawCombinerInputs[1] = picks[1];
    drawCombinerInputs[2] = picks[2];
    drawCombinerInputs[3] = picks[3];
    combinerPicks(combinerCycle(rp, true), inputs, picks);
    drawCombinerInputs[4] = picks[0];
    drawCombinerInputs[5] = picks[1];
    drawCombinerInputs[6] = picks[2];
    drawCombinerInputs[7] = picks[3];
    drawFogColor = rdp.fogColor;
    drawBlendColor = rdp.blendColor;
    drawMinLODDeltaDepth = vec2(rdp.primLOD.y, rdp.primDepth.y);
    drawIndices = uvec4(indices.instanceIndex, indices.rdpTileIndex, indices.rdpTileCount, indices.highlightColor);
    drawRenderParams = uvec4(rp.ccL, rp.ccH, rp.omL, rp.omH);
    drawRenderFlags = rp.flags;
#endif
}
