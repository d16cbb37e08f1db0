// The framebuffer manager: tracking by address, the most recent overlap, CPU writes found by hash
// and drawn in or dropped, on the recording render interface.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "common/rdram_view.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_target_manager.h"
#include "framebuffer_recording_kit.h"
#include "support/display_list_kit.h"

namespace Vesmer {
namespace {

// Drives a FramebufferManager through the life of its records: creating or reshaping them by
// address, picking the newest overlap, hashing the memory behind them, then uploading CPU writes
// and drawing them into a render target. The first three tests need only the manager and plain
// memory. The upload tests add a worker whose command list must be open before work is recorded.
// There uploadRAM decides between a discard and a WriteChanges operation, and performOperations
// turns such an operation into a draw by looking up its address and storage id.
constexpr uint32_t AddressA = 0x1000;

// One manager serves all the steps, so each row depends on the record left by the row before it
// and the rows can't be reordered. The height is a maximum within a frame while the shape holds; a
// reset or a new shape starts it again.
TEST(FramebufferManagerTest, HeightsGrowWithinAFrameAndFollowANewShape) {
    struct Step {
        bool newFrame;
        uint8_t siz;
        uint32_t width;
        uint32_t height;
        uint32_t expectedHeight;
        bool changed;  // width or pixel size changed: loaded rows are forgotten
    };
    const Step steps[] = {
        {false, 2, 320, 240, 240, true},   // a new record has width 0
        {false, 2, 320, 120, 240, false},  // kept in-frame
        {true, 2, 320, 120, 120, false},   // after resetFrameState
        {false, 2, 640, 100, 100, true},   // a new width takes the new height, even a smaller one
        {false, 3, 640, 50, 50, true},     // so does a new pixel size
        {false, 3, 640, 80, 80, false},
    };
    FramebufferManager manager;
    for (const Step &step : steps) {
        if (step.newFrame) {
            manager.resetFrameState();
        }
        // Plants a nonzero row count before get, so that the zero expected after a shape change
        // must come from get itself. The first step finds no record and relies on the initial
        // value.
        if (Framebuffer *known = manager.find(AddressA)) {
            known->loadedRows = 7;
        }
        Framebuffer &framebuffer = manager.get(AddressA, step.siz, step.width, step.height);
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        EXPECT_EQ(framebuffer.height, step.expectedHeight);
        EXPECT_EQ(framebuffer.widthChanged || framebuffer.sizChanged, step.changed);
        if (step.changed) {
            EXPECT_EQ(framebuffer.loadedRows, 0u);
        }
        // The end address follows the kept height, not the requested one: the second step asks for
        // 120 rows but still ends at 0x1000 + 640 * 240 = 0x26800.
        EXPECT_EQ(framebuffer.addressEnd, AddressA + framebuffer.imageRowBytes(step.width) * step.expectedHeight);
    }
    EXPECT_EQ(manager.framebufferCount(), 1u);
    EXPECT_EQ(manager.nextModificationIndex(), 1u);
    EXPECT_EQ(manager.nextModificationIndex(), 2u);
    // The untracked address comes first, so the call must carry on past it to remove the real
    // record.
    manager.destroyFramebuffers({0x9999, AddressA});
    EXPECT_EQ(manager.framebufferCount(), 0u) << "an untracked address changes nothing";
}

// The references to the three records are held while more are added, so the manager has to keep
// records at stable addresses.
TEST(FramebufferManagerTest, TheMostRecentOverlapWinsAndOverlapsAreMarked) {
    FramebufferManager manager;
    EXPECT_EQ(manager.findMostRecentOverlapping(0, 0x100000), nullptr);
    Framebuffer &low = manager.get(0x10000, 2, 320, 240);   // ends at 0x35800
    Framebuffer &high = manager.get(0x20000, 2, 320, 240);  // overlaps low
    Framebuffer &apart = manager.get(0x80000, 2, 320, 240);
    low.modificationIndex = 9;
    high.modificationIndex = 5;
    // Both low and high cover this range; low wins because its modificationIndex is 9 against 5,
    // although high starts exactly at the queried address.
    EXPECT_EQ(manager.findMostRecentOverlapping(0x20000, 0x20010), &low);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x36000, 0x36010), &high) << "only high reaches there";
    EXPECT_EQ(manager.findMostRecentOverlapping(0x70000, 0x7FFFF), nullptr);
    high.modificationIndex = 9;
    EXPECT_EQ(manager.findMostRecentOverlapping(0x20000, 0x20010), &high) << "a tie goes to the last visited";

