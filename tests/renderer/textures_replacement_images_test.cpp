// Replacement images on the recording device: what each PNG and DDS file becomes (texture,
// upload buffer contents, recorded copies), the format tables, and the files that must give
// nothing at all.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/recording_render_interface.h"
#include "support/hash_floods.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_texture.h"

namespace Vesmer {
namespace {

// Builds image files in memory, passes them to the texture and low-mip loaders with a recording
// device and an open command list, and reads back what the device kept. The fixtures own the
// device, queue and list along with the texture and upload buffer of the latest load, and the
// low-mip fixture adds a map of textures by path. A test shares one log and one list across its
// loads, so loops clear the log or end and begin the list before counting again. The fixture tests
// end with a look for misuses in the log, after the GPU objects are gone. The format tables and
// the row copy are plain functions, tested without a device.
class ReplacementImageTest : public testing::Test {
protected:
    // The list is left open here so that a loader can record its barriers and copies at once. A
    // test that ends it has to begin it again, because TearDown ends it once more.
    void SetUp() override {
        device = renderInterface.createDevice();
        queue = device->createCommandQueue(RenderCommandListType::COPY);
        list = queue->createCommandList(RenderCommandListType::COPY);
        list->begin();
    }
    // Objects go in the reverse of the order they depend on each other: the texture and buffer
    // before the list, queue and device that made or used them. The misuse check comes last so
    // that it also covers what the releases themselves record. A derived fixture holding more
    // textures has to release them before calling this.
    void TearDown() override {
        list->end();
        texture.reset();
        uploadBuffer.reset();
        list.reset();
        queue.reset();
        device.reset();
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list of misuses.
        EXPECT_TRUE(log().misuses().empty()) << log().misuses().front();
    }

    RecordingLog &log() { return renderInterface.log(); }
    RecordingCommandList &recording() { return dynamic_cast<RecordingCommandList &>(*list); }
    // Needs an upload buffer, so call it after a load that succeeded. The reference is to the
    // current buffer's own memory; take it again after a load that replaces the buffer.
    const std::vector<uint8_t> &uploadBytes() {
        return dynamic_cast<RecordingBuffer &>(*uploadBuffer).contents();
    }
    // Counts exact matches of the operation name since the log was last cleared. A loop that
    // expects 0 or 1 for its own row therefore clears the log first.
    size_t count(const std::string &operation) {
        size_t n = 0;
        for (const std::string &name : log().operations()) {
            n += name == operation ? 1 : 0;
        }
        return n;
    }

    // Assigning the result drops the texture of the load before it, and a refused file leaves the
    // member null. The upload buffer goes in by reference, so whether a failed load left one
    // behind can be checked afterwards.
    bool load(const Bytes &file) {
        texture = loadTextureFromBytes(device.get(), list.get(), file.data(), file.size(), uploadBuffer);
        return texture != nullptr;
    }

