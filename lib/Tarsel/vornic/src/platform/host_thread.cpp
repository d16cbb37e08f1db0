#include "platform/host_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <stdexcept>

namespace vornic {

void set_host_thread_name(const std::string& name) {
    // Linux keeps at most 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

namespace {

// Room for the crash report's unwinder and symbol lookup, also with the
// sanitizers' larger frames.
constexpr size_t signal_stack_size = 256 * 1024;

class SignalStack {
public:
    SignalStack() {
        void* memory = mmap(nullptr, signal_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = signal_stack_size;
        if (sigaltstack(&stack, &m_previous) != 0) {
            munmap(memory, signal_stack_size);
            return;
        }
        m_memory = memory;
    }
    ~SignalStack() {
        if (m_memory == nullptr) return;
        sigaltstack(&m_previous, nullptr);
        munmap(m_memory, signal_stack_size);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* m_memory = nullptr;
    stack_t m_previous{};
};

}  // namespace

void install_signal_stack() { thread_local SignalStack stack; }

void check_host_thread_level(int level) {
    if (level < 0 || level > 4) throw std::runtime_error("Invalid thread priority!");
}

}  // namespace vornic
