#include "support/bps_kit.h"

#include <zlib.h>

namespace fh_test {

namespace {
uint32_t crc_of(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}
}  // namespace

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

void BpsWriter::action(uint64_t length, unsigned command) { append(m_bytes, bps_number((length - 1) << 2 | command)); }

BpsWriter& BpsWriter::source_read(uint64_t length) {
    action(length, 0);
    return *this;
}
BpsWriter& BpsWriter::target_read(const std::string& bytes) {
    action(bytes.size(), 1);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}
BpsWriter& BpsWriter::source_copy(int64_t relative, uint64_t length) {
    action(length, 2);
    append(m_bytes, bps_signed(relative));
    return *this;
}
BpsWriter& BpsWriter::target_copy(int64_t relative, uint64_t length) {
    action(length, 3);
    append(m_bytes, bps_signed(relative));
    return *this;
}
BpsWriter& BpsWriter::raw(const std::vector<uint8_t>& bytes) {
    append(m_bytes, bytes);
    return *this;
}

std::vector<uint8_t> BpsWriter::finish(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target) const {
    std::vector<uint8_t> out = m_bytes;
    put_le32(out, crc_of(source.data(), source.size()));
    put_le32(out, crc_of(target.data(), target.size()));
    put_le32(out, crc_of(out.data(), out.size()));
    return out;
}

}  // namespace fh_test
