// The file-system check that every opening runs: which directory entries survive
// damaged codes and chains, what the rebuilt inode page frees, what it costs in
// block reads, and a device failure in the middle of it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "pak_fixture.h"

namespace pak_test {
namespace {

class PakCheckTest : public PakTest {
protected:
    PakImage& card() { return kit.port(0); }
    PakEntry note(const char* text, uint8_t letter = 26) { return fh_test::pak_entry(game_id, company, text, letter); }
    std::vector<uint8_t> inode_copies() const {
        const std::vector<uint8_t>& b = const_cast<PakCheckTest*>(this)->kit.port(0).bytes();
        return {b.begin() + 8 * 32, b.begin() + 24 * 32};
    }
};

// A note survives when its codes are both set and every page of its chain has
// exactly one link pointing at it (its first page none), ending on the end
// marker. Dropped entries keep their name, extension and reserved byte; pages no
// survivor reaches are free afterwards.
TEST_F(PakCheckTest, DamagedNotesAreDroppedAndUnreachedPagesFreed) {
    struct Row {
        const char* what;
        std::function<void(PakImage&)> damage;
        std::set<uint32_t> survivors;
        uint32_t used_pages;
        bool dropped;
    };
    // A one-page note at position n with these codes.
    auto one_code = [&](uint32_t n, uint32_t game, uint16_t comp) {
        return [=, this](PakImage& c) {
            PakEntry e = note("ONE");
            e.game_code = game;
            e.company_code = comp;
            c.chain(n, e, {5});
        };
    };
    const Row rows[] = {
        {"clean", [&](PakImage& c) { c.chain(0, note("ONE"), {5, 6}), c.chain(1, note("TWO", 27), {7}); }, {0, 1}, 3,
         false},
        {"company code zero", one_code(0, game_id, 0), {}, 0, true},
        {"game code zero", one_code(3, 0, company), {}, 0, true},
        {"two notes sharing a page", [&](PakImage& c) { c.chain(0, note("ONE"), {5, 7}), c.chain(1, note("TWO", 27), {6, 7}); },
         {}, 0, true},
        {"a start page linked from another note",
         [&](PakImage& c) {
             c.chain(0, note("ONE"), {5, 6});
             PakEntry e = note("TWO", 27);
             e.start = 6;
             c.put_entry(1, e);
         },
         {0}, 2, true},
        {"a chain into a free page",
         [&](PakImage& c) {
             c.chain(0, note("ONE"), {5, 6});
             c.set_link(6, 3);
             c.seal();
         },
         {}, 0, true},
        {"a chain to page 133",
         [&](PakImage& c) {
             c.chain(0, note("ONE"), {5});
             c.set_link(5, 0x0085);
             c.seal();
         },
         {}, 0, true},
        {"a chain into a second bank",
         [&](PakImage& c) {
             c.chain(0, note("ONE"), {5});
             c.set_link(5, 0x0106);
             c.seal();
         },
         {}, 0, true},
        {"a loop", [&](PakImage& c) { c.chain(0, note("ONE"), {5, 6}), c.set_link(6, 5), c.seal(); }, {}, 0, true},
        {"pages in use that no note reaches",
         [&](PakImage& c) {
             c.chain(0, note("ONE"), {5});
             c.set_link(9, 10);
             c.set_link(10, 1);
             c.seal();
         },
         {0}, 1, false},
        {"a named entry without codes",
         [&](PakImage& c) {
             PakEntry e = fh_test::pak_entry(0, 0, "OLD");
             e.start = 5;
             c.put_entry(4, e);
         },
         {}, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        kit.set_port(0, PakImage::blank());
        r.damage(card());
        std::vector<PakEntry> before;
        for (uint32_t n = 0; n < 16; ++n) {
            PakEntry e = card().entry(n);
            e.reserved = static_cast<uint8_t>(0xA0 + n);
            card().put_entry(n, e);
            before.push_back(e);
        }
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(word(record + rec::status), r.dropped ? 3u : 1u);
        for (uint32_t n = 0; n < 16; ++n) {
            const PakEntry now = card().entry(n), was = before[n];
            EXPECT_EQ(now.reserved, was.reserved);
            EXPECT_EQ(now.name, was.name) << n;
            EXPECT_EQ(now.extension, was.extension) << n;
            const bool had_codes = was.game_code != 0 || was.company_code != 0;
            if (r.survivors.count(n) || !had_codes) {
                EXPECT_EQ(now.game_code, was.game_code) << n;
                EXPECT_EQ(now.start, was.start) << n;
            } else {
                EXPECT_EQ(now.game_code, 0u) << n;
                EXPECT_EQ(now.company_code, 0) << n;
                EXPECT_EQ(now.start, 0) << n;
            }
        }
        EXPECT_EQ(free_bytes(), 31488 - 256 * r.used_pages);
        EXPECT_EQ(card().free_bytes(), 31488 - 256 * r.used_pages);
        EXPECT_EQ(std::vector<uint8_t>(card().bytes().begin() + 8 * 32, card().bytes().begin() + 16 * 32),
                  std::vector<uint8_t>(card().bytes().begin() + 16 * 32, card().bytes().begin() + 24 * 32))
            << "the inode page and its mirror agree";
    }
}

// A clean pak: nothing is dropped, the bit of an earlier drop is cleared, and the
// inode page and its mirror are written back unchanged.
TEST_F(PakCheckTest, ACleanPakIsRewrittenUnchanged) {
    card().chain(0, note("ONE"), {5, 6, 7});
    ASSERT_EQ(open(), 0);
    const std::vector<uint8_t> inodes = inode_copies();
    kalvo::write_u32(rdram, record + rec::status, 3);
    kit.clear_log();
    EXPECT_EQ(call(game::pfs_check_file_system, {record}), 0);
    EXPECT_EQ(word(record + rec::status), 1u);
    std::vector<uint32_t> rewritten;
    for (uint32_t b : kit.written_blocks()) rewritten.push_back(b);
    EXPECT_EQ(rewritten, (std::vector<uint32_t>{8, 16, 9, 17, 10, 18, 11, 19, 12, 20, 13, 21, 14, 22, 15, 23}));
    EXPECT_EQ(inode_copies(), inodes);
}

// Each note costs the walk's own fresh inode page (8 reads); the link map's cached
// page is read once for the whole check. Two notes: block 1 twice, the label, the
// map's page, 16 directory blocks, the two walks' pages and the cached page, 16
// directory blocks again and the page of the rebuild.
TEST_F(PakCheckTest, EachNoteCostsOneFreshInodePage) {
    for (uint32_t n = 0; n < 2; ++n) card().chain(n, note("N", static_cast<uint8_t>(26 + n)), {5 + n});
    ASSERT_EQ(open(), 0);
    const int two = kit.reads();
    EXPECT_EQ(two, 1 + 1 + 1 + 8 + 16 + 2 * 8 + 8 + 16 + 8);

    kit.set_port(0, PakImage::blank());
    for (uint32_t n = 0; n < 16; ++n) card().chain(n, note("N", static_cast<uint8_t>(26 + n)), {5 + n});
    kit.clear_log();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(word(record + rec::status), 1u);
    EXPECT_EQ(kit.reads() - two, 112);
    EXPECT_EQ(kit.reads_of(8), 1 + 16 + 1 + 1) << "map, walks, the cached page once, rebuild";
}

// A device failure while a page's links are counted ends the check with its code:
// a code of 1 or 2 is not taken for a link count, so the note is not dropped.
TEST_F(PakCheckTest, AFailedReadWhileCountingLinksEndsTheCheck) {
    for (int32_t code : {1, 2, 7}) {
        SCOPED_TRACE(code);
        kit.set_port(0, PakImage::blank());
        card().chain(0, note("ONE"), {5, 6});
        const PakEntry before = card().entry(0);
        kit.clear_failures();
        kit.clear_log();
        // Block 8's reads: the link map's page, the walk's page, then the counted page.
        kit.fail({.block = 8, .code = code, .skip = 2, .times = 1});
        EXPECT_EQ(open(), code);
        const PakEntry now = card().entry(0);
        EXPECT_EQ(now.game_code, before.game_code);
        EXPECT_EQ(now.start, before.start);
        for (uint32_t b : kit.written_blocks()) EXPECT_EQ(b, 0x400u) << "nothing written";
    }
}

}  // namespace
}  // namespace pak_test
