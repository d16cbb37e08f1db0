/*
 * Maps attribute numbers to fixed labels with one switch; the results are string literals, so a
 * caller may keep the pointer and must not free it.
 */
#include "common/draw_attributes.h"

namespace Vesmer {

// The cast is valid for any number because the enum's underlying type is uint32_t. Unnamed numbers
// such as 3, and named ones without a case such as PrimDepth (22), reach the default.
const char* drawAttributeName(uint32_t attribute) {
    switch (static_cast<DrawAttribute>(attribute)) {
    case DrawAttribute::Zero:
        return "Zero";
    case DrawAttribute::UID:
        return "UID";
    case DrawAttribute::Tris:
        return "Tris";
    case DrawAttribute::Scissor:
        return "Scissor";
    case DrawAttribute::Combine:
        return "Combine";
    case DrawAttribute::Texture:
        return "Texture";
    case DrawAttribute::OtherMode:
        return "OtherMode";
    case DrawAttribute::GeometryMode:
        return "GeometryMode";
    case DrawAttribute::PrimColor:
        return "PrimColor";
    case DrawAttribute::EnvColor:
        return "EnvColor";
    case DrawAttribute::FogColor:
        return "FogColor";
    case DrawAttribute::FillColor:
        return "FillColor";
    case DrawAttribute::BlendColor:
        return "BlendColor";
    case DrawAttribute::Lights:
        return "Lights";
    case DrawAttribute::Extended:
        return "Extended";
    default:
        return "Unknown";
    }
}

} // namespace Vesmer
