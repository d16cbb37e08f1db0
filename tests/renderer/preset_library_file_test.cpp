// The preset library files: the written form, the reading defaults and older
// forms of each kind, round trips, and saves and loads that fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"
#include "support/file_faults.h"
#include "support/cartridge.h"
#include "support/wide_json.h"
#include "tools/presets.h"

namespace preset_library_file_test {

using namespace Vesmer;
using nlohmann::json;
namespace fs = std::filesystem;

// A library read from text that must be a library.
template <typename Library>
Library read(const std::string& text) {
    // A failed read is reported but the library is returned all the same, since ASSERT cannot be
    // used in a function with a result. Callers therefore check that a preset is there before they
    // use it.
    Library library;
    std::string error;
    EXPECT_TRUE(library.addFromText(text, error)) << error;
    return library;
}

// The bytes are taken over unchanged, so comparing with toText() covers the whole file, down to
// the indents and the final newline.
std::string readFileText(const fs::path& path) {
    const std::vector<uint8_t> bytes = fh_test::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

// Returns nothing so that ASSERT can be used. A failed write ends only this helper, and the
// calling test runs on.
void writeFileText(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(fh_test::write_file(path.string(), std::vector<uint8_t>(text.begin(), text.end())));
}

// The keys of the first preset object, in written order (its members sit three
// indents deep).
std::vector<std::string> firstPresetKeys(const std::string& text) {
    std::vector<std::string> keys;
    // Exactly twelve spaces and then a quote: the line of "name" matches, while array elements sit
    // at sixteen spaces and the preset's braces at eight.
    const std::regex member("^            \"([^\"]+)\":");
    std::istringstream lines(text);
    std::string line;
    bool inFirst = false;
    while (std::getline(lines, line)) {
        // Braces are recognised by the whole line, indent included, so a brace deeper inside the
        // preset neither starts nor ends the search.
        if (line == "        {") {
            if (inFirst) break;
            inFirst = true;
        }
        std::smatch match;
        if (inFirst && std::regex_search(line, match, member)) {
            keys.push_back(match[1]);
        }
        // The closing line has a comma if another preset follows and none after the last, so both
        // forms end the search.
        if (line == "        }," || line == "        }") break;
    }
    return keys;
}

TEST(PresetLibraryFile, AnEmptyLibraryIsAnEmptyListAndLoadsNothing) {
    const PresetSceneLibrary empty;
    // The exact text fixes the file's form: four spaces an indent, an empty list on one line and a
    // newline at the end.
    EXPECT_EQ(empty.toText(), "{\n    \"presets\": []\n}\n");
    PresetSceneLibrary held;
    // The preset held beforehand shows that reading adds to a library: an empty list removes
    // nothing.
    held.presets["kept"] = PresetScene();
    std::string error;
    ASSERT_TRUE(held.addFromText(empty.toText(), error)) << error;
    EXPECT_EQ(held.presets.size(), 1u);
}

TEST(PresetLibraryFile, PresetsInByteOrderWithSortedKeys) {
    PresetSceneLibrary library;
    // Inserted out of order on purpose. By byte value "A" (0x41) comes before "a" (0x61) and "b"
    // (0x62), so capitals are not folded in.
    for (const char* name : {"b", "A", "a"}) {
        library.presets[name] = PresetScene();
    }
    const std::string text = library.toText();
    const size_t upper = text.find("\"name\": \"A\""), lower = text.find("\"name\": \"a\""),
                 last = text.find("\"name\": \"b\"");
    // Checking the last position is enough: a name that was not found gives npos, the largest
    // value, and would fail one of the two comparisons below.
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(upper, lower);
    EXPECT_LT(lower, last);
    const std::vector<std::string> expected = {
        "ambientBaseColor",     "ambientLightIntensity", "ambientNoGIColor", "enabled",
        "estimateAmbientLight", "eyeLightDiffuseColor",  "eyeLightSpecularColor", "giBackgroundStrength",
        "giDiffuseStrength",    "lumaUpdateTime",        "luminanceRange",   "minLuminance",
        "name",                 "tonemapBlack",          "tonemapExposure",  "tonemapWhite"};
    EXPECT_EQ(firstPresetKeys(text), expected) << text;
    // Every member and every array element on a line of its own.
    EXPECT_NE(text.find("            \"ambientBaseColor\": [\n                0.029999999329447746,\n"),
              std::string::npos);
}

// The float 0.03f is not quite 0.03. Widened to double it is 0.029999999329447746, and writing
// that out in full lets a reader narrow it back to the very same float. Whole numbers keep their
// ".0".
TEST(PresetLibraryFile, FloatsAreWrittenAsTheirWidenedDouble) {
    PresetSceneLibrary library;
    library.presets["default"] = PresetScene();
    const std::string text = library.toText();
    EXPECT_NE(text.find("\"ambientLightIntensity\": 0.029999999329447746,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tonemapBlack\": 0.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"luminanceRange\": 0.0,"), std::string::npos) << text;
}

TEST(PresetLibraryFile, SceneKeysMissingReadAsZeroExceptTwo) {
    const auto library = read<PresetSceneLibrary>(R"({"presets": [{"name": "bare"}]})");
    ASSERT_EQ(library.presets.count("bare"), 1u);
    // Each field is set explicitly because a new preset's values differ from what a missing key
    // reads as: a new scene is enabled, one read without the key is not. The two exceptions are
    // the ambient estimate, which reads as on, and its intensity, which reads as 0.03.
    PresetScene expected;
    expected.enabled = false;
    expected.estimateAmbientLight = true;
    expected.ambientLightIntensity = 0.03f;
    expected.ambientBaseColor = expected.ambientNoGIColor = {};
    expected.eyeLightDiffuseColor = expected.eyeLightSpecularColor = {};
    expected.giDiffuseStrength = expected.giBackgroundStrength = 0.0f;
    expected.tonemapExposure = expected.tonemapWhite = expected.tonemapBlack = 0.0f;
    expected.minLuminance = expected.luminanceRange = expected.lumaUpdateTime = 0.0f;
    EXPECT_EQ(library.presets.at("bare"), expected);
}

TEST(PresetLibraryFile, LaterNamesReplaceEarlierOnesAndEmptyNamesAreSkipped) {
    PresetSceneLibrary library;
    // The held 9 must give way to the file. The two elements named "x" then replace each other in
    // turn, 1 and after it 2, while the 3 and the 4 have no usable name and leave no trace.
    library.presets["x"].tonemapWhite = 9.0f;
    std::string error;
    ASSERT_TRUE(library.addFromText(R"({"presets": [
        {"name": "x", "tonemapWhite": 1},
        {"name": "", "tonemapWhite": 3},
        {"tonemapWhite": 4},
        {"name": "x", "tonemapWhite": 2}]})",
                                    error))
        << error;
    ASSERT_EQ(library.presets.size(), 1u);
    EXPECT_EQ(library.presets.at("x").tonemapWhite, 2.0f);
}

