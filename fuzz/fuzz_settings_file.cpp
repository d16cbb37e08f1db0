// settings.cfg as the program reads it at start-up and rewrites it from the
// options menu: any bytes, through the safe-file reader, every line applied,
// then every key saved back and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit.h"
#include "kalvo/safe_file.h"
#include "settings/settings.h"

namespace {

const std::vector<std::string> kKeys = {"volume", "fullscreen", "msaa",        "resolution", "aspect",
                                        "framerate", "sticks",  "invert_look", "api",        "unknown"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& folder = fuzz::scratch_folder();
    const std::filesystem::path file = folder / "settings.cfg";
    std::error_code ec;
    std::filesystem::remove(kalvo::safe_write_backup_path(file), ec);
    // The first byte picks whether the input is the file or its backup beside an
    // empty file (what an interrupted write of an older version left).
    const bool as_backup = size > 0 && (data[0] & 1) != 0;
    if (as_backup) {
        fuzz::put_file(file, nullptr, 0);
        fuzz::put_file(kalvo::safe_write_backup_path(file), data + 1, size - 1);
    } else {
        fuzz::put_file(file, data, size);
    }

    fuzz::QuietStderr quiet;
    fh::get_settings() = fh::HostSettings{};
    std::string message;
    fh::load_settings(folder, message);
    const fh::HostSettings loaded = fh::get_settings();
    if (loaded.volume < 0 || loaded.volume > 100) __builtin_trap();

    // Saving every key and loading again gives the same record.
    if (!fh::save_changed_settings(kKeys, message)) return 0;
    fh::get_settings() = fh::HostSettings{};
    fh::load_settings(folder, message);
    if (!(fh::get_settings() == loaded)) __builtin_trap();
    return 0;
}
