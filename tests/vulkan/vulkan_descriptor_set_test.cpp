// Descriptor sets on the CPU driver: pool sizes, and what each update writes, seen through a shim
// in front of the driver's vkUpdateDescriptorSets.
#include "vulkan_fixture.h"

#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_sampler.h"
#include "vulkan/vulkan_texture.h"

namespace Vesmer {
namespace vulkan_descriptor_set_test {

using Type = RenderDescriptorRangeType;

// What the shim saw of the latest update that carried a single write. Tests read it straight after
// a set call, before another update replaces it.
struct WriteSeen {
    // Counts each call of vkUpdateDescriptorSets, including calls whose write count is not 1;
    // those leave the other fields untouched.
    uint32_t calls = 0;
    uint32_t binding = 0;
    uint32_t arrayElement = 0;
    // Starts at a value that is no real descriptor type, so an expectation on the type fails if no
    // write has been seen.
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    VkDescriptorBufferInfo buffer = {};
    VkDescriptorImageInfo image = {};
    bool texelView = false;
};
// The record is global because a Vulkan entry point is a bare function pointer with no argument
// through which a test object could be passed.
WriteSeen g_write;
uint32_t g_variableCount = 0;
// The driver's own functions, which the shims forward to. DescriptorShims fills them in, so
// neither shim may be called before that.
PFN_vkUpdateDescriptorSets g_updateDescriptorSets = nullptr;
PFN_vkAllocateDescriptorSets g_allocateDescriptorSets = nullptr;

// Records the write, then passes the call on unchanged, so the driver and the layers still see the
// real update.
void VKAPI_PTR seeUpdate(VkDevice device, uint32_t writeCount, const VkWriteDescriptorSet *writes, uint32_t copyCount,
    const VkCopyDescriptorSet *copies) {
    g_write.calls++;
    if (writeCount == 1) {
        const VkWriteDescriptorSet &write = writes[0];
        g_write.binding = write.dstBinding;
        g_write.arrayElement = write.dstArrayElement;
        g_write.type = write.descriptorType;
        // The structures are copied because the caller's pointers need not outlive the call. An
        // absent one is stored as zeros, so details of an earlier write cannot be mistaken for
        // this one's.
        g_write.buffer = write.pBufferInfo != nullptr ? *write.pBufferInfo : VkDescriptorBufferInfo{};
        g_write.image = write.pImageInfo != nullptr ? *write.pImageInfo : VkDescriptorImageInfo{};
        g_write.texelView = write.pTexelBufferView != nullptr;
    }
    g_updateDescriptorSets(device, writeCount, writes, copyCount, copies);
}

VkResult VKAPI_PTR seeAllocate(VkDevice device, const VkDescriptorSetAllocateInfo *info, VkDescriptorSet *sets) {
    // The first structure in the pNext chain is taken to be the variable-count one without looking
    // at its sType. This holds as long as the allocation puts nothing else at the head of the
    // chain. No chain at all is recorded as 0.
    const auto *variable = static_cast<const VkDescriptorSetVariableDescriptorCountAllocateInfo *>(info->pNext);
    g_variableCount = variable != nullptr ? variable->pDescriptorCounts[0] : 0;
    return g_allocateDescriptorSets(device, info, sets);
}

// Puts both shims in front of the driver and starts a fresh record. Where it is declared decides
// what is recorded: after the set is created to see only updates, or before it to see the
// allocation too.
class DescriptorShims {
public:
    DescriptorShims()
        : m_update(vkUpdateDescriptorSets, seeUpdate), m_allocate(vkAllocateDescriptorSets, seeAllocate) {
        g_write = {};
        g_variableCount = 0;
        g_updateDescriptorSets = m_update.original();
        g_allocateDescriptorSets = m_allocate.original();
    }

private:
    ScopedEntryPoint<PFN_vkUpdateDescriptorSets> m_update;
    ScopedEntryPoint<PFN_vkAllocateDescriptorSets> m_allocate;
};

// The description points into the caller's vector and copies nothing, so the vector has to stay
// alive and unchanged while the description is in use.
RenderDescriptorSetDesc setOf(const std::vector<RenderDescriptorRange> &ranges, bool boundless = false,
    uint32_t boundlessSize = 0) {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges.data();
    desc.descriptorRangesCount = uint32_t(ranges.size());
    desc.lastRangeIsBoundless = boundless;
    desc.boundlessRangeSize = boundlessSize;
    return desc;
}

TEST(VulkanDescriptorCounts, PoolSizesPerDescriptorType) {
    struct Row {
        const char *name;
        std::vector<RenderDescriptorRange> ranges;
        bool boundless;
        uint32_t boundlessSize;
        VulkanDescriptorCounts want;
    };
    // Ranges of the same Vulkan type are summed: 2 structured and 3 byte-address buffers make 5
    // storage buffers. With a boundless last range, its own count is ignored in favour of the
    // set's size, so 8 textures become 100, and a size of 0 counts as 1.
    const Row rows[] = {
        {"textures and a sampler", {{Type::TEXTURE, 4, 0}, {Type::SAMPLER, 1, 1}}, false, 0,
            {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}, {VK_DESCRIPTOR_TYPE_SAMPLER, 1}}},
        {"storage kinds share one size", {{Type::STRUCTURED_BUFFER, 2, 0}, {Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 3, 1}},
            false, 0, {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5}}},
        {"boundless range takes its set size", {{Type::CONSTANT_BUFFER, 1, 0}, {Type::TEXTURE, 8, 1}}, true, 100,
            {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 100}}},
        {"boundless range of size 0 holds one", {{Type::TEXTURE, 8, 0}}, true, 0,
            {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1}}},
        {"no ranges", {}, false, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The map starts with an entry no row expects, so the comparison also proves that the
        // function discards what was there before.
        VulkanDescriptorCounts counts = {{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 9}};
        vulkanDescriptorCounts(setOf(row.ranges, row.boundless, row.boundlessSize), counts);
        EXPECT_EQ(counts, row.want);
    }
}

