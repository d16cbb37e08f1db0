/*
 * Converts between JSON values and the renderer's numbers, vectors, tile descriptors and texture
 * images. Numeric reads go through jsonToUnsigned or jsonToFloat, which also take booleans and
 * define a result for numbers out of range; float writes go through writeFloatJson, which keeps
 * them finite. An absent member takes its fallback, while a present one of the wrong type throws
 * the library's type error. The tile and image records each have one list of keys that writing and
 * reading share, so the two stay in step.
 */
#include "common/json_forms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace Vesmer {

using nlohmann::json;

namespace {

// Raises the error the library's own value() gives for a non-object. Without this check, find() on
// such a value would just report no match and every field of a record would read as 0.
const json& requireObject(const json& value) {
    if (!value.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(), &value);
    }
    return value;
}

} // namespace

// Negative integers wrap in two's complement, so -1 gives 0xFFFFFFFFFFFFFFFF. Floats lose their
// fraction and saturate at the ends of the range.
uint64_t jsonToUnsigned(const json& value) {
    switch (value.type()) {
    case json::value_t::number_unsigned:
        return value.get<uint64_t>();
    case json::value_t::number_integer:
        return static_cast<uint64_t>(value.get<int64_t>());
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_float: {
        // Truncating first turns -0.5 into -0.0, which passes the d >= 0.0 test below and gives 0.
        const double d = std::trunc(value.get<double>());
        // NaN fails every comparison below and would otherwise reach the last cast, which is
        // undefined for it.
        if (std::isnan(d)) {
            return 0;
        }
        if (d >= 0.0) {
            // The limit is 2^64 itself, the first double that no longer fits; 1e20 therefore gives
            // the maximum.
            return d >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(d);
        }
        // The test is strict because -2^63 still fits int64_t exactly.
        if (d < -0x1p63) {
            return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
        }
        // Casting a negative double straight to unsigned is undefined, so it passes through
        // int64_t: -3.7 becomes -3 and then 0xFFFFFFFFFFFFFFFD.
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    default:
        return value.get<uint64_t>();  // the library's "type must be number" error
    }
}

float jsonToFloat(const json& value) {
    // Handled apart because get<double>() throws on a boolean.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0f : 0.0f;
    }
    const double d = value.get<double>();
    // Narrowing a finite double outside float's range is undefined, so the result is chosen here:
    // 1e39 becomes infinity. Values already infinite or NaN convert as they are.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return d > 0.0 ? infinity : -infinity;
    }
    return static_cast<float>(d);
}

// JSON has no NaN or infinity, and the library would print null for them. NaN becomes 0 and an
// infinity becomes the largest finite float of its sign, so neither survives a round trip.
json writeFloatJson(float value) {
    if (std::isnan(value)) {
        return 0.0;
    }
    constexpr float largest = std::numeric_limits<float>::max();
    return static_cast<double>(std::clamp(value, -largest, largest));
}

float floatMember(const json& object, const char* key, float fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToFloat(*it);
}

uint64_t unsignedMember(const json& object, const char* key, uint64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToUnsigned(*it);
}

Float3 vec3Member(const json& object, const char* key, const Float3& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : readVec3Json(*it);
}

Float4 vec4Member(const json& object, const char* key, const Float4& fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : readVec4Json(*it);
}

// value() applies none of the conversions above: a number under this key throws, and so does an
// object that is not a JSON object.
void JsonMemberReader::operator()(const char* key, bool& value, bool fallback) const {
    value = object.value(key, fallback);
}

void JsonMemberReader::operator()(const char* key, float& value, float fallback) const {
    value = floatMember(object, key, fallback);
}

void JsonMemberReader::operator()(const char* key, uint32_t& value, uint32_t fallback) const {
    // The cast keeps the low 32 bits, so -1 reads as 0xFFFFFFFF and 4294967296 as 0.
    value = static_cast<uint32_t>(unsignedMember(object, key, fallback));
}

void JsonMemberReader::operator()(const char* key, Float3& value, const Float3& fallback) const {
    value = vec3Member(object, key, fallback);
}

void JsonMemberReader::operator()(const char* key, Float4& value, const Float4& fallback) const {
    value = vec4Member(object, key, fallback);
}

// The unnamed last parameter gives the writers the readers' call shape, so one field list can
// drive both. The fallback is ignored and the value is written even when it equals it.
void JsonMemberWriter::operator()(const char* key, bool value, bool) const {
    object[key] = value;
}

