/*
 * Compares what the device reports about itself with answers obtained independently from DXGI and
 * D3D12. The adapter is chosen again by the same rule, feature queries are repeated on the native
 * device, and claimed sample counts are tested by creating textures. The descriptor heaps are
 * checked for size, visibility and being entirely free, and one oversized heap shows how an
 * allocator behaves when creation fails. The tests share one device, so descriptors still held by
 * one would upset the counts seen by another.
 */
#include "d3d12_test_kit.h"

#include <functional>
#include <string>
#include <vector>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::StderrCapture;

// The adapter the device should have chosen, found with DXGI directly: the hardware adapter
// with the most dedicated memory (the first of equals) that makes a device at 11_0.
bool expectedAdapter(DXGI_ADAPTER_DESC1 &chosen, D3D12Ref<IDXGIAdapter1> &chosenAdapter) {
    D3D12Ref<IDXGIFactory4> factory;
    if (FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.put())))) {
        return false;
    }
    bool found = false;
    D3D12Ref<IDXGIAdapter1> adapter;
    for (UINT i = 0; factory->EnumAdapters1(i, adapter.put()) != DXGI_ERROR_NOT_FOUND; i++) {
        DXGI_ADAPTER_DESC1 desc;
        adapter->GetDesc1(&desc);
        // With a null output pointer D3D12CreateDevice only tests whether a device could be made.
        // It then returns S_FALSE, which FAILED does not treat as an error, so no device has to be
        // released.
        if ((desc.Flags & (DXGI_ADAPTER_FLAG_REMOTE | DXGI_ADAPTER_FLAG_SOFTWARE)) != 0 ||
            FAILED(D3D12CreateDevice(adapter.get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr))) {
            continue;
        }
        // The strict comparison keeps the first of several adapters with equal memory. `found`
        // comes first because `chosen` holds no candidate until then.
        if (!found || desc.DedicatedVideoMemory > chosen.DedicatedVideoMemory) {
            chosen = desc;
            chosenAdapter = std::move(adapter);
            found = true;
        }
    }
    return found;
}

TEST(D3D12Device, DescriptionAndCapabilitiesMatchDXGIAndTheDevicesAnswers) {
    ASSERT_NE(device(), nullptr);
    D3D12Device &d = *device();
    EXPECT_EQ(D3D12Test::renderInterface()->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);

    DXGI_ADAPTER_DESC1 adapterDesc = {};
    D3D12Ref<IDXGIAdapter1> adapter;
    ASSERT_TRUE(expectedAdapter(adapterDesc, adapter));
    const RenderDeviceDescription &description = d.getDescription();
    std::string name;
    // The name is narrowed one character at a time, which is right only for ASCII. The assertion
    // stops the test before any other character could be cut short.
    for (const wchar_t *c = adapterDesc.Description; *c != 0; c++) {
        ASSERT_LT(*c, 0x80) << "the adapter name is plain ASCII under Wine";
        name += static_cast<char>(*c);
    }
    EXPECT_EQ(description.name, name);
    EXPECT_EQ(description.vendorId, adapterDesc.VendorId);
    EXPECT_EQ(description.dedicatedVideoMemory, adapterDesc.DedicatedVideoMemory);
    LARGE_INTEGER driverVersion = {};
    // When the adapter gives no version, the description must report 0.
    const bool hasVersion = SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driverVersion));
    EXPECT_EQ(description.driverVersion, hasVersion ? uint64_t(driverVersion.QuadPart) : 0);

    // The capabilities, against the device's own answers.
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
    const bool hasOptions5 =
        SUCCEEDED(d.d3d->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
    D3D12Ref<ID3D12Device5> device5;
    D3D12Ref<ID3D12Device7> device7;
    const bool hasDevice5 = SUCCEEDED(d.d3d->QueryInterface(IID_PPV_ARGS(device5.put())));
    const bool hasDevice7 = SUCCEEDED(d.d3d->QueryInterface(IID_PPV_ARGS(device7.put())));
    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
    const bool hasOptions2 =
        SUCCEEDED(d.d3d->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    // This field is input and output: the caller names the highest model it knows, and the answer
    // does not exceed it. With 6.0 asked, success gives at most 0x60, and a failed query is
    // expected to give 0x60 too.
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModel = {D3D_SHADER_MODEL_6_0};
    const HRESULT modelResult =
        d.d3d->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModel, sizeof(shaderModel));

    const RenderDeviceCapabilities &capabilities = d.getCapabilities();
    // A capability needs both the reported tier and the interface that offers its calls:
    // ID3D12Device5 with tier 1.0 for ray tracing, ID3D12Device7 with tier 1.1 for state updates.
    EXPECT_EQ(capabilities.raytracing,
        hasOptions5 && hasDevice5 && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0);
    EXPECT_EQ(capabilities.raytracingStateUpdate,
        hasOptions5 && hasDevice7 && options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_1);
    EXPECT_EQ(capabilities.sampleLocations,
        hasOptions2 && options2.ProgrammableSamplePositionsTier > D3D12_PROGRAMMABLE_SAMPLE_POSITIONS_TIER_NOT_SUPPORTED);
    EXPECT_EQ(d.shaderModel, SUCCEEDED(modelResult) ? uint32_t(shaderModel.HighestShaderModel) : 0x60u);
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
    EXPECT_TRUE(capabilities.presentWait);
    EXPECT_FALSE(capabilities.displayTiming);
    EXPECT_EQ(capabilities.maxTextureSize, 16384u);
    // 0x20000000 bytes are 512 MiB; an adapter with exactly that much does not prefer HDR.
    EXPECT_EQ(capabilities.preferHDR, adapterDesc.DedicatedVideoMemory > 0x20000000);
}

