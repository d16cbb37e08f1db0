// The texture manager: each tile hash reaches the texture cache once per residency, range hashes
// of raw TMEM, and the dump sets written while a dump folder is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xxhash.h>

#include "display_list/draw_call.h"
#include "display_list/rdp.h"
#include "framebuffer/render_worker.h"
#include "shaders/shader_library.h"
#include "support/display_list_kit.h"
#include "support/recording_render_interface.h"
#include "textures/printf_to_string.h"
#include "textures/texture_cache.h"
#include "textures/texture_manager.h"
#include "textures/tmem_hash.h"

namespace texture_manager_test {

using namespace fh_test;
using Vesmer::DrawCallTile;
using Vesmer::LoadOperation;
using Vesmer::LoadOperationType;
using Vesmer::RDPImage;
using Vesmer::TileDescriptor;
namespace fs = std::filesystem;

// Addresses in the 2 MiB of test memory. The texture and palette blocks lie 64 KiB apart, so the
// patterns written to them do not overlap.
constexpr uint32_t TextureAt = 0x10000;
constexpr uint32_t PaletteAt = 0x20000;
constexpr uint32_t MemorySize = 1u << 21;

// Corners are in quarter texels and inclusive: lrs 60 is texel 15, a width of 16. Line and tmem
// count 64-bit words, so 16 texels of 16 bits take a line of 4. The upper-left corner keeps its
// default, and a case that needs another one sets it afterwards.
TileDescriptor tileOf(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint16_t lrs, uint16_t lrt,
                      uint8_t palette = 0) {
    TileDescriptor tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    tile.lrs = lrs;
    tile.lrt = lrt;
    return tile;
}

// Only the descriptor is filled in; everything else in the draw tile keeps its default.
DrawCallTile drawTileOf(const TileDescriptor& tile) {
    DrawCallTile drawTile;
    drawTile.tile = tile;
    return drawTile;
}

// The tile says where in TMEM the load goes and which texels it covers, while the image says where
// in console memory the bytes come from. Each has its own siz, so callers pass the image's
// separately.
LoadOperation loadOf(LoadOperationType type, const TileDescriptor& tile, uint32_t address, uint8_t siz,
                     uint16_t width) {
    LoadOperation load;
    load.type = type;
    load.tile = tile;
    load.textureImage = RDPImage{address, 0, siz, width};
    return load;
}

// Pads the hash to 16 digits, so 0xABC gives 0000000000000abc.v5. The cast is needed because
// uint64_t may be unsigned long, which does not match %llx.
std::string baseName(uint64_t hash) {
    return Vesmer::printfToString("%016llx.v5", static_cast<unsigned long long>(hash));
}

// A file that cannot be opened yields an empty vector instead of an error, so comparing with
// non-empty expected bytes also proves that the file exists.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string fileText(const fs::path& path) {
    const std::vector<uint8_t> bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A renderer state from the display-list kit, a real texture cache on the recording interface
// and an empty temporary dump folder.
class TextureManagerTest : public ::testing::Test {
protected:
    // The order matters: the shader library is set up on the device before the cache receives it,
    // and both workers must exist before the cache is built on them. A failed ASSERT leaves this
    // function early, with the later members still unset.
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        direct = std::make_unique<Vesmer::RenderWorker>(device.get(), "Texture Direct",
                                                        Vesmer::RenderCommandListType::DIRECT);
        copy = std::make_unique<Vesmer::RenderWorker>(device.get(), "Texture Copy",
                                                      Vesmer::RenderCommandListType::COPY);
        cache = std::make_unique<Vesmer::TextureCache>(direct.get(), copy.get(), 1, &library);
        harness = RendererHarness::withF3DEX2(memory);
        // Because 7 is odd, the pattern runs through all 256 byte values and then repeats every
        // 256 bytes. Two ranges a multiple of 256 apart therefore hold equal bytes, and only the
        // offset mixed into a range hash tells them apart.
        for (uint32_t i = 0; i < 4096; ++i) {
            rdp().tmem[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        // mkdtemp writes the unique name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/fh-texture-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    // The cache goes first, while the workers, device and library it was given still exist. The
    // error_code overload keeps a failed cleanup from throwing out of the teardown.
    void TearDown() override {
        cache.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    Vesmer::RDP& rdp() { return harness->rdp(); }
    Vesmer::RendererState& state() { return harness->state; }
    // The manager is a member of the renderer state, yet its calls also take that state as an
    // argument, which is why the tests pass state() to manager().
    Vesmer::TextureManager& manager() { return state().textureManager; }

    // Uploads the cache has created so far: every upload makes one raw TMEM texture.
    size_t uploadsSeen() {
        // Waiting comes first, so that uploads still in the queue are not missed. The log is never
        // cleared, so the result is a running total for the whole test: a repeated hash leaves it
        // unchanged and a new upload adds one.
        cache->waitForUploads();
        size_t count = 0;
        for (const Vesmer::RecordedCall& call : renderInterface.log().calls()) {
            if (call.operation == "setName" && call.args.find("Texture Cache TMEM #") != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    // Returns null when the cache has no entry for the hash, so callers assert on the pointer
    // before reading through it. The texture belongs to the cache and must not be kept past its
    // reset.
    const Vesmer::Texture* textureOf(uint64_t hash) {
        cache->waitForUploads();
        uint32_t slot = 0;
        if (!cache->lookupTextureIndex(hash, 0, slot)) {
            return nullptr;
        }
        return cache->getTexture(slot);
    }

    // The dump folder's files as name -> size.
    std::map<std::string, uintmax_t> dumpFiles() {
        // The map sorts by name, which makes comparisons independent of the order in which the
        // directory is listed. The folder must exist, because this iterator constructor throws
        // otherwise.
        std::map<std::string, uintmax_t> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            files[entry.path().filename().string()] = entry.file_size();
        }
        return files;
    }

    // Declaration order is also a lifetime rule. Members are destroyed in reverse, so the device
    // outlives the workers, the workers and library outlive the cache, and the console memory
    // outlives the harness that runs on it.
    Vesmer::RecordingRenderInterface renderInterface;
    std::unique_ptr<Vesmer::RenderDevice> device;
    Vesmer::ShaderLibrary library{false, false};
    std::unique_ptr<Vesmer::RenderWorker> direct;
    std::unique_ptr<Vesmer::RenderWorker> copy;
    std::unique_ptr<Vesmer::TextureCache> cache;
    TestRdram memory{MemorySize};
    std::unique_ptr<RendererHarness> harness;
    fs::path folder;
};

// --- Uploads ---------------------------------------------------------------------------------

TEST_F(TextureManagerTest, TileHashReachesTheCacheOncePerResidency) {
    // A 16 x 16 tile with 16-bit texels: 32 bytes a row, hence 4 words per line.
    const DrawCallTile drawTile = drawTileOf(tileOf(0, 2, 4, 0, 60, 60));
    const uint64_t hash = manager().uploadTMEMTile(state(), drawTile, *cache, 3, 16, 16, 0x8000);
    EXPECT_EQ(hash, Vesmer::hashTMEMTile(rdp().tmem, drawTile.tile, 16, 16, 0x8000, 5));
    // The later frame number does not matter for a hash that is already known: the same value
    // comes back, no second texture is made, and creationFrame below is still 3.
    EXPECT_EQ(manager().uploadTMEMTile(state(), drawTile, *cache, 4, 16, 16, 0x8000), hash);
    EXPECT_EQ(uploadsSeen(), 1u);

    const Vesmer::Texture* texture = textureOf(hash);
    ASSERT_NE(texture, nullptr);
    // The upload carries all 4096 bytes of TMEM, although the tile covers only 16 * 16 * 2 = 512
    // of them. The tile descriptor goes along with them, and decodeTMEM is set.
    EXPECT_EQ(texture->bytes, std::vector<uint8_t>(rdp().tmem, rdp().tmem + 4096));
    EXPECT_EQ(texture->loadTile, drawTile.tile);
    EXPECT_TRUE(texture->decodeTMEM);
    EXPECT_EQ(texture->width, 16u);
    EXPECT_EQ(texture->height, 16u);
    EXPECT_EQ(texture->tlut, 0x8000u);
    EXPECT_EQ(texture->creationFrame, 3u);

    // Evicted hashes are queued again at their next draw; others stay known.
    manager().removeHashes({hash, 0x1234});
    // Only the manager was told to forget the hash, and that alone makes the next draw queue it
    // again. The second hash in the list, 0x1234, was never uploaded, so removing an unknown one
    // does no harm.
    EXPECT_EQ(manager().uploadTMEMTile(state(), drawTile, *cache, 9, 16, 16, 0x8000), hash);
    EXPECT_EQ(uploadsSeen(), 2u);
    // Without a dump folder nothing is written.
    EXPECT_TRUE(dumpFiles().empty());
}

// The caller supplies the hash, so TMEM is not involved: the texture gets its size but no bytes,
// tile or palette mode. A dump folder is set on purpose, to show that this path ignores it and
// does not mark the hash as dumped.
TEST_F(TextureManagerTest, KnownHashQueuesAnEmptyUploadAndNeverDumps) {
    state().dumpFolder = folder;
    manager().useKnownHash(state(), *cache, 2, 40, 20, 0xABCDEF);
    manager().useKnownHash(state(), *cache, 3, 40, 20, 0xABCDEF);
    EXPECT_EQ(uploadsSeen(), 1u);
    const Vesmer::Texture* texture = textureOf(0xABCDEF);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->bytes.empty());
    EXPECT_FALSE(texture->decodeTMEM);
    EXPECT_EQ(texture->loadTile, TileDescriptor());
    EXPECT_EQ(texture->width, 40u);
    EXPECT_EQ(texture->height, 20u);
    EXPECT_EQ(texture->tlut, 0u);
    EXPECT_TRUE(dumpFiles().empty());
    EXPECT_TRUE(manager().dumpedHashes.empty());
}

// The hash covers the bytes from the offset to the end of the range, cut off at 4096, followed by
// the offset and size as two little-endian 16-bit values. For offset 3968 and size 256, only 128
// bytes are hashed, then 80 0F 00 01 in hex. The tail holds the size as passed, not the clipped
// one. At offset 4096 no TMEM bytes remain and the tail alone is hashed.
TEST_F(TextureManagerTest, RangeHashesTheBytesInsideTMEMWithTheCallersOffsetAndSize) {
    struct Row {
        uint16_t offset, size;
        uint32_t hashedEnd;  // the hashed bytes end here
    };
    const Row rows[] = {
        {0, 4096, 4096},
        {2048, 2048, 4096},
        {2048 + 128 * 3, 256, 2048 + 128 * 5},
        // The palette of a 4-bit tile with palette 15 reaches 128 bytes past TMEM.
        {2048 + 128 * 15, 256, 4096},
        {4096, 16, 4096},
    };
    const DrawCallTile drawTile = drawTileOf(tileOf(2, 1, 4, 0, 60, 60, 5));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        std::vector<uint8_t> bytes(rdp().tmem + row.offset, rdp().tmem + row.hashedEnd);
        const uint8_t tail[4] = {uint8_t(row.offset), uint8_t(row.offset >> 8), uint8_t(row.size),
                                 uint8_t(row.size >> 8)};
        bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
        const uint64_t hash = manager().uploadTMEMRange(state(), drawTile, *cache, 1, row.offset, row.size, 8, 4,
                                                        0xC000);
        EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));
        const Vesmer::Texture* texture = textureOf(hash);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->bytes, std::vector<uint8_t>(rdp().tmem, rdp().tmem + 4096));
        // The tile and the 0xC000 palette mode passed in do not reach the texture: its descriptor
        // is the default one and its tlut is 0.
        EXPECT_FALSE(texture->decodeTMEM);
        EXPECT_EQ(texture->loadTile, TileDescriptor());
        EXPECT_EQ(texture->tlut, 0u);
        EXPECT_EQ(texture->width, 8u);
        EXPECT_EQ(texture->height, 4u);
    }
    // Each row has its own offset and size, so every row gives a new hash and exactly one upload.
    EXPECT_EQ(uploadsSeen(), std::size(rows));
}

// --- Dumps -------------------------------------------------------------------------------------

// Drawing a 32 x 32 RGBA16 texture loaded by a tile load from console memory: the kit's commands
// record the load, the replay puts it into TMEM and its word's load record.
TEST_F(TextureManagerTest, TileLoadExampleWritesItsFourFiles) {
    // 32 rows of 32 two-byte texels make the 2048 bytes that the .rice.rdram file must hold.
    memory.pattern(TextureAt, 2048, 11);
    DisplayListBuilder list(memory, 0x1000);
    list << gbi::rdp::setTextureImage(0, 2, 32, TextureAt) << gbi::rdp::setTile({7, 0, 2, 8, 0})
         << gbi::rdp::loadTile(7, 0, 0, 124, 124) << gbi::f3dex2::end();
    harness->runDisplayList(0x1000);
    ASSERT_EQ(harness->workload().loadOperations.size(), 1u);
    // The replay has to come before the upload. Without it TMEM would still hold the SetUp
    // pattern, and the dump would find no record of this load at word 0.
    rdp().replayLoad(harness->workload().loadOperations[0]);

    // The folder is set before the upload because the dump is written inside uploadTMEMTile, when
    // a hash is first seen.
    state().dumpFolder = folder;
    const DrawCallTile drawTile = drawTileOf(tileOf(0, 2, 8, 0, 124, 124));
    const uint64_t hash = manager().uploadTMEMTile(state(), drawTile, *cache, 0, 32, 32, 0);
    const std::string base = baseName(hash);
    const std::map<std::string, uintmax_t> files = dumpFiles();
    // With a tlut of 0 there are no palette files, which leaves four. The count is asserted first
    // because at() below throws for a missing name.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at(base + ".tmem"), 4096u);
    EXPECT_EQ(files.at(base + ".rice.rdram"), 2048u);
    EXPECT_TRUE(files.count(base + ".rice.json"));
    EXPECT_TRUE(files.count(base + ".tile.json"));

    EXPECT_EQ(fileBytes(folder / (base + ".tmem")), std::vector<uint8_t>(rdp().tmem, rdp().tmem + 4096));
    EXPECT_EQ(fileBytes(folder / (base + ".rice.rdram")),
              std::vector<uint8_t>(memory.base() + TextureAt, memory.base() + TextureAt + 2048));
    // The whole text is compared, which fixes the alphabetical key order at both levels, the
    // four-space indent and the final newline.
    EXPECT_EQ(fileText(folder / (base + ".tile.json")),
              "{\n"
              "    \"height\": 32,\n"
              "    \"tile\": {\n"
              "        \"cms\": 0,\n"
              "        \"cmt\": 0,\n"
              "        \"fmt\": 0,\n"
              "        \"line\": 8,\n"
              "        \"lrs\": 124,\n"
              "        \"lrt\": 124,\n"
              "        \"masks\": 0,\n"
              "        \"maskt\": 0,\n"
              "        \"palette\": 0,\n"
              "        \"shifts\": 0,\n"
              "        \"shiftt\": 0,\n"
              "        \"siz\": 2,\n"
              "        \"tmem\": 0,\n"
              "        \"uls\": 0,\n"
              "        \"ult\": 0\n"
              "    },\n"
              "    \"tlut\": \"None\",\n"
              "    \"width\": 32\n"
              "}\n");
    const std::string load = fileText(folder / (base + ".rice.json"));
    // Only two fragments of this file are checked. The address is written in decimal: 65536 is
    // TextureAt.
    EXPECT_NE(load.find("\"type\": \"Tile\""), std::string::npos) << load;
    EXPECT_NE(load.find("\"texture\": {\n        \"address\": 65536,\n        \"fmt\": 0,\n        \"siz\": 2,\n"
                        "        \"width\": 32\n    }"),
              std::string::npos)
        << load;
}

// Which files one dump writes, by the load records at the tile's word and at its palette word.
TEST_F(TextureManagerTest, DumpFilesFollowTheLoadRecords) {
    struct Row {
        const char* name;
        LoadOperation load;     // at the draw tile's word
        uint32_t paletteWord;   // where the palette load is placed
        LoadOperation palette;  // the palette load
        TileDescriptor tile;
        uint16_t width, height;
        uint32_t tlut;
        std::map<std::string, uintmax_t> sizes;  // suffix -> size; 0 for JSON, compared by presence
        const char* tlutText;
    };
    const LoadOperation none;
    // The upper edge is at row 31 and the lower one at row 0, so a row count taken as lower minus
    // upper turns negative.
    TileDescriptor inverted = tileOf(0, 2, 8, 0, 124, 0);
    inverted.ult = 124;
    // The lrs of 60 means entries 0 to 15. The palette file counts 8 bytes per entry, so it holds
    // 16 * 8 = 128 bytes, and a default record with lrs 0 still counts as one entry and gives 8.
    const LoadOperation tlutLoad = loadOf(LoadOperationType::TLUT, tileOf(0, 0, 0, 256, 60, 0), PaletteAt, 2, 16);
    // Texture sizes follow from the texels: 1024 of 16 bits make 2048 bytes, and both 8 x 8 at 8
    // bits and 16 x 8 at 4 bits make 64. The .tmem and .tile.json files are expected in every row,
    // whatever the load records say. A TLUT record at the tile's word drops both .rice texture
    // files, while an unreadable console range drops only .rice.rdram and keeps its JSON.
    const Row rows[] = {
        {"16-bit block load of 1024 texels", loadOf(LoadOperationType::Block, tileOf(0, 2, 0, 0, 1023, 0), TextureAt, 2, 1),
         256, none, tileOf(0, 2, 2, 0, 28, 28), 8, 8, 0,
         {{".tmem", 4096}, {".rice.rdram", 2048}, {".rice.json", 0}, {".tile.json", 0}}, "None"},
        {"TLUT record at the tile's word, height 0", tlutLoad, 256, none, tileOf(0, 2, 2, 0, 28, 28), 8, 0, 0,
         {{".tmem", 4096}, {".tile.json", 0}}, "None"},
        {"8-bit tile with an RGBA16 palette of 16 entries",
         loadOf(LoadOperationType::Tile, tileOf(2, 1, 1, 0, 28, 28), TextureAt, 1, 8), 256, tlutLoad,
         tileOf(2, 1, 1, 0, 28, 28), 8, 8, 0x8000,
         {{".tmem", 4096}, {".rice.rdram", 64}, {".rice.json", 0}, {".rice.palette.rdram", 128},
          {".rice.palette.json", 0}, {".tile.json", 0}},
         "RGBA16"},
        // Palette 255 of a 4-bit tile names word 4336, which is read masked to TMEM's 512 words.
        {"4-bit tile with palette 255, IA16", loadOf(LoadOperationType::Tile, tileOf(2, 0, 1, 0, 60, 28), TextureAt, 0, 16),
         (256 + 16 * 255) & 511, tlutLoad, tileOf(2, 0, 1, 0, 60, 28, 255), 16, 8, 0xC000,
         {{".tmem", 4096}, {".rice.rdram", 64}, {".rice.json", 0}, {".rice.palette.rdram", 128},
          {".rice.palette.json", 0}, {".tile.json", 0}},
         "IA16"},
        // A palette record never written: zero length apart from the one entry the rule adds.
        {"no palette load", none, 256, none, tileOf(2, 1, 1, 0, 28, 28), 8, 8, 0x8000,
         {{".tmem", 4096}, {".rice.rdram", 64}, {".rice.json", 0}, {".rice.palette.rdram", 8},
          {".rice.palette.json", 0}, {".tile.json", 0}},
         "RGBA16"},
        // Corrupt records: the console bytes lie past the end of console memory, or an inverted
        // tile load counts rows backwards into gigabytes. Only that file is left out.
        {"texture past the end of console memory",
         loadOf(LoadOperationType::Tile, tileOf(0, 2, 8, 0, 124, 124), MemorySize - 1024, 2, 32), 256, none,
         tileOf(0, 2, 8, 0, 124, 124), 32, 32, 0, {{".tmem", 4096}, {".rice.json", 0}, {".tile.json", 0}}, "None"},
        {"inverted tile load", loadOf(LoadOperationType::Tile, inverted, TextureAt, 2, 32), 256, none, tileOf(0, 2, 8, 0, 124, 124), 32, 32, 0, {{".tmem", 4096}, {".rice.json", 0}, {".tile.json", 0}},
         "None"},
    };
    memory.pattern(TextureAt, 4096, 3);
    memory.pattern(PaletteAt, 512, 4);
    state().dumpFolder = folder;
    uint64_t hash = 0x100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting each row with an empty folder means the listing holds only that row's files.
        fs::remove_all(folder);
        fs::create_directory(folder);
        // Records are not reset between rows, so each row overwrites both words it depends on. For
        // palette 255 the second word is (256 + 4080) & 511 = 240, not one in the upper half of
        // TMEM.
        rdp().tmemLoads[row.tile.tmem] = row.load;
        rdp().tmemLoads[row.paletteWord] = row.palette;
        ++hash;
        // Called directly, with no upload and no hashing, so the made-up hash merely names the
        // files. The counter gives each row a name of its own.
        manager().writeTextureDump(hash, state(), drawTileOf(row.tile), row.width, row.height, row.tlut);

        const std::string base = baseName(hash);
        std::map<std::string, uintmax_t> want;
        for (const auto& [suffix, size] : row.sizes) {
            want[base + suffix] = size;
        }
        std::map<std::string, uintmax_t> got = dumpFiles();
        for (auto& [name, size] : got) {
            // JSON sizes are zeroed to match the table, so these files are compared by name only,
            // while binary files must also match in size.
            if (name.ends_with(".json")) {
                size = 0;
            }
        }
        EXPECT_EQ(got, want);
        if (row.sizes.count(".rice.palette.rdram")) {
            // The palette is read from console memory at the record's image address, not from
            // TMEM. In the row without a palette load that address comes from a default record,
            // whose type appears in the JSON as Tile.
            EXPECT_EQ(fileBytes(folder / (base + ".rice.palette.rdram")),
                      std::vector<uint8_t>(memory.base() + row.palette.textureImage.address,
                                           memory.base() + row.palette.textureImage.address +
                                               row.sizes.at(".rice.palette.rdram")));
            EXPECT_NE(fileText(folder / (base + ".rice.palette.json")).find(
                          row.palette.type == LoadOperationType::TLUT ? "\"type\": \"TLUT\"" : "\"type\": \"Tile\""),
                      std::string::npos);
        }
        // The mode values map to text: 0 is None, 0x8000 is RGBA16 and 0xC000 is IA16.
        EXPECT_NE(fileText(folder / (base + ".tile.json")).find(std::string("\"tlut\": \"") + row.tlutText + "\""),
                  std::string::npos);
    }
}

