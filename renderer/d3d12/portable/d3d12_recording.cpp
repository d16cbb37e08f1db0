/*
 * Works out what a D3D12 command list has to record: resource states, barrier kinds, sample
 * positions and the placement of images in buffers. The state functions turn stages and access or
 * layout into state bits, and the barrier functions compare the current state with the next to
 * choose a barrier. D3D12RecordingState remembers what the list has already set, so its methods
 * tell the caller whether a call is needed; they issue none themselves. end() must run between
 * recordings, or settings of the old one would be taken as still in force.
 */
#include "d3d12/portable/d3d12_recording.h"

#include "d3d12/portable/d3d12_codes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace Vesmer {

namespace Codes = D3D12Codes;

uint32_t d3d12BufferState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags) {
    using Stage = RenderBarrierStage::Bits;
    using Access = RenderBufferAccess::Bits;
    using Flag = RenderBufferFlag::Bits;
    // This test comes first because D3D12 keeps acceleration-structure buffers in this one state
    // for life, whatever the stages and access.
    if ((flags & Flag::ACCELERATION_STRUCTURE) != 0) {
        return Codes::ResourceStateRaytracingAccelerationStructure;
    }
    // Stages and access are compared for equality here, so a copy combined with another stage or
    // access falls through to the later tests.
    if (stages == Stage::COPY && access == Access::WRITE) {
        return Codes::ResourceStateCopyDest;
    }
    if (stages == Stage::COPY && access == Access::READ) {
        return Codes::ResourceStateCopySource;
    }
    if ((access & Access::WRITE) != 0 && (flags & Flag::UNORDERED_ACCESS) != 0) {
        return Codes::ResourceStateUnorderedAccess;
    }
    if (stages == Stage::GRAPHICS_AND_COMPUTE && access == Access::READ) {
        return Codes::ResourceStateNonPixelShaderResource | Codes::ResourceStatePixelShaderResource;
    }
    if (stages == Stage::GRAPHICS && access == Access::READ) {
        if ((flags & (Flag::VERTEX | Flag::CONSTANT)) != 0) {
            return Codes::ResourceStateVertexAndConstantBuffer;
        }
        if ((flags & Flag::INDEX) != 0) {
            return Codes::ResourceStateIndexBuffer;
        }
        return Codes::ResourceStatePixelShaderResource;
    }
    // Reached, for example, by a read from the compute stage alone, or by a graphics write to a
    // buffer without unordered access.
    return Codes::ResourceStateCommon;
}

uint32_t d3d12TextureState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return (flags & RenderTextureFlag::UNORDERED_ACCESS) != 0 ? Codes::ResourceStateUnorderedAccess
                                                                  : Codes::ResourceStateCommon;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStage::GRAPHICS) {
            return Codes::ResourceStatePixelShaderResource;
        }
        if (stages == RenderBarrierStage::COMPUTE) {
            return Codes::ResourceStateNonPixelShaderResource;
        }
        // Stages that are neither graphics alone nor compute alone get both bits, so either kind
        // of shader may read.
        return Codes::ResourceStateNonPixelShaderResource | Codes::ResourceStatePixelShaderResource;
    case RenderTextureLayout::COLOR_WRITE:
        return Codes::ResourceStateRenderTarget;
    case RenderTextureLayout::DEPTH_WRITE:
        return Codes::ResourceStateDepthWrite;
    // The bits are combined so that the texture can serve depth tests and be sampled by shaders
    // without a barrier in between.
    case RenderTextureLayout::DEPTH_READ:
        return Codes::ResourceStateDepthRead | Codes::ResourceStateNonPixelShaderResource |
            Codes::ResourceStatePixelShaderResource;
    case RenderTextureLayout::COPY_SOURCE:
        return Codes::ResourceStateCopySource;
    case RenderTextureLayout::COPY_DEST:
        return Codes::ResourceStateCopyDest;
    case RenderTextureLayout::RESOLVE_SOURCE:
        return Codes::ResourceStateResolveSource;
    case RenderTextureLayout::RESOLVE_DEST:
        return Codes::ResourceStateResolveDest;
    default: // also PRESENT, which is D3D12's common state
        return Codes::ResourceStateCommon;
    }
}

D3D12BarrierKind d3d12BufferBarrier(uint32_t current, uint32_t next, RenderBufferFlags flags) {
    if (current != next) {
        return D3D12BarrierKind::TRANSITION;
    }
    // Equal states allow no transition, but unordered writes still need ordering against later
    // accesses. Acceleration-structure buffers, whose state d3d12BufferState never varies, depend
    // on this.
    const RenderBufferFlags unordered = RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::UNORDERED_ACCESS;
    return (flags & unordered) != 0 ? D3D12BarrierKind::UNORDERED : D3D12BarrierKind::NONE;
}

D3D12BarrierKind d3d12TextureBarrier(uint32_t current, uint32_t next, RenderTextureFlags flags) {
    if (current != next) {
        return D3D12BarrierKind::TRANSITION;
    }
    return (flags & RenderTextureFlag::UNORDERED_ACCESS) != 0 ? D3D12BarrierKind::UNORDERED
                                                              : D3D12BarrierKind::NONE;
}

