#include "shader_pass_kit.h"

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

#define MEMBER(name) {#name, &library.name}
        const std::pair<const char *, const FixedPipeline *> members[] = {MEMBER(bicubicScaling), MEMBER(boxFilter),
            MEMBER(compose), MEMBER(debugVisualization), MEMBER(fbChangesReset), MEMBER(fbChangesDrawColor),
            MEMBER(fbChangesDrawDepth), MEMBER(fbChangesDecodeCompare), MEMBER(fbChangesDecode),
            MEMBER(fbReinterpret), MEMBER(fbWriteColor), MEMBER(fbWriteDepth), MEMBER(fbWriteDepthMS),
            MEMBER(textureFilter), MEMBER(histogramAverage), MEMBER(histogramClear), MEMBER(histogramSet),
            MEMBER(idleCompute), MEMBER(luminanceHistogram), MEMBER(postProcess), MEMBER(rspModify),
            MEMBER(rspProcess), MEMBER(rspSmoothNormal), MEMBER(rspVertexTestZ), MEMBER(rspVertexTestZMS),
            MEMBER(rspWorld), MEMBER(copyColorToDepth), MEMBER(copyDepthToColor), MEMBER(copyColorToDepthMS),
            MEMBER(copyDepthToColorMS), MEMBER(textureDecode), MEMBER(textureCopy), MEMBER(textureResolve),
            MEMBER(videoInterfaceLinear), MEMBER(videoInterfaceNearest), MEMBER(videoInterfacePixelScaling)};
#undef MEMBER
        for (const auto &[name, member] : members) {
            SCOPED_TRACE(name);
            const std::string n = name;
            const bool followsSamples = n == "copyColorToDepthMS" || n == "copyDepthToColorMS" || n == "textureResolve";
            if (followsSamples && c.sampleCount == 1) {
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
