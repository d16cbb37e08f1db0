// The end of a frame: at the full sync the workload recorded since the last one is validated,
// keyed, uploaded, given its textures, optionally rendered into console memory, dressed with the
// presets and handed to the workload queue.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <unordered_set>

#include "common/configuration.h"
#include "workload/present_queue.h"
#include "common/user_configuration.h"
#include "workload/workload_queue.h"
#include "display_list/frame_presets.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer/framebuffer_manager.h"
#include "common/render_worker.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "common/printf_to_string.h"
#include "textures/texture_cache.h"
#include "tools/presets.h"

namespace Vesmer {

namespace {

// Turns the recorded workload into shader keys, GPU uploads and hashed textures, then publishes
// it. The order is fixed: validateTextureTiles settles which tiles overflow TMEM or keep their
// framebuffer copy, keyDraws folds those answers and the draw modes into one key per draw, and
// only then are the draw lists uploaded. processPairTextures replays the recorded loads so that
// TMEM matches each draw in turn, and passes tiles that need a format change to
// queueReinterpretation. submitFrame drives all of this, and has to finish its edits before it
// advances the queue's write cursor.
constexpr uint32_t CycleTypeOne = 0;
constexpr uint32_t CycleTypeTwo = 1;
constexpr uint32_t CycleTypeFill = 3;
constexpr uint32_t OtherModeLForceBlend = 1u << 14;
constexpr uint32_t OtherModeHTextureLOD = 1u << 16;
// Texture steps per pixel with ten fraction bits: 0x0400 is 1024 / 1024 = 1 texel forward, and
// 0xFC00 is the 16-bit pattern of -1024, one texel backward.
constexpr uint16_t UnitStepPositive = 0x0400;
constexpr uint16_t UnitStepNegative = 0xFC00;

// Bits of the shader description's flags word.
constexpr uint32_t RectangleGroupFlag = 1u << 0;
constexpr uint32_t NoNearClipFlag = 1u << 1;
constexpr uint32_t CullingFlag = 1u << 2;
constexpr uint32_t SmoothShadingFlag = 1u << 3;
constexpr uint32_t LinearFilteringFlag = 1u << 4;
constexpr uint32_t BlenderApproximation1Flag = 1u << 5;
constexpr uint32_t BlenderApproximation2Flag = 1u << 6;
constexpr uint32_t TilesDifferFlag = 1u << 7;
constexpr uint32_t TMEMOverflowFlag = 1u << 8;
// Bits 9 to 16 and 19 to 26 have no constant because keyDraws packs the wrap modes and samplers of
// the first two tiles there. Bits 30 and 31 take the sample count shift, so the word has no spare
// bit.
constexpr uint32_t Texel0Flag = 1u << 17;
constexpr uint32_t Texel1Flag = 1u << 18;
constexpr uint32_t UpscaleFlag = 1u << 27;
constexpr uint32_t OutputLODFlag = 1u << 28;
constexpr uint32_t HDRFlag = 1u << 29;


const char* const HorizontalClampWarning =
    "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value than the right "
    "coordinate. Only one column of pixels can be used.";
const char* const VerticalClampWarning =
    "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than the bottom "
    "coordinate. Only one row of pixels can be used.";
const char* const OverflowWarning =
    "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp "
    "coordinates. Unable to provide a fast path for texture sampling.";
const char* const BlenderWarning =
    "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be "
    "intentional.";

// Converting a double outside the int range is undefined in C++, so the value is clamped first.
// NaN fails the comparison with itself and becomes 0, since std::clamp would pass it through.
int32_t saturatedInt(double value) {
    if (!(value == value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

// The texels one axis of a tile can be asked for by the draw: its texcoord range scaled by the
// tile's shift and moved to the tile's origin, cut to the clamp range when the axis clamps.
struct TexelWindow {
    // The defaults mean that nothing is known about the range: start is below 0, so windowExtent
    // falls back to the full mask period for a masked axis.
    int32_t start = INT_MIN;
    int32_t end = INT_MAX;
};

// A maximum below the minimum means the draw gave no usable range, and the window stays unbounded
// unless the axis clamps. Tile coordinates count quarter texels, so low = 8 is an origin of 2.
// With a scale of 1, texcoords 0 to 40 then give the window -2 to 38.
TexelWindow texelWindow(int32_t minimum, int32_t maximum, uint8_t shift, uint16_t low, uint16_t high, bool clamped) {
    TexelWindow window;
    if (maximum >= minimum) {
        const double scale = tileShiftScale(shift);
        const int32_t origin = low / 4;
        // The start is truncated and the end rounded up, so a positive fractional range grows
        // outward to whole texels and a partly covered texel still counts.
        window.start = saturatedInt(std::trunc(double(minimum) * scale) - origin);
        window.end = saturatedInt(std::ceil(double(maximum) * scale) - origin);
    }
    if (clamped) {
        window.start = std::max(window.start, 0);
        window.end = std::min(window.end, (int32_t(high) - int32_t(low) + 3) >> 2);
    }
    return window;
}

// The size a tile needs along one axis: its mask period, unless the window fits inside it (or it
// has no mask), then the window's end. A tile samples one texel at least.
uint32_t windowExtent(uint8_t mask, const TexelWindow& window) {
    // With mask 5 the period is 32. A window of 0 to 20 fits and gives 20, while -4 to 20 wraps
    // below zero and gives the full 32. The exponent is capped at 15, so the period never passes
    // 32768.
    const int64_t period = int64_t{1} << std::min<uint32_t>(mask, 15);
    int64_t extent = period;
    if (mask == 0 || (period >= window.end && window.start >= 0)) {
        extent = window.end;
    }
    // The upper limit keeps the result within the 16-bit sampleWidth and sampleHeight fields. The
    // lower one catches windows that end at or below zero, as a clamped axis with its coordinates
    // reversed does.
    return static_cast<uint32_t>(std::clamp<int64_t>(extent, 1, 0xFFFF));
}

// An axis without a mask has no period to wrap at, so it clamps whatever its mode bits say.
bool clampedAxis(uint8_t clampMode, uint8_t mask) {
    return (clampMode & 2) != 0 || mask == 0;
}

// The blender fields of one cycle, from the other-mode low word.
struct BlenderCycle {
    uint32_t p, a, m, b;

    // Input 1 of both p and m selects the colour already in the framebuffer.
    bool readsMemory() const { return p == 1 || m == 1; }
    // For b, 0 selects one minus a and 3 selects zero; for a, 3 selects zero. What remains is a
    // sum whose two weights need not add up to one, which ordinary alpha blending cannot express.
    bool nonStandard() const { return b != 0 && b != 3 && a != 3; }
};

// The two cycles interleave their 2-bit fields, the first cycle taking the upper pair of each four
// bits: p is at bit 30 for cycle 0 and at bit 28 for cycle 1.
BlenderCycle blenderCycle(uint32_t otherModeL, uint32_t cycle) {
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {(otherModeL >> (28 + shift)) & 3, (otherModeL >> (24 + shift)) & 3, (otherModeL >> (20 + shift)) & 3,
            (otherModeL >> (16 + shift)) & 3};
}

} // namespace

bool tileOverflowsTMEM(const TileDescriptor& tile, uint32_t sampleWidth, uint32_t sampleHeight) {
    const bool is32 = tile.fmt == 0 && tile.siz == 3;
    // A 32-bit RGBA texel is split between the two halves of TMEM, two bytes in each. The limit is
    // therefore one half, and the size shift below stops at 2 to count the texel as 16 bits.
    const uint64_t limit = is32 ? 2048 : 4096;
    const uint64_t rows = sampleHeight == 0 ? 0 : sampleHeight - 1;
    const uint64_t addressed = ((uint64_t(sampleWidth) << std::min<uint32_t>(tile.siz, 2)) / 2) + rows * 8 * tile.line;
    return limit < addressed;
}

bool RendererState::renderToRAMEnabled() const {
    // 0xFF means that no override is in force. Any other value wins over the configuration, and
    // without a configuration rendering to RAM is on.
    if (extendedRenderToRAM != 0xFF) {
        return extendedRenderToRAM != 0;
    }
    return setupRecord.emulatorConfig == nullptr || setupRecord.emulatorConfig->framebufferRenderToRAM;
}

// Settles usesTileCopy, tmemOverflow and the sample size of each used tile. It has to run before
// keyDraws, which copies the overflow result into the shader key, and before processPairTextures,
// which picks the upload path by the same fields.
void RendererState::validateTextureTiles(Workload& workload, bool developerMode) const {
    for (size_t i = 0; i < workload.drawTiles.size(); ++i) {
        DrawCallTile& record = workload.drawTiles[i];
        if (record.used == 0) {
            continue;
        }
        const TileDescriptor& tile = record.tile;
        const uint32_t index = static_cast<uint32_t>(i);
        const bool clampS = clampedAxis(tile.cms, tile.masks);
        const bool clampT = clampedAxis(tile.cmt, tile.maskt);
        if (developerMode) {
            if (clampS && tile.lrs < tile.uls) {
                workload.warnings.push_back({DrawWarning::TextureTile, printfToString(HorizontalClampWarning, index), {index, 0, 0}});
            }
            if (clampT && tile.lrt < tile.ult) {
                workload.warnings.push_back({DrawWarning::TextureTile, printfToString(VerticalClampWarning, index), {index, 0, 0}});
            }
        }
        // A tile that fits in TMEM and has no copy needs no decision, so its texel window is not
        // worked out.
        if (record.usesTileCopy == 0 && record.tmemOverflow == 0) {
            continue;
        }
        const TexelWindow windowS = texelWindow(record.minS, record.maxS, tile.shifts, tile.uls, tile.lrs, clampS);
        const TexelWindow windowT = texelWindow(record.minT, record.maxT, tile.shiftt, tile.ult, tile.lrt, clampT);
        const uint32_t width = windowExtent(tile.masks, windowS);
        const uint32_t height = windowExtent(tile.maskt, windowT);
        if (record.usesTileCopy != 0) {
            // The copy must cover every texel the draw can reach on both axes. If it does, TMEM is
            // not sampled and its overflow no longer matters; if not, an overflow already recorded
            // stays set and is handled below.
            if (record.tileCopyWidth >= width && record.tileCopyHeight >= height) {
                record.tmemOverflow = 0;
            } else {
                record.usesTileCopy = 0;  // the copy is too small: the draw samples TMEM
            }
        }
        if (record.tmemOverflow != 0) {
            if (record.sampleWidth > 4096 || record.sampleHeight > 4096) {
                record.sampleWidth = static_cast<uint16_t>(width);
                record.sampleHeight = static_cast<uint16_t>(height);
                record.tmemOverflow = tileOverflowsTMEM(tile, width, height) ? 1 : 0;
            }
            if (record.tmemOverflow != 0 && developerMode) {
                workload.warnings.push_back({DrawWarning::TextureTile, printfToString(OverflowWarning, index), {index, 0, 0}});
            }
        }
    }
}

// Walks pairs, groups and draws in order and appends one entry to renderParams and one to
// rdpParams for each draw, so a draw's place in this walk is its index in both lists. The tile
// flags must already be validated.
void RendererState::keyDraws(Workload& workload, bool developerMode) {
    const UserConfiguration* user = setupRecord.userConfig;
    const bool noThreePoint = user != nullptr && !user->threePointFiltering;
    const UserConfiguration::Upscale2D upscale =
        user != nullptr ? user->upscale2D : UserConfiguration::Upscale2D::ScaledOnly;
    const bool scaleLOD = setupRecord.enhancementConfig != nullptr && setupRecord.enhancementConfig->texturesScaleLOD;
    const bool hdr = setupRecord.shaderLibrary != nullptr && setupRecord.shaderLibrary->usesHDR;
    ShaderCache* cache = setupRecord.shaderCache;
    const uint32_t pairCount =
        std::min<uint32_t>(workload.framebufferPairCount, static_cast<uint32_t>(workload.framebufferPairs.size()));

    for (uint32_t p = 0; p < pairCount; ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
            ProjectionGroup& group = pair.projectionGroups[g];
            for (uint32_t d = 0; d < group.drawCount; ++d) {
                DrawCall& draw = group.draws[d];
                draw.interpolationEnabled = true;
                draw.highlightColor = 0;  // the debugger colours the frame afresh
                ShaderDescription key;
                key.ccL = draw.combineL();
                key.ccH = draw.combineH();
                key.omL = draw.otherModeL;
                key.omH = draw.otherModeH;
                uint32_t flags = 0;
                const uint32_t cycleType = (draw.otherModeH >> 20) & 3;

                // The blender: which cycles blend, and whether a fast path reproduces them.
                const bool forceBlend = (draw.otherModeL & OtherModeLForceBlend) != 0;
                // Counts the cycles whose blender matters. Forced blending uses every cycle of the
                // mode, and none in copy or fill. Without it, two-cycle mode still blends in its
                // first cycle.
                uint32_t blenderCycles = 0;
                if (forceBlend) {
                    blenderCycles = cycleType == CycleTypeOne ? 1 : (cycleType == CycleTypeTwo ? 2 : 0);
                } else if (cycleType == CycleTypeTwo) {
                    blenderCycles = 1;
                }
                const BlenderCycle c0 = blenderCycle(draw.otherModeL, 0);
                const BlenderCycle c1 = blenderCycle(draw.otherModeL, 1);
                bool blenderWarning = false;
                if (blenderCycles == 1) {
                    blenderWarning = c0.readsMemory() && c0.nonStandard();
                } else if (blenderCycles == 2) {
                    // The first cycle is harmless when either weight is zero, or when b is one
                    // minus a and both colours are the same input, since p * a + p * (1 - a) is
                    // just p. Otherwise a memory read there needs a special path, because the
                    // second cycle works on its result.
                    const bool needsPath = (c1.readsMemory() && c1.nonStandard()) ||
                                           (c0.readsMemory() && c0.b != 3 && c0.a != 3 && !(c0.b == 0 && c0.m == c0.p));
                    if (needsPath) {
                        // The first approximation covers exactly one case: both cycles blend input
                        // colour 0 over memory by alpha input 0, with one minus that alpha as the
                        // memory weight.
                        if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c0.a == 0 && c0.b == 0 && c1.p == 0 && c1.a == 0 &&
                            c1.b == 0) {
                            flags |= BlenderApproximation1Flag;
                        } else if (c0.m == 1 && c1.m == 1 && c1.b == 0 && c1.p == 0 && c0.b == 0 && c0.p != 1) {
                            // Looser than the case before: the alpha inputs are free and the first
                            // cycle may take any colour but memory, as long as both cycles weight
                            // memory by one minus alpha.
                            flags |= BlenderApproximation2Flag;
                        } else {
                            blenderWarning = true;
                        }
                    }
                }
                if (blenderWarning && developerMode) {
                    workload.warnings.push_back({DrawWarning::Draw, BlenderWarning, {p, g, d}});
                }

                if (group.type == ProjectionGroup::Rectangle) {
                    flags |= RectangleGroupFlag;
                }
                // Bits 1 and 2 of the extended flags override the user's filter setting: 2 forces
                // linear filtering, and 1 takes it where the other mode's filter field selects
                // bilinear. Other values leave the user's choice, which is linear only when
                // three-point filtering is off.
                const uint32_t filterOverride = (draw.extendedRDPFlags >> 1) & 3;
                bool linear = noThreePoint;
                if (filterOverride == 2) {
                    linear = true;
                } else if (filterOverride == 1) {
                    linear = ((draw.otherModeH >> 12) & 3) == 2 || noThreePoint;
                }
                flags |= linear ? LinearFilteringFlag : 0;
                const bool oneCycle = cycleType == CycleTypeOne;
                const uint32_t texels = combinerTexelUse(draw.combine, draw.otherModeH, oneCycle);
                flags |= (texels & 1) != 0 ? Texel0Flag : 0;
                flags |= (texels & 2) != 0 ? Texel1Flag : 0;
                flags |= hdr ? HDRFlag : 0;
                flags |= (sampleCountShift & 3) << 30;
                const bool textureLOD = (draw.otherModeH & OtherModeHTextureLOD) != 0;
                if (textureLOD && (scaleLOD || (draw.extendedRDPFlags & 8) != 0)) {
                    flags |= OutputLODFlag;
                }
                // Everything but rectangles is upscaled. A rectangle is upscaled on a user setting
                // of All or by its own extended flag; under ScaledOnly it must also step by
                // something other than one texel on at least one axis. Steps 0x0400 and 0xFC00
                // leave the flag off, while 0x0200 on either axis sets it.
                if (group.type != ProjectionGroup::Rectangle) {
                    flags |= UpscaleFlag;
                } else if (upscale == UserConfiguration::Upscale2D::All || (draw.extendedRDPFlags & 1) != 0) {
                    flags |= UpscaleFlag;
                } else if (upscale == UserConfiguration::Upscale2D::ScaledOnly) {
                    const auto unit = [](int16_t step) {
                        const uint16_t bits = static_cast<uint16_t>(step);
                        return bits == UnitStepPositive || bits == UnitStepNegative;
                    };
                    flags |= unit(draw.rectDsdx) && unit(draw.rectDtdy) ? 0 : UpscaleFlag;
                }
                // Without a projection matrix the geometry mode is not consulted: such draws get
                // no near clipping, no culling flag and smooth shading.
                if (group.hasProjectionMatrix()) {
                    flags |= draw.noN != 0 ? NoNearClipFlag : 0;
                    flags |= (draw.geometryMode & draw.cullBothMask) != 0 ? CullingFlag : 0;
                    flags |= (draw.geometryMode & draw.shadingSmoothMask) != 0 ? SmoothShadingFlag : 0;
                } else {
                    flags |= NoNearClipFlag | SmoothShadingFlag;
                }

                // The tiles: overflow, framebuffer reads that the targets must see first, and
                // the sampling setup of the first two.
                const uint64_t tileEnd = uint64_t{draw.tileIndex} + draw.tileCount;
                // The same index reads drawTiles and rdpTiles, so the range must fit in both. If
                // it does not, the tile flags stay clear and no tile is touched.
                const bool tilesKnown = draw.tileCount > 0 && tileEnd <= workload.drawTiles.size() &&
                                        tileEnd <= workload.rdpTiles.size();
                if (tilesKnown) {
                    for (uint32_t t = draw.tileIndex; t < tileEnd; ++t) {
                        const DrawCallTile& tile = workload.drawTiles[t];
                        flags |= tile.tmemOverflow != 0 ? TMEMOverflowFlag : 0;
                        if (tile.fromFramebuffer != 0 && tile.usesTileCopy == 0) {
                            pair.restoreNeeded = true;
                        }
                    }
                    const RDPTile& t0 = workload.rdpTiles[draw.tileIndex];
                    // A draw with a single tile repeats it as the second, so both halves of the
                    // sampling setup are always filled.
                    const RDPTile* t1 = draw.tileCount > 1 ? &workload.rdpTiles[draw.tileIndex + 1] : &t0;
                    bool differ = false;
                    // With texture LOD any tile of the draw may be sampled, not just the first
                    // two. All are compared with the first: if they agree, its setup stands for
                    // both slots, and if one differs, only TilesDifferFlag is set and the setup
                    // bits stay zero.
                    if (textureLOD && draw.tileCount > 1) {
                        t1 = &t0;
                        for (uint32_t t = draw.tileIndex + 1; t < tileEnd; ++t) {
                            const RDPTile& other = workload.rdpTiles[t];
                            differ = differ || other.cms != t0.cms || other.cmt != t0.cmt || other.fmt != t0.fmt ||
                                     other.siz != t0.siz;
                        }
                    }
                    if (differ) {
                        flags |= TilesDifferFlag;
                    } else {
                        flags |= (uint32_t(t0.cms) & 3) << 9 | (uint32_t(t0.cmt) & 3) << 11;
                        flags |= (uint32_t(t1->cms) & 3) << 13 | (uint32_t(t1->cmt) & 3) << 15;
                        flags |= (uint32_t(t0.nativeSampler) & 15) << 19 | (uint32_t(t1->nativeSampler) & 15) << 23;
                    }
                }
                key.flags = flags;

                // Fill-cycle draws request no shader, but their key and parameters are still
                // appended below; skipping them would shift the entries of every later draw.
                if (cycleType != CycleTypeFill && cache != nullptr) {
                    cache->submit(key);
                }
                workload.renderParams.push_back(key);
                workload.rdpParams.push_back(draw.rdpParams);
            }
        }
    }
}

// Schedules a conversion of the tile's copy into the tile's own format at the start of the pair,
// and points the tile at the result. On entry tile.hash names the source copy; on return it names
// the new one.
void RendererState::queueReinterpretation(Workload&, FramebufferPair& pair, const DrawCall& draw,
                                          DrawCallTile& tile) {
    const TileDescriptor& descriptor = tile.tile;
    // A rectangle stepping a power-of-two count of whole texels a pixel, over a copy of wider
    // pixels, reads only every s-th texel of the copy from its own first texel on.
    const int32_t dsdx = draw.rectDsdx;
    // The step has ten fraction bits, so 4096 gives a step of 4. A value of 1024 is below the
    // minimum and 2560 is not a whole number of texels, so both give 0; 3072 gives 3 and is turned
    // down below for not being a power of two.
    const uint32_t step = dsdx >= 2048 && (dsdx & 0x3FF) == 0 ? static_cast<uint32_t>(dsdx >> 10) : 0;
    const bool linesUp = (descriptor.siz & 3) < (tile.copySiz & 3) && step != 0 && std::has_single_bit(step) &&
                         descriptor.uls % 4 == 0;
    const uint32_t originTexel = descriptor.uls / 4;
    // With uls = 20 the origin is texel 5. A step of 4 then gives a shift of 5 % 4 = 1 and a mask
    // of 0xFFFFFFFC. Only the horizontal entries change; the vertical ones stay neutral.
    const uint32_t texelShift[2] = {linesUp ? originTexel % step : 0, 0};
    const uint32_t texelMask[2] = {linesUp ? ~(step - 1) : 0xFFFFFFFFu, 0xFFFFFFFFu};
    bool scaleOrigin = true;
    const bool fixULS = setupRecord.enhancementConfig == nullptr || setupRecord.enhancementConfig->reinterpretationFixULS;
    if (linesUp && fixULS) {
        // The left side is the number of tile texels in one pixel of the copy: 2 for an 8-bit tile
        // over a 16-bit copy. The origin is scaled only when it lies beyond that many texels.
        scaleOrigin = (1u << ((tile.copySiz & 3) - (descriptor.siz & 3))) < originTexel;
    }
    uint64_t paletteHash = 0;
    TextureCache* cache = setupRecord.textureCache;
    if (tile.tlutMode != 0 && cache != nullptr) {
        // The palette half of TMEM; a 4-bit tile's 16 entries stop at TMEM's end for palette 15.
        const bool fourBit = (descriptor.siz & 3) == 0;
        // Palette entries take eight bytes each in TMEM, so 16 of them span 128 bytes. Palette 2
        // starts at 2048 + 256 = 2304, and palette 15 at 3968, which leaves 128 bytes.
        const uint32_t offset = fourBit ? 2048 + (descriptor.palette & 15) * 128u : 2048;
        const uint32_t size = std::min<uint32_t>(fourBit ? 256 : 2048, 4096 - offset);
        paletteHash = textureManager.uploadTMEMRange(*this, tile, *cache, textureFrame, static_cast<uint16_t>(offset),
                                                     static_cast<uint16_t>(size), static_cast<uint16_t>(size / 2), 1,
                                                     tile.tlutMode);
    }
    const uint64_t copyId = framebufferManager->acquireTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
    // The operation takes the old tile.hash as its source, so it must be built before the hash is
    // replaced below.
    pair.startOperations.push_back(FramebufferManager::makeReinterpretOperation(
        tile.hash, tile.copySiz, tile.copyFmt, copyId, descriptor.siz, descriptor.fmt, scaleOrigin, true, texelShift,
        texelMask, paletteHash, tile.tlutMode));
    tile.hash = copyId;
}

// The cursors belong to the caller and carry on from pair to pair, because TMEM is rebuilt step by
// step. Pairs must therefore be processed in order and once each; skipping one would leave its
// loads to be replayed late.
void RendererState::processPairTextures(Workload& workload, uint32_t pairIndex, uint32_t& loadCursor,
                                        uint32_t& tileCursor) {
    if (pairIndex >= workload.framebufferPairs.size()) {
        return;
    }
    TextureCache* cache = setupRecord.textureCache;
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
        const ProjectionGroup& group = pair.projectionGroups[g];
        for (uint32_t d = 0; d < group.drawCount; ++d) {
            const DrawCall& draw = group.draws[d];
            // TMEM as the draw saw it: every load issued before it, in order.
            const uint64_t loadEnd =
                std::min<uint64_t>(uint64_t{draw.loadIndex} + draw.loadCount, workload.loadOperations.size());
            // If the first draw owns loads 0 and 1 and the next owns load 2, the first pass
            // replays two and the second just one. A draw that shares its loads with an earlier
            // draw replays nothing.
            while (loadCursor < loadEnd) {
                rdp->replayLoad(workload.loadOperations[loadCursor]);
                ++loadCursor;
            }
            const uint64_t tileEnd =
                std::min<uint64_t>(uint64_t{draw.tileIndex} + draw.tileCount, workload.drawTiles.size());
            // Tiles shared by several draws are handled once, with TMEM as the first of those
            // draws saw it. Skipped tiles still move the cursor on.
            for (; tileCursor < tileEnd; ++tileCursor) {
                DrawCallTile& tile = workload.drawTiles[tileCursor];
                if (tile.used == 0 || cache == nullptr) {
                    continue;
                }
                if (tile.usesTileCopy != 0) {
                    if (tile.reinterpret != 0) {
                        queueReinterpretation(workload, pair, draw, tile);
                    }
                    continue;  // sampled from a framebuffer copy, not from TMEM
                }
                // A hash already in the record is reused, so this tile's texels are not hashed
                // from TMEM again.
                if (tile.hash != 0) {
                    textureManager.useKnownHash(*this, *cache, textureFrame, tile.sampleWidth, tile.sampleHeight,
                                                tile.hash);
                } else if (tile.tmemOverflow != 0) {
                    // The shader samples the raw TMEM image.
                    tile.hash = textureManager.uploadTMEMRange(*this, tile, *cache, textureFrame, 0, 4096,
                                                               tile.sampleWidth, tile.sampleHeight, tile.tlutMode);
                } else {
                    tile.hash = textureManager.uploadTMEMTile(*this, tile, *cache, textureFrame, tile.sampleWidth,
                                                              tile.sampleHeight, tile.tlutMode);
                }
            }
        }
    }
}

// Runs at the full sync. The open draw batch and framebuffer pair are closed first, since the
// passes below walk only what the workload has recorded.
void RendererState::submitFrame() {
    flush();
    closeFramebufferPair(static_cast<uint32_t>(FlushReason::AllDisplayListsProcessed));
    WorkloadQueue* queue = setupRecord.workloadQueue;
    Workload* workload = currentWorkload();
    if (workload == nullptr) {
        clearExtendedOpcode();
        endFrame();
        return;
    }
    Workload& w = *workload;
    if (hasPendingUploads()) {
        // Pending uploads have to hang on a pair. A frame that drew nothing gets one made from the
        // current colour and depth images.
        if (w.framebufferPairCount == 0) {
            w.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                 rdp->colorImage.width, rdp->depthImageAddress);
        }
        movePendingUploads(w.framebufferPairs[w.currentFramebufferPairIndex()]);
    }
    addEstimatedLights(w);
    w.extendedScale = extendedScale;
    const bool toRAM = renderToRAMEnabled();
    const bool developerMode = setupRecord.userConfig != nullptr && setupRecord.userConfig->developerMode;