TEST(PresetLibraryFile, MaterialNeedsADescriptionAndReadsItsOwnDefaults) {
    const auto library = read<PresetMaterialLibrary>(R"({"presets": [
        {"name": "none", "enabled": true},
        {"name": "empty", "enabled": true, "description": {}}]})");
    // An element without its description is passed over silently: the read as a whole still
    // succeeds and the next element is taken.
    EXPECT_EQ(library.presets.count("none"), 0u);
    ASSERT_EQ(library.presets.count("empty"), 1u);
    // Starts from a new material, whose description is all zero, and sets what an empty
    // description reads differently: specular colour and exponent and the two alpha multipliers
    // are 1 in a file that leaves them out.
    PresetMaterial expected;
    expected.description.specularColor = {1.0f, 1.0f, 1.0f};
    expected.description.specularExponent = 1.0f;
    expected.description.solidAlphaMultiplier = 1.0f;
    expected.description.shadowAlphaMultiplier = 1.0f;
    EXPECT_EQ(library.presets.at("empty"), expected) << "the light settings read as a new preset's";
}

TEST(PresetLibraryFile, LightPresetsNeedTheirListAndLightsReadTheirDefaults) {
    const auto library = read<PresetLightsLibrary>(R"({"presets": [
        {"name": "without", "enabled": true},
        {"name": "lamps", "enabled": true, "lights": [
            {"name": "bare", "description": {}, "enabled": true},
            {"name": "", "description": {"pointRadius": 99}, "enabled": true},
            {"name": "twice", "description": {"pointRadius": 1}, "enabled": true},
            {"name": "twice", "description": {"pointRadius": 2}, "enabled": false}]}]})");
    // A light preset without its list is skipped, unlike one whose list is there but empty, which
    // is kept.
    EXPECT_EQ(library.presets.count("without"), 0u);
    ASSERT_EQ(library.presets.count("lamps"), 1u);
    const auto& lights = library.presets.at("lamps").lights;
    // Two of the four lights remain: the nameless one is dropped and the second "twice" replaces
    // the first, radius and enabled flag alike.
    ASSERT_EQ(lights.size(), 2u);
    const LightDescription& bare = lights.at("bare").description;
    EXPECT_EQ(bare.direction, (Float3{0.0f, -10.0f, 0.0f}));
    EXPECT_EQ(bare.pointRadius, 5.0f);
    EXPECT_EQ(bare.diffuseColor, (Float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(bare.attenuationRadius, 500.0f);
    EXPECT_EQ(bare.specularColor, (Float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(bare.groupBits, 1u);
    EXPECT_EQ(lights.at("twice").description.pointRadius, 2.0f);
    EXPECT_FALSE(lights.at("twice").enabled);
}

TEST(PresetLibraryFile, DrawCallKeysInTheirOlderForms) {
    // Each element is the part of a preset that follows its name and enabled flag. The key and
    // mask beside it are what it must read as; an empty mask tests nothing.
    struct Row {
        const char* what;
        const char* element;
        DrawCallKey key;
        DrawCallMask mask;
    };
    // The old "textureHashes" carries no usable hash: whatever its value, all eight hashes become
    // all ones, and a "tmemHashes" beside it is ignored, as the first row shows with its 4.
    DrawCallKey allOnes;
    std::fill(std::begin(allOnes.tmemHashes), std::end(allOnes.tmemHashes), ~uint64_t{0});
    DrawCallKey filtered = allOnes;
    filtered.otherModeL = 7;
    // 4294967301 is 2^32 + 5, so the low word is 5 and the high word 1.
    DrawCallKey combined;
    combined.combineL = 5;
    combined.combineH = 1;
    // Ten hashes are given and the key has room for eight, so 1 to 8 stay and the 9 and 10 must
    // not be written past the array.
    DrawCallKey eight;
    for (int i = 0; i < 8; ++i) eight.tmemHashes[i] = static_cast<uint64_t>(i + 1);
    DrawCallKey three;
    // The largest unsigned 64-bit number. Read as a signed number or as a double it would not come
    // back exactly.
    three.tmemHashes[0] = 18446744073709551615ull;
    three.tmemHashes[1] = 2;
    three.tmemHashes[2] = 3;
    // The attribute set is 64 bits wide but was written as a signed 32-bit word. Both -1 and
    // 4294967295 are that word with all bits set, and extending its sign gives 64 ones instead of
    // 32.
    const DrawCallMask everything{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, ~uint64_t{0}};
    const Row rows[] = {
        {"textureHashes stands for every hash bit set", R"("key": {"textureHashes": [1], "tmemHashes": [4]})",
         allOnes, {}},
        {"a filter compares every bit, -1 turns every test on",
         R"("filter": {"textureHashes": 1, "otherModeL": 7, "enabledAttributes": -1})", filtered, everything},
        {"a filter's attribute set is a signed 32-bit word",
         R"("filter": {"enabledAttributes": 4294967295})", {}, everything},
        {"combine splits into the low and high word", R"("key": {"combine": 4294967301})", combined, {}},
        {"ten hashes keep eight", R"("key": {"tmemHashes": [1,2,3,4,5,6,7,8,9,10]})", eight, {}},
        {"three hashes are padded", R"("key": {"tmemHashes": [18446744073709551615,2,3]})", three, {}},
        {"no key and no mask", R"("materialPresetName": "m")", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The element is set into a library of one preset named "p", so a row needs to spell out
        // only the keys it is about.
        const auto library =
            read<PresetLibrary<PresetDrawCall>>(std::string(R"({"presets": [{"name": "p", "enabled": true, )") +
                                                row.element + "}]}");
        ASSERT_EQ(library.presets.count("p"), 1u);
        EXPECT_EQ(library.presets.at("p").key, row.key);
        EXPECT_EQ(library.presets.at("p").mask, row.mask);
    }
}

// The fields get values that differ from one another and from the defaults where possible. A key
// written under the wrong name, left out or read into a neighbouring field then breaks the
// comparison.
TEST(PresetLibraryFile, EveryKindRoundTrips) {
    PresetSceneLibrary scenes;
    PresetScene& scene = scenes.presets["s"];
    scene.enabled = false;
    scene.estimateAmbientLight = false;
    scene.ambientLightIntensity = 0.1f;
    scene.ambientBaseColor = {0.1f, 0.2f, 0.3f};
    scene.ambientNoGIColor = {0.4f, 0.5f, 0.6f};
    scene.eyeLightDiffuseColor = {1.5f, 2.5f, 3.5f};
    // A negative number and a very small one, which is written with an exponent, go through the
    // text as well.
    scene.eyeLightSpecularColor = {-1.0f, 1e-7f, 7.0f};
    scene.giDiffuseStrength = 11.0f;
    scene.giBackgroundStrength = 12.0f;
    scene.tonemapExposure = 13.0f;
    scene.tonemapWhite = 14.0f;
    scene.tonemapBlack = 15.0f;
    scene.minLuminance = -16.0f;
    scene.luminanceRange = 17.0f;
    scene.lumaUpdateTime = 18.0f;

    PresetDrawCallLibrary drawCalls;
    PresetDrawCall& drawCall = drawCalls.presets["d"];
    // Eight hashes and then the five other words of the key. The last hash has all bits set and so
    // must stay an unsigned 64-bit number.
    drawCall.key = {{1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFFFFFFFFFFull}, 8, 9, 10, 11, 12};
    // The attribute mask has its top bit set, which a signed or 32-bit path would lose.
    drawCall.mask = {13, 14, 15, 0x8000000000000900ull};
    drawCall.materialPresetName = "m";

    PresetMaterialLibrary materials;
    PresetMaterial& material = materials.presets["m"];
    // Quarters are exact in binary, so the nineteen floats run from 0.5 to 5.0 without rounding
    // and no two are alike.
    float value = 0.5f;
    for (float* f : {&material.description.rspLightDiffuseMix, &material.description.ignoreNormalFactor,
                     &material.description.uvDetailScale, &material.description.reflectionFactor,
                     &material.description.reflectionFresnelFactor, &material.description.roughnessFactor,
                     &material.description.refractionFactor, &material.description.shadowCatcherFactor,
                     &material.description.specularExponent, &material.description.solidAlphaMultiplier,
                     &material.description.shadowAlphaMultiplier, &material.description.depthOrderBias,
                     &material.description.depthDecalBias, &material.description.shadowRayBias,
                     &material.lightPrimColorTint, &material.lightPrimAlphaAttenuation, &material.lightEnvColorTint,
                     &material.lightEnvAlphaAttenuation, &material.lightScale}) {
        *f = value;
        value += 0.25f;
    }
    material.description.specularColor = {0.1f, 0.2f, 0.3f};
    material.description.selfLight = {0.4f, 0.5f, 0.6f};
    material.description.diffuseColorMix = {0.7f, 0.8f, 0.9f, 1.0f};
    // The top bit is set, so the word is beyond the range of a signed 32-bit number.
    material.description.lightGroupMaskBits = 0xDEADBEEF;
    material.description.enabledAttributes = 0x40001;
    material.lightPresetName = "l";
    material.interpolationEnabled = false;
    material.enabled = false;

    PresetLightsLibrary lights;
    // A preset with no lights must write an empty list: without the key it would be skipped on
    // reading and be lost here.
    lights.presets["empty"];
    LightEntry& light = lights.presets["l"].lights["one"];
    light.enabled = false;
    light.description = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 10, 11, 0.25f, 0.5f, {12, 13, 14}, 15, 16, 0.75f, 0xFFFFFFFFu};
    lights.presets["l"].lights["two"];

    // The parameter is a reference to const, so its type has to be stripped of both before its
    // Preset type can be named.
    const auto roundTrip = [](const auto& library) {
        using Library = std::decay_t<decltype(library)>;
        PresetLibrary<typename Library::Preset> reread;
        std::string error;
        EXPECT_TRUE(reread.addFromText(library.toText(), error)) << error;
        EXPECT_EQ(reread.presets, library.presets);
        // The texts are compared too, so that anything written which the presets' own comparison
        // does not look at must also survive.
        EXPECT_EQ(reread.toText(), library.toText());
    };
    roundTrip(scenes);
    roundTrip(drawCalls);
    roundTrip(materials);
    roundTrip(lights);
}

// A light library in one line: each preset with its enabled flag and its lights.
std::string lightsSummary(const PresetLightsLibrary& library) {
    // For a preset "a" that is on with a lit "l", and a "b" that is off and empty, this gives
    // "a+[l+] b-[]". Plus means enabled, minus not.
    std::string text;
    for (const auto& [name, preset] : library.presets) {
        text += (text.empty() ? "" : " ") + name + (preset.enabled ? "+[" : "-[");
        for (const auto& [lightName, light] : preset.lights) {
            // The text ends in "[" only before the preset's first light, so the space goes between
            // lights and not before them.
            text += (text.back() == '[' ? "" : " ") + lightName + (light.enabled ? "+" : "-");
        }
        text += "]";
    }
    return text;
}

// A library read from its text, without its tree, answers as the reader of the whole tree did,
// whatever order the keys come in and for keys given twice with the last value; where both an
// element's own keys and its lights are wrong, the element's keys are the fault.
TEST(PresetLibraryFile, ReadingTheTextAnswersAsReadingItsTree) {
    // One text goes through both readers, addFromText() and fromJson(), and both must give the
    // same answer. The messages are compared word for word, so they are part of what the two have
    // to agree on.
    struct Row {
        const char* what;
        std::string text;
        const char* expected;  // the summary, or the JSON library's message when nothing is added
    };
    // 64 nested arrays. With the outer pair cut off, 63 levels stand under the root object and
    // make the allowed 64. Used whole they make 65: the opening text takes bytes 0 to 11, so the
    // 64th bracket, the first too deep, is at byte 75.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const char* const light = R"({"name": "l", "description": {}, "enabled": true})";
    const Row rows[] = {
        {"presets given twice: the last",
         R"({"presets": [{"name": "a", "lights": []}], "presets": [{"name": "b", "lights": []}]})", "b-[]"},
        {"a wrong list given again right",
         R"({"presets": [{"name": "a", "enabled": "x", "lights": []}], "presets": []})", ""},
        {"lights given twice: the last",
         std::string(R"({"presets": [{"name": "p", "enabled": true, "lights": [)") + light +
             R"(], "lights": [{"name": "m", "description": {}, "enabled": false}]}]})",
         "p+[m-]"},
        {"an element without a name is not read",
         R"({"presets": [{"name": "", "lights": [1]}, {"name": "q", "lights": []}]})", "q-[]"},
        {"an element without lights is no light preset", R"({"presets": [{"name": "p", "enabled": true}]})", ""},
        {"a light without a name is skipped, a name given again replaces",
         R"({"presets": [{"name": "p", "lights": [{"name": "", "description": 1, "enabled": 1},
            {"name": "l", "description": {}, "enabled": true}, {"name": "l", "description": {}, "enabled": false}]}]})",
         "p-[l-]"},
        {"unknown keys and 64 levels under one",
         R"({"unknown": )" + deep.substr(1, 126) + R"(, "presets": [{"x": [[1]], "name": "p", "lights": []}]})",
         "p-[]"},
        {"presets given again wrong", R"({"presets": [], "presets": 5})",
         "[json.exception.type_error.302] \"presets\" must be an array, but is number"},
        {"no presets", R"({"lights": []})", "[json.exception.out_of_range.403] key 'presets' not found"},
        {"no object", "[]", "[json.exception.type_error.304] cannot use at() with array"},
        {"the element's own key before its lights",
         R"({"presets": [{"name": "p", "lights": [{"name": 5}], "enabled": "yes"}]})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"lights given again wrong", R"({"presets": [{"name": "p", "lights": [{"name": 5}], "lights": {}}]})",
         "[json.exception.type_error.302] \"lights\" must be an array, but is object"},
        {"the first element's fault",
         R"({"presets": [{"name": "p", "lights": [{"name": "l", "description": [], "enabled": true}]}, {"name": 5}]})",
         "[json.exception.type_error.302] \"description\" must be an object, but is array"},
        {"a light without its description",
         R"({"presets": [{"name": "p", "lights": [{"name": "l", "enabled": true}]}]})",
         "[json.exception.out_of_range.403] key 'description' not found"},
        {"a vector too short",
         R"({"presets": [{"name": "p", "lights": [{"name": "l", "description": {"position": [1, 2]},)"
         R"( "enabled": true}]}]})",
         "[json.exception.out_of_range.401] array index 2 is out of range"},
        {"a vector that is an object",
         R"({"presets": [{"name": "p", "lights": [{"name": "l", "description": {"direction": {"0": 1}},)"
         R"( "enabled": true}]}]})",
         "[json.exception.type_error.304] cannot use at() with object"},
        {"65 levels under an unknown key", R"({"unknown": )" + deep + R"(, "presets": []})",
         "arrays and objects nested deeper than 64 levels (at byte 75)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PresetLightsLibrary library;
        std::string error;
        // Success gives the summary and failure the message, so one column of the table covers
        // both outcomes.
        EXPECT_EQ(library.addFromText(row.text, error) ? lightsSummary(library) : error, row.expected);
        json document;
        // Text that is refused while parsing has no tree to compare. Its message must still be the
        // expected one, and the row ends there.
        if (!kalvo::parse_json(row.text, document, error)) {
            EXPECT_EQ(error, row.expected);
            continue;
        }
        PresetLightsLibrary fromTree;
        // The reader of the tree reports a fault by throwing where addFromText() fills in a
        // message. A row that should fail but does not throw is caught by the summary comparison
        // inside the block.
        try {
            fromTree.fromJson(document);
            EXPECT_EQ(lightsSummary(fromTree), row.expected);
        } catch (const json::exception& fault) {
            EXPECT_EQ(fault.what(), std::string(row.expected));
        }
    }
}

