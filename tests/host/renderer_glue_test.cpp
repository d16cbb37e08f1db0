// The renderer glue against a recording renderer: configuration mapping, set-up,
// configuration changes, the resolution scale and the order of a graphics task's
// steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/user_configuration.h"
#include "fh_os/values.h"
#include "kalvo/runtime.h"
#include "renderer/vesmer_context.h"
#include "support/console_memory.h"
#include "support/gbi_words.h"

namespace renderer_glue_test {

using Config = Vesmer::UserConfiguration;
using fh::renderer::VesmerContext;
using vornic::renderer::GraphicsConfig;
namespace g2 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;

// Holds the calls in the order they happened, written by the recorder and by the three recording
// steps. Building a context adds set-up entries and destroying one adds "destroyed", so tests
// clear the log just before the part they compare.
std::vector<std::string> g_log;

// Pads to eight upper-case digits, so 0x123458 reads "00123458" and log entries can be compared as
// whole strings.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Records every call; what set-up answers is set by the test.
class RecordingRenderer final : public fh::renderer::RendererAdapter {
public:
    // Zero counts as success. The answer has to be in place before the context is built, because
    // the constructor is what calls setup.
    int32_t setup_answer = 0;
    // A number of the renderer's own enumeration; the context translates it into the runtime's
    // numbering before reporting it.
    int32_t api_answer = static_cast<int32_t>(Config::GraphicsAPI::Vulkan);
    uint32_t height = 0;
    // Handed out by reference, so the glue writes its mapping straight into this object, and a
    // test can read or overwrite it through its pointer to the recorder.
    Config user;
    Vesmer::EnhancementConfiguration enhancement;
    // What the configuration was when set-up ran.
    Config user_at_setup;
    Vesmer::EnhancementConfiguration enhancement_at_setup;

    // Puts the moment of destruction in the log, which shows whether a failed set-up releases the
    // renderer at once or only when the context itself ends.
    ~RecordingRenderer() override { g_log.push_back("destroyed"); }
    Config& user_configuration() override { return user; }
    Vesmer::EnhancementConfiguration& enhancement_configuration() override { return enhancement; }
    int32_t setup(uint32_t thread_id) override {
        g_log.push_back("setup " + std::to_string(thread_id));
        // Copies are taken because the live objects can still change after set-up; the snapshots
        // prove that the values were there in time.
        user_at_setup = user;
        enhancement_at_setup = enhancement;
        return setup_answer;
    }
    int32_t chosen_graphics_api() override { return api_answer; }
    void set_full_screen(bool on) override { g_log.push_back(on ? "full screen on" : "full screen off"); }
    void apply_user_configuration() override { g_log.push_back("apply user configuration"); }
    void apply_enhancement_configuration() override { g_log.push_back("apply enhancement configuration"); }
    void update_multisampling() override { g_log.push_back("update multisampling"); }
    void reset_rsp() override { g_log.push_back("reset rsp"); }
    // Both addresses are logged as received, so any masking seen in the log was done by the
    // caller.
    void select_microcode(uint32_t text, uint32_t data) override {
        g_log.push_back("select microcode " + hex(text) + " " + hex(data));
    }
    // The memory pointer is left out of the entry, as its value differs from run to run; the list
    // address is what the tests compare.
    void interpret_display_list(uint8_t*, uint32_t list) override { g_log.push_back("interpret " + hex(list)); }
    void update_screen() override { g_log.push_back("update screen"); }
    void shutdown() override { g_log.push_back("shutdown"); }
    uint32_t display_refresh_rate() override { return 144; }
    uint32_t output_height() override { return height; }
};

// Four decimals turn the ratio into stable text: 16:9 over 4:3 is logged as 1.3333, whatever the
// last bits of the float are.
void record_widen(uint8_t*, uint32_t list, float a) {
    char text[64];
    std::snprintf(text, sizeof text, "widen %08X %.4f", list, a);
    g_log.push_back(text);
}
void record_menu(uint8_t*, uint32_t list) { g_log.push_back("menu " + hex(list)); }
// All three words are printed even when they are zero, so an unused argument shows up as 00000000
// in the expected text.
void record_note(const char* label, uint32_t a, uint32_t b, uint32_t c) {
    g_log.push_back(std::string("note ") + label + " " + hex(a) + " " + hex(b) + " " + hex(c));
}

// The initialisers are positional: widening, menu, note. They replace the real steps, so a task
// can run without touching a list or the debug ring.
constexpr fh::renderer::GlueSteps recording_steps{record_widen, record_menu, record_note};

// Resets the two pieces of process-wide state these tests share, the log and fh::window_aspect, so
// that no test depends on the one before it.
class RendererGlue : public testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        fh::window_aspect.store(0.0f);
    }
    // TaskSteps leaves the aspect of its last row behind, 16:9, which would otherwise leak into
    // later tests in the same process.
    void TearDown() override { fh::window_aspect.store(0.0f); }

    // A context over a fresh recorder; `fake` stays usable while the context lives.
    std::unique_ptr<VesmerContext> make(const GraphicsConfig& config, int32_t setup_answer = 0,
                                        fh::renderer::GlueSwitches switches = {}) {
        auto renderer = std::make_unique<RecordingRenderer>();
        // Set before the move below, since set-up runs inside the context's constructor and reads
        // this answer there.
        renderer->setup_answer = setup_answer;
        // Taken before ownership moves to the context; afterwards the local pointer is null.
        fake = renderer.get();
        // The thread id 77 comes back in the log as "setup 77", and the false before it leaves
        // developer mode off.
        auto context = std::make_unique<VesmerContext>(std::move(renderer), fh_test::console_memory(), config, false,
                                                       77, switches, recording_steps);
        // After a failed set-up the context has already destroyed the recorder, so the pointer
        // would dangle.
        if (!context->is_ready()) fake = nullptr;
        return context;
    }

    // Not owned. Null until make succeeds, and replaced by each further call, so it belongs to the
    // latest context only.
    RecordingRenderer* fake = nullptr;
};

