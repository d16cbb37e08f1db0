// Tile copies on the GPU, on the recording render interface: the textures copies are sized to,
// the batches of copies and reinterpretations with their barriers, and the copies that record
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "framebuffer_recording_kit.h"

namespace Vesmer {
namespace tile_copy_operations_test {

// Runs tile copy operations through performOperations and checks the commands that reach a
// recording command list. Each test takes ids from the manager, builds copy and reinterpretation
// operations on them and performs them as one list. It then reads both the recorded commands and
// the manager's entries for those ids. The manager and the render targets persist between lists
// within a test, so a later list can reuse textures made by an earlier one. Ids must be acquired
// before the operations that name them, and startFrame makes them available again.
constexpr uint32_t AddressA = 0x100000;
constexpr uint32_t AddressB = 0x200000;

// The line width equals the area's width, and siz 2 matches the 16-bit framebuffers that SetUp
// makes.
TileCopyRegion regionOf(uint32_t address, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    TileCopyRegion region;
    region.address = address;
    region.siz = 2;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    region.lineWidth = right - left;
    return region;
}

// The source is always 16-bit with fmt 0, so the width ratio depends on dstSiz alone.
FramebufferOperation reinterpretOf(uint64_t source, uint64_t destination, uint8_t dstSiz, uint64_t tlutHash = 0) {
    const uint32_t shift[2] = {0, 0};
    const uint32_t mask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    return FramebufferManager::makeReinterpretOperation(source, 2, 0, destination, dstSiz, 2, true, true, shift,
                                                        mask, tlutHash, 0);
}

class TileCopyOperationsTest : public FramebufferRecordingTest {
protected:
    void SetUp() override {
        FramebufferRecordingTest::SetUp();
        // Copies need a framebuffer at their address. Only these two exist, which lets a test use
        // another address for a source that is gone.
        for (const uint32_t address : {AddressA, AddressB}) {
            Framebuffer &framebuffer = manager.get(address, 2, 320, 240);
            framebuffer.lastWriteUsage = Framebuffer::UsageColor;
        }
    }

    void TearDown() override {
        // Copies and targets hold textures made on the base fixture's device, so they are released
        // before the base is torn down.
        manager.destroyTileCopies();
        targets.destroyAll();
        FramebufferRecordingTest::TearDown();
    }

    // Prepares and records one list into a list begun anew.
    void perform(const std::vector<FramebufferOperation> &operations, RenderTargetScale scale = {}) {
        // perform leaves its list open so that the test can read it; the next call ends that list
        // before it begins again. Command indices taken from one list mean nothing after another
        // perform.
        if (list()->isOpen()) {
            list()->end();
        }
        list()->begin();
        // performOperations requires this set, but the tests do not look at it.
        std::unordered_set<RenderTarget *> resized;
        manager.performOperations(worker.get(), &manager.storagePool(), nullptr, shaders(), nullptr, operations,
                                  targets, scale, 0, 0, resized);
    }

    // Index of the first (or last) command of `operation`; -1 when there is none.
    int indexOf(const std::string &operation, bool last = false) {
        const std::vector<std::string> &commands = list()->commands();
        int found = -1;
        for (size_t i = 0; i < commands.size(); ++i) {
            // The opening parenthesis is part of the comparison, so "dispatch" does not match a
            // longer command name that starts the same way.
            if (commands[i].compare(0, operation.size() + 1, operation + "(") == 0) {
                found = static_cast<int>(i);
                if (!last) {
                    break;
                }
            }
        }
        return found;
    }

    // Both ends are left out. To count the commands at first and last too, callers pass first - 1
    // and last + 1.
    int countBetween(const std::string &operation, int first, int last) {
        int count = 0;
        for (int i = first + 1; i < last; ++i) {
            if (list()->commands()[i].compare(0, operation.size() + 1, operation + "(") == 0) {
                ++count;
            }
        }
        return count;
    }

    // Counts in the render interface's log and not in the command list, so placeholders made by
    // earlier lists still count after the list begins anew.
    int paletteDummies() {
        const std::vector<std::string> texts = renderInterface.log().texts();
        return static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const std::string &text) {
            return text.find("setName(Tile Reinterpretation Palette Dummy)") != std::string::npos;
        }));
    }

    FramebufferManager manager;
    RenderTargetManager targets;
};