    // Declared ahead of the objects made from it, so it is destroyed after them, and its log can
    // still be read in TearDown once the device has been reset.
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderBuffer> uploadBuffer;
    std::unique_ptr<Texture> texture;
};

// --- PNG ------------------------------------------------------------------------------------------

TEST_F(ReplacementImageTest, PNGRowsArePaddedTo256BytesAndCopiedAsRGBA8) {
    struct Row {
        uint32_t width, height, pitch;
    };
    // The widths sit around the point where one row fills 256 bytes: 1 texel is 4 bytes and pads
    // to 256, 64 texels are exactly 256 and need no padding, and 65 texels are 260 bytes and go to
    // 512.
    const Row rows[] = {{1, 3, 256}, {64, 2, 256}, {65, 2, 512}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        const Bytes rgba = noiseBytes(size_t(row.width) * row.height * 4, row.width);
        ASSERT_TRUE(load(encodePNG(row.width, row.height, rgba)));
        EXPECT_EQ(texture->format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, row.width);
        EXPECT_EQ(texture->height, row.height);
        EXPECT_EQ(texture->mipmaps, 1u);
        EXPECT_EQ(texture->memorySize, uint64_t(row.pitch) * row.height);
        const RenderTextureDesc &desc = texture->texture->getDesc();
        EXPECT_EQ(desc.dimension, RenderTextureDimension::TEXTURE_2D);
        EXPECT_EQ(desc.format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(desc.mipLevels, 1u);
        EXPECT_EQ(uint32_t(desc.flags), 0u);
        EXPECT_EQ(uploadBuffer->getDesc().heapType, RenderHeapType::UPLOAD);
        EXPECT_EQ(uploadBuffer->getDesc().size, texture->memorySize);

        // Each source row at its pitch, the padding zero.
        const std::vector<uint8_t> &buffer = uploadBytes();
        ASSERT_EQ(buffer.size(), texture->memorySize);
        for (uint32_t y = 0; y < row.height; y++) {
            const uint8_t *uploaded = buffer.data() + size_t(y) * row.pitch;
            EXPECT_EQ(std::memcmp(uploaded, rgba.data() + size_t(y) * row.width * 4, row.width * 4), 0) << y;
            for (uint32_t x = row.width * 4; x < row.pitch; x++) {
                ASSERT_EQ(uploaded[x], 0) << y << " " << x;
            }
        }

        ASSERT_EQ(recording().textureCopies().size(), 1u);
        const RecordedTextureCopy &copy = recording().textureCopies().back();
        EXPECT_EQ(copy.destination.texture, texture->texture.get());
        EXPECT_EQ(copy.destination.subresourceIndex, 0u);
        EXPECT_EQ(copy.source.buffer, uploadBuffer.get());
        EXPECT_EQ(copy.source.placedFootprint.format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(copy.source.placedFootprint.width, row.width);
        EXPECT_EQ(copy.source.placedFootprint.height, row.height);
        // A footprint states its row width in texels, not bytes, so the pitch is divided by the 4
        // bytes of an RGBA8 texel: 512 bytes are 128 texels, although the image is 65 wide.
        EXPECT_EQ(copy.source.placedFootprint.rowWidth, row.pitch / 4);
        EXPECT_EQ(copy.source.placedFootprint.offset, 0u);
        // The barrier to the copy layout comes first.
        ASSERT_GE(recording().commands().size(), 2u);
        // The copy is the last command, so the barrier is the one before it. Without that order
        // the copy would write to a texture not yet in the copy layout.
        EXPECT_EQ(recording().commands()[recording().commands().size() - 2],
            "barriers(COPY " + recordingLabel(texture->texture.get()) + ":COPY_DEST)");
        // Ending and beginning the list drops the recorded commands, which is why each row can
        // expect exactly one copy.
        list->end();
        list->begin();
    }
}

TEST_F(ReplacementImageTest, PNGUploadBufferComesFromThePoolWhenGiven) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    poolDesc.allowOnlyBuffers = true;
    std::unique_ptr<RenderPool> pool = device->createPool(poolDesc);
    std::mutex poolMutex;
    const Bytes png = encodePNG(2, 2, noiseBytes(16, 3));
    texture = loadTextureFromBytes(device.get(), list.get(), png.data(), png.size(), uploadBuffer, pool.get(),
        &poolMutex);
    ASSERT_NE(texture, nullptr);
    bool fromPool = false;
    // A buffer made by the pool is logged with the pool's label as the calling object, while one
    // made by the device directly would carry another label. Finding the operation name alone
    // would not tell the two apart.
    for (const RecordedCall &call : log().calls()) {
        fromPool = fromPool || (call.operation == "createBuffer" && call.object == recordingLabel(pool.get()));
    }
    EXPECT_TRUE(fromPool);
    // The pool is local to this test and is destroyed when the body ends, before TearDown runs, so
    // the objects that may live in its memory have to go here.
    texture.reset();
    uploadBuffer.reset();
}

// A stream thread's staging: regions one after another in one kept buffer, aligned; a region that
// does not fit moves to a larger buffer while the earlier ones keep their bytes (their copies are
// still to run); after reset the regions start again at the kept buffer's start, and a buffer
// grown beyond what is kept goes.
TEST_F(ReplacementImageTest, PooledStagingKeepsEveryRegionUntilReset) {
    auto buffersCreated = [&] { return count("createBuffer"); };
    PooledUploadStaging staging(device.get());
    StagedUpload first, second, grown, again, large, afterLarge;
    ASSERT_TRUE(staging.stage(100, first));
    ASSERT_TRUE(staging.stage(100, second));
    EXPECT_EQ(buffersCreated(), 1u);
    EXPECT_EQ(second.buffer, first.buffer);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(second.offset, UploadStaging::Alignment);
    EXPECT_EQ(second.data, first.data + UploadStaging::Alignment);
    std::memset(first.data, 0x11, 100);
    std::memset(second.data, 0x22, 100);

    // MinBytes more cannot fit behind the two small regions, so this request forces a second
    // buffer, and its region starts at offset 0 there. The pointers in first and second still have
    // to work, because copies recorded from them have not run yet.
    ASSERT_TRUE(staging.stage(PooledUploadStaging::MinBytes, grown));
    EXPECT_EQ(buffersCreated(), 2u);
    EXPECT_NE(grown.buffer, first.buffer);
    EXPECT_EQ(grown.offset, 0u);
    std::memset(grown.data, 0x33, PooledUploadStaging::MinBytes);
    // The outgrown buffer is still there, mapped, with both regions' bytes.
    const auto &outgrown = dynamic_cast<const RecordingBuffer &>(*first.buffer);
    EXPECT_TRUE(outgrown.isMapped());
    EXPECT_EQ(outgrown.contents()[99], 0x11);
    EXPECT_EQ(outgrown.contents()[UploadStaging::Alignment + 99], 0x22);
    // Remembered so that the check after reset can tell reuse of this buffer from a new one of the
    // same size.
    const RenderBuffer *kept = grown.buffer;

    staging.reset();
    ASSERT_TRUE(staging.stage(10, again));
    EXPECT_EQ(buffersCreated(), 2u);
    EXPECT_EQ(again.buffer, kept);
    EXPECT_EQ(again.offset, 0u);

    staging.reset();
    // One byte more than may be kept: the request gets a third buffer, but the reset after it lets
    // that buffer go. The next 10 bytes therefore need a fourth creation, whereas after the
    // earlier reset they reused the buffer that was there.
    ASSERT_TRUE(staging.stage(PooledUploadStaging::MaxKeptBytes + 1, large));
    EXPECT_EQ(buffersCreated(), 3u);
    staging.reset();
    ASSERT_TRUE(staging.stage(10, afterLarge));
    EXPECT_EQ(buffersCreated(), 4u);
    EXPECT_EQ(afterLarge.offset, 0u);
}

// Images staged in one pooled buffer copy from their own regions, each row at its pitch there.
TEST_F(ReplacementImageTest, ImagesStagedTogetherCopyFromTheirOwnRegions) {
    PooledUploadStaging staging(device.get());
    // The sizes give the two images different pitches: 3 texels are 12 bytes a row and pad to 256,
    // 70 texels are 280 bytes and pad to 512. A copy that took its pitch or offset from the other
    // image would read the wrong bytes.
    const Bytes first = noiseBytes(3 * 2 * 4, 7), second = noiseBytes(70 * 3 * 4, 8);
    const Bytes firstPNG = encodePNG(3, 2, first), secondPNG = encodePNG(70, 3, second);
    std::unique_ptr<Texture> a = loadTextureFromBytes(device.get(), list.get(), firstPNG.data(), firstPNG.size(), staging);
    std::unique_ptr<Texture> b =
        loadTextureFromBytes(device.get(), list.get(), secondPNG.data(), secondPNG.size(), staging);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(recording().textureCopies().size(), 2u);
    const RecordedTextureCopy &copyA = recording().textureCopies()[0];
    const RecordedTextureCopy &copyB = recording().textureCopies()[1];
    EXPECT_EQ(copyA.source.buffer, copyB.source.buffer);
    EXPECT_EQ(copyA.source.placedFootprint.offset, 0u);
    // The first image fills two rows of 256 bytes, and the second starts at the next aligned
    // offset rather than at 0, so neither overwrites the other before the copies run.
    EXPECT_EQ(copyB.source.placedFootprint.offset, UploadStaging::Alignment);
    EXPECT_EQ(copyB.source.placedFootprint.rowWidth, 512u / 4);
    const std::vector<uint8_t> &bytes = dynamic_cast<const RecordingBuffer &>(*copyA.source.buffer).contents();
    for (uint32_t y = 0; y < 2; y++) {
        EXPECT_EQ(std::memcmp(bytes.data() + y * 256, first.data() + y * 12, 12), 0) << y;
    }
    for (uint32_t y = 0; y < 3; y++) {
        EXPECT_EQ(std::memcmp(bytes.data() + UploadStaging::Alignment + y * 512, second.data() + y * 280, 280), 0) << y;
    }
    a.reset();
    b.reset();
}

TEST(CopyRowsTest, CopiesRowsToTheirPitchAndLeavesThePaddingAlone) {
    const Bytes source = noiseBytes(3 * 8, 1);
    // Rows of 8 bytes to a pitch of 12: three copies, the 4 padding bytes untouched.
    Bytes destination(36, 0xEE);
    copyRows(destination.data(), 12, source.data(), 8, 3);
    for (size_t y = 0; y < 3; y++) {
        EXPECT_EQ(std::memcmp(destination.data() + y * 12, source.data() + y * 8, 8), 0);
        EXPECT_EQ(Bytes(destination.begin() + y * 12 + 8, destination.begin() + y * 12 + 12), Bytes(4, 0xEE));
    }
    // Contiguous rows: the whole block.
    Bytes block(24, 0xEE);
    copyRows(block.data(), 8, source.data(), 8, 3);
    EXPECT_EQ(block, source);
    // A value that is already a multiple has to stay as it is, one byte more goes to the next
    // multiple, and zero stays zero. Adding a full step without the exact case would turn 256 into
    // 512 and waste a row's worth of padding on each row.
    EXPECT_EQ(roundUp(256, 256), 256u);
    EXPECT_EQ(roundUp(257, 256), 512u);
    EXPECT_EQ(roundUp(0, 512), 0u);
}

TEST_F(ReplacementImageTest, FilesThatAreNoPNGOrDDSGiveNothing) {
    const Bytes png = encodePNG(4, 4, noiseBytes(64, 9));
    // A PNG whose header claims 16385 x 1: its IHDR width field, then the header chunk's CRC.
    Bytes wide = png;
    // After the 8-byte signature come the chunk's length and type, 4 bytes each, so the width
    // begins at byte 16, highest byte first. The bytes 0, 0, 0x40, 0x01 read as 0x4001, which is
    // 16385.
    wide[16] = 0;
    wide[17] = 0;
    wide[18] = 0x40;
    wide[19] = 0x01;
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. It is computed anew so that the file is refused for its width and not for a
    // checksum that no longer matches.
    const uLong headerCRC = crc32(0, wide.data() + 12, 17);
    for (int i = 0; i < 4; i++) {
        // The checksum is stored highest byte first at bytes 29 to 32, right after the 13 header
        // bytes: i = 0 takes the top 8 bits, i = 3 the lowest.
        wide[29 + i] = uint8_t(headerCRC >> (24 - 8 * i));
    }
    // An empty image-data chunk right after the header chunk.
    Bytes emptyData = png;
    const uint8_t emptyChunk[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // Byte 33 is where the header chunk ends: 8 of signature, then 4 + 4 + 13 + 4 of length, type,
    // data and checksum. The real image data follows the inserted chunk unchanged.
    emptyData.insert(emptyData.begin() + 33, std::begin(emptyChunk), std::end(emptyChunk));
    // A data chunk before the end chunk that states 2 GiB the file does not hold.
    Bytes pastEnd = png;
    const uint8_t hugeChunk[] = {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00};
    // The end chunk has no data and takes 12 bytes, so this inserts right before it. A reader that
    // trusted the stated length would step far past the end of the buffer, or try to allocate that
    // much.
    pastEnd.insert(pastEnd.end() - 12, std::begin(hugeChunk), std::end(hugeChunk));
    struct Row {
        const char *what;
        Bytes file;
    };
    const Row rows[] = {
        {"PNG whose first data chunk is empty", emptyData},
        {"PNG with a chunk running past the end of the file", pastEnd},
        {"bitmap", Bytes{'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}},
        {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}},
        {"three bytes", Bytes{0x89, 'P', 'N'}},
        {"cut PNG", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
        {"PNG wider than 16384", wide},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        log().clear();
        EXPECT_FALSE(load(row.file));
        EXPECT_EQ(uploadBuffer, nullptr);
        EXPECT_EQ(count("createTexture"), 0u);
        EXPECT_EQ(count("createBuffer"), 0u);
        EXPECT_TRUE(recording().textureCopies().empty());
    }
    uint32_t width = 0, height = 0;
    // The PNG the broken files were made from still reads as 4 x 4, so the refusals come from the
    // changes made to it. Both sides are checked in one number: 4 * 10 + 4 = 44.
    ASSERT_TRUE(readPNGSize(png.data(), png.size(), width, height));
    EXPECT_EQ(width * 10 + height, 44u);
}

// The sides the header states are checked before anything is decoded, and a refusal says why.
TEST_F(ReplacementImageTest, PNGSidesAboveTheLimitAreRefusedWithTheirSize) {
    struct Row {
        uint32_t width, height;
        bool loads;
    };
    // One texel past the limit on either side is refused, and a side of exactly 16384 loads. The
    // files carry real data for their full size, so the stated sides are the one thing that can
    // refuse them.
    const Row rows[] = {{16385, 1, false}, {1, 16385, false}, {16384, 1, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        const Bytes png = encodePNG(row.width, row.height, Bytes(size_t(row.width) * row.height * 4, 0x7F));
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(png), row.loads);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string size = std::to_string(row.width) + " x " + std::to_string(row.height);
        // Compares two truth values, so it fails both when a refused file gives no reason and when
        // a file that loads prints the refusal.
        EXPECT_EQ(err.find(size + " texels is refused: at most 16384 on a side") != std::string::npos, !row.loads)
            << err;
    }
}

// The image data must inflate to exactly what the header states, and is counted before the
// decoder allocates for it: a file that states one texel but inflates to 64 MiB is refused as
// soon as its data runs past the size, as is data one byte short or long, non-interlaced or
// interlaced (a 3 x 3 RGBA image holds 5 + 5 + 9 + 10 + 13 bytes in its seven passes).
TEST_F(ReplacementImageTest, PNGDataMustInflateToTheSizeTheHeaderStates) {
    struct Row {
        uint32_t width, height;
        uint8_t colorType, depth, interlace;
        uint64_t zeros;
        bool loads;
    };
    // Each PNG row takes one filter byte and its texels. One RGBA8 texel gives 1 + 4 = 5 bytes;
    // five texels of 16-bit RGB give 1 + 5 * 6 = 31 bytes a row, so two rows give 62. Each
    // accepted size is tried beside one that misses it by a byte.
    const Row rows[] = {
        {1, 1, 6, 8, 0, 5, true},
        {1, 1, 6, 8, 0, 4, false},
        {1, 1, 6, 8, 0, 6, false},
        {1, 1, 6, 8, 0, uint64_t(64) << 20, false},
        {3, 3, 6, 8, 1, 42, true},
        {3, 3, 6, 8, 1, 41, false},
        {3, 3, 6, 8, 1, 43, false},
        {5, 2, 0, 1, 0, 4, true}, // one-bit grey: one byte of texels and a filter byte per row
        {5, 2, 2, 16, 0, 62, true},
        {5, 2, 2, 16, 0, 63, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " type " << int(row.colorType)
                                        << " depth " << int(row.depth) << " interlace " << int(row.interlace)
                                        << " with " << row.zeros << " bytes");
        const Bytes png = zeroDataPNG(row.width, row.height, row.zeros, row.colorType, row.depth, row.interlace);
        testing::internal::CaptureStderr();
        PNGImage image;
        EXPECT_EQ(decodePNG(png.data(), png.size(), image), row.loads);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("does not inflate to the") != std::string::npos, !row.loads) << err;
        log().clear();
        texture.reset();
        // The decoder was called on its own above, and now the whole loader runs on the same file.
        // What the last accepted row left has to go first, or the null check below would see an
        // old buffer.
        uploadBuffer.reset();
        EXPECT_EQ(load(png), row.loads);
        if (row.loads) {
            EXPECT_EQ(image.width * 100 + image.height, row.width * 100 + row.height);
        } else {
            EXPECT_EQ(uploadBuffer, nullptr);
            EXPECT_EQ(count("createBuffer"), 0u);
        }
    }
}

// The decoded size (4 bytes a texel, or the texels' own bytes where they take more) is checked
// against its cap from the header alone. An image at the cap passes that check and is refused
// only because its data is short.
TEST_F(ReplacementImageTest, PNGDecodedSizeAboveTheCapIsRefusedBeforeDecoding) {
    struct Row {
        uint32_t width, height;
        uint8_t depth;
        bool overCap;
    };
    // The cap is 16384 * 4096 * 4 = 268435456 bytes. With 16 bits a channel a texel takes 8 bytes,
    // so 8192 x 4096 reaches the same figure and one more row passes it. The 4096 x 16384 case
    // shows that it is the product that counts, not one side.
    const Row rows[] = {
        {16384, 4096, 8, false},
        {16384, 4097, 8, true},
        {4096, 16384, 8, false},
        {8192, 4096, 16, false},
        {8192, 4097, 16, true},
    };
    static_assert(MaxReplacementDecodedBytes == uint64_t(16384) * 4096 * 4);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " depth " << int(row.depth));
        // A thousand bytes of data are far too few for any of these sizes, so the test never
        // decodes a huge image. Which message appears tells which check stopped the file: the cap,
        // or the data length that is looked at after it.
        const Bytes png = zeroDataPNG(row.width, row.height, 1000, 6, row.depth);
        testing::internal::CaptureStderr();
        PNGImage image;
        EXPECT_FALSE(decodePNG(png.data(), png.size(), image));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("is refused: it would decode to") != std::string::npos, row.overCap) << err;
        EXPECT_EQ(err.find("does not inflate to the") != std::string::npos, !row.overCap) << err;
    }
}

TEST_F(ReplacementImageTest, RefusedGPUObjectsGiveNoTexture) {
    auto &recordingDevice = dynamic_cast<RecordingDevice &>(*device);
    const Bytes png = encodePNG(2, 2, noiseBytes(16, 4));
    const Bytes dds = buildDDS(bc1DDS(4, 4, 1, noiseBytes(8, 5)));
    // Each kind of creation is made to fail once for a PNG and once for a DDS, since the two go
    // through different decoding. Whichever object is refused, no copy may be recorded, as it
    // would name a texture or buffer that does not exist.
    for (const char *operation : {"createTexture", "createBuffer"}) {
        for (const Bytes *file : {&png, &dds}) {
            SCOPED_TRACE(operation);
            recordingDevice.failNext(operation);
            log().clear();
            EXPECT_FALSE(load(*file));
            EXPECT_TRUE(recording().textureCopies().empty());
        }
    }
}

// --- Format tables ---------------------------------------------------------------------------------

TEST(ReplacementFormatTest, BitsSRGBAndRenderFormatsOfDXGICodes) {
    struct Bits {
        uint32_t code, bits;
    };
    // The figure is bits per texel for plain formats and bits per 4 x 4 block for compressed ones:
    // 71 gives 64, an 8-byte block, and 98 gives 128. Codes 0 and 200 give 32, so a result of 32
    // does not prove that the code is a known format.
    for (const Bits &row : {Bits{71, 64}, Bits{98, 128}, Bits{82, 32}, Bits{150, 128}, Bits{200, 32}, Bits{66, 1},
             Bits{0, 32}, Bits{2, 128}, Bits{6, 96}, Bits{28, 32}, Bits{61, 8}, Bits{103, 12}, Bits{115, 16},
             Bits{116, 32}, Bits{132, 32}, Bits{133, 128}, Bits{187, 128}, Bits{188, 32}}) {
        EXPECT_EQ(getBitsPerPixelOrBlock(row.code), row.bits) << row.code;
    }
    struct SRGB {
        uint32_t code;
        bool srgb;
    };
    // Neighbouring codes with different answers, such as 28 and 29, 98 and 99, 187 and 188, make a
    // range that is off by one show up.
    for (const SRGB &row : {SRGB{28, false}, SRGB{29, true}, SRGB{136, false}, SRGB{139, true}, SRGB{187, true},
             SRGB{188, false}, SRGB{72, true}, SRGB{99, true}, SRGB{98, false}, SRGB{135, true}}) {
        EXPECT_EQ(isSRGBFormat(row.code), row.srgb) << row.code;
    }
    struct Render {
        uint32_t code, render;
    };
    // The two numberings are not the same: 18 stays 18, but 27 becomes 19 and 99 becomes 73, so a
    // plain cast would pick wrong formats. A result of 0 means there is no render format, also for
    // a code far beyond the table, which must not be used as an index.
    for (const Render &row : {Render{27, 19}, Render{28, 20}, Render{87, 24}, Render{33, 25}, Render{48, 36},
             Render{70, 53}, Render{99, 73}, Render{29, 0}, Render{100, 0}, Render{1, 1}, Render{18, 18},
             Render{32, 23}, Render{43, 35}, Render{64, 52}, Render{84, 67}, Render{94, 68}, Render{0, 0},
             Render{65, 0}, Render{0xFFFFFFFF, 0}}) {
        EXPECT_EQ(uint32_t(toRenderFormat(row.code)), row.render) << row.code;
    }
    uint32_t bw = 0, bh = 0;
    // Width and height are folded into one number: 44 is a 4 x 4 block, and 11 below is a single
    // texel. The codes 69, 85 and 93 lie next to the compressed ranges and must not be taken for
    // blocks.
    for (uint32_t code : {70u, 84u, 94u, 99u}) {
        getBlockDimensions(code, bw, bh);
        EXPECT_EQ(bw * 10 + bh, 44u) << code;
    }
    for (uint32_t code : {69u, 85u, 93u, 28u}) {
        getBlockDimensions(code, bw, bh);
        EXPECT_EQ(bw * 10 + bh, 11u) << code;
    }
    EXPECT_EQ(toRenderTextureDimension(DDSImageType::OneDimensional), RenderTextureDimension::TEXTURE_1D);
    EXPECT_EQ(toRenderTextureDimension(DDSImageType::TwoDimensional), RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(toRenderTextureDimension(DDSImageType::Volume), RenderTextureDimension::TEXTURE_3D);
    // A cube map has no render dimension here, and the loader gives no texture for one, as the
    // rejected DDS files further down show.
    EXPECT_EQ(toRenderTextureDimension(DDSImageType::CubeMap), RenderTextureDimension::UNKNOWN);
}

// --- DDS -------------------------------------------------------------------------------------------

TEST_F(ReplacementImageTest, BC1LevelsArePlacedAtAlignedOffsetsWithTheirFileBytes) {
    // 10 x 6 has 3 x 2 blocks of 8 bytes (48 bytes), level 1 (5 x 3) 2 x 1 blocks (16 bytes).
    const Bytes data = noiseBytes(48 + 16, 7);
    ASSERT_TRUE(load(buildDDS(bc1DDS(10, 6, 2, data))));
    EXPECT_EQ(texture->width, 12u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->mipmaps, 2u);
    EXPECT_EQ(texture->format, RenderFormat::BC1_UNORM);
    const RenderTextureDesc &desc = texture->texture->getDesc();
    EXPECT_EQ(desc.width, 12u);
    EXPECT_EQ(desc.height, 8u);
    EXPECT_EQ(desc.mipLevels, 2u);
    EXPECT_EQ(desc.format, RenderFormat::BC1_UNORM);
    // Level 0 takes two block rows at pitch 256, 512 bytes, and level 1 takes one more row: 512 +
    // 256 = 768. The texture is 12 x 8 because a block-compressed texture is padded up to whole 4
    // x 4 blocks.
    EXPECT_EQ(texture->memorySize, 768u);
    ASSERT_EQ(uploadBuffer->getDesc().size, 768u);

    // Level 0: two block rows of 24 bytes at pitch 256; level 1: one row at 512.
    Bytes expected(768, 0);
    std::memcpy(expected.data(), data.data(), 24);
    std::memcpy(expected.data() + 256, data.data() + 24, 24);
    std::memcpy(expected.data() + 512, data.data() + 48, 16);
    EXPECT_EQ(uploadBytes(), expected);

    const auto &copies = recording().textureCopies();
    ASSERT_EQ(copies.size(), 2u);
    struct Level {
        uint32_t width, height, rowWidth;
        uint64_t offset;
    };
    // A pitch of 256 bytes holds 32 BC1 blocks of 8 bytes, and 32 blocks of 4 texels make a row
    // width of 128. Level 1 is half the padded 12 x 8, so its copy is 6 x 4 while the file's own
    // level is 5 x 3; both need 2 x 1 blocks, so the file's data still fits.
    const Level levels[] = {{12, 8, 128, 0}, {6, 4, 128, 512}};
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies[i].destination.texture, texture->texture.get());
        EXPECT_EQ(copies[i].destination.subresourceIndex, i);
        const RenderTextureCopyFootprint &footprint = copies[i].source.placedFootprint;
        EXPECT_EQ(footprint.format, RenderFormat::BC1_UNORM);
        EXPECT_EQ(footprint.width, levels[i].width);
        EXPECT_EQ(footprint.height, levels[i].height);
        EXPECT_EQ(footprint.depth, 1u);
        EXPECT_EQ(footprint.rowWidth, levels[i].rowWidth);
        EXPECT_EQ(footprint.offset, levels[i].offset);
    }
}

TEST_F(ReplacementImageTest, LevelRowsTheFileDoesNotHoldStayZero) {
    // 4 x 18 BC1 is padded to 4 x 20: level 2 (1 x 5 in the texture) needs two block rows, the
    // file's level 2 (1 x 4) has one. Bytes after the last level must not fill the second.
    const Bytes levels = noiseBytes(5 * 8 + 3 * 8 + 1 * 8, 11);
    Bytes data = levels;
    const Bytes trailing(64, 0xAB);
    data.insert(data.end(), trailing.begin(), trailing.end());
    ASSERT_TRUE(load(buildDDS(bc1DDS(4, 18, 3, data))));
    EXPECT_EQ(texture->height, 20u);
    // Level offsets: 0 (5 rows), 1536 (3 rows), 2560 (2 rows of which the file has one).
    ASSERT_EQ(uploadBuffer->getDesc().size, 2560u + 512u);
    Bytes expected(3072, 0);
    for (uint32_t row = 0; row < 5; row++) {
        std::memcpy(expected.data() + row * 256, levels.data() + row * 8, 8);
    }
    for (uint32_t row = 0; row < 3; row++) {
        std::memcpy(expected.data() + 1536 + row * 256, levels.data() + 40 + row * 8, 8);
    }
    // One block row is expected here and the rest of the level zero. A loader that used the
    // texture's row count for reading would copy the 0xAB bytes that follow the last level into
    // the row at 2816.
    std::memcpy(expected.data() + 2560, levels.data() + 64, 8);
    EXPECT_EQ(uploadBytes(), expected);
    const auto &copies = recording().textureCopies();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[2].source.placedFootprint.height, 5u);
    EXPECT_EQ(copies[2].source.placedFootprint.offset, 2560u);
}

