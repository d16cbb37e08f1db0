/*
 * Hands out ranges of slots in a descriptor heap that the CPU writes, paired for view and sampler
 * types with a shader-visible heap of the same size. One slot number addresses both heaps, so a
 * descriptor written at the host handle can be copied to the matching shader-visible slot. The
 * constructor builds the heaps, records their start handles and marks the allocator valid last,
 * once each needed heap exists.
 */
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace Vesmer {

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(ID3D12Device *device, uint32_t slotCount,
    D3D12_DESCRIPTOR_HEAP_TYPE type)
    : m_type(type) {
    m_increment = device->GetDescriptorHandleIncrementSize(type);
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type;
    desc.NumDescriptors = slotCount;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    HRESULT result = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(m_hostHeap.put()));
    if (SUCCEEDED(result) &&
        (type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER)) {
        desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
        result = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(m_shaderHeap.put()));
    }
    if (FAILED(result)) {
        d3d12ReportFailure("CreateDescriptorHeap", result);
        m_hostHeap.reset();
        m_shaderHeap.reset();
        // On failure the slot allocator is still constructed, over zero slots.
        m_slots.emplace(0);
        return;
    }
    m_hostCpuStart = d3d12CpuStart(m_hostHeap.get());
    if (m_shaderHeap) {
        m_cpuStart = d3d12CpuStart(m_shaderHeap.get());
        m_gpuStart = d3d12GpuStart(m_shaderHeap.get());
    }
    m_slots.emplace(slotCount);
    m_valid = true;
}

uint32_t D3D12DescriptorHeapAllocator::allocateOrReport(uint32_t count) {
    const uint32_t offset = allocate(count);
    if (offset == D3D12SlotAllocator::NoSlot) {
        fputs("Allocator was unable to find free space for the set.\n", stderr);
    }
    return offset;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::hostCpuHandleAt(uint32_t slot) const {
    // The slot is widened to pointer size before the multiplication: with an increment of 32, slot
    // 3 lies 96 bytes past the start.
    return {m_hostCpuStart.ptr + SIZE_T{slot} * m_increment};
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::cpuHandleAt(uint32_t slot) const {
    return {m_cpuStart.ptr + SIZE_T{slot} * m_increment};
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::gpuHandleAt(uint32_t slot) const {
    return {m_gpuStart.ptr + UINT64{slot} * m_increment};
}

} // namespace Vesmer
