/*
 * Rebuilds a target image in memory from a source image and a BPS patch. PatchReader walks the
 * patch with one cursor and decodes its variable-length numbers, while apply_bps_patch reads the
 * header, runs the actions that append to the target, and then checks the three CRC32 values in
 * the last 12 bytes. The two copy actions each keep a running offset that carries over from one
 * action to the next. The result is 0 on success, 2 when the source has another size than the
 * patch names, and 1 for other refusals.
 */
#include "kalvo/mods/bps.h"

#include <zlib.h>

#include <cstring>
#include <optional>

namespace kalvo::mods {

namespace {

constexpr size_t footer_size = 12;

uint32_t crc32_of(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes uInt lengths: feed large spans in pieces.
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
        done += piece;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class PatchReader {
public:
    explicit PatchReader(std::span<const uint8_t> patch) : m_patch(patch) {}

    size_t position() const { return m_pos; }
    size_t left() const { return m_patch.size() - m_pos; }

    // The format's variable-length number. More than 10 bytes, or a value that
    // no longer fits 64 bits, is a malformed patch.
    std::optional<uint64_t> number() {
        // Each byte carries seven bits, lowest group first, and a set high bit ends the number.
        // Each continuation also adds the new shift, so no value has two encodings: 0xFF is 127,
        // and 0x00 0x80 is 0 + 128 + 0 = 128.
        uint64_t value = 0;
        uint64_t shift = 1;
        for (int count = 0; count < 10; ++count) {
            if (m_pos >= m_patch.size()) return std::nullopt;
            const uint8_t x = m_patch[m_pos++];
            const uint64_t bits = x & 0x7F;
            // The zero test comes first because bits is the divisor.
            if (bits != 0 && shift > UINT64_MAX / bits) return std::nullopt;
            if (value > UINT64_MAX - bits * shift) return std::nullopt;
            value += bits * shift;
            if (x & 0x80) return value;
            if (shift > (UINT64_MAX >> 7)) return std::nullopt;
            shift <<= 7;
            if (value > UINT64_MAX - shift) return std::nullopt;
            value += shift;
        }
        return std::nullopt;
    }

    // Relative offsets: bit 0 is the sign, the rest the magnitude.
    std::optional<int64_t> signed_number() {
        const auto v = number();
        if (!v) return std::nullopt;
        // After the shift at most 63 bits remain, so the magnitude fits and can be negated: 4
        // gives 2 and 5 gives -2.
        const int64_t magnitude = static_cast<int64_t>(*v >> 1);
        return (*v & 1) ? -magnitude : magnitude;
    }

    bool skip(uint64_t count) {
        if (count > left()) return false;
        m_pos += static_cast<size_t>(count);
        return true;
    }

    const uint8_t* here() const { return m_patch.data() + m_pos; }

private:
    std::span<const uint8_t> m_patch;
    size_t m_pos = 0;
};

// Moves a 64-bit offset by a signed amount; false when it would leave 0..limit.
bool move_offset(uint64_t& offset, int64_t by, uint64_t limit) {
    if (by < 0) {
        // Adding 1 before the negation keeps INT64_MIN from overflowing; -3 becomes 2 and then 3.
        const uint64_t back = static_cast<uint64_t>(-(by + 1)) + 1;
        if (back > offset) return false;
        offset -= back;
    } else {
        const uint64_t forward = static_cast<uint64_t>(by);
        if (forward > limit || offset > limit - forward) return false;
        offset += forward;
    }
    return true;
}

}  // namespace

int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                    std::vector<uint8_t>& output) {
    if (patch.size() <= 3 || std::memcmp(patch.data(), "BPS1", 4) != 0) return 1;
    PatchReader reader(patch);
    reader.skip(4);
    const auto source_size = reader.number();
    const auto target_size = reader.number();
    const auto metadata_size = reader.number();
    if (!source_size || !target_size || !metadata_size) return 1;
    if (!reader.skip(*metadata_size) || reader.left() == 0) return 1;
    if (*source_size != source.size()) return 2;
    // The cap is tested before the reserve below, so a declared size cannot ask for unlimited
    // memory.
    if (*target_size > bps_max_target_size) return 1;
    if (patch.size() < footer_size) return 1;

    std::vector<uint8_t> target;
    target.reserve(static_cast<size_t>(*target_size));
    const uint64_t limit = *target_size;
    const size_t actions_end = patch.size() - footer_size;
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;

    while (reader.position() < actions_end) {
        const auto action = reader.number();
        if (!action) return 1;
        // The low two bits choose the action and the rest is the length minus one, so a length is
        // at least 1. For example 13 is action 1 with length 4.
        const uint64_t length = (*action >> 2) + 1;
        // Output past the declared size fails now, before any bytes are written.
        if (length > limit - target.size()) return 1;
        switch (*action & 3) {
            case 0: {  // SourceRead
                const uint64_t at = target.size();
                if (at > source.size() || length > source.size() - at) return 1;
                target.insert(target.end(), source.begin() + at, source.begin() + (at + length));
                break;
            }
            case 1: {  // TargetRead
                // left() still counts the footer. A run that reaches into it passes here, but it
                // moves the cursor beyond actions_end, which the position test after the loop
                // refuses.
                if (length > reader.left()) return 1;
                target.insert(target.end(), reader.here(), reader.here() + length);
                reader.skip(length);
                break;
            }
            case 2: {  // SourceCopy
                const auto by = reader.signed_number();
                if (!by || !move_offset(source_offset, *by, source.size())) return 1;
                if (length > source.size() - source_offset) return 1;
                target.insert(target.end(), source.begin() + source_offset,
                              source.begin() + (source_offset + length));
                source_offset += length;
                break;
            }
            default: {  // TargetCopy: may overlap what it appends, so byte by byte
                const auto by = reader.signed_number();
                if (!by || !move_offset(target_offset, *by, target.size())) return 1;
                if (target_offset >= target.size()) return 1;
                // With a target ending in "AB", the offset on the "A" and a length of 4, this
                // appends "ABAB".
                for (uint64_t i = 0; i < length; ++i) target.push_back(target[target_offset + i]);
                target_offset += length;
                break;
            }
        }
    }

    if (reader.position() != actions_end) return 1;
    const uint32_t source_crc = read_le32(reader.here());
    const uint32_t target_crc = read_le32(reader.here() + 4);
    const uint32_t patch_crc = read_le32(reader.here() + 8);
    if (target.size() != limit) return 1;
    // The patch checksum covers everything before its own four bytes, including the other two
    // checksums.
    if (crc32_of(source) != source_crc || crc32_of(target) != target_crc ||
        crc32_of(patch.first(patch.size() - 4)) != patch_crc)
        return 1;
    // Moved only now, so a failed patch leaves the caller's output untouched.
    output = std::move(target);
    return 0;
}

}  // namespace kalvo::mods
