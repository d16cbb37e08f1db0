// The controller pak's file system over the pak kit: opening the host's blank
// card, creating, finding, reading, writing, describing and deleting notes, a
// pak swapped under an open record, the repair of inode pages and IDs, and notes
// whose chains or IDs are damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pak_fixture.h"

namespace pak_test {
namespace {

using kalvo::read_u16;
using kalvo::read_u8;

class PakFileSystemTest : public PakTest {
protected:
    // Opens a fresh blank card; any earlier image of port 0 is gone.
    void open_blank() {
        kit.set_port(0, PakImage::blank());
        ASSERT_EQ(open(), 0);
        kit.clear_log();
    }
    PakImage& card() { return kit.port(0); }
    std::vector<uint32_t> pages_of(uint32_t note) const {
        std::vector<uint32_t> pages;
        const PakImage& image = const_cast<PakFileSystemTest*>(this)->kit.port(0);
        uint16_t link = image.entry(note).start;
        while (link >= 5 && link < 128 && pages.size() < 128) {
            pages.push_back(link);
            link = image.link(link);
        }
        return pages;
    }
};

TEST_F(PakFileSystemTest, BlankCardOpensWithTheOneBankLayout) {
    for (uint32_t i = 0; i < 32; ++i) card().bytes()[7 * 32 + i] = static_cast<uint8_t>(0xC0 + i);  // the label
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(word(record + rec::status), 1u) << "opened, nothing dropped";
    EXPECT_EQ(word(record + rec::queue), queue);
    EXPECT_EQ(word(record + rec::channel), 0u);
    struct Row {
        uint32_t offset, want;
        const char* field;
    } rows[] = {
        {rec::first_data_page, 5, "first data page"}, {rec::inode_block, 8, "inode block"},
        {rec::mirror_block, 16, "mirror block"},      {rec::dir_block, 24, "directory block"},
        {rec::dir_size, 16, "directory size"},        {rec::version, 0xFF, "version (ID byte 0x1B)"},
    };
    for (const Row& r : rows) EXPECT_EQ(word(record + r.offset), r.want) << r.field;
    EXPECT_EQ(read_u8(rdram, record + rec::banks), 1);
    EXPECT_EQ(read_u8(rdram, record + rec::bank), 0);
    EXPECT_EQ(console_bytes(record + rec::id, 32), card().block(1));
    EXPECT_EQ(console_bytes(record + rec::label, 32), card().block(7));
    EXPECT_EQ(free_bytes(), 31488);
}

// Creation takes (size + 255) / 256 pages from page 5 on, links them in order,
// clears them and writes the entry; the free-space and zero-size tests come in
// that order.
TEST_F(PakFileSystemTest, CreationTakesWholePagesInOrder) {
    struct Row {
        uint32_t size;
        int32_t code;
        uint32_t pages;
    } rows[] = {{1, 0, 1}, {256, 0, 1}, {257, 0, 2}, {600, 0, 3}, {31488, 0, 123}, {31489, 7, 0}, {0, 5, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        kit.set_port(0, PakImage::blank());
        std::fill(card().bytes().begin() + 5 * 256, card().bytes().end(), 0xAA);
        ASSERT_EQ(open(), 0);
        int32_t note = -2;
        EXPECT_EQ(create("SAVE", r.size, &note, 26), r.code);
        EXPECT_EQ(free_bytes(), 31488 - 256 * r.pages);
        if (r.code != 0) {
            EXPECT_EQ(card().entry(0).game_code, 0u);
            continue;
        }
        EXPECT_EQ(note, 0);
        const PakEntry e = card().entry(0);
        EXPECT_EQ(e.game_code, game_id);
        EXPECT_EQ(e.company_code, company);
        EXPECT_EQ(e.start, 5);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.data_sum, 0);
        EXPECT_EQ(e.extension, (std::array<uint8_t, 4>{26, 0, 0, 0}));
        EXPECT_EQ(std::string(e.name.begin(), e.name.begin() + 4), "SAVE");
        std::vector<uint32_t> want(r.pages);
        for (uint32_t i = 0; i < r.pages; ++i) want[i] = 5 + i;
        EXPECT_EQ(pages_of(0), want);
        EXPECT_EQ(card().link(4 + r.pages), 1) << "the last page ends the note";
        const auto first = card().bytes().begin() + 5 * 256;
        EXPECT_TRUE(std::all_of(first, first + 256 * r.pages, [](uint8_t b) { return b == 0; })) << "pages cleared";
        EXPECT_EQ(card().link(4 + r.pages, true), 1) << "the mirror holds the same links";
    }
}

// A note of the same codes, name and extension exists (9); another extension is
// another note; sixteen notes fill the directory (8).
TEST_F(PakFileSystemTest, DuplicatesAndAFullDirectoryAreRefused) {
    open_blank();
    EXPECT_EQ(create("SAVE", 1, nullptr, 26), 0);
    EXPECT_EQ(create("SAVE", 1, nullptr, 26), 9);
    int32_t note = -2;
    EXPECT_EQ(create("SAVE", 1, &note, 27), 0);
    EXPECT_EQ(note, 1);
    for (uint8_t i = 2; i < 16; ++i) ASSERT_EQ(create("SAVE", 1, nullptr, static_cast<uint8_t>(26 + i)), 0);
    EXPECT_EQ(create("SAVE", 1, nullptr, 60), 8);
    EXPECT_EQ(free_bytes(), 31488 - 16 * 256);
}

// Finding compares the codes, then the name and the extension when given; the
// lowest matching number wins; none gives 5 and note number -1.
TEST_F(PakFileSystemTest, FindingTakesTheLowestMatchingNote) {
    kit.port(0).chain(1, fh_test::pak_entry(game_id ^ 1, company, "AAAA", 26), {5});
    kit.port(0).chain(3, fh_test::pak_entry(game_id, company, "BBBB", 27), {6});
    kit.port(0).chain(7, fh_test::pak_entry(game_id, company, "CCCC", 26), {7});
    ASSERT_EQ(open(), 0);
    struct Row {
        uint32_t game;
        const char* text;  // nullptr: no name
        bool with_extension;
        uint8_t letter;
        int32_t code, note;
    } rows[] = {
        {game_id, nullptr, false, 0, 0, 3},  {game_id, "CCCC", false, 0, 0, 7}, {game_id, nullptr, true, 26, 0, 7},
        {game_id, "BBBB", true, 26, 5, -1}, {game_id ^ 1, nullptr, false, 0, 0, 1}, {0, nullptr, false, 0, 0, 0},
        {game_id ^ 2, nullptr, false, 0, 5, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (r.text ? r.text : "no name") << " letter " << int(r.letter));
        put_name(r.text ? r.text : "", r.letter);
        const uint16_t c = r.game == 0 ? 0 : company;
        EXPECT_EQ(call(game::pfs_find_file, {record, c, r.game, r.text ? name : 0, r.with_extension ? extension : 0, note_word}),
                  r.code);
        EXPECT_EQ(static_cast<int32_t>(word(note_word)), r.note);
    }
}

TEST_F(PakFileSystemTest, ANoteReadsBackWhatWasWrittenAcrossItsPages) {
    open_blank();
    int32_t note = -1;
    ASSERT_EQ(create("SAVE", 600, &note), 0);
    EXPECT_EQ(read_write(note, false, 0, 32, back), 6) << "never written";
    fill(data, 768, 3);
    EXPECT_EQ(read_write(note, true, 0, 768, data), 0);
    EXPECT_EQ(card().entry(note).status, 2) << "marked written";
    for (uint32_t page = 0; page < 3; ++page) {
        const auto at = card().bytes().begin() + (5 + page) * 256;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 256), console_bytes(data + 256 * page, 256)) << "page " << 5 + page;
    }
    EXPECT_EQ(read_write(note, false, 0, 768, back), 0);
    EXPECT_EQ(console_bytes(back, 768), console_bytes(data, 768));
    EXPECT_EQ(read_write(note, false, 480, 64, back), 0) << "across the first two pages' border";
    EXPECT_EQ(console_bytes(back, 64), console_bytes(data + 480, 64));
    const int writes = kit.writes();
    EXPECT_EQ(read_write(note, true, 256, 32, data), 0);
    EXPECT_EQ(kit.writes(), writes + 1) << "a note written before is not marked again";
}

