#include "d3d12_test_kit.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::StderrCapture;

D3D12Buffer &asD3D12(RenderBuffer &buffer) {
    return static_cast<D3D12Buffer &>(buffer);
}

D3D12Texture &asD3D12(RenderTexture &texture) {
    return static_cast<D3D12Texture &>(texture);
}

TEST(D3D12Resources, BytesSurviveUploadToDefaultToReadback) {
    ASSERT_NE(device(), nullptr);
    constexpr uint64_t Size = 64 * 1024;
    std::unique_ptr<RenderBuffer> upload = device()->createBuffer(RenderBufferDesc::UploadBuffer(Size));
    std::unique_ptr<RenderBuffer> gpu = device()->createBuffer(RenderBufferDesc::DefaultBuffer(Size));
    std::unique_ptr<RenderBuffer> readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(Size));
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_TRUE(upload && gpu && readback && queue);
    EXPECT_EQ(asD3D12(*upload).resourceStates, 0xAC3u);
    EXPECT_EQ(asD3D12(*gpu).resourceStates, 0u);
    EXPECT_EQ(asD3D12(*readback).resourceStates, 0x400u);

    std::vector<uint8_t> pattern(Size);
    for (size_t i = 0; i < Size; i++) {
        pattern[i] = uint8_t(i * 7 + (i >> 8));
    }
    void *mapped = upload->map(0, nullptr);
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, pattern.data(), Size);
    upload->unmap(0, nullptr);

    D3D12Test::submitAndWait(*device(), *queue, [&](RenderCommandList &list) {
        const RenderBufferBarrier toWrite[] = {{gpu.get(), RenderBufferAccess::WRITE}};
        list.barriers(RenderBarrierStage::COPY, toWrite, 1, nullptr, 0);
        list.copyBufferRegion(gpu.get(), upload.get(), Size);
        const RenderBufferBarrier toRead[] = {{gpu.get(), RenderBufferAccess::READ}};
        list.barriers(RenderBarrierStage::COPY, toRead, 1, nullptr, 0);
        list.copyBufferRegion(readback.get(), gpu.get(), Size);
    });
    EXPECT_EQ(asD3D12(*gpu).resourceStates, 0x800u);

    const RenderRange whole = {0, Size};
    const auto *bytes = static_cast<const uint8_t *>(readback->map(0, &whole));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), bytes));
    const RenderRange nothingWritten = {0, 0};
    readback->unmap(0, &nothingWritten);
}

TEST(D3D12Resources, TexturesAndViewsOfEveryShape) {
    ASSERT_NE(device(), nullptr);
    using D = RenderTextureDimension;
    struct Row {
        const char *name;
        RenderTextureDesc desc;
        D3D12_RESOURCE_DIMENSION dimension;
        D3D12_RESOURCE_FLAGS flags;
        DXGI_FORMAT viewFormat;
    };
    RenderTextureDesc volume = RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::R16G16B16A16_FLOAT);
    volume.dimension = D::TEXTURE_3D;
    volume.depth = 8;
    RenderMultisampling fourSamples;
    fourSamples.sampleCount = 4;
    const RenderClearValue black = RenderClearValue::Color({0, 0, 0, 1}, RenderFormat::B8G8R8A8_UNORM);
    const RenderClearValue farthest = RenderClearValue::Depth(1.0f, RenderFormat::D32_FLOAT);
    const Row rows[] = {
        {"2D with levels", RenderTextureDesc::Texture2D(256, 128, 9, RenderFormat::R8G8B8A8_UNORM),
            D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_RESOURCE_FLAG_NONE, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"3D", volume, D3D12_RESOURCE_DIMENSION_TEXTURE3D, D3D12_RESOURCE_FLAG_NONE, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {"BC1", RenderTextureDesc::Texture2D(64, 64, 3, RenderFormat::BC1_UNORM), D3D12_RESOURCE_DIMENSION_TEXTURE2D,
            D3D12_RESOURCE_FLAG_NONE, DXGI_FORMAT_BC1_UNORM},
        {"4 samples", RenderTextureDesc::ColorTarget(64, 64, RenderFormat::B8G8R8A8_UNORM, fourSamples, &black),
            D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"D32", RenderTextureDesc::DepthTarget(64, 64, RenderFormat::D32_FLOAT, {}, &farthest),
            D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, DXGI_FORMAT_R32_FLOAT},
        {"read-write", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R32_UINT,
                           RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS),
            D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, DXGI_FORMAT_R32_UINT},
    };
    const RenderDescriptorRange range = {RenderDescriptorRangeType::TEXTURE, 2, 0};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet({&range, 1});
    ASSERT_NE(set, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StderrCapture capture;
        std::unique_ptr<RenderTexture> texture = device()->createTexture(row.desc);
        ASSERT_NE(texture, nullptr);
        const D3D12_RESOURCE_DESC native = d3d12ResourceDesc(asD3D12(*texture).d3d.get());
        EXPECT_EQ(native.Dimension, row.dimension);
        EXPECT_EQ(native.Width, row.desc.width);
        EXPECT_EQ(native.Height, row.desc.height);
        EXPECT_EQ(native.DepthOrArraySize, row.desc.depth);
        EXPECT_EQ(native.MipLevels, row.desc.mipLevels);
        EXPECT_EQ(native.SampleDesc.Count, row.desc.multisampling.sampleCount);
        EXPECT_EQ(native.Flags, row.flags);
        EXPECT_EQ(asD3D12(*texture).resourceStates, 0u);
        EXPECT_EQ(texture->getLayout(), RenderTextureLayout::UNKNOWN);

        RenderTextureViewDesc viewDesc;
        viewDesc.format = row.desc.format;
        viewDesc.dimension = row.desc.dimension;
        viewDesc.mipLevels = row.desc.mipLevels;
        std::unique_ptr<RenderTextureView> view = texture->createTextureView(viewDesc);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(static_cast<D3D12TextureView &>(*view).format, uint32_t(row.viewFormat));
        texture->setName(std::string("texture ") + row.name);
        set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ, view.get());
        set->setTexture(1, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
        static_cast<D3D12DescriptorSet &>(*set).flush();
        EXPECT_EQ(capture.take(), "");
    }
}