// Wide arrays under keys the reader does not read and past the elements of a vector it reads
// cost nothing but their parse: each kind reads what a small file gives it.
TEST(PresetLibraryFile, WideFilesReadWhatTheyHold) {
    // The elements come without brackets, so they can form an array of their own or be appended
    // after the values that a reader does take.
    const std::string zeros = fh_test::zeroElements(15);
    const std::string wide = "[" + zeros + "]";
    // The unknown wide array appears at each level: in the root, the preset, the light and its
    // description. The position has further elements after its three, which must not disturb them.
    const auto lights = read<PresetLightsLibrary>(R"({"unknown": )" + wide + R"(, "presets": [{"name": "p",
        "unknown": )" + wide + R"(, "lights": [{"name": "l", "unknown": )" + wide + R"(, "enabled": true,
        "description": {"unknown": )" + wide + R"(, "position": [1, 2, 3, )" + zeros + "]}}]}]}");
    ASSERT_EQ(lightsSummary(lights), "p-[l+]");
    EXPECT_EQ(lights.presets.at("p").lights.at("l").description.position, (Float3{1.0f, 2.0f, 3.0f}));
    const auto scenes = read<PresetSceneLibrary>(R"({"presets": [{"name": "s", "unknown": )" + wide +
                                                 R"(, "ambientBaseColor": [0.5, 1, 2, )" + zeros + "]}]}");
    EXPECT_EQ(scenes.presets.at("s").ambientBaseColor, (Float3{0.5f, 1.0f, 2.0f}));
    // The zeros follow the eighth hash. If the later elements were written over earlier ones, the
    // last slot would no longer hold 8.
    const auto drawCalls = read<PresetLibrary<PresetDrawCall>>(
        R"({"presets": [{"name": "d", "key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, )" + zeros + "]}}]}");
    EXPECT_EQ(drawCalls.presets.at("d").key.tmemHashes[7], 8u);
}

