/*
 * Tests how a user configuration is written as JSON, read back, brought into range and kept on
 * disk. Text cases go through readDocument, which reads and then validates as loading does, while
 * sameRecord and withinRanges judge the resulting record. Broken text must give the defaults and a
 * message on stderr, whereas odd but readable values are converted or clamped silently. The file
 * tests work in a temporary folder and follow the main file together with its .bak and .temp
 * neighbours. The last test covers the choice of data folder from environment variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>

#include "app/platform.h"
#include "app/user_configuration.h"

namespace config_user_configuration_test {

using Vesmer::UserConfiguration;
using Config = UserConfiguration;
namespace fs = std::filesystem;

// Compares all 19 fields that the writer puts out. A field added to the record has to be added
// here too, or the round-trip and reset tests will not notice it. Floating-point fields use exact
// equality, so a write and a read must not lose a single bit.
bool sameRecord(const Config& a, const Config& b) {
    return a.graphicsAPI == b.graphicsAPI && a.resolution == b.resolution && a.displayBuffering == b.displayBuffering &&
           a.antialiasing == b.antialiasing && a.resolutionMultiplier == b.resolutionMultiplier &&
           a.downsampleMultiplier == b.downsampleMultiplier && a.filtering == b.filtering &&
           a.aspectRatio == b.aspectRatio && a.aspectTarget == b.aspectTarget &&
           a.extAspectRatio == b.extAspectRatio && a.extAspectTarget == b.extAspectTarget &&
           a.upscale2D == b.upscale2D && a.threePointFiltering == b.threePointFiltering &&
           a.refreshRate == b.refreshRate && a.refreshRateTarget == b.refreshRateTarget &&
           a.internalColorFormat == b.internalColorFormat && a.hardwareResolve == b.hardwareResolve &&
           a.idleWorkActive == b.idleWorkActive && a.developerMode == b.developerMode;
}

// A record far from the defaults in every field.
Config unusualRecord() {
    // Each value also lies inside the range that validate() accepts, for example 3.5 within 0 to
    // 32 and 144 within 10 to 1000. Loading can therefore return the record unchanged, and a
    // difference points to a lost field.
    Config c;
    c.graphicsAPI = Config::GraphicsAPI::Vulkan;
    c.resolution = Config::Resolution::Manual;
    c.displayBuffering = Config::DisplayBuffering::Triple;
    c.antialiasing = Config::Antialiasing::MSAA8X;
    c.resolutionMultiplier = 3.5;
    c.downsampleMultiplier = 4;
    c.filtering = Config::Filtering::Nearest;
    c.aspectRatio = Config::AspectRatio::Manual;
    // Has no exact binary form, so it survives the round trip only if enough digits are written.
    c.aspectTarget = 2.3333;
    c.extAspectRatio = Config::AspectRatio::Expand;
    c.extAspectTarget = 1.25;
    c.upscale2D = Config::Upscale2D::All;
    c.threePointFiltering = false;
    c.refreshRate = Config::RefreshRate::Manual;
    c.refreshRateTarget = 144;
    c.internalColorFormat = Config::InternalColorFormat::High;
    c.hardwareResolve = Config::HardwareResolve::Disabled;
    c.idleWorkActive = false;
    c.developerMode = true;
    return c;
}

// Reads a document the way loading does (read, then validate), keeping stderr.
struct ReadResult {
    // What the reader returned, before validation. It stays true for values that were merely out
    // of range.
    bool ok;
    Config config;
    std::string errors;
};

ReadResult readDocument(const std::string& text) {
    std::istringstream stream(text);
    // Starts from a record unlike the defaults, so a result equal to the defaults proves that
    // reading set them and did not just leave the old values alone.
    ReadResult result{false, unusualRecord(), {}};
    // Capturing redirects stderr for the whole process and cannot be nested, so each capture has
    // to be collected before the next one starts.
    testing::internal::CaptureStderr();
    result.ok = Vesmer::readUserConfiguration(stream, result.config);
    result.errors = testing::internal::GetCapturedStderr();
    // Clamping comes after reading, as in loading. The record is validated even when reading
    // failed, which leaves the defaults as they are.
    result.config.validate();
    return result;
}

TEST(UserConfigurationFile, DefaultsAreWrittenWithSortedKeysFourSpacesAndANewline) {
    std::ostringstream out;
    ASSERT_TRUE(Vesmer::writeUserConfiguration(Config(), out));
    // The whole text is compared, so key order, indentation and number format are all fixed.
    // displayBuffering is the one enumeration stored as a number. The aspect targets show 16/9
    // rounded to float precision and then printed as a double, hence 1.7777777910232544, and 2.0
    // keeps its decimal point.
    EXPECT_EQ(out.str(),
              "{\n"
              "    \"configuration\": {\n"
              "        \"antialiasing\": \"None\",\n"
              "        \"aspectRatio\": \"Original\",\n"
              "        \"aspectTarget\": 1.7777777910232544,\n"
              "        \"developerMode\": false,\n"
              "        \"displayBuffering\": 0,\n"
              "        \"downsampleMultiplier\": 1,\n"
              "        \"extAspectRatio\": \"Original\",\n"
              "        \"extAspectTarget\": 1.7777777910232544,\n"
              "        \"filtering\": \"AntiAliasedPixelScaling\",\n"
              "        \"graphicsAPI\": \"Automatic\",\n"
              "        \"hardwareResolve\": \"Automatic\",\n"
              "        \"idleWorkActive\": true,\n"
              "        \"internalColorFormat\": \"Automatic\",\n"
              "        \"refreshRate\": \"Original\",\n"
              "        \"refreshRateTarget\": 60,\n"
              "        \"resolution\": \"WindowIntegerScale\",\n"
              "        \"resolutionMultiplier\": 2.0,\n"
              "        \"threePointFiltering\": true,\n"
              "        \"upscale2D\": \"ScaledOnly\"\n"
              "    }\n"
              "}\n");
}

TEST(UserConfigurationFile, EveryFieldSurvivesAWriteAndARead) {
    const Config written = unusualRecord();
    std::ostringstream out;
    ASSERT_TRUE(Vesmer::writeUserConfiguration(written, out));
    std::istringstream in(out.str());
    // Starts from the defaults, from which the written record differs in every field. A key that
    // is skipped by the writer or the reader therefore shows up as a mismatch.
    Config read;
    ASSERT_TRUE(Vesmer::readUserConfiguration(in, read));
    EXPECT_TRUE(sameRecord(read, written));
}

TEST(UserConfigurationFile, OutOfTableEnumerationsWriteTheFirstString) {
    Config c;
    // Neither 9 nor -1 has a name to write. The writer must fall back to the first name of the
    // table and still succeed, without indexing outside it.
    c.filtering = static_cast<Config::Filtering>(9);
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(-1);
    std::ostringstream out;
    ASSERT_TRUE(Vesmer::writeUserConfiguration(c, out));
    EXPECT_NE(out.str().find("\"filtering\": \"Nearest\""), std::string::npos);
    EXPECT_NE(out.str().find("\"graphicsAPI\": \"D3D12\""), std::string::npos);
}

TEST(UserConfigurationFile, ValuesAreReadConvertedAndClamped) {
    // The check is a plain function pointer, which works because the lambdas capture nothing. A
    // row that needs outside data would require another type here.
    struct Row {
        const char* document;
        bool (*check)(const Config&);
    };
    // An unknown name, a name in the wrong case or a number in place of a name gives the first
    // table entry, while Metal is known but unsupported and ends as Automatic. Fractions are cut
    // off, so 1.9 becomes 1 and 3.9 becomes 3. The value 4294967297 is 2^32 + 1: wrapped to 32
    // bits it would be 1 and clamp to 10, but saturating keeps it large and it clamps to 1000.
    const Row rows[] = {
        {"{}", [](const Config& c) { return sameRecord(c, Config()); }},
        {"{\"other\": 5}", [](const Config& c) { return sameRecord(c, Config()); }},
        {"{\"configuration\": {}}", [](const Config& c) { return sameRecord(c, Config()); }},
        // Missing keys keep their defaults, present ones are taken.
        {"{\"configuration\": {\"refreshRateTarget\": 75}}",
         [](const Config& c) { return c.refreshRateTarget == 75 && c.filtering == Config().filtering; }},
        {"{\"configuration\": {\"graphicsAPI\": \"Metal\"}}",
         [](const Config& c) { return c.graphicsAPI == Config::GraphicsAPI::Automatic; }},
        {"{\"configuration\": {\"graphicsAPI\": \"OpenGL\"}}",
         [](const Config& c) { return c.graphicsAPI == Config::GraphicsAPI::D3D12; }},
        {"{\"configuration\": {\"filtering\": 1}}",
         [](const Config& c) { return c.filtering == Config::Filtering::Nearest; }},
        {"{\"configuration\": {\"antialiasing\": \"msaa4x\"}}",
         [](const Config& c) { return c.antialiasing == Config::Antialiasing::None; }},
        {"{\"configuration\": {\"displayBuffering\": 7}}",
         [](const Config& c) { return c.displayBuffering == Config::DisplayBuffering::Triple; }},
        {"{\"configuration\": {\"displayBuffering\": -3}}",
         [](const Config& c) { return c.displayBuffering == Config::DisplayBuffering::Double; }},
        {"{\"configuration\": {\"displayBuffering\": 1.9}}",
         [](const Config& c) { return c.displayBuffering == Config::DisplayBuffering::Triple; }},
        {"{\"configuration\": {\"downsampleMultiplier\": true}}",
         [](const Config& c) { return c.downsampleMultiplier == 1; }},
        {"{\"configuration\": {\"downsampleMultiplier\": 0}}",
         [](const Config& c) { return c.downsampleMultiplier == 1; }},
        {"{\"configuration\": {\"downsampleMultiplier\": 64}}",
         [](const Config& c) { return c.downsampleMultiplier == 32; }},
        {"{\"configuration\": {\"downsampleMultiplier\": 3.9}}",
         [](const Config& c) { return c.downsampleMultiplier == 3; }},
        {"{\"configuration\": {\"refreshRateTarget\": 5}}", [](const Config& c) { return c.refreshRateTarget == 10; }},
        {"{\"configuration\": {\"refreshRateTarget\": 5000}}",
         [](const Config& c) { return c.refreshRateTarget == 1000; }},
        // Beyond the int range: saturates, then clamps, instead of wrapping.
        {"{\"configuration\": {\"refreshRateTarget\": 4294967297}}",
         [](const Config& c) { return c.refreshRateTarget == 1000; }},
        {"{\"configuration\": {\"refreshRateTarget\": 1e300}}",
         [](const Config& c) { return c.refreshRateTarget == 1000; }},
        {"{\"configuration\": {\"refreshRateTarget\": -1e300}}",
         [](const Config& c) { return c.refreshRateTarget == 10; }},
        {"{\"configuration\": {\"aspectTarget\": 0.05}}",
         [](const Config& c) { return c.aspectTarget == 0.10000000149011612; }},
        {"{\"configuration\": {\"extAspectTarget\": 1000}}", [](const Config& c) { return c.extAspectTarget == 100.0; }},
        {"{\"configuration\": {\"resolutionMultiplier\": -1}}",
         [](const Config& c) { return c.resolutionMultiplier == 0.0; }},
        {"{\"configuration\": {\"resolutionMultiplier\": 3}}",
         [](const Config& c) { return c.resolutionMultiplier == 3.0; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.document);
        const ReadResult result = readDocument(r.document);
        EXPECT_TRUE(result.ok);
        // Conversions and clamping must stay silent; a message is reserved for documents that are
        // refused.
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(r.check(result.config));
    }
}

TEST(UserConfigurationFile, BrokenDocumentsResetToDefaultsWithTheLibraryMessage) {
    // Well-formed apart from its depth, so it is the nesting limit that has to refuse it. The
    // string must outlive the table below, which only borrows its characters.
    const std::string deep = "{\"configuration\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Row {
        const char* document;
        const char* message;
    };
    // The rows cover text that is not strict JSON, a container of the wrong kind, and a field of
    // the wrong type. Field types are not equally strict: displayBuffering refuses true, while
    // downsampleMultiplier takes it as 1 in the test above.
    const Row rows[] = {
        {"// comment\n{}", "parse error"},
        {"{\"configuration\": {} /* note */}", "parse error"},
        {"{\"configuration\": {\"antialiasing\": \"None\",}}", "parse error"},
        {"", "parse error"},
        {"{} {}", "parse error"},
        {"[1, 2]", "cannot use value() with array"},
        {"{\"configuration\": 3}", "cannot use value() with number"},
        {"{\"configuration\": [\"None\"]}", "cannot use value() with array"},
        {"{\"configuration\": {\"displayBuffering\": true}}", "type must be number, but is boolean"},
        {"{\"configuration\": {\"displayBuffering\": \"1\"}}", "type must be number, but is string"},
        {"{\"configuration\": {\"refreshRateTarget\": \"60\"}}", "type must be number, but is string"},
        {"{\"configuration\": {\"downsampleMultiplier\": null}}", "type must be number, but is null"},
        {"{\"configuration\": {\"aspectTarget\": true}}", "type must be number, but is boolean"},
        {"{\"configuration\": {\"resolutionMultiplier\": {}}}", "type must be number, but is object"},
        {"{\"configuration\": {\"idleWorkActive\": 1}}", "type must be boolean, but is number"},
        {"{\"configuration\": {\"developerMode\": \"true\"}}", "type must be boolean, but is string"},
        {deep.c_str(), "nested deeper than 64 levels"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.document);
        const ReadResult result = readDocument(r.document);
        EXPECT_FALSE(result.ok);
        // One bad field discards the whole document. Nothing read before the error may remain, and
        // neither may the record passed in.
        EXPECT_TRUE(sameRecord(result.config, Config()));
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(result.errors.rfind("JSON parsing error: ", 0), 0u) << result.errors;
        EXPECT_NE(result.errors.find(r.message), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.back(), '\n');
    }
}