    // The range passed is high's own, 0x20000 to 0x45800. It meets low, which ends at 0x35800, and
    // stops well before apart at 0x80000.
    manager.markOverlapped(high, high.addressStart, high.addressEnd);
    EXPECT_TRUE(low.overwritten);
    EXPECT_FALSE(high.overwritten) << "the framebuffer drawn is not overwritten by itself";
    EXPECT_FALSE(apart.overwritten);
}

TEST(FramebufferManagerTest, CPUWritesAreFoundByHashOverTheDrawnBytes) {
    fh_test::TestRdram memory(0x40000);
    RDRAMView view(memory.base(), memory.size());
    memory.pattern(0, 0x40000, 3);
    FramebufferManager manager;
    // 16 pixels of 2 bytes by 4 rows make 128 bytes, so drawnBytes covers the whole image, 0x1000
    // to 0x1080.
    Framebuffer &drawn = manager.get(0x1000, 2, 16, 4);
    drawn.drawnBytes = 128;
    Framebuffer &never = manager.get(0x8000, 2, 16, 4);
    // Starts 16 bytes before the end of the 0x40000-byte view, so its 128 bytes run past it and
    // the read is refused.
    Framebuffer &outside = manager.get(0x3FFF0, 2, 16, 4);
    outside.drawnBytes = 128;

    std::vector<Framebuffer *> changed;
    // Passing true stores the new hashes, which is why the same call right after it finds nothing.
    // The output vector is replaced rather than appended to, as the empty result shows.
    manager.findRAMChanges(view, changed, true);
    EXPECT_EQ(changed, (std::vector<Framebuffer *>{&drawn, &never}))
        << "both are listed the first time; the record past the view is not read";
    EXPECT_EQ(view.refusalCount(), 1u);
    manager.findRAMChanges(view, changed, true);
    EXPECT_TRUE(changed.empty());

    // Offset 124 is the last whole word of the 128 hashed bytes and offset 128 the first word
    // outside them, so the pair pins the boundary.
    memory.word(0x1000 + 124, 0x12345678);  // inside the drawn bytes
    memory.word(0x1000 + 128, 0x12345678);  // past them
    manager.findRAMChanges(view, changed, false);
    EXPECT_EQ(changed, std::vector<Framebuffer *>{&drawn});
    manager.findRAMChanges(view, changed, false);
    EXPECT_EQ(changed, std::vector<Framebuffer *>{&drawn}) << "without storing, the change stays";

    // The frame's own drawing is hashed at submission, but only for framebuffers of this frame.
    manager.resetFrameState();
    // No get has touched the record since the reset, so its stored hash stays old and the CPU
    // write is still reported. The get further down brings it into the frame, and the next update
    // then absorbs the change.
    manager.updateRAMHashes(view);
    manager.findRAMChanges(view, changed, false);
    EXPECT_EQ(changed, std::vector<Framebuffer *>{&drawn});
    manager.get(0x1000, 2, 16, 4);
    manager.updateRAMHashes(view);
    manager.findRAMChanges(view, changed, false);
    EXPECT_TRUE(changed.empty());

    RDRAMSnapshots snapshots;
    // The 2 is part of the lookup key: the same address under 1 finds nothing. A record with
    // nothing drawn still gets a snapshot, while one reaching past the view gets none.
    manager.snapshotFramebuffers(snapshots, 2, view);
    ASSERT_NE(snapshots.find(2, 0x1000), nullptr);
    EXPECT_EQ(snapshots.find(2, 0x1000)->length, 128u);
    EXPECT_NE(snapshots.find(2, 0x8000), nullptr);
    EXPECT_EQ(snapshots.find(2, 0x3FFF0), nullptr) << "outside the view";
    EXPECT_EQ(snapshots.find(1, 0x1000), nullptr);
}

// Adds a manager and patterned memory to the recording device. These members are destroyed before
// those of the base class, so what the manager holds on the device is released while the device
// still exists.
class FramebufferManagerUploadTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        FramebufferRecordingTest::SetUp();
        memory.pattern(0, 0x10000, 9);
        // Uploads and draws record into this list, so it must be open before a test body runs; the
        // base TearDown closes it if it is still open.
        list()->begin();
    }

    fh_test::TestRdram memory{0x10000};
    // Must stay declared after memory, since members are initialized in declaration order and the
    // view takes its base and size.
    RDRAMView view{memory.base(), memory.size()};
    FramebufferManager manager;
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
};

