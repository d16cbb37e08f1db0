// RDRAM images through the framebuffer records on the CPU driver: uploaded, drawn into render
// targets and written back into console memory, compared byte for byte with the console's rules.
#include "shader_pass_kit.h"

#include "app/rdram_view.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_target.h"
#include "framebuffer/render_worker.h"
#include "support/display_list_kit.h"
#include "support/framebuffer_oracle.h"
#include "tools/packed_color.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesmer {
namespace vulkan_framebuffer_transfers_test {

// These tests write an image into emulated console memory at Source, upload it through a
// Framebuffer into a pooled storage, draw that into a RenderTarget and read the target back into
// console memory at Destination. The fixture owns the memory, the view over it, the worker and the
// pool that every test shares. GPU steps are recorded between begin() and end() on the worker's
// one command list. Where results are inspected, the list is executed and waited for before the
// CPU touches them. Expected values come from the source bytes, from a software oracle for
// dithering, or from a known clear colour.
constexpr uint32_t Source = 0x1000;
constexpr uint32_t Destination = 0x20000;
// 32 by 8 gives 256 pixels, so the largest image, at four bytes a pixel, ends at 0x1400, far below
// Destination.
constexpr uint32_t Width = 32;
constexpr uint32_t Height = 8;

// One console image format of the round trip.
struct Format {
    const char *name;
    // In writeImage, siz 1 means one byte per pixel, 2 means two and 3 means four. An fmt of 5
    // marks depth, which also selects the depth kind of target, storage and clear.
    uint8_t siz;
    uint8_t fmt;
};

class FramebufferTransferTest : public SingleSamplePassTest {
protected:
    static const ShaderLibrary *single() { return s_single.get(); }

    void SetUp() override {
        SingleSamplePassTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // a worker would be created on a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->isValid());
    }

    // The storages were acquired with the worker and the worker was made from the fixture's
    // device, so they are released in that order before the base class tears down.
    void TearDown() override {
        pool.reset();
        worker.reset();
        ShaderPassTest::TearDown();
    }

    // Fills in only the placement and format. Dither counts are left alone, so a test that writes
    // back sets its pattern separately.
    static Framebuffer *describe(Framebuffer &framebuffer, uint32_t address, const Format &format, uint32_t width,
        uint32_t height) {
        framebuffer.addressStart = address;
        framebuffer.siz = format.siz;
        framebuffer.width = width;
        framebuffer.height = height;
        framebuffer.fmt = format.fmt;
        return &framebuffer;
    }

    // Writes a test image of the format at `address`: every pixel value differs from its
    // neighbours, both alpha bits occur, depths keep their two low bits clear.
    void writeImage(uint32_t address, const Format &format, uint32_t width, uint32_t height) {
        fh_test::BeWriter out = memory.at(address);
        for (uint32_t i = 0; i < width * height; i++) {
            // The unsigned product wraps, spreading neighbouring indices far apart. For RGBA16,
            // index 0 gives 0x12345 >> 9 = 0x0091 and index 1 gives 0x1C4E, so the first two
            // pixels already have alpha bit 1 and 0.
            const uint32_t mixed = i * 0x9E3779B1u + 0x12345u;
            // Depth must be tested before siz because it shares siz 2 with RGBA16. Its first two
            // pixels are the largest value, 0xFFFC, and zero, so both extremes are always covered.
            if (format.fmt == 5) {
                const uint16_t special[] = {0xFFFC, 0x0000};
                out.u16(i < 2 ? special[i] : uint16_t((mixed >> 8) & 0xFFFC));
            } else if (format.siz == 1) {
                out.u8(uint8_t(mixed >> 11));
            } else if (format.siz == 2) {
                out.u16(uint16_t(mixed >> 9));
            } else {
                out.u32(mixed);
            }
        }
    }

