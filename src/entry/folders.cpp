#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "entry/startup.h"

namespace fs = std::filesystem;

namespace fh {

fs::path executable_folder() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return program.parent_path();
}

std::vector<fs::path> rom_search_folders(const fs::path& exe_folder) {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) current.clear();
    const fs::path parent = exe_folder.parent_path();
    std::vector<fs::path> folders;
    for (const fs::path& folder : {current, exe_folder, parent, parent.parent_path()}) {
        if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
}

fs::path find_rom(const fs::path& exe_folder) {
    for (const fs::path& folder : rom_search_folders(exe_folder)) {
        const fs::path candidate = folder / rom_file_name;
        std::error_code status_error;
        // A file, a folder or a link all count; only a failed query means absent.
        const fs::file_status status = fs::symlink_status(candidate, status_error);
        if (!status_error && fs::exists(status)) return candidate;
    }
    return {};
}

bool folder_is_writable(const fs::path& folder) {
    std::string probe = (folder / ".write-check-XXXXXX").string();
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

fs::path choose_data_folder(const fs::path& data_override) {
    if (!data_override.empty()) return data_override;
    const char* launcher = std::getenv("KALVOLAUNCHER_DATA");
    if (launcher != nullptr && launcher[0] != '\0') return launcher;
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "fernhollow";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return fs::path(home) / ".local" / "share" / "fernhollow";
    // No home at all: beside the program, as a portable install keeps it.
    return executable_folder() / "userdata";
}

bool redirect_logs(const fs::path& data_folder) {
    const bool stderr_unusable = fcntl(STDERR_FILENO, F_GETFD) == -1 || fileno(stderr) < 0;
    if (!stderr_unusable && std::getenv("KALVOLAUNCHER") == nullptr) return false;

    std::error_code ec;
    const fs::path logs = data_folder / "logs";
    fs::create_directories(logs, ec);
    const fs::path log = logs / "fernhollow.log";
    fs::rename(log, logs / "fernhollow.prev.log", ec);  // a missing current log is no problem

    // The log is opened before the streams are touched: a log that cannot be
    // opened leaves standard error as it was, and its descriptor never falls
    // free for the next file the program opens (which would then receive every
    // diagnostic line).
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::fflush(stderr);
    std::fflush(stdout);
    if (fd != STDERR_FILENO) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}

}  // namespace fh
