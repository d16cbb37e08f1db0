// Texture pack databases: any bytes read as a database from their text (as packs are read, without
// the text's tree), tied to the files of a fixed pack and written back. The text must be taken or
// refused as the whole-tree parse and the reader of the parsed tree take or refuse it, with the
// same message and the same entries; a database that reads must resolve only to files the pack
// has, preload only what it resolved, and read back from what it writes as the same entries.
// Read again under low bounds of its lists' counts and of a wildcard's length, the text is refused
// by one of them or read alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kalvo/json_input.h"
#include "textures/file_system.h"
#include "textures/replacement_database.h"

namespace {

// A pack that lists a fixed set of files and answers every path as it is.
class FixedPack final : public Vesmer::FileSystem {
public:
    class Iterator final : public Vesmer::FileSystemIteratorImplementation {
    public:
        Iterator(const std::vector<std::string>* files, size_t index) : m_files(files), m_index(index) {}
        const std::string& current() override { return (*m_files)[m_index]; }
        void increment() override { m_index++; }
        bool equals(const FileSystemIteratorImplementation& other) const override {
            auto* same = dynamic_cast<const Iterator*>(&other);
            return same != nullptr && same->m_index == m_index;
        }

    private:
        const std::vector<std::string>* m_files;
        size_t m_index;
    };

    Vesmer::FileSystemIterator begin() const override { return std::make_shared<Iterator>(&files, 0); }
    Vesmer::FileSystemIterator end() const override { return std::make_shared<Iterator>(&files, files.size()); }
    bool load(const std::string&, uint8_t*, uint64_t) const override { return false; }
    uint64_t getSize(const std::string&) const override { return 0; }
    // Paths outside the pack are never listed, but this pack would answer for them.
    bool exists(const std::string& path) const override {
        return std::find(files.begin(), files.end(), path) != files.end() || path == "../outside.png" ||
            path == "/absolute.png";
    }
    std::string makeCanonical(const std::string& path) const override { return path; }

    std::vector<std::string> files = {
        "0123456789abcdef.png", "textures/0123456789ABCDEF.dds", "textures/hud.dds", "textures/hud.png",
        "ui/button.png", "GAME#1234ABCD#3#1_all.png", "NAME_ABCD#x.png", "readme.txt", ".png", "a/b.c/d",
    };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using nlohmann::json;
    static const FixedPack pack;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Vesmer::ReplacementDatabase database;
    std::string error;
    const bool read = Vesmer::ReplacementDatabase::fromText(text, database, error);

    json document;
    std::string treeError;
    if (!kalvo::parse_json(text, document, treeError)) {
        if (read || error != treeError) {
            __builtin_trap();
        }
        return 0;
    }
    try {
        const Vesmer::ReplacementDatabase fromTree = Vesmer::ReplacementDatabase::fromJson(document);
        if (!read || fromTree.toJson() != database.toJson()) {
            __builtin_trap();
        }
    } catch (const json::exception& fault) {
        if (read || error != fault.what()) {
            __builtin_trap();
        }
    } catch (const std::length_error& fault) {
        // A wildcard past its bound: the tree's reader refuses it with the text reader's line.
        if (read || error != fault.what()) {
            __builtin_trap();
        }
    }
    // Under lower bounds the text is refused by count, or read as under the documented ones: a
    // bound only ever refuses, and a fault of the text is the same fault.
    static const Vesmer::ReplacementDatabaseLimits low = {64, 16, 16, 16, 64};
    Vesmer::ReplacementDatabase bounded;
    std::string boundedError;
    Vesmer::JsonRecordsFault fault = Vesmer::JsonRecordsFault::None;
    if (Vesmer::ReplacementDatabase::fromText(text, bounded, boundedError, low, &fault)) {
        if (!read || fault != Vesmer::JsonRecordsFault::None || bounded.toJson() != database.toJson()) {
            __builtin_trap();
        }
    } else if (fault == Vesmer::JsonRecordsFault::Malformed) {
        if (read || boundedError != error) {
            __builtin_trap();
        }
    } else if (fault == Vesmer::JsonRecordsFault::ValuePastBound) {
        if (boundedError.find(" holds a wildcard of ") == std::string::npos) {
            __builtin_trap();
        }
    } else if (fault != Vesmer::JsonRecordsFault::TooManyRecords || boundedError.empty() ||
               boundedError.find(" elements") != boundedError.size() - 9) {
        __builtin_trap();
    }
    if (!read) {
        return 0;
    }
    Vesmer::ResolvedMap resolved;
    std::vector<uint64_t> missing;
    Vesmer::PackPathSet preload;
    database.resolvePaths(pack, 1, resolved, false, &missing, &preload);
    for (const auto& [hash, entry] : resolved) {
        const bool inside = entry.path.rfind("../", 0) != 0 && entry.path.rfind('/', 0) != 0;
        // Without filters an automatic operation can only stay automatic through the default.
        const bool autoLeft = entry.operation == Vesmer::ReplacementOperation::Auto &&
            database.configuration.defaultOperation != Vesmer::ReplacementOperation::Auto &&
            database.operationFilters.empty();
        if (entry.hash != hash || !pack.exists(entry.path) || !inside || entry.packIndex != 1 || autoLeft) {
            __builtin_trap();
        }
    }
    for (const std::string& path : preload) {
        const bool found = std::any_of(resolved.begin(), resolved.end(),
            [&](const auto& item) { return item.second.path == path; });
        if (!found) {
            __builtin_trap();
        }
    }
    std::string written;
    try {
        written = database.toJson().dump(4);
    } catch (const json::exception&) {
        return 0; // a string that is not UTF-8 cannot be written
    }
    Vesmer::ReplacementDatabase again;
    if (!Vesmer::ReplacementDatabase::fromText(written, again, error) ||
        again.textures.size() != database.textures.size() || again.toJson() != database.toJson()) {
        __builtin_trap();
    }
    return 0;
}
