// Program and mod versions: three 16-bit numbers and an optional suffix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

struct ProjectVersion {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    std::string suffix;  // begins with '-' or '+' when present
};

// "major.minor.patch" with each number 0 to 65535, optionally followed by a
// suffix that begins with '-' or '+'. `out` is changed only on success.
bool parse_project_version(std::string_view text, ProjectVersion& out);

// The program's own version, stored by the runtime start; the mod system checks
// manifests against it.
ProjectVersion current_project_version();
void set_current_project_version(const ProjectVersion& version);

}  // namespace kalvo
