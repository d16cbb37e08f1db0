// What a D3D12 command list decides while it records, apart from the calls themselves: the
// resource states of barriers, the state it remembers between calls (topology, heaps, sample
// positions, reports already printed) and the records of buffer images in texture copies.
#pragma once

#include "rhi/render_types.h"

#include <cstdint>
#include <vector>

namespace Vesmer {

// --- Barriers -------------------------------------------------------------------------------

// The resource state of a buffer for a use; the first matching rule wins: acceleration
// structures keep theirs; copies read or write; writes of unordered-access buffers; shader
// reads of both stages; graphics reads as vertex/constant, index or pixel-shader data; common
// otherwise (compute reads promote from common by themselves).
uint32_t d3d12BufferState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags);

// The resource state of a texture for a layout and the stages that use it.
uint32_t d3d12TextureState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags);

enum class D3D12BarrierKind : uint8_t {
    NONE,       // the state holds; only the layout is noted
    TRANSITION, // from the current state to the next, all subresources
    UNORDERED,  // same state: writes of an unordered-access resource are ordered
};

// A buffer keeps an unordered-access barrier between uses in the same state when it is
// unordered-access or an acceleration structure.
D3D12BarrierKind d3d12BufferBarrier(uint32_t current, uint32_t next, RenderBufferFlags flags);
D3D12BarrierKind d3d12TextureBarrier(uint32_t current, uint32_t next, RenderTextureFlags flags);

// Multisampled depth targets with their own sample positions: the positions must be in force
// on the list while such a texture changes state.
bool d3d12BarrierNeedsSamplePositions(const RenderTextureDesc &desc);

// --- Sample positions -------------------------------------------------------------------------

// D3D12's sample position: sixteenths of a pixel from its centre.
struct D3D12SamplePosition {
    int8_t x = 0;
    int8_t y = 0;
    bool operator==(const D3D12SamplePosition &) const = default;
};

enum class D3D12SamplePositionCall : uint8_t {
    NONE,  // record nothing
    SET,   // set the positions of the list's scratch, one pixel, sampleCount samples
    RESET, // set none: the standard positions
};

// --- Recording state ----------------------------------------------------------------------------

// Problems that make a recording call record nothing; each is reported once per list.
enum class D3D12ListProblem : uint8_t {
    NO_PIPELINE,
    NO_GRAPHICS_PIPELINE,
    NO_FRAMEBUFFER,
    NO_COLOR_ATTACHMENT,
    NO_DEPTH_ATTACHMENT,
    NO_COMPUTE_LAYOUT,
    NO_GRAPHICS_LAYOUT,
    NO_PUSH_CONSTANT_RANGE,
    NO_SET_INDEX,
    NO_DESCRIPTOR_SET,
    NO_VIEW_TABLE,
    NO_SAMPLER_TABLE,
    NO_RESOURCE,
    NO_RAYTRACING,
    NO_REGION_RESOLVE,
};

// What a list remembers between calls of one recording, and the reports it already printed.
// `end` forgets the recording's state, so the next one starts with no topology, no heaps and
// the standard sample positions; reports stay printed for the list's life.
class D3D12RecordingState {
public:
    // True when a draw with `topology` must set it first (it differs from the last one set).
    bool takeTopology(uint32_t topology);
    // True the first time per recording: the shader-visible heaps must be bound.
    bool takeHeaps();

    // The call that gives the list the positions of a texture with `multisampling`: SET with
    // its first sampleCount positions in `positions` when it has its own, otherwise a reset.
    D3D12SamplePositionCall applyTexture(const RenderMultisampling &multisampling,
        std::vector<D3D12SamplePosition> &positions);
    // Back to the standard positions: RESET only when positions are in force. The framebuffer's
    // positions must then be given again before its next draw or clear.
    D3D12SamplePositionCall reset();
    // A new framebuffer (or none) is bound: its positions have not been given yet.
    void framebufferChanged() { m_framebufferPositionsSet = false; }
    // Before draws and clears on a framebuffer: the call that gives it its depth attachment's
    // positions (`depth` none: it has none), once until the framebuffer or positions change.
    D3D12SamplePositionCall checkFramebuffer(bool hasFramebuffer, const RenderMultisampling *depth,
        std::vector<D3D12SamplePosition> &positions);
    bool samplePositionsActive() const { return m_activeSamplePositions; }

    // True the first time `problem` happens on this list: the caller prints its line.
    bool firstReport(D3D12ListProblem problem);

    // The recording ended.
    void end();

private:
    uint32_t m_activeTopology = 0;
    bool m_heapsSet = false;
    bool m_activeSamplePositions = false;
    bool m_framebufferPositionsSet = false;
    uint32_t m_reported = 0;
};

// The first `sampleCount` positions of `multisampling` (at most its 16).
void d3d12SamplePositions(const RenderMultisampling &multisampling, std::vector<D3D12SamplePosition> &positions);

// --- Buffer images in texture copies ------------------------------------------------------------

// A D3D12 placed footprint: the image of a texture region laid out in a buffer.
struct D3D12FootprintValues {
    uint64_t offset = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t rowPitch = 0;
};

// Block-compressed images cover whole 4x4 blocks; rows are rowWidth texels (blocks) of the
// format. D3D12 leaves copies undefined unless rows are multiples of 256 bytes and images start
// at multiples of 512: such footprints are refused with one line naming `operation`.
bool d3d12PlacedFootprint(const RenderTextureCopyFootprint &footprint, D3D12FootprintValues &values,
    const char *operation);

} // namespace Vesmer
