// Test kit: every pipeline member of the shader library by name, in declaration order, for tests
// that look at all of them.
#pragma once

#include "shaders/shader_library.h"

#include <string>
#include <utility>
#include <vector>

namespace Vesmer {

std::vector<std::pair<std::string, const FixedPipeline *>> shaderLibraryMembers(const ShaderLibrary &library);

// The members whose pipelines a sample count other than 2, 4 or 8 leaves as they were.
bool followsSampleCount(const std::string &member);

} // namespace Vesmer
