// Reads of per-frame lists whose indices come from the lists themselves. The CPU driver runs
// shaders inside the process, so an index past the bound buffer would read outside it: every
// index is clamped to the last element, and an empty buffer reads as zero.
#ifndef BOUNDED_FETCH_GLSL
#define BOUNDED_FETCH_GLSL

#extension GL_EXT_samplerless_texture_functions : require

int fetchInt(itextureBuffer source, uint index) {
    int size = textureSize(source);
    return size > 0 ? texelFetch(source, int(min(index, uint(size - 1)))).r : 0;
}

uint fetchUint(utextureBuffer source, uint index) {
    int size = textureSize(source);
    return size > 0 ? texelFetch(source, int(min(index, uint(size - 1)))).r : 0u;
}

float fetchFloat(textureBuffer source, uint index) {
    int size = textureSize(source);
    return size > 0 ? texelFetch(source, int(min(index, uint(size - 1)))).r : 0.0;
}

// The index of an element of a runtime array of `length` elements, clamped to the last one.
uint clampIndex(uint index, int length) {
    return min(index, uint(max(length, 1) - 1));
}

#endif
