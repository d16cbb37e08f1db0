#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace Vesmer {

// The renderer's persistent configuration. The Application keeps the master copy
// and publishes whole copies to the queue threads through QueueSharedState.
struct UserConfiguration {
    enum class GraphicsAPI : int { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    // 0: two swap-chain textures, 1: three. Stored in the file as an integer.
    enum class DisplayBuffering : int { Double = 0, Triple = 1 };
    enum class Antialiasing : int { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int { Disabled = 0, Enabled = 1, Automatic = 2 };

    // 16/9 and 0.1 as single-precision values, kept as doubles.
    static constexpr double DefaultAspectTarget = static_cast<double>(16.0f / 9.0f);
    static constexpr double MinAspectTarget = static_cast<double>(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;
    // What texture packs' preloaded replacements may hold, in MiB; past it those not drawn
    // leave, longest unused first, and are streamed again when needed.
    int texturePreloadBudgetMiB = 1024;

    UserConfiguration() = default;

    // Clamps every field into its range and replaces an unsupported graphics API
    // by Automatic. Out-of-range values are corrected, not reported.
    void validate();
    uint32_t msaaSampleCount() const;
    uint64_t texturePreloadBudgetBytes() const;
};

// 2, 4 or 8 for the MSAA settings, 1 for anything else.
uint32_t sampleCountOf(UserConfiguration::Antialiasing antialiasing);
// False only for Metal.
bool isGraphicsAPISupported(UserConfiguration::GraphicsAPI graphicsAPI);
// Automatic becomes the API of this platform, decided once per process; any other
// value is returned unchanged.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI);

// Reads a whole JSON document from the stream into the record. A document that
// does not parse, or holds a value of the wrong type, prints "JSON parsing error: "
// with the library's text on standard error, leaves the defaults in the record
// and returns false. The caller validates afterwards.
bool readUserConfiguration(std::istream& stream, UserConfiguration& config);
// Whether the text is a document readUserConfiguration accepts; prints nothing.
bool isReadableUserConfiguration(std::string_view text);
// Writes {"configuration": {...}} indented by 4 spaces with sorted keys and a
// final newline; false when the stream failed.
bool writeUserConfiguration(const UserConfiguration& config, std::ostream& stream);

// The file form, kept through the safe-file helper (kalvo/safe_file.h). Loading
// reads the file, or its backup when the file is missing, unreadable or broken
// and the backup is readable; it validates the record and returns false when no
// file could be read or the one read was broken. No file leaves the record
// alone, a broken one resets it to the defaults.
bool loadUserConfigurationFile(const std::filesystem::path& path, UserConfiguration& config);
// Saving writes "<name>.temp", keeps the previous readable file as "<name>.bak"
// and renames the new file over the name, so neither a crash nor a full disk
// loses the last good file. A broken hand-edited file becomes the backup only
// when there is none yet. The folder must exist.
bool saveUserConfigurationFile(const std::filesystem::path& path, const UserConfiguration& config);

void to_json(nlohmann::json& json, const UserConfiguration& config);
void from_json(const nlohmann::json& json, UserConfiguration& config);
void to_json(nlohmann::json& json, const UserConfiguration::GraphicsAPI& value);
void from_json(const nlohmann::json& json, UserConfiguration::GraphicsAPI& value);
void to_json(nlohmann::json& json, const UserConfiguration::Resolution& value);
void from_json(const nlohmann::json& json, UserConfiguration::Resolution& value);
void to_json(nlohmann::json& json, const UserConfiguration::Antialiasing& value);
void from_json(const nlohmann::json& json, UserConfiguration::Antialiasing& value);
void to_json(nlohmann::json& json, const UserConfiguration::Filtering& value);
void from_json(const nlohmann::json& json, UserConfiguration::Filtering& value);
void to_json(nlohmann::json& json, const UserConfiguration::AspectRatio& value);
void from_json(const nlohmann::json& json, UserConfiguration::AspectRatio& value);
void to_json(nlohmann::json& json, const UserConfiguration::Upscale2D& value);
void from_json(const nlohmann::json& json, UserConfiguration::Upscale2D& value);
void to_json(nlohmann::json& json, const UserConfiguration::RefreshRate& value);
void from_json(const nlohmann::json& json, UserConfiguration::RefreshRate& value);
void to_json(nlohmann::json& json, const UserConfiguration::InternalColorFormat& value);
void from_json(const nlohmann::json& json, UserConfiguration::InternalColorFormat& value);
void to_json(nlohmann::json& json, const UserConfiguration::HardwareResolve& value);
void from_json(const nlohmann::json& json, UserConfiguration::HardwareResolve& value);

} // namespace Vesmer
