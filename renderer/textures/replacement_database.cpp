/*
 * Turns a texture pack's JSON into lists of entries and filters, writes them back, and ties the
 * entries to files of the pack. Reading streams each list element into a sink, which holds back
 * type faults until the text has parsed, then checks the remaining document and builds the hash
 * index. Resolution walks the pack once, looks up each entry by its explicit path or by a key
 * taken from file names, and settles automatic operations and shifts through an index of the
 * filters. The index refers to the entries by position, so it must be rebuilt when they are
 * reordered.
 */
#include "textures/replacement_database.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "common/json_records.h"
#include "textures/file_system.h"

namespace Vesmer {

using nlohmann::json;

namespace {

// The position of a word in these three tables is the value of its constant in the header, "stall"
// being 2 as Stall is. codeOf and nameOf rely on this, so a new word goes where its constant's
// number says.
const char *const AutoPathNames[] = {"vesmer", "rice"};
const char *const OperationNames[] = {"preload", "stream", "stall", "auto"};
const char *const ShiftNames[] = {"none", "half", "auto"};

template <size_t N>
const char *nameOf(const char *const (&names)[N], uint32_t code) {
    // A code past the table is written as the first name, so an operation of 7 would come out as
    // "preload" rather than read beyond the array.
    return code < N ? names[code] : names[0];
}

// A string outside the table, or a value that is no string, reads as code 0.
template <size_t N>
uint32_t codeOf(const char *const (&names)[N], const json &object, const char *key, uint32_t fallback) {
    auto found = object.find(key);
    // Only an absent key takes the fallback. A present but unknown word gives 0 instead: "Stall"
    // with a capital does not equal "stall", so it reads as Preload and not as the caller's
    // default.
    if (found == object.end()) {
        return fallback;
    }
    if (!found->is_string()) {
        return 0;
    }
    // get_ref borrows the string without a copy, and would throw for another type, which is why
    // the type is tested first.
    const std::string &text = found->get_ref<const std::string &>();
    for (uint32_t i = 0; i < N; i++) {
        if (text == names[i]) {
            return i;
        }
    }
    return 0;
}

// An unsigned number; a fraction is cut, and a number outside 32 bits is clamped rather than
// converted (which would be undefined for a float).
uint32_t unsignedOf(const json &object, const char *key, uint32_t fallback) {
    auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Written as a negated comparison so that NaN, for which every comparison is false, gives
        // 0 along with the negative numbers.
        if (!(value >= 0.0)) {
            return 0;
        }
        // The bound is tested before the cast: 2.9 becomes 2, while 5000000000.0 becomes
        // 4294967295.
        return value >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : uint32_t(value);
    }
    if (found->is_number_integer()) {
        return uint32_t(found->get<uint64_t>());
    }
    return found->get<uint32_t>(); // raises the library's type error
}

// Keyed reads of something that is no object fail as the library's own keyed reads do.
const json &objectOf(const json &value) {
    if (!value.is_object()) {
        throw json::type_error::create(306, "cannot use value() with " + std::string(value.type_name()), &value);
    }
    return value;
}

// A missing key gives the empty string, and a value of another type raises the library's type
// error, which the sink keeps as the list's fault.
std::string stringOf(const json &object, const char *key) {
    return object.value(key, std::string());
}

// A section that is present must be an array; another type raises the library's type error.
void checkSection(const json &root, const char *key) {
    auto found = root.find(key);
    // The conversion is made only for the exception it throws, so that "textures": null fails with
    // the library's own message. An absent section passes and leaves its list empty.
    if (found != root.end() && !found->is_array()) {
        (void)found->get<std::vector<json>>();
    }
}

std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

namespace {

// The record lists of the file, in the order a reader of the whole tree reads them.
enum DatabaseList { TextureList, OperationFilterList, ShiftFilterList, ExtraFileList, DatabaseListCount };
// Indexed by DatabaseList, as are the sink's arrays of faults and messages, so the order here must
// stay that of the enum.
const char *const ListKeys[DatabaseListCount] = {"textures", "operationFilters", "shiftFilters", "extraFiles"};

// What the reader reads of a database file, each list bounded by `limits`; everything else is
// skipped unread. The shape of the documented bounds is built once.
JsonShapePtr makeDatabaseShape(const ReplacementDatabaseLimits &limits) {
    // The shape decides what the readers below ever get to see: a key that is not named here is
    // skipped, so a new field must be added both to its shape and to its reader.
    const JsonShapePtr leaf = JsonShape::leaf();
    const JsonShapePtr configuration = JsonShape::object({{"configurationVersion", leaf}, {"autoPath", leaf},
        {"defaultOperation", leaf}, {"defaultShift", leaf}, {"hashVersion", leaf}});
    const JsonShapePtr hashes = JsonShape::object({{"vesmer", leaf}, {"vesmerv1", leaf}, {"rice", leaf}});
    const JsonShapePtr texture =
        JsonShape::object({{"path", leaf}, {"hashes", hashes}, {"operation", leaf}, {"shift", leaf}});
    // Each list carries its enum value, which comes back as the `list` argument of the sink's
    // beginList() and record().
    auto list = [](JsonShapePtr element, DatabaseList which, size_t bound) {
        return std::pair(std::string(ListKeys[which]),
            JsonShape::records(std::move(element), which, ListKeys[which], bound));
    };
    return JsonShape::object({
        {"configuration", configuration},
        list(texture, TextureList, limits.textures),
        list(JsonShape::object({{"wildcard", leaf}, {"operation", leaf}}), OperationFilterList,
            limits.operationFilters),
        list(JsonShape::object({{"wildcard", leaf}, {"shift", leaf}}), ShiftFilterList, limits.shiftFilters),
        list(leaf, ExtraFileList, limits.extraFiles),
    });
}

JsonShapePtr databaseShape(const ReplacementDatabaseLimits &limits) {
    // A local static is initialised once even when several threads arrive together. Bounds that
    // differ from the documented ones get a new shape at each call.
    static const JsonShapePtr documented = makeDatabaseShape(ReplacementDatabaseLimits());
    return limits == ReplacementDatabaseLimits() ? documented : makeDatabaseShape(limits);
}

ReplacementConfiguration readConfiguration(const json &document) {
    // Copied, not held by reference: value() returns a temporary, and objectOf() hands back a
    // reference into it that would dangle after this statement. The inner check also rejects a
    // document that is no object before it is searched.
    const json configuration = objectOf(objectOf(document).value("configuration", json::object()));
    // An absent section and an empty one differ. Without the section the structure's own defaults
    // hold, a Half shift and hash version 5; with "configuration": {} the fallbacks below apply,
    // giving version 1, no shift and hash version 1.
    if (document.find("configuration") == document.end()) {
        return ReplacementConfiguration();
    }
    ReplacementConfiguration config;
    config.configurationVersion = unsignedOf(configuration, "configurationVersion", 1);
    config.autoPath = codeOf(AutoPathNames, configuration, "autoPath", ReplacementAutoPath::Vesmer);
    config.defaultOperation = codeOf(OperationNames, configuration, "defaultOperation", ReplacementOperation::Stream);
    // Depends on the version read above, so that one must come first: a file of version 2 that
    // names no shift gets None, one of version 3 gets Half.
    config.defaultShift = codeOf(ShiftNames, configuration, "defaultShift",
        config.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None);
    config.hashVersion = unsignedOf(configuration, "hashVersion", 1);
    return config;
}

ReplacementTexture readTexture(const json &element) {
    objectOf(element);
    ReplacementTexture texture;
    texture.path = stringOf(element, "path");
    // A copy for the same reason as in readConfiguration: the value is a temporary.
    const json hashes = objectOf(element.value("hashes", json::object()));
    // "vesmerv1" is consulted only when "vesmer" is absent. A "vesmer" that is present but empty
    // still wins and leaves the entry without a hash.
    if (hashes.find("vesmer") != hashes.end()) {
        texture.hashes.vesmer = stringOf(hashes, "vesmer");
    } else {
        texture.hashes.vesmer = stringOf(hashes, "vesmerv1");
    }
    texture.hashes.rice = stringOf(hashes, "rice");
    texture.operation = codeOf(OperationNames, element, "operation", ReplacementOperation::Auto);
    texture.shift = codeOf(ShiftNames, element, "shift", ReplacementShift::Auto);
    return texture;
}

// A filter's wildcard, with '/' separators, and its word under `key`.
template <size_t N>
std::pair<std::string, uint32_t> readFilter(const json &element, const char *const (&names)[N], const char *key,
    uint32_t fallback) {
    objectOf(element);
    return {slashes(stringOf(element, "wildcard")), codeOf(names, element, key, fallback)};
}

// Receives the entries as the parser completes them. A list's first fault is kept and thrown
// only once the whole text has parsed, in the order a reader of the whole tree meets faults:
// a text that does not parse says so rather than naming a wrong type before the syntax error.
class DatabaseSink final : public JsonRecordSink {
public:
    explicit DatabaseSink(size_t wildcardBytes) : m_wildcardBytes(wildcardBytes) {}

