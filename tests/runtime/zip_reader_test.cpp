// The zip reader of archives from outside (texture packs, packed mods): what opening an archive
// costs, counted, whatever names, extra fields and end records it was given; what reading an
// entry checks, and why a read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kalvo/zip_reader.h"
#include "support/hash_floods.h"
#include "support/texture_pack_files.h"

namespace zip_reader_test {

using Vesmer::Bytes;
using Vesmer::ZipEntrySpec;
using Vesmer::extraFields;

// The bytes at the archive's end that the reader searches for end records.
uint64_t searched(const Bytes& zip) { return std::min<uint64_t>(zip.size(), 0xFFFF + 22 + 20); }

// The end record repeated after the archive, so that it has `records` of them, each naming the
// same central directory.
Bytes withEndRecords(Bytes zip, uint32_t records) {
    const Bytes end(zip.end() - 22, zip.end());
    for (uint32_t i = 1; i < records; ++i) zip.insert(zip.end(), end.begin(), end.end());
    return zip;
}

// Opening costs a step for each byte of the tail searched for end records, each end record found
// and each directory record read with its local header: the directory of one end record is read,
// and extra fields are skipped by their length, so neither more end records nor larger extra
// fields nor names chosen to share a hash value cost more than what the archive holds. A reader that read each end
// record's directory, or walked every extra field, would count each of them again.
TEST(ZipReaderTest, OpeningCostsOneStepForEachRecordWhateverTheArchiveChose) {
    struct Row {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        uint32_t endRecords;
    };
    std::vector<ZipEntrySpec> sameValue;
    for (const std::string& name : fh_test::times33_hash_collisions(9, "t/", ".png"))
        sameValue.push_back({name, Bytes{1}, 0});
    std::vector<ZipEntrySpec> numbered;
    for (uint32_t i = 0; i < 40; ++i) numbered.push_back({"n" + std::to_string(i) + ".png", Bytes{2}, 0});
    std::vector<ZipEntrySpec> wideExtras;
    for (uint32_t i = 0; i < 64; ++i) {
        wideExtras.push_back({"x" + std::to_string(i) + ".png", Bytes{3}, 0});
        wideExtras.back().centralExtra = extraFields(16000);
        wideExtras.back().localExtra = extraFields(16000);
    }
    std::vector<ZipEntrySpec> wideLocalExtras = {{"a.png", Bytes{4}, 0}, {"b.png", Bytes{5}, 0}};
    for (ZipEntrySpec& entry : wideLocalExtras) {
        entry.localExtra = extraFields(16383);
        entry.centralExtra = {0x00, 0x9F, 0, 0};
    }
    const Row rows[] = {
        {"19,683 names sharing one value of h * 33 + byte", sameValue, 1},
        {"1,000 end records", numbered, 1000},
        {"extra fields of 16,000 fields in every record", wideExtras, 1},
        {"1,000 end records over local extra fields of 16,383 fields", wideLocalExtras, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes zip = withEndRecords(Vesmer::buildZip(row.entries), row.endRecords);
        std::string why;
        const auto archive = kalvo::zip::Archive::open(zip.data(), zip.size(), {}, why);
        ASSERT_NE(archive, nullptr) << why;
        ASSERT_EQ(archive->entries().size(), row.entries.size());
        EXPECT_EQ(archive->entries().back().name(), row.entries.back().name);
        EXPECT_LE(archive->work(), searched(zip) + row.endRecords + 2 * row.entries.size());
        // And every entry reads, its local extra fields skipped as they are.
        const kalvo::zip::Entry& last = archive->entries().back();
        std::vector<uint8_t> bytes;
        EXPECT_EQ(archive->read(last, bytes), "");
        EXPECT_EQ(bytes, row.entries.back().content);
    }
}

// Byte `at` of the archive set to `value`, little-endian over `bytes` bytes (zeros past the
// value's eight).
void put(Bytes& zip, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) zip[at + i] = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
}

// Reading an entry checks its local header against its record, that its data lies inside the
// archive, and that it decodes to exactly the size stated with the CRC-32 stated. Each failure
// says why, the same into a buffer sized by the record as into a growing vector, and nothing is
// written past the stated size.
TEST(ZipReaderTest, ReadingAnEntryChecksItAndSaysWhyItFails) {
    const Bytes content = Vesmer::noiseBytes(100, 1);
    const Bytes shorter(content.begin(), content.end() - 1);
    Bytes longer = content;
    longer.push_back(7);
    const Bytes deflated = Vesmer::deflateRaw(content);
    const Bytes cut(deflated.begin(), deflated.begin() + static_cast<ptrdiff_t>(deflated.size() / 2));
    struct Row {
        const char* what;
        ZipEntrySpec entry;
        std::function<void(Bytes&)> patch;  // on the archive as written, the entry's local header at 0
        std::string why;                    // "": it reads
    };
    const auto none = [](Bytes&) {};
    const Row rows[] = {
        {"stored", {"e.png", content, 0}, none, ""},
        {"deflate", {"e.png", content, 8}, none, ""},
        {"zstd", {"e.png", content, 93}, none, ""},
        {"zip64 sizes in both headers", {"e.png", content, 8, {}, {}, {}, {}, {}, true}, none, ""},
        {"sizes left to a data descriptor", {"e.png", content, 8},
         [](Bytes& zip) {
             put(zip, 6, 0x0808, 2);
             put(zip, 14, 0, 12);
         },
         ""},
        {"local method other than the record's", {"e.png", content, 0}, [](Bytes& zip) { put(zip, 8, 8, 2); },
         "its local header states compression method 8, its record 0"},
        {"local name length other than the record's", {"e.png", content, 0}, [](Bytes& zip) { put(zip, 26, 4, 2); },
         "its local header states a name of 4 bytes, its record 5"},
        {"local name other than the record's", {"e.png", content, 0}, [](Bytes& zip) { zip[30] = 'f'; },
         "its local header names another file than its record"},
        {"local sizes other than the record's", {"e.png", content, 8}, [](Bytes& zip) { put(zip, 22, 101, 4); },
         "its local header states 101 bytes (" + std::to_string(deflated.size()) + " stored), its record 100 (" +
             std::to_string(deflated.size()) + ")"},
        {"local zip64 sizes missing", {"e.png", content, 8, {}, {}, {}, {}, {}, true},
         [](Bytes& zip) { put(zip, 30 + 5, 0x0007, 2); },
         "its local header marks its sizes for a zip64 field it does not hold"},
        {"no local header there", {"e.png", content, 0, {}, {}, {}, {}, uint64_t{3}}, none,
         "no local header is where its record places it"},
        {"local header past the end", {"e.png", content, 0, {}, {}, {}, {}, uint64_t{1} << 30}, none,
         "no local header is where its record places it"},
        {"data past the end", {"e.png", content, 8, {}, {}, uint64_t{1} << 20}, none,
         "its data runs past the archive's end"},
        {"stored, sizes differing", {"e.png", content, 0, longer, {}, 101, 100}, none,
         "it is stored, but states 100 bytes for 101 of data"},
        {"stored CRC-32 wrong", {"e.png", content, 0, {}, 0x12345678u}, none, "its CRC-32 does not match"},
        {"deflate CRC-32 wrong", {"e.png", content, 8, {}, 0x12345678u}, none, "its CRC-32 does not match"},
        {"zstd CRC-32 wrong", {"e.png", content, 93, {}, 0x12345678u}, none, "its CRC-32 does not match"},
        {"deflate decoding short", {"e.png", content, 8, Vesmer::deflateRaw(shorter)}, none,
         "it decodes to 99 bytes, not the 100 it states"},
        {"deflate decoding long", {"e.png", content, 8, Vesmer::deflateRaw(longer)}, none,
         "it decodes to more than the 100 bytes it states"},
        {"deflate cut short", {"e.png", content, 8, cut}, none, "its compressed data ends before its stream does"},
        {"deflate broken", {"e.png", content, 8, Bytes(40, 0xFF)}, none, "its compressed data is broken"},
        {"zstd broken", {"e.png", content, 93, Vesmer::noiseBytes(60, 2)}, none, "its compressed data is broken"},
        {"encrypted", {"e.png", content, 0}, [](Bytes& zip) { zip[zip.size() - 22 - 5 - 46 + 8] |= 1; },
         "it is encrypted"},
        {"another method", {"e.png", content, 12}, none, "compression method 12 is not read"},
    };
    // zstd's decoder answers into a buffer of the stated size and into a growing one alike,
    // short and long streams included.
    const Row zstdRows[] = {
        {"zstd decoding short", {"e.png", content, 93, Vesmer::zstdCompress(shorter)}, none,
         "it decodes to 99 bytes, not the 100 it states"},
        {"zstd decoding long", {"e.png", content, 93, Vesmer::zstdCompress(longer)}, none,
         "it decodes to more than the 100 bytes it states"},
    };
    std::vector<const Row*> all;
    for (const Row& row : rows) all.push_back(&row);
    for (const Row& row : zstdRows) all.push_back(&row);
    for (const Row* row : all) {
        SCOPED_TRACE(row->what);
        Bytes zip = Vesmer::buildZip({row->entry});
        row->patch(zip);
        std::string why;
        const auto archive = kalvo::zip::Archive::open(zip.data(), zip.size(), {}, why);
        ASSERT_NE(archive, nullptr) << why;
        const kalvo::zip::Entry& entry = archive->entries().at(0);
        Bytes buffer(entry.size + 16, 0xEE);
        EXPECT_EQ(archive->read(entry, buffer.data()), row->why);
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<ptrdiff_t>(entry.size), buffer.end(),
                                [](uint8_t byte) { return byte == 0xEE; }));
        std::vector<uint8_t> grown;
        EXPECT_EQ(archive->read(entry, grown), row->why);
        if (row->why.empty()) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(entry.size)), content);
            EXPECT_EQ(grown, content);
        }
    }
}

