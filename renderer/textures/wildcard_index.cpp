#include "textures/wildcard_index.h"

#include <algorithm>
#include <cassert>
#include <deque>

namespace Vesmer {

namespace {

bool isWildcard(char byte) {
    return byte == '*' || byte == '?';
}

// The runs of literal bytes that stand for a pattern's literal runs as keys: each run, or of a
// run longer than the keys may be, its first and its last bytes. Sorted, each once.
void keyCandidates(std::string_view pattern, size_t maxLength, std::vector<std::string_view> &candidates) {
    candidates.clear();
    size_t start = 0;
    while (start < pattern.size()) {
        if (isWildcard(pattern[start])) {
            start++;
            continue;
        }
        size_t end = start;
        while (end < pattern.size() && !isWildcard(pattern[end])) {
            end++;
        }
        const std::string_view run = pattern.substr(start, end - start);
        if (run.size() <= maxLength) {
            candidates.push_back(run);
        } else {
            candidates.push_back(run.substr(0, maxLength));
            candidates.push_back(run.substr(run.size() - maxLength));
        }
        start = end;
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
}

} // namespace

WildcardIndex::WildcardIndex(const std::vector<const std::string *> &patterns) : m_patterns(patterns) {
    assert(patterns.size() < None);
    std::vector<bool> kept(patterns.size(), false);
    {
        std::unordered_map<std::string_view, uint32_t> lastOfText;
        lastOfText.reserve(patterns.size());
        for (uint32_t i = 0; i < patterns.size(); i++) {
            lastOfText[*patterns[i]] = i;
        }
        for (const auto &[text, position] : lastOfText) {
            kept[position] = true;
        }
    }

    // Each candidate key: how many patterns could take it, and the key it became.
    struct Candidate {
        uint32_t sharing = 0;
        uint32_t key = None;
    };
    std::unordered_map<std::string_view, Candidate> candidateOf;
    candidateOf.reserve(patterns.size() * 2);
    std::vector<std::string_view> candidates;
    for (uint32_t i = 0; i < patterns.size(); i++) {
        if (kept[i]) {
            keyCandidates(*patterns[i], MaxKeyLength, candidates);
            for (std::string_view candidate : candidates) {
                candidateOf[candidate].sharing++;
            }
        }
    }

    std::vector<std::string_view> keys;
    std::vector<uint32_t> keyOfKeyed; // beside m_keyed, in pattern order until sorted below
    std::vector<std::pair<uint32_t, uint32_t>> open; // count of '?', position
    for (uint32_t i = 0; i < patterns.size(); i++) {
        if (!kept[i]) {
            continue;
        }
        const std::string_view pattern = *patterns[i];
        const uint32_t stars = uint32_t(std::count(pattern.begin(), pattern.end(), '*'));
        const Keyed entry{i, uint32_t(pattern.size()) - stars, stars != 0};
        keyCandidates(pattern, MaxKeyLength, candidates);
        if (candidates.empty()) {
            if (entry.anyLength) {
                open.emplace_back(entry.minLength, i);
                m_openDescending.push_back(entry);
            } else {
                m_exactLength[entry.minLength] = i;
            }
            continue;
        }
        // The fewest sharing, then the longest.
        std::pair<const std::string_view, Candidate> *best = nullptr;
        for (std::string_view text : candidates) {
            auto &candidate = *candidateOf.find(text);
            if (best == nullptr || candidate.second.sharing < best->second.sharing ||
                (candidate.second.sharing == best->second.sharing && text.size() > best->first.size())) {
                best = &candidate;
            }
        }
        if (best->second.key == None) {
            best->second.key = uint32_t(keys.size());
            keys.push_back(best->first);
        }
        m_keyed.push_back(entry);
        keyOfKeyed.push_back(best->second.key);
    }
    // Grouped by key, each group in pattern order.
    m_keyStart.assign(keys.size() + 1, 0);
    for (uint32_t key : keyOfKeyed) {
        m_keyStart[key + 1]++;
    }
    for (size_t key = 0; key < keys.size(); key++) {
        m_keyStart[key + 1] += m_keyStart[key];
    }
    std::vector<Keyed> grouped(m_keyed.size());
    std::vector<uint32_t> filled(m_keyStart.begin(), m_keyStart.end() - 1);
    for (size_t i = 0; i < m_keyed.size(); i++) {
        grouped[filled[keyOfKeyed[i]]++] = m_keyed[i];
    }
    m_keyed = std::move(grouped);

    std::sort(open.begin(), open.end());
    for (const auto &[minLength, position] : open) {
        m_minLengths.push_back(minLength);
        m_lastUpTo.push_back(m_lastUpTo.empty() ? position : std::max(m_lastUpTo.back(), position));
    }
    std::reverse(m_openDescending.begin(), m_openDescending.end());
    buildAutomaton(keys);
}

void WildcardIndex::buildAutomaton(const std::vector<std::string_view> &keys) {
    // The trie, from the keys in byte order: each key's nodes beyond what it shares with the one
    // before are new, so every node's children are made in ascending byte order.
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    struct Edge {
        uint32_t parent;
        uint8_t byte;
    };
    std::vector<Edge> edges(1); // indexed by child node; node 0 is the root
    m_keyOf.assign(1, None);
    std::vector<uint32_t> path(1, 0); // the nodes of the previous key, root first
    std::string_view previous;
    for (uint32_t id : order) {
        const std::string_view key = keys[id];
        size_t shared = 0;
        while (shared < key.size() && shared < previous.size() && key[shared] == previous[shared]) {
            shared++;
        }
        path.resize(shared + 1);
        for (size_t depth = shared; depth < key.size(); depth++) {
            edges.push_back({path.back(), uint8_t(key[depth])});
            m_keyOf.push_back(None);
            path.push_back(uint32_t(edges.size() - 1));
        }
        m_keyOf[path.back()] = id;
        previous = key;
    }

    const uint32_t nodeCount = uint32_t(edges.size());
    m_firstEdge.assign(size_t(nodeCount) + 1, 0);
    for (uint32_t node = 1; node < nodeCount; node++) {
        m_firstEdge[edges[node].parent + 1]++;
    }
    for (uint32_t node = 0; node < nodeCount; node++) {
        m_firstEdge[node + 1] += m_firstEdge[node];
    }
    m_edgeByte.resize(nodeCount - 1);
    m_edgeChild.resize(nodeCount - 1);
    std::vector<uint32_t> filled(m_firstEdge.begin(), m_firstEdge.end() - 1);
    for (uint32_t node = 1; node < nodeCount; node++) {
        const uint32_t slot = filled[edges[node].parent]++;
        m_edgeByte[slot] = edges[node].byte;
        m_edgeChild[slot] = node;
    }
    m_rootChild.assign(256, None);
    for (uint32_t slot = m_firstEdge[0]; slot < m_firstEdge[1]; slot++) {
        m_rootChild[m_edgeByte[slot]] = m_edgeChild[slot];
    }

    // Failure and output links, breadth first: a node's links lead to shallower nodes.
    m_fail.assign(nodeCount, 0);
    m_output.assign(nodeCount, None);
    std::deque<uint32_t> queue;
    for (uint32_t slot = m_firstEdge[0]; slot < m_firstEdge[1]; slot++) {
        queue.push_back(m_edgeChild[slot]);
    }
    while (!queue.empty()) {
        const uint32_t node = queue.front();
        queue.pop_front();
        for (uint32_t slot = m_firstEdge[node]; slot < m_firstEdge[node + 1]; slot++) {
            const uint32_t next = m_edgeChild[slot];
            uint32_t fallback = m_fail[node];
            uint32_t target;
            while ((target = child(fallback, m_edgeByte[slot])) == None && fallback != 0) {
                fallback = m_fail[fallback];
            }
            m_fail[next] = target == None ? 0 : target;
            m_output[next] = m_keyOf[m_fail[next]] != None ? m_fail[next] : m_output[m_fail[next]];
            queue.push_back(next);
        }
    }
}

uint32_t WildcardIndex::child(uint32_t node, uint8_t byte) const {
    if (node == 0) {
        return m_rootChild[byte];
    }
    const auto first = m_edgeByte.begin() + m_firstEdge[node];
    const auto last = m_edgeByte.begin() + m_firstEdge[node + 1];
    const auto found = std::lower_bound(first, last, byte);
    return found != last && *found == byte ? m_edgeChild[size_t(found - m_edgeByte.begin())] : None;
}

void WildcardIndex::keysIn(const std::string &text, std::vector<uint32_t> &found) const {
    uint32_t node = 0;
    for (const char c : text) {
        const uint8_t byte = uint8_t(c);
        uint32_t next;
        while ((next = child(node, byte)) == None && node != 0) {
            node = m_fail[node];
        }
        node = next == None ? 0 : next;
        for (uint32_t hit = m_keyOf[node] != None ? node : m_output[node]; hit != None; hit = m_output[hit]) {
            found.push_back(m_keyOf[hit]);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
}

bool WildcardIndex::tryPattern(const Keyed &pattern, const std::string &text, size_t &tried) const {
    tried++;
    if (text.size() < pattern.minLength || (!pattern.anyLength && text.size() != pattern.minLength)) {
        return false;
    }
    return wildcardMatch(text, *m_patterns[pattern.position]);
}

size_t WildcardIndex::lastMatch(const std::string &text, size_t *tried) const {
    size_t count = 0;
    // Positions are compared one above, so that 0 stands for none.
    uint32_t best = 0;
    const bool textHasStar = text.find('*') != std::string::npos;

    auto exact = m_exactLength.find(text.size());
    if (exact != m_exactLength.end()) {
        best = exact->second + 1;
    }
    if (!textHasStar) {
        const auto upTo = std::upper_bound(m_minLengths.begin(), m_minLengths.end(), text.size());
        if (upTo != m_minLengths.begin()) {
            best = std::max(best, m_lastUpTo[size_t(upTo - m_minLengths.begin()) - 1] + 1);
        }
    }

    // The keyed candidates, last first: one cursor per key the text holds, on a heap by the
    // position of its next candidate.
    std::vector<uint32_t> keys;
    keysIn(text, keys);
    struct Cursor {
        uint32_t next;  // the position of the key's next candidate, plus one
        uint32_t end;   // that candidate is m_keyed[end - 1]
        uint32_t first; // the key's first candidate in m_keyed
        bool operator<(const Cursor &other) const { return next < other.next; }
    };
    std::vector<Cursor> heap;
    heap.reserve(keys.size());
    for (uint32_t key : keys) {
        heap.push_back({m_keyed[m_keyStart[key + 1] - 1].position + 1, m_keyStart[key + 1], m_keyStart[key]});
    }
    std::make_heap(heap.begin(), heap.end());
    while (!heap.empty() && heap.front().next > best) {
        std::pop_heap(heap.begin(), heap.end());
        Cursor &cursor = heap.back();
        const Keyed &pattern = m_keyed[--cursor.end];
        if (tryPattern(pattern, text, count)) {
            best = pattern.position + 1;
            break;
        }
        if (cursor.end > cursor.first) {
            cursor.next = m_keyed[cursor.end - 1].position + 1;
            std::push_heap(heap.begin(), heap.end());
        } else {
            heap.pop_back();
        }
    }

    if (textHasStar) {
        for (const Keyed &pattern : m_openDescending) {
            if (pattern.position + 1 <= best) {
                break;
            }
            if (tryPattern(pattern, text, count)) {
                best = pattern.position + 1;
                break;
            }
        }
    }
    if (tried != nullptr) {
        *tried = count;
    }
    return best == 0 ? std::string::npos : best - 1;
}

bool wildcardMatch(const std::string &text, const std::string &pattern) {
    size_t i = 0, p = 0, starI = 0;
    size_t starP = std::string::npos;
    while (i < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[i])) {
            i++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p;
            starI = i;
            p++;
        } else if (starP != std::string::npos) {
            starI++;
            i = starI;
            p = starP + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        p++;
    }
    return p == pattern.size();
}

} // namespace Vesmer
