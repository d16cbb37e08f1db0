#include "shader_tool/dxbc.h"

#include <cstring>

namespace Vesmer::Dxbc {

namespace {

// --- MD5's block function ---------------------------------------------------------------------

constexpr uint32_t Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9, 14, 20, 5, 9, 14,
    20, 5, 9, 14, 20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10,
    15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t Sines[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6,
    0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681,
    0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085,
    0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82,
    0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t rotate(uint32_t value, uint32_t count) {
    return (value << count) | (value >> (32 - count));
}

void md5Block(std::array<uint32_t, 4> &state, const uint8_t *block) {
    uint32_t words[16];
    memcpy(words, block, sizeof(words)); // little-endian words, as the host's
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; i++) {
        uint32_t f;
        uint32_t g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        f += a + Sines[i] + words[g];
        a = d;
        d = c;
        c = b;
        b += rotate(f, Shifts[i]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void appendWord(std::vector<uint8_t> &bytes, uint32_t word) {
    const uint8_t le[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    bytes.insert(bytes.end(), le, le + 4);
}

void appendChunk(std::vector<uint8_t> &bytes, const char (&tag)[5], const std::vector<uint8_t> &data) {
    bytes.insert(bytes.end(), tag, tag + 4);
    appendWord(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
}

// Two components plus selection mode, component bits, type and index dimension.
uint32_t operandToken(uint32_t components, uint32_t mode, uint32_t selection, OperandType type, bool indexed) {
    return components | (mode << 2) | (selection << 4) | (static_cast<uint32_t>(type) << 12) |
        ((indexed ? 1u : 0u) << 20);
}

constexpr uint32_t FourComponents = 2;
constexpr uint32_t ModeMask = 0;
constexpr uint32_t ModeSwizzle = 1;
constexpr uint32_t ModeSelect = 2;

} // namespace

std::array<uint32_t, 4> checksum(const uint8_t *container, size_t size) {
    std::array<uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint8_t *data = container + 20;
    const size_t length = size - 20;
    const uint32_t bits = static_cast<uint32_t>(length * 8);
    const uint32_t tailWord = (bits >> 2) | 1;
    const size_t whole = length - length % 64;
    for (size_t offset = 0; offset < whole; offset += 64) {
        md5Block(state, data + offset);
    }
    const size_t left = length - whole;
    uint8_t block[64] = {};
    if (left >= 56) {
        memcpy(block, data + whole, left);
        block[left] = 0x80;
        md5Block(state, block);
        memset(block, 0, sizeof(block));
        memcpy(block, &bits, 4);
        memcpy(block + 60, &tailWord, 4);
    } else {
        memcpy(block, &bits, 4);
        memcpy(block + 4, data + whole, left);
        block[4 + left] = 0x80;
        memcpy(block + 60, &tailWord, 4);
    }
    md5Block(state, block);
    return state;
}

std::vector<uint8_t> computeContainer(const std::vector<uint32_t> &program) {
    // A signature chunk without elements: element count 0, elements would start at byte 8.
    const std::vector<uint8_t> emptySignature = {0, 0, 0, 0, 8, 0, 0, 0};
    std::vector<uint8_t> code;
    for (uint32_t token : program) {
        appendWord(code, token);
    }
    constexpr uint32_t ChunkCount = 3;
    constexpr uint32_t HeaderSize = 32 + 4 * ChunkCount;
    std::vector<uint8_t> chunks;
    uint32_t offsets[ChunkCount];
    offsets[0] = HeaderSize;
    appendChunk(chunks, "ISGN", emptySignature);
    offsets[1] = HeaderSize + static_cast<uint32_t>(chunks.size());
    appendChunk(chunks, "OSGN", emptySignature);
    offsets[2] = HeaderSize + static_cast<uint32_t>(chunks.size());
    appendChunk(chunks, "SHEX", code);

    std::vector<uint8_t> container = {'D', 'X', 'B', 'C'};
    container.resize(20, 0); // the checksum, filled in last
    appendWord(container, 1);
    appendWord(container, HeaderSize + static_cast<uint32_t>(chunks.size()));
    appendWord(container, ChunkCount);
    for (uint32_t offset : offsets) {
        appendWord(container, offset);
    }
    container.insert(container.end(), chunks.begin(), chunks.end());
    const std::array<uint32_t, 4> sum = checksum(container.data(), container.size());
    memcpy(container.data() + 4, sum.data(), 16);
    return container;
}

uint32_t maskOperand(OperandType type, uint32_t mask, bool indexed) {
    return operandToken(FourComponents, ModeMask, mask, type, indexed);
}

uint32_t swizzleOperand(OperandType type, uint32_t swizzle, bool indexed) {
    return operandToken(FourComponents, ModeSwizzle, swizzle, type, indexed);
}

uint32_t selectOperand(OperandType type, uint32_t component, bool indexed) {
    return operandToken(FourComponents, ModeSelect, component, type, indexed);
}

uint32_t resourceOperand(OperandType type) {
    return operandToken(0, 0, 0, type, true);
}

uint32_t scalarImmediate() {
    return operandToken(1, 0, 0, IMMEDIATE32, false);
}

std::vector<uint32_t> program(uint32_t version, std::initializer_list<uint32_t> instructions) {
    std::vector<uint32_t> tokens = {version, static_cast<uint32_t>(instructions.size() + 2)};
    tokens.insert(tokens.end(), instructions.begin(), instructions.end());
    return tokens;
}

} // namespace Vesmer::Dxbc
