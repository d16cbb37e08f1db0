/*
 * Builds an identifying key for each draw, tests it against the enabled draw-call presets and
 * answers with indices of the material presets to lay over it. makeDrawCallKey fills the key,
 * findMaterials hashes it and, on a cache miss, runs matches for the enabled presets in name
 * order. The answers live in four containers that refer to each other by index, so they grow
 * together and are emptied together by clearMatches. The rest converts a preset to and from JSON,
 * turning older field names into the current key and mask while reading.
 */
#include "tools/presets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "common/json_forms.h"

namespace Vesmer {

using nlohmann::json;

namespace {

// Returns the position after the written bytes, so calls can be chained; memcpy copies the native
// byte order, which is why the assertion is needed.
template <typename T>
uint8_t* putLittleEndian(uint8_t* out, T value) {
    static_assert(std::endian::native == std::endian::little, "keys are hashed in little-endian order");
    std::memcpy(out, &value, sizeof(value));
    return out + sizeof(value);
}

// Whether hash is among the hashes, which end at their first 0.
bool containsHash(const uint64_t (&hashes)[8], uint64_t hash) {
    for (uint64_t candidate : hashes) {
        if (candidate == 0) {
            return false;
        }
        if (candidate == hash) {
            return true;
        }
    }
    return false;
}

} // namespace

uint64_t DrawCallKey::hash() const {
    // The eight hashes take 64 bytes and the five words 20; the last 4 of the 88 keep the zeros
    // set here, so equal keys give equal bytes.
    uint8_t bytes[88] = {};
    uint8_t* out = bytes;
    for (uint64_t tmemHash : tmemHashes) {
        out = putLittleEndian(out, tmemHash);
    }
    for (uint32_t word : {combineL, combineH, otherModeL, otherModeH, geometryMode}) {
        out = putLittleEndian(out, word);
    }
    return XXH3_64bits(bytes, sizeof(bytes));
}

// Position and repetition do not count: the hashes 5, 7 are all found in 7, 5, 5. It tests one
// direction only, so matches calls it both ways.
bool DrawCallKey::hashesFoundIn(const DrawCallKey& other) const {
    for (uint64_t hash : tmemHashes) {
        if (hash != 0 && !containsHash(other.tmemHashes, hash)) {
            return false;
        }
    }
    return true;
}

DrawCallKey makeDrawCallKey(const DrawCall& draw, std::span<const DrawCallTile> drawCallTiles) {
    DrawCallKey key;
    key.combineL = draw.combineL();
    key.combineH = draw.combineH();
    key.otherModeL = draw.otherModeL;
    key.otherModeH = draw.otherModeH;
    key.geometryMode = draw.geometryMode;
    // The key has eight hash slots, so further tiles of the draw do not take part.
    const uint32_t count = std::min<uint32_t>(draw.tileCount, 8);
    for (uint32_t i = 0; i < count; ++i) {
        // A draw naming tiles past the list (which a sound frame never does) keys
        // them as untextured.
        const uint64_t index = static_cast<uint64_t>(draw.tileIndex) + i;
        // The sum is taken in 64 bits so that an index near the 32-bit limit cannot wrap round to
        // the start of the list. Later tiles lie further out still, so the loop can stop.
        if (index >= drawCallTiles.size()) {
            break;
        }
        const DrawCallTile& tile = drawCallTiles[index];
        if (tile.hash != 0 && tile.usesTileCopy == 0) {
            key.tmemHashes[i] = tile.hash;
        }
    }
    return key;
}

// Each test that is switched on can only reject; a draw that passes them all reaches the end.
bool PresetDrawCall::matches(const DrawCallKey& drawKey) const {
    if ((mask.attribute & DrawCallMask::Texture) != 0 &&
        !(key.hashesFoundIn(drawKey) && drawKey.hashesFoundIn(key))) {
        return false;
    }
    // One equal combiner word is enough.
    if ((mask.attribute & DrawCallMask::Combine) != 0 && drawKey.combineL != key.combineL &&
        drawKey.combineH != key.combineH) {
        return false;
    }
    // XOR leaves the differing bits and the mask picks those that count. With key 0x0F0A and draw
    // 0x0F3A the difference is 0x0030: a mask of 0xFF0F passes the draw, 0x00FF rejects it.
    if ((mask.attribute & DrawCallMask::OtherMode) != 0 &&
        (((drawKey.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0 ||
         ((drawKey.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0)) {
        return false;
    }
    if ((mask.attribute & DrawCallMask::GeometryMode) != 0 &&
        ((drawKey.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

bool PresetDrawCallLibrary::hasEnabledPreset() const {
    return std::any_of(presets.begin(), presets.end(), [](const auto& entry) { return entry.second.enabled; });
}

std::span<const uint32_t> PresetDrawCallLibrary::findMaterials(const DrawCallKey& key,
                                                               const PresetMaterialLibrary& materialLibrary) {
    if (presets.empty()) {
        return {};
    }
    const uint64_t keyHash = key.hash();
    // A hit returns before any preset is looked at, so an edited or disabled preset has no effect
    // on a known key until clearMatches runs.
    if (const auto cached = m_matchesByKeyHash.find(keyHash); cached != m_matchesByKeyHash.end()) {
        return std::span<const uint32_t>(m_matchedIndices).subspan(cached->second.first, cached->second.count);
    }
    // The usual game runs without presets: nothing to test and nothing to keep.
    if (!hasEnabledPreset()) {
        return {};
    }
    // Must come before the run's start is taken below, since clearing empties the index list that
    // the start counts into.
    if (m_matchesByKeyHash.size() >= MaxCachedKeys) {
        clearMatches();
    }

    MatchRange range;
    range.first = static_cast<uint32_t>(m_matchedIndices.size());
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || preset.materialPresetName.empty() || !preset.matches(key)) {
            continue;
        }
        // Presets naming the same material share one copy: two such matches add the same index
        // twice but store the material once.
        uint32_t materialIndex;
        if (const auto known = m_materialIndexByName.find(preset.materialPresetName);
            known != m_materialIndexByName.end()) {
            materialIndex = known->second;
        } else {
            const auto material = materialLibrary.presets.find(preset.materialPresetName);
            if (material == materialLibrary.presets.end()) {
                // The answer is cached without this material, so adding it to the library later
                // shows only after clearMatches.
                continue;
            }
            // The size before the push is the index the new copy will have.
            materialIndex = static_cast<uint32_t>(m_materialCopies.size());
            m_materialCopies.push_back(material->second);
            m_materialIndexByName.emplace(preset.materialPresetName, materialIndex);
        }
        m_matchedIndices.push_back(materialIndex);
        ++range.count;
    }
    // Runs of zero length are stored too, so a draw that matches nothing is not tested again.
    m_matchesByKeyHash.emplace(keyHash, range);
    // Made after the last push_back, which may move the vector's storage and leave an earlier span
    // dangling.
    return std::span<const uint32_t>(m_matchedIndices).subspan(range.first, range.count);
}

// All four go together: a name or run left behind would hold indices into emptied vectors.
void PresetDrawCallLibrary::clearMatches() {
    m_materialCopies.clear();
    m_materialIndexByName.clear();
    m_matchesByKeyHash.clear();
    m_matchedIndices.clear();
}

void PresetDrawCallLibrary::updateMaterial(const std::string& name, const PresetMaterial& material) {
    const auto known = m_materialIndexByName.find(name);
    if (known != m_materialIndexByName.end()) {
        // Overwriting in place keeps the index, so the cached runs that use it stay valid and show
        // the new values.
        m_materialCopies[known->second] = material;
    }
}

namespace {

uint32_t wordMember(const json& object, const char* key) {
    // The cast keeps the low 32 bits: 0x100000005 becomes 5.
    return static_cast<uint32_t>(unsignedMember(object, key, 0));
}

// "key", or the older "filter": a list of hashes (or the older "textureHashes",
// which stands for hashes with every bit set) and the five words.
DrawCallKey readKey(const json& object, const char* name) {
    requireObject(object, name);
    DrawCallKey key;
    // Only the presence of this name counts, not its value, and it takes precedence over
    // "tmemHashes".
    if (object.contains("textureHashes")) {
        std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~uint64_t{0});
    } else if (const auto hashes = object.find("tmemHashes"); hashes != object.end()) {
        requireArray(*hashes, "tmemHashes");
        // A shorter list leaves the remaining hashes 0; elements past the eighth are ignored.
        const size_t count = std::min<size_t>(hashes->size(), 8);
        for (size_t i = 0; i < count; ++i) {
            key.tmemHashes[i] = jsonToUnsigned((*hashes)[i]);
        }
    }
    // When present, it replaces both separate words: 0x0000000200000001 gives combineL 1 and
    // combineH 2.
    if (const auto combine = object.find("combine"); combine != object.end()) {
        const uint64_t words = jsonToUnsigned(*combine);
        key.combineL = static_cast<uint32_t>(words);
        key.combineH = static_cast<uint32_t>(words >> 32);
    } else {
        key.combineL = wordMember(object, "combineL");
        key.combineH = wordMember(object, "combineH");
    }
    key.otherModeL = wordMember(object, "otherModeL");
    key.otherModeH = wordMember(object, "otherModeH");
    key.geometryMode = wordMember(object, "geometryMode");
    return key;
}

DrawCallMask readMask(const json& object) {
    requireObject(object, "mask");
    DrawCallMask mask;
    mask.otherModeL = wordMember(object, "otherModeL");
    mask.otherModeH = wordMember(object, "otherModeH");
    mask.geometryMode = wordMember(object, "geometryMode");
    // Kept at 64 bits, unlike the words above, so high attribute bits survive a read and write.
    mask.attribute = unsignedMember(object, "attribute", 0);
    return mask;
}

} // namespace

bool PresetDrawCall::readJson(const json& object) {
    if (!PresetBase::readJson(object)) {
        return false;
    }
    // An element with "filter" has its "key" and "mask" ignored.
    if (const auto filter = object.find("filter"); filter != object.end()) {
        key = readKey(*filter, "filter");
        mask.otherModeL = 0xFFFFFFFFu;
        mask.otherModeH = 0xFFFFFFFFu;
        mask.geometryMode = 0xFFFFFFFFu;
        // A signed 32-bit set widened with its sign: -1 turns every test on.
        const auto attributes = static_cast<int32_t>(static_cast<uint32_t>(unsignedMember(*filter, "enabledAttributes", 0)));
        // For example 384 (0x180) sets bits 7 and 8, the combiner and texture tests.
        mask.attribute = static_cast<uint64_t>(static_cast<int64_t>(attributes));
    } else {
        const auto keyObject = object.find("key");
        key = keyObject != object.end() ? readKey(*keyObject, "key") : DrawCallKey{};
        const auto maskObject = object.find("mask");
        // An absent object resets the member to its defaults, so nothing remains from an earlier
        // read into the same preset.
        mask = maskObject != object.end() ? readMask(*maskObject) : DrawCallMask{};
    }
    // A missing name reads as empty, but a value that is not a string makes value() throw, after
    // key and mask have been replaced.
    materialPresetName = object.value("materialPresetName", std::string());
    return true;
}

JsonShapePtr PresetDrawCall::fileShape() {
    // Built once, on the first call, and shared by later ones. The names listed mirror those that
    // readKey, readMask and readJson look up, so a new field belongs in both places.
    static const JsonShapePtr shape = [] {
        const JsonShapePtr leaf = JsonShape::leaf();
        // Of the hashes, readKey reads the first eight.
        JsonShapeMembers key = {{"textureHashes", leaf}, {"tmemHashes", JsonShape::array(leaf, 8)},
                                {"combine", leaf},       {"combineL", leaf},
                                {"combineH", leaf},      {"otherModeL", leaf},
                                {"otherModeH", leaf},    {"geometryMode", leaf}};
        // Copied before key is moved from below, because "filter" takes the same names plus its
        // attribute set.
        JsonShapeMembers filter = key;
        filter.emplace_back("enabledAttributes", leaf);
        JsonShapeMembers members = baseShapeMembers();
        members.emplace_back("filter", JsonShape::object(std::move(filter)));
        members.emplace_back("key", JsonShape::object(std::move(key)));
        members.emplace_back("mask", JsonShape::object({{"otherModeL", leaf},
                                                        {"otherModeH", leaf},
                                                        {"geometryMode", leaf},
                                                        {"attribute", leaf}}));
        members.emplace_back("materialPresetName", leaf);
        return JsonShape::object(std::move(members));
    }();
    return shape;
}

// Writes only the current names, so a preset read from "filter" is saved as "key" and "mask" with
// the converted values.
bool PresetDrawCall::writeJson(json& object) const {
    if (!PresetBase::writeJson(object)) {
        return false;
    }
    json& keyObject = object["key"] = json::object();
    keyObject["tmemHashes"] = json::array();
    // All eight are written, zeros included, so each hash returns to its own position when read.
    for (uint64_t hash : key.tmemHashes) {
        keyObject["tmemHashes"].push_back(hash);
    }
    keyObject["combineL"] = key.combineL;
    keyObject["combineH"] = key.combineH;
    keyObject["otherModeL"] = key.otherModeL;
    keyObject["otherModeH"] = key.otherModeH;
    keyObject["geometryMode"] = key.geometryMode;
    json& maskObject = object["mask"] = json::object();
    maskObject["otherModeL"] = mask.otherModeL;
    maskObject["otherModeH"] = mask.otherModeH;
    maskObject["geometryMode"] = mask.geometryMode;
    maskObject["attribute"] = mask.attribute;
    object["materialPresetName"] = materialPresetName;
    return true;
}

} // namespace Vesmer
