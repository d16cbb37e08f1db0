// A mod end to end, as a user meets it: the program's own start-up (the host's
// start-up kit) with the real Vulkan renderer over a window under Xvfb, a test
// game with a mod game id, and a loose mod that the saved mod list enables. The
// mod patches the ROM, replaces a game function with clang-built MIPS code, and
// carries a texture pack that a content kind of the test loads into the running
// renderer when the mod is enabled. The game's entry checks the patched bytes
// and the replaced function, and draws a green texture whose replacement
// image's red and blue halves must reach the window. The start takes the
// process-wide registries, so it runs in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "common/rdp_records.h"
#include "events/event_threads.h"
#include "fh_paths.h"
#include "kalvo/game.h"
#include "kalvo/memory.h"
#include "kalvo/mod_access.h"
#include "kalvo/pi.h"
#include "kalvo/rom.h"
#include "kalvo/runtime_state.h"
#include "kalvo/sections.h"
#include "support/cartridge.h"
#include "support/gbi_words.h"
#include "support/mod_kit.h"
#include "support/program_start.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/replacement_map.h"
#include "textures/texture_cache.h"
#include "textures/tmem_hash.h"
#include "vi/vi.h"

// The game's function at the start of its boot segment, built as translated
// code is (KALVO_FUNC: 16-aligned, opaque to its callers) so that a mod can replace it. Native: a0 * 2.
extern "C" KALVO_FUNC void fh_e2e_double(uint8_t*, kalvo_context* ctx) {
    asm volatile("" ::: "memory");
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->r4 * 2)));
}

namespace mod_end_to_end_test {

namespace fs = std::filesystem;
namespace g2 = fh_test::gbi::f3dex2;
namespace rdp = fh_test::gbi::rdp;
using fh_test::WindowPixel;

constexpr const char* kModId = "e2e_mod";
constexpr const char* kModGameId = "fh-e2e";
constexpr uint32_t kBootRom = 0x1000;
constexpr uint32_t kEntryVram = 0x80000400;
constexpr uint32_t kPatchRom = 0x2000;

// The game's frame in console memory.
constexpr uint32_t kScratch = 0x80300000;
constexpr uint32_t kListAt = 0x80100000;
constexpr uint32_t kTaskAt = 0x80200000;
constexpr uint32_t kModeAt = 0x80280000;
constexpr uint32_t kTextureAt = 0x80290000;
constexpr uint32_t kImageAt = 0x80400000;
constexpr uint32_t kImageWidth = 320;
constexpr uint32_t kImageHeight = 240;

// The texture: 32 x 32 green RGBA16 texels, drawn once at its size.
constexpr uint32_t kSide = 32;
constexpr uint16_t kGreenTexel = 31 << 6 | 1;
constexpr uint32_t kRectLeft = 144;
constexpr uint32_t kRectTop = 104;
// Its replacement: twice the size, red on the left half, blue on the right.
constexpr uint32_t kPngSide = 64;
constexpr WindowPixel kRed = {255, 0, 0};
constexpr WindowPixel kBlue = {0, 0, 255};
constexpr WindowPixel kBlack = {0, 0, 0};

kalvo::SectionFunction g_functions[] = {{fh_e2e_double, 0, 16}};
kalvo::CodeSection g_sections[] = {{kBootRom, kEntryVram, 0x100, g_functions, 1, nullptr, 0, 0, 0}};

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> cartridge() {
    fh_test::CartridgeBuilder cart;
    cart.name("Fernhollow");
    for (uint32_t i = kPatchRom; i < kPatchRom + 8; ++i) cart.u8(i, static_cast<uint8_t>(i));
    return cart.big_endian();
}

// The key the renderer gives the texture once the frame's block load has put
// it at TMEM 0: every 16-bit texel the same, so the word halves that odd TMEM
// rows exchange change nothing.
uint64_t texture_hash() {
    std::array<uint8_t, Vesmer::TMEMBytes> tmem{};
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        tmem[i * 2] = static_cast<uint8_t>(kGreenTexel >> 8);
        tmem[i * 2 + 1] = static_cast<uint8_t>(kGreenTexel);
    }
    Vesmer::TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = kSide * 2 / 8;
    tile.lrs = (kSide - 1) * 4;
    tile.lrt = (kSide - 1) * 4;
    return Vesmer::hashTMEMTile(tmem.data(), tile, kSide, kSide, 0, Vesmer::CurrentTMEMHashVersion);
}

std::string replacement_png() {
    Vesmer::Bytes rgba(kPngSide * kPngSide * 4);
    for (uint32_t y = 0; y < kPngSide; ++y) {
        for (uint32_t x = 0; x < kPngSide; ++x) {
            const WindowPixel c = x < kPngSide / 2 ? kRed : kBlue;
            uint8_t* texel = &rgba[(y * kPngSide + x) * 4];
            texel[0] = c.r;
            texel[1] = c.g;
            texel[2] = c.b;
            texel[3] = 255;
        }
    }
    return text_of(Vesmer::encodePNG(kPngSide, kPngSide, rgba));
}

