// Frame submission on the display-list kit: the render flags of each draw's key, what reaches the
// shader cache, tile validation, the queueing of empty frames, early presents and screen updates.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/present_queue.h"
#include "app/user_configuration.h"
#include "app/workload_queue.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "framebuffer/framebuffer_manager.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "support/display_list_kit.h"

namespace frame_submission_test {

using namespace fh_test;
using Vesmer::DrawCall;
using Vesmer::DrawCallTile;
using Vesmer::DrawWarning;
using Vesmer::FramebufferPair;
using Vesmer::ProjectionGroup;
using Vesmer::RDPTile;
using Vesmer::UserConfiguration;
using Vesmer::VI;
using Vesmer::Workload;

// The three cycle constants are values 1, 2 and 3 of one two-bit field at bit 20. They exclude
// each other and must not be combined.
constexpr uint32_t TwoCycle = 1u << 20;
constexpr uint32_t CopyMode = 2u << 20;
constexpr uint32_t FillMode = 3u << 20;
constexpr uint32_t TextureLOD = 1u << 16;
constexpr uint32_t ForceBlend = 1u << 14;
// Shared by addDraw, the VI pictures and the memory write of the screen update test, which have to
// mean the same image.
constexpr uint32_t ImageAddress = 0x100000;

// A visible 16-bit picture of `width` pixels a line scanned out of `address`.
VI viShowing(uint32_t address, uint32_t width, uint32_t siz = 2) {
    // The origin is set one 16-bit line past the image, as 320 x 2 = 640 bytes gives 0x100280 for
    // 0x100000. The early present test expects fbAddress() to give back the address without that
    // line.
    VI vi;
    vi.status = siz;
    vi.origin = address + width * 2;
    vi.width = width;
    // The halves of this word are the two edges: 0x2EC - 0x6C = 640 units, which the horizontal
    // scale of 0x200, a half where 0x400 is one, turns into 320 pixels.
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// Runs each test on a fresh harness. Row-driven tests call SetUp() again for every row, which
// replaces the harness but keeps the memory and the present queue, so anything read from those two
// carries over between rows.
class FrameSubmissionTest : public testing::Test {
protected:
    void SetUp() override {
        harness = RendererHarness::withF3DEX2(memory);
        // Has to follow the line above, because state() reaches into the harness that was just
        // built. Each new harness needs the pointer again.
        state().setupRecord.presentQueue = &presentQueue;
    }

    // These accessors go through the harness on every call. A reference taken from them is dead
    // after the next SetUp(), so loops fetch theirs afterwards.
    Vesmer::RendererState& state() { return harness->state; }
    // The workload being recorded. After submitFrame() this is the next slot, and the frame just
    // queued is reached through harness->submitted().
    Workload& frame() { return harness->workload(); }
    UserConfiguration& user() { return harness->userConfig; }

    // A draw in a new group of the given type, in the frame's one pair.
    DrawCall& addDraw(uint32_t groupType, const DrawCall& draw) {
        // The pair is opened by the first draw and reused by later ones, while each draw gets a
        // group of its own. The second draw is therefore group 1, draw 0, which the blender
        // warning test relies on.
        Workload& w = frame();
        if (w.framebufferPairCount == 0) {
            w.addFramebufferPair(ImageAddress, 0, 2, 320, 0x200000);
        }
        FramebufferPair& pair = w.framebufferPairs[w.currentFramebufferPairIndex()];
        pair.addProjectionGroup(0, groupType);
        DrawCall copy = draw;
        // The stored copy takes the count before it is raised, so draws are numbered from 0. The
        // caller's draw is left untouched and can be added again.
        copy.drawIndex = w.drawCallCount++;
        pair.addDraw(copy);
        const ProjectionGroup& group = pair.projectionGroups[pair.projectionGroupCount - 1];
        return const_cast<DrawCall&>(group.draws[group.drawCount - 1]);
    }

    // Declared before the harness that is built on it, so it is destroyed after it.
    TestRdram memory{1u << 21};
    std::unique_ptr<RendererHarness> harness;
    Vesmer::PresentQueue presentQueue;
};

// --- The flags word ---------------------------------------------------------------------------

struct TileSpec {
    // Fields in the order the rows list them. An empty pair of braces gives a 16-bit tile with
    // everything else at 0.
    uint8_t cms = 0, cmt = 0, fmt = 0, siz = 2, nativeSampler = 0, overflow = 0;
};

// One draw, the tiles it uses and the settings it is keyed under. Bits outside the mask are
// ignored, so a row pins down one field of the flags word without fixing the rest.
struct FlagsRow {
    const char* name;
    uint32_t groupType = ProjectionGroup::Triangle;
    std::function<void(DrawCall&)> draw;
    std::vector<TileSpec> tiles;
    std::function<void(Vesmer::RendererState&, UserConfiguration&, Vesmer::EnhancementConfiguration&)> settings;
    uint32_t mask;
    uint32_t expected;
};

TEST_F(FrameSubmissionTest, EachDrawsKeyCarriesItsRenderFlags) {
    const auto noDraw = [](DrawCall&) {};
    const auto noSettings = [](Vesmer::RendererState&, UserConfiguration&, Vesmer::EnhancementConfiguration&) {};
    // Steps are fixed point with ten fraction bits: 0x400 is one texel a pixel, 0x800 is two, and
    // 0xFC00 read as signed is -1024, one texel backwards. The scaled-only rows expect both unit
    // steps to leave bit 27 clear.
    const auto rectangle = [](int16_t dsdx, int16_t dtdy) {
        return [=](DrawCall& d) {
            d.rectDsdx = dsdx;
            d.rectDtdy = dtdy;
        };
    };
    const auto upscaleMode = [](UserConfiguration::Upscale2D mode) {
        return [=](Vesmer::RendererState&, UserConfiguration& u, Vesmer::EnhancementConfiguration&) {
            u.upscale2D = mode;
        };
    };
    // The override sits in bits 1 and 2 of the extended flags and the filter at bit 12 of the mode
    // word. filter(1, 2), for example, gives flags of 2 and a mode of 0x2000.
    const auto filter = [](uint32_t override, uint32_t textureFilter) {
        return [=](DrawCall& d) {
            d.extendedRDPFlags = override << 1;
            d.otherModeH = textureFilter << 12;
        };
    };
    const auto noThreePoint = [](Vesmer::RendererState&, UserConfiguration& u, Vesmer::EnhancementConfiguration&) {
        u.threePointFiltering = false;
    };
    // Passing 8 sets extended flag 3. The rows use it with and without the LOD mode bit, as the
    // flag is expected to have no effect alone.
    const auto lod = [](uint32_t extended) {
        return [=](DrawCall& d) {
            d.otherModeH = TextureLOD;
            d.extendedRDPFlags = extended;
        };
    };
    // The tile mask 0x7FFFF80 covers bits 7 to 26. Clamp modes of the first tile start at bits 9
    // and 11 and those of the second at 13 and 15, with the samplers at 19 and 23. A lone tile
    // fills both sets. LOD tiles that agree do so too, using the first sampler, 3, even where the
    // others have 7 and 8; one differing format leaves just bit 7.
    const FlagsRow rows[] = {
        // Group bits 0-3.
        {"rectangle group", ProjectionGroup::Rectangle, noDraw, {}, noSettings, 0xF, 0b1011},
        {"triangle group", ProjectionGroup::Triangle, noDraw, {}, noSettings, 0xF, 0b1010},
        {"perspective, no near clip, culled, smooth", ProjectionGroup::Perspective,
         [](DrawCall& d) {
             d.noN = 1;
             d.cullBothMask = 0x600;
             d.shadingSmoothMask = 0x200000;
             // Holds the smooth mask and 0x400, one of the two bits in the cull mask 0x600. A
             // partial match with the cull mask still has to count as culled.
             d.geometryMode = 0x200400;
         },
         {}, noSettings, 0xF, 0b1110},
        {"orthographic, plain", ProjectionGroup::Orthographic,
         [](DrawCall& d) {
             // The masks are given but no geometry mode bit is set, so the masks alone must not
             // raise a flag.
             d.cullBothMask = 0x600;
             d.shadingSmoothMask = 0x200000;
         },
         {}, noSettings, 0xF, 0},
        // Filter bit 4 by the override value m.
        {"filter m 0", ProjectionGroup::Triangle, filter(0, 2), {}, noSettings, 1u << 4, 0},
        {"filter m 0 without three-point", ProjectionGroup::Triangle, filter(0, 0), {}, noThreePoint, 1u << 4, 1u << 4},
        {"filter m 1 bilinear", ProjectionGroup::Triangle, filter(1, 2), {}, noSettings, 1u << 4, 1u << 4},
        {"filter m 1 point", ProjectionGroup::Triangle, filter(1, 0), {}, noSettings, 1u << 4, 0},
        {"filter m 2", ProjectionGroup::Triangle, filter(2, 0), {}, noSettings, 1u << 4, 1u << 4},
        // Blender approximations.
        {"two cycles, both M read memory", ProjectionGroup::Triangle,
         [](DrawCall& d) {
             d.otherModeH = TwoCycle;
             // Bits 22 and 20 put a 1 in the M fields of the first and second cycle, which makes
             // both read memory. This is expected to give bit 5.
             d.otherModeL = ForceBlend | (1u << 22) | (1u << 20);
         },
         {}, noSettings, 0b11u << 5, 1u << 5},
        {"two cycles, P0 2", ProjectionGroup::Triangle,
         [](DrawCall& d) {
             d.otherModeH = TwoCycle;
             // The same blender with P0 at 2 must move from bit 5 to bit 6, so the two
             // approximations exclude each other here.
             d.otherModeL = (2u << 30) | ForceBlend | (1u << 22) | (1u << 20);
         },
         {}, noSettings, 0b11u << 5, 1u << 6},
        // Texels.
        {"two cycles, both texels", ProjectionGroup::Triangle,
         [](DrawCall& d) {
             d.otherModeH = TwoCycle;
             // One combiner input is 1 and another is 2, the codes for texel 0 and texel 1, hence
             // both bits 17 and 18. The value is widened to 64 bits before the shift by 32, which
             // would be undefined on a 32-bit type.
             d.combine = (uint64_t{2u << 28} << 32) | (1u << 20);
         },
         {}, noSettings, 0b11u << 17, 0b11u << 17},
        {"copy mode", ProjectionGroup::Rectangle, [](DrawCall& d) { d.otherModeH = CopyMode; }, {}, noSettings,
         0b11u << 17, 1u << 17},
        // Tiles.
        {"one tile", ProjectionGroup::Triangle, noDraw, {{1, 2, 0, 2, 5, 0}}, noSettings, 0x7FFFF80u,
         (1u << 9) | (2u << 11) | (1u << 13) | (2u << 15) | (5u << 19) | (5u << 23)},
        {"two tiles", ProjectionGroup::Triangle, noDraw, {{1, 0, 0, 2, 4, 0}, {2, 3, 0, 2, 9, 0}}, noSettings,
         0x7FFFF80u, (1u << 9) | (2u << 13) | (3u << 15) | (4u << 19) | (9u << 23)},
        {"LOD tiles that agree", ProjectionGroup::Triangle, lod(0), {{1, 2, 0, 2, 3, 0}, {1, 2, 0, 2, 7, 0}, {1, 2, 0, 2, 8, 0}},
         noSettings, 0x7FFFF80u, (1u << 9) | (2u << 11) | (1u << 13) | (2u << 15) | (3u << 19) | (3u << 23)},
        {"LOD tiles that differ", ProjectionGroup::Triangle, lod(0), {{1, 2, 0, 2, 3, 0}, {1, 2, 0, 2, 3, 0}, {1, 2, 4, 2, 3, 0}},
         noSettings, 0x7FFFF80u, 1u << 7},
        {"overflowing tile", ProjectionGroup::Triangle, noDraw, {{}, {0, 0, 0, 2, 0, 1}}, noSettings, 1u << 8, 1u << 8},
        // Upscale bit 27.
        {"scaled-only, unit step", ProjectionGroup::Rectangle, rectangle(0x400, 0x400),
         {}, upscaleMode(UserConfiguration::Upscale2D::ScaledOnly), 1u << 27, 0},
        {"scaled-only, flipped unit step", ProjectionGroup::Rectangle, rectangle(int16_t(0xFC00), 0x400),
         {}, upscaleMode(UserConfiguration::Upscale2D::ScaledOnly), 1u << 27, 0},
        {"scaled-only, two texels a pixel", ProjectionGroup::Rectangle, rectangle(0x800, 0x400),
         {}, upscaleMode(UserConfiguration::Upscale2D::ScaledOnly), 1u << 27, 1u << 27},
        {"original, scaled", ProjectionGroup::Rectangle, rectangle(0x800, 0x400),
         {}, upscaleMode(UserConfiguration::Upscale2D::Original), 1u << 27, 0},
        {"all, unit step", ProjectionGroup::Rectangle, rectangle(0x400, 0x400),
         {}, upscaleMode(UserConfiguration::Upscale2D::All), 1u << 27, 1u << 27},
        {"original, extended flag 0", ProjectionGroup::Rectangle, [](DrawCall& d) { d.extendedRDPFlags = 1; },
         {}, upscaleMode(UserConfiguration::Upscale2D::Original), 1u << 27, 1u << 27},
        {"not a rectangle", ProjectionGroup::Triangle, noDraw, {}, upscaleMode(UserConfiguration::Upscale2D::Original),
         1u << 27, 1u << 27},
        // Bits 28-31.
        {"LOD at output resolution by the setting", ProjectionGroup::Triangle, lod(0), {},
         [](Vesmer::RendererState&, UserConfiguration&, Vesmer::EnhancementConfiguration& e) { e.texturesScaleLOD = true; },
         1u << 28, 1u << 28},
        {"LOD at output resolution by extended flag 3", ProjectionGroup::Triangle, lod(8), {}, noSettings, 1u << 28,
         1u << 28},
        {"extended flag 3 without LOD", ProjectionGroup::Triangle, [](DrawCall& d) { d.extendedRDPFlags = 8; }, {},
         noSettings, 1u << 28, 0},
        {"sample count shift", ProjectionGroup::Triangle, noDraw, {},
         [](Vesmer::RendererState& s, UserConfiguration&, Vesmer::EnhancementConfiguration&) { s.sampleCountShift = 3; },
         0b111u << 29, 0b11u << 30},
    };
    for (const FlagsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives the row an empty workload and default settings. The row's settings must be applied
        // after this, since they change objects owned by the harness.
        SetUp();
        row.settings(state(), user(), harness->enhancementConfig);
        DrawCall draw;
        row.draw(draw);
        Workload& w = frame();
        // Taken before the tiles are appended, so it is the index of the first of them.
        draw.tileIndex = static_cast<uint32_t>(w.drawTiles.size());
        draw.tileCount = static_cast<uint32_t>(row.tiles.size());
        for (const TileSpec& spec : row.tiles) {
            DrawCallTile& tile = w.drawTiles.emplace_back();
            tile.used = 1;
            tile.tmemOverflow = spec.overflow;
            // Grows in step with drawTiles, so one index reaches both records of a tile. The
            // overflow mark is in the draw's record and the sampling fields are in this one.
            RDPTile& shader = w.rdpTiles.emplace_back();
            shader.cms = spec.cms;
            shader.cmt = spec.cmt;
            shader.fmt = spec.fmt;
            shader.siz = spec.siz;
            shader.nativeSampler = spec.nativeSampler;
        }
        addDraw(row.groupType, draw);
        state().keyDraws(w, false);
        ASSERT_EQ(w.renderParams.size(), 1u);
        // The whole word is printed in hex on failure, which helps to see a field that landed on
        // the wrong bits.
        EXPECT_EQ(w.renderParams[0].flags & row.mask, row.expected) << std::hex << w.renderParams[0].flags;
        EXPECT_EQ(w.renderParams[0].omL, draw.otherModeL);
        EXPECT_EQ(w.renderParams[0].omH, draw.otherModeH);
        EXPECT_EQ(w.rdpParams.size(), 1u);
    }
}

TEST_F(FrameSubmissionTest, HighPrecisionColourSetsBit29) {
    // The first argument asks for high precision colour. With no library set, the sample count row
    // above expects bit 29 to stay clear.
    Vesmer::ShaderLibrary library(true, false);
    state().setupRecord.shaderLibrary = &library;
    addDraw(ProjectionGroup::Triangle, DrawCall());
    state().keyDraws(frame(), false);
    EXPECT_NE(frame().renderParams[0].flags & (1u << 29), 0u);
}

TEST_F(FrameSubmissionTest, ANonStandardBlenderIsWarnedAboutOnlyInDeveloperMode) {
    // One blending cycle that reads memory (P0 1) with B0 1: no fast path exists.
    DrawCall draw;
    // The cycle type is left at its default of one cycle, so the fields at bits 30 and 18 are
    // those of the first cycle.
    draw.otherModeL = (1u << 30) | ForceBlend | (1u << 18);
    for (bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        SetUp();
        addDraw(ProjectionGroup::Triangle, draw);
        addDraw(ProjectionGroup::Triangle, draw);
        state().keyDraws(frame(), developer);
        // Neither approximation applies, and that holds in both modes: developer mode adds the
        // warnings but does not change the flags.
        EXPECT_EQ(frame().renderParams[0].flags & (0b11u << 5), 0u);
        if (!developer) {
            EXPECT_TRUE(frame().warnings.empty());
            continue;
        }
        // Two identical draws give two warnings, one for each, so they are not merged even though
        // their keys match.
        ASSERT_EQ(frame().warnings.size(), 2u);
        EXPECT_EQ(frame().warnings[1].type, DrawWarning::Draw);
        EXPECT_EQ(frame().warnings[1].indices[1], 1u);  // pair 0, group 1, draw 0
        EXPECT_NE(frame().warnings[1].text.find("non-standard behavior"), std::string::npos);
    }
    // Both M fields reading memory in two cycles have a fast path: no warning.
    SetUp();
    draw.otherModeH = TwoCycle;
    // Replaces the whole word, so the P0 and B0 values from above are gone.
    draw.otherModeL = ForceBlend | (1u << 22) | (1u << 20);
    addDraw(ProjectionGroup::Triangle, draw);
    state().keyDraws(frame(), true);
    EXPECT_TRUE(frame().warnings.empty());
}

TEST_F(FrameSubmissionTest, FillDrawsAreNotSentToTheShaderCache) {
    // Without set-up the cache builds nothing: submitted keys stay queued.
    Vesmer::ShaderCache cache(1, 1, [](const Vesmer::ShaderDescription&) { return nullptr; });
    // Has to be in place before keyDraws, which is where the keys are handed over.
    state().setupRecord.shaderCache = &cache;
    DrawCall fill;
    fill.otherModeH = FillMode;
    DrawCall textured;
    textured.otherModeH = TwoCycle;
    addDraw(ProjectionGroup::Rectangle, fill);
    addDraw(ProjectionGroup::Triangle, textured);
    addDraw(ProjectionGroup::Triangle, textured);
    state().keyDraws(frame(), false);
    // Every draw gets its parameters, the fill included, yet a single key is pending: the fill is
    // skipped and the two textured draws share one key.
    EXPECT_EQ(frame().renderParams.size(), 3u);
    EXPECT_EQ(cache.pendingCount(), 1u);
}

// --- Tile validation --------------------------------------------------------------------------

TEST_F(FrameSubmissionTest, ClampedTilesWithInvertedCoordinatesAreWarnedAboutInDeveloperMode) {
    // The last member lists how each expected warning begins, in order, so an empty list means the
    // tile must pass without one.
    struct Row {
        const char* name;
        uint8_t cms, cmt, masks, maskt;
        uint16_t uls, ult, lrs, lrt;
        bool developer;
        std::vector<std::string> starts;
    };
    // A tile is inverted where its upper-left coordinate exceeds the lower-right one, as 40 does
    // 8. The wrapping row is inverted on both axes but has masks and no clamp, so it expects
    // nothing.
    const Row rows[] = {
        {"horizontal clamp", 2, 0, 4, 4, 40, 0, 8, 60, true, {"Texture tile #1: The tile uses horizontal clamp"}},
        {"no mask counts as clamp", 0, 0, 0, 4, 40, 0, 8, 60, true, {"Texture tile #1: The tile uses horizontal clamp"}},
        {"vertical clamp", 0, 2, 4, 4, 0, 40, 60, 8, true, {"Texture tile #1: The tile uses vertical clamp"}},
        {"both", 2, 2, 4, 4, 40, 40, 8, 8, true,
         {"Texture tile #1: The tile uses horizontal clamp", "Texture tile #1: The tile uses vertical clamp"}},
        {"wrapping", 0, 0, 4, 4, 40, 40, 8, 8, true, {}},
        {"outside developer mode", 2, 2, 4, 4, 40, 40, 8, 8, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Workload& w = frame();
        w.drawTiles.resize(2);
        w.drawTiles[0].used = 0;  // an unused record is not looked at
        w.drawTiles[0].tile.cms = 2;
        // Gives the unused record a clamp and a nonzero start. Its index is 0, so a warning about
        // it would also fail the index check below.
        w.drawTiles[0].tile.uls = 8;
        DrawCallTile& tile = w.drawTiles[1];
        tile.used = 1;
        tile.tile.cms = row.cms;
        tile.tile.cmt = row.cmt;
        tile.tile.masks = row.masks;
        tile.tile.maskt = row.maskt;
        tile.tile.uls = row.uls;
        tile.tile.ult = row.ult;
        tile.tile.lrs = row.lrs;
        tile.tile.lrt = row.lrt;
        state().validateTextureTiles(w, row.developer);
        // Stops the row on a mismatch, because the loop below indexes the warnings by the expected
        // count.
        ASSERT_EQ(w.warnings.size(), row.starts.size());
        for (size_t i = 0; i < row.starts.size(); ++i) {
            EXPECT_EQ(w.warnings[i].type, DrawWarning::TextureTile);
            EXPECT_EQ(w.warnings[i].indices[0], 1u);
            // Searching backwards from position 0 can match at the very start alone, which makes
            // this a prefix test.
            EXPECT_EQ(w.warnings[i].text.rfind(row.starts[i], 0), 0u) << w.warnings[i].text;
        }
    }
}

TEST_F(FrameSubmissionTest, OverflowingTilesAreCutToTheTexelsTheDrawReaches) {
    // Inputs come first, then the tile as validation should leave it. The cut width is the
    // window's end unless a mask is set that cannot hold the window: mask 6 spans 64 texels and
    // keeps 40, while mask 5 spans 32, so a window of 2 to 40 gives 32. A window starting at -4
    // wraps and also takes the full mask.
    struct Row {
        const char* name;
        uint16_t sampleWidth;
        uint8_t masks;
        int32_t minS, maxS;
        uint8_t usesTileCopy;
        // Compared with the width the draw needs, 31 in both copy rows: 64 is enough, so the copy
        // and the wide sample size stay, while 16 drops the copy and the tile is cut instead.
        uint16_t tileCopyWidth;
        // Expected.
        uint16_t width;
        uint8_t overflow;
        uint8_t tileCopy;
        size_t warnings;
    };
    // A 16-bit tile of line 64: 64 rows of 32 texels reach past TMEM; the draw reaches texels
    // minS..maxS of a tile 0xFFFF texels wide (no clamp range) in 8 rows.
    const Row rows[] = {
        {"mask 0: the window's end", 0xFFFF, 0, 0, 31, 0, 0, 31, 0, 0, 0},
        {"mask 6 holds the window", 0xFFFF, 6, 2, 40, 0, 0, 40, 0, 0, 0},
        {"window past the mask: the mask", 0xFFFF, 5, 2, 40, 0, 0, 32, 0, 0, 0},
        {"window before the origin: the mask", 0xFFFF, 5, -4, 20, 0, 0, 32, 0, 0, 0},
        {"small sample sizes stay and warn", 4000, 0, 0, 31, 0, 0, 4000, 1, 0, 1},
        {"tile copy large enough", 0xFFFF, 0, 0, 31, 1, 64, 0xFFFF, 0, 1, 0},
        {"tile copy too small", 0xFFFF, 0, 0, 31, 1, 16, 31, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Workload& w = frame();
        DrawCallTile& tile = w.drawTiles.emplace_back();
        tile.used = 1;
        tile.tmemOverflow = 1;
        tile.tile.siz = 2;
        // A line is counted in 64-bit words, so rows start 512 bytes apart and the eighth at 3584.
        // A cut row of 40 texels takes 80 bytes and ends at 3664, inside the 4096 bytes of TMEM,
        // whereas 4000 texels do not fit.
        tile.tile.line = 64;
        tile.tile.cms = 0;
        tile.tile.cmt = 0;
        tile.tile.masks = row.masks;
        tile.tile.maskt = 3;  // eight rows
        tile.tile.uls = 0;
        // Coordinates have two fraction bits, so 0x3FFC is texel 4095, the largest whole one. Both
        // axes span the full range and the tile size itself sets no tight limit.
        tile.tile.lrs = 0x3FFC;
        tile.tile.ult = 0;
        tile.tile.lrt = 0x3FFC;
        tile.sampleWidth = row.sampleWidth;
        // The height, the vertical window and the copy height are the same in each row and already
        // suffice, so the outcome depends on the width alone.
        tile.sampleHeight = 8;
        tile.minS = row.minS;
        tile.maxS = row.maxS;
        tile.minT = 0;
        tile.maxT = 7;
        tile.usesTileCopy = row.usesTileCopy;
        tile.tileCopyWidth = row.tileCopyWidth;
        tile.tileCopyHeight = 64;
        // Runs in developer mode so that the row whose overflow remains can add its warning.
        state().validateTextureTiles(w, true);
        EXPECT_EQ(tile.sampleWidth, row.width);
        EXPECT_EQ(tile.tmemOverflow, row.overflow);
        EXPECT_EQ(tile.usesTileCopy, row.tileCopy);
        EXPECT_EQ(w.warnings.size(), row.warnings);
    }
}

// --- Queueing ---------------------------------------------------------------------------------

TEST_F(FrameSubmissionTest, AnEmptyFrameIsStillQueued) {
    // Nothing was recorded, yet the cursor moves and the frame takes the first id, 1, without
    // being given a framebuffer pair.
    harness->submitFrame();
    EXPECT_EQ(harness->queue.writeCursor, 1);
    EXPECT_EQ(harness->submitted().workloadId, 1u);
    EXPECT_EQ(harness->submitted().framebufferPairCount, 0u);

    // With RAM uploads pending the frame gets a pair of the current images to carry them.
    harness->rdp().setColorImage(0, 2, 320, ImageAddress);
    harness->rdp().setDepthImage(0x200000);
    // The upload is expected among the pair's start operations and the discard in its list of
    // discarded framebuffers. Both are consumed by the submission, so nothing may stay pending for
    // the next frame.
    state().pendingRAMUploads.push_back({Vesmer::FramebufferOperation::WriteChanges{ImageAddress, 7}});
    state().pendingRAMDiscards.push_back(0x300000);
    harness->submitFrame();
    EXPECT_EQ(harness->queue.writeCursor, 2);
    const Workload& w = harness->submitted();
    EXPECT_EQ(w.workloadId, 2u);
    ASSERT_EQ(w.framebufferPairCount, 1u);
    const FramebufferPair& pair = w.framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, ImageAddress);
    EXPECT_EQ(pair.colorWidth, 320u);
    EXPECT_EQ(pair.depthAddress, 0x200000u);
    ASSERT_EQ(pair.startOperations.size(), 1u);
    EXPECT_EQ(pair.startOperations[0].type(), Vesmer::FramebufferOperation::Type::WriteChanges);
    EXPECT_EQ(pair.discardedFramebuffers, (std::vector<uint32_t>{0x300000}));
    EXPECT_FALSE(state().hasPendingUploads());
    // The next slot starts empty, numbered by the texture frame.
    EXPECT_EQ(frame().framebufferPairCount, 0u);
    // Two frames have been submitted by now: the new slot carries 1, while the state's own count
    // already stands at 2.
    EXPECT_EQ(frame().frameCounter, 1u);
    EXPECT_EQ(state().textureFrame, 2u);
}

TEST_F(FrameSubmissionTest, AFrameIsPresentedEarlyWhenTheVIShowedItsLastImage) {
    struct Row {
        const char* name;
        Vesmer::EnhancementConfiguration::PresentationMode mode;
        uint32_t shownAddress;
        uint32_t shownWidth;
        bool presented;
    };
    using Mode = Vesmer::EnhancementConfiguration::PresentationMode;
    const Row rows[] = {
        {"last pair's image", Mode::PresentEarly, ImageAddress, 320, true},
        {"an earlier pair's image", Mode::PresentEarly, 0x140000, 320, true},
        {"another width", Mode::PresentEarly, ImageAddress, 640, false},
        {"an image no pair drew", Mode::PresentEarly, 0x180000, 320, false},
        {"skip buffering", Mode::SkipBuffering, ImageAddress, 320, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        harness->enhancementConfig.presentationMode = row.mode;
        const VI shown = viShowing(row.shownAddress, row.shownWidth);
        // The history must hold the picture before the frame is submitted, since an early present
        // depends on what the VI has shown.
        state().viHistory.pushSnapshot(shown, shown.viewRect()[0]);
        // Each change of colour image starts another pair, so 0x140000 belongs to the earlier pair
        // and ImageAddress to the last. Either one may match the picture shown.
        for (uint32_t address : {0x140000u, ImageAddress}) {
            harness->rdp().setColorImage(0, 2, 320, address);
            harness->recordTriangles(1);
        }
        // The queue outlives SetUp(), so its cursor keeps the entries of earlier rows. Comparing
        // with this value isolates the row, and it is also the slot a new entry lands in.
        const int before = presentQueue.writeCursor;
        harness->submitFrame();
        EXPECT_EQ(presentQueue.writeCursor != before, row.presented);
        if (row.presented) {
            EXPECT_EQ(presentQueue.entries[before].vi.fbAddress(), row.shownAddress);
            // Ties the present to the frame just queued, not to one from before it.
            EXPECT_EQ(presentQueue.entries[before].workloadId, harness->submitted().workloadId);
        }
    }
}

// --- Screen updates ---------------------------------------------------------------------------

TEST_F(FrameSubmissionTest, AScreenUpdatePresentsOnlyWhatChanged) {
    const auto entries = [&] { return presentQueue.writeCursor; };
    const VI shown = viShowing(ImageAddress, 320);
    // Registers changed (the first tick): an entry, though nothing tracks the image.
    state().updateScreen(shown, false);
    // The queue starts empty in this test, so the cursor equals the number of entries made.
    EXPECT_EQ(entries(), 1);
    // Nothing changed: none.
    state().updateScreen(shown, false);
    EXPECT_EQ(entries(), 1);
    // The game drew into the image shown, without touching the VI: an entry and a frame interval.
    state().updateScreen(shown, false);
    // Byte 400 falls in the first 640-byte line of the image. The registers stay the same, so the
    // change can be noticed through the picture's contents alone.
    memory.word(ImageAddress + 400, 0x12345678);
    state().updateScreen(shown, false);
    EXPECT_EQ(entries(), 2);
    // Counts screen updates since the previous entry: the first update made one, the second and
    // third did not, and the fourth did, so the interval is 3. The running count then starts again
    // from 0.
    EXPECT_EQ(state().viHistory.frameIntervals[state().viHistory.intervalIndex], 3u);
    EXPECT_EQ(state().viCountSinceFrame, 0u);
    // A blank VI whose registers changed: an entry without a picture.
    VI blank = shown;
    // Clears the pixel size that viShowing stored in the status, which leaves nothing to scan out.
    blank.status = 0;
    state().updateScreen(blank, false);
    EXPECT_EQ(entries(), 3);
    EXPECT_TRUE(presentQueue.entries[2].ramImage.empty());
    state().updateScreen(blank, false);
    // Repeating the blank VI adds nothing, so a blank screen follows the same rule as a visible
    // one: unchanged registers make no entry.
    EXPECT_EQ(entries(), 3);
}

} // namespace
