/*
 * Creates textures on the default heap and the render-target or depth views used to draw into
 * them. A texture either allocates its own resource in the constructor, or starts empty and takes
 * swap-chain buffers through adoptSwapChainBuffer and dropSwapChainBuffer. Both paths go through
 * the view builders, which reserve descriptor slots from heaps reached through the device and
 * record them in the target fields. releaseTargetViews returns the slots by reading those same
 * fields, so they must always describe what is currently held.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_encodings.h"

#include <cstdio>

namespace Vesmer {

D3D12Texture::D3D12Texture(D3D12Device *device, D3D12Pool *pool, const RenderTextureDesc &desc)
    : RenderTexture(desc), device(device), pool(pool) {
    const D3D12TextureValues values = d3d12TextureValues(desc);
    D3D12_RESOURCE_DESC resourceDesc = {};
    resourceDesc.Dimension = static_cast<D3D12_RESOURCE_DIMENSION>(values.dimension);
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    resourceDesc.DepthOrArraySize = desc.depth;
    resourceDesc.MipLevels = desc.mipLevels;
    resourceDesc.Format = static_cast<DXGI_FORMAT>(values.format);
    // The second value is the sample quality, fixed at level 0.
    resourceDesc.SampleDesc = {values.sampleCount, 0};
    resourceDesc.Layout = static_cast<D3D12_TEXTURE_LAYOUT>(values.layout);
    resourceDesc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(values.resourceFlags);

    D3D12_CLEAR_VALUE clearValue = {};
    if (desc.optimizedClearValue != nullptr) {
        const RenderClearValue &clear = *desc.optimizedClearValue;
        clearValue.Format = static_cast<DXGI_FORMAT>(D3D12Codes::format(clear.format));
        // Colour and depth share storage in D3D12_CLEAR_VALUE, so only the member that matches the
        // format may be written; stencil stays 0 from the initialiser.
        if (RenderFormatIsDepth(clear.format)) {
            clearValue.DepthStencil.Depth = clear.depth;
        } else {
            clearValue.Color[0] = clear.color.r;
            clearValue.Color[1] = clear.color.g;
            clearValue.Color[2] = clear.color.b;
            clearValue.Color[3] = clear.color.a;
        }
    }

    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    // The clear value goes in only when the description has one, because D3D12 rejects a clear
    // value on a resource that is neither a render target nor a depth target.
    const HRESULT result = device->d3d->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &resourceDesc,
        D3D12_RESOURCE_STATE_COMMON, desc.optimizedClearValue != nullptr ? &clearValue : nullptr,
        IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateResource", result);
        return;
    }
    // A target without its views could never be drawn to: the texture is not handed out.
    if ((desc.flags & RenderTextureFlag::RENDER_TARGET) != 0) {
        // Colour is tested first, so a description with both target flags gets a render-target
        // view only.
        m_valid = createRenderTargetView();
    } else if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0) {
        m_valid = createDepthStencilViews();
    } else {
        m_valid = true;
    }
}

// Makes an empty shell for a swap-chain image: no resource and no pool until adoptSwapChainBuffer
// supplies a buffer.
D3D12Texture::D3D12Texture(D3D12Device *device, const RenderTextureDesc &desc)
    : RenderTexture(desc), device(device), pool(nullptr) {}

bool D3D12Texture::adoptSwapChainBuffer(D3D12Ref<ID3D12Resource> resource, uint32_t width, uint32_t height) {
    // Frees the previous descriptor slot first; the new view's slot would otherwise overwrite the
    // record of the old one.
    dropSwapChainBuffer();
    d3d = std::move(resource);
    setExtent(width, height);
    // Buffers come back from the swap chain in the common state, which presenting takes.
    resourceStates = 0;
    setLayout(RenderTextureLayout::PRESENT);
    // The null test comes first, so an empty reference yields false without taking a descriptor
    // slot.
    m_valid = d3d && createRenderTargetView();
    return m_valid;
}

// Gives up both the slot and the buffer reference. DXGI can resize a swap chain only once
// references to its buffers are gone, so this has to run before a resize.
void D3D12Texture::dropSwapChainBuffer() {
    releaseTargetViews();
    d3d.reset();
    m_valid = false;
}

D3D12Texture::~D3D12Texture() {
    releaseTargetViews();
}

// Reserves `count` consecutive slots and records them for releaseTargetViews. The fields change
// only on success, and they are overwritten without freeing, so nothing may be held on entry.
bool D3D12Texture::takeTargetSlots(uint32_t count, bool depth) {
    D3D12DescriptorHeapAllocator &heap = depth ? *device->depthTargetHeapAllocator : *device->colorTargetHeapAllocator;
    const uint32_t slot = heap.allocateOrReport(count);
    if (slot == D3D12SlotAllocator::NoSlot) {
        return false;
    }
    targetAllocatorOffset = slot;
    targetEntryCount = count;
    targetHeapDepth = depth;
    return true;
}

bool D3D12Texture::createRenderTargetView() {
    if (!takeTargetSlots(1, false)) {
        return false;
    }
    const uint32_t slot = targetAllocatorOffset;
    D3D12DescriptorHeapAllocator &heap = *device->colorTargetHeapAllocator;

    const D3D12TargetViewValues values = d3d12RenderTargetView(getDesc());
    D3D12_RENDER_TARGET_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(values.format);
    view.ViewDimension = static_cast<D3D12_RTV_DIMENSION>(values.dimension);
    if (view.ViewDimension == D3D12_RTV_DIMENSION_TEXTURE3D) {
        view.Texture3D.WSize = 1; // the first depth slice of level 0
    }
    device->d3d->CreateRenderTargetView(d3d.get(), &view, heap.hostCpuHandleAt(slot));
    return true;
}

bool D3D12Texture::createDepthStencilViews() {
    // Takes two neighbouring slots from one allocation: the first holds the writable view, the
    // next one the read-only view.
    if (!takeTargetSlots(2, true)) {
        return false;
    }
    const uint32_t slot = targetAllocatorOffset;
    D3D12DescriptorHeapAllocator &heap = *device->depthTargetHeapAllocator;

    const D3D12TargetViewValues values = d3d12DepthStencilView(getDesc());
    D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = static_cast<DXGI_FORMAT>(values.format);
    view.ViewDimension = static_cast<D3D12_DSV_DIMENSION>(values.dimension);
    view.Flags = D3D12_DSV_FLAG_NONE;
    device->d3d->CreateDepthStencilView(d3d.get(), &view, heap.hostCpuHandleAt(slot));
    // The second view is for framebuffers that only read depth.
    view.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH;
    device->d3d->CreateDepthStencilView(d3d.get(), &view, heap.hostCpuHandleAt(slot + 1));
    return true;
}

void D3D12Texture::releaseTargetViews() {
    if (targetEntryCount == 0) {
        return;
    }
    D3D12DescriptorHeapAllocator &heap =
        targetHeapDepth ? *device->depthTargetHeapAllocator : *device->colorTargetHeapAllocator;
    heap.free(targetAllocatorOffset, targetEntryCount);
    // A zero count means nothing is held, which lets the destructor run after dropSwapChainBuffer
    // without freeing the same slots twice.
    targetEntryCount = 0;
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc &desc) {
    return std::make_unique<D3D12TextureView>(this, desc);
}

// Needs a resource: on a swap-chain texture, call it only between adopting and dropping a buffer.
void D3D12Texture::setName(const std::string &name) {
    d3d->SetName(d3d12Utf16(name).c_str());
}

// Translates the format and channel mapping once, up front; a D32_FLOAT description is stored as
// R32_FLOAT so that shaders can read it.
D3D12TextureView::D3D12TextureView(const D3D12Texture *texture, const RenderTextureViewDesc &desc)
    : format(d3d12ViewFormat(desc.format)), texture(texture), dimension(desc.dimension), mipLevels(desc.mipLevels),
      mipSlice(desc.mipSlice), shader4ComponentMapping(d3d12ComponentMapping(desc.componentMapping)) {}

} // namespace Vesmer