TEST_F(TileCopyOperationsTest, CopiesAreSizedAtTheScaleAndTheirTexturesTakeIdsAgain) {
    const uint64_t id = manager.acquireTileCopyId(100, 50);
    perform({FramebufferManager::makeTileCopyOperation(id, regionOf(AddressA, 10, 2, 110, 52))});
    // The pointer is kept across startFrame and the second list, so the later checks read the same
    // entry after its id has been taken again.
    const TileCopy *copy = manager.findTileCopy(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->textureWidth, 128u);
    EXPECT_EQ(copy->textureHeight, 64u);
    EXPECT_EQ(copy->left, 10u);
    EXPECT_EQ(copy->top, 2u);
    EXPECT_FALSE(copy->invalid);
    EXPECT_TRUE(copy->colorTargetResized) << "the target was made for the copy";

    manager.startFrame();
    EXPECT_EQ(manager.acquireTileCopyId(100, 60), id) << "100 x 60 rounds to the 128 x 64 texture";

    // At twice the scale the area doubles: 100 x 50 becomes 200 x 100, and left 10 becomes 20. The
    // dither offset is the scaled corner, 2 x 10 and 2 x 2.
    perform({FramebufferManager::makeTileCopyOperation(id, regionOf(AddressA, 10, 2, 110, 52))}, {2.0f, 2.0f});
    EXPECT_EQ(copy->width, 200u);
    EXPECT_EQ(copy->height, 100u);
    EXPECT_EQ(copy->left, 20u);
    // 200 rounds up to 224 and 100 to 128, so texture sizes are not limited to powers of two.
    EXPECT_EQ(copy->textureWidth, 224u) << "the texture grew to hold the copy at twice the size";
    EXPECT_EQ(copy->textureHeight, 128u);
    EXPECT_EQ(copy->ditherOffset[0], 20u);
    EXPECT_EQ(copy->ditherOffset[1], 4u);
}

TEST_F(TileCopyOperationsTest, CopiesAndReinterpretationsAreRecordedInOneBatchEach) {
    // No startFrame comes between these calls, so the four ids are distinct even though the first
    // two have the same size. The texture names checked below, Tile Copy #1 to #4, follow from
    // them.
    const uint64_t first = manager.acquireTileCopyId(64, 16);
    const uint64_t second = manager.acquireTileCopyId(64, 16);
    const uint64_t third = manager.acquireTileCopyId(128, 16);
    const uint64_t fourth = manager.acquireTileCopyId(32, 16);
    // Each reinterpretation follows the copy it reads, in the list; it is recorded after both
    // copies.
    perform({FramebufferManager::makeTileCopyOperation(first, regionOf(AddressA, 0, 0, 64, 16)),
             reinterpretOf(first, third, 1),
             FramebufferManager::makeTileCopyOperation(second, regionOf(AddressA, 64, 0, 128, 16)),
             reinterpretOf(second, fourth, 3, 0x1234)});

    const int firstDraw = indexOf("drawInstanced");
    const int lastDraw = indexOf("drawInstanced", true);
    const int firstDispatch = indexOf("dispatch");
    const int lastDispatch = indexOf("dispatch", true);
    // indexOf gives -1 when a command is absent, so both are asserted before they serve as
    // indices.
    ASSERT_GE(firstDraw, 0);
    ASSERT_GE(firstDispatch, 0);
    EXPECT_EQ(countBetween("drawInstanced", firstDraw - 1, lastDraw + 1), 2);
    EXPECT_EQ(countBetween("dispatch", firstDispatch - 1, lastDispatch + 1), 2);
    EXPECT_GT(firstDispatch, lastDraw) << "reinterpretations after the copies";
    EXPECT_EQ(countBetween("barriers", firstDraw, lastDraw), 0);
    EXPECT_EQ(countBetween("barriers", lastDraw, firstDispatch), 2) << "after the copies, before the dispatches";
    EXPECT_EQ(countBetween("barriers", firstDispatch, lastDispatch), 0);

    const std::vector<std::string> &commands = list()->commands();
    // The last barrier before the copies moves both copies to colour writes and the source to
    // reads; the one after moves them to reads.
    int before = firstDraw;
    // rfind with position 0 tests only the start of the text. The walk goes back from the first
    // draw to the nearest barrier, which may not be the command directly before it.
    while (before >= 0 && commands[before].rfind("barriers(", 0) != 0) {
        --before;
    }
    ASSERT_GE(before, 0);
    EXPECT_NE(commands[before].find("Tile Copy #1:COLOR_WRITE"), std::string::npos) << commands[before];
    EXPECT_NE(commands[before].find("Tile Copy #2:COLOR_WRITE"), std::string::npos) << commands[before];
    EXPECT_NE(commands[before].find(":SHADER_READ"), std::string::npos) << "the source target";
    // Searches forward from the command after the last draw and turns the iterator back into an
    // index, to find the first barrier that follows the copies.
    const int after = lastDraw + 1 + static_cast<int>(std::find_if(commands.begin() + lastDraw + 1, commands.end(),
                                                                    [](const std::string &c) {
                                                                        return c.rfind("barriers(", 0) == 0;
                                                                    }) -
                                                       (commands.begin() + lastDraw + 1));
    EXPECT_NE(commands[after].find("Tile Copy #2:SHADER_READ"), std::string::npos) << commands[after];
    EXPECT_NE(commands[lastDispatch + 1].find("Tile Copy #4:SHADER_READ"), std::string::npos)
        << "the destinations are read after the batch";
    EXPECT_EQ(commandsOf("setGraphicsDescriptorSet").size(), 1u) << "both copies read one target";
    // Each dispatch has its own source and destination, so the compute set changes where the
    // graphics set does not.
    EXPECT_EQ(commandsOf("setComputeDescriptorSet").size(), 2u);

    // 16-bit to 8-bit doubles the width, 16-bit to 32-bit halves it.
    EXPECT_EQ(manager.findTileCopy(third)->width, 128u);
    // The scale is source width over destination width: 64 / 128 gives 0.5, and 64 / 32 gives 2
    // below.
    EXPECT_FLOAT_EQ(manager.findTileCopy(third)->sampleScale, 0.5f);
    EXPECT_EQ(manager.findTileCopy(fourth)->width, 32u);
    EXPECT_FLOAT_EQ(manager.findTileCopy(fourth)->sampleScale, 2.0f);
    // The counts fit groups of 8 x 8 pixels: 128 x 16 needs 16 by 2 groups, and 32 x 16 needs 4 by
    // 2.
    EXPECT_EQ(commands[firstDispatch], "dispatch(16 2 1)");
    EXPECT_EQ(commands[lastDispatch], "dispatch(4 2 1)");

    // Without a palette in a cache, both used the one placeholder; a later list makes no other.
    perform({reinterpretOf(first, third, 1)});
    EXPECT_EQ(commandsOf("dispatch").size(), 1u) << "a copy made by an earlier list is read again";
    EXPECT_EQ(paletteDummies(), 1);
}