TEST_F(FramebufferManagerUploadTest, AQuarterOfTheDrawnBytesRewrittenDiscardsTheFramebuffer) {
    // A first upload counts every pixel as changed: width × 1 row of 16-bit pixels.
    struct Row {
        uint32_t width;
        uint32_t drawnBytes;
        bool discardAllowed;
        bool discarded;
    };
    const Row rows[] = {
        {125, 1000, true, true},   // 250 bytes reach the quarter exactly
        {124, 1000, true, false},  // 248 do not
        {125, 1000, false, false},
        {1, 0, true, true},  // never drawn: any count reaches a quarter of 0
        {0, 0, true, true},  // nothing uploaded, still nothing drawn
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " " + std::to_string(row.drawnBytes));
        // Forgets the previous row's record, so each upload counts as a first one and all its
        // pixels as changed.
        manager.reset();
        Framebuffer &framebuffer = manager.get(0x2000, 2, row.width, 1);
        framebuffer.drawnBytes = row.drawnBytes;
        FramebufferStoragePool pool;
        // The two outputs are seeded to show how they are treated: the discard 0x77 must survive
        // with new addresses appended after it, while the old operation must be gone whichever way
        // the row ends.
        discards = {0x77};
        operations.push_back({FramebufferOperation::WriteChanges{0x55, 0}});
        manager.uploadRAM(worker.get(), {&framebuffer}, pool, view, row.discardAllowed, operations, discards,
                          shaders());
        EXPECT_EQ(static_cast<uint32_t>(framebuffer.ramChangedBytes), row.width * 2);
        if (row.discarded) {
            EXPECT_EQ(discards, (std::vector<uint32_t>{0x77, 0x2000}));
            EXPECT_TRUE(operations.empty());
        } else {
            EXPECT_EQ(discards, std::vector<uint32_t>{0x77});
            ASSERT_EQ(operations.size(), 1u);
            const auto *write = std::get_if<FramebufferOperation::WriteChanges>(&operations[0].step);
            ASSERT_NE(write, nullptr);
            EXPECT_EQ(write->address, 0x2000u);
            // The storage has to remain marked in use after the upload, because the operation
            // refers to it only by id and is carried out later.
            ASSERT_NE(pool.find(write->storageId), nullptr);
            EXPECT_TRUE(pool.find(write->storageId)->inUse);
        }
    }
}

// A draw needs three things at once: a record at the address, a last write usage other than none,
// and a storage id the pool knows. The first three cases each break one of them and must be
// skipped without a draw.
TEST_F(FramebufferManagerUploadTest, WriteChangesDrawsOnlyKnownDrawnFramebuffersWithKnownStorage) {
    RenderTargetManager targets;
    Framebuffer &framebuffer = manager.get(0x2000, 2, 64, 8);
    FramebufferStorage *storage = manager.storagePool().acquire(worker.get(), false, 64, 8, false);
    ASSERT_NE(storage, nullptr);
    // The target is keyed by the framebuffer's address, width, pixel size and usage, and is given
    // its size beforehand so that the drawn case has somewhere to draw.
    RenderTarget &target = targets.get({0x2000, 64, 2, Framebuffer::UsageColor});
    ASSERT_TRUE(target.resize(worker.get(), 64, 8));
    const ShaderLibrary *library = shaders();

    struct Case {
        const char *name;
        uint32_t address;
        uint64_t storageId;
        uint32_t lastWriteUsage;
        size_t draws;
    };
    const Case cases[] = {
        {"gone", 0x4000, storage->id, Framebuffer::UsageColor, 0},
        {"never drawn", 0x2000, storage->id, Framebuffer::UsageNone, 0},
        {"unknown storage", 0x2000, storage->id + 100, Framebuffer::UsageColor, 0},
        {"drawn", 0x2000, storage->id, Framebuffer::UsageColor, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        framebuffer.lastWriteUsage = c.lastWriteUsage;
        // Reopening the list clears what commandsOf sees, so the draws counted belong to this case
        // alone.
        list()->end();
        list()->begin();
        std::unordered_set<RenderTarget *> resized;
        const std::vector<FramebufferOperation> steps = {{FramebufferOperation::WriteChanges{c.address, c.storageId}}};
        manager.performOperations(worker.get(), &manager.storagePool(), nullptr, library, nullptr, steps, targets,
                                  {}, 0, 0, resized);
        EXPECT_EQ(commandsOf("drawInstanced").size(), c.draws);
    }

    // A new frame frees the manager's RAM images, so an old id finds nothing to draw.
    manager.startFrame();
    EXPECT_EQ(manager.frameIndex(), 1u);
    // The storage object outlives the new frame and is merely marked free, so the pointer can
    // still be read here.
    EXPECT_FALSE(storage->inUse);
}

} // namespace
} // namespace Vesmer
