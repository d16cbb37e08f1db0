/*
 * Keeps two copies of the video state, one current and one pending, and computes the video
 * registers from them. Setters change only the pending copy, so a half-made change stays out of
 * the current one. A latch turns the pending copy into register values, makes it current and
 * copies it back as the base for further changes. The retrace countdown and its message come from
 * the current copy. One mutex guards all of this shared state.
 */
#include <cstring>

#include "events/debug_events.h"
#include "kalvo/runtime.h"
#include "vi/vi.h"

namespace vornic {

namespace {

// OSViMode: type byte +0x00; control +0x04, width +0x08, burst +0x0C, v_sync +0x10,
// h_sync +0x14, leap +0x18, h_start +0x1C, x_scale +0x20, v_current +0x24; field
// sets of five words at +0x28 and +0x3C: origin, y_scale, v_start, v_burst, v_intr.
uint32_t mode_word(const uint8_t* mode, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, mode + offset, 4);
    return v;
}

// Holds whole words in host order, as mode_word reads them, and fills both field sets alike.
struct PlaceholderMode {
    alignas(4) uint8_t bytes[0x50] = {};
    PlaceholderMode() {
        auto put = [&](uint32_t offset, uint32_t v) { std::memcpy(bytes + offset, &v, 4); };
        bytes[0 ^ 3] = 2;  // type byte, stored at its console byte position
        put(0x04, 0x311E);
        put(0x08, 320);
        put(0x0C, 0x03E52239);
        put(0x10, 525);
        put(0x14, 0x0C15);
        put(0x18, 0x0C150C15);
        put(0x1C, 0x006C02EC);
        put(0x20, 0x200);
        put(0x24, 0);
        for (uint32_t field : {0x28u, 0x3Cu}) {
            // One line of 320 two-byte pixels. Being nonzero, it keeps latch_vi_registers from
            // adding a line of its own.
            put(field + 0x00, 640);
            put(field + 0x04, 0x400);
            put(field + 0x08, 0x002501FF);
            put(field + 0x0C, 0x000E0204);
            put(field + 0x10, 2);
        }
    }
};

struct ViShared {
    std::mutex mutex;
    ViState states[2];
    int current = 0;
    // Starts at 1, so the first vi_retrace_due call is already due.
    uint32_t retrace_countdown = 1;
    renderer::ViRegisters latched{};  // what the last latch with a mode computed

    ViState& pending() { return states[current ^ 1]; }
};

ViShared& vi() {
    static ViShared s;
    return s;
}

}  // namespace

const uint8_t* vi_placeholder_mode() {
    static const PlaceholderMode mode;
    return mode.bytes;
}

// Both 0x80200000 and 0xA0200000 become 0x00200000; addresses outside that range pass unchanged.
uint32_t virtual_to_physical(uint32_t address) {
    return (address >= 0x80000000u && address <= 0xBFFFFFFFu) ? (address & 0x1FFFFFFFu) : address;
}

// Needs a non-null state.mode, and reads only the first of the mode's two field sets.
renderer::ViRegisters latch_vi_registers(const ViState& state) {
    renderer::ViRegisters r{};
    const uint8_t* m = state.mode;
    const uint32_t field = 0x28;
    uint32_t phys = virtual_to_physical(state.framebuffer);
    uint32_t field_origin = mode_word(m, field + 0x00);
    uint32_t width = mode_word(m, 0x08);
    r.origin = phys + field_origin;
    // A mode without a field offset starts one line into the buffer: at width 320 that is 1280
    // bytes when the low control bits are 3, otherwise 640. A zero frame buffer address gets no
    // such offset.
    if (field_origin == 0 && phys != 0) r.origin += (state.control & 3) == 3 ? width * 4 : width * 2;
    r.status = state.control;
    r.width = width;
    r.burst = mode_word(m, 0x0C);
    r.v_sync = mode_word(m, 0x10);
    r.h_sync = mode_word(m, 0x14);
    r.leap = mode_word(m, 0x18);
    r.x_scale = mode_word(m, 0x20);
    r.h_start = (state.flags & vi_flag_black) ? 0 : mode_word(m, 0x1C);
    r.v_start = mode_word(m, field + 0x08);
    r.v_burst = mode_word(m, field + 0x0C);
    r.intr = mode_word(m, field + 0x10);
    r.y_scale = mode_word(m, field + 0x04);
    // Comes last because it overrides the origin and y_scale set above: without the field offset
    // and with a zero vertical step, the buffer's first line is repeated.
    if (state.flags & vi_flag_repeat_line) {
        r.origin = phys;
        r.y_scale = 0;
    }
    r.current = 0;
    return r;
}

