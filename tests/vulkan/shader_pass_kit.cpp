/*
 * Holds one shader library and one command queue for a whole test suite, and gives each test short
 * helpers to upload, dispatch, draw and read back on them. Suite set-up fills the two statics, and
 * the per-test set-up turns a null one into a test failure. Each dispatch, draw or transition is
 * recorded by a lambda passed to submitAndWait, so its work forms a submission of its own. The
 * single-sample suite adds a second library beside the first and frees it first.
 */
#include "shader_pass_kit.h"

namespace Vesmer {

std::unique_ptr<ShaderLibrary> ShaderPassTest::s_library;
std::unique_ptr<RenderCommandQueue> ShaderPassTest::s_queue;

void ShaderPassTest::SetUpTestSuite() {
    VulkanTest::SetUpTestSuite();
    if (interface() == nullptr || device() == nullptr || !device()->isValid()) {
        return;
    }
    // One direct queue takes both the compute dispatches and the draws.
    s_queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    s_library = std::make_unique<ShaderLibrary>(false, false);
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    // The multisampling set-up runs only if the common one succeeded; either failure drops the
    // library, which SetUp then reports in every test.
    if (!s_library->setupCommonShaders(interface(), device()) ||
        !s_library->setupMultisamplingShaders(interface(), device(), multisampling)) {
        s_library.reset();
    }
}

void ShaderPassTest::TearDownTestSuite() {
    s_library.reset();
    s_queue.reset();
    VulkanTest::TearDownTestSuite();
}

void ShaderPassTest::SetUp() {
    VulkanTest::SetUp();
    ASSERT_NE(s_queue, nullptr);
    ASSERT_NE(s_library, nullptr) << "the shader library's set-up failed";
}

std::unique_ptr<RenderBuffer> ShaderPassTest::buffer(const void *data, size_t size, RenderBufferFlags flags) {
    return uploadBuffer(device(), data, size, flags);
}

std::unique_ptr<RenderTexture> ShaderPassTest::texture(const RenderTextureDesc &desc, const void *texels,
    RenderTextureLayout layout) {
    return uploadTexture(device(), queue(), desc, texels, layout);
}

std::unique_ptr<RenderTexture> ShaderPassTest::storageTexture(uint32_t width, uint32_t height, RenderFormat format) {
    // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits; 16 by
    // 16 texels of 4 bytes give 1024 zeros.
    const std::vector<uint8_t> zeros(size_t(width) * height * RenderFormatSize(format), 0);
    return texture(RenderTextureDesc::Texture2D(width, height, 1, format, RenderTextureFlag::STORAGE), zeros.data(),
        RenderTextureLayout::GENERAL);
}

std::vector<uint8_t> ShaderPassTest::readTextureBytes(RenderTexture *source) {
    // The qualifier is needed: the member of the same name hides the namespace's function.
    return Vesmer::readTextureBytes(device(), queue(), source);
}

std::unique_ptr<RenderFramebuffer> ShaderPassTest::framebufferOf(const RenderTexture *color,
    const RenderTexture *depth) {
    RenderFramebufferDesc desc;
    // This is the address of the parameter itself, a one-element array that lives only until this
    // function returns, so desc must not outlive the call.
    desc.colorAttachments = color != nullptr ? &color : nullptr;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
    // A fatal assertion needs a void function, so a failure is recorded here and the null
    // framebuffer still reaches the caller.
    EXPECT_NE(framebuffer, nullptr);
    return framebuffer;
}

void ShaderPassTest::dispatch(const FixedPipeline &member, std::initializer_list<RenderDescriptorSet *> sets,
    const void *pushConstants, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    // A failed assertion leaves only this helper; the calling test runs on unless it checks for
    // fatal failures.
    ASSERT_TRUE(member.pipeline && member.pipelineLayout);
    submitAndWait(device(), queue(), [&](RenderCommandList *list) {
        list->setPipeline(member.pipeline.get());
        list->setComputePipelineLayout(member.pipelineLayout.get());
        // Position in the list decides the set number, so callers pass the sets in the order of
        // the shader's layout.
        uint32_t index = 0;
        for (RenderDescriptorSet *set : sets) {
            list->setComputeDescriptorSet(set, index++);
        }
        if (pushConstants != nullptr) {
            list->setComputePushConstants(0, pushConstants);
        }
        list->dispatch(groupsX, groupsY, groupsZ);
    });
}

void ShaderPassTest::draw(const FixedPipeline &member, RenderFramebuffer *framebuffer, uint32_t width,
    uint32_t height, std::initializer_list<RenderDescriptorSet *> sets, const void *pushConstants) {
    ASSERT_TRUE(member.pipeline && member.pipelineLayout);
    submitAndWait(device(), queue(), [&](RenderCommandList *list) {
        list->setFramebuffer(framebuffer);
        list->setPipeline(member.pipeline.get());
        list->setGraphicsPipelineLayout(member.pipelineLayout.get());
        uint32_t index = 0;
        for (RenderDescriptorSet *set : sets) {
            list->setGraphicsDescriptorSet(set, index++);
        }
        if (pushConstants != nullptr) {
            list->setGraphicsPushConstants(0, pushConstants);
        }
        const RenderViewport viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        // No vertex buffer is bound: the vertex shader must derive its three corners without one.
        list->drawInstanced(3, 1, 0, 0);
    });
}

void ShaderPassTest::transition(std::initializer_list<RenderTextureBarrier> barriers) {
    const std::vector<RenderTextureBarrier> list(barriers);
    submitAndWait(device(), queue(), [&](RenderCommandList *commands) {
        commands->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, list.data(),
            static_cast<uint32_t>(list.size()));
    });
}

float floatFromBits(uint32_t bits) {
    float value;
    // Copying the bytes avoids the undefined behaviour of a pointer cast; 0x3F800000 gives 1.0f.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t bitsOfFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::unique_ptr<ShaderLibrary> ShaderPassTest::singleSampleLibrary() {
    auto single = std::make_unique<ShaderLibrary>(false, false);
    if (!single->setupCommonShaders(interface(), device()) ||
        !single->setupMultisamplingShaders(interface(), device(), RenderMultisampling())) {
        return nullptr;
    }
    return single;
}

std::unique_ptr<ShaderLibrary> SingleSamplePassTest::s_single;

void SingleSamplePassTest::SetUpTestSuite() {
    ShaderPassTest::SetUpTestSuite();
    // The base set-up can return early without a device and signals nothing, so the test is
    // repeated here.
    if (device() != nullptr && device()->isValid()) {
        s_single = singleSampleLibrary();
    }
}

void SingleSamplePassTest::TearDownTestSuite() {
    s_single.reset();
    ShaderPassTest::TearDownTestSuite();
}

void SingleSamplePassTest::SetUp() {
    ShaderPassTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_NE(s_single, nullptr) << "the single-sample library's set-up failed";
}

} // namespace Vesmer