// Enumerations and integers are compared as int through one lambda. The floating-point fields are
// compared directly, because a cast would turn 32.5 into 32 and let it pass. A NaN fails these
// comparisons as well.
bool withinRanges(const Config& c) {
    auto in = [](auto value, int low, int high) {
        return static_cast<int>(value) >= low && static_cast<int>(value) <= high;
    };
    // Metal needs its own condition because it is a named value that validate() still replaces.
    return in(c.graphicsAPI, 0, 3) && c.graphicsAPI != Config::GraphicsAPI::Metal && in(c.resolution, 0, 2) &&
           in(c.displayBuffering, 0, 1) && in(c.antialiasing, 0, 3) && in(c.filtering, 0, 2) &&
           in(c.aspectRatio, 0, 2) && in(c.extAspectRatio, 0, 2) && in(c.upscale2D, 0, 2) &&
           in(c.refreshRate, 0, 2) && in(c.internalColorFormat, 0, 2) && in(c.hardwareResolve, 0, 2) &&
           c.resolutionMultiplier >= 0.0 && c.resolutionMultiplier <= 32.0 && in(c.downsampleMultiplier, 1, 32) &&
           c.aspectTarget >= Config::MinAspectTarget && c.aspectTarget <= 100.0 &&
           c.extAspectTarget >= Config::MinAspectTarget && c.extAspectTarget <= 100.0 &&
           in(c.refreshRateTarget, 10, 1000);
}