void vi_swap_buffer(uint32_t framebuffer) {
    {
        std::lock_guard lock(vi().mutex);
        vi().pending().framebuffer = framebuffer;
    }
    // Noted after the inner scope has released the mutex.
    note_ring_event("vi swap buffer", framebuffer, 0, 0);
}

void vi_set_mode(uint8_t* rdram, uint32_t mode) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    // Keeps a pointer, not a copy: the latch reads the mode's words again, so later writes to the
    // record still count.
    p.mode = kalvo::host_address(rdram, mode);
    // Replaces the whole control word, dropping special features set before this call.
    p.control = mode_word(p.mode, 0x04);
}

// Each off bit is tested after its on bit, so off wins when both are given. Features not named
// keep their setting.
void vi_set_special_features(uint32_t features) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    if (features & 0x01) p.control |= 0x08;  // gamma
    if (features & 0x02) p.control &= ~0x08u;
    if (features & 0x04) p.control |= 0x04;  // gamma dither
    if (features & 0x08) p.control &= ~0x04u;
    if (features & 0x10) p.control |= 0x10;  // divot
    if (features & 0x20) p.control &= ~0x10u;
    if (features & 0x40) {  // dither filter on
        p.control |= 0x10000;
        p.control &= ~0x300u;
    }
    if (features & 0x80) {  // dither filter off: back to the mode's anti-alias bits
        p.control &= ~0x10000u;
        // With a mode control of 0x311E this brings back 0x100.
        if (p.mode) p.control |= mode_word(p.mode, 0x04) & 0x300;
    }
}

void vi_black(bool on) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    p.flags = on ? (p.flags | vi_flag_black) : (p.flags & ~vi_flag_black);
}

void vi_repeat_line(bool on) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    p.flags = on ? (p.flags | vi_flag_repeat_line) : (p.flags & ~vi_flag_repeat_line);
}

void vi_set_event(uint32_t queue, uint32_t message, uint32_t retrace_count) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    p.event_queue = queue;
    p.event_message = message;
    p.retrace_count = retrace_count;
}

uint32_t vi_current_framebuffer() {
    std::lock_guard lock(vi().mutex);
    return vi().states[vi().current].framebuffer;
}

uint32_t vi_next_framebuffer() {
    std::lock_guard lock(vi().mutex);
    return vi().pending().framebuffer;
}

void vi_use_placeholder(uint32_t framebuffer) {
    std::lock_guard lock(vi().mutex);
    ViState& p = vi().pending();
    p.mode = vi_placeholder_mode();
    p.control = 0x311E;
    p.framebuffer = framebuffer;
}

renderer::ViRegisters vi_latch_pending() {
    std::lock_guard lock(vi().mutex);
    ViShared& s = vi();
    ViState& p = s.pending();
    ViState& c = s.states[s.current];
    // Without a mode there is nothing to compute, but the event settings still take effect so
    // retrace messages can flow. The other pending changes wait, and the previous registers are
    // returned again.
    if (!p.mode) {
        c.event_queue = p.event_queue;
        c.event_message = p.event_message;
        c.retrace_count = p.retrace_count;
        return s.latched;
    }
    s.latched = latch_vi_registers(p);
    s.current ^= 1;
    // The new pending copy is the old current one and would be a latch behind. Overwriting it lets
    // a setter change one field and keep the rest.
    s.pending() = s.states[s.current];
    return s.latched;
}

bool vi_retrace_due(uint32_t* queue, uint32_t* message) {
    std::lock_guard lock(vi().mutex);
    ViShared& s = vi();
    const ViState& c = s.states[s.current];
    if (--s.retrace_countdown != 0) return false;
    // With a retrace_count of 2 the calls due are the first, third, fifth and so on. A changed
    // count is picked up only here, not in the middle of a countdown.
    s.retrace_countdown = c.retrace_count;
    *queue = c.event_queue;
    *message = c.event_message;
    // The countdown runs even without a queue; the caller is then told to send nothing.
    return c.event_queue != 0;
}

void vi_reset() {
    std::lock_guard lock(vi().mutex);
    vi().states[0] = ViState{};
    vi().states[1] = ViState{};
    vi().current = 0;
    vi().retrace_countdown = 1;
    // Cleared too, since a latch without a mode would otherwise return registers from before the
    // reset.
    vi().latched = renderer::ViRegisters{};
}

}  // namespace vornic
