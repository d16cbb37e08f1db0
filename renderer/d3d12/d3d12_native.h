// The one door to the platform's D3D12 and DXGI headers, and the small helpers every D3D12
// file shares: an owner of COM references and the calls whose form differs between compilers.
//
// Include order matters: <windows.h> first brings the RPC headers at the version MinGW-w64
// ships, before the newer DirectX headers ask for a later one.
#pragma once

// clang-format off
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>
#include <dxguids.h>
// clang-format on

#include <cstdint>
#include <string>
#include <utility>

namespace Vesmer {

// Owns one COM reference: released when the owner goes or takes another.
template <typename T>
class D3D12Ref {
public:
    D3D12Ref() = default;
    explicit D3D12Ref(T *object) : m_object(object) {}
    ~D3D12Ref() { reset(); }

    D3D12Ref(const D3D12Ref &) = delete;
    D3D12Ref &operator=(const D3D12Ref &) = delete;
    D3D12Ref(D3D12Ref &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    D3D12Ref &operator=(D3D12Ref &&other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    void reset() {
        if (m_object != nullptr) {
            m_object->Release();
            m_object = nullptr;
        }
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Where a creating call writes the new reference; any reference held before is released.
    T **put() {
        reset();
        return &m_object;
    }

private:
    T *m_object = nullptr;
};

// The one-line report of a refused native call: "<call> failed with error code 0x<result>."
void d3d12ReportFailure(const char *call, HRESULT result);

// UTF-16 text of the platform and the UTF-8 text of the renderer.
std::string d3d12Utf8(const wchar_t *text);
std::wstring d3d12Utf16(const std::string &text);

// Calls that answer a record. GCC's Windows ABI returns such records through a hidden pointer,
// and the headers declare them that way for it.
inline D3D12_CPU_DESCRIPTOR_HANDLE d3d12CpuStart(ID3D12DescriptorHeap *heap) {
#if defined(_MSC_VER) || !defined(_WIN32)
    return heap->GetCPUDescriptorHandleForHeapStart();
#else
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    heap->GetCPUDescriptorHandleForHeapStart(&handle);
    return handle;
#endif
}

inline D3D12_GPU_DESCRIPTOR_HANDLE d3d12GpuStart(ID3D12DescriptorHeap *heap) {
#if defined(_MSC_VER) || !defined(_WIN32)
    return heap->GetGPUDescriptorHandleForHeapStart();
#else
    D3D12_GPU_DESCRIPTOR_HANDLE handle;
    heap->GetGPUDescriptorHandleForHeapStart(&handle);
    return handle;
#endif
}

inline D3D12_RESOURCE_DESC d3d12ResourceDesc(ID3D12Resource *resource) {
#if defined(_MSC_VER) || !defined(_WIN32)
    return resource->GetDesc();
#else
    D3D12_RESOURCE_DESC desc;
    resource->GetDesc(&desc);
    return desc;
#endif
}

inline D3D12_COMMAND_QUEUE_DESC d3d12QueueDesc(ID3D12CommandQueue *queue) {
#if defined(_MSC_VER) || !defined(_WIN32)
    return queue->GetDesc();
#else
    D3D12_COMMAND_QUEUE_DESC desc;
    queue->GetDesc(&desc);
    return desc;
#endif
}

} // namespace Vesmer
