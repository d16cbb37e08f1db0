#version 450
// Shows one of the ray-tracing passes' buffers at each pixel, chosen by visualizationMode; other
// modes draw nothing.
#extension GL_EXT_shader_image_load_formatted : require
#extension GL_GOOGLE_include_directive : require
#include "raytracing_params.glsl"

layout(location = 0) out vec4 SV_TARGET;

layout(set = 0, binding = 25, std140) uniform RaytracingParams {
    RAYTRACING_PARAMS_MEMBERS
} RtParams;
layout(set = 0, binding = 46) uniform readonly image2D gShadingPosition;
layout(set = 0, binding = 47) uniform readonly image2D gShadingNormal;
layout(set = 0, binding = 48) uniform readonly image2D gShadingSpecular;
layout(set = 0, binding = 49) uniform readonly image2D gDiffuse;
layout(set = 0, binding = 50) uniform readonly image2D gInstanceId;
layout(set = 0, binding = 51) uniform readonly image2D gDirectLightAccum;
layout(set = 0, binding = 52) uniform readonly image2D gIndirectLightAccum;
layout(set = 0, binding = 53) uniform readonly image2D gReflection;
layout(set = 0, binding = 54) uniform readonly image2D gRefraction;
layout(set = 0, binding = 55) uniform readonly image2D gTransparent;
layout(set = 0, binding = 56) uniform readonly image2D gFlow;
layout(set = 0, binding = 57) uniform readonly image2D gReactiveMask;
layout(set = 0, binding = 58) uniform readonly image2D gLockMask;
layout(set = 0, binding = 60) uniform readonly image2D gDepth;
layout(set = 0, binding = 65) uniform readonly image2D gFilteredDirectLight;
layout(set = 0, binding = 66) uniform readonly image2D gFilteredIndirectLight;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 value;
    switch (RtParams.visualizationMode) {
    case 1: value = imageLoad(gShadingPosition, pixel); break;
    case 2: value = imageLoad(gShadingNormal, pixel); break;
    case 3: value = imageLoad(gShadingSpecular, pixel); break;
    case 4: value = imageLoad(gDiffuse, pixel); break;
    case 5: value = imageLoad(gInstanceId, pixel); break;
    case 6: value = imageLoad(gDirectLightAccum, pixel); break;
    case 7: value = imageLoad(gIndirectLightAccum, pixel); break;
    case 8: value = imageLoad(gReflection, pixel); break;
    case 9: value = imageLoad(gRefraction, pixel); break;
    case 10: value = imageLoad(gTransparent, pixel); break;
    case 11: value = imageLoad(gFlow, pixel); break;
    case 12: value = imageLoad(gReactiveMask, pixel); break;
    case 13: value = imageLoad(gLockMask, pixel); break;
    case 14: value = vec4(imageLoad(gDepth, pixel).rrr, 1.0); break;
    case 15: value = imageLoad(gFilteredDirectLight, pixel); break;
    case 16: value = imageLoad(gFilteredIndirectLight, pixel); break;
    default: value = vec4(0.0); break;
    }
    SV_TARGET = value;
}