// The frame: black, then the texture loaded as a block into TMEM 0 and drawn as
// a rectangle that shows each texel once.
void write_frame(uint8_t* rdram) {
    for (uint32_t i = 0; i < kSide * kSide; ++i) kalvo::write_u16(rdram, kTextureAt + i * 2, kGreenTexel);
    // One cycle, point sampling, texels as they are; the combiner passes texel 0.
    constexpr uint32_t texture_cycle = (6u << 9) | (3u << 6);
    const fh_test::gbi::Command list[] = {
        rdp::setColorImage(0, 2, kImageWidth, kImageAt),
        rdp::setScissor(0, 0, 0, kImageWidth * 4, kImageHeight * 4),
        rdp::setOtherMode(0x300000, 0),  // fill mode
        rdp::setFillColor(0),
        rdp::fillRect(0, 0, (kImageWidth - 1) * 4, (kImageHeight - 1) * 4),
        rdp::setOtherMode(texture_cycle, 0),
        rdp::setCombine(0xFFFFFF, 0xFFFCF279),
        rdp::setTextureImage(0, 2, 1, kTextureAt),
        rdp::setTile({.tile = 7, .fmt = 0, .siz = 2}),
        rdp::loadSync(),
        rdp::loadBlock(7, 0, 0, kSide * kSide - 1, 2048 / (kSide * 2 / 8)),
        rdp::pipeSync(),
        rdp::setTile({.tile = 0, .fmt = 0, .siz = 2, .line = kSide * 2 / 8}),
        rdp::setTileSize(0, 0, 0, (kSide - 1) * 4, (kSide - 1) * 4),
        rdp::textureRect(4 * kRectLeft, 4 * kRectTop, 4 * (kRectLeft + kSide), 4 * (kRectTop + kSide), 0),
        rdp::textureRectS(0, 0),
        rdp::textureRectD(1024, 1024),
        rdp::fullSync(),
        g2::end(),
    };
    uint32_t at = kListAt;
    for (const auto& c : list) {
        kalvo::write_u32(rdram, at, c.w0);
        kalvo::write_u32(rdram, at + 4, c.w1);
        at += 8;
    }
    fh_test::write_stand_in_task(rdram, kTaskAt, kListAt);
}

