/*
 * Entry points that take the console's arguments from the context and guest memory, turn them into
 * a device address and hand the transfer to do_dma or read_rom_word. Copying is synchronous:
 * do_dma has moved the data and posted to the reply queue before the entry point returns 0. The
 * two raw-DMA entries end the program with an error instead.
 */
#include "kalvo/pi_entry_points.h"

#include <string>

#include "events/errors.h"
#include "kalvo/pi.h"

namespace kalvo {

namespace {

constexpr uint32_t cart_rom_base = 0xB0000000;

uint32_t handle_base(uint8_t* rdram, uint32_t handle) { return read_u32(rdram, handle + os_pi_handle::base); }

[[noreturn]] void unidentified_stub(const char* name, int line) {
    const std::string function(name);
    vornic::report_error(
        "Stub `" + function + "` function called!\n"
        "Games do not call this function directly, so the console-SDK function that calls it was not identified "
        "in the translation.\n"
        "Make sure every console-SDK function of the game is identified; if they are, please report this problem "
        "to the runtime's developers.\n"
        "The application will now close.");
    vornic::exit_with_error("lib/Tarsel/libkalvo/src/pi", line, name, 1);
}

}  // namespace

void osCartRomInit_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    write_u8(rdram, cart_pi_handle_address + os_pi_handle::type, 0);
    write_u8(rdram, cart_pi_handle_address + os_pi_handle::domain, 0);
    write_u32(rdram, cart_pi_handle_address + os_pi_handle::base, cart_rom_base);
    set_result_u32(ctx, cart_pi_handle_address);
}

void pi_noop_kalvo(uint8_t*, kalvo_context*) {}

// The address is forced into the ROM domain: OR-ing in pi_rom_base makes it at least that base, so
// do_dma never picks the save branch here, and a nonzero direction throws.
void osPiStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t direction = read_arg2(ctx);
    const uint32_t device = (read_arg3(ctx) & 0x0FFFFFFF) | pi_rom_base;
    const uint32_t address = arg_u32(rdram, ctx, 4);
    const uint32_t size = arg_u32(rdram, ctx, 5);
    const uint32_t queue = arg_u32(rdram, ctx, 6);
    do_dma(rdram, queue, address, device, size, direction);
    write_return_s32(ctx, 0);
}

void osEPiStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t handle = read_arg0(ctx);
    const uint32_t request = read_arg1(ctx);
    const uint32_t direction = read_arg2(ctx);
    // With base 0xB0000000 and request address 0x1000, the OR gives 0xB0001000 and the mask
    // 0x10001000. OR equals addition only while the two share no set bits.
    const uint32_t device =
        (read_u32(rdram, request + os_io_mesg::device_address) | handle_base(rdram, handle)) & 0x1FFFFFFF;
    do_dma(rdram, read_u32(rdram, request + os_io_mesg::reply_queue), read_u32(rdram, request + os_io_mesg::dram_address),
           device, read_u32(rdram, request + os_io_mesg::size), direction);
    write_return_s32(ctx, 0);
}

void osEPiReadIo_kalvo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t device = (handle_base(rdram, read_arg0(ctx)) | read_arg1(ctx)) & 0x1FFFFFFF;
    // A device below the ROM base leaves the destination word untouched, yet the call still
    // returns 0. No completion is posted.
    if (device >= pi_rom_base) read_rom_word(rdram, read_arg2(ctx), device);
    write_return_s32(ctx, 0);
}

void osPiRawStartDma_kalvo(uint8_t*, kalvo_context*) { unidentified_stub("osPiRawStartDma_kalvo", 381); }

void osEPiRawStartDma_kalvo(uint8_t*, kalvo_context*) { unidentified_stub("osEPiRawStartDma_kalvo", 398); }

}  // namespace kalvo