    // Reads through the view, so bytes arrive in console order: the first byte of a 16-bit pixel
    // is its high one. A refused read is reported with EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    std::vector<uint8_t> consoleBytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; i++) {
            EXPECT_TRUE(view.readByte(address + i, bytes[i], "test"));
        }
        return bytes;
    }

    // RDRAM → full upload → RAM draw into a target at scale 1 → write-back of every row into a
    // second framebuffer with the given dither pattern.
    void roundTrip(const Format &format, uint32_t ditherPattern, uint32_t seed) {
        Framebuffer source, destination;
        describe(source, Source, format, Width, Height);
        describe(destination, Destination, format, Width, Height);
        // Only this one pattern has a count, so the write-back has no other to choose from.
        destination.ditherCounts[ditherPattern] = 1;
        const bool depth = format.fmt == 5;
        RenderTarget target(Source, depth ? RenderTarget::UsageDepth : RenderTarget::UsageColor,
            RenderMultisampling(), false);
        ASSERT_TRUE(target.resize(worker.get(), Width, Height));
        FramebufferStorage *storage = pool.acquire(worker.get(), depth, Width, Height, false);
        ASSERT_NE(storage, nullptr);

        RenderCommandList *list = worker->commandList.get();
        list->begin();
        // After the clear, a pixel the RAM draw misses holds the clear value instead of undefined
        // contents.
        if (depth) {
            target.clearDepthTarget(worker.get());
        } else {
            target.clearColorTarget(worker.get());
        }
        // The upload is recorded inside the assertion, and its count is already known while
        // recording. A full upload must report all 256 pixels.
        ASSERT_EQ(source.uploadRAMChanges(worker.get(), storage, view, 0, Height, format.fmt, true, single()),
            Width * Height);
        // This draw reads the storage filled by the upload and the readback reads the target
        // filled by this draw, so the three must be recorded in this order.
        target.copyFromRAM(worker.get(), storage, Width, Height, 0, single());
        destination.recordTargetReadback(worker.get(), &target, Width, 0, Height, format.fmt, seed, single());
        list->end();
        worker->execute();
        worker->wait();
        // The CPU copies the readback's results here, so the list must have finished first, and
        // the row range must match the one recorded.
        ASSERT_TRUE(destination.writeReadbackToRAM(view, Width, 0, Height));
    }

    // Declared before the view, which is initialised from its base and size.
    fh_test::TestRdram memory{0x40000};
    RDRAMView view{memory.base(), memory.size()};
    std::unique_ptr<RenderWorker> worker;
    FramebufferStoragePool pool;
};

TEST_F(FramebufferTransferTest, UnditheredRoundTripsGiveTheOriginalBytes) {
    const Format formats[] = {{"RGBA16", 2, 0}, {"RGBA32", 3, 0}, {"I8", 1, 4}, {"depth16", 2, 5}};
    for (const Format &format : formats) {
        SCOPED_TRACE(format.name);
        // Zeroing 0x2000 bytes keeps an earlier format's result from passing as this one's, and
        // leaves zeros behind the image for the overrun check below.
        for (uint32_t i = 0; i < 0x2000; i += 4) {
            memory.word(Destination + i, 0);
        }
        writeImage(Source, format, Width, Height);
        roundTrip(format, 3, 0);
        const uint32_t bytes = uint32_t(imageBytes(Width, Height, format.siz));
        const std::vector<uint8_t> original = consoleBytes(Source, bytes);
        const std::vector<uint8_t> written = consoleBytes(Destination, bytes);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < bytes; i++) {
            // The count rises only on a mismatch, and only the first eight are printed.
            if (written[i] != original[i] && mismatches++ < 8) {
                ADD_FAILURE() << "byte " << i << ": " << int(written[i]) << " instead of " << int(original[i]);
            }
        }
        EXPECT_EQ(consoleBytes(Destination + bytes, 4), std::vector<uint8_t>(4, 0)) << "nothing past the image";
    }
}

TEST_F(FramebufferTransferTest, DitheredWriteBacksMatchTheConsoleRules) {
    const Format rgba16 = {"RGBA16", 2, 0};
    writeImage(Source, rgba16, Width, Height);
    for (const uint32_t pattern : {0u, 2u}) {
        SCOPED_TRACE("pattern " + std::to_string(pattern));
        // The same seed goes to the round trip and to the oracle; the two must agree or the
        // expected dither would differ.
        const uint32_t seed = 0xC0FFEE + pattern;
        roundTrip(rgba16, pattern, seed);
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint32_t offset = (y * Width + x) * 2;
                const std::vector<uint8_t> in = consoleBytes(Source + offset, 2);
                const std::vector<uint8_t> out = consoleBytes(Destination + offset, 2);
                const uint16_t original = uint16_t((in[0] << 8) | in[1]);
                const uint32_t expected =
                    writeBackValue(unpackRGBA5551(original), 2, 0, x, y, Width, pattern, seed, false);
                const uint32_t actual = uint32_t((out[0] << 8) | out[1]);
                if (actual != expected && mismatches++ < 8) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " instead of "
                                  << expected << " from " << original;
                }
            }
        }
    }
}