    // Called at the start of a list. Since a key may occur twice, everything kept from its earlier
    // occurrence is dropped, its entries as well as its fault and its message, and the last
    // occurrence alone counts.
    void beginList(int list) override {
        m_faults[list] = nullptr;
        m_pastBound[list].clear();
        switch (list) {
        case TextureList:
            m_database.textures.clear();
            break;
        case OperationFilterList:
            m_database.operationFilters.clear();
            break;
        case ShiftFilterList:
            m_database.shiftFilters.clear();
            break;
        default:
            m_database.extraFiles.clear();
            break;
        }
    }

    // Returning false ends the reading of this list. That happens on a type fault or on a wildcard
    // past the bound, and in both cases the entries already taken stay in the list, so the outcome
    // must be checked before the database is used.
    bool record(int list, const json &element) override {
        try {
            switch (list) {
            case TextureList:
                m_database.textures.push_back(readTexture(element));
                break;
            case OperationFilterList: {
                auto [wildcard, operation] =
                    readFilter(element, OperationNames, "operation", ReplacementOperation::Stream);
                // Tested before the entry is stored, so an overlong wildcard never enters the
                // list.
                if (!takesWildcard(list, wildcard)) {
                    return false;
                }
                m_database.operationFilters.push_back({std::move(wildcard), operation});
                break;
            }
            case ShiftFilterList: {
                auto [wildcard, shift] = readFilter(element, ShiftNames, "shift", ReplacementShift::Half);
                if (!takesWildcard(list, wildcard)) {
                    return false;
                }
                m_database.shiftFilters.push_back({std::move(wildcard), shift});
                break;
            }
            default:
                m_database.extraFiles.push_back(element.get<std::string>());
                break;
            }
        } catch (const json::exception &) {
            // The exception is stored with its type and message for finish() to rethrow. As the
            // list stops here, it is also the list's first. Exceptions from outside the JSON
            // library, such as a failed allocation, are not caught and leave at once.
            m_faults[list] = std::current_exception();
            return false;
        }
        return true;
    }

