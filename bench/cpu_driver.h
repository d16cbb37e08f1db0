// Points the Vulkan loader at the CPU driver alone, unless VK_DRIVER_FILES already chooses.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline void useCpuDriver() {
    if (std::getenv("VK_DRIVER_FILES") != nullptr) {
        return;
    }
    for (const char *folder : {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().rfind("lvp_icd", 0) == 0) {
                setenv("VK_DRIVER_FILES", entry.path().c_str(), 1);
                return;
            }
        }
    }
}
