/*
 * Checks how draw call presets pick materials for a draw, from the key built out of its tiles and
 * state words to the cached lookup. A preset's key, mask and attribute bits decide whether a
 * draw's key matches; the library then turns the matching enabled presets into indices of its own
 * material copies. Those answers are kept per key, so a change in the material library reaches an
 * already looked-up key only through updateMaterial or clearMatches. The tests work on plain
 * values without a renderer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <xxhash.h>

#include "tools/presets.h"

namespace presets_test {

using namespace Vesmer;

constexpr uint64_t Texture = DrawCallMask::Texture, Combine = DrawCallMask::Combine,
                   OtherMode = DrawCallMask::OtherMode, GeometryMode = DrawCallMask::GeometryMode;

// At most eight hashes fit in a key. Positions that are not given stay zero, so an empty list
// makes the key of an untextured draw.
DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes) {
    DrawCallKey key;
    int i = 0;
    for (uint64_t hash : hashes) key.tmemHashes[i++] = hash;
    return key;
}

// The texture hashes stay zero, so a texture test sees these keys as untextured.
DrawCallKey keyWithWords(uint32_t combineL, uint32_t combineH, uint32_t otherModeL, uint32_t otherModeH,
                         uint32_t geometryMode) {
    DrawCallKey key;
    key.combineL = combineL;
    key.combineH = combineH;
    key.otherModeL = otherModeL;
    key.otherModeH = otherModeH;
    key.geometryMode = geometryMode;
    return key;
}

TEST(DrawCallPresets, MatchTable) {
    // The masks in the rows are written as low other mode word, high other mode word, geometry
    // mode, attribute bits. A masked word is compared only where its mask has ones: 0x10 under
    // mask 0xF0 matches 0x1F, because 0x1F & 0xF0 is 0x10, and refuses 0x30.
    struct Row {
        const char* what;
        DrawCallKey presetKey;
        DrawCallMask mask;
        DrawCallKey drawKey;
        bool matches;
    };
    const Row rows[] = {
        {"no test, textured draw", {}, {}, keyWithHashes({5, 6}), true},
        {"no test, untextured draw", {}, {}, {}, true},
        {"texture: zero hashes match an untextured draw", {}, {0, 0, 0, Texture}, {}, true},
        {"texture: zero hashes refuse a textured draw", {}, {0, 0, 0, Texture}, keyWithHashes({5}), false},
        {"texture: a hole in the draw's list ends it", keyWithHashes({0, 9}), {0, 0, 0, Texture},
         keyWithHashes({0, 9}), false},
        {"texture: same hashes in another order", keyWithHashes({1, 2, 3}), {0, 0, 0, Texture},
         keyWithHashes({3, 1, 2}), true},
        {"texture: the draw has one more", keyWithHashes({1, 2}), {0, 0, 0, Texture}, keyWithHashes({1, 2, 3}), false},
        {"texture: the preset has one more", keyWithHashes({1, 2, 3}), {0, 0, 0, Texture}, keyWithHashes({1, 2}),
         false},
        {"texture: a zero inside the preset's list ends it", keyWithHashes({2, 0, 1}), {0, 0, 0, Texture},
         keyWithHashes({1, 2}), false},
        {"combine: the low word alone is enough", keyWithWords(1, 2, 0, 0, 0), {0, 0, 0, Combine},
         keyWithWords(1, 7, 0, 0, 0), true},
        {"combine: the high word alone is enough", keyWithWords(1, 2, 0, 0, 0), {0, 0, 0, Combine},
         keyWithWords(8, 2, 0, 0, 0), true},
        {"combine: both differ", keyWithWords(1, 2, 0, 0, 0), {0, 0, 0, Combine}, keyWithWords(8, 7, 0, 0, 0), false},
        {"other mode: a zero mask word is not compared", keyWithWords(0, 0, 0x10, 0xFF, 0), {0xF0, 0, 0, OtherMode},
         keyWithWords(0, 0, 0x1F, 0x00, 0), true},
        {"other mode: a masked bit differs", keyWithWords(0, 0, 0x10, 0, 0), {0xF0, 0, 0, OtherMode},
         keyWithWords(0, 0, 0x30, 0, 0), false},
        {"other mode: the high word under its mask", keyWithWords(0, 0, 0, 0x100, 0), {0, 0x100, 0, OtherMode},
         keyWithWords(0, 0, 0, 0, 0), false},
        {"geometry mode under its mask", keyWithWords(0, 0, 0, 0, 0x4), {0, 0, 0x6, GeometryMode},
         keyWithWords(0, 0, 0, 0, 0x5), true},
        {"geometry mode, masked bit differs", keyWithWords(0, 0, 0, 0, 0x4), {0, 0, 0x6, GeometryMode},
         keyWithWords(0, 0, 0, 0, 0x2), false},
        {"other attribute bits are ignored", keyWithWords(1, 1, 1, 1, 1), {0, 0, 0, ~(Texture | Combine | OtherMode | GeometryMode)},
         keyWithWords(2, 2, 2, 2, 2), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PresetDrawCall preset;
        preset.key = r.presetKey;
        preset.mask = r.mask;
        EXPECT_EQ(preset.matches(r.drawKey), r.matches);
    }
}

TEST(DrawCallPresets, KeyFromDrawSkipsCopiesAndUnknownHashes) {
    // Tile i has the hash 100 + i, so a hash in a key tells which tile it came from.
    std::vector<DrawCallTile> tiles(12);
    for (size_t i = 0; i < tiles.size(); ++i) {
        tiles[i].hash = 100 + i;
    }
    tiles[3].usesTileCopy = 1;  // a framebuffer copy's id is no texture hash
    tiles[4].hash = 0;
    DrawCall draw;
    draw.combine = 0x1111111122222222ull;
    draw.otherModeL = 3;
    draw.otherModeH = 4;
    draw.geometryMode = 5;
    // The draw uses tiles 2, 3 and 4: a plain one, the copy and the one without a hash. The last
    // two give zeros, and the 64-bit combine value splits into its low word 0x22222222 and its
    // high word 0x11111111.
    draw.tileIndex = 2;
    draw.tileCount = 3;
    DrawCallKey key = makeDrawCallKey(draw, tiles);
    EXPECT_EQ(key, (DrawCallKey{{102, 0, 0, 0, 0, 0, 0, 0}, 0x22222222u, 0x11111111u, 3, 4, 5}));

    // Position 7 comes from tile 7. The copy at tile 3 leaves a zero in its own place, and the
    // hashes after it do not move up to fill the gap.
    draw.tileIndex = 0;
    draw.tileCount = 20;  // at most eight positions
    key = makeDrawCallKey(draw, tiles);
    EXPECT_EQ(key.tmemHashes[7], 107u);
    EXPECT_EQ(key.tmemHashes[3], 0u);

    // Of the four tiles asked for only 10 and 11 exist; the key takes those two and leaves the
    // other positions zero.
    draw.tileIndex = 10;
    draw.tileCount = 4;  // runs past the list
    key = makeDrawCallKey(draw, tiles);
    EXPECT_EQ(key.tmemHashes[0], 110u);
    EXPECT_EQ(key.tmemHashes[1], 111u);
    EXPECT_EQ(key.tmemHashes[2], 0u);
}

TEST(DrawCallPresets, KeyHashCoversEveryField) {
    // Eight 64-bit hashes and five 32-bit words make 84 bytes. The four bytes that fill up the 88
    // have to count as zeros, or equal keys could hash differently.
    const uint8_t zeros[88] = {};
    EXPECT_EQ(DrawCallKey().hash(), XXH3_64bits(zeros, sizeof(zeros))) << "88 bytes, seed 0";
    const DrawCallKey base = keyWithWords(1, 2, 3, 4, 5);
    // One variant for each of the eight hashes and the five words, differing from the base in that
    // field alone.
    std::vector<DrawCallKey> variants(13, base);
    for (int i = 0; i < 8; ++i) variants[i].tmemHashes[i] = 1;
    variants[8].combineL ^= 1;
    variants[9].combineH ^= 1;
    variants[10].otherModeL ^= 1;
    variants[11].otherModeH ^= 1;
    variants[12].geometryMode ^= 1;
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i].hash(), base.hash()) << "field " << i;
    }
    EXPECT_EQ(keyWithWords(1, 2, 3, 4, 5).hash(), base.hash());
}

// A library with material presets that each set a different reflection factor.
struct Libraries {
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;

    // The reflection factor doubles as the material's identity in namesOf, so each material of a
    // test needs a factor of its own.
    void addMaterial(const std::string& name, float reflection) {
        PresetMaterial material;
        material.description.reflectionFactor = reflection;
        material.description.enabledAttributes = DrawMaterial::ReflectionFactor;
        materials.presets[name] = material;
    }
    // With the default attribute 0 no test is on and the preset matches any draw.
    void addDrawCall(const std::string& name, const std::string& material, uint64_t attribute = 0,
                     const DrawCallKey& key = {}) {
        PresetDrawCall preset;
        preset.materialPresetName = material;
        preset.mask.attribute = attribute;
        preset.key = key;
        drawCalls.presets[name] = preset;
    }
    // Goes back from indices into materialCopies() to names by comparing reflection factors. Exact
    // float equality works because a copy holds the very value addMaterial stored. A material no
    // longer in the library gives no name.
    std::vector<std::string> namesOf(std::span<const uint32_t> indices) const {
        std::vector<std::string> names;
        for (uint32_t index : indices) {
            const float reflection = drawCalls.materialCopies()[index].description.reflectionFactor;
            for (const auto& [name, material] : materials.presets) {
                if (material.description.reflectionFactor == reflection) names.push_back(name);
            }
        }
        return names;
    }
};

TEST(DrawCallPresets, MaterialsComeInPresetNameOrderAndShareOneCopy) {
    Libraries libs;
    libs.addMaterial("red", 0.1f);
    libs.addMaterial("Blue", 0.2f);
    libs.addMaterial("green", 0.3f);
    libs.addDrawCall("b", "red");
    libs.addDrawCall("A", "Blue");
    libs.addDrawCall("a", "green");
    libs.addDrawCall("c", "Blue");            // names the same material as "A"
    libs.addDrawCall("d", "");                // no material
    libs.addDrawCall("e", "missing");         // a material the library does not hold
    libs.addDrawCall("f", "red", Texture, keyWithHashes({42}));  // does not match
    libs.drawCalls.presets["g"] = libs.drawCalls.presets["b"];
    libs.drawCalls.presets["g"].enabled = false;

    // The empty key is an untextured draw, which "f" refuses since it asks for hash 42; "g" would
    // match but is disabled.
    const std::span<const uint32_t> found = libs.drawCalls.findMaterials({}, libs.materials);
    // Names sort by byte, capitals first, so the presets come as "A", "a", "b", "c". Their four
    // answers need only three copies.
    EXPECT_EQ(libs.namesOf(found), (std::vector<std::string>{"Blue", "green", "red", "Blue"}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], found[3]) << "two presets naming one material share its copy";
    EXPECT_EQ(libs.drawCalls.materialCopies().size(), 3u);
}

TEST(DrawCallPresets, CacheAnswersFromCopiesUntilCleared) {
    Libraries libs;
    libs.addMaterial("shiny", 0.5f);
    libs.addDrawCall("all", "shiny");
    // This first lookup tests the presets, copies the material and stores the answer under the
    // empty key.
    ASSERT_EQ(libs.drawCalls.findMaterials({}, libs.materials).size(), 1u);
    EXPECT_EQ(libs.drawCalls.cachedKeyCount(), 1u);

    // The cache keeps its copy when the material library changes...
    libs.materials.presets.clear();
    const auto cached = libs.drawCalls.findMaterials({}, libs.materials);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(libs.drawCalls.materialCopies()[cached[0]].description.reflectionFactor, 0.5f);

    // ...until updateMaterial replaces it,
    PresetMaterial edited;
    edited.description.reflectionFactor = 0.75f;
    // The copy is replaced in place, so the index found earlier stays good and shows the new
    // factor. A name that has no copy, as in the next call, adds none.
    libs.drawCalls.updateMaterial("shiny", edited);
    libs.drawCalls.updateMaterial("unknown", PresetMaterial());
    EXPECT_EQ(libs.drawCalls.materialCopies()[cached[0]].description.reflectionFactor, 0.75f);
    EXPECT_EQ(libs.drawCalls.materialCopies().size(), 1u);

    // ...or clearMatches makes the presets be tested again.
    libs.drawCalls.clearMatches();
    EXPECT_EQ(libs.drawCalls.cachedKeyCount(), 0u);
    // Preset "all" still matches, but its material has left the library, so the fresh test finds
    // nothing.
    EXPECT_TRUE(libs.drawCalls.findMaterials({}, libs.materials).empty());
}

TEST(DrawCallPresets, CacheStaysBounded) {
    Libraries libs;
    // Without an enabled preset nothing is tested and nothing is kept.
    EXPECT_TRUE(libs.drawCalls.findMaterials(keyWithWords(1, 0, 0, 0, 0), libs.materials).empty());
    libs.addMaterial("m", 1.0f);
    libs.addDrawCall("off", "m");
    libs.drawCalls.presets["off"].enabled = false;
    EXPECT_TRUE(libs.drawCalls.findMaterials(keyWithWords(2, 0, 0, 0, 0), libs.materials).empty());
    EXPECT_EQ(libs.drawCalls.cachedKeyCount(), 0u);

    // Enabling the preset needs no clearMatches here, because the earlier lookups stored no empty
    // answers that could hide it.
    libs.drawCalls.presets["off"].enabled = true;
    for (uint32_t i = 0; i < PresetDrawCallLibrary::MaxCachedKeys; ++i) {
        libs.drawCalls.findMaterials(keyWithWords(i, 0, 0, 0, 0), libs.materials);
    }
    EXPECT_EQ(libs.drawCalls.cachedKeyCount(), PresetDrawCallLibrary::MaxCachedKeys);
    // The high combine word makes this a key the loop did not use, so it cannot be answered from
    // the full cache.
    const auto next = libs.drawCalls.findMaterials(keyWithWords(0, 1, 0, 0, 0), libs.materials);
    EXPECT_EQ(libs.drawCalls.cachedKeyCount(), 1u) << "a full cache starts over";
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(libs.drawCalls.materialCopies()[next[0]].description.reflectionFactor, 1.0f);
}

} // namespace