using VulkanDescriptorSetTest = VulkanTest;

// A descriptor index counts through the ranges in order, regardless of binding numbers. Here 0 to
// 2 are the elements of binding 0 and 3 to 4 those of binding 5, so index 4 is element 4 - 3 = 1
// of binding 5.
TEST_F(VulkanDescriptorSetTest, FlatIndicesFindTheirBindingAndElement) {
    const std::vector<RenderDescriptorRange> ranges = {{Type::STRUCTURED_BUFFER, 3, 0}, {Type::STRUCTURED_BUFFER, 2, 5}};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setOf(ranges));
    std::unique_ptr<RenderBuffer> buffer =
        device()->createBuffer(RenderBufferDesc::DefaultBuffer(1024, RenderBufferFlag::STORAGE));
    ASSERT_TRUE(set && buffer);
    DescriptorShims shims;
    struct Row {
        uint32_t index, binding, element;
    };
    for (const Row &row : {Row{0, 0, 0}, Row{2, 0, 2}, Row{3, 5, 0}, Row{4, 5, 1}}) {
        SCOPED_TRACE(row.index);
        set->setBuffer(row.index, buffer.get());
        EXPECT_EQ(g_write.binding, row.binding);
        EXPECT_EQ(g_write.arrayElement, row.element);
        EXPECT_EQ(g_write.type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    }

    // Index 5 is the first one past the 3 + 2 descriptors. The unchanged call count shows that the
    // refusal happens before anything reaches the driver, not merely that a message is printed.
    const uint32_t calls = g_write.calls;
    testing::internal::CaptureStderr();
    set->setBuffer(5, buffer.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "VulkanDescriptorSet::setBuffer refused descriptor index 5: the set holds 5 descriptors.\n");
    EXPECT_EQ(g_write.calls, calls);
}

// Three ways to describe a buffer: without a size, with a structured view that shifts the start,
// and with a formatted view that is written as a texel buffer view.
TEST_F(VulkanDescriptorSetTest, BufferRangesFromSizeAndViews) {
    const std::vector<RenderDescriptorRange> ranges = {{Type::STRUCTURED_BUFFER, 2, 0},
        {Type::FORMATTED_BUFFER, 1, 1}};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setOf(ranges));
    std::unique_ptr<RenderBuffer> buffer = device()->createBuffer(
        RenderBufferDesc::DefaultBuffer(4096, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED));
    ASSERT_TRUE(set && buffer);
    std::unique_ptr<RenderBufferFormattedView> formatted = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
    ASSERT_NE(formatted, nullptr);
    DescriptorShims shims;

    set->setBuffer(0, buffer.get());
    EXPECT_EQ(g_write.buffer.offset, 0u);
    EXPECT_EQ(g_write.buffer.range, 4096u) << "size 0 is the whole buffer";

    // The view's two numbers multiply to the byte offset, 16 * 4 = 64, while the 256 passed as the
    // size becomes the range unchanged.
    const RenderBufferStructuredView structured = {16, 4};
    set->setBuffer(1, buffer.get(), 256, &structured);
    EXPECT_EQ(g_write.buffer.offset, 64u);
    EXPECT_EQ(g_write.buffer.range, 256u);

    set->setBuffer(2, buffer.get(), 0, nullptr, formatted.get());
    EXPECT_TRUE(g_write.texelView);
    EXPECT_EQ(g_write.type, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
}

