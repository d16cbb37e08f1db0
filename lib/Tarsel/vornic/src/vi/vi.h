// The video interface: the game's VI calls change a pending state, and each tick
// of the "VI Thread" latches it into the register block the renderer presents.
#pragma once

#include <cstdint>
#include <mutex>

#include "renderer_context/renderer_context.h"

namespace vornic {

// VI flags of ViState.
constexpr uint32_t vi_flag_black = 0x20;
constexpr uint32_t vi_flag_repeat_line = 0x40;

// Placeholder framebuffers shown before the game starts.
constexpr uint32_t vi_placeholder_framebuffer_a = 0x80700000;
constexpr uint32_t vi_placeholder_framebuffer_b = 0x80725800;

struct ViState {
    const uint8_t* mode = nullptr;  // host pointer to an OSViMode (console layout), or null
    uint32_t framebuffer = 0;
    uint32_t event_queue = 0;
    uint32_t event_message = 0;
    uint32_t flags = 0;
    uint32_t control = 0;
    uint32_t retrace_count = 1;
};

// The built-in placeholder mode, in console-memory word layout.
const uint8_t* vi_placeholder_mode();

// Registers described by a state (the mode's first field set; the second is
// not used). `rdram` is not needed: the mode is a host pointer.
renderer::ViRegisters latch_vi_registers(const ViState& state);

// Console addresses 0x80000000-0xBFFFFFFF lose their top three bits; any other
// address is returned unchanged.
uint32_t virtual_to_physical(uint32_t address);

// ---- setters of the pending state (console threads) ------------------------------
void vi_swap_buffer(uint32_t framebuffer);
void vi_set_mode(uint8_t* rdram, uint32_t mode);
void vi_set_special_features(uint32_t features);
void vi_black(bool on);
void vi_repeat_line(bool on);
void vi_set_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
uint32_t vi_current_framebuffer();
uint32_t vi_next_framebuffer();

// ---- one tick of the VI thread ---------------------------------------------------------
// Latches the pending state: with a mode, the registers are recomputed and the
// pending state becomes current; without one only the event registration moves.
renderer::ViRegisters vi_latch_pending();
// Writes the placeholder mode and framebuffer into the pending state.
void vi_use_placeholder(uint32_t framebuffer);
// Counts down one retrace; returns true (and the current event queue and
// message) when the retrace message is due on this tick.
bool vi_retrace_due(uint32_t* queue, uint32_t* message);
// Back to the state at program start (tests).
void vi_reset();

}  // namespace vornic
