/*
 * Turns portable shader and pipeline descriptions into D3D12 pipeline state objects. createShader
 * copies bytecode into a D3D12Shader; the pipeline constructors then point a native description at
 * those bytes and at the layout's root signature, so both must exist first and stay alive through
 * the native call. A constructor that refuses its description, or whose native call fails, reports
 * it on the way out, and the device method passes the object through renderKeepValid. Graphics
 * pipelines also share a per-thread scratch vector for their input elements.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_encodings.h"
#include "d3d12/portable/d3d12_pipeline_values.h"

#include <cstdio>
#include <cstring>

namespace Vesmer {

namespace {

// Borrows the shader's bytes without copying them, so the result is good only while the shader
// lives and its vector is unchanged. A null shader gives a null pointer and size 0, which is how a
// graphics stage is left out.
D3D12_SHADER_BYTECODE bytecode(const RenderShader *shader) {
    if (shader == nullptr) {
        return {};
    }
    const std::vector<uint8_t> &bytes = static_cast<const D3D12Shader *>(shader)->d3d;
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

// The layout must not be null, which both pipeline constructors check before calling. The pointer
// is borrowed and adds no reference.
ID3D12RootSignature *rootSignatureOf(const RenderPipelineLayout *layout) {
    return static_cast<const D3D12PipelineLayout *>(layout)->rootSignature.get();
}

// One vector per thread keeps its capacity between pipelines and needs no lock. Its contents last
// only until the next graphics pipeline made on the same thread.
std::vector<D3D12_INPUT_ELEMENT_DESC> &inputScratch() {
    thread_local std::vector<D3D12_INPUT_ELEMENT_DESC> elements;
    return elements;
}

} // namespace

// A null entry point name becomes an empty string, since std::string cannot be built from a null
// pointer. The bytes are copied, so the caller may free its data afterwards.
D3D12Shader::D3D12Shader(D3D12Device *device, const void *data, uint64_t size, const char *entryPointName,
    RenderShaderFormat format)
    : entryName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    if (data != nullptr && size > 0) {
        d3d.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    }
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void *data, uint64_t size, const char *entryPointName,
    RenderShaderFormat format) {
    // Only a null pointer with a nonzero size is refused; null with size 0 goes on and makes a
    // shader without bytes.
    if (data == nullptr && size > 0) {
        fprintf(stderr, "createShader refused %llu bytes given without their data.\n",
            static_cast<unsigned long long>(size));
        return nullptr;
    }
    return std::make_unique<D3D12Shader>(this, data, size, entryPointName, format);
}

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device *device, const RenderComputePipelineDesc &desc)
    : D3D12Pipeline(device, D3D12PipelineType::COMPUTE) {
    // Checked first because rootSignatureOf dereferences the layout, and because bytecode would
    // quietly turn a missing shader into an empty stage.
    if (desc.pipelineLayout == nullptr || desc.computeShader == nullptr) {
        fprintf(stderr, "createComputePipeline refused: the description names no %s.\n",
            desc.pipelineLayout == nullptr ? "pipeline layout" : "compute shader");
        return;
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC native = {};
    native.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    native.CS = bytecode(desc.computeShader);
    native.NodeMask = 0;
    native.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    const HRESULT result = device->d3d->CreateComputePipelineState(&native, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateComputePipelineState", result);
    }
}

// The name is ignored: every lookup gives the same zero program.
RenderPipelineProgram D3D12ComputePipeline::getProgram(const std::string &) const {
    return {0};
}

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device *device, const RenderGraphicsPipelineDesc &desc)
    : D3D12Pipeline(device, D3D12PipelineType::GRAPHICS) {
    uint32_t cullMode = 0;
    if (desc.pipelineLayout == nullptr) {
        fputs("createGraphicsPipeline refused: the description names no pipeline layout.\n", stderr);
        return;
    }
    // Translates the mode into cullMode as well as checking it; the rasterizer state below uses
    // the result.
    if (!d3d12CullMode(desc.cullMode, cullMode)) {
        fprintf(stderr, "createGraphicsPipeline refused cull mode %u: only none, front and back exist.\n",
            static_cast<uint32_t>(desc.cullMode));
        return;
    }
    // The native blend and format arrays have a fixed size, so this bound must hold before the
    // loop below indexes them by target.
    if (desc.renderTargetCount > RenderGraphicsPipelineDesc::MaxRenderTargets) {
        fprintf(stderr, "createGraphicsPipeline refused %u render targets: a pipeline draws into at most %u.\n",
            desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
        return;
    }
    // A null element array counts as no elements, whatever inputElementsCount says. The later
    // loops and NumElements use this count, not the one in the description.
    const uint32_t elementCount = desc.inputElements != nullptr ? desc.inputElementsCount : 0;
    for (uint32_t i = 0; i < elementCount; i++) {
        if (desc.inputElements[i].semanticName == nullptr) {
            fprintf(stderr, "createGraphicsPipeline refused input element %u: it has no semantic name.\n", i);
            return;
        }
    }

    D3D12_GRAPHICS_PIPELINE_STATE_DESC native = {};
    native.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    native.VS = bytecode(desc.vertexShader);
    native.GS = bytecode(desc.geometryShader);
    native.PS = bytecode(desc.pixelShader);

    // Without independent blending every target blends with the first target's record.
    native.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    native.BlendState.IndependentBlendEnable = FALSE;
    // The loop still visits each target because formats are set per target. Entries past
    // renderTargetCount keep the zero from the initializer, which is DXGI_FORMAT_UNKNOWN, as D3D12
    // requires of unused targets.
    for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC &target = native.BlendState.RenderTarget[i];
        target.BlendEnable = blend.blendEnabled;
        // The logic operation belongs to the whole pipeline, so every target receives the same
        // switch and operation.
        target.LogicOpEnable = desc.logicOpEnabled;
        target.SrcBlend = static_cast<D3D12_BLEND>(d3d12BlendFactor(blend.srcBlend));
        target.DestBlend = static_cast<D3D12_BLEND>(d3d12BlendFactor(blend.dstBlend));
        target.BlendOp = static_cast<D3D12_BLEND_OP>(d3d12BlendOperation(blend.blendOp));
        target.SrcBlendAlpha = static_cast<D3D12_BLEND>(d3d12BlendFactor(blend.srcBlendAlpha));
        target.DestBlendAlpha = static_cast<D3D12_BLEND>(d3d12BlendFactor(blend.dstBlendAlpha));
        target.BlendOpAlpha = static_cast<D3D12_BLEND_OP>(d3d12BlendOperation(blend.blendOpAlpha));
        target.LogicOp = static_cast<D3D12_LOGIC_OP>(d3d12LogicOperation(desc.logicOp));
        target.RenderTargetWriteMask = blend.renderTargetWriteMask;
        native.RTVFormats[i] = static_cast<DXGI_FORMAT>(D3D12Codes::format(desc.renderTargetFormat[i]));
    }
    // Every sample may be written. The zero left by the initializer would mask out all of them and
    // nothing would be drawn.
    native.SampleMask = 0xFFFFFFFF;

    native.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    native.RasterizerState.CullMode = static_cast<D3D12_CULL_MODE>(cullMode);
    // Triangles wound clockwise on screen are front faces, which decides what front and back
    // culling remove.
    native.RasterizerState.FrontCounterClockwise = FALSE;
    native.RasterizerState.DepthClipEnable = desc.depthClipEnabled;
    native.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    native.DepthStencilState.DepthEnable = desc.depthEnabled;
    native.DepthStencilState.DepthWriteMask =
        desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    native.DepthStencilState.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(d3d12ComparisonFunction(desc.depthFunction));
    native.DepthStencilState.StencilEnable = FALSE;

    std::vector<D3D12_INPUT_ELEMENT_DESC> &elements = inputScratch();
    // Resizing keeps entries from an earlier pipeline, so the loop must assign every field of each
    // element.
    elements.resize(elementCount);
    for (uint32_t i = 0; i < elementCount; i++) {
        const RenderInputElement &element = desc.inputElements[i];
        // Stepping per vertex or per instance is a property of the slot, so it is looked up by
        // slot index and repeated on each element that reads from that slot.
        const D3D12InputRate rate = d3d12InputRate(element.slotIndex, desc.inputSlots, desc.inputSlotsCount);
        // Only the pointer is stored, so the caller's name must stay alive until the pipeline
        // state has been created.
        elements[i].SemanticName = element.semanticName;
        elements[i].SemanticIndex = element.semanticIndex;
        elements[i].Format = static_cast<DXGI_FORMAT>(D3D12Codes::format(element.format));
        elements[i].InputSlot = element.slotIndex;
        elements[i].AlignedByteOffset = element.alignedByteOffset;
        elements[i].InputSlotClass = static_cast<D3D12_INPUT_CLASSIFICATION>(rate.classification);
        elements[i].InstanceDataStepRate = rate.stepRate;
    }
    native.InputLayout.pInputElementDescs = elements.empty() ? nullptr : elements.data();
    native.InputLayout.NumElements = elementCount;
    native.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    native.PrimitiveTopologyType = static_cast<D3D12_PRIMITIVE_TOPOLOGY_TYPE>(d3d12TopologyType(desc.primitiveTopology));
    native.NumRenderTargets = desc.renderTargetCount;
    native.DSVFormat = static_cast<DXGI_FORMAT>(D3D12Codes::format(desc.depthTargetFormat));
    // The second value is the quality level, fixed at 0.
    native.SampleDesc = {desc.multisampling.sampleCount, 0};
    native.NodeMask = 0;
    native.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;

    const HRESULT result = device->d3d->CreateGraphicsPipelineState(&native, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateGraphicsPipelineState", result);
        return;
    }
    // The native state holds only the broad topology type: a triangle list and a triangle strip
    // are both of the triangle type. The exact topology is therefore kept beside it.
    topology = d3d12Topology(desc.primitiveTopology);
    if (desc.inputSlots != nullptr) {
        // Copied so that the pipeline does not depend on the caller's slot array after
        // construction.
        inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    }
}

RenderPipelineProgram D3D12GraphicsPipeline::getProgram(const std::string &) const {
    return {0};
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12ComputePipeline>(this, desc));
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12GraphicsPipeline>(this, desc));
}

} // namespace Vesmer