// Offsets and counts are whole blocks inside the note; a closed record, a note
// number outside 0-15 and an offset past the note's end are refused with 5.
TEST_F(PakFileSystemTest, ReadsAndWritesOutsideTheRulesAreRefused) {
    open_blank();
    int32_t note = -1;
    ASSERT_EQ(create("SAVE", 200, &note), 0);
    ASSERT_EQ(read_write(note, true, 0, 256, data), 0);
    struct Row {
        int32_t note, offset, count;
        bool write;
    } rows[] = {{note, 33, 32, false}, {note, 0, 31, false},  {note, 0, 0, true},  {note, 0, -32, false},
                {note, -32, 32, true}, {16, 0, 32, false},     {-1, 0, 32, false}, {note, 256, 32, false},
                {note, 224, 64, true}, {2, 0, 32, false}};
    const int writes = kit.writes();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "note " << r.note << " offset " << r.offset << " count " << r.count);
        EXPECT_EQ(read_write(r.note, r.write, r.offset, r.count, back), 5);
    }
    EXPECT_EQ(kit.writes(), writes + 1) << "the write at 224 puts its first block in before the note ends";
    kalvo::write_u32(rdram, record + rec::status, 0);
    EXPECT_EQ(read_write(note, false, 0, 32, back), 5) << "not opened";
}

