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
//   a sink that turns them into records; the list itself is kept as an empty array;
// - a record list may be bounded by count: its element past the bound ends the reading at once
//   (see readJsonRecords), so that what the sink keeps is bounded however short the elements
//   are ("{}" is three bytes of text, its record may be a hundred bytes or more).
// What remains of the document (the pruned tree) holds the values outside the record lists.
//
// Memory while reading is the text, one element's small tree, the pruned tree and what the sink
// keeps: for a sink that keeps every record, the records of at most the bound of each list (a
// vector of records grows by doubling, so it holds up to twice their size, three times while it
// moves them). Time is one pass of the nesting check (kalvo::json_depth_error) over the whole
// text, and one of the JSON library's parser over the text up to where the reading ends, with the
// records built on the way. Measured (bench/pack_bounds_bench.cpp, RelWithDebInfo, pinned to one
// core of the development machine while other builds ran; times vary by a third between runs),
// loads of a texture pack whose database is at the size bound, 64 MiB:
// - the cheapest shape, one flat array of 0 (BM_WideDatabase/64): 1.1 to 1.5 s, a peak of 64 MiB
//   above what the process held: the text and little more;
// - the most one of its lists may hold, 100,000 operation filters of about 660 characters
//   (BM_DatabaseAtBound/1): 1.2 to 1.5 s, a peak of 134 MiB: the text, the entries and their
//   vector's room to grow;
// - "{}" in the bounded list of textures (BM_CountedDatabase/0): refused at its 100,001st element
//   after about 0.4 s, at a peak of 80 MiB (the text and the records before it). Without the
//   bound the same text took 23 to 40 s and 3.4 GiB.
#pragma once

#include <cstddef>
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
// a text of this size takes one to three seconds (see above), and the largest of ours (a pack
// database of 100,000 entries as the tools write it) is under 20 MiB. The size alone does not
// bound what the records cost, since an element of a few bytes may make a record of a hundred:
// the count bounds of the lists do (JsonShape::records).
constexpr uint64_t MaxRecordFileBytes = uint64_t(64) << 20;

// A record list without a bound on its count.
constexpr size_t UnboundedRecords = SIZE_MAX;

// Why a reading failed.
enum class JsonRecordsFault : uint8_t {
    None,
    Malformed,      // the text nests too deep or is not one JSON value (for its readers also: a
                    // value of the wrong type)
    TooManyRecords, // a record list has more elements than its bound
    ValuePastBound, // (for its readers) a record holds a value past a bound of the reader's own,
                    // such as a string longer than the reader takes
};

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
    // An array whose elements are records handed to the sink under `list`. A list bounded by
    // count holds at most `maxCount` elements: its next element ends the reading with a message
    // that gives the list as `name` (the key it is read under) and the bound.
    static std::shared_ptr<const JsonShape> records(std::shared_ptr<const JsonShape> element, int list);
    static std::shared_ptr<const JsonShape> records(std::shared_ptr<const JsonShape> element, int list,
        std::string name, size_t maxCount);

    Kind kind() const { return m_kind; }
    // The shape of the member `key`; null when the reader does not read it.
    const JsonShape *member(std::string_view key) const;
    const JsonShape *element() const { return m_element.get(); }
    // An array's elements read; a record list's bound (UnboundedRecords for none).
    size_t count() const { return m_count; }
    int list() const { return m_list; }
    const std::string &name() const { return m_name; } // a record list's, for its message

    JsonShape(Kind kind, std::vector<std::pair<std::string, std::shared_ptr<const JsonShape>>> members,
        std::shared_ptr<const JsonShape> element, size_t count, int list, std::string name = {});

private:
    Kind m_kind;
    std::vector<std::pair<std::string, std::shared_ptr<const JsonShape>>> m_members; // sorted by key
    std::shared_ptr<const JsonShape> m_element;
    size_t m_count = 0;
    int m_list = 0;
    std::string m_name;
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
// the reason in `error` and its kind in `fault` (when given), when
// - the arrays and objects nest deeper than kalvo::json_max_depth, or the text is not one JSON
//   value (Malformed: the messages of kalvo::parse_json);
// - a record list has more elements than its bound (TooManyRecords: "\"name\" holds more than N
//   elements"). The reading ends at that element, whatever follows it in the text: a syntax error
//   further on is not looked for, and a key given again later does not take the list's place.
// The sink may have received records before the fault was found.
bool readJsonRecords(std::string_view text, const JsonShape &shape, JsonRecordSink &sink, nlohmann::json &tree,
    std::string &error, JsonRecordsFault *fault = nullptr);
// The same for a document already parsed, for the callers that hold a tree: false, with the
// message in `error` (when given), only when a record list has more elements than its bound; the
// lists are met in the tree's order (an object's keys sorted, the last of a key given twice).
bool readJsonRecords(const nlohmann::json &document, const JsonShape &shape, JsonRecordSink &sink,
    nlohmann::json &tree, std::string *error = nullptr);

} // namespace Vesmer
