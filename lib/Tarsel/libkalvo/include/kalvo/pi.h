// The cartridge ROM image and the parallel-interface (PI) transfers: a PI DMA is
// a copy between console memory and the ROM image or the save buffer, done at
// once on the calling thread; only the completion travels as a message.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kalvo {

// Device ("physical") addresses of the PI bus.
constexpr uint32_t pi_rom_base = 0x10000000;   // cartridge ROM: offset = address - base
constexpr uint32_t pi_save_base = 0x08000000;  // save memory: buffer offset = address - base

// ---- ROM image ---------------------------------------------------------------------
// The image, big-endian (byte i is ROM offset i). Replaced only at the game start
// and by the mod loader before the game's entry runs, so readers take no lock.
void set_rom_bytes(std::vector<uint8_t> bytes);
// Valid until the next set_rom_bytes.
std::span<const uint8_t> get_rom_bytes();
bool has_rom_image();

// Copies `size` ROM bytes from device address `device` (0x10000000 + ROM offset)
// to console address `address`, byte i to (address + i) xor 3, so big-endian ROM
// words land as console words. Bytes beyond the image read as zero.
void read_rom(uint8_t* rdram, uint32_t address, uint32_t device, uint32_t size);
void read_rom_word(uint8_t* rdram, uint32_t address, uint32_t device);

// ---- PI DMA ------------------------------------------------------------------------
// One PI transfer of `size` bytes between console address `address` and device
// address `device`; direction 0 reads from the device, any other value writes to
// it. Posts the completion message (0, source PI) to the reply queue at console
// address `queue`. A write to the ROM throws std::runtime_error("ROM DMA write
// unimplemented"); a save-domain transfer for a game without SRAM ends the process.
void do_dma(uint8_t* rdram, uint32_t queue, uint32_t address, uint32_t device, uint32_t size, uint32_t direction);

// Delivers a finished transfer's completion: message 0 from the PI source to the
// reply queue at console address `queue`, posted from the calling thread. The
// runtime start connects it to the console's external-message queue once; until
// then completions go nowhere.
using PiCompletionSink = void (*)(uint8_t* rdram, uint32_t queue);
void set_pi_completion_sink(PiCompletionSink sink);
void post_pi_completion(uint8_t* rdram, uint32_t queue);

}  // namespace kalvo
