/*
 * Hands out ever-growing fence values and remembers the last armed one, which a single wait then
 * uses up.
 */
#include "d3d12/portable/d3d12_fence_values.h"

namespace Vesmer {

uint64_t D3D12FenceValues::take() {
    return m_next++;
}

void D3D12FenceValues::arm(uint64_t value) {
    m_armed = value;
}

bool D3D12FenceValues::takeWait(uint64_t &value) {
    if (m_armed == 0) {
        return false;
    }
    value = m_armed;
    m_armed = 0;
    return true;
}

} // namespace Vesmer
