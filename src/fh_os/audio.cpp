#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "events/event_threads.h"
#include "fh_os/fh_os.h"
#include "fh_os/trace.h"
#include "queues/queues.h"

namespace fh {

namespace {

// AI status bits the game's audio thread waits on.
constexpr uint32_t ai_status_busy = 0x40000000;
constexpr uint32_t ai_status_full = 0x80000000;

// The console's AI holds two buffers: the one playing and the next.
constexpr int32_t ai_buffer_slots = 2;

std::atomic<uint32_t> g_ai_last_length{0};
// Buffers handed over and not yet reported finished, 0 to 2. The game's audio
// thread adds, the VI thread takes away; each change is one atomic step.
std::atomic<int32_t> g_ai_queued_count{0};

// The VI registers at the last trace line (VI thread only).
vornic::renderer::ViRegisters g_traced_vi{};

// Buffers still pending on the host, judged by the bytes the host has queued
// against the length of the last buffer.
int32_t ai_pending_count() {
    const uint32_t pending = vornic::ai_pending_bytes();
    const uint32_t last = g_ai_last_length.load();
    if (pending == 0 || last == 0) return 0;
    return last < pending ? 2 : 1;
}

void trace_vi_registers() {
    if (!trace_lines_left(TraceKind::vi)) return;
    const vornic::renderer::ViRegisters now = vornic::get_vi_registers();
    if (std::memcmp(&now, &g_traced_vi, sizeof now) == 0) return;
    if (!take_trace_line(TraceKind::vi)) return;
    g_traced_vi = now;
    std::fprintf(stderr,
                 "[fh] vi status=%08X origin=%08X width=%u vsync=%u vstart=%08X hstart=%08X xscale=%08X yscale=%08X\n",
                 now.status, now.origin, now.width, now.v_sync, now.v_start, now.h_start, now.x_scale, now.y_scale);
}

}  // namespace

void osAiSetNextBuffer_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t buffer = kalvo::read_arg0(ctx);
    const uint32_t length = kalvo::read_arg1(ctx);
    g_ai_last_length.store(length);
    vornic::queue_ai_buffer(rdram, buffer, length);
    int32_t count = g_ai_queued_count.load();
    while (!g_ai_queued_count.compare_exchange_weak(count, count <= 0 ? count + 1 : ai_buffer_slots)) {
    }
    kalvo::set_result_s32(ctx, 0);
}

void osAiGetStatus_fh(uint8_t*, kalvo_context* ctx) {
    const int32_t pending = ai_pending_count();
    uint32_t status = 0;
    if (pending == 1) status = ai_status_busy;
    if (pending >= ai_buffer_slots) status = ai_status_full | ai_status_busy;
    kalvo::set_result_u32(ctx, status);
}

void vi_tick_hook() {
    trace_vi_registers();
    const int32_t pending = ai_pending_count();
    int32_t count = g_ai_queued_count.load();
    while (pending < count) {
        if (!g_ai_queued_count.compare_exchange_weak(count, pending)) continue;
        // One message for the tick that saw the drop, however far it went.
        const EventSlot slot = ai_event_slot();
        if (slot.queue != 0) {
            vornic::post_external_message(slot.queue, slot.message, false, vornic::MessageSource::ai);
        }
        break;
    }
}

}  // namespace fh
