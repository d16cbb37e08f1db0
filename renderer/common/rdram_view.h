#pragma once

#include <atomic>
#include <cstdint>

namespace Vesmer {

// The console memory as the renderer sees it: the base of the host's view and its
// size. Console data decides every offset the renderer reads or writes (display
// lists, segment tables, image addresses), so every access asks here first: a
// range that does not lie wholly inside the view is refused, changes nothing, and
// the first refusal of a view is reported with one line (later ones only count).
//
// Console memory holds 32-bit words in host byte order: a word is read in place,
// the byte at console offset A lives at A xor 3 and the half word at A xor 2.
// Offsets are byte offsets from the base, never kseg0 addresses.
class RDRAMView {
public:
    RDRAMView() = default;
    RDRAMView(uint8_t* base, uint64_t size) : m_base(base), m_size(base == nullptr ? 0 : size) {}
    RDRAMView(const RDRAMView&) = delete;
    RDRAMView& operator=(const RDRAMView&) = delete;

    uint8_t* base() const { return m_base; }
    uint64_t size() const { return m_size; }

    // Whether [offset, offset + length) lies inside the view. Never reports.
    bool contains(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    // The same for a host pointer (compared as an address, so any pointer value
    // may be asked about); gives the offset when it does. Inline: the display-list
    // walk asks once per command.
    bool containsPointer(const void* pointer, uint64_t length, uint64_t* offset = nullptr) const {
        // Compared as integers: the pointer may come from console data and point
        // anywhere, and relational comparison of unrelated pointers is not defined.
        const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
        const uintptr_t start = reinterpret_cast<uintptr_t>(m_base);
        if (m_base == nullptr || address < start || !contains(address - start, length)) {
            return false;
        }
        if (offset != nullptr) {
            *offset = address - start;
        }
        return true;
    }

    // The host address of [offset, offset + length), or null after reporting
    // (what names the reader in the line).
    const uint8_t* read(uint64_t offset, uint64_t length, const char* what) const;
    uint8_t* write(uint64_t offset, uint64_t length, const char* what) const;

    // Typed reads by the console's byte-order rules; false (value untouched) when
    // refused. Word offsets should be multiples of 4 and half-word offsets of 2.
    bool readWord(uint64_t offset, uint32_t& value, const char* what) const;
    bool readHalf(uint64_t offset, uint16_t& value, const char* what) const;
    bool readByte(uint64_t offset, uint8_t& value, const char* what) const;
    // Copies length console bytes from offset as they lie in memory (host word
    // order); nothing is copied when any of them lies outside.
    bool copyOut(uint64_t offset, void* destination, uint64_t length, const char* what) const;
    bool writeWord(uint64_t offset, uint32_t value, const char* what) const;

    // Refused accesses since construction.
    uint64_t refusalCount() const { return m_refusals.load(std::memory_order_relaxed); }

private:
    void refuse(uint64_t offset, uint64_t length, const char* access, const char* what) const;

    uint8_t* m_base = nullptr;
    uint64_t m_size = 0;
    mutable std::atomic<uint64_t> m_refusals{0};
};

} // namespace Vesmer