TEST(D3D12Resources, TargetsTakeTheirSlotsAndGiveThemBack) {
    ASSERT_NE(device(), nullptr);
    D3D12DescriptorHeapAllocator &rtv = *device()->colorTargetHeapAllocator;
    D3D12DescriptorHeapAllocator &dsv = *device()->depthTargetHeapAllocator;
    struct Row {
        const char *name;
        RenderTextureFlags flags;
        RenderFormat format;
        uint32_t rtvTaken;
        uint32_t dsvTaken;
    };
    const Row rows[] = {
        {"render target", RenderTextureFlag::RENDER_TARGET, RenderFormat::R8G8B8A8_UNORM, 1, 0},
        {"depth target", RenderTextureFlag::DEPTH_TARGET, RenderFormat::D32_FLOAT, 0, 2},
        {"both: only the render-target view", RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::DEPTH_TARGET,
            RenderFormat::R32_TYPELESS, 1, 0},
        {"sampled only", RenderTextureFlag::NONE, RenderFormat::R8G8B8A8_UNORM, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t rtvFree = rtv.getFreeCount();
        const uint32_t dsvFree = dsv.getFreeCount();
        {
            std::unique_ptr<RenderTexture> texture =
                device()->createTexture(RenderTextureDesc::Texture2D(32, 32, 1, row.format, row.flags));
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(rtv.getFreeCount(), rtvFree - row.rtvTaken);
            EXPECT_EQ(dsv.getFreeCount(), dsvFree - row.dsvTaken);
            EXPECT_EQ(asD3D12(*texture).targetEntryCount, row.rtvTaken + row.dsvTaken);
            EXPECT_EQ(asD3D12(*texture).targetHeapDepth, row.dsvTaken > 0);
        }
        EXPECT_EQ(rtv.getFreeCount(), rtvFree);
        EXPECT_EQ(dsv.getFreeCount(), dsvFree);
    }
}

TEST(D3D12Resources, TargetWithoutRoomForItsViewsIsNone) {
    ASSERT_NE(device(), nullptr);
    struct Row {
        const char *name;
        D3D12DescriptorHeapAllocator *heap;
        RenderTextureDesc desc;
        uint32_t leftFree; // fewer than the target needs
    };
    const Row rows[] = {
        {"render target", device()->colorTargetHeapAllocator.get(),
            RenderTextureDesc::ColorTarget(16, 16, RenderFormat::R8G8B8A8_UNORM), 0},
        {"depth target", device()->depthTargetHeapAllocator.get(),
            RenderTextureDesc::DepthTarget(16, 16, RenderFormat::D32_FLOAT), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.heap->getFreeCount(), row.heap->getSize());
        const uint32_t taken = row.heap->getSize() - row.leftFree;
        const uint32_t offset = row.heap->allocate(taken);
        ASSERT_NE(offset, D3D12SlotAllocator::NoSlot);
        {
            StderrCapture capture;
            EXPECT_EQ(device()->createTexture(row.desc), nullptr);
            EXPECT_EQ(capture.take(), "Allocator was unable to find free space for the set.\n");
        }
        row.heap->free(offset, taken);
        EXPECT_EQ(row.heap->getFreeCount(), row.heap->getSize());
        EXPECT_NE(device()->createTexture(row.desc), nullptr);
    }
}

TEST(D3D12Resources, TargetsMadeOnFourThreadsLeaveEverySlotFree) {
    ASSERT_NE(device(), nullptr);
    constexpr int Threads = 4;
    constexpr int PerThread = 50;
    D3D12DescriptorHeapAllocator &rtv = *device()->colorTargetHeapAllocator;
    const uint32_t freeBefore = rtv.getFreeCount();
    std::vector<std::vector<std::unique_ptr<RenderTexture>>> made(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < PerThread; i++) {
                made[t].push_back(device()->createTexture(
                    RenderTextureDesc::ColorTarget(16 + i % 5, 16, RenderFormat::R8G8B8A8_UNORM)));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    std::set<uint32_t> slots;
    for (const auto &textures : made) {
        for (const auto &texture : textures) {
            ASSERT_NE(texture, nullptr);
            slots.insert(static_cast<D3D12Texture &>(*texture).targetAllocatorOffset);
        }
    }
    EXPECT_EQ(slots.size(), size_t(Threads * PerThread)) << "two targets share a view slot";
    EXPECT_EQ(rtv.getFreeCount(), freeBefore - Threads * PerThread);

    // Destroyed on the threads too, interleaved.
    threads.clear();
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&made, t] { made[t].clear(); });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(rtv.getFreeCount(), 16384u);
}