TEST(UserConfigurationFile, DamagedFilesNeverLeaveAValueOutOfRange) {
    std::ostringstream out;
    Vesmer::writeUserConfiguration(unusualRecord(), out);
    const std::string original = out.str();
    // Made of JSON punctuation, digits and the letters of true and false, so that many edits
    // change structure or values and do not merely add noise.
    const std::string alphabet = "{}[]\",:.-+eE0123456789 truefalsn\n\\";

    // The fixed seed gives the same damage on each run, so a failing round can be repeated. Using
    // the remainder of the raw output avoids the standard distributions, whose results may differ
    // between libraries.
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = original;
        // One to four edits, each replacing a character, erasing up to eight or inserting one.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                // The position is always inside the text, and erase stops at the end by itself
                // when fewer characters remain than asked for.
                damaged.erase(at, 1 + random() % 8);
                break;
            default:
                damaged.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            }
            // The next edit takes a remainder by the size, so the text must never become empty.
            if (damaged.empty()) {
                damaged = "{";
            }
        }
        SCOPED_TRACE(damaged);
        const ReadResult result = readDocument(damaged);
        // A fatal check ends the test at the first bad round, with the damaged text in the trace,
        // instead of repeating the failure up to 3000 times.
        ASSERT_TRUE(withinRanges(result.config));
        // Damage may still leave readable JSON, such as one changed digit, so both outcomes are
        // allowed. Only a refused document has to equal the defaults.
        if (!result.ok) {
            ASSERT_TRUE(sameRecord(result.config, Config()));
            ASSERT_EQ(result.errors.rfind("JSON parsing error: ", 0), 0u);
        }
    }
}

