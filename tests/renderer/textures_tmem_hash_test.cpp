#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <xxhash.h>

#include "common/rdp_records.h"
#include "textures/tmem_hash.h"

namespace Vesmer {
namespace {

constexpr uint8_t FmtRGBA = 0, FmtCI = 2, FmtI = 4;
constexpr uint8_t Siz4 = 0, Siz8 = 1, Siz16 = 2, Siz32 = 3;
constexpr uint32_t TLUTRGBA16 = 0x8000;

TileDescriptor tileOf(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    TileDescriptor tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

// TMEM filled with a pattern that makes every byte position count, plus the expected hash built
// the long way: the listed spans copied one after the other, then the parameters.
struct TMEMFixture {
    std::array<uint8_t, 4096> tmem{};
    std::vector<uint8_t> spans;

    TMEMFixture() {
        for (uint32_t i = 0; i < tmem.size(); i++) {
            tmem[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
        }
    }
    void span(uint32_t offset, uint32_t length) {
        spans.insert(spans.end(), tmem.begin() + offset, tmem.begin() + offset + length);
    }
    uint64_t expected(const TileDescriptor &tile, uint32_t width, uint32_t height, uint32_t tlut) {
        std::vector<uint8_t> all = spans;
        const uint8_t parameters[] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
            uint8_t(tlut), uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24), uint8_t(tile.line),
            uint8_t(tile.line >> 8), tile.siz, tile.fmt};
        all.insert(all.end(), parameters, parameters + sizeof(parameters));
        spans.clear();
        return XXH3_64bits(all.data(), all.size());
    }
    uint64_t hash(const TileDescriptor &tile, uint32_t width, uint32_t height, uint32_t tlut, uint32_t version) {
        return hashTMEMTile(tmem.data(), tile, width, height, tlut, version);
    }
};

TEST(TMEMHashTest, BytesBetweenRowAndStrideCountOnlyInVersionOne) {
    TMEMFixture f;
    // 16-bit RGBA, 4 texels a row: 8 bytes of each 16-byte row are sampled.
    const TileDescriptor tile = tileOf(FmtRGBA, Siz16, 2, 0);
    f.span(0, 8 + 16 * 3);
    EXPECT_EQ(f.hash(tile, 4, 4, 0, 1), f.expected(tile, 4, 4, 0));
    for (uint32_t r = 0; r < 4; r++) {
        f.span(r * 16, 8);
    }
    const uint64_t rows = f.expected(tile, 4, 4, 0);
    for (uint32_t version = 2; version <= 5; version++) {
        EXPECT_EQ(f.hash(tile, 4, 4, 0, version), rows) << "version " << version;
    }

    std::array<uint64_t, 6> before{};
    for (uint32_t version = 1; version <= 5; version++) {
        before[version] = f.hash(tile, 4, 4, 0, version);
    }
    f.tmem[10] ^= 0xFF; // row 0, past its 8 sampled bytes
    EXPECT_NE(f.hash(tile, 4, 4, 0, 1), before[1]);
    for (uint32_t version = 2; version <= 5; version++) {
        EXPECT_EQ(f.hash(tile, 4, 4, 0, version), before[version]) << "version " << version;
    }
}

TEST(TMEMHashTest, FourBitPaletteHashesOnlyTheEntriesTexelsUse) {
    const TileDescriptor tile = tileOf(FmtCI, Siz4, 1, 0, 3);
    const uint32_t paletteBase = 2048 + 3 * 128;
    {
        TMEMFixture f;
        // 16 texels a row (8 bytes), 2 rows: nibbles 0..15 each once, then repeated.
        for (uint32_t i = 0; i < 16; i++) {
            f.tmem[i] = uint8_t(((i * 2) & 15) << 4 | ((i * 2 + 1) & 15));
        }
        f.span(0, 16);
        f.span(paletteBase, 128);
        EXPECT_EQ(f.hash(tile, 16, 2, TLUTRGBA16, 5), f.expected(tile, 16, 2, TLUTRGBA16));
    }
    {
        TMEMFixture f;
        // Fifteen entries: every nibble but 7.
        for (uint32_t i = 0; i < 16; i++) {
            uint8_t hi = uint8_t((i * 2) & 15), lo = uint8_t((i * 2 + 1) & 15);
            f.tmem[i] = uint8_t((hi == 7 ? 0 : hi) << 4 | (lo == 7 ? 0 : lo));
        }
        f.span(0, 16);
        for (uint32_t e = 0; e < 16; e++) {
            if (e != 7) {
                f.span(paletteBase + e * 8, 8);
            }
        }
        EXPECT_EQ(f.hash(tile, 16, 2, TLUTRGBA16, 5), f.expected(tile, 16, 2, TLUTRGBA16));
        // Before version 5 the whole 16-entry palette counts.
        f.span(0, 16);
        f.span(paletteBase, 128);
        EXPECT_EQ(f.hash(tile, 16, 2, TLUTRGBA16, 4), f.expected(tile, 16, 2, TLUTRGBA16));
    }
}

TEST(TMEMHashTest, EightBitPaletteUsingEveryEntryHashesFourGroups) {
    TMEMFixture f;
    const TileDescriptor tile = tileOf(FmtCI, Siz8, 8, 0);
    for (uint32_t i = 0; i < 256; i++) {
        f.tmem[i] = uint8_t(255 - i);
    }
    f.span(0, 64 * 4);
    for (uint32_t g = 0; g < 4; g++) {
        f.span(2048 + g * 512, 512);
    }
    EXPECT_EQ(f.hash(tile, 64, 4, TLUTRGBA16, 5), f.expected(tile, 64, 4, TLUTRGBA16));
}

TEST(TMEMHashTest, UnusedPaletteEntryChangesVersionFourNotFive) {
    TMEMFixture f;
    const TileDescriptor tile = tileOf(FmtCI, Siz8, 1, 0);
    for (uint32_t i = 0; i < 8; i++) {
        f.tmem[i] = uint8_t(i == 3 ? 200 : i); // entries 0, 1, 2, 4..7 and 200
    }
    f.span(0, 8);
    for (uint32_t e : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
        f.span(2048 + e * 8, 8);
    }
    f.span(2048 + 3 * 512 + (200 - 192) * 8, 8);
    EXPECT_EQ(f.hash(tile, 8, 1, TLUTRGBA16, 5), f.expected(tile, 8, 1, TLUTRGBA16));

    const uint64_t v4 = f.hash(tile, 8, 1, TLUTRGBA16, 4);
    const uint64_t v5 = f.hash(tile, 8, 1, TLUTRGBA16, 5);
    f.tmem[2048 + 3 * 8] ^= 0x55; // entry 3: no texel names it
    EXPECT_NE(f.hash(tile, 8, 1, TLUTRGBA16, 4), v4);
    EXPECT_EQ(f.hash(tile, 8, 1, TLUTRGBA16, 5), v5);
    f.tmem[2048 + 200 * 8] ^= 0x55; // entry 200 is used
    EXPECT_NE(f.hash(tile, 8, 1, TLUTRGBA16, 5), v5);
}

TEST(TMEMHashTest, ThirtyTwoBitRGBAReadsBothHalvesInATwoKilobyteWindow) {
    TMEMFixture f;
    // TMEM word 300 is byte 2400, which the 2048-byte window folds to 352.
    const TileDescriptor tile = tileOf(FmtRGBA, Siz32, 1, 300);
    for (uint32_t version = 1; version <= 5; version++) {
        SCOPED_TRACE(version);
        f.span(352, 16);
        f.span(2048 + 352, 16);
        EXPECT_EQ(f.hash(tile, 4, 2, 0, version), f.expected(tile, 4, 2, 0));
    }
    const uint64_t before = f.hash(tile, 4, 2, 0, 5);
    f.tmem[2048 + 352 + 15] ^= 1;
    EXPECT_NE(f.hash(tile, 4, 2, 0, 5), before);
}

TEST(TMEMHashTest, PalettesHalveTheWindowFromVersionThree) {
    TMEMFixture f;
    // Texels at TMEM word 256 (byte 2048): version 2 reads them there, version 3 folds to 0.
    const TileDescriptor tile = tileOf(FmtCI, Siz8, 1, 256);
    f.span(2048, 8);
    f.span(2048, 2048);
    EXPECT_EQ(f.hash(tile, 8, 1, TLUTRGBA16, 2), f.expected(tile, 8, 1, TLUTRGBA16));
    f.span(0, 8);
    f.span(2048, 2048);
    EXPECT_EQ(f.hash(tile, 8, 1, TLUTRGBA16, 3), f.expected(tile, 8, 1, TLUTRGBA16));
    // Without a palette the full window stays.
    f.span(2048, 8);
    EXPECT_EQ(f.hash(tile, 8, 1, 0, 3), f.expected(tile, 8, 1, 0));
}

TEST(TMEMHashTest, VersionFourReadsTheLastWordOfOddRowsSwapped) {
    struct Row {
        uint32_t width;   // 8-bit intensity: bytes per row
        uint16_t tmem;    // start word
        uint32_t oddRow;  // byte address of row 1
    };
    // Remainders 0, 3 and 5 bytes; the last case's row 1 ends at the window's end.
    const Row rows[] = {{8, 0, 16}, {11, 0, 16}, {13, 0, 16}, {13, 508, 4080}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        TMEMFixture f;
        const TileDescriptor tile = tileOf(FmtI, Siz8, 2, row.tmem);
        const uint32_t even = row.oddRow - 16, whole = row.width & ~7u, rest = row.width & 7;
        f.span(even, row.width);
        f.span(row.oddRow, row.width);
        EXPECT_EQ(f.hash(tile, row.width, 2, 0, 3), f.expected(tile, row.width, 2, 0));

        f.span(even, row.width);
        f.span(row.oddRow, whole);
        if (rest > 4) {
            f.span(row.oddRow + whole, rest - 4);
            f.span(row.oddRow + whole + 4, 4);
        } else if (rest > 0) {
            f.span(row.oddRow + whole + 4, rest);
        }
        EXPECT_EQ(f.hash(tile, row.width, 2, 0, 4), f.expected(tile, row.width, 2, 0));
    }
}

TEST(TMEMHashTest, SpansPastTheWindowEndContinueAtZero) {
    TMEMFixture f;
    // One 128-byte span starting 64 bytes before the end.
    const TileDescriptor single = tileOf(FmtRGBA, Siz16, 16, 504);
    f.span(4032, 64);
    f.span(0, 64);
    EXPECT_EQ(f.hash(single, 64, 1, 0, 5), f.expected(single, 64, 1, 0));

    // Rows of 8 bytes every 2048 bytes from byte 4088: row 1 wraps to 2040, row 2 back to 4088.
    const TileDescriptor rows = tileOf(FmtRGBA, Siz16, 256, 511);
    f.span(4088, 8);
    f.span(2040, 8);
    f.span(4088, 8);
    EXPECT_EQ(f.hash(rows, 4, 3, 0, 2), f.expected(rows, 4, 3, 0));

    // Version 1 covers 8 + 2048 * 2 bytes: the window from 4088, then at most the rest of it.
    f.span(4088, 8);
    f.span(0, 4088);
    EXPECT_EQ(f.hash(rows, 4, 3, 0, 1), f.expected(rows, 4, 3, 0));
}

// Long inputs are hashed from their spans where they lie, each 64-byte stripe read in place or
// gathered across spans, in blocks of 1024 bytes; many short spans stream instead. Whatever the
// lengths, where stripes and blocks fall and how the spans mix, the digest is XXH3 of the bytes
// joined.
TEST(TMEMHashTest, LongInputsHashAsTheirJoinedBytesWhereverStripesAndBlocksFall) {
    struct Case {
        const char *name;
        TileDescriptor tile;
        uint32_t width, height, tlut, version;
        std::vector<std::pair<uint32_t, uint32_t>> spans; // offset, length
    };
    // 8-bit intensity, one row: a single span of `width` bytes, then the 12 parameter bytes.
    const auto row = [](const char *name, uint32_t length) {
        return Case{name, tileOf(FmtI, Siz8, 0, 0), length, 1, 0, 5, {{0, length}}};
    };
    // Many rows of 8 bytes every 16: more short bytes than are gathered, so they stream.
    std::vector<std::pair<uint32_t, uint32_t>> manyRows;
    for (uint32_t r = 0; r < 1100; r++) {
        manyRows.push_back({(r * 16) & 4095, 8});
    }
    const Case cases[] = {
        row("short span, one block in all", 1012),
        row("short span, a block and a byte", 1013),
        row("long span, stripes straddle the parameters", 1024),
        row("whole stripes", 1076),
        row("two whole blocks", 2036),
        row("two blocks and a byte", 2037),
        row("four whole blocks", 4084),
        row("all of TMEM", 4096),
        // 32-bit RGBA: the same span in both halves; the stripe at 1024 straddles them.
        {"both halves, straddling", tileOf(FmtRGBA, Siz32, 0, 0), 515, 1, 0, 5, {{0, 1030}, {2048, 1030}}},
        {"both halves whole", tileOf(FmtRGBA, Siz32, 0, 0), 1024, 1, 0, 5, {{0, 2048}, {2048, 2048}}},
        // Each half's span runs past the 2048-byte window and continues at its start: short and
        // long spans alternate.
        {"both halves wrapped", tileOf(FmtRGBA, Siz32, 0, 250), 550, 1, 0, 5,
            {{2000, 48}, {0, 1052}, {4048, 48}, {2048, 1052}}},
        // Short texels, the whole palette read where it lies, the short parameters.
        {"texels then palette", tileOf(FmtCI, Siz8, 0, 0), 100, 1, TLUTRGBA16, 4, {{0, 100}, {2048, 2048}}},
        {"many short rows", tileOf(FmtI, Siz8, 2, 0), 8, 1100, 0, 3, manyRows},
    };
    // With the CPU's wider vectors where it has them, and with the build's baseline alone.
    for (const bool wide : {true, false}) {
        allowTMEMHashWideVectors(wide);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", wide vectors" : ", baseline"));
            TMEMFixture f;
            for (const auto &[offset, length] : c.spans) {
                f.span(offset, length);
            }
            EXPECT_EQ(f.hash(c.tile, c.width, c.height, c.tlut, c.version),
                f.expected(c.tile, c.width, c.height, c.tlut));
        }
    }
    allowTMEMHashWideVectors(true);
}

