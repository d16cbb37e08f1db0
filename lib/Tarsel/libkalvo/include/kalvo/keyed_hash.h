// Hashing of keys that outside input chooses: names and paths in texture packs
// and mods, wildcard patterns, 64-bit texture hashes from a pack's database.
// A fixed hash function lets whoever writes such a file choose keys that all
// land in one bucket or probing run, and every look-up then walks all of them.
// These hashes are keyed with a secret drawn from the system's random source
// once per process, so colliding keys cannot be prepared ahead of time.
//
// Every hash table filled or searched with such keys uses KeyedHash (or the
// aliases below); open-addressed tables of our own call keyed_hash directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kalvo {

// The hash of `size` bytes at `data` under this process's secret (XXH3-64).
uint64_t keyed_hash(const void* data, size_t size);
inline uint64_t keyed_hash(std::string_view text) { return keyed_hash(text.data(), text.size()); }
// The hash of a 64-bit value, taken as its eight bytes: a key that hashed to
// itself would let multiples of a table's bucket count share one bucket.
uint64_t keyed_hash(uint64_t value);
// The hash of a value's eight bytes followed by the text's, as one key: a key
// of a number and a name (a pack's index and a path in it) without joining
// them in a string first.
uint64_t keyed_hash(uint64_t value, std::string_view text);

// Hasher for the standard containers. Transparent for text, so a table keyed
// by std::string is searched with a std::string_view without a copy.
struct KeyedHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return static_cast<size_t>(keyed_hash(text)); }
    size_t operator()(const std::string& text) const { return static_cast<size_t>(keyed_hash(std::string_view(text))); }
    size_t operator()(const char* text) const { return static_cast<size_t>(keyed_hash(std::string_view(text))); }
    size_t operator()(uint64_t value) const { return static_cast<size_t>(keyed_hash(value)); }
};

template <class Key, class Value>
using KeyedMap = std::unordered_map<Key, Value, KeyedHash, std::equal_to<>>;
template <class Key, class Value>
using KeyedMultimap = std::unordered_multimap<Key, Value, KeyedHash, std::equal_to<>>;
template <class Key>
using KeyedSet = std::unordered_set<Key, KeyedHash, std::equal_to<>>;

}  // namespace kalvo
