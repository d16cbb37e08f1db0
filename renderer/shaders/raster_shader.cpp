/*
 * Turns one shader key into its own raster pipelines, and supplies the pipeline description and
 * key decoding that the shared variants use too. build() picks a vertex and a pixel module by
 * shading and sample count, writes the key's words into their specialisation constants, makes the
 * shaders, and passes options decoded from the same key to createPipeline(). The modules must have
 * been parsed by parseSpirvModules() first. Each thread has its own specialisation scratch, whose
 * contents depend on the order of the steps in build(). generateShaderText() expresses the same
 * key as shader source instead.
 */
#include "shaders/raster_shader.h"

#include "shaders/embedded_shaders.h"
#include "shaders/target_formats.h"

#include <cinttypes>
#include <cstdio>

namespace Vesmer {

namespace {

constexpr uint32_t CycleOne = 0;
constexpr uint32_t CycleTwo = 1;
constexpr uint32_t CycleCopy = 2;

uint32_t bitsOf(uint32_t word, uint32_t first, uint32_t width) {
    // `width` must stay below 32, since a shift by the full word size is undefined. With first 20
    // and width 2, the word 00200000 gives 2.
    return (word >> first) & ((1u << width) - 1u);
}

bool bitOf(uint32_t word, uint32_t bit) {
    return ((word >> bit) & 1u) != 0;
}

// The four 2-bit blender selectors of one cycle.
struct BlenderCycle {
    uint32_t p, a, m, b;

    static BlenderCycle of(uint32_t omL, bool second) {
        // Each selector of the second cycle sits two bits below the first cycle's. For omL
        // 40000000 the first cycle has p = 1 and the rest 0, while the second cycle is all zero.
        return {bitsOf(omL, second ? 28 : 30, 2), bitsOf(omL, second ? 24 : 26, 2), bitsOf(omL, second ? 20 : 22, 2),
            bitsOf(omL, second ? 16 : 18, 2)};
    }
    // Reads the target: the full rule, and the simple one that holds without force blend.
    bool readsMemory() const { return (p == 1 && a != 3) || (m == 1 && b != 3); }
    // Looks at p alone, so it can differ from readsMemory() both ways: p = 0, m = 1, b = 0 reads
    // the target only by the full rule, and p = 1, a = 3, m = 0 only by this one.
    bool readsMemorySimple() const { return p == 1; }
};

void describeKey(char (&text)[96], const ShaderDescription &key) {
    // The text takes 63 characters and a terminator, which fits the 96. The combiner words come
    // first here, unlike in the constants' order in setKey().
    snprintf(text, sizeof(text), "%08X %08X %08X %08X %08X (%016" PRIX64 ")", key.ccL, key.ccH, key.omL, key.omH,
        key.flags, key.hash());
}

bool buildFailed(const ShaderDescription &key, const char *what) {
    char text[96];
    describeKey(text, key);
    fprintf(stderr, "[vesmer] The raster shader of key %s was not built: %s; its draws keep the ubershader.\n", text,
        what);
    return false;
}

const char *moduleName(RasterSpirvModules::Role role) {
    // Indexed by role, so the names must keep the order of the Role values, as must the blobs
    // listed in parseSpirvModules().
    static const char *const names[RasterSpirvModules::RoleCount] = {"rasterVertexSmooth", "rasterVertex",
        "rasterPixelSmooth", "rasterPixelSmoothMS", "rasterPixel", "rasterPixelMS"};
    return names[role];
}

// The five words of a key, then the constant with which the pixel modules keep (1) or drop (0)
// the highlight; the vertex modules do not declare it.
constexpr uint32_t ConstantCount = 6;

// The specialisation of one thread: the six constants and the output modules keep their
// storage from key to key and go with the thread.
struct SpecializationScratch {
    SpirvSpecConstant constants[ConstantCount];
    std::vector<uint32_t> vertexWords;
    std::vector<uint32_t> pixelWords;

    SpecializationScratch() {
        for (uint32_t id = 0; id < ConstantCount; id++) {
            constants[id].specId = id;
            // Gives each constant its single word up front, so that setKey() can assign values[0]
            // without allocating.
            constants[id].values.assign(1, 0);
        }
    }

