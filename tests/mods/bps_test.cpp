/*
 * Builds BPS patches with a writer, applies them to an eight-byte source or an empty one, and
 * checks the return code and the output together. Success is 0 and replaces the output; a refused
 * patch gives 1, or 2 when the declared source size differs, and must leave the output as it was.
 * The helper below plants a marker in the output before the call, so both outcomes can be told
 * apart. The last test ties the fuzzing seeds to the files committed on disk, in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "kalvo/mods/bps.h"
#include "fh_paths.h"
#include "support/bps_kit.h"

namespace bps_test {

using fh_test::BpsWriter;
using fh_test::bytes_of;
using kalvo::mods::apply_bps_patch;

// Neither empty nor the target of any patch here, so finding it afterwards shows that the call
// wrote nothing.
const std::vector<uint8_t> untouched{0xEE, 0xEE};

// Resets the output on each call, so a vector reused across several patches carries nothing over
// from the previous one.
int apply(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch, std::vector<uint8_t>& out) {
    out = untouched;
    return apply_bps_patch(source, patch, out);
}

TEST(BpsPatch, ActionsBuildTheTarget) {
    const auto source = bytes_of("ABCDEFGH");
    std::vector<uint8_t> out;
    // SourceRead takes ABCD from the current output position, TargetRead carries xyz in the patch
    // itself, and SourceCopy fetches the H at source offset 7: 4 + 3 + 1 makes the declared 8
    // bytes.
    const auto mixed = BpsWriter(8, 8).source_read(4).target_read("xyz").source_copy(7, 1).finish(source, bytes_of("ABCDxyzH"));
    ASSERT_EQ(apply(source, mixed, out), 0);
    EXPECT_EQ(out, bytes_of("ABCDxyzH"));

    // A copy that overlaps what it appends repeats the written byte.
    const auto repeated = bytes_of("QQQQQQQQQ");
    // Only one byte exists when the copy of 8 starts at offset 0, so the copy has to go byte by
    // byte, each step reading what the step before wrote. A block copy would read bytes not yet
    // produced.
    const auto run = BpsWriter(8, 9).target_read("Q").target_copy(0, 8).finish(source, repeated);
    ASSERT_EQ(apply(source, run, out), 0);
    EXPECT_EQ(out, repeated);

    // With a target size of 0 there are no actions, only metadata to skip. The output must still
    // be replaced: the marker has to give way to an empty vector.
    const auto empty = BpsWriter(8, 0, "meta").finish(source, {});
    ASSERT_EQ(apply(source, empty, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(BpsPatch, NumbersDecodeWithTheirImpliedOffset) {
    // The declared target size carries the number under test; a patch of that
    // many TargetRead bytes applies only when the decoding is right.
    const struct {
        // Seven bits per byte, lowest group first, with the high bit marking the last byte. Each
        // continuation also adds the next place value, so 00 80 is 0 + 128 + 0 = 128 and not a
        // second spelling of 0.
        std::vector<uint8_t> encoded;
        uint64_t value;
    } cases[] = {{{0x80}, 0}, {{0x00, 0x80}, 128}, {{0xFF}, 127}};
    const std::vector<uint8_t> source;
    for (const auto& c : cases) {
        EXPECT_EQ(fh_test::bps_number(c.value), c.encoded) << c.value;
        const std::string content(c.value, 'z');
        BpsWriter body(0, c.value);
        // An action stores its length minus one, so a TargetRead of zero bytes cannot be written
        // and the empty target needs a patch without actions.
        if (c.value) body.target_read(content);
        std::vector<uint8_t> out;
        EXPECT_EQ(apply(source, body.finish(source, bytes_of(content)), out), 0) << c.value;
        EXPECT_EQ(out.size(), c.value);
    }
}

TEST(BpsPatch, MalformedOrMismatchedPatchesFailAndLeaveTheOutput) {
    const auto source = bytes_of("ABCDEFGH");
    const auto target = bytes_of("ABCD");
    // Loses the last byte of the patch checksum, while the header and actions stay valid.
    auto short_footer = BpsWriter(8, 4).source_read(4).finish(source, target);
    short_footer.pop_back();
    auto wrong_patch_crc = BpsWriter(8, 4).source_read(4).finish(source, target);
    // Flips one bit inside the stored patch checksum, so nothing but that comparison can refuse
    // the patch.
    wrong_patch_crc.back() ^= 1;
    // Source size 8, target size 4, metadata length 3: the three letters use up the file and leave
    // no room for the footer.
    std::vector<uint8_t> metadata_to_end{'B', 'P', 'S', '1', 0x88, 0x84, 0x83, 'a', 'b', 'c'};
    std::vector<uint8_t> long_number{'B', 'P', 'S', '1', 0x88};
    // The target size goes on for eleven bytes without an end mark, more than the ten that 64 bits
    // can need at seven bits each.
    long_number.insert(long_number.end(), 11, 0x7F);
    long_number.push_back(0x80);
    std::vector<uint8_t> bps_only{'B', 'P', 'S', '1'};

    // Each row breaks one rule. The row with a declared source size of 9 also holds junk actions
    // and still expects 2, so the size is compared before any action is decoded. In the last row,
    // 3 encodes a TargetCopy of one byte, and the offset's low bit is its sign, which leaves a
    // forward step of 2^63 - 1 that the bounds check must survive without wrapping.
    const struct {
        const char* name;
        std::vector<uint8_t> patch;
        int result;
    } cases[] = {
        {"empty", {}, 1},
        {"magic alone", bps_only, 1},
        {"wrong magic", bytes_of("BPS2\x88\x84\x80"), 1},
        {"source one byte longer", BpsWriter(9, 4).raw({0xFF, 0xFF, 0xFF}).finish(source, target), 2},
        {"metadata to the end", metadata_to_end, 1},
        {"number past ten bytes", long_number, 1},
        {"source copy before the start", BpsWriter(8, 1).source_copy(-1, 1).finish(source, bytes_of("A")), 1},
        {"source copy past the end", BpsWriter(8, 2).source_copy(7, 2).finish(source, bytes_of("HH")), 1},
        {"target copy past what is written", BpsWriter(8, 3).target_read("a").target_copy(1, 2).finish(source, bytes_of("aaa")), 1},
        {"target copy with nothing written", BpsWriter(8, 1).target_copy(0, 1).finish(source, bytes_of("A")), 1},
        {"source read past the source", BpsWriter(8, 9).source_read(9).finish(source, bytes_of("ABCDEFGH")), 1},
        {"target read past the patch", BpsWriter(8, 40).raw(fh_test::bps_number((39ull << 2) | 1)).finish(source, {}), 1},
        {"footer one byte short", short_footer, 1},
        {"wrong source checksum", BpsWriter(8, 4).source_read(4).finish(bytes_of("ABCDEFGX"), target), 1},
        {"wrong target checksum", BpsWriter(8, 4).source_read(4).finish(source, bytes_of("ABCX")), 1},
        {"wrong patch checksum", wrong_patch_crc, 1},
        {"output past the declared size", BpsWriter(8, 3).source_read(4).finish(source, target), 1},
        {"output short of the declared size", BpsWriter(8, 5).source_read(4).finish(source, target), 1},
        {"declared size above the limit", BpsWriter(8, kalvo::mods::bps_max_target_size + 1).finish(source, {}), 1},
        {"relative offset at the 64-bit edge",
         BpsWriter(8, 2).target_read("a").raw(fh_test::bps_number(3)).raw(fh_test::bps_number(~0ull - 1)).finish(source, bytes_of("aa")), 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(apply(source, c.patch, out), c.result) << c.name;
        EXPECT_EQ(out, untouched) << c.name;
    }
}

// The fuzz target starts from the kit's seeds: each must apply to the target
// the kit worked out on its own, and the committed corpus must be exactly what
// the kit writes (`fuzz_seeds fuzz/corpus` brings it up to date).
TEST(BpsPatch, FuzzSeedsApplyAndMatchTheCommittedCorpus) {
    namespace fs = std::filesystem;
    const auto source = fh_test::bps_fuzz_source();
    std::set<std::string> names;
    for (const fh_test::BpsSeed& seed : fh_test::bps_fuzz_seeds()) {
        SCOPED_TRACE(seed.file_name);
        // Recorded before the assertions, for the reverse check against the folder after the loop.
        names.insert(seed.file_name);
        std::vector<uint8_t> out;
        ASSERT_EQ(apply(source, seed.patch, out), 0);
        EXPECT_EQ(out, seed.target);
        std::ifstream in(fs::path(FH_BPS_FUZZ_CORPUS) / seed.file_name, std::ios::binary);
        ASSERT_TRUE(in) << "missing from the corpus";
        const std::vector<uint8_t> committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(committed, seed.patch);
    }
    // Keeps an empty or shrunken seed list from passing unnoticed; the set counts a repeated file
    // name once.
    EXPECT_GE(names.size(), 4u);
    // The loop above finds missing or outdated files; this one finds leftovers that no seed
    // accounts for.
    for (const auto& entry : fs::directory_iterator(FH_BPS_FUZZ_CORPUS))
        EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path() << " is not written by the kit";
}

}  // namespace
