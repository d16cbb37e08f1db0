// Test kit: raster draws on a real device. One draw's records (RenderParams, RDPParams, tiles,
// textures, the texture-memory image, the frame's and framebuffer's parameters) become the four
// descriptor sets of the raster pipelines and three vertex buffers; the draw goes into a colour
// and depth target cleared beforehand, whose pixels come back as RGBA8 words (red in the low
// byte), resolved when multisampled.
#pragma once

#include "rhi/render_interface.h"
#include "shaders/shader_interfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vesmer {

class ShaderLibrary;

struct RasterVertex {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // target pixels (clip space for rectangles)
    float uv[2] = {};
    float color[4] = {};
};

// An RGBA8 texture of gTextures, texels as RGBA8 words.
struct RasterDrawTexture {
    uint32_t width = 1;
    uint32_t height = 1;
    std::vector<uint32_t> texels;
};

struct RasterDraw {
    ShaderDescription key; // also the ubershader's RenderParams
    uint32_t instanceIndex = 0; // where the draw's RDPParams and RenderParams sit
    RDPParams rdp;
    std::vector<RDPTile> rdpTiles;
    std::vector<GPUTile> gpuTiles;
    uint32_t highlightColor = 0;
    FrameParams frame;
    float resolutionScale = 1.0f;
    float halfPixelOffset[2] = {};
    std::vector<RasterVertex> vertices; // triangles
    std::vector<RasterDrawTexture> textures;
    std::vector<uint8_t> tmem; // the 4096-byte texture-memory image; empty: zeros
    uint32_t clearColor = 0;   // the target before the draw
    float clearDepth = 1.0f;
    float backgroundDepth = 1.0f; // every sample of the target's depth copy
};

// Two triangles covering the pixels [left, right) x [top, bottom) at depth z, each corner with
// its own colour (top left, top right, bottom left, bottom right) and texture coordinate.
void addRasterQuad(RasterDraw &draw, float left, float top, float right, float bottom, float z,
    const float (&colors)[4][4], const float (&uvs)[4][2]);
// The same quad in one colour, texture coordinates from (0, 0) at the top left to (s, t).
void addRasterQuad(RasterDraw &draw, float left, float top, float right, float bottom, float z,
    const float (&color)[4], float s = 0.0f, float t = 0.0f);

// RGBA8 word from bytes.
constexpr uint32_t rgba8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

class RasterDrawKit {
public:
    RasterDrawKit(RenderDevice *device, RenderCommandQueue *queue, const ShaderLibrary *library, uint32_t width,
        uint32_t height, uint32_t sampleCount);

    // The target's pixels after `draw` with `pipeline` (made on `layout`, the raster layout);
    // empty, with a test failure, when something could not be made. Without `withDepth` the
    // framebuffer holds the colour image alone, for the pipelines made without depth.
    std::vector<uint32_t> render(const RasterDraw &draw, const RenderPipeline *pipeline,
        const RenderPipelineLayout *layout, bool withDepth = true);
    // One frame of several draws in order, draw i with pipelines[i], into one target: what the
    // target and its depth copy start as comes from the first draw. Draw i's RDPParams and
    // RenderParams sit at 8 i plus its instanceIndex (below 8), its tiles after the earlier
    // draws', its textures after theirs, and its texture-memory image is image i of set 2.
    std::vector<uint32_t> renderFrame(const std::vector<const RasterDraw *> &draws,
        const std::vector<const RenderPipeline *> &pipelines, const RenderPipelineLayout *layout,
        bool withDepth = true);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    const RenderMultisampling &multisampling() const { return m_multisampling; }

private:
    RenderDevice *m_device;
    RenderCommandQueue *m_queue;
    const ShaderLibrary *m_library;
    uint32_t m_width;
    uint32_t m_height;
    RenderMultisampling m_multisampling;
};

} // namespace Vesmer