TEST(PresetLibraryFile, ValuesBeyondTheFloatRangeStillSaveAsAReadableFile) {
    auto library = read<PresetSceneLibrary>(R"({"presets": [{"name": "far", "tonemapWhite": 1e39,
        "ambientBaseColor": [-1e39, 0, 0]}]})");
    // 1e39 is above the largest float, about 3.4e38, so narrowing it gives infinity.
    EXPECT_EQ(library.presets.at("far").tonemapWhite, std::numeric_limits<float>::infinity());
    // JSON has no way to write an infinity, so it is saved as the largest finite float of the same
    // sign. The value thus changes once, from infinity to FLT_MAX, but the file can be read again.
    const auto reread = read<PresetSceneLibrary>(library.toText());
    EXPECT_EQ(reread.presets.at("far").tonemapWhite, FLT_MAX);
    EXPECT_EQ(reread.presets.at("far").ambientBaseColor.x, -FLT_MAX);
}

// The smallest element each kind takes as a preset.
template <typename Library>
std::string smallestPreset(size_t index) {
    // The index makes the names p0, p1 and so on differ, so that no element replaces another and
    // the presets held can be counted.
    const std::string name = "\"name\": \"p" + std::to_string(index) + "\"";
    // Materials and lights are skipped without their description or list, so these two need one
    // more key than the other kinds.
    if constexpr (std::is_same_v<Library, PresetMaterialLibrary>) {
        return "{" + name + ", \"description\": {}}";
    } else if constexpr (std::is_same_v<Library, PresetLightsLibrary>) {
        return "{" + name + ", \"lights\": []}";
    } else {
        return "{" + name + "}";
    }
}

