// The audio manager's sample windows and code-book cache, over a cartridge of
// the test's own behind the DMA thread's read.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/library/library_kit.h"
#include "audio/manager.h"

namespace fh_test {
namespace {

// The range is 0x4B0 = 1200 bytes, which is 60 records of 20 bytes, one for each window. These
// tests read a window's cartridge start at +8 and its buffer's address at +0x10.
constexpr uint32_t records_at = 0x800E71F0, records_end = 0x800E76A0;
constexpr uint32_t frame_counter = 0x800B1978, dma_count = 0x800B197C;

class SampleDmaTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        rom.resize(0x20000);
        // Multiplying by 7 gives 256 different bytes within each 256-byte page, and the page
        // number shifts the next page's pattern: offset 0 holds 0 and offset 256 holds 1. A read
        // from a nearby wrong offset therefore shows up as a mismatch.
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + i / 256);
        setup_sample_dma();
    }
    // The result is a physical address, so expect_rom_at adds 0x80000000 before it reads, and
    // differences between two results are plain byte distances.
    uint32_t request(uint32_t offset, uint32_t length) {
        return call(game::audio_dma_callback, {offset, length, 0x800E76B8}).v0;
    }
    // The bytes at a physical address are the cartridge's from `rom_offset`.
    void expect_rom_at(uint32_t physical, uint32_t rom_offset, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i)
            ASSERT_EQ(kalvo::read_u8(rdram, 0x80000000 + physical + i), rom[rom_offset + i]) << "byte " << i;
    }
    // The used list hangs at +4 of the DMA state and the free list at +8. A window is in one or
    // the other, so the tests check both lengths against 60.
    std::vector<uint32_t> used() const { return list_members(0x800E76B8 + 4); }
    uint32_t start_of(uint32_t window) const { return kalvo::read_u32(rdram, window + 8); }
};

TEST_F(SampleDmaTest, AWindowServesEveryRequestWithinItsBytes) {
    const uint32_t first = request(1000, 100);
    ASSERT_EQ(rom_reads.size(), 1u);
    EXPECT_EQ(rom_reads[0].rom, 1000u);
    EXPECT_EQ(rom_reads[0].length, 768u);
    expect_rom_at(first, 1000, 100);
    // The window covers 1000 up to 1768, and 1668 + 100 is exactly 1768, so no read is needed.
    EXPECT_EQ(request(1000 + 668, 100), first + 668) << "ends exactly at the window's end";
    EXPECT_EQ(rom_reads.size(), 1u);
    const uint32_t next = request(1000 + 669, 100);
    ASSERT_EQ(rom_reads.size(), 2u) << "one byte past it takes a new window";
    // 1669 is odd, so the read starts at 1668. The two windows now overlap from 1668 to 1768.
    EXPECT_EQ(rom_reads[1].rom, 1669u - 1);
    expect_rom_at(next, 1669, 100);
    // Reads are counted, not requests: three requests so far have caused two reads.
    EXPECT_EQ(kalvo::read_u32(rdram, dma_count), 2u);
    // 1500 lies below the second window's start, so the search must still find the first window.
    EXPECT_EQ(request(1500, 50), first + 500) << "the lower window still serves what it holds";
}

TEST_F(SampleDmaTest, AnOddAddressIsReadFromTheEvenByteBelowIt) {
    kalvo::write_u32(rdram, 0x800E6F68, 0x3000);  // the sample base
    const uint32_t got = request(2001, 10);
    ASSERT_EQ(rom_reads.size(), 1u);
    EXPECT_EQ(rom_reads[0].rom, 0x3000u + 2000);
    // The buffer begins with byte 2000, so the requested byte 2001 is one further in. The mask
    // turns the buffer's address into a physical one, the form that request returns.
    EXPECT_EQ(got, (rom_reads[0].ram & 0x1FFFFFFF) + 1);
    expect_rom_at(got, 0x3000 + 2001, 10);
}

