/*
 * Writes resource views and samplers into slots that each set owns in the device's shared view and
 * sampler heaps. A setter locates the slot for a descriptor index, turns away what it cannot
 * describe, then asks writeHandle for the CPU-side slot, which also marks it dirty. Shaders see
 * none of this until flush copies the dirty slots to the shader-visible heap, so flush must run
 * after the writes and before the GPU reads the tables. The slots are taken in the constructor and
 * given back in the destructor.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_encodings.h"

#include <cstdio>

namespace Vesmer {

namespace {

// A count of zero succeeds without touching the heap or the allocation, so a set with views but no
// samplers is still valid. The allocation is filled in only once the heap has granted a range,
// which lets freeSlots tell owned slots from none by the count alone.
bool allocateSlots(D3D12DescriptorHeapAllocator &heap, uint32_t count, D3D12DescriptorAllocation &allocation) {
    if (count == 0) {
        return true;
    }
    const uint32_t offset = heap.allocateOrReport(count);
    if (offset == D3D12SlotAllocator::NoSlot) {
        return false;
    }
    allocation.offset = offset;
    allocation.count = count;
    return true;
}

// Clearing the count makes a second call do nothing, so a range cannot be returned twice.
void freeSlots(D3D12DescriptorHeapAllocator &heap, D3D12DescriptorAllocation &allocation) {
    if (allocation.count > 0) {
        heap.free(allocation.offset, allocation.count);
        allocation.count = 0;
    }
}

// Copies from the CPU-side heap to the same slots of the shader-visible one, as D3D12 wants the
// source of a descriptor copy in a heap that is not shader visible. The dirty range is cleared
// afterwards, so a flush without new writes copies nothing.
void copyDirty(ID3D12Device *device, D3D12DescriptorHeapAllocator &heap, D3D12DescriptorAllocation &allocation) {
    if (allocation.dirty.count == 0) {
        return;
    }
    // Dirty slots count from the start of the set: with an offset of 100 and a dirty range of 3
    // from 2, heap slots 102 to 104 are copied.
    const uint32_t first = allocation.offset + allocation.dirty.start;
    device->CopyDescriptorsSimple(allocation.dirty.count, heap.cpuHandleAt(first), heap.hostCpuHandleAt(first),
        heap.getType());
    allocation.dirty.clear();
}

} // namespace

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device *device, const RenderDescriptorSetDesc &desc)
    : device(device), layout(desc) {
    // A set without room for its views does not try for its samplers.
    m_valid = allocateSlots(*device->viewHeapAllocator, layout.getViewSlotCount(), viewAllocation) &&
        allocateSlots(*device->samplerHeapAllocator, layout.getSamplerSlotCount(), samplerAllocation);
}

// Also runs for a set whose samplers found no room, returning the view slots it did get. GPU work
// that reads the set's tables must be finished by then, since the slots can go to another set.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    freeSlots(*device->viewHeapAllocator, viewAllocation);
    freeSlots(*device->samplerHeapAllocator, samplerAllocation);
}

// Marking happens together with handing out the handle, so callers ask for it once they are sure
// to write; otherwise flush would copy a slot with no new descriptor. slot.slot counts from the
// start of the set, so the allocation's offset is added to reach the heap slot.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorSet::writeHandle(const D3D12DescriptorSlot &slot) {
    if (slot.heap == D3D12DescriptorHeapKind::SAMPLER) {
        samplerAllocation.dirty.mark(slot.slot);
        return device->samplerHeapAllocator->hostCpuHandleAt(samplerAllocation.offset + slot.slot);
    }
    viewAllocation.dirty.mark(slot.slot);
    return device->viewHeapAllocator->hostCpuHandleAt(viewAllocation.offset + slot.slot);
}

void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
    const RenderBufferStructuredView *bufferStructuredView, const RenderBufferFormattedView *bufferFormattedView) {
    using Type = RenderDescriptorRangeType;
    D3D12DescriptorSlot slot;
    // A null buffer leaves the slot's earlier descriptor in place rather than writing a null one.
    if (!layout.locate(descriptorIndex, D3D12DescriptorWrite::BUFFER, slot, "setBuffer") || buffer == nullptr) {
        return;
    }
    const bool formatted = slot.type == Type::FORMATTED_BUFFER || slot.type == Type::READ_WRITE_FORMATTED_BUFFER;
    const bool structured =
        slot.type == Type::STRUCTURED_BUFFER || slot.type == Type::READ_WRITE_STRUCTURED_BUFFER;
    if (formatted && bufferFormattedView == nullptr) {
        fprintf(stderr, "setBuffer refused descriptor index %u: its range needs a formatted view.\n",
            descriptorIndex);
        return;
    }
    // A stride of 0 would leave the element count undefined.
    if (structured && (bufferStructuredView == nullptr || bufferStructuredView->structureByteStride == 0)) {
        fprintf(stderr, "setBuffer refused descriptor index %u: its range needs a structured view with a stride.\n",
            descriptorIndex);
        return;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = writeHandle(slot);

    ID3D12Resource *resource = static_cast<const D3D12Buffer *>(buffer)->d3d.get();
    // A size of 0 stands for the whole buffer.
    const uint64_t size = bufferSize != 0 ? bufferSize : buffer->getDesc().size;
    const bool readWrite = slot.type == Type::READ_WRITE_FORMATTED_BUFFER ||
        slot.type == Type::READ_WRITE_STRUCTURED_BUFFER || slot.type == Type::READ_WRITE_BYTE_ADDRESS_BUFFER;

    if (slot.type == Type::CONSTANT_BUFFER) {
        D3D12_CONSTANT_BUFFER_VIEW_DESC view = {};
        view.BufferLocation = resource->GetGPUVirtualAddress();
        // D3D12 takes constant buffer views in multiples of 256 bytes, hence the conversion of the
        // plain byte size.
        view.SizeInBytes = d3d12ConstantBufferSize(size);
        device->d3d->CreateConstantBufferView(&view, handle);
        return;
    }

    // Formatted, structured and byte-address views differ in format, count, stride and flag.
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT64 firstElement = 0;
    UINT elementCount = 0;
    UINT stride = 0;
    bool raw = false;
    if (formatted) {
        const RenderFormat renderFormat = static_cast<const D3D12BufferFormattedView *>(bufferFormattedView)->format;
        format = static_cast<DXGI_FORMAT>(D3D12Codes::format(renderFormat));
        elementCount = d3d12ElementCount(size, RenderFormatSize(renderFormat));
    } else if (structured) {
        // A structured view keeps DXGI_FORMAT_UNKNOWN and describes its elements by stride
        // instead. Its firstElement is counted in such strides, so 2 with a stride of 16 begins 32
        // bytes in.
        stride = bufferStructuredView->structureByteStride;
        firstElement = bufferStructuredView->firstElement;
        elementCount = d3d12ElementCount(size, stride);
    } else {
        // D3D12 requires the raw flag to go with R32_TYPELESS, so a byte-address view is counted
        // in words of 4 bytes and keeps a stride of 0.
        format = DXGI_FORMAT_R32_TYPELESS;
        elementCount = d3d12ElementCount(size, 4);
        raw = true;
    }
    if (readWrite) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        view.Buffer.FirstElement = firstElement;
        view.Buffer.NumElements = elementCount;
        view.Buffer.StructureByteStride = stride;
        view.Buffer.Flags = raw ? D3D12_BUFFER_UAV_FLAG_RAW : D3D12_BUFFER_UAV_FLAG_NONE;
        device->d3d->CreateUnorderedAccessView(resource, nullptr, &view, handle);
    } else {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        view.Buffer.FirstElement = firstElement;
        view.Buffer.NumElements = elementCount;
        view.Buffer.StructureByteStride = stride;
        view.Buffer.Flags = raw ? D3D12_BUFFER_SRV_FLAG_RAW : D3D12_BUFFER_SRV_FLAG_NONE;
        device->d3d->CreateShaderResourceView(resource, &view, handle);
    }
}

// The texture layout argument goes unused. The view, where given, decides format, dimension and
// mip range, while the sample count is taken from the texture itself.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout,
    const RenderTextureView *textureView) {
    D3D12DescriptorSlot slot;
    if (!layout.locate(descriptorIndex, D3D12DescriptorWrite::TEXTURE, slot, "setTexture") || texture == nullptr) {
        return;
    }
    const auto *d3dTexture = static_cast<const D3D12Texture *>(texture);
    const RenderTextureDesc &textureDesc = texture->getDesc();
    const auto *view = static_cast<const D3D12TextureView *>(textureView);
    // Without a view: the texture's own format (depth read as float) and all its levels.
    const DXGI_FORMAT format =
        static_cast<DXGI_FORMAT>(view != nullptr ? view->format : d3d12ViewFormat(textureDesc.format));
    const RenderTextureDimension dimension = view != nullptr ? view->dimension : textureDesc.dimension;
    const UINT mipSlice = view != nullptr ? view->mipSlice : 0;
    const UINT mipLevels = view != nullptr ? view->mipLevels : textureDesc.mipLevels;
    // Checked before writeHandle so that a refused view leaves the slot unmarked and its old
    // descriptor untouched. A read-write slot needs more: its dimension must also exist as an
    // unordered access dimension.
    if (dimension == RenderTextureDimension::UNKNOWN ||
        (slot.type == RenderDescriptorRangeType::READ_WRITE_TEXTURE &&
            d3d12UnorderedAccessDimension(dimension) == D3D12Codes::UavDimensionUnknown)) {
        fprintf(stderr, "setTexture refused descriptor index %u: the view has no dimension.\n", descriptorIndex);
        return;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = writeHandle(slot);

    if (slot.type == RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
        uav.Format = format;
        uav.ViewDimension = static_cast<D3D12_UAV_DIMENSION>(d3d12UnorderedAccessDimension(dimension));
        switch (dimension) {
        case RenderTextureDimension::TEXTURE_1D:
            uav.Texture1D.MipSlice = mipSlice;
            break;
        case RenderTextureDimension::TEXTURE_2D:
            uav.Texture2D.MipSlice = mipSlice;
            break;
        default:
            uav.Texture3D.MipSlice = mipSlice;
            uav.Texture3D.WSize = UINT(-1); // every depth slice of the level
            break;
        }
        device->d3d->CreateUnorderedAccessView(d3dTexture->d3d.get(), nullptr, &uav, handle);
        return;
    }

    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = format;
    // The sample count has a say in the view dimension, so the switch below goes by the resulting
    // view dimension and not by the texture's own.
    srv.ViewDimension = static_cast<D3D12_SRV_DIMENSION>(
        d3d12ShaderResourceDimension(dimension, textureDesc.multisampling.sampleCount));
    srv.Shader4ComponentMapping =
        view != nullptr ? view->shader4ComponentMapping : D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    switch (srv.ViewDimension) {
    case D3D12_SRV_DIMENSION_TEXTURE1D:
        srv.Texture1D.MostDetailedMip = mipSlice;
        srv.Texture1D.MipLevels = mipLevels;
        break;
    case D3D12_SRV_DIMENSION_TEXTURE2D:
        srv.Texture2D.MostDetailedMip = mipSlice;
        srv.Texture2D.MipLevels = mipLevels;
        break;
    case D3D12_SRV_DIMENSION_TEXTURE3D:
        srv.Texture3D.MostDetailedMip = mipSlice;
        srv.Texture3D.MipLevels = mipLevels;
        break;
    default: // multisampled: one level, nothing to choose
        break;
    }
    device->d3d->CreateShaderResourceView(d3dTexture->d3d.get(), &srv, handle);
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    D3D12DescriptorSlot slot;
    if (!layout.locate(descriptorIndex, D3D12DescriptorWrite::SAMPLER, slot, "setSampler") || sampler == nullptr) {
        return;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = writeHandle(slot);
    device->d3d->CreateSampler(&static_cast<const D3D12Sampler *>(sampler)->samplerDesc, handle);
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
    const RenderAccelerationStructure *accelerationStructure) {
    D3D12DescriptorSlot slot;
    if (!layout.locate(descriptorIndex, D3D12DescriptorWrite::ACCELERATION_STRUCTURE, slot,
            "setAccelerationStructure") ||
        accelerationStructure == nullptr) {
        return;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = writeHandle(slot);
    const auto *structure = static_cast<const D3D12AccelerationStructure *>(accelerationStructure);
    D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The structure is addressed by its buffer's GPU address plus its offset: a buffer at 0x10000
    // and an offset of 0x200 give 0x10200.
    view.RaytracingAccelerationStructure.Location =
        (structure->buffer != nullptr ? structure->buffer->d3d->GetGPUVirtualAddress() : 0) + structure->offset;
    // For this kind of view D3D12 wants a null resource, because the address in the description
    // already names the memory.
    device->d3d->CreateShaderResourceView(nullptr, &view, handle);
}

void D3D12DescriptorSet::flush() {
    copyDirty(device->d3d.get(), *device->viewHeapAllocator, viewAllocation);
    copyDirty(device->d3d.get(), *device->samplerHeapAllocator, samplerAllocation);
}

// The handle points into the shader-visible heap, so the table shows the descriptors as of the
// last flush.
D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorSet::getViewTableStart() const {
    return device->viewHeapAllocator->gpuHandleAt(viewAllocation.offset);
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorSet::getSamplerTableStart() const {
    return device->samplerHeapAllocator->gpuHandleAt(samplerAllocation.offset);
}

} // namespace Vesmer
