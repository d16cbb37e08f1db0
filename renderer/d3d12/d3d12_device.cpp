/*
 * Picks a graphics adapter, creates a D3D12 device on it and serves as the factory for the
 * renderer's other D3D12 objects. Construction runs in a fixed order: chooseAdapter sets the
 * device and its capabilities, ray-tracing layouts follow if supported, and createHeaps builds the
 * shared descriptor heaps last. If no adapter fits or a heap fails, the object is left without a
 * device and its factory methods must not be used. Descriptor sets keep a pointer to the device
 * and use its heaps in their destructor, so they must be destroyed first.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_adapter_choice.h"
#include "d3d12/portable/d3d12_codes.h"

#include <cstdio>

namespace Vesmer {

namespace {

// These capacities are fixed for the life of the device: descriptor sets share the first two
// heaps, and a set that finds no free range in them is not valid.
constexpr uint32_t ViewHeapSlots = 65536;
constexpr uint32_t SamplerHeapSlots = 1024;
constexpr uint32_t ColorTargetHeapSlots = 16384;
constexpr uint32_t DepthTargetHeapSlots = 16384;
constexpr uint64_t MaxTextureSize = 16384;

// What the device needs to know of an adapter to choose it, asked of a device made on it.
void probeDevice(ID3D12Device *device, IDXGIAdapter1 *adapter, D3D12AdapterProbe &probe) {
    D3D12_FEATURE_DATA_SHADER_MODEL shaderModel = {};
    // The field is both question and answer: it goes in as the newest model asked about and comes
    // back lowered if the device supports less.
    shaderModel.HighestShaderModel = static_cast<D3D_SHADER_MODEL>(D3D12Codes::ShaderModel6_0);
    probe.shaderModelResult =
        static_cast<uint32_t>(device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModel, sizeof(shaderModel)));
    probe.highestShaderModel = static_cast<uint32_t>(shaderModel.HighestShaderModel);

    D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {};
    // The result code is kept beside the value, as a failed query leaves the structure zeroed and
    // a zero tier alone would not tell failure from lack of support.
    probe.options2Result =
        static_cast<uint32_t>(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
    probe.programmableSamplePositionsTier = static_cast<uint32_t>(options2.ProgrammableSamplePositionsTier);

    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5 = {};
    probe.options5Result =
        static_cast<uint32_t>(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)));
    probe.raytracingTier = static_cast<uint32_t>(options5.RaytracingTier);

    D3D12Ref<ID3D12Device5> device5;
    probe.device5 = SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(device5.put())));
    D3D12Ref<ID3D12Device7> device7;
    probe.device7 = SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(device7.put())));

    LARGE_INTEGER driverVersion = {};
    // DXGI reports the user-mode driver's version through this query when asked about IDXGIDevice.
    probe.driverVersionResult =
        static_cast<uint32_t>(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driverVersion));
    probe.driverVersion = static_cast<uint64_t>(driverVersion.QuadPart);
}

} // namespace

D3D12Device::D3D12Device(D3D12Interface *renderInterface) : renderInterface(renderInterface) {
    if (!chooseAdapter()) {
        fputs("Unable to create a D3D12 device with the required features.\n", stderr);
        return;
    }
    if (capabilities.raytracing) {
        // The ray-tracing entry points are declared on ID3D12Device5, so that interface is fetched
        // before the layouts are made.
        d3d->QueryInterface(IID_PPV_ARGS(d3d5.put()));
        createRaytracingLayouts();
    }
    if (!createHeaps()) {
        release();
    }
}

D3D12Device::~D3D12Device() = default;

// Walks the adapters in DXGI order, probing each usable one. Whenever the chooser accepts a probe,
// that candidate replaces the device, adapter and description kept so far, so after the loop these
// three belong to the last one accepted. The capabilities are then worked out from the chooser's
// own record of its choice.
bool D3D12Device::chooseAdapter() {
    D3D12AdapterChooser chooser;
    DXGI_ADAPTER_DESC1 chosenDesc = {};
    for (UINT index = 0;; index++) {
        D3D12Ref<IDXGIAdapter1> candidate;
        const HRESULT result = renderInterface->dxgiFactory->EnumAdapters1(index, candidate.put());
        if (result == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        // Other errors also end the walk, or a lasting failure would loop without end; adapters
        // seen before it remain candidates.
        if (FAILED(result)) {
            d3d12ReportFailure("EnumAdapters1", result);
            break;
        }
        DXGI_ADAPTER_DESC1 adapterDesc = {};
        if (FAILED(candidate->GetDesc1(&adapterDesc))) {
            continue;
        }
        D3D12AdapterProbe probe;
        probe.flags = adapterDesc.Flags;
        probe.vendorId = adapterDesc.VendorId;
        probe.dedicatedVideoMemory = adapterDesc.DedicatedVideoMemory;
        // Tested before the device is made, which spares the cost of creating one on an adapter
        // that its flags rule out.
        if (!d3d12AdapterFlagsUsable(probe.flags)) {
            continue;
        }
        // Feature level 11_0 through the first device interface: later ones are asked for
        // separately, as drivers that lack them still draw everything else.
        D3D12Ref<ID3D12Device> candidateDevice;
        probe.deviceCreated = SUCCEEDED(D3D12CreateDevice(candidate.get(),
            static_cast<D3D_FEATURE_LEVEL>(D3D12Codes::FeatureLevel11_0), IID_PPV_ARGS(candidateDevice.put())));
        if (probe.deviceCreated) {
            probeDevice(candidateDevice.get(), candidate.get(), probe);
        }
        // Probes whose device could not be created are offered too, with deviceCreated false;
        // judging them is left to the chooser.
        if (chooser.consider(probe)) {
            d3d = std::move(candidateDevice);
            adapter = std::move(candidate);
            chosenDesc = adapterDesc;
        }
    }
    if (!chooser.hasChoice()) {
        return false;
    }

    const D3D12AdapterFeatures features = d3d12AdapterFeatures(chooser.getChoice());
    shaderModel = features.shaderModel;
    capabilities.raytracing = features.raytracing;
    capabilities.raytracingStateUpdate = features.raytracingStateUpdate;
    capabilities.sampleLocations = features.sampleLocations;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    capabilities.maxTextureSize = MaxTextureSize;
    capabilities.preferHDR = renderPreferHDR(chosenDesc.DedicatedVideoMemory);

    description.name = d3d12Utf8(chosenDesc.Description);
    description.vendorId = chosenDesc.VendorId;
    description.dedicatedVideoMemory = chosenDesc.DedicatedVideoMemory;
    description.driverVersion = features.driverVersion;
    return true;
}

// All four heaps are tried even if an early one fails, and validity is checked at the end.
bool D3D12Device::createHeaps() {
    viewHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d.get(), ViewHeapSlots,
        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d.get(), SamplerHeapSlots,
        D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d.get(), ColorTargetHeapSlots,
        D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(d3d.get(), DepthTargetHeapSlots,
        D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    // Sets and targets could take no slots: such a device is of no use.
    return viewHeapAllocator->isValid() && samplerHeapAllocator->isValid() && colorTargetHeapAllocator->isValid() &&
        depthTargetHeapAllocator->isValid();
}

// Drops what was built on the device before the device itself, and the adapter last.
void D3D12Device::release() {
    rtDummyGlobalPipelineLayout.reset();
    rtDummyLocalPipelineLayout.reset();
    d3d5.reset();
    d3d.reset();
    adapter.reset();
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12DescriptorSet>(this, desc));
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc &desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return renderKeepValid(std::make_unique<D3D12CommandQueue>(this, type));
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12Buffer>(this, nullptr, desc));
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12Texture>(this, nullptr, desc));
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc &desc) {
    return std::make_unique<D3D12Pool>(this, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return renderKeepValid(std::make_unique<D3D12CommandFence>(this));
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return renderKeepValid(std::make_unique<D3D12CommandSemaphore>(this));
}

// Asks the device about each power of two from 1 to 64. Each sample count is its own bit in the
// result, so a format that supports 1, 4 and 8 samples gives 1 + 4 + 8 = 13. A format with no DXGI
// code gives NONE.
RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    const uint32_t dxgiFormat = D3D12Codes::format(format);
    if (dxgiFormat == D3D12Codes::FormatInvalid) {
        return RenderSampleCount::NONE;
    }
    RenderSampleCounts counts = RenderSampleCount::NONE;
    for (uint32_t bit = 0; bit <= 6; bit++) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = static_cast<DXGI_FORMAT>(dxgiFormat);
        levels.SampleCount = 1U << bit;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        // A successful query does not yet mean support: an unsupported count comes back with zero
        // quality levels.
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            counts |= 1U << bit;
        }
    }
    return counts;
}

} // namespace Vesmer
