// The graphics pipeline of one raster-shader key: the console's combiner and other-mode words and
// the render flags become constants of the shaders, where the ubershader reads them per draw.
// On Vulkan the prebuilt raster SPIR-V modules are specialised with the key's five words; the
// Direct3D 12 path (generated text compiled and linked with prebuilt libraries) is not built
// yet, though its text is (the tools show it) and so is the libraries' HLSL (shaders/hlsl/).
//
// Also home of the pipeline state every raster pipeline shares, the ubershader's included: the
// options a key asks for, the request made from them and the pipeline description.
#pragma once

#include "rhi/render_interface.h"
#include "shaders/shader_description.h"
#include "shaders/spirv_shader.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Vesmer {

class ShaderCompiler;
struct EmbeddedShader;

// The fixed-function state a key asks of its pipeline.
struct RasterPipelineOptions {
    bool dualSourceBlend = false; // the blender mixes with the target: blend by the second output
    bool culling = false;         // cull front faces
    bool disableDepthClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool alphaAccumulate = false; // the target's alpha adds the shader's
    bool usesHDR = false;         // high-precision colour target
    bool colorOnly = false;       // for framebuffers without a depth image

    // Whether a key's draws go to a framebuffer without a depth image: they neither test nor
    // write depth nor read the target's depth as decals, and sample no texture (the CPU driver
    // rounds the average filter differently in code made without the depth image).
    static bool keyNeedsNoDepth(const ShaderDescription &key);

    // From the key's other-mode words and flags. Copy mode never blends with the target, culls
    // or touches depth.
    static RasterPipelineOptions fromKey(const ShaderDescription &key);
    bool operator==(const RasterPipelineOptions &) const = default;
};

// The pipelines a draw of a key is drawn with: for framebuffers with the depth image, and without
// it (none where the key needs depth or the shader has no such pipeline).
struct RasterPipelinePair {
    const RenderPipeline *withDepth = nullptr;
    const RenderPipeline *colorOnly = nullptr;
};

// The request for one raster graphics pipeline.
struct RasterPipelineDesc {
    RenderDevice *device = nullptr;
    const RenderPipelineLayout *pipelineLayout = nullptr; // always the ubershader's
    const RenderShader *vertexShader = nullptr;
    const RenderShader *pixelShader = nullptr;
    RasterPipelineOptions options;
    std::vector<RenderSpecConstant> specConstants; // handed to the pipeline as they are
    RenderMultisampling multisampling;
};

// The parsed specialisable modules, by role.
struct RasterSpirvModules {
    enum Role : uint32_t {
        VertexSmooth,  // no flat colour output
        Vertex,
        PixelSmooth,   // no flat colour input
        PixelSmoothMS,
        Pixel,
        PixelMS,
        RoleCount,
    };
    std::array<SpirvShader, RoleCount> modules;
    bool parsed = false; // every module parsed

    // The roles of a key's stages: without flat colour when it shades smoothly, multisampled
    // pixel stage for 2 samples or more.
    static Role vertexRole(const ShaderDescription &key);
    static Role pixelRole(const ShaderDescription &key, uint32_t sampleCount);
};

// The two texts of a key on the text path, vertex first.
struct RasterShaderText {
    std::string vertex;
    std::string pixel;
};

class RasterShader {
public:
    ShaderDescription desc;
    RenderDevice *device = nullptr;
    std::unique_ptr<RenderPipeline> pipeline;
    // The same shaders for a framebuffer without a depth image; only for keys that need no depth.
    std::unique_ptr<RenderPipeline> colorOnlyPipeline;
    // Both again with a pixel stage that shows no highlight, for the framebuffer pairs in which
    // the frame debugger highlights nothing: a CPU driver runs the highlight's code for every
    // pixel whether a draw is highlighted or not.
    std::unique_ptr<RenderPipeline> plainPipeline;
    std::unique_ptr<RenderPipeline> plainColorOnlyPipeline;

    RasterShader(const ShaderDescription &desc, RenderDevice *device, std::unique_ptr<RenderPipeline> pipeline);
    ~RasterShader();
    RasterShader(const RasterShader &) = delete;
    RasterShader &operator=(const RasterShader &) = delete;

    // Which of a key's pipelines a build makes: all of them, those without the highlight (plain)
    // alone, or those with it alone.
    enum class Pipelines { All, Plain, Highlighted };

    // Builds both stages of `key` and its pipelines on `layout`. None, after one line on standard
    // error naming the key and what failed (a specialisation, a shader or the pipeline the
    // device refused, a shader format without a path): that key's draws stay on the
    // ubershader. With All, a key keeps its highlighted pipeline when the plain one is refused.
    // The SPIR-V path keeps its constants and output words per thread.
    static std::unique_ptr<RasterShader> build(RenderDevice *device, const ShaderDescription &key,
        const RenderPipelineLayout *layout, RenderShaderFormat format, const RenderMultisampling &multisampling,
        const ShaderCompiler *compiler, const RasterSpirvModules &modules, Pipelines which = Pipelines::All);

    static RasterShaderText generateShaderText(const ShaderDescription &key);

    // The request a key makes for its pipeline from its two shaders.
    static RasterPipelineDesc pipelineRequest(const ShaderDescription &key, RenderDevice *device,
        const RenderPipelineLayout *layout, const RenderShader *vertexShader, const RenderShader *pixelShader,
        const RenderMultisampling &multisampling);
    // What a request gives the device. The description points at the request's constants and
    // at static vertex-input tables.
    static RenderGraphicsPipelineDesc graphicsPipelineDesc(const RasterPipelineDesc &request);
    static std::unique_ptr<RenderPipeline> createPipeline(const RasterPipelineDesc &request);

    // Parses the six embedded modules into `modules`; false, after the parser's line and one
    // naming the module, when one does not parse. The second form parses the given modules, in
    // role order.
    static bool parseSpirvModules(RasterSpirvModules &modules);
    static bool parseSpirvModules(RasterSpirvModules &modules,
        const std::array<const EmbeddedShader *, RasterSpirvModules::RoleCount> &blobs);
};

// The vertex input of every raster pipeline: position, texture coordinate and colour, each from
// its own buffer.
struct RasterVertexInput {
    static const RenderInputSlot slots[3];
    static const RenderInputElement elements[3];
};

} // namespace Vesmer