bool near(WindowPixel a, WindowPixel b) {
    constexpr int tolerance = 8;  // a 5-bit channel is 8 steps of 8 bits
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The window is 4:3, so the picture fills it: a point of the 320 x 240 frame.
WindowPixel frame_point(const std::vector<WindowPixel>& pixels, int width, int height, uint32_t x, uint32_t y) {
    const size_t wx = static_cast<size_t>(width) * x / kImageWidth;
    const size_t wy = static_cast<size_t>(height) * y / kImageHeight;
    return pixels[wy * static_cast<size_t>(width) + wx];
}

// The middle of each half of the rectangle shows that half's colour of the
// image, and beside the rectangle the frame stays black.
bool shows_red_and_blue_halves(const std::vector<WindowPixel>& pixels, int width, int height) {
    const uint32_t middle = kRectTop + kSide / 2;
    return near(frame_point(pixels, width, height, kRectLeft + kSide / 4, middle), kRed) &&
           near(frame_point(pixels, width, height, kRectLeft + kSide * 3 / 4, middle), kBlue) &&
           near(frame_point(pixels, width, height, kRectLeft - kSide / 2, middle), kBlack) &&
           near(frame_point(pixels, width, height, kRectLeft + kSide * 3 / 2, middle), kBlack);
}

uint64_t call_with_a0(kalvo_func function, uint8_t* rdram, uint64_t a0) {
    kalvo_context ctx{};
    ctx.r4 = a0;
    function(rdram, &ctx);
    return ctx.r2;
}

// The game's entry: the patched ROM bytes through a cartridge read; the game
// function through the function lookup, by its own name, and the mod's code by
// its export's name; then one frame shown through the VI.
void entry(uint8_t* rdram, kalvo_context*) {
    kalvo::read_rom(rdram, kScratch, kalvo::pi_rom_base + kPatchRom, 8);
    std::string patched;
    for (uint32_t i = 0; i < 8; ++i) patched.push_back(static_cast<char>(kalvo::read_u8(rdram, kScratch + i)));
    kalvo::mods::ModFunction exported = nullptr;
    {
        std::lock_guard lock(kalvo::mod_context_mutex());
        kalvo::mods::ModRegistry& registry = kalvo::mod_registry();
        const auto loaded = registry.loaded_mods_by_id().find(kModId);
        if (loaded != registry.loaded_mods_by_id().end())
            registry.record_at(loaded->second).find_export("bump", exported);
    }
    const uint64_t by_export = exported != nullptr ? call_with_a0(exported, rdram, 5) : 0;
    std::fprintf(stderr, "[test] rom %s, v0 %llu by address, %llu by name, %llu by export\n", patched.c_str(),
                 static_cast<unsigned long long>(call_with_a0(kalvo::get_function(kEntryVram), rdram, 5)),
                 static_cast<unsigned long long>(call_with_a0(fh_e2e_double, rdram, 5)),
                 static_cast<unsigned long long>(by_export));

    fh_test::write_stand_in_microcode(rdram);
    write_frame(rdram);
    fh_test::write_video_mode(rdram, kModeAt, kImageWidth);
    vornic::enqueue_rsp_task(rdram, kTaskAt);
    vornic::vi_set_mode(rdram, kModeAt);
    vornic::vi_swap_buffer(kImageAt);
    fh_test::watch_game_window_then_quit(shows_red_and_blue_halves, "the window shows the PNG's red and blue halves",
                                         "the window never showed the PNG's red and blue halves");
}

// The mods folder as a user leaves it: the mod, and the saved list that enables it.
void write_mod_and_list(const std::vector<uint8_t>& image) {
    const std::string database = R"({"textures": [{"path": "e2e_texture.png", "hashes": {"vesmer": ")" +
                                 Vesmer::hashToText(texture_hash()) + R"("}, "operation": "stall"}]})";
    std::string error;
    if (!fh_test::write_patch_and_code_mod(kalvo::mods_folder_path() / kModId,
                                           {kModId, kModGameId, kPatchRom, std::string(FH_MOD_MIPS) + "/bump.o",
                                            kBootRom, kEntryVram,
                                            {{"vesmer.json", database}, {"e2e_texture.png", replacement_png()}}},
                                           image, error)) {
        std::fprintf(stderr, "mod code: %s\n", error.c_str());
        _exit(2);
    }
    const nlohmann::json list = {{"enabled_mods", nlohmann::json::array({kModId})},
                                 {"latest_game_mode", ""},
                                 {"mod_order", nlohmann::json::array({kModId})}};
    const std::string text = list.dump(4);
    if (!fh_test::write_file((kalvo::get_data_folder() / "mods.json").string(),
                             std::vector<uint8_t>(text.begin(), text.end()))) {
        std::fprintf(stderr, "mods.json could not be written\n");
        _exit(2);
    }
}

// The texture-pack content kind the test adds before the scan: enabling a mod
// that carries a pack database loads the mod's folder as the renderer's pack.
void add_pack_content_kind() {
    kalvo::mods::ModContentKind pack_kind;
    pack_kind.file_name = "vesmer.json";
    pack_kind.on_enabled = [](kalvo::mods::ModRegistry&, kalvo::mods::ModRecord& record) {
        Vesmer::Application* application = fh_test::stand_in_application();
        const bool loaded = application != nullptr && application->textureCache != nullptr &&
                            application->textureCache->loadReplacementPacks(
                                Vesmer::ReplacementPackSource{record.descriptor.mod_path, ""});
        std::fprintf(stderr, "[test] pack of %s %s\n", record.descriptor.mod_id.c_str(),
                     loaded ? "loaded" : "not loaded");
    };
    kalvo::add_mod_content_kind(std::move(pack_kind));
}

void run_modded_program() {
    // The runtime's notes go to standard output; the death test reads standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    fh_test::ProgramStart start;
    start.entry = entry;
    start.image = cartridge();
    start.game = [](kalvo::GameRegistration& game) { game.mod_game_id = kModGameId; };
    start.sections = [] { kalvo::register_code_sections({g_sections, 1, 1}, {nullptr, 0}); };
    start.configure = [image = start.image](kalvo::RuntimeConfiguration& config) {
        config.renderer.create_render_context = fh_test::stand_in_renderer;
        write_mod_and_list(image);
        add_pack_content_kind();
    };
    fh_test::run_until_quit(start);
}

class ModEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: the window needs an X server (Xvfb)";
    }
};

TEST_F(ModEndToEnd, SavedChoiceLoadsPatchCodeAndPackIntoTheRunningProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The heap starts after the placed code: its 0x10 bytes and the 0x400-byte gap.
    EXPECT_EXIT(run_modded_program(), testing::ExitedWithCode(0),
                "\\[test\\] pack of e2e_mod loaded\n(.|\n)*"
                "Initializing kalvo heap at offset 0x01000410 (.|\n)*"
                "\\[test\\] rom PATCHED!, v0 22 by address, 22 by name, 22 by export\n(.|\n)*"
                "\\[test\\] the window shows the PNG's red and blue halves\n(.|\n)*"
                "\\[test\\] runtime returned: exit flag 1");
}

}  // namespace
