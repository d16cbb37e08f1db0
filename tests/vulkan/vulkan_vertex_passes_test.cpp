// The vertex passes on the CPU driver: console vertices and per-frame lists written by the
// tests, transformed, lit and fogged positions, colours and texture coordinates read back.
#include "shader_pass_kit.h"

#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"

#include <cmath>
#include <string>

namespace Vesmer {
namespace {

// One console vertex as the display-list interpreter records it.
struct Vertex {
    int16_t pos[3] = {};
    int16_t vel[3] = {};
    float tc[2] = {};
    uint8_t col[4] = {}; // colour bytes, or the normal's signed bytes and alpha
    uint16_t viewProj = 0;
    uint16_t world = 0;
    uint16_t fog = 0; // record + 1, 0 none
    uint16_t light = 0;
    uint8_t lightCount = 0; // lights + ambient, 0 unlit
    uint16_t lookAt = 0;    // 1 + 4 * index (+ 2 for acos generation), 0 none
};

uint8_t normalByte(int value) {
    return uint8_t(int8_t(value));
}

struct Float4Value {
    float x, y, z, w;
};

class VertexPassTest : public ShaderPassTest {
protected:
    // A formatted view of `source` kept alive with the test.
    RenderBufferFormattedView *view(RenderBuffer *source, RenderFormat format) {
        views.push_back(source->createBufferFormattedView(format));
        EXPECT_NE(views.back(), nullptr);
        return views.back().get();
    }