TEST(TMEMHashTest, HeightZeroAndSizesModuloSixtyFiveThousand) {
    TMEMFixture f;
    const TileDescriptor tile = tileOf(FmtRGBA, Siz16, 2, 0);
    // Rows hashed one by one: none.
    EXPECT_EQ(f.hash(tile, 4, 0, 0, 5), f.expected(tile, 4, 0, 0));
    // One span of 8 - 16 bytes, wrapped: the window once, nothing past it.
    f.span(0, 4096);
    EXPECT_EQ(f.hash(tile, 4, 0, 0, 1), f.expected(tile, 4, 0, 0));

    for (uint32_t version = 1; version <= 5; version++) {
        EXPECT_EQ(f.hash(tile, 65537, 3, 0, version), f.hash(tile, 1, 3, 0, version));
        EXPECT_EQ(f.hash(tile, 4, 65536 + 3, 0, version), f.hash(tile, 4, 3, 0, version));
        EXPECT_NE(f.hash(tile, 2, 3, 0, version), f.hash(tile, 1, 3, 0, version));
    }
}

TEST(TMEMHashTest, HostileTileReadsStayInsideTMEM) {
    TMEMFixture f;
    // A size code above 3 and a palette above 15 cannot come from set-tile; they must still
    // hash only TMEM bytes.
    TileDescriptor tile = tileOf(FmtCI, 7, 0xFFFF, 0xFFFF, 0xFF);
    for (uint32_t version = 1; version <= 5; version++) {
        (void)f.hash(tile, 0xFFFF, 300, 0xC000, version);
    }
    tile.siz = Siz4;
    EXPECT_EQ(f.hash(tile, 4, 1, TLUTRGBA16, 4), f.hash(tileOf(FmtCI, Siz4, 0xFFFF, 0xFFFF, 0xF), 4, 1,
        TLUTRGBA16, 4));
}

TEST(TMEMHashTest, CountTrailingZeros) {
    EXPECT_EQ(countTrailingZeros(0), 64u);
    EXPECT_EQ(countTrailingZeros(1), 0u);
    EXPECT_EQ(countTrailingZeros(0x8000000000000000ull), 63u);
    EXPECT_EQ(countTrailingZeros(0x50), 4u);
}

} // namespace
} // namespace Vesmer
