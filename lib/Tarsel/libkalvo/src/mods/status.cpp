/*
 * Turns the status codes for opening a mod, loading it and loading its code into texts. Each
 * function uses the numeric value of its enum as an index into its own table, so the order of the
 * texts must match the enum's values. A value outside the table gives a text that contains the
 * number.
 */
#include <array>

#include "kalvo/mods/mod_registry.h"

namespace kalvo::mods {

namespace {

// Indexed by ModOpenStatus: value 5 gives "Mod is missing a mod.json". A new status needs its text
// at the matching index and a larger array size; raising the size without adding a text leaves a
// null pointer, from which no std::string can be built.
constexpr std::array<const char*, 21> kOpenTexts = {
    "Good",
    "Mod does not exist",
    "Mod is not a file or folder",
    "Error reading mod file(s)",
    "Mod is an invalid zip file",
    "Mod is missing a mod.json",
    "Failed to parse mod's mod.json",
    "Mod's mod.json has an invalid schema",
    "Incorrect type for field in mod.json",
    "Missing required field in config schema in mod.json",
    "Incorrect type for field in config schema in mod.json",
    "Invalid default for option in config schema in mod.json",
    "Invalid version string in mod.json",
    "Invalid minimum kalvo version string in mod.json",
    "Invalid dependency string in mod.json",
    "Missing required field in mod.json",
    "Duplicate mod found",
    "Mod is for a different game",
    "Invalid disable option dependency in mod.json",
    "Invalid hidden option dependency in mod.json",
    "Duplicate enum strings found in mod.json (enum strings are case insensitive)",
};

// Indexed by ModLoadStatus. Swapping two texts, such as 3 for a missing dependency and 4 for a
// wrong version, would still compile and report the wrong cause.
constexpr std::array<const char*, 8> kLoadTexts = {
    "Good",
    "Invalid game",
    "Mod requires a newer version of this project",
    "Missing dependency",
    "Wrong dependency version",
    "Failed to load mod code",
    "ROM patch mod conflict",
    "Invalid ROM patch",
};

// Indexed by CodeLoadStatus; 23 is the last value with a text.
constexpr std::array<const char*, 24> kCodeTexts = {
    "Good",
    "Code mod loading internal error",
    "Mod has a symbol file but no binary file",
    "Mod has a binary file but no symbol file",
    "Failed to parse mod symbol file",
    "Dependency is present in mod symbols but not in the manifest",
    "Failed to load offline mod library",
    "Failed to load mod library",
    "Failed to find native export",
    "Failed to kalvoile mod",
    "Reference symbol does not exist",
    "Imported function not found",
    "Event for callback not found",
    "Function to be replaced does not exist",
    "Function hooks are currently unavailable in this project",
    "Function to be hooked does not exist",
    "Function is not hookable",
    "Failed to find replacement function",
    "Attempted to replace a function that's been patched by the base kalvo",
    "Conflicts with other mod",
    "Duplicate exports in mod",
    "Offline rozazuded mod has a function hooked by another mod",
    "Mod DLL does not specify an API version",
    "Mod DLL has an unsupported API version",
};

}  // namespace

std::string mod_open_status_text(ModOpenStatus status) {
    const auto value = static_cast<int32_t>(status);
    // The size is cast to a signed type so that both comparisons are signed. Values such as -1 and
    // 21 fail the test and end up in the fallback text.
    if (value >= 0 && value < static_cast<int32_t>(kOpenTexts.size())) return kOpenTexts[value];
    return "Unknown mod opening error: " + std::to_string(value);
}

std::string mod_load_status_text(ModLoadStatus status) {
    const auto value = static_cast<int32_t>(status);
    if (value >= 0 && value < static_cast<int32_t>(kLoadTexts.size())) return kLoadTexts[value];
    return "Unknown mod loading error " + std::to_string(value);
}

std::string code_load_status_text(CodeLoadStatus status) {
    const auto value = static_cast<int32_t>(status);
    // Callers pass listed values only; anything else still gets a text, not a read
    // past the table.
    if (value >= 0 && value < static_cast<int32_t>(kCodeTexts.size())) return kCodeTexts[value];
    return "Unknown code load error " + std::to_string(value);
}

}  // namespace kalvo::mods
