#pragma once

#include <cstdint>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/json_records.h"
#include "common/rdp_records.h"
#include "common/transform_math.h"

namespace Vesmer {

// JSON forms of the records that presets and texture dumps store. Readers fail
// with the JSON library's own errors on malformed input (not an array or object,
// an array too short, an element that is not a number); they never end the
// program and never convert with undefined behaviour.

// Float vectors are arrays of three or four numbers, each the f32 widened exactly
// to double (an f32 0.03 is written as 0.029999999329447746). Reading takes the
// first three or four elements and ignores the rest; a boolean reads as 0 or 1.
nlohmann::json writeVec3Json(const Float3& v);
Float3 readVec3Json(const nlohmann::json& value);
nlohmann::json writeVec4Json(const Float4& v);
Float4 readVec4Json(const nlohmann::json& value);

// Objects of unsigned integers under the field names. Reading gives 0 for an
// absent key and cuts every value to its field's width ("fmt" 300 reads 44).
nlohmann::json writeTileDescriptorJson(const TileDescriptor& tile);
TileDescriptor readTileDescriptorJson(const nlohmann::json& value);
nlohmann::json writeTextureImageJson(const RDPImage& image);
RDPImage readTextureImageJson(const nlohmann::json& value);

// One JSON number as 64 bits, keeping the low bits of wider values: negative
// integers wrap, floats truncate toward zero and saturate, NaN is 0, a boolean
// is 0 or 1. Anything else fails with the library's type error.
uint64_t jsonToUnsigned(const nlohmann::json& value);
// One JSON number (or boolean) as f32; magnitudes beyond the f32 range become
// infinities.
float jsonToFloat(const nlohmann::json& value);
// An f32 as the JSON number of its exact double. JSON holds no infinity or NaN
// (the library would write null, which no reader takes back), so those are
// written as the largest finite value of their sign, and NaN as 0.
nlohmann::json writeFloatJson(float value);

// A member of an object, or the fallback when the object lacks the key; a value
// of the wrong type raises the JSON library's error.
float floatMember(const nlohmann::json& object, const char* key, float fallback);
uint64_t unsignedMember(const nlohmann::json& object, const char* key, uint64_t fallback);
Float3 vec3Member(const nlohmann::json& object, const char* key, const Float3& fallback);
Float4 vec4Member(const nlohmann::json& object, const char* key, const Float4& fallback);
// The members of a record by key, for the visitors that list a record's keys
// once for both directions: visit(key, member, value for an absent key).
struct JsonMemberReader {
    const nlohmann::json& object;
    void operator()(const char* key, bool& value, bool fallback) const;
    void operator()(const char* key, float& value, float fallback) const;
    void operator()(const char* key, uint32_t& value, uint32_t fallback) const;
    void operator()(const char* key, Float3& value, const Float3& fallback) const;
    void operator()(const char* key, Float4& value, const Float4& fallback) const;
};
// The same keys as the members of a shape (common/json_records.h): a vector is an array of
// which three or four elements are read, everything else a single value.
struct JsonMemberShape {
    JsonShapeMembers& members;
    template <typename Member, typename Fallback>
    void operator()(const char* key, const Member&, const Fallback&) const {
        if constexpr (std::is_same_v<Member, Float3>) {
            members.emplace_back(key, JsonShape::array(JsonShape::leaf(), 3));
        } else if constexpr (std::is_same_v<Member, Float4>) {
            members.emplace_back(key, JsonShape::array(JsonShape::leaf(), 4));
        } else {
            members.emplace_back(key, JsonShape::leaf());
        }
    }
};
struct JsonMemberWriter {
    nlohmann::json& object;
    void operator()(const char* key, bool value, bool) const;
    void operator()(const char* key, float value, float) const;
    void operator()(const char* key, uint32_t value, uint32_t) const;
    void operator()(const char* key, const Float3& value, const Float3&) const;
    void operator()(const char* key, const Float4& value, const Float4&) const;
};

// The value when it is an array or an object, else the JSON library's type error
// naming the key.
const nlohmann::json& requireArray(const nlohmann::json& value, const char* key);
const nlohmann::json& requireObject(const nlohmann::json& value, const char* key);

} // namespace Vesmer
