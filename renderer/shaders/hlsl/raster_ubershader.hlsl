// The raster ubershader: entries that draw any draw call, reading its RenderParams per draw from
// DynamicRenderParams instead of having them built in. Built as a vertex shader (VSMain) and a
// pixel shader (PSMain), the latter with MULTISAMPLED for targets of two samples or more. The
// flat colour always travels; the pixel stage culls by the face and tints when the frame asks to
// show which draws still use the ubershader.
#include "raster_vs.hlsl"
#include "raster_ps.hlsl"

StructuredBuffer<RenderParams> DynamicRenderParams : register(t6, space0);

RenderParams loadDynamicRenderParams() {
    return DynamicRenderParams[instanceRenderIndices[renderIndex].instanceIndex];
}

[shader("vertex")]
void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
    out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0,
    out float4 oFlatColor : COLOR1) {
    RasterVS(loadDynamicRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
}

[shader("pixel")]
void PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
    in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1,
    in bool frontFacing : SV_IsFrontFace, out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPS(loadDynamicRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor,
            frontFacing, resultColor, resultAlpha)) {
        discard;
    }
    if (viewUbershaders != 0u) {
        resultColor.rgb = lerp(resultColor.rgb, float3(1.0, 0.0, 0.0), 0.5);
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
