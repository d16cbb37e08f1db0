// Everything host-specific reaches the console-OS emulation through these
// callback groups, stored once before any emulation thread starts and only read
// afterwards. Every slot may be null unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "events/errors.h"
#include "rsp/task.h"

namespace vornic {

namespace renderer {
class RendererContext;
}

// A translated RSP microcode: returns its exit reason (1 = ended normally).
using RspMicrocode = uint32_t (*)(uint8_t* rdram, uint32_t ucode_address);

struct RspHooks {
    // The native microcode for a task's type, or null when there is none.
    RspMicrocode (*get_microcode)(const OSTask* task) = nullptr;
};

// The window handed to the renderer: native handle and the id of its thread.
struct WindowInfo {
    uint64_t window = 0;
    uint32_t thread_id = 0xFFFFFFFF;
};

struct RendererHooks {
    // Mandatory: creates the renderer on the graphics thread.
    std::unique_ptr<renderer::RendererContext> (*create_render_context)(uint8_t* rdram, WindowInfo window,
                                                                        bool developer_mode) = nullptr;
    // Replaces the runtime's own names of the graphics APIs.
    std::string (*graphics_api_name)(int32_t api) = nullptr;
};

struct AudioHooks {
    // Copies `count` 16-bit values from console memory now (the game reuses the buffer).
    void (*push_samples)(const int16_t* samples, uint32_t count) = nullptr;
    // Stereo frames still queued on the host and not yet played.
    uint32_t (*pending_frames)() = nullptr;
    void (*set_rate)(uint32_t rate) = nullptr;
};

struct InputHooks {
    void (*poll)() = nullptr;
    // False when nothing is connected; the stick's magnitude should lie within 1.
    bool (*read_pad)(int channel, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*rumble)(int channel, bool on) = nullptr;
    // Controller kind in the low 32 bits (1 standard), pak kind in the high 32 (1 rumble).
    uint64_t (*device_info)(int channel) = nullptr;
};

struct WindowHooks {
    void* (*init_video)() = nullptr;
    void (*open_window)(WindowInfo* out, void* gfx_data) = nullptr;
    void (*pump)(void* gfx_data) = nullptr;
};

struct EventHooks {
    void (*on_vi_tick)() = nullptr;
    void (*on_gfx_ready)() = nullptr;
};

struct ThreadHooks {
    // Name of the host thread of the console thread whose record is at `thread`.
    std::string (*thread_name)(uint8_t* rdram, uint32_t thread) = nullptr;
};

// The runtime's own RSP runner, handed to the emulation layer by the runtime start.
struct RspRunner {
    void (*setup)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};

struct HostCallbacks {
    RspRunner rsp;
    RendererHooks renderer;
    AudioHooks audio;
    InputHooks input;
    EventHooks events;
    ErrorHooks error;
    ThreadHooks threads;
};

// Copies each group into the store (the window group is not kept here: the
// runtime start uses it itself).
void install_host_callbacks(const RspRunner& rsp, const RendererHooks& renderer, const AudioHooks& audio,
                            const InputHooks& input, const WindowHooks& window, const EventHooks& events,
                            const ErrorHooks& error, const ThreadHooks& threads);
const HostCallbacks& host_callbacks();

}  // namespace vornic
