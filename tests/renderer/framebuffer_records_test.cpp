// Framebuffer records, their change records and write-backs, the storage pool, RDRAM snapshots
// and the caches of render targets and GPU framebuffers, on the recording render interface.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/rdram_view.h"
#include "app/workload.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "framebuffer_recording_kit.h"
#include "shaders/descriptor_sets.h"
#include "support/display_list_kit.h"
#include "support/framebuffer_oracle.h"
#include "tools/packed_color.h"

namespace Vesmer {
namespace {

// Compares whole entries, so an operation whose text merely contains the name is not counted. The
// log keeps growing through a test, so a check on one call takes the count before it and compares
// again afterwards.
size_t countOf(const std::vector<std::string> &operations, const std::string &operation) {
    return size_t(std::count(operations.begin(), operations.end(), operation));
}

// Covers the size arithmetic a record rests on: bytes per row, the half-open address range, and
// what happens when a product no longer fits its type.
TEST(FramebufferRecord, RowBytesOverlapAndLastWrite) {
    struct Row {
        uint8_t siz;
        uint32_t width;
        uint64_t bytes;
    };
    // Sizes 0 to 3 stand for 4, 8, 16 and 32 bits per pixel. A row rounds down to whole bytes: 3
    // pixels of 4 bits are 12 bits, which give 1 byte. The last row needs 34 bits, so the result
    // has to be computed in 64 bits.
    const Row rows[] = {{0, 0, 0}, {0, 3, 1}, {1, 7, 7}, {2, 320, 640}, {3, 320, 1280}, {3, 0xFFFFFFFF, 0x3FFFFFFFCull}};
    Framebuffer framebuffer;
    for (const Row &row : rows) {
        framebuffer.siz = row.siz;
        EXPECT_EQ(framebuffer.imageRowBytes(row.width), row.bytes) << int(row.siz) << " " << row.width;
    }

    FramebufferManager manager;
    // This reference is used again after the later get calls, so the manager must not move its
    // records when it grows.
    Framebuffer &made = manager.get(0x1000, 2, 320, 240);
    EXPECT_EQ(made.addressStart, 0x1000u);
    // 320 pixels of 16 bits are 640 bytes, and 240 such rows put the end at 0x26800. The end is
    // exclusive: a range starting there does not overlap, and neither does a range ending exactly
    // at the start address.
    EXPECT_EQ(made.addressEnd, 0x1000u + 640 * 240);
    EXPECT_TRUE(made.overlaps(made.addressEnd - 1, made.addressEnd + 10));
    EXPECT_FALSE(made.overlaps(made.addressEnd, made.addressEnd + 10));
    EXPECT_FALSE(made.overlaps(0, made.addressStart));
    // An image reaching past the 32-bit range ends at its top instead of wrapping; sizes past
    // the 64-bit range are the largest size, which no memory holds.
    EXPECT_EQ(manager.get(0xFFFF0000u, 3, 4096, 4096).addressEnd, 0xFFFFFFFFu);
    // Here the byte count itself is near 2^66, so it has to saturate in 64 bits before the end
    // address can be clamped to 32. A wrapped product could give a small, plausible end.
    EXPECT_EQ(manager.get(0x10, 3, 0xFFFFFFFFu, 0xFFFFFFFFu).addressEnd, 0xFFFFFFFFu);
    EXPECT_EQ(imageBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 3), UINT64_MAX);
    // Size 4 is past the last known pixel size and gives no bytes, so such an image covers no
    // memory.
    EXPECT_EQ(imageBytes(320, 240, 4), 0u);
    // A row address saturates in the same way as a size, so a far row cannot wrap round to a low
    // address that looks valid.
    EXPECT_EQ(manager.get(0x10, 3, 0xFFFFFFFFu, 1).rowAddress(0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);

    // A record without a last write reports no difference for any usage asked about here; a
    // difference needs an earlier write of another kind. resetLastWrite brings the record back to
    // this state.
    EXPECT_FALSE(made.isLastWriteDifferent(Framebuffer::UsageColor)) << "never written";
    made.lastWriteUsage = Framebuffer::UsageDepth;
    EXPECT_TRUE(made.isLastWriteDifferent(Framebuffer::UsageColor));
    EXPECT_FALSE(made.isLastWriteDifferent(Framebuffer::UsageDepth));
    made.resetLastWrite();
    EXPECT_FALSE(made.isLastWriteDifferent(Framebuffer::UsageColor));
}

TEST(FramebufferRecord, DominantDitherPatternTakesTheFirstOfTheLargest) {
    struct Row {
        uint32_t counts[4];
        uint32_t dominant;
    };
    // A tie goes to the lowest index: 5, 9, 9, 0 gives 1, and four equal counts give 0. The count
    // 0xFFFFFFFF must be compared as unsigned, since as a signed number it would be -1 and lose to
    // the 1 at index 0.
    const Row rows[] = {
        {{5, 9, 9, 0}, 1}, {{0, 0, 0, 0}, 0}, {{0, 0, 0, 1}, 3}, {{7, 7, 7, 7}, 0}, {{1, 0, 0xFFFFFFFF, 2}, 2},
    };
    for (const Row &row : rows) {
        // Each row gets its own record, so that counts added for one row cannot reach the next.
        Framebuffer framebuffer;
        framebuffer.addDitherCounts(row.counts);
        EXPECT_EQ(framebuffer.dominantDitherPattern(), row.dominant)
            << row.counts[0] << " " << row.counts[1] << " " << row.counts[2] << " " << row.counts[3];
    }
}

// The oracle of the write-back tests, held to the console's examples before it judges the GPU.
TEST(FramebufferRecord, TheWriteBackOracleFollowsTheConsoleExamples) {
    // Full red with the alpha bit set has to survive unpacking and encoding unchanged when the
    // dither value is 0.
    EXPECT_EQ(encodeRGBA16(unpackRGBA5551(0xF801), 0, false), 0xF801);
    EXPECT_EQ(encodeRGBA16({1.0f, 1.0f, 1.0f, 0.5f}, 0, false) & 1, 0) << "roundEven(127.5) = 128, 128 mod 8 = 0";
    EXPECT_EQ(encodeRGBA16({1.0f, 1.0f, 1.0f, 1.0f}, 0, false) & 1, 1);
    // The dither value is added before the low three bits are cut: (100 + 4) >> 3 = 13, (103 + 4)
    // >> 3 = 13 and (97 + 4) >> 3 = 12. Without it all three channels would be 12, so the example
    // shows that the dither takes part.
    EXPECT_EQ(encodeRGBA16({100.0f / 255, 103.0f / 255, 97.0f / 255, 1.0f}, 4, false), (13 << 11) | (13 << 6) | (12 << 1) | 1);
    EXPECT_EQ(encodeDepth16(1.0f), 0xFFFC);
    EXPECT_EQ(encodeDepth16(0.0f), 0x0000);
    // The loop steps by 4 because the encoder leaves the low two bits clear, as in 0xFFFC for the
    // largest depth. Each of the 16384 remaining words must come back from decoding and encoding
    // exactly.
    for (uint32_t word = 0; word < 0x10000; word += 4) {
        ASSERT_EQ(encodeDepth16(decodeDepth16(uint16_t(word))), word) << std::hex << word;
    }
    // The two expected values are 0.2 * 255 = 51 and 0.6 * 255 = 153. The third check differs from
    // the first in one argument, 4 becoming 0, and the same colour then yields 0.
    EXPECT_EQ(writeBackValue({0.2f, 0.6f, 0.0f, 0.0f}, 1, 4, 2, 0, 8, 3, 0, false), 51u) << "even columns: red";
    EXPECT_EQ(writeBackValue({0.2f, 0.6f, 0.0f, 0.0f}, 1, 4, 3, 0, 8, 3, 0, false), 153u) << "odd columns: green";
    EXPECT_EQ(writeBackValue({0.2f, 0.6f, 0.0f, 0.0f}, 1, 0, 2, 0, 8, 3, 0, false), 0u);
    EXPECT_EQ(ditherValue(0, 1, 0, 0, 0), 6u);
    EXPECT_EQ(ditherValue(1, 0, 2, 0, 0), 3u);
    // Pattern 2 takes its value from the noise function, and the mask with 7 keeps the low three
    // bits, a value from 0 to 7.
    EXPECT_EQ(ditherValue(2, 5, 5, 77, 45), ditherNoise(77, 45) & 7);
}

TEST(RDRAMSnapshotsTest, FindGivesTheNewestCopyAtOrBeforeThePair) {
    fh_test::TestRdram memory(0x1000);
    const RDRAMView view(memory.base(), memory.size());
    constexpr uint32_t A = 0x100;
    RDRAMSnapshots snapshots;
    // The pairs are added out of order, so a lookup cannot simply take the last entry or stop at
    // the first larger pair number. For pair 3 it must pass over pair 4 at index 1 and choose
    // index 2 rather than pair 2 at index 0.
    const uint32_t pairs[] = {2, 4, 3};
    for (uint32_t pair : pairs) {
        // The word carries the pair number, so the bytes of a found snapshot tell which copy it
        // is.
        memory.at(A).u32(0xA0000000u + pair);
        ASSERT_TRUE(snapshots.add(pair, A, view, 4));
    }
    const RDRAMSnapshots::Entry *found = snapshots.find(3, A);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &snapshots.entries()[2]);
    uint32_t copied = 0;
    std::memcpy(&copied, snapshots.data(*found), 4);
    EXPECT_EQ(copied, 0xA0000003u) << "the words as they lay in memory when copied";
    EXPECT_EQ(snapshots.find(2, A), &snapshots.entries()[0]);
    // Pair 1 comes before the earliest snapshot of this address, and the next line asks for an
    // address without a snapshot. Both give null, so a caller has to check before it reads the
    // data.
    EXPECT_EQ(snapshots.find(1, A), nullptr);
    EXPECT_EQ(snapshots.find(3, A + 4), nullptr);

