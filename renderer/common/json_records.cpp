#include "common/json_records.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kalvo/json_input.h"

namespace Vesmer {

using nlohmann::json;

JsonShape::JsonShape(Kind kind, JsonShapeMembers members, JsonShapePtr element, size_t count, int list,
    std::string name)
    : m_kind(kind), m_members(std::move(members)), m_element(std::move(element)), m_count(count), m_list(list),
      m_name(std::move(name)) {
    std::sort(m_members.begin(), m_members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

JsonShapePtr JsonShape::leaf() {
    static const JsonShapePtr shared = std::make_shared<const JsonShape>(Kind::Leaf, JsonShapeMembers{}, nullptr, 0, 0);
    return shared;
}

JsonShapePtr JsonShape::object(JsonShapeMembers members) {
    return std::make_shared<const JsonShape>(Kind::Object, std::move(members), nullptr, 0, 0);
}

JsonShapePtr JsonShape::array(JsonShapePtr element, size_t count) {
    return std::make_shared<const JsonShape>(Kind::Array, JsonShapeMembers{}, std::move(element), count, 0);
}

JsonShapePtr JsonShape::records(JsonShapePtr element, int list) {
    return records(std::move(element), list, std::string(), UnboundedRecords);
}

JsonShapePtr JsonShape::records(JsonShapePtr element, int list, std::string name, size_t maxCount) {
    return std::make_shared<const JsonShape>(Kind::Records, JsonShapeMembers{}, std::move(element), maxCount, list,
        std::move(name));
}

const JsonShape *JsonShape::member(std::string_view key) const {
    auto found = std::lower_bound(m_members.begin(), m_members.end(), key,
        [](const auto &member, std::string_view wanted) { return member.first < wanted; });
    return found != m_members.end() && found->first == key ? found->second.get() : nullptr;
}

namespace {

// The JSON library's event interface (sax_parse), building the pruned tree. Containers that are
// kept have a frame; everything inside a skipped container only moves the skip depth, so the
// frames never nest deeper than the shape. An event answers false once a record list has passed
// its bound, which ends sax_parse there.
class PruningReader {
public:
    PruningReader(const JsonShape &shape, JsonRecordSink &sink, json &tree) : m_sink(sink), m_next{&shape, &tree} {
        tree = json();
    }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const json::string_t &) { return scalar(value); }
    // The parser's own buffer is taken, and only for a string that is kept.
    bool string(json::string_t &value) { return scalar(std::move(value)); }
    bool binary(json::binary_t &) { return scalar(nullptr); } // JSON text holds none
    bool start_object(std::size_t) { return start(json::value_t::object); }
    bool start_array(std::size_t) { return start(json::value_t::array); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool key(json::string_t &name) {
        if (m_skipDepth == 0) {
            Frame &frame = m_frames.back();
            const JsonShape *member = frame.shape->member(name);
            m_next = member != nullptr ? Slot{member, &(*frame.value)[name]} : Slot{};
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const json::exception &error) {
        m_error = error.what();
        return false;
    }

    bool skipping() const { return m_skipDepth != 0; }
    // A record list passed its bound: the reading is over.
    bool tooMany() const { return m_tooMany; }
    const std::string &error() const { return m_error; }

private:
    // Where the next value goes, and what of it is read; no target: it is skipped.
    struct Slot {
        const JsonShape *shape = nullptr;
        json *target = nullptr;
    };
    struct Frame {
        Frame(const JsonShape *shape, json *value) : shape(shape), value(value) {}

        const JsonShape *shape;
        json *value;      // the container in the tree; null for a record list
        size_t count = 0; // elements begun
        bool skipRest = false;
        std::unique_ptr<json> record; // a record list's element being read
    };

    // The slot of a value that begins now.
    Slot take() {
        if (m_frames.empty() || m_frames.back().shape->kind() == JsonShape::Kind::Object) {
            return std::exchange(m_next, Slot{});
        }
        Frame &frame = m_frames.back();
        const size_t index = frame.count++;
        if (frame.value == nullptr) {
            if (index >= frame.shape->count()) {
                m_tooMany = true;
                m_error = "\"" + frame.shape->name() + "\" holds more than " + std::to_string(frame.shape->count()) +
                    " elements";
                return {};
            }
            if (frame.skipRest) {
                return {};
            }
            frame.record = std::make_unique<json>();
            return {frame.shape->element(), frame.record.get()};
        }
        if (index >= frame.shape->count()) {
            return {};
        }
        frame.value->push_back(json());
        return {frame.shape->element(), &frame.value->back()};
    }

    // A value is complete: an element of a record list goes to the sink.
    void done() {
        if (m_frames.empty()) {
            return;
        }
        Frame &frame = m_frames.back();
        if (frame.value == nullptr && frame.record != nullptr) {
            if (!m_sink.record(frame.shape->list(), *frame.record)) {
                frame.skipRest = true;
            }
            frame.record.reset();
        }
    }

    template <typename Value>
    bool scalar(Value &&value) {
        if (m_skipDepth != 0) {
            return true;
        }
        const Slot slot = take();
        if (m_tooMany) {
            return false;
        }
        if (slot.target != nullptr) {
            *slot.target = json(std::forward<Value>(value));
        }
        done();
        return true;
    }

    bool start(json::value_t type) {
        if (m_skipDepth != 0) {
            m_skipDepth++;
            return true;
        }
        const Slot slot = take();
        if (m_tooMany) {
            return false;
        }
        if (slot.target == nullptr) {
            m_skipDepth = 1;
            return true;
        }
        // A fresh container, also where a repeated key held one: the last occurrence wins whole.
        *slot.target = json(type);
        const JsonShape::Kind kind = slot.shape->kind();
        const bool isArray = type == json::value_t::array;
        if (kind == JsonShape::Kind::Object && !isArray) {
            m_frames.emplace_back(slot.shape, slot.target);
        } else if (kind == JsonShape::Kind::Array && isArray) {
            m_frames.emplace_back(slot.shape, slot.target);
        } else if (kind == JsonShape::Kind::Records && isArray) {
            m_sink.beginList(slot.shape->list());
            m_frames.emplace_back(slot.shape, nullptr);
        } else {
            m_skipDepth = 1; // kept empty: only its kind is read
        }
        return true;
    }

    bool end() {
        if (m_skipDepth != 0) {
            if (--m_skipDepth != 0) {
                return true;
            }
        } else {
            m_frames.pop_back();
        }
        done();
        return true;
    }

    JsonRecordSink &m_sink;
    std::vector<Frame> m_frames;
    size_t m_skipDepth = 0;
    Slot m_next;
    bool m_tooMany = false;
    std::string m_error;
};

// The events of a tree, in its order; what the reader skips is not descended into, and nothing
// is walked once a record list has passed its bound.
void walk(const json &value, PruningReader &reader) {
    switch (value.type()) {
    case json::value_t::object:
        reader.start_object(value.size());
        if (reader.tooMany()) {
            return;
        }
        if (!reader.skipping()) {
            for (const auto &[name, member] : value.items()) {
                std::string key = name;
                reader.key(key);
                walk(member, reader);
                if (reader.tooMany()) {
                    return;
                }
            }
        }
        reader.end_object();
        break;
    case json::value_t::array:
        reader.start_array(value.size());
        if (reader.tooMany()) {
            return;
        }
        if (!reader.skipping()) {
            for (const json &element : value) {
                walk(element, reader);
                if (reader.tooMany()) {
                    return;
                }
            }
        }
        reader.end_array();
        break;
    case json::value_t::string: {
        std::string text = value.get_ref<const std::string &>();
        reader.string(text);
        break;
    }
    case json::value_t::boolean:
        reader.boolean(value.get<bool>());
        break;
    case json::value_t::number_integer:
        reader.number_integer(value.get<json::number_integer_t>());
        break;
    case json::value_t::number_unsigned:
        reader.number_unsigned(value.get<json::number_unsigned_t>());
        break;
    case json::value_t::number_float:
        reader.number_float(value.get<json::number_float_t>(), std::string());
        break;
    default:
        reader.null();
        break;
    }
}

} // namespace

bool readJsonRecords(std::string_view text, const JsonShape &shape, JsonRecordSink &sink, json &tree,
    std::string &error, JsonRecordsFault *fault) {
    if (fault != nullptr) {
        *fault = JsonRecordsFault::None;
    }
    error = kalvo::json_depth_error(text);
    if (!error.empty()) {
        if (fault != nullptr) {
            *fault = JsonRecordsFault::Malformed;
        }
        return false;
    }
    PruningReader reader(shape, sink, tree);
    if (!json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false)) {
        error = reader.error();
        if (fault != nullptr) {
            *fault = reader.tooMany() ? JsonRecordsFault::TooManyRecords : JsonRecordsFault::Malformed;
        }
        return false;
    }
    return true;
}

bool readJsonRecords(const json &document, const JsonShape &shape, JsonRecordSink &sink, json &tree,
    std::string *error) {
    PruningReader reader(shape, sink, tree);
    walk(document, reader);
    if (reader.tooMany()) {
        if (error != nullptr) {
            *error = reader.error();
        }
        return false;
    }
    return true;
}

} // namespace Vesmer