// D3D12 expects custom sample positions to be in force when such a depth target changes state;
// other textures don't need them.
bool d3d12BarrierNeedsSamplePositions(const RenderTextureDesc &desc) {
    return (desc.flags & RenderTextureFlag::DEPTH_TARGET) != 0 && desc.multisampling.sampleCount > 1 &&
        desc.multisampling.sampleLocationsEnabled;
}

void d3d12SamplePositions(const RenderMultisampling &multisampling, std::vector<D3D12SamplePosition> &positions) {
    // The clamp keeps the loop inside the fixed `sampleLocations` array when the sample count is
    // larger.
    const uint32_t count = std::min(multisampling.sampleCount, RenderMultisampling::MaxLocations);
    positions.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        positions[i] = {multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y};
    }
}

// True means the caller must set the topology. After end() the remembered value is 0, so the first
// real topology of the next recording is set again.
bool D3D12RecordingState::takeTopology(uint32_t topology) {
    if (topology == m_activeTopology) {
        return false;
    }
    m_activeTopology = topology;
    return true;
}

// True once per recording; the next true comes only after end().
bool D3D12RecordingState::takeHeaps() {
    if (m_heapsSet) {
        return false;
    }
    m_heapsSet = true;
    return true;
}

D3D12SamplePositionCall D3D12RecordingState::applyTexture(const RenderMultisampling &multisampling,
    std::vector<D3D12SamplePosition> &positions) {
    if (!multisampling.sampleLocationsEnabled) {
        // A texture with standard positions needs a call only if custom ones are still active,
        // which reset() finds out.
        return reset();
    }
    d3d12SamplePositions(multisampling, positions);
    m_activeSamplePositions = true;
    return D3D12SamplePositionCall::SET;
}

D3D12SamplePositionCall D3D12RecordingState::reset() {
    if (!m_activeSamplePositions) {
        return D3D12SamplePositionCall::NONE;
    }
    m_activeSamplePositions = false;
    // The reset removed the framebuffer's positions too, so the next checkFramebuffer() has to
    // apply them again.
    m_framebufferPositionsSet = false;
    return D3D12SamplePositionCall::RESET;
}

D3D12SamplePositionCall D3D12RecordingState::checkFramebuffer(bool hasFramebuffer, const RenderMultisampling *depth,
    std::vector<D3D12SamplePosition> &positions) {
    if (m_framebufferPositionsSet || !hasFramebuffer) {
        return D3D12SamplePositionCall::NONE;
    }
    const D3D12SamplePositionCall call =
        depth != nullptr ? applyTexture(*depth, positions) : D3D12SamplePositionCall::NONE;
    // This must follow applyTexture(), which may go through reset() and clear the flag. It is set
    // without a depth target as well, so the check is done once.
    m_framebufferPositionsSet = true;
    return call;
}

bool D3D12RecordingState::firstReport(D3D12ListProblem problem) {
    // One bit per problem, so the enum's values must stay below 32.
    const uint32_t bit = 1U << static_cast<uint32_t>(problem);
    if ((m_reported & bit) != 0) {
        return false;
    }
    m_reported |= bit;
    return true;
}

// `m_reported` is kept on purpose of no repeat: a problem reported in one recording stays silent
// in later ones.
void D3D12RecordingState::end() {
    m_activeTopology = 0;
    m_heapsSet = false;
    m_activeSamplePositions = false;
    m_framebufferPositionsSet = false;
}

bool d3d12PlacedFootprint(const RenderTextureCopyFootprint &footprint, D3D12FootprintValues &values,
    const char *operation) {
    // Block-compressed rows are counted in blocks four texels wide, rounded up: 256 texels at 8
    // bytes a block give 64 x 8 = 512 bytes. The 64-bit arithmetic lets the range test below see
    // an oversized row before it is narrowed.
    const uint64_t rowPitch = uint64_t{RenderFormatSize(footprint.format)} *
        (RenderFormatIsBlockCompressed(footprint.format) ? (uint64_t{footprint.rowWidth} + 3) / 4
                                                         : footprint.rowWidth);
    // D3D12 wants row pitches in multiples of 256: 256 texels of 4 bytes give 1024 and pass, 100
    // texels give 400 and are refused.
    if (rowPitch == 0 || rowPitch % Codes::TextureDataPitchAlignment != 0 || rowPitch > UINT32_MAX) {
        fprintf(stderr, "%s refused a buffer image with rows of %" PRIu64 " bytes: rows must be non-zero multiples of %u.\n",
            operation, rowPitch, Codes::TextureDataPitchAlignment);
        return false;
    }
    if (footprint.offset % Codes::TextureDataPlacementAlignment != 0) {
        fprintf(stderr, "%s refused a buffer image at byte %" PRIu64 ": images must start at multiples of %u.\n",
            operation, footprint.offset, Codes::TextureDataPlacementAlignment);
        return false;
    }
    // `values` is written only after both checks, so a refusal leaves it untouched.
    values.offset = footprint.offset;
    values.format = Codes::format(footprint.format);
    values.width = RenderFormatAlignedExtent(footprint.format, footprint.width);
    values.height = RenderFormatAlignedExtent(footprint.format, footprint.height);
    values.depth = footprint.depth;
    values.rowPitch = static_cast<uint32_t>(rowPitch);
    return true;
}

} // namespace Vesmer