void JsonMemberWriter::operator()(const char* key, float value, float) const {
    object[key] = writeFloatJson(value);
}

void JsonMemberWriter::operator()(const char* key, uint32_t value, uint32_t) const {
    object[key] = value;
}

void JsonMemberWriter::operator()(const char* key, const Float3& value, const Float3&) const {
    object[key] = writeVec3Json(value);
}

void JsonMemberWriter::operator()(const char* key, const Float4& value, const Float4&) const {
    object[key] = writeVec4Json(value);
}

// Returns its argument so the check can sit inside an expression; the key appears in the message
// to show which member was wrong.
const json& requireArray(const json& value, const char* key) {
    if (!value.is_array()) {
        throw json::type_error::create(302, std::string("\"") + key + "\" must be an array, but is " +
                                                value.type_name(), &value);
    }
    return value;
}

const json& requireObject(const json& value, const char* key) {
    if (!value.is_object()) {
        throw json::type_error::create(302, std::string("\"") + key + "\" must be an object, but is " +
                                                value.type_name(), &value);
    }
    return value;
}

json writeVec3Json(const Float3& v) {
    return json::array({writeFloatJson(v.x), writeFloatJson(v.y), writeFloatJson(v.z)});
}

// at() throws when there are fewer than three elements; further ones are ignored.
Float3 readVec3Json(const json& value) {
    return {jsonToFloat(value.at(0)), jsonToFloat(value.at(1)), jsonToFloat(value.at(2))};
}

json writeVec4Json(const Float4& v) {
    return json::array({writeFloatJson(v.x), writeFloatJson(v.y), writeFloatJson(v.z), writeFloatJson(v.w)});
}

// A three-element array throws here instead of leaving w at a default.
Float4 readVec4Json(const json& value) {
    return {jsonToFloat(value.at(0)), jsonToFloat(value.at(1)), jsonToFloat(value.at(2)), jsonToFloat(value.at(3))};
}

namespace {

// The JSON keys of each record's fields, shared by its writer and reader.
template <typename Tile, typename Visit>
void visitFields(Tile& tile, Visit visit) {
    // Tile is deduced const when writing and mutable when reading. Renaming a key here changes
    // both directions, so JSON written earlier would then read that field as 0.
    visit("fmt", tile.fmt);
    visit("siz", tile.siz);
    visit("line", tile.line);
    visit("tmem", tile.tmem);
    visit("palette", tile.palette);
    visit("cms", tile.cms);
    visit("cmt", tile.cmt);
    visit("masks", tile.masks);
    visit("maskt", tile.maskt);
    visit("shifts", tile.shifts);
    visit("shiftt", tile.shiftt);
    visit("uls", tile.uls);
    visit("ult", tile.ult);
    visit("lrs", tile.lrs);
    visit("lrt", tile.lrt);
}

template <typename Image, typename Visit>
void visitImageFields(Image& image, Visit visit) {
    visit("address", image.address);
    visit("fmt", image.fmt);
    visit("siz", image.siz);
    visit("width", image.width);
}

struct WriteField {
    json& object;
    template <typename Field>
    void operator()(const char* key, const Field& field) const {
        object[key] = field;
    }
};

// A missing key reads as 0, and the cast keeps only the bits the field's type holds: 256 would
// become 0 in an 8-bit field.
struct ReadField {
    const json& object;
    template <typename Field>
    void operator()(const char* key, Field& field) const {
        field = static_cast<Field>(unsignedMember(object, key, 0));
    }
};

} // namespace

json writeTileDescriptorJson(const TileDescriptor& tile) {
    json object = json::object();
    // The visitor is passed by value but holds a reference, so the fields land in this object.
    visitFields(tile, WriteField{object});
    return object;
}

TileDescriptor readTileDescriptorJson(const json& value) {
    TileDescriptor tile;
    visitFields(tile, ReadField{requireObject(value)});
    return tile;
}

json writeTextureImageJson(const RDPImage& image) {
    json object = json::object();
    visitImageFields(image, WriteField{object});
    return object;
}

RDPImage readTextureImageJson(const json& value) {
    RDPImage image;
    // Checking for an object comes before any field is read; an object with only some of the keys
    // is accepted.
    visitImageFields(image, ReadField{requireObject(value)});
    return image;
}

} // namespace Vesmer
