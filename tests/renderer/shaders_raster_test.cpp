// The specialised raster shaders and the ubershader above the render interface: the embedded
// modules parse and specialise into valid modules, keys become pipeline requests and requests
// pipeline descriptions, keys' general variants and their requests, the generated text, and the
// ubershader's threads with the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shaders/embedded_shaders.h"
#include "shaders/raster_general_variant.h"
#include "shaders/raster_shader.h"
#include "shaders/raster_ubershader.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"
#include "support/spirv_module.h"

namespace Vesmer {
namespace {

// Sets the five words and leaves anything else in the description at its default. The argument
// order is combiner, other mode, flags, which differs from the specialisation ids used further
// down, where the other-mode words are 0 and 1 and the combiner words 2 and 3.
ShaderDescription key(uint32_t ccL, uint32_t ccH, uint32_t omL, uint32_t omH, uint32_t flags) {
    ShaderDescription description;
    description.ccL = ccL;
    description.ccH = ccH;
    description.omL = omL;
    description.omH = omH;
    description.flags = flags;
    return description;
}

// Blender selectors P, A, M, B of cycle 0 and cycle 1 into the other mode's low word.
uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0,
    uint32_t m1 = 0, uint32_t b1 = 0) {
    // Each selector takes two bits and none is masked, so arguments must stay within 0 to 3 or
    // they spill into a neighbour. blender(1, 3, 0, 3) is 1 << 30 | 3 << 26 | 3 << 18 =
    // 0x4C0C0000. The low 16 bits stay clear, so force blend, Z and coverage bits can be ORed in.
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

// Belongs to the low other-mode word, just below the blender selectors.
constexpr uint32_t ForceBlend = 1u << 14;
// The cycle type is a two-bit field at bits 20 and 21 of the high other-mode word, so these go
// into omH and not beside ForceBlend in omL. OneCycle is zero and is written out only to make a
// key readable.
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;

// Keys over the combiner, cycle types, blenders, texturing and flags.
std::vector<ShaderDescription> sampleKeys() {
    // The eight keys differ from one another in the low other-mode word alone, so no two share a
    // general variant; the count of distinct pixel codes further down relies on that. The fourth
    // sets nearly all bits, the seventh has an all-zero combiner in fill mode, and the last mixes
    // bits across all five words.
    return {
        key(0xFC121824u, 0xFF33FFFFu, 0, OneCycle, 1u << 3),
        key(0xFC127E24u, 0xFFFFF3F9u, 0x0F0A4000u, OneCycle | (2u << 12), (1u << 3) | (1u << 17) | (1u << 27)),
        key(0xFC26A004u, 0x1F0C93FFu, ForceBlend | blender(0, 0, 1, 0), TwoCycle | (1u << 16),
            (1u << 17) | (1u << 18) | (1u << 7)),
        key(0xFCFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu),
        key(0xFC121824u, 0xFF33FFFFu, 0x00000C30u, Copy, (1u << 17) | (1u << 8) | 1u),
        key(0xFC121824u, 0xFF33FFFFu, 0x00001003u, OneCycle | (3u << 12) | 0xC000u,
            (1u << 17) | (1u << 8) | (1u << 4) | (2u << 30)),
        key(0x00000000u, 0x00000000u, blender(3, 2, 0, 0) | ForceBlend | (3u << 10), Fill, 0x60u),
        key(0xFC30B261u, 0x550A9A4Bu, 0x5B3C1E69u, TwoCycle | 0x000FA000u, 0x1FE3D7A5u),
    };
}

// Checks first which specialisation ids each module declares, then folds the sample keys into the
// modules and validates the result. The ids matter because a constant supplied under an id that a
// module does not declare cannot change its code.
TEST(RasterModules, SixSpecialisableModulesParseAndSpecialiseIntoValidModules) {
    RasterSpirvModules modules;
    ASSERT_TRUE(RasterShader::parseSpirvModules(modules));
    ASSERT_TRUE(modules.parsed);
    for (uint32_t role = 0; role < RasterSpirvModules::RoleCount; role++) {
        SCOPED_TRACE(role);
        const SpirvShader &module = modules.modules[role];
        // The vertex modules name the other-mode words and the flags only; the pixel modules
        // also whether they show highlights (5).
        const bool vertex = role == RasterSpirvModules::VertexSmooth || role == RasterSpirvModules::Vertex;
        // The list is indexed by specialisation id, so its size is the highest declared id plus
        // one and not the number of constants. A vertex module declares three constants but has
        // five entries.
        ASSERT_EQ(module.specConstants.size(), vertex ? 5u : 6u);
        for (uint32_t id = 0; id < module.specConstants.size(); id++) {
            const bool declared = module.specConstants[id].instruction != SpirvNone;
            // For a vertex module entries 2 and 3, the combiner words, are gaps marked with
            // SpirvNone. A pixel module must have no gap from 0 to 5.
            EXPECT_EQ(declared, !vertex || id == 0 || id == 1 || id == 4) << "spec id " << id;
        }
    }

    // Both stages of each key are specialised at one and at four samples, so all the key's
    // possible modules for its shading mode are covered.
    for (const ShaderDescription &description : sampleKeys()) {
        SCOPED_TRACE(testing::Message() << std::hex << description.ccL << " " << description.ccH << " "
                                        << description.omL << " " << description.omH << " " << description.flags);
        // The ids are bound here by hand: 0 and 1 for the other mode, 2 and 3 for the combiner, 4
        // for the flags. Id 5 of the pixel modules is not supplied, and specialising has to
        // succeed without it. Vertex modules get the combiner words too, though they declare no
        // such ids.
        const SpirvSpecConstant constants[5] = {{0, {description.omL}}, {1, {description.omH}},
            {2, {description.ccL}}, {3, {description.ccH}}, {4, {description.flags}}};
        for (uint32_t samples : {1u, 4u}) {
            // The vertex role takes no sample count, so the same vertex module is specialised
            // again on the second pass; only the pixel role changes between 1 and 4.
            for (RasterSpirvModules::Role role :
                {RasterSpirvModules::vertexRole(description), RasterSpirvModules::pixelRole(description, samples)}) {
                std::vector<uint32_t> output;
                ASSERT_TRUE(modules.modules[role].specialize(constants, 5, output, true)) << role;
                // Both sides count 32-bit words. Folding the constants has to remove code, so
                // output of equal length would mean that the branches on the key were still there.
                EXPECT_LT(output.size(), modules.modules[role].wordCount);
                const fh_test::SpirvValidation validation = fh_test::spirv_validate(output, true);
                EXPECT_TRUE(validation.valid) << role << ": " << validation.output;
            }
        }
    }
}

// Bit 3 of the flags selects the smooth pair of modules. For the pixel stage any count above one
// means the multisampled module, which is why 2 and 8 are tried as well as the 4 used elsewhere.
TEST(RasterModules, ModuleRolesFollowSmoothShadingAndTheSampleCount) {
    const ShaderDescription smooth = key(0, 0, 0, 0, 1u << 3);
    const ShaderDescription flat = key(0, 0, 0, 0, 0);
    EXPECT_EQ(RasterSpirvModules::vertexRole(smooth), RasterSpirvModules::VertexSmooth);
    EXPECT_EQ(RasterSpirvModules::vertexRole(flat), RasterSpirvModules::Vertex);
    EXPECT_EQ(RasterSpirvModules::pixelRole(smooth, 1), RasterSpirvModules::PixelSmooth);
    EXPECT_EQ(RasterSpirvModules::pixelRole(smooth, 2), RasterSpirvModules::PixelSmoothMS);
    EXPECT_EQ(RasterSpirvModules::pixelRole(flat, 1), RasterSpirvModules::Pixel);
    EXPECT_EQ(RasterSpirvModules::pixelRole(flat, 8), RasterSpirvModules::PixelMS);
}

TEST(RasterModules, AModuleThatDoesNotParseIsNamedAndNothingCountsAsParsed) {
    // The first word is not the SPIR-V magic number and the other seven are zero, so parsing must
    // fail at the header. The size passed with it is in bytes, 32 here.
    const uint32_t notSpirv[8] = {0x12345678u};
    const EmbeddedShader broken = {nullptr, 0, notSpirv, sizeof(notSpirv)};
    RasterSpirvModules modules;
    testing::internal::CaptureStderr();
    // The position in this list is the module's role. The broken module stands fourth, in the
    // place of PixelSmoothMS, and carries no name of its own, so the name expected in the message
    // can come only from that position.
    const bool parsed = RasterShader::parseSpirvModules(modules,
        {&EmbeddedShaders::rasterVertexSmooth, &EmbeddedShaders::rasterVertex, &EmbeddedShaders::rasterPixelSmooth,
            &broken, &EmbeddedShaders::rasterPixel, &EmbeddedShaders::rasterPixelMS});
    // Ends the capture before the checks run, so that their own failure messages are not
    // swallowed.
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed);
    // Five of the six modules are good, yet the flag must stay false: callers can take it to mean
    // that every role is usable.
    EXPECT_FALSE(modules.parsed);
    EXPECT_NE(output.find("rasterPixelSmoothMS"), std::string::npos) << output;
}

// Each row isolates one rule for turning key bits into pipeline state. The bits involved are 0x10
// for Z compare, 0x20 for Z update, bits 10 and 11 for the Z mode and 0x100 for coverage in the
// low word, and flag bits 1, 2 and 29 for no depth clip, culling and high precision.
TEST(RasterPipelineOptions, FollowTheKeysOtherModeAndFlags) {
    struct Row {
        const char *name;
        ShaderDescription key;
        // The expected values in the rows follow this order, so a new option has to be added at
        // the same place in every row.
        bool dualSource, culling, noDepthClip, depthTest, depthWrite, alphaAccumulate, hdr;
    };
    // Selector value 1 in P or M means memory. In one-cycle mode P = 1 blends unless force blend
    // is set with A = 3 and B = 3, and M = 1 blends only with force blend. In two-cycle mode M = 1
    // in the first cycle blends even without force blend, while in the second cycle it needs it.
    // Copy and fill never blend from memory.
    const Row rows[] = {
        {"plain one-cycle", key(0, 0, 0, OneCycle, 0), false, false, false, false, false, false, false},
        {"one-cycle P = memory without force blend blends", key(0, 0, blender(1, 3, 0, 3), OneCycle, 0), true,
            false, false, false, false, false, false},
        {"one-cycle P = memory with force blend and A = 0", key(0, 0, ForceBlend | blender(1, 0, 0, 3), OneCycle, 0),
            true, false, false, false, false, false, false},
        {"one-cycle P = memory with force blend but A = 3 and B = 3",
            key(0, 0, ForceBlend | blender(1, 3, 1, 3), OneCycle, 0), false, false, false, false, false, false, false},
        {"one-cycle M = memory with force blend", key(0, 0, ForceBlend | blender(0, 0, 1, 0), OneCycle, 0), true,
            false, false, false, false, false, false},
        {"one-cycle M = memory without force blend", key(0, 0, blender(0, 0, 1, 0), OneCycle, 0), false, false, false,
            false, false, false, false},
        {"two-cycle second cycle P = memory without force blend", key(0, 0, blender(0, 0, 0, 0, 1, 3, 0, 3), TwoCycle, 0),
            true, false, false, false, false, false, false},
        {"two-cycle first cycle reads under the full rule", key(0, 0, blender(0, 0, 1, 0), TwoCycle, 0), true, false,
            false, false, false, false, false},
        {"two-cycle second cycle M = memory needs force blend", key(0, 0, blender(0, 0, 0, 0, 0, 0, 1, 0), TwoCycle, 0),
            false, false, false, false, false, false, false},
        {"two-cycle second cycle M = memory with force blend",
            key(0, 0, ForceBlend | blender(0, 0, 0, 0, 0, 0, 1, 0), TwoCycle, 0), true, false, false, false, false,
            false, false},
        {"copy mode: no blending, culling or depth", key(0, 0, ForceBlend | blender(1, 0, 1, 0) | 0x30u, Copy, 0x6u),
            false, false, true, false, false, false, false},
        {"copy mode still accumulates alpha", key(0, 0, 0x100u, Copy, 0), false, false, false, false, false, true,
            false},
        {"fill mode reads nothing", key(0, 0, blender(1, 0, 1, 0), Fill, 0), false, false, false, false, false, false,
            false},
        {"Z compare", key(0, 0, 0x10u, OneCycle, 0), false, false, false, true, false, false, false},
        {"Z compare with Z mode 3 tests nothing", key(0, 0, 0x10u | (3u << 10), OneCycle, 0), false, false, false,
            false, false, false, false},
        {"Z mode 3 with update writes", key(0, 0, 0x30u | (3u << 10), OneCycle, 0), false, false, false, false, true,
            false, false},
        {"culling and no depth clip", key(0, 0, 0, OneCycle, 0x6u), false, true, true, false, false, false, false},
        {"coverage destination bit 8 accumulates", key(0, 0, 0x100u, OneCycle, 0), false, false, false, false, false,
            true, false},
        {"coverage destination 2 does not", key(0, 0, 0x200u, OneCycle, 0), false, false, false, false, false, false,
            false},
        {"high precision", key(0, 0, 0, OneCycle, 1u << 29), false, false, false, false, false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Only the key goes in: the options depend on neither shaders nor sample count, so the
        // same function can serve the specialised shader and the general variant.
        const RasterPipelineOptions options = RasterPipelineOptions::fromKey(row.key);
        EXPECT_EQ(options.dualSourceBlend, row.dualSource);
        EXPECT_EQ(options.culling, row.culling);
        EXPECT_EQ(options.disableDepthClip, row.noDepthClip);
        EXPECT_EQ(options.depthTest, row.depthTest);
        EXPECT_EQ(options.depthWrite, row.depthWrite);
        EXPECT_EQ(options.alphaAccumulate, row.alphaAccumulate);
        EXPECT_EQ(options.usesHDR, row.hdr);
    }
}

// A pipeline without a depth attachment can be used only if the key neither tests, writes nor
// reads depth. Sampling a texel, flag bit 17 or 18, also rules it out, even with no Z bit set.
TEST(RasterPipelineOptions, OnlyKeysThatLeaveDepthAloneDrawWithoutTheDepthImage) {
    struct Row {
        const char *name;
        ShaderDescription key;
        bool needsNoDepth;
    };
    // Copy mode drops Z compare and update, so 0x30 there still needs no depth, but Z mode 3
    // counts as needing it in copy mode too. Z mode 2 alone, with neither compare nor update, does
    // not.
    const Row rows[] = {
        {"plain one-cycle", key(0, 0, 0, OneCycle, 0), true},
        {"blending and no depth clip", key(0, 0, blender(1, 3, 0, 3), OneCycle, 0x2u), true},
        {"Z compare", key(0, 0, 0x10u, OneCycle, 0), false},
        {"Z update", key(0, 0, 0x20u, OneCycle, 0), false},
        {"Z mode 3 reads the target's depth", key(0, 0, 3u << 10, OneCycle, 0), false},
        {"Z mode 3 in copy mode is still kept with depth", key(0, 0, 3u << 10, Copy, 0), false},
        {"copy mode ignores Z compare and update", key(0, 0, 0x30u, Copy, 0), true},
        {"two-cycle with Z mode 2", key(0, 0, 2u << 10, TwoCycle, 0), true},
        {"texel 0 sampled", key(0, 0, 0, OneCycle, 1u << 17), false},
        {"texel 1 sampled", key(0, 0, 0, TwoCycle, 1u << 18), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RasterPipelineOptions::keyNeedsNoDepth(row.key), row.needsNoDepth);
    }
    // An untouched request keeps the depth format. Dropping depth has to be asked for through
    // colorOnly; the description does not work it out from the other options.
    RasterPipelineDesc request;
    EXPECT_EQ(RasterShader::graphicsPipelineDesc(request).depthTargetFormat, RenderFormat::D32_FLOAT);
    // UNKNOWN as the depth format describes a pipeline for a framebuffer with no depth attachment.
    request.options.colorOnly = true;
    EXPECT_EQ(RasterShader::graphicsPipelineDesc(request).depthTargetFormat, RenderFormat::UNKNOWN);
}

// The request is turned into a description without a device, so blend, depth, raster and input
// state can be checked field by field with the shader pointers left unset.
TEST(RasterPipelineDesc, RequestBecomesTheGraphicsPipelineDescription) {
    RasterPipelineDesc request;
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    request.multisampling = multisampling;
    // An arbitrary pair, index 3 with value 7, that must arrive in the description unchanged.
    request.specConstants = {{3, 7}};

    struct Row {
        const char *name;
        RasterPipelineOptions options;
        bool blend;
        // There is no column for the source alpha factor because it is ONE in every case; only the
        // destination alpha factor depends on the options.
        RenderBlend src, dst, dstAlpha;
        bool depth;
        RenderComparisonFunction function;
        bool write;
    };
    RasterPipelineOptions dual;
    dual.dualSourceBlend = true;
    RasterPipelineOptions accumulate;
    accumulate.alphaAccumulate = true;
    // Copied after dual source was set, so this one carries both options; testAndWrite below is
    // built from the depth test in the same way.
    RasterPipelineOptions both = dual;
    both.alphaAccumulate = true;
    RasterPipelineOptions test;
    test.depthTest = true;
    RasterPipelineOptions write;
    write.depthWrite = true;
    RasterPipelineOptions testAndWrite = test;
    testAndWrite.depthWrite = true;
    // Dual source mixes colour by the second output's alpha: with 0.25 there, a source of 0.4 over
    // 0.8 gives 0.4 * 0.25 + 0.8 * 0.75 = 0.7. Accumulation sets only the destination alpha factor
    // to ONE, so 0.25 over 0.5 gives 0.75. On its own it still has to enable blending, and ONE
    // with ZERO then keeps colour a plain replacement.
    const Row rows[] = {
        {"nothing", {}, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, false,
            RenderComparisonFunction::ALWAYS, false},
        {"dual source", dual, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA, RenderBlend::ZERO, false,
            RenderComparisonFunction::ALWAYS, false},
        {"alpha accumulation alone", accumulate, true, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ONE, false,
            RenderComparisonFunction::ALWAYS, false},
        {"dual source with alpha accumulation", both, true, RenderBlend::SRC1_ALPHA, RenderBlend::INV_SRC1_ALPHA,
            RenderBlend::ONE, false, RenderComparisonFunction::ALWAYS, false},
        {"depth test", test, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, true,
            RenderComparisonFunction::LESS, false},
        {"depth write alone compares always", write, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO,
            true, RenderComparisonFunction::ALWAYS, true},
        {"depth test and write", testAndWrite, false, RenderBlend::ONE, RenderBlend::ZERO, RenderBlend::ZERO, true,
            RenderComparisonFunction::LESS, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Only the options are replaced; the sample count and the constant set above stay in the
        // request and are expected again for every row.
        request.options = row.options;
        const RenderGraphicsPipelineDesc desc = RasterShader::graphicsPipelineDesc(request);
        const RenderBlendDesc &blend = desc.renderTargetBlend[0];
        EXPECT_EQ(blend.blendEnabled, row.blend);
        EXPECT_EQ(blend.srcBlend, row.src);
        EXPECT_EQ(blend.dstBlend, row.dst);
        EXPECT_EQ(blend.blendOp, RenderBlendOperation::ADD);
        EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlendAlpha, row.dstAlpha);
        EXPECT_EQ(blend.renderTargetWriteMask, 0xF);
        // Depth has to be enabled for a write even when nothing is tested, since the depth write
        // is part of the depth stage. The function ALWAYS then lets every fragment through.
        EXPECT_EQ(desc.depthEnabled, row.depth);
        EXPECT_EQ(desc.depthFunction, row.function);
        EXPECT_EQ(desc.depthWriteEnabled, row.write);
        // Slots past the first are unused, but they must still hold a defined state: no blending
        // and a full write mask.
        for (uint32_t slot = 1; slot < RenderGraphicsPipelineDesc::MaxRenderTargets; slot++) {
            EXPECT_FALSE(desc.renderTargetBlend[slot].blendEnabled);
            EXPECT_EQ(desc.renderTargetBlend[slot].renderTargetWriteMask, 0xF);
        }
        EXPECT_EQ(desc.renderTargetCount, 1u);
        EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
        EXPECT_EQ(desc.primitiveTopology, RenderPrimitiveTopology::TRIANGLE_LIST);
        EXPECT_EQ(desc.cullMode, RenderCullMode::NONE);
        EXPECT_TRUE(desc.depthClipEnabled);
        EXPECT_EQ(desc.multisampling.sampleCount, 4u);
        ASSERT_EQ(desc.specConstantsCount, 1u);
        EXPECT_EQ(desc.specConstants[0].index, 3u);
        EXPECT_EQ(desc.specConstants[0].value, 7u);
    }

    // The options the table leaves out, set together because each one touches a different field of
    // the description.
    request.options = {};
    request.options.culling = true;
    request.options.disableDepthClip = true;
    request.options.usesHDR = true;
    const RenderGraphicsPipelineDesc desc = RasterShader::graphicsPipelineDesc(request);
    // Culling removes front faces, not back faces; changing this would make culled geometry show
    // its other side.
    EXPECT_EQ(desc.cullMode, RenderCullMode::FRONT);
    EXPECT_FALSE(desc.depthClipEnabled);
    // High precision changes only the colour format, to 16 bits per channel and still normalised.
    EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);

    // Position, texture coordinate and colour, each from the start of its own buffer.
    ASSERT_EQ(desc.inputSlotsCount, 3u);
    ASSERT_EQ(desc.inputElementsCount, 3u);
    // The strides are the sizes of the formats below: four 32-bit floats are 16 bytes and two are
    // 8, so each buffer is tightly packed.
    const uint32_t strides[3] = {16, 8, 16};
    const RenderFormat formats[3] = {RenderFormat::R32G32B32A32_FLOAT, RenderFormat::R32G32_FLOAT,
        RenderFormat::R32G32B32A32_FLOAT};
    const char *semantics[3] = {"POSITION", "TEXCOORD", "COLOR"};
    // Slot, location and buffer index are all the same number, and the offset is zero because no
    // two attributes share a buffer.
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(desc.inputSlots[i].index, i);
        EXPECT_EQ(desc.inputSlots[i].stride, strides[i]);
        EXPECT_EQ(desc.inputSlots[i].classification, RenderInputSlotClassification::PER_VERTEX_DATA);
        EXPECT_STREQ(desc.inputElements[i].semanticName, semantics[i]);
        EXPECT_EQ(desc.inputElements[i].location, i);
        EXPECT_EQ(desc.inputElements[i].slotIndex, i);
        EXPECT_EQ(desc.inputElements[i].format, formats[i]);
        EXPECT_EQ(desc.inputElements[i].alignedByteOffset, 0u);
    }
}

