/*
 * Prints the renderer's failure reports to stderr and holds the missing-resource report to one per
 * object.
 */
#include "rhi/render_validity.h"

#include <cstdio>

namespace Vesmer {

void renderReportFailure(const char *call, uint32_t code) {
    fprintf(stderr, "%s failed with error code 0x%X.\n", call, code);
}

bool RenderValidity::check(const char *operation) const {
    if (m_valid) {
        return true;
    }
    // The atomic exchange lets just one of several racing callers print.
    if (!m_reported.exchange(true, std::memory_order_relaxed)) {
        fprintf(stderr, "%s::%s ignored: the object has no GPU resource.\n", m_kind, operation);
    }
    return false;
}

} // namespace Vesmer
