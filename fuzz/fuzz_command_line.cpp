// The command line and the FH_ environment overrides: the input is split at
// zero bytes; the first two parts are FH_VOLUME and FH_STICKS (an empty part
// leaves the variable unset), the rest the program's arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/startup.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"

namespace {

// putenv with storage of our own: setenv keeps every value it ever set, which
// over millions of runs fills the fuzzer's memory limit.
void set_or_unset(const char* name, const std::string& value, std::vector<char>& storage) {
    if (value.empty()) {
        unsetenv(name);
        return;
    }
    const std::string entry = std::string(name) + "=" + value;
    std::vector<char> next(entry.begin(), entry.end());
    next.push_back('\0');
    putenv(next.data());
    storage.swap(next);  // the environment now points into `storage`; the old entry goes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back().push_back(static_cast<char>(data[i]));
        }
    }
    parts.resize(std::max<size_t>(parts.size(), 2));
    static std::vector<char> volume_entry, sticks_entry;
    set_or_unset("FH_VOLUME", parts[0], volume_entry);
    set_or_unset("FH_STICKS", parts[1], sticks_entry);

    std::vector<const char*> argv{"fernhollow"};
    for (size_t i = 2; i < parts.size(); ++i) argv.push_back(parts[i].c_str());
    fh::CommandLine line = fh::parse_command_line(static_cast<int>(argv.size()), argv.data());
    // A line the program refuses always says why.
    if ((line.action == fh::CommandLineAction::error) == line.error.empty()) __builtin_trap();
    fh::append_environment_overrides(line.overrides);

    fh::get_settings() = fh::HostSettings{};
    std::string message;
    const bool applied = fh::apply_overrides(line.overrides, message);
    if (!applied && message.empty()) __builtin_trap();
    fh::apply_launcher_mode(line.overrides);
    fh::derive_setting_values();
    fh::make_graphics_config(fh::get_settings().fullscreen);
    const fh::HostSettings& s = fh::get_settings();
    if (s.volume < 0 || s.volume > 100) __builtin_trap();
    return 0;
}
