#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "display_list/draw_call.h"
#include "tools/light_description.h"

namespace Vesmer {

// A named set of rendering parameters that a developer edits while the game runs.
// Every kind derives from this base; a new preset is enabled.
struct PresetBase {
    virtual ~PresetBase() = default;
    bool enabled = true;
};

// Presets of one kind by name. Names are unique and never empty, and every
// listing, file and renderer pass visits them in byte-wise name order (upper
// case before lower case).
template <typename Preset>
struct PresetLibrary {
    std::map<std::string, Preset> presets;
};

// --- Light presets (presets_lights.cpp) ---

struct LightEntry {
    LightDescription description;
    bool enabled = true;  // a disabled light is never added to any light list
};

// A named set of named lights. A disabled preset adds none of its lights to the
// frame; a material preset that names it still attaches its enabled lights.
struct PresetLights : PresetBase {
    std::map<std::string, LightEntry> lights;
};
using PresetLightsLibrary = PresetLibrary<PresetLights>;

// Appends every enabled light of every enabled preset, unchanged, presets and
// lights in name order.
void appendPresetLights(const PresetLightsLibrary& library, std::vector<LightDescription>& frameLights);

// --- Material presets (presets_material.cpp) ---

// Material parameters laid over the draws that draw-call presets choose. Only
// the members of description whose bit is set in its enabledAttributes are laid
// over; interpolationEnabled always is, and lightPresetName attaches that
// preset's enabled lights to each draw.
struct PresetMaterial : PresetBase {
    DrawMaterial description;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;  // 0 the lights keep their colour, 1 take the primitive colour
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;  // of the attached lights' positions and radius
    bool interpolationEnabled = true;

    // Appends an adjusted copy of every enabled light of lights (whatever the
    // preset's own enabled flag): placed relative to the draw's world translation,
    // scaled by lightScale, tinted and attenuated by the draw's primitive and
    // environment colours as far as the tints ask.
    void attachLights(const PresetLights& lights, const Float3& worldTranslation, const RDPParams& rdpParams,
                      std::vector<LightDescription>& frameLights) const;
};
using PresetMaterialLibrary = PresetLibrary<PresetMaterial>;

// --- Draw-call presets (presets_draw_call.cpp) ---

// What identifies a draw to the draw-call presets.
struct DrawCallKey {
    // TMEM hash of the tile at each position of the draw's tile list; 0 where the
    // tile has no hash, is a framebuffer tile copy, or does not exist.
    uint64_t tmemHashes[8] = {};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    bool operator==(const DrawCallKey&) const = default;
    // XXH3-64 (seed 0) of the eight hashes and five words, little-endian, and four
    // zero bytes (88 bytes).
    uint64_t hash() const;
    // Every non-zero hash of this key is among other's hashes, which end at their
    // first 0.
    bool hashesFoundIn(const DrawCallKey& other) const;
};

DrawCallKey makeDrawCallKey(const DrawCall& draw, std::span<const DrawCallTile> drawCallTiles);

// Which parts of the key a preset tests: attribute bit 7 the combiner, 8 the
// texture hashes, 9 the other-mode words under their masks, 11 the geometry mode
// under its mask. Other bits are kept and ignored.
struct DrawCallMask {
    static constexpr uint64_t Combine = 1ull << 7;
    static constexpr uint64_t Texture = 1ull << 8;
    static constexpr uint64_t OtherMode = 1ull << 9;
    static constexpr uint64_t GeometryMode = 1ull << 11;

    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;

    bool operator==(const DrawCallMask&) const = default;
};

// Gives a material preset to the draws whose key passes its tests. Without any
// test it matches every draw.
struct PresetDrawCall : PresetBase {
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;  // empty: none

    bool matches(const DrawCallKey& drawKey) const;
};

// The draw-call presets with the cache of their answers per key hash. The cache
// holds copies of the material presets taken at their first match, so an edit
// of a material preset reaches the draws through updateMaterial or after
// clearMatches, which every edit of the draw-call presets must call.
class PresetDrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // Past this many cached key hashes the cache starts over, so a game that
    // keeps producing new keys cannot grow it without bound.
    static constexpr size_t MaxCachedKeys = 65536;

    // Indices into materialCopies of the material presets to apply to a draw with
    // this key, in the order of the matching presets' names (later ones win). The
    // span is valid until the next call. With no enabled preset the answer is
    // empty and nothing is cached.
    std::span<const uint32_t> findMaterials(const DrawCallKey& key, const PresetMaterialLibrary& materialLibrary);
    void clearMatches();
    // Replaces the cached copy of the named material preset; nothing without one.
    void updateMaterial(const std::string& name, const PresetMaterial& material);

    const std::vector<PresetMaterial>& materialCopies() const { return m_materialCopies; }
    size_t cachedKeyCount() const { return m_matchesByKeyHash.size(); }

private:
    struct MatchRange {
        uint32_t first = 0;
        uint32_t count = 0;
    };

    bool hasEnabledPreset() const;

    std::vector<PresetMaterial> m_materialCopies;
    std::unordered_map<std::string, uint32_t> m_materialIndexByName;
    // Key hash → its run of matchedIndices; a hash present here was evaluated.
    std::unordered_map<uint64_t, MatchRange> m_matchesByKeyHash;
    std::vector<uint32_t> m_matchedIndices;
};

// The libraries that frame submission applies, owned by the renderer state.
struct PresetLibraries {
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
};

} // namespace Vesmer