    // The first filter's wildcard found longer than the bound in the lists as they stand (a key
    // given again starts its list again), said as a line; empty when none.
    std::string pastBound() const {
        for (const std::string &line : m_pastBound) {
            if (!line.empty()) {
                return line;
            }
        }
        return {};
    }

    // The database, given what remains of the document once the lists are taken out: the
    // configuration first, then each list's type and its first fault, in the order of the lists.
    ReplacementDatabase finish(const json &document) {
        m_database.configuration = readConfiguration(document);
        for (int list = 0; list < DatabaseListCount; list++) {
            checkSection(document, ListKeys[list]);
            // Checked list by list and not in the order of the text, so when both "textures" and
            // "shiftFilters" hold a fault, the one in "textures" is reported.
            if (m_faults[list] != nullptr) {
                std::rethrow_exception(m_faults[list]);
            }
        }
        // Needs the complete texture list, as the index stores positions in it.
        m_database.buildHashIndex();
        // The version read only chose the default shift; the record is now of the current layout.
        m_database.configuration.configurationVersion = CurrentConfigurationVersion;
        return std::move(m_database);
    }

private:
    // What matching a filter costs grows with its wildcard's length; real ones are a path or two
    // long. A longer one ends its list's reading and refuses the database.
    bool takesWildcard(int list, const std::string &wildcard) {
        // A wildcard exactly as long as the bound is accepted: with 4096, one of 4096 bytes passes
        // and one of 4097 does not.
        if (wildcard.size() <= m_wildcardBytes) {
            return true;
        }
        m_pastBound[list] = "\"" + std::string(ListKeys[list]) + "\" holds a wildcard of " +
            std::to_string(wildcard.size()) + " bytes, more than " + std::to_string(m_wildcardBytes);
        return false;
    }

