#include "kalvo/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kalvo {

namespace fs = std::filesystem;

namespace {

std::atomic<FileFaultHook> g_fault_hook{nullptr};

// The errno the test seam asks for at this step, 0 to go on.
int injected(FileStep step, const fs::path& path) {
    FileFaultHook hook = g_fault_hook.load(std::memory_order_acquire);
    return hook ? hook(step, path) : 0;
}

// Runs one operation unless the seam fails it; false with errno set on failure.
template <typename Operation>
bool step(FileStep which, const fs::path& path, Operation operation) {
    if (int error = injected(which, path)) {
        errno = error;
        return false;
    }
    return operation();
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

enum class Candidate : uint8_t { read, missing, unreadable };

// Reads one regular file, at most `max_bytes` of it. O_NONBLOCK keeps a FIFO
// from waiting for a writer; the type is checked on the opened file itself.
Candidate read_candidate(const fs::path& path, size_t max_bytes, std::string& content) {
    content.clear();
    int fd = -1;
    if (!step(FileStep::open_for_read, path, [&] {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            return fd >= 0;
        })) {
        return errno == ENOENT || errno == ENOTDIR ? Candidate::missing : Candidate::unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Candidate::unreadable;
    }
    const size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    content.reserve(expected < max_bytes ? expected : max_bytes);
    char buffer[65536];
    while (content.size() < max_bytes) {
        const size_t want = std::min(sizeof buffer, max_bytes - content.size());
        ssize_t got = 0;
        if (!step(FileStep::read, path, [&] {
                got = ::read(fd, buffer, want);
                return got >= 0;
            })) {
            if (errno == EINTR) continue;
            ::close(fd);
            content.clear();
            return Candidate::unreadable;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return Candidate::read;
}

void remove_temp(const fs::path& temp) {
    step(FileStep::remove_temp, temp, [&] { return ::unlink(temp.c_str()) == 0; });
}

// Writes all of `content`; a failed write (a full disk) leaves what got through.
bool write_all(int fd, const fs::path& temp, std::string_view content) {
    size_t done = 0;
    while (done < content.size()) {
        const size_t left = content.size() - done;
        ssize_t wrote = 0;
        if (int error = injected(FileStep::write_temp, temp)) {
            // What a disk that fills up mid-write does: part of it lands.
            [[maybe_unused]] ssize_t partial = ::write(fd, content.data() + done, left / 2);
            errno = error;
            return false;
        }
        wrote = ::write(fd, content.data() + done, left);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool sync_and_close(int fd, const fs::path& temp) {
    const bool synced = step(FileStep::sync_temp, temp, [&] { return ::fsync(fd) == 0; });
    const bool closed = step(FileStep::close_temp, temp, [&] { return ::close(fd) == 0; });
    if (!closed) ::close(fd);  // the seam refused it: the descriptor is still open
    return synced && closed;
}

// The new P keeps the old one's permissions (a user who made it private keeps it so).
void keep_mode(int fd, const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
}

bool link_unsupported(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK ||
           error == ENOSYS;
}

// Keeps the current P as the backup when it is whole. A P that is missing,
// empty, unreadable, short or broken never replaces a backup; one that is only
// short or broken becomes the backup when there is none, so a hand-edited file
// that fails the check is kept beside the new one.
bool keep_backup(const fs::path& path, const FileCheck& check) {
    std::string current;
    if (read_candidate(path, check.max_bytes, current) != Candidate::read || current.empty()) return true;
    const fs::path backup = safe_write_backup_path(path);
    struct stat st {};
    if (!check.whole(current) && (::lstat(backup.c_str(), &st) == 0 || errno != ENOENT)) return true;
    if (!step(FileStep::remove_backup, backup, [&] { return ::unlink(backup.c_str()) == 0 || errno == ENOENT; }))
        return false;
    if (step(FileStep::link_backup, backup, [&] { return ::link(path.c_str(), backup.c_str()) == 0; })) return true;
    if (!link_unsupported(errno)) return false;
    return step(FileStep::move_to_backup, backup, [&] { return ::rename(path.c_str(), backup.c_str()) == 0; });
}

void sync_folder(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    int fd = -1;
    // Some file systems cannot sync a folder; the rename has happened either way.
    if (!step(FileStep::sync_folder, folder, [&] {
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return fd >= 0;
        }))
        return;
    ::fsync(fd);
    ::close(fd);
}

// The second half of every write: P.temp is complete and synced.
bool put_in_place(const fs::path& path, const FileCheck& check) {
    const fs::path temp = safe_write_temp_path(path);
    if (!keep_backup(path, check) ||
        !step(FileStep::replace, path, [&] { return ::rename(temp.c_str(), path.c_str()) == 0; })) {
        remove_temp(temp);
        return false;
    }
    sync_folder(path);
    return true;
}

}  // namespace

fs::path safe_write_temp_path(const fs::path& path) { return with_suffix(path, ".temp"); }
fs::path safe_write_backup_path(const fs::path& path) { return with_suffix(path, ".bak"); }

const char* file_step_name(FileStep which) {
    switch (which) {
        case FileStep::open_for_read: return "open for read";
        case FileStep::read: return "read";
        case FileStep::create_temp: return "create temp";
        case FileStep::write_temp: return "write temp";
        case FileStep::sync_temp: return "sync temp";
        case FileStep::close_temp: return "close temp";
        case FileStep::remove_backup: return "remove backup";
        case FileStep::link_backup: return "link backup";
        case FileStep::move_to_backup: return "move to backup";
        case FileStep::replace: return "replace";
        case FileStep::sync_folder: return "sync folder";
        case FileStep::remove_temp: return "remove temp";
    }
    return "unknown step";
}

void set_file_fault_hook(FileFaultHook hook) { g_fault_hook.store(hook, std::memory_order_release); }

bool write_file_safely(const fs::path& path, std::string_view content, const FileCheck& check) {
    const fs::path temp = safe_write_temp_path(path);
    int fd = -1;
    if (!step(FileStep::create_temp, temp, [&] {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
            return fd >= 0;
        }))
        return false;
    keep_mode(fd, path);
    if (!write_all(fd, temp, content)) {
        ::close(fd);
        remove_temp(temp);
        return false;
    }
    if (!sync_and_close(fd, temp)) {
        remove_temp(temp);
        return false;
    }
    return put_in_place(path, check);
}

void begin_safe_write(std::ofstream& out, const fs::path& path, std::ios::openmode mode) {
    out.open(safe_write_temp_path(path), mode | std::ios::out | std::ios::trunc);
}

bool finish_safe_write(const fs::path& path, const FileCheck& check) {
    const fs::path temp = safe_write_temp_path(path);
    int fd = -1;
    if (!step(FileStep::create_temp, temp, [&] {
            fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            return fd >= 0;
        }))
        return false;
    keep_mode(fd, path);
    if (!sync_and_close(fd, temp)) {
        remove_temp(temp);
        return false;
    }
    return put_in_place(path, check);
}

SafeRead read_file_with_fallback(const fs::path& path, const FileCheck& check) {
    SafeRead result;
    std::string main_content;
    const Candidate main = read_candidate(path, check.max_bytes, main_content);
    result.main_exists = main != Candidate::missing;
    result.main_unreadable = main == Candidate::unreadable;
    if (main == Candidate::read && check.whole(main_content)) {
        result.source = ReadSource::main;
        result.content = std::move(main_content);
        result.whole = true;
        return result;
    }
    std::string backup_content;
    const Candidate backup = read_candidate(safe_write_backup_path(path), check.max_bytes, backup_content);
    if (backup == Candidate::read && check.whole(backup_content)) {
        result.source = ReadSource::backup;
        result.content = std::move(backup_content);
        result.whole = true;
    } else if (main == Candidate::read) {
        result.source = ReadSource::main;
        result.content = std::move(main_content);
    } else if (backup == Candidate::read) {
        result.source = ReadSource::backup;
        result.content = std::move(backup_content);
    }
    return result;
}

void open_for_read_with_fallback(std::ifstream& in, const fs::path& path, std::ios::openmode mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        in.open(path, mode | std::ios::in);
        if (in.is_open()) return;
        in.clear();
    }
    open_backup_for_read(in, path, mode);
}

void open_backup_for_read(std::ifstream& in, const fs::path& path, std::ios::openmode mode) {
    const fs::path backup = safe_write_backup_path(path);
    struct stat st {};
    if (::stat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        in.setstate(std::ios::failbit);
        return;
    }
    in.open(backup, mode | std::ios::in);
}

}  // namespace kalvo
