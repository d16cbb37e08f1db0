// The runtime's own PI entry points and the small console-OS routines of the same
// unit, in the translated-function shape (arguments in a0-a3 and on the caller's
// stack from sp + 0x10, result in v0 sign-extended).
#pragma once

#include <cstdint>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"

namespace kalvo {

// Console address of the cartridge's OSPiHandle.
constexpr uint32_t cart_pi_handle_address = memory_map::pi_handle_address;
// OSPiHandle fields the runtime writes (offsets from the handle).
namespace os_pi_handle {
constexpr uint32_t type = 0x04;     // u8: 0 cartridge
constexpr uint32_t domain = 0x09;   // u8
constexpr uint32_t base = 0x0C;     // u32: 0xB0000000
}  // namespace os_pi_handle
// OSIoMesg fields the PI entry points read.
namespace os_io_mesg {
constexpr uint32_t reply_queue = 0x04;
constexpr uint32_t dram_address = 0x08;
constexpr uint32_t device_address = 0x0C;
constexpr uint32_t size = 0x10;
}  // namespace os_io_mesg

// Writes the cartridge handle's type, domain and base; v0 = the handle's address.
KALVO_FUNC void osCartRomInit_kalvo(uint8_t* rdram, kalvo_context* ctx);
// Does nothing, v0 included; reached only through the function table.
KALVO_FUNC void pi_noop_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 request, a1 priority, a2 direction, a3 device address, sp + 0x10 RDRAM
// address, sp + 0x14 size, sp + 0x18 reply queue -> v0 = 0.
void osPiStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 PI handle, a1 OSIoMesg, a2 direction -> v0 = 0.
void osEPiStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx);
// a0 PI handle, a1 device address, a2 console address of the word -> v0 = 0.
void osEPiReadIo_kalvo(uint8_t* rdram, kalvo_context* ctx);
// Games reach these only through console-SDK routines the translation should
// have replaced: the call is reported and the process ends with status 1.
[[noreturn]] void osPiRawStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx);
[[noreturn]] void osEPiRawStartDma_kalvo(uint8_t* rdram, kalvo_context* ctx);

}  // namespace kalvo