TEST(RasterPipelineDesc, KeyRequestCarriesTheKeysOptionsAndNoConstants) {
    // 0x130 is coverage 0x100 with Z update 0x20 and Z compare 0x10. The first cycle's M = memory
    // in two-cycle mode turns on dual source blending, and flag 0x2 turns off depth clipping, so
    // five options are on at once.
    const ShaderDescription description = key(0, 0, ForceBlend | blender(0, 0, 1, 0) | 0x130u, TwoCycle, 0x2u);
    RenderMultisampling multisampling;
    multisampling.sampleCount = 2;
    const RasterPipelineDesc request =
        RasterShader::pipelineRequest(description, nullptr, nullptr, nullptr, nullptr, multisampling);
    EXPECT_EQ(request.options, RasterPipelineOptions::fromKey(description));
    // Checked one by one as well, since the comparison above would also hold if both sides came
    // out with nothing set.
    EXPECT_TRUE(request.options.dualSourceBlend && request.options.depthTest && request.options.depthWrite &&
        request.options.alphaAccumulate && request.options.disableDepthClip);
    // pipelineRequest adds no constants of its own; the request carries the key only as pipeline
    // options.
    EXPECT_TRUE(request.specConstants.empty());
    EXPECT_EQ(request.multisampling.sampleCount, 2u);
}

