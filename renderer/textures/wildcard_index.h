// Wildcard patterns over the paths of a texture pack (the filters of a pack's database), and the
// index that finds the last pattern matching a path without trying every pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Vesmer {

// Byte-wise, case-sensitive; '?' is any byte, '*' any run of bytes. One saved backtracking point;
// the byte test comes first, so a '*' of the pattern facing a '*' of the text is taken as that
// byte, not as a run.
bool wildcardMatch(const std::string &text, const std::string &pattern);

// Finds the last of a list of patterns that matches a text, with the answer wildcardMatch gives
// pattern by pattern. The pattern strings must outlive the index.
//
// A pattern repeated later decides every text the earlier one would: only the last is kept. Of
// the rest, a pattern whose every byte is a wildcard is decided by the text's length alone: with
// k '?' it matches a text of exactly k bytes, or, with a '*', of at least k (a text that holds a
// '*' itself tries those with a '*' one by one). Any other pattern is filed under one key: a run of
// its literal bytes (at most MaxKeyLength of a longer run, from its start or its end) that every
// text it matches must hold. Of its candidates, the key shared by the fewest patterns is taken.
// One automaton over all keys finds those a text holds in one pass; the patterns filed under
// them are tried from the last down with wildcardMatch, and the first that matches ends the
// search.
//
// Work per text: one pass of the automaton, amortised a step per byte plus one per key found
// (at most MaxKeyLength keys end at any byte), then one length test and at most one
// wildcardMatch per pattern tried. The patterns tried are those above the answer that are filed
// under a key the text holds. In the shapes packs use (literal starts or ends, "*NNNNNN*", many
// patterns sharing a literal run beside one of their own) those are the match and a few near
// misses, whatever the number of patterns. Many are tried only where many distinct patterns are
// built wholly of literal runs that each is shared by many of them and that the text holds (say
// "*1*2*3*" for every arrangement of a few digits); those are tried one by one. No index can rule
// them out cheaply in general: fixed-length patterns of '?' and one letter, against texts of two
// letters, already encode the orthogonal vectors problem, believed to need time near patterns x
// texts.
// Memory: the automaton holds at most MaxKeyLength nodes per distinct key.
class WildcardIndex {
public:
    static constexpr size_t MaxKeyLength = 16;

    explicit WildcardIndex(const std::vector<const std::string *> &patterns);
    // The position of the last pattern that matches the text; npos when none does. `tried`, when
    // given, receives how many patterns were tried (a length test, then wildcardMatch where the
    // length allows).
    size_t lastMatch(const std::string &text, size_t *tried = nullptr) const;

private:
    static constexpr uint32_t None = UINT32_MAX;

    struct Keyed {
        uint32_t position;   // in the pattern list
        uint32_t minLength;  // bytes other than '*': a shorter text cannot match
        bool anyLength;      // holds a '*'; without one the text's length must be minLength
    };
    // Fills the automaton's trie with the keys, then its failure and output links.
    void buildAutomaton(const std::vector<std::string_view> &keys);
    uint32_t child(uint32_t node, uint8_t byte) const;
    // The keys the text holds, each once.
    void keysIn(const std::string &text, std::vector<uint32_t> &found) const;
    bool tryPattern(const Keyed &pattern, const std::string &text, size_t &tried) const;

    std::vector<const std::string *> m_patterns;

    // Patterns made of wildcards alone. Without '*', the last one of each length; with '*', by
    // their count of '?' ascending, beside the last position among those up to each.
    std::unordered_map<size_t, uint32_t> m_exactLength;
    std::vector<uint32_t> m_minLengths;
    std::vector<uint32_t> m_lastUpTo;
    std::vector<Keyed> m_openDescending; // the same patterns, last first, for texts holding '*'

    // Keyed patterns by key, positions ascending: those of key k from m_keyStart[k] to
    // m_keyStart[k + 1].
    std::vector<Keyed> m_keyed;
    std::vector<uint32_t> m_keyStart;

    // The automaton, one node per key prefix (node 0 the empty one). The children of node n are
    // the edges from m_firstEdge[n] to m_firstEdge[n + 1], bytes ascending; the root's children
    // are also in m_rootChild.
    std::vector<uint32_t> m_firstEdge;
    std::vector<uint8_t> m_edgeByte;
    std::vector<uint32_t> m_edgeChild;
    std::vector<uint32_t> m_rootChild;
    std::vector<uint32_t> m_fail;
    std::vector<uint32_t> m_output; // the nearest node along the failure links that ends a key
    std::vector<uint32_t> m_keyOf;  // the key a node ends, or None
};

} // namespace Vesmer