TEST_F(SampleDmaTest, WindowsStaySortedAndOneUnusedForTwoFramesIsFreedAtTheThird) {
    kalvo::write_u32(rdram, frame_counter, 5);
    // The three starts are more than 768 bytes apart and asked out of order, so each takes its own
    // window and the sorted list can't come from the order of the requests.
    request(9000, 10);
    request(100, 10);
    request(4000, 10);
    std::vector<uint32_t> starts;
    for (uint32_t w : used()) starts.push_back(start_of(w));
    EXPECT_EQ(starts, (std::vector<uint32_t>{100, 4000, 9000}));
    // The middle entry is the window at 4000. Its address is kept because its place in the free
    // list is checked after it is freed.
    const uint32_t window = used()[1];
    call(game::audio_dma_recycle, {});  // frame 6 begins
    EXPECT_EQ(kalvo::read_u32(rdram, dma_count), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, 0x800E76A0 + 8), 0u) << "every completion was collected";
    // 200 falls inside the window that covers 100 up to 868. No read follows, but the window's
    // last use moves from frame 5 to frame 6.
    request(200, 10);  // frame 6 touches the window at 100 again
    call(game::audio_dma_recycle, {});  // frame 7
    EXPECT_EQ(used().size(), 3u);
    // At frame 8 the windows last used in frame 5 are three frames old and go, while the one used
    // in frame 6 is two frames old and stays.
    call(game::audio_dma_recycle, {});  // frame 8: 4000 and 9000 were last used in frame 5
    starts.clear();
    for (uint32_t w : used()) starts.push_back(start_of(w));
    EXPECT_EQ(starts, std::vector<uint32_t>{100});
    const std::vector<uint32_t> free = list_members(0x800E76B8 + 8);
    EXPECT_EQ(free.size(), 59u);
    // The order in which the two windows are freed is left open: the one freed last sits at index
    // 1 and the other at index 2.
    EXPECT_TRUE(free[1] == window || free[2] == window) << "freed windows go after the free head";
    EXPECT_EQ(kalvo::read_u32(rdram, frame_counter), 8u);
}

TEST_F(SampleDmaTest, WithEveryWindowTakenTheStalestIsRefilledAndNothingOutsideTheRecordsIsWritten) {
    // Canaries below the records and after the last window's buffer.
    const uint32_t heap_end = kalvo::read_u32(rdram, heap + 4);
    for (uint32_t a = records_at - 64; a < records_at; a += 4) kalvo::write_u32(rdram, a, 0xC0FFEE00 + a);
    for (uint32_t a = heap_end; a < heap_end + 64; a += 4) kalvo::write_u32(rdram, a, 0xC0FFEE00 + a);
    kalvo::write_u32(rdram, frame_counter, 3);
    // Starts 1000 apart leave a gap after each 768-byte window, so no request can share one and
    // all 60 are taken.
    for (uint32_t i = 0; i < 60; ++i) request(1000 * (i + 1), 16);
    kalvo::write_u32(rdram, frame_counter, 4);
    request(1000 * 30 + 5, 16);  // touched in a later frame than the rest
    // The lowest window starts at 1000, so none holds byte 500 and none is free. One in use has to
    // be given up.
    const uint32_t got = request(500, 16);  // a 61st window
    // 60 first reads and one refill. The request at 30005 was served from the window at 30000 and
    // adds none.
    ASSERT_EQ(rom_reads.size(), 61u);
    expect_rom_at(got, 500, 16);
    std::vector<uint32_t> starts;
    for (uint32_t w : used()) {
        EXPECT_GE(w, records_at);
        EXPECT_LT(w, records_end);
        starts.push_back(start_of(w));
    }
    ASSERT_EQ(starts.size(), 60u);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_EQ(starts.front(), 500u);
    // 59 windows tie at frame 3, and the one at 1000, first in the sorted list, is the one
    // refilled. Its record must then be linked in again by its new start, 500.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), 1000u), 0) << "the window touched longest ago went";
    EXPECT_TRUE(list_members(0x800E76B8 + 8).empty());
    for (uint32_t a = records_at - 64; a < records_at; a += 4) EXPECT_EQ(kalvo::read_u32(rdram, a), 0xC0FFEE00 + a);
    for (uint32_t a = heap_end; a < heap_end + 64; a += 4) EXPECT_EQ(kalvo::read_u32(rdram, a), 0xC0FFEE00 + a);
    for (const RomRead& r : rom_reads) {
        // The first record's buffer serves as the lower bound for all reads, which holds as long
        // as the buffers are laid out upwards from it.
        const uint32_t buffer_of_first = kalvo::read_u32(rdram, records_at + 0x10);
        EXPECT_GE(r.ram, buffer_of_first);
        EXPECT_LE(r.ram + r.length, heap_end) << "every read lands in a window's buffer";
    }
}