TEST_F(ReplacementImageTest, DDSHeadersGiveTheirFormatTypeAndLevels) {
    DDSSpec dx10;
    dx10.dx10 = true;
    dx10.width = 3;
    dx10.height = 2;
    dx10.data = noiseBytes(3 * 2 * 4, 1);
    DDSSpec rgba;
    rgba.width = 2;
    rgba.height = 2;
    // A header that states no levels still has its first image, so a count of 0 has to come out as
    // 1.
    rgba.mipCount = 0;
    rgba.pixelFlags = 0x41;
    rgba.bitCount = 32;
    rgba.masks[0] = 0xFF;
    rgba.masks[1] = 0xFF00;
    rgba.masks[2] = 0xFF0000;
    rgba.masks[3] = 0xFF000000;
    rgba.data = noiseBytes(16, 2);
    DDSSpec dxt5 = bc1DDS(8, 8, 1, noiseBytes(64, 3));
    dxt5.fourCC = ddsFourCC("DXT5");

    struct Row {
        const char *what;
        DDSSpec spec;
        uint32_t dxgi;
        RenderFormat render;
        uint32_t headerSize, mipCount;
    };
    // The basic header takes 128 bytes, magic included, and the DX10 extension adds 20 for 148.
    // Image data starts right after it, so a wrong header size would shift every texel. The rows
    // hold copies of their specs, which is why dx10 can be changed and added again below.
    std::vector<Row> rows = {
        {"legacy RGBA masks, mip count 0", rgba, 28, RenderFormat::R8G8B8A8_UNORM, 128, 1},
        {"DXT5", dxt5, 77, RenderFormat::BC3_UNORM, 128, 1},
    };
    dx10.dxgiFormat = 28;
    rows.push_back({"DX10 RGBA8", dx10, 28, RenderFormat::R8G8B8A8_UNORM, 148, 1});
    dx10.dxgiFormat = 87;
    rows.push_back({"DX10 BGRA8", dx10, 87, RenderFormat::B8G8R8A8_UNORM, 148, 1});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes file = buildDDS(row.spec);
        DDSDescriptor descriptor;
        ASSERT_TRUE(decodeDDSHeader(file.data(), file.size(), descriptor));
        EXPECT_EQ(descriptor.format, row.dxgi);
        EXPECT_EQ(descriptor.type, DDSImageType::TwoDimensional);
        EXPECT_EQ(descriptor.headerSize, row.headerSize);
        EXPECT_EQ(descriptor.mipCount, row.mipCount);
        ASSERT_TRUE(load(file));
        EXPECT_EQ(texture->format, row.render);
        EXPECT_EQ(texture->texture->getDesc().format, row.render);
        EXPECT_EQ(texture->mipmaps, row.mipCount);
        // Uncompressed rows land at their pitch too.
        const uint64_t rowBytes = uint64_t(row.spec.width) * descriptor.bitsPerPixelOrBlock / 8;
        // Only uncompressed files are compared this way: their second row starts one row of texels
        // into the file and at byte 256 of the upload. For a compressed format the figure is bits
        // per block, and the product above would not be a row's size.
        if (descriptor.blockWidth == 1) {
            EXPECT_EQ(std::memcmp(uploadBytes().data() + 256, row.spec.data.data() + rowBytes, rowBytes), 0);
        }
        list->end();
        list->begin();
    }

    // Legacy cube maps need all six faces; volumes and every other mask set are told apart.
    DDSSpec cube = rgba;
    cube.caps2 = 0x200 | 0x400 | 0x800;
    Bytes file = buildDDS(cube);
    DDSDescriptor descriptor;
    EXPECT_FALSE(decodeDDSHeader(file.data(), file.size(), descriptor));
    // 0xFE00 already contains the cube bit 0x200 and adds the six face bits 0x400 to 0x8000. The
    // spec before it set only two of them, 0x400 and 0x800, and was refused.
    cube.caps2 = 0x200 | 0xFE00;
    file = buildDDS(cube);
    ASSERT_TRUE(decodeDDSHeader(file.data(), file.size(), descriptor));
    EXPECT_EQ(descriptor.type, DDSImageType::CubeMap);
    DDSSpec bgrx = rgba;
    // Swapping the red and blue masks and dropping alpha has to give code 88 and not 28 or 87.
    // With the alpha mask ignored, undefined bytes would end up being shown as transparency.
    bgrx.masks[0] = 0xFF0000;
    bgrx.masks[2] = 0xFF;
    bgrx.masks[3] = 0;
    file = buildDDS(bgrx);
    ASSERT_TRUE(decodeDDSHeader(file.data(), file.size(), descriptor));
    EXPECT_EQ(descriptor.format, 88u);
    DDSSpec luminance;
    luminance.pixelFlags = 0x20000;
    luminance.bitCount = 8;
    luminance.masks[0] = 0xFF;
    file = buildDDS(luminance);
    ASSERT_TRUE(decodeDDSHeader(file.data(), file.size(), descriptor));
    EXPECT_EQ(descriptor.format, 61u);
    DDSSpec volume = rgba;
    volume.flags |= 0x800000;
    file = buildDDS(volume);
    ASSERT_TRUE(decodeDDSHeader(file.data(), file.size(), descriptor));
    EXPECT_EQ(descriptor.type, DDSImageType::Volume);
}

