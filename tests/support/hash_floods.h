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
