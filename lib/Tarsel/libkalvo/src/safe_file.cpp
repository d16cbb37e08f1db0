#include "kalvo/safe_file.h"

#include <system_error>

namespace kalvo {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Only a regular file counts as present: a folder or a device at the name opens
// on this platform but cannot hold the content.
bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

fs::path safe_write_temp_path(const fs::path& path) { return with_suffix(path, ".temp"); }
fs::path safe_write_backup_path(const fs::path& path) { return with_suffix(path, ".bak"); }

void begin_safe_write(std::ofstream& out, const fs::path& path, std::ios::openmode mode) {
    out.open(safe_write_temp_path(path), mode | std::ios::out | std::ios::trunc);
}

bool finish_safe_write(const fs::path& path) {
    const fs::path temp = safe_write_temp_path(path);
    std::error_code ec;
    // A P whose status cannot be read is treated as absent: no backup is made.
    if (fs::exists(fs::status(path, ec))) {
        if (!fs::copy_file(path, safe_write_backup_path(path), fs::copy_options::overwrite_existing, ec)) return false;
    }
    if (!fs::copy_file(temp, path, fs::copy_options::overwrite_existing, ec)) return false;
    fs::remove(temp, ec);
    return true;
}

void open_for_read_with_fallback(std::ifstream& in, const fs::path& path, std::ios::openmode mode) {
    if (is_regular(path)) {
        in.open(path, mode | std::ios::in);
        if (in.is_open()) return;
        in.clear();
    }
    open_backup_for_read(in, path, mode);
}

void open_backup_for_read(std::ifstream& in, const fs::path& path, std::ios::openmode mode) {
    const fs::path backup = safe_write_backup_path(path);
    if (!is_regular(backup)) {
        in.setstate(std::ios::failbit);
        return;
    }
    in.open(backup, mode | std::ios::in);
}

}  // namespace kalvo