// A library of `count` presets of the kind, every fifth one nameless (skipped, but read).
template <typename Library>
std::string libraryOf(size_t count) {
    std::string text = "{\"presets\": [";
    for (size_t i = 0; i < count; i++) {
        text += i == 0 ? "" : ", ";
        // The fifth element of each five, index 4, 9 and so on, has an empty name. Seven elements
        // thus hold six presets.
        text += i % 5 == 4 ? "{\"name\": \"\"}" : smallestPreset<Library>(i);
    }
    return text + "]}";
}

// Each kind's list loads up to its bound and is refused one element past it, the library
// unchanged; a repeated "presets" starts the count again, as its last occurrence is the list.
template <typename Library>
void checkPresetBound(size_t bound) {
    SCOPED_TRACE(typeid(Library).name());
    // The light bound stays at its usual size, so that only the count of presets can refuse a file
    // here.
    const PresetLibraryLimits limits{bound, MaxLibraryLights};
    Library library;
    std::string error;
    ASSERT_TRUE(library.addFromText(libraryOf<Library>(bound), error, limits)) << error;
    // With a bound of 7 the file has 7 elements, one of them nameless, and 6 presets result. The
    // nameless one still counts towards the bound.
    EXPECT_EQ(library.presets.size(), bound - bound / 5);

    Library refused;
    // A preset held before the refused read shows that the presets read ahead of the excess
    // element are not added either.
    refused.presets["held"];
    const auto before = refused.presets;
    EXPECT_FALSE(refused.addFromText(libraryOf<Library>(bound + 1), error, limits));
    EXPECT_EQ(error, "it holds more than " + std::to_string(bound) + " presets");
    EXPECT_EQ(refused.presets, before);
    // The reader of a parsed tree has the same bound.
    EXPECT_THROW(refused.fromJson(json::parse(libraryOf<Library>(bound + 1)), limits), std::length_error);
    EXPECT_EQ(refused.presets, before);

    const std::string first = libraryOf<Library>(bound);
    // The closing brace is cut off and a second "presets" with one element is appended. Counted
    // together that is one past the bound, so the text loads only if the count restarts; the one
    // preset held is then p0.
    const std::string twice = first.substr(0, first.size() - 1) + ", \"presets\": [" + smallestPreset<Library>(0) + "]}";
    Library repeated;
    ASSERT_TRUE(repeated.addFromText(twice, error, limits)) << error;
    EXPECT_EQ(repeated.presets.size(), 1u);
}

