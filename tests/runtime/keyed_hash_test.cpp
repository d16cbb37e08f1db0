// The keyed hash that every table of outside keys goes through: keys chosen to
// share one bucket under the standard library's fixed hashes spread under it.
#include <gtest/gtest.h>

#include <string>

#include "kalvo/keyed_hash.h"
#include "support/hash_floods.h"

namespace keyed_hash_test {

// 5,000 names built to share one std::hash value, and as many 64-bit values
// sharing one bucket under the identity hash: a table of the standard
// library's own hash keeps each set in one bucket; the keyed hasher's table
// holds them as it holds any keys (a handful a bucket at most).
TEST(KeyedHashTest, KeysChosenToCollideUnderTheFixedHashSpreadOut) {
    const auto names = fh_test::std_hash_collisions(5000, "texture/", ".png");
    std::unordered_set<std::string> fixed(names.begin(), names.end());
    ASSERT_EQ(fixed.size(), names.size());
    EXPECT_EQ(fh_test::largest_bucket(fixed), names.size());

    kalvo::KeyedSet<std::string> keyed(names.begin(), names.end());
    ASSERT_EQ(keyed.size(), names.size());
    EXPECT_LE(fh_test::largest_bucket(keyed), 12u);

    std::unordered_set<uint64_t> fixed_values;
    fixed_values.reserve(5000);
    const auto values = fh_test::identity_hash_collisions(5000, fixed_values.bucket_count());
    fixed_values.insert(values.begin(), values.end());
    EXPECT_EQ(fh_test::largest_bucket(fixed_values), values.size());

    kalvo::KeyedSet<uint64_t> keyed_values;
    keyed_values.reserve(5000);
    keyed_values.insert(values.begin(), values.end());
    EXPECT_LE(fh_test::largest_bucket(keyed_values), 12u);
}

// Equal keys hash alike whichever form they come in, so a table keyed by text
// is searched with a view; different keys differ.
TEST(KeyedHashTest, TextHashesAlikeInEveryFormAndTheHashIsOfTheBytes) {
    const std::string name = "a/b.png";
    const kalvo::KeyedHash hash;
    EXPECT_EQ(hash(name), hash(std::string_view(name)));
    EXPECT_EQ(hash(name), hash(name.c_str()));
    EXPECT_NE(hash(std::string_view("a/b.png")), hash(std::string_view("a/c.png")));
    EXPECT_NE(kalvo::keyed_hash(uint64_t{1}), kalvo::keyed_hash(uint64_t{2}));

    kalvo::KeyedMap<std::string, int> table{{name, 7}};
    EXPECT_EQ(table.find(std::string_view("a/b.png"))->second, 7);
    EXPECT_EQ(table.find(std::string_view("a/b.pn")), table.end());
}

// A value and a text hash as one key, their bytes joined: texts short enough to
// be joined on the stack and longer ones alike, so a key's hash never depends on
// which way it went; the value and the text both count.
TEST(KeyedHashTest, AValueAndATextHashAsTheirJoinedBytes) {
    for (const size_t length : {size_t{0}, size_t{7}, size_t{248}, size_t{249}, size_t{5000}}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'p');
        const uint64_t value = 0x0123456789ABCDEFull;
        std::string joined(8, '\0');
        for (size_t i = 0; i < 8; i++) {
            joined[i] = static_cast<char>(value >> (8 * i));
        }
        joined += text;
        EXPECT_EQ(kalvo::keyed_hash(value, text), kalvo::keyed_hash(std::string_view(joined)));
        EXPECT_NE(kalvo::keyed_hash(value, text), kalvo::keyed_hash(value + 1, text));
        EXPECT_NE(kalvo::keyed_hash(value, text), kalvo::keyed_hash(value, text + "q"));
    }
}

}  // namespace keyed_hash_test
