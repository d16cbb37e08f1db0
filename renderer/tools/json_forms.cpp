/*
 * Turns vectors, tile descriptors and texture images into JSON values and back. The writers build
 * arrays or objects from the struct fields, and the readers take each field out again by position
 * or by key. Numbers read pass through jsonToUnsigned or jsonToFloat, which settle how booleans,
 * negative, fractional and oversized values become the field's type. A vector array must hold
 * enough elements, while an object may lack keys, which then read as 0.
 */
#include "tools/json_forms.h"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace Vesmer {

using nlohmann::json;

namespace {

// Stops non-objects before any lookup: find on an array, number or null just returns end, so every
// member would quietly read as 0.
const json& requireObject(const json& value) {
    if (!value.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(), &value);
    }
    return value;
}

// An absent key gives 0, but a key holding null or a string still throws from jsonToUnsigned.
uint64_t member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? 0 : jsonToUnsigned(*it);
}

} // namespace

uint64_t jsonToUnsigned(const json& value) {
    switch (value.type()) {
    case json::value_t::number_unsigned:
        return value.get<uint64_t>();
    case json::value_t::number_integer:
        // Negative integers wrap modulo 2^64: -1 becomes 18446744073709551615, which a caller
        // narrowing to uint8_t sees as 255.
        return static_cast<uint64_t>(value.get<int64_t>());
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_float: {
        // Truncating first makes -0.5 into -0.0, which passes the d >= 0.0 test and ends as 0.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d)) {
            return 0;
        }
        if (d >= 0.0) {
            // Casting a double outside the target's range is undefined, so the limit is tested
            // before the cast. 2^64 is used because the largest uint64_t has no exact double.
            return d >= 0x1p64 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(d);
        }
        if (d < -0x1p63) {
            return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
        }
        // Negative values go through int64_t, as a direct cast to unsigned would be undefined:
        // -3.7 becomes -3, then 2^64 - 3.
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    default:
        return value.get<uint64_t>();  // the library's "type must be number" error
    }
}

float jsonToFloat(const json& value) {
    // The library refuses to read a boolean as a double, so it is handled before get is called.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1.0f : 0.0f;
    }
    const double d = value.get<double>();
    // A finite double beyond the float range, such as 1e39, is mapped to infinity by hand because
    // the plain cast is undefined there.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return d > 0.0 ? infinity : -infinity;
    }
    return static_cast<float>(d);
}

json writeVec3Json(const Float3& v) {
    return json::array({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

// at throws when the value is no array or is too short; elements after the third are ignored.
Float3 readVec3Json(const json& value) {
    return {jsonToFloat(value.at(0)), jsonToFloat(value.at(1)), jsonToFloat(value.at(2))};
}

json writeVec4Json(const Float4& v) {
    return json::array(
        {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z), static_cast<double>(v.w)});
}

Float4 readVec4Json(const json& value) {
    return {jsonToFloat(value.at(0)), jsonToFloat(value.at(1)), jsonToFloat(value.at(2)), jsonToFloat(value.at(3))};
}

// The keys must stay the same as in readTileDescriptorJson, where a misspelt one reads as 0
// without an error.
json writeTileDescriptorJson(const TileDescriptor& tile) {
    json object = json::object();
    object["fmt"] = tile.fmt;
    object["siz"] = tile.siz;
    object["line"] = tile.line;
    object["tmem"] = tile.tmem;
    object["palette"] = tile.palette;
    object["cms"] = tile.cms;
    object["cmt"] = tile.cmt;
    object["masks"] = tile.masks;
    object["maskt"] = tile.maskt;
    object["shifts"] = tile.shifts;
    object["shiftt"] = tile.shiftt;
    object["uls"] = tile.uls;
    object["ult"] = tile.ult;
    object["lrs"] = tile.lrs;
    object["lrt"] = tile.lrt;
    return object;
}

TileDescriptor readTileDescriptorJson(const json& value) {
    const json& object = requireObject(value);
    TileDescriptor tile;
    // The casts keep the low bits and do not clamp: 300 in an 8-bit field becomes 44.
    tile.fmt = static_cast<uint8_t>(member(object, "fmt"));
    tile.siz = static_cast<uint8_t>(member(object, "siz"));
    tile.line = static_cast<uint16_t>(member(object, "line"));
    tile.tmem = static_cast<uint16_t>(member(object, "tmem"));
    tile.palette = static_cast<uint8_t>(member(object, "palette"));
    tile.cms = static_cast<uint8_t>(member(object, "cms"));
    tile.cmt = static_cast<uint8_t>(member(object, "cmt"));
    tile.masks = static_cast<uint8_t>(member(object, "masks"));
    tile.maskt = static_cast<uint8_t>(member(object, "maskt"));
    tile.shifts = static_cast<uint8_t>(member(object, "shifts"));
    tile.shiftt = static_cast<uint8_t>(member(object, "shiftt"));
    tile.uls = static_cast<uint16_t>(member(object, "uls"));
    tile.ult = static_cast<uint16_t>(member(object, "ult"));
    tile.lrs = static_cast<uint16_t>(member(object, "lrs"));
    tile.lrt = static_cast<uint16_t>(member(object, "lrt"));
    return tile;
}

json writeTextureImageJson(const RDPImage& image) {
    json object = json::object();
    object["address"] = image.address;
    object["fmt"] = image.fmt;
    object["siz"] = image.siz;
    object["width"] = image.width;
    return object;
}

RDPImage readTextureImageJson(const json& value) {
    const json& object = requireObject(value);
    RDPImage image;
    image.address = static_cast<uint32_t>(member(object, "address"));
    image.fmt = static_cast<uint8_t>(member(object, "fmt"));
    image.siz = static_cast<uint8_t>(member(object, "siz"));
    image.width = static_cast<uint16_t>(member(object, "width"));
    return image;
}

} // namespace Vesmer
