/*
 * Shows frames in a window through a DXGI swap chain and gathers textures into framebuffers. For
 * each frame, wait paces the caller, acquireTexture gives the index of the current back buffer and
 * present shows it. When needsResize says so, resize releases the buffers, resizes them and
 * fetches them again into the same texture objects. buffersReady is true only while every texture
 * holds its buffer, and the other methods use it to decide whether there is anything to show.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"

#include <cstdio>

namespace Vesmer {

namespace {

// The swap chain hands out a new frame only when the last one was shown; its latency object
// says when. A second bounds the wait, so a lost object cannot stall the present thread.
constexpr DWORD LatencyWaitMilliseconds = 1000;

} // namespace

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue *queue, RenderWindow window, uint32_t textureCount,
    RenderFormat format)
    : commandQueue(queue), renderWindow(window), window(reinterpret_cast<HWND>(window.window)),
      textureCount(textureCount), renderFormat(format),
      nativeFormat(static_cast<DXGI_FORMAT>(D3D12Codes::format(format))) {
    clientSize(width, height);
    IDXGIFactory4 *factory = queue->device->renderInterface->dxgiFactory.get();

    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.Format = nativeFormat;
    desc.Stereo = FALSE;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = textureCount;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    // Needed for GetFrameLatencyWaitableObject below, and resize has to pass the same flag again.
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    D3D12Ref<IDXGISwapChain1> swapChain1;
    HRESULT result =
        factory->CreateSwapChainForHwnd(queue->d3d.get(), this->window, &desc, nullptr, nullptr, swapChain1.put());
    if (FAILED(result)) {
        d3d12ReportFailure("CreateSwapChainForHwnd", result);
        return;
    }
    result = factory->MakeWindowAssociation(this->window, DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(result)) {
        d3d12ReportFailure("MakeWindowAssociation", result);
        return;
    }
    // Version 3 of the interface is needed for GetCurrentBackBufferIndex.
    D3D12Ref<IDXGISwapChain3> swapChain3;
    result = swapChain1->QueryInterface(IID_PPV_ARGS(swapChain3.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("QueryInterface", result);
        return;
    }
    // Assigned only once the steps above have succeeded, so an early return leaves d3d empty,
    // which the methods test for. If fetchBuffers fails further down, d3d stays set and resize can
    // try again.
    d3d = std::move(swapChain3);
    // At most one frame may be queued, so the waitable object holds the caller back until the
    // previous frame has left the queue.
    d3d->SetMaximumFrameLatency(1);
    waitableObject = d3d->GetFrameLatencyWaitableObject();
    for (uint32_t i = 0; i < textureCount; i++) {
        textures.push_back(std::make_unique<D3D12Texture>(queue->device,
            RenderTextureDesc::ColorTarget(width, height, renderFormat)));
    }
    fetchBuffers();
}

D3D12SwapChain::~D3D12SwapChain() {
    // References to the buffers go before the swap chain that owns them. The waitable handle
    // belongs to the caller of GetFrameLatencyWaitableObject, so it is closed here.
    dropBuffers();
    textures.clear();
    d3d.reset();
    if (waitableObject != nullptr) {
        CloseHandle(waitableObject);
    }
}

void D3D12SwapChain::clientSize(uint32_t &clientWidth, uint32_t &clientHeight) const {
    RECT rect = {};
    // A missing window or a failed query reads as 0 by 0, the same as a window without a client
    // area.
    if (window == nullptr || !GetClientRect(window, &rect)) {
        clientWidth = 0;
        clientHeight = 0;
        return;
    }
    clientWidth = static_cast<uint32_t>(rect.right - rect.left);
    clientHeight = static_cast<uint32_t>(rect.bottom - rect.top);
}

// The texture objects stay for the swap chain's life, so pointers to them stay good across
// resizes; framebuffers over them must be made again.
bool D3D12SwapChain::fetchBuffers() {
    // All or nothing: if the third buffer fails, the two already adopted are dropped as well and
    // buffersReady stays false.
    for (uint32_t i = 0; i < textureCount; i++) {
        D3D12Ref<ID3D12Resource> buffer;
        const HRESULT result = d3d->GetBuffer(i, IID_PPV_ARGS(buffer.put()));
        if (FAILED(result)) {
            d3d12ReportFailure("GetBuffer", result);
            dropBuffers();
            return false;
        }
        if (!textures[i]->adoptSwapChainBuffer(std::move(buffer), width, height)) {
            dropBuffers();
            return false;
        }
    }
    buffersReady = true;
    return true;
}

// Also runs when only some textures hold a buffer, or when none were created because the
// constructor returned early.
void D3D12SwapChain::dropBuffers() {
    buffersReady = false;
    for (const std::unique_ptr<D3D12Texture> &texture : textures) {
        texture->dropSwapChainBuffer();
    }
}

// The index and semaphores are not used: presenting goes through the queue the swap chain was
// created on, so it follows the work already submitted there. An interval of 1 waits for the next
// vertical blank, 0 does not.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore **, uint32_t) {
    if (!d3d || !buffersReady) {
        return false;
    }
    return SUCCEEDED(d3d->Present(vsyncEnabled ? 1 : 0, 0));
}

void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        // The result is ignored, so the caller goes on after a timeout too. TRUE makes the wait
        // alertable, which means a queued asynchronous call can also end it early.
        WaitForSingleObjectEx(waitableObject, LatencyWaitMilliseconds, TRUE);
    }
}

bool D3D12SwapChain::resize() {
    if (!d3d) {
        return false;
    }
    clientSize(width, height);
    // A minimised window keeps its old buffers, but the stored size is now zero. isEmpty therefore
    // returns true, and once the window is back at 1280 by 720 needsResize sees the difference
    // from 0 by 0.
    if (width == 0 || height == 0) {
        return false;
    }
    // Every reference to the buffers must go before they can be resized.
    dropBuffers();
    // The zeros keep the buffer count and take the size from the window's client area, and the
    // unknown format keeps the current one. The flag must match the one used at creation, as a
    // resize cannot remove it.
    const HRESULT result =
        d3d->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
    if (FAILED(result)) {
        d3d12ReportFailure("ResizeBuffers", result);
        return false;
    }
    return fetchBuffers();
}

bool D3D12SwapChain::needsResize() const {
    // Buffers lost in a failed resize also count as a reason to resize, so the next attempt
    // fetches them again.
    if (!d3d || !buffersReady) {
        return true;
    }
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientSize(clientWidth, clientHeight);
    return clientWidth != width || clientHeight != height;
}

RenderTexture *D3D12SwapChain::getTexture(uint32_t textureIndex) {
    // Null while the buffers are dropped or when the index is out of range, so callers have to
    // check.
    return buffersReady && textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore *, uint32_t *textureIndex) {
    // The semaphore is left unsignalled, because the index is known at once.
    if (!d3d || textureIndex == nullptr) {
        return false;
    }
    *textureIndex = d3d->GetCurrentBackBufferIndex();
    return true;
}

bool D3D12SwapChain::isEmpty() const {
    return !d3d || !buffersReady || width == 0 || height == 0;
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(RenderWindow window, uint32_t textureCount,
    RenderFormat format) {
    return renderKeepValid(std::make_unique<D3D12SwapChain>(this, window, textureCount, format));
}

// --- Framebuffers -------------------------------------------------------------------------------

D3D12Framebuffer::D3D12Framebuffer(D3D12Device *device, const RenderFramebufferDesc &desc) : device(device) {
    const uint32_t colorCount = desc.colorAttachments != nullptr ? desc.colorAttachmentsCount : 0;
    if (colorCount > RenderFramebufferDesc::MaxColorAttachments) {
        fprintf(stderr, "createFramebuffer refused %u colour attachments: a framebuffer holds at most %u.\n",
            colorCount, RenderFramebufferDesc::MaxColorAttachments);
        return;
    }
    for (uint32_t i = 0; i < colorCount; i++) {
        const auto *texture = static_cast<const D3D12Texture *>(desc.colorAttachments[i]);
        // The target's offset counts within either the colour heap or the depth heap, and
        // targetHeapDepth tells which. A depth texture accepted here would pick an unrelated slot
        // of the colour heap.
        if (texture == nullptr || texture->targetEntryCount == 0 || texture->targetHeapDepth) {
            fprintf(stderr, "createFramebuffer refused colour attachment %u: it is not a render target.\n", i);
            return;
        }
        // Only the pointer is kept, so the texture must outlive the framebuffer.
        colorTargets.push_back(texture);
        colorHandles.push_back(device->colorTargetHeapAllocator->hostCpuHandleAt(texture->targetAllocatorOffset));
    }
    if (desc.depthAttachment != nullptr) {
        const auto *texture = static_cast<const D3D12Texture *>(desc.depthAttachment);
        // A depth target needs two neighbouring slots: at offset 10, slot 10 is the writable view
        // and slot 11 the read-only one.
        if (texture->targetEntryCount < 2 || !texture->targetHeapDepth) {
            fputs("createFramebuffer refused the depth attachment: it is not a depth target.\n", stderr);
            return;
        }
        depthTarget = texture;
        // The second slot is the view that only reads depth.
        depthHandle = device->depthTargetHeapAllocator->hostCpuHandleAt(
            texture->targetAllocatorOffset + (desc.depthAttachmentReadOnly ? 1 : 0));
    }
    if (!renderFramebufferExtent(desc, width, height)) {
        fputs("createFramebuffer refused: the framebuffer has no attachment.\n", stderr);
        return;
    }
    // Reached only when every attachment was accepted and a size was found; each refusal above
    // returns before it.
    m_valid = true;
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12Framebuffer>(this, desc));
}

} // namespace Vesmer
