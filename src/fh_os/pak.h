// The controller pak of port 0 as one 32 KiB image file, "controllerpak.mpk" in
// the data folder: 1024 blocks of 32 bytes in the card's own byte order, no header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace fh {

constexpr uint32_t pak_block_bytes = 32;
constexpr uint32_t pak_blocks = 1024;
constexpr uint32_t pak_image_bytes = pak_block_bytes * pak_blocks;

// Pak results, as the SDK's pak routines give them.
constexpr int32_t pak_ok = 0;
constexpr int32_t pak_absent = 1;

class ControllerPak {
public:
    // The image file `file`; with `present` false the game sees no pak and the
    // file is never touched. Nothing is read before the first access.
    ControllerPak(std::filesystem::path file, bool present);

    // Copies block `block` into the 32 bytes at console address `buffer`; blocks
    // past the card read as zeros.
    int32_t read_block(uint8_t* rdram, uint32_t block, uint32_t buffer);
    // Copies the 32 bytes at `buffer` into the block and rewrites the file (through
    // its ".temp" and ".bak"); blocks past the card are ignored. A failed file write
    // is reported, the image stays current and the next write tries again.
    int32_t write_block(uint8_t* rdram, uint32_t block, uint32_t buffer);
    int32_t status();

private:
    // The first access decides whether there is a pak: a missing file (and backup)
    // is formatted blank; a file that cannot be used is kept as "<name>.bad", its
    // whole backup used when there is one, else the game sees no pak.
    bool ensure_loaded_locked();
    void write_file_locked();

    std::mutex m_mutex;
    const std::filesystem::path m_file;
    bool m_present;
    bool m_loaded = false;
    std::vector<uint8_t> m_image;
};

// The blank, formatted card: an empty file system with 123 free pages.
std::vector<uint8_t> blank_pak_image();

// The program's pak: the data folder's file, absent when FH_NOPAK is set; made at
// the first use and never destroyed (console threads may use it during exit).
ControllerPak& controller_pak();

}  // namespace fh
