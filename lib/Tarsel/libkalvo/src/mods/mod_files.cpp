#include "kalvo/mods/mod_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "kalvo/keyed_hash.h"
#include "kalvo/zip_reader.h"

namespace kalvo::mods {

namespace fs = std::filesystem;

namespace {

// A requested name that could leave the mod's root (it is always ours today, but
// the handles do not rely on that).
bool is_relative_inside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos)
        return false;
    for (const fs::path& part : fs::path(name))
        if (part == "..") return false;
    return true;
}

}  // namespace

size_t entry_cap(const std::string& file_name) {
    if (file_name == "mod.json") return kManifestCap;
    if (file_name == "thumb.dds" || file_name == "thumb.png") return kThumbnailCap;
    return kEntryCap;
}

bool is_safe_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::vector<uint8_t> ModFileHandle::load_entry_checked(const std::string& file_name, bool& found, Entry* state) {
    std::vector<uint8_t> bytes;
    Entry entry = is_relative_inside(file_name) ? read_entry(file_name, entry_cap(file_name), bytes) : Entry::absent;
    if (entry != Entry::found) bytes.clear();
    found = entry == Entry::found;
    if (state) *state = entry;
    return bytes;
}

// ---- zip archives -----------------------------------------------------------------------

// A zstd frame of any entry a mod may hold reads: the reader's window limit is what the largest
// entry can need, the same limit under which a texture pack's files are read.
static_assert(kEntryCap <= zip::max_zstd_window);

// An archive read: the file's mapping (none for an image in memory), the
// reader over it, and the first entry of each stored name, keyed per process.
struct ZipModFileHandle::Opened {
    const uint8_t* mapped = nullptr;
    size_t mapped_size = 0;
    std::unique_ptr<zip::Archive> archive;
    KeyedMap<std::string_view, size_t> names;

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        archive.reset();
        if (mapped) ::munmap(const_cast<uint8_t*>(mapped), mapped_size);
    }

    // Reads the archive's directory over `size` bytes at `data`; false with one
    // line naming `where` and the reason when it is refused.
    bool read(const uint8_t* data, size_t size, const std::string& where) {
        std::string why;
        archive = zip::Archive::open(data, size, zip::Limits{}, why);
        if (!archive) {
            std::fprintf(stderr, "[mods] %s: %s; the archive is not read\n", where.c_str(), why.c_str());
            return false;
        }
        const std::vector<zip::Entry>& entries = archive->entries();
        names.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) names.emplace(entries[i].name(), i);
        return true;
    }
};

namespace {

// How a packed mod is named in its lines.
std::string shown_name(const fs::path& path) {
    return path.empty() ? std::string("a packed mod in memory") : path.string();
}

}  // namespace

ZipModFileHandle::ZipModFileHandle(const fs::path& path, ModOpenStatus& status) : m_path(path) {
    // Kept open while the mod is opened (its manifest and content checks read it),
    // then closed: a large mods folder would otherwise hold one open file per mod
    // for the life of the process.
    m_archive = open_file(status);
}

void ZipModFileHandle::close_file() {
    if (!m_path.empty()) m_archive.reset();
}

std::unique_ptr<ZipModFileHandle::Opened> ZipModFileHandle::open_file(ModOpenStatus& status) const {
    // Without waiting, so that a FIFO swapped in at the path is refused below
    // rather than waited on.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        status = ModOpenStatus::file_error;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        ::close(fd);
        status = st.st_size == 0 && S_ISREG(st.st_mode) ? ModOpenStatus::invalid_zip : ModOpenStatus::file_error;
        return nullptr;
    }
    auto opened = std::make_unique<Opened>();
    const size_t size = static_cast<size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        status = ModOpenStatus::file_error;
        return nullptr;
    }
    opened->mapped = static_cast<const uint8_t*>(view);
    opened->mapped_size = size;
    if (!opened->read(opened->mapped, size, shown_name(m_path))) {
        status = ModOpenStatus::invalid_zip;
        return nullptr;
    }
    status = ModOpenStatus::good;
    return opened;
}

