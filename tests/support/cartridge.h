// Test kit: synthetic cartridge images. Tests never have the game's ROM; they
// build the few bytes a case needs at the ROM offsets where the code reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fh_test {

class CartridgeBuilder {
public:
    // A cartridge of `size` bytes (zero-filled) with the big-endian header mark
    // 80 37 12 40 at its start.
    explicit CartridgeBuilder(size_t size = 0x101000);

    CartridgeBuilder& name(const std::string& internal_name);  // 20 bytes at 0x20, space-padded
    CartridgeBuilder& entry(uint32_t address);                 // boot address at 0x08
    CartridgeBuilder& game_code(const std::string& code);      // 4 bytes at 0x3B
    CartridgeBuilder& u8(size_t offset, uint8_t v);
    CartridgeBuilder& u16(size_t offset, uint16_t v);
    CartridgeBuilder& u32(size_t offset, uint32_t v);
    CartridgeBuilder& bytes(size_t offset, const std::vector<uint8_t>& data);
    // A code section: `data` placed at `rom_offset` (as the game's sections lie).
    CartridgeBuilder& section(uint32_t rom_offset, const std::vector<uint8_t>& data) { return bytes(rom_offset, data); }

    // The image in the three byte orders cartridge dumps come in.
    const std::vector<uint8_t>& big_endian() const { return m_image; }
    std::vector<uint8_t> word_swapped() const;      // bytes of each 32-bit word reversed
    std::vector<uint8_t> halfword_swapped() const;  // bytes of each 16-bit half-word swapped

private:
    void ensure(size_t end);
    std::vector<uint8_t> m_image;
};

// Writes bytes to a file; returns false when it could not.
bool write_file(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::string& path);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace fh_test