TEST(PresetLibraryFile, EachKindsListIsBoundedByCount) {
    // Seven is enough to include one nameless element, at index 4, and to stay small for each
    // kind.
    checkPresetBound<PresetSceneLibrary>(7);
    checkPresetBound<PresetLibrary<PresetDrawCall>>(7);
    checkPresetBound<PresetMaterialLibrary>(7);
    checkPresetBound<PresetLightsLibrary>(7);
}

// The bound the tools use: a library of that many of the smallest presets loads, one more is
// refused. Scenes, the kind whose presets cost the least to read.
TEST(PresetLibraryFile, TheDefaultBoundHoldsWhatTheToolsWrite) {
    // The message expected below spells the bound out, so a changed constant stops the build here
    // and points to the text that goes with it.
    static_assert(MaxLibraryPresets == 100000 && MaxLibraryLights == 100000);
    PresetSceneLibrary library;
    std::string error;
    ASSERT_TRUE(library.addFromText(libraryOf<PresetSceneLibrary>(MaxLibraryPresets), error)) << error;
    // Four of each five elements have a name, which makes 80000 presets out of 100000 elements.
    EXPECT_EQ(library.presets.size(), MaxLibraryPresets / 5 * 4);
    PresetSceneLibrary refused;
    EXPECT_FALSE(refused.addFromText(libraryOf<PresetSceneLibrary>(MaxLibraryPresets + 1), error));
    EXPECT_EQ(error, "it holds more than 100000 presets");
    EXPECT_TRUE(refused.presets.empty());
}

// The lights of all light presets together are bounded, counted as read: those of a preset
// that is then skipped for its empty name end its own reading only.
TEST(PresetLibraryFile, LightsAreBoundedAcrossTheLibrary) {
    // A complete light, as the enabled flag and the description must be there for it to be read.
    // The index keeps the names within a preset apart.
    auto light = [](int index) {
        return "{\"name\": \"l" + std::to_string(index) + "\", \"description\": {}, \"enabled\": true}";
    };
    auto preset = [&](const std::string& name, int lights) {
        std::string text = "{\"name\": \"" + name + "\", \"lights\": [";
        for (int i = 0; i < lights; i++) {
            text += (i == 0 ? "" : ", ") + light(i);
        }
        return text + "]}";
    };
    struct Row {
        const char* what;
        std::string text;
        bool loads;
    };
    // Against a bound of 5 the rows give 2 + 3, which fits, 2 + 4, which is one too many, and 6 in
    // a single preset. In the last row "a" uses up the bound and the nine lights of the nameless
    // preset neither count nor refuse the file.
    const Row rows[] = {
        {"at the bound over two presets", "{\"presets\": [" + preset("a", 2) + ", " + preset("b", 3) + "]}", true},
        {"one past it", "{\"presets\": [" + preset("a", 2) + ", " + preset("b", 4) + "]}", false},
        {"one preset past it", "{\"presets\": [" + preset("a", 6) + "]}", false},
        {"a nameless preset past it is skipped",
         "{\"presets\": [" + preset("a", 5) + ", " + preset("", 9) + "]}", true},
    };
    const PresetLibraryLimits limits{MaxLibraryPresets, 5};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PresetLightsLibrary library;
        std::string error;
        EXPECT_EQ(library.addFromText(row.text, error, limits), row.loads) << error;
        if (row.loads) {
            // Both rows that load end with five lights: two and three in the first, and all five
            // from "a" in the other.
            size_t lights = 0;
            for (const auto& [name, held] : library.presets) {
                lights += held.lights.size();
            }
            EXPECT_EQ(lights, 5u);
        } else {
            EXPECT_EQ(error, "it holds more than 5 lights");
            // The preset "a" with its two lights was within the bound when it was read, but a
            // refused file adds none of its presets.
            EXPECT_TRUE(library.presets.empty());
        }
    }
}