TEST(UserConfigurationRecord, ValidateClampsEveryEnumerationAndNumber) {
    Config c;
    // The values below lie outside their ranges on one side or the other, several by a single
    // step, such as 2 for displayBuffering and 9 for refreshRateTarget. This catches a limit that
    // is off by one.
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(-4);
    c.resolution = static_cast<Config::Resolution>(7);
    c.displayBuffering = static_cast<Config::DisplayBuffering>(2);
    c.antialiasing = static_cast<Config::Antialiasing>(4);
    c.filtering = static_cast<Config::Filtering>(-1);
    c.aspectRatio = static_cast<Config::AspectRatio>(3);
    c.extAspectRatio = static_cast<Config::AspectRatio>(-3);
    c.upscale2D = static_cast<Config::Upscale2D>(100);
    c.refreshRate = static_cast<Config::RefreshRate>(3);
    c.internalColorFormat = static_cast<Config::InternalColorFormat>(3);
    c.hardwareResolve = static_cast<Config::HardwareResolve>(-1);
    c.resolutionMultiplier = 33.0;
    c.downsampleMultiplier = -5;
    c.aspectTarget = 101.0;
    c.extAspectTarget = 0.0;
    c.refreshRateTarget = 9;
    c.validate();
    // Values that were too low take the lowest entry and values that were too high take the
    // highest, so -4 gives D3D12 and 7 gives Manual for the resolution. Clamping does not restore
    // the field's default.
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::D3D12);
    EXPECT_EQ(c.resolution, Config::Resolution::Manual);
    EXPECT_EQ(c.displayBuffering, Config::DisplayBuffering::Triple);
    EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA8X);
    EXPECT_EQ(c.filtering, Config::Filtering::Nearest);
    EXPECT_EQ(c.aspectRatio, Config::AspectRatio::Manual);
    EXPECT_EQ(c.extAspectRatio, Config::AspectRatio::Original);
    EXPECT_EQ(c.upscale2D, Config::Upscale2D::All);
    EXPECT_EQ(c.refreshRate, Config::RefreshRate::Manual);
    EXPECT_EQ(c.internalColorFormat, Config::InternalColorFormat::Automatic);
    EXPECT_EQ(c.hardwareResolve, Config::HardwareResolve::Disabled);
    EXPECT_EQ(c.resolutionMultiplier, 32.0);
    EXPECT_EQ(c.downsampleMultiplier, 1);
    EXPECT_EQ(c.aspectTarget, 100.0);
    // The lower limit is 0.1 rounded to float precision and held as a double, which is where the
    // extra digits come from.
    EXPECT_EQ(c.extAspectTarget, 0.10000000149011612);
    EXPECT_EQ(c.refreshRateTarget, 10);

    // An API out of range above clamps to Automatic; Metal is unsupported.
    c.graphicsAPI = static_cast<Config::GraphicsAPI>(9);
    c.validate();
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic);
    c.graphicsAPI = Config::GraphicsAPI::Metal;
    c.validate();
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic);
}