// A range is dumped only with a folder set and a usable size: a zero width or height is refused,
// as is a height of 5000, while 4096 x 4096 is accepted. Each row has its own offset, and so a new
// hash, because a hash dumped by an earlier row would be skipped for that reason instead.
TEST_F(TextureManagerTest, RangeDumpsNeedAPictureSizeAndAFolder) {
    const DrawCallTile drawTile = drawTileOf(tileOf(0, 2, 8, 0, 124, 124));
    struct Row {
        uint16_t offset, width, height;
        bool withFolder, dumps;
    };
    const Row rows[] = {
        {0, 0, 8, true, false},     {8, 8, 0, true, false},   {16, 8, 5000, true, false},
        {24, 8, 8, false, false},   {32, 8, 8, true, true},   {40, 4096, 4096, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        fs::remove_all(folder);
        fs::create_directory(folder);
        // An empty path is how the state says that dumping is off.
        state().dumpFolder = row.withFolder ? folder : fs::path();
        manager().uploadTMEMRange(state(), drawTile, *cache, 0, row.offset, 64, row.width, row.height, 0);
        EXPECT_EQ(dumpFiles().empty(), !row.dumps);
    }
}

// The dumped hashes are kept apart from the uploaded ones. Clearing dumpedHashes makes the next
// draw write the files again even though the texture is already in the cache, so the test ends
// with one upload after several dump attempts.
TEST_F(TextureManagerTest, EachDumpRunWritesAHashOnce) {
    const DrawCallTile drawTile = drawTileOf(tileOf(0, 2, 8, 0, 124, 124));
    state().dumpFolder = folder;
    const uint64_t hash = manager().uploadTMEMTile(state(), drawTile, *cache, 0, 32, 32, 0);
    const fs::path tmemFile = folder / (baseName(hash) + ".tmem");
    ASSERT_TRUE(fs::exists(tmemFile));

    // Already dumped in this run: nothing is touched, even a file deleted meanwhile.
    fs::remove(tmemFile);
    manager().uploadTMEMTile(state(), drawTile, *cache, 1, 32, 32, 0);
    EXPECT_FALSE(fs::exists(tmemFile));

    // Dumping started again.
    manager().dumpedHashes.clear();
    manager().uploadTMEMTile(state(), drawTile, *cache, 2, 32, 32, 0);
    EXPECT_TRUE(fs::exists(tmemFile));

    // A folder that does not exist is not made: every file fails to open.
    state().dumpFolder = folder / "missing";
    // Without this clear the hash would still count as dumped, and the check below would pass
    // without any file having been attempted.
    manager().dumpedHashes.clear();
    manager().uploadTMEMTile(state(), drawTile, *cache, 3, 32, 32, 0);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    // Four draws with the same hash made one texture, so neither clearing the dump record nor the
    // failed writes caused another upload.
    EXPECT_EQ(uploadsSeen(), 1u);
}

// --- printfToString ------------------------------------------------------------------------

TEST(PrintfToString, GivesExactlyTheFormattedText) {
    EXPECT_EQ(Vesmer::printfToString("%u items", 3u), "3 items");
    // The terminating null that the formatter writes is not part of the string.
    EXPECT_EQ(Vesmer::printfToString("%u items", 3u).size(), 7u);
    EXPECT_EQ(Vesmer::printfToString("%s", ""), "");
    // The value has 14 hex digits, so two zeros are put in front.
    EXPECT_EQ(Vesmer::printfToString("%016llx.v%u", 0xab34cd56ef7890ull, 5u), "00ab34cd56ef7890.v5");
    // Long enough to show that the result is not cut to a small fixed buffer.
    const std::string big(10000, 'q');
    const std::string formatted = Vesmer::printfToString("%s", big.c_str());
    EXPECT_EQ(formatted, big);
    EXPECT_EQ(formatted.size(), 10000u);
    // A wide character outside Unicode cannot be encoded: the formatter fails.
    const wchar_t invalid[] = {0x110000, 0};
    // The whole result is empty, so the "a" formatted before the failure is dropped too.
    EXPECT_EQ(Vesmer::printfToString("a%lsb", invalid), "");
}

} // namespace