// A key's general variant is its other modes and flags: keys that differ only in the combiner
// share one, any other word makes another; its pipeline state and depth-free framebuffer are
// the key's own.
TEST(RasterGeneralVariant, IsTheKeysOtherModesAndFlagsWithTheKeysPipelineState) {
    for (const ShaderDescription &description : sampleKeys()) {
        SCOPED_TRACE(testing::Message() << std::hex << description.omL << " " << description.omH << " "
                                        << description.flags);
        const RasterGeneralVariant variant = RasterGeneralVariant::forKey(description);
        EXPECT_EQ(variant.options(), RasterPipelineOptions::fromKey(description));
        EXPECT_EQ(variant.needsNoDepth(), RasterPipelineOptions::keyNeedsNoDepth(description));
        ShaderDescription otherCombiner = description;
        // Flips bits in both combiner words and in nothing else, so the variant and its hash must
        // come out equal.
        otherCombiner.ccL ^= 0x00F00F0Fu;
        otherCombiner.ccH ^= 0xF0F0F0F0u;
        EXPECT_EQ(RasterGeneralVariant::forKey(otherCombiner), variant);
        EXPECT_EQ(RasterGeneralVariant::forKey(otherCombiner).hash(), variant.hash());
        // Flips one bit in each word in turn: bit 3 of omL, bit 10 of omH and bit 17 of the flags,
        // from 7 * word + 3. A hash that left out a word would give an equal value for that turn.
        for (uint32_t word = 0; word < 3; word++) {
            ShaderDescription other = description;
            (word == 0 ? other.omL : word == 1 ? other.omH : other.flags) ^= 1u << (7 * word + 3);
            EXPECT_NE(RasterGeneralVariant::forKey(other).hash(), variant.hash()) << "word " << word;
        }
    }
    // The words' order counts: swapped words are another variant.
    RasterGeneralVariant swapped;
    // A hash that merely added or XORed the words would give the same result for both orders, so
    // this pair tells such a hash from one that depends on position.
    swapped.omL = 0x1234u;
    swapped.omH = 0x5678u;
    RasterGeneralVariant back = swapped;
    std::swap(back.omL, back.omH);
    EXPECT_NE(swapped.hash(), back.hash());
}

