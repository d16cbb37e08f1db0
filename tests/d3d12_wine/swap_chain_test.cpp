// Swap chains on a borderless window of Wine's X driver, and framebuffers' view slots.
#include "d3d12_test_kit.h"

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::Rgba;
using D3D12Test::StderrCapture;

// A WS_POPUP window, whose client area is the whole window; destroyed with the object.
class PopupWindow {
public:
    // CreateWindowExW returns null on failure and handle then stays null, so a test has to check
    // it first. Messages posted during creation are dispatched before the constructor returns.
    PopupWindow(int width, int height) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"D3D12TestWindow";
        RegisterClassExW(&windowClass); // fails harmlessly once registered
        handle = CreateWindowExW(0, L"D3D12TestWindow", L"D3D12 test", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
            nullptr, nullptr, windowClass.hInstance, nullptr);
        pump();
    }
    // Tests declare the window ahead of the queue and the swap chain, and locals die in reverse
    // order, so the window outlives the swap chain that presents into it.
    ~PopupWindow() {
        if (handle != nullptr) {
            DestroyWindow(handle);
        }
    }
    void resize(int width, int height) {
        SetWindowPos(handle, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump();
    }
    void pump() {
        MSG message;
        // PeekMessageW returns zero at once when no message waits, so the loop ends instead of
        // blocking. It reads the calling thread's queue, so pumping must happen on the thread that
        // made the window.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    RenderWindow renderWindow() const { return {nullptr, reinterpret_cast<uint64_t>(handle)}; }

    HWND handle = nullptr;
};

// Clears back buffer `index` to `color`, copies it to `readback` when given, and leaves it
// ready to present.
void clearBackBuffer(RenderCommandQueue &queue, RenderSwapChain &swapChain, uint32_t index, RenderColor color,
    RenderBuffer *readback) {
    RenderTexture *texture = swapChain.getTexture(index);
    ASSERT_NE(texture, nullptr);
    const RenderTexture *colors[] = {texture};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
    ASSERT_NE(framebuffer, nullptr);
    // The framebuffer dies when this function returns, so the recorded work has to be finished by
    // then; waiting after the submission is what lets it be a local.
    D3D12Test::submitAndWait(*device(), queue, [&](RenderCommandList &list) {
        const RenderTextureBarrier toDraw = {texture, RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, color, nullptr, 0);
        if (readback != nullptr) {
            // The copy is recorded between the clear and the move to PRESENT, so it sees the new
            // colour. A barrier names just the layout to reach, so the closing one is the same
            // with or without the copy.
            D3D12Test::recordReadback(list, *texture, *readback);
        }
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
    });
}

TEST(D3D12SwapChain, PresentsStepsThroughItsBuffersAndResizes) {
    ASSERT_NE(device(), nullptr);
    PopupWindow window(320, 240);
    ASSERT_NE(window.handle, nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    // The capture opens before the swap chain exists and is read in the last line, so creation,
    // the presents and even the refused resize of the empty window must print nothing.
    StderrCapture capture;
    std::unique_ptr<RenderSwapChain> swapChain =
        queue->createSwapChain(window.renderWindow(), 3, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    EXPECT_EQ(swapChain->getWindow().window, window.renderWindow().window);
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    for (uint32_t i = 0; i < 3; i++) {
        RenderTexture *texture = swapChain->getTexture(i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getLayout(), RenderTextureLayout::PRESENT);
        EXPECT_EQ(texture->getDesc().width, 320u);
        EXPECT_EQ(texture->getDesc().format, RenderFormat::R8G8B8A8_UNORM);
    }
    EXPECT_EQ(swapChain->getTexture(3), nullptr);

    // D3D12 wants the rows of a copied texture at multiples of 256 bytes; 320 texels of four bytes
    // take 1280, which is five times 256.
    std::unique_ptr<RenderBuffer> readback =
        device()->createBuffer(RenderBufferDesc::ReadbackBuffer(D3D12Test::readbackPitch(320) * 240));
    ASSERT_NE(readback, nullptr);
    // No present follows this acquire, and the loop's first acquire must give the same index
    // again, (first + 0) % 3: acquiring alone does not move on to the next buffer.
    uint32_t first = 0;
    ASSERT_TRUE(swapChain->acquireTexture(nullptr, &first));
    // Four frames over three buffers make the index wrap: from first = 0 the expected indexes are
    // 0, 1, 2, 0.
    for (uint32_t frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        // 99 is no buffer's index, so an acquire that succeeds without writing the index is caught
        // by the comparison below.
        uint32_t index = 99;
        ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
        EXPECT_EQ(index, (first + frame) % 3);
        clearBackBuffer(*queue, *swapChain, index, {0.0f, 0.2f * float(frame), 1.0f, 1.0f},
            frame == 1 ? readback.get() : nullptr);
        // Green is 0.2 times the frame number, so the 0.2 of frame 1, 51 in an 8-bit channel,
        // cannot be a colour left by frame 0.
        if (frame == 1) {
            const Rgba want = D3D12Test::rgba({0.0f, 0.2f, 1.0f, 1.0f});
            EXPECT_TRUE(D3D12Test::texelsMatch(D3D12Test::readTexels(*readback, 320, 240), 320,
                [&](uint32_t, uint32_t) { return want; }));
        }
        EXPECT_TRUE(swapChain->present(index, nullptr, 0));
        swapChain->wait();
    }
    swapChain->setVsyncEnabled(false);
    EXPECT_FALSE(swapChain->isVsyncEnabled());

    // The texture objects stay; their buffers and sizes are new.
    const RenderTexture *kept = swapChain->getTexture(2);
    window.resize(640, 480);
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 640u);
    EXPECT_EQ(swapChain->getHeight(), 480u);
    EXPECT_FALSE(swapChain->needsResize());
    // kept is a bare pointer and is read below, so the test stops here if slot 2 now holds another
    // object, since the old one could be gone.
    ASSERT_EQ(swapChain->getTexture(2), kept);
    EXPECT_EQ(kept->getDesc().width, 640u);
    EXPECT_EQ(kept->getDesc().height, 480u);
    EXPECT_EQ(kept->getLayout(), RenderTextureLayout::PRESENT);
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
    clearBackBuffer(*queue, *swapChain, index, {1, 0, 0, 1}, nullptr);
    EXPECT_TRUE(swapChain->present(index, nullptr, 0));
    swapChain->wait();

    // No client area: nothing to present into, and no resize.
    window.resize(0, 0);
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    window.resize(320, 240);
    EXPECT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_EQ(capture.take(), "");
}

TEST(D3D12SwapChain, FailedResizeLeavesNoBuffers) {
    ASSERT_NE(device(), nullptr);
    PopupWindow window(64, 64);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_TRUE(window.handle && queue);
    std::unique_ptr<RenderSwapChain> swapChain =
        queue->createSwapChain(window.renderWindow(), 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    ASSERT_NE(swapChain->getTexture(0), nullptr);

    // A reference held elsewhere to a buffer makes the platform refuse to resize them.
    ID3D12Resource *held = static_cast<D3D12Texture *>(swapChain->getTexture(0))->d3d.get();
    held->AddRef();
    window.resize(96, 80);
    StderrCapture capture;
    EXPECT_FALSE(swapChain->resize());
    const std::string printed = capture.take();
    // rfind with start 0 can match at the beginning alone, so this is a prefix test; the digits of
    // the error code are left open.
    EXPECT_EQ(printed.rfind("ResizeBuffers failed with error code 0x", 0), 0u) << printed;
    // After a failed resize the textures are gone, present() refuses, and needsResize() stays true
    // so that the caller knows to try again.
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    held->Release();

    // The window still has the 96 by 80 it was given before the failure, so the retry picks up
    // that size once the extra reference is gone.
    EXPECT_TRUE(swapChain->resize());
    EXPECT_NE(swapChain->getTexture(1), nullptr);
    EXPECT_EQ(swapChain->getWidth(), 96u);
    EXPECT_FALSE(swapChain->isEmpty());
}

TEST(D3D12SwapChain, FramebuffersTakeTheirTargetsViewSlots) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderTexture> color =
        device()->createTexture(RenderTextureDesc::ColorTarget(16, 8, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> depth =
        device()->createTexture(RenderTextureDesc::DepthTarget(16, 8, RenderFormat::D32_FLOAT));
    std::unique_ptr<RenderTexture> plain =
        device()->createTexture(RenderTextureDesc::Texture2D(16, 8, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_TRUE(color && depth && plain);
    const auto &nativeDepth = static_cast<const D3D12Texture &>(*depth);
    const RenderTexture *colors[] = {color.get()};
    // Both framebuffers share one depth texture. With its view slots starting at n, the writable
    // one must use n and the read-only one n + 1.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth.get();
        desc.depthAttachmentReadOnly = readOnly;
        std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
        ASSERT_NE(framebuffer, nullptr);
        EXPECT_EQ(framebuffer->getWidth(), 16u);
        EXPECT_EQ(framebuffer->getHeight(), 8u);
        const auto &native = static_cast<const D3D12Framebuffer &>(*framebuffer);
        // The read-only view is the depth target's second slot.
        EXPECT_EQ(native.depthHandle.ptr,
            device()->depthTargetHeapAllocator->hostCpuHandleAt(nativeDepth.targetAllocatorOffset + (readOnly ? 1 : 0))
                .ptr);
        ASSERT_EQ(native.colorHandles.size(), 1u);
    }

    struct Row {
        const char *name;
        const RenderTexture *color;
        const RenderTexture *depth;
        const char *line;
    };
    const Row rows[] = {
        {"a plain texture as colour", plain.get(), nullptr,
            "createFramebuffer refused colour attachment 0: it is not a render target.\n"},
        {"a colour target as depth", nullptr, color.get(),
            "createFramebuffer refused the depth attachment: it is not a depth target.\n"},
        {"nothing", nullptr, nullptr, "createFramebuffer refused: the framebuffer has no attachment.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RenderFramebufferDesc desc;
        // The row's single pointer serves as an array of one. For a null colour the count is 0,
        // which means no attachment rather than one null attachment.
        desc.colorAttachments = &row.color;
        desc.colorAttachmentsCount = row.color != nullptr ? 1 : 0;
        desc.depthAttachment = row.depth;
        // A fresh capture for each row is compared whole, so a refusal prints its one line and
        // nothing more.
        StderrCapture capture;
        EXPECT_EQ(device()->createFramebuffer(desc), nullptr);
        EXPECT_EQ(capture.take(), row.line);
    }
}

} // namespace
} // namespace Vesmer
