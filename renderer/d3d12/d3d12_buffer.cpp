/*
 * Creates and maps D3D12 buffers, and lets a pool create buffers and textures. The buffer
 * constructor turns a description into a committed resource and, on success, records the starting
 * state that later barriers compare against. A failed buffer creation shows only as an empty
 * native pointer, so the pool passes what it builds through renderKeepValid before handing it out.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_encodings.h"

#include <cstdio>

namespace Vesmer {

// A pool contributes only its heap type, which replaces the one in the description; the buffer
// still gets a committed resource of its own.
D3D12Buffer::D3D12Buffer(D3D12Device *device, D3D12Pool *pool, const RenderBufferDesc &desc)
    : RenderBuffer(desc), device(device), pool(pool),
      heapType(pool != nullptr ? pool->desc.heapType : desc.heapType) {
    const D3D12BufferValues values = d3d12BufferValues(desc, heapType);
    D3D12_RESOURCE_DESC resourceDesc = {};
    // D3D12 accepts a buffer only in this shape: the width is the size in bytes, the other
    // extents, mips and samples are 1, and the layout is row-major without a format.
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resourceDesc.Width = desc.size;
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc = {1, 0};
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    resourceDesc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(values.resourceFlags);
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = static_cast<D3D12_HEAP_TYPE>(values.heapType);
    const HRESULT result = device->d3d->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &resourceDesc,
        static_cast<D3D12_RESOURCE_STATES>(values.initialState), nullptr, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateResource", result);
        return;
    }
    resourceStates = values.initialState;
}

// A null range means the CPU may read everything; an empty one, such as 0 to 0, means it reads
// nothing. The end is exclusive.
void *D3D12Buffer::map(uint32_t subresource, const RenderRange *readRange) {
    D3D12_RANGE range = {};
    if (readRange != nullptr) {
        range = {static_cast<SIZE_T>(readRange->begin), static_cast<SIZE_T>(readRange->end)};
    }
    void *data = nullptr;
    const HRESULT result = d3d->Map(subresource, readRange != nullptr ? &range : nullptr, &data);
    if (FAILED(result)) {
        d3d12ReportFailure("Map", result);
        return nullptr;
    }
    return data;
}

// Null means everything may have been written, an empty range that nothing was.
void D3D12Buffer::unmap(uint32_t subresource, const RenderRange *writtenRange) {
    D3D12_RANGE range = {};
    if (writtenRange != nullptr) {
        range = {static_cast<SIZE_T>(writtenRange->begin), static_cast<SIZE_T>(writtenRange->end)};
    }
    d3d->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string &name) {
    d3d->SetName(d3d12Utf16(name).c_str());
}

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc &bufferDesc) {
    return renderKeepValid(std::make_unique<D3D12Buffer>(device, this, bufferDesc));
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc &textureDesc) {
    // This is the pool's own description, not the requested texture's.
    if (desc.allowOnlyBuffers) {
        fputs("createTexture refused: the pool holds buffers only.\n", stderr);
        return nullptr;
    }
    return renderKeepValid(std::make_unique<D3D12Texture>(device, this, textureDesc));
}

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device *device,
    const RenderAccelerationStructureDesc &desc)
    : device(device), buffer(static_cast<const D3D12Buffer *>(desc.buffer.ref)), offset(desc.buffer.offset),
      size(desc.size), type(desc.type) {}

} // namespace Vesmer