TEST_F(ReplacementImageTest, HostileDDSFilesAreRejectedWithoutGPUObjects) {
    const DDSSpec good = bc1DDS(10, 6, 2, noiseBytes(64, 5));
    // Each case starts from a fresh copy of the good file and changes only what its name says, so
    // a refusal can be traced to that change. Where a second field is altered, it keeps another
    // check from refusing the file first.
    auto with = [&](auto change) {
        DDSSpec spec = good;
        change(spec);
        return buildDDS(spec);
    };
    const Bytes goodFile = buildDDS(good);
    Bytes cut = goodFile;
    cut.pop_back();
    Bytes dx10Short = with([](DDSSpec &s) {
        s.dx10 = true;
        s.dxgiFormat = 71;
        s.data.clear();
    });
    // 140 lies between the 128 bytes of the basic header and the 148 with the DX10 part, so the
    // file ends inside the extension it announces.
    dx10Short.resize(140);
    struct Row {
        const char *what;
        Bytes file;
    };
    const Row rows[] = {
        {"shorter than its header", Bytes(goodFile.begin(), goodFile.begin() + 127)},
        {"shorter than its DX10 header", dx10Short},
        {"width above 16384", with([](DDSSpec &s) { s.width = 16385; })},
        {"height above 16384", with([](DDSSpec &s) { s.height = 16385; })},
        {"width 0xFFFFFFFF", with([](DDSSpec &s) { s.width = 0xFFFFFFFF; })},
        {"five levels of 10 x 6", with([](DDSSpec &s) { s.mipCount = 5; })},
        {"level data past the end", cut},
        {"unknown four-character code", with([](DDSSpec &s) { s.fourCC = ddsFourCC("ABCD"); })},
        {"DXGI format without a render format", with([](DDSSpec &s) {
             s.dx10 = true;
             s.dxgiFormat = 65;
         })},
        {"12-byte texels", with([](DDSSpec &s) {
             // The 2 x 1 texels of 12 bytes need 24 of the 64 bytes present, so missing data is
             // not the reason for the refusal. A 256-byte pitch is no whole number of 12-byte
             // texels, and a footprint can only state its row width in whole texels.
             s.dx10 = true;
             s.dxgiFormat = 6;
             s.width = 2;
             s.height = 1;
             s.mipCount = 1;
         })},
        {"cube map", with([](DDSSpec &s) {
             s.dx10 = true;
             s.dxgiFormat = 71;
             s.miscFlags = 4;
         })},
        {"volume", with([](DDSSpec &s) { s.caps2 = 0x200000; })},
        {"one-dimensional", with([](DDSSpec &s) {
             s.dx10 = true;
             s.dxgiFormat = 71;
             s.resourceDimension = 2;
         })},
        {"cube map missing faces", with([](DDSSpec &s) { s.caps2 = 0x200 | 0x400; })},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        log().clear();
        EXPECT_FALSE(load(row.file));
        EXPECT_EQ(count("createTexture"), 0u);
        EXPECT_EQ(count("createBuffer"), 0u);
        EXPECT_TRUE(recording().textureCopies().empty());
    }
    // A DDS of the maximum size is still accepted when its data is there.
    DDSDescriptor descriptor;
    // 16384 is 2 to the 14th, so 15 levels is the full chain down to one texel. The 64 bytes of
    // data are unchanged, so the header check and the level check give different answers for the
    // same file.
    const Bytes wide = with([](DDSSpec &s) {
        s.width = 16384;
        s.height = 4;
        s.mipCount = 15;
    });
    EXPECT_TRUE(decodeDDSHeader(wide.data(), wide.size(), descriptor));
    EXPECT_FALSE(load(wide)); // its levels are not in the file
}