TEST(UserConfigurationRecord, SampleCountsAndGraphicsAPIs) {
    struct Row {
        Config::Antialiasing antialiasing;
        uint32_t samples;
    };
    // The last row is no named setting. It must count as one sample, the same as no antialiasing.
    const Row rows[] = {{Config::Antialiasing::None, 1},
                        {Config::Antialiasing::MSAA2X, 2},
                        {Config::Antialiasing::MSAA4X, 4},
                        {Config::Antialiasing::MSAA8X, 8},
                        {static_cast<Config::Antialiasing>(5), 1}};
    for (const Row& r : rows) {
        Config c;
        c.antialiasing = r.antialiasing;
        EXPECT_EQ(c.msaaSampleCount(), r.samples);
        // The free function and the member must agree, since callers may use either one.
        EXPECT_EQ(Vesmer::sampleCountOf(r.antialiasing), r.samples);
    }

    EXPECT_FALSE(Vesmer::isGraphicsAPISupported(Config::GraphicsAPI::Metal));
    EXPECT_TRUE(Vesmer::isGraphicsAPISupported(Config::GraphicsAPI::Vulkan));
    EXPECT_TRUE(Vesmer::isGraphicsAPISupported(Config::GraphicsAPI::Automatic));

    // Automatic means Vulkan here, every time; explicit choices pass through.
    EXPECT_EQ(Vesmer::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Vesmer::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Vesmer::resolveGraphicsAPI(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
    // Resolving replaces only Automatic and does not check support. Replacing Metal is the work of
    // validate(), so a record should be validated before its API is resolved.
    EXPECT_EQ(Vesmer::resolveGraphicsAPI(Config::GraphicsAPI::Metal), Config::GraphicsAPI::Metal);
}

// A fresh folder per test, removed afterwards.
class ConfigurationFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesmer-config-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // folder name can be read only after the call. A failure here keeps the test body from
        // running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = folder / "vesmer.json";
    }
    void TearDown() override {
        std::error_code error;
        // The overload with an error code does not throw, so a failed clean-up cannot turn into a
        // test failure.
        fs::remove_all(folder, error);
    }

    // Returns an empty string for a file that cannot be opened, so comparing with non-empty text
    // also checks that the file exists.
    static std::string contents(const fs::path& file) {
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    // Writes straight to the file and replaces its old text, without the .temp and .bak steps of a
    // save. The stream closes on return, so a load right afterwards sees the full text.
    static void put(const fs::path& file, const std::string& text) {
        std::ofstream stream(file);
        stream << text;
    }

    fs::path folder;
    fs::path path;
};

TEST_F(ConfigurationFolder, MissingFileKeepsTheRecord) {
    Config c = unusualRecord();
    // A missing file returns false like a broken one, but it leaves the caller's record alone,
    // whereas a broken file without a backup resets it to the defaults.
    EXPECT_FALSE(Vesmer::loadUserConfigurationFile(path, c));
    EXPECT_TRUE(sameRecord(c, unusualRecord()));
}

TEST_F(ConfigurationFolder, SaveReplacesTheFileAndKeepsThePreviousOne) {
    ASSERT_TRUE(Vesmer::saveUserConfigurationFile(path, Config()));
    const std::string first = contents(path);
    // The first save has no earlier file to move aside, so no backup may appear.
    EXPECT_FALSE(fs::exists(path.string() + ".bak"));

    ASSERT_TRUE(Vesmer::saveUserConfigurationFile(path, unusualRecord()));
    // The backup holds the text of the save before, byte for byte, and the temporary file must be
    // gone once the save is complete.
    EXPECT_EQ(contents(path.string() + ".bak"), first);
    EXPECT_FALSE(fs::exists(path.string() + ".temp"));

    Config loaded;
    EXPECT_TRUE(Vesmer::loadUserConfigurationFile(path, loaded));
    EXPECT_TRUE(sameRecord(loaded, unusualRecord()));
}

TEST_F(ConfigurationFolder, BrokenFileSaysSoLoadsDefaultsAndSurvivesTheNextSave) {
    // Both the // comment and the comma before the closing brace make this invalid JSON, although
    // the refresh rate itself would be fine.
    const std::string broken = "{\"configuration\": {\"refreshRateTarget\": 90, // mine\n}}\n";
    put(path, broken);

    Config c = unusualRecord();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Vesmer::loadUserConfigurationFile(path, c));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sameRecord(c, Config()));
    EXPECT_NE(errors.find("JSON parsing error: "), std::string::npos);
    // The message must name the file, so that a user can find the text to repair.
    EXPECT_NE(errors.find(path.string()), std::string::npos) << errors;

    // Set-up rewrites the file with the defaults; the hand-edited text stays beside it.
    ASSERT_TRUE(Vesmer::saveUserConfigurationFile(path, c));
    // With no backup present, the text is moved aside exactly as it was, without having to parse.
    // Compare the case below in which a good backup already exists.
    EXPECT_EQ(contents(path.string() + ".bak"), broken);
    Config reloaded = unusualRecord();
    EXPECT_TRUE(Vesmer::loadUserConfigurationFile(path, reloaded));
    EXPECT_TRUE(sameRecord(reloaded, Config()));
}

