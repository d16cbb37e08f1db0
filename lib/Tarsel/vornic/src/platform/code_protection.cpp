#include "platform/code_protection.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace vornic::platform {

namespace {

bool change(void* address, size_t size, int protection) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    return ::mprotect(reinterpret_cast<void*>(begin), end - begin, protection) == 0;
}

}  // namespace

bool unprotect_code(void* address, size_t size, CodeProtection& previous) {
    // Compiled code lives in read-and-execute pages; Linux cannot be asked for a
    // page's protection cheaply, and the patched functions are all compiled code.
    previous = PROT_READ | PROT_EXEC;
    return change(address, size, PROT_READ | PROT_WRITE | PROT_EXEC);
}

bool restore_code_protection(void* address, size_t size, CodeProtection protection) {
    return change(address, size, protection);
}

}  // namespace vornic::platform
