/*
 * Gives the fuzz targets a folder to work in, files written there, an input cut in two and a
 * silenced stderr. The first scratch_folder call makes the folder and keeps its path in g_folder,
 * which later calls return and remove_folder deletes at exit. put_file creates no parent folders,
 * so callers make them first.
 */
#include "kit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

namespace {

std::filesystem::path g_folder;

void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

const std::filesystem::path& scratch_folder() {
    if (g_folder.empty()) {
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "fh-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        g_folder = pattern;
        std::atexit(remove_folder);
    }
    return g_folder;
}

}  // namespace fuzz

namespace fuzz {

void put_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool split_mod_input(const uint8_t* data, size_t size, std::span<const uint8_t>& symbols,
                     std::span<const uint8_t>& image) {
    if (size < 2) return false;
    // A count past the input is cut to what is left: bytes 0x10 0x01 ask for 272, but a 100-byte
    // input gives 98 symbol bytes and an empty image.
    const size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8);
    symbols = std::span<const uint8_t>(data + 2, split);
    image = std::span<const uint8_t>(data + 2 + split, size - 2 - split);
    return true;
}

// The null stream is opened once and shared by later instances; if that fails, stderr stays as it
// was.
QuietStderr::QuietStderr() : m_saved(stderr) {
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    if (nowhere != nullptr) stderr = nowhere;
}

QuietStderr::~QuietStderr() { stderr = m_saved; }

}  // namespace fuzz
