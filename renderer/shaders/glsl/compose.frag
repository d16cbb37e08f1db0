#version 450
// Composes the lighting buffers over the diffuse colour and applies the display gamma.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

vec4 sampleAt(texture2D source) {
    return texture(sampler2D(source, gSampler), TEXCOORD0);
}

void main() {
    const vec3 inverseGamma = vec3(1.0 / 2.2);
    vec4 diffuse = sampleAt(gDiffuse);
    vec3 rgb;
    if (diffuse.a > 1e-6) {
        vec3 light = sampleAt(gDirectLight).rgb + sampleAt(gIndirectLight).rgb;
        rgb = mix(pow(diffuse.rgb, inverseGamma), pow(diffuse.rgb * light, inverseGamma), diffuse.a) +
            sampleAt(gReflection).rgb + sampleAt(gRefraction).rgb + sampleAt(gTransparent).rgb;
    } else {
        rgb = pow(diffuse.rgb, inverseGamma);
    }
    SV_TARGET = vec4(rgb, 1.0);
}
