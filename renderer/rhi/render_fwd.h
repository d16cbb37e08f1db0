// Forward declarations of the render interface's objects and records, for headers that only
// pass them around. Include rhi/render_interface.h where operations are called.
#pragma once

namespace Vesmer {

class RenderInterface;
class RenderDevice;
class RenderCommandQueue;
class RenderCommandList;
class RenderCommandFence;
class RenderCommandSemaphore;
class RenderSwapChain;
class RenderFramebuffer;
class RenderBuffer;
class RenderBufferFormattedView;
class RenderTexture;
class RenderTextureView;
class RenderAccelerationStructure;
class RenderPool;
class RenderShader;
class RenderSampler;
class RenderPipeline;
class RenderPipelineLayout;
class RenderDescriptorSet;

struct RenderWindow;
struct RenderInterfaceCapabilities;
struct RenderDeviceCapabilities;
struct RenderDeviceDescription;
struct RenderBufferDesc;
struct RenderTextureDesc;
struct RenderTextureViewDesc;
struct RenderPoolDesc;
struct RenderSamplerDesc;
struct RenderAccelerationStructureDesc;
struct RenderMultisampling;
struct RenderDescriptorSetDesc;
struct RenderPipelineLayoutDesc;
struct RenderComputePipelineDesc;
struct RenderGraphicsPipelineDesc;
struct RenderRaytracingPipelineDesc;
struct RenderFramebufferDesc;

} // namespace Vesmer
