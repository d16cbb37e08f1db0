/*
 * Builds the material a draw starts from, lays a preset's members over it, and tests a rectangle's
 * texture steps. forDraw supplies the base values and overrideWith replaces those selected by the
 * preset's bits, so a clear bit leaves the base value standing.
 */
#include "common/draw_call.h"

namespace Vesmer {

// Members not assigned here stay at the zero of a default record, enabledAttributes among them.
DrawMaterial DrawMaterial::forDraw(uint32_t otherModeL) {
    DrawMaterial material;
    material.uvDetailScale = 1.0f;
    material.reflectionFresnelFactor = 1.0f;
    material.specularColor = {0.5f, 0.5f, 0.5f};
    material.specularExponent = 5.0f;
    material.solidAlphaMultiplier = 1.0f;
    material.shadowAlphaMultiplier = 1.0f;
    material.shadowRayBias = 1.0f;
    material.lightGroupMaskBits = 0xFFFFFFFFu;

    constexpr uint32_t ZCompare = 1u << 4;
    constexpr uint32_t ZUpdate = 1u << 5;
    constexpr uint32_t ZModeDecal = 3;
    // A low word of 0xC00 gives 3 here. Decal is tested first, so a decal draw with both depth
    // bits clear still gets its biases and keeps its light groups.
    if (((otherModeL >> 10) & 3) == ZModeDecal) {
        material.depthOrderBias = 0.02f;
        material.depthDecalBias = 0.02f;
    } else if ((otherModeL & (ZCompare | ZUpdate)) == 0) {
        // Screen-space draws (HUD, backgrounds) are not lit by the scene.
        material.selfLight = {1.0f, 1.0f, 1.0f};
        material.lightGroupMaskBits = 0;
    }
    return material;
}

// A set bit copies the member even when its value is 0. When several sources are applied in turn,
// the last one with the bit set wins.
void DrawMaterial::overrideWith(const DrawMaterial& source) {
    const uint32_t bits = source.enabledAttributes;
    if (bits & IgnoreNormalFactor) ignoreNormalFactor = source.ignoreNormalFactor;
    if (bits & UVDetailScale) uvDetailScale = source.uvDetailScale;
    if (bits & ReflectionFactor) reflectionFactor = source.reflectionFactor;
    if (bits & ReflectionFresnelFactor) reflectionFresnelFactor = source.reflectionFresnelFactor;
    if (bits & RoughnessFactor) roughnessFactor = source.roughnessFactor;
    if (bits & RefractionFactor) refractionFactor = source.refractionFactor;
    if (bits & ShadowCatcherFactor) shadowCatcherFactor = source.shadowCatcherFactor;
    if (bits & SpecularColor) specularColor = source.specularColor;
    if (bits & SpecularExponent) specularExponent = source.specularExponent;
    if (bits & SolidAlphaMultiplier) solidAlphaMultiplier = source.solidAlphaMultiplier;
    if (bits & ShadowAlphaMultiplier) shadowAlphaMultiplier = source.shadowAlphaMultiplier;
    if (bits & DepthOrderBias) depthOrderBias = source.depthOrderBias;
    if (bits & DepthDecalBias) depthDecalBias = source.depthDecalBias;
    if (bits & ShadowRayBias) shadowRayBias = source.shadowRayBias;
    if (bits & SelfLight) selfLight = source.selfLight;
    if (bits & LightGroupMaskBits) lightGroupMaskBits = source.lightGroupMaskBits;
    if (bits & DiffuseColorMix) diffuseColorMix = source.diffuseColorMix;
    if (bits & RSPLightDiffuseMix) rspLightDiffuseMix = source.rspLightDiffuseMix;
}

// The signs may differ between the axes: 0x0400 with -0x0400 passes, while 0x0400 with 0x0200,
// half a texel, does not.
bool DrawCall::hasUnitRectStep() const {
    // s5.10: one texel per pixel is 0x0400, mirrored -0x0400 (0xFC00).
    const auto unit = [](int16_t step) { return step == 0x0400 || step == -0x0400; };
    return unit(rectDsdx) && unit(rectDtdy);
}

} // namespace Vesmer