    // The key's words as the raster modules number them.
    void setKey(const ShaderDescription &key, bool highlight) {
        // The position in this array is the constant's id: other modes at 0 and 1, combiner at 2
        // and 3, flags at 4, highlight at 5. Reordering it would feed the modules the wrong words.
        const uint32_t values[ConstantCount] = {key.omL, key.omH, key.ccL, key.ccH, key.flags, highlight ? 1u : 0u};
        for (uint32_t id = 0; id < ConstantCount; id++) {
            constants[id].values[0] = values[id];
        }
    }
};

std::unique_ptr<RenderShader> specializedShader(RenderDevice *device, const ShaderDescription &key,
    const SpirvShader &module, SpecializationScratch &scratch, std::vector<uint32_t> &words, const char *entryPoint) {
    // Uses whatever setKey() last stored in `scratch`; `key` serves only the failure messages.
    // `words` is overwritten, so shaders made one after another can share a buffer.
    if (!module.specialize(scratch.constants, ConstantCount, words, true)) {
        buildFailed(key, "the module could not be specialised");
        return nullptr;
    }
    std::unique_ptr<RenderShader> shader =
        device->createShader(words.data(), words.size() * sizeof(uint32_t), entryPoint, RenderShaderFormat::SPIRV);
    if (shader == nullptr) {
        buildFailed(key, "the device refused a shader");
    }
    return shader;
}

} // namespace

RasterPipelineOptions RasterPipelineOptions::fromKey(const ShaderDescription &key) {
    // colorOnly is not derived from the key: callers set it on a request when they want the
    // pipeline without a depth image.
    RasterPipelineOptions options;
    const uint32_t cycleType = bitsOf(key.omH, 20, 2);
    const bool copy = cycleType == CycleCopy;
    const bool forceBlend = bitOf(key.omL, 14);
    const BlenderCycle first = BlenderCycle::of(key.omL, false);
    const BlenderCycle second = BlenderCycle::of(key.omL, true);
    if (cycleType == CycleTwo) {
        // In two-cycle mode force blend decides only how the second cycle is judged; the first is
        // judged by the full rule either way. With omL 00400000 (first cycle m = 1, all else 0) a
        // two-cycle key blends.
        const bool secondReads = forceBlend ? second.readsMemory() : second.readsMemorySimple();
        options.dualSourceBlend = secondReads || first.readsMemory();
    } else if (cycleType == CycleOne) {
        // The same omL 00400000 does not blend in one-cycle mode, where the simple rule sees p =
        // 0; adding bit 14 for force blend, 00404000, makes it blend. Copy and fill modes take
        // neither branch.
        options.dualSourceBlend = forceBlend ? first.readsMemory() : first.readsMemorySimple();
    }
    options.culling = !copy && bitOf(key.flags, 2);
    options.disableDepthClip = bitOf(key.flags, 1);
    // A value of 3 in bits 10 and 11, decal depth, turns the fixed depth test off even when bit 4
    // asks for it. Depth writing does not depend on those bits, so omL 00000C30 gives write
    // without test.
    options.depthTest = !copy && bitOf(key.omL, 4) && bitsOf(key.omL, 10, 2) != 3;
    options.depthWrite = !copy && bitOf(key.omL, 5);
    options.alphaAccumulate = bitOf(key.omL, 8);
    options.usesHDR = bitOf(key.flags, 29);
    return options;
}

bool RasterPipelineOptions::keyNeedsNoDepth(const ShaderDescription &key) {
    const RasterPipelineOptions options = fromKey(key);
    const bool textured = bitOf(key.flags, 17) || bitOf(key.flags, 18);
    // Decal keys must be ruled out by their own bits, because fromKey() reports them as not depth
    // tested. A key with either texel bit is ruled out whatever its depth state.
    return !options.depthTest && !options.depthWrite && bitsOf(key.omL, 10, 2) != 3 && !textured;
}

RasterSpirvModules::Role RasterSpirvModules::vertexRole(const ShaderDescription &key) {
    // Has to test the same flag as pixelRole(): the smooth stages pass no flat colour between
    // them, so a smooth stage paired with a flat one would not match.
    return bitOf(key.flags, 3) ? VertexSmooth : Vertex;
}

RasterSpirvModules::Role RasterSpirvModules::pixelRole(const ShaderDescription &key, uint32_t sampleCount) {
    // A count of 0 or 1 selects the single-sampled module.
    const bool multisampled = sampleCount >= 2;
    if (bitOf(key.flags, 3)) {
        return multisampled ? PixelSmoothMS : PixelSmooth;
    }
    return multisampled ? PixelMS : Pixel;
}

// One buffer per attribute, with strides of 16, 8 and 16 bytes for four, two and four floats. A
// stride must change along with its element's format below.
const RenderInputSlot RasterVertexInput::slots[3] = {
    {0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
};

// The semantic names are those of VSMain's inputs, and each element reads from the slot of its own
// attribute. The count of 3 is repeated in graphicsPipelineDesc().
const RenderInputElement RasterVertexInput::elements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

RasterShader::RasterShader(const ShaderDescription &desc, RenderDevice *device, std::unique_ptr<RenderPipeline> pipeline)
    : desc(desc), device(device), pipeline(std::move(pipeline)) {}

RasterShader::~RasterShader() = default;

std::unique_ptr<RasterShader> RasterShader::build(RenderDevice *device, const ShaderDescription &key,
    const RenderPipelineLayout *layout, RenderShaderFormat format, const RenderMultisampling &multisampling,
    const ShaderCompiler *compiler, const RasterSpirvModules &modules, Pipelines which) {
    (void)compiler; // the text path's, which is not built yet
    // As with every failure that stops the build, the caller gets null and one line goes to
    // standard error.
    if (format != RenderShaderFormat::SPIRV) {
        buildFailed(key, "only SPIR-V raster shaders can be specialised");
        return nullptr;
    }
    if (device == nullptr || layout == nullptr || !modules.parsed) {
        buildFailed(key, "the shader cache has no device, layout or parsed modules");
        return nullptr;
    }
    // Each test excludes just the opposite choice, so a value of `which` that is neither Plain nor
    // Highlighted builds both sets.
    const bool highlighted = which != Pipelines::Plain;
    const bool plain = which != Pipelines::Highlighted;
    // One scratch per thread lets builds on different threads run without sharing constants or
    // word buffers.
    thread_local SpecializationScratch scratch;
    const SpirvShader &vertexModule = modules.modules[RasterSpirvModules::vertexRole(key)];
    const SpirvShader &pixelModule = modules.modules[RasterSpirvModules::pixelRole(key, multisampling.sampleCount)];
    // The vertex module ignores the highlight constant, but the highlighted pixel shader below
    // relies on it still being 1 from this call.
    scratch.setKey(key, true);
    std::unique_ptr<RenderShader> vertexShader =
        specializedShader(device, key, vertexModule, scratch, scratch.vertexWords, "VSMain");
    if (vertexShader == nullptr) {
        return nullptr;
    }
    std::unique_ptr<RenderShader> pixelShader;
    if (highlighted) {
        pixelShader = specializedShader(device, key, pixelModule, scratch, scratch.pixelWords, "PSMain");
        if (pixelShader == nullptr) {
            return nullptr;
        }
    }
    std::unique_ptr<RenderShader> plainPixelShader;
    if (plain) {
        // Must follow the highlighted pixel shader, since it switches the shared highlight
        // constant to 0. Only that constant changes; the key's words are the same.
        scratch.setKey(key, false);
        plainPixelShader = specializedShader(device, key, pixelModule, scratch, scratch.pixelWords, "PSMain");
        // A failed plain shader ends the whole build, even when the highlighted one succeeded. A
        // refused plain pipeline further down is treated more leniently.
        if (plainPixelShader == nullptr) {
            return nullptr;
        }
    }
    // A framebuffer without a depth image lets the CPU driver drop what later opaque draws
    // cover, which it cannot do with one bound; a key that needs no depth gets that pipeline too.
    // Without it the key's draws keep the framebuffer with depth.
    const bool colorOnly = RasterPipelineOptions::keyNeedsNoDepth(key);
    // Starts without pipelines and is filled in below; an early return destroys it together with
    // whatever it already holds.
    auto shader = std::make_unique<RasterShader>(key, device, nullptr);
    if (highlighted) {
        RasterPipelineDesc request =
            pipelineRequest(key, device, layout, vertexShader.get(), pixelShader.get(), multisampling);
        shader->pipeline = createPipeline(request);
        if (shader->pipeline == nullptr) {
            buildFailed(key, "the device refused the pipeline");
            return nullptr;
        }
        if (colorOnly) {
            // A refused colour-only pipeline is not reported and stays null, as the main pipeline
            // can draw the key too.
            request.options.colorOnly = true;
            shader->colorOnlyPipeline = createPipeline(request);
        }
    }
    if (plain) {
        RasterPipelineDesc request =
            pipelineRequest(key, device, layout, vertexShader.get(), plainPixelShader.get(), multisampling);
        shader->plainPipeline = createPipeline(request);
        // Fatal only when plain pipelines were all that was asked for, because the object would
        // then have nothing to draw with.
        if (shader->plainPipeline == nullptr && !highlighted) {
            buildFailed(key, "the device refused the pipeline");
            return nullptr;
        }
        // Without its plain pipelines a key built whole keeps the ones that show highlights.
        if (shader->plainPipeline != nullptr && colorOnly) {
            request.options.colorOnly = true;
            shader->plainColorOnlyPipeline = createPipeline(request);
        }
    }
    // The shaders go now: the pipelines keep what they need of them.
    return shader;
}

RasterShaderText RasterShader::generateShaderText(const ShaderDescription &key) {
    // These lines are shared by both stages. Each gets a CRLF, and the empty last entry adds a
    // blank line before getRenderParams().
    static const char *const prefixLines[] = {
        "uint select_uint(bool cond, uint val1, uint val2) {",
        "    return select(cond, val1, val2);",
        "}",
        "int select_int(bool cond, int val1, int val2) {",
        "    return select(cond, val1, val2);",
        "}",
        " typedef uint RenderFlags;",
        "    struct RenderParams {",
        "        uint ccL;",
        "        uint ccH;",
        "        uint omL;",
        "        uint omH;",
        "        RenderFlags flags;",
        "    };",
        "",
    };
    std::string prefix;
    for (const char *line : prefixLines) {
        prefix += line;
        prefix += "\r\n";
    }
    // The text from writeRenderParams() has to declare `rp`, which the function returns. The key's
    // words thus become constants in the source, the counterpart of setKey() for SPIR-V.
    prefix += "RenderParams getRenderParams() {" + key.writeRenderParams() + "; return rp; }";

    // With smooth shading no flat colour travels between the stages: the pixel stage takes the
    // smooth colour in its place.
    const bool smooth = bitOf(key.flags, 3);
    RasterShaderText text;
    // RasterVS is declared but not defined in this text, and the same goes for RasterPS in the
    // pixel text; their bodies must be supplied when the shader is linked.
    text.vertex = prefix +
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
        "out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,"
        "   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out "
        "float4 oSmoothColor : COLOR0";
    // Closes the parameter list left open above. RasterVS writes a flat colour in either case, so
    // with smooth shading a local variable takes it and the stage does not output it.
    text.vertex += smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    text.vertex += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    text.pixel = prefix +
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
        "[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, "
        "in float4 vertexSmoothColor : COLOR0";
    // Must mirror the vertex text: COLOR1 exists on both sides or on neither. nointerpolation
    // keeps the colour constant across the triangle.
    if (!smooth) {
        text.pixel += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    text.pixel += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    if (smooth) {
        text.pixel += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    // RasterPS returns false for a pixel to be dropped. The second output carries the alpha that
    // graphicsPipelineDesc() uses as the weight for dual-source blending.
    text.pixel +=
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = "
        "resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

RasterPipelineDesc RasterShader::pipelineRequest(const ShaderDescription &key, RenderDevice *device,
    const RenderPipelineLayout *layout, const RenderShader *vertexShader, const RenderShader *pixelShader,
    const RenderMultisampling &multisampling) {
    RasterPipelineDesc request;
    request.device = device;
    request.pipelineLayout = layout;
    request.vertexShader = vertexShader;
    request.pixelShader = pixelShader;
    // The options come from the key alone, so requests for the highlighted and plain pipelines of
    // one key differ only in their pixel shader.
    request.options = RasterPipelineOptions::fromKey(key);
    request.multisampling = multisampling;
    return request;
}

RenderGraphicsPipelineDesc RasterShader::graphicsPipelineDesc(const RasterPipelineDesc &request) {
    const RasterPipelineOptions &options = request.options;
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = request.pipelineLayout;
    desc.vertexShader = request.vertexShader;
    desc.geometryShader = nullptr;
    desc.pixelShader = request.pixelShader;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = options.culling ? RenderCullMode::FRONT : RenderCullMode::NONE;
    desc.depthClipEnabled = !options.disableDepthClip;
    // Depth has to be enabled for writing as well as testing. A key that writes without testing,
    // such as omL 00000C30, gets ALWAYS as its comparison, so every fragment that arrives stores
    // its depth.
    desc.depthEnabled = options.depthTest || options.depthWrite;
    desc.depthFunction = options.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = options.depthWrite;
    // UNKNOWN declares that no depth image is bound. The callers here set colorOnly only for
    // states that neither test nor write depth.
    desc.depthTargetFormat = options.colorOnly ? RenderFormat::UNKNOWN : targetDepthFormat();

    desc.renderTargetCount = 1;
    // The colour format is part of the pipeline, so a key with the HDR flag set and one without it
    // cannot share one.
    desc.renderTargetFormat[0] = targetColorFormat(options.usesHDR);
    // Every entry gets a defined blend state, though only target 0 is used; the changes below
    // start from that copy state.
    for (RenderBlendDesc &blend : desc.renderTargetBlend) {
        blend = RenderBlendDesc::Copy();
    }
    RenderBlendDesc &blend = desc.renderTargetBlend[0];
    if (options.dualSourceBlend) {
        // target = colour * weight + target * (1 - weight), the weight in the second output's alpha.
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
        blend.blendOp = RenderBlendOperation::ADD;
    }
    // Separate from the colour blending above, so a key can have both. Only the target's alpha
    // factor changes here: without dual-source blending the colour factors remain those of a plain
    // copy.
    if (options.alphaAccumulate) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    desc.logicOpEnabled = false;
    desc.alphaToCoverageEnabled = false;

    desc.inputSlots = RasterVertexInput::slots;
    desc.inputSlotsCount = 3;
    desc.inputElements = RasterVertexInput::elements;
    desc.inputElementsCount = 3;
    desc.multisampling = request.multisampling;
    // Points into the request's own vector, so the request must outlive the description.
    desc.specConstants = request.specConstants.empty() ? nullptr : request.specConstants.data();
    desc.specConstantsCount = static_cast<uint32_t>(request.specConstants.size());
    return desc;
}

std::unique_ptr<RenderPipeline> RasterShader::createPipeline(const RasterPipelineDesc &request) {
    if (request.device == nullptr) {
        return nullptr;
    }
    // The description is a temporary that lasts until the call returns, and `request` outlives it.
    // A refusal comes back as null for the caller to report.
    return request.device->createGraphicsPipeline(graphicsPipelineDesc(request));
}

bool RasterShader::parseSpirvModules(RasterSpirvModules &modules) {
    // Listed in role order, since the other overload stores blob number n as module number n.
    return parseSpirvModules(modules, {&EmbeddedShaders::rasterVertexSmooth, &EmbeddedShaders::rasterVertex,
        &EmbeddedShaders::rasterPixelSmooth, &EmbeddedShaders::rasterPixelSmoothMS, &EmbeddedShaders::rasterPixel,
        &EmbeddedShaders::rasterPixelMS});
}

bool RasterShader::parseSpirvModules(RasterSpirvModules &modules,
    const std::array<const EmbeddedShader *, RasterSpirvModules::RoleCount> &blobs) {
    // Stays false until all the modules have parsed. After a failure the earlier modules remain
    // filled in, but build() checks this flag and does not touch them.
    modules.parsed = false;
    for (uint32_t role = 0; role < RasterSpirvModules::RoleCount; role++) {
        // Dereferenced without a check, so every entry of `blobs` must point to a shader.
        const EmbeddedShader &blob = *blobs[role];
        if (!modules.modules[role].parse(blob.spirv, blob.spirvSize)) {
            fprintf(stderr, "[vesmer] The raster module %s does not parse: no raster shader will be specialised.\n",
                moduleName(RasterSpirvModules::Role(role)));
            return false;
        }
    }
    modules.parsed = true;
    return true;
}

} // namespace Vesmer