    RDRAMSnapshots later;
    ASSERT_TRUE(later.add(4, A, view, 4));
    // A copy made at pair 4 shows memory as it was later, so it must not answer for pair 3 even
    // when it is the sole entry for the address.
    EXPECT_EQ(later.find(3, A), nullptr);

    // A range outside console memory adds nothing; reset keeps the storage.
    testing::internal::CaptureStderr();
    // The range runs from 0xFFC to 0x1004, four bytes past the end of the 0x1000 bytes of memory.
    // It is refused whole, not shortened, and the entry added before stays the only one.
    EXPECT_FALSE(later.add(5, 0xFFC, view, 8));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(later.entries().size(), 1u);
    const size_t capacity = snapshots.capacity();
    snapshots.reset();
    EXPECT_EQ(snapshots.usedBytes(), 0u);
    EXPECT_TRUE(snapshots.entries().empty());
    EXPECT_EQ(snapshots.capacity(), capacity);
}

// A framebuffer of no size (a game's list can name one) is a snapshot of no bytes, also as the
// first snapshot of a frame, when no storage has been made yet.
TEST(RDRAMSnapshotsTest, AnEmptyRangeIsAnEntryOfNoBytes) {
    fh_test::TestRdram memory(0x1000);
    const RDRAMView view(memory.base(), memory.size());
    RDRAMSnapshots snapshots;
    // Success with length 0 must leave a real entry behind: find returns it, and a caller can tell
    // an empty snapshot from a missing one.
    ASSERT_TRUE(snapshots.add(0, 0x60, view, 0));
    EXPECT_EQ(snapshots.usedBytes(), 0u);
    ASSERT_NE(snapshots.find(0, 0x60), nullptr);
    EXPECT_EQ(snapshots.find(0, 0x60)->length, 0u);
    memory.at(0x100).u32(0xA0000001u);
    // A snapshot with bytes after the empty one checks that storage is made when first needed and
    // that the empty entry did not upset the position of the next data.
    ASSERT_TRUE(snapshots.add(1, 0x100, view, 4));
    uint32_t copied = 0;
    std::memcpy(&copied, snapshots.data(*snapshots.find(1, 0x100)), 4);
    EXPECT_EQ(copied, 0xA0000001u);
}

using FramebufferStoragePoolTest = FramebufferRecordingTest;

TEST_F(FramebufferStoragePoolTest, EntriesAreReusedByKindAndRoundedSizeLowestIdFirst) {
    FramebufferStoragePool pool;
    // The request is rounded up before it is matched, 33 by 1 becoming 64 by 32. A request of 40
    // by 20 rounds to the same size, so the two can share an entry once the first is free.
    FramebufferStorage *first = pool.acquire(worker.get(), false, 33, 1, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(first->width, 64u);
    EXPECT_EQ(first->height, 32u);
    EXPECT_EQ(first->changeTexture->getDesc().width, 64u);
    EXPECT_EQ(first->changeTexture->getDesc().format, RenderTarget::colorBufferFormat(false));
    EXPECT_EQ(first->maskTexture->getDesc().format, RenderFormat::R8_UINT);

    FramebufferStorage *second = pool.acquire(worker.get(), false, 40, 20, false);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the first is still in use";
    EXPECT_EQ(second->id, 2u);
    // A depth request does not share with colour entries of the same rounded size, because its
    // change texture has another format, R32_FLOAT.
    FramebufferStorage *depth = pool.acquire(worker.get(), true, 40, 20, false);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->id, 3u);
    EXPECT_EQ(depth->changeTexture->getDesc().format, RenderFormat::R32_FLOAT);

    // Reset marks the entries as free but keeps them and their ids. The first colour request
    // afterwards therefore gets id 1 again, and the second gets id 2, as id 3 is a depth entry.
    pool.reset();
    EXPECT_EQ(pool.acquire(worker.get(), false, 40, 20, true), first) << "lowest id first; colour format not matched";
    EXPECT_EQ(pool.acquire(worker.get(), false, 64, 32, false), second);
    pool.release(second->id);
    // An id the pool does not know is ignored. Releasing id 2 just before is what lets the next
    // request get the second entry back while the first is in use.
    pool.release(99);
    EXPECT_EQ(pool.acquire(worker.get(), false, 33, 1, false), second);
    EXPECT_EQ(pool.find(3), depth);
    EXPECT_EQ(pool.find(99), nullptr);

    // Zero and oversized sizes create nothing, and a refused texture keeps nothing.
    const size_t textures = countOf(renderInterface.log().operations(), "createTexture");
    // A width of 0 must be caught before rounding or texture creation. The unchanged createTexture
    // count shows that the device was not asked for either size.
    EXPECT_EQ(pool.acquire(worker.get(), false, 0, 20, false), nullptr);
    EXPECT_EQ(pool.acquire(worker.get(), true, 16385, 20, false), nullptr);
    EXPECT_EQ(countOf(renderInterface.log().operations(), "createTexture"), textures);
    // The failure is armed for one call. A size of 512 by 512 matches none of the three entries,
    // so the pool has to create textures and meets the refusal; its size must still be 3
    // afterwards.
    recordingDevice()->failNext("createTexture");
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.acquire(worker.get(), false, 512, 512, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[vesmer]"), std::string::npos);
    EXPECT_EQ(pool.size(), 3u);
}

TEST_F(FramebufferStoragePoolTest, AWorkloadResetFreesItsStoragesAndEmptiesItsSnapshots) {
    fh_test::TestRdram memory(0x1000);
    const RDRAMView view(memory.base(), memory.size());
    Workload workload;
    // The workload owns the storage, and the pointer is still read after the reset. That works
    // because a reset clears the in-use flag instead of destroying the entry, and the last line
    // gets the same pointer again.
    FramebufferStorage *storage = workload.fbStorage.acquire(worker.get(), false, 8, 8, false);
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(workload.rdramSnapshots.add(0, 0x40, view, 16));
    workload.reset(7);
    EXPECT_FALSE(storage->inUse);
    EXPECT_TRUE(workload.rdramSnapshots.entries().empty());
    EXPECT_EQ(workload.fbStorage.acquire(worker.get(), false, 8, 8, false), storage);
}

// Sets up one 16-bit colour image of 8 by 4 pixels, 64 bytes at 0x400, with a storage taken from
// the pool and patterned memory behind it. Tests change the size fields of the record where they
// need another shape.
class FramebufferChangesTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        FramebufferRecordingTest::SetUp();
        framebuffer.addressStart = Address;
        framebuffer.siz = 2;
        framebuffer.width = Width;
        framebuffer.height = 4;
        storage = pool.acquire(worker.get(), false, Width, 4, false);
        ASSERT_NE(storage, nullptr);
        // The pattern gives the bytes distinguishable values, so that an upload in the wrong byte
        // order or from the wrong offset shows up.
        memory.pattern(Address, 0x2000, 5);
        // Uploads and write-backs record into the worker's list, so it has to be open before a
        // test calls them.
        list()->begin();
    }

