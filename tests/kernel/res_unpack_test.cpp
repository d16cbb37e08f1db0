// Unpacking a resource's bytes into a new entry: RNC data decoded, other data
// copied or left in place, the handle switched to the new entry, and what
// happens when the new block has no room or the packed stream is broken.
#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "support/rnc_packer.h"

namespace kernel_test {
namespace {

using kalvo::read_u32;
using kalvo::write_u32;
namespace rf = game::kernel::res_flag;

class UnpackTest : public CacheTest {
protected:
    // A handle (an entry word and allocation flags at +0x1C) holding a fresh,
    // referenced entry with the given bytes.
    uint32_t handle_with(const std::vector<uint8_t>& data, uint32_t flags = 0x4) {
        const uint32_t e = alloc(static_cast<uint32_t>(data.size()));
        put_bytes(entry(e).block, data);
        write_u32(rdram, handle, e);
        write_u32(rdram, handle + 0x1C, flags);
        return e;
    }
    uint32_t unpack(uint32_t keep) { return main_call(game::res_unpack, {handle, keep}); }
    uint32_t held() const { return read_u32(rdram, handle); }
    std::vector<uint8_t> held_bytes() { return bytes(entry(held()).block, entry(held()).size); }

    const uint32_t handle = scratch + 0x80;
};

// Data whose first three bytes differ from the signature in any one is no RNC
// data, whatever its fourth byte: copied into a new entry under the handle's
// flags (keep 0, the old entry goes), or left as it is (keep 1).
TEST_F(UnpackTest, DataWithoutTheSignatureIsCopiedOrLeft) {
    std::vector<uint8_t> base = fh_test::game_like_data(300, 2);
    const std::vector<uint8_t> heads[] = {{'X', 'N', 'C', 1}, {'R', 'X', 'C', 2}, {'R', 'N', 'X', 1}, {'r', 'n', 'c', 2}};
    for (const std::vector<uint8_t>& head : heads) {
        std::vector<uint8_t> data = base;
        std::copy(head.begin(), head.end(), data.begin());
        for (uint32_t keep : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << head[0] << head[1] << head[2] << " keep " << keep);
            const uint32_t old = handle_with(data);
            const uint32_t live = live_entries();
            EXPECT_EQ(unpack(keep), 1u);
            if (keep == 1) {
                EXPECT_EQ(held(), old);
                EXPECT_EQ(entry(old).refs, 1);
                EXPECT_EQ(live_entries(), live);
            } else {
                EXPECT_NE(held(), old);
                EXPECT_EQ(entry(old).flags, 0u) << "the old entry stayed";
                EXPECT_EQ(live_entries(), live);
                EXPECT_EQ(entry(held()).flags & 0xFF, 0x4u);
                EXPECT_EQ(entry(held()).refs, 1);
            }
            EXPECT_EQ(held_bytes(), data);
        }
    }
}

// RNC data is decoded into a new entry: with keep 1 at the top of the heap and
// kept, whatever the handle's flags; with keep 0 under the handle's flags.
TEST_F(UnpackTest, RncDataIsDecodedIntoANewEntry) {
    const std::vector<uint8_t> data = fh_test::game_like_data(7000, 4);
    const uint32_t top = read_u32(rdram, game::kernel::mem_top);
    for (int method : {1, 2}) {
        for (uint32_t keep : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "method " << method << " keep " << keep);
            const uint32_t old = handle_with(fh_test::rnc_pack(data, {.method = method}), 0x8);
            const uint32_t live = live_entries();
            EXPECT_EQ(unpack(keep), 1u);
            ASSERT_NE(held(), old);
            EXPECT_EQ(entry(old).flags, 0u);
            EXPECT_EQ(live_entries(), live);
            EXPECT_EQ(held_bytes(), data);
            const Entry e = entry(held());
            if (keep == 1) {
                EXPECT_EQ(e.flags & 0xFF, rf::top | rf::kept);
                EXPECT_EQ(e.block + 7008, top) << "not at the top of the heap";
                main_call(game::heap_free, {0, held()});
            } else {
                EXPECT_EQ(e.flags & 0xFF, 0x8u);
                EXPECT_LT(e.block, 0x80200000u);
            }
        }
    }
}

// A method byte other than 1 or 2 decodes nothing: the new block holds what
// the heap handed out.
TEST_F(UnpackTest, AnUnknownMethodDecodesNothing) {
    std::vector<uint8_t> packed = fh_test::rnc_pack(fh_test::game_like_data(200, 9), {.method = 1});
    packed[3] = 3;
    handle_with(packed);
    const uint32_t top = read_u32(rdram, game::kernel::mem_top);
    for (uint32_t i = 0; i < 256; ++i) kalvo::write_u8(rdram, top - 256 + i, static_cast<uint8_t>(i ^ 0x3C));
    EXPECT_EQ(unpack(1), 1u);
    ASSERT_EQ(entry(held()).size, 200u);
    const uint32_t block = entry(held()).block;
    std::vector<uint8_t> before;
    for (uint32_t a = block; a < block + 200; ++a) before.push_back(static_cast<uint8_t>((a - (top - 256)) ^ 0x3C));
    EXPECT_EQ(held_bytes(), before);
}

// Without room for the new block, or with a packed stream that breaks its own
// sizes, the result is 0, the handle holds 0, and neither the old entry nor
// the new one stays.
TEST_F(UnpackTest, FailuresLeaveTheHandleEmpty) {
    const std::vector<uint8_t> data = fh_test::game_like_data(4000, 6);
    std::vector<uint8_t> cut = fh_test::rnc_pack(data, {.method = 1});
    fh_test::rnc_set_sizes(cut, 4000, static_cast<uint32_t>(cut.size() - 18) / 2);
    std::vector<uint8_t> too_long = fh_test::rnc_pack(data, {.method = 2});
    fh_test::rnc_set_sizes(too_long, 3900, static_cast<uint32_t>(too_long.size() - 18));
    std::vector<uint8_t> huge = fh_test::rnc_pack(data, {.method = 2});
    fh_test::rnc_set_sizes(huge, 0x7FFFFFF0, static_cast<uint32_t>(huge.size() - 18));
    struct Row {
        const char* name;
        const std::vector<uint8_t>& stream;
        uint32_t keep;
    };
    for (const Row& row : {Row{"packed data cut short", cut, 0}, Row{"output longer than declared", too_long, 1},
                           Row{"no room for the output", huge, 0}}) {
        SCOPED_TRACE(row.name);
        const uint32_t live = live_entries();
        const uint32_t free_bytes = heap_free_bytes().first;
        const uint32_t old = handle_with(row.stream);
        EXPECT_EQ(unpack(row.keep), 0u);
        EXPECT_EQ(held(), 0u);
        EXPECT_EQ(entry(old).flags, 0u);
        EXPECT_EQ(live_entries(), live);
        EXPECT_EQ(heap_free_bytes().first, free_bytes);
    }
}

}  // namespace
}  // namespace kernel_test