// Every DX10 format a DDS may name, in a shape whose width is no multiple of 4 and with two
// levels: what loads must read the file and lay out the upload in the texel or block size of the
// GPU format its copies name, with copies whose rows span their level and stay inside the buffer.
// A format whose stated size disagrees with its GPU format (the typeless BC5, BC6H and BC7
// codes) would copy rows narrower than the level out of wrongly placed bytes: it is refused.
TEST_F(ReplacementImageTest, DDSLevelsAreLaidOutInTheTexelOrBlockSizeOfTheirGPUFormat) {
    DDSSpec spec;
    spec.dx10 = true;
    spec.width = 259;
    spec.height = 2;
    // Level 0 has 259 * 2 texels and level 1 has 129, rounded up here to 130. With 16 bytes for
    // each there is enough data for the widest format, so no format is refused merely for a short
    // file.
    spec.mipCount = 2;
    // Enough for 16 bytes per texel or block at both levels.
    spec.data = noiseBytes((259 * 2 + 130) * 16, 9);
    std::vector<uint32_t> loaded;
    std::vector<uint32_t> refused;
    for (uint32_t code = 1; code <= 120; code++) {
        SCOPED_TRACE(testing::Message() << "DXGI format " << code);
        spec.dxgiFormat = code;
        log().clear();
        list->end();
        list->begin();
        testing::internal::CaptureStderr();
        const bool accepted = load(buildDDS(spec));
        const std::string err = testing::internal::GetCapturedStderr();
        if (!accepted) {
            refused.push_back(code);
            EXPECT_EQ(count("createTexture"), 0u);
            EXPECT_EQ(count("createBuffer"), 0u);
            EXPECT_TRUE(recording().textureCopies().empty());
            // The reason is demanded only where a render format exists and its size divides 256,
            // which leaves the disagreement in size as the ground for refusal. Codes without a
            // render format, or with 12-byte texels, are turned away on other grounds.
            if (toRenderFormat(code) != RenderFormat::UNKNOWN && 256 % RenderFormatSize(toRenderFormat(code)) == 0) {
                EXPECT_NE(err.find("DDS image in DXGI format " + std::to_string(code) + " is refused"),
                    std::string::npos)
                    << err;
            }
            continue;
        }
        loaded.push_back(code);
        const RenderFormat format = texture->format;
        const bool blocks = RenderFormatIsBlockCompressed(format);
        const uint32_t side = blocks ? 4 : 1;
        const auto &copies = recording().textureCopies();
        ASSERT_EQ(copies.size(), 2u);
        const uint64_t bufferSize = uploadBuffer->getDesc().size;
        uint64_t fileOffset = 0;
        for (uint32_t i = 0; i < 2; i++) {
            SCOPED_TRACE(testing::Message() << "level " << i);
            const RenderTextureCopyFootprint &footprint = copies[i].source.placedFootprint;
            EXPECT_EQ(footprint.format, format);
            EXPECT_GE(footprint.rowWidth, footprint.width);
            const uint64_t pitch = RenderFormatRowBytes(format, footprint.rowWidth);
            const uint64_t rows = (footprint.height + side - 1) / side;
            // The last row needs only its own bytes and not a full pitch, so the end is measured
            // as the start of that row plus the row's bytes. Counting whole pitches would reject a
            // layout whose final padding is left out.
            ASSERT_LE(footprint.offset + (rows - 1) * pitch + RenderFormatRowBytes(format, footprint.width),
                bufferSize);
            // The level's first row holds the file's first row of that level, in the GPU's size.
            const uint32_t fileWidth = std::max<uint32_t>(1, spec.width >> i);
            const uint32_t fileRows = (std::max<uint32_t>(1, spec.height >> i) + side - 1) / side;
            const uint64_t rowBytes = RenderFormatRowBytes(format, fileWidth);
            EXPECT_EQ(std::memcmp(uploadBytes().data() + footprint.offset, spec.data.data() + fileOffset, rowBytes), 0);
            fileOffset += rowBytes * fileRows;
        }
    }
    // The loop accepts either outcome for a code, so it would also pass if everything were
    // refused. These two lists pin which codes have to load and which have to be turned away.
    for (uint32_t code : {2u, 10u, 28u, 41u, 61u, 71u, 74u, 77u, 80u, 83u, 95u, 98u, 99u}) {
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), code), loaded.end()) << code;
    }
    for (uint32_t code : {82u, 94u, 97u, 6u, 65u, 100u, 120u}) {
        EXPECT_NE(std::find(refused.begin(), refused.end(), code), refused.end()) << code;
    }
}