    // Returns the number of pixels taken as changed. With full set, that is the whole image;
    // otherwise the image is compared with the previous one and the count is read back from the
    // GPU.
    uint32_t upload(bool full, uint32_t rows = 4) {
        return framebuffer.uploadRAMChanges(worker.get(), storage, view, 0, rows, 0, full, shaders());
    }

    // What the change set of a record binds as the previous image.
    std::string previousImage(uint32_t record) {
        // The recording set describes a binding as text starting with the word buffer and the
        // buffer's label. Tests therefore check that the expected text is found at position 0.
        const FbChangesInputDescriptorSet *set = framebuffer.changes.records[record].descriptorSet.get();
        const auto *recorded = dynamic_cast<const RecordingDescriptorSet *>(set->get());
        return recorded->describe(set->gCurInput);
    }

    // Gives access to the buffer behind a recorded write-back, in the order of recording. Tests
    // fill it with what the GPU would have produced, or make its mapping fail.
    RecordingBuffer *readbackBuffer(uint32_t index) {
        return dynamic_cast<RecordingBuffer *>(framebuffer.changes.readbacks[index].buffer.get());
    }

    static constexpr uint32_t Address = 0x400;
    static constexpr uint32_t Width = 8;
    // The memory has to be declared before the view, because members are initialised in order and
    // the view takes its base and size from it.
    fh_test::TestRdram memory{0x10000};
    RDRAMView view{memory.base(), memory.size()};
    FramebufferStoragePool pool;
    FramebufferStorage *storage = nullptr;
    Framebuffer framebuffer;
};

