// Folder texture packs: a small folder tree built from the input (nested folders, files, a chain
// of folders past the depth a pack path may have, links to files and folders inside, links out
// of the pack, link loops) and a database whose paths name the tree's files in many spellings,
// some through the links to folders.
// Names may hold a '\', which reads as '/' in a folder as in an archive.
// The folder pack lists and resolves only files inside it, in their normal form, with at most
// one descriptor open beyond those open before and none left after, whether the system refuses
// links in one call (openat2) or the pack walks each path one component at a time (openat2
// answering ENOSYS, as the input picks). A tree without links is also packed as an archive, which
// must list and resolve exactly as the folder does.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/platform.h"
#include "kit.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace {

namespace fs = std::filesystem;

// A name "q\r" reads as "q/r", in a folder as in an archive.
const char* const Stems[] = {"a", "b", "0123456789abcdef", "GAME#1234ABCD#3#1_all", "Case", "case", ".hidden", "C:x", "d", "q\\r"};
const char* const Extensions[] = {".png", ".dds", ".PNG", "", ".txt"};

std::string nameOf(fuzz::Input& in) {
    const uint8_t pick = in.byte();
    return std::string(Stems[pick % std::size(Stems)]) + Extensions[(pick / std::size(Stems)) % std::size(Extensions)];
}

struct Tree {
    std::vector<std::string> folders = {""};  // relative to the root, "" the root itself
    std::vector<std::string> files;           // regular files, relative
    std::vector<std::string> linkedFolders;   // links to folders inside, relative
    std::vector<Vesmer::ZipEntrySpec> entries;
    uint32_t chains = 0;
    bool links = false;
};