// --- Low-mip caches --------------------------------------------------------------------------------

class LowMipCacheTest : public ReplacementImageTest {
protected:
    // The textures in the map were made by the device, so they have to go before the base TearDown
    // resets it and checks for misuses.
    void TearDown() override {
        lowMips.clear();
        ReplacementImageTest::TearDown();
    }

    // The file's bytes are handed over whole, and the textures, their total size and the upload
    // buffer come back through the fixture's members. Tests that read more than once clear the map
    // and zero the total in between.
    bool read(const Bytes &file) {
        return loadLowMipCache(device.get(), list.get(), file.data(), file.size(), uploadBuffer, lowMips, bytes);
    }

    // A 16 x 8 RGBA8 record of two levels: 64-byte rows at pitch 256.
    LowMipRecordSpec rgbaRecord(const std::string &path, uint32_t seed) {
        LowMipRecordSpec record;
        record.width = 16;
        record.height = 8;
        record.dxgiFormat = 28;
        record.path = path;
        // A row of 16 texels takes 64 bytes of its 256, and the noise also fills the padding, so
        // the stored bytes can be compared with the upload as they are. The levels take 2048 and
        // 1024 bytes.
        record.levels = {{8 * 256, 256, noiseBytes(8 * 256, seed)}, {4 * 256, 256, noiseBytes(4 * 256, seed + 1)}};
        return record;
    }

    LowMipTextures lowMips;
    uint64_t bytes = 0;
};