    template <typename T>
    RenderBuffer *keep(const std::vector<T> &values) {
        std::vector<T> padded = values;
        // Every buffer holds at least 16 bytes.
        padded.resize(std::max<size_t>(padded.size(), (16 + sizeof(T) - 1) / sizeof(T)));
        buffers.push_back(buffer(padded));
        return buffers.back().get();
    }

    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    std::vector<std::unique_ptr<RenderBufferFormattedView>> views;
};

TEST_F(VertexPassTest, ProcessTransformsLightsFogsAndGeneratesCoordinates) {
    const float normal = 127 * 0.007874016f; // a full signed byte as a normal component
    std::vector<Vertex> vertices(7);
    // 0: identity transforms, no lighting: position shifted back by half the velocity
    // (current-frame weight 0.5), colour from its bytes.
    vertices[0].pos[0] = 10, vertices[0].pos[1] = 20, vertices[0].pos[2] = 30;
    vertices[0].vel[0] = 2, vertices[0].vel[1] = 4, vertices[0].vel[2] = 6;
    vertices[0].tc[0] = 1.5f, vertices[0].tc[1] = 2.5f;
    vertices[0].col[0] = 10, vertices[0].col[1] = 20, vertices[0].col[2] = 30, vertices[0].col[3] = 40;
    // 1: one directional light along +z on a +z normal, plus ambient; the second viewport.
    vertices[1].col[2] = normalByte(127), vertices[1].col[3] = 200;
    vertices[1].light = 0, vertices[1].lightCount = 2;
    vertices[1].viewProj = 1;
    vertices[1].pos[0] = 1, vertices[1].pos[1] = 2, vertices[1].pos[2] = 3;
    // 2: a point light 100 units up the y axis with kc 1 and kl 64: 1 / 0.7578125 wraps past 1.
    vertices[2].col[1] = normalByte(127);
    vertices[2].light = 2, vertices[2].lightCount = 2;
    // 3: fog from clip z 5: (5 * 10 + 20) / 255.
    vertices[3].pos[2] = 5;
    vertices[3].fog = 1;
    // 4 and 5: texture generation on an x normal, linear and by the arc cosine.
    vertices[4].col[0] = normalByte(127), vertices[4].lookAt = 1;
    vertices[4].tc[0] = 65536.0f, vertices[4].tc[1] = 32768.0f;
    vertices[5] = vertices[4];
    vertices[5].lookAt = 3;
    // 6: a world index past the list reads the last transform (a translation by 100 in x).
    vertices[6].pos[0] = 1;
    vertices[6].world = 999;

    std::vector<int16_t> pos, vel;
    std::vector<float> tc;
    std::vector<uint8_t> col, lightCounts;
    std::vector<uint16_t> viewProj, world, fog, light, lookAt;
    for (const Vertex &v : vertices) {
        pos.insert(pos.end(), v.pos, v.pos + 3);
        vel.insert(vel.end(), v.vel, v.vel + 3);
        tc.insert(tc.end(), v.tc, v.tc + 2);
        col.insert(col.end(), v.col, v.col + 4);
        viewProj.push_back(v.viewProj);
        world.push_back(v.world);
        fog.push_back(v.fog);
        light.push_back(v.light);
        lightCounts.push_back(v.lightCount);
        lookAt.push_back(v.lookAt);
    }
    const std::vector<RSPViewport> viewports = {{{1, 1, 1}, {0, 0, 0}}, {{2, 3, 4}, {5, 6, 7}}};
    const std::vector<RSPFog> fogs = {{10.0f, 20.0f}};
    const std::vector<RSPLight> lights = {
        {{0, 0, 1}, {0.5f, 0.25f, 0.125f}, {}, 0, 0, 0},
        {{}, {0.1f, 0.2f, 0.3f}, {}, 0, 0, 0},
        {{0, 100, 0}, {1.0f, 0.5f, 0.25f}, {}, 1, 64, 0},
        {{}, {0.0f, 0.0f, 0.0f}, {}, 0, 0, 0},
    };
    const std::vector<RSPLookAt> lookAts = {{{1, 0, 0}, {0, 1, 0}}};
    const std::vector<Matrix4> viewProjs = {Matrix4::identity(), Matrix4::identity()};
    const std::vector<Matrix4> worlds = {Matrix4::identity(), translationMatrix({100, 0, 0})};

    RSPProcessDescriptorSet set(device());
    ASSERT_TRUE(set.isCreated());
    RenderDescriptorSet *s = set.get();
    RenderBuffer *colours = keep(col);
    const std::pair<uint32_t, std::pair<RenderBuffer *, RenderFormat>> formatted[] = {
        {set.srcPos, {keep(pos), RenderFormat::R16_SINT}},
        {set.srcVel, {keep(vel), RenderFormat::R16_SINT}},
        {set.srcTc, {keep(tc), RenderFormat::R32_FLOAT}},
        {set.srcCol, {colours, RenderFormat::R8_UINT}},
        {set.srcNorm, {colours, RenderFormat::R8_SINT}}, // the same bytes, signed
        {set.srcViewProjIndices, {keep(viewProj), RenderFormat::R16_UINT}},
        {set.srcWorldIndices, {keep(world), RenderFormat::R16_UINT}},
        {set.srcFogIndices, {keep(fog), RenderFormat::R16_UINT}},
        {set.srcLightIndices, {keep(light), RenderFormat::R16_UINT}},
        {set.srcLightCounts, {keep(lightCounts), RenderFormat::R8_UINT}},
        {set.srcLookAtIndices, {keep(lookAt), RenderFormat::R16_UINT}},
    };
    for (const auto &[index, source] : formatted) {
        s->setBuffer(index, source.first, 0, nullptr, view(source.first, source.second));
    }
    const RenderBufferStructuredView viewportStride = {24, 0}, fogStride = {8, 0}, lightStride = {48, 0},
                                     lookAtStride = {24, 0}, matrixStride = {64, 0};
    s->setBuffer(set.rspViewportVector, keep(viewports), 0, &viewportStride);
    s->setBuffer(set.rspFogVector, keep(fogs), 0, &fogStride);
    s->setBuffer(set.rspLightVector, keep(lights), 0, &lightStride);
    s->setBuffer(set.rspLookAtVector, keep(lookAts), 0, &lookAtStride);
    s->setBuffer(set.viewProjTransforms, keep(viewProjs), 0, &matrixStride);
    s->setBuffer(set.worldTransforms, keep(worlds), 0, &matrixStride);
    std::unique_ptr<RenderBuffer> dstPos = buffer(nullptr, vertices.size() * 16);
    std::unique_ptr<RenderBuffer> dstTc = buffer(nullptr, vertices.size() * 8);
    std::unique_ptr<RenderBuffer> dstCol = buffer(nullptr, vertices.size() * 16);
    const RenderBufferStructuredView float4 = {16, 0}, float2 = {8, 0};
    s->setBuffer(set.dstPos, dstPos.get(), 0, &float4);
    s->setBuffer(set.dstTc, dstTc.get(), 0, &float2);
    s->setBuffer(set.dstCol, dstCol.get(), 0, &float4);

    const RSPProcessCB cb = {0, uint32_t(vertices.size()), 0.25f, 0.5f};
    dispatch(library()->rspProcess, {s}, &cb, 1);
    const std::vector<Float4Value> positions = read<Float4Value>(dstPos.get());
    const std::vector<float> coordinates = read<float>(dstTc.get());
    const std::vector<Float4Value> colors = read<Float4Value>(dstCol.get());

    // 0: identity: (9, 18, 27) with y flipped by the viewport convention; colour bytes / 255.
    EXPECT_EQ(positions[0].x, 9.0f);
    EXPECT_EQ(positions[0].y, -18.0f);
    EXPECT_EQ(positions[0].z, 27.0f);
    EXPECT_EQ(positions[0].w, 1.0f);
    EXPECT_EQ(coordinates[0], 1.5f);
    EXPECT_EQ(coordinates[1], 2.5f);
    EXPECT_EQ(colors[0].x, 10.0f / 255.0f);
    EXPECT_EQ(colors[0].y, 20.0f / 255.0f);
    EXPECT_EQ(colors[0].z, 30.0f / 255.0f);
    EXPECT_EQ(colors[0].w, 40.0f / 255.0f);

    // 1: ambient plus the light's colour times n.z, capped at 1; screen through viewport 1.
    EXPECT_EQ(positions[1].x, 1.0f * 2 + 5);
    EXPECT_EQ(positions[1].y, -2.0f * 3 + 6);
    EXPECT_EQ(positions[1].z, 3.0f * 4 + 7);
    EXPECT_NEAR(colors[1].x, 0.1f + 0.5f * normal, 1e-6f);
    EXPECT_NEAR(colors[1].y, 0.2f + 0.25f * normal, 1e-6f);
    EXPECT_NEAR(colors[1].z, 0.3f + 0.125f * normal, 1e-6f);
    EXPECT_EQ(colors[1].w, 200.0f / 255.0f);

    // 2: intensity clamp(4 * n.y) = 1; attenuation (1 / 0.7578125) modulo 1.00000095.
    const double inverse = 1.0 / (0.0625 * 1 + 0.5 + 64 * 100.0 / 32768.0);
    const double attenuation = std::fmod(inverse, 1.0000009536743164);
    EXPECT_LT(attenuation, 0.33) << "the attenuation wraps";
    EXPECT_NEAR(colors[2].x, attenuation * 1.0, 1e-5);
    EXPECT_NEAR(colors[2].y, attenuation * 0.5, 1e-5);
    EXPECT_NEAR(colors[2].z, attenuation * 0.25, 1e-5);

    // 3: fog alpha; the colour stays the vertex's own.
    EXPECT_NEAR(colors[3].w, 70.0f / 255.0f, 1e-6f);
    EXPECT_EQ(colors[3].x, 0.0f);

    // 4: linear generation (d + 1) * 512 scaled by tc / 65536: d = (1, 0) gives (1024, 256).
    EXPECT_NEAR(coordinates[8], 1024.0f, 1e-3f);
    EXPECT_NEAR(coordinates[9], 256.0f, 1e-3f);
    // 5: acos(-d) * 325.949: (pi, pi / 2) times it, the second halved by its scale.
    EXPECT_NEAR(coordinates[10], 3.14159265f * 325.949f, 1e-2f);
    EXPECT_NEAR(coordinates[11], 1.57079633f * 325.949f * 0.5f, 1e-2f);

    // 6: the out-of-range world index reads the translation.
    EXPECT_EQ(positions[6].x, 101.0f);
}

TEST_F(VertexPassTest, ModifyWritesDepthForOddKeysAndPositionForEvenOnes) {
    std::vector<Float4Value> screen(3, Float4Value{1.0f, 2.0f, 3.0f, 4.0f});
    std::unique_ptr<RenderBuffer> screenPos = buffer(screen);
    // Vertex 1's depth, vertex 2's position (-4 and 8 quarter pixels), and a vertex past the
    // buffer that is skipped.
    const std::vector<uint32_t> entries = {2 * 1 + 1, 0x00018000, 2 * 2, 0xFFFC0008, 2 * 100, 0x00040004};
    RenderBuffer *modify = keep(entries);
    RSPModifyDescriptorSet set(device());
    ASSERT_TRUE(set.isCreated());
    set.get()->setBuffer(set.srcModifyPos, modify, 0, nullptr, view(modify, RenderFormat::R32_UINT));
    const RenderBufferStructuredView float4 = {16, 0};
    set.get()->setBuffer(set.screenPos, screenPos.get(), 0, &float4);
    const RSPModifyCB cb = {3};
    dispatch(library()->rspModify, {set.get()}, &cb, 1);
    const std::vector<Float4Value> result = read<Float4Value>(screenPos.get());
    const Float4Value expected[3] = {{1, 2, 3, 4}, {1, 2, 1.5f, 4}, {-1.0f, 2.0f, 3, 4}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result[i].x, expected[i].x);
        EXPECT_EQ(result[i].y, expected[i].y);
        EXPECT_EQ(result[i].z, expected[i].z);
        EXPECT_EQ(result[i].w, expected[i].w);
    }
}

TEST_F(VertexPassTest, VertexTestZCullsWhenTheBackgroundIsAtLeastAsNear) {
    // Background depth 0.5 everywhere but (1, 1), which is 0.75.
    std::vector<float> depth(16, 0.5f);
    depth[1 * 4 + 1] = 0.75f;
    std::unique_ptr<RenderTexture> background =
        texture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R32_FLOAT), depth.data());
    // Vertices at (2, 1) depth 0.5 (equal), at (1, 1) depth 0.5 (background farther) and at
    // (3, 3) depth 0.9 (background nearer).
    const std::vector<Float4Value> screen = {{2, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {3, 3, 0.9f, 1}};
    RenderBuffer *screenPos = keep(screen);
    RenderBuffer *source = keep(std::vector<uint32_t>{10, 11, 12});
    std::unique_ptr<RenderBuffer> destination = buffer(std::vector<uint32_t>(9, 0xEEEEEEEE));
    std::unique_ptr<RenderBuffer> params = buffer(nullptr, 32, RenderBufferFlag::CONSTANT);

    RSPVertexTestZDescriptorSet set(device());
    FramebufferDescriptorSet framebufferSet(device());
    ASSERT_TRUE(set.isCreated() && framebufferSet.isCreated());
    const RenderBufferStructuredView float4 = {16, 0}, word = {4, 0};
    set.get()->setBuffer(set.screenPos, screenPos, 0, &float4);
    set.get()->setBuffer(set.srcFaceIndices, source, 0, &word);
    set.get()->setBuffer(set.dstFaceIndices, destination.get(), 0, &word);
    framebufferSet.get()->setBuffer(framebufferSet.FbParams, params.get());
    framebufferSet.get()->setTexture(framebufferSet.gBackgroundDepth, background.get(), RenderTextureLayout::SHADER_READ);
    for (uint32_t vertex = 0; vertex < 3; vertex++) {
        const RSPVertexTestZCB cb = {{1.0f, 1.0f}, vertex, 0, vertex * 3, 3};
        dispatch(library()->rspVertexTestZ, {set.get(), framebufferSet.get()}, &cb, 1);
    }
    EXPECT_EQ(read<uint32_t>(destination.get()), (std::vector<uint32_t>{0, 0, 0, 10, 11, 12, 2, 2, 2}));
}