// Read into a growing vector, an entry that states far more than its data makes costs memory as
// its data is decoded, not as its record states: a packed mod's entry may state up to 512 MiB.
TEST(ZipReaderTest, AnOverstatedSizeCostsOnlyWhatTheDataMakes) {
    const Bytes content = Vesmer::noiseBytes(1000, 3);
    for (const uint16_t method : {uint16_t{8}, uint16_t{93}}) {
        SCOPED_TRACE(method);
        const Bytes zip = Vesmer::buildZip({{"big.bin", content, method, {}, {}, {}, uint64_t{300} << 20}});
        std::string why;
        const auto archive = kalvo::zip::Archive::open(zip.data(), zip.size(), {}, why);
        ASSERT_NE(archive, nullptr) << why;
        std::vector<uint8_t> grown;
        EXPECT_EQ(archive->read(archive->entries().at(0), grown),
                  "it decodes to 1000 bytes, not the 314572800 it states");
        EXPECT_LE(grown.capacity(), size_t{2} << 20);
    }
}

// No two entries' local headers and data may share a byte: records that name one stream, or a
// stream that runs into another entry, would let a few bytes be decoded once for each record
// (40 records naming one stream of zeros that inflates to 256 MiB decode 10 GiB). Such an archive
// is refused at open, naming two of the records and the first byte they share. A record whose
// local header is not where it places it takes no part, as it never reads.
TEST(ZipReaderTest, AnArchiveWhoseRecordsShareDataIsRefused) {
    const Bytes content = Vesmer::noiseBytes(100, 4);
    const Bytes deflated = Vesmer::deflateRaw(content);
    // A local header and its data, whole, to be held as the stored data of another entry.
    Bytes inner = Vesmer::buildZip({{"b.png", content, 0}});
    inner.resize(30 + 5 + content.size());
    const uint64_t innerAt = 30 + 5;  // where the outer entry "a.png"'s data starts
    std::vector<ZipEntrySpec> named;
    for (uint32_t i = 0; i < 40; ++i) named.push_back({"t" + std::to_string(100 + i) + ".png", content, 8, deflated});
    for (uint32_t i = 1; i < 40; ++i) named[i].localHeaderOffset = 0;
    struct Row {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        std::string why;  // "": it opens
    };
    const Row rows[] = {
        {"40 records of their own names naming one local record", named,
         "its central directory's records 1 and 2 share data: their local headers and data overlap from byte 0"},
        {"one record twice",
         {{"a.png", content, 8}, {"a.png", content, 8, {}, {}, {}, {}, uint64_t{0}}},
         "its central directory's records 1 and 2 share data: their local headers and data overlap from byte 0"},
        {"a record placing its local header inside another entry's data",
         {{"x.png", content, 0}, {"a.png", inner, 0}, {"b.png", content, 0, {}, {}, {}, {}, 30 + 5 + 100 + innerAt}},
         "its central directory's records 2 and 3 share data: their local headers and data overlap from byte " +
             std::to_string(30 + 5 + 100 + innerAt)},
        {"a stream stated one byte longer than it is, into the next local header",
         {{"a.png", content, 8, {}, {}, deflated.size() + 1}, {"b.png", content, 0}},
         "its central directory's records 1 and 2 share data: their local headers and data overlap from byte " +
             std::to_string(30 + 5 + deflated.size())},
        {"the data of the second record, first in the archive, reaching into the first's local header",
         {{"a.png", content, 0, {}, {}, {}, {}, uint64_t{30 + 5 + 100}}, {"b.png", content, 0, {}, {}, 101, 101, 0},
          {"c.png", content, 0}},
         "its central directory's records 1 and 2 share data: their local headers and data overlap from byte 135"},
        {"entries end to end", {{"a.png", content, 8}, {"b.png", content, 0}, {"c.png", {}, 0}}, ""},
        {"two records placing their local headers past the end, beside one that reads",
         {{"a.png", content, 0}, {"b.png", content, 0, {}, {}, {}, {}, uint64_t{1} << 20},
          {"c.png", content, 0, {}, {}, {}, {}, uint64_t{1} << 20}},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes zip = Vesmer::buildZip(row.entries);
        std::string why;
        const auto archive = kalvo::zip::Archive::open(zip.data(), zip.size(), {}, why);
        EXPECT_EQ(why, row.why);
        EXPECT_EQ(archive == nullptr, !row.why.empty());
        if (archive == nullptr) continue;
        // What opens reads its entries that are where their records place them.
        for (const kalvo::zip::Entry& entry : archive->entries()) {
            std::vector<uint8_t> bytes;
            EXPECT_EQ(archive->read(entry, bytes).empty(), entry.placed) << entry.name();
        }
    }
}

}  // namespace zip_reader_test
