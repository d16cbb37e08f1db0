// Kit of the shader-library tests on the CPU driver: one library per suite (common and
// multisampling set-up at 4 samples), buffers the CPU fills or reads, textures uploaded from and
// read back into CPU memory, and one-shot dispatches and full-screen draws of a library member.
#pragma once

#include "shaders/shader_library.h"
#include "vulkan_drawing.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace Vesmer {

class ShaderPassTest : public VulkanTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static ShaderLibrary *library() { return s_library.get(); }
    static RenderCommandQueue *queue() { return s_queue.get(); }

    // A CPU-visible buffer holding `size` bytes of `data` (zeros when none), usable by shaders
    // as `flags` say.
    std::unique_ptr<RenderBuffer> buffer(const void *data, size_t size,
        RenderBufferFlags flags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED);
    template <typename T>
    std::unique_ptr<RenderBuffer> buffer(const std::vector<T> &values,
        RenderBufferFlags flags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED) {
        return buffer(values.data(), values.size() * sizeof(T), flags);
    }
    template <typename T>
    std::vector<T> read(RenderBuffer *source) {
        const std::vector<uint8_t> bytes = readBuffer(source);
        std::vector<T> values(bytes.size() / sizeof(T));
        memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // A texture of `desc` whose level 0 holds `texels` (rows of width texels, tightly packed),
    // left in `layout`.
    std::unique_ptr<RenderTexture> texture(const RenderTextureDesc &desc, const void *texels,
        RenderTextureLayout layout = RenderTextureLayout::SHADER_READ);
    // A 2D storage texture of `format`, cleared to zero and left in GENERAL for shader writes.
    std::unique_ptr<RenderTexture> storageTexture(uint32_t width, uint32_t height, RenderFormat format);
    // Level 0 of a single-sample texture, tightly packed rows.
    template <typename T>
    std::vector<T> readTexture(RenderTexture *source) {
        const std::vector<uint8_t> bytes = readTextureBytes(source);
        std::vector<T> values(bytes.size() / sizeof(T));
        memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // A framebuffer over a colour target and a depth target, either of which may be none.
    std::unique_ptr<RenderFramebuffer> framebufferOf(const RenderTexture *color, const RenderTexture *depth = nullptr);

    // Records `member`'s pipeline with its layout, the sets as set 0, 1, ..., the push constants
    // and one dispatch, then submits and waits.
    void dispatch(const FixedPipeline &member, std::initializer_list<RenderDescriptorSet *> sets,
        const void *pushConstants, uint32_t groupsX, uint32_t groupsY = 1, uint32_t groupsZ = 1);
    // Draws `member`'s full-screen triangle into `framebuffer`, whose attachments are already in
    // their drawing layouts, covering `width` by `height` pixels.
    void draw(const FixedPipeline &member, RenderFramebuffer *framebuffer, uint32_t width, uint32_t height,
        std::initializer_list<RenderDescriptorSet *> sets, const void *pushConstants);
    // Moves textures into layouts in their own submission.
    void transition(std::initializer_list<RenderTextureBarrier> barriers);
    // A library whose multisampled pipelines are the single-sample ones, for passes that draw
    // into targets of one sample; none (after a failure) when set-up failed.
    static std::unique_ptr<ShaderLibrary> singleSampleLibrary();

private:
    std::vector<uint8_t> readTextureBytes(RenderTexture *source);

    static std::unique_ptr<ShaderLibrary> s_library;
    static std::unique_ptr<RenderCommandQueue> s_queue;
};

// Suites whose targets have one sample: the passes' pipelines follow the library's sample count,
// so these suites draw with a single-sample library made once per suite.
class SingleSamplePassTest : public ShaderPassTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::unique_ptr<ShaderLibrary> s_single;
};

// The float with these bits, and the bits of a float, for bit-exact comparisons.
float floatFromBits(uint32_t bits);
uint32_t bitsOfFloat(float value);

} // namespace Vesmer