// A name read again replaces the held one in place: the file's last element of a name wins,
// presets the file does not name stay where they are.
TEST(PresetLibraryFile, RepeatedNamesKeepTheirPlaceAndTheLastWins) {
    PresetSceneLibrary library;
    library.presets["a"].tonemapWhite = 1.0f;
    library.presets["c"].tonemapWhite = 3.0f;
    // The addresses are taken before the read and compared after it. An entry erased and inserted
    // anew could hold the right values and still leave such pointers dangling.
    const PresetScene* heldA = &library.presets.at("a");
    const PresetScene* heldC = &library.presets.at("c");
    std::string error;
    ASSERT_TRUE(library.addFromText(R"({"presets": [
        {"name": "b", "tonemapWhite": 20},
        {"name": "a", "tonemapWhite": 10},
        {"name": "b", "tonemapWhite": 21},
        {"name": "a", "tonemapWhite": 11, "enabled": true},
        {"name": "d", "tonemapWhite": 40}]})",
                                    error))
        << error;
    ASSERT_EQ(library.presets.size(), 4u);
    EXPECT_EQ(library.presets.at("a").tonemapWhite, 11.0f);
    // The flag comes from the last element named "a". The last "b" has no such key and reads as
    // disabled below.
    EXPECT_TRUE(library.presets.at("a").enabled);
    EXPECT_EQ(library.presets.at("b").tonemapWhite, 21.0f);
    EXPECT_FALSE(library.presets.at("b").enabled);
    EXPECT_EQ(library.presets.at("c").tonemapWhite, 3.0f);
    EXPECT_EQ(library.presets.at("d").tonemapWhite, 40.0f);
    EXPECT_EQ(&library.presets.at("a"), heldA);
    EXPECT_EQ(&library.presets.at("c"), heldC);
}

// Tests that go through real files. Each gets a temporary folder of its own, and the shared helper
// checks what any refused load owes its caller: false, an unchanged library and a message with the
// path.
class PresetLibraryFiles : public testing::Test {
protected:
    // Loads `path` into a library that holds a preset, which must stay as it was;
    // what the load wrote on standard error.
    std::string refusedLoad(const fs::path& path) {
        PresetSceneLibrary library;
        library.presets["held"].tonemapWhite = 5.0f;
        const auto before = library.presets;
        // Standard error is captured for the load alone and must be fetched before anything else
        // is captured.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.load(path));
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(library.presets, before);
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        return message;
    }

    fh_test::TempFolder temp;
    // Members are initialised in the order they are declared, so the temporary folder has to stand
    // above the path taken from it.
    const fs::path folder = temp.path();
};

TEST_F(PresetLibraryFiles, SavingKeepsTheOldFileAsBackup) {
    const fs::path path = folder / "scenes.json";
    PresetSceneLibrary library;
    library.presets["first"] = PresetScene();
    ASSERT_TRUE(library.save(path));
    // Kept for later: after the second save this text must be found in the backup.
    const std::string first = readFileText(path);
    EXPECT_EQ(first, library.toText());

    library.presets["second"] = PresetScene();
    // The second save has an earlier file to look after. The new text takes its place, the old one
    // moves to ".bak", and no ".temp" file is left behind.
    ASSERT_TRUE(library.save(path));
    EXPECT_EQ(readFileText(path), library.toText());
    EXPECT_EQ(readFileText(fs::path(path.string() + ".bak")), first);
    EXPECT_FALSE(fs::exists(path.string() + ".temp"));
}

