// Crash-safe writes and backup-aware reads for the files that must survive a
// crash, a kill or a full disk mid-write: settings, saves, the renderer's user
// configuration, the stored ROM copy. For a file P the new content goes to
// "P.temp" and is synced; the previous P, when it is a whole copy, is kept as
// "P.bak" (a hard link, or a rename where links are not supported); then
// "P.temp" is renamed over P, which replaces it in one step, and the folder is
// synced. So the name P always holds a whole copy, old or new, and a P that is
// missing, empty, cut short or broken never replaces a backup (one that is only
// short or broken becomes the backup when there is none yet, so a hand-edited
// file the reader refuses is not lost).
//
// No function here takes a lock: each protected file has exactly one writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <string>
#include <string_view>

namespace kalvo {

// P with ".temp" / ".bak" appended to the whole name (mods.json -> mods.json.bak).
std::filesystem::path safe_write_temp_path(const std::filesystem::path& path);
std::filesystem::path safe_write_backup_path(const std::filesystem::path& path);

// What a whole copy of one kind of file looks like; its reader and its writer
// share one, so a file the reader would refuse is never kept as the backup.
struct FileCheck {
    // At most this many bytes are read; the rest of a longer file is ignored.
    size_t max_bytes = size_t{16} << 20;
    // Whether the content read is whole as its writer leaves it (its length, its
    // parse). Unset: any non-empty content is whole.
    std::function<bool(std::string_view content)> is_whole;

    bool whole(std::string_view content) const { return is_whole ? is_whole(content) : !content.empty(); }
};

// ---- writing ------------------------------------------------------------------------

// Replaces P's content with `content` through the protocol above. False when the
// new content could not be put in place; P then still holds what it held before.
bool write_file_safely(const std::filesystem::path& path, std::string_view content, const FileCheck& check = {});

// The stream form of the same write: opens P's temporary file for writing in
// `mode` (output is always added and any leftover content is replaced). The
// caller checks the stream, writes the whole new content, closes the stream and
// then calls finish_safe_write, which syncs the temporary file and puts it in
// place as write_file_safely does (false: P holds what it held before).
void begin_safe_write(std::ofstream& out, const std::filesystem::path& path, std::ios::openmode mode);
bool finish_safe_write(const std::filesystem::path& path, const FileCheck& check = {});

// ---- reading ------------------------------------------------------------------------

enum class ReadSource : uint8_t { main, backup, none };

struct SafeRead {
    ReadSource source = ReadSource::none;
    std::string content;           // what was read from `source`
    bool whole = false;            // the content passed the check
    bool main_exists = false;      // something stands under the name P
    bool main_unreadable = false;  // ... but it is no regular file, or opening or reading it failed
};

// Reads P when it is a whole copy, else its backup when that is; failing both, a
// readable P as it is (a save shorter than its buffer still fills its length),
// else a readable backup. Only regular files are read: a folder, a FIFO or a
// device under either name counts as unreadable, and nothing blocks.
SafeRead read_file_with_fallback(const std::filesystem::path& path, const FileCheck& check = {});

// Stream forms: opens P for reading, or its backup when P is missing, empty or no
// regular file that opens. The caller checks the stream: neither opening leaves
// it not good.
void open_for_read_with_fallback(std::ifstream& in, const std::filesystem::path& path, std::ios::openmode mode);
// Opens P's backup for reading (the JSON readers' second try after a failed parse).
void open_backup_for_read(std::ifstream& in, const std::filesystem::path& path, std::ios::openmode mode);

// ---- test seam ------------------------------------------------------------------------

// Every file operation of the functions above, in the order a write takes them.
enum class FileStep : uint8_t {
    open_for_read,   // a file about to be read (also P, before a write decides on the backup)
    read,            // one read call
    create_temp,     // P.temp opened for writing
    write_temp,      // one write call into P.temp
    sync_temp,       // P.temp flushed to the disk
    close_temp,
    remove_backup,   // the old P.bak unlinked before the new one is linked
    link_backup,     // P hard-linked as P.bak
    move_to_backup,  // P renamed to P.bak where links are not supported
    replace,         // P.temp renamed over P
    sync_folder,     // P's folder flushed to the disk
    remove_temp,     // a failed write's P.temp removed
};
const char* file_step_name(FileStep step);

// When set, called before each operation with the file it acts on; a non-zero
// result is that operation's errno and it is not done (a write first writes
// half its bytes, as a disk that fills up does). The tests' fault-injection kit
// sets it; the program never does.
using FileFaultHook = int (*)(FileStep step, const std::filesystem::path& path);
void set_file_fault_hook(FileFaultHook hook);

}  // namespace kalvo