// The claim and the attempt must agree in both directions: a format that reports four samples must
// yield a texture, and one that does not must fail. No format is required to be on either side,
// only that at least one succeeds.
TEST(D3D12Device, SampleCountBitTwoExactlyWhenAFourSampleTargetIsMade) {
    ASSERT_NE(device(), nullptr);
    struct Row {
        RenderFormat format;
        bool depth;
    };
    const Row rows[] = {
        {RenderFormat::B8G8R8A8_UNORM, false},
        {RenderFormat::R8G8B8A8_UNORM, false},
        {RenderFormat::R16G16B16A16_FLOAT, false},
        {RenderFormat::R32G32B32_FLOAT, false},
        {RenderFormat::D32_FLOAT, true},
        {RenderFormat::D16_UNORM, true},
    };
    int fourSampleFormats = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(uint32_t(row.format));
        const RenderSampleCounts counts = device()->getSampleCountsSupported(row.format);
        RenderMultisampling multisampling;
        multisampling.sampleCount = 4;
        const RenderTextureDesc desc = row.depth ? RenderTextureDesc::DepthTarget(64, 64, row.format, multisampling)
                                                 : RenderTextureDesc::ColorTarget(64, 64, row.format, multisampling);
        // A failed creation may be the right outcome for a row, so its messages are held back and
        // shown only if the comparison fails.
        StderrCapture capture;
        const std::unique_ptr<RenderTexture> texture = device()->createTexture(desc);
        const std::string errors = capture.take();
        EXPECT_EQ((counts & RenderSampleCount::COUNT_4) != 0, texture != nullptr) << errors;
        fourSampleFormats += texture != nullptr ? 1 : 0;
    }
    // Otherwise the rows would only show that nothing multisamples.
    EXPECT_GT(fourSampleFormats, 0);
    EXPECT_NE(device()->getSampleCountsSupported(RenderFormat::B8G8R8A8_UNORM) & RenderSampleCount::COUNT_1, 0u);
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat(74)), 0u);
}

// A full free count holds only while no set, texture view or target occupies a slot. Tests that
// run earlier in the same program must therefore have released theirs.
TEST(D3D12Device, HeapsAreMadeWhole) {
    ASSERT_NE(device(), nullptr);
    struct Row {
        const char *name;
        const D3D12DescriptorHeapAllocator *heap;
        uint32_t slots;
        bool shaderVisible;
    };
    const Row rows[] = {
        {"views", device()->viewHeapAllocator.get(), 65536, true},
        {"samplers", device()->samplerHeapAllocator.get(), 1024, true},
        {"render targets", device()->colorTargetHeapAllocator.get(), 16384, false},
        {"depth targets", device()->depthTargetHeapAllocator.get(), 16384, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.heap, nullptr);
        EXPECT_TRUE(row.heap->isValid());
        EXPECT_EQ(row.heap->getSize(), row.slots);
        EXPECT_EQ(row.heap->getFreeCount(), row.slots);
        // D3D12 allows shader-visible heaps for views and samplers only, so the two target heaps
        // must have none.
        EXPECT_EQ(row.heap->getShaderVisibleHeap() != nullptr, row.shaderVisible);
    }
}

TEST(D3D12Device, HeapThatCannotBeMadeHandsOutNothing) {
    ASSERT_NE(device(), nullptr);
    // More descriptors than memory holds.
    StderrCapture capture;
    // A separate allocator on the shared device, so the failure leaves the device's own heaps
    // alone.
    D3D12DescriptorHeapAllocator heap(device()->d3d.get(), 0xFFFFFFF0, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    const std::string line = capture.take();
    // rfind with position 0 tests for a prefix. The error code after it is left open.
    EXPECT_EQ(line.rfind("CreateDescriptorHeap failed with error code 0x", 0), 0u) << line;
    EXPECT_FALSE(heap.isValid());
    EXPECT_EQ(heap.getFreeCount(), 0u);
    // A failed allocator must refuse even one slot through its normal return value, so callers
    // need no separate validity check.
    EXPECT_EQ(heap.allocate(1), D3D12SlotAllocator::NoSlot);
}

} // namespace
} // namespace Vesmer