TEST_F(FramebufferTransferTest, CompareUploadsCountTheChangedPixels) {
    const Format rgba16 = {"RGBA16", 2, 0};
    writeImage(Source, rgba16, Width, Height);
    Framebuffer framebuffer;
    describe(framebuffer, Source, rgba16, Width, Height);
    FramebufferStorage *storage = pool.acquire(worker.get(), false, Width, Height, false);
    ASSERT_NE(storage, nullptr);
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    EXPECT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, Height, 0, false, single()),
        Width * Height) << "the first upload has nothing to compare with";
    EXPECT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, Height, 0, false, single()), 0u);
    // These are the first two pixels, one inside the second row (37 is row 1, column 5) and the
    // last of the 256. The new values 0xFFFF, 0xFFFE, 0xFFDA and 0xFF00 all differ from the old
    // ones, so exactly four changes are due.
    const uint32_t changed[] = {0, 1, 37, 255};
    for (uint32_t pixel : changed) {
        memory.at(Source + pixel * 2).u16(uint16_t(~pixel));
    }
    EXPECT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, Height, 0, false, single()), 4u);
    // After the frame's reset the newest image is the base.
    framebuffer.changes.reset();
    EXPECT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, Height, 0, false, single()), 0u);
    // The counts are returned while recording, so the list is closed but not executed.
    list->end();
}

TEST_F(FramebufferTransferTest, WriteBackOfSomeRowsTouchesOnlyTheirBytes) {
    const Format rgba16 = {"RGBA16", 2, 0};
    Framebuffer framebuffer;
    describe(framebuffer, Destination, rgba16, 320, 24);
    framebuffer.ditherCounts[3] = 1;
    // The pattern also covers 64 guard bytes on each side of the image, so a write just outside it
    // is noticed.
    memory.pattern(Destination - 64, 320 * 24 * 2 + 128, 9);
    const std::vector<uint8_t> before = consoleBytes(Destination - 64, 320 * 24 * 2 + 128);
    RenderTarget target(Destination, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.resize(worker.get(), 320, 24));
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    target.clearColorTarget(worker.get());
    framebuffer.recordTargetReadback(worker.get(), &target, 320, 10, 20, 0, 0, single());
    list->end();
    worker->execute();
    worker->wait();
    ASSERT_TRUE(framebuffer.writeReadbackToRAM(view, 320, 10, 20));
    const std::vector<uint8_t> after = consoleBytes(Destination - 64, 320 * 24 * 2 + 128);
    for (uint32_t i = 0; i < after.size(); i++) {
        // Signed, because the leading guard bytes have negative image offsets. A row is 640 bytes,
        // so rows 10 up to but not including 20 span bytes 6400 to 12799.
        const int64_t image = int64_t(i) - 64;
        if (image >= 6400 && image < 12800) {
            // Opaque black: 0x0001 in console order.
            ASSERT_EQ(after[i], (image & 1) != 0 ? 1 : 0) << "image byte " << image;
        } else {
            ASSERT_EQ(after[i], before[i]) << "image byte " << image;
        }
    }
}

TEST_F(FramebufferTransferTest, ARAMDrawIntoADoubleTargetFillsEachBlock) {
    const Format rgba32 = {"RGBA32", 3, 0};
    writeImage(Source, rgba32, Width, Height);
    Framebuffer framebuffer;
    describe(framebuffer, Source, rgba32, Width, Height);
    RenderTarget target(Source, RenderTarget::UsageColor, RenderMultisampling(), false);
    target.resolutionScale = {2.0f, 2.0f};
    // The target is sized in scaled texels, 64 by 16, while the storage and the copy below keep
    // the unscaled 32 by 8.
    ASSERT_TRUE(target.resize(worker.get(), Width * 2, Height * 2));
    FramebufferStorage *storage = pool.acquire(worker.get(), false, Width, Height, false);
    ASSERT_NE(storage, nullptr);
    RenderCommandList *list = worker->commandList.get();
    list->begin();
    ASSERT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, Height, 0, true, single()), Width * Height);
    target.copyFromRAM(worker.get(), storage, Width, Height, 0, single());
    list->end();
    worker->execute();
    worker->wait();

    const std::vector<Rgba> texels = readTexture<Rgba>(target.texture.get());
    ASSERT_EQ(texels.size(), size_t(Width * Height * 4));
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < Height * 2; y++) {
        for (uint32_t x = 0; x < Width * 2; x++) {
            // Halving both coordinates maps each 2 by 2 block to one source pixel: texel (5, 3)
            // comes from pixel (2, 1), at byte offset (32 + 2) * 4 = 136.
            const std::vector<uint8_t> pixel = consoleBytes(Source + ((y / 2) * Width + x / 2) * 4, 4);
            const Rgba expected = {pixel[0], pixel[1], pixel[2], pixel[3]};
            if (!(texels[y * Width * 2 + x] == expected) && mismatches++ < 8) {
                ADD_FAILURE() << "target texel " << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace Vesmer
