/*
 * Draws quads through given pipelines into an offscreen target and returns the pixels, so that a
 * test can check shader output. addRasterQuad fills a RasterDraw with triangles; renderFrame joins
 * the records of several draws into shared arrays, uploads them, fills four descriptor sets,
 * records one command list and reads the target back. Per-draw indices and offsets lead each draw
 * to its own part of the shared arrays. Every resource is made anew for each call, and a failure
 * returns an empty vector.
 */
#include "support/raster_draw_kit.h"

#include "shaders/descriptor_sets.h"
#include "support/gpu_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Vesmer {

namespace {

template <typename T>
std::unique_ptr<RenderBuffer> structuredBuffer(RenderDevice *device, const std::vector<T> &records) {
    // Never empty: a descriptor needs a buffer behind it.
    const std::vector<T> atLeastOne = records.empty() ? std::vector<T>(1) : records;
    // For an empty vector this uploads one value-initialised record, so the size is sizeof(T) and
    // not zero.
    return uploadBuffer(device, atLeastOne.data(), atLeastOne.size() * sizeof(T), RenderBufferFlag::STORAGE);
}

template <typename T>
std::unique_ptr<RenderBuffer> constantBuffer(RenderDevice *device, const T &record) {
    // The bytes go up as they lie in memory, so T must have the layout the shader declares.
    return uploadBuffer(device, &record, sizeof(T), RenderBufferFlag::CONSTANT);
}

} // namespace

// `colors` and `uvs` follow the order of `corners`: top left, top right, bottom left, bottom
// right. `z` is shared by all four corners, and repeated calls add further quads to the same draw.
void addRasterQuad(RasterDraw &draw, float left, float top, float right, float bottom, float z,
    const float (&colors)[4][4], const float (&uvs)[4][2]) {
    const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    RasterVertex vertices[4];
    for (int i = 0; i < 4; i++) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].position[2] = z;
        vertices[i].position[3] = 1.0f;
        memcpy(vertices[i].uv, uvs[i], sizeof(vertices[i].uv));
        memcpy(vertices[i].color, colors[i], sizeof(vertices[i].color));
    }
    // Two triangles sharing the edge from top right to bottom left. Both wind the same way, so
    // culling keeps or drops the quad as a whole. The draw is not indexed, so corners 1 and 2 are
    // stored twice and a quad takes six vertices.
    for (int i : {0, 1, 2, 2, 1, 3}) {
        draw.vertices.push_back(vertices[i]);
    }
}

void addRasterQuad(RasterDraw &draw, float left, float top, float right, float bottom, float z,
    const float (&color)[4], float s, float t) {
    float colors[4][4];
    for (auto &corner : colors) {
        memcpy(corner, color, sizeof(corner));
    }
    // Texture coordinates run from (0, 0) at the top left to (s, t) at the bottom right; with s =
    // 32 and t = 16 the top right corner gets (32, 0).
    const float uvs[4][2] = {{0.0f, 0.0f}, {s, 0.0f}, {0.0f, t}, {s, t}};
    addRasterQuad(draw, left, top, right, bottom, z, colors, uvs);
}

// The device, queue and library are kept as plain pointers and must outlive the kit. Pipelines
// passed to it later must be built for the same sample count as the targets made from it.
RasterDrawKit::RasterDrawKit(RenderDevice *device, RenderCommandQueue *queue, const ShaderLibrary *library,
    uint32_t width, uint32_t height, uint32_t sampleCount)
    : m_device(device), m_queue(queue), m_library(library), m_width(width), m_height(height) {
    m_multisampling.sampleCount = sampleCount;
}

std::vector<uint32_t> RasterDrawKit::render(const RasterDraw &draw, const RenderPipeline *pipeline,
    const RenderPipelineLayout *layout, bool withDepth) {
    return renderFrame({&draw}, {pipeline}, layout, withDepth);
}