TEST_F(LowMipCacheTest, RecordsBecomeTexturesCopiedFromOneBufferOfTheFile) {
    Bytes file;
    const std::vector<uint64_t> first = appendLowMipRecord(file, rgbaRecord("textures\\a.png", 1));
    LowMipRecordSpec bc3;
    bc3.width = 8;
    bc3.height = 8;
    bc3.dxgiFormat = 77; // BC3, 16-byte blocks
    bc3.path = "b.dds";
    bc3.levels = {{2 * 256, 256, noiseBytes(512, 3)}};
    const std::vector<uint64_t> second = appendLowMipRecord(file, bc3);
    // Level data starts at multiples of 512. The first record's fields fit before byte 512, and
    // its first level of 2048 bytes ends at 2560, already a multiple, so the second level follows
    // without a gap.
    ASSERT_EQ(first, (std::vector<uint64_t>{512, 2560}));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0] % 512, 0u);

    ASSERT_TRUE(read(file));
    EXPECT_EQ(uploadBuffer->getDesc().size, file.size());
    // The whole file, record fields included, becomes the upload buffer. An offset in the file can
    // therefore be used as the copy's offset, and the alignment of levels in the file is what
    // makes those copies valid.
    EXPECT_EQ(uploadBytes(), file);
    ASSERT_EQ(lowMips.size(), 2u);
    // The record spells its path with a backslash, and the map holds it with a forward slash, so a
    // lookup has to use that form.
    ASSERT_EQ(lowMips.count("textures/a.png"), 1u);
    const Texture &a = *lowMips["textures/a.png"].texture;
    const Texture &b = *lowMips["b.dds"].texture;
    // Loading only records the copies, so the textures are not marked ready yet; their contents
    // arrive when the list is executed.
    EXPECT_FALSE(lowMips["textures/a.png"].ready);
    EXPECT_EQ(a.width, 16u);
    EXPECT_EQ(a.height, 8u);
    EXPECT_EQ(a.mipmaps, 2u);
    EXPECT_EQ(a.format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(a.memorySize, 12u * 256);
    EXPECT_EQ(b.format, RenderFormat::BC3_UNORM);
    EXPECT_EQ(bytes, 12u * 256 + 512);
    EXPECT_EQ(a.texture->getDesc().mipLevels, 2u);

    // One barrier call for both textures, then every copy.
    const auto &commands = recording().commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "barriers(COPY " + recordingLabel(a.texture.get()) + ":COPY_DEST " +
        recordingLabel(b.texture.get()) + ":COPY_DEST)");
    const auto &copies = recording().textureCopies();
    ASSERT_EQ(copies.size(), 3u);
    struct Copy {
        const Texture *texture;
        uint32_t level, width, height, rowWidth;
        uint64_t offset;
    };
    // The row width is 64 for both formats by different routes: 256 / 4 bytes for RGBA8 texels,
    // and 256 / 16 = 16 blocks of 4 texels for BC3.
    const Copy expected[] = {{&a, 0, 16, 8, 64, 512}, {&a, 1, 8, 4, 64, 2560}, {&b, 0, 8, 8, 64, second[0]}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies[i].destination.texture, expected[i].texture->texture.get());
        EXPECT_EQ(copies[i].destination.subresourceIndex, expected[i].level);
        EXPECT_EQ(copies[i].source.buffer, uploadBuffer.get());
        EXPECT_EQ(copies[i].source.placedFootprint.width, expected[i].width);
        EXPECT_EQ(copies[i].source.placedFootprint.height, expected[i].height);
        EXPECT_EQ(copies[i].source.placedFootprint.rowWidth, expected[i].rowWidth);
        EXPECT_EQ(copies[i].source.placedFootprint.offset, expected[i].offset);
    }
}

TEST_F(LowMipCacheTest, APathAlreadyLoadedKeepsItsTextureAndReadingGoesOn) {
    auto earlier = std::make_unique<Texture>();
    // Taken before the move, because the pointer left behind is empty afterwards. It identifies
    // the texture that the file's record of the same path must not replace.
    Texture *kept = earlier.get();
    lowMips["a.png"] = {std::move(earlier), true};
    Bytes file;
    appendLowMipRecord(file, rgbaRecord("a.png", 1));
    appendLowMipRecord(file, rgbaRecord("c.png", 2));
    appendLowMipRecord(file, rgbaRecord("c.png", 3)); // the earlier record of the file wins
    ASSERT_TRUE(read(file));
    ASSERT_EQ(lowMips.size(), 2u);
    EXPECT_EQ(lowMips["a.png"].texture.get(), kept);
    EXPECT_TRUE(lowMips["a.png"].ready);
    // Three records lead to one creation: the first path is already in the map, and the third
    // repeats the path of the second. Skipped records also add nothing to the byte total, which
    // stays at 12 rows of 256.
    EXPECT_EQ(count("createTexture"), 1u);
    ASSERT_EQ(recording().textureCopies().size(), 2u);
    // The first record ends at 512 + 2048 + 1024 = 3584. The next one puts its fields there, and
    // its levels start at the following multiple of 512, which is 4096.
    EXPECT_EQ(recording().textureCopies()[0].source.placedFootprint.offset, 4096u); // c.png's first
    EXPECT_EQ(bytes, 12u * 256);
}

TEST_F(LowMipCacheTest, AnyMalformedRecordFailsTheWholeFile) {
    // A valid record always comes first. That shows whether a loader started creating textures
    // before it had checked the rest of the file, since nothing of the first record may remain
    // either.
    auto file = [&](auto change) {
        Bytes bytes;
        appendLowMipRecord(bytes, rgbaRecord("first.png", 1));
        LowMipRecordSpec second = rgbaRecord("second.png", 2);
        change(second);
        appendLowMipRecord(bytes, second);
        return bytes;
    };
    const Bytes whole = file([](LowMipRecordSpec &) {});
    // The second record starts at 3584: 44 bytes of fields and tables, then its path.
    auto cutAt = [&](size_t size) { return Bytes(whole.begin(), whole.begin() + size); };
    struct Row {
        const char *what;
        Bytes file;
    };
    const Row rows[] = {
        {"version 4", file([](LowMipRecordSpec &r) { r.version = 4; })},
        {"wrong magic", file([](LowMipRecordSpec &r) { r.magic = 0x434D4F4D; })},
        {"level past the end", cutAt(whole.size() - 1)},
        {"fields past the end", cutAt(3584 + 20)},
        {"level tables past the end", cutAt(3584 + 40)},
        {"path past the end", cutAt(3584 + 50)},
        {"rows beyond the level size", file([](LowMipRecordSpec &r) { r.levels[0].size = 7 * 256; })},
        {"pitch not a multiple of 256", file([](LowMipRecordSpec &r) { r.levels[1].pitch = 300; })},
        {"pitch below the row bytes", file([](LowMipRecordSpec &r) {
             r.width = 128;
             // The wider row takes 128 * 4 = 512 bytes against a pitch of 256. The level's size is
             // raised to match the new rows, so the pitch is what is wrong and not the size.
             r.levels[0].size = 8 * 512;
         })},
        {"seventeen levels", file([](LowMipRecordSpec &r) { r.levelCount = 17; })},
        {"more levels than the sides allow", file([](LowMipRecordSpec &r) {
             // A 2 x 1 image halves once, to 1 x 1, so it has two levels at most, and the one
             // added below makes three.
             r.width = 2;
             r.height = 1;
             r.levels.push_back({256, 256, {}});
         })},
        {"format without a render format", file([](LowMipRecordSpec &r) { r.dxgiFormat = 29; })},
        {"width above 16384", file([](LowMipRecordSpec &r) { r.width = 16385; })},
        {"width 0", file([](LowMipRecordSpec &r) { r.width = 0; })},
        {"12-byte texels", file([](LowMipRecordSpec &r) { r.dxgiFormat = 6; })},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        log().clear();
        lowMips.clear();
        bytes = 0;
        list->end();
        list->begin();
        EXPECT_FALSE(read(row.file));
        EXPECT_TRUE(lowMips.empty());
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(count("createTexture"), 0u);
        // Not even a barrier is recorded. A command left in the list would refer to textures that
        // the failed load has already given up.
        EXPECT_EQ(recording().commands().size(), 0u);
    }
    // The unchanged file reads.
    EXPECT_TRUE(read(whole));
    EXPECT_EQ(lowMips.size(), 2u);
}

