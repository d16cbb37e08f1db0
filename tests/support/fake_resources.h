// Test kit: a resource cache of console-memory entries, for tests of game code
// that loads, locks and releases resources. It replaces res_get, res_addref,
// res_release, res_mark_frame_use, res_unpack, res_alloc_block and res_replace by
// fakes (through the test's Fakes) that keep real res_entry records {block, size,
// references, flags} in console memory and check every reference:
//
//     fh_test::FakeResources cache(rdram, fakes);
//     uint32_t tex = cache.loaded(0x00123400, texture_block);   // res_get hits
//     cache.pending(0x00555500);                                // res_get: 0, load goes on
//     ... run the game code ...
//     EXPECT_TRUE(cache.all_released());
//
// res_request and res_slot_pair_set work on the same entries (see made()).
// With a ROM image (rom()), loads of addresses not set up otherwise read the image
// into new blocks, and res_get_sized, res_get_table_entry, dma_read_sync and
// heap_free join in (see rom()).
// A ROM address that is neither loaded nor pending is a miss: res_get returns 0
// and the request is logged. Releasing an entry that holds no reference fails the
// test at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "support/neighbour_fakes.h"

namespace fh_test {

class FakeResources {
public:
    // Entries are made from `entry_area` on, blocks res_alloc_block hands out from
    // `block_area` on (both free console memory).
    FakeResources(uint8_t* rdram, Fakes& fakes, uint32_t entry_area = 0x80600000, uint32_t block_area = 0x80640000);

    // A loaded resource: res_get of `rom` takes a reference to its entry.
    uint32_t loaded(uint32_t rom, uint32_t block, uint32_t size = 0);
    // A load still under way: res_get of `rom` returns 0.
    void pending(uint32_t rom);
    // The load of `rom` has completed: from now on res_get hits.
    void finish(uint32_t rom) { m_pending.erase(rom); }
    // An entry no ROM address reaches (the handle of a post-load step).
    uint32_t entry_for(uint32_t block, uint32_t size = 0);
    // res_unpack of a handle holding `packed` puts a new entry holding `unpacked` in it.
    void unpacks_to(uint32_t packed, uint32_t unpacked_block, uint32_t size = 0);

    // res_request: an entry the cache holds under `id` already (hits take a
    // reference). A miss hands the creation hook (a0 its argument, a1 a request
    // record {source, second source}, each holding a reference) the request at
    // once; what the hook leaves in the record's first word (res_slot_pair_set)
    // becomes the entry of `id`, returned with a reference.
    uint32_t made(uint32_t id, uint32_t block, uint32_t size = 0);
    // The entry the cache holds under `id` (0 none) and the number of requests.
    uint32_t made_for(uint32_t id) const;
    uint32_t requests() const { return m_requests; }

    // Loads from a ROM image: res_get of an address that is neither loaded nor
    // pending reads `size` bytes of the image into a new block; res_get_sized reads
    // an offset table (its count word, then the whole table) into the out word's
    // block; res_get_table_entry loads entry i of a table over its ROM base. A load
    // that names a handler runs it at once through the function table (a0 = the
    // load's argument, a1 = a handle word holding the new entry), as the worker does
    // while a synchronous load waits; the load answers what the handle then holds.
    // dma_read_sync copies from the image, and heap_free is logged (freed()).
    // Every load from the image is one row of gets(). A later call swaps the image.
    void rom(std::vector<uint8_t> image);
    const std::vector<uint32_t>& freed() const { return m_freed; }
    // Loads of these ROM addresses fail (answer 0), as a broken cartridge would.
    std::set<uint32_t> failing;

    // Failure switches: res_alloc_block and res_unpack fail while they are set,
    // and res_request creates nothing.
    bool fail_alloc = false;
    bool fail_unpack = false;
    bool fail_create = false;

    // One res_get as it was asked.
    struct Get {
        uint32_t rom, size, alloc_class, argument, post_load, tag, wait;
        uint32_t result;
    };
    const std::vector<Get>& gets() const { return m_gets; }
    // Entries marked as used by the frame, in call order.
    const std::vector<uint32_t>& marked() const { return m_marked; }
    // Entries res_replace let go of, in call order.
    const std::vector<uint32_t>& dropped() const { return m_dropped; }
    // The last size res_alloc_block was asked for.
    uint32_t last_alloc_size() const { return m_last_alloc; }

    uint32_t refs(uint32_t entry) const;
    uint32_t block_of(uint32_t entry) const;
    // Success when every entry made by loaded() holds no reference any more.
    ::testing::AssertionResult all_released() const;

private:
    uint32_t make_entry(uint32_t block, uint32_t size, uint32_t refs);
    void get(uint8_t* rdram, kalvo_context* ctx);
    void release(uint32_t entry);
    void request(uint8_t* rdram, kalvo_context* ctx);
    uint32_t console_word_of(uint32_t rom) const;
    uint32_t load_from_rom(uint8_t* rdram, kalvo_context* ctx, uint32_t rom, uint32_t size, uint32_t argument,
                           uint32_t handler);

    Fakes& m_fakes;
    std::vector<uint8_t> m_rom;
    std::vector<uint32_t> m_freed;

    uint8_t* m_rdram;
    uint32_t m_next_entry;
    uint32_t m_next_block;
    std::map<uint32_t, uint32_t> m_by_rom;  // ROM address -> entry
    std::set<uint32_t> m_pending;
    std::map<uint32_t, uint32_t> m_unpacked;
    std::map<uint32_t, uint32_t> m_made;  // request id -> entry
    uint32_t m_requests = 0;  // packed entry -> unpacked entry
    std::vector<uint32_t> m_checked;          // entries whose references are counted
    std::vector<Get> m_gets;
    std::vector<uint32_t> m_marked;
    std::vector<uint32_t> m_dropped;
    uint32_t m_last_alloc = 0;
};

}  // namespace fh_test
