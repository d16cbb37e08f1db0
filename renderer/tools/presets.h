#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/draw_call.h"
#include "common/light_description.h"
#include "common/preset_base.h"
#include "common/preset_scene.h"

namespace Vesmer {

// --- Scene presets (presets_scene.cpp) ---

using PresetSceneLibrary = PresetLibrary<PresetScene>;

// --- Light presets (presets_lights.cpp) ---

struct LightEntry {
    LightDescription description;
    bool enabled = true;  // a disabled light is never added to any light list

    bool operator==(const LightEntry&) const = default;
};

// A named set of named lights. A disabled preset adds none of its lights to the
// frame; a material preset that names it still attaches its enabled lights.
//
// In a file, "lights" lists one object per light in name order: "name",
// "description" (the light's twelve keys) and "enabled", all three required. An
// element without "lights" is not a light preset; a light with an empty name is
// skipped and a later light of the same name replaces an earlier one.
struct PresetLights : PresetBase {
    std::map<std::string, LightEntry> lights;

    bool readJson(const nlohmann::json& object) override;
    bool writeJson(nlohmann::json& object) const override;
    // "lights" is a record list (LightList) whose elements the library reads one at a
    // time with readLight, so a preset of many lights is never a tree.
    static JsonShapePtr fileShape();
    static constexpr int LightList = 1;
    // Adds one element of "lights" to lights.
    static void readLight(const nlohmann::json& element, std::map<std::string, LightEntry>& lights);

    bool operator==(const PresetLights&) const = default;
};
using PresetLightsLibrary = PresetLibrary<PresetLights>;

// A light's JSON object. Reading gives an absent key the value of a default
// LightDescription (direction (0, -10, 0), point radius 5, ...).
nlohmann::json writeLightDescription(const LightDescription& light);
LightDescription readLightDescription(const nlohmann::json& object);

// A name for a new light that the preset does not hold yet. A base ending in
// digits counts up from the next number (point_00 gives point_01, point_09
// point_10, a99 a100, 9 gives 0); a base without digits, or one whose count
// found a name in use, gets "_000", "_001", ... appended (lamp gives lamp_000).
std::string makeUniqueName(const std::map<std::string, LightEntry>& lights, const std::string& base);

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

    // In a file: "description" (required: without it the element is not a
    // material preset) with the record's nineteen keys, then the light keys.
    // Absent description keys read as 0, except specularColor (1, 1, 1) and the
    // exponent and both alpha multipliers (1); absent light keys as the defaults
    // above.
    bool readJson(const nlohmann::json& object) override;
    bool writeJson(nlohmann::json& object) const override;
    static JsonShapePtr fileShape();

    bool operator==(const PresetMaterial&) const = default;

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

    // In a file: "key" {"tmemHashes" (eight), "combineL", "combineH", "otherModeL",
    // "otherModeH", "geometryMode"}, "mask" {"otherModeL", "otherModeH",
    // "geometryMode", "attribute"} and "materialPresetName", each 0 or empty when
    // absent. Also read: the older "filter" in place of "key" (every mask word
    // set, the tests from its signed "enabledAttributes"), "textureHashes" (all
    // eight hashes every bit set) and "combine" (low word L, high word H).
    bool readJson(const nlohmann::json& object) override;
    bool writeJson(nlohmann::json& object) const override;
    static JsonShapePtr fileShape();

    bool operator==(const PresetDrawCall&) const = default;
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

// The preset libraries, owned by the renderer state. Frame submission applies the
// draw-call, material and light presets; nothing reads the scene presets yet.
struct PresetLibraries {
    PresetSceneLibrary scenes;
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
};

} // namespace Vesmer