std::string join(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

// Whether anything, a dangling link included, has the path.
bool taken(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

void addFile(const fs::path& root, const std::string& path, const Vesmer::Bytes& content, Tree& tree) {
    if (taken(root / path)) return;
    fuzz::put_file(root / path, content.data(), content.size());
    tree.files.push_back(path);
    tree.entries.push_back({path, content, 0});
}

// One step of the tree's making. Nothing is made through a link: the links only ever stand at
// the end of a path.
void buildStep(fuzz::Input& in, const fs::path& root, const fs::path& outside, Tree& tree) {
    const uint8_t kind = in.byte() % 6;
    const std::string parent = tree.folders[in.byte() % tree.folders.size()];
    std::error_code error;
    switch (kind) {
    case 0: {  // a folder
        const std::string path = join(parent, nameOf(in));
        if (fs::create_directory(root / path, error) && !error) tree.folders.push_back(path);
        break;
    }
    case 1: {  // a file of a few bytes
        const std::string path = join(parent, nameOf(in));
        const uint8_t length = 1 + in.byte() % 8;
        addFile(root, path, Vesmer::Bytes(length, in.byte()), tree);
        break;
    }
    case 2: {  // folders nested past the depth a pack path may have, a file at the bottom
        const uint32_t depth = 1 + in.byte() % (Vesmer::MaxPackPathComponents + 8);
        const std::string name = nameOf(in);
        if (++tree.chains > 2) break;
        std::string path = parent;
        for (uint32_t i = 0; i < depth; i++) {
            path = join(path, "d");
            if (!taken(root / path)) fs::create_directory(root / path, error);
            if (error || fs::symlink_status(root / path, error).type() != fs::file_type::directory) return;
        }
        addFile(root, join(path, name), {uint8_t(depth)}, tree);
        break;
    }
    case 3: {  // a link to something inside, relative or absolute: a file, a folder, an ancestor
        const bool toFolder = (in.byte() & 1) != 0;
        const std::vector<std::string>& pool = toFolder || tree.files.empty() ? tree.folders : tree.files;
        const std::string target = pool[in.byte() % pool.size()];
        const std::string path = join(parent, nameOf(in));
        const fs::path absolute = root / target;
        const fs::path relative = absolute.lexically_relative((root / path).parent_path());
        fs::create_symlink((in.byte() & 1) != 0 ? absolute : relative, root / path, error);
        if (!error && toFolder) tree.linkedFolders.push_back(path);
        tree.links = true;
        break;
    }
    case 4: {  // a link out of the pack, to a file or a folder
        const std::string path = join(parent, nameOf(in));
        fs::create_symlink(outside / ((in.byte() & 1) != 0 ? "secret.png" : "folder"), root / path, error);
        tree.links = true;
        break;
    }
    default: {  // a loop: a link to itself, or two links to each other
        const std::string a = join(parent, nameOf(in)), b = join(parent, nameOf(in));
        if (taken(root / a) || taken(root / b)) break;
        const fs::path nameA = fs::path(a).filename(), nameB = fs::path(b).filename();
        fs::create_symlink(a == b ? nameA : nameB, root / a, error);
        if (a != b) fs::create_symlink(nameA, root / b, error);
        tree.links = true;
        break;
    }
    }
}

// The key of the automatic naming a listed file gets, as the resolution takes it; "" for none.
std::string autoKey(const std::string& path, uint32_t autoPath) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (autoPath == Vesmer::ReplacementAutoPath::Vesmer) return Vesmer::toLowerAscii(name.substr(0, name.find('.')));
    const size_t mark = name.find('#'), underscore = name.rfind('_');
    return mark < underscore && underscore != std::string::npos ? Vesmer::toLowerAscii(name.substr(mark + 1, underscore - mark - 1)) : "";
}

// A database path naming one of the tree's files (or anything) in one of many spellings.
std::string spelling(fuzz::Input& in, const Tree& tree) {
    std::string path;
    const uint8_t how = in.byte();
    if (tree.files.empty()) {
        path = nameOf(in);
    } else if ((how & 0x80) != 0) {
        // A name, now and then in a folder reached through a link, which a look-up meets on its way.
        const uint8_t through = in.byte();
        path = nameOf(in);
        if (!tree.linkedFolders.empty() && (through & 1) != 0) {
            path = tree.linkedFolders[(through >> 1) % tree.linkedFolders.size()] + "/" + path;
        }
    } else {
        path = tree.files[in.byte() % tree.files.size()];
    }
    if ((how & 1) != 0) path = Vesmer::removeKnownExtension(path);
    if ((how & 2) != 0) path = "./" + path;
    if ((how & 4) != 0) {
        const size_t slash = path.find('/');
        if (slash != std::string::npos) path.insert(slash, (in.byte() & 1) != 0 ? "/" : "/.");
    }
    if ((how & 8) != 0) path = "x/../" + path;
    if ((how & 16) != 0) std::replace(path.begin(), path.end(), '/', '\\');
    if ((how & 32) != 0) path += (in.byte() & 1) != 0 ? "/" : "/.";
    if ((how & 64) != 0) path = "../" + path;
    for (uint8_t repeat = in.byte() % 4; repeat > 0; repeat--) path = "./" + path;
    return path;
}

struct Answers {
    std::vector<std::string> listed;
    Vesmer::ResolvedMap resolved;
    std::vector<uint64_t> missing;
};

// Lists and resolves one pack, counting at every listed file the descriptors open above
// `before`; traps on a file outside it or not in its normal form.
Answers answer(const Vesmer::FileSystem& pack, const Vesmer::ReplacementDatabase& database, int before,
               const fs::path& root) {
    Answers answers;
    const Vesmer::FileSystemIterator end = pack.end();
    for (Vesmer::FileSystemIterator it = pack.begin(); !it->equals(*end); it->increment()) {
        const std::string& path = it->current();
        std::string normal;
        if (Vesmer::normalisePackPath(path, normal) != Vesmer::PackPath::File || normal != path) __builtin_trap();
        if (int(Vesmer::openDescriptorCount()) > before + 1) __builtin_trap();
        answers.listed.push_back(path);
    }
    std::sort(answers.listed.begin(), answers.listed.end());
    database.resolvePaths(pack, 0, answers.resolved, false, &answers.missing, nullptr);
    // Hashes whose every entry names its file by path: they resolve to the file's canonical path,
    // whether the listing or a look-up answered (an automatic one keeps the listing's, a link's own).
    std::unordered_map<uint64_t, bool> byPathOnly;
    for (const Vesmer::ReplacementTexture& texture : database.textures) {
        auto [found, added] = byPathOnly.emplace(Vesmer::hashFromText(texture.hashes.vesmer), true);
        found->second = found->second && !texture.path.empty();
    }
    std::error_code error;
    const fs::path canonicalRoot = fs::canonical(root, error);
    for (const auto& [hash, entry] : answers.resolved) {
        const std::string& path = entry.path.str();
        if (!pack.exists(path) || pack.getSize(path) == 0) __builtin_trap();
        if (byPathOnly[hash] && (pack.findFile(path) != path || pack.makeCanonical(path) != path)) {
            __builtin_trap();
        }
        const fs::path where = fs::canonical(root / path, error);
        if (error) continue;  // an archive's name without a file beside it
        const auto [rootEnd, whereEnd] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), where.begin(), where.end());
        (void)whereEnd;
        if (rootEnd != canonicalRoot.end()) __builtin_trap();
    }
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    fuzz::Input in(data, size);
    const fs::path scratch = fuzz::scratch_folder();
    const fs::path root = scratch / "pack", outside = scratch / "outside", archive = scratch / "pack.vsz";
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directory(root, error);
    if (!fs::exists(outside / "secret.png", error)) {
        fs::create_directories(outside / "folder", error);
        const uint8_t secret[] = {1, 2, 3};
        fuzz::put_file(outside / "secret.png", secret, sizeof(secret));
        fuzz::put_file(outside / "folder" / "0123456789abcdef.png", secret, sizeof(secret));
    }

    Tree tree;
    for (uint8_t steps = in.byte() % 24; steps > 0; steps--) buildStep(in, root, outside, tree);
    Vesmer::ReplacementDatabase database;
    database.configuration.autoPath = in.byte() % 3;
    for (uint8_t count = in.byte() % 16; count > 0; count--) {
        Vesmer::ReplacementTexture texture;
        const uint8_t kind = in.byte();
        if ((kind & 3) != 0) texture.path = spelling(in, tree);
        texture.hashes.vesmer = (kind & 4) != 0 ? "0123456789abcdef" : Vesmer::hashToText(count);
        texture.hashes.rice = "1234abcd#3#1";
        database.textures.push_back(texture);
    }
    database.buildHashIndex();

    Answers folder;
    {
        fuzz::QuietStderr quiet;  // opens its sink once, before the count
        const int before = int(Vesmer::openDescriptorCount());
        Vesmer::platformPathSeams().openat2Error = (in.byte() & 1) != 0 ? ENOSYS : 0;
        folder = answer(Vesmer::FileSystemDirectory(root), database, before, root);
        Vesmer::platformPathSeams() = Vesmer::PlatformPathSeams();
        if (int(Vesmer::openDescriptorCount()) != before) __builtin_trap();
    }
    if (tree.links) return 0;

    // The same files as an archive answer alike.
    const Vesmer::Bytes zip = Vesmer::buildZip(tree.entries);
    fuzz::put_file(archive, zip.data(), zip.size());
    std::unique_ptr<Vesmer::FileSystemZip> packed;
    {
        fuzz::QuietStderr quiet;
        packed = Vesmer::FileSystemZip::create(archive, "");
    }
    if (packed == nullptr) __builtin_trap();
    Answers archived;
    {
        fuzz::QuietStderr quiet;
        archived = answer(*packed, database, int(Vesmer::openDescriptorCount()), root);
    }
    if (archived.listed != folder.listed || archived.missing != folder.missing ||
        archived.resolved.size() != folder.resolved.size()) {
        __builtin_trap();
    }
    // Files of one automatic key are taken in listing order, which differs between the two.
    for (const auto& [hash, entry] : folder.resolved) {
        auto found = archived.resolved.find(hash);
        if (found == archived.resolved.end()) __builtin_trap();
        const std::string& other = found->second.path.str();
        if (other != entry.path.str() && (autoKey(other, database.configuration.autoPath) !=
                                              autoKey(entry.path.str(), database.configuration.autoPath) ||
                                          autoKey(other, database.configuration.autoPath).empty())) {
            __builtin_trap();
        }
    }
    return 0;
}
