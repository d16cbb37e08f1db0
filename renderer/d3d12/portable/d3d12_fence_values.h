// The values a D3D12 command fence signals and waits for. Each fenced submission takes the
// next value once, so values only grow; a wait waits for the last value whose signal was
// armed, once. A wait with nothing armed since the last one (no submission, or its signal was
// refused) has nothing to wait for and must not block for ever.
#pragma once

#include <cstdint>

namespace Vesmer {

class D3D12FenceValues {
public:
    // The value of the next fenced submission (1 first).
    uint64_t take();
    // The submission's signal of `value` reached the queue and its event is armed.
    void arm(uint64_t value);
    // The value the next wait waits for; false when nothing was armed since the last wait.
    bool takeWait(uint64_t &value);

    uint64_t getNextValue() const { return m_next; }

private:
    uint64_t m_next = 1;
    uint64_t m_armed = 0; // 0: nothing to wait for
};

} // namespace Vesmer
