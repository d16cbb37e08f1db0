// Process-wide run state of the runtime: the exit flag that ends the main loop
// and every runtime thread, and the renderer-shutdown signal.
#pragma once

namespace kalvo {

// True once the end of the program was requested; never goes back.
bool exit_requested();
// Sets the exit flag. request_quit does this and also wakes the start thread.
void set_exit_flag();

// The main thread signals once when its loop has ended; the graphics thread waits
// for it before shutting the renderer down.
void signal_renderer_shutdown();
void wait_renderer_shutdown();

}  // namespace kalvo