std::vector<uint32_t> RasterDrawKit::renderFrame(const std::vector<const RasterDraw *> &draws,
    const std::vector<const RenderPipeline *> &pipelines, const RenderPipelineLayout *layout, bool withDepth) {
    // Draws and pipelines are paired by position, so the lists must have equal length. Checking
    // here also keeps draws.front() below from being called on an empty list. ADD_FAILURE does not
    // stop the test, so callers still have to cope with an empty result.
    const bool drawable = !draws.empty() && draws.size() == pipelines.size() &&
        std::all_of(draws.begin(), draws.end(), [](const RasterDraw *d) { return d != nullptr && !d->vertices.empty(); }) &&
        std::all_of(pipelines.begin(), pipelines.end(), [](const RenderPipeline *p) { return p != nullptr; });
    if (!drawable || layout == nullptr) {
        ADD_FAILURE() << "no pipeline, layout or vertices";
        return {};
    }
    RenderDevice *device = m_device;
    const bool multisampled = m_multisampling.sampleCount > 1;
    // Whatever exists once per frame comes from the first draw: frame parameters, resolution
    // scale, background depth, clear colour and clear depth. The same fields in later draws have
    // no effect.
    const RasterDraw &first = *draws.front();

    // Every draw's records, tiles, textures, texture-memory image and vertices, one after another.
    std::vector<RenderIndices> indices(draws.size());
    std::vector<RDPParams> rdpRecords;
    std::vector<ShaderDescription> keys;
    std::vector<RDPTile> rdpTileRecords;
    std::vector<GPUTile> gpuTileRecords;
    std::vector<RasterDrawTexture> sources;
    std::vector<uint8_t> tmemBytes;
    std::vector<float> positions, uvs, colors;
    std::vector<uint32_t> firstVertices;
    for (size_t i = 0; i < draws.size(); i++) {
        const RasterDraw &draw = *draws[i];
        RenderIndices &drawIndices = indices[i];
        // Each draw has eight instance slots, so draw.instanceIndex must be 0 to 7. With index 0
        // in the first draw and 3 in the second, the results are 0 and 8 + 3 = 11.
        drawIndices.instanceIndex = uint32_t(8 * i) + draw.instanceIndex;
        // Taken before this draw's tiles are appended, so it is the position of its first tile. No
        // separate start is kept for gpuTiles: the two arrays stay in step only while each draw
        // brings as many of one as of the other.
        drawIndices.rdpTileIndex = static_cast<uint32_t>(rdpTileRecords.size());
        drawIndices.rdpTileCount = static_cast<uint32_t>(draw.rdpTiles.size());
        drawIndices.highlightColor = draw.highlightColor;
        // resize fills only the new slots. In the example above the arrays grow from 1 to 12
        // entries, and slots 1 to 11 all hold the second draw's record. This works because
        // instance indices rise from draw to draw.
        rdpRecords.resize(drawIndices.instanceIndex + 1, draw.rdp);
        keys.resize(drawIndices.instanceIndex + 1, draw.key);
        rdpTileRecords.insert(rdpTileRecords.end(), draw.rdpTiles.begin(), draw.rdpTiles.end());
        const uint32_t textureBase = static_cast<uint32_t>(sources.size());
        for (GPUTile gpu : draw.gpuTiles) {
            // A texture-memory tile selects the image of its own draw in set 2, which has one per
            // draw. Other tiles select from set 1, where the textures of all draws follow each
            // other: if the first draw has two textures, index 1 in the second becomes 3. The loop
            // variable is a copy, so the caller's draw keeps its own numbering.
            gpu.textureIndex = (gpu.flags & GPUTile::TMEMImage) != 0 ? uint32_t(i) : gpu.textureIndex + textureBase;
            gpuTileRecords.push_back(gpu);
        }
        sources.insert(sources.end(), draw.textures.begin(), draw.textures.end());
        std::vector<uint8_t> tmem = draw.tmem;
        // Short images are padded with zeros and long ones cut, so that draw i's image starts at
        // exactly 4096 * i when it is uploaded below.
        tmem.resize(4096, 0);
        tmemBytes.insert(tmemBytes.end(), tmem.begin(), tmem.end());
        // Positions have four floats per vertex: after one quad there are 24, so the next draw
        // starts at vertex 6.
        firstVertices.push_back(static_cast<uint32_t>(positions.size() / 4));
        for (const RasterVertex &vertex : draw.vertices) {
            positions.insert(positions.end(), std::begin(vertex.position), std::end(vertex.position));
            uvs.insert(uvs.end(), std::begin(vertex.uv), std::end(vertex.uv));
            colors.insert(colors.end(), std::begin(vertex.color), std::end(vertex.color));
        }
    }

    // Set 0: the frame's parameters and the draws' records.
    std::unique_ptr<RenderBuffer> frameParams = constantBuffer(device, first.frame);
    std::unique_ptr<RenderBuffer> rdpParams = structuredBuffer(device, rdpRecords);
    std::unique_ptr<RenderBuffer> rdpTiles = structuredBuffer(device, rdpTileRecords);
    std::unique_ptr<RenderBuffer> gpuTiles = structuredBuffer(device, gpuTileRecords);
    std::unique_ptr<RenderBuffer> renderIndices = structuredBuffer(device, indices);
    std::unique_ptr<RenderBuffer> renderParams = structuredBuffer(device, keys);
    FramebufferRendererDescriptorSet set0(m_library, device->getCapabilities().raytracing, device);
    if (!set0.isCreated() || !frameParams || !rdpParams || !rdpTiles || !gpuTiles || !renderIndices ||
        !renderParams) {
        ADD_FAILURE() << "set 0 or its buffers could not be made";
        return {};
    }
    set0.get()->setBuffer(set0.FrParams, frameParams.get());
    // The strides split each buffer into elements, so each must be the size of the type that was
    // uploaded into it.
    const RenderBufferStructuredView rdpView = {sizeof(RDPParams), 0};
    const RenderBufferStructuredView rdpTileView = {sizeof(RDPTile), 0};
    const RenderBufferStructuredView gpuTileView = {sizeof(GPUTile), 0};
    const RenderBufferStructuredView indicesView = {sizeof(RenderIndices), 0};
    const RenderBufferStructuredView paramsView = {sizeof(ShaderDescription), 0};
    set0.get()->setBuffer(set0.instanceRDPParams, rdpParams.get(), 0, &rdpView);
    set0.get()->setBuffer(set0.RDPTiles, rdpTiles.get(), 0, &rdpTileView);
    set0.get()->setBuffer(set0.GPUTiles, gpuTiles.get(), 0, &gpuTileView);
    set0.get()->setBuffer(set0.instanceRenderIndices, renderIndices.get(), 0, &indicesView);
    set0.get()->setBuffer(set0.DynamicRenderParams, renderParams.get(), 0, &paramsView);

    // Set 1: the textures; set 2: the texture-memory images.
    std::vector<std::unique_ptr<RenderTexture>> textures;
    if (sources.empty()) {
        // With no textures at all, a single texel of zeros keeps set 1 from being empty.
        sources.push_back({1, 1, {0}});
    }
    for (const RasterDrawTexture &source : sources) {
        textures.push_back(uploadTexture(device, m_queue,
            RenderTextureDesc::Texture2D(source.width, source.height, 1, RenderFormat::R8G8B8A8_UNORM),
            source.texels.data()));
    }
    TextureArrayDescriptorSet set1(static_cast<uint32_t>(textures.size()), device);
    RenderTextureDesc tmemDesc = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
    // Changed after the helper filled in a 2D description: the image is one row of 4096 bytes,
    // read as a one-dimensional texture of unsigned integers.
    tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
    std::vector<std::unique_ptr<RenderTexture>> tmems;
    for (size_t i = 0; i < draws.size(); i++) {
        tmems.push_back(uploadTexture(device, m_queue, tmemDesc, tmemBytes.data() + 4096 * i));
    }
    TextureArrayDescriptorSet set2(static_cast<uint32_t>(tmems.size()), device);
    if (!set1.isCreated() || !set2.isCreated()) {
        ADD_FAILURE() << "the texture sets could not be made";
        return {};
    }
    for (uint32_t i = 0; i < textures.size(); i++) {
        if (!textures[i]) {
            return {};
        }
        set1.get()->setTexture(set1.textures + i, textures[i].get(), RenderTextureLayout::SHADER_READ);
    }
    for (uint32_t i = 0; i < tmems.size(); i++) {
        if (!tmems[i]) {
            ADD_FAILURE() << "no texture-memory image";
            return {};
        }
        set2.get()->setTexture(set2.textures + i, tmems[i].get(), RenderTextureLayout::SHADER_READ);
    }

    // Set 3: the framebuffer's parameters and the depth copy, filled by a clear.
    FramebufferParams framebufferParams;
    framebufferParams.resolution[0] = float(m_width);
    framebufferParams.resolution[1] = float(m_height);
    framebufferParams.resolutionScale[0] = first.resolutionScale;
    framebufferParams.resolutionScale[1] = first.resolutionScale;
    std::unique_ptr<RenderBuffer> fbParams = constantBuffer(device, framebufferParams);
    // A colour target in a float format, so that a plain clear can fill it with the depth value
    // and the shader can then read it as a texture. It has the sample count of the main target.
    std::unique_ptr<RenderTexture> background = device->createTexture(
        RenderTextureDesc::ColorTarget(m_width, m_height, RenderFormat::R32_FLOAT, m_multisampling));
    FramebufferDescriptorSet set3(device);
    if (!set3.isCreated() || !fbParams || !background) {
        ADD_FAILURE() << "set 3 could not be made";
        return {};
    }
    set3.get()->setBuffer(set3.FbParams, fbParams.get());
    // Names the layout the texture will have when the draws read it; the second barrier in the
    // command list brings it there.
    set3.get()->setTexture(set3.gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);

    // The vertex buffers: positions, texture coordinates, colours.
    std::unique_ptr<RenderBuffer> vertexBuffers[3] = {
        uploadBuffer(device, positions.data(), positions.size() * sizeof(float), RenderBufferFlag::VERTEX),
        uploadBuffer(device, uvs.data(), uvs.size() * sizeof(float), RenderBufferFlag::VERTEX),
        uploadBuffer(device, colors.data(), colors.size() * sizeof(float), RenderBufferFlag::VERTEX),
    };
    const RenderVertexBufferView views[3] = {
        {vertexBuffers[0].get(), uint32_t(positions.size() * sizeof(float))},
        {vertexBuffers[1].get(), uint32_t(uvs.size() * sizeof(float))},
        {vertexBuffers[2].get(), uint32_t(colors.size() * sizeof(float))},
    };
    // Slot and stride in bytes: 16 for the four floats of a position, 8 for the two of a texture
    // coordinate, 16 for the four of a colour.
    const RenderInputSlot slots[3] = {{0, 16}, {1, 8}, {2, 16}};

    // The target.
    std::unique_ptr<RenderTexture> color = device->createTexture(
        RenderTextureDesc::ColorTarget(m_width, m_height, RenderFormat::R8G8B8A8_UNORM, m_multisampling));
    std::unique_ptr<RenderTexture> depth = device->createTexture(
        RenderTextureDesc::DepthTarget(m_width, m_height, RenderFormat::D32_FLOAT, m_multisampling));
    // Multisampled pixels cannot be read back directly, so they are first resolved into this
    // single-sample texture.
    std::unique_ptr<RenderTexture> resolved = multisampled
        ? device->createTexture(RenderTextureDesc::ColorTarget(m_width, m_height, RenderFormat::R8G8B8A8_UNORM))
        : nullptr;
    if (!color || !depth || (multisampled && !resolved)) {
        ADD_FAILURE() << "no target";
        return {};
    }
    const RenderTexture *colorAttachments[] = {color.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colorAttachments;
    framebufferDesc.colorAttachmentsCount = 1;
    // Without depth the texture is still created and given its layout, but it is neither attached
    // nor cleared. The pipelines must fit the choice made here.
    framebufferDesc.depthAttachment = withDepth ? depth.get() : nullptr;
    std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
    const RenderTexture *backgroundAttachments[] = {background.get()};
    RenderFramebufferDesc backgroundDesc;
    backgroundDesc.colorAttachments = backgroundAttachments;
    backgroundDesc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> backgroundFramebuffer = device->createFramebuffer(backgroundDesc);
    if (!framebuffer || !backgroundFramebuffer) {
        ADD_FAILURE() << "no framebuffer";
        return {};
    }

    // Red is in the lowest byte and alpha in the highest: 0xFF000080 gives red 128 / 255, about
    // 0.5, no green or blue, and alpha 1.
    const auto unpack = [](uint32_t word) {
        return RenderColor{float(word & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f,
            float((word >> 16) & 0xFF) / 255.0f, float(word >> 24) / 255.0f};
    };
    // The wait matters as much as the submission: the list refers to buffers, textures and sets
    // that are destroyed when this function returns.
    submitAndWait(device, m_queue, [&](RenderCommandList *list) {
        const RenderTextureBarrier toClear[] = {{background.get(), RenderTextureLayout::COLOR_WRITE},
            {color.get(), RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toClear, 3);
        list->setFramebuffer(backgroundFramebuffer.get());
        // The clear must come before the barrier to SHADER_READ and so before any draw. Only the
        // first component counts, as the format has a single channel.
        list->clearColor(0, RenderColor{first.backgroundDepth, 0.0f, 0.0f, 0.0f});
        const RenderTextureBarrier toRead = {background.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);

        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, unpack(first.clearColor));
        if (withDepth) {
            list->clearDepth(true, first.clearDepth);
        }
        list->setGraphicsPipelineLayout(layout);
        // The second argument is the set number; `layout` must declare the four sets in this
        // order.
        list->setGraphicsDescriptorSet(set0.get(), 0);
        list->setGraphicsDescriptorSet(set1.get(), 1);
        list->setGraphicsDescriptorSet(set2.get(), 2);
        list->setGraphicsDescriptorSet(set3.get(), 3);
        // Bound once for all draws, as each finds its own vertices through the first-vertex
        // argument of drawInstanced.
        list->setVertexBuffers(0, views, 3, slots, 3);
        const RenderViewport viewport = {0.0f, 0.0f, float(m_width), float(m_height), 0.0f, 1.0f};
        const RenderRect scissor = {0, 0, int32_t(m_width), int32_t(m_height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        for (size_t i = 0; i < draws.size(); i++) {
            const RasterDraw &draw = *draws[i];
            list->setPipeline(pipelines[i]);
            RasterParams push;
            // The position in the renderIndices buffer. The four index, count and colour fields
            // below repeat what that entry holds, so they are copied from `indices` and not worked
            // out again. The half-pixel offset travels only here.
            push.renderIndex = uint32_t(i);
            push.halfPixelOffset[0] = draw.halfPixelOffset[0];
            push.halfPixelOffset[1] = draw.halfPixelOffset[1];
            push.instanceIndex = indices[i].instanceIndex;
            push.rdpTileIndex = indices[i].rdpTileIndex;
            push.rdpTileCount = indices[i].rdpTileCount;
            push.highlightColor = indices[i].highlightColor;
            list->setGraphicsPushConstants(0, &push);
            // The start instance is always 0; the shader gets its instance number from the push
            // constants.
            list->drawInstanced(static_cast<uint32_t>(draw.vertices.size()), 1, firstVertices[i], 0);
        }

        if (multisampled) {
            // Recorded after the last draw, when the samples are final; both textures need their
            // resolve layouts first.
            const RenderTextureBarrier toResolve[] = {{color.get(), RenderTextureLayout::RESOLVE_SOURCE},
                {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
            list->barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
            list->resolveTexture(resolved.get(), color.get());
        }
    });
    const std::vector<uint8_t> bytes = readTextureBytes(device, m_queue, multisampled ? resolved.get() : color.get());
    std::vector<uint32_t> pixels(bytes.size() / 4);
    // Four bytes make one pixel. On a little-endian machine red ends up in the lowest byte, the
    // same order as clearColor, so a test can compare an untouched pixel with the clear colour
    // directly.
    memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

} // namespace Vesmer
