/*
 * Builds a ShaderLibrary for one and for four samples on the test's device, running the common
 * set-up before the multisampling one, then walks the library's named members and checks that each
 * has a valid pipeline and layout, apart from those that follow the sample count, which must have
 * no pipeline at one sample.
 */
#include "shader_pass_kit.h"

#include "support/shader_library_members.h"

#include <string>

namespace Vesmer {
namespace {

class VulkanShaderLibraryTest : public VulkanTest {};

// Every member the set-ups make exists on the CPU driver, which the validation layers watch.
TEST_F(VulkanShaderLibraryTest, BothSetUpsMakeEveryMemberAtOneAndFourSamples) {
    struct Case {
        uint32_t sampleCount;
        bool usesHDR;
    };
    for (const Case &c : {Case{1, false}, Case{4, true}}) {
        SCOPED_TRACE(std::to_string(c.sampleCount) + " samples");
        ShaderLibrary library(c.usesHDR, false);
        ASSERT_TRUE(library.setupCommonShaders(interface(), device()));
        RenderMultisampling multisampling;
        multisampling.sampleCount = c.sampleCount;
        ASSERT_TRUE(library.setupMultisamplingShaders(interface(), device(), multisampling));

        for (const auto &[name, member] : shaderLibraryMembers(library)) {
            SCOPED_TRACE(name);
            // With one sample these members must have stayed without a pipeline, and the continue
            // keeps the checks below from dereferencing null.
            if (followsSampleCount(name) && c.sampleCount == 1) {
                EXPECT_EQ(member->pipeline, nullptr);
                continue;
            }
            ASSERT_NE(member->pipeline, nullptr);
            ASSERT_NE(member->pipelineLayout, nullptr);
            EXPECT_TRUE(member->pipeline->isValid());
            EXPECT_TRUE(member->pipelineLayout->isValid());
        }
    }
}

} // namespace
} // namespace Vesmer