    ReplacementDatabase m_database;
    // Null where a list has met no fault.
    std::exception_ptr m_faults[DatabaseListCount];
    size_t m_wildcardBytes;
    std::string m_pastBound[DatabaseListCount];
};

} // namespace

ReplacementDatabase ReplacementDatabase::fromJson(const json &document, const ReplacementDatabaseLimits &limits) {
    DatabaseSink sink(limits.wildcardBytes);
    json rest;
    std::string error;
    if (!readJsonRecords(document, *databaseShape(limits), sink, rest, &error)) {
        throw std::length_error(error);
    }
    // Must come before finish(): an overlong wildcard cuts its list short without leaving a fault,
    // so finish() would hand out a database that lacks the rest of the filters.
    if (const std::string line = sink.pastBound(); !line.empty()) {
        throw std::length_error(line);
    }
    return sink.finish(rest);
}

bool ReplacementDatabase::fromText(std::string_view text, ReplacementDatabase &database, std::string &error,
    const ReplacementDatabaseLimits &limits, JsonRecordsFault *fault) {
    DatabaseSink sink(limits.wildcardBytes);
    json rest;
    if (!readJsonRecords(text, *databaseShape(limits), sink, rest, error, fault)) {
        return false;
    }
    // The same test as in fromJson, and for the same reason ahead of finish(). A text with both an
    // overlong wildcard and a wrong type is therefore reported as past the bound.
    if (const std::string line = sink.pastBound(); !line.empty()) {
        error = line;
        if (fault != nullptr) {
            *fault = JsonRecordsFault::ValuePastBound;
        }
        return false;
    }
    try {
        // The assignment happens only after finish() has returned, which keeps the caller's
        // database as it was when a kept fault is thrown.
        database = sink.finish(rest);
    } catch (const json::exception &failure) {
        error = failure.what();
        if (fault != nullptr) {
            *fault = JsonRecordsFault::Malformed;
        }
        return false;
    }
    return true;
}

// Writes the current layout whatever version was read: the version is the constant, and a hash
// that came from "vesmerv1" goes out under "vesmer".
json ReplacementDatabase::toJson() const {
    json document = json::object();
    document["configuration"] = {
        {"configurationVersion", CurrentConfigurationVersion},
        {"autoPath", nameOf(AutoPathNames, configuration.autoPath)},
        {"defaultOperation", nameOf(OperationNames, configuration.defaultOperation)},
        {"defaultShift", nameOf(ShiftNames, configuration.defaultShift)},
        {"hashVersion", configuration.hashVersion},
    };
    // Made an array explicitly, so that a database without textures writes [] and not null, which
    // checkSection would refuse on the next load. The filter arrays below are made the same way.
    json textureArray = json::array();
    for (const ReplacementTexture &texture : textures) {
        json element = {
            {"path", texture.path},
            {"hashes", {{"vesmer", texture.hashes.vesmer}, {"rice", texture.hashes.rice}}},
        };
        // Auto is what readTexture assumes for a missing key, so leaving it out loses nothing on a
        // round trip. The shift is treated alike.
        if (texture.operation != ReplacementOperation::Auto) {
            element["operation"] = nameOf(OperationNames, texture.operation);
        }
        if (texture.shift != ReplacementShift::Auto) {
            element["shift"] = nameOf(ShiftNames, texture.shift);
        }
        textureArray.push_back(std::move(element));
    }
    document["textures"] = std::move(textureArray);
    json operationArray = json::array();
    for (const ReplacementOperationFilter &filter : operationFilters) {
        operationArray.push_back({{"wildcard", filter.wildcard}, {"operation", nameOf(OperationNames, filter.operation)}});
    }
    document["operationFilters"] = std::move(operationArray);
    json shiftArray = json::array();
    for (const ReplacementShiftFilter &filter : shiftFilters) {
        shiftArray.push_back({{"wildcard", filter.wildcard}, {"shift", nameOf(ShiftNames, filter.shift)}});
    }
    document["shiftFilters"] = std::move(shiftArray);
    document["extraFiles"] = extraFiles;
    return document;
}

// Entries are matched by the number and not by the text, so "00FF" overwrites an entry stored as
// "ff".
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture &texture) {
    const uint64_t hash = hashFromText(texture.hashes.vesmer);
    auto found = hashIndex.find(hash);
    // `textures` is public and may have been shortened since the index was built. A position past
    // its end counts as unknown, and the appended entry then takes over the hash in the index.
    if (found != hashIndex.end() && found->second < textures.size()) {
        textures[found->second] = texture;
        return found->second;
    }
    const uint32_t index = uint32_t(textures.size());
    textures.push_back(texture);
    hashIndex[hash] = index;
    return index;
}