// The archive for one access: the one kept for an image in memory, or the file
// opened for this access alone.
class ZipModFileHandle::Access {
public:
    explicit Access(const ZipModFileHandle& handle) : m_archive(handle.m_archive.get()) {
        if (!m_archive && !handle.m_path.empty()) {
            ModOpenStatus status = ModOpenStatus::good;
            m_opened = handle.open_file(status);
            m_archive = m_opened.get();
        }
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    const Opened* archive() const { return m_archive; }

private:
    const Opened* m_archive = nullptr;
    std::unique_ptr<Opened> m_opened;
};

ZipModFileHandle::ZipModFileHandle(const uint8_t* image, size_t size, ModOpenStatus& status) {
    status = ModOpenStatus::invalid_zip;
    if (!image || size == 0) return;
    auto opened = std::make_unique<Opened>();
    if (!opened->read(image, size, shown_name(m_path))) return;
    m_archive = std::move(opened);
    status = ModOpenStatus::good;
}

ZipModFileHandle::~ZipModFileHandle() = default;

bool ZipModFileHandle::has_entry(const std::string& file_name) {
    const Access access(*this);
    return access.archive() && access.archive()->names.count(file_name) != 0;
}

ModFileHandle::Entry ZipModFileHandle::read_entry(const std::string& file_name, size_t cap,
                                                  std::vector<uint8_t>& bytes) {
    const Access access(*this);
    const Opened* const opened = access.archive();
    if (!opened) return m_path.empty() ? Entry::absent : Entry::unreadable;
    const auto found = opened->names.find(file_name);
    if (found == opened->names.end()) return Entry::absent;
    const zip::Entry& entry = opened->archive->entries()[found->second];
    if (entry.size > cap) return Entry::unreadable;
    // Decoded a slice at a time, so a size that the archive overstates costs no
    // more memory than the data that is really there.
    const std::string why = opened->archive->read(entry, bytes);
    if (!why.empty()) {
        std::fprintf(stderr, "[mods] %s: entry \"%s\" is not read: %s\n", shown_name(m_path).c_str(), file_name.c_str(),
                     why.c_str());
        return Entry::unreadable;
    }
    return Entry::found;
}

// ---- thumbnails ----------------------------------------------------------------------------

namespace {

uint32_t big_endian_word(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

uint32_t little_endian_word(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at + 3]} << 24 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

}  // namespace

bool thumbnail_sides(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG file starts with its header chunk: length, "IHDR", width, height (big-endian).
    if (bytes.size() >= 24 && std::equal(kPngSignature, kPngSignature + 8, bytes.begin()) &&
        std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
        width = big_endian_word(bytes, 16);
        height = big_endian_word(bytes, 20);
        return true;
    }
    // A DDS file: "DDS ", the header's size and flags, then height and width (little-endian).
    if (bytes.size() >= 20 && std::equal(bytes.begin(), bytes.begin() + 4, "DDS ")) {
        height = little_endian_word(bytes, 12);
        width = little_endian_word(bytes, 16);
        return true;
    }
    return false;
}

std::vector<uint8_t> load_thumbnail(ModFileHandle& files, const std::string& mod_id) {
    bool found = false;
    ModFileHandle::Entry state = ModFileHandle::Entry::absent;
    std::vector<uint8_t> bytes = files.load_entry_checked("thumb.dds", found, &state);
    if (state == ModFileHandle::Entry::absent) bytes = files.load_entry_checked("thumb.png", found, &state);
    if (state == ModFileHandle::Entry::unreadable) {
        std::fprintf(stderr, "[mods] the thumbnail of %s is refused: unreadable or over %zu bytes\n", mod_id.c_str(),
                     kThumbnailCap);
        return {};
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (thumbnail_sides(bytes, width, height) && (width > kThumbnailSideCap || height > kThumbnailSideCap)) {
        std::fprintf(stderr, "[mods] the thumbnail of %s is refused: %u x %u pixels, at most %u on a side\n",
                     mod_id.c_str(), width, height, kThumbnailSideCap);
        return {};
    }
    return bytes;
}

// ---- loose folders ------------------------------------------------------------------------

LooseModFileHandle::LooseModFileHandle(const fs::path& root, ModOpenStatus& status) : m_root(root) {
    std::error_code ec;
    const fs::file_status st = fs::status(root, ec);
    if (ec) {
        status = ModOpenStatus::file_error;
        return;
    }
    if (!fs::is_directory(st)) {
        status = ModOpenStatus::not_file_or_folder;
        return;
    }
    m_canonical_root = fs::canonical(root, ec);
    status = ec ? ModOpenStatus::file_error : ModOpenStatus::good;
}

fs::path LooseModFileHandle::resolve(const std::string& file_name) const {
    if (m_canonical_root.empty()) return {};
    std::error_code ec;
    const fs::path joined = m_root / fs::path(file_name);
    if (!fs::is_regular_file(joined, ec) || ec) return {};
    // A link inside the mod may not lead out of it.
    fs::path real = fs::canonical(joined, ec);
    if (ec) return {};
    auto [root_end, real_at] = std::mismatch(m_canonical_root.begin(), m_canonical_root.end(), real.begin(), real.end());
    if (root_end != m_canonical_root.end() || real_at == real.end()) return {};
    return real;
}

bool LooseModFileHandle::has_entry(const std::string& file_name) {
    return is_relative_inside(file_name) && !resolve(file_name).empty();
}

ModFileHandle::Entry LooseModFileHandle::read_entry(const std::string& file_name, size_t cap,
                                                    std::vector<uint8_t>& bytes) {
    const fs::path path = resolve(file_name);
    if (path.empty()) return Entry::absent;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Entry::unreadable;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > cap) return Entry::unreadable;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return Entry::unreadable;
    return Entry::found;
}

// ---- opening --------------------------------------------------------------------------------

ModOpenStatus open_mod(ModRegistry& registry, const fs::path& path, std::string& detail,
                       const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required) {
    ModDescriptor descriptor;
    descriptor.mod_path = path;
    detail.clear();
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return ModOpenStatus::mod_does_not_exist;
    const fs::file_status st = fs::status(path, ec);
    if (ec) return ModOpenStatus::file_error;
    ModOpenStatus status = ModOpenStatus::good;
    if (fs::is_regular_file(st))
        descriptor.file_handle = std::make_unique<ZipModFileHandle>(path, status);
    else if (fs::is_directory(st))
        descriptor.file_handle = std::make_unique<LooseModFileHandle>(path, status);
    else
        return ModOpenStatus::not_file_or_folder;
    if (status != ModOpenStatus::good) return status;
    return open_mod_common(registry, descriptor, detail, allowed_content_kinds, manifest_required);
}

ModOpenStatus open_mod_in_memory(ModRegistry& registry, const uint8_t* image, size_t size, std::string& detail,
                                 const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required) {
    ModDescriptor descriptor;
    detail.clear();
    ModOpenStatus status = ModOpenStatus::good;
    descriptor.file_handle = std::make_unique<ZipModFileHandle>(image, size, status);
    if (status != ModOpenStatus::good) return status;
    return open_mod_common(registry, descriptor, detail, allowed_content_kinds, manifest_required);
}

ModOpenStatus open_mod_common(ModRegistry& registry, ModDescriptor& descriptor, std::string& detail,
                              const std::vector<uint64_t>& allowed_content_kinds, bool manifest_required) {
    config::Config config;
    bool found = false;
    ModFileHandle::Entry state = ModFileHandle::Entry::absent;
    const std::vector<uint8_t> manifest = descriptor.file_handle->load_entry_checked("mod.json", found, &state);
    if (state == ModFileHandle::Entry::unreadable) return ModOpenStatus::file_error;
    if (found) {
        const ModOpenStatus status = parse_mod_manifest(descriptor, manifest, detail, config);
        if (status != ModOpenStatus::good) return status;
    } else if (manifest_required) {
        return ModOpenStatus::no_manifest;
    } else {
        ModDescriptor fallback;
        fallback.mod_path = descriptor.mod_path;
        fallback.file_handle = std::move(descriptor.file_handle);
        fallback.mod_id = fallback.mod_path.stem().string();
        fallback.display_name = fallback.mod_id;
        fallback.authors = {"Unknown"};
        fallback.version = ProjectVersion{0, 0, 0, {}};
        fallback.minimum_kalvo_version = ProjectVersion{0, 0, 0, {}};
        fallback.enabled_by_default = true;
        for (const auto& [game, index] : registry.m_registered_games) {
            (void)index;
            fallback.game_ids.push_back(game);
        }
        // Registration order, so the games read as they were registered.
        std::sort(fallback.game_ids.begin(), fallback.game_ids.end(), [&](const auto& a, const auto& b) {
            return registry.m_registered_games.at(a) < registry.m_registered_games.at(b);
        });
        descriptor = std::move(fallback);
        // The id names files of the mod (its configuration, its saves).
        if (!is_safe_file_name(descriptor.mod_id)) {
            detail = "id";
            return ModOpenStatus::incorrect_manifest_field_type;
        }
    }

    if (registry.m_opened_ids.count(descriptor.mod_id)) {
        detail = descriptor.mod_id;
        return ModOpenStatus::duplicate_mod;
    }
    // Kept even when a later step fails, so a refused mod still blocks its id.
    registry.m_opened_ids.insert(descriptor.mod_id);

    for (const std::string& game : descriptor.game_ids) {
        if (registry.game_index(game) < 0) {
            detail = game;
            return ModOpenStatus::wrong_game;
        }
    }

    std::vector<uint64_t> present;
    auto check_kind = [&](uint64_t kind) {
        if (kind < registry.m_content_kinds.size() &&
            descriptor.file_handle->has_entry(registry.m_content_kinds[kind].file_name))
            present.push_back(kind);
    };
    if (allowed_content_kinds.empty()) {
        for (uint64_t kind = 0; kind < registry.m_content_kinds.size(); ++kind) check_kind(kind);
    } else {
        for (uint64_t kind : allowed_content_kinds) check_kind(kind);
    }

    const ProjectVersion& v = descriptor.version;
    config.set_id(descriptor.mod_id);
    config.set_mod_version(format_project_version(v));
    const fs::path config_folder = registry.mod_config_folder();
    if (!config_folder.empty()) {
        config.set_folder(config_folder);
        parse_mod_config_storage(descriptor.mod_id, config);
    }

    // The thumbnail is read when it is shown (ModRegistry::thumbnail_of), not kept for every mod.
    descriptor.file_handle->close_file();
    registry.add_mod_record(std::move(descriptor), std::move(config), std::move(present), {});
    return ModOpenStatus::good;
}

}  // namespace kalvo::mods
