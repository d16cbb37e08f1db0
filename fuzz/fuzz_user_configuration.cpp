// The renderer's user configuration file: any bytes read through the file form
// (with the input also standing as the backup of an empty file), then the
// validated record written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "common/user_configuration.h"
#include "kit.h"
#include "kalvo/safe_file.h"

namespace {

bool same(const Vesmer::UserConfiguration& a, const Vesmer::UserConfiguration& b) {
    std::ostringstream x, y;
    Vesmer::writeUserConfiguration(a, x);
    Vesmer::writeUserConfiguration(b, y);
    return x.str() == y.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzz::scratch_folder() / "vesmer.json";
    std::error_code ec;
    std::filesystem::remove(kalvo::safe_write_backup_path(file), ec);
    if (size > 0 && (data[0] & 1) != 0) {
        fuzz::put_file(file, nullptr, 0);
        fuzz::put_file(kalvo::safe_write_backup_path(file), data + 1, size - 1);
    } else {
        fuzz::put_file(file, data, size);
    }

    Vesmer::UserConfiguration config;
    {
        fuzz::QuietStderr quiet;
        Vesmer::loadUserConfigurationFile(file, config);
    }

    std::stringstream text;
    if (!Vesmer::writeUserConfiguration(config, text)) __builtin_trap();
    Vesmer::UserConfiguration again;
    if (!Vesmer::readUserConfiguration(text, again)) __builtin_trap();
    again.validate();
    if (!same(config, again)) __builtin_trap();
    return 0;
}
