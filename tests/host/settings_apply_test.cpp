/*
 * Applies five setting lines to the shared record, publishes the record with one apply_settings()
 * call, and checks both the host's shared values and the graphics configuration that the renderer
 * context then hands back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "events/event_threads.h"
#include "host_state.h"
#include "renderer_context/renderer_context.h"
#include "settings/settings.h"

namespace {

TEST(SettingsApply, ChangedRecordReachesTheSharedValuesAndTheGraphicsThread) {
    unsetenv("FH_VESMER_DEV");
    fh::get_settings() = fh::HostSettings{};
    std::string message;
    for (const char* line : {"volume = 40", "sticks = n64", "invert_look = yes", "fullscreen = yes", "api = vulkan"}) {
        ASSERT_TRUE(fh::apply_setting_line(line, message)) << message;
    }
    fh::apply_settings();
    // The record holds a percentage and the shared value a factor: 40 / 100 = 0.4.
    EXPECT_FLOAT_EQ(fh::volume_scale.load(), 0.4f);
    EXPECT_TRUE(fh::sticks_n64.load());
    EXPECT_TRUE(fh::invert_look_flag.load());
    EXPECT_TRUE(fh::fullscreen_flag.load());
    const vornic::renderer::GraphicsConfig stored = vornic::current_graphics_config();
    EXPECT_EQ(stored.window_mode, 1);
    EXPECT_EQ(stored.graphics_api, 2);
    EXPECT_EQ(stored.manual_refresh_rate, 60);
}

}  // namespace
