// A compute shader whose stored results depend on specialisation constants through conditional
// branches, a switch and phis, run on the CPU driver twice per constant set: as compiled, with
// the constants handed to the pipeline, and as the renderer's specializer rewrote it. Both must
// store the same words.
#include "vulkan_drawing.h"

#include "shaders/spirv_shader.h"
#include "support/spirv_module.h"

#include <set>

namespace Vesmer {
namespace vulkan_specialized_module_test {

// The SPIR-V opcode that opens each basic block, so counting it counts the blocks of a module.
constexpr uint32_t OpLabel = 248;
// Fills the result words before each run, so a result the shader skips stays recognisable.
constexpr uint32_t Unwritten = 0xDEADBEEF;
// The shader's buffer: four inputs, then eight results.
constexpr uint32_t WordCount = 12;
constexpr uint32_t Inputs[4] = {5, 2, 3, 4};

// SetUp fills the upload buffer once and binds the storage buffer once; each call of run() then
// restores the starting words, dispatches and reads back, so runs are independent of each other.
class VulkanSpecializedModuleTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the code below would go on to use the device.
        if (HasFatalFailure()) return;
        RenderDevice *dev = device();
        queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
        data = dev->createBuffer(RenderBufferDesc::DefaultBuffer(WordCount * 4, RenderBufferFlag::STORAGE));
        initial = dev->createBuffer(RenderBufferDesc::UploadBuffer(WordCount * 4));
        readback = dev->createBuffer(RenderBufferDesc::ReadbackBuffer(WordCount * 4));
        ASSERT_TRUE(queue && data && initial && readback);
        uint32_t words[WordCount];
        std::fill(std::begin(words), std::end(words), Unwritten);
        std::copy(std::begin(Inputs), std::end(Inputs), words);
        void *mapped = initial->map();
        ASSERT_NE(mapped, nullptr);
        memcpy(mapped, words, sizeof(words));
        initial->unmap();

        // The descriptions below hold pointers to range and setDesc, so both locals must stay
        // alive until the layout and the set have been created.
        const RenderDescriptorRange range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = &range;
        setDesc.descriptorRangesCount = 1;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        layout = dev->createPipelineLayout(layoutDesc);
        set = dev->createDescriptorSet(setDesc);
        ASSERT_TRUE(layout && set);
        set->setBuffer(0, data.get());
    }

    // The words the module stores, run with the given pipeline constants.
    std::vector<uint32_t> run(const std::vector<uint32_t> &module, const std::vector<RenderSpecConstant> &constants) {
        RenderDevice *dev = device();
        std::unique_ptr<RenderShader> shader =
            dev->createShader(module.data(), module.size() * 4, "main", RenderShaderFormat::SPIRV);
        // ASSERT macros return without a value and can't be used in a function that returns a
        // vector, so the failure is recorded here and an empty result handed back.
        EXPECT_NE(shader, nullptr);
        if (!shader) return {};
        RenderComputePipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.computeShader = shader.get();
        pipelineDesc.specConstants = constants.data();
        pipelineDesc.specConstantsCount = static_cast<uint32_t>(constants.size());
        std::unique_ptr<RenderPipeline> pipeline = dev->createComputePipeline(pipelineDesc);
        EXPECT_NE(pipeline, nullptr);
        if (!pipeline) return {};

        submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
            // Copying the starting words in first wipes the results of the previous run, which
            // would otherwise pass for results of this one.
            const RenderBufferBarrier toFill[] = {{data.get(), RenderBufferAccess::WRITE},
                {initial.get(), RenderBufferAccess::READ}};
            list->barriers(RenderBarrierStage::COPY, toFill, 2, nullptr, 0);
            list->copyBuffer(data.get(), initial.get());
            // Orders the copy before the dispatch, whose shader reads the inputs the copy has just
            // put there.
            const RenderBufferBarrier toWrite = {data.get(), RenderBufferAccess::WRITE};
            list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
            list->setPipeline(pipeline.get());
            list->setComputePipelineLayout(layout.get());
            list->setComputeDescriptorSet(set.get(), 0);
            list->dispatch(1, 1, 1);
            // The shader's stores must be finished before the copy reads them.
            const RenderBufferBarrier toCopy[] = {{data.get(), RenderBufferAccess::READ},
                {readback.get(), RenderBufferAccess::WRITE}};
            list->barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
            list->copyBuffer(readback.get(), data.get());
            list->barriers(RenderBarrierStage::COPY, &toCopy[1], 1, nullptr, 0);
        });
        const std::vector<uint8_t> bytes = readBuffer(readback.get());
        std::vector<uint32_t> words(WordCount);
        // The smaller size wins: extra bytes can't overrun the twelve words, and missing ones
        // leave zeros at the end.
        memcpy(words.data(), bytes.data(), std::min(bytes.size(), words.size() * 4));
        return words;
    }

    std::unique_ptr<RenderCommandQueue> queue;
    // The storage buffer the shader works on; initial refills it before a dispatch and readback
    // takes its words afterwards.
    std::unique_ptr<RenderBuffer> data;
    std::unique_ptr<RenderBuffer> initial;
    std::unique_ptr<RenderBuffer> readback;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderDescriptorSet> set;
};

