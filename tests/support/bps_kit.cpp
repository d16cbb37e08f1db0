/*
 * Assembles binary patches action by action and works out what they produce. The BpsWriter
 * constructor writes the header; each action method appends its encoding to m_bytes and records
 * itself in m_actions. target_of replays that record, and finish adds the three checksums to a
 * copy of the bytes. Bytes from raw go to m_bytes alone, so a replay does not see them. The fuzz
 * seeds are built with the same writer from one fixed source.
 */
#include "support/bps_kit.h"

#include <zlib.h>

#include <stdexcept>

namespace fh_test {

namespace {
uint32_t crc_of(const uint8_t* data, size_t size) {
    // crc32 with a null buffer returns the starting value for the running checksum.
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}
}  // namespace

// Seven bits a byte, low bits first, with bit 7 marking the last byte. The extra decrement gives
// each value a single encoding, since a further byte already implies at least one more 128: 300
// gives 2C, then 300 >> 7 = 2 less 1, so 81.
std::vector<uint8_t> bps_number(uint64_t value) {
    std::vector<uint8_t> out;
    for (;;) {
        const uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(low | 0x80);
            return out;
        }
        out.push_back(low);
        --value;
    }
}

// -8 becomes 8 << 1 | 1 = 17, the single byte 91.
std::vector<uint8_t> bps_signed(int64_t value) {
    const uint64_t magnitude = value < 0 ? uint64_t(-value) : uint64_t(value);
    return bps_number(magnitude << 1 | (value < 0 ? 1 : 0));
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

BpsWriter::BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata)
    : m_bytes{'B', 'P', 'S', '1'} {
    append(m_bytes, bps_number(source_size));
    append(m_bytes, bps_number(target_size));
    append(m_bytes, bps_number(metadata.size()));
    m_bytes.insert(m_bytes.end(), metadata.begin(), metadata.end());
}

// Stores length - 1 above the two command bits, so length must be at least 1: 4 bytes of command 0
// give 3 << 2 = 12, the byte 8C.
void BpsWriter::action(uint64_t length, unsigned command) { append(m_bytes, bps_number((length - 1) << 2 | command)); }

BpsWriter& BpsWriter::source_read(uint64_t length) {
    action(length, 0);
    m_actions.push_back({0, length, 0, {}});
    return *this;
}
BpsWriter& BpsWriter::target_read(const std::string& bytes) {
    action(bytes.size(), 1);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_actions.push_back({1, bytes.size(), 0, bytes});
    return *this;
}
BpsWriter& BpsWriter::source_copy(int64_t relative, uint64_t length) {
    action(length, 2);
    append(m_bytes, bps_signed(relative));
    m_actions.push_back({2, length, relative, {}});
    return *this;
}
BpsWriter& BpsWriter::target_copy(int64_t relative, uint64_t length) {
    action(length, 3);
    append(m_bytes, bps_signed(relative));
    m_actions.push_back({3, length, relative, {}});
    return *this;
}
BpsWriter& BpsWriter::raw(const std::vector<uint8_t>& bytes) {
    append(m_bytes, bytes);
    return *this;
}

std::vector<uint8_t> BpsWriter::target_of(const std::vector<uint8_t>& source) const {
    std::vector<uint8_t> target;
    // Each kind of copy keeps its own offset, which runs on from the end of its last copy. After
    // source_copy(64, 4) the source offset is 68, so a relative -8 goes on from 60. Unsigned
    // addition wraps to the right sum for a negative step; a position before the start becomes
    // huge and makes at() throw.
    uint64_t source_offset = 0, target_offset = 0;
    for (const Action& a : m_actions) {
        switch (a.command) {
            case 0:  // SourceRead: the source's bytes at the write position
                for (uint64_t i = 0; i < a.length; ++i) target.push_back(source.at(target.size()));
                break;
            case 1:
                target.insert(target.end(), a.bytes.begin(), a.bytes.end());
                break;
            case 2:
                source_offset += static_cast<uint64_t>(a.relative);
                for (uint64_t i = 0; i < a.length; ++i) target.push_back(source.at(source_offset++));
                break;
            default:  // TargetCopy, one byte at a time so a copy may read what it wrote
                target_offset += static_cast<uint64_t>(a.relative);
                for (uint64_t i = 0; i < a.length; ++i) target.push_back(target.at(target_offset++));
                break;
        }
    }
    return target;
}

std::vector<uint8_t> BpsWriter::finish(const std::vector<uint8_t>& source) const {
    return finish(source, target_of(source));
}

std::vector<uint8_t> BpsWriter::finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) const {
    std::vector<uint8_t> out = m_bytes;
    put_le32(out, crc_of(source.data(), source.size()));
    put_le32(out, crc_of(target.data(), target.size()));
    // Covers the two checksums just added as well, so it must come last.
    put_le32(out, crc_of(out.data(), out.size()));
    return out;
}

std::vector<uint8_t> bps_fuzz_source() {
    std::vector<uint8_t> bytes(4096);
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes byte 256 a 1 where byte 0 is 0.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return bytes;
}

std::vector<BpsSeed> bps_fuzz_seeds() {
    const std::vector<uint8_t> source = bps_fuzz_source();
    const uint64_t size = source.size();
    // The declared target sizes have to match the actions, for instance 4 + 3 + 9 = 16 in
    // mixed.bps.
    const struct {
        const char* file_name;
        BpsWriter patch;
    } seeds[] = {
        {"identity.bps", BpsWriter(size, size).source_read(size)},
        {"mixed.bps", BpsWriter(size, 16).source_read(4).target_read("xyz").source_copy(100, 9)},
        {"back.bps", BpsWriter(size, 8).source_copy(64, 4).source_copy(-8, 4)},
        {"run.bps", BpsWriter(size, 9).target_read("Q").target_copy(0, 8)},
        {"empty.bps", BpsWriter(size, 0, "meta")},
    };
    std::vector<BpsSeed> out;
    for (const auto& seed : seeds) {
        BpsSeed s{seed.file_name, seed.patch.finish(source), seed.patch.target_of(source)};
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace fh_test
