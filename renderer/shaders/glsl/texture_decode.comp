#version 450
// Decodes a texture of any console format from a texture-memory image into RGBA.
#extension GL_GOOGLE_include_directive : require
#include "tmem_decode.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};

// 4096 bytes in the console's byte order, one per texel.
layout(set = 0, binding = 1) uniform utexture1D TMEM;
// No declared format: the texture cache decodes into RGBA8 textures, and the store converts to
// whatever the bound texture holds.
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, Resolution))) {
        return;
    }
    const TMEMTexture t = TMEMTexture(fmt, siz, address, stride, tlut, palette);
    imageStore(RGBA32, ivec2(texel), TMEMTexelToFloat4(TMEM, t, texel));
}
