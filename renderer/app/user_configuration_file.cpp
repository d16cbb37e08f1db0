/*
 * Loads and saves the settings file in such a way that a save cut short leaves an earlier copy to
 * read. A save writes a .temp file, syncs it, moves the present file to .bak and then moves the
 * new one into place; a load turns to the backup only when the main file is absent.
 */
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/platform.h"
#include "app/user_configuration.h"

namespace Vesmer {

namespace {

// += adds to the file name itself, where / would add a folder level: config.json becomes
// config.json.bak.
std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

} // namespace

bool loadUserConfigurationFile(const std::filesystem::path& path, UserConfiguration& config) {
    std::filesystem::path source = path;
    std::ifstream stream(source);
    if (!stream.is_open()) {
        // A save that stopped between its two renames leaves only the backup.
        std::error_code error;
        // A file that exists but cannot be opened is not replaced by its backup; config is left
        // untouched then.
        if (std::filesystem::exists(path, error)) {
            return false;
        }
        source = withSuffix(path, ".bak");
        stream.open(source);
        if (!stream.is_open()) {
            return false;
        }
        std::fprintf(stderr, "[vesmer] %s is missing; reading its backup %s\n", path.c_str(), source.c_str());
    }

    const bool read = readUserConfiguration(stream, config);
    config.validate();
    if (!read) {
        std::fprintf(stderr,
                     "[vesmer] %s could not be read; using the default configuration. "
                     "The next save keeps the unreadable file as %s\n",
                     source.c_str(), withSuffix(path, ".bak").c_str());
    }
    return read;
}

bool saveUserConfigurationFile(const std::filesystem::path& path, const UserConfiguration& config) {
    const std::filesystem::path temp = withSuffix(path, ".temp");
    const std::filesystem::path backup = withSuffix(path, ".bak");
    std::error_code error;

    {
        std::ofstream stream(temp, std::ios::out | std::ios::trunc);
        if (!stream.is_open()) {
            return false;
        }
        const bool written = writeUserConfiguration(config, stream);
        stream.close();
        // The sync has to finish before the renames; otherwise a power loss could leave the final
        // name on a file whose contents never reached the disk.
        if (!written || stream.fail() || !syncFileToDisk(temp)) {
            std::filesystem::remove(temp, error);
            return false;
        }
    }

    if (std::filesystem::exists(path, error)) {
        std::filesystem::rename(path, backup, error);
        if (error) {
            std::filesystem::remove(temp, error);
            return false;
        }
    }
    // If this fails after the rename above, the earlier settings remain in the backup, where the
    // next load finds them.
    std::filesystem::rename(temp, path, error);
    return !error;
}

} // namespace Vesmer