TEST_F(VulkanSpecializedModuleTest, SpecializedModuleStoresWhatPipelineConstantsStore) {
    const std::vector<uint32_t> original = fh_test::load_spirv("branches");
    ASSERT_FALSE(original.empty());
    SpirvShader parsed;
    ASSERT_TRUE(parsed.parse(original.data(), original.size() * 4));
    // The block count of the module as compiled, which each specialized module must stay below.
    const size_t labels = fh_test::spirv_count(original, OpLabel);

    struct Row {
        uint32_t mode, select, flags;
        std::vector<uint32_t> expected; // worked out by hand from the shader; empty: not spelled out
    };
    const uint32_t U = Unwritten;
    // The first row gets its inputs 5, 2, 3, 4 back unchanged and keeps the fill word in its last
    // three results, so that constant set skips those stores; the second row skips only the last
    // one. 0xFFFFFFFD is -3 as a signed word.
    const Row rows[] = {
        {0, 0, 0, {5, 2, 3, 4, 12, 8, 0, 0, 48, U, U, U}},
        {5, 1, 1, {5, 2, 3, 4, 17, 20, 0xFFFFFFFD, 6, 68, 11, 0xFFFFFFFD, U}},
        {5, 2, 2, {}},
        {6, 3, 3, {}},
        {2, 0, 1, {}},
        {2, 1, 0, {}},
        {7, 6, 2, {}},
        {1, 3, 1, {}},
    };
    std::set<std::vector<uint32_t>> distinct;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " select " << row.select << " flags " << row.flags);
        const std::vector<uint32_t> withPipelineConstants =
            run(original, {{0, row.mode}, {1, row.select}, {2, row.flags}});

        // The same ids 0, 1 and 2 as the pipeline constants above, so both runs describe the same
        // variant.
        const SpirvSpecConstant constants[] = {{0, {row.mode}}, {1, {row.select}}, {2, {row.flags}}};
        std::vector<uint32_t> specialized;
        ASSERT_TRUE(parsed.specialize(constants, 3, specialized, true));
        // Fewer labels show that the rewrite removed blocks and did not merely replace constants
        // by their values.
        EXPECT_LT(fh_test::spirv_count(specialized, OpLabel), labels);
        // No pipeline constants are passed, so the values must already be inside the rewritten
        // module.
        const std::vector<uint32_t> withSpecializedModule = run(specialized, {});

        EXPECT_EQ(withSpecializedModule, withPipelineConstants);
        if (!row.expected.empty()) {
            EXPECT_EQ(withPipelineConstants, row.expected);
        }
        distinct.insert(withPipelineConstants);
    }
    // Rows without expected words only compare the two runs with each other, which would also
    // agree if both ignored the constants. Eight different results for eight rows rule that out.
    EXPECT_EQ(distinct.size(), std::size(rows)) << "every constant set stores its own results";
}

} // namespace
} // namespace Vesmer
