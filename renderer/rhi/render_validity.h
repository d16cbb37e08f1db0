// Validity bookkeeping shared by the render-interface implementations: whether an object's
// native resource exists, and the one-line report when an operation is tried on an object
// without it.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vesmer {

// The one-line report of a refused native call: "<call> failed with error code 0x<code>."
void renderReportFailure(const char *call, uint32_t code);

class RenderValidity {
public:
    // `kind` names the object in messages ("RenderBuffer"); it must be a literal.
    explicit RenderValidity(const char *kind) : m_kind(kind) {}

    void setValid(bool valid) { m_valid = valid; }
    bool isValid() const { return m_valid; }

    // True when the object may do `operation`. Otherwise prints
    // "<kind>::<operation> ignored: the object has no GPU resource." the first time for this
    // object, and answers false so the caller does nothing.
    bool check(const char *operation) const;

    // Whether the report has been printed (for tests of the once-only rule).
    bool reported() const { return m_reported.load(std::memory_order_relaxed); }

private:
    const char *m_kind;
    bool m_valid = false;
    mutable std::atomic<bool> m_reported{false};
};

} // namespace Vesmer