// The variant's pipelines: the ubershader's vertex shader and the general pixel module
// specialised with the three words into a valid module smaller than the module itself, with
// the key's options; the depth-free twin only where the key needs no depth. Without the vertex
// shader or the parsed modules nothing is built.
TEST(RasterGeneralVariant, PipelinesSpecialiseThePixelModuleWithTheWordsAndTakeTheKeysState) {
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device = renderInterface.createDevice();
    ASSERT_NE(device, nullptr);
    // An empty layout is enough: the recording pipeline keeps the pointer, and the test only
    // checks that the same one was passed on.
    const std::unique_ptr<RenderPipelineLayout> layout = device->createPipelineLayout(RenderPipelineLayoutDesc());
    const EmbeddedShader &vertex = EmbeddedShaders::ubershaderVertex;
    const std::unique_ptr<RenderShader> vertexShader =
        device->createShader(vertex.spirv, vertex.spirvSize, "VSMain", RenderShaderFormat::SPIRV);
    ASSERT_NE(vertexShader, nullptr);
    RasterGeneralModules modules;
    ASSERT_TRUE(RasterGeneralModules::parse(modules));
    // Both general modules declare the other-mode words and the flags but leave ids 2 and 3, the
    // combiner, as gaps. The combiner therefore cannot be folded in, which is what lets keys with
    // different combiners share one specialised module.
    for (const SpirvShader *module : {&modules.pixel, &modules.pixelMS}) {
        ASSERT_EQ(module->specConstants.size(), 5u);
        for (uint32_t id = 0; id < 5; id++) {
            EXPECT_EQ(module->specConstants[id].instruction != SpirvNone, id == 0 || id == 1 || id == 4)
                << "spec id " << id;
        }
    }
    // Holds each different pixel code once, over both sample counts and all keys.
    std::set<std::vector<uint8_t>> pixelCodes;
    for (uint32_t samples : {1u, 4u}) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        const SpirvShader &module = modules.forSampleCount(samples);
        for (const ShaderDescription &description : sampleKeys()) {
            SCOPED_TRACE(testing::Message() << samples << " samples, " << std::hex << description.omL << " "
                                            << description.omH << " " << description.flags);
            const RasterGeneralVariant variant = RasterGeneralVariant::forKey(description);
            // The modules for both sample counts are handed over, and the multisampling argument
            // has to make build pick the same module as forSampleCount does here.
            const std::unique_ptr<RasterGeneralPipelines> pipelines = RasterGeneralPipelines::build(variant,
                device.get(), layout.get(), vertexShader.get(), modules, multisampling);
            ASSERT_NE(pipelines, nullptr);
            // The recording device hands out pipelines that remember how they were created, so the
            // cast gives access to the description and shader bytes behind each one.
            const auto *pipeline = dynamic_cast<const RecordingPipeline *>(pipelines->pipeline.get());
            ASSERT_NE(pipeline, nullptr);
            const RasterPipelineOptions options = RasterPipelineOptions::fromKey(description);
            EXPECT_EQ(pipeline->layout, layout.get());
            EXPECT_EQ(pipeline->depthTargetFormat, RenderFormat::D32_FLOAT);
            EXPECT_EQ(pipeline->multisampling.sampleCount, samples);
            // Either option needs blending: dual source for the colour, accumulation for the
            // alpha.
            EXPECT_EQ(pipeline->blendEnabled, options.dualSourceBlend || options.alphaAccumulate);
            // The vertex stage goes in at its full embedded size, so only the pixel stage is
            // specialised.
            EXPECT_EQ(pipeline->vertexShaderBytes.size(), vertex.spirvSize);
            // The pixel stage is the module with the words folded in: smaller and valid.
            ASSERT_EQ(pipeline->pixelShaderBytes.size() % 4, 0u);
            std::vector<uint32_t> pixelWords(pipeline->pixelShaderBytes.size() / 4);
            // The recorded code is a byte array, while the validator and wordCount work in 32-bit
            // words. The check above makes sure that the division by four dropped nothing.
            std::memcpy(pixelWords.data(), pipeline->pixelShaderBytes.data(), pipeline->pixelShaderBytes.size());
            EXPECT_LT(pixelWords.size(), module.wordCount);
            const fh_test::SpirvValidation validation = fh_test::spirv_validate(pixelWords, true);
            EXPECT_TRUE(validation.valid) << validation.output;
            pixelCodes.insert(pipeline->pixelShaderBytes);
            EXPECT_EQ(pipelines->colorOnlyPipeline != nullptr, RasterPipelineOptions::keyNeedsNoDepth(description));
            // Casting a null pointer gives null, so keys that need depth skip this block; the line
            // above has already checked that the twin is absent for them.
            if (const auto *colorOnly = dynamic_cast<const RecordingPipeline *>(pipelines->colorOnlyPipeline.get())) {
                EXPECT_EQ(colorOnly->depthTargetFormat, RenderFormat::UNKNOWN);
                // The twin differs in its attachments and not in its code, so it can stand in for
                // the first pipeline without changing what is drawn.
                EXPECT_EQ(colorOnly->pixelShaderBytes, pipeline->pixelShaderBytes);
            }
        }
    }
    // Other words make other code.
    EXPECT_GT(pixelCodes.size(), sampleKeys().size());

    // Any key will do here, as the refusal depends on the missing inputs and not on the variant.
    const RasterGeneralVariant variant = RasterGeneralVariant::forKey(sampleKeys().front());
    EXPECT_EQ(RasterGeneralPipelines::build(variant, device.get(), layout.get(), nullptr, modules, RenderMultisampling()),
        nullptr);
    // Default-constructed modules have never been parsed, so build has to return null instead of
    // specialising an empty module.
    EXPECT_EQ(RasterGeneralPipelines::build(variant, device.get(), layout.get(), vertexShader.get(),
                  RasterGeneralModules(), RenderMultisampling()),
        nullptr);
}

