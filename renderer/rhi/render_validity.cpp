#include "rhi/render_validity.h"

#include <cstdio>

namespace Vesmer {

bool RenderValidity::check(const char *operation) const {
    if (m_valid) {
        return true;
    }
    if (!m_reported.exchange(true, std::memory_order_relaxed)) {
        fprintf(stderr, "%s::%s ignored: the object has no GPU resource.\n", m_kind, operation);
    }
    return false;
}

} // namespace Vesmer
