// Tile copies: the framebuffer area a TMEM load covered, the TMEM regions loads leave and cut,
// the copy a tile finds there, and the ids copies are taken by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framebuffer/framebuffer_manager.h"

namespace Vesmer {
namespace tile_copies_test {

// Exercises the CPU side of tile copies on managers built without a device or command list. A
// framebuffer address range becomes a pixel area, the area and an id are attached to the TMEM
// regions of a load, and a lookup by word, line width, pixel size and format gives them back.
// Cuts, wraps and the two halves of TMEM are checked between those steps. The id tests show how
// startFrame frees ids for reuse, and the last test checks the operations built for recording. All
// state lives in the manager, so cases that must not affect each other build their own.
constexpr uint32_t AddressA = 0x100000;  // a 16-bit 320 x 240 image: rows of 640 bytes
constexpr uint32_t Row = 640;

TEST(TileCopyRegionTest, LoadsBecomeFramebufferAreas) {
    struct Case {
        const char *name;
        uint8_t siz;
        uint32_t width;
        uint32_t start;
        uint32_t end;
        uint32_t loadWidth;
        uint32_t loadRows;
        bool ok;
        // Refused cases leave these at zero, and the loop moves on before it reads them.
        uint32_t left = 0, top = 0, right = 0, bottom = 0, lineWidth = 0;
    };
    // A start before the image moves down by whole rows and keeps its column. For "far below",
    // 0x100000 bytes are 1638 rows and 256 bytes, so 1639 rows are skipped and byte 384 remains:
    // pixel 192, with 128 pixels left to the row's end. A given load width is kept as lineWidth
    // even when right is cut to the image, as 0xFFFFFFFF with right 320 shows.
    const Case cases[] = {
        {"one row from row 2", 2, 320, AddressA + 1280, AddressA + 1280 + 640, 0, 0, true, 0, 2, 320, 3, 320},
        {"off a pixel", 2, 320, AddressA + 1, AddressA + 641, 0, 0, false},
        {"a row above moves down", 2, 320, AddressA - Row, AddressA + Row, 0, 0, true, 0, 0, 320, 1, 320},
        {"part of the row above", 2, 320, AddressA - Row + 4, AddressA + 200, 0, 0, true, 2, 0, 320, 1, 318},
        // Far below the image: rows are skipped by division (a loop would take long on a real
        // address and never end without rows).
        {"far below", 2, 320, 0, AddressA + 640, 0, 0, true, 192, 0, 320, 1, 128},
        {"4-bit framebuffer", 0, 320, AddressA, AddressA + 160, 0, 0, false},
        {"zero-width framebuffer", 2, 0, AddressA - 8, AddressA + 8, 0, 0, false},
        {"rows not from a row start", 2, 320, AddressA + 4, AddressA + 4 + 2 * Row, 0, 0, false},
        {"rows from a row start", 2, 320, AddressA + Row, AddressA + 3 * Row, 0, 0, true, 0, 1, 320, 3, 320},
        {"the load's own width and rows", 2, 320, AddressA + 1280, AddressA + 1280 + 16 * Row, 64, 16, true, 0, 2, 64,
         18, 64},
        {"rows past the load's bytes", 2, 320, AddressA + 1280, AddressA + 1920, 64, 16, true, 0, 2, 64, 3, 64},
        {"cut at the last row", 2, 320, AddressA + 239 * Row, AddressA + 250 * Row, 0, 10, true, 0, 239, 320, 240,
         320},
        {"a width past the row", 2, 320, AddressA + 600, AddressA + 640, 0xFFFFFFFFu, 1, true, 300, 0, 320, 1,
         0xFFFFFFFFu},
        {"starts at the end", 2, 320, AddressA + 240 * Row, AddressA + 241 * Row, 0, 0, false},
        {"ends where it starts", 2, 320, AddressA + 64, AddressA + 64, 0, 0, false},
        {"near the top of the address space", 2, 320, 0xFFFFFF00u, 0xFFFFFFFFu, 0, 0, false},
        {"32-bit pixels", 3, 320, AddressA + 1284, AddressA + 1288, 0, 0, true, 1, 1, 320, 2, 319},
        {"32-bit, off a pixel", 3, 320, AddressA + 1282, AddressA + 1290, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        Framebuffer &framebuffer = manager.get(AddressA, c.siz, c.width, 240);
        framebuffer.fmt = 3;
        // The region must report the index of this count, 2, and not the count itself, 4.
        framebuffer.ditherCounts[2] = 4;
        TileCopyRegion region;
        // The range is valid only if it starts on a whole pixel: 2 bytes at siz 2, 4 bytes at siz
        // 3. That is why 1282 bytes in is refused for 32-bit pixels while 1284 gives row 1, pixel
        // 1.
        ASSERT_EQ(manager.computeTileCopyRegion(framebuffer, c.start, c.end, c.loadWidth, c.loadRows, region), c.ok);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(region.left, c.left);
        EXPECT_EQ(region.top, c.top);
        EXPECT_EQ(region.right, c.right);
        EXPECT_EQ(region.bottom, c.bottom);
        EXPECT_EQ(region.lineWidth, c.lineWidth);
        EXPECT_EQ(region.address, AddressA);
        EXPECT_EQ(region.siz, c.siz);
        EXPECT_EQ(region.fmt, 3);
        EXPECT_EQ(region.ditherPattern, 2u);
    }
}

// A region with a copy, as a load with a usable area leaves it.
void addCopy(FramebufferManager &manager, uint32_t word, uint32_t count, bool split, uint64_t id,
             const TileCopyRegion &area, bool overlap = false) {
    // One load can leave several regions, since a wrap and a split each divide it. All of them are
    // collected here, so that each piece gets the same area and id.
    std::vector<TMEMRegion *> added;
    // The mask is the wrap point: 511 wraps over all 512 words, 255 within a half of 256. A split
    // load repeats its words 256 further on.
    manager.addTileCopyRegions(area.address, word, count, split ? 255 : 511, split, overlap, &added);
    for (TMEMRegion *region : added) {
        region->region = area;
        region->tileCopyId = id;
    }
}

// The area is always 64 pixels wide and 16 rows high (4 to 20); lineWidth is independent of that
// width. The lookup tests rely on both: the line width decides whether a tile matches, the area's
// width what the match reports.
TileCopyRegion area16(uint32_t lineWidth, uint8_t siz = 2, uint8_t fmt = 0) {
    TileCopyRegion area;
    area.address = AddressA;
    area.siz = siz;
    area.fmt = fmt;
    area.left = 0;
    area.top = 4;
    area.right = 64;
    area.bottom = 20;
    area.lineWidth = lineWidth;
    return area;
}

// Writes regions in their stored order, so the expected strings check order as well as bounds. A
// "c" follows a range whose area is not empty, which is how a region that still has its copy is
// told from a cleared one.
std::string ranges(const FramebufferManager &manager) {
    std::string text;
    for (const TMEMRegion &r : manager.tmemRegions()) {
        text += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
        text += r.region.right > r.region.left ? "c" : "";
        text += " ";
    }
    return text;
}

TEST(TileCopyRegionTest, LaterLoadsCutTheRegionsTheyOverwrite) {
    struct Case {
        const char *name;
        uint32_t word, count, mask;
        const char *left;
    };
    // Words count modulo mask + 1: 20 words from 500 reach 520, so 500 to 511 and 0 to 7 are cut
    // and [8,500) is left. No expected string has a "c", because a region that is cut at all loses
    // its copy in every remaining piece.
    const Case cases[] = {
        {"a hole in the middle", 100, 50, 511, "[0,100) [150,512) "},
        {"past the end wraps to the start", 500, 20, 511, "[8,500) "},
        {"the whole of TMEM", 0, 512, 511, ""},
        {"the start", 0, 64, 511, "[64,512) "},
        {"the end", 448, 64, 511, "[0,448) "},
        // A split load writes both halves: the same words 256 further are gone too.
        {"a split load", 32, 8, 255, "[0,32) [40,288) [296,512) "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        addCopy(manager, 0, 512, false, 7, area16(64));
        manager.discardTileCopyRegions(c.word, c.count, c.mask);
        EXPECT_EQ(ranges(manager), c.left);
        for (const TMEMRegion &r : manager.tmemRegions()) {
            // The id outlives the area, so a nonzero id alone does not mean that the region still
            // has a copy.
            EXPECT_EQ(r.tileCopyId, 7u) << "a cleared region keeps its id";
        }
    }

    // The regions are [10,30) and [40,60). Discarding [20,50) cuts the end of one and the start of
    // the other in a single call.
    FramebufferManager inside;
    addCopy(inside, 10, 20, false, 1, area16(64));
    addCopy(inside, 40, 20, false, 2, area16(64));
    inside.discardTileCopyRegions(20, 30, 511);
    EXPECT_EQ(ranges(inside), "[10,20) [50,60) ") << "each side loses its copy";
    inside.discardTileCopyRegions(0, 100, 511);
    EXPECT_EQ(ranges(inside), "") << "regions inside the load go";
}

TEST(TileCopyRegionTest, LoadsPastTheEndOfTMEMWrapAndRepeatedLoadsStayBounded) {
    FramebufferManager wrapped;
    addCopy(wrapped, 500, 20, false, 3, area16(64));
    EXPECT_EQ(ranges(wrapped), "[500,512)c [0,8)c ");
    FramebufferManager split;
    // Words 250 to 259 wrap at 256 into [250,256) and [0,4); the upper half gets the same two
    // ranges plus 256.
    addCopy(split, 250, 10, true, 4, area16(64, 3));
    EXPECT_EQ(ranges(split), "[250,256)c [0,4)c [506,512)c [256,260)c ") << "each half wraps within itself";

    // What every frame's loads do: discard the words, then record them again.
    struct Load {
        const char *name;
        uint32_t word, count, mask;
        bool split;
    };
    // The loads cover a split without a wrap, a wrap without a split, and both together. In the
    // last one, 200 + 128 passes 256 by 72, so each half is left in two pieces.
    const Load loads[] = {{"32-bit RGBA", 0, 128, 255, true}, {"at word 500", 500, 20, 511, false},
                          {"32-bit RGBA at 200", 200, 128, 255, true}};
    for (const Load &load : loads) {
        SCOPED_TRACE(load.name);
        FramebufferManager manager;
        size_t firstCount = 0;
        for (int frame = 0; frame < 100; ++frame) {
            manager.discardTileCopyRegions(load.word, load.count, load.mask);
            addCopy(manager, load.word, load.count, load.split, 1, area16(64, 3));
            // The count differs from load to load, so the first frame sets it. Growth in a later
            // frame would mean that the discard missed part of what the previous frame recorded.
            if (frame == 0) {
                firstCount = manager.tmemRegions().size();
            }
            ASSERT_EQ(manager.tmemRegions().size(), firstCount) << "frame " << frame;
        }
    }
}

TEST(TileCopyRegionTest, TilesFindTheCopyOfTheirWords) {
    struct Case {
        const char *name;
        uint8_t areaSiz, areaFmt;
        uint32_t areaLineWidth;
        uint32_t lineWidth;
        uint8_t siz, fmt;
        uint64_t id;
        uint32_t width;
        bool reinterpret;
    };
    // A tile matches when its row holds as many bits as the copy's: 64 pixels of 16 bits equal 128
    // of 8 or 256 of 4. The reported width scales alike, so an 8-bit area 64 wide is 32 wide at 16
    // bits. RGBA and depth at 16 bits swap without reinterpretation, while an 8-bit read needs it
    // even in its own format. Id 0 stands for no match.
    const Case cases[] = {
        {"read as drawn", 2, 0, 64, 64, 2, 0, 9, 64, false},
        {"16-bit depth read as RGBA", 2, 5, 64, 64, 2, 0, 9, 64, false},
        {"16-bit RGBA read as depth", 2, 0, 64, 64, 2, 5, 9, 64, false},
        {"16-bit read as IA", 2, 0, 64, 64, 2, 3, 9, 64, true},
        {"8-bit read as drawn", 1, 4, 64, 64, 1, 4, 9, 64, true},
        {"32-bit read as IA", 3, 0, 64, 64, 3, 3, 9, 64, true},
        {"larger pixels read as 8-bit", 2, 0, 64, 128, 1, 0, 9, 128, true},
        {"larger pixels read as 4-bit", 2, 0, 64, 256, 0, 2, 9, 256, true},
        {"smaller pixels read as 16-bit", 1, 0, 128, 64, 2, 0, 9, 32, true},
        {"larger pixels, wrong width", 2, 0, 64, 100, 1, 0, 0, 0, false},
        {"smaller pixels, wrong width", 1, 0, 128, 50, 2, 0, 0, 0, false},
        {"same size, other width", 2, 0, 64, 32, 2, 0, 0, 0, false},
        {"same width, other size", 2, 0, 64, 64, 1, 0, 0, 0, false},
        {"larger pixels and a smaller width", 2, 0, 64, 32, 1, 0, 0, 0, false},
        {"a pixel size code past 32 bits", 2, 0, 64, 64, 7, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        // Words 16 to 79 are covered, and the lookups use word 40 inside them. The load is not
        // split, yet the 32-bit IA case still finds its copy; the 32-bit reads that need both
        // halves use fmt 0.
        addCopy(manager, 16, 64, false, 9, area16(c.areaLineWidth, c.areaSiz, c.areaFmt), true);
        const TileCopyMatch match = manager.findTileCopyRegion(40, c.lineWidth, c.siz, c.fmt);
        EXPECT_EQ(match.id, c.id);
        // Checked before the id, so the flag must also be set for tiles that find no usable copy.
        EXPECT_TRUE(match.overlapsDrawnArea) << "known with or without a copy";
        if (c.id == 0) {
            continue;
        }
        EXPECT_EQ(match.width, c.width);
        EXPECT_EQ(match.rows, 16u);
        EXPECT_EQ(match.lineWidth, c.lineWidth);
        // Size and format are those of the copy, not of the tile, while lineWidth is the tile's
        // own.
        EXPECT_EQ(match.siz, c.areaSiz);
        EXPECT_EQ(match.fmt, c.areaFmt);
        EXPECT_EQ(match.reinterpret, c.reinterpret);
    }

    // Nothing is discarded between the last two loads, so word 20 lies in three regions: the
    // cleared [16,30), then those of ids 11 and 12. Id 11 wins by being recorded first.
    FramebufferManager manager;
    EXPECT_EQ(manager.findTileCopyRegion(20, 64, 2, 0).id, 0u);
    addCopy(manager, 16, 64, false, 9, area16(64));
    manager.discardTileCopyRegions(30, 20, 511);  // [16, 30) stays, without its copy
    addCopy(manager, 0, 128, false, 11, area16(64));
    addCopy(manager, 0, 128, false, 12, area16(64));
    EXPECT_EQ(manager.findTileCopyRegion(20, 64, 2, 0).id, 11u)
        << "regions without a copy are passed over; the first with one serves";
    EXPECT_FALSE(manager.findTileCopyRegion(20, 64, 2, 0).overlapsDrawnArea);
}

TEST(TileCopyRegionTest, ThirtyTwoBitTilesNeedBothHalvesOfOneCopy) {
    const TileCopyRegion area = area16(64, 3);
    FramebufferManager both;
    addCopy(both, 8, 32, true, 5, area);
    EXPECT_EQ(both.findTileCopyRegion(20, 64, 3, 0).id, 5u);
    // Word 276 is 20 in the upper half, so the lookup has to pair it with the lower half, just as
    // word 20 is paired with the upper.
    EXPECT_EQ(both.findTileCopyRegion(20 + 256, 64, 3, 0).id, 5u) << "the upper half's word names the same texel";

    FramebufferManager lowOnly;
    addCopy(lowOnly, 8, 32, false, 5, area);
    EXPECT_EQ(lowOnly.findTileCopyRegion(20, 64, 3, 0).id, 0u);

    FramebufferManager otherIds;
    // The same words are covered as by one split load, but by two loads with different ids.
    // Coverage alone is therefore not enough.
    addCopy(otherIds, 8, 32, false, 5, area);
    addCopy(otherIds, 264, 32, false, 6, area);
    EXPECT_EQ(otherIds.findTileCopyRegion(20, 64, 3, 0).id, 0u) << "the halves come from two copies";

    FramebufferManager cutHigh;
    addCopy(cutHigh, 8, 32, true, 5, area);
    // The cut takes words 280 to 283 and leaves 276, the partner of word 20, in place. The lookup
    // still fails, because the rest of a cut region has lost its copy.
    cutHigh.discardTileCopyRegions(280, 4, 511);
    EXPECT_EQ(cutHigh.findTileCopyRegion(20, 64, 3, 0).id, 0u) << "the upper half was overwritten";
}

TEST(TileCopyIdTest, IdsAreTakenAgainInLaterFramesAtTheSameRoundedSize) {
    FramebufferManager manager;
    const uint64_t first = manager.acquireTileCopyId(100, 50);
    const uint64_t second = manager.acquireTileCopyId(100, 50);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u) << "never twice in one frame";
    manager.startFrame();
    EXPECT_EQ(manager.acquireTileCopyId(100, 60), first) << "100 x 60 rounds to 128 x 64 as 100 x 50 does";
    // Id 2 is free in this frame but belongs to 128 x 64, so a new id is made.
    EXPECT_EQ(manager.acquireTileCopyId(100, 100), 3u) << "128 x 128 is another size";
    // The entry keeps the size last asked for, 60, and not the rounded 64 or the earlier 50.
    EXPECT_EQ(manager.findTileCopy(first)->height, 60u);

    // A manager that never prepares its copies still takes its ids again.
    FramebufferManager unprepared;
    for (int frame = 0; frame < 100; ++frame) {
        unprepared.startFrame();
        unprepared.acquireTileCopyId(320, 240);
        unprepared.acquireTileCopyId(64, 64);
    }
    // Two sizes are taken per frame, so two entries must serve all 100 frames without
    // performOperations ever being called.
    EXPECT_EQ(unprepared.tileCopyCount(), 2u);
}

TEST(TileCopyIdTest, OperationsCarryTheirFields) {
    TileCopyRegion region = area16(64);
    const FramebufferOperation copy = FramebufferManager::makeTileCopyOperation(4, region);
    // The type is asserted first because std::get throws when the variant holds another
    // alternative.
    ASSERT_EQ(copy.type(), FramebufferOperation::Type::CreateTileCopy);
    const auto &create = std::get<FramebufferOperation::CreateTileCopy>(copy.step);
    EXPECT_EQ(create.address, AddressA);
    EXPECT_EQ(create.tileCopyId, 4u);
    EXPECT_EQ(create.region, region);

    // 0xFFFFFFFE is -2 in two's complement; the shift must arrive with its bits unchanged.
    const uint32_t shift[2] = {0xFFFFFFFEu, 1};
    const uint32_t mask[2] = {0xFFFFFFFFu, 7};
    // Neighbouring arguments mostly differ, so that a swapped pair shows: source 4 against
    // destination 5, size 2 against 1, and true for S against false for T.
    const FramebufferOperation reinterpret =
        FramebufferManager::makeReinterpretOperation(4, 2, 0, 5, 1, 2, true, false, shift, mask, 0xABCDull, 1);
    ASSERT_EQ(reinterpret.type(), FramebufferOperation::Type::ReinterpretTile);
    const auto &step = std::get<FramebufferOperation::ReinterpretTile>(reinterpret.step);
    EXPECT_EQ(step.srcTileCopyId, 4u);
    EXPECT_EQ(step.dstTileCopyId, 5u);
    EXPECT_EQ(step.srcSiz, 2);
    EXPECT_EQ(step.dstSiz, 1);
    EXPECT_EQ(step.dstFmt, 2);
    EXPECT_EQ(step.ulScaleS, 1);
    EXPECT_EQ(step.ulScaleT, 0);
    EXPECT_EQ(step.texelShift[0], 0xFFFFFFFEu);
    EXPECT_EQ(step.texelMask[1], 7u);
    EXPECT_EQ(step.tlutHash, 0xABCDull);
    EXPECT_EQ(step.tlutFormat, 1u);
}

} // namespace
} // namespace Vesmer