// Parameters of the entry function named `entry`: the commas between its parentheses plus one.
int entryParameterCount(const std::string &text, const std::string &entry) {
    // Uses the first place where the name is followed by a parenthesis, and stops at the first
    // closing one. "PSMain(a, b, c)" has two commas and gives 3. It does not suit a parameter that
    // itself contains parentheses, and an empty list would count as 1.
    const size_t open = text.find(entry + "(");
    const size_t close = text.find(')', open);
    if (open == std::string::npos || close == std::string::npos) {
        // No real count is negative, so a missing entry fails the comparison in the caller instead
        // of passing as some number.
        return -1;
    }
    const std::string parameters = text.substr(open, close - open);
    return int(std::count(parameters.begin(), parameters.end(), ',')) + 1;
}

TEST(RasterShaderText, EntriesFollowSmoothShadingAfterTheSharedPrefix) {
    // The flags hold bit 29 but not bit 3, so this key is flat shaded; the smooth key below
    // differs from it in that one bit.
    const ShaderDescription flat = key(0xFC121824u, 0xFF33FFFFu, 0x00552078u, 0x00102000u, 0x20000000u);
    ShaderDescription smooth = flat;
    smooth.flags |= 1u << 3;
    const RasterShaderText flatText = RasterShader::generateShaderText(flat);
    const RasterShaderText smoothText = RasterShader::generateShaderText(smooth);

    // The 353 characters are the part shared by every generated text, taken from one of them and
    // compared with all four below. Any edit to the shared shader source changes this length and
    // the offsets that build on it.
    const std::string prefix = flatText.vertex.substr(0, 353);
    // The 53 characters include the carriage return and line feed, so this also fixes the line
    // endings of the shared source.
    EXPECT_EQ(prefix.substr(0, 53), "uint select_uint(bool cond, uint val1, uint val2) {\r\n");
    EXPECT_TRUE(prefix.ends_with("        RenderFlags flags;\r\n    };\r\n\r\n"));
    for (const std::string *text : {&flatText.vertex, &flatText.pixel, &smoothText.vertex, &smoothText.pixel}) {
        EXPECT_EQ(text->substr(0, 353), prefix);
        // The parameters function must start right where the shared part ends, with nothing in
        // between; 32 is the length of this signature with its opening brace.
        EXPECT_EQ(text->substr(353, 32), "RenderParams getRenderParams() {");
    }
    // The text from writeRenderParams is inserted as it stands between the brace and the return.
    EXPECT_NE(flatText.vertex.find("getRenderParams() {" + flat.writeRenderParams() + "; return rp; }"),
        std::string::npos);
    // The flags are written in decimal, 0x20000008 as 536870920. They come last among the
    // assignments, and the double semicolon is the one ending that assignment followed by the one
    // put before the return.
    EXPECT_NE(smoothText.pixel.find("rp.flags = " + std::to_string(smooth.flags) + ";; return rp; }"),
        std::string::npos);

    // Flat shading has one parameter more in each stage, because the flat colour is passed from
    // vertex to pixel beside the smooth one.
    EXPECT_EQ(entryParameterCount(flatText.vertex, "VSMain"), 7);
    EXPECT_EQ(entryParameterCount(smoothText.vertex, "VSMain"), 6);
    EXPECT_EQ(entryParameterCount(flatText.pixel, "PSMain"), 6);
    EXPECT_EQ(entryParameterCount(smoothText.pixel, "PSMain"), 5);
    // With smooth shading the flat colour is not an output, so the vertex entry declares it as a
    // local for the code that still writes to it.
    EXPECT_NE(smoothText.vertex.find(") { float4 oFlatColor;"), std::string::npos);
    // The pixel entry then sets the flat colour from the interpolated smooth one, so the body
    // after it can read the same name in both shading modes.
    EXPECT_NE(smoothText.pixel.find("float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);
    EXPECT_EQ(flatText.pixel.find("float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);
    // Without nointerpolation the flat colour would be blended across the triangle like the smooth
    // one.
    EXPECT_NE(flatText.pixel.find("nointerpolation in float4 vertexFlatColor : COLOR1"), std::string::npos);
    EXPECT_TRUE(flatText.pixel.ends_with("pixelColor = resultColor;   pixelAlpha = resultAlpha;}"));
    EXPECT_TRUE(flatText.vertex.ends_with("oSmoothColor, oFlatColor);}"));
}

// --- The ubershader with the recording device ---------------------------------------------------

// A device in front of a recording device that notes when each ubershader variant's creation
// starts and ends, and can refuse variant 0 through the recording device's failNext. Pipeline
// creations are serialised so that the refusal reaches the pipeline it is meant for.
class ObservingDevice final : public RenderDevice {
public:
    // Keeps a plain pointer and does not own the device, which must outlive this object.
    explicit ObservingDevice(RecordingDevice *device) : m_device(device) {}

    // The variant a raster request stands for, or -1 for another pipeline (post-blend noise).
    static int variantOf(const RenderGraphicsPipelineDesc &desc) {
        // Dual source blending marks an ubershader variant: each of the eight blends with
        // SRC1_ALPHA, and they differ only in depth test, depth write and alpha accumulation.
        if (desc.renderTargetBlend[0].srcBlend != RenderBlend::SRC1_ALPHA) {
            return -1;
        }
        // An enabled depth stage is not enough to mean a test, because a variant that only writes
        // depth has it enabled too, with ALWAYS. Test and accumulation without write give variant
        // 5.
        const bool test = desc.depthEnabled && desc.depthFunction == RenderComparisonFunction::LESS;
        return int(RasterUbershader::variantIndex(test, desc.depthWriteEnabled,
            desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ONE));
    }

    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        const int variant = variantOf(desc);
        // Noted before the lock is taken. Under the lock, a thread that came too early would be
        // recorded only after variant 0 had finished, and the check on the order could not see it.
        note("start", variant);
        std::unique_ptr<RenderPipeline> pipeline;
        {
            // One lock covers both arming the failure and the creation that uses it up. Otherwise
            // another thread's pipeline could take the failure meant for variant 0.
            std::lock_guard<std::mutex> lock(m_createMutex);
            if (variant == 0) {
                // Variant 0 takes its time: the others must still wait for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (refuseFirst) {
                    m_device->failNext("createGraphicsPipeline");
                }
            }
            pipeline = m_device->createGraphicsPipeline(desc);
        }
        // Recorded before the caller gets the pipeline back, so "end 0" is in the list before any
        // thread can be released by variant 0's result.
        note("end", variant);
        return pipeline;
    }

    std::vector<std::string> events() const {
        // Returns a copy made under the lock, so the list can be read without holding it.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        return m_events;
    }

    // This and the remaining calls go straight to the recording device, without events and without
    // the creation lock.
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override {
        return m_device->createDescriptorSet(desc);
    }
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format) override {
        return m_device->createShader(data, size, entryPointName, format);
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override {
        return m_device->createSampler(desc);
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override {
        return m_device->createComputePipeline(desc);
    }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
        const RenderPipeline *previousPipeline) override {
        return m_device->createRaytracingPipeline(desc, previousPipeline);
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override {
        return m_device->createCommandQueue(type);
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override {
        return m_device->createBuffer(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override {
        return m_device->createTexture(desc);
    }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override {
        return m_device->createAccelerationStructure(desc);
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override { return m_device->createPool(desc); }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override {
        return m_device->createPipelineLayout(desc);
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return m_device->createCommandFence(); }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override {
        return m_device->createCommandSemaphore();
    }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override {
        return m_device->createFramebuffer(desc);
    }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
        uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override {
        m_device->setBottomLevelASBuildInfo(buildInfo, meshes, meshCount, preferFastBuild, preferFastTrace);
    }
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
        uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override {
        m_device->setTopLevelASBuildInfo(buildInfo, instances, instanceCount, preferFastBuild, preferFastTrace);
    }
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
        const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) override {
        m_device->setShaderBindingTableInfo(tableInfo, groups, pipeline, descriptorSets, descriptorSetCount);
    }
    const RenderDeviceCapabilities &getCapabilities() const override { return m_device->getCapabilities(); }
    const RenderDeviceDescription &getDescription() const override { return m_device->getDescription(); }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return m_device->getSampleCountsSupported(format);
    }
    bool isValid() const override { return m_device->isValid(); }

    // Read by the building threads, so it must be set before the ubershader that uses this device
    // is constructed.
    bool refuseFirst = false;

private:
    void note(const char *what, int variant) {
        // Leaves out the noise pipelines, so the list holds exactly two events for each variant.
        if (variant < 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events.push_back(std::string(what) + " " + std::to_string(variant));
    }

    RecordingDevice *m_device;
    // Separate from the event lock, so a thread can record its start while another is still inside
    // a creation.
    std::mutex m_createMutex;
    // Mutable because events() is const and still has to lock it.
    mutable std::mutex m_eventMutex;
    std::vector<std::string> m_events;
};

class RasterUbershaderTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the device and
    // the library without checking them again.
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        observing = std::make_unique<ObservingDevice>(static_cast<RecordingDevice *>(device.get()));
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
    }

    // The members are destroyed in reverse order, so the library goes before the device and the
    // device before the interface that made it.
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ObservingDevice> observing;
    ShaderLibrary library{false, false};
};

// The variant indices each thread builds, in order.
std::vector<std::vector<uint32_t>> variantLists(const RasterUbershader &ubershader) {
    std::vector<std::vector<uint32_t>> lists;
    // The requests are emptied once creation has been waited for, so this has to be called before
    // waitForPipelineCreation.
    for (const std::vector<RasterPipelineDesc> &requests : ubershader.threadRequests()) {
        lists.emplace_back();
        for (const RasterPipelineDesc &request : requests) {
            // Works the index out from the request's own options, so the result shows what each
            // thread will build and not merely how many pipelines.
            lists.back().push_back(RasterUbershader::variantIndex(request.options.depthTest,
                request.options.depthWrite, request.options.alphaAccumulate));
        }
    }
    return lists;
}

TEST_F(RasterUbershaderTest, ThreadsBuildTheirVariantsOnlyAfterVariantZero) {
    struct Row {
        uint32_t requested;
        std::vector<std::vector<uint32_t>> lists;
    };
    // Variants are dealt out in turn, variant v to thread v modulo the thread count: with three
    // threads the first gets 0, 3 and 6. Fourteen threads are cut to eight, one for each variant,
    // so none is left without work.
    const Row rows[] = {
        {1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {3, {{0, 3, 6}, {1, 4, 7}, {2, 5}}},
        {14, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.requested);
        // A new observer for each row starts with an empty event list. It is declared before the
        // ubershader and so outlives the threads that report to it.
        ObservingDevice observer(static_cast<RecordingDevice *>(device.get()));
        RasterUbershader ubershader(&observer, RenderShaderFormat::SPIRV, RenderMultisampling(), &library,
            row.requested);
        EXPECT_EQ(variantLists(ubershader), row.lists);
        ASSERT_TRUE(ubershader.waitForPipelineCreation());
        EXPECT_TRUE(ubershader.threadRequests().empty());

        const std::vector<std::string> events = observer.events();
        // Eight variants with a start and an end each. After the wait no thread adds to the list,
        // so the copy is complete.
        ASSERT_EQ(events.size(), 16u);
        const auto variant0Ends = std::find(events.begin(), events.end(), "end 0");
        ASSERT_NE(variant0Ends, events.end());
        EXPECT_EQ(events.front(), "start 0");
        // Before "end 0" only "start 0" may appear. The delay inside variant 0's creation gives a
        // thread that does not wait plenty of time to show up here.
        EXPECT_EQ(std::count_if(events.begin(), variant0Ends, [](const std::string &e) { return e != "start 0"; }), 0)
            << "a variant started before variant 0 was made";
        if (row.requested == 1) {
            // One thread builds in index order.
            for (uint32_t v = 0; v < 8; v++) {
                // A single thread ends each variant before it starts the next, so start and end
                // alternate and the start of variant v is event 2 * v.
                EXPECT_EQ(events[2 * v], "start " + std::to_string(v));
            }
        }
        for (uint32_t v = 0; v < RasterUbershader::VariantCount; v++) {
            EXPECT_NE(ubershader.pipelines[v], nullptr);
        }
    }
}

TEST_F(RasterUbershaderTest, GetPipelineIndexesTheVariantsAndWaitingTwiceJoinsOnce) {
    RasterUbershader ubershader(device.get(), RenderShaderFormat::SPIRV, RenderMultisampling(), &library, 4);
    ASSERT_TRUE(ubershader.waitForPipelineCreation());
    // The second call finds the threads already joined and must give the same answer; joining a
    // finished thread again would be an error.
    EXPECT_TRUE(ubershader.waitForPipelineCreation());
    // The index has depth test as bit 0, depth write as bit 1 and alpha accumulation as bit 2, so
    // (true, false, true) is 1 + 4 = 5.
    EXPECT_EQ(ubershader.getPipeline(true, false, true), ubershader.pipelines[5].get());
    for (uint32_t v = 0; v < RasterUbershader::VariantCount; v++) {
        // The masked values 2 and 4 become true when passed as bool, so the loop runs through all
        // eight combinations.
        EXPECT_EQ(ubershader.getPipeline(v & 1, v & 2, v & 4), ubershader.pipelines[v].get());
    }
    // The three noise pipelines are outside the eight variants but must also be ready once the
    // wait returns.
    EXPECT_NE(ubershader.postBlendNoiseAdd, nullptr);
    EXPECT_NE(ubershader.postBlendNoiseSubtract, nullptr);
    EXPECT_NE(ubershader.postBlendNoiseSubtractNegative, nullptr);
    ASSERT_NE(ubershader.getPipelineLayout(), nullptr);

    // One 28-byte push-constant block for both stages (render index, half-pixel offset and the
    // draw's four pushed render indices), then the four raster sets.
    const auto *layout = dynamic_cast<const RecordingPipelineLayout *>(ubershader.getPipelineLayout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->pushConstantRanges.size(), 1u);
    // Four bytes for the index, eight for the two-component offset and sixteen for the four
    // indices make 28. The shaders' own declaration of the block has to agree with this size.
    EXPECT_EQ(layout->pushConstantRanges[0].size, 28u);
    EXPECT_EQ(layout->pushConstantRanges[0].stageFlags, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    ASSERT_EQ(layout->setRanges.size(), 4u);
    EXPECT_EQ(layout->setRanges[1].size(), 1u);
    // Sets 1 and 2 each begin with a range of 8192 descriptors, and set 1 holds nothing besides
    // it.
    EXPECT_EQ(layout->setRanges[1][0].count, 8192u);
    EXPECT_EQ(layout->setRanges[2][0].count, 8192u);
}

TEST_F(RasterUbershaderTest, PixelShaderFollowsTheSampleCount) {
    for (uint32_t samples : {1u, 4u}) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        RasterUbershader ubershader(device.get(), RenderShaderFormat::SPIRV, multisampling, &library, 2);
        ASSERT_TRUE(ubershader.waitForPipelineCreation());
        const auto *pipeline = dynamic_cast<const RecordingPipeline *>(ubershader.pipelines[0].get());
        ASSERT_NE(pipeline, nullptr);
        // The ubershader uses the embedded pixel module whole, with nothing folded in, so the
        // recorded size equals the embedded one, unlike the specialised pipelines above.
        const EmbeddedShader &expected =
            samples > 1 ? EmbeddedShaders::ubershaderPixelMS : EmbeddedShaders::ubershaderPixel;
        EXPECT_EQ(pipeline->pixelShaderBytes.size(), expected.spirvSize);
        EXPECT_EQ(pipeline->multisampling.sampleCount, samples);
    }
}

TEST_F(RasterUbershaderTest, ARefusedVariantZeroHoldsNobodyUpAndIsReported) {
    // With one thread, the thread that met the refusal has to go on with the other seven variants
    // itself. With eight, seven threads are waiting for variant 0 and must be released although it
    // failed.
    for (uint32_t threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        ObservingDevice observer(static_cast<RecordingDevice *>(device.get()));
        observer.refuseFirst = true;
        // Capturing starts before the construction, since the threads may report the refusal at
        // any time after it, and ends only once the wait has joined them.
        testing::internal::CaptureStderr();
        RasterUbershader ubershader(&observer, RenderShaderFormat::SPIRV, RenderMultisampling(), &library, threads);
        const bool created = ubershader.waitForPipelineCreation();
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(created);
        EXPECT_EQ(ubershader.pipelines[0], nullptr);
        // One failure makes the overall result false but does not stop the rest: the other seven
        // variants are still built and stay usable.
        for (uint32_t v = 1; v < RasterUbershader::VariantCount; v++) {
            EXPECT_NE(ubershader.pipelines[v], nullptr) << v;
        }
        // The space after the number keeps the search from matching a longer number that begins
        // with 0.
        EXPECT_NE(output.find("Ubershader variant 0 "), std::string::npos) << output;
    }
}

TEST_F(RasterUbershaderTest, WithoutShadersForTheFormatNothingIsBuilt) {
    testing::internal::CaptureStderr();
    // The embedded shaders have nothing for this format here, so construction stops early. Waiting
    // must still return, with false, and the layout stays null, so a caller has to check the
    // result before using the ubershader.
    RasterUbershader ubershader(device.get(), RenderShaderFormat::DXIL, RenderMultisampling(), &library, 2);
    const bool created = ubershader.waitForPipelineCreation();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(created);
    EXPECT_EQ(ubershader.getPipelineLayout(), nullptr);
    EXPECT_NE(output.find("ubershader"), std::string::npos) << output;
}

} // namespace
} // namespace Vesmer