// Deleting frees the note's pages and zeroes its entry but the reserved byte;
// the other notes stay.
TEST_F(PakFileSystemTest, DeletingFreesThePagesAndClearsTheEntry) {
    open_blank();
    ASSERT_EQ(create("KEEP", 300), 0);
    ASSERT_EQ(create("GONE", 600, nullptr, 27), 0);
    fill(data, 256, 9);
    ASSERT_EQ(read_write(0, true, 0, 256, data), 0);
    PakEntry e = card().entry(1);
    e.reserved = 0x5A;
    card().put_entry(1, e);
    ASSERT_EQ(free_bytes(), 31488 - 5 * 256);
    put_name("GONE", 27);
    EXPECT_EQ(call(game::pfs_delete_file, {record, company, game_id, name, extension}), 0);
    EXPECT_EQ(free_bytes(), 31488 - 2 * 256);
    for (uint32_t page : {7u, 8u, 9u}) EXPECT_EQ(card().link(page), 3) << page;
    PakEntry cleared;
    cleared.reserved = 0x5A;
    const PakEntry now = card().entry(1);
    EXPECT_EQ(now.game_code, cleared.game_code);
    EXPECT_EQ(now.company_code, cleared.company_code);
    EXPECT_EQ(now.start, 0);
    EXPECT_EQ(now.reserved, 0x5A);
    EXPECT_EQ(now.name, cleared.name);
    EXPECT_EQ(now.extension, cleared.extension);
    EXPECT_EQ(read_write(0, false, 0, 256, back), 0);
    EXPECT_EQ(console_bytes(back, 256), console_bytes(data, 256));
    EXPECT_EQ(call(game::pfs_delete_file, {record, company, game_id, name, extension}), 5) << "gone already";
}

// Another card in the port (block 1 differs from the record's copy): every note
// operation answers 2 until the pak is opened again.
TEST_F(PakFileSystemTest, EveryNoteOperationSeesAnotherPakUntilReopened) {
    open_blank();
    ASSERT_EQ(create("SAVE", 100), 0);
    fh_test::PakId other;
    other.marker = 0xFFFFFFFF;
    other.serial[15] = 0x42;
    card().put_id(other);
    const int writes = kit.writes();
    put_name("SAVE");
    EXPECT_EQ(create("NEW", 10), 2);
    EXPECT_EQ(read_write(0, true, 0, 32, data), 2);
    EXPECT_EQ(read_write(0, false, 0, 32, data), 2);
    EXPECT_EQ(call(game::pfs_file_state, {record, 0, state}), 2);
    put_name("SAVE");
    EXPECT_EQ(call(game::pfs_delete_file, {record, company, game_id, name, extension}), 2);
    EXPECT_EQ(call(game::pfs_find_file, {record, company, game_id, 0, 0, note_word}), 2);
    EXPECT_EQ(kit.writes(), writes) << "nothing written to the other card";
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(call(game::pfs_file_state, {record, 0, state}), 0);
    EXPECT_EQ(word(state), 256u);
}

