// Fixture of the controller-pak tests: clean console memory, the pak kit in place
// of the host's block hooks, and the file system's calls with their records in
// console memory (the save note's own record, names and buffers).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "front_end/front_end.h"
#include "support/console_memory.h"
#include "support/pak_kit.h"

namespace pak_test {

using fh_test::PakEntry;
using fh_test::PakImage;

// The layout the tests read back from the pfs_record.
namespace rec {
inline constexpr uint32_t status = 0x00, queue = 0x04, channel = 0x08, id = 0x0C, label = 0x2C, version = 0x4C,
                          dir_size = 0x50, inode_block = 0x54, mirror_block = 0x58, dir_block = 0x5C,
                          first_data_page = 0x60, banks = 0x64, bank = 0x65;
}

class PakTest : public fh_test::ConsoleMemoryTest {
protected:
    static constexpr uint32_t record = 0x80103788;  // the save note's pfs_record
    static constexpr uint32_t queue = 0x800E47B8;
    static constexpr uint32_t name = 0x80200000;       // 16 bytes
    static constexpr uint32_t extension = 0x80200010;  // 4 bytes
    static constexpr uint32_t note_word = 0x80200020;
    static constexpr uint32_t bytes_word = 0x80200024;
    static constexpr uint32_t state = 0x80200040;  // a pak_note_state
    static constexpr uint32_t data = 0x80201000;   // buffers of 4 KiB
    static constexpr uint32_t back = 0x80202000;
    static constexpr uint32_t game_id = 0x4B4C4D4E;
    static constexpr uint16_t company = 0x3031;

    int32_t call(kalvo_func f, std::initializer_list<uint32_t> args = {}) {
        fh_test::GameCaller caller(rdram);
        return static_cast<int32_t>(caller.call(f, args).v0);
    }
    uint32_t word(uint32_t a) const { return kalvo::read_u32(rdram, a); }

    int32_t open(uint32_t port = 0) { return call(game::osPfsInitPak, {queue, record, port}); }
    // Free bytes as pfs_free_blocks reports them (-1 when it fails).
    int64_t free_bytes() {
        const int32_t code = call(game::pfs_free_blocks, {record, bytes_word});
        return code == 0 ? word(bytes_word) : -1;
    }
    void put_name(const std::string& text, uint8_t letter = 0) {
        for (uint32_t i = 0; i < 16; ++i)
            kalvo::write_u8(rdram, name + i, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_u8(rdram, extension + i, i == 0 ? letter : 0);
    }
    // pfs_allocate_file for `size` bytes under the fixture's codes and `text`;
    // `note` gets the note number.
    int32_t create(const std::string& text, uint32_t size, int32_t* note = nullptr, uint8_t letter = 0) {
        put_name(text, letter);
        const int32_t code = call(game::pfs_allocate_file, {record, company, game_id, name, extension, size, note_word});
        if (note) *note = static_cast<int32_t>(word(note_word));
        return code;
    }
    int32_t read_write(int32_t note, bool write, int32_t offset, int32_t count, uint32_t buffer) {
        return call(game::pfs_read_write_file, {record, static_cast<uint32_t>(note), write ? 1u : 0u,
                                                static_cast<uint32_t>(offset), static_cast<uint32_t>(count), buffer});
    }
    void fill(uint32_t at, uint32_t n, uint8_t seed) {
        for (uint32_t i = 0; i < n; ++i) kalvo::write_u8(rdram, at + i, static_cast<uint8_t>(seed + 7 * i));
    }
    std::vector<uint8_t> console_bytes(uint32_t at, uint32_t n) const {
        std::vector<uint8_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(kalvo::read_u8(rdram, at + i));
        return v;
    }

    fh_test::PakKit kit;
};

}  // namespace pak_test
