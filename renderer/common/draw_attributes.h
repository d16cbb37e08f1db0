#pragma once

#include <cstdint>

namespace Vesmer {

// The attributes of a draw that RSP and RDP setters mark as changed; the next
// draw copies exactly the marked ones. Numbers without a name have no setter.
enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPairStart = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRDP = 27,
};

// Every attribute that has a bit: a new renderer state copies them all into its
// first draw.
constexpr uint32_t AllDrawAttributes = 0x0FFFFFFF;

// The set of changed attributes: bit n means attribute n. Bit numbers wrap at 32.
class DrawAttributeChanges {
public:
    DrawAttributeChanges() = default;

    void assign(uint32_t value) { m_bits = value; }
    void clear() { m_bits = 0; }
    void set(uint32_t n) { m_bits |= bit(n); }
    void unset(uint32_t n) { m_bits &= ~bit(n); }
    bool isSet(uint32_t n) const { return (m_bits & bit(n)) != 0; }
    void set(DrawAttribute a) { set(static_cast<uint32_t>(a)); }
    void unset(DrawAttribute a) { unset(static_cast<uint32_t>(a)); }
    bool isSet(DrawAttribute a) const { return isSet(static_cast<uint32_t>(a)); }
    bool any() const { return m_bits != 0; }
    uint32_t value() const { return m_bits; }

private:
    static uint32_t bit(uint32_t n) { return 1u << (n & 31); }

    uint32_t m_bits = 0;
};

// The frame debugger's text for an attribute number; "Unknown" for the rest.
const char* drawAttributeName(uint32_t attribute);

} // namespace Vesmer
