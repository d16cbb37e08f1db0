/*
 * Derives the shared values first, because the stored graphics configuration takes its full-screen
 * state from the refreshed fullscreen_flag.
 */
#include "events/event_threads.h"
#include "host_state.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"

namespace fh {

void apply_settings() {
    derive_setting_values();
    vornic::store_graphics_config(make_graphics_config(fullscreen_flag.load()));
}

}  // namespace fh