void ReplacementDatabase::changeReplacementHash(const std::string &oldHashText, const ReplacementTexture &texture) {
    // Parsed before the entry is overwritten, since the caller's text may be a reference to that
    // very entry's hash.
    const uint64_t oldHash = hashFromText(oldHashText);
    auto found = hashIndex.find(oldHash);
    if (found == hashIndex.end() || found->second >= textures.size()) {
        return;
    }
    // The position is copied out of the map because erasing the old hash below invalidates the
    // iterator.
    const uint32_t index = found->second;
    textures[index] = texture;
    const uint64_t newHash = hashFromText(texture.hashes.vesmer);
    // When only the spelling or the other fields changed, the index is already right. Otherwise
    // the entry keeps its place in the list and just its key moves. An old hash that is unknown
    // changes nothing at all.
    if (newHash != oldHash) {
        hashIndex.erase(oldHash);
        hashIndex[newHash] = index;
    }
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto found = hashIndex.find(hash);
    if (found == hashIndex.end() || found->second >= textures.size()) {
        return {};
    }
    return textures[found->second];
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string &hashText) const {
    return getReplacement(hashFromText(hashText));
}

void ReplacementDatabase::buildHashIndex() {
    hashIndex.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        // An empty text would parse as 0 and make the entry answer for hash 0.
        if (!textures[i].hashes.vesmer.empty()) {
            // Of several entries with one hash, the last takes the index, while resolvePaths keeps
            // the first one it can tie to a file.
            hashIndex[hashFromText(textures[i].hashes.vesmer)] = i;
        }
    }
}

// Tests the filters one by one, which suits a single path. The passes over a whole pack use
// FilterPass to get the same answer through an index.
uint32_t ReplacementDatabase::resolveOperation(const std::string &path, uint32_t operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    uint32_t result = configuration.defaultOperation;
    // There is no early exit, because a later filter overrides an earlier one: if filter 0 says
    // Stream and filter 3 says Preload and both match, the result is Preload.
    for (const ReplacementOperationFilter &filter : operationFilters) {
        if (wildcardMatch(path, filter.wildcard)) {
            result = filter.operation;
        }
    }
    return result;
}

uint32_t ReplacementDatabase::resolveShift(const std::string &path, uint32_t shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    uint32_t result = configuration.defaultShift;
    for (const ReplacementShiftFilter &filter : shiftFilters) {
        if (wildcardMatch(path, filter.wildcard)) {
            result = filter.shift;
        }
    }
    return result;
}

namespace {

// The filters' wildcards, in their order, for an index.
template <class Filters> std::vector<const std::string *> wildcardsOf(const Filters &filters) {
    // Pointers into the filters' own strings, so the filter list must neither change nor go away
    // while a FilterPass uses them.
    std::vector<const std::string *> patterns;
    patterns.reserve(filters.size());
    for (const auto &filter : filters) {
        patterns.push_back(&filter.wildcard);
    }
    return patterns;
}

// One list's filters matched against a pass over the pack's entries, within MaxFilterWork: once
// that is spent, the entries still to come keep the default, and finish() says how many did. The
// index is built when the first entry asks, so a pass without automatic entries builds none; its
// build counts against the same work and stops where the work is spent, every entry then keeping
// the default.
class FilterPass {
public:
    template <class Filters>
    FilterPass(const Filters &filters, uint64_t workLimit, const char *what)
        : m_patterns(wildcardsOf(filters)), m_work{workLimit}, m_what(what) {}