TEST(D3D12Resources, PoolsPlaceBuffersAndMayRefuseTextures) {
    ASSERT_NE(device(), nullptr);
    RenderPoolDesc uploadDesc;
    uploadDesc.heapType = RenderHeapType::UPLOAD;
    uploadDesc.allowOnlyBuffers = true;
    uploadDesc.useLinearAlgorithm = true;
    uploadDesc.maxBlockCount = 1;
    std::unique_ptr<RenderPool> uploads = device()->createPool(uploadDesc);
    ASSERT_NE(uploads, nullptr);

    // The pool decides the heap: its buffers can be mapped and start readable.
    std::unique_ptr<RenderBuffer> buffer = uploads->createBuffer(RenderBufferDesc::DefaultBuffer(4096));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(asD3D12(*buffer).resourceStates, 0xAC3u);
    EXPECT_EQ(asD3D12(*buffer).pool, uploads.get());
    void *mapped = buffer->map(0, nullptr);
    EXPECT_NE(mapped, nullptr);
    buffer->unmap(0, nullptr);
    {
        StderrCapture capture;
        EXPECT_EQ(uploads->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8_UNORM)), nullptr);
        EXPECT_EQ(capture.take(), "createTexture refused: the pool holds buffers only.\n");
    }

    std::unique_ptr<RenderPool> textures = device()->createPool({});
    ASSERT_NE(textures, nullptr);
    std::unique_ptr<RenderTexture> texture =
        textures->createTexture(RenderTextureDesc::ColorTarget(16, 16, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(asD3D12(*texture).pool, textures.get());
}

TEST(D3D12Resources, RefusedCreationsAnswerNoneWithTheNativeReason) {
    ASSERT_NE(device(), nullptr);
    struct Row {
        const char *name;
        RenderTextureDesc desc;
    };
    const Row rows[] = {
        {"no format", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::UNKNOWN)},
        {"a code past the formats", RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat(80))},
        {"blocks cut in half", RenderTextureDesc::Texture2D(6, 6, 1, RenderFormat::BC1_UNORM)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StderrCapture capture;
        EXPECT_EQ(device()->createTexture(row.desc), nullptr);
        EXPECT_EQ(capture.take(), "CreateResource failed with error code 0x80070057.\n");
    }
}

} // namespace
} // namespace Vesmer
