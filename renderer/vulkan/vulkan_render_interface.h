// Entry of the Vulkan backend for code that must not see Vulkan's headers.
#pragma once

#include <memory>

namespace Vesmer {

class RenderInterface;

// Loads the Vulkan loader and creates the instance; none when either fails (the reason has been
// printed).
std::unique_ptr<RenderInterface> createVulkanInterface();

} // namespace Vesmer