    // The position of the last filter matching the path; npos for none or once the work is spent.
    size_t lastMatch(const std::string &path) {
        // Without filters the default applies, and neither an index nor any work is spent on
        // finding that out.
        if (m_patterns.empty()) {
            return std::string::npos;
        }
        if (!m_index) {
            // The build draws on the same m_work as the searches, so what it spends is no longer
            // there for matching paths.
            m_index.emplace(m_patterns, &m_work);
        }
        const size_t match = m_index->lastMatch(path, &m_work);
        // Unfinished is not the same as no match: the caller gets the default in both cases, but
        // only these entries are counted for the line that finish() prints.
        if (match == WildcardIndex::Unfinished) {
            m_unfinished++;
            return std::string::npos;
        }
        return match;
    }

    // Meant for the end of a pass, when the count is complete. It prints nothing when every search
    // was finished.
    void finish() const {
        if (m_unfinished != 0) {
            std::fprintf(stderr,
                "[vesmer] texture pack database: matching the %s filters took more than %llu steps; %zu "
                "textures keep the default %s\n",
                m_what, static_cast<unsigned long long>(m_work.limit), m_unfinished, m_what);
        }
    }

private:
    std::vector<const std::string *> m_patterns;
    std::optional<WildcardIndex> m_index;
    WildcardWork m_work;
    size_t m_unfinished = 0;
    const char *m_what;
};

// The position from the pass is used directly in database.operationFilters, so the pass must have
// been built from that list of the same database. An explicit operation returns before the pass is
// asked and costs no work. indexedShift follows the same rule with the shift filters.
uint32_t indexedOperation(FilterPass &pass, const std::string &path, uint32_t operation,
    const ReplacementDatabase &database) {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    const size_t match = pass.lastMatch(path);
    return match == std::string::npos ? database.configuration.defaultOperation
                                      : database.operationFilters[match].operation;
}

uint32_t indexedShift(FilterPass &pass, const std::string &path, uint32_t shift, const ReplacementDatabase &database) {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    const size_t match = pass.lastMatch(path);
    return match == std::string::npos ? database.configuration.defaultShift : database.shiftFilters[match].shift;
}

} // namespace

PackFileListing listPackFiles(const FileSystem &fileSystem, uint32_t autoPath) {
    PackFileListing listing;
    if (autoPath != ReplacementAutoPath::Vesmer && autoPath != ReplacementAutoPath::Rice) {
        return listing;
    }
    const FileSystemIterator end = fileSystem.end();
    for (FileSystemIterator it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        const std::string &relative = it->current();
        const std::string extension = toLowerAscii(std::filesystem::path(relative).extension().string());
        if (!isReplacementExtension(extension)) {
            continue;
        }
        // The start is the length of the text before the path is appended, so this line must
        // precede the next. Offsets are stored because the text may move as it grows. The file is
        // listed before its key is looked for, so a name without a usable key can still be found
        // by an explicit path.
        listing.files.push_back({listing.text.size(), uint32_t(relative.size()), it->currentIsCanonical()});
        listing.text += relative;
        const size_t separator = relative.find_last_of("\\/");
        const std::string name = separator == std::string::npos ? relative : relative.substr(separator + 1);
        std::string key;
        if (autoPath == ReplacementAutoPath::Vesmer) {
            // The first dot counts, not the last: "00AB.low.dds" gets the key "00ab".
            const size_t dot = name.find('.');
            if (dot == std::string::npos) {
                continue;
            }
            key = toLowerAscii(name.substr(0, dot));
        } else {
            // The key lies between the first '#' and the last '_': "GAME#1A2B#0#2_all.png" gives
            // "1a2b#0#2". A name that lacks either mark, or has them the other way round, gets no
            // key.
            const size_t hashMark = name.find('#');
            const size_t underscore = name.rfind('_');
            if (hashMark == std::string::npos || underscore == std::string::npos || hashMark >= underscore) {
                continue;
            }
            key = toLowerAscii(name.substr(hashMark + 1, underscore - hashMark - 1));
        }
        listing.byAutoKey[std::move(key)] = listing.files.size() - 1;
    }
    return listing;
}