class BookCacheTest : public SampleDmaTest {
protected:
    uint32_t get(uint32_t source, uint32_t length) { return call(game::audio_book_cache_get, {source, length}).v0; }
    // A slot is a 16-byte header and then the copied bytes: the next slot at +0, the source at +4,
    // a life count at +8 and the length at +0xA.
    uint32_t head() const { return kalvo::read_u32(rdram, 0x800E76C4); }
};

TEST_F(BookCacheTest, ABookAskedWithANewLengthIsCopiedAgainIntoItsSlot) {
    const uint32_t source = place(256);
    for (uint32_t i = 0; i < 256; ++i) kalvo::write_u8(rdram, source + i, static_cast<uint8_t>(i));
    const uint32_t copy = get(source, 64);
    const uint32_t slot = (copy | 0x80000000) - 0x10;
    EXPECT_EQ(head(), slot);
    EXPECT_EQ(kalvo::read_u16(rdram, slot + 8), 3);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(kalvo::read_u8(rdram, slot + 0x10 + i), i);

    // The source now starts with 200 where the copy starts with 0, so the first byte alone tells a
    // kept copy from a fresh one.
    for (uint32_t i = 0; i < 256; ++i) kalvo::write_u8(rdram, source + i, static_cast<uint8_t>(200 - i));
    // Lowering the count by hand makes the renewal visible: a hit must put it back to 3.
    kalvo::write_u16(rdram, slot + 8, 1);
    EXPECT_EQ(get(source, 64), copy);
    EXPECT_EQ(kalvo::read_u8(rdram, slot + 0x10), 0) << "same length: the copy is kept";
    EXPECT_EQ(kalvo::read_u16(rdram, slot + 8), 3);
    EXPECT_EQ(get(source, 32), copy);
    EXPECT_EQ(kalvo::read_u8(rdram, slot + 0x10), 200) << "a new length copies again";
    EXPECT_EQ(kalvo::read_u16(rdram, slot + 0xA), 32);
}

TEST_F(BookCacheTest, AnIdleSlotIsReusedElseANewOneComesFromTheHeap) {
    const uint32_t a = place(128), b = place(128), c = place(128);
    const uint32_t slot_a = (get(a, 32) | 0x80000000) - 0x10;
    const uint32_t slot_b = (get(b, 32) | 0x80000000) - 0x10;
    EXPECT_NE(slot_a, slot_b);
    // A new slot goes in at the head, so the later one comes first.
    EXPECT_EQ(list_members(0x800E76C4), (std::vector<uint32_t>{slot_b, slot_a}));
    kalvo::write_u16(rdram, slot_a + 8, 0);  // idle for three bursts
    EXPECT_EQ((get(c, 32) | 0x80000000) - 0x10, slot_a);
    EXPECT_EQ(kalvo::read_u32(rdram, slot_a + 4), c);
    EXPECT_EQ(list_members(0x800E76C4).size(), 2u);
}

TEST_F(BookCacheTest, ABlockLongerThanASlotIsCutToIt) {
    const uint32_t source = place(256);
    for (uint32_t i = 0; i < 256; ++i) kalvo::write_u8(rdram, source + i, 0xAB);
    // The heap's current position must be read before the call, because taking the slot moves it
    // on.
    const uint32_t next = kalvo::read_u32(rdram, heap + 4);  // the slot will be the heap's next block
    // 144 is the 16-byte header plus 128 bytes of data. An uncut copy of 200 bytes would reach
    // offset 216 and overwrite both markers.
    kalvo::write_u32(rdram, next + 144, 0x5AFE5AFE);
    kalvo::write_u32(rdram, next + 160, 0x5AFE5AFE);
    const uint32_t slot = (get(source, 200) | 0x80000000) - 0x10;
    EXPECT_EQ(slot, next);
    EXPECT_EQ(kalvo::read_u8(rdram, slot + 0x10 + 127), 0xAB);
    EXPECT_EQ(kalvo::read_u32(rdram, next + 144), 0x5AFE5AFEu) << "nothing written past the slot";
    EXPECT_EQ(kalvo::read_u32(rdram, next + 160), 0x5AFE5AFEu);
}

}  // namespace
}  // namespace fh_test