TEST_F(TileCopyOperationsTest, ReinterpretedWidthsFollowThePixelSizes) {
    struct Case {
        uint8_t dstSiz;
        uint32_t width;
        float sampleScale;
    };
    // A row keeps its bits, so the width goes as 16 over the new pixel size: 200 pixels become 400
    // at 8 bits, 800 at 4 and 100 at 32.
    const Case cases[] = {{1, 400, 0.5f}, {3, 100, 2.0f}, {2, 200, 1.0f}, {0, 800, 0.25f}};
    const uint64_t source = manager.acquireTileCopyId(200, 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dstSiz));
        // No frame starts inside the loop, so each case gets a destination of its own while the
        // source id is copied into again.
        const uint64_t destination = manager.acquireTileCopyId(c.width, 20);
        perform({FramebufferManager::makeTileCopyOperation(source, regionOf(AddressA, 0, 0, 200, 20)),
                 reinterpretOf(source, destination, c.dstSiz)});
        const TileCopy *copy = manager.findTileCopy(destination);
        EXPECT_EQ(copy->width, c.width);
        EXPECT_EQ(copy->height, 20u);
        EXPECT_FLOAT_EQ(copy->sampleScale, c.sampleScale);
        // Only a lower bound, because the texture is rounded up from the copy's width.
        EXPECT_GE(copy->textureWidth, c.width);
    }
}

TEST_F(TileCopyOperationsTest, CopiesWithoutASourceOrATextureRecordNothing) {
    struct Case {
        const char *name;
        uint32_t address;
        bool failTexture;
    };
    // The first case fails for want of a framebuffer at 0x300000. AddressB has one, so the second
    // case gets as far as creating a texture.
    const Case cases[] = {{"the framebuffer is gone", 0x300000, false}, {"the texture is refused", AddressB, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t id = manager.acquireTileCopyId(64, 16);
        const uint64_t reinterpreted = manager.acquireTileCopyId(128, 16);
        if (c.failTexture) {
            // Armed after the ids are taken and just before the list is performed, so the refusal
            // falls on a texture that this list asks for.
            recordingDevice()->failNext("createTexture");
        }
        // The reinterpretation is queued in the same list as the copy it reads, so the failure has
        // to carry over to it while the list is being processed.
        perform({FramebufferManager::makeTileCopyOperation(id, regionOf(c.address, 0, 0, 64, 16)),
                 reinterpretOf(id, reinterpreted, 1)});
        EXPECT_TRUE(manager.findTileCopy(id)->invalid);
        EXPECT_EQ(manager.findTileCopy(id)->texture, nullptr);
        EXPECT_TRUE(commandsOf("drawInstanced").empty());
        EXPECT_TRUE(commandsOf("dispatch").empty()) << "its source has no texture";
        // Frees both ids, so the next case, which asks for the same sizes, can take them again.
        manager.startFrame();
    }
}

} // namespace
} // namespace Vesmer
