// This process's resident memory, as /proc reports it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

// VmRSS or VmHWM (the key with its colon) of this process, in KiB.
inline uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key)));
    }
    return 0;
}

// Starts a new peak at the present resident size, which it returns.
inline uint64_t reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS:");
}