// One null object per kind of setter. No call may reach the driver, as a count of 0 at the end
// shows. Without ray tracing the set has three descriptors, and index 3 must still write nothing.
TEST_F(VulkanDescriptorSetTest, NullObjectsLeaveDescriptorsAsTheyWere) {
    const std::vector<RenderDescriptorRange> ranges = {{Type::CONSTANT_BUFFER, 1, 0}, {Type::TEXTURE, 1, 1},
        {Type::SAMPLER, 1, 2}, {Type::ACCELERATION_STRUCTURE, 1, 3}};
    RenderDescriptorSetDesc desc = setOf(ranges);
    // Acceleration structures need ray tracing.
    desc.descriptorRangesCount = device()->getCapabilities().raytracing ? 4 : 3;
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(desc);
    ASSERT_NE(set, nullptr);
    DescriptorShims shims;
    set->setBuffer(0, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ);
    set->setSampler(2, nullptr);
    set->setAccelerationStructure(3, nullptr);
    EXPECT_EQ(g_write.calls, 0u);
}

TEST_F(VulkanDescriptorSetTest, TexturesWithoutAViewUseTheirDefaultView) {
    const std::vector<RenderDescriptorRange> ranges = {{Type::TEXTURE, 2, 0}, {Type::SAMPLER, 1, 1}};
    std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setOf(ranges));
    std::unique_ptr<RenderTexture> texture =
        device()->createTexture(RenderTextureDesc::Texture2D(16, 16, 3, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderSampler> sampler = device()->createSampler({});
    ASSERT_TRUE(set && texture && sampler);
    std::unique_ptr<RenderTextureView> view =
        texture->createTextureView(RenderTextureViewDesc::Texture2D(RenderFormat::R8G8B8A8_UNORM, 1, 1));
    ASSERT_NE(view, nullptr);
    DescriptorShims shims;
    set->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    // Without an explicit view the descriptor takes the texture's own imageView; the second call
    // below passes a view and must use that one.
    EXPECT_EQ(g_write.image.imageView, static_cast<VulkanTexture *>(texture.get())->imageView);
    EXPECT_EQ(g_write.image.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    set->setTexture(1, texture.get(), RenderTextureLayout::GENERAL, view.get());
    EXPECT_EQ(g_write.image.imageView, static_cast<VulkanTextureView *>(view.get())->vk);
    EXPECT_EQ(g_write.arrayElement, 1u);
    // The two textures take indices 0 and 1, so the sampler is at index 2 although its binding is
    // 1.
    set->setSampler(2, sampler.get());
    EXPECT_EQ(g_write.image.sampler, static_cast<VulkanSampler *>(sampler.get())->vk);
    EXPECT_EQ(g_write.type, VK_DESCRIPTOR_TYPE_SAMPLER);
}

TEST_F(VulkanDescriptorSetTest, BoundlessSetsAllocateTheirSizeOrOne) {
    for (const uint32_t size : {0U, 100U}) {
        SCOPED_TRACE(size);
        const std::vector<RenderDescriptorRange> ranges = {{Type::CONSTANT_BUFFER, 1, 0}, {Type::TEXTURE, 8, 1}};
        // Declared before the set is created, because the allocation itself is what this test
        // observes. A new instance in each pass also resets the recorded count to 0.
        DescriptorShims shims;
        std::unique_ptr<RenderDescriptorSet> set = device()->createDescriptorSet(setOf(ranges, true, size));
        ASSERT_NE(set, nullptr);
        // The range's own count of 8 must not show up: the allocation asks for 100 or, for a size
        // of 0, for 1.
        EXPECT_EQ(g_variableCount, size == 0 ? 1u : size);
    }
}

} // namespace
} // namespace Vesmer