TEST_F(PresetLibraryFiles, ASaveIntoAReadOnlyFolderKeepsTheOldFile) {
    const fs::path path = folder / "lights.json";
    PresetLightsLibrary library;
    library.presets["old"];
    ASSERT_TRUE(library.save(path));
    // What a failed save must leave in place, byte for byte.
    const std::string old = readFileText(path);

    library.presets["new"];
    // Without write permission no new file can be created in the folder, the temporary one
    // included.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // The tests may run with rights that write anywhere: the folder's refusal is
    // then made where the temporary file is created.
    fh_test::ScopedFileFailure refused(kalvo::FileStep::create_temp, "lights.json.temp", EACCES);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.save(path));
    const std::string message = testing::internal::GetCapturedStderr();
    // The rights are given back before the checks, so that whatever they find the folder can be
    // cleaned up afterwards.
    fs::permissions(folder, fs::perms::owner_all);

    EXPECT_EQ(readFileText(path), old);
    EXPECT_FALSE(fs::exists(path.string() + ".temp"));
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    // One newline means one line: a failure is reported once and not again by each step that gives
    // up because of it.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(PresetLibraryFiles, AFailedLoadNamesThePathAndLosesNothing) {
    struct Row {
        const char* what;
        const char* text;  // nullptr: no file
    };
    // The faults lie at different depths, from a missing file to a wrong value in the second
    // preset. In that row "good" has already been read when the fault turns up, and it must not be
    // added.
    const Row rows[] = {
        {"no such file", nullptr},
        {"not JSON", "{\"presets\": [ {\"name\": \"x\""},
        {"presets is not a list", R"({"presets": 5})"},
        {"no presets member", R"({"lights": []})"},
        {"a value of the wrong type after a good element",
         R"({"presets": [{"name": "good"}, {"name": "bad", "tonemapWhite": "white"}]})"},
        {"a name that is not a string", R"({"presets": [{"name": 5}]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = folder / "library.json";
        // Removes the previous row's file, so that no row can load an older text. Removing a file
        // that is not there is no error.
        fs::remove(path);
        if (row.text != nullptr) {
            writeFileText(path, row.text);
        }
        const std::string message = refusedLoad(path);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

// A library nested deeper than any preset is refused before a tree is built, and says why.
TEST_F(PresetLibraryFiles, DeepFilesAreRefusedWithTheReason) {
    const fs::path path = folder / "deep.json";
    // 200000 nested arrays are far beyond the 64 levels allowed, and deep enough that a reader
    // recursing once a level could run out of stack.
    writeFileText(path, "{\"presets\": " + std::string(200000, '[') + std::string(200000, ']') + "}");
    const std::string message = refusedLoad(path);
    // Only part of the message is looked for, as the byte position that follows it depends on the
    // text.
    EXPECT_NE(message.find("nested deeper than 64 levels"), std::string::npos) << message;
}

// A file larger than a library may be is refused before it is read, with one line naming it.
TEST_F(PresetLibraryFiles, FilesLargerThanTheLimitAreRefusedUnread) {
    const fs::path path = folder / "large.json";
    // The file has to exist before it can be resized.
    std::ofstream(path).close();
    fs::resize_file(path, MaxRecordFileBytes + 1);  // sparse: costs no disk
    const std::string message = refusedLoad(path);
    // The limit is 64 times 1024 times 1024 bytes, and the file is a single byte larger.
    EXPECT_NE(message.find("larger than 67108864 bytes"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

TEST_F(PresetLibraryFiles, LoadAddsToWhatIsHeld) {
    const fs::path path = folder / "materials.json";
    writeFileText(path, R"({"presets": [{"name": "b", "description": {}}, {"name": "a", "description": {}}]})");
    PresetMaterialLibrary library;
    // The 7 marks the held "a". After the load it must read 1, the value for a missing key: the
    // file's element replaces the preset as a whole and is not merged into it.
    library.presets["a"].lightScale = 7.0f;
    library.presets["c"];
    ASSERT_TRUE(library.load(path));
    // "a" is in both, "b" comes from the file and "c" was only held, which makes three.
    ASSERT_EQ(library.presets.size(), 3u);
    EXPECT_EQ(library.presets.at("a").lightScale, 1.0f) << "replaced by the file's";
    EXPECT_FALSE(library.presets.at("a").enabled);
}

// Past the count bound a file is refused as past the size bound: one line naming it and the bound.
TEST_F(PresetLibraryFiles, FilesPastTheCountBoundAreRefusedWithOneLine) {
    const fs::path path = folder / "scenes.json";
    // Four elements end before the first nameless one, at index 4, so here elements and presets
    // are equal in number.
    writeFileText(path, libraryOf<PresetSceneLibrary>(4));
    PresetSceneLibrary library;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(library.load(path, PresetLibraryLimits{3, 3}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to read the preset library at " + path.string() + ": it holds more than 3 presets\n");
    EXPECT_TRUE(library.presets.empty());
    // The same file and library load once the bound is 4, so the refusal was due to the count
    // alone and left the library usable.
    ASSERT_TRUE(library.load(path, PresetLibraryLimits{4, 3}));
    EXPECT_EQ(library.presets.size(), 4u);
}

// Only regular files are read, and nothing waits: a FIFO with no writer is refused at once.
// A load that waits anyway is released after half a minute by opening the FIFO's writer, so that
// the fault fails the test rather than hanging it.
TEST_F(PresetLibraryFiles, OnlyRegularFilesAreReadAndNothingWaits) {
    const fs::path fifo = folder / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const fs::path subfolder = folder / "folder.json";
    fs::create_directory(subfolder);
    // Three things that can be opened but are no files to read: opening a FIFO waits for its other
    // end, a folder has no text, and /dev/zero never comes to an end.
    for (const fs::path& path : {fifo, subfolder, fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        PresetSceneLibrary library;
        library.presets["held"].tonemapWhite = 5.0f;
        const auto before = library.presets;
        testing::internal::CaptureStderr();
        // The load runs on a thread of its own, so that this one can give up waiting. The launch
        // policy is spelled out because a deferred call would only start in get() and never become
        // ready.
        auto loaded = std::async(std::launch::async, [&] { return library.load(path); });
        if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the load waited on " << path;
            // Opening the writing end releases a reader that is blocked in its open, and closing
            // it again gives that reader the end of the file.
            const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (writer >= 0) {
                close(writer);
            }
        }
        // get() waits for the thread to finish. The captured text and the library are looked at
        // only after it, as the thread may write to both until then.
        EXPECT_FALSE(loaded.get());
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, "Unable to read the preset library at " + path.string() + ": it is not a regular file\n");
        EXPECT_EQ(library.presets, before);
    }
}

} // namespace