TEST_F(FramebufferChangesTest, TheNewestImageIsKeptAsTheNextFramesComparisonBase) {
    // With no earlier image there is nothing to compare against, so compare mode falls back to all
    // 8 * 4 = 32 pixels. From the second upload on, the count comes from a shader, which the
    // recording device does not run.
    EXPECT_EQ(upload(false), Width * 4) << "the first compare-mode upload decodes everything";
    EXPECT_EQ(upload(false), 0u) << "the recording device counts nothing";
    EXPECT_EQ(upload(true), Width * 4);
    ASSERT_EQ(framebuffer.changes.recordCount, 3u);
    // The label is kept as text because the reset below moves the newest record to index 0, after
    // which index 2 no longer names this buffer.
    const std::string third = label(framebuffer.changes.records[2].gpuBuffer.get());
    EXPECT_EQ(previousImage(1).find("buffer " + label(framebuffer.changes.records[0].gpuBuffer.get())), 0u);

    // After the reset one record counts as used: the newest image, now at index 0. The next upload
    // goes to index 1 and must bind that image for its comparison, so the first upload of a frame
    // still finds what the last frame left.
    framebuffer.changes.reset();
    EXPECT_EQ(framebuffer.changes.recordCount, 1u);
    EXPECT_EQ(label(framebuffer.changes.records[0].gpuBuffer.get()), third);
    EXPECT_EQ(framebuffer.changes.records.size(), 3u) << "records stay allocated";
    upload(false);
    EXPECT_EQ(previousImage(1).find("buffer " + third), 0u) << previousImage(1);

    // One upload after a frame of three: that one upload is the next base.
    const std::string single = label(framebuffer.changes.records[1].gpuBuffer.get());
    // Index 1 held the newest upload this time, although three records are allocated. Choosing by
    // the allocated size instead of recordCount would bring back a stale image.
    framebuffer.changes.reset();
    EXPECT_EQ(label(framebuffer.changes.records[0].gpuBuffer.get()), single);

    // The image went up in the console's byte order.
    const auto *staging = dynamic_cast<const RecordingBuffer *>(framebuffer.changes.records[0].uploadBuffer.get());
    ASSERT_NE(staging, nullptr);
    for (uint32_t i = 0; i < 8; i++) {
        uint8_t console = 0;
        // readByte takes a console address and does the byte swap within the word itself, so its
        // result is the reference for the order in the staging buffer. Eight bytes cover two
        // words.
        ASSERT_TRUE(view.readByte(Address + i, console, "test"));
        EXPECT_EQ(staging->contents()[i], console) << i;
    }
}

