/*
 * Loads and saves the configuration file by joining the JSON reader and writer to the safe-file
 * helper. Loading and saving pass the same check, so both judge a file whole by one rule.
 */
#include <cstdio>
#include <sstream>
#include <string>

#include "common/user_configuration.h"
#include "kalvo/safe_file.h"

namespace Vesmer {

namespace {

// A configuration file is whole when the reader accepts it; nothing near this
// size is a configuration.
const kalvo::FileCheck& configurationCheck() {
    static const kalvo::FileCheck check{size_t{1} << 20, isReadableUserConfiguration};
    return check;
}

} // namespace

bool loadUserConfigurationFile(const std::filesystem::path& path, UserConfiguration& config) {
    const kalvo::SafeRead read = kalvo::read_file_with_fallback(path, configurationCheck());
    if (read.source == kalvo::ReadSource::none) {
        return false;
    }
    // The messages name the file whose content was taken, which may be the backup.
    const std::filesystem::path source =
        read.source == kalvo::ReadSource::backup ? kalvo::safe_write_backup_path(path) : path;
    if (read.source == kalvo::ReadSource::backup) {
        std::fprintf(stderr, "[vesmer] %s is missing or unreadable; reading its backup %s\n", path.c_str(),
                     source.c_str());
    }

    std::istringstream stream(read.content);
    // A failed parse leaves the defaults in config, so validating next suits both outcomes.
    const bool parsed = readUserConfiguration(stream, config);
    config.validate();
    if (!parsed) {
        std::fprintf(stderr, "[vesmer] %s could not be read; using the default configuration.\n", source.c_str());
    }
    return parsed;
}

bool saveUserConfigurationFile(const std::filesystem::path& path, const UserConfiguration& config) {
    // The text is built in memory first, so a failed write returns before the helper is given the
    // path.
    std::ostringstream text;
    if (!writeUserConfiguration(config, text)) {
        return false;
    }
    return kalvo::write_file_safely(path, text.str(), configurationCheck());
}

} // namespace Vesmer
