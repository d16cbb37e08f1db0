// The one way into the Vulkan API for the backend: volk's header, which declares every entry
// point as a pointer that the backend loads at run time (nothing is linked against the loader).
#pragma once

#include <volk.h>

#include <atomic>

namespace Vesmer {

// A Vulkan record of type T with its structure type set and every other field zero.
template <typename T>
T vulkanStruct(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// True when `result` is VK_SUCCESS; otherwise prints "<call> failed with error code 0x<result>."
bool vulkanCheck(VkResult result, const char *call);

// For operations the backend does not offer yet: prints "<operation> is not available: <reason>."
// the first time, with `reported` as the once-only flag of the call site.
void vulkanReportUnavailable(std::atomic<bool> &reported, const char *operation, const char *reason);

} // namespace Vesmer