TEST_F(FramebufferChangesTest, ImagesOffTheWordGridUploadTheirTail) {
    // 8-bit rows of 7 pixels from an odd row: neither start nor end on a word boundary.
    framebuffer.siz = 1;
    framebuffer.width = 7;
    // Row 1 starts at 0x400 + 7 = 0x407 and two rows end at 0x415, so both ends lie inside a word.
    // A copy by whole words would lose or shift bytes at either end.
    ASSERT_EQ(framebuffer.uploadRAMChanges(worker.get(), storage, view, 1, 2, 4, true, shaders()), 14u);
    const auto *staging = dynamic_cast<const RecordingBuffer *>(framebuffer.changes.records[0].uploadBuffer.get());
    ASSERT_NE(staging, nullptr);
    // The buffer may be larger than the image, so the check asks for at least 14 bytes before the
    // loop reads them.
    ASSERT_GE(staging->contents().size(), 14u);
    for (uint32_t i = 0; i < 14; i++) {
        uint8_t console = 0;
        ASSERT_TRUE(view.readByte(Address + 7 + i, console, "test"));
        EXPECT_EQ(staging->contents()[i], console) << i;
    }
}

TEST_F(FramebufferChangesTest, CompareModeCountsOnTheGPUAndAFailedCountReadCountsEveryPixel) {
    // This gives the later compare-mode upload an image to compare with. Without it that upload
    // would take the whole image as changed and need no count from the GPU.
    upload(true);
    list()->end();
    list()->begin();
    EXPECT_EQ(upload(false), 0u);
    const std::vector<std::string> operations = renderInterface.log().operations();
    // Reading the count means submitting the open list, waiting, and opening it again within the
    // call. A caller must therefore expect its earlier commands to have been submitted by the time
    // the upload returns.
    EXPECT_EQ(countOf(operations, "executeCommandLists"), 1u) << "the count needs one round trip";
    EXPECT_TRUE(list()->isOpen()) << "the list is open again for the caller";

    // The upload above has already used this buffer, so it exists and can be told to fail. The
    // next upload then has no count to go by and reports all 32 pixels, since reporting none could
    // lose a change made by the CPU.
    dynamic_cast<RecordingBuffer *>(framebuffer.changes.countReadback.get())->setMapFails(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(upload(false), Width * 4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("every pixel counts as changed"), std::string::npos);

    // Empty images and images past the end of memory upload nothing.
    EXPECT_EQ(upload(true, 0), 0u);
    // The image needs 64 bytes and 8 are left, so it is refused as a whole instead of being
    // uploaded in part.
    framebuffer.addressStart = memory.size() - 8;
    testing::internal::CaptureStderr();
    EXPECT_EQ(upload(true), 0u);
    testing::internal::GetCapturedStderr();
}

TEST_F(FramebufferChangesTest, AWriteBackOutgrowingTheNewestRecordKeepsTheOldRows) {
    upload(true);
    const RenderBuffer *old = framebuffer.changes.records[0].gpuBuffer.get();
    // The first record holds 8 * 4 pixels of 2 bytes, 64 bytes. The write-back below reaches row 8
    // and needs 128, which forces a new record.
    ASSERT_EQ(framebuffer.changes.records[0].capacity, Width * 4 * 2);
    RenderTarget target(Address, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.resize(worker.get(), Width, 8));
    // The list is begun afresh so that the first dispatch found below belongs to the write-back
    // and not to the upload.
    list()->end();
    list()->begin();
    framebuffer.recordTargetReadback(worker.get(), &target, Width, 2, 8, 0, 0, shaders());

    ASSERT_EQ(framebuffer.changes.recordCount, 2u);
    const FramebufferChangeRecord &grown = framebuffer.changes.records[1];
    EXPECT_EQ(grown.capacity, Width * 8 * 2);
    const std::string fresh = label(grown.gpuBuffer.get());
    const std::vector<std::string> &commands = list()->commands();
    // Rows 0 and 1 are not part of the write-back, which covers rows 2 to 7, so their bytes have
    // to come from the old record. All its 64 bytes are copied.
    const auto copy = std::find(commands.begin(), commands.end(),
        "copyBufferRegion(" + fresh + "+0 " + label(old) + "+0 64)");
    const auto dispatch = std::find_if(commands.begin(), commands.end(),
        [](const std::string &command) { return command.rfind("dispatch(", 0) == 0; });
    ASSERT_NE(copy, commands.end()) << "the old image is copied into the grown record";
    ASSERT_NE(dispatch, commands.end());
    // The copy has to come first: it also covers rows 2 and 3, which the dispatch writes, and in
    // the other order it would put old pixels over the new ones.
    EXPECT_LT(copy, dispatch);
    EXPECT_EQ(*dispatch, "dispatch(1 1 1)");
    // A row has 16 bytes, so the copy starts at 2 * 16 = 32 and takes 6 * 16 = 96 bytes. Record
    // and readback buffer use the same offsets, both counted from the start of the image.
    EXPECT_EQ(commandsOf("copyBufferRegion").back(),
        "copyBufferRegion(" + label(framebuffer.changes.readbacks[0].buffer.get()) + "+32 " + fresh + "+32 96)");
}

TEST_F(FramebufferChangesTest, WriteBacksLandInConsoleOrderOnlyWhereTheyWereRecorded) {
    framebuffer.width = 320;
    RenderTarget target(Address, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.resize(worker.get(), 320, 20));
    // Rows 10 to 19 of 640 bytes each begin at byte 6400 and take 6400 bytes. The dispatch counts
    // below fit groups of 8 by 8 pixels: 320 / 8 = 40 across, and 10 rows need 2 down.
    framebuffer.recordTargetReadback(worker.get(), &target, 320, 10, 20, 0, 0, shaders());
    const std::string readback = label(framebuffer.changes.readbacks[0].buffer.get());
    const std::string record = label(framebuffer.changes.records[0].gpuBuffer.get());
    EXPECT_EQ(commandsOf("copyBufferRegion").back(),
        "copyBufferRegion(" + readback + "+6400 " + record + "+6400 6400)");
    EXPECT_EQ(commandsOf("dispatch").back(), "dispatch(40 2 1)");

    // What the GPU would have left in the readback buffer: console bytes 0, 1, 2, ...
    {
        RecordingBuffer *buffer = readbackBuffer(0);
        auto *bytes = static_cast<uint8_t *>(buffer->map(0, nullptr));
        ASSERT_NE(bytes, nullptr);
        // The whole image is filled, also the first 6400 bytes that were not recorded, so that a
        // write-back starting too early would put visible values into memory.
        for (uint32_t i = 0; i < 12800; i++) {
            bytes[i] = uint8_t(i * 7 + 1);
        }
        buffer->unmap(0, nullptr);
    }
    const std::vector<uint8_t> before(memory.base(), memory.base() + memory.size());
    // The write-back reads what the list has produced, so the list is closed, executed and waited
    // for before the buffer is used.
    list()->end();
    worker->execute();
    worker->wait();
    ASSERT_TRUE(framebuffer.writeReadbackToRAM(view, 320, 10, 20));
    // All of memory is checked, not just the image, so a stray write before or after the rows is
    // found as well.
    for (uint32_t offset = 0; offset < memory.size(); offset++) {
        uint8_t console = 0;
        ASSERT_TRUE(view.readByte(offset, console, "test"));
        // Below the image's address this subtraction wraps to a large number, which is why the
        // condition also tests the offset itself. Image byte 6400 is the first one expected to
        // change, to (6400 * 7 + 1) mod 256 = 1.
        const uint32_t image = offset - Address;
        if (offset >= Address && image >= 6400 && image < 12800) {
            ASSERT_EQ(console, uint8_t(image * 7 + 1)) << "image byte " << image;
        } else {
            // Memory holds console words in the host's byte order, so console byte n lies at n ^
            // 3. The same swap on both sides compares like with like.
            ASSERT_EQ(memory.base()[offset ^ 3], before[offset ^ 3]) << "byte " << offset << " is outside the rows";
        }
    }
    EXPECT_FALSE(framebuffer.writeReadbackToRAM(view, 320, 10, 20)) << "a second write-back has no readback";
}

TEST_F(FramebufferChangesTest, ShortWriteBacksMergeIntoTheirWordAndFailedMapsWriteNothing) {
    // A 4-bit image of width 4 has rows of 2 bytes: they go to console bytes 0 and 1 of the word.
    framebuffer.siz = 0;
    framebuffer.width = 4;
    memory.word(Address, 0xAABBCCDD);
    RenderTarget target(Address, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.resize(worker.get(), 4, 2));
    framebuffer.recordTargetReadback(worker.get(), &target, 4, 0, 1, 0, 0, shaders());
    // Two write-backs are recorded because each call of writeReadbackToRAM uses one up, the oldest
    // first: one for the merge and one for the failing map.
    framebuffer.recordTargetReadback(worker.get(), &target, 4, 0, 1, 0, 0, shaders());
    for (uint32_t i = 0; i < 2; i++) {
        RecordingBuffer *buffer = readbackBuffer(i);
        auto *bytes = static_cast<uint8_t *>(buffer->map(0, nullptr));
        ASSERT_NE(bytes, nullptr);
        bytes[0] = 0x12;
        bytes[1] = 0x34;
        buffer->unmap(0, nullptr);
    }
    list()->end();
    worker->execute();
    worker->wait();
    ASSERT_TRUE(framebuffer.writeReadbackToRAM(view, 4, 0, 1));
    // Console bytes 0 and 1 are the upper half of the word. The row ends after them, so CCDD must
    // stay as it was; writing the full word would destroy pixels that do not belong to the row.
    EXPECT_EQ(memory.word(Address), 0x1234CCDDu);

    memory.word(Address, 0xAABBCCDD);
    // This buffer holds the same 0x12 and 0x34, so a write from it would be visible in the
    // restored word. The failed write-back is used up too, and the next call finds none.
    readbackBuffer(1)->setMapFails(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(framebuffer.writeReadbackToRAM(view, 4, 0, 1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(memory.word(Address), 0xAABBCCDDu) << "RDRAM is never written from a failed map";
    EXPECT_FALSE(framebuffer.writeReadbackToRAM(view, 4, 0, 1)) << "no readback left";
    EXPECT_EQ(memory.word(Address), 0xAABBCCDDu);
}

using RenderTargetCacheTest = FramebufferRecordingTest;

TEST_F(RenderTargetCacheTest, KeysHashTheirSixteenBytesAndTellEveryFieldApart) {
    const RenderTargetKey key = {0x1000, 320, 2, 1};
    // The hash covers four 32-bit fields in little-endian order without padding: 0x1000 becomes 00
    // 10 00 00 and 320, which is 0x140, becomes 40 01 00 00. A change of field order or size
    // breaks this check.
    const uint8_t bytes[16] = {0x00, 0x10, 0, 0, 0x40, 0x01, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(key.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    // A key is empty when its width or its usage is 0, even if the address is set.
    EXPECT_TRUE((RenderTargetKey{0x1000, 0, 2, 1}).isEmpty());
    EXPECT_TRUE((RenderTargetKey{0x1000, 320, 2, 0}).isEmpty());

    RenderTargetManager manager;
    RenderTarget &owned = manager.get(key);
    EXPECT_EQ(&manager.get(key), &owned);
    // Each of these keys differs from the first in exactly one field, so a comparison that forgot
    // a field would return the same target. Together with the first they make the 5 targets
    // counted below.
    const RenderTargetKey others[] = {{0x1004, 320, 2, 1}, {0x1000, 640, 2, 1}, {0x1000, 320, 3, 1}, {0x1000, 320, 2, 2}};
    for (const RenderTargetKey &other : others) {
        EXPECT_NE(&manager.get(other), &owned) << other.address << " " << other.width << " " << other.siz;
    }
    EXPECT_EQ(manager.targetCount(), 5u);
    EXPECT_EQ(manager.get(others[3]).usage, RenderTarget::UsageDepth);
}

TEST_F(RenderTargetCacheTest, OverridesWinUnlessIgnoredAndNewTargetsTakeTheSettings) {
    RenderTargetManager manager;
    const RenderTargetKey key = {0x2000, 320, 2, 1};
    RenderTarget &owned = manager.get(key);
    RenderTarget supplied(0x2000, RenderTarget::UsageColor, RenderMultisampling(), false);
    manager.setOverride(key, &supplied);
    EXPECT_EQ(&manager.get(key), &supplied);
    // The second argument asks for the manager's own target despite the override. That target
    // lives on beneath the override and comes back once the override is removed.
    EXPECT_EQ(&manager.get(key, true), &owned);
    manager.removeOverride(key);
    EXPECT_EQ(&manager.get(key), &owned);

    manager.setUsesHDR(true);
    RenderMultisampling four;
    four.sampleCount = 4;
    manager.setMultisampling(four);
    RenderTarget &later = manager.get({0x3000, 320, 2, 1});
    ASSERT_TRUE(later.resize(worker.get(), 32, 32));
    // The older target is resized after the settings changed and still keeps its old format. The
    // settings are taken when a target is made, not when its texture is created.
    ASSERT_TRUE(owned.resize(worker.get(), 32, 32));
    EXPECT_EQ(uint32_t(later.format), 11u);
    EXPECT_EQ(later.multisampling.sampleCount, 4u);
    EXPECT_EQ(uint32_t(owned.format), 20u) << "made before the change";

    manager.setOverride(key, &supplied);
    // The references to the manager's own targets are not used past this point, because destroyAll
    // removes them. The supplied target belongs to the test and is still returned for its key.
    manager.destroyAll();
    EXPECT_EQ(manager.targetCount(), 0u);
    EXPECT_EQ(&manager.get(key), &supplied) << "overrides own nothing and stay";
}

TEST_F(RenderTargetCacheTest, FramebuffersAreMadeOncePerPairAndRebuiltForNewTextures) {
    RenderFramebufferManager cache(device.get());
    RenderTarget color(0x1000, RenderTarget::UsageColor, RenderMultisampling(), false);
    RenderTarget depth(0x9000, RenderTarget::UsageDepth, RenderMultisampling(), false);
    ASSERT_TRUE(color.resize(worker.get(), 320, 240));
    ASSERT_TRUE(depth.resize(worker.get(), 320, 240));
    // A key joins a colour key, a depth key and a number. The last two keys differ just in that
    // number, and an empty depth key goes with a null depth target.
    const RenderFramebufferKey colorOnly = {{0x1000, 320, 2, 1}, {}, 0};
    const RenderFramebufferKey both = {{0x1000, 320, 2, 1}, {0x9000, 320, 2, 2}, 0};
    const RenderFramebufferKey presented = {{0x1000, 320, 2, 1}, {0x9000, 320, 2, 2}, 3};
    auto made = [&] { return countOf(renderInterface.log().operations(), "createFramebuffer"); };

    size_t before = made();
    // Without a depth target there is one framebuffer to make and no variant with read-only depth.
    RenderFramebufferEntry &single = cache.get(colorOnly, &color, nullptr);
    EXPECT_EQ(made() - before, 1u);
    EXPECT_EQ(single.readOnlyDepthFramebuffer, nullptr);
    cache.get(colorOnly, &color, nullptr);
    EXPECT_EQ(made() - before, 1u) << "an existing entry is returned unchanged";

    before = made();
    RenderFramebufferEntry &pair = cache.get(both, &color, &depth);
    // A pair with depth takes two framebuffers over the same textures: one that can write depth,
    // and one whose depth attachment is read-only.
    EXPECT_EQ(made() - before, 2u);
    const auto *readOnly = dynamic_cast<const RecordingFramebuffer *>(pair.readOnlyDepthFramebuffer.get());
    ASSERT_NE(readOnly, nullptr);
    EXPECT_TRUE(readOnly->depthAttachmentReadOnly);
    EXPECT_EQ(readOnly->depthAttachment, depth.texture.get());
    cache.get(presented, &color, &depth);
    EXPECT_EQ(made() - before, 4u) << "the present number tells the entries apart";

    // A re-created target without destroyAllWith still gets framebuffers over its new texture.
    ASSERT_TRUE(color.resize(worker.get(), 640, 480));
    // The resize replaced the colour texture, so the framebuffer made for this key refers to one
    // that is gone. The entry keeps the revision it was built from, and a difference from the
    // target's textureRevision calls for a rebuild.
    RenderFramebufferEntry &rebuilt = cache.get(colorOnly, &color, nullptr);
    const auto *framebuffer = dynamic_cast<const RecordingFramebuffer *>(rebuilt.framebuffer.get());
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->colorAttachments, std::vector<const RenderTexture *>{color.texture.get()});
    EXPECT_EQ(rebuilt.colorRevision, color.textureRevision);

    cache.destroyAllWith(&depth);
    // Both entries using the depth target are dropped, and the colour-only one remains. Asking for
    // the pair again has to make its two framebuffers anew.
    EXPECT_EQ(cache.size(), 1u);
    before = made();
    cache.get(both, &color, &depth);
    EXPECT_EQ(made() - before, 2u);

    // Without targets the device is asked for a framebuffer without attachments (which the
    // recording device, like Vulkan without its extension, refuses).
    before = made();
    testing::internal::CaptureStderr();
    cache.get({}, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    // The request is logged even though the device refuses it, so the count goes up by one without
    // a framebuffer being made.
    EXPECT_EQ(made() - before, 1u);
    cache.reset();
    EXPECT_EQ(cache.size(), 0u);
}

} // namespace
} // namespace Vesmer
