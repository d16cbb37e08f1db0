// Reading the JSON files that hold lists of records (texture-pack databases, preset libraries)
// without building the tree of the whole text. The JSON library's tree costs about 16 bytes for
// every value, so a small archive that inflates to an array of a hundred million zeros would cost
// gigabytes before the reader looked at any of it. Here the text is parsed event by event against
// a shape that names what the reader reads:
// - values under keys the shape does not name are skipped without being kept;
// - a value where the shape expects a single value (a leaf), or a container of the other kind,
//   is kept as an empty container of its own kind, so the reader's type checks and messages
//   are the same as on the whole tree;
// - arrays keep only as many elements as the reader looks at;
// - the elements of a record list are built one at a time, each as a small tree, and handed to
//   a sink that turns them into records; the list itself is kept as an empty array.
// What remains of the document (the pruned tree) holds the values outside the record lists.
//
// Memory while reading is the text, one element's small tree, the pruned tree and what the sink
// keeps; time is one pass of the nesting check (kalvo::json_depth_error) and one of the JSON
// library's parser over the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Vesmer {

// Files read into records are refused above this size, before they are read: reading and parsing
// a text of this size takes a second or two, and the largest of ours (a pack database of 100,000
// entries as the tools write it) is under 20 MiB.
constexpr uint64_t MaxRecordFileBytes = uint64_t(64) << 20;

// What a reader looks at in one JSON value. Shapes are built once and never change.
class JsonShape {
public:
    enum class Kind : uint8_t { Leaf, Object, Array, Records };

    // A single value: a string, number, boolean or null is kept, a container kept empty.
    static std::shared_ptr<const JsonShape> leaf();
    // An object of which the listed keys are read.
    static std::shared_ptr<const JsonShape> object(
        std::vector<std::pair<std::string, std::shared_ptr<const JsonShape>>> members);
    // An array of which the first `count` elements are read.
    static std::shared_ptr<const JsonShape> array(std::shared_ptr<const JsonShape> element, size_t count);
    // An array whose elements are records handed to the sink under `list`.
    static std::shared_ptr<const JsonShape> records(std::shared_ptr<const JsonShape> element, int list);

    Kind kind() const { return m_kind; }
    // The shape of the member `key`; null when the reader does not read it.
    const JsonShape *member(std::string_view key) const;
    const JsonShape *element() const { return m_element.get(); }
    size_t count() const { return m_count; }
    int list() const { return m_list; }

    JsonShape(Kind kind, std::vector<std::pair<std::string, std::shared_ptr<const JsonShape>>> members,
        std::shared_ptr<const JsonShape> element, size_t count, int list);

private:
    Kind m_kind;
    std::vector<std::pair<std::string, std::shared_ptr<const JsonShape>>> m_members; // sorted by key
    std::shared_ptr<const JsonShape> m_element;
    size_t m_count = 0;
    int m_list = 0;
};

using JsonShapePtr = std::shared_ptr<const JsonShape>;
using JsonShapeMembers = std::vector<std::pair<std::string, JsonShapePtr>>;

// Receives the records of a document's record lists, in document order.
class JsonRecordSink {
public:
    virtual ~JsonRecordSink() = default;
    // A record list starts. A key that repeats starts its list again: the last occurrence of a
    // key is the one a reader of the whole tree would see, so the sink drops what it had.
    virtual void beginList(int list) = 0;
    // One element, pruned by the list's element shape. False: the rest of this occurrence of the
    // list is skipped (the sink has met a fault that ends its reading).
    virtual bool record(int list, const nlohmann::json &element) = 0;
};

// Reads `text` against `shape`: the pruned tree into `tree`, the records to `sink`. False, with
// the reason in `error` (the messages of kalvo::parse_json), when the arrays and objects nest
// deeper than kalvo::json_max_depth or the text is not one JSON value; the sink may have received
// records before the fault was found.
bool readJsonRecords(std::string_view text, const JsonShape &shape, JsonRecordSink &sink, nlohmann::json &tree,
    std::string &error);
// The same for a document already parsed, for the callers that hold a tree.
void readJsonRecords(const nlohmann::json &document, const JsonShape &shape, JsonRecordSink &sink,
    nlohmann::json &tree);

} // namespace Vesmer
