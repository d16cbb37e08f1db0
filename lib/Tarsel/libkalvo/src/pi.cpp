#include "kalvo/pi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "events/errors.h"
#include "kalvo/runtime.h"
#include "kalvo/save.h"

namespace kalvo {

namespace {

// Never destroyed: console threads still running while the process exits may
// read the ROM.
std::vector<uint8_t>& rom() {
    static auto* image = new std::vector<uint8_t>;
    return *image;
}
std::atomic<PiCompletionSink> g_completion_sink{nullptr};

// ROM byte at `offset`, zero past the end of the image.
inline uint8_t rom_byte(const std::vector<uint8_t>& image, uint64_t offset) {
    return offset < image.size() ? image[offset] : 0;
}

void require_sram(int line) {
    if (sram_allowed()) return;
    vornic::report_error("Attempted to use SRAM saving with other save type");
    vornic::exit_with_error("lib/Tarsel/libkalvo/src/pi", line, "do_dma", 1);
}

}  // namespace

void set_rom_bytes(std::vector<uint8_t> bytes) { rom() = std::move(bytes); }
std::span<const uint8_t> get_rom_bytes() { return {rom().data(), rom().size()}; }
bool has_rom_image() { return !rom().empty(); }

void set_pi_completion_sink(PiCompletionSink sink) { g_completion_sink.store(sink); }

void post_pi_completion(uint8_t* rdram, uint32_t queue) {
    if (PiCompletionSink sink = g_completion_sink.load()) sink(rdram, queue);
}

void read_rom(uint8_t* rdram, uint32_t address, uint32_t device, uint32_t size) {
    // Device addresses below the ROM's base lie outside the image: they read as zero.
    constexpr uint64_t outside_image = uint64_t{1} << 62;
    uint64_t offset = device >= pi_rom_base ? uint64_t{device} - pi_rom_base : outside_image;
    const std::vector<uint8_t>& image = rom();
    uint32_t i = 0;
    // Bytes up to the next console word, whole words, then the rest: a
    // big-endian ROM word becomes one host-order console word.
    for (; i < size && ((address + i) & 3) != 0; ++i) write_u8(rdram, address + i, rom_byte(image, offset + i));
    for (; size - i >= 4; i += 4) {
        uint64_t at = offset + i;
        uint32_t word;
        if (at + 4 <= image.size()) {
            word = (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
                   image[at + 3];
        } else {
            word = (uint32_t{rom_byte(image, at)} << 24) | (uint32_t{rom_byte(image, at + 1)} << 16) |
                   (uint32_t{rom_byte(image, at + 2)} << 8) | rom_byte(image, at + 3);
        }
        write_u32(rdram, address + i, word);
    }
    for (; i < size; ++i) write_u8(rdram, address + i, rom_byte(image, offset + i));
}

void read_rom_word(uint8_t* rdram, uint32_t address, uint32_t device) { read_rom(rdram, address, device, 4); }

void do_dma(uint8_t* rdram, uint32_t queue, uint32_t address, uint32_t device, uint32_t size, uint32_t direction) {
    if (direction != 0) {
        if (device >= pi_rom_base) throw std::runtime_error("ROM DMA write unimplemented");
        if (device < pi_save_base) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", device);
        } else {
            require_sram(299);
            save_write_from_rdram(rdram, address, device - pi_save_base, size);
        }
    } else if (device < pi_save_base) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", device);
    } else if (device < pi_rom_base) {
        require_sram(282);
        save_read_to_rdram(rdram, address, device - pi_save_base, size);
    } else {
        read_rom(rdram, address, device, size);
    }
    // Every transfer completes, also one outside the emulated domains: the game
    // waits on this queue and would otherwise hang.
    post_pi_completion(rdram, queue);
}

}  // namespace kalvo