// The file is read once, by the caller's reader, straight into the upload buffer its levels are
// copied from: the reader is handed the buffer's own memory, and nothing else holds the file.
TEST_F(LowMipCacheTest, TheFileIsReadStraightIntoItsUploadBuffer) {
    Bytes file;
    appendLowMipRecord(file, rgbaRecord("a.png", 1));
    std::vector<uint8_t *> given;
    const bool read = loadLowMipCache(device.get(), list.get(), file.size(),
        [&](uint8_t *data) {
            given.push_back(data);
            std::copy(file.begin(), file.end(), data);
            return true;
        },
        uploadBuffer, lowMips, bytes);
    ASSERT_TRUE(read);
    ASSERT_NE(uploadBuffer, nullptr);
    EXPECT_EQ(uploadBuffer->getDesc().size, file.size());
    ASSERT_EQ(given.size(), 1u);
    // The reader got the buffer's own memory, so there is no second copy of the file to hold or to
    // move. The buffer has to stay in place until the recorded copies have run.
    EXPECT_EQ(given[0], uploadBytes().data());
    EXPECT_EQ(uploadBytes(), file);
    EXPECT_EQ(lowMips.size(), 1u);
    ASSERT_EQ(recording().textureCopies().size(), 2u);
    EXPECT_EQ(recording().textureCopies()[0].source.buffer, uploadBuffer.get());

    // A reader that fails leaves nothing: no texture, no command, no buffer.
    lowMips.clear();
    bytes = 0;
    list->end();
    list->begin();
    // The upload buffer still holds the one from the successful read above, so the null check
    // below shows that a failed read also clears what the caller passed in.
    EXPECT_FALSE(loadLowMipCache(device.get(), list.get(), file.size(), [](uint8_t *) { return false; },
        uploadBuffer, lowMips, bytes));
    EXPECT_TRUE(lowMips.empty());
    EXPECT_EQ(uploadBuffer, nullptr);
    EXPECT_EQ(recording().commands().size(), 0u);
}

// A record larger than a low mip may be (MaxLowMipDimension texels on a side, MaxLowMipRecordBytes
// of levels, a path of MaxPackPathBytes) refuses the file with its reason, after an ordinary first
// record; one at the bounds reads.
TEST_F(LowMipCacheTest, ARecordPastTheLowMipBoundsRefusesTheFileWithItsReason) {
    // RGBA8 levels of `width` x `height` texels each halving, at the least pitch the copies take.
    auto chain = [](uint32_t width, uint32_t height, uint32_t levels) {
        LowMipRecordSpec record;
        record.width = width;
        record.height = height;
        record.path = "big.png";
        for (uint32_t i = 0; i < levels; i++) {
            // Rounds a row up to the next 256 bytes: 1025 texels take 4100 bytes and get a pitch
            // of 4352. The side is held at 1 at least, since halving a narrow image would
            // otherwise reach 0.
            const uint32_t pitch = (std::max(1u, width >> i) * 4 + 255) / 256 * 256;
            record.levels.push_back({std::max(1u, height >> i) * pitch, pitch, {}});
        }
        return record;
    };
    auto stating = [](std::vector<uint32_t> sizes) {
        LowMipRecordSpec record;
        // The width is chosen so that the sides allow as many levels as there are sizes: one size
        // gives 1 texel, two give 2. The records are then judged by their stated bytes and not by
        // their level count.
        record.width = 1u << (sizes.size() - 1);
        record.height = 1;
        record.path = "big.png";
        for (uint32_t size : sizes) {
            record.levels.push_back({size, 256, {}});
        }
        return record;
    };
    auto named = [&](const std::string &path) {
        LowMipRecordSpec record = chain(1, 1, 1);
        record.path = path;
        return record;
    };
    // With 8388608 as the most, two levels of 4194304 and 4194560 each stay below it and together
    // reach 8388864. The bound is therefore on the sum of a record's levels, not on each one.
    const uint32_t most = uint32_t(MaxLowMipRecordBytes);
    struct Row {
        const char *what;
        LowMipRecordSpec record;
        std::string refusal; // empty: the file reads
    };
    const Row rows[] = {
        {"1025 texels wide", chain(1025, 1, 1),
            "its record 2 \"big.png\" states 1025 x 1 texels, and a low mip has at most 1024 on a side"},
        {"1025 texels high", chain(1, 1025, 1),
            "its record 2 \"big.png\" states 1 x 1025 texels, and a low mip has at most 1024 on a side"},
        {"one level a byte past the bytes", stating({most + 1}),
            "its record 2 \"big.png\" states levels of 8388609 bytes, and a low mip takes at most 8388608"},
        {"two levels past the bytes together", stating({most / 2, most / 2 + 256}),
            "its record 2 \"big.png\" states levels of 8388864 bytes, and a low mip takes at most 8388608"},
        {"a path longer than a pack's", named(std::string(MaxPackPathBytes + 1, 'p')),
            "its record 2 states a path of 4097 bytes, and a pack's paths have at most 4096"},
        {"1024 x 1024 with every level", chain(1024, 1024, 11), ""},
        {"a path as long as a pack's", named(std::string(MaxPackPathBytes, 'p')), ""},
        {"1024 x 1", chain(1024, 1, 1), ""},
        {"1 x 1024", chain(1, 1024, 1), ""},
        {"a level of the most bytes", stating({most}), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Bytes file;
        appendLowMipRecord(file, rgbaRecord("first.png", 1));
        appendLowMipRecord(file, row.record);
        lowMips.clear();
        bytes = 0;
        list->end();
        list->begin();
        std::string refusal;
        const bool read = loadLowMipCache(device.get(), list.get(), file.data(), file.size(), uploadBuffer, lowMips,
            bytes, &refusal);
        // Compared for accepted files too, so a file that reads must leave the text empty. Records
        // are counted from 1, which makes the one under test record 2.
        EXPECT_EQ(refusal, row.refusal);
        if (row.refusal.empty()) {
            EXPECT_TRUE(read);
            EXPECT_EQ(lowMips.size(), 2u);
        } else {
            EXPECT_FALSE(read);
            EXPECT_TRUE(lowMips.empty());
            EXPECT_EQ(bytes, 0u);
            EXPECT_EQ(uploadBuffer, nullptr);
            EXPECT_EQ(recording().commands().size(), 0u);
        }
    }
}

// Record paths chosen to share one std::hash value spread over the cache's tables as any paths do:
// under a fixed hash each record would walk every path before it.
TEST_F(LowMipCacheTest, RecordPathsChosenToCollideSpreadOverTheTable) {
    // Inside this test the name hides the fixture's count(), so that method has to be reached
    // through this-> if it is ever needed here.
    const size_t count = 1500;
    const std::vector<std::string> paths = fh_test::std_hash_collisions(count, "textures", ".png");
    Bytes file;
    for (const std::string &path : paths) {
        LowMipRecordSpec record;
        record.path = path;
        record.levels = {{256, 256, Bytes(4, 0x80)}}; // one texel, one row at pitch 256
        appendLowMipRecord(file, record);
    }
    ASSERT_TRUE(read(file));
    // All 1500 paths have their own entry, so sharing a hash value did not make one path pass for
    // another already loaded.
    EXPECT_EQ(lowMips.size(), count);
    // An even spread puts a handful in the fullest bucket; the fixed hash put all of them there.
    EXPECT_LE(fh_test::largest_bucket(lowMips), 16u);
}

} // namespace
} // namespace Vesmer
