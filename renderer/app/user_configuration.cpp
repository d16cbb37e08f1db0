/*
 * Converts UserConfiguration to and from JSON text and brings its values into range. A read runs
 * from the stream through kalvo::parse_json to the "configuration" member, whose from_json goes
 * key by key, using the name tables for most enums and readInteger for whole numbers. Reading does
 * not enforce the ranges: validate does that as a separate step, to be called afterwards. Writing
 * goes the other way, under the same key.
 */
#include "app/user_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"

#include "app/platform.h"

namespace Vesmer {

using json = nlohmann::json;
using Config = UserConfiguration;

namespace {

template <typename E>
using EnumNames = std::pair<E, const char*>;

// The first row doubles as the fallback, so an unknown string reads as D3D12 here, while an absent
// key gives the member's default. Metal keeps its row although validate replaces it, so the name
// is still recognised in a file.
constexpr EnumNames<Config::GraphicsAPI> GraphicsAPINames[] = {
    {Config::GraphicsAPI::D3D12, "D3D12"},
    {Config::GraphicsAPI::Vulkan, "Vulkan"},
    {Config::GraphicsAPI::Metal, "Metal"},
    {Config::GraphicsAPI::Automatic, "Automatic"},
};
constexpr EnumNames<Config::Resolution> ResolutionNames[] = {
    {Config::Resolution::Original, "Original"},
    {Config::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {Config::Resolution::Manual, "Manual"},
};
constexpr EnumNames<Config::Antialiasing> AntialiasingNames[] = {
    {Config::Antialiasing::None, "None"},
    {Config::Antialiasing::MSAA2X, "MSAA2X"},
    {Config::Antialiasing::MSAA4X, "MSAA4X"},
    {Config::Antialiasing::MSAA8X, "MSAA8X"},
};
constexpr EnumNames<Config::Filtering> FilteringNames[] = {
    {Config::Filtering::Nearest, "Nearest"},
    {Config::Filtering::Linear, "Linear"},
    {Config::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
};
constexpr EnumNames<Config::AspectRatio> AspectRatioNames[] = {
    {Config::AspectRatio::Original, "Original"},
    {Config::AspectRatio::Expand, "Expand"},
    {Config::AspectRatio::Manual, "Manual"},
};
constexpr EnumNames<Config::Upscale2D> Upscale2DNames[] = {
    {Config::Upscale2D::Original, "Original"},
    {Config::Upscale2D::ScaledOnly, "ScaledOnly"},
    {Config::Upscale2D::All, "All"},
};
constexpr EnumNames<Config::RefreshRate> RefreshRateNames[] = {
    {Config::RefreshRate::Original, "Original"},
    {Config::RefreshRate::Display, "Display"},
    {Config::RefreshRate::Manual, "Manual"},
};
constexpr EnumNames<Config::InternalColorFormat> InternalColorFormatNames[] = {
    {Config::InternalColorFormat::Standard, "Standard"},
    {Config::InternalColorFormat::High, "High"},
    {Config::InternalColorFormat::Automatic, "Automatic"},
};
constexpr EnumNames<Config::HardwareResolve> HardwareResolveNames[] = {
    {Config::HardwareResolve::Disabled, "Disabled"},
    {Config::HardwareResolve::Enabled, "Enabled"},
    {Config::HardwareResolve::Automatic, "Automatic"},
};

// A value outside the table writes the table's first string.
template <typename E, size_t N>
void enumToJson(json& j, E value, const EnumNames<E> (&names)[N]) {
    for (const auto& [e, name] : names) {
        if (e == value) {
            j = name;
            return;
        }
    }
    j = names[0].second;
}

// Anything that equals none of the strings (another string, a number, ...)
// reads as the table's first value.
template <typename E, size_t N>
void enumFromJson(const json& j, E& value, const EnumNames<E> (&names)[N]) {
    for (const auto& [e, name] : names) {
        // Comparing with a value of another type gives false instead of throwing, so an enum
        // stored by name cannot make the whole read fail.
        if (j == name) {
            value = e;
            return;
        }
    }
    value = names[0].first;
}

// The bounds validate passes are enumerator values, for the named enums one less than the rows in
// the matching table. Adding an enumerator means raising its bound there, or the new value is
// clamped away.
template <typename E>
E clampEnum(E value, int low, int high) {
    return static_cast<E>(std::clamp(static_cast<int>(value), low, high));
}

int saturateToInt(double value) {
    // clamp would pass NaN through, and converting NaN to int is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    const double low = std::numeric_limits<int>::min();
    const double high = std::numeric_limits<int>::max();
    // The clamp comes before the cast, since converting an out-of-range double is undefined: 2.9
    // gives 2, -2.9 gives -2 and 1e12 gives 2147483647. A double holds both int limits exactly.
    return static_cast<int>(std::clamp(std::trunc(value), low, high));
}

// Integer keys take any JSON number, a floating-point one truncated. Numbers out
// of the int range saturate (the clamps of validate then apply) instead of
// wrapping or overflowing the conversion. Booleans count as 0 and 1 only where
// allowBoolean says so; every other type fails with the library's own error.
int readInteger(const json& object, const char* key, int fallback, bool allowBoolean) {
    const auto it = object.find(key);
    // Only a missing key takes the fallback; a key holding null goes on to the throw at the end.
    if (it == object.end()) {
        return fallback;
    }
    const json& value = *it;
    if (value.is_number_float()) {
        return saturateToInt(value.get<double>());
    }
    // Has to come before is_number_integer, which is true for unsigned values too: read as
    // int64_t, 18446744073709551615 would become -1 instead of saturating to 2147483647.
    if (value.is_number_unsigned()) {
        return static_cast<int>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int>::max()));
    }
    if (value.is_number_integer()) {
        return static_cast<int>(std::clamp<int64_t>(value.get<int64_t>(), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    }
    if (allowBoolean && value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Throws "type must be number, but is <type>".
    return static_cast<int>(value.get<int64_t>());
}

} // namespace

// The library finds these pairs by argument-dependent lookup, so they must stay in the enums' own
// namespace and outside the unnamed one. Without them it would store the enums as plain numbers.
void to_json(json& j, const Config::GraphicsAPI& v) { enumToJson(j, v, GraphicsAPINames); }
void from_json(const json& j, Config::GraphicsAPI& v) { enumFromJson(j, v, GraphicsAPINames); }
void to_json(json& j, const Config::Resolution& v) { enumToJson(j, v, ResolutionNames); }
void from_json(const json& j, Config::Resolution& v) { enumFromJson(j, v, ResolutionNames); }
void to_json(json& j, const Config::Antialiasing& v) { enumToJson(j, v, AntialiasingNames); }
void from_json(const json& j, Config::Antialiasing& v) { enumFromJson(j, v, AntialiasingNames); }
void to_json(json& j, const Config::Filtering& v) { enumToJson(j, v, FilteringNames); }
void from_json(const json& j, Config::Filtering& v) { enumFromJson(j, v, FilteringNames); }
void to_json(json& j, const Config::AspectRatio& v) { enumToJson(j, v, AspectRatioNames); }
void from_json(const json& j, Config::AspectRatio& v) { enumFromJson(j, v, AspectRatioNames); }
void to_json(json& j, const Config::Upscale2D& v) { enumToJson(j, v, Upscale2DNames); }
void from_json(const json& j, Config::Upscale2D& v) { enumFromJson(j, v, Upscale2DNames); }
void to_json(json& j, const Config::RefreshRate& v) { enumToJson(j, v, RefreshRateNames); }
void from_json(const json& j, Config::RefreshRate& v) { enumFromJson(j, v, RefreshRateNames); }
void to_json(json& j, const Config::InternalColorFormat& v) { enumToJson(j, v, InternalColorFormatNames); }
void from_json(const json& j, Config::InternalColorFormat& v) { enumFromJson(j, v, InternalColorFormatNames); }
void to_json(json& j, const Config::HardwareResolve& v) { enumToJson(j, v, HardwareResolveNames); }
void from_json(const json& j, Config::HardwareResolve& v) { enumFromJson(j, v, HardwareResolveNames); }

void to_json(json& j, const UserConfiguration& c) {
    // The keys must match those in from_json below. The library sorts object keys, so the written
    // text is alphabetical whatever the order here. displayBuffering is the one enum stored as a
    // number, so it has no name table.
    j = json{
        {"graphicsAPI", c.graphicsAPI},
        {"resolution", c.resolution},
        {"displayBuffering", static_cast<int>(c.displayBuffering)},
        {"antialiasing", c.antialiasing},
        {"resolutionMultiplier", c.resolutionMultiplier},
        {"downsampleMultiplier", c.downsampleMultiplier},
        {"filtering", c.filtering},
        {"aspectRatio", c.aspectRatio},
        {"aspectTarget", c.aspectTarget},
        {"extAspectRatio", c.extAspectRatio},
        {"extAspectTarget", c.extAspectTarget},
        {"upscale2D", c.upscale2D},
        {"threePointFiltering", c.threePointFiltering},
        {"refreshRate", c.refreshRate},
        {"refreshRateTarget", c.refreshRateTarget},
        {"internalColorFormat", c.internalColorFormat},
        {"hardwareResolve", c.hardwareResolve},
        {"idleWorkActive", c.idleWorkActive},
        {"developerMode", c.developerMode},
    };
}

// Key by key in declaration order, each absent key keeping its default. The first
// read (value()) also rejects a non-object with "cannot use value() with <type>".
void from_json(const json& j, UserConfiguration& c) {
    const UserConfiguration d;
    c.graphicsAPI = j.value("graphicsAPI", d.graphicsAPI);
    c.resolution = j.value("resolution", d.resolution);
    // A boolean is refused here but accepted as 0 or 1 for the two other integer keys. The cast
    // may yield a value with no enumerator, which validate settles.
    c.displayBuffering = static_cast<Config::DisplayBuffering>(
        readInteger(j, "displayBuffering", static_cast<int>(d.displayBuffering), false));
    c.antialiasing = j.value("antialiasing", d.antialiasing);
    // value() falls back only when the key is absent; a present string, boolean or null throws and
    // ends the read for all keys.
    c.resolutionMultiplier = j.value("resolutionMultiplier", d.resolutionMultiplier);
    c.downsampleMultiplier = readInteger(j, "downsampleMultiplier", d.downsampleMultiplier, true);
    c.filtering = j.value("filtering", d.filtering);
    c.aspectRatio = j.value("aspectRatio", d.aspectRatio);
    c.aspectTarget = j.value("aspectTarget", d.aspectTarget);
    c.extAspectRatio = j.value("extAspectRatio", d.extAspectRatio);
    c.extAspectTarget = j.value("extAspectTarget", d.extAspectTarget);
    c.upscale2D = j.value("upscale2D", d.upscale2D);
    c.threePointFiltering = j.value("threePointFiltering", d.threePointFiltering);
    c.refreshRate = j.value("refreshRate", d.refreshRate);
    c.refreshRateTarget = readInteger(j, "refreshRateTarget", d.refreshRateTarget, true);
    c.internalColorFormat = j.value("internalColorFormat", d.internalColorFormat);
    c.hardwareResolve = j.value("hardwareResolve", d.hardwareResolve);
    c.idleWorkActive = j.value("idleWorkActive", d.idleWorkActive);
    c.developerMode = j.value("developerMode", d.developerMode);
}

void UserConfiguration::validate() {
    graphicsAPI = clampEnum(graphicsAPI, 0, 3);
    resolution = clampEnum(resolution, 0, 2);
    // Any positive number means triple buffering: 7 becomes Triple, 0 and -1 become Double.
    displayBuffering = static_cast<int>(displayBuffering) > 0 ? DisplayBuffering::Triple : DisplayBuffering::Double;
    antialiasing = clampEnum(antialiasing, 0, 3);
    filtering = clampEnum(filtering, 0, 2);
    aspectRatio = clampEnum(aspectRatio, 0, 2);
    extAspectRatio = clampEnum(extAspectRatio, 0, 2);
    upscale2D = clampEnum(upscale2D, 0, 2);
    refreshRate = clampEnum(refreshRate, 0, 2);
    internalColorFormat = clampEnum(internalColorFormat, 0, 2);
    hardwareResolve = clampEnum(hardwareResolve, 0, 2);

    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    aspectTarget = std::clamp(aspectTarget, MinAspectTarget, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, MinAspectTarget, 100.0);
    // A stored 1e12 arrives from readInteger as 2147483647 and becomes 1000; a stored true arrives
    // as 1 and becomes 10.
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);

    // Runs after the clamp above, so the check sees a value already in range. A stored Metal
    // becomes Automatic, which resolveGraphicsAPI turns into a concrete API.
    if (!isGraphicsAPISupported(graphicsAPI)) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const {
    return sampleCountOf(antialiasing);
}

// These counts also serve checkedAntialiasing as bits in a mask, so each must remain a single
// power of two. None and unnamed values give 1.
uint32_t sampleCountOf(UserConfiguration::Antialiasing antialiasing) {
    switch (antialiasing) {
    case Config::Antialiasing::MSAA2X:
        return 2;
    case Config::Antialiasing::MSAA4X:
        return 4;
    case Config::Antialiasing::MSAA8X:
        return 8;
    default:
        return 1;
    }
}

bool isGraphicsAPISupported(UserConfiguration::GraphicsAPI graphicsAPI) {
    return graphicsAPI != Config::GraphicsAPI::Metal;
}

UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI) {
    if (graphicsAPI != Config::GraphicsAPI::Automatic) {
        return graphicsAPI;
    }
    // A local static is initialised once, even with several threads calling, so the platform is
    // asked on the first Automatic only and the answer holds for the rest of the run.
    static const Config::GraphicsAPI decided = platformDefaultGraphicsAPI();
    return decided;
}

bool readUserConfiguration(std::istream& stream, UserConfiguration& config) {
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    json root;
    std::string error;
    if (kalvo::parse_json(text, root, error)) {
        try {
            // The conversion builds a temporary, so config is assigned only when all keys were
            // read. A root object without the key gives the defaults and still counts as read; a
            // root that is not an object throws.
            config = root.value("configuration", UserConfiguration());
            return !stream.bad();
        } catch (const json::exception& e) {
            error = e.what();
        }
    }
    // Both failures end here: text that does not parse and a value whose conversion throws. One
    // such value puts all settings back to their defaults, not just its own.
    std::fprintf(stderr, "JSON parsing error: %s\n", error.c_str());
    config = UserConfiguration();
    return false;
}

// Follows the same steps as readUserConfiguration without logging, so the two must change
// together. Out-of-range numbers and unknown enum names still count as readable.
bool isReadableUserConfiguration(std::string_view text) {
    json root;
    std::string error;
    if (!kalvo::parse_json(text, root, error)) {
        return false;
    }
    try {
        const UserConfiguration config = root.value("configuration", UserConfiguration());
        (void)config;
    } catch (const json::exception&) {
        return false;
    }
    return true;
}

bool writeUserConfiguration(const UserConfiguration& config, std::ostream& stream) {
    const json root = {{"configuration", config}};
    // The library takes the stream width as the indent; without setw the text would be on one
    // line.
    stream << std::setw(4) << root << '\n';
    // A write error may stay hidden in the buffer until the stream closes, so
    // saveUserConfigurationFile checks again after close.
    return !stream.bad();
}

} // namespace Vesmer
