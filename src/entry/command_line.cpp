#include <cstring>

#include "entry/startup.h"

namespace fh {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const bool has_value = i + 1 < argc;
        if (!has_value) continue;
        const char* value = argv[i + 1];
        if (std::strcmp(option, "--rom") == 0) {
            line.rom_path = value;
        } else if (std::strcmp(option, "--data") == 0) {
            line.data_folder = value;
        } else if (std::strcmp(option, "--volume") == 0) {
            line.overrides.push_back(std::string("volume=") + value);
        } else if (std::strcmp(option, "--set") == 0) {
            line.overrides.push_back(value);
        } else {
            continue;
        }
        ++i;
    }
    return line;
}

}  // namespace fh
