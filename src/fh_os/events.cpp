#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "fh_os/fh_os.h"
#include "fh_os/trace.h"
#include "kalvo/pi.h"
#include "queues/queues.h"

namespace fh {

namespace {

constexpr uint32_t event_ai = 6;
constexpr uint32_t event_pi = 8;

// Queue and message in one word, so a reader on another thread never sees the
// queue of one registration with the message of another.
class AtomicEventSlot {
public:
    void store(uint32_t queue, uint32_t message) {
        m_value.store((static_cast<uint64_t>(queue) << 32) | message);
    }
    EventSlot load() const {
        const uint64_t v = m_value.load();
        return EventSlot{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
    }

private:
    std::atomic<uint64_t> m_value{0};
};

AtomicEventSlot g_ai_event_slot;
AtomicEventSlot g_pi_event_slot;

// The device address's low 28 bits select the cartridge byte.
constexpr uint32_t device_offset_mask = 0x0FFFFFFF;

}  // namespace

EventSlot ai_event_slot() { return g_ai_event_slot.load(); }
EventSlot pi_event_slot() { return g_pi_event_slot.load(); }

void osSetEventMesg_fh(uint8_t*, kalvo_context* ctx) {
    const uint32_t event = kalvo::read_arg0(ctx);
    const uint32_t queue = kalvo::read_arg1(ctx);
    const uint32_t message = kalvo::read_arg2(ctx);
    if (event == event_ai) {
        // The AI message follows the host's playback (vi_tick_hook), not the runtime.
        g_ai_event_slot.store(queue, message);
        return;
    }
    if (event == event_pi) g_pi_event_slot.store(queue, message);
    vornic::set_event_message(event, queue, message);
}

void osPiRawStartDma_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t direction = kalvo::read_arg0(ctx);
    const uint32_t device = kalvo::read_arg1(ctx);
    const uint32_t address = kalvo::read_arg2(ctx);
    const uint32_t size = kalvo::read_arg3(ctx);
    if (take_trace_line(TraceKind::pi)) {
        std::fprintf(stderr, "[fh] pi dma dir=%u rom=%08X ram=%08X size=%X\n", direction, device, address, size);
    }
    if (direction != 0) {
        std::fprintf(stderr, "[fh] osPiRawStartDma: write to cart %08X ignored\n", device);
    } else {
        kalvo::read_rom(rdram, address, (device & device_offset_mask) | kalvo::pi_rom_base, size);
    }
    // The copy is complete: the game's DMA thread may go on at once.
    const EventSlot slot = g_pi_event_slot.load();
    if (slot.queue != 0) vornic::send_console_message(rdram, slot.queue, slot.message, 0);
    kalvo::set_result_s32(ctx, 0);
}

void __osSiGetAccess_fh(uint8_t*, kalvo_context*) {}
void __osSiRelAccess_fh(uint8_t*, kalvo_context*) {}

void __osGetCurrFaultedThread_fh(uint8_t*, kalvo_context* ctx) { kalvo::set_result_s32(ctx, 0); }

}  // namespace fh