// Each runtime configuration field lands on its renderer key; the buffering is
// always triple.
TEST_F(RendererGlue, ConfigurationMapping) {
    // The four numbers after the name are the input, the rest is the expected result. The
    // multiplier is the scale times the downsampling, with factor 0 counting as 1: doubled with
    // factor 2 gives 2 x 2 = 4.0, original with factor 3 gives 1 x 3 = 3.0. An unknown wide mode
    // such as 7 falls back to Original.
    struct Row {
        const char* name;
        int32_t resolution_mode, downsample, wide, color;
        Config::Resolution resolution;
        double multiplier;
        int downsample_multiplier;
        Config::AspectRatio ext_aspect;
        // Compared as a plain number because the two numberings differ: modes 0, 1 and 2 become 2,
        // 1 and 0, while 3 stays 3. A direct cast would be wrong.
        int color_format;
    } rows[] = {
        {"original, no downsampling", 0, 0, 0, 0, Config::Resolution::Manual, 1.0, 1, Config::AspectRatio::Original, 2},
        {"original, downsampled 3", 0, 3, 1, 1, Config::Resolution::Manual, 3.0, 3, Config::AspectRatio::Manual, 1},
        {"doubled, downsampled 2", 1, 2, 2, 2, Config::Resolution::Manual, 4.0, 2, Config::AspectRatio::Expand, 0},
        {"doubled, no downsampling", 1, 0, 7, 3, Config::Resolution::Manual, 2.0, 1, Config::AspectRatio::Original, 3},
        // The multiplier keeps what it was (the renderer's default) in window scale.
        {"window integer scale", 2, 4, 0, 0, Config::Resolution::WindowIntegerScale, 2.0, 1,
         Config::AspectRatio::Original, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GraphicsConfig config;
        config.resolution_mode = row.resolution_mode;
        config.downsample_factor = row.downsample;
        config.wide_aspect_mode = row.wide;
        config.color_format_mode = row.color;
        // From here on the settings are the same in every row, to show that they do not depend on
        // the resolution mode.
        config.aspect_mode = 1;
        config.msaa_mode = 3;
        config.refresh_rate_mode = 2;
        config.manual_refresh_rate = 144;
        // A fresh object for each row, so a field the mapping leaves alone still has the
        // renderer's default. The window scale row relies on this: its factor of 4 must leave the
        // multiplier at 2.0 and the downsampling at 1.
        Config user;
        // Starts away from 16:9, so the Manual row can pass only if the mapping itself writes the
        // target.
        user.extAspectTarget = 1.0;
        fh::renderer::copy_config_to_renderer(config, user);
        EXPECT_EQ(user.resolution, row.resolution);
        EXPECT_EQ(user.resolutionMultiplier, row.multiplier);
        EXPECT_EQ(user.downsampleMultiplier, row.downsample_multiplier);
        EXPECT_EQ(user.extAspectRatio, row.ext_aspect);
        // The target is checked only for Manual, the one mode here that has a ratio of its own to
        // set.
        if (row.ext_aspect == Config::AspectRatio::Manual) {
            EXPECT_DOUBLE_EQ(user.extAspectTarget, 16.0 / 9.0);
        }
        EXPECT_EQ(static_cast<int>(user.internalColorFormat), row.color_format);
        EXPECT_EQ(user.aspectRatio, Config::AspectRatio::Expand);
        EXPECT_EQ(user.antialiasing, Config::Antialiasing::MSAA8X);
        EXPECT_EQ(user.refreshRate, Config::RefreshRate::Manual);
        EXPECT_EQ(user.refreshRateTarget, 144);
        EXPECT_EQ(user.displayBuffering, Config::DisplayBuffering::Triple);
    }
}

// Set-up sees the mapped configuration, the developer mode, the two enhancement
// switches and the API; a success turns full screen on as configured, a failure
// destroys the renderer.
TEST_F(RendererGlue, SetUp) {
    // The API makes a round trip: the runtime's number goes in, the renderer's answer comes back
    // out. In the last row 9 is unknown and is passed on as Automatic, the renderer settles on
    // Vulkan, and 2 is reported, so the report follows the answer and not the setting.
    struct Row {
        int32_t api;
        Config::GraphicsAPI renderer_api;
        int32_t chosen;  // as the renderer answers
        int32_t reported;
    } rows[] = {
        {0, Config::GraphicsAPI::Automatic, static_cast<int32_t>(Config::GraphicsAPI::Automatic), 0},
        {1, Config::GraphicsAPI::D3D12, static_cast<int32_t>(Config::GraphicsAPI::D3D12), 1},
        {2, Config::GraphicsAPI::Vulkan, static_cast<int32_t>(Config::GraphicsAPI::Vulkan), 2},
        {3, Config::GraphicsAPI::Metal, static_cast<int32_t>(Config::GraphicsAPI::Metal), 3},
        {9, Config::GraphicsAPI::Automatic, static_cast<int32_t>(Config::GraphicsAPI::Vulkan), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.api);
        // The previous row's context ends with its iteration and logs "destroyed", which must not
        // be counted here.
        g_log.clear();
        GraphicsConfig config;
        config.graphics_api = row.api;
        config.window_mode = 1;
        config.msaa_mode = 2;
        auto renderer = std::make_unique<RecordingRenderer>();
        renderer->api_answer = row.chosen;
        RecordingRenderer* recorder = renderer.get();
        // Built without make, because this test needs developer mode on and its own API answer in
        // place before the constructor runs.
        VesmerContext context(std::move(renderer), fh_test::console_memory(), config, true, 77, {}, recording_steps);
        EXPECT_TRUE(context.is_ready());
        EXPECT_EQ(context.setup_result(), 0);
        EXPECT_EQ(context.chosen_graphics_api(), row.reported);
        // Reads the snapshots rather than the live objects: a value written only after set-up
        // would fail here.
        EXPECT_EQ(recorder->user_at_setup.graphicsAPI, row.renderer_api);
        EXPECT_EQ(recorder->user_at_setup.antialiasing, Config::Antialiasing::MSAA4X);
        EXPECT_TRUE(recorder->user_at_setup.developerMode);
        EXPECT_TRUE(recorder->enhancement_at_setup.f3dexForceBranch);
        EXPECT_TRUE(recorder->enhancement_at_setup.texturesScaleLOD);
        EXPECT_EQ(g_log, (std::vector<std::string>{"setup 77", "full screen on"}));
    }

    // Each of the four known failures must be kept and reported unchanged by setup_result.
    for (int32_t failure = 1; failure <= 4; ++failure) {
        SCOPED_TRACE(failure);
        g_log.clear();
        auto context = make(GraphicsConfig{}, failure);
        EXPECT_FALSE(context->is_ready());
        EXPECT_EQ(context->setup_result(), failure);
        // The context is still alive at this point, so "destroyed" shows that it gave up the
        // renderer during construction.
        EXPECT_EQ(g_log, (std::vector<std::string>{"setup 77", "destroyed"}));
        // Nothing reaches a renderer that is gone.
        context->present_vi_frame();
        context->shut_down();
        EXPECT_FALSE(context->apply_graphics_config(GraphicsConfig{}, GraphicsConfig{}));
        // Still just the set-up and the destruction; a forwarded call would have added an entry.
        EXPECT_EQ(g_log.size(), 2u);
    }

    g_log.clear();
    auto windowed = make(GraphicsConfig{});
    EXPECT_EQ(g_log, (std::vector<std::string>{"setup 77", "full screen off"}));
}

using RendererGlueDeathTest = RendererGlue;

// An answer outside the known ones ends the process with status 1.
TEST_F(RendererGlueDeathTest, UnknownSetUpAnswersEndTheProcess) {
    // The statement runs in a child process, so its exit does not end the test run. The message is
    // matched as a regular expression, hence the escaped question mark.
    EXPECT_EXIT(make(GraphicsConfig{}, 7), testing::ExitedWithCode(1),
                "Unhandled `Vesmer::Application::SetupResult` \\?");
    // Set-up succeeds here with the default answer of zero, so it is the unknown API number that
    // ends the process.
    EXPECT_EXIT(
        {
            auto renderer = std::make_unique<RecordingRenderer>();
            renderer->api_answer = 4;
            VesmerContext context(std::move(renderer), nullptr, GraphicsConfig{}, false, 0, {}, recording_steps);
        },
        testing::ExitedWithCode(1), "Unhandled `Vesmer::UserConfiguration::GraphicsAPI` \\?");
}

// Identical configurations change nothing; a window-mode change switches full
// screen, an msaa change rebuilds multisampling, and the developer-mode byte
// counts as a change without being re-applied.
TEST_F(RendererGlue, ConfigurationChanges) {
    // One context serves all rows. Each row passes a default configuration as the old one, and the
    // calls follow from the difference between the two arguments, not from what an earlier row
    // left behind.
    auto context = make(GraphicsConfig{});
    struct Row {
        const char* name;
        void (*change)(GraphicsConfig&);
        // An empty list also means that apply_graphics_config must return false.
        std::vector<std::string> calls;
    } rows[] = {
        {"nothing", [](GraphicsConfig&) {}, {}},
        {"window mode", [](GraphicsConfig& c) { c.window_mode = 1; }, {"full screen on", "apply user configuration"}},
        {"msaa", [](GraphicsConfig& c) { c.msaa_mode = 2; }, {"apply user configuration", "update multisampling"}},
        {"developer mode", [](GraphicsConfig& c) { c.developer_mode = true; }, {"apply user configuration"}},
        {"downsampling", [](GraphicsConfig& c) { c.downsample_factor = 2; }, {"apply user configuration"}},
        {"refresh rate", [](GraphicsConfig& c) { c.manual_refresh_rate = 75; }, {"apply user configuration"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_log.clear();
        GraphicsConfig old_config;
        GraphicsConfig new_config;
        row.change(new_config);
        EXPECT_EQ(context->apply_graphics_config(old_config, new_config), !row.calls.empty());
        // The order counts: full screen is switched before the user configuration is applied, and
        // multisampling is rebuilt after it.
        EXPECT_EQ(g_log, row.calls);
        // Holds even in the developer mode row, where the change is noticed but the value given at
        // construction stays.
        EXPECT_FALSE(fake->user.developerMode);
    }
    g_log.clear();
    GraphicsConfig doubled;
    doubled.resolution_mode = 1;
    doubled.downsample_factor = 2;
    EXPECT_TRUE(context->apply_graphics_config(GraphicsConfig{}, doubled));
    // Doubling times a downsampling of 2 gives 4.0, so a change goes through the same mapping as
    // set-up.
    EXPECT_EQ(fake->user.resolutionMultiplier, 4.0);

    g_log.clear();
    context->request_present_early();
    EXPECT_EQ(fake->enhancement.presentationMode, Vesmer::EnhancementConfiguration::PresentationMode::PresentEarly);
    EXPECT_EQ(g_log, (std::vector<std::string>{"apply enhancement configuration"}));
}

TEST_F(RendererGlue, ResolutionScale) {
    auto context = make(GraphicsConfig{});
    // Written straight into the recorder's configuration after construction: the scale is worked
    // out from the current values at each call.
    fake->user.resolution = Config::Resolution::WindowIntegerScale;
    // The scale is the height divided by 240, rounded up and at least 1: 960 / 240 = 4, 961 is
    // just over and gives 5, while 0 and 100 both end at 1.
    const std::pair<uint32_t, float> heights[] = {{960, 4.0f}, {961, 5.0f}, {0, 1.0f}, {100, 1.0f}, {240, 1.0f}};
    for (const auto& [height, scale] : heights) {
        fake->height = height;
        EXPECT_EQ(context->resolution_scale(), scale) << height;
    }
    fake->user.resolution = Config::Resolution::Manual;
    fake->user.resolutionMultiplier = 3.0;
    EXPECT_EQ(context->resolution_scale(), 3.0f);
    // The multiplier is still 3.0 from the step above, so this shows that Original ignores it.
    fake->user.resolution = Config::Resolution::Original;
    EXPECT_EQ(context->resolution_scale(), 1.0f);

    EXPECT_EQ(context->display_refresh_rate(), 144u);
    g_log.clear();
    context->present_vi_frame();
    context->shut_down();
    EXPECT_EQ(g_log, (std::vector<std::string>{"update screen", "shutdown"}));
}

// The list is widened only for windows wider than 4:3 (unless switched off),
// then the menu, the ring note with the last colour image, the RSP reset, the
// microcode and the interpretation by 26-bit address, the closing note.
TEST_F(RendererGlue, TaskSteps) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    constexpr uint32_t list = 0x80100000;
    // A colour image, a command of another kind, then the end. The search for the last image has
    // to pass over the middle one and still report 80300000.
    fh_test::BeWriter(rdram, list)
        .u32(rdp::setColorImage(0, 2, 320, 0x80300000).w0).u32(0x80300000)
        .u32(g2::noop().w0).u32(0)
        .u32(g2::end().w0).u32(0);
    vornic::OSTask task{};
    task.type = 1;
    // Bits above the 26-bit range are set on purpose. 0xA4123458 & 0x03FFFFFF is 0x00123458,
    // whereas a 29-bit mask would leave 0x04123458 and fail; the data address below works the same
    // way.
    task.ucode = 0xA4123458;
    task.ucode_data = 0x8C0FFEE0;
    task.data_ptr = list;

    struct Row {
        const char* name;
        float window_aspect;
        bool no_widen;
        const char* widen;  // the recorded widening, or null
    } rows[] = {
        {"4:3 window", 1.3333334f, false, nullptr},
        {"original aspect setting", 0.0f, false, nullptr},
        {"just wider than the threshold", 1.3333334f * 1.0011f, false, "widen 80100000 1.0011"},
        {"16:9", 16.0f / 9.0f, false, "widen 80100000 1.3333"},
        {"16:9 without widening", 16.0f / 9.0f, true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fh::renderer::GlueSwitches switches;
        switches.no_backdrop_widen = row.no_widen;
        auto context = make(GraphicsConfig{}, 0, switches);
        // Stored after the context exists, so the aspect has to be read when the task is
        // processed.
        fh::window_aspect.store(row.window_aspect);
        // Drops the set-up entries just written and the "destroyed" of the previous row's context.
        g_log.clear();
        context->process_graphics_task(task);
        std::vector<std::string> want;
        // The widening is the only step that varies between rows. Its factor is the window's
        // aspect over 4:3, so 16:9 gives 1.7778 / 1.3333 = 1.3333.
        if (row.widen) want.push_back(row.widen);
        // Widening, menu and notes get the full address 80100000, while the renderer gets the
        // masked 00100000.
        want.insert(want.end(), {"menu 80100000", "note dl begin 80100000 80300000 00000000", "reset rsp",
                                 "select microcode 00123458 000FFEE0", "interpret 00100000",
                                 "note dl end 80100000 00000000 00000000"});
        EXPECT_EQ(g_log, want);
    }
}

// The colour image named in the ring note is the last one before the list's end,
// among its own commands only.
TEST_F(RendererGlue, LastColorImage) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    constexpr uint32_t list = 0x80110000;
    constexpr uint32_t sub = 0x80120000;
    // Carries a colour image of its own, 80350000, which must not be reported for the list that
    // calls it.
    fh_test::BeWriter(rdram, sub).u32(rdp::setColorImage(0, 2, 320, 0x80350000).w0).u32(0x80350000).u32(g2::end().w0).u32(0);
    // Two images come before the end, so the later one, 80320000, wins. The one written after the
    // end command must never be reached.
    fh_test::BeWriter(rdram, list)
        .u32(rdp::setColorImage(0, 2, 320, 0x80310000).w0).u32(0x80310000)
        .u32(rdp::setColorImage(0, 2, 320, 0x80320000).w0).u32(0x80320000)
        .u32(g2::dl(sub).w0).u32(sub)
        .u32(g2::end().w0).u32(0)
        .u32(rdp::setColorImage(0, 2, 320, 0x80330000).w0).u32(0x80330000);
    EXPECT_EQ(fh::renderer::last_color_image(rdram, list), 0x80320000u);
    // Commands take 8 bytes, so this starts at the end command: a list without a colour image
    // gives 0.
    EXPECT_EQ(fh::renderer::last_color_image(rdram, sub + 8), 0u);
    // Starts 8 MB above 0x80000000, outside console memory, so the answer is 0 and nothing is
    // read.
    EXPECT_EQ(fh::renderer::last_color_image(rdram, 0x80800000), 0u);
    // Has the same offset as the list but lacks the 0x80000000 base, and is refused as well.
    EXPECT_EQ(fh::renderer::last_color_image(rdram, 0x00110000), 0u);
}

}  // namespace

namespace renderer_glue_test {

// The debugging dumps: rectangles in pixels, calls followed one level deeper
// (indented), lists outside game memory not followed.
TEST(RendererGlueDumps, RectanglesAndLoads) {
    uint8_t* rdram = fh_test::console_memory();
    ASSERT_NE(rdram, nullptr);
    constexpr uint32_t list = 0x80130000;
    constexpr uint32_t sub = 0x80140000;
    // Raw words keep the dump's decoding independent of the command builders. Rectangle
    // coordinates are 12-bit fields in quarter pixels: in the scissor 0x500 is 1280 / 4 = 320 and
    // 0x3C0 is 960 / 4 = 240. The second call goes to 00001000, which is outside game memory.
    fh_test::BeWriter(rdram, list)
        .u32(0xFF10013F).u32(0x80300000)
        .u32(0xED000000).u32(0x005003C0)
        .u32(0xDE000000).u32(sub)
        .u32(0xDE000000).u32(0x00001000)
        .u32(0x05000204).u32(0)
        .u32(0xDF000000).u32(0);
    // The fill puts its lower right corner in the first word, 0x190 / 4 = 100 and 0x0C8 / 4 = 50,
    // and its upper left in the second, 0x028 / 4 = 10 and 0x050 / 4 = 20.
    fh_test::BeWriter(rdram, sub).u32(0xF61900C8).u32(0x00028050).u32(0xDF000000).u32(0);

    testing::internal::CaptureStderr();
    // The number after the plus sign counts commands, not bytes. The refused call leaves no line
    // in this dump, and triangles are named once per list, after its other lines.
    fh::renderer::dump_display_list_rects(rdram, list, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fh] cimg 80130000+0: FF10013F 80300000\n"
              "[fh] scissor 80130000+1: x 0.00..320.00 y 0.00..240.00\n"
              "[fh]   fillrect 80140000+0: x 10.00..100.00 y 20.00..50.00\n"
              "[fh] tris in 80130000\n");

    testing::internal::CaptureStderr();
    // Here the scissor and the fill are left out, so the called list adds nothing, and the refused
    // call gets a line of its own at the deeper indentation.
    fh::renderer::trace_display_list_loads(rdram, list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fh]   80130000+0: FF10013F 80300000\n"
              "[fh]   80130000+2: DE000000 80140000\n"
              "[fh]     dl at 00001000 not followed\n");
}

}  // namespace