void ReplacementDatabase::resolvePaths(const FileSystem &fileSystem, uint32_t packIndex, ResolvedMap &resolved,
    bool ignorePNG, std::vector<uint64_t> *missing, PackPathSet *preload) const {
    const uint32_t autoPath = configuration.autoPath;
    const PackFileListing walked = listPackFiles(fileSystem, autoPath);
    // An explicit path naming a file the walk reached without a link is answered without asking
    // the pack.
    std::vector<std::string_view> listed;
    for (size_t file = 0; file < walked.files.size(); file++) {
        if (walked.files[file].canonical) {
            listed.push_back(walked.path(file));
        }
    }
    // The binary search below needs this order. It compares bytes exactly, so a path that differs
    // from the listed one, if only in case, goes on to findFile().
    std::sort(listed.begin(), listed.end());

    // Each pass has a work limit of its own, so costly operation filters do not use up what the
    // shift filters may spend.
    FilterPass operationPass(operationFilters, filterWorkLimit, "operation");
    FilterPass shiftPass(shiftFilters, filterWorkLimit, "shift");
    auto record = [&](uint64_t hash, const std::string &path, const ReplacementTexture &texture) {
        // Tested first, so a repeated hash costs no filter matching. The map is the caller's, and
        // hashes it held before this call are kept as well.
        if (resolved.count(hash) != 0) {
            return;
        }
        ResolvedReplacement entry;
        entry.packIndex = packIndex;
        entry.hash = hash;
        entry.path = path;
        // The declared values are kept beside the resolved ones so that resolveOperations and
        // resolveShifts can start again from them when a default changes.
        entry.declaredOperation = texture.operation;
        entry.operation = indexedOperation(operationPass, path, texture.operation, *this);
        entry.declaredShift = texture.shift;
        entry.shift = indexedShift(shiftPass, path, texture.shift, *this);
        resolved.emplace(hash, entry);
        // Asks for the resolved operation, so entries that became Preload through a filter or the
        // default are included.
        if (entry.operation == ReplacementOperation::Preload && preload != nullptr) {
            preload->insert(path);
        }
    };

    // Paths refused by their depth or their length, counted for one line each.
    struct Refused {
        size_t count = 0;
        const ReplacementTexture *first = nullptr;
        void add(const ReplacementTexture &texture) {
            // Remembers the first entry only. The pointer stays good because this method does not
            // alter `textures`.
            first = count++ == 0 ? &texture : first;
        }
        void report(const std::string &why) const {
            if (count != 0) {
                // The hash text comes from the pack and may have any length; the precision of 32
                // keeps it from filling the line.
                std::fprintf(stderr,
                    "[vesmer] texture pack database: %zu paths are %s and name no file (the first for hash "
                    "\"%.32s\")\n",
                    count, why.c_str(), first->hashes.vesmer.c_str());
            }
        }
    };
    Refused tooDeep, tooLong;
    std::string normal;
    for (const ReplacementTexture &texture : textures) {
        const uint64_t hash = hashFromText(texture.hashes.vesmer);
        if (!texture.path.empty()) {
            // Read once without a look at the pack, so that a folder and an archive answer alike
            // and no lookup walks more components than a pack path may have.
            const PackPath kind = normalisePackPath(slashes(texture.path), normal);
            if (kind == PackPath::TooDeep) {
                tooDeep.add(texture);
            } else if (kind == PackPath::TooLong) {
                tooLong.add(texture);
            }
            bool found = false;
            // A path of any other kind is not looked up and counts as missing below, besides being
            // reported when it is too deep or too long.
            if (kind == PackPath::File) {
                const std::string base = removeKnownExtension(normal);
                // The extension an entry names does not decide: for "ui/logo.png" the base is
                // "ui/logo", and "ui/logo.dds" is tried before "ui/logo.png".
                for (const char *extension : {".dds", ".png"}) {
                    const std::string candidate = base + extension;
                    const bool seen = std::binary_search(listed.begin(), listed.end(), std::string_view(candidate));
                    // An empty result means there is no such file. A candidate found in the list
                    // spares the call to the pack.
                    const std::string canonical = seen ? candidate : fileSystem.findFile(candidate);
                    if (canonical.empty()) {
                        continue;
                    }
                    // Set before the PNG test, so an ignored PNG is still a found file and its
                    // hash does not land in `missing`.
                    found = true;
                    if (!(ignorePNG && std::string(extension) == ".png")) {
                        record(hash, slashes(canonical), texture);
                    }
                    break;
                }
            }
            if (!found && missing != nullptr) {
                missing->push_back(hash);
            }
            // An entry with an explicit path never falls back to the automatic convention, even
            // when its file was not found.
            continue;
        }
        // Null for a convention other than the two known ones. Entries without a path are then
        // passed over, while explicit paths are still resolved through findFile(), as the walk
        // listed nothing.
        const std::string *key = autoPath == ReplacementAutoPath::Vesmer ? &texture.hashes.vesmer
            : autoPath == ReplacementAutoPath::Rice                     ? &texture.hashes.rice
                                                                        : nullptr;
        if (key == nullptr) {
            continue;
        }
        auto found = walked.byAutoKey.find(*key);
        if (found != walked.byAutoKey.end()) {
            record(hash, slashes(std::string(walked.path(found->second))), texture);
        }
    }
    operationPass.finish();
    shiftPass.finish();
    tooDeep.report("deeper than " + std::to_string(MaxPackPathComponents) + " components");
    tooLong.report("longer than " + std::to_string(MaxPackPathBytes) + " bytes");
}

