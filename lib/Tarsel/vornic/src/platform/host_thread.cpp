#include "platform/host_thread.h"

#include <pthread.h>

#include <stdexcept>

namespace vornic {

void set_host_thread_name(const std::string& name) {
    // Linux keeps at most 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void check_host_thread_level(int level) {
    if (level < 0 || level > 4) throw std::runtime_error("Invalid thread priority!");
}

}  // namespace vornic
