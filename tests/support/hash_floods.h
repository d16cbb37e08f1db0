// Keys that flood a hash table under a fixed hash function: what a hostile texture
// pack or mod can write into its names, paths and texture hashes. Tables keyed
// per process must spread them as they spread ordinary keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fh_test {

// `count` distinct texts, each `prefix`, then 16 chosen bytes, then `suffix`,
// that all share one value of the standard library's std::hash for text (an
// unseeded function: two chosen 8-byte blocks bring every text's state to one
// value). `prefix` must be a multiple of 8 bytes long. The chosen bytes avoid
// `forbidden` and the zero byte.
std::vector<std::string> std_hash_collisions(size_t count, std::string_view prefix,
                                             std::string_view suffix = {},
                                             std::string_view forbidden = "/\\.");

// `count` distinct 64-bit values that std::hash (the identity) sends to one
// bucket of a standard table of `buckets` buckets, and of every bucket count
// that divides it: the multiples of `buckets`, from `first` on.
std::vector<uint64_t> identity_hash_collisions(size_t count, uint64_t buckets, uint64_t first = 1);

// `count` texts as std_hash_collisions makes them that lower-casing leaves as they are, for keys
// a reader lower-cases before it hashes them (file names by a convention that ignores case): the
// first chosen block holds no capitals, and `forbidden` must hold them for the second. The chosen
// bytes are valid UTF-8, as names an archive flags as UTF-8 must be: bytes past ASCII only in
// whole sequences (which `forbidden` does not restrict), so that far more blocks qualify than
// ASCII alone gives.
std::vector<std::string> lower_case_collisions(size_t count, std::string_view prefix,
                                               std::string_view suffix, std::string_view forbidden);

// The bucket counts a standard table of 64-bit keys passes through as it grows to `count`
// entries, one at a time: the last, and the one before it (1 when there is none).
struct BucketCounts {
    uint64_t before = 1;
    uint64_t last = 1;
};
BucketCounts growth_bucket_counts(size_t count);

// The 3^`blocks` distinct texts `prefix`, then `blocks` blocks each "az", "bY" or
// "c8", then `suffix`, which share one value of the unseeded hash h * 33 + byte
// that some libraries give names: whichever it is, a block takes h to
// h * 33^2 + 3,323.
std::vector<std::string> times33_hash_collisions(uint32_t blocks, std::string_view prefix,
                                                 std::string_view suffix = {});

// The largest number of keys in one bucket of a standard table.
template <class Table>
size_t largest_bucket(const Table& table) {
    size_t largest = 0;
    for (size_t b = 0; b < table.bucket_count(); ++b)
        if (table.bucket_size(b) > largest) largest = table.bucket_size(b);
    return largest;
}

}  // namespace fh_test