    validateTextureTiles(w, developerMode);
    keyDraws(w, developerMode);
    w.gpuTiles.resize(w.drawTiles.size());

    RenderWorker* worker = setupRecord.framebufferGraphicsWorker;
    BufferUploader* const* uploaders = setupRecord.uploaders;
    const bool gpu = worker != nullptr && uploaders[0] != nullptr && uploaders[1] != nullptr;
    w.updateUploadRanges();
    if (gpu) {
        w.uploadDrawData(worker, uploaders[0]);
        w.prepareOutputBuffers(worker);
        thread_local std::vector<BufferUploadJob> transformJobs;
        transformJobs.clear();
        const auto addTransforms = [&](DrawDataList list, DrawDataBuffer buffer, const std::vector<Matrix4>& source) {
            BufferUploadJob& job = transformJobs.emplace_back();
            // The job holds a bare pointer into the workload's vector, so the vector must not grow
            // until the job has been consumed.
            job.source = source.data();
            job.first = w.uploadRanges[list].first;
            job.count = w.uploadRanges[list].count;
            job.stride = sizeof(Matrix4);
            job.usage = RenderBufferFlag::STORAGE;
            job.destination = &w.drawDataBuffers[buffer];
        };
        addTransforms(ViewProjTransformsList, ViewProjTransformsBuffer, w.viewProjTransforms);
        addTransforms(WorldTransformsList, WorldTransformsBuffer, w.worldTransforms);
        uploaders[1]->submit(worker, transformJobs);
        if (toRAM && drawDataDescriptorSets != nullptr) {
            drawDataDescriptorSets->update(worker, w, 0.0f, 1.0f);
        }
    }
    // Start at the first load and tile of this upload's ranges, so earlier entries are not
    // replayed or hashed again.
    uint32_t loadCursor = static_cast<uint32_t>(w.uploadRanges[LoadOperationsList].first);
    uint32_t tileCursor = static_cast<uint32_t>(w.uploadRanges[RDPTilesList].first);
    w.markDrawDataUploaded();
    if (setupRecord.shaderCache != nullptr && setupRecord.shaderCache->getUbershader() != nullptr) {
        setupRecord.shaderCache->getUbershader()->waitForPipelineCreation();
    }