TEST_F(VertexPassTest, WorldPositionsNormalsAndMotion) {
    const std::vector<int16_t> pos = {1, 2, 3, 4, 5, 6};
    const std::vector<int16_t> vel = {1, 1, 1, 0, 0, 0};
    // Normal bytes as signed values; the second vertex has none.
    const std::vector<int8_t> norm = {0, 0, 5, 0, 0, 0, 0, 0};
    const std::vector<uint16_t> indices = {0, 0};
    const std::vector<Matrix4> worldMats = {translationMatrix({10, 0, 0})};
    const std::vector<Matrix4> inverseTransposes = {Matrix4::identity()};
    const std::vector<Matrix4> previous = {translationMatrix({9, 0, 0})};
    RSPWorldDescriptorSet set(device());
    ASSERT_TRUE(set.isCreated());
    RenderDescriptorSet *s = set.get();
    RenderBuffer *posBuffer = keep(pos);
    RenderBuffer *velBuffer = keep(vel);
    RenderBuffer *normBuffer = keep(norm);
    RenderBuffer *indexBuffer = keep(indices);
    s->setBuffer(set.srcPos, posBuffer, 0, nullptr, view(posBuffer, RenderFormat::R16_SINT));
    s->setBuffer(set.srcVel, velBuffer, 0, nullptr, view(velBuffer, RenderFormat::R16_SINT));
    s->setBuffer(set.srcNorm, normBuffer, 0, nullptr, view(normBuffer, RenderFormat::R8_SINT));
    s->setBuffer(set.srcIndices, indexBuffer, 0, nullptr, view(indexBuffer, RenderFormat::R16_UINT));
    const RenderBufferStructuredView matrix = {64, 0}, float4 = {16, 0};
    s->setBuffer(set.worldMats, keep(worldMats), 0, &matrix);
    s->setBuffer(set.invTWorldMats, keep(inverseTransposes), 0, &matrix);
    s->setBuffer(set.prevWorldMats, keep(previous), 0, &matrix);
    std::unique_ptr<RenderBuffer> dstPos = buffer(nullptr, 32);
    std::unique_ptr<RenderBuffer> dstNorm = buffer(nullptr, 32);
    std::unique_ptr<RenderBuffer> dstVel = buffer(nullptr, 32);
    s->setBuffer(set.dstPos, dstPos.get(), 0, &float4);
    s->setBuffer(set.dstNorm, dstNorm.get(), 0, &float4);
    s->setBuffer(set.dstVel, dstVel.get(), 0, &float4);
    const RSPWorldCB cb = {0, 2, 0.0f, 0.5f};
    dispatch(library()->rspWorld, {s}, &cb, 1);

    const std::vector<Float4Value> positions = read<Float4Value>(dstPos.get());
    const std::vector<Float4Value> normals = read<Float4Value>(dstNorm.get());
    const std::vector<Float4Value> motion = read<Float4Value>(dstVel.get());
    // Current: (1, 2, 3) - 0.5 * (1, 1, 1) moved by 10 in x; previous: (1, 2, 3) - (1, 1, 1)
    // moved by 9.
    EXPECT_EQ((std::vector<float>{positions[0].x, positions[0].y, positions[0].z, positions[0].w}),
        (std::vector<float>{10.5f, 1.5f, 2.5f, 1.0f}));
    EXPECT_EQ((std::vector<float>{motion[0].x, motion[0].y, motion[0].z, motion[0].w}),
        (std::vector<float>{1.5f, 0.5f, 0.5f, 0.0f}));
    EXPECT_EQ((std::vector<float>{normals[0].x, normals[0].y, normals[0].z, normals[0].w}),
        (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ((std::vector<float>{normals[1].x, normals[1].y, normals[1].z, normals[1].w}),
        (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(positions[1].x, 14.0f);
}

} // namespace
} // namespace Vesmer