// An inode page that fails its sum is read from its mirror and written back over
// the damaged copy; both copies damaged give 3.
TEST_F(PakFileSystemTest, ADamagedInodePageIsRestoredFromItsMirror) {
    open_blank();
    ASSERT_EQ(create("SAVE", 300), 0);
    card().bytes()[8 * 32 + 2 * 100 + 1] = 0x01;  // page 100 "ends a note" in the inode copy only
    const std::vector<uint8_t> mirror(card().bytes().begin() + 16 * 32, card().bytes().begin() + 24 * 32);
    kit.clear_log();
    EXPECT_EQ(call(game::pfs_rw_inode, {record, data, 0, 0}), 0);
    EXPECT_EQ(console_bytes(data, 256), mirror);
    EXPECT_EQ(kit.written_blocks(), (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(std::vector<uint8_t>(card().bytes().begin() + 8 * 32, card().bytes().begin() + 16 * 32), mirror);

    card().bytes()[8 * 32 + 2 * 100 + 1] = 0x01;
    card().bytes()[16 * 32 + 2 * 101 + 1] = 0x01;
    EXPECT_EQ(call(game::pfs_rw_inode, {record, data, 0, 0}), 3);
    EXPECT_EQ(create("MORE", 10), 3) << "a note operation meets the damaged page";
}

// A damaged ID takes its first good backup: with blocks 1 and 3 bad, block 4 is
// written over 1, 3 and 6 in that order.
TEST_F(PakFileSystemTest, TheFirstGoodBackupIdReplacesTheOthers) {
    fh_test::PakId good;
    good.serial[0] = 0x44;
    card().put_id(good, {4});
    good.serial[0] = 0x66;
    card().put_id(good, {6});
    card().bytes()[1 * 32 + 9] ^= 0x10;
    card().bytes()[3 * 32 + 30] ^= 0x01;
    const std::vector<uint8_t> block4 = card().block(4);
    EXPECT_EQ(open(), 0);
    std::vector<fh_test::PakAccess> id_writes;
    for (const fh_test::PakAccess& a : kit.log())
        if (a.write && a.block < 8) id_writes.push_back(a);
    ASSERT_EQ(id_writes.size(), 3u);
    const uint32_t order[] = {1, 3, 6};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(id_writes[i].block, order[i]);
        EXPECT_EQ(id_writes[i].data, block4);
        EXPECT_TRUE(id_writes[i].force) << "ID writes are forced";
    }
    EXPECT_EQ(console_bytes(record + rec::id, 32), block4);
}

// No backup checks out: opening gives 10 and the repair rebuilds the ID from a
// bank probe: the marker, the clock as its random word, the old serial and
// device word with the bit set, one bank, all four copies; the probe's block 0
// ends as it was.
TEST_F(PakFileSystemTest, TheRepairRebuildsAnIdWithoutAGoodCopy) {
    fh_test::PakId old;
    old.serial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    old.device = 0x00FE;
    old.version = 7;
    card().put_id(old);
    for (uint32_t b : {1u, 3u, 4u, 6u}) card().bytes()[b * 32 + 0x1D] ^= 0xFF;
    const std::vector<uint8_t> probe = card().block(0);
    EXPECT_EQ(open(), 10);
    EXPECT_EQ(word(record + rec::status) & 1, 0u) << "not opened";
    kit.clock = 0x0BADCAFE;
    EXPECT_EQ(call(game::pfs_repair_id, {record}), 0);
    fh_test::PakId rebuilt = old;
    rebuilt.marker = 0xFFFFFFFF;
    rebuilt.random = 0x0BADCAFE;
    rebuilt.device = 0x00FF;
    rebuilt.banks = 1;
    const std::array<uint8_t, 32> want = fh_test::pak_id_block(rebuilt);
    for (uint32_t b : {1u, 3u, 4u, 6u}) EXPECT_EQ(card().block(b), std::vector<uint8_t>(want.begin(), want.end())) << b;
    EXPECT_EQ(card().block(0), probe);
    EXPECT_EQ(read_u8(rdram, record + rec::banks), 1);
    EXPECT_EQ(word(record + rec::mirror_block), 16u);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(free_bytes(), 31488);
}

// An ID with good sums but a bank count the card cannot hold is as unusable as a
// damaged one: opening gives 10 without writing a page (with 2 banks the mirror
// would land on the directory), and the repair rebuilds it with one bank.
TEST_F(PakFileSystemTest, AnIdClaimingBanksTheCardLacksIsRepairedNotUsed) {
    for (uint8_t banks : {0, 2, 62, 63, 255}) {
        SCOPED_TRACE(int(banks));
        kit.set_port(0, PakImage::blank());
        card().chain(0, fh_test::pak_entry(game_id, company, "SAVE"), {5});
        fh_test::PakId id;
        id.banks = banks;
        card().put_id(id);
        kit.clear_log();
        EXPECT_EQ(open(), 10);
        for (uint32_t b : kit.written_blocks()) EXPECT_EQ(b, 0x400u) << "only bank selections";
        EXPECT_EQ(call(game::pfs_repair_id, {record}), 0);
        EXPECT_EQ(card().block(1)[0x1A], 1);
        EXPECT_EQ(read_u8(rdram, record + rec::banks), 1);
        EXPECT_EQ(open(), 0);
        EXPECT_EQ(card().entry(0).game_code, game_id) << "the note survives";
    }
}

// Describing a note walks its chain: every step must be a data link of this pak,
// a chain longer than the pak's pages comes back with 3, and so does one leaving
// the card's pages or running into a free page.
TEST_F(PakFileSystemTest, DescribingStopsOnChainsThatLeaveThePakOrLoop) {
    struct Row {
        const char* what;
        uint16_t start;
        std::vector<std::pair<uint32_t, uint16_t>> links;
        int32_t code;
        uint32_t size;
    } rows[] = {
        {"two pages", 5, {{5, 6}, {6, 1}}, 0, 512},
        {"a loop", 5, {{5, 6}, {6, 5}}, 3, 0},
        {"a loop onto itself", 5, {{5, 5}}, 3, 0},
        {"page 133", 5, {{5, 0x0085}}, 3, 0},
        {"start page 192", 0x00C0, {}, 3, 0},
        {"bank 1 of a one-bank card", 5, {{5, 0x0106}}, 3, 0},
        {"a free page", 5, {{5, 6}, {6, 3}}, 3, 0},
        {"the end marker as start", 1, {}, 3, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        open_blank();
        PakEntry e = fh_test::pak_entry(game_id, company, "SAVE", 30);
        e.start = r.start;
        card().put_entry(2, e);
        for (const auto& [page, link] : r.links) card().set_link(page, link);
        card().seal();
        for (uint32_t i = 0; i < 32; ++i) kalvo::write_u8(rdram, state + i, 0xEE);
        EXPECT_EQ(call(game::pfs_file_state, {record, 2, state}), r.code);
        if (r.code != 0) continue;
        EXPECT_EQ(word(state), r.size);
        EXPECT_EQ(word(state + 4), game_id);
        EXPECT_EQ(read_u16(rdram, state + 8), company);
        EXPECT_EQ(console_bytes(state + 0x0A, 4), (std::vector<uint8_t>{30, 0, 0, 0}));
        EXPECT_EQ(console_bytes(state + 0x0E, 4), (std::vector<uint8_t>{'S', 'A', 'V', 'E'}));
        EXPECT_EQ(console_bytes(state + 0x1E, 2), (std::vector<uint8_t>{0xEE, 0xEE})) << "the last two bytes stay";
    }
}

}  // namespace
}  // namespace pak_test