    TextureCache* textureCache = setupRecord.textureCache;
    // All three conditions are needed. If one fails, the frame still gets its textures and its
    // upload copies through the other branch.
    const bool renderedToRAM = toRAM && gpu && framebufferRenderer != nullptr;
    if (renderedToRAM) {
        renderFrameToRAM(w, loadCursor, tileCursor);
    } else {
        for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
            processPairTextures(w, p, loadCursor, tileCursor);
        }
        if (gpu) {
            RenderCommandList* list = worker->commandList.get();
            list->begin();
            // Each phase runs over both uploaders before the next begins, so every barrier comes
            // before the first copy and the closing barriers follow the last.
            for (int i = 0; i < 2; ++i) {
                uploaders[i]->recordBarriersBeforeCopy(worker);
            }
            for (int i = 0; i < 2; ++i) {
                uploaders[i]->recordCopies(worker);
            }
            for (int i = 0; i < 2; ++i) {
                uploaders[i]->recordBarriersAfterCopy(worker);
            }
            list->end();
            uploaders[0]->wait();
            uploaders[1]->wait();
            // Not waited for here: the copy may sit in the driver's queue behind the frames being
            // drawn, and the game goes on meanwhile. Whoever next uses this slot's buffers (the
            // workload thread, or this thread when it fills the slot again) waits for it.
            worker->executeDeferred();
        }
        if (textureCache != nullptr) {
            textureCache->waitForUploads();
        }
    }

    // Hashes the cache has evicted must also leave the texture manager, or it would go on treating
    // those textures as present.
    if (textureCache != nullptr && textureCache->evict(textureFrame, evictedHashes)) {
        textureManager.removeHashes(evictedHashes);
    }
    if (renderedToRAM) {
        if (textureCache != nullptr) {
            textureCache->decrementLock();
        }
        // What the renderer wrote itself is not a CPU write.
        framebufferManager->updateRAMHashes(m_rdram);
        advanceRendererFrame();
        checkFramebuffersPending = true;
    }
    w.gameFrameRate = extendedRefreshRate != 0xFFFF ? extendedRefreshRate : viHistory.estimatedFrameRate();
    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.reset();
    // Read before the cursor advances below, so it names the slot of the frame being submitted.
    lastWorkloadIndex = queue != nullptr ? static_cast<uint32_t>(queue->writeCursor) : 0;

    // The tools see and colour this frame before it is published; their edits apply to it.
    if (developerMode) {
        drawGameEditor(w);
    }
    // The light and material members are references, so the presets append straight to the
    // workload's own vectors. This has to happen before the workload is published.
    FramePresetLists lists{w.worldTransforms, w.drawTiles, w.frameLights, w.drawExtras};
    applyFramePresets(*presets, w, lists);

    stampWorkload(w, false);
    // Stored before publishing, so whoever takes the workload from the queue can wait for the
    // deferred copies submitted above.
    w.graphicsSubmission = worker != nullptr ? worker->lastSubmission() : 0;
    if (queue != nullptr) {
        queue->advanceWriteCursor();
    }
    displayListTimer.reset();
    displayListTimer.start();

    // Present early: the last pair whose colour image the VI showed recently is presented now.
    const bool presentEarly = setupRecord.enhancementConfig != nullptr &&
        setupRecord.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    if (presentEarly && w.framebufferPairCount > 0) {
        thread_local std::unordered_set<uint32_t> seen;
        seen.clear();
        bool presented = false;
        // Runs from the last pair to the first: with three pairs p is 2, 1 and then 0, and the
        // walk stops at the first one presented.
        for (uint32_t p = w.framebufferPairCount; p-- > 0 && !presented;) {
            const FramebufferPair& pair = w.framebufferPairs[p];
            // The address is recorded even when the pair cannot be presented early. An earlier
            // pair on the same address is then skipped, since the later pair has drawn to that
            // image after it.
            if (!seen.insert(pair.colorAddress).second || !pair.allowsEarlyPresent()) {
                continue;
            }
            for (const VIHistory::Entry& entry : viHistory.entries) {
                // Address, width and pixel size must all match, so a buffer reused with another
                // layout is not taken for the image the VI showed.
                if (entry.vi.fbAddress() == pair.colorAddress && entry.viewWidth == pair.colorWidth &&
                    entry.vi.fbSiz() == pair.colorSiz) {
                    // A copy, because entry refers into viHistory and must not be relied on if
                    // updateScreen changes the history.
                    const VI shown = entry.vi;
                    updateScreen(shown, true);
                    presented = true;
                    break;
                }
            }
        }
    }

    // The next frame records into the next slot (the same one when the queue is stopped).
    if (Workload* next = currentWorkload()) {
        // Its staging buffers and storage are written again from here on.
        if (worker != nullptr) {
            // The slot may still be the source of copies the GPU has not finished, so this wait
            // has to come before the reset and the next frame's writes.
            worker->waitForSubmission(next->graphicsSubmission);
        }
        next->reset(textureFrame);
    }
    // Advanced only after eviction and the slot reset have used the current number.
    ++textureFrame;
    framebufferManager->startFrame();
    framebufferManager->resetFrameState();
    clearExtendedOpcode();
    endFrame();
}

} // namespace Vesmer