TEST_F(ConfigurationFolder, InterruptedSaveFallsBackToTheBackup) {
    // What a save leaves when it stops after moving the old file aside.
    std::ostringstream text;
    Vesmer::writeUserConfiguration(unusualRecord(), text);
    // The main file is absent on purpose. The backup is complete and the temporary file is cut off
    // in the middle of a key, so loading has to choose the backup and ignore the other.
    put(path.string() + ".bak", text.str());
    put(path.string() + ".temp", "{\"configuration\": {\"refr");

    Config c;
    testing::internal::CaptureStderr();
    // Falling back counts as success: the result is true and the record comes from the backup, not
    // from the defaults.
    EXPECT_TRUE(Vesmer::loadUserConfigurationFile(path, c));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sameRecord(c, unusualRecord()));
}

// A broken file beside a good backup (a hand edit gone wrong, or a write cut
// short by an older version): the backup is read, and saving never puts the
// broken text over it.
TEST_F(ConfigurationFolder, BrokenFileWithABackupReadsTheBackupAndKeepsIt) {
    std::ostringstream good;
    Vesmer::writeUserConfiguration(unusualRecord(), good);
    put(path.string() + ".bak", good.str());
    // Three ways to be unreadable: empty, cut off, and valid JSON with a number where a boolean
    // belongs. The last shows that a type error leads to the backup just as a syntax error does.
    const std::string broken[] = {"", "{\"configuration\": {\"refr", "{\"configuration\": {\"idleWorkActive\": 1}}"};
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        put(path, text);
        Config c;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Vesmer::loadUserConfigurationFile(path, c));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sameRecord(c, unusualRecord()));

        // Saving replaces the broken file, but the good backup must keep its text. The next round
        // writes broken text over the new file before it loads again.
        ASSERT_TRUE(Vesmer::saveUserConfigurationFile(path, Config()));
        EXPECT_EQ(contents(path.string() + ".bak"), good.str());
    }
}

