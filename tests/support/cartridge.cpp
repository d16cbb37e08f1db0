/*
 * Builds cartridge images in memory and handles the files tests put them in. The header setters
 * all end in u8, which like bytes first grows the image with zeros, so a write may lie past the
 * current end. The image is kept big-endian; the two swapped forms are made as copies.
 */
#include "support/cartridge.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fh_test {

CartridgeBuilder::CartridgeBuilder(size_t size) : m_image(size, 0) {
    // The header must exist even if a smaller size was asked for.
    ensure(0x40);
    u32(0, 0x80371240);
}

void CartridgeBuilder::ensure(size_t end) {
    if (m_image.size() < end) m_image.resize(end, 0);
}

CartridgeBuilder& CartridgeBuilder::name(const std::string& internal_name) {
    for (size_t i = 0; i < 20; ++i) u8(0x20 + i, i < internal_name.size() ? static_cast<uint8_t>(internal_name[i]) : ' ');
    return *this;
}

CartridgeBuilder& CartridgeBuilder::entry(uint32_t address) { return u32(0x08, address); }

// A code shorter than four characters leaves the remaining bytes as they were; a longer one is
// cut.
CartridgeBuilder& CartridgeBuilder::game_code(const std::string& code) {
    for (size_t i = 0; i < 4 && i < code.size(); ++i) u8(0x3B + i, static_cast<uint8_t>(code[i]));
    return *this;
}

CartridgeBuilder& CartridgeBuilder::u8(size_t offset, uint8_t v) {
    ensure(offset + 1);
    m_image[offset] = v;
    return *this;
}

CartridgeBuilder& CartridgeBuilder::u16(size_t offset, uint16_t v) {
    return u8(offset, static_cast<uint8_t>(v >> 8)).u8(offset + 1, static_cast<uint8_t>(v));
}

CartridgeBuilder& CartridgeBuilder::u32(size_t offset, uint32_t v) {
    return u16(offset, static_cast<uint16_t>(v >> 16)).u16(offset + 2, static_cast<uint16_t>(v));
}

CartridgeBuilder& CartridgeBuilder::bytes(size_t offset, const std::vector<uint8_t>& data) {
    ensure(offset + data.size());
    std::copy(data.begin(), data.end(), m_image.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
}

std::vector<uint8_t> CartridgeBuilder::word_swapped() const {
    std::vector<uint8_t> out(m_image);
    // 80 37 12 40 becomes 40 12 37 80. Up to three bytes after the last full word stay in place.
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

std::vector<uint8_t> CartridgeBuilder::halfword_swapped() const {
    std::vector<uint8_t> out(m_image);
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, as an empty file does.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fh-test-XXXXXX").string();
    // mkdtemp fills in the X's in the pattern's own buffer; if it fails, the path stays empty and
    // the destructor removes nothing.
    if (char* made = mkdtemp(pattern.data())) m_path = made;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

}  // namespace fh_test
