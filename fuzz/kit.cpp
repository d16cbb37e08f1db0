#include "kit.h"

#include <unistd.h>

#include <cstdlib>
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

QuietStderr::QuietStderr() : m_saved(stderr) {
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    if (nowhere != nullptr) stderr = nowhere;
}

QuietStderr::~QuietStderr() { stderr = m_saved; }

}  // namespace fuzz
