// Opening one mod: its files (a zip archive on disk or in memory, or a loose
// folder), its manifest "mod.json" with the configuration schema, its id and
// games, its content kinds, stored option values and thumbnail. Mods are outside
// input: every name, size and text in them is checked, and nothing they hold
// decides a path outside the mod's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kalvo/mods/mod_registry.h"

namespace kalvo::mods {

// The largest entry read from a mod, by name: a manifest is small, a thumbnail
// an image; anything larger counts as unreadable instead of exhausting memory.
constexpr size_t kManifestCap = size_t{1} << 20;
constexpr size_t kThumbnailCap = size_t{16} << 20;
constexpr size_t kEntryCap = size_t{512} << 20;
size_t entry_cap(const std::string& file_name);

// Thumbnails are read when shown and dropped after: the registry keeps at most
// this many bytes and this many of them, the most recently shown first.
constexpr size_t kThumbnailCacheCap = size_t{32} << 20;
constexpr size_t kThumbnailCacheCount = 64;
// The largest side a thumbnail's header may state, in pixels.
constexpr uint32_t kThumbnailSideCap = 2048;

// The sides a PNG's or DDS's header states; false for other bytes.
bool thumbnail_sides(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height);
// The mod's "thumb.dds", else its "thumb.png"; empty, with one line, for one
// that cannot be read, is over kThumbnailCap bytes or states a side over
// kThumbnailSideCap.
std::vector<uint8_t> load_thumbnail(ModFileHandle& files, const std::string& mod_id);

// A mod id names its configuration file and its saves folder, and a native
// library name a file beside the mod: neither may be empty, "." or "..", nor
// hold "/", "\\", ":" or a control character.
bool is_safe_file_name(const std::string& name);

// A packed mod, read through the project's zip reader (kalvo/zip_reader.h)
// within its bounds: an archive past them, whose directory cannot be read or
// whose entries share data, is refused with one line giving the reason, and so
// is an entry that fails to read. Names are looked up exactly as stored; of entries of one name the first
// is read.
class ZipModFileHandle : public ModFileHandle {
public:
    // status: 0, 3 (the file cannot be opened) or 4 (not a zip archive). The
    // file stays open until close_file, then is open only while an entry is
    // looked up or read.
    ZipModFileHandle(const std::filesystem::path& path, ModOpenStatus& status);
    // The image is read on every access and must outlive the handle. status: 0 or 4.
    ZipModFileHandle(const uint8_t* image, size_t size, ModOpenStatus& status);
    ~ZipModFileHandle() override;
    bool has_entry(const std::string& file_name) override;
    void close_file() override;

protected:
    Entry read_entry(const std::string& file_name, size_t cap, std::vector<uint8_t>& bytes) override;

private:
    class Access;
    struct Opened;
    // The archive file mapped and read anew; null with status 3 or 4 when it cannot be.
    std::unique_ptr<Opened> open_file(ModOpenStatus& status) const;

    std::filesystem::path m_path;      // empty for an image in memory
    std::unique_ptr<Opened> m_archive;  // kept for an image in memory, and for a file until close_file
};

class LooseModFileHandle : public ModFileHandle {
public:
    // status: 0, 2 (the root is not a folder) or 3 (its status cannot be read).
    LooseModFileHandle(const std::filesystem::path& root, ModOpenStatus& status);
    bool has_entry(const std::string& file_name) override;

protected:
    Entry read_entry(const std::string& file_name, size_t cap, std::vector<uint8_t>& bytes) override;

private:
    // The regular file of that name inside the root, links resolved; empty when
    // there is none or it lies outside the root.
    std::filesystem::path resolve(const std::string& file_name) const;

    std::filesystem::path m_root;
    std::filesystem::path m_canonical_root;
};

// ---- opening ----------------------------------------------------------------------------
// An empty list of allowed content kinds means every registered kind.
ModOpenStatus open_mod(ModRegistry& registry, const std::filesystem::path& path, std::string& detail,
                       const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required);
ModOpenStatus open_mod_in_memory(ModRegistry& registry, const uint8_t* image, size_t size, std::string& detail,
                                 const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required);
// The shared second half: the descriptor holds the path and the file handle.
ModOpenStatus open_mod_common(ModRegistry& registry, ModDescriptor& descriptor, std::string& detail,
                              const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required);

// ---- the manifest -----------------------------------------------------------------------
// Reads "mod.json" into the descriptor and the options of its "config_schema"
// into the configuration; stops at the first problem with its status and detail.
ModOpenStatus parse_mod_manifest(ModDescriptor& descriptor, const std::vector<uint8_t>& manifest,
                                 std::string& detail, config::Config& config);
ModOpenStatus parse_config_option(const nlohmann::json& option, config::Config& config, std::string& detail);
bool parse_dependency_string(const std::string& text, ModDependency& dependency);
// Has the configuration read the values stored for that mod id.
void parse_mod_config_storage(const std::string& mod_id, config::Config& config);

}  // namespace kalvo::mods
