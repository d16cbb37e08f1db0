#version 450
// Transforms, lights and fogs every console vertex of a frame once: the position through its
// world and view-projection transforms and viewport, the colour from its lights or its own
// bytes, the alpha from fog, and generated texture coordinates from its look-at vectors.
#extension GL_EXT_scalar_block_layout : require
#extension GL_GOOGLE_include_directive : require
#include "bounded_fetch.glsl"
#include "console_formats.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPViewport {
    vec3 scale;
    vec3 translate;
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    vec3 posDir;
    vec3 col;
    vec3 colc;
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    vec3 x;
    vec3 y;
};

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform utextureBuffer srcCol;
layout(set = 0, binding = 5) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 6) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 7) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 11) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 12, scalar) readonly buffer ViewportBuffer {
    RSPViewport rspViewportVector[];
};
layout(set = 0, binding = 13, scalar) readonly buffer FogBuffer {
    RSPFog rspFogVector[];
};
layout(set = 0, binding = 14, scalar) readonly buffer LightBuffer {
    RSPLight rspLightVector[];
};
layout(set = 0, binding = 15, scalar) readonly buffer LookAtBuffer {
    RSPLookAt rspLookAtVector[];
};
layout(set = 0, binding = 16, row_major) readonly buffer ViewProjBuffer {
    mat4 viewProjTransforms[];
};
layout(set = 0, binding = 17, row_major) readonly buffer WorldBuffer {
    mat4 worldTransforms[];
};
layout(set = 0, binding = 18) writeonly buffer PosBuffer {
    vec4 dstPos[];
};
layout(set = 0, binding = 19) writeonly buffer TcBuffer {
    vec2 dstTc[];
};
layout(set = 0, binding = 20) writeonly buffer ColBuffer {
    vec4 dstCol[];
};

// A world direction brought into model space: the transposed upper 3x3 of the row-vector
// transform, normalised when it has a length.
vec3 toModelSpace(mat4 world, vec3 direction) {
    vec3 d = mat3(world) * direction;
    float len = length(d);
    return len > 0.0 ? d / len : d;
}

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= vertexCount) {
        return;
    }
    uint v = vertexStart + index;
    if (v >= uint(dstPos.length()) || v >= uint(dstTc.length()) || v >= uint(dstCol.length())) {
        return;
    }

    uint viewProjIndex = fetchUint(srcViewProjIndices, v);
    mat4 viewProj = viewProjTransforms[clampIndex(viewProjIndex, viewProjTransforms.length())];
    mat4 world = worldTransforms[clampIndex(fetchUint(srcWorldIndices, v), worldTransforms.length())];

    uvec4 colorBytes = uvec4(fetchUint(srcCol, 4u * v), fetchUint(srcCol, 4u * v + 1u), fetchUint(srcCol, 4u * v + 2u),
        fetchUint(srcCol, 4u * v + 3u)) & 0xFFu;
    vec3 n = vec3(fetchInt(srcNorm, 4u * v), fetchInt(srcNorm, 4u * v + 1u), fetchInt(srcNorm, 4u * v + 2u)) *
        0.007874016;
    vec3 p = vec3(fetchInt(srcPos, 3u * v), fetchInt(srcPos, 3u * v + 1u), fetchInt(srcPos, 3u * v + 2u));
    vec3 vel = vec3(fetchInt(srcVel, 3u * v), fetchInt(srcVel, 3u * v + 1u), fetchInt(srcVel, 3u * v + 2u));

    vec4 clip = vec4(p - vel * (1.0 - curFrameWeight), 1.0) * world * viewProj;
    // A w of 0 would divide by zero; the console's own clipping never lets such a vertex through.
    float w = clip.w == 0.0 ? 1e-6 : clip.w;

    float alpha;
    uint fogIndex = fetchUint(srcFogIndices, v);
    if (fogIndex > 0u) {
        RSPFog fog = rspFogVector[clampIndex(fogIndex - 1u, rspFogVector.length())];
        alpha = clamp((max(clip.z, 0.0) / w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    } else {
        alpha = UINT8ToFloat(colorBytes.a);
    }

    vec2 tc = vec2(fetchFloat(srcTc, 2u * v), fetchFloat(srcTc, 2u * v + 1u));
    uint lookAtCode = fetchUint(srcLookAtIndices, v);
    if ((lookAtCode & 1u) != 0u) {
        RSPLookAt lookAt = rspLookAtVector[clampIndex(lookAtCode >> 2, rspLookAtVector.length())];
        vec3 x = toModelSpace(world, lookAt.x);
        vec3 y = toModelSpace(world, lookAt.y);
        vec2 d = clamp(vec2(dot(n, x), dot(n, y)), -1.0, 1.0);
        vec2 g = (lookAtCode & 2u) != 0u ? acos(-d) * 325.949 : (d + 1.0) * 512.0;
        // With texture generation the coordinate holds the texture scales.
        tc = tc / 65536.0 * g;
    }

    vec3 rgb;
    uint lightCount = fetchUint(srcLightCounts, v) & 0xFFu;
    if (lightCount > 0u) {
        int lights = rspLightVector.length();
        uint first = fetchUint(srcLightIndices, v);
        // The last light of a vertex's set is the ambient light.
        rgb = rspLightVector[clampIndex(first + lightCount - 1u, lights)].col;
        for (uint l = first; l < first + lightCount - 1u; l++) {
            RSPLight light = rspLightVector[clampIndex(l, lights)];
            if (light.kc == 0u) {
                vec3 direction = toModelSpace(world, light.posDir);
                rgb += light.col * max(dot(n, direction), 0.0);
            } else {
                vec3 q = (vec4(p, 1.0) * world).xyz;
                vec3 e = light.posDir - q;
                // The console counts the z distance twice.
                float dist = sqrt(e.x * e.x + e.y * e.y + 2.0 * e.z * e.z);
                if (dist > 0.0) {
                    e = normalize(e);
                }
                vec3 direction = mat3(world) * e;
                float intensity = clamp(4.0 * dot(n, direction), 0.0, 1.0);
                float denominator = 0.0625 * float(light.kc) + 0.5 + float(light.kl) * dist / 32768.0 +
                    float(light.kq) * dist * dist / 524288.0;
                // The console's attenuation wraps just above 1.
                float inverse = 1.0 / denominator;
                const float wrap = 1.0000009536743164;
                float attenuation = inverse - wrap * trunc(inverse / wrap);
                rgb += light.col * intensity * attenuation;
            }
        }
        rgb = min(rgb, vec3(1.0));
    } else {
        rgb = vec3(UINT8ToFloat(colorBytes.r), UINT8ToFloat(colorBytes.g), UINT8ToFloat(colorBytes.b));
    }

    RSPViewport viewport = rspViewportVector[clampIndex(viewProjIndex, rspViewportVector.length())];
    vec3 screen = vec3(clip.x / w, clip.y / -w, clip.z / w) * viewport.scale + viewport.translate;
    dstPos[v] = vec4(screen, w);
    dstTc[v] = tc;
    dstCol[v] = vec4(rgb, alpha);
}