// Only regular files are read: a folder or a FIFO under the name neither ends
// the program nor blocks it, and the backup stands in.
TEST_F(ConfigurationFolder, FolderOrFifoUnderTheNameIsSkipped) {
    std::ostringstream good;
    Vesmer::writeUserConfiguration(unusualRecord(), good);
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        // Clears what the previous round left. The first load of each round needs the backup gone,
        // and the name has to be free for the FIFO.
        fs::remove_all(path);
        fs::remove(path.string() + ".bak");
        if (fifo) {
            // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
            // loader that opened it without looking at the file type would hang the test.
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else {
            fs::create_directory(path);
        }
        Config c = unusualRecord();
        // With no backup either, this behaves like a missing file: false, and the record is
        // untouched.
        EXPECT_FALSE(Vesmer::loadUserConfigurationFile(path, c));
        EXPECT_TRUE(sameRecord(c, unusualRecord())) << "no file read: the record stays";

        put(path.string() + ".bak", good.str());
        Config fromBackup;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Vesmer::loadUserConfigurationFile(path, fromBackup));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sameRecord(fromBackup, unusualRecord()));
    }
}

TEST_F(ConfigurationFolder, SaveIntoAMissingFolderFailsAndLeavesNothing) {
    const fs::path inMissing = folder / "absent" / "vesmer.json";
    // The save must report failure and must not create the missing parent folder to make itself
    // succeed.
    EXPECT_FALSE(Vesmer::saveUserConfigurationFile(inMissing, Config()));
    EXPECT_FALSE(fs::exists(folder / "absent"));
}

TEST(LocalAppDataFolder, FollowsTheBaseDirectoryRules) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // The texts are copied because later setenv calls may invalidate what getenv returned. After
    // this, the two pointers serve only to tell an unset variable from an empty one.
    const std::string data = savedData ? savedData : "";
    const std::string home = savedHome ? savedHome : "";

    setenv("HOME", "/home/player", 1);
    setenv("XDG_DATA_HOME", "/data/player", 1);
    // An absolute XDG_DATA_HOME is used as it stands, with nothing from HOME added. The checks are
    // non-fatal, so a failure does not skip restoring the environment below.
    EXPECT_EQ(Vesmer::localAppDataFolder(), fs::path("/data/player"));
    setenv("XDG_DATA_HOME", "relative/data", 1);  // ignored: not absolute
    EXPECT_EQ(Vesmer::localAppDataFolder(), fs::path("/home/player/.local/share"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Vesmer::localAppDataFolder(), fs::path("/home/player/.local/share"));

    // A variable that was not set before is removed again, not set to an empty string, so later
    // tests in this process see the environment they started with.
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    // XDG_DATA_HOME is already unset at this point, so only a previous value needs to be put back.
    if (savedData) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
}

} // namespace