// Starts from the declared operation: the resolved one is no longer Auto after the first pass, so
// starting from it would freeze the old default. It goes over the whole map without looking at
// packIndex, and leaves any set of preload paths as it is.
void ReplacementDatabase::resolveOperations(ResolvedMap &resolved) const {
    FilterPass pass(operationFilters, filterWorkLimit, "operation");
    for (auto &[hash, entry] : resolved) {
        entry.operation = indexedOperation(pass, entry.path, entry.declaredOperation, *this);
    }
    pass.finish();
}

void ReplacementDatabase::resolveShifts(ResolvedMap &resolved) const {
    FilterPass pass(shiftFilters, filterWorkLimit, "shift");
    for (auto &[hash, entry] : resolved) {
        entry.shift = indexedShift(pass, entry.path, entry.declaredShift, *this);
    }
    pass.finish();
}

uint64_t hashFromText(const std::string &text) {
    // strtoull stops at the first character that is no hexadecimal digit and accepts a "0x"
    // prefix, so "1f.dds" gives 31.
    return std::strtoull(text.c_str(), nullptr, 16);
}

std::string hashToText(uint64_t hash) {
    // 16 digits and the terminating zero. The padding gives every hash the same width: 255 becomes
    // "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", (unsigned long long)hash);
    return text;
}

std::string hash32ToText(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", hash);
    return text;
}

std::string removeKnownExtension(const std::string &path) {
    // The comparison uses a lower-case copy, but the cut is made in the original: "UI/Logo.PNG"
    // gives "UI/Logo". Both extensions are four characters long, and only the last one goes, so
    // "a.png.dds" becomes "a.png".
    const std::string lower = toLowerAscii(path);
    if (endsWith(lower, ".dds") || endsWith(lower, ".png")) {
        return path.substr(0, path.size() - 4);
    }
    return path;
}

bool isReplacementExtension(const std::string &extension) {
    // Expects the extension with its dot and already in lower case, as listPackFiles passes it.
    return extension == ".dds" || extension == ".png";
}

std::string toLowerAscii(const std::string &text) {
    std::string lower = text;
    for (char &c : lower) {
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool endsWith(const std::string &text, const std::string &suffix) {
    // The length is tested first, because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace Vesmer
