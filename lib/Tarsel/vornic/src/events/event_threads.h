// The graphics, SP task and VI threads: graphics tasks go to the renderer on the
// "Gfx Thread", other RSP tasks run on the "SP Task Thread".
#pragma once

#include <cstdint>
#include <stdexcept>

#include "events/hooks.h"
#include "renderer_context/renderer_context.h"

namespace vornic {

// Raised on the start thread when the renderer could not be set up.
struct renderer_init_error : std::runtime_error {
    renderer_init_error() : std::runtime_error("Failed to initialize the renderer") {}
};

// Starts the graphics and SP task threads and, once the renderer set up, the VI
// thread. Throws renderer_init_error (after reporting why) when it did not.
void start_event_threads(uint8_t* rdram, WindowInfo window);
// Joins the graphics thread, the VI thread, then wakes and joins the SP task
// thread. Only threads that were started are joined.
void join_event_threads();

// Queues a task from the console thread that starts it: graphics tasks are copied
// to the graphics thread, any other task is run by host pointer (its record must
// stay in place until it has run). Returns at once.
void enqueue_rsp_task(uint8_t* rdram, uint32_t task);

// Queued to the graphics thread by the VI thread.
void queue_screen_update(const renderer::ViRegisters& registers);
void queue_placeholder_frame(uint32_t framebuffer);

void store_graphics_config(const renderer::GraphicsConfig& config);
renderer::GraphicsConfig current_graphics_config();

// The VI registers the graphics thread last presented.
renderer::ViRegisters get_vi_registers();
// The published block itself, for the renderer's register table: the graphics
// thread writes it just before present_vi_frame and the renderer reads it there,
// on the same thread. Other threads use get_vi_registers.
renderer::ViRegisters* published_vi_registers();
uint32_t latest_display_refresh_rate();
float latest_resolution_scale();

// Writes "An error has been encountered on startup: " and the message through
// the error report.
void report_startup_error(const std::string& message);

// VI thread (defined with the video interface). The start returns once the
// thread runs under its name.
void start_vi_thread(uint8_t* rdram);
void join_vi_thread();

}  // namespace vornic
