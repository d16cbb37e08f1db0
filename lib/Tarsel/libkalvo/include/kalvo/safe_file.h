// Crash-safe writes and backup-aware reads for the files that must survive a
// crash or a full disk mid-write: the save file, the enabled-mod list and the mod
// configurations. For a file P the new content goes to "P.temp"; only when that
// is complete does the old P become "P.bak" and the new content take P's place.
//
// No function here takes a lock: each protected file has exactly one writer.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>

namespace kalvo {

// P with ".temp" / ".bak" appended to the whole name (mods.json -> mods.json.bak).
std::filesystem::path safe_write_temp_path(const std::filesystem::path& path);
std::filesystem::path safe_write_backup_path(const std::filesystem::path& path);

// Opens P's temporary file for writing in `mode` (output is always added and any
// leftover content is replaced). The caller checks the stream, writes the whole
// new content, closes the stream and then calls finish_safe_write.
void begin_safe_write(std::ofstream& out, const std::filesystem::path& path, std::ios::openmode mode);

// Puts the temporary file in place: an existing P is copied to its backup, the
// temporary file is copied over P (P keeps its identity on disk) and deleted.
// False when the backup or the replacement failed; P then still holds its old
// content when the backup step failed, and the backup holds it otherwise.
bool finish_safe_write(const std::filesystem::path& path);

// Opens P for reading, or its backup when P is missing or is no regular file
// that opens. The caller checks the stream: neither opening leaves it not good.
void open_for_read_with_fallback(std::ifstream& in, const std::filesystem::path& path, std::ios::openmode mode);

// Opens P's backup for reading (the JSON readers' second try after a failed parse).
void open_backup_for_read(std::ifstream& in, const std::filesystem::path& path, std::ios::openmode mode);

}  // namespace kalvo
